"""The real program against the fixture quote server: the first full refresh,
the scheduler, and a missing name filled from the shipped ticker list."""
import signal
import sys
import time
import unittest

import desktop
from quotes import WATCHLIST, Program

BUNDLE = SERVER = ARTIFACTS = None  # set by desktop.main


class Refresh(unittest.TestCase):
    def test_every_enabled_item_is_fetched_and_named(self):
        items = [dict(w) for w in WATCHLIST]
        items[0]["name"] = ""
        program = Program(BUNDLE, SERVER, {"watchlist": items})
        self.addCleanup(program.close)
        self.server, self.desktop, self.data, self.proc = program.server, program.desktop, program.data, program.proc
        t0 = program.started

        wanted = {"/item/sise.naver?code=005930", "/item/sise.naver?code=000660", "/v8/finance/chart/AAPL"}
        self.desktop.wait_for(lambda: wanted <= set(self.server.stats()), 5, "not every item was fetched")
        elapsed = time.monotonic() - t0
        print(f"every enabled item requested {elapsed:.3f} s after start", file=sys.stderr)
        self.assertLess(elapsed, 2.0)
        self.assertNotIn("/item/sise.naver?code=035720", self.server.stats())  # disabled

        # The scheduler runs and the full refresh logged one line per item.
        self.desktop.wait_for(lambda: "WORKER: advanced scheduler started" in self.data.messages(), 5,
                              "no scheduler line")
        refresh = [m for m in self.data.messages() if m.startswith("REFRESH ")]
        self.assertEqual(refresh[:3], ["REFRESH KR 005930 provider=QuoteProviderKR",
                                       "REFRESH KR 000660 provider=QuoteProviderKR",
                                       "REFRESH US AAPL provider=QuoteProviderUS"])

        # The nameless item got its name from the shipped list.
        self.desktop.wait_for(lambda: self.data.config()["watchlist"][0]["name"] == "삼성전자", 5,
                              "name not filled in")

        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(10), 0)
        self.assertEqual(self.data.messages()[-1], "APP: quitting")


if __name__ == "__main__":
    desktop.main(globals())
