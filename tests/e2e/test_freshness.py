"""Old prices never look live: a list fetched from the fixture server, the
server stopped, the figures turn grey at the next fetch and the tray icon's
hover title reports the failures; the server back, the colours return. And
live prices never look old: thirty items in session stay in colour for two
minutes of good answers while the wall clock is set back and forward (with
libfaketime), and still turn grey when the server stops.
Screenshots of each state go to the artefacts folder."""
import datetime
import os
import sys
import tempfile
import time
import unittest

import desktop
from quotes import Program

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main

# Korean items only: their refresh interval (20 s outside the session, 10 s
# in it) keeps the run short.
WATCHLIST = [
    {"code": "005930", "name": "삼성전자", "market": "KR", "enabled": True, "notify": False},
    {"code": "000660", "name": "SK하이닉스", "market": "KR", "enabled": True, "notify": False},
]


def red(p):
    return p[0] > 150 and p[1] < 60 and p[2] < 60


def dark(p):
    return max(p) < 90


def grey(p):
    return abs(p[0] - p[1]) < 12 and abs(p[1] - p[2]) < 12 and 100 <= p[0] <= 170


# Thirty Korean items: one pass of the scheduler takes about 31.5 s.
LONG_LIST = [{"code": f"{100000 + i:06d}", "name": f"종목{i + 1}", "market": "KR", "enabled": True,
              "notify": False} for i in range(30)]


class WallClock:
    """The program's wall clock, faked by libfaketime from a file that can be
    rewritten while it runs; its monotonic clock stays the machine's. Starts
    at 10:00 in Seoul on the next Korean trading day (the Korean market in session, and
    inside the test certificates' validity)."""

    def __init__(self):
        day = desktop.trading_day_from(datetime.datetime.now(datetime.timezone.utc).date() + datetime.timedelta(days=1))
        self.start = datetime.datetime.combine(day, datetime.time(1, 0))  # UTC
        self.started = time.monotonic()
        fd, self.path = tempfile.mkstemp(prefix="quotray-faketime-")
        os.close(fd)
        self.set(0)

    def set(self, offset_s):
        """Sets the program's wall clock to where it would be now, moved by
        `offset_s` seconds; it runs on from there (libfaketime reads the file
        again within a second)."""
        elapsed = time.monotonic() - self.started
        at = self.start + datetime.timedelta(seconds=elapsed + offset_s)
        with open(self.path + ".new", "w") as f:
            f.write(at.strftime("@%Y-%m-%d %H:%M:%S\n"))
        os.replace(self.path + ".new", self.path)

    def env(self):
        return desktop.faketime(FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_CACHE_DURATION="1", TZ="UTC")

    def remove(self):
        os.unlink(self.path)


class Freshness(unittest.TestCase):
    floating_id = None

    def start(self, watchlist, env=None):
        self.watchlist = watchlist
        program = Program(BUNDLE, SERVER, {"watchlist": watchlist}, env)
        self.addCleanup(program.close)
        self.server, self.desktop, self.proc = program.server, program.desktop, program.proc

    def floating(self):
        """The floating window, found once by its size and then by its id
        (a tooltip would pass for it too)."""
        wins = [w for w in self.desktop.visible_windows() if w[0] == self.floating_id
                or (self.floating_id is None and w[1] in ("Quotray", "") and w[4] > 100)]
        if wins:
            self.floating_id = wins[0][0]
        return wins[0] if wins else None

    def tooltips(self):
        """The program's shown windows other than the floating window and
        the tray icon."""
        return [v for v in self.desktop.visible_windows() if v[0] != self.floating_id and v[4:] != (22, 22)]

    def figures(self):
        """The pixels of the floating window's figure columns (right of the
        names), as rows."""
        _, _, x, y, w, h = self.floating()
        left = w * 32 // 100
        return self.desktop.pixels(x + left, y, w - left, h)

    def coloured_figures(self):
        """The pixels of the price, change and percentage columns only: the
        volume is drawn in black while live, and black text has grey edges."""
        _, _, x, y, w, h = self.floating()
        left, right = w * 32 // 100, w * 78 // 100
        return self.desktop.pixels(x + left, y, right - left, h)

    def live(self):
        return self.desktop.bands(self.figures(), red) == len(self.watchlist)

    def stale(self):
        rows = self.figures()
        return (self.desktop.bands(rows, grey) == len(self.watchlist) and not any(red(p) or dark(p) for r in rows
                                                                                   for p in r))

    def requests(self):
        return sum(self.server.stats().values())

    def hover_tooltip(self, x, y, shot):
        """Rests the pointer on (x, y) until a tooltip shows; returns its
        size and saves a picture of it with what it points at."""
        self.desktop.run("xdotool", "mousemove", "--sync", "5", str(self.desktop.height - 5), check=True)
        self.desktop.wait_for(lambda: not self.tooltips(), 20, "an earlier tooltip stays")
        self.desktop.run("xdotool", "mousemove", "--sync", str(x - 2), str(y - 2), check=True)
        self.desktop.run("xdotool", "mousemove", "--sync", str(x), str(y), check=True)
        tip = self.desktop.wait_for(self.tooltips, 10, "no tooltip")[0]
        time.sleep(0.3)  # drawn
        _, _, tx, ty, tw, th = tip
        left, top = max(0, min(tx, x) - 10), max(0, min(ty, y) - 10)
        right, bottom = max(tx + tw, x) + 10, max(ty + th, y) + 10
        self.desktop.screenshot(os.path.join(ARTIFACTS, shot), (left, top, right - left, bottom - top))
        return tw, th

    def test_figures_grey_when_the_server_stops_and_return_with_it(self):
        self.start(WATCHLIST)
        # Generous for the start alone: a sanitizer build beside other
        # end-to-end tests takes far longer than a release build.
        win = self.desktop.wait_for(self.floating, 30, "no floating window")
        self.desktop.wait_for(self.live, 30, "the first quotes are not drawn in the up colour")
        _, _, x, y, w, h = self.floating()
        self.desktop.screenshot(os.path.join(ARTIFACTS, "freshness-live.png"), (x, y, w, h))
        self.hover_tooltip(x + w // 2, y + h // 4, "freshness-row-live.png")
        tray_x, tray_y = self.desktop.tray_icon_centre()
        plain = self.hover_tooltip(tray_x, tray_y, "freshness-tray-live.png")

        # The server stops answering: each item's next fetch times out, and
        # its figures turn grey while keeping their values.
        self.server.command("down")
        t0 = time.monotonic()
        self.desktop.wait_for(self.stale, 40, "the figures did not turn grey")
        print(f"figures grey {time.monotonic() - t0:.1f} s after the server stopped", file=sys.stderr)
        _, _, x, y, w, h = self.floating()
        self.desktop.screenshot(os.path.join(ARTIFACTS, "freshness-stale.png"), (x, y, w, h))
        self.hover_tooltip(x + w // 2, y + h // 4, "freshness-row-stale.png")
        # "Quotray — 2/2 종목 갱신 실패" over "한국 시세 응답 없음": wider and taller.
        down = self.hover_tooltip(tray_x, tray_y, "freshness-tray-stale.png")
        self.assertGreater(down[0], plain[0])
        self.assertGreater(down[1], plain[1])

        # The server is back: the next good quotes bring the colours back and
        # the title is plain again.
        self.server.command("up")
        self.desktop.wait_for(self.live, 40, "the colours did not return")
        self.assertEqual(self.hover_tooltip(tray_x, tray_y, "freshness-tray-back.png"), plain)
        self.assertIsNotNone(win)

    def test_a_long_list_stays_live_through_clock_steps_and_greys_when_the_server_stops(self):
        clock = WallClock()
        self.addCleanup(clock.remove)
        self.start(LONG_LIST, clock.env())
        self.desktop.wait_for(self.floating, 10, "no floating window")
        self.desktop.wait_for(self.live, 20, "the first quotes are not all drawn in the up colour")

        # Two minutes of good answers. The wall clock goes back a quarter of
        # an hour, then forward an hour and back, as NTP does to a machine
        # whose clock started wrong; the monotonic clock runs on. The
        # scheduler reaches each item about every 31.5 s: no row may turn
        # grey, and every stretch sees its share of requests.
        steps = [(0, 0), (40, -900), (80, 2700), (100, -900)]  # (seconds in, wall clock offset)
        t0 = time.monotonic()
        checks = 0
        for i, (at, offset) in enumerate(steps):
            while time.monotonic() - t0 < at:
                time.sleep(0.2)
            clock.set(offset)
            before = self.requests()
            until = steps[i + 1][0] if i + 1 < len(steps) else 120
            while time.monotonic() - t0 < until:
                rows = self.coloured_figures()
                greys, reds = self.desktop.bands(rows, grey), self.desktop.bands(rows, red)
                if greys or reds != len(LONG_LIST):
                    _, _, x, y, w, h = self.floating()
                    self.desktop.screenshot(os.path.join(ARTIFACTS, "freshness-long-list-failed.png"), (x, y, w, h))
                self.assertEqual(greys, 0, f"a row turned grey {time.monotonic() - t0:.0f} s in")
                self.assertEqual(reds, len(LONG_LIST), f"not every row live {time.monotonic() - t0:.0f} s in")
                checks += 1
                time.sleep(0.5)
            made = self.requests() - before
            # About one a tick (0.8 to 1.3 s); a stretch without any is the scheduler stopped.
            self.assertGreaterEqual(made, (until - at) // 2, f"only {made} requests in {until - at} s after "
                                                             f"setting the clock by {offset} s")
        print(f"no row grey in {checks} looks over {time.monotonic() - t0:.0f} s", file=sys.stderr)
        _, _, x, y, w, h = self.floating()
        self.desktop.screenshot(os.path.join(ARTIFACTS, "freshness-long-list.png"), (x, y, w, h))

        # The clock set back once more as the server stops: refreshing goes
        # on, and every row turns grey.
        clock.set(-1800)
        self.server.command("down")
        before, t1 = self.requests(), time.monotonic()
        self.desktop.wait_for(self.stale, 60, "the rows did not all turn grey")
        print(f"all rows grey {time.monotonic() - t1:.1f} s after the server stopped", file=sys.stderr)
        self.assertGreater(self.requests() - before, len(LONG_LIST) // 2)


if __name__ == "__main__":
    desktop.main(globals())
