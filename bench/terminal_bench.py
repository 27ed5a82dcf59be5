#!/usr/bin/python3
"""kx98 play --terminal against the general terminal players on the same terminal: each plays
the logo whole into a pty of a fixed size (COLS x ROWS cells of 10 x 20 pixels, as the pty says
to whoever asks) whose output this script reads and counts. kx98 plays the machine in real time;
mpv (--vo=sixel, --vo=tct) and timg (sixel, kitty, iTerm2, half and quarter blocks) play
`kx98 record`'s MP4 of the same logo. For each: bytes a second written to the terminal and
processor time as a share of one core (the player's whole process, from rusage), medians of
RUNS; then each kx98 mode against the players of its kind, with the goal: fewer bytes and less
processor time than each.

Nobody answers the terminal's queries here (kx98 then waits a moment for them and assumes what
it was told by the pty); a real terminal shows the same bytes.

usage: terminal_bench.py [--runs N] [--cols C --rows R] KX98   (a Release build)
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

CELL = (10, 20)


# What the output of each kind of picture has: a player that falls back to character cells
# (timg without sixel, say) does not count as a player of that kind.
MARKERS = {"sixel": b"\x1bP", "kitty": b"\x1b_Ga=T", "iterm": b"\x1b]1337;File="}


def run_in_pty(argv, cols, rows, timeout=60, marker=None):
    """Runs argv on a pty of cols x rows; (bytes written, cpu seconds, wall seconds, how many
    times marker came)."""
    pid, fd = pty.fork()
    if pid == 0:
        env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        try:
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ,
                struct.pack("HHHH", rows, cols, cols * CELL[0], rows * CELL[1]))
    started = time.time()
    total = 0
    marks = 0
    tail = b""
    status = usage = None
    while True:
        if time.time() - started > timeout:
            os.kill(pid, signal.SIGKILL)
        if select.select([fd], [], [], 0.1)[0]:
            try:
                data = os.read(fd, 1 << 16)
            except OSError:
                data = b""
            total += len(data)
            if marker and data:
                marks += (tail + data).count(marker)
                tail = data[-len(marker) + 1:]
            if data:
                continue
        got, st, ru = os.wait4(pid, os.WNOHANG)
        if got:
            status, usage = st, ru
            # What is left in the pty.
            while select.select([fd], [], [], 0.05)[0]:
                try:
                    data = os.read(fd, 1 << 16)
                except OSError:
                    break
                if not data:
                    break
                total += len(data)
            break
    wall = time.time() - started
    os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s exited %d" % (" ".join(argv), code))
    return total, usage.ru_utime + usage.ru_stime, wall, marks


def players(kx98, mp4):
    """(name, kind, argv): kind pairs kx98's modes with the players' like them."""
    kx = [kx98, "play", "--terminal"]
    out = [
        ("kx98 sixel", "sixel", kx + ["--terminal-mode", "sixel"]),
        ("kx98 symbols truecolor", "cells", kx + ["--terminal-mode", "symbols", "--colors",
                                                  "truecolor"]),
        ("kx98 symbols 256", "cells256", kx + ["--terminal-mode", "symbols", "--colors", "256"]),
        ("kx98 kitty", "kitty", kx + ["--terminal-mode", "kitty"]),
        ("kx98 iterm", "iterm", kx + ["--terminal-mode", "iterm"]),
    ]
    mpv = shutil.which("mpv")
    if mpv:
        common = [mpv, "--no-config", "--no-audio", "--really-quiet", "--no-input-terminal"]
        out += [("mpv --vo=sixel", "sixel", common + ["--vo=sixel", mp4]),
                ("mpv --vo=tct", "cells", common + ["--vo=tct", mp4])]
    timg = shutil.which("timg")
    if timg:
        for name, kind, p in (("sixel", "sixel", "s"), ("kitty", "kitty", "k"),
                              ("iterm2", "iterm", "i"), ("half", "cells", "h"),
                              ("quarter", "cells", "q")):
            out.append(("timg -p%s (%s)" % (p, name), kind, [timg, "-V", "-p" + p, mp4]))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cols", type=int, default=100)
    ap.add_argument("--rows", type=int, default=30)
    ap.add_argument("kx98")
    a = ap.parse_args()
    tmp = tempfile.mkdtemp()
    try:
        mp4 = os.path.join(tmp, "logo.mp4")
        subprocess.run([a.kx98, "record", mp4], check=True, stdout=subprocess.DEVNULL)
        results = {}
        fell_back = set()
        entries = players(a.kx98, mp4)
        # Runs take turns, so that a change of load falls on every player alike.
        for _ in range(a.runs):
            for name, kind, argv in entries:
                marker = MARKERS.get(kind)
                b, cpu, wall, marks = run_in_pty(argv, a.cols, a.rows, marker=marker)
                if marker and marks < 10:
                    fell_back.add(name)
                results.setdefault(name, []).append((b / wall, cpu / wall * 100, wall))
        print("%d x %d cells of %d x %d px, medians of %d runs (load: %s)" %
              (a.cols, a.rows, CELL[0], CELL[1], a.runs, os.getloadavg()))
        print("%-26s %14s %10s %8s" % ("player", "bytes/s", "cpu %", "wall s"))
        med = {}
        for name, kind, _ in entries:
            rs = results[name]
            med[name] = (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
            print("%-26s %14.0f %10.2f %8.2f%s" % (
                name, med[name][0], med[name][1], statistics.median(r[2] for r in rs),
                "  (drew no %s pictures: left out)" % kind if name in fell_back else ""))
        print("\ngoal: each kx98 mode writes fewer bytes and uses less cpu than each player of "
              "its kind (ratio kx98 / player below 1)")
        met = True
        for name, kind, _ in entries:
            if not name.startswith("kx98"):
                continue
            base = kind.rstrip("256") if kind == "cells256" else kind
            for other, okind, _ in entries:
                if other.startswith("kx98") or okind != base or other in fell_back:
                    continue
                rb = med[name][0] / med[other][0] if med[other][0] else float("inf")
                rc = med[name][1] / med[other][1] if med[other][1] else float("inf")
                ok = rb < 1 and rc < 1
                met = met and ok
                print("  %-24s vs %-22s bytes %.3f  cpu %.3f  %s" %
                      (name, other, rb, rc, "met" if ok else "NOT met"))
        print("goal %s" % ("met" if met else "not met"))
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
