"""The windows of the real program on a real (virtual) desktop: the floating
window with its rows, the settings window on a right-click, dragging with
the position saved, and the tray menu's hide, show and quit."""
import os
import sys
import time
import unittest

import desktop
from quotes import WATCHLIST, Program

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main


class Windows(unittest.TestCase):
    def setUp(self):
        program = Program(BUNDLE, SERVER, {"watchlist": WATCHLIST})
        self.addCleanup(program.close)
        self.server, self.desktop, self.data, self.proc = program.server, program.desktop, program.data, program.proc

    def xdo(self, *args):
        self.desktop.run("xdotool", *[str(a) for a in args], check=True)

    def floating(self):
        """The floating window: the program's visible window that is neither
        a titled window nor the tray icon."""
        wins = [w for w in self.desktop.visible_windows() if w[1] in ("Quotray", "") and w[4] > 100]
        return wins[0] if wins else None

    def tray_menu(self, *keys):
        """Opens the tray icon's menu and picks an item with the keyboard."""
        x, y = self.desktop.tray_icon_centre()
        before = len(self.desktop.visible_windows())
        self.desktop.right_click_until(x, y, lambda: len(self.desktop.visible_windows()) > before)
        time.sleep(0.2)  # let the menu take the keyboard
        self.xdo("key", *keys)

    def test_floating_window_settings_drag_and_tray_menu(self):
        win = self.desktop.wait_for(self.floating, 10, "no floating window")
        # Always-on-top is pulsed at the first show and set while the pointer
        # is over the window: neither may unmap it, even for a moment.
        _, _, x, y, w, h = win
        self.xdo("mousemove", x + 10, y + 5)
        end = time.monotonic() + 1.0
        while time.monotonic() < end:
            self.assertTrue(self.desktop.is_viewable(win[0]), "window unmapped during an always-on-top change")
        self.xdo("mousemove", x + w + 50, y + h + 50)
        # Rows fill in once the first refresh has landed.
        self.desktop.wait_for(lambda: self.server.stats(), 5, "nothing fetched")
        time.sleep(1.5)
        wid, _, x, y, w, h = self.floating()
        # Three enabled items, three rows: the window is as tall as its rows.
        self.assertGreater(h, 3 * 12)
        self.assertLess(h, 3 * 40)
        # Every row shows a rising fixture quote: its figures are drawn in the
        # up colour #c00000. Count the bands of lines holding that colour.
        def red(p):
            return p[0] > 150 and p[1] < 60 and p[2] < 60
        bands = self.desktop.bands(self.desktop.pixels(x, y, w, h), red)
        self.assertEqual(bands, 3, "one row of prices per enabled item")
        shot = os.path.join(ARTIFACTS, "screenshot.png")
        self.desktop.screenshot(shot)
        print(f"floating window {w}x{h} at {x},{y}; screenshot {shot}", file=sys.stderr)

        # A right-click anywhere on it opens the settings window.
        self.xdo("mousemove", x + w - 20, y + h // 2, "click", 3)
        self.desktop.wait_for(lambda: [v for v in self.desktop.visible_windows() if v[1] == "종목 설정"], 5,
                              "no settings window")
        settings = [v for v in self.desktop.visible_windows() if v[1] == "종목 설정"][0]
        self.xdo("windowclose", settings[0])
        self.desktop.wait_for(lambda: not [v for v in self.desktop.visible_windows() if v[1] == "종목 설정"], 5,
                              "settings window did not close")

        # A drag by a label moves it; the position is saved after a pause.
        self.xdo("mousemove", x + 30, y + 8, "mousedown", 1)
        for step in range(1, 11):
            self.xdo("mousemove", x + 30 - 10 * step, y + 8 - 8 * step)
            time.sleep(0.02)
        self.xdo("mouseup", 1)
        moved = self.desktop.wait_for(lambda: (self.floating() or (0,) * 6)[2:4] != (x, y) and self.floating(), 3,
                                      "window did not move")
        pos = self.desktop.wait_for(lambda: self.data.config()["price_window_pos"], 3, "position not saved")
        self.assertEqual((pos["x"], pos["y"]), (max(0, moved[2]), max(0, moved[3])))

        # "감추기" hides it, "보이기" shows it again.
        self.tray_menu("Down", "Return")
        self.desktop.wait_for(lambda: self.floating() is None, 3, "not hidden")
        self.tray_menu("Down", "Return")
        self.desktop.wait_for(self.floating, 3, "not shown again")

        # "종목명 숨기기", the next item, switches the names off and on again;
        # the file holds the key only while it is on.
        self.tray_menu("Down", "Down", "Return")
        self.desktop.wait_for(lambda: self.data.config().get("hide_names") is True, 3, "names not hidden")
        self.tray_menu("Down", "Down", "Return")
        self.desktop.wait_for(lambda: "hide_names" not in self.data.config(), 3, "names not shown again")

        # "종료" ends the program with status 0.
        self.tray_menu("Up", "Return")
        self.assertEqual(self.proc.wait(10), 0)
        self.assertEqual(self.data.messages()[-1], "APP: quitting")

    def test_settings_window_switches_an_alert(self):
        """The settings window over the floating window, an item's alert
        switched on from it; the picture is the README's screenshot."""
        win = self.desktop.wait_for(self.floating, 10, "no floating window")
        self.desktop.wait_for(lambda: self.server.stats(), 5, "nothing fetched")
        time.sleep(1.5)  # rows filled in
        # Drag the floating window to the lower left, clear of the settings.
        _, _, x, y, w, h = win
        tx, ty = 20, self.desktop.height - h - 20
        self.xdo("mousemove", x + 30, y + 8, "mousedown", 1)
        for step in range(1, 11):
            self.xdo("mousemove", x + 30 + (tx - x) * step // 10, y + 8 + (ty - y) * step // 10)
            time.sleep(0.02)
        self.xdo("mouseup", 1)
        self.desktop.wait_for(lambda: (self.floating() or (0,) * 6)[2] < 200, 3, "window did not move")
        _, _, x, y, w, h = self.floating()
        self.xdo("mousemove", x + w - 20, y + h // 2, "click", 3)
        self.desktop.wait_for(lambda: [v for v in self.desktop.visible_windows() if v[1] == "종목 설정"], 5,
                              "no settings window")
        _, _, sx, sy, sw, sh = [v for v in self.desktop.visible_windows() if v[1] == "종목 설정"][0]
        time.sleep(0.5)
        # Select the second row (SK하이닉스), then Tab along the window's
        # controls to "알림 켜기/끄기": the two choices of the look, slider,
        # the three check boxes, the window key's field, the four buttons of
        # the row, then the alert switch (above "닫기").
        self.xdo("mousemove", sx + 100, sy + 70, "click", 1)
        self.xdo("mousemove", sx + sw + 40, sy + 40)
        self.xdo("key", *(["Tab"] * 12), "space")
        cfg = self.desktop.wait_for(lambda: self.data.config()["watchlist"][1]["notify"] and self.data.config(), 3,
                                    "the alert was not switched on")
        self.assertEqual([item["notify"] for item in cfg["watchlist"]], [False, True, False, False])
        time.sleep(0.5)
        left, top = min(sx, x) - 15, min(sy, y) - 15
        right, bottom = max(sx + sw, x + w) + 15, max(sy + sh, y + h) + 15
        shot = os.path.join(ARTIFACTS, "settings-window.png")
        self.desktop.screenshot(shot, (left, top, right - left, bottom - top))
        print(f"settings window screenshot {shot}", file=sys.stderr)


if __name__ == "__main__":
    desktop.main(globals())
