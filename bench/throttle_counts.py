#!/usr/bin/env python3
"""How many requests the program sends to a quote server that throttles it.

Runs a built Quotray (--bundle) on a throwaway desktop against the fixture
quote server (--server), with a list of 30 items (23 Korean, 7 US), and
prints what the server saw:

  all  every request is answered 429 with Retry-After: 60 from the start;
       the requests of each source over --seconds (129 by default)
  us   the US route alone starts answering 429 with Retry-After: 40 once
       the list has been fetched; the US requests of each item within the
       40 s after the first throttled answer

The program's clock is pinned with libfaketime to a Wednesday 14:00 in
Korea (the Korean market open, the US one closed), so runs made at any
hour compare. Figures only, no verdict: run it on two builds and compare.
"""
import argparse
import collections
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import subprocess  # noqa: E402

from desktop import Desktop  # noqa: E402
from quotes import DataFolder, QuoteServer  # noqa: E402

US = ["AAPL", "MSFT", "TSLA", "NVDA", "AMZN", "GOOG", "META"]
KR = [f"{n:06d}" for n in (5930, 660, 35420, 35720, 51910, 5380, 68270, 207940, 6400, 105560, 55550, 12330,
                           28260, 66570, 3670, 96770, 34730, 15760, 32830, 11200, 17670, 30200, 3550)]
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def watchlist():
    items = [{"code": c, "name": c, "market": "KR", "enabled": True, "notify": False} for c in KR]
    items += [{"code": c, "name": c, "market": "US", "enabled": True, "notify": False} for c in US]
    return items


def source(target):
    if target.startswith("/v8/finance/chart/"):
        return "US"
    if target.startswith("/item/sise.naver"):
        return "KR page"
    if target.startswith("/api/realtime/"):
        return "KR JSON"
    return "other"


def by_source(stats):
    out = collections.Counter()
    for target, n in stats.items():
        out[source(target)] += n
    return dict(out)


def start(bundle, server_binary):
    # The server's clock is pinned too: its certificate is valid from an
    # hour before it starts, by its own clock.
    pinned = {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "@2026-12-16 05:00:00", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
    if not os.path.exists(FAKETIME_LIB):
        sys.exit(f"{FAKETIME_LIB} is missing (Debian's libfaketime)")
    saved = dict(os.environ)
    os.environ.update(pinned)
    try:
        server = QuoteServer(server_binary)
    finally:
        os.environ.clear()
        os.environ.update(saved)
    desk = Desktop().__enter__()
    data = DataFolder({"watchlist": watchlist()}, server)
    env = dict(desk.env, APPDATA=data.appdata, **pinned)
    return server, desk, data, env


def run_all(bundle, server_binary, seconds):
    server, desk, data, env = start(bundle, server_binary)
    try:
        server.command("throttle / 429 60")
        proc = subprocess.Popen([os.path.join(bundle, "quotray")], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        t0 = time.monotonic()
        time.sleep(5)
        first = by_source(server.stats())
        time.sleep(max(0, seconds - (time.monotonic() - t0)))
        total = by_source(server.stats())
        proc.kill()
        proc.wait()
        print(f"all throttled (429, Retry-After: 60), {seconds} s: first 5 s {first}, in all {total}")
        rests = [m for m in data.messages() if m.startswith("THROTTLE")]
        for m in rests:
            print("  log:", m)
    finally:
        desk.__exit__(None, None, None)
        server.close()
        data.remove()


def run_us(bundle, server_binary):
    server, desk, data, env = start(bundle, server_binary)
    try:
        proc = subprocess.Popen([os.path.join(bundle, "quotray")], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        us_targets = {f"/v8/finance/chart/{c}" for c in US}
        desk.wait_for(lambda: us_targets <= set(server.stats()), 20, "the list was not fetched")
        time.sleep(2)
        server.command("throttle /v8/finance/chart/ 429 40")
        before = server.stats()

        def us_count(stats):
            return sum(n for t, n in stats.items() if t in us_targets)

        desk.wait_for(lambda: us_count(server.stats()) > us_count(before), 60, "no US request after the throttle")
        first = time.monotonic()
        at_first = server.stats()
        time.sleep(max(0, 40 - (time.monotonic() - first)))
        after = server.stats()
        per_item = {t.rsplit("/", 1)[1]: after.get(t, 0) - at_first.get(t, 0) for t in sorted(us_targets)}
        proc.kill()
        proc.wait()
        print(f"US throttled (429, Retry-After: 40): US requests in the 40 s after the first throttled answer: "
              f"{sum(per_item.values())} (after the first one), per item {per_item}")
        kr_during = {k: v for k, v in by_source(after).items() if k.startswith("KR")}
        kr_before = {k: v for k, v in by_source(at_first).items() if k.startswith("KR")}
        print(f"  Korean requests meanwhile: {({k: kr_during[k] - kr_before.get(k, 0) for k in kr_during})}")
    finally:
        desk.__exit__(None, None, None)
        server.close()
        data.remove()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--scenario", choices=["all", "us", "both"], default="both")
    ap.add_argument("--seconds", type=int, default=129)
    a = ap.parse_args()
    if a.scenario in ("all", "both"):
        run_all(os.path.abspath(a.bundle), os.path.abspath(a.server), a.seconds)
    if a.scenario in ("us", "both"):
        run_us(os.path.abspath(a.bundle), os.path.abspath(a.server))


if __name__ == "__main__":
    main()
