"""The Windows build end to end: quotray.exe under Wine on a throwaway X
desktop with a real tray host, fetching over Schannel TLS from the fixture
quote server (a Linux program, reached over loopback as "localhost" and
trusted through ca_file). Wine runs in a prefix of its own next to the test
prefix, made on first use."""
import os
import re
import subprocess
import sys
import time
import unittest

import desktop
from quotes import WATCHLIST, QuoteServer
from wine import Wine

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main

class WineEndToEnd(unittest.TestCase):
    def setUp(self):
        self.server = QuoteServer(SERVER)
        self.addCleanup(self.server.close)
        self.desktop = desktop.Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        prefix = os.environ.get("WINEPREFIX") or os.path.join(ARTIFACTS, "..", "wineprefix")
        self.wine = Wine(os.path.abspath(prefix) + "-e2e", self.desktop.env)
        self.addCleanup(self.wine.stop)
        self.wine.stop()  # nothing left from an earlier run, which had another display
        self.wine.delete_run_value()
        # The data folder in Wine's roaming folder (APPDATA as Windows sets it).
        self.data = os.path.join(self.wine.roaming(), "Quotray")
        subprocess.run(["rm", "-rf", self.data], check=True)
        os.makedirs(self.data)
        watchlist = [dict(w, notify=(w["code"] == "AAPL")) for w in WATCHLIST]
        # Schannel matches DNS names only, and Wine's checks certificates
        # only against a CA file: the server by name, its CA by Windows path.
        base = self.server.base_url.replace("127.0.0.1", "localhost")
        ca_file = "Z:" + self.server.ca_file.replace("/", "\\")
        with open(os.path.join(self.data, "config.json"), "w", encoding="utf-8") as f:
            f.write('{"watchlist": %s, "notify_threshold_pct": 0.5}\n' % json_text(watchlist))
        with open(os.path.join(self.data, "endpoints.json"), "w", encoding="utf-8") as f:
            f.write(json_text({"kr_base_url": base, "us_base_url": base, "kr_api_base_url": base,
                               "ca_file": ca_file}))
        self.exe = os.path.join(BUNDLE, "quotray.exe")

    def messages(self):
        with open(os.path.join(self.data, "app.log"), encoding="utf-8") as f:
            return [line.rstrip("\r\n").split("] ", 1)[1] for line in f if "] " in line]

    def xdo(self, *args):
        self.desktop.run("xdotool", *[str(a) for a in args], check=True)

    def windows(self):
        return self.desktop.visible_windows(klass="quotray.exe")

    def floating(self):
        wins = [w for w in self.windows() if w[1] in ("Quotray", "") and w[4] > 100 and w[5] < 300]
        return wins[0] if wins else None

    def settings(self):
        wins = [w for w in self.windows() if w[1] == "종목 설정"]
        return wins[0] if wins else None

    def tray_icon_centre(self):
        """The centre of Wine's tray window (explorer.exe) docked in
        trayer's panel, or None."""
        panel_indent = None
        for line in self.desktop.tree().splitlines():
            indent = len(line) - len(line.lstrip())
            if '("panel" "trayer")' in line:
                panel_indent = indent
                continue
            if panel_indent is None or not line.strip():
                continue
            if indent <= panel_indent:
                panel_indent = None
                continue
            # "WxH+x+y  +X+Y": size, place in the parent, place on screen.
            m = re.search(r"(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
            if "explorer.exe" in line.lower() and m and int(m.group(1)) > 4:
                return int(m.group(3)) + int(m.group(1)) // 2, int(m.group(4)) + int(m.group(2)) // 2
        return None

    def tray_menu(self, *keys):
        x, y = self.desktop.wait_for(self.tray_icon_centre, 10, "no tray icon")
        before = len(self.windows())
        # Wine's tray window takes the click only after the pointer's move.
        self.desktop.right_click_until(x, y, lambda: len(self.windows()) > before, settle=0.5)
        time.sleep(0.3)  # let the menu take the keyboard
        self.xdo("key", *keys)

    def test_tray_window_autostart_second_start_and_quit(self):
        proc = self.wine.start(self.exe)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())

        # The tray icon docks: Wine's explorer.exe tray window in trayer's panel.
        self.desktop.wait_for(self.tray_icon_centre, 60, "tray icon did not dock")

        # The floating window shows the fixture server's figures, fetched over
        # Schannel TLS: every row of rising quotes is drawn in the up colour.
        win = self.desktop.wait_for(self.floating, 60, "no floating window")
        self.desktop.wait_for(lambda: self.server.stats(), 30, "nothing fetched")

        def red(p):
            return p[0] > 150 and p[1] < 60 and p[2] < 60

        def bands():
            _, _, x, y, w, h = self.floating() or win
            lines = [any(red(p) for p in row) for row in self.desktop.pixels(x, y, w, h)]
            return sum(1 for i, on in enumerate(lines) if on and (i == 0 or not lines[i - 1]))

        # Every enabled item fetched, and rising figures drawn (rows set close
        # together in Wine's fonts may touch, so bands are not counted).
        self.desktop.wait_for(
            lambda: all(any(code in target for target in self.server.stats()) for code in ("005930", "000660", "AAPL")),
            30, "not every enabled item fetched")
        self.desktop.wait_for(lambda: bands() >= 1, 30, "no figures drawn in the up colour")
        shot = os.path.join(ARTIFACTS, "wine-screenshot.png")
        self.desktop.screenshot(shot)
        print(f"screenshot {shot}", file=sys.stderr)

        # config.json, rewritten at start, has Windows line ends.
        with open(os.path.join(self.data, "config.json"), "rb") as f:
            raw = f.read()
        self.assertIn(b"\r\n", raw)
        self.assertNotRegex(raw, rb"[^\r]\n", "a line ends without CR")

        # A second start hands over to the running copy and exits 0.
        second = self.wine.start(self.exe)
        self.assertEqual(second.wait(60), 0)
        self.assertIsNone(proc.poll())

        # The settings window's check box writes and removes the Run value.
        _, _, x, y, w, h = self.floating()
        self.xdo("mousemove", x + w - 20, y + h // 2, "click", 3)
        settings = self.desktop.wait_for(self.settings, 10, "no settings window")
        # No window manager: a click on the heading (at its left, clear of the
        # buttons beside it) gives it the keyboard.
        _, _, sx, sy, _, _ = settings
        self.xdo("mousemove", sx + 30, sy + 12, "click", 1)
        time.sleep(0.3)
        # Focus order: the list, the two choices of the look, the slider,
        # the check box.
        self.xdo("key", *(["Tab"] * 4), "space")
        value = self.desktop.wait_for(self.wine.run_value, 10, "no Run value written")
        exe_win = self.wine.run("winepath", "-w", self.exe).stdout.strip()
        self.assertEqual(value, f'"{exe_win}"')
        self.xdo("key", "space")
        self.desktop.wait_for(lambda: self.wine.run_value() is None, 10, "Run value not removed")
        self.xdo("windowclose", settings[0])
        self.desktop.wait_for(lambda: self.settings() is None, 10, "settings window did not close")

        # "종료" from the tray menu ends it with status 0.
        self.tray_menu("Up", "Return")
        self.assertEqual(proc.wait(30), 0)
        self.assertEqual(self.messages()[-1], "APP: quitting")

    def test_hot_key_hides_and_shows_the_window(self):
        with open(os.path.join(self.data, "config.json"), "w", encoding="utf-8") as f:
            f.write('{"watchlist": %s, "toggle_hotkey": "Ctrl+Alt+Q"}\n' % json_text(WATCHLIST))
        proc = self.wine.start(self.exe)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        win = self.desktop.wait_for(self.floating, 60, "no floating window")
        self.desktop.wait_for(lambda: "HOTKEY: Ctrl+Alt+Q shows and hides the window" in self.messages(), 30,
                              "the key was not registered")
        # Wine reads keys only from its own X windows, and no window manager
        # gives one the keyboard here.
        self.desktop.run("xdotool", "windowfocus", str(win[0]))
        self.xdo("key", "ctrl+alt+q")
        self.desktop.wait_for(lambda: self.floating() is None, 5, "the key did not hide the window")
        # With the window hidden, the key reaches Wine while another of its
        # windows (the tray's) has the keyboard.
        tray = self.desktop.run("xdotool", "search", "--onlyvisible", "--class", "explorer.exe").stdout.split()
        self.assertTrue(any(self.desktop.run("xdotool", "windowfocus", w).returncode == 0 for w in tray),
                        "no Wine tray window to focus")
        self.xdo("key", "ctrl+alt+q")
        self.desktop.wait_for(self.floating, 5, "the key did not show the window again")

    def test_end_of_the_session_quits_like_quit(self):
        proc = self.wine.start(self.exe)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.desktop.wait_for(self.tray_icon_centre, 60, "tray icon did not dock")
        self.desktop.wait_for(lambda: self.server.stats(), 60, "nothing fetched")
        # Wine's simulated log-off: the end-session messages, then any
        # process still there is ended by force.
        self.wine.run("wine", "wineboot", "--end-session", timeout=120)
        self.assertEqual(proc.wait(30), 0)
        self.assertEqual(self.messages()[-1], "APP: quitting")


def json_text(value):
    import json
    return json.dumps(value, ensure_ascii=False)


if __name__ == "__main__":
    desktop.main(globals())
