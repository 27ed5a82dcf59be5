#!/usr/bin/python3
"""web/asyncify_link.py around stand-in links: a link whose Asyncify list names a function the
module lacks fails and leaves no output behind (so that the next build links again rather than
taking the module as built), a clean link passes with its outputs, and a failing link keeps its
status. The web build's probe shows that the real toolchain's words are the ones read here.

asyncify_link_test.py PATH/TO/asyncify_link.py
"""
import os
import subprocess
import sys
import tempfile

# What binaryen prints for a removelist entry that matched nothing.
STALE = "warning: Asyncify removelist contained a non-matching pattern: kx98::Gone::* (kx98::Gone::*)"

CASES = [
    # (what the stand-in link prints to stderr, its status, expected status, outputs kept)
    ("", 0, 0, True),
    ("warning: something else entirely\n", 0, 0, True),
    (STALE + "\n", 0, 1, False),
    ("error: undefined symbol: f\n", 3, 3, False),
]


def main():
    script = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        js, wasm = os.path.join(tmp, "kx98.js"), os.path.join(tmp, "kx98.wasm")
        for printed, status, expected, kept in CASES:
            link = ("import sys\n"
                    "for p in sys.argv[1:]: open(p, 'w').write('x')\n"
                    "sys.stderr.write(%r)\nsys.exit(%d)\n" % (printed, status))
            run = subprocess.run([sys.executable, script, "--remove", js, "--remove", wasm, "--",
                                  sys.executable, "-c", link, js, wasm],
                                 capture_output=True, text=True)
            there = os.path.exists(js) or os.path.exists(wasm)
            named = "kx98::Gone::*" in run.stderr.split(STALE)[-1]
            if (run.returncode != expected or there != kept or printed not in run.stderr
                    or named != (expected == 1)):
                print("FAIL for %r: status %d (want %d), outputs %s (want %s), stderr:\n%s"
                      % (printed, run.returncode, expected, there, kept, run.stderr))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
