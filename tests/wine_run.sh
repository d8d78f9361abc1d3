#!/bin/sh
# Runs a Windows test program under Wine (the test programs' emulator) and
# waits for that program alone.
# - The prefix is made here, once, under a lock: programs started side by
#   side would otherwise race to create it.
# - The zone of a Wine program is its Wine server's, so a program given a
#   zone of its own (TZ) gets a prefix, and so a server, of its own.
# - Wine's own processes (its server, services, the desktop) started by
#   whichever program came first outlive it and inherit its output; were that
#   CTest's pipe, CTest would wait for them too, and the test would last as
#   long as every test beside it. The output goes through a file.
prefix=${WINEPREFIX:?the test preset names the Wine prefix}
if [ -n "${TZ:-}" ]; then
  prefix="$prefix-$(printf '%s' "$TZ" | tr -c 'A-Za-z0-9' '-')"
fi
export WINEPREFIX="$prefix"
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    { wine wineboot -i && wineserver -w; } >/dev/null 2>&1 || { echo "wine_run: cannot make $prefix" >&2; exit 1; }
  fi
) 9>"$prefix.lock" || exit 1

out=$(mktemp) || exit 1
wine "$@" >"$out" 2>&1 &
pid=$!
tail -n +1 -s 0.1 -f --pid="$pid" "$out"
wait "$pid"
status=$?
rm -f "$out"
exit "$status"
