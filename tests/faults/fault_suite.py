#!/usr/bin/python3
"""Every file kx98 and definit write survives a failing system call or a fatal signal at any
step of writing it: the old file stays as it was or the new one is complete, no temporary file
is left, a failure exits non-zero with a message that names the file and the reason, and
status 0 comes only with complete outputs. Faults are injected with strace at each call of the
write path that belongs to an output, found from a traced clean run. Special targets (FIFO,
device, socket, links, long names, modes) are run directly.

usage: fault_suite.py --kx98 KX98 --definit DEFINIT [-j JOBS] [--only WORD]
Without strace, or where it may not trace (ptrace refused), only the special targets run and
the suite exits 77 (skipped) when they pass.
"""
import argparse
import concurrent.futures
import errno as errno_mod
import os
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import leftovers, populate, read, run, target_state  # noqa: E402

SKIP = 77
STRACE = shutil.which("strace")

ERRORS = ["ENOSPC", "EIO"]
SIGNALS = ["SIGTERM", "SIGINT"]


class Group:
    """A step of the write path and the system calls that may carry it out. `errors` are the
    failures injected into it; `after_failure` steps only happen once an earlier one failed."""

    def __init__(self, name, calls, errors=ERRORS, after_failure=False):
        self.name, self.calls, self.errors, self.after_failure = name, calls, errors, after_failure


GROUPS = [
    Group("openat", ["openat", "open", "creat"]),
    Group("write", ["write", "pwrite64", "writev"]),
    Group("fsync", ["fsync", "fdatasync"]),
    Group("close", ["close"]),
    Group("rename", ["rename", "renameat", "renameat2"]),
    # Removing the temporary file is the clean-up after a failure; an unlink that itself fails
    # leaves nothing a program could do, so only signals are sent there.
    Group("unlink", ["unlink", "unlinkat"], errors=[], after_failure=True),
]
TRACED = sorted({c for g in GROUPS for c in g.calls})
PATH_CALLS = {"openat", "open", "creat", "rename", "renameat", "renameat2", "unlink", "unlinkat"}
FD_CALLS = {"write", "pwrite64", "writev", "fsync", "fdatasync", "close"}


def strace(injections, log="/dev/null"):
    argv = [STRACE, "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(TRACED)]
    for inj in injections:
        argv += ["-e", "inject=" + inj]
    return argv


def can_trace():
    if STRACE is None:
        return "strace is not installed"
    r = subprocess.run(strace(["write:error=EIO:when=1"]) + ["true"], capture_output=True)
    if r.returncode != 0:
        return "strace cannot trace here: " + r.stderr.decode(errors="replace").strip()
    return None


class Call:
    """`placed`: the target was already renamed into place when the call was made."""

    def __init__(self, name, n, target, placed):
        self.name, self.n, self.target, self.placed = name, n, target, placed

    def group(self):
        return next(g for g in GROUPS if self.name in g.calls)


LINE = re.compile(r"^(\d+)\s+(.*)$")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def write_path_calls(log, targets, workdir):
    """The calls in an `strace -f` log that write an output: on a path in the work directory
    opened for writing, a temporary or a target renamed or removed, an fd of such a file, and
    the directory synced after a rename. Each with its number among that thread's calls of
    that name, the count strace's `when=` uses."""
    counts = {}     # (tid, name) -> calls so far
    pending = {}    # tid -> (name, n, text) of a call whose end is still to come
    fds = {}        # fd -> target it writes
    last_renamed = targets[0]
    placed = set()
    calls = []

    def in_workdir(p):
        return not p.startswith("/") or os.path.dirname(p) == workdir

    def target_of(p):
        base = os.path.basename(p)
        named = [t for t in targets if t in base]
        return max(named, key=len) if named else None

    def finish(name, n, text):
        nonlocal last_renamed
        args, _, ret = text.rpartition(" = ")
        ok = ret.split(" ")[0].isdigit()
        strings = STRING.findall(args)
        target = None
        if name in PATH_CALLS:
            paths = [s for s in strings if in_workdir(s)]
            if not paths:
                return
            if name in ("openat", "open", "creat"):
                writing = any(f in args for f in ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TMPFILE"))
                directory = "O_DIRECTORY" in args
                if not (writing or directory):
                    return
                target = target_of(paths[0]) or (last_renamed if directory else None)
                if target is None:
                    return
                if ok:
                    fds[int(ret.split()[0])] = target
            else:
                target = next((target_of(p) for p in paths if target_of(p)), None)
                if target is None:
                    return
                if name.startswith("rename") and ok:
                    last_renamed = target
        elif name in FD_CALLS:
            m = re.match(r"\s*(\d+)", args)
            if not m or int(m.group(1)) not in fds:
                return
            fd = int(m.group(1))
            target = fds[fd]
            if name == "close":
                del fds[fd]
        else:
            return
        calls.append(Call(name, n, target, target in placed))
        if name.startswith("rename") and ok:
            placed.add(target)

    with open(log, errors="replace") as f:
        for line in f:
            m = LINE.match(line.rstrip("\n"))
            if not m:
                continue
            tid, rest = int(m.group(1)), m.group(2)
            r = RESUMED.match(rest)
            if r:
                if tid in pending:
                    name, n, text = pending.pop(tid)
                    finish(name, n, text + r.group(2))
                continue
            name = rest.split("(", 1)[0]
            if name not in TRACED:
                continue
            counts[(tid, name)] = n = counts.get((tid, name), 0) + 1
            if rest.endswith("<unfinished ...>"):
                pending[tid] = (name, n, rest[len(name) + 1:-len("<unfinished ...>")])
            else:
                finish(name, n, rest[len(name) + 1:])
    return calls


def dry_run(prog, injections):
    d = tempfile.mkdtemp(prefix="kx98-dry-")
    logdir = tempfile.mkdtemp(prefix="kx98-log-")
    try:
        populate(d, prog.targets)
        log = os.path.join(logdir, "strace.log")
        run(strace(injections, log) + prog.command(), d)
        return write_path_calls(log, list(prog.targets), os.path.realpath(d))
    finally:
        shutil.rmtree(d)
        shutil.rmtree(logdir)


def distinct(calls):
    """One call per (name, number): strace counts per thread, so `when=N` hits the Nth call of
    every thread at once."""
    seen, out = set(), []
    for c in calls:
        if (c.name, c.n) not in seen:
            seen.add((c.name, c.n))
            out.append(c)
    return out


class Case:
    """`must_fail`: the fault comes before its output is in place, so the run cannot succeed."""

    def __init__(self, prog, label, injections, target, err=None, must_fail=True):
        self.prog, self.label, self.injections, self.target, self.err = (
            prog, label, injections, target, err)
        self.must_fail = must_fail


def injection_cases(prog):
    cases = []
    clean = dry_run(prog, [])
    for g in GROUPS:
        if g.after_failure:
            # Reach the clean-up path by failing the first write of each output.
            for t in prog.targets:
                first = next((c for c in clean if c.target == t and c.group().name == "write"),
                             None)
                if first is None:
                    continue
                pre = f"{first.name}:error=ENOSPC:when={first.n}"
                for c in distinct(x for x in dry_run(prog, [pre]) if x.group() is g):
                    for sig in SIGNALS:
                        cases.append(Case(prog, f"{c.name}#{c.n} ({c.target}, after ENOSPC on "
                                          f"{first.name}#{first.n}) {sig}",
                                          [pre, f"{c.name}:signal={sig}:when={c.n}"], c.target))
            continue
        found = distinct(c for c in clean if c.group() is g)
        if not found:
            cases.append(Case(prog, f"{g.name}: no call of the write path", None, None))
        for c in found:
            where = f"{c.name}#{c.n} ({c.target}{', in place' if c.placed else ''})"
            for e in g.errors:
                cases.append(Case(prog, f"{where} {e}", [f"{c.name}:error={e}:when={c.n}"],
                                  c.target, err=e, must_fail=not c.placed))
            for sig in SIGNALS:
                cases.append(Case(prog, f"{where} {sig}", [f"{c.name}:signal={sig}:when={c.n}"],
                                  c.target, must_fail=not c.placed))
    return cases


def run_injection(case, refs):
    if case.injections is None:
        return ["the write path was not found in the traced run"]
    prog = case.prog
    d = tempfile.mkdtemp(prefix="kx98-fault-")
    try:
        before = populate(d, prog.targets)
        rc, _, err = run(strace(case.injections) + prog.command(), d)
        problems = []
        if rc is None:
            return ["hung"]
        # A trace records the run: a fault in another output makes it a different, whole one.
        states = {t: target_state(os.path.join(d, t), before[t], refs[t],
                                  faultlib.whole_json_lines
                                  if t.endswith(".jsonl") and t != case.target else None)
                  for t in prog.targets}
        for t, s in states.items():
            if s not in ("old", "new"):
                problems.append(f"{t} is {s}")
        left = leftovers(d, before)
        if left:
            problems.append(f"left behind {left}")
        if rc == 0 and case.must_fail:
            problems.append("exit 0 although the fault came before the output was in place")
        elif rc == 0 and any(s != "new" for s in states.values()):
            problems.append(f"exit 0 without complete outputs ({states})")
        if case.err and rc != 0:
            reason = os.strerror(getattr(errno_mod, case.err))
            if case.target.lower() not in err.lower() or reason not in err:
                problems.append(f"exit {rc}: message does not name {case.target} and "
                                f"'{reason}': {err.strip()!r}")
        return problems
    finally:
        shutil.rmtree(d)


# Special targets ---------------------------------------------------------------------------

class FifoReader:
    """Reads a FIFO from before the program starts until it and every other writer are done."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        # Our own writer end keeps the FIFO from reading as ended before the program opens it.
        self.keeper = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        self.data = bytearray()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            select.select([self.fd], [], [], 0.1)
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            if not chunk:
                return
            self.data += chunk

    def finish(self):
        os.close(self.keeper)
        self.thread.join(10)
        os.close(self.fd)
        return bytes(self.data)


def kind_of(path):
    try:
        m = os.lstat(path).st_mode
    except FileNotFoundError:
        return "nothing"
    for test, name in ((stat.S_ISLNK, "symlink"), (stat.S_ISFIFO, "fifo"),
                       (stat.S_ISSOCK, "socket"), (stat.S_ISCHR, "char device"),
                       (stat.S_ISREG, "regular file"), (stat.S_ISDIR, "directory")):
        if test(m):
            return name
    return f"mode {m:o}"


def expect(problems, what, got, want):
    if got != want:
        problems.append(f"{what}: {got!r}, expected {want!r}")


def check_refused(problems, rc, err, name):
    if rc is None:
        problems.append("hung")
    elif rc == 0:
        problems.append("exit 0, expected a refusal")
    elif not re.search(re.escape(name) + r"[^\n]*: \S", err, re.IGNORECASE):
        problems.append(f"exit {rc}: message does not name {name} and a reason: "
                        f"{err.strip()!r}")


def check_extras(problems, d, prog, refs, rc):
    """The outputs beside the special one come out complete when the run succeeded."""
    if rc == 0:
        for t in prog.extra:
            expect(problems, t, target_state(os.path.join(d, t), None, refs[t]), "new")


def special_fifo(prog, refs, d):
    out, p = prog.out, []
    path = os.path.join(d, out)
    os.mkfifo(path)
    if prog.dos:
        rc, _, err = run(prog.command(), d, timeout=20)
        check_refused(p, rc, err, out)
    else:
        reader = FifoReader(path)
        rc, _, err = run(prog.command(), d, timeout=60)
        data = reader.finish()
        expect(p, "exit status", rc, 0)
        if data != refs[out]:
            p.append(f"the reader got {len(data)} bytes, not the {len(refs[out])} of the output")
        check_extras(p, d, prog, refs, rc)
    expect(p, out, kind_of(path), "fifo")
    return p, [out] + list(prog.extra)


def special_device(prog, refs, d):
    out, p = prog.out, []
    path = os.path.join(d, out)
    os.symlink("/dev/null", path)
    rc, _, err = run(prog.command(), d, timeout=60)
    if prog.dos:
        check_refused(p, rc, err, out)
    else:
        expect(p, "exit status", rc, 0)
        check_extras(p, d, prog, refs, rc)
    expect(p, out, kind_of(path), "symlink")
    if kind_of(path) == "symlink":
        expect(p, out + " points to", os.readlink(path), "/dev/null")
    expect(p, "/dev/null", kind_of("/dev/null"), "char device")
    return p, [out] + list(prog.extra)


def special_socket(prog, refs, d):
    out, p = prog.out, []
    path = os.path.join(d, out)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind(path)
        rc, _, err = run(prog.command(), d, timeout=60)
        check_refused(p, rc, err, out)
        expect(p, out, kind_of(path), "socket")
    finally:
        s.close()
    return p, [out] + list(prog.extra)


def special_link_to_file(prog, refs, d):
    out, p = prog.out, []
    path = os.path.join(d, out)
    referent = os.path.join(d, "referent")
    old = faultlib.old_content("referent")
    with open(referent, "wb") as f:
        f.write(old)
    os.symlink("referent", path)
    rc, _, err = run(prog.command(), d, timeout=60)
    check_refused(p, rc, err, out)
    expect(p, out, kind_of(path), "symlink")
    expect(p, "the linked file", read(referent), old)
    return p, [out, "referent"] + list(prog.extra)


def special_long_name(prog, refs, d):
    stem, ext = os.path.splitext(prog.out)
    out = "n" * (255 - len(ext)) + ext
    p = []
    rc, _, err = run(prog.command(out), d, timeout=60)
    expect(p, "exit status", rc, 0)
    if rc == 0:
        expect(p, "the 255-byte file", target_state(os.path.join(d, out), None, refs[prog.out]),
               "new")
    check_extras(p, d, prog, refs, rc)
    return p, [out] + list(prog.extra)


def mode_of(path):
    try:
        return oct(stat.S_IMODE(os.lstat(path).st_mode))
    except FileNotFoundError:
        return "missing"


def special_keeps_0600(prog, refs, d):
    out, p = prog.out, []
    path = os.path.join(d, out)
    with open(path, "wb") as f:
        f.write(faultlib.old_content(out))
    os.chmod(path, 0o600)
    rc, _, err = run(prog.command(), d, timeout=60)
    expect(p, "exit status", rc, 0)
    expect(p, out, target_state(path, None, refs[out]), "new")
    expect(p, "mode of " + out, mode_of(path), "0o600")
    check_extras(p, d, prog, refs, rc)
    return p, [out] + list(prog.extra)


def special_umask_077(prog, refs, d):
    p = []
    rc, _, err = run(prog.command(), d, timeout=60, umask=0o077)
    expect(p, "exit status", rc, 0)
    for t in prog.targets:
        expect(p, "mode of " + t, mode_of(os.path.join(d, t)), "0o600")
    return p, list(prog.targets)


SPECIALS = [
    ("a FIFO", special_fifo),
    ("a link to a char device", special_device),
    ("a socket", special_socket),
    ("a link to a regular file", special_link_to_file),
    ("a 255-byte name", special_long_name),
    ("an existing 0600 file", special_keeps_0600),
    ("new under umask 077", special_umask_077),
]


def run_special(fn, prog, refs):
    d = tempfile.mkdtemp(prefix="kx98-special-")
    try:
        problems, expected = fn(prog, refs, d)
        left = leftovers(d, expected)
        if left:
            problems.append(f"left behind {left}")
        return problems
    finally:
        shutil.rmtree(d)


# Two outputs of one command line on one file: refused before anything is written.
SAME_PATH = [
    (["record", "X.gif", "--trace", "X.gif"], "X.gif"),
    (["record", "X.gif", "--trace", "./X.gif"], "X.gif"),
    (["shot", "X.png", "--at", "1", "--trace", "X.png"], "X.png"),
]


def run_same_path(kx98, args, name):
    d = tempfile.mkdtemp(prefix="kx98-same-")
    try:
        before = populate(d, [name])
        rc, _, err = run([kx98] + args, d, timeout=60)
        p = []
        expect(p, "exit status", rc, 2)
        if rc != 0 and name not in err:
            p.append(f"the refusal does not name {name}: {err.strip()!r}")
        expect(p, name, target_state(os.path.join(d, name), before[name], None), "old")
        left = leftovers(d, before)
        if left:
            p.append(f"left behind {left}")
        return p
    finally:
        shutil.rmtree(d)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kx98", required=True)
    ap.add_argument("--definit", required=True)
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--only", default="", help="run only the cases whose line has this word")
    a = ap.parse_args()
    untraceable = can_trace()
    start = time.monotonic()
    kx98, definit = os.path.abspath(a.kx98), os.path.abspath(a.definit)
    progs = faultlib.programs(kx98, definit)
    refs = {p.name: faultlib.reference_outputs(p) for p in progs}

    jobs = []  # (label, callable returning a list of problems)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for prog, cases in zip(progs, [] if untraceable else pool.map(injection_cases, progs)):
            for c in cases:
                jobs.append((f"{prog.name} {c.label}", lambda c=c, r=refs[prog.name]:
                             run_injection(c, r)))
        for prog in progs:
            for what, fn in SPECIALS:
                if fn is special_long_name and prog.dos:
                    continue
                jobs.append((f"{prog.name} into {what}",
                             lambda fn=fn, prog=prog: run_special(fn, prog, refs[prog.name])))
        for args, name in SAME_PATH:
            jobs.append(("kx98 " + " ".join(args) + " refused",
                         lambda args=args, name=name: run_same_path(kx98, args, name)))
        jobs = [j for j in jobs if a.only in j[0]]
        failed = 0
        futures = [pool.submit(fn) for _, fn in jobs]
        for (label, _), fut in zip(jobs, futures):
            try:
                problems = fut.result()
            except Exception as e:  # a broken case is a failed case, not a crashed suite
                problems = [f"{type(e).__name__}: {e}"]
            if problems:
                failed += 1
                print(f"FAIL {label}: " + "; ".join(problems), flush=True)
            else:
                print(f"ok   {label}", flush=True)
    print(f"{len(jobs)} cases, {failed} failed, {time.monotonic() - start:.1f} s")
    if untraceable:
        print(f"skipped the injected faults: {untraceable}")
    if failed:
        return 1
    return SKIP if untraceable else 0


if __name__ == "__main__":
    sys.exit(main())
