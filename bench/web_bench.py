#!/usr/bin/python3
"""The web page against its goals, each figure beside its peer as a ratio of medians in one run,
the rounds of the page and of its peers taking turns so that a change of load on the host falls
on all of them alike:
  - CPU while playing against the native window (kx98 play under an Xvfb server of its own,
    as bench/play_bench.py runs it), and against a blank page, a canvas changed as often as
    the page's picture (what headless Chromium costs to show that many pictures a second) and
    such a canvas with a line of text changed as often (as the scrub bar's time is);
  - the same for the player alone on a page (kx98.mount on a canvas: no controls);
  - the recording in the page (recordGif) against the native kx98 record;
  - the bytes sent for the player's page (kx98.wasm and kx98.js, gzipped: what a visitor who
    only watches the logo downloads) against their budget; kx98.def's module (kx98-def.wasm
    and kx98-def.js, fetched once the kx.def panel or kx98.def is first used) on a line of
    its own.
All in Debian's headless chromium; needs scripts/web to have run and the release kx98. How CPU
is counted: see bench/web_bench.js.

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
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from play_bench import one_run  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

# The goals, as ratios: the page's CPU at most twice the native window's, its recording at most
# 1.5 times the native one, at most 400 KB gzipped.
GOAL_CPU = 2.0
GOAL_RECORD = 1.5
BUDGET_BYTES = 400e3


# The player alone: its canvas, no controls, no scrub bar (what the native window shows).
EMBED = b"""<!doctype html><body style="margin:0;background:#111">
<canvas style="width:640px;height:400px"></canvas><script src="kx98.js"></script>
<script>window.kx98Player = kx98.mount(document.querySelector('canvas'));</script>"""


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path != "/bench-embed.html":
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(EMBED)))
        self.end_headers()
        self.wfile.write(EMBED)


Quiet.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                            **{".wasm": "application/wasm"})


def spread(xs, fmt="%.1f"):
    """median (min-max)"""
    xs = sorted(xs)
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(xs), xs[0], xs[-1])


def gzipped(site, files):
    raw = sum(os.path.getsize(os.path.join(site, f)) for f in files)
    packed = sum(len(gzip.compress(open(os.path.join(site, f), "rb").read(), 9)) for f in files)
    return raw, packed


def native_record(kx98, tmp):
    t = time.perf_counter()
    subprocess.run([kx98, "record", os.path.join(tmp, "n.gif")], check=True, capture_output=True)
    return (time.perf_counter() - t) * 1000


class Page:
    """web_bench.js on the page, served from site."""

    def __init__(self, site):
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=site))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.env = dict(os.environ, NODE_PATH=os.path.join(ROOT, "tests/web/node_modules"))

    def job(self, what):
        run = subprocess.run(["node", os.path.join(ROOT, "bench/web_bench.js"), self.url, what],
                             env=self.env, check=True, capture_output=True, text=True)
        return json.loads(run.stdout.strip().splitlines()[-1])

    def close(self):
        self.server.shutdown()


def rounds(a, page):
    """Each round: the native window, the page playing (and paused), a blank page, a canvas at
    the page's rate, the native recording, the page's."""
    r = {k: [] for k in ("native", "play", "paused", "embed", "idle", "floor", "floor_text",
                         "native_rec", "page_rec", "page_rec_first")}
    xvfb = start_xvfb(a.xvfb)
    try:
        with tempfile.TemporaryDirectory() as tmp:
            for _ in range(a.rounds):
                r["native"].append(one_run(a.kx98)["cpu"])
                p = page.job("play")
                r["play"].append(p["play"])
                r["paused"].append(p["paused"]["percent"])
                r["idle"].append(page.job("idle")["percent"])
                r["embed"].append(page.job("embed")["play"]["percent"])
                hz = p["play"]["frames_per_s"]
                r["floor"].append(page.job("floor:%g" % hz)["percent"])
                r["floor_text"].append(page.job("floor-text:%g" % hz)["percent"])
                r["native_rec"].append(native_record(a.kx98, tmp))
                rec = page.job("record")
                r["page_rec_first"].append(rec["first"])
                r["page_rec"].extend(rec["later"])
    finally:
        xvfb.terminate()
        xvfb.wait()
    return r


def row(what, value, peer="", ratio=None, goal=None):
    mark = ""
    if ratio is not None:
        mark = "%.2fx" % ratio
        if goal is not None:
            mark += "   goal <= %gx  %s" % (goal, "ok" if ratio <= goal else "OVER")
    print("%-40s %-24s %-24s %s" % (what, value, peer, mark))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", default=os.path.join(ROOT, "build/web"))
    ap.add_argument("--kx98", default=os.path.join(ROOT, "build/release/frontend/kx98"))
    ap.add_argument("--xvfb", default="Xvfb")
    ap.add_argument("--rounds", type=int, default=5)
    a = ap.parse_args()

    served = gzipped(a.site, ["kx98.wasm", "kx98.js"])
    local = gzipped(a.site, ["kx98-wasm.js", "kx98.js"])
    def_tool = gzipped(a.site, ["kx98-def.wasm", "kx98-def.js"])
    def_local = gzipped(a.site, ["kx98-def-wasm.js", "kx98-def.js"])
    coder = gzipped(a.site, ["kx98-gif.wasm"])
    page = Page(a.site)
    try:
        first = page.job("first")
        r = rounds(a, page)
    finally:
        page.close()
    load = os.getloadavg()

    med = statistics.median
    cpu = [x["percent"] for x in r["play"]]
    print("kx98's page in headless chromium, %d interleaved rounds; median (min-max); CPU in %% of "
          "one core, the whole process tree; load average %.2f %.2f %.2f" % ((a.rounds,) + load))
    print("%-40s %-24s %-24s %s" % ("figure", "kx98 (page)", "peer", "ratio"))
    row("CPU while playing vs the native window", spread(cpu) + " %",
        spread(r["native"]) + " %", med(cpu) / med(r["native"]), GOAL_CPU)
    row("  vs a canvas at the same rate", "", spread(r["floor"]) + " %", med(cpu) / med(r["floor"]))
    row("  vs a canvas and a text line so", "", spread(r["floor_text"]) + " %",
        med(cpu) / med(r["floor_text"]))
    row("  vs a blank page", "", spread(r["idle"]) + " %", med(cpu) / med(r["idle"]))
    row("the player alone vs the native window", spread(r["embed"]) + " %",
        spread(r["native"]) + " %", med(r["embed"]) / med(r["native"]), GOAL_CPU)
    row("  vs a canvas at the same rate", "", spread(r["floor"]) + " %",
        med(r["embed"]) / med(r["floor"]))
    row("recording vs native kx98 record", spread(r["page_rec"], "%.0f") + " ms",
        spread(r["native_rec"], "%.0f") + " ms", med(r["page_rec"]) / med(r["native_rec"]),
        GOAL_RECORD)
    row("  the first recording in a page", spread(r["page_rec_first"], "%.0f") + " ms",
        spread(r["native_rec"], "%.0f") + " ms",
        med(r["page_rec_first"]) / med(r["native_rec"]))
    row("the player (wasm + js) gzipped vs budget", "%.1f KB" % (served[1] / 1e3),
        "%.0f KB" % (BUDGET_BYTES / 1e3), served[1] / BUDGET_BYTES, 1.0)
    row("kx98.def's module (wasm + js) gzipped", "%.1f KB" % (def_tool[1] / 1e3),
        "on first use only")
    row("the frame coders' module gzipped", "%.1f KB" % (coder[1] / 1e3),
        "on the first recording only")
    print("beside them:")
    row("  the player (wasm + js) raw", "%.0f KB" % (served[0] / 1e3))
    row("  kx98.def's module (wasm + js) raw", "%.0f KB" % (def_tool[0] / 1e3))
    row("  from file:// (base64 wasm + js) gzip", "%.0f KB" % (local[1] / 1e3),
        "kx98.def's %.0f KB" % (def_local[1] / 1e3))
    row("  first picture after DOMContentLoaded", spread(first, "%.0f") + " ms")
    row("  the page paused", spread(r["paused"]) + " %")
    row("  pictures drawn a second", spread([x["frames_per_s"] for x in r["play"]]))
    row("  the page's main thread (tasks)", spread([x["main_thread"] for x in r["play"]]) + " %")
    for k in sorted({k for x in r["play"] for k in x["by"]}):
        v = [x["by"].get(k, 0) for x in r["play"]]
        if max(v) >= 0.05:
            row("  %s process(es)" % k, spread(v) + " %")


if __name__ == "__main__":
    main()
