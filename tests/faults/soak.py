#!/usr/bin/python3
"""Kills definit and `kx98 record out.gif --png-dir frames` with SIGTERM or SIGINT at random
moments of their runs and checks what a user finds afterwards: no temporary file, the old
kx.def or out.gif or the complete new one, and only complete frames.

usage: soak.py --kx98 KX98 --definit DEFINIT [COUNT] [-j JOBS] [--seed N]
COUNT (default 1000) kills of each of the two programs.
"""
import argparse
import collections
import concurrent.futures
import io
import os
import random
import shutil
import signal
import subprocess
import statistics
import sys
import threading
import tempfile
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faultlib import leftovers, old_content, popen, populate, read, target_state  # noqa: E402

OLD_FRAMES = {"frames.json": b"old\n", "frame-0999.png": b"old frame"}
SIGNALS = [signal.SIGTERM, signal.SIGINT]


def gif_decodes(data):
    try:
        with Image.open(io.BytesIO(data)) as im:
            for i in range(im.n_frames):
                im.seek(i)
                im.load()
        return True
    except Exception:
        return False


class Subject:
    """A program, its output, and how a directory it ran in is judged."""

    def __init__(self, name, argv, out, frames=None, alone=False):
        self.name, self.argv, self.out, self.frames = name, argv, out, frames
        # A run of a few milliseconds is killed one at a time: among parallel runs the
        # scheduling of the killing thread would delay the signals past the run's end.
        self.alone = alone
        self.ref = None         # the output of a clean run
        self.ref_frames = {}    # name -> bytes of each frame of a clean run
        self.lifetimes = collections.deque(maxlen=50)  # of the latest clean runs
        self.lock = threading.Lock()

    @property
    def duration(self):
        """Seconds a run takes under the soak's own load: the median of the latest clean runs.
        (Runs that end before their signal would make a biased sample: only short ones do.)"""
        with self.lock:
            return statistics.median(self.lifetimes)

    def observe(self, lifetime):
        with self.lock:
            self.lifetimes.append(lifetime)

    def prepare(self, d):
        populate(d, [self.out])
        if self.frames:  # an earlier dump, which a run replaces whole or not at all
            os.mkdir(os.path.join(d, self.frames))
            for name, data in OLD_FRAMES.items():
                with open(os.path.join(d, self.frames, name), "wb") as f:
                    f.write(data)

    def start(self, d):
        # Default dispositions whatever the soak was started with: a run must be killable.
        return popen(self.argv, d, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def judge(self, d):
        """The state of the output ('old' or 'new') and the problems found."""
        problems = []
        state = target_state(os.path.join(d, self.out), old_content(self.out), self.ref)
        if state not in ("old", "new"):
            problems.append(f"{self.out} is {state}")
        if state == "new" and self.out.endswith(".gif") and not gif_decodes(
                read(os.path.join(d, self.out))):
            problems.append(f"{self.out} does not decode")
        expected = ["bystander.txt", self.out] + ([self.frames] if self.frames else [])
        left = leftovers(d, expected)
        if left:
            problems.append(f"left behind {left}")
        if self.frames:
            fd = os.path.join(d, self.frames)
            got = {f: read(os.path.join(fd, f)) for f in os.listdir(fd)} if os.path.isdir(fd) else None
            if got != OLD_FRAMES and got != self.ref_frames:
                names = sorted(got) if got is not None else "missing"
                problems.append(f"{self.frames}/ is neither the earlier dump nor the whole new one"
                                f" ({len(got or [])} files: {names[:3]}...)")
        return state, problems


def calibrate(subject, jobs):
    """Clean runs, as many at once as the soak runs: their outputs and how long they take."""
    def one(_):
        d = tempfile.mkdtemp(prefix="kx98-soak-ref-")
        try:
            p = subject.start(d)
            t0 = time.monotonic()  # as the kills count their delays
            _, err = p.communicate(timeout=120)
            took = time.monotonic() - t0
            if p.returncode != 0:
                raise RuntimeError(f"{subject.name}: clean run failed: {err.decode()}")
            frames = {}
            if subject.frames:
                fd = os.path.join(d, subject.frames)
                frames = {f: read(os.path.join(fd, f)) for f in os.listdir(fd)}
            return took, read(os.path.join(d, subject.out)), frames
        finally:
            shutil.rmtree(d)

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(one, range(max(5, jobs))))
    for r in results:
        subject.observe(r[0])
    subject.ref, subject.ref_frames = results[0][1], results[0][2]
    for _, out, frames in results:
        if out != subject.ref or frames != subject.ref_frames:
            raise RuntimeError(f"{subject.name}: clean runs differ")


# Every so many kills, one clean run keeps the duration up to date with the load.
MEASURE_EVERY = 20


def measure(subject):
    d = tempfile.mkdtemp(prefix="kx98-soak-measure-")
    try:
        subject.prepare(d)
        p = subject.start(d)
        t0 = time.monotonic()
        p.communicate(timeout=120)
        subject.observe(time.monotonic() - t0)
    finally:
        shutil.rmtree(d)


def kill_once(subject, i, rng_seed):
    if i % MEASURE_EVERY == MEASURE_EVERY - 1:
        measure(subject)
    rng = random.Random(rng_seed)
    sig = rng.choice(SIGNALS)
    delay = rng.uniform(0, subject.duration)
    d = tempfile.mkdtemp(prefix="kx98-soak-")
    try:
        subject.prepare(d)
        p = subject.start(d)
        t0 = time.monotonic()
        while time.monotonic() - t0 < delay:
            if p.poll() is not None:
                break
            time.sleep(0.0005)
        else:
            p.send_signal(sig)
        try:
            _, err = p.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            return "hung", "?", [f"did not end after {sig.name} at {delay:.3f} s"]
        rc = p.returncode
        how = "finished" if rc == 0 else (f"killed by {signal.Signals(-rc).name}" if rc < 0
                                          else f"exit {rc}")
        state, problems = subject.judge(d)
        if rc == 0 and state != "new":
            problems.append("exit 0 without the new output")
        if problems:
            problems.insert(0, f"{sig.name} at {delay:.3f} s, {how}")
        return how, state, problems
    finally:
        shutil.rmtree(d)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kx98", required=True)
    ap.add_argument("--definit", required=True)
    ap.add_argument("count", nargs="?", type=int, default=1000)
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--seed", type=int, default=None)
    a = ap.parse_args()
    seed = a.seed if a.seed is not None else random.randrange(1 << 32)
    start = time.monotonic()
    subjects = [
        Subject("definit", [os.path.abspath(a.definit)], "kx.def", alone=True),
        Subject("record", [os.path.abspath(a.kx98), "record", "out.gif", "--png-dir", "frames",
                 "--force"],
                "out.gif", frames="frames"),
    ]
    failed = 0
    print(f"seed {seed}")
    for s in subjects:
        jobs = 1 if s.alone else a.jobs
        calibrate(s, jobs)
        if s.out == "kx.def" and len(s.ref) != 4076:
            print(f"FAIL {s.name}: a clean run wrote {len(s.ref)} bytes, not 4076")
            failed += 1
        seeds = [f"{seed}/{s.name}/{i}" for i in range(a.count)]
        tally = collections.Counter()
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for how, state, problems in pool.map(lambda x: kill_once(s, *x), enumerate(seeds)):
                tally[f"{how}, {s.out} {state}"] += 1
                if problems:
                    failed += 1
                    print(f"FAIL {s.name}: " + "; ".join(problems), flush=True)
        print(f"{s.name}: {a.count} kills within {s.duration:.3f} s runs "
              f"({time.monotonic() - start:.1f} s so far): " +
              ", ".join(f"{n} {k}" for k, n in sorted(tally.items())))
    print(f"{failed} failed, {time.monotonic() - start:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
