#!/usr/bin/env python3
"""The Windows build's resident memory under Wine beside a bare Qt tray
program built the same way (MinGW-w64, the same Qt DLLs and plugins), both
running side by side on one throwaway desktop (Xvfb, a tray host) in a Wine
prefix of their own, Quotray with 30 watch items (25 Korean pages, 5 US
charts) against the fixture quote server on 127.0.0.1.

Under Wine a Windows process is a Linux process: its resident memory is read
from /proc, as a whole and as its private pages (the nearest to Windows'
private working set: what no other process shares). Both programs' wall
clock is moved into a Korean market session by libfaketime, as on Linux;
the monotonic clock is left alone.

Prints the figures; asserts nothing.
    soak_windows.py --exe QUOTRAY_EXE --bare BARE_EXE --server BIN --prefix DIR [--seconds 300]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from desktop import Desktop  # noqa: E402
from quotes import QuoteServer  # noqa: E402
from soak import FAKETIME_LIBS, cpu_s, faketime_offset, logged_clock, rss_mb, watchlist  # noqa: E402
from wine import Wine  # noqa: E402


def private_mb(pid):
    """Resident pages no other process shares."""
    kb = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                kb += int(line.split()[1])
    return kb / 1024


def wine_process(name, prefix, timeout=60):
    """The Linux process running the Windows program `name` in `prefix`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() != name[:15]:
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0"):
                        return int(pid)
            except OSError:
                continue
        time.sleep(0.5)
    raise RuntimeError(f"{name} did not start under Wine")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", required=True, help="quotray.exe in its bundle folder")
    ap.add_argument("--bare", required=True, help="bare_tray.exe with its DLLs beside it")
    ap.add_argument("--server", required=True)
    ap.add_argument("--prefix", required=True, help="the Wine prefix (made on first use)")
    ap.add_argument("--seconds", type=float, default=300)
    ap.add_argument("--every", type=float, default=5)
    ap.add_argument("--quotray-env", action="append", default=[], metavar="NAME=VALUE",
                    help="for quotray.exe only")
    ap.add_argument("--trace", action="store_true", help="print every sample on standard error")
    ap.add_argument("--smaps", metavar="DIR", help="keep both processes' /proc smaps at the end here")
    args = ap.parse_args()

    faketime = next((lib for lib in FAKETIME_LIBS if os.path.exists(lib)), None)
    if not faketime:
        sys.exit("soak_windows.py: libfaketime is missing (Debian's libfaketime; make deps installs it)")
    prefix = os.path.abspath(args.prefix)
    server = QuoteServer(args.server, "--mixed-pages")
    desk = Desktop().__enter__()
    # Both programs and the prefix's wineserver share the moved clock.
    env = dict(desk.env, LD_PRELOAD=faketime, FAKETIME=f"+{faketime_offset('session')}",
               FAKETIME_DONT_FAKE_MONOTONIC="1")
    wine = Wine(prefix, env)
    wine.stop()
    data = os.path.join(wine.roaming(), "Quotray")
    try:
        shutil.rmtree(data, ignore_errors=True)
        os.makedirs(data)
        # Schannel matches DNS names only and Wine checks certificates only
        # against a CA file: the server by name, its CA by Windows path.
        base = server.base_url.replace("127.0.0.1", "localhost")
        with open(os.path.join(data, "config.json"), "w", encoding="utf-8") as f:
            json.dump(watchlist(), f, ensure_ascii=False)
        with open(os.path.join(data, "endpoints.json"), "w", encoding="utf-8") as f:
            json.dump({"kr_base_url": base, "us_base_url": base, "kr_api_base_url": base,
                       "ca_file": "Z:" + server.ca_file.replace("/", "\\")}, f)
        launchers = [wine.start(args.bare), wine.start(args.exe, **dict(kv.split("=", 1) for kv in args.quotray_env))]
        pids = {"quotray": wine_process("quotray.exe", prefix), "bare": wine_process("bare_tray.exe", prefix)}
        warm = min(60.0, args.seconds / 5)
        samples = {name: [] for name in pids}
        fetched_warm = None
        t0 = time.monotonic()
        while True:
            time.sleep(args.every)
            t = time.monotonic() - t0
            for name, pid in pids.items():
                samples[name].append((t, rss_mb(pid), private_mb(pid), cpu_s(pid)))
            if fetched_warm is None and t >= warm:
                fetched_warm = (t, sum(server.stats().values()))
            if args.trace:
                print(f"  {t:6.0f} s  " + "  ".join(f"{n} {s[-1][1]:6.1f} MB ({s[-1][2]:.1f} private)"
                                                  for n, s in samples.items()), file=sys.stderr)
            if t >= args.seconds:
                break
        fetched = sum(server.stats().values())
        if args.smaps:
            os.makedirs(args.smaps, exist_ok=True)
            for name, pid in pids.items():
                shutil.copyfile(f"/proc/{pid}/smaps", os.path.join(args.smaps, f"{name}.smaps"))
        rate = (fetched - fetched_warm[1]) / (samples["quotray"][-1][0] - fetched_warm[0])
        print(f"Windows build under Wine, Korean market in session: {args.seconds:.0f} s, 30 items, {fetched} fetches "
              f"({rate:.2f} a second after warm-up); figures after {warm:.0f} s of warm-up; Quotray's wall clock by "
              f"its log's last line: {logged_clock(data)} ({time.strftime('%Z')})")
        out = {}
        for name in ("quotray", "bare"):
            after = [s for s in samples[name] if s[0] >= warm]
            rss = [s[1] for s in after]
            priv = [s[2] for s in after]
            cpu = 100 * (after[-1][3] - after[0][3]) / (after[-1][0] - after[0][0])
            out[name] = statistics.fmean(priv), statistics.fmean(rss)
            print(f"  {'quotray.exe' if name == 'quotray' else 'bare tray .exe'}: private resident "
                  f"{statistics.fmean(priv):.1f} MB (range {min(priv):.1f}-{max(priv):.1f}), resident "
                  f"{statistics.fmean(rss):.1f} MB (range {min(rss):.1f}-{max(rss):.1f}); CPU {cpu:.2f} % of a core")
        print(f"  ratio, quotray to bare tray: private resident {out['quotray'][0] / out['bare'][0]:.2f}x, "
              f"resident {out['quotray'][1] / out['bare'][1]:.2f}x")
        for p in launchers:
            if p.poll() is None:
                p.terminate()
    finally:
        wine.stop()
        desk.__exit__(None, None, None)
        server.close()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
