#!/usr/bin/env python3
"""The fences between the tree's layers and rooms hold: a source file of one room that includes
a header of a room it may not see fails to compile.

Each case plants one include at the top of a copy of a real source file and compiles the copy
with that file's own command from the build's compile_commands.json, so the include paths are
exactly those the room's files get. Allowed includes are compiled the same way, so that a
refusal is known to come from the fence rather than from a broken probe.

fence_test.py BUILD_DIR SOURCE_ROOT
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (file of a room, header it includes, whether the fence lets it through)
CASES = [
    # Rooms of the front end that may not see each other.
    ("frontend/record/recorder.cpp", "frontend/window/window.h", False),
    ("frontend/record/gif/frame_store.cpp", "frontend/window/presenter.h", False),
    ("frontend/record/recorder.cpp", "frontend/deftool/def_layout.h", False),
    ("frontend/deftool/def_json.cpp", "frontend/record/recorder.h", False),
    ("frontend/deftool/def_json.cpp", "frontend/window/window.h", False),
    ("frontend/window/presenter.cpp", "frontend/record/recorder.h", False),
    ("frontend/window/presenter.cpp", "frontend/deftool/def_layout.h", False),
    ("frontend/terminal/picture.cpp", "frontend/window/window.h", False),
    ("frontend/terminal/picture.cpp", "frontend/record/recorder.h", False),
    ("frontend/window/presenter.cpp", "frontend/terminal/terminal.h", False),
    ("frontend/record/recorder.cpp", "frontend/terminal/terminal.h", False),
    # What every room shares knows none of them, nor the command line.
    ("frontend/app/session.cpp", "frontend/record/recorder.h", False),
    ("frontend/app/session.cpp", "frontend/player/host_keys.h", False),
    ("frontend/app/session.cpp", "frontend/cli/options.h", False),
    ("frontend/player/player.cpp", "frontend/window/window.h", False),
    # The core: host below the machine, the machine below the kit, the kit below the programs.
    ("host/safe_output.cpp", "machine/machine.h", False),
    ("host/safe_output.cpp", "frontend/app/failure.h", False),
    ("machine/graphics.cpp", "frontend/app/session.h", False),
    ("machine/graphics.cpp", "platform/platform.h", False),
    ("opening/art.cpp", "machine/graphics.h", False),
    # What the fences let through.
    ("frontend/record/recorder.cpp", "frontend/app/session.h", True),
    ("frontend/window/presenter.cpp", "frontend/player/host_keys.h", True),
    ("frontend/deftool/def_json.cpp", "frontend/app/output_file.h", True),
    ("frontend/cli/play.cpp", "frontend/window/window.h", True),
    ("frontend/cli/play.cpp", "frontend/terminal/terminal.h", True),
    ("frontend/terminal/terminal.cpp", "frontend/player/machine_thread.h", True),
    ("frontend/cli/play.cpp", "frontend/record/recorder.h", True),
    ("machine/graphics.cpp", "host/file_system.h", True),
]


def compile_planted(entry, source_root, header, scratch):
    """Compiles the entry's file with `#include "header"` planted first; (status, output)."""
    source = entry["file"]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    planted = os.path.join(scratch, os.path.basename(source))
    with open(planted, "w", encoding="utf-8") as f:
        f.write('#include "%s"\n' % header + text)
    words = shlex.split(entry["command"])
    out = planted + ".o"
    args = []
    i = 0
    while i < len(words):
        w = words[i]
        if w == "-o":
            args += ["-o", out]
            i += 2
            continue
        args.append(planted if w == source else w)
        i += 1
    r = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def run_case(entries, source_root, case):
    rel, header, allowed = case
    path = os.path.realpath(os.path.join(source_root, rel))
    entry = entries.get(path)
    if entry is None:
        return "%s: not in compile_commands.json (is it still a source of the build?)" % rel
    with tempfile.TemporaryDirectory(prefix="kx98_fence_") as scratch:
        status, output = compile_planted(entry, source_root, header, scratch)
    if allowed:
        if status != 0:
            return "%s with %s should build:\n%s" % (rel, header, output[-2000:])
        return None
    if status == 0:
        return "%s with %s built: the fence lets it through" % (rel, header)
    if header not in output or "No such file" not in output:
        return "%s with %s failed, but not for the include:\n%s" % (rel, header, output[-2000:])
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build_dir, source_root = sys.argv[1], sys.argv[2]
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = {os.path.realpath(e["file"]): e for e in json.load(f)}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda c: run_case(entries, source_root, c), CASES))
    failures = [r for r in results if r]
    for f in failures:
        print("FAIL:", f)
    print("%d of %d fence cases as expected" % (len(CASES) - len(failures), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
