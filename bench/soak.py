#!/usr/bin/env python3
"""Quotray beside a bare tray program on one throwaway desktop (Xvfb, a
tray host, a session bus), both watched by /proc, against the fixture quote
server on 127.0.0.1:

  - the start-up race: time from start to the tray icon docked (the tray
    host taking the icon's window from the root window, as xev reports it),
    each program in turn, the median of several starts;
  - the soak: both programs running side by side with 30 watch items (25
    Korean pages, 5 US charts) refreshing, resident memory and CPU time
    sampled every few seconds.

Prints the figures; asserts nothing.
    soak.py --bundle DIR --server BIN --bare BIN [--seconds 300] [--races 7]
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import queue
import re
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from quotes import DataFolder, QuoteServer  # noqa: E402
from desktop import Desktop  # noqa: E402

US = ["AAPL", "MSFT", "TSLA", "NVDA", "AMZN"]
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def watchlist():
    with open(os.path.join(HERE, "..", "src", "tickers", "kr.json"), encoding="utf-8") as f:
        codes = [t["code"] for t in json.load(f) if t["code"].isdigit()][:25]
    items = [{"code": c, "name": c, "market": "KR", "enabled": True, "notify": False} for c in codes]
    items += [{"code": t, "name": t, "market": "US", "enabled": True, "notify": False} for t in US]
    return {"watchlist": items, "price_window_pos": None, "price_alpha_idle": 0.65, "notify_threshold_pct": 1.5}


def rss_mb(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE / 2**20


def cpu_s(pid, path="stat"):
    with open(f"/proc/{pid}/{path}") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def ui_cpu_s(pid):
    """CPU time of the main (UI) thread alone."""
    return cpu_s(pid, f"task/{pid}/stat")


def slope_per_min(samples):
    """Least-squares slope of (seconds, MB) samples, in MB per minute."""
    if len(samples) < 2:
        return 0.0
    mt = statistics.fmean(t for t, _ in samples)
    mv = statistics.fmean(v for _, v in samples)
    den = sum((t - mt) ** 2 for t, _ in samples)
    return 60 * sum((t - mt) * (v - mv) for t, v in samples) / den if den else 0.0


class Bench:
    def __init__(self, args):
        self.args = args
        # Two real page layouts, so both are read (see the server's header).
        self.server = QuoteServer(args.server, "--mixed-pages")
        self.desktop = Desktop().__enter__()
        self.data = DataFolder(watchlist(), self.server, self.trust_as_users_do())
        self.env = dict(self.desktop.env, APPDATA=self.data.appdata)
        for kv in args.quotray_env:
            k, v = kv.split("=", 1)
            self.env[k] = v
        self.procs = []

    def trust_as_users_do(self):
        """A bundle of the system's certificates and the test CA: a user's
        sessions trust the whole system bundle, and what it costs to hold
        belongs in the figures."""
        system = "/etc/ssl/certs/ca-certificates.crt"
        if not os.path.exists(system):
            return None
        self.bundle_dir = tempfile.mkdtemp(prefix="quotray-soak-")
        path = os.path.join(self.bundle_dir, "bundle.pem")
        with open(path, "w", encoding="utf-8") as out:
            for part in (system, self.server.ca_file):
                with open(part, encoding="utf-8") as f:
                    out.write(f.read())
        return path

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.desktop.__exit__(None, None, None)
        if getattr(self, "bundle_dir", None):
            shutil.rmtree(self.bundle_dir, ignore_errors=True)
        self.server.close()
        self.data.remove()

    def start(self, which):
        cmd = [os.path.join(self.args.bundle, "quotray")] if which == "quotray" else [self.args.bare]
        p = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def stop(self, p):
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()

    def watch_reparents(self):
        """Times of the root window's children being taken into another
        window, from xev: a poll of the window tree would only see them at
        its own pace (tens of milliseconds)."""
        self.reparents = queue.Queue()
        self.xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(self.xev)
        taken = re.compile(r"event (0x[0-9a-f]+), window 0x[0-9a-f]+, parent (0x[0-9a-f]+)")

        def read():
            for line in self.xev.stdout:
                m = taken.search(line)
                if m and m.group(1) != m.group(2):
                    self.reparents.put(time.monotonic())
        threading.Thread(target=read, daemon=True).start()
        time.sleep(0.5)  # xev selects its events before anything starts

    def docked_after(self, which):
        before = len(self.desktop.tray_icons())
        while not self.reparents.empty():
            self.reparents.get_nowait()
        t0 = time.monotonic()
        p = self.start(which)
        try:
            took = self.reparents.get(timeout=20 * Desktop.SLACK) - t0
        except queue.Empty:
            raise RuntimeError(f"{which}: no tray icon") from None
        self.desktop.wait_for(lambda: len(self.desktop.tray_icons()) > before, 20, f"{which}: no tray icon")
        self.stop(p)
        self.desktop.wait_for(lambda: len(self.desktop.tray_icons()) <= before, 10, f"{which}: icon stays")
        return took

    def race(self):
        times = {"bare": [], "quotray": []}
        self.watch_reparents()
        for i in range(self.args.races):
            order = ("bare", "quotray") if i % 2 == 0 else ("quotray", "bare")
            for which in order:
                times[which].append(self.docked_after(which))
        bare, quot = statistics.median(times["bare"]), statistics.median(times["quotray"])
        print(f"start-up to tray icon docked (median of {self.args.races}): quotray {quot * 1000:.0f} ms, "
              f"bare tray {bare * 1000:.0f} ms, ratio {quot / bare:.2f}x")
        return {"quotray_ms": quot * 1000, "bare_ms": bare * 1000, "ratio": quot / bare}

    def soak(self):
        seconds, every = self.args.seconds, self.args.every
        warm = min(60.0, seconds / 5)
        bare, quot = self.start("bare"), self.start("quotray")
        perf = None
        if self.args.perf:
            perf = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "499", "-g", "-p",
                                     str(quot.pid), "-o", self.args.perf],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t0 = time.monotonic()
        samples = {"bare": [], "quotray": []}
        cpu0 = {}
        while True:
            time.sleep(every)
            t = time.monotonic() - t0
            for name, p in (("bare", bare), ("quotray", quot)):
                if p.poll() is not None:
                    raise RuntimeError(f"{name} ended during the soak")
                samples[name].append((t, rss_mb(p.pid), cpu_s(p.pid), ui_cpu_s(p.pid)))
                if t >= warm and name not in cpu0:
                    cpu0[name] = (t, samples[name][-1][2], samples[name][-1][3])
            if self.args.trace:
                print(f"  {t:6.0f} s  quotray {samples['quotray'][-1][1]:6.1f} MB  "
                      f"bare {samples['bare'][-1][1]:6.1f} MB", file=sys.stderr)
            if t >= seconds:
                break
        fetches = sum(self.server.stats().values())
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait(30)
        out = {}
        for name in ("bare", "quotray"):
            after = [(t, mb) for t, mb, _, _ in samples[name] if t >= warm]
            t_end, _, cpu_end, ui_end = samples[name][-1]
            tw, cpu_w, ui_w = cpu0[name]
            out[name] = {"rss_end_mb": after[-1][1], "rss_min_mb": min(v for _, v in after),
                         "rss_max_mb": max(v for _, v in after), "slope_mb_per_min": slope_per_min(after),
                         "cpu_pct": 100 * (cpu_end - cpu_w) / (t_end - tw),
                         "ui_cpu_pct": 100 * (ui_end - ui_w) / (t_end - tw)}
        self.stop(quot)
        self.stop(bare)
        q, b = out["quotray"], out["bare"]
        print(f"soak: {seconds:.0f} s, 30 items, {fetches} fetches, figures after {warm:.0f} s of warm-up")
        print(f"  resident memory: quotray {q['rss_end_mb']:.1f} MB (range {q['rss_min_mb']:.1f}-"
              f"{q['rss_max_mb']:.1f}, slope {q['slope_mb_per_min']:+.2f} MB/min), bare tray "
              f"{b['rss_end_mb']:.1f} MB, ratio {q['rss_end_mb'] / b['rss_end_mb']:.2f}x")
        print(f"  CPU: quotray {q['cpu_pct']:.2f} % of a core (UI thread {q['ui_cpu_pct']:.2f} %, the others "
              f"{q['cpu_pct'] - q['ui_cpu_pct']:.2f} %), bare tray {b['cpu_pct']:.2f} %")
        out["fetches"] = fetches
        out["seconds"] = seconds
        return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--seconds", type=float, default=300)
    ap.add_argument("--every", type=float, default=5)
    ap.add_argument("--races", type=int, default=7)
    ap.add_argument("--quotray-env", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--json", help="also write the figures here")
    ap.add_argument("--perf", metavar="FILE", help="profile Quotray during the soak (perf record, cpu-clock)")
    ap.add_argument("--trace", action="store_true", help="print every sample on standard error")
    args = ap.parse_args()
    bench = Bench(args)
    try:
        figures = {"startup": bench.race() if args.races > 0 else None,
                   "soak": bench.soak() if args.seconds > 0 else None}
    finally:
        bench.close()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)


if __name__ == "__main__":
    main()
