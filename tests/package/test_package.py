"""The .deb as a user gets it: unpacked into a throwaway root (dpkg -x,
nothing of the machine's own packages touched) and checked there, beside
a `cmake --install` into a temporary prefix. Both installs must hold the
same layout and pass the desktop-entry and AppStream validators; the tool
runs from the installed bin/ against a temporary APPDATA; the installed
program starts on a throwaway desktop with a tray host, docks its icon and
quits on SIGTERM with status 0; lintian finds no error in the package."""
import argparse
import configparser
import gzip
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from quotes import WATCHLIST, Program  # noqa: E402

ARGS = None  # set in main
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(*cmd, env=None):
    return subprocess.run(list(cmd), capture_output=True, text=True, env=env)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path}: not a PNG")
    return struct.unpack(">II", head[16:24])


class Installs(unittest.TestCase):
    """The .deb unpacked and a `cmake --install`, both below one temporary
    folder; `prefixes` are their install prefixes (usr/ in the package)."""

    @classmethod
    def setUpClass(cls):
        cls.arch = run("dpkg", "--print-architecture").stdout.strip()
        cls.deb = os.path.join(ARGS.build, f"quotray_{ARGS.version}_{cls.arch}.deb")
        cls.tmp = tempfile.mkdtemp(prefix="quotray-package-")
        root = os.path.join(cls.tmp, "deb-root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, root], check=True)
        prefix = os.path.join(cls.tmp, "prefix with space")
        subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        cls.prefixes = {"deb": os.path.join(root, "usr"), "cmake --install": prefix}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def each_prefix(self):
        for name, prefix in self.prefixes.items():
            with self.subTest(install=name):
                yield prefix

    def tool(self, prefix, *args, appdata):
        env = dict(os.environ, APPDATA=appdata)
        return run(os.path.join(prefix, "bin", "quotray-tool"), *args, env=env)

    def test_control_fields(self):
        fields = {f: run("dpkg-deb", "-f", self.deb, f).stdout.strip()
                  for f in ("Package", "Version", "Architecture", "Depends", "Recommends", "Maintainer")}
        self.assertEqual(fields["Package"], "quotray")
        self.assertEqual(fields["Version"], ARGS.version)
        self.assertEqual(fields["Architecture"], self.arch)
        self.assertEqual(fields["Recommends"], "fonts-noto-cjk, qt6-translations-l10n")
        # Computed from the executables' libraries, with versions.
        depends = {d.split()[0] for d in fields["Depends"].split(", ")}
        self.assertLessEqual({"libc6", "libqt6widgets6", "libqt6dbus6", "libcurl4", "libxml2", "libuchardet0"},
                             depends, fields["Depends"])
        self.assertIn("(>=", fields["Depends"])
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")

    def test_layout(self):
        for prefix in self.each_prefix():
            bundle = os.path.join(prefix, "lib", "quotray")
            for f in ("quotray", "quotray-tool"):
                self.assertTrue(os.access(os.path.join(bundle, f), os.X_OK), f)
                link = os.path.join(prefix, "bin", f)
                # Relative links, so the install can move as a whole.
                self.assertEqual(os.readlink(link), f"../lib/quotray/{f}")
                self.assertTrue(os.path.samefile(link, os.path.join(bundle, f)))
            for f in ("icon.ico", "tray.ico", os.path.join("tickers", "kr.json")):
                self.assertGreater(os.path.getsize(os.path.join(bundle, f)), 0, f)
            icons = os.path.join(prefix, "share", "icons", "hicolor")
            for size in ICON_SIZES:
                self.assertEqual(png_size(os.path.join(icons, f"{size}x{size}", "apps", "quotray.png")),
                                 (size, size))
            with open(os.path.join(icons, "scalable", "apps", "quotray.svg"), encoding="utf-8") as f:
                self.assertIn("<svg", f.read())
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "doc", "quotray", "copyright")))
            for page in ("quotray.1.gz", "quotray-tool.1.gz"):
                with gzip.open(os.path.join(prefix, "share", "man", "man1", page), "rt", encoding="utf-8") as f:
                    self.assertTrue(f.readline().startswith(f".TH {page.split('.')[0].upper()} 1 "), page)

    def test_desktop_entry(self):
        for prefix in self.each_prefix():
            path = os.path.join(prefix, "share", "applications", "quotray.desktop")
            r = run("desktop-file-validate", path)
            self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
            entry = configparser.RawConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read(path, encoding="utf-8")
            e = entry["Desktop Entry"]
            self.assertEqual((e["Name"], e["Categories"], e["StartupNotify"]), ("Quotray", "Office;Finance;", "false"))
            for key in ("Name[ko]", "Comment[ko]"):
                self.assertRegex(e[key], "[가-힣]", key)
            # What it starts and shows is installed.
            self.assertTrue(os.access(os.path.join(prefix, "bin", e["Exec"].split()[0]), os.X_OK))
            self.assertTrue(os.path.exists(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps",
                                                        e["Icon"] + ".svg")))

    def test_appstream_metadata(self):
        for prefix in self.each_prefix():
            metainfo = os.listdir(os.path.join(prefix, "share", "metainfo"))
            self.assertEqual(len(metainfo), 1)
            self.assertRegex(metainfo[0], r"^[a-z0-9]+(\.[a-z0-9_]+){2,}\.metainfo\.xml$")
            path = os.path.join(prefix, "share", "metainfo", metainfo[0])
            r = run("appstreamcli", "validate", "--no-net", "--pedantic", path)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertNotIn("P:", r.stdout)  # not even a pedantic remark
            with open(path, encoding="utf-8") as f:
                text = f.read()
            self.assertIn(f'<id>{metainfo[0][:-len(".metainfo.xml")]}</id>', text)
            self.assertIn(f'<release version="{ARGS.version}"', text)
            self.assertIn('<launchable type="desktop-id">quotray.desktop</launchable>', text)

    def test_tool_runs_from_the_installed_bin(self):
        for prefix in self.each_prefix():
            appdata = tempfile.mkdtemp(dir=self.tmp)
            r = self.tool(prefix, "--version", appdata=appdata)
            self.assertEqual((r.returncode, r.stdout), (0, f"quotray-tool {ARGS.version}\n"))
            # The bundle folder is found through the link: the ticker list
            # beside the real executable answers.
            r = self.tool(prefix, "kr-name", "005930", appdata=appdata)
            self.assertEqual((r.returncode, r.stdout), (0, "삼성전자\n"), r.stderr)
            r = self.tool(prefix, "config", appdata=appdata)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
            with open(os.path.join(appdata, "Quotray", "config.json"), encoding="utf-8") as f:
                self.assertIn('"watchlist"', f.read())
            self.assertTrue(os.path.exists(os.path.join(appdata, "Quotray", "app.log")))

    def test_installed_program_docks_and_quits_on_sigterm(self):
        program = Program(os.path.join(self.prefixes["deb"], "bin"), ARGS.server, {"watchlist": WATCHLIST})
        self.addCleanup(program.close)
        program.desktop.wait_for(lambda: [i for i in program.desktop.tray_icons() if '"Quotray"' in i], 15,
                                 "no Quotray icon in the tray")
        # It fetched from the fixture server, as configured in its data folder.
        program.desktop.wait_for(lambda: "/v8/finance/chart/AAPL" in program.server.stats(), 10, "no fetch")
        program.proc.send_signal(signal.SIGTERM)
        self.assertEqual(program.proc.wait(10), 0)
        self.assertEqual(program.data.messages()[-1], "APP: quitting")

    def test_lintian_finds_no_error(self):
        r = run("lintian", "--fail-on", "error", "--display-level", ">=info", "--tag-display-limit", "0", self.deb)
        # The tags left (warnings, infos) stay visible in the test's output.
        print(f"lintian {os.path.basename(self.deb)}:\n{r.stdout}{r.stderr}", file=sys.stderr)
        self.assertEqual(r.returncode, 0)
        self.assertNotRegex(r.stdout, r"(?m)^E: ")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="the build folder holding the .deb")
    ap.add_argument("--version", required=True)
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--server", required=True, help="the fixture quote server")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
