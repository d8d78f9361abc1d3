"""A throwaway X desktop for end-to-end runs: Xvfb, a session bus and a
real tray host (trayer), all started here and stopped on exit, so the tests
need nothing from the machine but the packages."""
import argparse
import datetime
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest


class Desktop:
    def __init__(self, width=1280, height=800, monitors=None):
        """`monitors`: RandR monitors ("WIDTHxHEIGHT+X+Y", the primary
        first) that split the one screen, as several monitors side by side
        do; held for the desktop's life."""
        self.width, self.height = width, height
        self.monitors = monitors
        self.procs = []
        self.env = dict(os.environ)
        self.tmp = tempfile.mkdtemp(prefix="quotray-desktop-")

    def __enter__(self):
        # Xvfb picks a free display and tells us which on a pipe.
        r, w = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.width}x{self.height}x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        with os.fdopen(r) as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        self.env["XDG_RUNTIME_DIR"] = self.tmp
        os.chmod(self.tmp, 0o700)
        if self.monitors:
            # The server drops a client's monitors when it disconnects: the
            # client stays until the desktop ends (its standard input closes).
            held = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "monitors.py"),
                                     *self.monitors], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    text=True)
            self.procs.append(held)
            if held.stdout.readline().strip() != "ready":
                raise RuntimeError("the monitors could not be set")
        # A private session bus.
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, env=self.env, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.bus_pid = int(bus[1])
        self.tray = self.start_tray()

        # trayer now and then dies while starting on a busy machine; a new one
        # takes its place, as a session manager would restart it.
        def tray_up():
            if self.tray.poll() is not None:
                self.tray = self.start_tray()
            return "panel" in self.tree()
        self.wait_for(tray_up, 10, "trayer did not come up")
        return self

    def start_tray(self):
        tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "120", "--height", "24", "--SetDockType", "true"],
                                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(tray)
        return tray

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except (OSError, AttributeError):
            pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run(self, *args, **kw):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, **kw)

    def tree(self):
        return self.run("xwininfo", "-root", "-tree").stdout

    def tray_icons(self):
        """Names of the windows docked in the tray host's panel."""
        lines = self.tree().splitlines()
        icons, panel_indent = [], None
        for line in lines:
            indent = len(line) - len(line.lstrip())
            if '("panel" "trayer")' in line:
                panel_indent = indent
                continue
            if panel_indent is not None:
                if indent <= panel_indent:
                    panel_indent = None
                elif '"' in line:
                    icons.append(line.strip())
        return icons

    def tray_icon_centre(self, name="Quotray"):
        """The screen position of the middle of a program's 22x22 tray icon."""
        for line in self.tree().splitlines():
            if f'"{name}"' in line and "22x22" in line:
                m = re.search(r"\+(-?\d+)\+(-?\d+)\s*$", line)
                return int(m.group(1)) + 11, int(m.group(2)) + 11
        raise AssertionError("no tray icon")

    def visible_windows(self, klass="quotray"):
        """(id, name, x, y, width, height) of the mapped top-level windows of
        a program, found by window class."""
        # A window that goes away while xdotool walks the tree (a tooltip, a
        # menu) can end the search with an error and no windows: walk again.
        # (Finding nothing is status 1 without a message.)
        for _ in range(5):
            found = self.run("xdotool", "search", "--onlyvisible", "--class", klass)
            if found.returncode == 0 or not found.stderr.strip():
                break
        ids = found.stdout.split()
        out = []
        for wid in ids:
            geo = dict(line.split("=", 1) for line in
                       self.run("xdotool", "getwindowgeometry", "--shell", wid).stdout.split())
            if "X" not in geo:
                continue  # gone since the search (a tooltip, a menu)
            name = self.run("xdotool", "getwindowname", wid).stdout.rstrip("\n")
            out.append((int(wid), name, int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])))
        return out

    def floating_window(self, known=None):
        """The floating window: the window of id `known` once it is known,
        else the program's first window named "Quotray" (or nameless) wider
        than a tooltip."""
        wins = [w for w in self.visible_windows() if w[0] == known
                or (known is None and w[1] in ("Quotray", "") and w[4] > 100)]
        return wins[0] if wins else None

    def right_click_until(self, x, y, opened, settle=0.0):
        """Right-clicks at (x, y) until `opened()` holds, three tries at most:
        a click that lands while the program is still busy (a menu closing)
        is lost, and a user would click again. `settle`: seconds between the
        pointer's move and the click."""
        for _ in range(3):
            self.run("xdotool", "mousemove", str(x), str(y), check=True)
            time.sleep(settle)
            self.run("xdotool", "click", "3", check=True)
            try:
                self.wait_for(opened, 3, "no menu")
                return
            except AssertionError:
                self.run("xdotool", "mousemove", str(x - 200), str(y + 200), check=True)
        raise AssertionError("no tray menu")

    def is_viewable(self, wid):
        """Whether the window is mapped and all its ancestors too."""
        return "Map State: IsViewable" in self.run("xwininfo", "-id", str(wid)).stdout

    def pixels(self, x, y, w, h):
        """The screen's pixels in a rectangle, as rows of (r, g, b)."""
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "rgb:-"],
                             env=self.env, capture_output=True, check=True).stdout
        return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]

    @staticmethod
    def bands(pixel_rows, pred):
        """How many separate bands of lines hold a pixel for which `pred` is
        true: one per row of text drawn in that colour."""
        lines = [any(pred(p) for p in row) for row in pixel_rows]
        return sum(1 for i, on in enumerate(lines) if on and (i == 0 or not lines[i - 1]))

    def screenshot(self, path, crop=None):
        """The screen, or the part (x, y, width, height) given as `crop`."""
        region = ["-crop", "{2}x{3}+{0}+{1}".format(*crop), "+repage"] if crop else []
        self.run("import", "-window", "root", *region, path, check=True)

    # Waits end as soon as the condition holds, so a generous limit costs a
    # passing run nothing; it keeps a loaded two-core CI machine from failing
    # a test only because Xvfb, trayer or the program started slowly.
    SLACK = 3

    @staticmethod
    def wait_for(cond, timeout, what):
        end = time.monotonic() + timeout * Desktop.SLACK
        while time.monotonic() < end:
            value = cond()
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError(what)


CALENDAR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "market-calendar.txt")


def unusual_dates(exchanges):
    """The dates the shipped market calendar closes or shifts for any of
    `exchanges` ("KRX", "NXT", "NYSE")."""
    out = set()
    with open(CALENDAR, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) >= 3 and words[2] in ("closed", "hours") and set(words[1].split(",")) & set(exchanges):
                out.add(datetime.date.fromisoformat(words[0]))
    return out


def trading_day_from(day, exchanges=("KRX", "NXT")):
    """The first date from `day` on that is an ordinary trading day of all
    of `exchanges`: a weekday the calendar neither closes nor shifts."""
    unusual = unusual_dates(exchanges)
    while day.weekday() >= 5 or day in unusual:
        day += datetime.timedelta(days=1)
    return day


def faketime(**settings):
    """The environment that runs a program on libfaketime's wall clock
    (Debian's library for threaded programs), its monotonic clock left the
    machine's; `settings` are libfaketime's own variables. A sanitizer build
    would refuse to start with a library preloaded before its runtime;
    libfaketime replaces only the time functions, so it is told not to
    insist."""
    found = glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1")
    if not found:
        raise unittest.SkipTest("libfaketime is not installed (make deps installs it)")
    asan = os.environ.get("ASAN_OPTIONS")
    return {"LD_PRELOAD": found[0], "FAKETIME_DONT_FAKE_MONOTONIC": "1",
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0", **settings}


def main(test_globals):
    """Runs the tests of the calling script with the paths CTest passes:
    --bundle (the built program's folder), --server (the fixture quote
    server), --notifications (the stand-in notification service) and
    --artifacts (where screenshots go), set as the script's BUNDLE, SERVER,
    NOTIFICATIONS and ARTIFACTS."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--server")
    ap.add_argument("--notifications")
    ap.add_argument("--artifacts", default=os.getcwd())
    args, rest = ap.parse_known_args()
    test_globals["BUNDLE"] = os.path.abspath(args.bundle)
    test_globals["SERVER"] = os.path.abspath(args.server) if args.server else None
    test_globals["NOTIFICATIONS"] = os.path.abspath(args.notifications) if args.notifications else None
    test_globals["ARTIFACTS"] = os.path.abspath(args.artifacts)
    os.makedirs(test_globals["ARTIFACTS"], exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
