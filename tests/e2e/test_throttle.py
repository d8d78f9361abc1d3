"""A source that says "too many requests": the real program against the
fixture quote server, the US route throttled mid-run (429, Retry-After: 30).
While the US source rests the server sees no US request beyond the one
that was answered 429 (and at most one already in flight), the Korean
items go on, the US row's hover text and the tray title say when the next
try is; after the rest one request tests the source and the US items are
fetched again. Pictures of the hover text and the tray title go to the
artefacts folder."""
import os
import sys
import time
import unittest

import desktop
from quotes import Program

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main

WATCHLIST = [
    {"code": "005930", "name": "삼성전자", "market": "KR", "enabled": True, "notify": False},
    {"code": "000660", "name": "SK하이닉스", "market": "KR", "enabled": True, "notify": False},
    {"code": "AAPL", "name": "AAPL", "market": "US", "enabled": True, "notify": False},
    {"code": "MSFT", "name": "MSFT", "market": "US", "enabled": True, "notify": False},
]
US_ROUTE = "/v8/finance/chart/"
REST = 30


class Throttle(unittest.TestCase):
    floating_id = None

    def setUp(self):
        program = Program(BUNDLE, SERVER, {"watchlist": WATCHLIST})
        self.addCleanup(program.close)
        self.server, self.desktop, self.data = program.server, program.desktop, program.data

    def count(self, prefix, stats=None):
        stats = self.server.stats() if stats is None else stats
        return sum(n for target, n in stats.items() if target.startswith(prefix))

    def floating(self):
        """The floating window, found once by its size and then by its id."""
        wins = [w for w in self.desktop.visible_windows() if w[0] == self.floating_id
                or (self.floating_id is None and w[1] in ("Quotray", "") and w[4] > 100)]
        if wins:
            self.floating_id = wins[0][0]
        return wins[0] if wins else None

    def tip_at(self, x, y, shot):
        """Rests the pointer on (x, y) until a tooltip shows, saves a picture
        of it to the artefacts folder and returns its size."""
        others = lambda: [v for v in self.desktop.visible_windows()  # noqa: E731
                          if v[0] != self.floating_id and v[4:] != (22, 22)]
        self.desktop.run("xdotool", "mousemove", "--sync", "5", str(self.desktop.height - 5), check=True)
        self.desktop.wait_for(lambda: not others(), 20, "an earlier tooltip stays")
        for dx in (-2, 0):
            self.desktop.run("xdotool", "mousemove", "--sync", str(x + dx), str(y + dx), check=True)
        _, _, tx, ty, tw, th = self.desktop.wait_for(others, 10, "no tooltip")[0]
        time.sleep(0.3)  # drawn
        left, top = max(0, tx - 4), max(0, ty - 4)
        self.desktop.screenshot(os.path.join(ARTIFACTS, shot), (left, top, tw + 8, th + 8))
        return tw, th

    def test_us_route_throttled_mid_run(self):
        everything = {"/item/sise.naver?code=005930", "/item/sise.naver?code=000660", US_ROUTE + "AAPL",
                      US_ROUTE + "MSFT"}
        self.desktop.wait_for(lambda: everything <= set(self.server.stats()), 10, "not every item was fetched")
        self.desktop.wait_for(self.floating, 10, "no floating window")
        tray_x, tray_y = self.desktop.tray_icon_centre()
        plain = self.tip_at(tray_x, tray_y, "throttle-tray-before.png")

        # The US route starts throttling; the next US fetch (its items are
        # due every 10 or 60 s) is answered 429 and the source rests.
        self.server.command(f"throttle {US_ROUTE} 429 {REST}")
        before = self.count(US_ROUTE)
        self.desktop.wait_for(lambda: self.count(US_ROUTE) > before, 40, "no US request after the throttle")
        throttled_at = time.monotonic()
        at_first = self.server.stats()
        rest_line = f"THROTTLE: US chart rests {REST} s after HTTP 429 (the server's Retry-After)"
        self.desktop.wait_for(lambda: rest_line in self.data.messages(), 5, "no record of the rest")

        # What the user is told: the US row's hover text and the tray title.
        _, _, x, y, w, h = self.floating()
        self.tip_at(x + w // 2, y + h * 5 // 8, "throttle-row-hover.png")  # the third of four rows: AAPL
        resting = self.tip_at(tray_x, tray_y, "throttle-tray-title.png")
        self.assertGreater(resting[1], plain[1], "the tray title names the resting source on a line of its own")

        # Until the rest is nearly over: no US request beyond one that was
        # already in flight, and the Korean items go on.
        time.sleep(max(0.0, throttled_at + REST - 4 - time.monotonic()))
        during = self.server.stats()
        extra = self.count(US_ROUTE, during) - self.count(US_ROUTE, at_first)
        print(f"US requests during the {REST} s rest: {extra}; Korean requests: "
              f"{self.count('/item/', during) - self.count('/item/', at_first)}", file=sys.stderr)
        self.assertLessEqual(extra, 1)
        self.assertGreater(self.count("/item/", during), self.count("/item/", at_first))
        self.assertEqual([m for m in self.data.messages() if m.startswith("THROTTLE")], [rest_line])
        self.assertEqual([m for m in self.data.messages() if "US Yahoo Chart API failed" in m], [])

        # The server relents; once the rest is over one request tests the
        # source, and then both US items are fetched again.
        self.server.command(f"unthrottle {US_ROUTE}")
        self.desktop.wait_for(lambda: any(m.startswith("THROTTLE: US chart open again after")
                                          for m in self.data.messages()), 30, "the source did not open again")
        reopened = time.monotonic()
        self.assertGreaterEqual(reopened - throttled_at, REST - 1)
        self.desktop.wait_for(lambda: all(self.server.stats().get(US_ROUTE + t, 0) > at_first.get(US_ROUTE + t, 0)
                                          for t in ("AAPL", "MSFT")), 30, "the US items were not fetched again")
        self.assertEqual(self.tip_at(tray_x, tray_y, "throttle-tray-after.png"), plain)


if __name__ == "__main__":
    desktop.main(globals())
