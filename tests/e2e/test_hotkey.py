"""The window's global key on a real X server: the program started with
toggle_hotkey set hides and shows the floating window on the key (sent with
xdotool, with CapsLock and NumLock in either state), and a combination
another X client already grabbed is refused, at start and in the settings
window, the key held before kept."""
import os
import subprocess
import sys
import time
import unittest

import desktop
from quotes import WATCHLIST, Program

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main

GRAB_KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "grab_key.py")
# The helper needs Debian's python3-xlib, which only Debian's interpreter has.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
# An X11 session, whatever session the tests themselves run in.
X11_SESSION = {"WAYLAND_DISPLAY": "", "XDG_SESSION_TYPE": "x11"}


class Hotkey(unittest.TestCase):
    def shown(self):
        """Whether the floating window is on screen (Qt may give it a new X
        window each time it is shown)."""
        return self.desktop.floating_window() is not None

    def start(self, key, prepare=None):
        program = Program(BUNDLE, SERVER, {"watchlist": WATCHLIST, "toggle_hotkey": key}, env=X11_SESSION,
                          prepare=prepare)
        self.addCleanup(program.close)
        self.desktop, self.data = program.desktop, program.data
        win = self.desktop.wait_for(self.desktop.floating_window, 10, "no floating window")
        return win[0]

    def grab(self, desk, keysym, modifiers, locks):
        """Another client's grab, held until the desktop ends."""
        helper = subprocess.Popen([SYSTEM_PYTHON, GRAB_KEY, keysym, modifiers, locks], env=desk.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        desk.procs.append(helper)
        said = helper.stdout.readline().strip()
        helper.stdout.close()
        self.assertEqual(said, "ready")

    def xdo(self, *args):
        self.desktop.run("xdotool", *[str(a) for a in args], check=True)

    def logged(self, message):
        return self.desktop.wait_for(lambda: message in self.data.messages(), 5, f"not logged: {message}")

    def test_key_hides_and_shows_the_window(self):
        self.start("Ctrl+Alt+Q")
        self.logged("HOTKEY: Ctrl+Alt+Q shows and hides the window")
        for lock in (None, "Num_Lock", "Caps_Lock"):
            if lock:
                self.xdo("key", lock)
            self.xdo("key", "ctrl+alt+q")
            self.desktop.wait_for(lambda: not self.shown(), 3, f"not hidden ({lock})")
            self.xdo("key", "ctrl+alt+q")
            self.desktop.wait_for(self.shown, 3, f"not shown again ({lock})")
            if lock:
                self.xdo("key", lock)
        # Another combination does nothing.
        self.xdo("key", "ctrl+alt+w")
        time.sleep(1)
        self.assertTrue(self.shown())
        self.assertEqual(self.data.config()["toggle_hotkey"], "Ctrl+Alt+Q")

    def test_key_another_client_holds_at_start_is_not_registered_but_kept(self):
        self.start("Ctrl+Alt+Q", prepare=lambda desk: self.grab(desk, "q", "control+mod1", "all"))
        self.logged("HOTKEY: Ctrl+Alt+Q is taken by another program; not registered")
        self.xdo("key", "ctrl+alt+q")
        time.sleep(1)
        self.assertTrue(self.shown(), "the other client's key hid the window")
        # Kept for a later start, when it may be free.
        self.assertEqual(self.data.config()["toggle_hotkey"], "Ctrl+Alt+Q")

    def test_combination_taken_in_the_settings_window_is_refused_and_the_previous_kept(self):
        # The other client holds Ctrl+Alt+W with NumLock on only: typed with
        # NumLock off it still reaches the settings window's field, and the
        # program's grab of every lock state is refused.
        wid = self.start("Ctrl+Alt+Q", prepare=lambda desk: self.grab(desk, "w", "control+mod1", "numlock"))
        self.logged("HOTKEY: Ctrl+Alt+Q shows and hides the window")
        _, _, x, y, w, h = self.desktop.floating_window(wid)

        def titled(name):
            return [v for v in self.desktop.visible_windows() if v[1] == name]
        self.desktop.right_click_until(x + w - 20, y + h // 2, lambda: titled("종목 설정"), settle=0.2)
        settings = titled("종목 설정")[0]
        self.xdo("windowfocus", settings[0])
        # Tab to the field, trying the combination at each stop: only the
        # field records it, and says what became of it a second later.
        refused = None
        for _ in range(20):
            self.xdo("key", "Tab")
            time.sleep(0.2)
            self.xdo("key", "ctrl+alt+w")
            end = time.monotonic() + 2.5
            while time.monotonic() < end and not refused:
                refused = titled("오류")
                time.sleep(0.1)
            if refused:
                break
        self.assertTrue(refused, "no message for a taken combination")
        self.logged("HOTKEY: Ctrl+Alt+W is taken by another program; the key stays Ctrl+Alt+Q")
        _, _, sx, sy, sw, sh = settings
        box = refused[0]
        left, top = min(sx, box[2]), min(sy, box[3])
        right, bottom = max(sx + sw, box[2] + box[4]), max(sy + sh, box[3] + box[5])
        self.desktop.screenshot(os.path.join(ARTIFACTS, "hotkey-taken.png"), (left, top, right - left, bottom - top))
        self.xdo("key", "Return")
        self.desktop.wait_for(lambda: not titled("오류"), 3, "the message did not close")
        self.assertEqual(self.data.config()["toggle_hotkey"], "Ctrl+Alt+Q")
        # The previous key still works.
        self.xdo("key", "ctrl+alt+q")
        self.desktop.wait_for(lambda: not self.shown(), 3, "the previous key was lost")


if __name__ == "__main__":
    desktop.main(globals())
