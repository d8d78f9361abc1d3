"""The real binary on a real (virtual) desktop: start-up, tray icon, data
folder, second start, quitting by signal."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import desktop
from desktop import Desktop

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main


class Startup(unittest.TestCase):
    def setUp(self):
        self.appdata = tempfile.mkdtemp(prefix="quotray-e2e-")
        self.data = os.path.join(self.appdata, "Quotray")
        self.desktop = Desktop().__enter__()
        self.desktop.env["APPDATA"] = self.appdata
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
            for f in (p.stdout, p.stderr):
                if f:
                    f.close()
        self.desktop.__exit__(None, None, None)
        shutil.rmtree(self.appdata, ignore_errors=True)

    def start(self, *args):
        p = subprocess.Popen([os.path.join(BUNDLE, "quotray"), *args], env=self.desktop.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.procs.append(p)
        return p

    def log_lines(self):
        with open(os.path.join(self.data, "app.log"), encoding="utf-8") as f:
            return f.read().splitlines()

    def test_start_second_start_and_sigterm(self):
        t0 = time.monotonic()
        first = self.start()
        icon = self.desktop.wait_for(lambda: [i for i in self.desktop.tray_icons() if '"Quotray"' in i], 10,
                                     "no Quotray icon in the tray")
        print(f"tray icon after {time.monotonic() - t0:.3f} s: {icon[0]}", file=sys.stderr)

        # The data folder holds the default configuration and the log.
        with open(os.path.join(self.data, "config.json"), encoding="utf-8") as f:
            cfg = json.load(f)
        self.assertEqual([w["code"] for w in cfg["watchlist"]], ["005930", "000660"])
        self.assertTrue(os.path.exists(os.path.join(self.data, "app.log")))

        # A second start leaves the running copy alone and ends with 0.
        second = self.start()
        self.assertEqual(second.wait(10), 0)
        self.assertIsNone(first.poll())

        first.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(10), 0)
        self.assertEqual(self.log_lines()[-1].split("] ", 1)[1], "APP: quitting")

    def test_missing_tray_picture_does_not_start(self):
        bundle = tempfile.mkdtemp(prefix="quotray-bundle-")
        try:
            shutil.copy(os.path.join(BUNDLE, "quotray"), bundle)
            shutil.copy(os.path.join(BUNDLE, "icon.ico"), bundle)
            p = subprocess.Popen([os.path.join(bundle, "quotray")], env=self.desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            self.procs.append(p)
            # The error box waits for the user; the message is on stderr too.
            # The box is the only window titled "Quotray" (no tray icon exists).
            self.desktop.wait_for(lambda: '"Quotray": ("quotray"' in self.desktop.tree(), 10, "no error box")
            time.sleep(0.3)
            self.desktop.run("xdotool", "key", "--clearmodifiers", "Return")
            self.assertEqual(p.wait(10), 1)
            self.assertIn("tray.ico", p.stderr.read())
        finally:
            shutil.rmtree(bundle, ignore_errors=True)

    def test_data_folder_that_cannot_be_locked_does_not_start(self):
        # Not a running copy: a lock that no copy holds (here a folder in
        # its place; a read-only data folder does the same for a user).
        os.makedirs(os.path.join(self.data, "quotray.lock"))
        p = self.start()
        self.desktop.wait_for(lambda: '"Quotray": ("quotray"' in self.desktop.tree(), 10, "no error box")
        time.sleep(0.3)
        self.desktop.run("xdotool", "key", "--clearmodifiers", "Return")
        self.assertEqual(p.wait(10), 1)
        err = p.stderr.read()
        self.assertIn(self.data, err)
        self.assertIn("not a lock file", err)
        self.assertFalse(os.path.exists(os.path.join(self.data, "config.json")))

    def test_data_folder_from_the_command_line(self):
        # As an autostart entry for another data folder starts it: that
        # folder, whatever APPDATA says, and "=" in its path is no variable.
        folder = os.path.join(self.appdata, "q=1 사용자", "Quotray")
        p = self.start("--data-folder", folder)
        self.desktop.wait_for(lambda: [i for i in self.desktop.tray_icons() if '"Quotray"' in i], 10,
                              "no Quotray icon in the tray")
        self.assertTrue(os.path.exists(os.path.join(folder, "config.json")))
        self.assertFalse(os.path.exists(self.data))
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(10), 0)

    def test_unknown_option_does_not_start(self):
        p = self.start("--data-dir", "/tmp")
        self.desktop.wait_for(lambda: '"Quotray": ("quotray"' in self.desktop.tree(), 10, "no error box")
        time.sleep(0.3)
        self.desktop.run("xdotool", "key", "--clearmodifiers", "Return")
        self.assertEqual(p.wait(10), 1)
        self.assertIn("data-dir", p.stderr.read())
        self.assertFalse(os.path.exists(self.data))


if __name__ == "__main__":
    desktop.main(globals())
