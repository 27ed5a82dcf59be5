#!/usr/bin/env python3
"""Rules of the tree's sources that no compiler checks.

- No include climbs out of its directory ("../"): every include is written from a layer's
  root ("machine/...", "frontend/record/..."), which the build's include roots then fence.
  A "../" include would be found next to the including file and walk around the fences.
- No function of the front end (frontend/ and web/, tests aside) is longer than 60 lines, as
  Universal Ctags measures it (first line to last).

source_rules.py SOURCE_ROOT [CTAGS]   (the files are those git tracks under SOURCE_ROOT)
source_rules.py --files ROOT CTAGS FILE...   (the given files only, for this check's own test)
"""
import os
import re
import subprocess
import sys

MAX_FUNCTION_LINES = 60
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
FRONT_END = ("frontend/", "web/")


def climbing_includes(root, files):
    found = []
    for rel in files:
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m and ".." in m.group(1).split("/"):
                    found.append("%s:%d: includes %s: write it from its layer's root" %
                                 (rel, n, m.group(1)))
    return found


def long_functions(root, files, ctags):
    if not files:
        return []
    r = subprocess.run([ctags, "--fields=+ne", "--c++-kinds=f", "--language-force=C++", "-o", "-"] +
                       files, cwd=root, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("source_rules: %s failed: %s" % (ctags, r.stderr.strip()))
    found = []
    for row in r.stdout.splitlines():
        cols = row.split("\t")
        fields = dict(c.split(":", 1) for c in cols[3:] if ":" in c)
        if "line" in fields and "end" in fields:
            lines = int(fields["end"]) - int(fields["line"]) + 1
            if lines > MAX_FUNCTION_LINES:
                found.append("%s:%s: %s is %d lines (at most %d)" %
                             (cols[1], fields["line"], cols[0], lines, MAX_FUNCTION_LINES))
    return found


def is_test(rel):
    return rel.endswith("_test.cpp") or "/tests/" in rel or rel.startswith("tests/")


def check(root, files, ctags):
    sources = [f for f in files if f.endswith((".cpp", ".h", ".cc", ".hpp"))]
    front_end = [f for f in sources if f.startswith(FRONT_END) and not is_test(f)
                 and f.endswith((".cpp", ".cc"))]
    return climbing_includes(root, sources) + long_functions(root, front_end, ctags)


def main(argv):
    if len(argv) >= 4 and argv[1] == "--files":
        root, ctags, files = argv[2], argv[3], argv[4:]
    elif len(argv) in (2, 3):
        root = argv[1]
        ctags = argv[2] if len(argv) == 3 else "ctags"
        files = subprocess.run(["git", "ls-files"], cwd=root, capture_output=True, text=True,
                               check=True).stdout.split()
    else:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    problems = check(root, files, ctags)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
