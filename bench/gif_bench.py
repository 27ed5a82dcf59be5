#!/usr/bin/python3
"""kx98 record's GIF against gifsicle -O3, side by side in one run: the wall time and peak RSS
of `kx98 record out.gif` (the default run) and of `gifsicle -O3` re-optimising that GIF, and
the two sizes. Runs alternate, so that both see the same machine; medians with min-max.

usage: gif_bench.py KX98 [--runs N] [--baseline OTHER_KX98]
  KX98       a Release build's kx98
  --baseline another kx98 (an older build) measured in the same runs, for before/after
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv):
    """Wall seconds and peak RSS (KiB) of one process. The RSS comes from /usr/bin/time: a
    child of this script would count this script's own pages, which it starts with."""
    t0 = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    err = p.stderr.read().decode()
    _, status, _ = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed ({p.returncode}): {err.strip()}")
    return wall, int(err.strip().splitlines()[-1])


def spread(values, fmt):
    return f"{fmt(statistics.median(values))} ({fmt(min(values))}-{fmt(max(values))})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kx98")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--baseline")
    args = ap.parse_args()
    if shutil.which("gifsicle") is None:
        sys.exit("gifsicle is not installed")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time is not installed (Debian package time)")
    tools = [("kx98 record", args.kx98)]
    if args.baseline:
        tools.append(("baseline record", args.baseline))
    with tempfile.TemporaryDirectory() as d:
        gifs = {name: os.path.join(d, f"{i}.gif") for i, (name, _) in enumerate(tools)}
        o3 = os.path.join(d, "o3.gif")
        times = {name: [] for name, _ in tools}
        rss = {name: [] for name, _ in tools}
        times["gifsicle -O3"], rss["gifsicle -O3"] = [], []
        for _ in range(args.runs):
            for name, exe in tools:
                w, m = run([exe, "record", gifs[name]])
                times[name].append(w)
                rss[name].append(m)
            w, m = run(["gifsicle", "-O3", "--no-warnings", gifs[tools[0][0]], "-o", o3])
            times["gifsicle -O3"].append(w)
            rss["gifsicle -O3"].append(m)
        ms = lambda s: f"{1000 * s:.0f} ms"
        mb = lambda k: f"{k / 1024:.1f} MB"
        print(f"median (min-max) of {args.runs} runs")
        for name in times:
            print(f"  {name:16} time {spread(times[name], ms):26} peak RSS {spread(rss[name], mb)}")
        g = statistics.median(times["gifsicle -O3"])
        for name, _ in tools:
            print(f"  {name} / gifsicle -O3 time: {statistics.median(times[name]) / g:.2f}x")
        theirs = os.path.getsize(o3)
        print(f"  gifsicle -O3 of kx98's GIF: {theirs} bytes")
        for name, _ in tools:
            ours = os.path.getsize(gifs[name])
            print(f"  {name} GIF: {ours} bytes, {ours / theirs:.4f}x gifsicle -O3")


if __name__ == "__main__":
    main()
