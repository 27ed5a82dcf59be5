#!/usr/bin/python3
"""The executables as a user runs them: outputs, exit statuses and every refusal.

usage: cli_test.py KX98 OPENING DEFINIT
"""
import json
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest

from PIL import Image, ImageChops

KX98 = OPENING = DEFINIT = None
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MARKER = "ケルモファイラーから正しく起動されました。"


def run(*args, cwd=None, env=None):
    return subprocess.run(list(args), cwd=cwd, env=env, capture_output=True, timeout=60)


USAGE, RUNTIME = 2, 1  # a refused command line; a failure while running


class Refusals(unittest.TestCase):
    """Bad command lines (status 2) and unwritable outputs (status 1): one line on stderr,
    nothing left."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name
        # A file where a directory should be: unwritable even for root.
        self.blocker = os.path.join(self.d, "blocker")
        with open(self.blocker, "w") as f:
            f.write("x")
        self.locked = os.path.join(self.blocker, "sub")

    def tearDown(self):
        self.dir.cleanup()

    def refused(self, args, words, status=USAGE):
        r = run(KX98, *args, cwd=self.d)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, status, (args, err))
        self.assertEqual(err.count("\n"), 1, (args, err))
        self.assertIn(words, err, args)
        self.assertEqual(r.stdout, b"", args)
        return err

    def test_each_subcommand_refuses_bad_options(self):
        out = os.path.join(self.d, "o")
        cases = []
        for sub, head in (("play", []), ("record", [out + ".gif"]), ("shot", [out + ".png", "--at", "1"]),
                          ("run", [])):
            tail = ["opening"] if sub == "run" else []
            cases += [
                ([sub] + head + ["--frobnicate"] + tail, "unknown option --frobnicate"),
                ([sub] + head + ["--ems", "lots"] + tail, "--ems: 'lots' is not a whole number"),
                ([sub] + head + ["--op-cost-us", "1.5"] + tail, "--op-cost-us"),
                ([sub] + head + ["--key-at", "-3"] + tail, "--key-at"),
                ([sub] + head + ["--clock", "12:61:00"] + tail, "--clock"),
                ([sub] + head + ["--lines", "30"] + tail, "--lines"),
                # A second value would silently replace the first.
                ([sub] + head + ["--ems", "0", "--ems=64"] + tail, "--ems given twice"),
                ([sub] + head + ["--trace", "a", "--trace", "b"] + tail, "--trace given twice"),
            ]
        cases += [
            (["marker", "--utf16"], "unknown option --utf16"),
            # A word with a dash is an option, a file so named goes after --.
            (["shot", "-a.png", "--at", "1"],
             "unknown option -a.png; an operand that starts with '-' goes after --"),
            (["marker", "--", "x"], "unexpected argument 'x'"),
            (["shot", out + ".png"], "missing --at"),
            (["shot", out + ".png", "--at", "soon"], "--at"),
            # The run would stop before the shot's time.
            (["shot", out + ".png", "--at", "4000"],
             "--at 4000 is past the machine-time limit, --max-machine-seconds 3600"),
            (["shot", out + ".png", "--at", "2.5", "--max-machine-seconds", "2"],
             "--at 2.5 is past the machine-time limit, --max-machine-seconds 2"),
            (["play", "--scale", "0"], "--scale"),
            (["play", "--scale", "2", "--scale", "3"], "--scale given twice"),
            (["play", "--fullscreen", "--fullscreen"], "--fullscreen given twice"),
            (["run", "--window", "--realtime", "--window", "opening"], "--window given twice"),
            (["marker", "--raw", "--raw"], "--raw given twice"),
            (["record", out + ".gif", "--png-dir", "a", "--png-dir", "b"], "--png-dir given twice"),
            (["record", out + ".gif", "--from", "2", "--to", "1"], "--from 2 is not before --to 1"),
            (["record", out + ".gif", "--from", "1", "--from", "2"], "--from given twice"),
            (["record", out + ".gif", "--to", "0"], "--to 0 leaves nothing to record"),
            (["record", out + ".gif", "--to", "3", "--max-machine-seconds", "2.5"],
             "--to 3 is past the machine-time limit, --max-machine-seconds 2.5"),
            (["record", out + ".webm", "--scale", "9"], "--scale: '9' is not a whole number from 1 to 8"),
            # Shorter than the format's shortest frame: nothing could be shown.
            (["record", out + ".gif", "--from", "3", "--to", "3.014"],
             "--to 3.014 is less than the shortest frame of a gif (0.02 s) after --from 3"),
            # Known only once the run is over: the recording ends before it would start.
            (["record", out + ".gif", "--from", "12"],
             "--from 12 is not before the recording's end at"),
            (["shot", out + ".png", "--at", "1,2", "--at", "1.0"], "--at 1.0 is a time given twice"),
            (["shot", out + ".png", "--at", "1", "--scale", "0"], "--scale"),
            (["shot", "-", "--at", "1", "--at", "2"], "several times are several files"),
            (["record"], "missing the output file"),
            (["run", "kx"], "unknown program 'kx'"),
            (["run", "--window"], "missing the PROGRAM"),
            (["run", "definit", "☃"], "argument 1"),
            (["dance"], "unknown command 'dance'"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                err = self.refused(args, words)
                # The line names what refused it: the subcommand, or kx98 itself.
                known = args[0] in ("play", "record", "shot", "run", "marker")
                self.assertTrue(err.startswith("kx98 %s: " % args[0] if known else "kx98: "), err)
        self.assertEqual(sorted(os.listdir(self.d)), ["blocker"])

    def test_unwritable_outputs_leave_nothing_behind(self):
        gif = os.path.join(self.locked, "a.gif")
        cases = [
            (["record", gif], "cannot write " + gif),
            (["record", os.path.join(self.d, "a.gif"), "--png-dir", os.path.join(self.locked, "p")],
             "cannot write"),
            (["shot", os.path.join(self.locked, "a.png"), "--at", "1"], "cannot write"),
            (["shot", self.d, "--at", "1"], "Is a directory"),
            (["run", "--trace", os.path.join(self.locked, "t.jsonl"), "definit"], "cannot write"),
            # A trace that cannot be written stops every subcommand before anything else is
            # written, even the output that could be.
            (["play", "--trace", os.path.join(self.locked, "t.jsonl")], "cannot write"),
            (["record", os.path.join(self.d, "a.gif"), "--trace", os.path.join(self.locked, "t")],
             "cannot write"),
            (["record", os.path.join(self.d, "a.gif"), "--png-dir", os.path.join(self.d, "p"),
              "--trace", os.path.join(self.locked, "t")], "cannot write"),
            (["shot", os.path.join(self.d, "a.png"), "--at", "1", "--trace", self.d],
             "Is a directory"),
            (["run", "--trace", self.d, "opening", "--marker"], "Is a directory"),
            (["record", os.path.join(self.d, "nodir", "a.gif")], "cannot write"),
            (["record", "/proc/kx98.gif"], "cannot write /proc/kx98.gif"),
            # A run past its machine-time limit writes none of its outputs.
            (["record", os.path.join(self.d, "a.gif"), "--op-cost-us", "100000",
              "--max-machine-seconds", "2", "--png-dir", os.path.join(self.d, "p"),
              "--trace", os.path.join(self.d, "t")],
             "stopped opening: still running after 2 s of machine time"),
            # A shot's run goes on past its last shot for the trace alone.
            (["shot", os.path.join(self.d, "a.png"), "--at", "1", "--op-cost-us", "100000",
              "--max-machine-seconds", "1.5", "--trace", os.path.join(self.d, "t")],
             "still running after 1.5 s"),
            (["run", "--max-machine-seconds", "0.1", "--trace", os.path.join(self.d, "t"),
              "opening", "--marker"], "still running after 0.1 s"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                err = self.refused(args, words, RUNTIME)
                self.assertTrue(err.startswith("kx98 %s: " % args[0]), err)
        self.assertEqual(sorted(os.listdir(self.d)), ["blocker"])

    def test_png_dir_replaces_a_directory_of_files_only_with_force(self):
        frames = os.path.join(self.d, "frames")
        os.mkdir(frames)
        with open(os.path.join(frames, "mine.txt"), "w") as f:
            f.write("mine")
        gif = os.path.join(self.d, "a.gif")
        # What is on the disk refuses it, not the command line: a failure while running.
        self.refused(["record", gif, "--png-dir", frames], "is not empty (--force replaces it)",
                     RUNTIME)
        self.assertEqual(os.listdir(frames), ["mine.txt"])
        os.mkdir(os.path.join(frames, "sub"))
        self.refused(["record", gif, "--png-dir", frames, "--force"],
                     "holds sub, which is not a file", RUNTIME)
        os.rmdir(os.path.join(frames, "sub"))
        r = run(KX98, "record", gif, "--png-dir", frames, "--force", cwd=self.d)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = os.listdir(frames)
        self.assertNotIn("mine.txt", names)
        self.assertIn("frames.json", names)
        self.assertEqual(sorted(os.listdir(self.d)), ["a.gif", "blocker", "frames"])

    def test_an_existing_output_survives_a_refusal(self):
        gif = os.path.join(self.d, "keep.gif")
        with open(gif, "wb") as f:
            f.write(b"old")
        self.refused(["record", gif, "--lines", "21"], "--lines")
        with open(gif, "rb") as f:
            self.assertEqual(f.read(), b"old")


NO_DISPLAY = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
NO_DISPLAY["SDL_VIDEODRIVER"] = "x11"


class ExitStatuses(unittest.TestCase):
    """Each way each command ends: 0 done, 1 failed while running, 2 a refused command line,
    or the program's own status; every line on stderr names the command."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name
        self.blocker = os.path.join(self.d, "blocker")  # a file: nothing goes under it
        with open(self.blocker, "w") as f:
            f.write("x")
        os.mkdir(os.path.join(self.d, "frames"))
        with open(os.path.join(self.d, "frames", "mine.txt"), "w") as f:
            f.write("mine")
        # definit cannot replace a directory: it says so and exits 1.
        os.mkdir(os.path.join(self.d, "kx.def"))

    def tearDown(self):
        self.dir.cleanup()

    def test_each_way_each_command_ends(self):
        locked = os.path.join(self.blocker, "t.jsonl")
        gif, png = os.path.join(self.d, "a.gif"), os.path.join(self.d, "a.png")
        notice = b"[Kelmo Soft Works Logo] ver1.1\r\n"
        definit_failed = b"Kelmo Filer DEF file initalize...cannot write kx.def: Is a directory\r\n"
        cases = [
            # (executable and arguments, status, words of each stderr line or None for none,
            #  stdout or None for any, environment)
            ([KX98], USAGE, None, b"", None),
            ([KX98, "dance"], USAGE, ["kx98: unknown command 'dance'"], b"", None),
            ([KX98, "play", "--stats=yes"], USAGE, ["kx98 play: --stats takes no value"], b"", None),
            ([KX98, "play", "--trace", locked], RUNTIME, ["kx98 play: cannot write"], b"", None),
            ([KX98, "play"], RUNTIME, ["kx98 play: "], b"", NO_DISPLAY),
            ([KX98, "record", gif, "--once=yes"], USAGE, ["kx98 record: --once takes no value"],
             b"", None),
            ([KX98, "record", gif, "--trace", gif], USAGE,
             ["kx98 record: OUT.gif and --trace are the same file"], b"", None),
            ([KX98, "record", gif, "--png-dir", os.path.join(self.d, "frames")], RUNTIME,
             ["kx98 record: cannot write %s: it is not empty" % os.path.join(self.d, "frames")],
             b"", None),
            ([KX98, "record", gif, "--op-cost-us", "100000", "--max-machine-seconds", "1"], RUNTIME,
             ["kx98 record: stopped opening"], b"", None),
            ([KX98, "record", gif], 0, ["kx98 record: wrote " + gif], b"", None),
            ([KX98, "shot", png], USAGE, ["kx98 shot: missing --at"], b"", None),
            ([KX98, "shot", os.path.join(self.blocker, "a.png"), "--at", "1"], RUNTIME,
             ["kx98 shot: cannot write"], b"", None),
            ([KX98, "shot", png, "--at", "1"], 0, [], b"", None),
            ([KX98, "run", "kx"], USAGE, ["kx98 run: unknown program 'kx'"], b"", None),
            ([KX98, "run", "--scale", "17", "opening"], USAGE, ["kx98 run: --scale"], b"", None),
            ([KX98, "run", "opening", "☃"], USAGE, ["kx98 run: argument 1"], b"", None),
            ([KX98, "run", "--trace", locked, "opening"], RUNTIME, ["kx98 run: cannot write"], b"",
             None),
            ([KX98, "run", "--max-machine-seconds", "0.5", "opening", "--marker"], RUNTIME,
             ["kx98 run: stopped opening"], b"", None),
            ([KX98, "run", "--realtime", "--max-machine-seconds", "0.5", "opening", "--marker"],
             RUNTIME, ["kx98 run: stopped opening"], b"", None),
            ([KX98, "run", "--window", "opening"], RUNTIME, ["kx98 run: "], b"", NO_DISPLAY),
            ([KX98, "run", "opening"], 0, [], notice, None),
            # definit's own failure: its own bytes on the console, its line on stderr named.
            ([KX98, "run", "definit"], 1, ["kx98 run: cannot write kx.def: Is a directory"],
             definit_failed, None),
            ([KX98, "marker", "-r"], USAGE, ["kx98 marker: unknown option -r"], b"", None),
            ([KX98, "marker"], 0, [], MARKER.encode() + b"\n", None),
            ([OPENING, "☃"], USAGE, ["kx98-opening: argument 1"], b"", None),
            ([OPENING], 0, [], notice, NO_DISPLAY),
            ([DEFINIT], 1, ["kx98-definit: cannot write kx.def: Is a directory"], definit_failed, None),
        ]
        for args, status, lines, stdout, env in cases:
            with self.subTest(args=args[1:], program=os.path.basename(args[0])):
                r = run(*args, cwd=self.d, env=env)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, status, err)
                if stdout is not None:
                    self.assertEqual(r.stdout, stdout)
                if lines is None:
                    self.assertTrue(err.startswith("usage: kx98 "), err)
                    continue
                got = err.splitlines()
                self.assertEqual(len(got), len(lines), err)
                for line, words in zip(got, lines):
                    self.assertTrue(line.startswith(words.split(": ")[0] + ": "), line)
                    self.assertIn(words, line)
        self.assertEqual(sorted(os.listdir(self.d)),
                         ["a.gif", "a.png", "blocker", "frames", "kx.def"])

    def test_own_options_after_the_program_are_warned_of(self):
        trace = os.path.join(self.d, "t.jsonl")
        warning = ("kx98 run: warning: %s after PROGRAM goes to the program; put kx98's options "
                   "before PROGRAM")
        cases = [
            (["opening", "--marker", "--trace", trace, "--key-at", "1"],
             [warning % "--trace", warning % "--key-at"]),
            (["opening", "x", "--window=yes"], [warning % "--window"]),
            (["opening", "--tracer", "-t", "--marker"], []),
            # -- before PROGRAM: what follows is the program's, and meant to be.
            (["--", "opening", "--trace", trace], []),
            (["--lines", "20", "--", "opening", "--marker", "--trace", trace], []),
        ]
        for args, lines in cases:
            with self.subTest(args=args):
                r = run(KX98, "run", *args, cwd=self.d)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.decode().splitlines(), lines)
                # The program got them: the options after it did not reach kx98.
                self.assertFalse(os.path.exists(trace))
                program = args.index("opening")
                played = args[program + 1:program + 2] == ["--marker"]
                self.assertEqual(r.stdout, b"" if played else b"[Kelmo Soft Works Logo] ver1.1\r\n")


def default_signals():
    # A test runner started in the background may hand its children SIGINT ignored; the
    # user at a terminal never does.
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


class Signals(unittest.TestCase):
    """A run stopped by a signal dies of it and leaves no half-written output behind."""

    def test_signal_mid_run_removes_the_unfinished_trace(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig), tempfile.TemporaryDirectory() as d:
                trace = os.path.join(d, "t.jsonl")
                proc = subprocess.Popen([KX98, "run", "--realtime", "--trace", trace, "opening",
                                         "--marker"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, preexec_fn=default_signals)
                try:
                    # Real time: the animation lasts seconds. Wait for the trace to be under way.
                    deadline = time.time() + 30
                    while not os.listdir(d) and time.time() < deadline:
                        time.sleep(0.05)
                    self.assertTrue(os.listdir(d), "no trace started")
                    self.assertIsNone(proc.poll(), "the run ended before the signal")
                    proc.send_signal(sig)
                    self.assertEqual(proc.wait(timeout=30), -sig, proc.stderr.read())
                finally:
                    if proc.poll() is None:
                        proc.kill()
                    proc.communicate()
                self.assertEqual(os.listdir(d), [])


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


class StandardOutput(unittest.TestCase):
    """A standard output that does not take every byte fails the command, whatever printed
    them: one line naming the command and why, status 1."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name
        self.assertEqual(run(KX98, "run", "definit", cwd=self.d).returncode, 0)
        # The same bytes as kx.def, under a name that definit does not write.
        os.rename(os.path.join(self.d, "kx.def"), os.path.join(self.d, "a.def"))

    def tearDown(self):
        self.dir.cleanup()

    def commands(self):
        cases = [([KX98, arg], "kx98") for arg in ("--help", "-h", "--version")]
        cases += [([KX98, "help"], "kx98 help"), ([KX98, "help", "record"], "kx98 help")]
        cases += [([KX98, sub, "--help"], "kx98 " + sub)
                  for sub in ("play", "record", "shot", "run", "marker", "def")]
        cases += [
            ([KX98, "def", "show", "a.def"], "kx98 def"),
            ([KX98, "def", "show", "--json", "a.def"], "kx98 def"),
            ([KX98, "marker"], "kx98 marker"),
            ([KX98, "marker", "--raw"], "kx98 marker"),
            ([KX98, "run", "opening"], "kx98 run"),
            ([KX98, "run", "definit"], "kx98 run"),
            ([KX98, "record", "-"], "kx98 record"),
            ([KX98, "shot", "-", "--at", "1"], "kx98 shot"),
            ([OPENING], "kx98-opening"),
            ([DEFINIT], "kx98-definit"),
        ]
        for exe, name in ((OPENING, "kx98-opening"), (DEFINIT, "kx98-definit")):
            cases += [([exe, arg], name) for arg in ("--help", "-h", "--version")]
        return cases

    def check(self, args, who, stdout, reason, preexec_fn=None):
        r = subprocess.run(args, stdout=stdout, stderr=subprocess.PIPE, cwd=self.d,
                           env=NO_DISPLAY, preexec_fn=preexec_fn, timeout=60)
        self.assertEqual(r.returncode, RUNTIME, r.stderr)
        self.assertEqual(r.stderr.decode(), "%s: cannot write standard output: %s\n" % (who, reason))
        self.assertEqual(sorted(n for n in os.listdir(self.d) if n != "kx.def"), ["a.def"])

    def test_a_full_disk(self):
        for args, who in self.commands():
            with self.subTest(args=args[1:], program=os.path.basename(args[0])):
                with open("/dev/full", "wb") as full:
                    self.check(args, who, full, "No space left on device")

    def test_a_closed_pipe_with_sigpipe_ignored(self):
        for args, who in self.commands():
            with self.subTest(args=args[1:], program=os.path.basename(args[0])):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    self.check(args, who, write_end, "Broken pipe", ignore_sigpipe)
                finally:
                    os.close(write_end)

    def test_a_closed_pipe_kills_with_sigpipe_and_leaves_no_temporary(self):
        for args in ([KX98, "--help"], [KX98, "run", "--trace", "t.jsonl", "opening"],
                     [KX98, "record", "-", "--trace", "t.jsonl"]):
            with self.subTest(args=args[1:]):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    r = subprocess.run(args, stdout=write_end, stderr=subprocess.PIPE,
                                       cwd=self.d, timeout=60)
                finally:
                    os.close(write_end)
                self.assertEqual(r.returncode, -signal.SIGPIPE, r.stderr)
                self.assertEqual([n for n in os.listdir(self.d) if ".tmp" in n], [])
                if args[1] == "run":
                    self.assertEqual(os.listdir(self.d), ["a.def"])
                if args[1] == "record":
                    # The recording never went out whole, so the trace was not put in place.
                    self.assertNotIn("t.jsonl", os.listdir(self.d))


class Commands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def test_marker(self):
        r = run(KX98, "marker")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode(), MARKER + "\n")
        raw = run(KX98, "marker", "--raw").stdout
        self.assertEqual(len(raw), 42)
        self.assertEqual(raw.decode("cp932"), MARKER)
        # The marker is the whole output: one that cannot be written is a failure.
        if os.path.exists("/dev/full"):
            for args in ([], ["--raw"]):
                with self.subTest(args=args), open("/dev/full", "wb") as full:
                    r = subprocess.run([KX98, "marker", *args], stdout=full, stderr=subprocess.PIPE,
                                       timeout=60)
                    self.assertEqual(r.returncode, RUNTIME)
                    self.assertEqual(r.stderr.decode().count("\n"), 1, r.stderr)
                    self.assertIn("cannot write standard output", r.stderr.decode())

    def test_help_and_version(self):
        for sub in ("play", "record", "shot", "run", "marker", "def"):
            with self.subTest(sub):
                r = run(KX98, sub, "--help")
                self.assertEqual((r.returncode, r.stderr), (0, b""), sub)
                self.assertIn(b"usage: kx98 " + sub.encode(), r.stdout)
                # kx98 help SUB is the same help.
                h = run(KX98, "help", sub)
                self.assertEqual((h.returncode, h.stdout, h.stderr), (0, r.stdout, b""))
        usage = run(KX98, "--help").stdout
        self.assertTrue(usage.startswith(b"usage: kx98 COMMAND"), usage)
        for args in (["help"], ["help", "help"], ["help", "--help"]):
            h = run(KX98, *args)
            self.assertEqual((h.returncode, h.stdout, h.stderr), (0, usage, b""), args)
        self.assertEqual(run(KX98).returncode, 2)

    def test_every_help_fits_80_columns_in_english_and_japanese(self):
        """Every help, and the usage a command line without a command gets, fits a terminal 80
        columns wide, in Japanese too, where a wide character takes two columns."""
        helps = [([KX98, "--help"], "stdout"), ([KX98], "stderr"), ([OPENING, "--help"], "stdout"),
                 ([DEFINIT, "--help"], "stdout")]
        helps += [([KX98, sub, "--help"], "stdout")
                  for sub in ("play", "record", "shot", "run", "marker", "def")]
        plain = {k: v for k, v in os.environ.items()
                 if k not in ("LANGUAGE", "LANG", "LC_ALL", "LC_MESSAGES", "LC_CTYPE")}
        languages = [(dict(plain, LC_ALL="C"), "usage: "),
                     (dict(plain, LANGUAGE="ja", LANG="ja_JP.UTF-8"), "使い方: ")]

        def columns(line):
            return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)

        for env, usage in languages:
            for args, stream in helps:
                with self.subTest(language=usage, program=os.path.basename(args[0]),
                                  args=args[1:]):
                    text = getattr(run(*args, env=env), stream).decode()
                    # In the language asked for: a missing locale or catalogue fails here.
                    self.assertTrue(text.startswith(usage), text[:80])
                    wide = [(columns(line), line) for line in text.splitlines()
                            if columns(line) > 80]
                    self.assertEqual(wide, [])

    def test_help_of_an_unknown_command_is_refused(self):
        cases = [(["help", "frob"], "kx98 help: no command 'frob' (the commands: play, record, "
                  "shot, run, marker, def)\n"),
                 (["help", "record", "shot"], "kx98 help: unexpected argument 'shot' (usage: "
                  "kx98 help [COMMAND])\n")]
        for args, err in cases:
            with self.subTest(args):
                r = run(KX98, *args)
                self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (USAGE, b"", err))

    def test_version_names_the_copyright_and_licence_of_the_package(self):
        # The holder and the licence are those packaging/copyright gives every file but the
        # glyph table, whose own licence is named too.
        with open(os.path.join(ROOT, "packaging", "copyright")) as f:
            main = f.read().split("\n\n")[1]
        holder = re.search(r"^Copyright: (.+)$", main, re.M).group(1)
        self.assertEqual(re.search(r"^License: (.+)$", main, re.M).group(1), "Expat")
        lines = run(KX98, "--version").stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^kx98 \d+\.\d+\.\d+$")
        self.assertEqual(lines[1], "Copyright (C) " + holder)
        self.assertRegex(lines[2], r"^License MIT \(Expat\)")
        self.assertIn("GNU Unifont, under the GNU GPL version 2 or later", " ".join(lines[2:]))

    def test_standalone_programs_answer_help_and_version_and_write_nothing(self):
        version = run(KX98, "--version").stdout
        completed = b"Kelmo Filer DEF file initalize...Completed!   Kelmo Soft Works \r\n"
        for exe, name in ((DEFINIT, "kx98-definit"), (OPENING, "kx98-opening")):
            # Only the first argument is looked at: what follows it does not matter.
            for args in (["--help"], ["-h"], ["--help", "x"], ["-h", "--version"], ["--version"]):
                with self.subTest(program=name, args=args):
                    r = run(exe, *args, cwd=self.d, env=NO_DISPLAY)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    if args[0] == "--version":
                        # The program named first, as the package's (GNU style), then kx98's.
                        first, rest = version.split(b"\n", 1)
                        self.assertEqual(r.stdout, first.replace(
                            b"kx98", name.encode() + b" (kx98)", 1) + b"\n" + rest)
                    else:
                        self.assertTrue(r.stdout.startswith(b"usage: " + name.encode()), r.stdout)
                        self.assertIn(b"man " + name.encode(), r.stdout)
                    self.assertEqual(os.listdir(self.d), [])
        # Anywhere else they are the programs' own arguments, as they always were.
        cases = [
            ([DEFINIT, "x", "--help"], completed, b""),
            ([KX98, "run", "definit", "--help"], completed,
             b"kx98 run: warning: --help after PROGRAM goes to the program; put kx98's options "
             b"before PROGRAM\n"),
            ([OPENING, "x", "--help"], b"[Kelmo Soft Works Logo] ver1.1\r\n", b""),
            ([KX98, "run", "--", "opening", "--version"], b"[Kelmo Soft Works Logo] ver1.1\r\n",
             b""),
        ]
        for args, stdout, stderr in cases:
            with self.subTest(args=args):
                r = run(*args, cwd=self.d, env=NO_DISPLAY)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, stdout, stderr))
        self.assertEqual(os.listdir(self.d), ["kx.def"])

    def test_run_without_marker_prints_the_notice(self):
        for args in ([], ["hello"], [MARKER + "x"], ["x", "--marker"]):
            with self.subTest(args=args):
                r = run(KX98, "run", "opening", *args)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout, b"[Kelmo Soft Works Logo] ver1.1\r\n")

    def test_run_with_marker_plays_and_ends_as_the_trace_shows(self):
        trace = os.path.join(self.d, "t.jsonl")
        for marker in ("--marker", MARKER):
            with self.subTest(marker=marker):
                r = run(KX98, "run", "--trace", trace, "--key-at", "3", "opening", marker)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, b"")
                with open(trace) as f:
                    events = [json.loads(line) for line in f]
                ops = [e["op"] for e in events]
                self.assertIn("fade_from_white", ops)
                self.assertIn("fade_to_black", ops)
                self.assertEqual(ops[-1], "bios_flag_unmark")
                # The key at 3 s ends the animation soon after.
                fade_out = next(e for e in events if e["op"] == "fade_to_black")
                self.assertGreater(fade_out["t"], 3_000_000)
                self.assertLess(fade_out["t"], 3_500_000)

    def test_run_definit_writes_kx_def_here(self):
        r = run(KX98, "run", "definit", "ignored", cwd=self.d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"Kelmo Filer DEF file initalize...Completed!   Kelmo Soft Works \r\n")
        self.assertEqual(os.path.getsize(os.path.join(self.d, "kx.def")), 4076)
        r2 = run(DEFINIT, cwd=self.d)
        self.assertEqual(r2.returncode, 0)
        self.assertEqual(r2.stdout, r.stdout)

    def test_shot_is_a_png_of_the_screen(self):
        png = os.path.join(self.d, "s.png")
        r = run(KX98, "shot", png, "--at", "5")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (640, 400))
        self.assertEqual(sorted(os.listdir(self.d)), ["s.png"])

    def test_several_times_are_the_single_shots_named_by_their_time(self):
        # Out of order, one of them after the program's end and one at power-on; the key
        # presses repeat as ever.
        keys = ["--key-at", "4", "--key-at", "4.5"]
        r = run(KX98, "shot", "s.png", "--at", "2.5,11", "--at", "0", "--at", "5.0175", *keys,
                cwd=self.d)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = ["s-2.500s.png", "s-11.000s.png", "s-0.000s.png", "s-5.0175s.png"]
        self.assertEqual(sorted(os.listdir(self.d)), sorted(names))
        for name, at in zip(names, ["2.5", "11", "0", "5.0175"]):
            single = os.path.join(self.d, "single", name)
            os.makedirs(os.path.dirname(single), exist_ok=True)
            r = run(KX98, "shot", single, "--at", at, *keys)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(self.d, name), "rb") as a, open(single, "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

    def test_several_shots_appear_together_or_not_at_all(self):
        # The second one's name is taken by a directory: neither is written.
        os.mkdir(os.path.join(self.d, "s-2.000s.png"))
        r = run(KX98, "shot", "s.png", "--at", "1,2", cwd=self.d)
        self.assertEqual(r.returncode, 1)
        self.assertIn("s-2.000s.png", r.stderr.decode())
        self.assertEqual(os.listdir(self.d), ["s-2.000s.png"])

    def test_a_scaled_shot_is_the_shot_in_blocks(self):
        for args in (["a.png", "--at", "5"], ["b.png", "--at", "5", "--scale", "3"]):
            r = run(KX98, "shot", *args, cwd=self.d)
            self.assertEqual(r.returncode, 0, r.stderr)
        with Image.open(os.path.join(self.d, "a.png")) as a, \
                Image.open(os.path.join(self.d, "b.png")) as b:
            self.assertEqual(b.size, (1920, 1200))
            blocks = a.convert("RGB").resize(b.size, Image.NEAREST)
            self.assertIsNone(ImageChops.difference(blocks, b.convert("RGB")).getbbox())

    def test_a_shot_ends_the_run_unless_its_trace_needs_the_rest(self):
        # The program runs to 8.9 s. Without a trace the run ends with the last shot, so a
        # limit after it stops nothing, even one the shot's next retrace passes.
        base = run(KX98, "shot", "base.png", "--at", "1,2", cwd=self.d)
        self.assertEqual(base.returncode, 0, base.stderr)
        for limit in ("2", "2.001", "8"):
            with self.subTest(limit=limit):
                r = run(KX98, "shot", "s.png", "--at", "1,2", "--max-machine-seconds", limit,
                        cwd=self.d)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                for at in ("1.000", "2.000"):
                    with open(os.path.join(self.d, "s-%ss.png" % at), "rb") as a, \
                            open(os.path.join(self.d, "base-%ss.png" % at), "rb") as b:
                        self.assertEqual(a.read(), b.read(), at)
        # A trace is of the whole run: the limit stops it, and nothing is written.
        r = run(KX98, "shot", "t.png", "--at", "1", "--max-machine-seconds", "8", "--trace",
                "t.jsonl", cwd=self.d)
        self.assertEqual(r.returncode, RUNTIME)
        self.assertIn("still running after 8 s", r.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.d, "t.png")))
        r = run(KX98, "shot", "t.png", "--at", "1", "--trace", "t.jsonl", cwd=self.d)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.d, "t.jsonl"), "rb") as f:
            self.assertEqual(json.loads(f.read().splitlines()[-1])["op"], "bios_flag_unmark")

    def test_headless_commands_do_not_load_sdl_chafa_or_webp(self):
        # The dynamic loader names every library it loads; only a window needs SDL, only the
        # terminal player chafa, only a WebP libwebp.
        env = dict(os.environ, LD_DEBUG="files")
        cases = [("shot", "shot", os.path.join(self.d, "s.png"), "--at", "1"),
                 ("record", "record", os.path.join(self.d, "r.gif")),
                 ("run", "run", "opening", "--marker"),
                 ("marker", "marker"),
                 ("def", "def", "--help")]
        for name, *args in cases:
            with self.subTest(name):
                r = run(KX98, *args, cwd=self.d, env=env)
                self.assertEqual(r.returncode, 0, r.stderr[-2000:])
                self.assertTrue(b"file=" in r.stderr, "LD_DEBUG had no effect")
                self.assertFalse(b"libSDL2" in r.stderr, "%s loaded SDL" % name)
                self.assertFalse(b"libchafa" in r.stderr, "%s loaded chafa" % name)
                self.assertFalse(b"libwebp" in r.stderr, "%s loaded libwebp" % name)

    def test_standalone_opening_without_a_display(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["SDL_VIDEODRIVER"] = "x11"
        r = run(OPENING, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"[Kelmo Soft Works Logo] ver1.1\r\n")

    def test_no_display_is_said_in_kx98s_words_alone(self):
        # SDL choosing for itself tries Wayland too, whose library would say on its own why it
        # found no display (no XDG_RUNTIME_DIR) ahead of kx98's line.
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER")}
        no_display = ": no display (set DISPLAY or use kx98 record/shot/run)\n"
        for args, name, extra in (([KX98, "play"], "kx98 play", {}),
                                  ([KX98, "run", "--window", "opening"], "kx98 run", {}),
                                  ([OPENING], "kx98-opening", {"KX98_WINDOW": "1"})):
            with self.subTest(name):
                r = run(*args, cwd=self.d, env=dict(env, **extra))
                self.assertEqual(r.returncode, RUNTIME)
                self.assertEqual(r.stderr.decode(), name + no_display)


class RealTime(unittest.TestCase):
    """kx98 run --realtime: the virtual run, paced by the wall clock."""

    def test_realtime_run_is_the_virtual_one_taking_its_machine_time(self):
        # Each drawing operation costs 1 ms of machine time: the run takes 2.98 s of it, where
        # a run that ignored the cost would be over in well under two.
        with tempfile.TemporaryDirectory() as d:
            args = ["--op-cost-us", "1000", "--key-at", "0.3"]
            virtual, real = os.path.join(d, "v.jsonl"), os.path.join(d, "r.jsonl")
            v = run(KX98, "run", "--trace", virtual, *args, "opening", "--marker")
            self.assertEqual(v.returncode, 0, v.stderr)
            t = time.monotonic()
            r = run(KX98, "run", "--realtime", "--trace", real, *args, "opening", "--marker")
            wall = time.monotonic() - t
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, v.stdout)
            with open(virtual) as f:
                want = f.read()
            with open(real) as f:
                self.assertEqual(f.read(), want, "the real-time run did otherwise")
            machine = json.loads(want.splitlines()[-1])["t"] / 1e6
            self.assertGreater(machine, 2.5)
            # Never ahead of the wall clock; behind it by no more than a start and a loaded host.
            self.assertGreaterEqual(wall, machine)
            self.assertLess(wall, machine + 0.75)


class Locale(unittest.TestCase):
    """A user's locale changes no output and no reading of a command line: a German one, with
    its decimal comma and its translated messages, gives the C locale's bytes."""

    def test_a_german_locale_changes_nothing(self):
        with tempfile.TemporaryDirectory() as top:
            # Made here, so that the test does not depend on the locales the system has built.
            locales = os.path.join(top, "locales")
            os.mkdir(locales)
            subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                            os.path.join(locales, "de_DE.UTF-8")], check=True, capture_output=True)
            german = dict(os.environ, LOCPATH=locales, LC_ALL="de_DE.UTF-8", LANGUAGE="de")
            probe = subprocess.run([sys.executable, "-c", "import locale; locale.setlocale("
                                    "locale.LC_ALL, ''); print(locale.localeconv()"
                                    "['decimal_point'])"], env=german, capture_output=True,
                                   text=True, check=True)
            self.assertEqual(probe.stdout, ",\n", "the German locale did not take")
            c = dict(os.environ, LC_ALL="C")
            cases = [["record", "--key-at", "0.5", "r.gif"],
                     ["record", "--key-at", "0,5", "r.gif"],
                     ["shot", "--at", "1.25", "s.png"],
                     ["run", "--max-machine-seconds", "0.5", "opening", "--marker"],
                     ["run", "--trace", os.path.join(top, "none", "t.jsonl"), "opening"],
                     ["run", "definit"],
                     ["def", "show", "kx.def"],
                     ["run", "opening", "--marker", "ケルモ"]]
            for args in cases:
                with self.subTest(" ".join(args)):
                    outs = []
                    for env in (c, german):
                        with tempfile.TemporaryDirectory(dir=top) as d:
                            if args[0] == "def":
                                self.assertEqual(run(KX98, "run", "definit", cwd=d).returncode, 0)
                            r = run(KX98, *args, cwd=d, env=env)
                            files = {}
                            for name in sorted(os.listdir(d)):
                                with open(os.path.join(d, name), "rb") as f:
                                    files[name] = f.read()
                            outs.append((r.returncode, r.stdout, r.stderr, files))
                    self.assertEqual(outs[1], outs[0])


if __name__ == "__main__":
    KX98, OPENING, DEFINIT = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
