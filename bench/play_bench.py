#!/usr/bin/python3
"""kx98 play under an Xvfb server of its own, over whole runs: the processor time of the whole
process as a share of one core (from launch to exit), how late the retraces came (p50, p99,
from --stats) and the time from launch to the first picture on screen. Medians of RUNS with
min-max.

usage: play_bench.py KX98 [RUNS] [XVFB]   (a Release build)
"""
import os
import re
import statistics
import subprocess
import sys
import time

GOALS = {"cpu": 2.0, "p99": 1.0, "first": 100.0}


def start_xvfb(xvfb):
    """An X server on a display number it picks itself (-displayfd)."""
    r, w = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(w), "-screen", "0", "1600x1000x24",
                               "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(r)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server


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
    if not late:
        raise RuntimeError("no lateness figures in: " + stderr)
    return {
        "cpu": 100.0 * (usage.ru_utime + usage.ru_stime) / wall,
        "p50": float(late.group(1)),
        "p99": float(late.group(2)),
        "first": (float(first.group(1)) - launch) * 1000.0 if first else float("nan"),
    }


def main():
    kx98 = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    xvfb = sys.argv[3] if len(sys.argv) > 3 else "Xvfb"
    server = start_xvfb(xvfb)
    try:
        results = [one_run(kx98) for _ in range(runs)]
    finally:
        server.terminate()
        server.wait()

    def line(key, label, unit):
        values = [r[key] for r in results]
        goal = " (goal <= %g%s)" % (GOALS[key], unit) if key in GOALS else ""
        return "%-24s median %7.2f%s  min %7.2f  max %7.2f%s" % (
            label, statistics.median(values), unit, min(values), max(values), goal)

    print("kx98 play under Xvfb, %d runs" % runs)
    print(line("cpu", "CPU of one core", "%"))
    print(line("p50", "retrace lateness p50", " ms"))
    print(line("p99", "retrace lateness p99", " ms"))
    print(line("first", "first picture", " ms"))


if __name__ == "__main__":
    main()
