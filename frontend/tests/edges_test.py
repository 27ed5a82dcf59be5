#!/usr/bin/python3
"""Every command at the edges of its run: machine-time limits before, inside and after the
program's end, slow modelled machines, shots at and past the limit. Whatever the moment, a
command ends with 0, 1 or 2 as documented and the one line that says why, never dies of an
abort, leaves no temporary file and, when it fails, the old target as it was.

Each case is one of the commands (record in every format, with and without --png-dir; shot;
run opening; run definit) on one machine, with one limit; a seeded sample of them runs beside
the cases that once aborted. The expected outcome comes from when the program ends on that
machine, taken from a trace of the same run without a limit: a limit before it stops the
program, one within the second after it stops the recording's last second, a later one stops
nothing. KX98_EDGES_SEED and KX98_EDGES_SAMPLE choose another sample.

usage: edges_test.py KX98
"""
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

KX98 = None
SEED = int(os.environ.get("KX98_EDGES_SEED", "9801"))
SAMPLE = int(os.environ.get("KX98_EDGES_SAMPLE", "36"))
DEFAULT_LIMIT = 3600.0
OLD = b"old bytes"
TEMPORARY = re.compile(r"\.tmp[A-Za-z0-9]{6}$")

# Each machine: its options. The opening ends at about 8.9 s on the default one; a key ends it
# sooner; an operation cost stretches it, to just before the default limit (282900) or past it.
MACHINES = {
    "default": [],
    "key": ["--key-at", "2"],
    "slow": ["--op-cost-us", "2000"],
    "slow-key": ["--op-cost-us", "2000", "--key-at", "5"],
    "hour": ["--op-cost-us", "282900"],
    "slowest": ["--op-cost-us", "1000000"],
}
FORMATS = {
    "gif": lambda b: b.startswith(b"GIF89a"),
    "webp": lambda b: b[:4] == b"RIFF" and b[8:12] == b"WEBP",
    "png": lambda b: b.startswith(b"\x89PNG\r\n\x1a\n"),
    "mp4": lambda b: b[4:8] == b"ftyp",
    "webm": lambda b: b.startswith(b"\x1a\x45\xdf\xa3"),
}
COMMANDS = ([("record", fmt, dump) for fmt in FORMATS for dump in (False, True)] +
            [("shot", at, False) for at in ("zero", "mid", "past-end", "at-limit", "over-limit")] +
            [("run", "opening", False), ("run", "definit", False)])
LIMITS = ("default", "before", "inside", "after")


def affordable(command, machine, limit):
    """Whether a case runs in seconds. On the two slowest machines every drawing operation
    is a frame of its own, thousands of them: a video or a PNG for each would take minutes,
    and so would a whole recording of the slowest one's three and a half hours. What they
    test, the limit at each moment, the GIF shows as well."""
    sub, what, dump = command
    if machine in ("hour", "slowest") and sub == "record" and (what != "gif" or dump):
        return False
    return not (machine == "slowest" and limit == "after" and sub == "record")


def pick(rng, commands):
    while True:
        command = rng.choice(commands)
        machine, limit = rng.choice(list(MACHINES)), rng.choice(LIMITS)
        if affordable(command, machine, limit):
            return command, machine, limit


def program_end(machine):
    """Machine seconds at which the opening ends on that machine, from its trace."""
    with tempfile.TemporaryDirectory() as d:
        trace = os.path.join(d, "t.jsonl")
        r = subprocess.run([KX98, "run", "--max-machine-seconds", "86400", "--trace", trace,
                            *MACHINES[machine], "opening", "--marker"],
                           capture_output=True, timeout=120)
        assert r.returncode == 0, r.stderr
        with open(trace, "rb") as f:
            last = f.read().splitlines()[-1]
        return json.loads(last)["t"] / 1e6


def limit_value(kind, end):
    if kind == "default":
        return DEFAULT_LIMIT
    return {"before": max(0.001, round(end / 2, 3)), "inside": round(end + 0.5, 3),
            "after": round(end + 1.5, 3)}[kind]


def stopped_in(limit, end):
    """What the limit stops: the program, the recording's last second, nothing, or None when
    it lies too near an edge to say."""
    if limit < end - 0.01:
        return "program"
    if end + 0.01 < limit < end + 0.95:
        return "hold"
    if limit > end + 1.1:
        return "nothing"
    return None


def seconds(value):
    return "%.9g" % value


class Case:
    def __init__(self, command, machine, limit_kind, trace, end):
        self.command, self.machine, self.limit_kind, self.trace = command, machine, limit_kind, trace
        self.end = end
        self.limit = limit_value(limit_kind, end)
        sub, what, dump = command
        self.args = [sub]
        if sub == "record":
            self.target = "o." + what
            self.args += [self.target] + (["--png-dir", "fr", "--force"] if dump else [])
        elif sub == "shot":
            self.target = "s.png"
            self.at = {"zero": "0", "mid": "%.3f" % (min(end, self.limit) / 2),
                       "past-end": "%.3f" % (end + 0.3), "at-limit": "%.3f" % self.limit,
                       "over-limit": "%.3f" % (self.limit + 0.001)}[what]
            self.args += [self.target, "--at", self.at]
        else:
            self.target = "kx.def" if what == "definit" else None
        self.args += MACHINES[machine]
        if limit_kind != "default":
            self.args += ["--max-machine-seconds", "%.3f" % self.limit]
        if trace:
            self.args += ["--trace", "t.jsonl"]
        if sub == "run":
            self.args += [what] + (["--marker"] if what == "opening" else [])

    def __repr__(self):
        return "kx98 " + " ".join(self.args)

    def expected(self):
        """(status or a set of them, the words of the line on stderr or None)."""
        sub, what, dump = self.command
        limit = seconds(self.limit)
        if sub == "shot" and float(self.at) > self.limit:
            return 2, "kx98 shot: --at %s is past the machine-time limit, --max-machine-seconds " \
                      "%s (see kx98 shot --help)" % (self.at, ("%.3f" % self.limit).rstrip("0").rstrip("."))
        if sub == "run" and what == "definit":
            return 0, None  # definit ends at once
        if sub == "shot" and not self.trace:
            return 0, None  # the run ends with its last shot, whatever the program does after
        phase = stopped_in(self.limit, self.end)
        stopped = "kx98 %s: stopped opening: still running after %s s of machine time " \
                  "(see --max-machine-seconds)" % (sub, limit)
        if phase == "program":
            return 1, stopped
        if sub == "record":
            if phase == "hold":
                return 1, "kx98 record: stopped the recording: past %s s of machine time " \
                          "(see --max-machine-seconds)" % limit
            if phase is None:
                return {0, 1}, None
        return (0 if phase is not None else {0, 1}), None

    def run(self, root, number):
        d = os.path.join(root, "%d-%s" % (number, self.command[0]))
        os.mkdir(d)
        # What a failure must leave as it was.
        if self.target:
            with open(os.path.join(d, self.target), "wb") as f:
                f.write(OLD)
        if self.trace:
            with open(os.path.join(d, "t.jsonl"), "wb") as f:
                f.write(OLD)
        if self.command[2]:
            os.mkdir(os.path.join(d, "fr"))
            with open(os.path.join(d, "fr", "frame-0000.png"), "wb") as f:
                f.write(OLD)
        try:
            r = subprocess.run([KX98, *self.args], cwd=d, capture_output=True, timeout=240)
        except subprocess.TimeoutExpired as e:
            return d, None, b"", e.stderr or b""
        return d, r.returncode, r.stdout, r.stderr


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Edges(unittest.TestCase):
    def check(self, case, d, status, stderr):
        err = stderr.decode(errors="replace")
        self.assertIsNotNone(status, "timed out")
        self.assertGreaterEqual(status, 0, "died of signal %d: %s" % (-status, err))
        self.assertNotIn("terminate called", err)
        want, words = case.expected()
        self.assertIn(status, want if isinstance(want, set) else {want}, err)
        lines = err.splitlines()
        if status != 0:
            self.assertEqual(len(lines), 1, err)
        if words is not None:
            self.assertEqual(lines, [words])
        names = []
        for top, dirs, files in os.walk(d):
            names += [os.path.relpath(os.path.join(top, n), d) for n in dirs + files]
        self.assertEqual([n for n in names if TEMPORARY.search(n)], [])
        sub, what, dump = case.command
        target = os.path.join(d, case.target) if case.target else None
        if status != 0:
            if target:
                self.assertEqual(read(target), OLD)
            if case.trace:
                self.assertEqual(read(os.path.join(d, "t.jsonl")), OLD)
            if dump:
                self.assertEqual(os.listdir(os.path.join(d, "fr")), ["frame-0000.png"])
                self.assertEqual(read(os.path.join(d, "fr", "frame-0000.png")), OLD)
            return
        if sub == "record":
            self.assertTrue(FORMATS[what](read(target)), read(target)[:16])
            self.assertRegex(lines[-1], r"^kx98 record: wrote o\.%s: \d+ frames, " % what)
            # The recording ends within the limit.
            self.assertLessEqual(float(lines[-1].split(", ")[-1].rstrip(" s")), case.limit + 0.01)
            if dump:
                self.assertIn("frames.json", os.listdir(os.path.join(d, "fr")))
        elif sub == "shot":
            self.assertTrue(FORMATS["png"](read(target)))
        elif what == "definit":
            self.assertEqual(len(read(target)), 4076)
        if case.trace:
            events = [json.loads(line) for line in read(os.path.join(d, "t.jsonl")).splitlines()]
            if what != "definit":
                self.assertEqual(events[-1]["op"], "bios_flag_unmark")

    def test_no_command_aborts_at_any_moment_of_its_run(self):
        workers = max(2, min(8, os.cpu_count() or 2))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            ends = dict(zip(MACHINES, pool.map(program_end, MACHINES)))
        rng = random.Random(SEED)
        picks = [
            # Each of these once ended in an abort, leaving its temporary behind: a shot past
            # the limit, a recording stopped in its last second (by --max-machine-seconds 9,
            # or by the default limit on a machine that ends the program just before it), and
            # one with its frames in a temporary directory.
            (("shot", "over-limit", False), "default", "default"),
            (("record", "gif", False), "default", "inside"),
            (("record", "gif", False), "hour", "default"),
            (("record", "gif", True), "default", "inside"),
        ]
        # Every command at least once, then a sample of everything.
        picks += [pick(rng, [command]) for command in COMMANDS]
        picks += [pick(rng, COMMANDS) for _ in range(SAMPLE)]
        cases = [Case(command, machine, limit, rng.random() < 0.3, ends[machine])
                 for command, machine, limit in picks]
        with tempfile.TemporaryDirectory() as root:
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                results = list(pool.map(lambda n: cases[n].run(root, n), range(len(cases))))
            for case, (d, status, _, stderr) in zip(cases, results):
                with self.subTest(case=repr(case), seed=SEED):
                    self.check(case, d, status, stderr)


if __name__ == "__main__":
    KX98 = os.path.abspath(sys.argv[1])
    del sys.argv[1:2]
    unittest.main(verbosity=2)
