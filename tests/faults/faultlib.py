"""What the fault suite, the soak and the plant script share: the programs under test, their
outputs, how a child is started, and the checks that a directory is left as a user may find it
after any failure."""
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile

# Failure messages carry strerror's words; C keeps them the same on every host.
ENV = dict(os.environ, LC_ALL="C", LANG="C",
           # LeakSanitizer stops threads with ptrace and cannot under strace.
           ASAN_OPTIONS="detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", ""))

TIMEOUT = 120

# A temporary of an output: the target's name, ".tmp" and six letters or digits.
TEMPORARY = re.compile(r"\.tmp[A-Za-z0-9]{6}$")

# Dispositions and the mask are inherited through exec: a suite started with SIGINT ignored
# (any `cmd &` of a script) would otherwise start programs that cannot be interrupted.
RESET_SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGPIPE, signal.SIGQUIT)


def child_setup(umask=None):
    def setup():
        for sig in RESET_SIGNALS:
            signal.signal(sig, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        if umask is not None:
            os.umask(umask)
    return setup


def run(argv, cwd, timeout=TIMEOUT, umask=None):
    try:
        r = subprocess.run(argv, cwd=cwd, env=ENV, capture_output=True, timeout=timeout,
                           stdin=subprocess.DEVNULL, preexec_fn=child_setup(umask))
        return r.returncode, r.stdout, r.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        err = (e.stderr or b"").decode(errors="replace")
        return None, e.stdout or b"", err


def popen(argv, cwd, **kw):
    return subprocess.Popen(argv, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL,
                            preexec_fn=child_setup(), **kw)


def old_content(name):
    return f"the old {name}, which no failure may lose\n".encode()


# An earlier frame dump, which a run with --force replaces whole or not at all.
OLD_DUMP = {"frames.json": b"old\n", "frame-0999.png": b"old frame"}


class Target:
    """An output. `kind` 'file' or 'dir'; `role` 'out' (the name the command line gives first),
    'trace', 'frames' or 'dos' (kx.def, named by the emulated program). `old` is what is there
    before the run: bytes, a dict of a directory's files, or None for nothing."""

    def __init__(self, name, kind="file", role="out", old="default"):
        self.name, self.kind, self.role = name, kind, role
        self.old = (old_content(name) if kind == "file" else None) if old == "default" else old


class Program:
    """One write path: a command line and the outputs it writes. `inputs` are files the
    command reads (kept as bystanders), `base` injections that every traced run of it carries
    (a refused RENAME_EXCHANGE), `status` what a clean run exits with."""

    def __init__(self, name, argv, targets, inputs=None, base=(), several=None, status=0,
                 specials=True):
        self.name, self.argv, self.targets = name, argv, list(targets)
        self.inputs = dict(inputs or {})
        self.base = list(base)
        self.status = status
        # Commands with several outputs of their own commit them together; kx.def is the
        # emulated program's, put in place while it runs.
        own = [t for t in self.targets if t.role != "dos"]
        self.several = len(own) > 1 if several is None else several
        self.specials = specials
        self.refs = None  # name -> bytes, or dict of a directory's files, of a clean run

    def command(self, rename=None):
        rename = rename or {}
        return [rename.get(a, a) for a in self.argv]

    def target(self, name):
        return next(t for t in self.targets if t.name == name)

    @property
    def out(self):
        return self.targets[0]

    def populate(self, d, skip=()):
        """The inputs, each target's earlier state and a bystander; what is there, by name."""
        files = {"bystander.txt": b"not an output\n"}
        files.update(self.inputs)
        for n, data in files.items():
            write_file(os.path.join(d, n), data)
        before = dict(files)
        for t in self.targets:
            before.setdefault(t.name, None)
            if t.name in skip or t.old is None:
                continue
            path = os.path.join(d, t.name)
            if t.kind == "dir":
                os.mkdir(path)
                for n, data in t.old.items():
                    write_file(os.path.join(path, n), data)
            else:
                write_file(path, t.old)
            before[t.name] = t.old
        return before


def populate(d, names):
    """Pre-existing files: each named target with known old content, and a bystander."""
    files = {"bystander.txt": b"not an output\n"}
    for n in names:
        files[n] = old_content(n)
    for n, data in files.items():
        write_file(os.path.join(d, n), data)
    return files


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def read_dir(path):
    return {n: read(os.path.join(path, n)) for n in os.listdir(path)}


DEF_DOC = b'{"ext": [{"index": 50, "extension": "XLS", "group": 1}]}\n'


def programs(kx98, definit, default_def):
    """Every write path. Recordings are cut short by a key at 0.5 s: the same calls, fewer
    frames."""
    short = ["--key-at", "0.5"]
    frames = Target("frames", "dir", "frames", old=None)
    old_frames = Target("frames", "dir", "frames", old=dict(OLD_DUMP))
    trace = Target("t.jsonl", role="trace")
    progs = [
        Program("definit", [definit], [Target("kx.def", role="dos")]),
        Program("run-definit", [kx98, "run", "definit"], [Target("kx.def", role="dos")]),
    ]
    for ext in ("gif", "webp", "png", "mp4", "webm"):
        progs.append(Program(f"record-{ext}", [kx98, "record", "out." + ext] + short,
                             [Target("out." + ext)]))
    progs += [
        Program("record-gif-once", [kx98, "record", "out.gif", "--once"],
                [Target("out.gif")], specials=False),
        Program("png-dir-new", [kx98, "record", "out.gif", "--png-dir", "frames"] + short,
                [Target("out.gif"), frames], specials=False),
        Program("png-dir-force", [kx98, "record", "out.gif", "--png-dir", "frames", "--force"]
                + short, [Target("out.gif"), old_frames], specials=False),
        # A file system without RENAME_EXCHANGE: the earlier dump steps aside instead.
        Program("png-dir-force-no-exchange",
                [kx98, "record", "out.gif", "--png-dir", "frames", "--force"] + short,
                [Target("out.gif"), old_frames], base=["renameat2:error=EINVAL"],
                specials=False),
        Program("record-all", [kx98, "record", "out.gif", "--png-dir", "frames", "--force",
                               "--trace", "t.jsonl"] + short,
                [Target("out.gif"), old_frames, trace], specials=False),
        Program("trace-run", [kx98, "run", "--trace", "t.jsonl", "definit"],
                [trace, Target("kx.def", role="dos")]),
        Program("shot", [kx98, "shot", "out.png", "--at", "1"], [Target("out.png")]),
        Program("shot-trace", [kx98, "shot", "out.png", "--at", "1", "--trace", "t.jsonl"],
                [Target("out.png"), trace], specials=False),
        Program("def-build", [kx98, "def", "build", "doc.json", "-o", "out.def"],
                [Target("out.def")], inputs={"doc.json": DEF_DOC}),
        Program("def-set", [kx98, "def", "set", "out.def", "ext.50", "XLS", "1"],
                [Target("out.def", old=default_def)]),
    ]
    return progs


def default_def(definit):
    d = tempfile.mkdtemp(prefix="kx98-def-")
    try:
        rc, _, err = run([definit], d)
        if rc != 0:
            raise RuntimeError(f"definit failed ({rc}): {err}")
        return read(os.path.join(d, "kx.def"))
    finally:
        shutil.rmtree(d)


def reference_outputs(prog):
    """The outputs of a clean run, by target name."""
    d = tempfile.mkdtemp(prefix="kx98-ref-")
    try:
        before = prog.populate(d)
        rc, _, err = run(prog.command(), d)
        if rc != prog.status:
            raise RuntimeError(f"{prog.name}: clean run exited {rc}: {err}")
        refs = {}
        for t in prog.targets:
            path = os.path.join(d, t.name)
            refs[t.name] = read_dir(path) if t.kind == "dir" else read(path)
        left = leftovers(d, before)
        if left:
            raise RuntimeError(f"{prog.name}: clean run left {left}")
        prog.refs = refs
        return refs
    finally:
        shutil.rmtree(d)


def whole_json_lines(data):
    """A trace that ends after a whole event, every line of it one JSON object."""
    if not data.endswith(b"\n"):
        return False
    try:
        return all(isinstance(json.loads(line), dict) for line in data.splitlines())
    except ValueError:
        return False


def target_state(path, old, new, also_complete=None):
    """'old', 'new', 'absent' (nothing, as before) or what is wrong. A directory is compared
    file by file. `also_complete` accepts a whole output of a run that went otherwise than the
    clean one (the trace of a failed run)."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return "missing" if old is not None else "absent"
    if isinstance(new, dict):
        if not stat.S_ISDIR(st.st_mode):
            return f"not a directory (mode {st.st_mode:o})"
        got = read_dir(path)
        if old is not None and got == old:
            return "old"
        if got == new:
            return "new"
        return (f"neither the earlier dump nor the whole new one ({len(got)} files, "
                f"{len(new)} in the new one)")
    if not stat.S_ISREG(st.st_mode):
        return f"not a regular file (mode {st.st_mode:o})"
    data = read(path)
    if old is not None and data == old:
        return "old"
    if data == new or (also_complete is not None and also_complete(data)):
        return "new"
    if new is None:
        return f"changed ({len(data)} bytes)"
    return f"corrupt ({len(data)} bytes, complete output has {len(new)})"


def leftovers(d, expected):
    """What is in d besides the expected names, and every temporary anywhere below it."""
    found = sorted(set(os.listdir(d)) - set(expected))
    for root, dirs, files in os.walk(d):
        for n in dirs + files:
            rel = os.path.relpath(os.path.join(root, n), d)
            if TEMPORARY.search(n) and rel not in found:
                found.append(rel)
    return sorted(found)
