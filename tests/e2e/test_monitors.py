"""The floating window on two monitors side by side (one wide Xvfb screen
split into two RandR monitors, 1280x800 and 1024x768 to its right): it opens
and is saved where it was put on the second monitor, and when rows are
enabled at the bottom of a monitor it moves up onto it, without saving that
as the user's position."""
import os
import sys
import time
import unittest

import desktop
from quotes import Program

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main

MONITORS = ["1280x800+0+0", "1024x768+1280+0"]
SECOND = (1280, 0, 1024, 768)


def watchlist(enabled):
    """Nine Korean items, the first `enabled` of them enabled."""
    codes = ["005930", "000660", "035720", "005380", "051910", "006400", "035420", "068270", "105560"]
    return [{"code": c, "name": c, "market": "KR", "enabled": i < enabled, "notify": False}
            for i, c in enumerate(codes)]


class Monitors(unittest.TestCase):
    def start(self, config):
        program = Program(BUNDLE, SERVER, config, width=2304, height=800, monitors=MONITORS)
        self.addCleanup(program.close)
        self.desktop, self.data, self.proc = program.desktop, program.data, program.proc

    def xdo(self, *args):
        self.desktop.run("xdotool", *[str(a) for a in args], check=True)

    def floating(self):
        wins = [w for w in self.desktop.visible_windows() if w[1] in ("Quotray", "") and w[4] > 100]
        return wins[0] if wins else None

    def settings(self):
        wins = [w for w in self.desktop.visible_windows() if w[1] == "종목 설정"]
        return wins[0] if wins else None

    def drag(self, x, y, dx, dy):
        """Drags by the point (x, y) by (dx, dy), in ten moves."""
        self.xdo("mousemove", x, y, "mousedown", 1)
        for step in range(1, 11):
            self.xdo("mousemove", x + dx * step // 10, y + dy * step // 10)
            time.sleep(0.02)
        self.xdo("mouseup", 1)

    def test_opens_and_is_saved_on_the_second_monitor(self):
        self.start({"watchlist": watchlist(3), "price_window_pos": {"x": 1500, "y": 100}})
        _, _, x, y, w, h = self.desktop.wait_for(self.floating, 10, "no floating window")
        self.assertEqual((x, y), (1500, 100), "opened where it was put, on the second monitor")
        shot = os.path.join(ARTIFACTS, "monitors.png")
        self.desktop.screenshot(shot)
        print(f"floating window {w}x{h} at {x},{y}; screenshot {shot}", file=sys.stderr)

        self.drag(x + 30, y + 8, 169, 50)
        self.desktop.wait_for(lambda: (self.floating() or (0,) * 6)[2:4] == (1669, 150), 3, "window did not move")
        # Saved a moment after the drag, where it was dropped.
        self.desktop.wait_for(lambda: self.data.config()["price_window_pos"] == {"x": 1669, "y": 150}, 3,
                              "position not saved where it was dropped")

    def test_growing_at_the_bottom_keeps_it_on_its_monitor(self):
        self.start({"watchlist": watchlist(1), "price_window_pos": {"x": 1500, "y": 740}})
        _, _, x, y, w, h = self.desktop.wait_for(self.floating, 10, "no floating window")
        self.assertEqual((x, y), (1500, 740))
        self.assertLessEqual(y + h, SECOND[3])

        # The settings window, from a right-click on the floating window.
        self.xdo("mousemove", x + w - 20, y + h // 2, "click", 3)
        _, _, sx, sy, sw, sh = self.desktop.wait_for(self.settings, 5, "no settings window")
        time.sleep(0.5)
        # Enable the other eight: a click on the list's empty part below the
        # nine rows gives it the focus; Home and Down pick row i, eleven Tabs
        # (past the two choices of the look, the slider, the three boxes and
        # the window key's field) reach "활성/비활성".
        for i in range(1, 9):
            self.xdo("mousemove", sx + sw // 2, sy + 260, "click", 1)
            self.xdo("key", "Home", *(["Down"] * i), *(["Tab"] * 11), "space")
            self.desktop.wait_for(lambda: self.data.config()["watchlist"][i]["enabled"], 3, f"row {i} not enabled")
        self.assertTrue(all(item["enabled"] for item in self.data.config()["watchlist"]))

        # Nine rows at the next repaint: taller, moved up onto the monitor,
        # not sideways.
        grown = self.desktop.wait_for(lambda: (lambda f: f if f and f[5] > h * 4 else None)(self.floating()), 5,
                                      "the rows did not come")
        _, _, gx, gy, gw, gh = grown
        self.assertEqual(gx, 1500)
        self.assertEqual(gy + gh, SECOND[3], "moved up by as little as keeps it on its monitor")
        # The user's position is still the one stored.
        pos = self.data.config()["price_window_pos"]
        self.assertEqual((pos["x"], pos["y"]), (1500, 740))
        shot = os.path.join(ARTIFACTS, "monitors-grown.png")
        self.desktop.screenshot(shot)
        print(f"grown window {gw}x{gh} at {gx},{gy}; screenshot {shot}", file=sys.stderr)


if __name__ == "__main__":
    desktop.main(globals())
