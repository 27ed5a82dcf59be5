#!/usr/bin/python3
"""Shows that the fault suite bites: plants known faults in a scratch copy of the source, one
at a time, builds kx98 and kx98-definit there (release) and runs the suite against each build.
A plant is caught by the cases that fail with it and pass without it (the unplanted build runs
first, so that failures the code has anyway are told apart).

usage: tests/faults/plant_faults.py [--rev REV] [--plant NAME]... [--full] [--no-plants]
                                   [-j JOBS] [--keep]

REV (default HEAD) is the commit whose source is copied (git archive), e.g. main. Each plant is
an exact text replacement in one file; a plant whose text is not found fails loudly, so that a
plant that no longer matches the code is noticed rather than silently passing. By default each
plant runs the write paths that reach its code (--only), --full runs the whole suite for each.
A developer's tool: a build and a suite run per plant take minutes, too slow for CI.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


class Plant:
    """`replace`: (old, new) alternatives for the forms the code has had; the first whose old
    text is found exactly once is applied. `paths` the suite's --only for it."""

    def __init__(self, name, what, path, replace, paths):
        self.name, self.what, self.path, self.replace, self.paths = (
            name, what, path, replace, paths)


PLANTS = [
    Plant("no-fsync-before-rename", "SafeOutput::commit renames without an fsync",
          "host/safe_output.cpp", [("fs_.fsync(fd_) != 0", "false")],
          ["definit ", "png-dir-force "]),
    Plant("fallback-forced", "SafeDirectory::put_in_place always moves the earlier dump aside",
          "host/safe_directory.cpp",
          [("fs_.exchange(temp_.c_str(), path_.c_str()) != 0", "(errno = EINVAL) != 0")],
          ["png-dir-force "]),
    Plant("no-fsync-of-frame-directory", "SafeDirectory::commit does not flush the directory",
          "host/safe_directory.cpp", [("fd < 0 || fs_.fsync(fd) != 0", "fd < 0")],
          ["png-dir-new ", "png-dir-force "]),
    Plant("signal-handler-does-not-wait",
          "a fatal signal's clean-up on another thread does not wait for a temporary being made",
          "host/temporaries.cpp",
          [("for (long waited = 0; g_holding.load() > 0 && waited < kHoldingWaitMs; ++waited)",
            "for (long waited = 0; false && waited < kHoldingWaitMs; ++waited)")],
          ["record-mp4 ", "record-webm ", "record-gif ", "png-dir-force "]),
    Plant("temporary-made-unprotected",
          "SafeOutput::open makes the temporary without holding the fatal signals off",
          "host/safe_output.cpp",
          [("    FatalSignalsHeld held;\n    const int fd = fs_.open(temp.c_str(), flags, 0666);",
            "    const int fd = fs_.open(temp.c_str(), flags, 0666);")],
          ["definit ", "record-gif "]),
    Plant("temporary-kept-on-failure", "SafeOutput::discard leaves the temporary file",
          "host/safe_output.cpp", [("    fs_.unlink(temp_.c_str());\n", "")],
          ["definit ", "shot "]),
    Plant("nothing-removed-on-signal", "a fatal signal removes no temporary",
          "host/temporaries.cpp",
          [("  remove_remembered();\n  // Die of the signal", "  // Die of the signal")],
          ["definit ", "record-gif "]),
    Plant("directory-not-flushed-after-rename",
          "SafeOutput::commit does not flush the directory after the rename",
          "host/safe_output.cpp", [("  sync_directory(fs_, directory_of(path_));\n", "")],
          ["definit ", "def-set "]),
    Plant("write-failure-ignored", "SafeOutput::write takes a failed write as done",
          "host/safe_output.cpp",
          [("      if (errno == EINTR) continue;\n      fail(Step::write, errno);\n"
            "      return false;", "      if (errno == EINTR) continue;\n      return true;")],
          ["record-webp ", "trace-run "]),
    Plant("eintr-not-retried", "SafeOutput::write gives up on an interrupted write",
          "host/safe_output.cpp", [("      if (errno == EINTR) continue;\n", "")],
          ["record-png ", "def-build "]),
]


def sh(argv, **kw):
    print("+ " + " ".join(argv), flush=True)
    return subprocess.run(argv, check=True, **kw)


def export(rev, dest):
    archive = subprocess.run(["git", "-C", REPO, "archive", rev], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)


def build(src, jobs):
    sh(["cmake", "--build", "--preset", "release", "-j", str(jobs), "--target", "kx98",
        "kx98_definit_exe"], cwd=src, stdout=subprocess.DEVNULL)


def suite(src, only, jobs):
    """The titles of the failed cases, and the suite's last lines."""
    b = os.path.join(src, "build", "release", "frontend")
    argv = ["/usr/bin/python3", os.path.join(src, "tests", "faults", "fault_suite.py"),
            "--kx98", os.path.join(b, "kx98"), "--definit", os.path.join(b, "kx98-definit"),
            "-j", str(jobs)]
    for o in only:
        argv += ["--only", o]
    r = subprocess.run(argv, capture_output=True, text=True)
    failed = {}
    for line in r.stdout.splitlines():
        m = re.match(r"FAIL (.*?: .*?): (.*)$", line)
        if m:
            failed[m.group(1)] = m.group(2)
    return failed, r.stdout.strip().splitlines()[-1:]


def same_case(title):
    return re.sub(r"#\d+", "#", title)


def apply(src, plant):
    path = os.path.join(src, plant.path)
    with open(path) as f:
        text = f.read()
    for old, new in plant.replace:
        if text.count(old) == 1:
            with open(path, "w") as f:
                f.write(text.replace(old, new))
            return text
    raise LookupError(f"{plant.name}: none of its texts is in {plant.path} exactly once; "
                      "the code moved and the plant must follow it")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rev", default="HEAD")
    ap.add_argument("--plant", action="append", default=[], help="only these plants")
    ap.add_argument("--full", action="store_true", help="the whole suite for each plant")
    ap.add_argument("-j", "--jobs", type=int, default=8)
    ap.add_argument("--keep", action="store_true", help="keep the scratch copy")
    ap.add_argument("--no-plants", action="store_true",
                    help="only the unplanted run: what fails on REV as it is")
    a = ap.parse_args()
    unknown = set(a.plant) - {p.name for p in PLANTS}
    if unknown:
        ap.error(f"no such plant: {sorted(unknown)}")
    plants = [] if a.no_plants else [p for p in PLANTS if not a.plant or p.name in a.plant]
    # The suite is the one of this checkout, whatever REV's was.
    src = tempfile.mkdtemp(prefix="kx98-plant-")
    start = time.monotonic()
    results, missing = [], []
    try:
        export(a.rev, src)
        shutil.rmtree(os.path.join(src, "tests", "faults"))
        shutil.copytree(HERE, os.path.join(src, "tests", "faults"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        sh(["cmake", "--preset", "release"], cwd=src, stdout=subprocess.DEVNULL)
        build(src, a.jobs)
        only = sorted({o for p in plants for o in p.paths}) if plants and not a.full else []
        base, tail = suite(src, only, a.jobs)
        print(f"unplanted {a.rev}: {len(base)} cases fail {tail}", flush=True)
        for title, why in sorted(base.items()):
            print(f"  already failing: {title}: {why[:200]}")
        for p in plants:
            try:
                original = apply(src, p)
            except LookupError as e:
                print(f"PLANT NOT FOUND {e}", flush=True)
                missing.append(p.name)
                continue
            try:
                build(src, a.jobs)
                failed, tail = suite(src, [] if a.full else p.paths, a.jobs)
            finally:
                with open(os.path.join(src, p.path), "w") as f:
                    f.write(original)
            # A plant may shift the numbers of later calls: a case is the same by its step.
            known = {same_case(t) for t in base}
            caught = {t: w for t, w in failed.items() if same_case(t) not in known}
            results.append((p, caught))
            print(f"{'CAUGHT' if caught else 'MISSED'} {p.name} ({p.what}): "
                  f"{len(caught)} cases {tail}", flush=True)
            for title, why in sorted(caught.items()):
                print(f"  {title}: {why[:200]}")
    finally:
        if a.keep:
            print(f"scratch copy kept in {src}")
        else:
            shutil.rmtree(src)
    print(f"{sum(1 for _, c in results if c)} of {len(results)} plants caught"
          + (f", {len(missing)} not found: {missing}" if missing else "")
          + f", {time.monotonic() - start:.0f} s")
    return 0 if all(c for _, c in results) and not missing else 1


if __name__ == "__main__":
    sys.exit(main())
