"""What the fault suite and the soak share: the programs under test, their outputs, and the
checks that an output directory is left as a user may find it after any failure."""
import json
import os
import shutil
import stat
import subprocess
import tempfile

# Failure messages carry strerror's words; C keeps them the same on every host.
ENV = dict(os.environ, LC_ALL="C", LANG="C",
           # LeakSanitizer stops threads with ptrace and cannot under strace.
           ASAN_OPTIONS="detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", ""))

TIMEOUT = 120


class Program:
    """One command line and the files it writes. `out` is the output whose name the command
    line gives ("{out}" in argv); `dos` outputs are kx.def, written by the emulated program
    under a name it chooses. `extra` are outputs written beside it under fixed names."""

    def __init__(self, name, argv, out, dos=False, extra=()):
        self.name, self.argv, self.out, self.dos, self.extra = name, argv, out, dos, tuple(extra)

    def command(self, out=None):
        return [a.replace("{out}", out or self.out) for a in self.argv]

    @property
    def targets(self):
        return (self.out,) + self.extra


def programs(kx98, definit):
    return [
        Program("definit", [definit], "kx.def", dos=True),
        Program("run-definit", [kx98, "run", "definit"], "kx.def", dos=True),
        Program("record", [kx98, "record", "{out}"], "out.gif"),
        Program("shot", [kx98, "shot", "{out}", "--at", "1"], "out.png"),
        Program("trace", [kx98, "run", "--trace", "{out}", "definit"], "t.jsonl", extra=["kx.def"]),
    ]


def run(argv, cwd, timeout=TIMEOUT, umask=None):
    def preexec():
        if umask is not None:
            os.umask(umask)

    try:
        r = subprocess.run(argv, cwd=cwd, env=ENV, capture_output=True, timeout=timeout,
                           preexec_fn=preexec)
        return r.returncode, r.stdout, r.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        err = (e.stderr or b"").decode(errors="replace")
        return None, e.stdout or b"", err


def reference_outputs(prog, out=None):
    """The bytes of every output of a clean run, keyed by output name."""
    d = tempfile.mkdtemp(prefix="kx98-ref-")
    try:
        rc, _, err = run(prog.command(out), d)
        if rc != 0:
            raise RuntimeError(f"{prog.name}: clean run failed ({rc}): {err}")
        refs = {}
        for t in ((out or prog.out),) + prog.extra:
            with open(os.path.join(d, t), "rb") as f:
                refs[t] = f.read()
        left = set(os.listdir(d)) - set(refs)
        if left:
            raise RuntimeError(f"{prog.name}: clean run left {sorted(left)}")
        return refs
    finally:
        shutil.rmtree(d)


def old_content(name):
    return f"the old {name}, which no failure may lose\n".encode()


def populate(d, names):
    """Pre-existing files: each target with known old content, and a bystander."""
    files = {"bystander.txt": b"not an output\n"}
    for n in names:
        files[n] = old_content(n)
    for n, data in files.items():
        with open(os.path.join(d, n), "wb") as f:
            f.write(data)
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


def whole_json_lines(data):
    """A trace that ends after a whole event, every line of it one JSON object."""
    if not data.endswith(b"\n"):
        return False
    try:
        return all(isinstance(json.loads(line), dict) for line in data.splitlines())
    except ValueError:
        return False


def target_state(path, old, new, also_complete=None):
    """'old', 'new', or a description of what is wrong with the file. `also_complete` accepts
    a whole output of a run that went otherwise than the clean one (a trace of a failed run)."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return "missing" if old is not None else "absent"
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
    """Files in d other than the expected ones: temporaries a failure left behind."""
    return sorted(set(os.listdir(d)) - set(expected))
