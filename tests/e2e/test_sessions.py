"""The markets' own clock end to end: the real program and the fixture quote
server, both on a wall clock libfaketime sets to a fixed day. A winter
weekday evening in Seoul is New York's pre-market: AAPL's row shows the
pre-market price (the last trade of the session's minute bars) with its
mark. Christmas morning in Seoul, both markets are on holiday: the sources
are asked at the out-of-hours rate (counted at the server). Screenshots of
the window, the rows' hover text and the tray title go to the artefacts
folder."""
import os
import subprocess
import time
import unittest

import desktop
from quotes import Program

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main

WATCHLIST = [
    {"code": "005930", "name": "삼성전자", "market": "KR", "enabled": True, "notify": False},
    {"code": "AAPL", "name": "AAPL", "market": "US", "enabled": True, "notify": False},
]
PAGE = "/item/sise.naver?code=005930"
CHART = "/v8/finance/chart/AAPL"


class Sessions(unittest.TestCase):
    def start(self, at):
        """Quotray and the fixture server from `at` (Seoul time, "YYYY-MM-DD
        HH:MM:SS") on, their clocks running from there: a Korean user's
        desktop."""
        clock = desktop.faketime(FAKETIME=f"@{at}", TZ="Asia/Seoul")
        self.program = Program(BUNDLE, SERVER, {"watchlist": WATCHLIST}, env=clock, server_env=clock)
        self.addCleanup(self.program.close)
        self.clock = clock
        self.desktop = self.program.desktop
        self.window = self.desktop.wait_for(lambda: [w for w in self.desktop.visible_windows() if w[4] > 100], 30,
                                            "no floating window")[0]

    def tool(self, *args):
        """quotray-tool on the program's data folder and clock."""
        env = {**self.desktop.env, **self.clock}
        return subprocess.run([os.path.join(BUNDLE, "quotray-tool"), *args], env=env, capture_output=True,
                              text=True, timeout=30)

    def hover(self, x, y, shot):
        """Rests the pointer on (x, y) until a tooltip shows, and saves it."""
        d = self.desktop
        d.run("xdotool", "mousemove", "--sync", str(x - 2), str(y - 2), check=True)
        d.run("xdotool", "mousemove", "--sync", str(x), str(y), check=True)
        tip = d.wait_for(lambda: [w for w in d.visible_windows() if w[0] != self.window[0] and w[4:] != (22, 22)],
                         10, "no tooltip")[0]
        time.sleep(0.3)
        _, _, tx, ty, tw, th = tip
        left, top = max(0, min(tx, x) - 10), max(0, min(ty, y) - 10)
        d.screenshot(os.path.join(ARTIFACTS, shot),
                     (left, top, max(tx + tw, x) + 10 - left, max(ty + th, y) + 10 - top))
        d.run("xdotool", "mousemove", "--sync", "5", str(d.height - 5), check=True)
        return tw, th

    def requests(self, path):
        return self.program.server.stats().get(path, 0)

    def test_a_korean_winter_evening_shows_the_us_pre_market(self):
        # Thursday 2026-12-17, 19:00 in Seoul: 05:00 in New York.
        self.start("2026-12-17 19:00:00")
        # The chart is asked for the pre-market's minute bars.
        self.desktop.wait_for(lambda: self.requests(CHART) >= 1, 30, "no chart request")
        time.sleep(2)  # drawn
        _, _, x, y, w, h = self.window
        self.desktop.screenshot(os.path.join(ARTIFACTS, "sessions-us-pre-market.png"), (x, y, w, h))
        self.hover(x + w // 2, y + h * 3 // 4, "sessions-us-pre-market-hover.png")
        self.hover(*self.desktop.tray_icon_centre(), "sessions-us-pre-market-tray.png")
        # What the program took as AAPL's price: the pre-market's last trade,
        # recorded in the day file at quit.
        self.program.proc.terminate()
        self.program.proc.wait(15)
        day = self.tool("day", "US", "AAPL")
        points = day.stdout.split()
        self.assertGreaterEqual(len(points), 2, day.stdout + day.stderr)
        self.assertEqual(float(points[-1]), 246.5, day.stdout)
        self.assertTrue(points[-2].startswith("05:0"), day.stdout)
        session = self.tool("session", "US")
        self.assertTrue(session.stdout.startswith("pre 2026-12-17T09:30:00-05:00"), session.stdout)

    def test_christmas_in_seoul_both_markets_rest_and_are_asked_seldom(self):
        # Friday 2026-12-25, 10:30 in Seoul: Christmas Eve's evening in New York, after its early close.
        self.start("2026-12-25 10:30:00")
        for market in ("KR", "US"):
            out = self.tool("session", market).stdout
            self.assertTrue(out.startswith("holiday ") and out.rstrip().endswith("성탄절"), out)
        self.desktop.wait_for(lambda: self.requests(PAGE) >= 1 and self.requests(CHART) >= 1, 30,
                              "no first requests")
        first = time.monotonic()
        time.sleep(2)
        _, _, x, y, w, h = self.window
        self.desktop.screenshot(os.path.join(ARTIFACTS, "sessions-christmas.png"), (x, y, w, h))
        self.hover(x + w // 2, y + h // 4, "sessions-christmas-hover.png")
        self.hover(*self.desktop.tray_icon_centre(), "sessions-christmas-tray.png")
        # Out of hours the Korean item waits 20 s and the US one 60 s (in
        # session both would come every 10 s): over 65 s after the first
        # answers, at most four Korean requests and two US ones.
        time.sleep(max(0.0, 65 - (time.monotonic() - first)))
        kr, us = self.requests(PAGE), self.requests(CHART)
        self.assertLessEqual(kr, 1 + 4, f"Korean requests: {kr}")
        self.assertGreaterEqual(kr, 3, f"Korean requests: {kr}")
        self.assertLessEqual(us, 1 + 2, f"US requests: {us}")


if __name__ == "__main__":
    desktop.main(globals())
