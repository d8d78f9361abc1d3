#!/usr/bin/env bash
# The Windows build's resident memory under Wine beside a bare Qt tray
# program built the same way, 30 items, Quotray's wall clock in a Korean
# market session. Needs `make windows` (the Windows programs) and the Linux
# build (the fixture quote server). Prints figures; asserts nothing.
#   bench/compare-windows.sh [SOAK_SECONDS]      (default 300)
set -euo pipefail

cd "$(dirname "$0")/.."
SOAK_SECONDS="${1:-${SOAK_SECONDS:-300}}"
PY="${PYTHON:-/usr/bin/python3}"
[ -x "$PY" ] || PY=python3
EXE=dist/windows/Quotray/quotray.exe
BARE=build/windows/bench/bare_tray.exe
[ -f "$EXE" ] || { echo "compare-windows: $EXE is missing: run make windows first" >&2; exit 1; }
cmake --build --preset windows --target benchmarks >/dev/null
make --no-print-directory build >/dev/null
cmake --build --preset release --target fixture_quote_server >/dev/null

echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$PY" bench/soak_windows.py --exe "$EXE" --bare "$BARE" --server build/release/tests/bin/fixture_quote_server \
  --prefix build/windows/wineprefix-bench --seconds "$SOAK_SECONDS"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
