#!/usr/bin/env bash
# Quotray's cost against its yardsticks, every ratio taken in one run on
# this machine: the page read against a Python + BeautifulSoup read of the
# same page, start-up against a bare tray program, and two soaks with 30
# items (Quotray's wall clock in a Korean market session, then on a
# weekday evening with both markets closed) of Quotray, the bare tray
# program and the peer stack (bench/peer_tray.py: PyQt6 + requests + bs4)
# side by side: resident memory and CPU time of each. Prints figures;
# asserts nothing.
#   bench/compare.sh [SOAK_SECONDS]      (the session soak: default 300;
#                                         or SOAK_SECONDS=...)
# Extra settings: CLOSED_SECONDS (the closed-market soak, default 120; 0
# skips it), RACES (start-ups per program, default 7), PAGE_RUNS, REF_RUNS,
# QUOTRAY_ENV (NAME=VALUE for Quotray during the soaks), PERF_DATA (profile
# Quotray during the session soak into this file; see perf report).
set -euo pipefail

cd "$(dirname "$0")/.."
SOAK_SECONDS="${1:-${SOAK_SECONDS:-300}}"
CLOSED_SECONDS="${CLOSED_SECONDS:-120}"
RACES="${RACES:-7}"
PAGE_RUNS="${PAGE_RUNS:-300}"
REF_RUNS="${REF_RUNS:-15}"
BUILD=build/release
# Debian's interpreter, where python3-bs4 is installed.
PY="${PYTHON:-/usr/bin/python3}"
[ -x "$PY" ] || PY=python3

make --no-print-directory build >/dev/null
cmake --build --preset release --target page_read bare_tray libs_only_bare libs_only_quotray fixture_quote_server \
  >/dev/null

echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== Korean page read (decode + parse + extract, median)"
for page in tests/fixtures/real/naver-sise-20260415-000660-main-utf8-krx-visible.html \
            tests/fixtures/real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html; do
  ours=$("$BUILD/bench/page_read" "$page" "$PAGE_RUNS")
  ref=$("$PY" bench/reference_read.py "$page" "$REF_RUNS")
  "$PY" - "$page" "$ours" "$ref" <<'REPORT'
import json, os, sys
page, ours, ref = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])
same = ours["early"] == ours["whole"] == ref["triple"]
print(f"  {os.path.basename(page)} ({ours['bytes'] // 1000} kB): early-stop {ours['early_ms']:.3f} ms, "
      f"whole page {ours['whole_ms']:.3f} ms, Python+bs4 {ref['ms']:.1f} ms")
print(f"    ratio to the reference: early-stop {ref['ms'] / ours['early_ms']:.0f}x, "
      f"whole page {ref['ms'] / ours['whole_ms']:.0f}x; triples {'agree' if same else 'DIFFER'}: {ours['early']}")
REPORT
done

echo "== the libraries alone: an empty program linked with Quotray's and with the bare tray's (median of 21)"
"$PY" - "$BUILD/bench/libs_only_quotray" "$BUILD/bench/libs_only_bare" <<'FLOOR'
import os, statistics, subprocess, sys, time
runs = {path: ([], []) for path in sys.argv[1:]}
for _ in range(21):
    for path, (ms, mb) in runs.items():
        t0 = time.perf_counter()
        p = subprocess.Popen([path])
        _, _, usage = os.wait4(p.pid, 0)
        ms.append(1000 * (time.perf_counter() - t0))
        mb.append(usage.ru_maxrss / 1024)
(q_ms, q_mb), (b_ms, b_mb) = runs.values()
q_ms, q_mb, b_ms, b_mb = (statistics.median(v) for v in (q_ms, q_mb, b_ms, b_mb))
print(f"  start to end: {q_ms:.1f} ms against {b_ms:.1f} ms (+{q_ms - b_ms:.1f} ms); "
      f"peak resident memory: {q_mb:.1f} MB against {b_mb:.1f} MB (+{q_mb - b_mb:.1f} MB)")
FLOOR

echo "== start-up race and soaks (Xvfb, tray host, fixture HTTPS server on 127.0.0.1)"
env_args=()
[ -n "${QUOTRAY_ENV:-}" ] && env_args+=(--quotray-env "$QUOTRAY_ENV")
[ -n "${PERF_DATA:-}" ] && env_args+=(--perf "$PERF_DATA")
"$PY" bench/soak.py --bundle "$BUILD/bundle" --server "$BUILD/tests/bin/fixture_quote_server" \
  --bare "$BUILD/bench/bare_tray" --peer bench/peer_tray.py --seconds "$SOAK_SECONDS" \
  --closed-seconds "$CLOSED_SECONDS" --races "$RACES" ${env_args[@]+"${env_args[@]}"}
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
