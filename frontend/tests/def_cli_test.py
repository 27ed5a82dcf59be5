#!/usr/bin/python3
"""kx98 def as a user runs it: on the kx.def that `kx98 run definit` writes, its outputs, its
exit statuses and its refusals, which leave every file as it was.

usage: def_cli_test.py KX98
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

KX98 = None
SIZE = 4076


def run(*args, cwd=None, stdin=None):
    return subprocess.run([KX98, *args], cwd=cwd, input=stdin, capture_output=True, timeout=60)


class DefCommand(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name
        r = run("run", "definit", cwd=self.d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.kx = self.path("kx.def")
        self.default = self.read("kx.def")
        self.assertEqual(len(self.default), SIZE)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.d, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def damaged(self, name, at, data):
        b = bytearray(self.default)
        b[at:at + len(data)] = data
        return self.write(name, bytes(b))

    def ok(self, *args, status=0):
        r = run(*args, cwd=self.d)
        self.assertEqual(r.returncode, status, (args, r.stderr))
        self.assertEqual(r.stderr, b"", args)
        return r.stdout.decode()

    def refused(self, args, words, stdin=None, status=2):
        """One line on stderr naming kx98 def and why, the status, nothing on stdout."""
        r = run(*args, cwd=self.d, stdin=stdin)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, status, (args, err))
        self.assertTrue(err.startswith("kx98 def: "), (args, err))
        self.assertEqual(err.count("\n"), 1, (args, err))
        self.assertIn(words, err, args)
        self.assertEqual(r.stdout, b"", args)

    def test_show_lists_the_default_file(self):
        out = self.ok("def", "show", self.kx)
        self.assertTrue(out.startswith("ExtensionTable: 128 entries\n"), out[:80])
        self.assertIn("  group 8:  0 EXE  1 COM\n", out)
        self.assertIn("TailBytes:", out)
        doc = json.loads(self.ok("def", "show", self.kx, "--json"))
        self.assertEqual(doc["ext"][0], {"index": 0, "extension": "EXE", "group": 8})
        self.assertEqual(len(doc["ext"]), 128)
        self.assertEqual(len(doc["slot"]), 12)

    def test_check_passes_the_default_and_names_each_damage_at_its_offset(self):
        self.assertEqual(self.ok("def", "check", self.kx), "")
        cases = [
            # (what, offset, bytes put there, words of the line)
            ("lower-case extension", 1, b"e", "ext.0.extension): byte 65h 'e' is lower case"),
            ("text without a terminator", 1308, b"A" * 24, "(slot.0.text.0): no zero terminator"),
            ("invalid Shift_JIS", 1359, b"\x83\xff", "(slot.0.text.2): invalid Shift_JIS"),
        ]
        for what, at, data, words in cases:
            with self.subTest(what):
                bad = self.damaged("bad.def", at, data)
                out = self.ok("def", "check", bad, status=1)
                self.assertEqual(out.count("\n"), 1, out)
                self.assertTrue(out.startswith("offset %d: " % at), out)
                self.assertIn(words, out)
        # A file of the wrong size: one line, whatever else it lacks.
        for data, line in ((self.default[:4000], "offset 4000: the file is 4000 bytes, 76 short "
                            "of 4076; the fields from here on are missing"),
                           (b"", "offset 0: the file is empty (4076 bytes expected)"),
                           (self.default + b"\0", "offset 4076: the file is 4077 bytes, 1 more "
                            "than 4076")):
            with self.subTest(size=len(data)):
                sized = self.write("sized.def", data)
                self.assertEqual(self.ok("def", "check", sized, status=1), line + "\n")

    def test_diff_exits_0_for_the_same_and_1_with_each_changed_field(self):
        copy = self.write("copy.def", self.default)
        self.assertEqual(self.ok("def", "diff", self.kx, copy), "")
        changed = self.damaged("changed.def", 3, b"\x09")
        out = self.ok("def", "diff", self.kx, changed, status=1)
        self.assertEqual(out, "offset 3: ExtensionTable entry 0 group (ext.0.group): 8 -> 9\n")

    def test_build_from_show_json_gives_the_same_bytes(self):
        # A damaged text too, which the document carries in hex.
        self.damaged("d.def", 1359, b"\x83\xff\x01")
        files = {"default": self.default, "damaged": self.read("d.def")}
        for name, data in files.items():
            with self.subTest(name):
                src = self.write("src.def", data)
                doc = run("def", "show", src, "--json", cwd=self.d).stdout
                out = self.path("built.def")
                # Through standard input and starting from a base of zeros: every byte comes
                # from the document.
                zeros = self.write("zeros.def", bytes(SIZE))
                r = run("def", "build", "-", "-o", out, "--base", zeros, cwd=self.d, stdin=doc)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("built.def"), data)

    def test_set_replaces_the_file_whole_with_one_field_changed(self):
        # A reader that opened the file before keeps the old bytes whole: the new file is
        # renamed into place, never written over the old one.
        with open(self.kx, "rb") as before:
            self.assertEqual(self.ok("def", "set", self.kx, "ext.0", "BAT", "9"), "")
            self.assertEqual(before.read(), self.default)
        after = self.read("kx.def")
        self.assertEqual(len(after), SIZE)
        self.assertEqual(after[:4], b"BAT\x09")
        self.assertEqual(after[4:], self.default[4:])
        self.assertEqual(sorted(os.listdir(self.d)), ["kx.def"])

    def test_paths_are_those_set_takes(self):
        paths = self.ok("def", "paths").splitlines()
        self.assertEqual(len(paths), len(set(paths)))
        for path in ("ext.0", "ext.127.group", "pair.7.second", "slot.0.pair",
                     "slot.11.pair.first", "slot.11.area.63", "slot.11.text.8", "tail.127"):
            self.assertIn(path, paths)
        for path in ("ext.128", "slot.12.a", "slot.0.area.64", "slot.0.text.9", "tail.128",
                     "slot.0.text"):
            self.assertNotIn(path, paths)
        # One path of each shape, set with a value of its kind.
        shapes = {}
        for path in paths:
            shapes.setdefault(re.sub(r"\d+", "N", path), path)
        values = {"ext.N": ["BAT", "1"], "ext.N.extension": ["BAT"], "slot.N.text.N": ["x"],
                  "pair.N": ["1", "2"], "slot.N.pair": ["-1", "2"]}
        self.assertEqual(sorted(shapes), [
            "ext.N", "ext.N.extension", "ext.N.group", "pair.N", "pair.N.first", "pair.N.second",
            "slot.N.a", "slot.N.area.N", "slot.N.b", "slot.N.c", "slot.N.pair",
            "slot.N.pair.first", "slot.N.pair.second", "slot.N.text.N", "tail.N"])
        for shape, path in shapes.items():
            with self.subTest(path):
                self.assertEqual(self.ok("def", "set", self.kx, path, *values.get(shape, ["1"])),
                                 "")
        self.refused(["def", "paths", "ext"], "unexpected argument 'ext'")

    def test_refused_edits_leave_the_target_untouched(self):
        target = self.write("target.def", b"precious")
        cases = [
            ("not JSON", ["def", "build", "-", "-o", target], b'{"ext": [', "not JSON"),
            ("number overflow", ["def", "build", "-", "-o", target], b'{"tail": [1e999]}',
             "number overflow"),
            ("bad value", ["def", "build", "-", "-o", target],
             b'{"ext": [{"index": 1, "group": 256}]}', "ext.1.group: 256 is not"),
            ("short base", ["def", "build", "-", "-o", target, "--base", target], b"{}",
             "is 8 bytes, not 4076"),
        ]
        for what, args, stdin, words in cases:
            with self.subTest(what):
                # The document or the base is at fault, not the command line: status 1.
                self.refused(args, words, stdin=stdin, status=1)
                self.assertEqual(self.read("target.def"), b"precious")
        for args, words in [
            (["set", self.kx, "ext.0.group", "300"], "'300' is not a whole number from 0 to 255"),
            (["set", self.kx, "slot.0.text.0", "😀"], "has no Shift_JIS code"),
            (["set", self.kx, "ext.0.extension", "exe"], "is lower case"),
        ]:
            with self.subTest(args[2:]):
                self.refused(["def"] + args, words)
                self.assertEqual(self.read("kx.def"), self.default)
        self.assertEqual(sorted(os.listdir(self.d)), ["kx.def", "target.def"])

    def test_edits_refuse_what_is_not_a_regular_file_without_waiting(self):
        """set (and build on its own --base) read the file they replace: a named pipe, with a
        writer or without, a device, a directory or a link is refused at once, untouched."""
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        os.symlink("kx.def", self.path("link"))
        os.mkdir(self.path("dir"))
        doc = b'{"tail": [7]}'
        cases = [
            (["set", fifo, "tail.0", "1"], "cannot edit %s: it is a named pipe" % fifo),
            (["build", "-", "-o", fifo, "--base", fifo], "it is a named pipe"),
            (["set", self.path("link"), "tail.0", "1"], "it is a symbolic link"),
            (["set", self.path("dir"), "tail.0", "1"], "it is a directory"),
            (["set", "/dev/null", "tail.0", "1"], "it is a character device"),
        ]
        for args, words in cases:
            with self.subTest(args):
                self.refused(["def"] + args, words, stdin=doc, status=1)
        # A writer waiting on the pipe does not make it a file to edit.
        writer = subprocess.Popen(["sh", "-c", 'printf x > "$1"', "sh", fifo])
        try:
            self.refused(["def", "set", fifo, "tail.0", "1"], "it is a named pipe", status=1)
            self.assertIsNone(writer.poll(), "the pipe was opened for reading")
        finally:
            writer.kill()
            writer.wait()
        self.assertEqual(self.read("kx.def"), self.default)
        self.assertEqual(sorted(os.listdir(self.d)), ["dir", "fifo", "kx.def", "link"])
        self.refused(["def", "set", "-", "tail.0", "1"], "FILE cannot be - (standard input)",
                     stdin=self.default)

    def test_edits_at_once_each_land(self):
        """Edits of one file at the same time are taken one after the other: every one of
        them is in the file at the end, and nothing is left beside it."""
        procs = []
        for i in range(48):
            if i % 4 == 3:
                # build on the file itself is an edit too.
                doc = json.dumps({"slot": [{"index": i // 4, "a": i}]}).encode()
                args = ["def", "build", "-", "-o", self.kx, "--base", self.kx]
            else:
                doc, args = None, ["def", "set", self.kx, "tail.%d" % i, str(200 + i)]
            proc = subprocess.Popen([KX98, *args], cwd=self.d, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            procs.append((proc, doc))
        for proc, doc in procs:
            out, err = proc.communicate(doc, timeout=60)
            self.assertEqual((proc.returncode, out, err), (0, b"", b""))
        doc = json.loads(self.ok("def", "show", self.kx, "--json"))
        tail = doc["tail"]
        slot_a = {s["index"]: s["a"] for s in doc["slot"]}
        for i in range(48):
            if i % 4 == 3:
                self.assertEqual(slot_a[i // 4], i, i)
            else:
                self.assertEqual(tail[i], 200 + i, i)
        self.assertEqual(os.listdir(self.d), ["kx.def"])

    def test_usage_errors(self):
        cases = [
            ([], "missing what to do"),
            (["frob"], "unknown def command 'frob'"),
            (["check"], "missing the FILE to check"),
            (["show", self.kx, "--xml"], "unknown option --xml"),
            (["diff", self.kx], "missing the two files A and B"),
            (["build", "doc.json"], "missing -o FILE"),
            (["build", "doc.json", "-o", ""], "-o needs a file name"),
            # Every option once, as for every kx98 command: a second -o or --base is refused
            # rather than either one taken.
            (["build", "doc.json", "-o", "a.def", "-o", "b.def"], "-o given twice"),
            (["build", "doc.json", "-o", "a.def", "--base", "a", "--base=b"], "--base given twice"),
            (["show", self.kx, "--json", "--json"], "--json given twice"),
            (["set", self.kx, "ext.0.group"], "missing FILE, PATH or VALUE"),
            (["set", self.kx, "ext.200.group", "1"], "unknown field path 'ext.200.group'"),
            (["set", self.kx, "ext.0", "BAT"], "ext.0 takes 2 values, not 1"),
        ]
        for args, words in cases:
            with self.subTest(args):
                self.refused(["def"] + args, words)
        self.assertEqual(self.read("kx.def"), self.default)

    def test_words_that_start_with_a_dash(self):
        """As for every kx98 command: - is standard input or output, a negative number is a
        value, -- ends the options, and any other word with a dash is an option, refused when
        unknown rather than read as a file."""
        self.write("-foo", self.default)
        for args, words in [
            (["show", "-x"], "unknown option -x"),
            (["show", "-foo"], "unknown option -foo; an operand that starts with '-' goes after --"),
            (["set", self.kx, "slot.0.text.0", "-x-"], "unknown option -x-"),
            (["build", "-", "-o", self.path("o.def"), "--base", "-"],
             "JSON and --base cannot both be - (standard input)"),
            (["build", "-", "-o=" + self.path("o.def")], "unknown option -o="),
            (["diff", "-", "-"], "A and B cannot both be - (standard input)"),
        ]:
            with self.subTest(args):
                self.refused(["def"] + args, words, stdin=b"{}")
        self.assertEqual(self.ok("def", "diff", "--", "-foo", self.kx), "")
        self.assertEqual(run("def", "show", "-", cwd=self.d, stdin=self.default).stdout,
                         run("def", "show", self.kx, cwd=self.d).stdout)
        self.ok("def", "set", self.kx, "slot.4.pair.first", "-100")
        self.ok("def", "set", self.kx, "slot.0.text.0", "--", "-x-")
        doc = json.loads(self.ok("def", "show", self.kx, "--json"))
        self.assertEqual(doc["slot"][4]["pair"]["first"], -100)
        self.assertEqual(doc["slot"][0]["text"][0], "-x-")
        # -o - is standard output; nothing is left in the directory.
        r = run("def", "build", "-", "-o", "-", cwd=self.d, stdin=b"{}")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, self.default)
        self.assertEqual(sorted(os.listdir(self.d)), ["-foo", "kx.def"])

    def test_failures_while_running(self):
        """A file that cannot be read or is not a record: 1, but 2 for check and diff, whose 1
        is a finding."""
        missing = self.path("missing.def")
        short = self.write("short.def", self.default[:100])
        empty = self.write("empty.def", b"")
        cases = [
            (["show", missing], 1, "cannot read " + missing),
            (["show", short], 1, "short.def is 100 bytes, not 4076"),
            (["show", empty], 1, "empty.def is empty, not a record of 4076 bytes"),
            (["set", short, "tail.0", "1"], 1, "is 100 bytes, not 4076"),
            (["build", "-", "-o", self.path("out.def"), "--base", missing], 1, "cannot read"),
            (["check", missing], 2, "cannot read " + missing),
            (["diff", self.kx, missing], 2, "cannot read " + missing),
            (["diff", short, self.kx], 2, "is 100 bytes, not 4076"),
            (["diff", self.kx, empty], 2, "empty.def is empty, not a record"),
        ]
        for args, status, words in cases:
            with self.subTest(args):
                self.refused(["def"] + args, words, stdin=b"{}", status=status)
        self.assertEqual(self.read("short.def"), self.default[:100])
        self.assertEqual(sorted(os.listdir(self.d)), ["empty.def", "kx.def", "short.def"])
        # Standard output that cannot be written.
        if os.path.exists("/dev/full"):
            changed = self.damaged("changed.def", 3, b"\x09")
            for args, status in ((["show", self.kx], 1), (["diff", self.kx, changed], 2)):
                with self.subTest(args), open("/dev/full", "wb") as full:
                    r = subprocess.run([KX98, "def", *args], stdout=full, stderr=subprocess.PIPE,
                                       timeout=60)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertTrue(r.stderr.startswith(b"kx98 def: cannot write standard output"),
                                    r.stderr)


if __name__ == "__main__":
    KX98 = os.path.abspath(sys.argv[1])
    del sys.argv[1:2]
    unittest.main(verbosity=2)
