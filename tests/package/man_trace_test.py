#!/usr/bin/python3
"""The man page's TRACE FORMAT names every operation and every argument a trace holds, and the
operations it says carry none do carry none: read from real traces of both programs.

usage: man_trace_test.py KX98 MANPAGE
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

KX98 = None
MANPAGE = None
COMMON = {"t", "vsync", "op", "depth"}


def trace_fields():
    """{op: set of argument names} over a marker run with a key and a definit run."""
    fields = {}
    with tempfile.TemporaryDirectory() as d:
        for n, args in enumerate((["opening", "--marker"], ["definit"])):
            t = os.path.join(d, f"t{n}.jsonl")
            subprocess.run([KX98, "run", "--key-at", "3", "--trace", t, *args], cwd=d,
                           check=True, capture_output=True, timeout=120)
            with open(t) as f:
                for line in f:
                    ev = json.loads(line)
                    fields.setdefault(ev["op"], set()).update(set(ev) - COMMON)
    return fields


def trace_section():
    """The section as (tag, body) entries of plain text, and the operations without arguments."""
    with open(MANPAGE) as f:
        page = f.read()
    section = page.split(".SH TRACE FORMAT\n", 1)[1].split("\n.SH ", 1)[0]
    plain = re.sub(r"\\f[BIRP]", "", section).replace("\\-", "-").replace("\\e", "\\")
    entries = []
    for block in re.split(r"^\.TP\n", plain, flags=re.M)[1:]:
        tag, _, body = block.partition("\n")
        body = re.split(r"^\.PP\n", body, flags=re.M)[0]
        entries.append((set(re.findall(r"[a-z_0-9]+", tag)), body))
    bare = plain.split("carry no arguments:", 1)[1].split(".", 1)[0]
    return entries, set(re.findall(r"[a-z_0-9]+", bare))


class TraceFormat(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fields = trace_fields()
        cls.entries, cls.bare = trace_section()

    def test_the_common_fields_are_described(self):
        tags = set().union(*(tag for tag, _ in self.entries))
        self.assertEqual({"t", "vsync", "op"} - tags, set())

    def test_every_operation_and_argument_is_documented(self):
        for op, args in sorted(self.fields.items()):
            with self.subTest(op=op):
                if not args:
                    self.assertIn(op, self.bare)
                    continue
                bodies = [body for tag, body in self.entries if op in tag]
                self.assertEqual(len(bodies), 1, f"{op} has no entry of its own")
                named = set(re.findall(r"[a-z_0-9]+", bodies[0]))
                self.assertEqual(args - named, set())

    def test_operations_said_to_have_no_arguments_have_none(self):
        for op in sorted(self.bare & set(self.fields)):
            with self.subTest(op=op):
                self.assertEqual(self.fields[op], set())


if __name__ == "__main__":
    KX98, MANPAGE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
