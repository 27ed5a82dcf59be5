#!/usr/bin/python3
"""Every output of kx98 keeps one contract: a read-only target is refused and kept; several
outputs of one command are all complete before any is put in place, and a failure while they
are put in place names those already replaced; a frame dump replaced with --force survives a
signal at the moment it has stepped aside. Faults come from strace, which must be there.

usage: outputs_test.py KX98 DEFINIT
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

KX98 = DEFINIT = None
STRACE = shutil.which("strace")
TEMPORARY = re.compile(r"\.tmp[A-Za-z0-9]{6}$")
SHORT = ["--key-at", "0.5"]  # the logo ended early: a short run with every kind of output


def default_signals():
    # The runs must not inherit an ignored SIGINT or SIGTERM from whoever started the test.
    for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGPIPE):
        signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


def traced_env():
    # LeakSanitizer cannot work under ptrace, and a sanitized build would fail every traced run.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


def run(args, cwd, strace=None):
    cmd = list(args)
    if strace is not None:
        cmd = [STRACE, "-f", "-o", "/dev/null"] + strace + ["--"] + cmd
    return subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=120,
                          preexec_fn=default_signals, env=traced_env() if strace else None)


def snapshot(path):
    """What a test compares: a file's bytes, or a directory's names and bytes."""
    if os.path.isdir(path):
        return {n: snapshot(os.path.join(path, n)) for n in sorted(os.listdir(path))}
    with open(path, "rb") as f:
        return f.read()


def temporaries(d):
    return [n for n in os.listdir(d) if TEMPORARY.search(n)]


class Outputs(unittest.TestCase):
    def setUp(self):
        self.assertIsNotNone(STRACE, "strace is missing (Debian package strace)")
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name

    def tearDown(self):
        for root, dirs, _ in os.walk(self.d):
            for n in dirs:
                os.chmod(os.path.join(root, n), 0o755)
        self.tmp.cleanup()

    def at(self, name):
        return os.path.join(self.d, name)

    def earlier(self, name, directory=False):
        """An earlier output at name: a file, or a frame dump of two files."""
        if directory:
            os.mkdir(self.at(name))
            for n in ("frames.json", "frame-0000.png"):
                with open(self.at(name + "/" + n), "wb") as f:
                    f.write(b"earlier " + n.encode())
        else:
            with open(self.at(name), "wb") as f:
                f.write(b"earlier")

    def test_a_read_only_target_is_refused_by_every_output(self):
        with open(self.at("in.json"), "w") as f:
            f.write("{}")
        cases = [
            ("record", [KX98, "record", "o.gif", "--once"] + SHORT, "o.gif", False),
            ("record --png-dir", [KX98, "record", "o.gif", "--png-dir", "frames", "--force"] + SHORT,
             "frames", True),
            ("shot", [KX98, "shot", "o.png", "--at", "1"], "o.png", False),
            ("--trace", [KX98, "run", "--trace", "t.jsonl", "opening"] + [], "t.jsonl", False),
            ("def build", [KX98, "def", "build", "in.json", "-o", "kx.def"], "kx.def", False),
            ("def set", [KX98, "def", "set", "kx.def", "tail.0", "1"], "kx.def", False),
            ("definit", [DEFINIT], "kx.def", False),
        ]
        for name, args, target, directory in cases:
            with self.subTest(name):
                for n in os.listdir(self.d):
                    if n != "in.json":
                        shutil.rmtree(self.at(n)) if os.path.isdir(self.at(n)) else os.remove(self.at(n))
                if name == "def set":
                    self.assertEqual(run([DEFINIT], self.d).returncode, 0)
                else:
                    self.earlier(target, directory)
                os.chmod(self.at(target), 0o555 if directory else 0o444)
                before = snapshot(self.at(target))
                r = run(args, self.d)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                self.assertIn("cannot write " + target + ": Permission denied", err)
                self.assertEqual(snapshot(self.at(target)), before)
                self.assertEqual(temporaries(self.d), [])

    def test_outputs_are_put_in_place_last_and_a_late_failure_names_those_replaced(self):
        # The renames of a clean run, in order: the last three put the outputs in place (the
        # frames' own renames are inside the dump's temporary directory).
        args = [KX98, "record", "o.gif", "--png-dir", "frames", "--trace", "t.jsonl"] + SHORT
        traced = subprocess.run([STRACE, "-f", "-qq", "-e", "trace=rename,renameat,renameat2",
                                 "-o", self.at("renames")] + args, cwd=self.d,
                                capture_output=True, preexec_fn=default_signals,
                                env=traced_env())
        self.assertEqual(traced.returncode, 0, traced.stderr)
        with open(self.at("renames")) as f:
            renames = [l for l in f if "rename(" in l]
        shutil.rmtree(self.at("frames"))
        os.remove(self.at("renames"))
        placed = [re.search(r'rename\("[^"]*", "([^"]*)"\)', l).group(1) for l in renames[-3:]]
        self.assertEqual(placed, ["t.jsonl", "frames", "o.gif"], renames[-4:])
        cases = [
            # (which of the three renames fails, what the message says was replaced)
            (1, None),
            (2, "(already replaced: t.jsonl)"),
            (3, "(already replaced: t.jsonl, frames)"),
        ]
        for k, replaced in cases:
            with self.subTest(failing=placed[k - 1]):
                for n in ("o.gif", "t.jsonl"):
                    self.earlier(n)
                if os.path.exists(self.at("frames")):
                    shutil.rmtree(self.at("frames"))
                when = len(renames) - 3 + k
                r = run(args, self.d, ["-e", "inject=rename:error=EIO:when=%d" % when])
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                self.assertIn("cannot write %s: Input/output error" % placed[k - 1], err)
                if replaced is None:
                    self.assertNotIn("replaced", err)
                else:
                    self.assertIn(replaced, err)
                # Those not named are as they were.
                for n in placed[k - 1:]:
                    if n == "frames":
                        self.assertFalse(os.path.exists(self.at(n)))
                    else:
                        self.assertEqual(snapshot(self.at(n)), b"earlier", n)
                self.assertEqual(temporaries(self.d), [])

    def test_a_signal_while_the_earlier_dump_is_aside_keeps_it(self):
        # No exchange of names: the earlier dump steps aside by a rename, and the signal comes
        # right after that rename, before the new dump is in.
        self.earlier("frames", directory=True)
        before = snapshot(self.at("frames"))
        args = [KX98, "record", "o.gif", "--png-dir", "frames", "--force"] + SHORT
        for sig in ("SIGTERM", "SIGINT", "SIGHUP"):
            with self.subTest(sig):
                r = run(args, self.d, ["-e", "inject=renameat2:error=EINVAL:when=1",
                                       "-e", "inject=rename:signal=%s:when=1" % sig])
                self.assertEqual(r.returncode, -getattr(signal, sig), r.stderr)
                self.assertEqual(snapshot(self.at("frames")), before)
                self.assertEqual(temporaries(self.d), [])
                self.assertFalse(os.path.exists(self.at("o.gif")))

    def test_a_failure_of_the_frame_dump_is_told_in_the_users_names(self):
        self.earlier("frames", directory=True)
        args = [KX98, "record", "o.gif", "--png-dir", "frames", "--force"] + SHORT
        cases = [
            # putting the directory in place
            (["-e", "inject=renameat2:error=EIO:when=1"], "cannot write frames: Input/output error"),
            # a frame's file
            (["-e", "inject=rename:error=ENOSPC:when=2"],
             "cannot write frames/frame-0001.png: No space left on device"),
        ]
        for strace, line in cases:
            with self.subTest(line):
                r = run(args, self.d, strace)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), "kx98 record: " + line + "\n")
                self.assertEqual(sorted(os.listdir(self.at("frames"))),
                                 ["frame-0000.png", "frames.json"])
                self.assertEqual(temporaries(self.d), [])

    def test_an_earlier_dump_that_will_not_go_is_reported(self):
        # rmdir of the earlier dump refused: the new dump is in place, the command exits 1 and
        # says where the earlier one was left.
        self.earlier("frames", directory=True)
        args = [KX98, "record", "o.gif", "--png-dir", "frames", "--force"] + SHORT
        r = run(args, self.d, ["-e", "inject=rmdir:error=EBUSY:when=1"])
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        self.assertRegex(err, r"cannot remove the earlier frames, now frames\.tmp\w{6}: "
                              r"Device or resource busy \(replaced: frames, o\.gif\)")
        self.assertNotEqual(snapshot(self.at("frames/frames.json")), b"earlier frames.json")
        self.assertIn("frames.ffconcat", os.listdir(self.at("frames")))


if __name__ == "__main__":
    KX98, DEFINIT = (os.path.abspath(p) for p in sys.argv[1:3])
    del sys.argv[1:3]
    unittest.main()
