"""The Windows installer under Wine: a silent per-user install, the
installed program starting, and a silent uninstall that removes the program,
its Start-menu entry, its Uninstall key and its Run value but keeps the
user's data folder."""
import argparse
import glob
import os
import subprocess
import sys
import time
import unittest

import desktop
from wine import RUN_KEY, Wine

SETUP = PREFIX = None
UNINST_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quotray"


class Installer(unittest.TestCase):
    def setUp(self):
        self.desktop = desktop.Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.wine = Wine(PREFIX, self.desktop.env)
        self.addCleanup(self.wine.stop)
        self.programs = os.path.join(self.wine.user_folder("AppData", "Local"), "Programs")
        self.install_dir = os.path.join(self.programs, "Quotray")
        self.shortcut = os.path.join(self.wine.roaming(), "Microsoft", "Windows", "Start Menu", "Programs",
                                     "Quotray.lnk")
        self.data = os.path.join(self.wine.roaming(), "Quotray")
        subprocess.run(["rm", "-rf", self.install_dir, self.data, self.shortcut], check=True)
        self.wine.run("wine", "reg", "delete", UNINST_KEY, "/f")
        self.wine.delete_run_value()
        # The program's sources point at a closed local port: nothing leaves
        # the machine.
        os.makedirs(self.data)
        with open(os.path.join(self.data, "config.json"), "w", encoding="utf-8") as f:
            f.write('{"watchlist": []}\n')
        with open(os.path.join(self.data, "endpoints.json"), "w", encoding="utf-8") as f:
            f.write('{"kr_base_url": "https://localhost:9", "us_base_url": "https://localhost:9", '
                    '"kr_api_base_url": "https://localhost:9"}\n')

    def wait_all(self):
        """Waits until every program of the prefix has ended."""
        self.wine.run("wineserver", "-w", timeout=300)

    def test_silent_install_start_and_uninstall(self):
        out = self.wine.run("wine", SETUP, "/S", timeout=300)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.wait_all()
        for f in ["quotray.exe", "quotray-tool.exe", "uninstall.exe", "Qt6Core.dll", "platforms/qwindows.dll",
                  "imageformats/qico.dll", "tickers/kr.json", "translations/qtbase_ko.qm", "tray.ico"]:
            self.assertTrue(os.path.isfile(os.path.join(self.install_dir, f)), f)
        self.assertTrue(os.path.isfile(self.shortcut), "no Start-menu shortcut")
        uninstall = self.wine.reg_value(UNINST_KEY, "UninstallString")
        self.assertIsNotNone(uninstall, "no Uninstall key")
        self.assertTrue(uninstall.lower().endswith('uninstall.exe"'), uninstall)

        # The installed program starts and runs.
        exe = os.path.join(self.install_dir, "quotray.exe")
        proc = self.wine.start(exe)
        log = os.path.join(self.data, "app.log")
        end = time.monotonic() + 60
        while time.monotonic() < end and "WORKER: advanced scheduler started" not in read(log):
            self.assertIsNone(proc.poll(), "the installed program ended")
            time.sleep(0.2)
        self.assertIn("WORKER: advanced scheduler started", read(log))
        self.wine.stop()
        proc.wait(30)

        # As if the user had ticked "start with Windows".
        self.wine.run("wine", "reg", "add", RUN_KEY, "/v", "Quotray", "/d", f'"{exe}"', "/f")
        self.assertIsNotNone(self.wine.run_value())

        out = self.wine.run("wine", os.path.join(self.install_dir, "uninstall.exe"), "/S", timeout=300)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.wait_all()
        self.assertFalse(os.path.exists(self.install_dir), glob.glob(self.install_dir + "/**", recursive=True))
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertIsNone(self.wine.reg_value(UNINST_KEY, "UninstallString"))
        self.assertIsNone(self.wine.run_value())
        # The user's data stays.
        self.assertTrue(os.path.isfile(os.path.join(self.data, "config.json")))
        self.assertTrue(os.path.isfile(log))


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--setup", required=True)
    ap.add_argument("--prefix", required=True)
    args, rest = ap.parse_known_args()
    SETUP, PREFIX = os.path.abspath(args.setup), os.path.abspath(args.prefix)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
