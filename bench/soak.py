#!/usr/bin/env python3
"""Quotray beside its yardsticks on one throwaway desktop (Xvfb, a tray
host, a session bus), all watched by /proc, against the fixture quote
server on 127.0.0.1:

  - the start-up race: time from start to the tray icon docked (the tray
    host taking the icon's window from the root window, as xev reports it),
    Quotray and a bare tray program in turn, the median of several starts;
  - the soaks: Quotray, the bare tray program and the peer stack (a small
    PyQt6 + requests + BeautifulSoup tray program, bench/peer_tray.py) side
    by side, Quotray and the peer with the same 30 watch items (25 Korean
    pages, 5 US charts), resident memory and CPU time sampled every few
    seconds. One soak with Quotray's wall clock moved into a Korean market
    session, one with it moved to a weekday evening (both markets closed),
    by libfaketime; its monotonic clock, which runs its schedules, is left
    alone. The peer refreshes one item a second whatever the hour.

Prints the figures; asserts nothing.
    soak.py --bundle DIR --server BIN --bare BIN --peer PY [--seconds 300]
            [--closed-seconds 120] [--races 7]
"""
import argparse
import datetime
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
FAKETIME_LIBS = ["/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                 "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"]
# UTC hours of a weekday: 10:00 in Seoul (Korean session; New York is
# closed), and 20:00 in Seoul (both closed: New York opens at 13:30 or
# 14:30 UTC).
SESSION_UTC_HOUR = {"session": 1, "closed": 11}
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


def faketime_offset(phase, now=None):
    """Seconds to add to the wall clock to reach the next weekday at the
    phase's hour. Always forward: the fixture server's certificates are
    valid from an hour before it started."""
    now = now or datetime.datetime.now(datetime.timezone.utc)
    t = now.replace(hour=SESSION_UTC_HOUR[phase], minute=0, second=0, microsecond=0)
    while t <= now or t.weekday() >= 5:
        t += datetime.timedelta(days=1)
    return int((t - now).total_seconds())


def logged_clock(data_path):
    """The date and time of the last line of Quotray's log: what its wall
    clock read then."""
    try:
        with open(os.path.join(data_path, "app.log"), encoding="utf-8", errors="replace") as f:
            lines = [line for line in f if line[:4].isdigit()]
    except OSError:
        return "no log"
    return lines[-1][:19] if lines else "no log"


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
        self.faketime = next((lib for lib in FAKETIME_LIBS if os.path.exists(lib)), None)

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

    def start(self, which, phase=None):
        env = self.env
        if which == "quotray":
            cmd = [os.path.join(self.args.bundle, "quotray")]
            if phase:
                env = dict(env, LD_PRELOAD=self.faketime, FAKETIME=f"+{faketime_offset(phase)}",
                           FAKETIME_DONT_FAKE_MONOTONIC="1")
        elif which == "peer":
            cmd = [sys.executable, self.args.peer, os.path.join(self.data.path, "config.json"),
                   os.path.join(self.data.path, "endpoints.json")]
        else:
            cmd = [self.args.bare]
        # The peer says on standard error which fetches failed.
        err = open(os.path.join(self.data.appdata, "peer.err"), "a") if which == "peer" else subprocess.DEVNULL
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=err)
        if which == "peer":
            err.close()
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

    def soak(self, phase, seconds):
        """The three programs side by side for `seconds`, Quotray's wall
        clock in `phase`. CPU is the time each consumed after the warm-up
        (from /proc, so other load on the machine slows all three alike
        rather than adding to them)."""
        every = self.args.every
        warm = min(60.0, seconds / 5)
        names = ("bare", "peer", "quotray")
        procs = {name: self.start(name, phase) for name in names}
        quot = procs["quotray"]
        perf = None
        if self.args.perf and phase == "session":
            perf = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "499", "-g", "-p",
                                     str(quot.pid), "-o", self.args.perf],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fetched0 = sum(self.server.stats().values())
        t0 = time.monotonic()
        samples = {name: [] for name in names}
        cpu0 = {}
        fetched_warm = fetched0
        while True:
            time.sleep(every)
            t = time.monotonic() - t0
            for name, p in procs.items():
                if p.poll() is not None:
                    raise RuntimeError(f"{name} ended during the soak")
                samples[name].append((t, rss_mb(p.pid), cpu_s(p.pid), ui_cpu_s(p.pid)))
                if t >= warm and name not in cpu0:
                    cpu0[name] = (t, samples[name][-1][2], samples[name][-1][3])
                    if name == names[-1]:
                        fetched_warm = sum(self.server.stats().values())
            if self.args.trace:
                print(f"  {phase} {t:6.0f} s  " + "  ".join(f"{n} {samples[n][-1][1]:6.1f} MB" for n in names),
                      file=sys.stderr)
            if t >= seconds:
                break
        fetched = sum(self.server.stats().values())
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait(30)
        out = {}
        for name in names:
            after = [(t, mb) for t, mb, _, _ in samples[name] if t >= warm]
            t_end, _, cpu_end, ui_end = samples[name][-1]
            tw, cpu_w, ui_w = cpu0[name]
            out[name] = {"rss_end_mb": after[-1][1], "rss_mean_mb": statistics.fmean(v for _, v in after),
                         "rss_min_mb": min(v for _, v in after), "rss_max_mb": max(v for _, v in after),
                         "slope_mb_per_min": slope_per_min(after), "cpu_s": cpu_end - cpu_w,
                         "cpu_pct": 100 * (cpu_end - cpu_w) / (t_end - tw),
                         "ui_cpu_pct": 100 * (ui_end - ui_w) / (t_end - tw)}
        for p in procs.values():
            self.stop(p)
        clock = logged_clock(self.data.path)
        q, b, r = out["quotray"], out["bare"], out["peer"]
        span = samples["quotray"][-1][0] - cpu0["quotray"][0]
        title = "Korean market in session" if phase == "session" else "markets closed"
        print(f"soak, {title}: {seconds:.0f} s, 30 items each for Quotray and the peer, "
              f"{fetched - fetched0} fetches together ({(fetched - fetched_warm) / span:.2f} a second after "
              f"warm-up); figures after {warm:.0f} s of warm-up; Quotray's wall clock by its log's last line: {clock} "
              f"({time.strftime('%Z')})")
        for name, label in (("quotray", "quotray"), ("peer", "peer (PyQt6 + requests + bs4)"), ("bare", "bare tray")):
            f = out[name]
            print(f"  {label}: resident {f['rss_end_mb']:.1f} MB at the end, mean {f['rss_mean_mb']:.1f} MB, "
                  f"range {f['rss_min_mb']:.1f}-{f['rss_max_mb']:.1f} ({f['rss_max_mb'] - f['rss_min_mb']:.1f} MB), "
                  f"slope {f['slope_mb_per_min']:+.2f} MB/min; CPU {f['cpu_s']:.2f} s = {f['cpu_pct']:.2f} % of a core"
                  + (f" (UI thread {f['ui_cpu_pct']:.2f} %, the others {f['cpu_pct'] - f['ui_cpu_pct']:.2f} %)"
                     if name == "quotray" else ""))
        print(f"  ratios, quotray to peer: resident memory {q['rss_mean_mb'] / r['rss_mean_mb']:.2f}x (mean), "
              f"CPU {q['cpu_s'] / r['cpu_s']:.2f}x; quotray to bare tray: resident memory "
              f"{q['rss_mean_mb'] / b['rss_mean_mb']:.2f}x")
        with open(os.path.join(self.data.appdata, "peer.err")) as f:
            failed = sum(1 for line in f if "fetch failed" in line)
            if failed:
                print(f"  the peer's failed fetches so far: {failed}")
        out["fetches"] = fetched - fetched0
        out["seconds"] = seconds
        if self.args.json_samples:
            out["samples"] = samples
        return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--peer", required=True, help="the peer tray program (bench/peer_tray.py)")
    ap.add_argument("--seconds", type=float, default=300, help="the soak in a Korean session")
    ap.add_argument("--closed-seconds", type=float, default=120, help="the soak with both markets closed")
    ap.add_argument("--every", type=float, default=5)
    ap.add_argument("--races", type=int, default=7)
    ap.add_argument("--quotray-env", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--json", help="also write the figures here")
    ap.add_argument("--json-samples", action="store_true", help="with --json: every sample too")
    ap.add_argument("--perf", metavar="FILE", help="profile Quotray during the session soak (perf record)")
    ap.add_argument("--trace", action="store_true", help="print every sample on standard error")
    args = ap.parse_args()
    bench = Bench(args)
    if not bench.faketime:
        bench.close()
        sys.exit("soak.py: libfaketime is missing (Debian's libfaketime; make deps installs it)")
    try:
        figures = {"startup": bench.race() if args.races > 0 else None,
                   "session": bench.soak("session", args.seconds) if args.seconds > 0 else None,
                   "closed": bench.soak("closed", args.closed_seconds) if args.closed_seconds > 0 else None}
    finally:
        bench.close()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)


if __name__ == "__main__":
    main()
