#!/usr/bin/python3
"""kx98 record's GIF against gifsicle -O3, side by side in one run: the wall time and peak RSS
of `kx98 record out.gif` (the default run) and of `gifsicle -O3` re-optimising that GIF, and
the two sizes, each as a ratio with its goal beside it. Runs alternate, so that every program
sees the same machine; figures are medians (min-max). The host's load is printed before and
after: the time goal holds on a quiet host, and a loaded one says so.

usage: gif_bench.py KX98 [--runs N] [--baseline OTHER_KX98]
  KX98       a Release build's kx98
  --baseline another kx98 (say a build of main) measured in the same runs: before and after
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The goals: kx98's GIF at most this fraction of gifsicle -O3's size, its record at most this
# fraction of gifsicle -O3's time, and its peak RSS at most this many MiB.
SIZE_GOAL = 0.98
TIME_GOAL = 0.25
RSS_GOAL_MIB = 24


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


def load():
    return " ".join(f"{v:.2f}" for v in os.getloadavg())


def verdict(value, goal):
    return "met" if value <= goal else "NOT met"


def measure(tools, runs, d):
    """Interleaved runs of each kx98 record and of gifsicle -O3 on the first one's GIF."""
    gifs = {name: os.path.join(d, f"{i}.gif") for i, (name, _) in enumerate(tools)}
    o3 = os.path.join(d, "o3.gif")
    times = {name: [] for name, _ in tools}
    rss = {name: [] for name, _ in tools}
    times["gifsicle -O3"], rss["gifsicle -O3"] = [], []
    for _ in range(runs):
        for name, exe in tools:
            w, m = run([exe, "record", gifs[name]])
            times[name].append(w)
            rss[name].append(m)
        w, m = run(["gifsicle", "-O3", "--no-warnings", gifs[tools[0][0]], "-o", o3])
        times["gifsicle -O3"].append(w)
        rss["gifsicle -O3"].append(m)
    return gifs, times, rss


def o3_size(gif, d):
    """gifsicle -O3's size for that GIF: the peer of its size."""
    out = os.path.join(d, "peer.gif")
    subprocess.run(["gifsicle", "-O3", "--no-warnings", gif, "-o", out], check=True)
    return os.path.getsize(out)


def table(name, gif, times, rss, d):
    g = statistics.median(times["gifsicle -O3"])
    t = statistics.median(times[name])
    ours, theirs = os.path.getsize(gif), o3_size(gif, d)
    peak = statistics.median(rss[name]) / 1024
    size_ratio, time_ratio = ours / theirs, t / g
    print(f"{name}:")
    print(f"  {'figure':12} {'kx98':>14} {'gifsicle -O3':>14} {'ratio':>8}  goal")
    print(f"  {'GIF size':12} {ours:>12} B {theirs:>12} B {size_ratio:8.4f}  "
          f"<= {SIZE_GOAL} {verdict(size_ratio, SIZE_GOAL)}")
    print(f"  {'time':12} {1000 * t:>11.1f} ms {1000 * g:>11.1f} ms {time_ratio:8.3f}  "
          f"<= {TIME_GOAL} {verdict(time_ratio, TIME_GOAL)}")
    print(f"  {'peak RSS':12} {peak:>10.1f} MiB {statistics.median(rss['gifsicle -O3']) / 1024:>10.1f}"
          f" MiB {'':8}  <= {RSS_GOAL_MIB} MiB {verdict(peak, RSS_GOAL_MIB)}")
    return ours, t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kx98")
    ap.add_argument("--runs", type=int, default=15)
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
        before = load()
        gifs, times, rss = measure(tools, args.runs, d)
        after = load()
        print(f"median of {args.runs} interleaved runs; host load (1, 5, 15 min) "
              f"{before} before, {after} after")
        for name in times:
            print(f"  {name:16} time {spread(times[name], lambda s: f'{1000 * s:.1f} ms'):28}"
                  f" peak RSS {spread(rss[name], lambda k: f'{k / 1024:.1f} MiB')}")
        figures = {name: table(name, gifs[name], times, rss, d) for name, _ in tools}
        if args.baseline:
            (size, t), (base_size, base_t) = figures["kx98 record"], figures["baseline record"]
            print(f"after / before: size {size / base_size:.4f}, time {t / base_t:.3f}")


if __name__ == "__main__":
    main()
