#!/usr/bin/python3
"""kx98 play under an Xvfb server of its own, over whole runs: the processor time of the whole
process as a share of one core (from launch to exit), how late the retraces came (p50, p99,
from --stats) and the time from launch to the first picture on screen; and where the time
went: the machine thread's and the window thread's processor time, and of the latter what
drawing the frames took. Medians of RUNS with min-max; with several executables (say, before
and after a change) their runs take turns on the one server, so that a change of load on the
machine falls on all of them alike.

usage: play_bench.py [--runs N] [--xvfb XVFB] KX98 [KX98...]   (Release builds)
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from xvfb import start_xvfb  # noqa: E402

GOALS = {"cpu": 2.0, "p99": 1.0, "first": 100.0}


def one_run(kx98):
    launch = time.time()
    proc = subprocess.Popen([kx98, "play", "--stats"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    stderr = proc.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.time() - launch
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError("kx98 play exited %d: %s" % (proc.returncode, stderr))
    late = re.search(r"late p50 ([0-9.]+) ms, p99 ([0-9.]+) ms", stderr)
    first = re.search(r"first picture at ([0-9.]+) s", stderr)
    machine = re.search(r"([0-9.]+) s of it the machine thread's", stderr)
    window = re.search(r"window thread ([0-9.]+) s of cpu, ([0-9.]+) s of it drawing", stderr)
    if not late:
        raise RuntimeError("no lateness figures in: " + stderr)
    nan = float("nan")
    return {
        "cpu": 100.0 * (usage.ru_utime + usage.ru_stime) / wall,
        "p50": float(late.group(1)),
        "p99": float(late.group(2)),
        "first": (float(first.group(1)) - launch) * 1000.0 if first else nan,
        # Where the processor time went, in ms (older builds do not say).
        "machine": float(machine.group(1)) * 1000.0 if machine else nan,
        "window": float(window.group(1)) * 1000.0 if window else nan,
        "drawing": float(window.group(2)) * 1000.0 if window else nan,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--xvfb", default="Xvfb")
    parser.add_argument("kx98", nargs="+")
    args = parser.parse_args()
    server = start_xvfb(args.xvfb)
    results = {k: [] for k in args.kx98}
    try:
        for _ in range(args.runs):
            for k in args.kx98:
                results[k].append(one_run(k))
    finally:
        server.terminate()
        server.wait()

    for k in args.kx98:
        print("%s: kx98 play under Xvfb, %d runs" % (k, args.runs))
        for key, label, unit in (("cpu", "CPU of one core", "%"),
                                 ("p50", "retrace lateness p50", " ms"),
                                 ("p99", "retrace lateness p99", " ms"),
                                 ("first", "first picture", " ms"),
                                 ("machine", "machine thread cpu", " ms"),
                                 ("window", "window thread cpu", " ms"),
                                 ("drawing", "  of it drawing", " ms")):
            values = [r[key] for r in results[k]]
            goal = " (goal <= %g%s)" % (GOALS[key], unit) if key in GOALS else ""
            print("  %-22s median %7.2f%s  min %7.2f  max %7.2f%s" % (
                label, statistics.median(values), unit, min(values), max(values), goal))


if __name__ == "__main__":
    main()
