#!/usr/bin/env python3
"""Regenerates src/tickers/kr.json from an export of Korean listings.

Usage: scripts/gen-kr-tickers.py EXPORT.json [OUT]

The export is a JSON array of objects with "code", "name" and "market".
The output keeps the export's order and element shape, one element per
line, UTF-8 without a byte-order mark. Codes are checked to be six
characters of digits and capital letters, names non-empty and trimmed.
"""
import json
import re
import sys
from pathlib import Path


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    src = Path(sys.argv[1])
    out = Path(sys.argv[2]) if len(sys.argv) == 3 else Path(__file__).resolve().parent.parent / "src/tickers/kr.json"
    items = json.loads(src.read_text(encoding="utf-8"))
    if not isinstance(items, list):
        raise SystemExit("export is not a JSON array")
    lines = []
    for i, it in enumerate(items):
        code, name, market = it.get("code"), it.get("name"), it.get("market")
        if not isinstance(code, str) or not re.fullmatch(r"[0-9A-Z]{6}", code):
            raise SystemExit(f"element {i}: bad code {code!r}")
        if not isinstance(name, str) or not name or name != name.strip():
            raise SystemExit(f"element {i}: bad name {name!r}")
        lines.append(json.dumps({"code": code, "name": name, "market": market}, ensure_ascii=False))
    out.write_text("[\n" + ",\n".join(lines) + "\n]\n", encoding="utf-8")
    print(f"{len(lines)} listings written to {out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
