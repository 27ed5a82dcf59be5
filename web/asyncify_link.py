#!/usr/bin/python3
"""The page's link, checked: runs the link command given after "--", passes its output on, and
fails when Asyncify says that a name of one of its lists (web/asyncify_remove.json) matches no
function of the module. Such a name was renamed away: Asyncify then instruments the function
it stood for again, which costs the page much of its speed and nothing else shows. The outputs
of a failed link are removed, so that the next build links again.

  asyncify_link.py [--remove FILE]... -- LINK COMMAND...

With --probe, makes sure the check still sees a stale name with this emscripten: links a
module of nothing in DIR with a list naming no function, and fails unless Asyncify says so
(a toolchain that words it otherwise, or no longer says it, would leave the check blind).

  asyncify_link.py --probe DIR -- COMPILER
"""
import argparse
import os
import re
import subprocess
import sys

# Binaryen's words for a list entry that matched no function.
STALE = re.compile(r"Asyncify (\w+) contained a non-matching pattern: (.*)")


def link(command, quiet=False):
    """Runs command, passes its output on unless quiet; its status and the stale names, as
    [(which list, name)], and its output."""
    run = subprocess.run(command, capture_output=True, text=True)
    if not quiet:
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
    return run.returncode, STALE.findall(run.stdout + run.stderr), run.stdout + run.stderr


def checked_link(outputs, command):
    status, stale, _ = link(command)
    if status == 0 and stale:
        for which, name in stale:
            print("asyncify_link.py: the Asyncify %s's %s matches no function of the module"
                  % (which, name), file=sys.stderr)
        print("asyncify_link.py: rename it in web/asyncify_remove.json as in the sources",
              file=sys.stderr)
        status = 1
    if status != 0:
        for path in outputs:
            if os.path.exists(path):
                os.remove(path)
    return status


def probe(directory, compiler):
    os.makedirs(directory, exist_ok=True)
    source = os.path.join(directory, "probe.cpp")
    names = os.path.join(directory, "probe.json")
    with open(source, "w") as f:
        f.write("int main() { return 0; }\n")
    with open(names, "w") as f:
        f.write('["kx98_probe::no_such_function*"]\n')
    status, stale, output = link(
        compiler + [source, "-o", os.path.join(directory, "probe.js"), "-sASYNCIFY=1",
                    "-sASYNCIFY_REMOVE=@" + names], quiet=True)
    if status != 0:
        sys.stderr.write(output)
        print("asyncify_link.py: the probe did not link", file=sys.stderr)
        return 1
    if not any(name.startswith("kx98_probe::no_such_function*") for _, name in stale):
        print("asyncify_link.py: this emscripten does not say (as asyncify_link.py reads it) that "
              "a name of an Asyncify list matches no function: the check of "
              "web/asyncify_remove.json would not see a stale name", file=sys.stderr)
        sys.stderr.write(output)
        return 1
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--remove", action="append", default=[], metavar="FILE")
    ap.add_argument("--probe", metavar="DIR")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    command = a.command[1:] if a.command[:1] == ["--"] else a.command
    if not command:
        ap.error("no command after --")
    if a.probe:
        return probe(a.probe, command)
    return checked_link(a.remove, command)


if __name__ == "__main__":
    sys.exit(main())
