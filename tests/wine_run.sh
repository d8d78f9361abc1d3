#!/bin/sh
# Runs a Windows test program under Wine and waits for that program alone.
# Wine's own processes (its server, services, the desktop) started by
# whichever test came first outlive the program and inherit its output;
# were that CTest's pipe, CTest would wait for them too, and the test would
# last as long as every test beside it. The output goes through a file.
out=$(mktemp) || exit 1
wine "$@" >"$out" 2>&1 &
pid=$!
tail -n +1 -s 0.1 -f --pid="$pid" "$out"
wait "$pid"
status=$?
rm -f "$out"
exit "$status"
