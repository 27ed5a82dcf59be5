#!/usr/bin/python3
"""The web page against its budgets: size of wasm + js (and gzip), first picture after
DOMContentLoaded, CPU while playing (beside an idle browser and one that only shows as many
pictures a second) and the in-page recording against the native one, all in Debian's headless
chromium. Needs scripts/web to have run. How CPU is counted: see bench/web_bench.js.

bench/web_bench.py [--site build/web] [--kx98 build/release/frontend/kx98] [--rounds N]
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


def spread(xs, fmt="%.1f"):
    """median (min-max)"""
    xs = sorted(xs)
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(xs), xs[0], xs[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", default=os.path.join(ROOT, "build/web"))
    ap.add_argument("--kx98", default=os.path.join(ROOT, "build/release/frontend/kx98"))
    ap.add_argument("--rounds", type=int, default=5, help="CPU windows of 6 s each")
    a = ap.parse_args()

    def size(files):
        raw = sum(os.path.getsize(os.path.join(a.site, f)) for f in files)
        packed = sum(len(gzip.compress(open(os.path.join(a.site, f), "rb").read(), 9))
                     for f in files)
        return raw, packed

    served = size(["kx98.wasm", "kx98.js"])
    local = size(["kx98-wasm.js", "kx98.js"])
    page = sum(os.path.getsize(os.path.join(a.site, f)) for f in ("index.html", "page.css"))

    native = []
    with tempfile.TemporaryDirectory() as tmp:
        for _ in range(5):
            t = time.perf_counter()
            subprocess.run([a.kx98, "record", os.path.join(tmp, "n.gif")], check=True,
                           capture_output=True)
            native.append((time.perf_counter() - t) * 1000)

    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Quiet, directory=a.site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, NODE_PATH=os.path.join(ROOT, "tests/web/node_modules"))
    run = subprocess.run(["node", os.path.join(ROOT, "bench/web_bench.js"),
                          "http://127.0.0.1:%d/" % server.server_address[1], str(a.rounds)],
                         env=env, check=True, capture_output=True, text=True)
    server.shutdown()
    r = json.loads(run.stdout.strip().splitlines()[-1])

    def row(what, value, budget="", ok=None):
        mark = "" if ok is None else ("ok" if ok else "OVER")
        print("%-44s %-30s %-10s %s" % (what, value, budget, mark))

    print("figures: median (min-max); CPU in %% of one core, the browser's whole process tree, "
          "%d windows of 6 s, each page in a browser of its own, 1280x800" % a.rounds)
    row("wasm + js (served)", "%.2f MB, gzip %.2f MB" % (served[0] / 1e6, served[1] / 1e6),
        "<= 1.5 MB", served[0] <= 1.5e6)
    row("  from file:// (wasm as base64 script + js)",
        "%.2f MB, gzip %.2f MB" % (local[0] / 1e6, local[1] / 1e6))
    row("  index.html + page.css", "%d bytes" % page)
    first = r["first_picture_ms"]
    row("first picture after DOMContentLoaded", spread(first, "%.0f") + " ms", "<= 300 ms",
        statistics.median(first) <= 300)
    play = [x["percent"] for x in r["play"]]
    row("CPU while playing", spread(play) + " %", "<= 5 %", statistics.median(play) <= 5)
    types = sorted({k for x in r["play"] for k in x["by"]})
    for k in types:
        v = [x["by"].get(k, 0) for x in r["play"]]
        if max(v) >= 0.05:
            row("  %s process(es)" % k, spread(v) + " %")
    row("  of it the page's main thread (tasks)", spread([x["main_thread"] for x in r["play"]])
        + " %")
    row("  pictures drawn a second", spread([x["frames_per_s"] for x in r["play"]]))
    row("floor: a canvas changed as often, nothing else",
        spread([x["percent"] for x in r["floor"]]) + " %")
    row("floor: a blank page", spread([x["percent"] for x in r["idle"]]) + " %")
    row("the page paused", spread([x["percent"] for x in r["paused"]]) + " %")
    rec = r["record_ms"]
    ratio = statistics.median(rec) / statistics.median(native)
    row("recording in the page", spread(rec, "%.0f") + " ms")
    row("  kx98 record (native, release)", spread(native, "%.0f") + " ms")
    row("  ratio of the medians", "%.2fx" % ratio, "<= 3x", ratio <= 3)


if __name__ == "__main__":
    main()
