#!/usr/bin/python3
"""What composing the screen costs whole commands, side by side in one run: kx98 record against
the same with a drawing cost (many more retraces, most of them showing nothing new), and a shot
late in the logo against one at its start. Each figure is the median of RUNS runs with its
minimum and maximum, as wall time and as processor time (user and system, which a machine busy
with other work disturbs less); the runs of a pair alternate, so that a busy machine slows both.

usage: bench/compose_bench.py BUILD_DIR [RUNS]   (a Release build: cmake --preset release)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

PAIRS = [
    ("record --op-cost-us 20000", ["record", "--op-cost-us", "20000", "{tmp}/b.gif"],
     "record", ["record", "{tmp}/a.gif"], 4.0),
    ("shot --at 5", ["shot", "--at", "5", "{tmp}/s5.png"],
     "shot --at 0", ["shot", "--at", "0", "{tmp}/s0.png"], 1.1),
]


def run_once(kx98, args, tmp):
    """(wall seconds, processor seconds) of one run."""
    argv = [kx98] + [a.format(tmp=tmp) for a in args]
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({child.returncode}): {err.decode().strip()}")
    return wall, usage.ru_utime + usage.ru_stime


def figure(times):
    ms = [1000 * t for t in times]
    return f"{statistics.median(ms):7.1f} ms ({min(ms):.1f}-{max(ms):.1f})"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    kx98 = os.path.join(sys.argv[1], "frontend", "kx98")
    if not os.access(kx98, os.X_OK):
        sys.exit(f"no kx98 at {kx98}: build the release preset first")
    try:
        runs = int(sys.argv[2]) if len(sys.argv) == 3 else 10
    except ValueError:
        runs = 0
    if runs < 1:
        sys.exit("RUNS must be a whole number of at least 1")
    with tempfile.TemporaryDirectory() as tmp:
        for name, args, base_name, base_args, goal in PAIRS:
            run_once(kx98, args, tmp)  # warm the caches and the font
            run_once(kx98, base_args, tmp)
            runs_of = {name: [], base_name: []}
            for _ in range(runs):
                runs_of[name].append(run_once(kx98, args, tmp))
                runs_of[base_name].append(run_once(kx98, base_args, tmp))
            medians = {}
            for label, got in runs_of.items():
                wall, cpu = [w for w, _ in got], [c for _, c in got]
                medians[label] = (statistics.median(wall), statistics.median(cpu))
                print(f"{label:27s} wall {figure(wall)}   cpu {figure(cpu)}")
            ratio_wall = medians[name][0] / medians[base_name][0]
            ratio_cpu = medians[name][1] / medians[base_name][1]
            print(f"  ratio of medians: wall {ratio_wall:.2f}, cpu {ratio_cpu:.2f} "
                  f"(goal at most {goal})")


if __name__ == "__main__":
    main()
