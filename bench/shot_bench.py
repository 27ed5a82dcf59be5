#!/usr/bin/python3
"""kx98 shot against a baseline build of it (an earlier commit's kx98, built alike): wall time
and CPU time (user + system) of the whole command, and the PNG's bytes, for shots at a few
times. Runs alternate between the two, so that both see the same machine; medians with
min-max, and the ratios beside their goal. The wall time holds the waits of the two fsyncs that
put a shot in place on disk: --dir on a tmpfs (/dev/shm) leaves them out.

usage: shot_bench.py KX98 BASELINE [--runs N] [--dir DIR]
  KX98, BASELINE  Release builds' kx98
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

# Each case's arguments after `kx98 shot OUT`.
CASES = [["--at", "5"], ["--at", "0"], ["--at", "12"], ["--at", "5", "--scale", "2"]]
GOAL = 0.5  # kx98's time over the baseline's


def timed(argv):
    """Wall and CPU seconds of the command."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({p.returncode})")
    return wall, usage.ru_utime + usage.ru_stime


def spread(values):
    ms = [1000 * v for v in values]
    return f"{statistics.median(ms):6.1f} ({min(ms):.1f}-{max(ms):.1f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kx98")
    ap.add_argument("baseline")
    ap.add_argument("--runs", type=int, default=41)
    ap.add_argument("--dir", help="where the shots are written (default: a temporary directory)")
    args = ap.parse_args()
    builds = {"kx98": args.kx98, "baseline": args.baseline}
    with tempfile.TemporaryDirectory(dir=args.dir) as d:
        out = {(b, k): os.path.join(d, f"{b}-{k}.png") for b in builds for k in range(len(CASES))}
        times = {key: [] for key in out}
        for _ in range(args.runs):
            for k, case in enumerate(CASES):
                for b, exe in builds.items():
                    times[(b, k)].append(timed([exe, "shot", out[(b, k)], *case]))
        print(f"kx98 shot OUT ARGS in {d}; median (min-max) of {args.runs} interleaved runs; ms")
        for what, m in (("wall", 0), ("cpu", 1)):
            print(f"{'ARGS':18} {'kx98 bytes':>10} {'base bytes':>10} {'kx98 ' + what:>19} "
                  f"{'baseline ' + what:>19} {'ratio':>6} {'goal':>5}")
            for k, case in enumerate(CASES):
                ours = [t[m] for t in times[("kx98", k)]]
                base = [t[m] for t in times[("baseline", k)]]
                ratio = statistics.median(ours) / statistics.median(base)
                print(f"{' '.join(case):18} {os.path.getsize(out[('kx98', k)]):10} "
                      f"{os.path.getsize(out[('baseline', k)]):10} {spread(ours):>19} "
                      f"{spread(base):>19} {ratio:6.2f} {GOAL:5.2f}")


if __name__ == "__main__":
    main()
