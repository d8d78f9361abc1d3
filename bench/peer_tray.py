#!/usr/bin/env python3
"""The stack a user might pick instead, as a yardstick for bench/compare.sh:
a small PyQt6 tray program showing the same watch list in a borderless
floating window, one item refreshed a second by requests and read with
BeautifulSoup (Korean pages) or json (US charts) on a worker thread.

It reads the watch list from a Quotray config.json and the addresses and CA
bundle from an endpoints.json, so it asks the same server for the same
pages. A plain program written the usual way with these libraries: one
session kept alive, certificates checked, no tuning.
    peer_tray.py CONFIG_JSON ENDPOINTS_JSON
"""
import json
import queue
import sys
import threading

import requests
from PyQt6.QtCore import QObject, Qt, QTimer, pyqtSignal
from PyQt6.QtGui import QAction, QColor, QIcon, QPixmap
from PyQt6.QtWidgets import QApplication, QGridLayout, QLabel, QMenu, QSystemTrayIcon, QWidget

# The Korean page read the same way as the page-read yardstick: BeautifulSoup.
from reference_read import read as read_page

USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36")
COLUMNS = ("name", "price", "diff", "pct", "volume")


def read_chart(answer):
    meta = answer["chart"]["result"][0]["meta"]
    return meta["regularMarketPrice"], meta["previousClose"], meta.get("regularMarketVolume") or 0


class Fetcher(QObject):
    """Fetches on a thread of its own; each result comes back to the UI
    thread as a signal."""
    done = pyqtSignal(int, object)

    def __init__(self, endpoints):
        super().__init__()
        self.endpoints = endpoints
        self.session = requests.Session()
        self.session.headers["User-Agent"] = USER_AGENT
        self.session.verify = endpoints.get("ca_file") or True
        # Only the server named: no proxy or CA bundle from the environment.
        self.session.trust_env = False
        self.jobs = queue.Queue()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            row, item = self.jobs.get()
            try:
                if item["market"] == "KR":
                    r = self.session.get(self.endpoints["kr_base_url"] + "/item/sise.naver",
                                         params={"code": item["code"]}, timeout=3)
                    r.raise_for_status()
                    quote = read_page(r.content)
                else:
                    r = self.session.get(self.endpoints["us_base_url"] + "/v8/finance/chart/" + item["code"],
                                         timeout=3)
                    r.raise_for_status()
                    quote = read_chart(r.json())
            except Exception as e:  # a failed fetch greys the row, as any quote watcher would
                print(f"peer: fetch failed: {item['code']}: {e}", file=sys.stderr, flush=True)
                quote = None
            self.done.emit(row, quote)


class PriceWindow(QWidget):
    def __init__(self, items):
        super().__init__(None, Qt.WindowType.FramelessWindowHint | Qt.WindowType.Tool
                         | Qt.WindowType.WindowStaysOnTopHint)
        self.items = items
        grid = QGridLayout(self)
        grid.setContentsMargins(6, 4, 6, 4)
        grid.setHorizontalSpacing(10)
        grid.setVerticalSpacing(1)
        self.labels = []
        for r, item in enumerate(items):
            row = [QLabel(item["name"] if c == "name" else "-", self) for c in COLUMNS]
            for c, label in enumerate(row):
                if c > 0:
                    label.setAlignment(Qt.AlignmentFlag.AlignRight | Qt.AlignmentFlag.AlignVCenter)
                grid.addWidget(label, r, c)
            self.labels.append(row)
        self.setWindowOpacity(0.65)

    def show_quote(self, row, quote):
        labels = self.labels[row]
        if quote is None:
            for label in labels[1:]:
                label.setStyleSheet("color: gray")
            return
        price, prev, volume = quote
        diff = price - prev
        pct = 100.0 * diff / prev if prev else 0.0
        color = "#c00000" if diff > 0 else "#0040c0" if diff < 0 else "black"
        us = self.items[row]["market"] == "US"
        texts = (f"{price:,.2f}" if us else f"{price:,}", f"{diff:+,.2f}" if us else f"{diff:+,}", f"{pct:+.2f}%",
                 f"{volume:,}")
        for label, text in zip(labels[1:], texts):
            label.setText(text)
            label.setStyleSheet(f"color: {color}")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        items = [w for w in json.load(f)["watchlist"] if w.get("enabled", True)]
    with open(sys.argv[2], encoding="utf-8") as f:
        endpoints = json.load(f)

    app = QApplication(sys.argv[:1])
    app.setApplicationName("peertray")
    app.setQuitOnLastWindowClosed(False)
    window = PriceWindow(items)
    window.show()

    picture = QPixmap(32, 32)
    picture.fill(QColor(0x00, 0x80, 0x00))
    tray = QSystemTrayIcon(QIcon(picture))
    menu = QMenu()
    toggle = QAction("Hide", menu)
    toggle.triggered.connect(lambda: (window.setVisible(not window.isVisible()),
                                      toggle.setText("Hide" if window.isVisible() else "Show")))
    menu.addAction(toggle)
    menu.addAction("Quit", app.quit)
    tray.setContextMenu(menu)
    tray.show()

    fetcher = Fetcher(endpoints)
    fetcher.done.connect(window.show_quote)
    nxt = [0]

    def tick():
        fetcher.jobs.put((nxt[0], items[nxt[0]]))
        nxt[0] = (nxt[0] + 1) % len(items)

    timer = QTimer()
    timer.timeout.connect(tick)
    timer.start(1000)
    tick()
    sys.exit(app.exec())


if __name__ == "__main__":
    main()
