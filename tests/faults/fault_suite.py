#!/usr/bin/python3
"""Every file kx98 and definit write survives a failing system call or a fatal signal at any
step of writing it. After any fault every target is as it was or complete and new, no
temporary (*.tmpXXXXXX) is left anywhere, a failure exits non-zero with a message that names
the file and the reason, status 0 comes only with every output complete, and a process killed
by a signal dies of that signal. A command with several outputs that fails after putting some
of them in place names those on a line with "replaced".

The write paths are found from a traced clean run of each command (strace -f), never from
fixed call numbers: each call on a path of an output is a step (create, write, fsync, close,
rename, exchange, directory open and sync, remove). At sampled calls of every step:
  - ENOSPC, EIO, EDQUOT and EINTR are injected (EINTR must be retried, except by close);
  - the call is stalled (strace delay_enter/delay_exit) and SIGTERM, SIGINT or SIGHUP is sent
    to the process from outside, so that the kernel may run the handler on any thread;
and whole runs are killed at seeded random moments. Every write path meets every error and
every signal at every step at least once; which further calls are sampled follows --seed.
The clean trace is also checked for order: a temporary file is flushed before it is renamed, a frame directory is flushed before it is put
in place, the parent directory after, the earlier dump is exchanged rather than moved aside,
and several outputs are all written before the first is committed (trace, frames, OUT).
Special targets (FIFO, device, socket, links, long names, modes, a read-only target, odd frame
directories) are run directly.

usage: fault_suite.py --kx98 KX98 --definit DEFINIT [-j JOBS] [--only TEXT]... [--seed N]
strace is required: without it, or where ptrace is refused, the suite fails.
"""
import argparse
import collections
import concurrent.futures
import errno as errno_mod
import os
import random
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import TEMPORARY, leftovers, read, run, target_state  # noqa: E402

STRACE = shutil.which("strace")

ERRORS = ["ENOSPC", "EIO", "EDQUOT", "EINTR"]
SIGNALS = ["SIGTERM", "SIGINT", "SIGHUP"]
STALLS = ["delay_exit", "delay_enter"]
# Long enough to see the stall in strace's log and send the signal while it lasts.
STALL_US = 300_000
RANDOM_KILLS = 6  # per write path

TRACED = ["openat", "open", "creat", "mkdir", "mkdirat", "write", "pwrite64", "writev",
          "fsync", "fdatasync", "close", "rename", "renameat", "renameat2", "unlink",
          "unlinkat", "rmdir"]
FD_CALLS = {"write", "pwrite64", "writev", "fsync", "fdatasync", "close"}


def strace(injections, log="/dev/null", trace=TRACED):
    # seccomp-bpf: only the traced calls stop the program, which keeps video runs fast.
    argv = [STRACE, "-f", "--seccomp-bpf", "-qq", "-o", log, "-e", "trace=" + ",".join(trace)]
    for inj in injections:
        argv += ["-e", "inject=" + inj]
    return argv


def cannot_trace():
    if STRACE is None:
        return "strace is not installed (scripts/deps installs it)"
    plain = subprocess.run(strace([]) + ["/bin/true"], capture_output=True,
                           preexec_fn=faultlib.child_setup())
    # The injected failure must reach the program: echo cannot write.
    hit = subprocess.run(strace(["write:error=EIO:when=1"]) + ["/bin/sh", "-c", "echo x"],
                         capture_output=True, preexec_fn=faultlib.child_setup())
    if plain.returncode != 0 or hit.returncode == 0 or hit.stderr.startswith(b"strace:"):
        why = (plain.stderr or hit.stderr).decode(errors="replace").strip()
        return f"strace cannot trace or inject here (ptrace refused?): {why}"
    return None


# The traced clean run ------------------------------------------------------------------------

class Event:
    """One call on the write path. `n` is its number among its thread's calls of that name,
    the count strace's `when=` uses; `kind` the step, `target` and `part` what it works on
    ('' a file output, 'frame' or 'index' a file of a frame dump, 'dir' the dump's directory,
    'aside' the earlier dump moved away, 'parent' the directory outputs are in)."""

    def __init__(self, seq, tid, name, n):
        self.seq, self.tid, self.name, self.n = seq, tid, name, n
        self.kind = self.target = None
        self.part = ""
        self.ok = False
        self.fd = None
        self.path = self.dst = None
        self.placed = False
        self.dir_fd = False
        self.final_sync = False
        self.after_success_remove = False
        self.open_seq = None

    @property
    def key(self):
        return (self.kind, self.target, self.part)

    def where(self):
        part = f"/{self.part}" if self.part else ""
        return f"{self.kind} {self.target}{part} {self.name}#{self.n}" + (
            ", in place" if self.placed else "")


LINE = re.compile(r"^(\d+)\s+(.*)$")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
FRAME = re.compile(r"frame-\d+\.png$")


class Trace:
    """The write-path events of an `strace -f` log of one run in `workdir`, and the calls
    numbered by more than one thread (a `when=` there would hit several)."""

    def __init__(self, log, prog, workdir):
        self.prog, self.workdir = prog, workdir
        self.names = {t.name: t for t in prog.targets}
        self.events = []
        self.shared = set()  # (name, n) made by more than one thread
        self._parse(log)

    def rel(self, p, base=None):
        if base is not None and not p.startswith("/"):
            p = os.path.join(base, p)
        if p.startswith("/"):
            if p == self.workdir:
                return "."
            if not p.startswith(self.workdir + "/"):
                return None
            p = p[len(self.workdir) + 1:]
        return os.path.normpath(p)

    def classify(self, p):
        """(target, part, temporary top component) of a path in the work directory."""
        if p is None:
            return None
        if p == ".":
            return (None, "parent", False)
        comps = p.split("/")
        top = TEMPORARY.sub("", comps[0])
        t = self.names.get(top)
        if t is None:
            return None
        temp = top != comps[0]
        if len(comps) == 1:
            return (t.name, "dir" if t.kind == "dir" else "", temp)
        leaf = TEMPORARY.sub("", comps[-1])
        return (t.name, "frame" if FRAME.match(leaf) else "index", temp)

    def _parse(self, log):
        counts, tids_of = {}, collections.defaultdict(set)
        pending = {}
        self.fds = {}  # fd -> (path, target, part, is_dir)
        self.last_placed = None
        self.placed = set()
        with open(log, errors="replace") as f:
            lines = f.read().splitlines()
        seq = 0
        for line in lines:
            m = LINE.match(line)
            if not m:
                continue
            tid, rest = int(m.group(1)), m.group(2)
            r = RESUMED.match(rest)
            if r:
                if tid in pending:
                    ev, text = pending.pop(tid)
                    self._finish(ev, text + r.group(2))
                continue
            name = rest.split("(", 1)[0]
            if name not in TRACED:
                continue
            counts[(tid, name)] = n = counts.get((tid, name), 0) + 1
            tids_of[(name, n)].add(tid)
            seq += 1
            ev = Event(seq, tid, name, n)
            if rest.endswith("<unfinished ...>"):
                pending[tid] = (ev, rest[len(name) + 1:-len("<unfinished ...>")])
            else:
                self._finish(ev, rest[len(name) + 1:])
        self.shared = {k for k, tids in tids_of.items() if len(tids) > 1}
        # A temporary directory is flushed after each file put in it, which a later flush
        # makes up for; the last flush before it is put in place is the one that counts.
        placing = {e.path: e.seq for e in self.events
                   if e.kind in ("rename", "exchange") and e.ok and e.part == "dir"}
        final = {}
        for e in self.events:
            if (e.kind == "dir-sync" and e.part == "dir" and e.path in placing and
                    e.seq < placing[e.path]):
                final[e.path] = e
        for e in final.values():
            e.final_sync = True
            for x in self.events:
                if x.kind == "dir-open" and x.seq == e.open_seq:
                    x.final_sync = True

    def _finish(self, ev, text):
        args, _, ret = text.rpartition(" = ")
        ev.ok = bool(re.match(r"\d", ret))
        strings = STRING.findall(args)
        name = ev.name
        if name in ("openat", "open", "creat"):
            if not strings:
                return
            base = None
            if name == "openat" and not args.startswith("AT_FDCWD"):
                dfd = re.match(r"\s*(\d+)", args)
                base = self.fds.get(int(dfd.group(1)), (None,))[0] if dfd else None
                if base is None:
                    return
            p = self.rel(strings[0], base)
            c = self.classify(p)
            if c is None:
                return
            target, part, temp = c
            directory = "O_DIRECTORY" in args
            if directory:
                if part != "parent" and not (temp and part == "dir"):
                    return  # reading the earlier dump, not writing
                ev.kind = "dir-open"
            elif name == "creat" or any(f in args for f in ("O_WRONLY", "O_RDWR", "O_CREAT")):
                ev.kind = "create" if (name == "creat" or "O_CREAT" in args) else "open"
            else:
                return
            ev.path = p
            self._attribute(ev, target, part)
            # Listing what an exchange or a move left at a temporary name, to remove it.
            ev.after_success_remove = directory and part == "dir" and ev.placed
            if ev.ok:
                ev.fd = int(ret.split()[0])
                self.fds[ev.fd] = (p, ev.target, ev.part, directory, ev.seq)
        elif name in ("mkdir", "mkdirat"):
            p = self.rel(strings[0]) if strings else None
            c = self.classify(p)
            if c is None or c[1] != "dir":
                return
            ev.kind, ev.path = "create", p
            self._attribute(ev, c[0], c[1])
        elif name in FD_CALLS:
            m = re.match(r"\s*(\d+)", args)
            if not m or int(m.group(1)) not in self.fds:
                return
            ev.fd = int(m.group(1))
            p, target, part, directory, open_seq = self.fds[ev.fd]
            ev.path, ev.dir_fd, ev.open_seq = p, directory, open_seq
            if name == "close":
                del self.fds[ev.fd]
                ev.kind = "close"
            elif name in ("fsync", "fdatasync"):
                ev.kind = "dir-sync" if directory else "fsync"
            else:
                ev.kind = "write"
            self._attribute(ev, target, part)
        elif name.startswith("rename"):
            if len(strings) < 2:
                return
            src, dst = self.rel(strings[0]), self.rel(strings[1])
            cs, cd = self.classify(src), self.classify(dst)
            if cs is None and cd is None:
                return
            ev.path, ev.dst = src, dst
            ev.kind = "exchange" if "RENAME_EXCHANGE" in args else "rename"
            if cs is not None and not cs[2] and "/" not in src and cd is not None and cd[2]:
                self._attribute(ev, cs[0], "aside")
            else:
                target, part, _ = cd if cd is not None else cs
                self._attribute(ev, target, part)
            if ev.ok and cd is not None and not cd[2] and "/" not in dst:
                self.placed.add(cd[0])
                self.last_placed = cd[0]
        elif name in ("unlink", "unlinkat", "rmdir"):
            base = None
            if name == "unlinkat" and not args.startswith("AT_FDCWD"):
                dfd = re.match(r"\s*(\d+)", args)
                base = self.fds.get(int(dfd.group(1)), (None,))[0] if dfd else None
                if base is None:
                    return
            p = self.rel(strings[0], base) if strings else None
            c = self.classify(p)
            if c is None:
                return
            ev.kind, ev.path = "remove", p
            self._attribute(ev, c[0], c[1])
            # Removing what an exchange or a move left at a temporary name, after success.
            ev.after_success_remove = c[0] in self.placed
        else:
            return
        self.events.append(ev)

    def _attribute(self, ev, target, part):
        if part == "parent":
            target = self.last_placed or self.prog.out.name
        ev.target, ev.part = target, part
        ev.placed = target in self.placed


def traced_run(prog, injections, populate=True):
    d = tempfile.mkdtemp(prefix="kx98-dry-")
    logdir = tempfile.mkdtemp(prefix="kx98-log-")
    try:
        if populate:
            prog.populate(d)
        log = os.path.join(logdir, "strace.log")
        rc, _, err = run(strace(prog.base + injections, log) + prog.command(), d)
        return Trace(log, prog, os.path.realpath(d)), rc, err
    finally:
        shutil.rmtree(d)
        shutil.rmtree(logdir)


# Cases ---------------------------------------------------------------------------------------

class Case:
    def __init__(self, prog, group, label, fn):
        self.prog, self.group, self.label, self.fn = prog, group, label, fn

    @property
    def title(self):
        return f"{self.prog.name if self.prog else '-'} {self.group}: {self.label}"


def must_fail(e):
    """The fault comes before its output is in place, so the run cannot succeed."""
    if e.after_success_remove:
        return True  # an earlier dump that cannot be removed is a failure to report
    if e.placed:
        return False
    if e.kind in ("create", "write", "fsync", "rename", "exchange", "open"):
        return True
    if e.kind == "close":
        return not e.dir_fd
    if e.kind in ("dir-sync", "dir-open"):
        return e.final_sync
    return False


def picks_of(events, rng, shared):
    """First, last and one seeded call between them; calls numbered by one thread only, where
    there are such."""
    seen, evs = set(), []
    for e in events:
        if (e.name, e.n) not in seen:
            seen.add((e.name, e.n))
            evs.append(e)
    alone = [e for e in evs if (e.name, e.n) not in shared]
    evs = alone or evs
    picks = [evs[0]]
    if len(evs) > 2:
        picks.append(rng.choice(evs[1:-1]))
    if len(evs) > 1:
        picks.append(evs[-1])
    return picks


def grouped(events):
    groups = collections.OrderedDict()
    for e in events:
        groups.setdefault(e.key, []).append(e)
    return groups


def injection_cases(prog, seed):
    rng = random.Random(f"{seed}/{prog.name}")
    clean, rc, err = traced_run(prog, [])
    cases = []
    if rc != prog.status:
        cases.append(Case(prog, "trace", "clean traced run",
                          lambda: [f"the traced clean run exited {rc}: {err.strip()!r}"]))
        return cases
    if not clean.events:
        cases.append(Case(prog, "trace", "clean traced run",
                          lambda: ["no call of the write path was found"]))
        return cases
    cases += ordering_cases(prog, clean)
    for key, evs in grouped(clean.events).items():
        picks = picks_of(evs, rng, clean.shared)
        for i, e in enumerate(picks):
            # Every error at the first call of a step and at the flush of a directory that
            # counts, one at its last; between them signals.
            errors = (ERRORS if i == 0 or e.final_sync else
                      [rng.choice(ERRORS)] if e is picks[-1] else [])
            for err_name in errors:
                inj = [f"{e.name}:error={err_name}:when={e.n}"]
                cases.append(Case(prog, "error", f"{e.where()} {err_name}",
                                  lambda e=e, inj=inj, x=err_name: run_error(prog, e, inj, x)))
        for i, sig in enumerate(SIGNALS):
            e = picks[i % len(picks)]
            stall = STALLS[i % len(STALLS)]
            cases.append(Case(prog, "stall", f"{e.where()} {stall} {sig}",
                              lambda e=e, s=stall, sig=sig: run_stall(prog, e, s, sig)))
    cases += cleanup_cases(prog, clean, rng)
    return cases


def cleanup_cases(prog, clean, rng):
    """The clean-up after a failure, reached by failing the first write of each output; a
    signal while it removes the temporaries must still leave nothing behind."""
    cases = []
    for t in prog.targets:
        first = next((e for e in clean.events if e.target == t.name and e.kind == "write"),
                     None)
        if first is None:
            continue
        pre = [f"{first.name}:error=ENOSPC:when={first.n}"]
        failed, _, _ = traced_run(prog, pre)
        removes = [e for e in failed.events if e.kind == "remove" and e.seq > 0]
        for key, evs in grouped(removes).items():
            picks = picks_of(evs, rng, failed.shared)
            for i, sig in enumerate(SIGNALS):
                e = picks[i % len(picks)]
                stall = STALLS[i % len(STALLS)]
                cases.append(Case(prog, "cleanup", f"{e.where()} after ENOSPC on "
                                  f"{first.name}#{first.n} ({t.name}) {stall} {sig}",
                                  lambda e=e, s=stall, sig=sig, pre=pre:
                                  run_stall(prog, e, s, sig, pre)))
    return cases


def random_cases(prog, seed, duration):
    cases = []
    for i in range(RANDOM_KILLS):
        rng = random.Random(f"{seed}/{prog.name}/random/{i}")
        sig = SIGNALS[i % len(SIGNALS)]
        at = rng.uniform(0, duration * 1.2)
        cases.append(Case(prog, "random", f"{sig} at {at * 1000:.1f} ms",
                          lambda sig=sig, at=at: run_random(prog, sig, at)))
    return cases


# Judging a run -------------------------------------------------------------------------------

def states_of(prog, d, before, fault_target=None):
    """Each target's state. A trace records the run: a fault elsewhere makes it a different,
    whole one."""
    states = {}
    for t in prog.targets:
        also = (faultlib.whole_json_lines if t.role == "trace" and t.name != fault_target
                else None)
        states[t.name] = target_state(os.path.join(d, t.name), before.get(t.name),
                                      prog.refs[t.name], also)
    return states


def check_states(problems, states):
    for name, s in states.items():
        if s not in ("old", "new", "absent"):
            problems.append(f"{name} is {s}")


def check_left(problems, d, before, allow=None):
    left = [x for x in leftovers(d, before) if not (allow and allow(x))]
    if left:
        problems.append(f"left behind {left}")


def check_replaced(problems, prog, states, err, failing=None):
    """A command with several outputs that fails names each one it put in place."""
    if not prog.several:
        return
    lines = [line for line in err.splitlines() if "replaced" in line]
    for name, s in states.items():
        if s in ("old", "absent"):
            continue
        if name == failing and name in err:
            continue  # the failure's own line names it
        if not any(name in line for line in lines):
            problems.append(f"exit non-zero with {name} replaced, and no line with "
                            f"'replaced' names it: {err.strip()!r}")


def run_error(prog, e, inj, err_name):
    d = tempfile.mkdtemp(prefix="kx98-fault-")
    try:
        before = prog.populate(d)
        rc, _, err = run(strace(prog.base + inj) + prog.command(), d)
        if rc is None:
            return ["hung"]
        problems = []
        states = states_of(prog, d, before, e.target)
        check_states(problems, states)
        allow = None
        if e.after_success_remove and rc == 1:
            # What could not be removed of the earlier dump stays at its temporary name.
            old = prog.target(e.target).old or {}

            def allow(x):
                top = x.split("/")[0]
                if TEMPORARY.sub("", top) != e.target:
                    return False
                p = os.path.join(d, x)
                return os.path.isdir(p) and all(old.get(n) == read(os.path.join(p, n))
                                                for n in os.listdir(p)) or (
                    os.path.isfile(p) and old.get(os.path.basename(x)) == read(p))
        check_left(problems, d, before, allow)
        reason = os.strerror(getattr(errno_mod, err_name))
        # close cannot be retried; an earlier dump left behind may instead be reported.
        retry = err_name == "EINTR" and e.kind != "close" and not (
            e.after_success_remove and rc == 1)
        if rc < 0:
            problems.append(f"died of {signal.Signals(-rc).name}")
        elif retry:
            if rc != 0 or any(s != "new" for s in states.values()):
                problems.append(f"EINTR on {e.name} was not retried: exit {rc}, {states}, "
                                f"{err.strip()!r}")
        elif rc == 0:
            if must_fail(e):
                problems.append("exit 0 although the fault came before the output was in "
                                "place" if not e.after_success_remove else
                                "exit 0 although the earlier dump could not be removed")
            elif any(s != "new" for s in states.values()):
                problems.append(f"exit 0 without complete outputs ({states})")
        else:
            if e.after_success_remove and rc != 1:
                problems.append(f"exit {rc}, expected 1")
            if e.target.lower() not in err.lower() or reason not in err:
                problems.append(f"exit {rc}: message does not name {e.target} and "
                                f"'{reason}': {err.strip()!r}")
            check_replaced(problems, prog, states, err, e.target)
        return problems
    finally:
        shutil.rmtree(d)


def stalled(log, name, n):
    """The thread stalled in its nth call of name, or None while none is."""
    counts = collections.Counter()
    try:
        with open(log, errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    for line in text.split("\n"):
        m = LINE.match(line)
        if m and m.group(2).startswith(name + "("):
            tid = int(m.group(1))
            counts[tid] += 1
            if counts[tid] == n:
                return tid
    return None


def process_of(tid):
    with open(f"/proc/{tid}/status") as f:
        for line in f:
            if line.startswith("Tgid:"):
                return int(line.split()[1])
    raise RuntimeError(f"no Tgid for {tid}")


def run_stall(prog, e, stall, sig, pre=()):
    """Stalls the call, sends the signal to the whole process while it lasts: the kernel
    gives it to any thread that does not hold it off."""
    d = tempfile.mkdtemp(prefix="kx98-stall-")
    logdir = tempfile.mkdtemp(prefix="kx98-log-")
    try:
        before = prog.populate(d)
        log = os.path.join(logdir, "strace.log")
        inj = prog.base + list(pre) + [f"{e.name}:{stall}={STALL_US}:when={e.n}"]
        traced = sorted({i.split(":")[0] for i in inj})
        p = faultlib.popen(strace(inj, log, traced) + prog.command(), d,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        sent = False
        deadline = time.monotonic() + faultlib.TIMEOUT
        while p.poll() is None and time.monotonic() < deadline:
            tid = stalled(log, e.name, e.n)
            if tid is not None:
                os.kill(process_of(tid), getattr(signal, sig))
                sent = True
                break
            time.sleep(0.002)
        try:
            _, err = p.communicate(timeout=faultlib.TIMEOUT)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            return [f"hung after {sig}"]
        err = err.decode(errors="replace")
        rc = p.returncode
        if not sent:
            return [f"the run ended (exit {rc}) before the stalled call was seen: "
                    f"{err.strip()!r}"]
        problems = []
        signum = getattr(signal, sig)
        if rc != -signum:
            how = f"died of {signal.Signals(-rc).name}" if rc < 0 else f"exit {rc}"
            problems.append(f"{how}, not of {sig}: {err.strip()!r}")
        check_states(problems, states_of(prog, d, before, e.target))
        check_left(problems, d, before)
        return problems
    finally:
        shutil.rmtree(d)
        shutil.rmtree(logdir)


def run_random(prog, sig, at):
    d = tempfile.mkdtemp(prefix="kx98-kill-")
    try:
        before = prog.populate(d)
        p = faultlib.popen(prog.command(), d, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        t0 = time.monotonic()
        while time.monotonic() - t0 < at and p.poll() is None:
            time.sleep(0.0005)
        if p.poll() is None:
            p.send_signal(getattr(signal, sig))
        try:
            _, err = p.communicate(timeout=faultlib.TIMEOUT)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            return [f"hung after {sig}"]
        rc = p.returncode
        problems = []
        states = states_of(prog, d, before)
        check_states(problems, states)
        check_left(problems, d, before)
        if rc == 0:
            if any(s != "new" for s in states.values()):
                problems.append(f"exit 0 without complete outputs ({states})")
        elif rc != -getattr(signal, sig):
            problems.append(f"exit {rc}, neither 0 nor death by {sig}: "
                            f"{err.decode(errors='replace').strip()!r}")
        return problems
    finally:
        shutil.rmtree(d)


# Order of the calls in a clean run -----------------------------------------------------------

def ordering_cases(prog, tr):
    cases = [Case(prog, "order", "each temporary file flushed before it is renamed",
                  lambda: order_file_sync(tr)),
             Case(prog, "order", "the directory flushed after each output is put in place",
                  lambda: order_parent_sync(tr))]
    if any(t.kind == "dir" for t in prog.targets):
        cases.append(Case(prog, "order", "the frame directory flushed before it is put in "
                          "place", lambda: order_dir_sync(tr)))
        replaces = any(t.kind == "dir" and t.old is not None for t in prog.targets)
        refused = any(b.startswith("renameat2:error=") for b in prog.base)
        if replaces and not refused:
            cases.append(Case(prog, "order", "the earlier dump exchanged, never moved aside",
                              lambda: order_exchange(tr)))
        if replaces and refused:
            cases.append(Case(prog, "order", "the exchange refused, the fallback used",
                              lambda: order_fallback(tr)))
    if prog.several:
        cases.append(Case(prog, "order", "every output written before the first is put in "
                          "place, then trace, frames, OUT", lambda: order_commits(prog, tr)))
    return cases


def is_top(path):
    return path is not None and "/" not in path and not TEMPORARY.search(path) and path != "."


def order_file_sync(tr):
    problems, last_write, last_sync, files = [], {}, {}, set()
    for e in tr.events:
        if e.kind == "create" and e.part != "dir" and e.ok:
            files.add(e.path)
        elif e.kind == "write" and e.ok:
            last_write[e.path] = e.seq
        elif e.kind == "fsync" and e.ok:
            last_sync[e.path] = e.seq
        elif e.kind == "rename" and e.ok and e.path in files:
            s = last_sync.get(e.path)
            if s is None or s < last_write.get(e.path, 0):
                problems.append(f"{e.path} renamed to {e.dst} without an fsync after its last "
                                "write")
    if not files:
        problems.append("no temporary file was made")
    return problems


def order_dir_sync(tr):
    problems, dirs, last_entry, last_sync = [], set(), {}, {}
    for e in tr.events:
        if e.kind == "create" and e.part == "dir" and e.ok:
            dirs.add(e.path)
        top = e.dst if e.kind == "rename" else e.path
        if top and "/" in top and e.ok and e.kind in ("create", "rename", "remove"):
            last_entry[top.split("/")[0]] = e.seq
        if e.kind == "dir-sync" and e.ok:
            last_sync[e.path] = e.seq
        if e.kind in ("rename", "exchange") and e.ok and e.path in dirs:
            s = last_sync.get(e.path)
            if s is None or s < last_entry.get(e.path, 0):
                problems.append(f"{e.path} put in place as {e.dst} without an fsync of the "
                                "directory after its last file")
    if not dirs:
        problems.append("no temporary directory was made")
    return problems


def order_parent_sync(tr):
    problems, waiting = [], []
    for e in tr.events:
        if e.kind in ("rename", "exchange") and e.ok and is_top(e.dst):
            waiting.append(e)
        elif e.kind == "dir-sync" and e.ok and e.part == "parent":
            waiting = []
    problems += [f"{e.dst} put in place, and its directory never flushed after" for e in waiting]
    return problems


def order_exchange(tr):
    problems = [f"{e.path} moved aside to {e.dst}: for a moment no dump has the name"
                for e in tr.events if e.kind == "rename" and e.part == "aside"]
    if not any(e.kind == "exchange" and e.ok for e in tr.events):
        problems.append("the earlier dump was not exchanged with the new one")
    return problems


def order_fallback(tr):
    if not any(e.kind == "exchange" and not e.ok for e in tr.events):
        return ["no RENAME_EXCHANGE was tried"]
    if not any(e.kind == "rename" and e.part == "aside" and e.ok for e in tr.events):
        return ["the refused exchange did not lead to the earlier dump moved aside"]
    return []


def order_commits(prog, tr):
    problems = []
    commits = [e for e in tr.events
               if e.kind in ("rename", "exchange") and e.ok and is_top(e.dst)]
    if not commits:
        return ["nothing was put in place"]
    first = commits[0].seq
    late = [e for e in tr.events if e.seq > first and e.part not in ("parent", "aside") and
            (e.kind == "write" or (e.kind in ("create", "rename") and "/" in (e.dst or e.path)))]
    if late:
        problems.append(f"{commits[0].dst} was put in place before {late[0].path} was written "
                        f"({late[0].name}#{late[0].n})")
    want = {"trace": 0, "frames": 1, "out": 2, "dos": 3}
    order = [prog.target(e.dst).role for e in commits if e.dst in tr.names]
    if order != sorted(order, key=want.get):
        problems.append(f"put in place in the order {[e.dst for e in commits]}, not trace, "
                        "frames, OUT")
    return problems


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
    elif rc < 0:
        problems.append(f"died of {signal.Signals(-rc).name}, expected a refusal")
    elif not re.search(re.escape(name) + r"[^\n]*: \S", err, re.IGNORECASE):
        problems.append(f"exit {rc}: message does not name {name} and a reason: "
                        f"{err.strip()!r}")


def check_others(problems, d, prog, special, rc):
    """The outputs beside the special one: complete when the run succeeded, as they were when
    it was refused."""
    for t in prog.targets:
        if t.name == special.name:
            continue
        s = target_state(os.path.join(d, t.name), t.old, prog.refs[t.name])
        if rc == 0:
            expect(problems, t.name, s, "new")
        elif s not in ("old", "absent"):
            problems.append(f"{t.name} is {s} after the refusal")


def written_into(prog, t):
    """Whether a FIFO or device target is written into (True), refused (False), or either."""
    if t.role == "dos" or prog.name == "def-set":
        return False
    if t.role == "trace" or prog.name.startswith("shot"):
        return True
    return None


def special_fifo(prog, t, d):
    p, path = [], os.path.join(d, t.name)
    before = prog.populate(d, skip=[t.name])
    os.mkfifo(path)
    into = written_into(prog, t)
    if into is False:
        rc, _, err = run(prog.command(), d, timeout=20)
        check_refused(p, rc, err, t.name)
    else:
        reader = FifoReader(path)
        rc, _, err = run(prog.command(), d, timeout=60)
        data = reader.finish()
        if rc == 0 or into:
            expect(p, "exit status", rc, 0)
            if data != prog.refs[t.name] and not (t.role == "trace" and
                                                  faultlib.whole_json_lines(data)):
                p.append(f"the reader got {len(data)} bytes, not the {len(prog.refs[t.name])} "
                         "of the output")
        else:
            check_refused(p, rc, err, t.name)
    check_others(p, d, prog, t, rc)
    expect(p, t.name, kind_of(path), "fifo")
    return p, before


def special_device(prog, t, d):
    p, path = [], os.path.join(d, t.name)
    before = prog.populate(d, skip=[t.name])
    os.symlink("/dev/null", path)
    rc, _, err = run(prog.command(), d, timeout=30)
    into = written_into(prog, t)
    if into is False:
        check_refused(p, rc, err, t.name)
    elif into or rc == 0:
        expect(p, "exit status", rc, 0)
    else:
        check_refused(p, rc, err, t.name)
    check_others(p, d, prog, t, rc)
    expect(p, t.name, kind_of(path), "symlink")
    if kind_of(path) == "symlink":
        expect(p, t.name + " points to", os.readlink(path), "/dev/null")
    expect(p, "/dev/null", kind_of("/dev/null"), "char device")
    return p, before


def special_socket(prog, t, d):
    p, path = [], os.path.join(d, t.name)
    before = prog.populate(d, skip=[t.name])
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind(path)
        rc, _, err = run(prog.command(), d, timeout=30)
        check_refused(p, rc, err, t.name)
        check_others(p, d, prog, t, rc)
        expect(p, t.name, kind_of(path), "socket")
    finally:
        s.close()
    return p, before


def special_link_to_file(prog, t, d):
    p, path = [], os.path.join(d, t.name)
    before = prog.populate(d, skip=[t.name])
    referent = os.path.join(d, "referent")
    old = t.old if t.old is not None else faultlib.old_content("referent")
    faultlib.write_file(referent, old)
    os.symlink("referent", path)
    rc, _, err = run(prog.command(), d, timeout=30)
    check_refused(p, rc, err, t.name)
    check_others(p, d, prog, t, rc)
    expect(p, t.name, kind_of(path), "symlink")
    expect(p, "the linked file", read(referent), old)
    return p, dict(before, referent=old)


def renamed(prog, t, new):
    """The program with target t under another name."""
    clone = faultlib.Program(prog.name, prog.command({t.name: new}),
                             [faultlib.Target(new if x is t else x.name, x.kind, x.role, x.old)
                              for x in prog.targets], prog.inputs, prog.base, prog.several,
                             prog.status)
    clone.refs = {(new if k == t.name else k): v for k, v in prog.refs.items()}
    return clone


def special_long_name(prog, t, d):
    ext = os.path.splitext(t.name)[1]
    long = "n" * (255 - len(ext)) + ext
    clone, p = renamed(prog, t, long), []
    before = clone.populate(d)
    rc, _, err = run(clone.command(), d, timeout=60)
    expect(p, "exit status", rc, 0)
    if rc == 0:
        for x in clone.targets:
            expect(p, x.name[:20], target_state(os.path.join(d, x.name), None,
                                                clone.refs[x.name]), "new")
    return p, before


def mode_of(path):
    try:
        return oct(stat.S_IMODE(os.lstat(path).st_mode))
    except FileNotFoundError:
        return "missing"


def special_keeps_0600(prog, t, d):
    p, path = [], os.path.join(d, t.name)
    before = prog.populate(d)
    if t.old is None:
        faultlib.write_file(path, faultlib.old_content(t.name))
        before[t.name] = None
    os.chmod(path, 0o600)
    rc, _, err = run(prog.command(), d, timeout=60)
    expect(p, "exit status", rc, 0)
    expect(p, t.name, target_state(path, None, prog.refs[t.name]), "new")
    expect(p, "mode of " + t.name, mode_of(path), "0o600")
    check_others(p, d, prog, t, rc)
    return p, before


def special_umask_077(prog, t, d):
    p = []
    before = prog.populate(d, skip=[x.name for x in prog.targets])
    rc, _, err = run(prog.command(), d, timeout=60, umask=0o077)
    expect(p, "exit status", rc, 0)
    for x in prog.targets:
        expect(p, "mode of " + x.name, mode_of(os.path.join(d, x.name)), "0o600")
    return p, before


def special_read_only(prog, t, d):
    p, path = [], os.path.join(d, t.name)
    before = prog.populate(d)
    old = t.old if t.old is not None else faultlib.old_content(t.name)
    faultlib.write_file(path, old)
    before[t.name] = old
    os.chmod(path, 0o444)
    rc, _, err = run(prog.command(), d, timeout=30)
    check_refused(p, rc, err, t.name)
    expect(p, t.name, target_state(path, old, None), "old")
    expect(p, "mode of " + t.name, mode_of(path), "0o444")
    check_others(p, d, prog, t, rc)
    return p, before


SPECIALS = [
    ("a FIFO", special_fifo),
    ("a link to a char device", special_device),
    ("a socket", special_socket),
    ("a link to a regular file", special_link_to_file),
    ("a 255-byte name", special_long_name),
    ("an existing 0600 file", special_keeps_0600),
    ("new under umask 077", special_umask_077),
    ("a read-only file", special_read_only),
]


def special_applies(prog, t, fn):
    if fn is special_long_name and t.role == "dos":
        return False  # the emulated program names it
    if fn is special_umask_077 and t.old is not None:
        return False  # def set edits a file that is there
    return True


def run_special(fn, prog, t):
    d = tempfile.mkdtemp(prefix="kx98-special-")
    try:
        problems, before = fn(prog, t, d)
        check_left(problems, d, before)
        return problems
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", d])
        shutil.rmtree(d)


# What --png-dir finds at DIR.
def dir_fifo(path):
    os.mkfifo(path)


def dir_socket(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.close()


def dir_dev_null(path):
    os.symlink("/dev/null", path)


def dir_link(path):
    os.mkdir(path + "-real")
    for n, data in faultlib.OLD_DUMP.items():
        faultlib.write_file(os.path.join(path + "-real", n), data)
    os.symlink(os.path.basename(path) + "-real", path)


def dir_file(path):
    faultlib.write_file(path, b"a file, not a directory\n")


def dir_with_subdir(path):
    dir_dump(path)
    os.mkdir(os.path.join(path, "keep"))


def dir_dump(path):
    os.mkdir(path)
    for n, data in faultlib.OLD_DUMP.items():
        faultlib.write_file(os.path.join(path, n), data)


def dir_read_only(path):
    dir_dump(path)
    os.chmod(path, 0o555)


DIR_SPECIALS = [
    ("a FIFO", dir_fifo),
    ("a socket", dir_socket),
    ("a link to /dev/null", dir_dev_null),
    ("a link to a dump", dir_link),
    ("a regular file", dir_file),
    ("a dump holding a directory", dir_with_subdir),
    ("a read-only dump", dir_read_only),
]


def snapshot(path):
    """What is at path, to compare after the run: its kind, mode and contents."""
    k = kind_of(path)
    if k == "symlink":
        return (k, os.readlink(path))
    if k == "directory":
        return (k, mode_of(path), sorted((r, sorted(ds), sorted(
            (f, read(os.path.join(r, f))) for f in fs)) for r, ds, fs in os.walk(path)))
    if k == "regular file":
        return (k, mode_of(path), read(path))
    return (k, mode_of(path))


def run_dir_special(prog, make):
    d = tempfile.mkdtemp(prefix="kx98-dirspecial-")
    try:
        t = next(x for x in prog.targets if x.kind == "dir")
        before = prog.populate(d, skip=[t.name])
        path = os.path.join(d, t.name)
        make(path)
        was = snapshot(path)
        extra = [n for n in os.listdir(d) if n not in before and n != t.name]
        rc, _, err = run(prog.command(), d, timeout=60)
        p = []
        check_refused(p, rc, err, t.name)
        if snapshot(path) != was:
            p.append(f"{t.name} changed: {kind_of(path)}, {mode_of(path)}")
        check_others(p, d, prog, t, rc)
        check_left(p, d, dict(before, **{t.name: None}, **{n: None for n in extra}))
        return p
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", d])
        shutil.rmtree(d)


def run_dir_empty(prog):
    """An empty directory is taken without --force."""
    d = tempfile.mkdtemp(prefix="kx98-dirspecial-")
    try:
        t = next(x for x in prog.targets if x.kind == "dir")
        before = prog.populate(d, skip=[t.name])
        os.mkdir(os.path.join(d, t.name))
        rc, _, err = run(prog.command(), d, timeout=60)
        p = []
        expect(p, "exit status", rc, 0)
        expect(p, t.name, target_state(os.path.join(d, t.name), None, prog.refs[t.name]), "new")
        check_left(p, d, dict(before, **{t.name: None}))
        return p
    finally:
        shutil.rmtree(d)


def run_dir_not_forced(prog):
    """A dump is not replaced without --force, and the refusal says so."""
    d = tempfile.mkdtemp(prefix="kx98-dirspecial-")
    try:
        t = next(x for x in prog.targets if x.kind == "dir")
        before = prog.populate(d, skip=[t.name])
        path = os.path.join(d, t.name)
        dir_dump(path)
        was = snapshot(path)
        rc, _, err = run(prog.command(), d, timeout=60)
        p = []
        check_refused(p, rc, err, t.name)
        if "--force" not in err:
            p.append(f"the refusal does not mention --force: {err.strip()!r}")
        if snapshot(path) != was:
            p.append(f"{t.name} changed")
        check_left(p, d, dict(before, **{t.name: None}))
        return p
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
        before = faultlib.populate(d, [name])
        rc, _, err = run([kx98] + args, d, timeout=60)
        p = []
        expect(p, "exit status", rc, 2)
        if rc != 0 and name not in err:
            p.append(f"the refusal does not name {name}: {err.strip()!r}")
        expect(p, name, target_state(os.path.join(d, name), before[name], None), "old")
        check_left(p, d, before)
        return p
    finally:
        shutil.rmtree(d)


def clean_duration(prog):
    """Seconds a clean run takes here, for the random kills."""
    took = []
    for _ in range(3):
        d = tempfile.mkdtemp(prefix="kx98-time-")
        try:
            prog.populate(d)
            t0 = time.monotonic()
            run(prog.command(), d)
            took.append(time.monotonic() - t0)
        finally:
            shutil.rmtree(d)
    return sorted(took)[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kx98", required=True)
    ap.add_argument("--definit", required=True)
    ap.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 2))
    ap.add_argument("--only", action="append", default=[],
                    help="run only the cases whose line has this text (repeatable: any of them)")
    ap.add_argument("--seed", default="1", help="chooses the sampled calls and kill moments")
    a = ap.parse_args()
    start = time.monotonic()
    kx98, definit = os.path.abspath(a.kx98), os.path.abspath(a.definit)
    untraceable = cannot_trace()
    progs = faultlib.programs(kx98, definit, faultlib.default_def(definit))

    cases = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        list(pool.map(faultlib.reference_outputs, progs))
        durations = dict(zip([p.name for p in progs], pool.map(clean_duration, progs)))
        if untraceable:
            cases.append(Case(None, "strace", "injected faults",
                              lambda: [untraceable + "; no fault could be injected"]))
        else:
            for cs in pool.map(lambda p: injection_cases(p, a.seed), progs):
                cases += cs
        for prog in progs:
            cases += random_cases(prog, a.seed, durations[prog.name])
            if prog.specials:
                t = prog.out
                for what, fn in SPECIALS:
                    if special_applies(prog, t, fn):
                        cases.append(Case(prog, "special", f"{t.name} is {what}",
                                          lambda fn=fn, prog=prog, t=t:
                                          run_special(fn, prog, t)))
            if prog.name == "png-dir-force":
                for what, make in DIR_SPECIALS:
                    cases.append(Case(prog, "special", f"frames is {what}",
                                      lambda prog=prog, make=make: run_dir_special(prog, make)))
            if prog.name == "png-dir-new":
                cases.append(Case(prog, "special", "frames is an empty directory",
                                  lambda prog=prog: run_dir_empty(prog)))
                cases.append(Case(prog, "special", "frames is a dump, without --force",
                                  lambda prog=prog: run_dir_not_forced(prog)))
        for args, name in SAME_PATH:
            cases.append(Case(None, "same-path", "kx98 " + " ".join(args) + " refused",
                              lambda args=args, name=name: run_same_path(kx98, args, name)))
        cases = [c for c in cases if not a.only or any(w in c.title for w in a.only)]
        failed = collections.Counter()
        counts = collections.Counter()
        futures = [pool.submit(c.fn) for c in cases]
        for c, fut in zip(cases, futures):
            try:
                problems = fut.result()
            except Exception as e:  # a broken case is a failed case, not a crashed suite
                problems = [f"{type(e).__name__}: {e}"]
            counts[c.group] += 1
            counts["path " + (c.prog.name if c.prog else "-")] += 1
            if problems:
                failed[c.group] += 1
                failed["path " + (c.prog.name if c.prog else "-")] += 1
                print(f"FAIL {c.title}: " + "; ".join(problems), flush=True)
            else:
                print(f"ok   {c.title}", flush=True)
    print("by kind: " + ", ".join(f"{k} {n}" + (f" ({failed[k]} failed)" if failed[k] else "")
                                  for k, n in counts.items() if not k.startswith("path ")))
    print("by write path: " + ", ".join(
        f"{k[5:]} {n}" + (f" ({failed[k]} failed)" if failed[k] else "")
        for k, n in counts.items() if k.startswith("path ")))
    total_failed = sum(n for k, n in failed.items() if not k.startswith("path "))
    print(f"{len(cases)} cases, {total_failed} failed, {time.monotonic() - start:.1f} s")
    if untraceable:
        print(f"FAILED: {untraceable}")
    return 1 if total_failed or untraceable else 0


if __name__ == "__main__":
    sys.exit(main())
