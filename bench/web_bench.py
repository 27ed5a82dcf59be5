#!/usr/bin/python3
"""The web page against its budgets: size of wasm + js (and gzip), first picture after
DOMContentLoaded, CPU while playing and the in-page recording against the native one, all in
Debian's headless chromium. Needs scripts/web to have run.

bench/web_bench.py [--site build/web] [--kx98 build/release/frontend/kx98]
"""
import argparse
import functools
import gzip
import http.server
import json
import os
import statistics
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


Quiet.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                            **{".wasm": "application/wasm"})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", default=os.path.join(ROOT, "build/web"))
    ap.add_argument("--kx98", default=os.path.join(ROOT, "build/release/frontend/kx98"))
    a = ap.parse_args()

    files = ["kx98.wasm", "kx98.js"]
    raw = sum(os.path.getsize(os.path.join(a.site, f)) for f in files)
    packed = sum(len(gzip.compress(open(os.path.join(a.site, f), "rb").read(), 9)) for f in files)
    page = sum(os.path.getsize(os.path.join(a.site, f)) for f in ("index.html", "page.css"))

    native = []
    with tempfile.TemporaryDirectory() as tmp:
        for _ in range(5):
            t = time.perf_counter()
            subprocess.run([a.kx98, "record", os.path.join(tmp, "n.gif")], check=True,
                           capture_output=True)
            native.append((time.perf_counter() - t) * 1000)
    native_ms = statistics.median(native)

    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Quiet, directory=a.site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, NODE_PATH=os.path.join(ROOT, "tests/web/node_modules"))
    run = subprocess.run(["node", os.path.join(ROOT, "bench/web_bench.js"),
                          "http://127.0.0.1:%d/" % server.server_address[1]],
                         env=env, check=True, capture_output=True, text=True)
    server.shutdown()
    r = json.loads(run.stdout.strip().splitlines()[-1])

    def row(what, value, budget, ok):
        print("%-46s %-22s %-14s %s" % (what, value, budget, "ok" if ok else "OVER"))

    row("wasm + js", "%.2f MB (gzip %.2f MB)" % (raw / 1e6, packed / 1e6), "<= 1.5 MB",
        raw <= 1.5e6)
    print("%-46s %d bytes" % ("  index.html + page.css", page))
    row("first picture after DOMContentLoaded", "%.0f ms" % r["first_picture_ms"], "<= 300 ms",
        r["first_picture_ms"] <= 300)
    row("CPU while playing, whole browser", "%.1f %%" % r["play_cpu_browser_percent"],
        "<= 5 %", r["play_cpu_browser_percent"] <= 5)
    print("%-46s %.1f %%" % ("  of it the page's main thread",
                              r["play_cpu_page_main_thread_percent"]))
    print("%-46s %.1f %% (page's main thread %.1f %%)" % (
        "  paused, for comparison", r["paused_cpu_browser_percent"],
        r["paused_cpu_page_main_thread_percent"]))
    ratio = r["record_ms"] / native_ms
    row("recording in the page / kx98 record",
        "%.0f / %.0f ms = %.2fx" % (r["record_ms"], native_ms, ratio), "<= 3x", ratio <= 3)


if __name__ == "__main__":
    main()
