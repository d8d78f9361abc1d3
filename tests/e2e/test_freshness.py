"""Old prices never look live: a list fetched from the fixture server, the
server stopped, the figures turn grey at the next fetch and the tray icon's
hover title reports the failures; the server back, the colours return.
Screenshots of each state go to the artefacts folder."""
import os
import sys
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


class Freshness(unittest.TestCase):
    floating_id = None

    def setUp(self):
        program = Program(BUNDLE, SERVER, {"watchlist": WATCHLIST})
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

    def live(self):
        return self.desktop.bands(self.figures(), red) == len(WATCHLIST)

    def stale(self):
        rows = self.figures()
        return (self.desktop.bands(rows, grey) == len(WATCHLIST) and not any(red(p) or dark(p) for r in rows
                                                                              for p in r))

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
        win = self.desktop.wait_for(self.floating, 10, "no floating window")
        self.desktop.wait_for(self.live, 10, "the first quotes are not drawn in the up colour")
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


if __name__ == "__main__":
    desktop.main(globals())
