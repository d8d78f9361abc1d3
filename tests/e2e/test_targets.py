"""A price target crossed by the fixture server's next answer: the real
program, its wall clock at 20:00 in Seoul (the NXT price shown, a Korean
item refreshed every 20 s), a stand-in notification service on the
desktop's session bus. The answer that crosses the target raises exactly
one notification; the refreshes after it raise none, and the file marks
the target reached. A service that registers only after Quotray started
takes the notification all the same, and without any the tray icon's
balloon shows it."""
import datetime
import json
import os
import subprocess
import threading
import time
import unittest

import desktop
from quotes import Program

BUNDLE = SERVER = NOTIFICATIONS = ARTIFACTS = None  # set by desktop.main

CODE = "000660"
WATCHLIST = [
    {"code": CODE, "name": "SK하이닉스", "market": "KR", "enabled": True, "notify": False,
     "target_below": 100000},
    {"code": "AAPL", "name": "AAPL", "market": "US", "enabled": True, "notify": False},
]
PAGE = f"/item/sise.naver?code={CODE}"


def evening_in_seoul():
    """20:00 in Seoul on the next Korean trading day, as libfaketime takes it
    (no price moves on a holiday, so no target fires)."""
    day = desktop.trading_day_from(datetime.datetime.now(datetime.timezone.utc).date() + datetime.timedelta(days=1))
    return datetime.datetime.combine(day, datetime.time(11, 0)).strftime("@%Y-%m-%d %H:%M:%S")


class Notifications:
    """The stand-in service, started on the desktop's session bus; what it
    was sent, one dict per notification."""

    def __init__(self, desk):
        self.received = []
        self.proc = subprocess.Popen([NOTIFICATIONS], env=desk.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise AssertionError("the notification service did not start")
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            self.received.append(json.loads(line))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class Targets(unittest.TestCase):
    def setUp(self):
        if not NOTIFICATIONS:
            raise unittest.SkipTest("no --notifications")

    def start(self, service_first=True):
        """Quotray on a desktop whose notification service is already on the
        bus, or (service_first false) not yet."""
        holder = {}

        def prepare(desk):
            holder["n"] = Notifications(desk)

        env = desktop.faketime(FAKETIME=evening_in_seoul(), TZ="UTC")
        program = Program(BUNDLE, SERVER, {"watchlist": WATCHLIST}, env, prepare if service_first else None)
        self.addCleanup(program.close)
        self.server, self.desktop, self.data = program.server, program.desktop, program.data
        if service_first:
            self.notes = holder["n"]
            self.addCleanup(self.notes.close)

    def start_service(self):
        self.notes = Notifications(self.desktop)
        self.addCleanup(self.notes.close)

    def fetches(self):
        return self.server.stats().get(PAGE, 0)

    def reached_in_file(self):
        return self.desktop.wait_for(
            lambda: self.data.config()["watchlist"][0].get("target_below_reached") and self.data.config()["watchlist"][0],
            5, "the target was not marked reached in the file")

    def test_crossed_once(self):
        self.start()
        # The first answers (1,140,500 at 20:00, the NXT price) are above the target.
        self.desktop.wait_for(lambda: self.fetches() >= 1, 15, "the item was not fetched")
        time.sleep(2)
        self.assertEqual(self.notes.received, [])

        # The next answer is the other page: 93,200 at 20:00.
        self.server.command(f"kr-page {CODE} nxt")
        self.desktop.wait_for(lambda: self.notes.received, 45, "no notification")
        crossed_at = self.fetches()
        self.assertEqual([(n["summary"], n["body"]) for n in self.notes.received],
                         [("주가 알림", "SK하이닉스 100,000원 이하 도달 — 현재 93,200원")])
        self.assertEqual(self.reached_in_file()["target_below"], 100000)

        # Two more refreshes of the item, still below the target: nothing more.
        self.desktop.wait_for(lambda: self.fetches() >= crossed_at + 2, 60, "the item was not fetched again")
        time.sleep(1)
        self.assertEqual(len(self.notes.received), 1, self.notes.received)

    def test_service_that_registers_late(self):
        # Quotray is up and fetching before the desktop's notification
        # service registers, as when autostart wins the race at login.
        self.start(service_first=False)
        self.desktop.wait_for(lambda: self.fetches() >= 1, 15, "the item was not fetched")
        time.sleep(2)
        self.start_service()

        self.server.command(f"kr-page {CODE} nxt")
        self.desktop.wait_for(lambda: self.notes.received, 45, "no notification")
        self.assertEqual([(n["summary"], n["body"]) for n in self.notes.received],
                         [("주가 알림", "SK하이닉스 100,000원 이하 도달 — 현재 93,200원")])
        self.reached_in_file()
        self.assertFalse([m for m in self.data.messages() if m.startswith("NOTIFY:")], self.data.messages())

    def test_tray_balloon_without_a_service(self):
        # No notification service on the bus: the tray icon (docked in the
        # desktop's tray host) shows the notification in its balloon, a
        # window of the program's own beside the tray.
        self.start(service_first=False)
        self.desktop.wait_for(lambda: self.fetches() >= 1, 15, "the item was not fetched")
        self.desktop.wait_for(lambda: [i for i in self.desktop.tray_icons() if '"Quotray"' in i], 10,
                              "no Quotray icon in the tray")
        before = {w[0] for w in self.desktop.visible_windows()}

        self.server.command(f"kr-page {CODE} nxt")
        balloon = self.desktop.wait_for(
            lambda: [w for w in self.desktop.visible_windows() if w[0] not in before], 45, "no balloon")
        time.sleep(1)  # drawn by then, for the picture
        self.desktop.screenshot(os.path.join(ARTIFACTS, "targets-balloon.png"))
        x, y, width = balloon[0][2], balloon[0][3], balloon[0][4]
        self.assertLess(y, self.desktop.height // 2, balloon)  # by the tray at the top
        self.assertGreater(x + width, self.desktop.width // 2, balloon)  # at the right
        self.reached_in_file()


if __name__ == "__main__":
    desktop.main(globals())
