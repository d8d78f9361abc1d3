#!/usr/bin/env python3
"""The reference read of a Korean quote page for the comparison: the same
figures with Python and BeautifulSoup (decode, parse, select, extract).
Prints one JSON line with the median milliseconds and the triple.
    reference_read.py PAGE [RUNS]"""
import json
import statistics
import sys
import time

from bs4 import BeautifulSoup


def to_int(text):
    if text is None:
        return None
    t = text.replace(",", "").replace("+", "").replace("\u25b2", "").replace("\u25bc", "").strip()
    digits = t[1:] if t.startswith("-") else t
    return int(t) if digits.isdigit() and digits.isascii() else None


def marked(block, label):
    if block is None:
        return None
    for cell in block.select("table.no_info td"):
        fig = cell.select_one(".blind")
        if cell.select_one(label) is not None and fig is not None:
            return to_int(fig.get_text())
    return None


def read(page):
    soup = BeautifulSoup(page, "html.parser")  # decodes the bytes itself
    krx, nxt = soup.select_one("#rate_info_krx"), soup.select_one("#rate_info_nxt")
    if krx is None:
        return None

    def price(b):
        fig = b.select_one(".today .no_today .blind") if b is not None else None
        return to_int(fig.get_text()) if fig is not None else None

    # Outside the regular session, as the C++ timing reads it.
    nxt_price = price(nxt)
    if nxt_price:
        p, prev = nxt_price, marked(nxt, "span.sptxt.sp_txt2") or marked(krx, "span.sptxt.sp_txt2")
    else:
        p, prev = price(krx), marked(krx, "span.sptxt.sp_txt2")
    if p is None or prev is None:
        return None
    return [p, prev, (marked(krx, "span.sptxt.sp_txt9") or 0) + (marked(nxt, "span.sptxt.sp_txt9") or 0)]


def main():
    with open(sys.argv[1], "rb") as f:
        page = f.read()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    times, result = [], None
    for _ in range(runs):
        t0 = time.perf_counter()
        result = read(page)
        times.append((time.perf_counter() - t0) * 1000)
    print(json.dumps({"bytes": len(page), "runs": runs, "ms": statistics.median(times), "triple": result}))


if __name__ == "__main__":
    main()
