"""The day's line end to end: the real program against the fixture quote
server with wandering prices, its wall clock moved by libfaketime to a
Korean morning and run RATE times as fast (its monotonic clock, which runs
the schedules, is left alone), so that a minute and a half of the run is
most of an hour of the day (DAY_CHART_RATE and DAY_CHART_SECONDS change
both, for a picture of a longer day). Resting the pointer on a Korean row then
shows the day's picture under the hover text, and quotray-tool day prints
the points the program wrote to its data folder. The picture goes to the
artefacts folder."""
import datetime
import os
import re
import subprocess
import time
import unittest

import desktop
import quotes
from quotes import DataFolder, QuoteServer

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main

# Two Korean items and AAPL.
WATCHLIST = [w for w in quotes.WATCHLIST if w["enabled"]]
RATE = int(os.environ.get("DAY_CHART_RATE", "30"))
RUN_SECONDS = int(os.environ.get("DAY_CHART_SECONDS", "90"))


def morning_offset():
    """Seconds forward to the next Korean trading day at 00:05 UTC, 09:05
    in Seoul (forward only: the fixture server's certificates start an hour
    before it did)."""
    now = datetime.datetime.now(datetime.timezone.utc)
    t = now.replace(hour=0, minute=5, second=0, microsecond=0)
    if t <= now:
        t += datetime.timedelta(days=1)
    t = datetime.datetime.combine(desktop.trading_day_from(t.date()), t.time(), t.tzinfo)
    return int((t - now).total_seconds())


def line_colour(p):
    """The up or down colour of the line (anti-aliased edges aside)."""
    red = p[0] > 150 and p[1] < 110 and p[2] < 110
    blue = p[2] > 150 and p[0] < 110 and p[1] < 150
    return red or blue


class DayChart(unittest.TestCase):
    floating_id = None

    def setUp(self):
        self.clock = desktop.faketime(FAKETIME=f"+{morning_offset()} x{RATE}")
        self.server = QuoteServer(SERVER, "--wander")
        self.addCleanup(self.server.close)
        self.desktop = desktop.Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.data = DataFolder({"watchlist": WATCHLIST}, self.server)
        self.addCleanup(self.data.remove)
        env = dict(self.desktop.env, APPDATA=self.data.appdata, **self.clock)
        self.proc = subprocess.Popen([os.path.join(BUNDLE, "quotray")], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def floating(self):
        win = self.desktop.floating_window(self.floating_id)
        if win:
            self.floating_id = win[0]
        return win

    def tips(self):
        return [v for v in self.desktop.visible_windows() if v[0] != self.floating_id and v[4:] != (22, 22)]

    def day_points(self, market, code):
        """quotray-tool day, on the program's day (the same clock offset)."""
        env = dict(os.environ, APPDATA=self.data.appdata, **self.clock)
        r = subprocess.run([os.path.join(BUNDLE, "quotray-tool"), "day", market, code], env=env,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.splitlines()

    def test_hover_shows_the_day_and_the_tool_prints_it(self):
        _, _, x, y, w, h = self.desktop.wait_for(self.floating, 20, "no floating window")
        # The day file is written once a minute on the monotonic clock.
        day_file = os.path.join(self.data.path, "day_series.txt")
        self.desktop.wait_for(lambda: os.path.exists(day_file), 40, "no day file after a minute")
        time.sleep(max(0, RUN_SECONDS - 60))

        # The first row's price: the pointer rests there until the tip shows.
        _, _, x, y, w, h = self.floating()
        row_y = y + 4 + (h - 8) // (2 * len(WATCHLIST))
        self.desktop.run("xdotool", "mousemove", "--sync", str(x + w // 2 - 2), str(row_y - 2), check=True)
        self.desktop.run("xdotool", "mousemove", "--sync", str(x + w // 2), str(row_y), check=True)
        _, _, tx, ty, tw, th = self.desktop.wait_for(self.tips, 10, "no hover text")[0]
        time.sleep(0.5)  # drawn
        self.assertGreaterEqual(tw, 240)
        self.assertGreaterEqual(th, 80)
        left, top = min(x, tx) - 6, min(y, ty) - 6
        right, bottom = max(x + w, tx + tw) + 6, max(y + h, ty + th) + 6
        self.desktop.screenshot(os.path.join(ARTIFACTS, "day-chart-hover.png"),
                                (max(0, left), max(0, top), right - max(0, left), bottom - max(0, top)))
        drawn = self.desktop.pixels(tx, ty, tw, th)
        self.assertGreater(sum(line_colour(p) for row in drawn for p in row), 60, "no line in the hover picture")

        # What the program wrote, as the tool prints it: one point a line,
        # in order, within the Korean morning the clock was moved to.
        points = self.day_points("KR", "005930")
        self.assertGreaterEqual(len(points), 5, points)
        times = []
        for line in points:
            m = re.fullmatch(r"(\d\d):(\d\d):(\d\d) (\d+)", line)
            self.assertTrue(m, line)
            times.append(int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3)))
            self.assertTrue(1_080_000 <= int(m.group(4)) <= 1_200_000, line)
        self.assertEqual(times, sorted(set(times)))
        latest = 9 * 3600 + 5 * 60 + (RUN_SECONDS + 90) * RATE
        self.assertTrue(9 * 3600 <= times[0] and times[-1] <= latest, points)
        # In New York it is the evening before (or a Sunday): at most
        # after-hours prices, when the source has them, make points.
        for line in self.day_points("US", "AAPL"):
            self.assertRegex(line, r"^(1[6-9]|20):\d\d:\d\d [\d.]+$")
            self.assertLessEqual(line[:8], "20:10:00", line)


if __name__ == "__main__":
    desktop.main(globals())
