"""Windows programs under Wine, in a prefix of their own, for the tests of
the Windows build."""
import glob
import os
import re
import subprocess

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


class Wine:
    """Runs Windows programs in one Wine prefix, on the given X display."""

    def __init__(self, prefix, env):
        self.prefix = prefix
        self.env = dict(env)
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run(["wine", "wineboot", "-i"], env=self.env, check=True, timeout=600,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.run("wineserver", "-w", timeout=120)

    def run(self, *args, timeout=60):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)

    def start(self, exe, **extra_env):
        return subprocess.Popen(["wine", exe], env=dict(self.env, **extra_env), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def user_folder(self, *parts):
        """A folder of the Wine user's profile (such as "AppData/Roaming"),
        as a Linux path."""
        found = [f for f in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", *parts))
                 if os.sep + "Public" + os.sep not in f]
        if not found:
            raise AssertionError("Wine prefix has no " + "/".join(parts))
        return found[0]

    def roaming(self):
        """The user's roaming application-data folder, as a Linux path."""
        return self.user_folder("AppData", "Roaming")

    def reg_value(self, key, name):
        """A string value of the registry, or None."""
        out = self.run("wine", "reg", "query", key, "/v", name)
        if out.returncode != 0:
            return None
        m = re.search(re.escape(name) + r"\s+REG_\w+\s+(.*)$", out.stdout, re.M)
        return m.group(1).strip() if m else None

    def run_value(self):
        """The Quotray value under the Run key, or None."""
        return self.reg_value(RUN_KEY, "Quotray")

    def delete_run_value(self):
        self.run("wine", "reg", "delete", RUN_KEY, "/v", "Quotray", "/f")

    def stop(self):
        self.run("wineserver", "-k")
