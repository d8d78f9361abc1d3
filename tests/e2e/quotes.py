"""The fixture quote server (a test binary) and a Quotray data folder that
points at it."""
import json
import os
import shutil
import subprocess
import tempfile
import time

from desktop import Desktop

# Three enabled items of both markets and a disabled one.
WATCHLIST = [
    {"code": "005930", "name": "삼성전자", "market": "KR", "enabled": True, "notify": False},
    {"code": "000660", "name": "SK하이닉스", "market": "KR", "enabled": True, "notify": False},
    {"code": "AAPL", "name": "AAPL", "market": "US", "enabled": True, "notify": False},
    {"code": "035720", "name": "카카오", "market": "KR", "enabled": False, "notify": False},
]


class QuoteServer:
    def __init__(self, binary, *args, env=None):
        """`env`: the server's environment (a faked clock, so that its
        certificates and its extended-hours bars follow the program's)."""
        self.proc = subprocess.Popen([binary, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=env)
        hello = json.loads(self.proc.stdout.readline())
        self.base_url, self.ca_file = hello["base_url"], hello["ca_file"]

    def stats(self):
        """Requests seen so far, by target (path and query; the US chart's by path)."""
        self.proc.stdin.write("stats\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def command(self, line):
        """Sends a command ("down", "up", "latency N") and waits for its answer."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)
        self.proc.stdout.close()


class DataFolder:
    """A temporary APPDATA whose Quotray folder holds the given config and an
    endpoints.json pointing every source at `server`."""

    def __init__(self, config, server, ca_file=None):
        self.appdata = tempfile.mkdtemp(prefix="quotray-e2e-")
        self.path = os.path.join(self.appdata, "Quotray")
        os.makedirs(self.path)
        with open(os.path.join(self.path, "config.json"), "w", encoding="utf-8") as f:
            json.dump(config, f, ensure_ascii=False)
        with open(os.path.join(self.path, "endpoints.json"), "w", encoding="utf-8") as f:
            json.dump({"kr_base_url": server.base_url, "us_base_url": server.base_url,
                       "kr_api_base_url": server.base_url, "ca_file": ca_file or server.ca_file}, f)

    def config(self):
        with open(os.path.join(self.path, "config.json"), encoding="utf-8") as f:
            return json.load(f)

    def log_lines(self):
        with open(os.path.join(self.path, "app.log"), encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]

    def messages(self):
        return [line.split("] ", 1)[1] for line in self.log_lines() if "] " in line]

    def remove(self):
        shutil.rmtree(self.appdata, ignore_errors=True)


class Program:
    """Quotray started on a throwaway desktop with a data folder of its own,
    its sources pointed at a fixture quote server. close() ends them all."""

    def __init__(self, bundle, server_binary, config, env=None, prepare=None, server_env=None, **desktop):
        """`env`: more environment for the program alone (not the desktop);
        `server_env`: more environment for the fixture server;
        `prepare`: called with the desktop before the program starts;
        `desktop`: how the desktop is made (see Desktop)."""
        self.server = QuoteServer(server_binary, env={**os.environ, **server_env} if server_env else None)
        self.desktop = Desktop(**desktop).__enter__()
        if prepare:
            prepare(self.desktop)
        self.data = DataFolder(config, self.server)
        self.desktop.env["APPDATA"] = self.data.appdata
        self.started = time.monotonic()
        self.proc = subprocess.Popen([os.path.join(bundle, "quotray")], env={**self.desktop.env, **(env or {})},
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.desktop.__exit__(None, None, None)
        self.server.close()
        self.data.remove()
