#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

The folders of src/ are the layers (docs/ARCHITECTURE.md, "Where things
live"); a file may include headers from its own folder and the folders below
it, and only gui/ (with main.cpp) may name a Qt Widgets header. Prints each
offending include as path:line and exits 1; exits 0 when there is none.
"""
import pathlib
import re
import sys

# What each folder of src/ may include, besides itself.
ALLOWED = {
    "base": set(),
    "providers": {"base"},
    "tickers": {"base"},
    "core": {"base", "providers", "tickers"},
    "platform": {"base", "providers", "tickers", "core"},
    "gui": {"base", "providers", "tickers", "core", "platform"},
    "tool": {"base", "providers", "tickers", "core"},
    ".": {"base", "providers", "tickers", "core", "platform", "gui"},  # main.cpp
}
WIDGET_LAYERS = {"gui", "."}

PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>")
# The Widgets module's headers by module path; the class headers named on
# their own (<QWidget>) are not on the include path of the lower layers.
WIDGETS_HEADER = re.compile(r"^QtWidgets(/|$)")


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".in"} or not path.is_file():
            continue
        rel = path.relative_to(src)
        layer = rel.parts[0] if len(rel.parts) > 1 else "."
        if layer not in ALLOWED:
            problems.append(f"src/{rel}: folder {layer}/ is not a known layer")
            continue
        allowed = ALLOWED[layer] | {layer}
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = PROJECT_INCLUDE.match(line)
            if m and m.group(1) not in allowed:
                problems.append(f"src/{rel}:{number}: {layer}/ may not include {m.group(1)}/: {line.strip()}")
            m = SYSTEM_INCLUDE.match(line)
            if m and WIDGETS_HEADER.match(m.group(1)) and layer not in WIDGET_LAYERS:
                problems.append(f"src/{rel}:{number}: only gui/ uses widgets: {line.strip()}")
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
