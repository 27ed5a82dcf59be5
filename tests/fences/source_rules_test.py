#!/usr/bin/env python3
"""source_rules.py finds what it is for, and only that, on a small planted tree.

source_rules_test.py CTAGS"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def function(name, lines):
    """A C++ function of exactly `lines` lines, first to last."""
    body = ["  x += %d;" % i for i in range(lines - 2)]
    return "int %s(int x) {\n%s\n}\n" % (name, "\n".join(body)) if body else "int %s(int x) {\n}\n" % name


PLANTED = {
    "frontend/record/a.cpp": '#include "../window/w.h"\n#include "frontend/app/ok.h"\n' +
                             function("too_long", 61) + function("just_fits", 60),
    "frontend/window/b.h": '#  include <../x/y.h>\n',
    "web/page.cpp": function("page_too_long", 75),
    "machine/core.cpp": function("core_may_be_long", 90),
    "frontend/record/a_test.cpp": function("a_long_test", 90),
    "frontend/tests/helper.cpp": function("helper", 90),
    "opening/dots.cpp": '#include "opening/..hidden.h"\n',
}
EXPECTED = [
    ("frontend/record/a.cpp:1:", "../window/w.h"),
    ("frontend/window/b.h:1:", "../x/y.h"),
    ("frontend/record/a.cpp:3:", "too_long is 61 lines"),
    ("web/page.cpp:1:", "page_too_long is 75 lines"),
]


def main():
    ctags = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="kx98_rules_") as root:
        for rel, text in PLANTED.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, os.path.join(HERE, "source_rules.py"), "--files", root,
                            ctags] + sorted(PLANTED), capture_output=True, text=True)
    lines = r.stdout.splitlines()
    bad = []
    for where, what in EXPECTED:
        if not any(l.startswith(where) and what in l for l in lines):
            bad.append("not reported: %s %s" % (where, what))
    if len(lines) != len(EXPECTED):
        bad.append("reported %d problems, expected %d:\n%s" % (len(lines), len(EXPECTED), r.stdout))
    if r.returncode != 1:
        bad.append("exit status %d, expected 1 (%s)" % (r.returncode, r.stderr.strip()))
    for b in bad:
        print("FAIL:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
