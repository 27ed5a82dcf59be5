#!/usr/bin/python3
"""kx98 play --terminal in character cells, driven through a pty by a terminal emulator in
Python (pyte), which answers the terminal's queries as a terminal does: the cells at a paused
moment show the colours of `kx98 shot` at that machine time region by region; Ctrl-C, SIGTERM
and a closed terminal each end it with the terminal left as it was; a resize fits the picture
again.

The paused moment is the machine's own: F12 P pauses, F12 S writes the screenshot of the retrace
the machine is held at, named by its machine time, and the cells are compared with kx98 shot
at that time.

usage: terminal_test.py KX98
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import pyte
from PIL import Image

KX98 = None
F12 = b"\x1b[24~"
SHOT_NAME = re.compile(r"kx98-(\d{5})\.(\d{3})s\.png$")
# Share of a cell each block symbol covers with its foreground colour.
COVER = {" ": 0.0, "\u2588": 1.0, "\u2580": 0.5, "\u2584": 0.5, "\u258c": 0.5, "\u2590": 0.5,
         "\u259a": 0.5, "\u259e": 0.5, "\u2591": 0.25, "\u2592": 0.5, "\u2593": 0.75,
         "\u2594": 0.125, "\u2595": 0.125}
for i, c in enumerate("\u2581\u2582\u2583\u2585\u2586\u2587"):
    COVER[c] = [1, 2, 3, 5, 6, 7][i] / 8
for i, c in enumerate("\u2589\u258a\u258b\u258d\u258e\u258f"):
    COVER[c] = [7, 6, 5, 3, 2, 1][i] / 8
for c in "\u2596\u2597\u2598\u259d":
    COVER[c] = 0.25
for c in "\u2599\u259b\u259c\u259f":
    COVER[c] = 0.75
# Mean difference per channel (0-255) a region of cells may show against the shot's pixels
# there: chafa picks two colours per cell and a symbol among the block elements, so a cell
# mixes what its pixels have; over a region of many cells the mix comes close.
REGION_TOLERANCE = 20


class Terminal(pyte.Screen):
    """pyte's screen, answering the device-attributes query into the pty as a terminal does
    (pyte answers nothing of the others: kx98 then assumes the cell's size)."""

    def __init__(self, cols, rows, fd):
        super().__init__(cols, rows)
        self.fd = fd
        self.private_modes = set()

    def write_process_input(self, data):
        os.write(self.fd, data.encode())

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private"):
            self.private_modes.update(modes)
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private"):
            self.private_modes.difference_update(modes)
        super().reset_mode(*modes, **kwargs)


class Play:
    """One kx98 play --terminal in a pty of cols x rows, read into a pyte screen."""

    def __init__(self, args=(), cols=100, rows=30, cwd=None, asked=True):
        r, w = os.pipe()
        os.set_inheritable(w, True)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.close(r)
            env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(sig, signal.SIG_DFL)
            if cwd:
                os.chdir(cwd)
            os.execve(KX98, [KX98, "play"] + (["--terminal"] if asked else []) +
                      ["--terminal-mode", "symbols", "--ready-fd", str(w), "--stats"] +
                      list(args), env)
        os.close(w)
        self.resize(cols, rows, signal_it=False)
        self.modes_before = termios.tcgetattr(self.fd)
        self.screen = Terminal(cols, rows, self.fd)
        self.stream = pyte.ByteStream(self.screen)
        self.status = None
        self.text = b""
        deadline = time.time() + 20
        line = b""
        while not line and time.time() < deadline:
            self.pump(0.05)
            if select.select([r], [], [], 0)[0]:
                line = os.read(r, 100)
        os.close(r)
        if not line.startswith(b"ready"):
            raise AssertionError("no ready line from kx98 play --terminal")

    def resize(self, cols, rows, signal_it=True):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        if signal_it:
            self.screen.resize(rows, cols)

    def pump(self, timeout):
        """Reads what came within timeout; False once the pty is closed."""
        if self.fd < 0 or not select.select([self.fd], [], [], timeout)[0]:
            return self.fd >= 0
        try:
            data = os.read(self.fd, 1 << 16)
        except OSError:
            data = b""
        if not data:
            return False
        self.text += data
        self.stream.feed(data)
        return True

    def settle(self, quiet=0.4, timeout=10):
        """Reads until nothing came for quiet seconds."""
        deadline = time.time() + timeout
        last = time.time()
        while time.time() < deadline and time.time() - last < quiet:
            n = len(self.text)
            self.pump(0.05)
            if len(self.text) != n:
                last = time.time()

    def keys(self, data):
        os.write(self.fd, data)

    def wait(self, timeout=10):
        """Reads until the program is gone; its exit status."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                while self.pump(0.05):
                    pass
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
            self.pump(0.05)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("kx98 play did not end")

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def expected_fit(cols, rows, cell=(10, 20), shape=(640, 400)):
    """Where kx98 puts the picture: the same sum as frontend/terminal/fit.cpp, written again
    from its description (the most cells of the shape by the cell's size, centred, the bottom
    row left free)."""
    avail = rows - 1
    w, h = cols * cell[0], avail * cell[1]
    if w * shape[1] > h * shape[0]:
        r = avail
        c = min(cols, (h * shape[0] + shape[1] * cell[0] // 2) // (shape[1] * cell[0]))
    else:
        c = cols
        r = min(avail, (w * shape[1] + shape[0] * cell[1] // 2) // (shape[0] * cell[1]))
    return (cols - c) // 2, (avail - r) // 2, c, r


def rgb(name, default):
    if len(name) == 6 and all(ch in "0123456789abcdef" for ch in name):
        return tuple(int(name[i:i + 2], 16) for i in (0, 2, 4))
    return default


def cell_colour(ch):
    cover = COVER.get(ch.data)
    if cover is None:
        return None
    fg, bg = rgb(ch.fg, (255, 255, 255)), rgb(ch.bg, (0, 0, 0))
    if ch.reverse:
        fg, bg = bg, fg
    return tuple(f * cover + b * (1 - cover) for f, b in zip(fg, bg))


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.plays = []

    def tearDown(self):
        for p in self.plays:
            if p.status is None:
                try:
                    os.kill(p.pid, signal.SIGKILL)
                    os.waitpid(p.pid, 0)
                except (ProcessLookupError, ChildProcessError):
                    pass
            p.close()
        self.dir.cleanup()

    def play(self, *args, **kwargs):
        p = Play(args, **kwargs)
        self.plays.append(p)
        return p

    def assert_restored(self, p):
        """The terminal as it was: its modes, the cursor shown, the main screen, attributes
        reset."""
        self.assertEqual(termios.tcgetattr(p.fd), p.modes_before)
        self.assertFalse(p.screen.cursor.hidden)
        self.assertNotIn(1049, p.screen.private_modes)
        self.assertIn(b"\x1b[?1049l", p.text)
        self.assertEqual(p.screen.cursor.attrs.bg, "default")

    def shot(self, at):
        out = os.path.join(self.dir.name, "shot.png")
        subprocess.run([KX98, "shot", out, "--at", at], check=True)
        with Image.open(out) as im:
            return im.convert("RGB")

    def test_paused_cells_match_the_shot(self):
        p = self.play("--screenshot-dir", self.dir.name, cols=100, rows=30)
        time.sleep(1.0)
        p.keys(F12 + b"p")
        p.settle()
        p.keys(F12 + b"s")
        deadline = time.time() + 10
        names = []
        while not names and time.time() < deadline:
            p.pump(0.05)
            names = [n for n in os.listdir(self.dir.name) if SHOT_NAME.match(n)]
        self.assertEqual(len(names), 1)
        m = SHOT_NAME.match(names[0])
        shot = self.shot("%d.%s" % (int(m.group(1)), m.group(2)))
        p.settle(quiet=0.5)
        col, row, cols, rows = expected_fit(100, 30)
        self.assert_regions(p.screen, shot, (col, row, cols, rows))
        p.keys(b"\x03")
        self.assertEqual(p.wait(), 0)
        self.assert_restored(p)

    def assert_regions(self, screen, shot, fit, regions=(8, 5)):
        col, row, cols, rows = fit
        bad = []
        for ry in range(regions[1]):
            for rx in range(regions[0]):
                c0, c1 = col + cols * rx // regions[0], col + cols * (rx + 1) // regions[0]
                r0, r1 = row + rows * ry // regions[1], row + rows * (ry + 1) // regions[1]
                cells = [cell_colour(screen.buffer[y][x]) for y in range(r0, r1)
                         for x in range(c0, c1)]
                self.assertNotIn(None, cells, "a cell that is no block symbol")
                got = [sum(c[i] for c in cells) / len(cells) for i in range(3)]
                box = ((c0 - col) * 640 // cols, (r0 - row) * 400 // rows,
                       (c1 - col) * 640 // cols, (r1 - row) * 400 // rows)
                px = list(shot.crop(box).getdata())
                want = [sum(q[i] for q in px) / len(px) for i in range(3)]
                diff = sum(abs(a - b) for a, b in zip(got, want)) / 3
                if diff > REGION_TOLERANCE:
                    bad.append((rx, ry, [round(v) for v in got], [round(v) for v in want]))
        self.assertEqual(bad, [], "regions whose colours differ from the shot's")

    def test_ctrl_c_ends_it_restored_and_twice_at_once(self):
        p = self.play()
        p.keys(b"\x03")
        self.assertEqual(p.wait(), 0)
        self.assert_restored(p)
        # Paused, the first Ctrl-C's ESC still reaches the program; a second one quits at once
        # without waiting for it.
        q = self.play()
        q.keys(F12 + b"p")
        q.settle(quiet=0.2)
        q.keys(b"\x03\x03")
        self.assertEqual(q.wait(), 130)
        self.assert_restored(q)

    def test_sigterm_and_sighup_end_it_restored_with_the_status_the_help_gives(self):
        help_text = subprocess.run([KX98, "play", "--help"], capture_output=True, text=True,
                                   check=True).stdout
        exit_status = " ".join(help_text.split("EXIT STATUS:")[1].split())
        for sig, status, words in ((signal.SIGTERM, 143, "143 after SIGTERM"),
                                   (signal.SIGHUP, 129, "129 after SIGHUP")):
            with self.subTest(sig.name):
                p = self.play()
                os.kill(p.pid, sig)
                self.assertEqual(p.wait(), status)
                self.assert_restored(p)
                self.assertIn(words, exit_status)

    def test_closed_terminal_ends_it(self):
        p = self.play()
        started = time.time()
        p.close()
        # With the pty gone there is nothing to restore on; the run ends at once rather than
        # drawing into nothing or waiting for a key.
        deadline = time.time() + 10
        while time.time() < deadline:
            pid, status = os.waitpid(p.pid, os.WNOHANG)
            if pid:
                p.status = os.waitstatus_to_exitcode(status)
                break
            time.sleep(0.05)
        self.assertIn(p.status, (129, -signal.SIGHUP))
        self.assertLess(time.time() - started, 5)

    def test_no_display_and_a_terminal_chooses_the_terminal_and_says_so(self):
        p = self.play(asked=False)
        self.assertIn(b"kx98 play: no display: playing in the terminal", p.text)
        p.keys(b"\x03")
        self.assertEqual(p.wait(), 0)
        self.assert_restored(p)

    def test_a_stalled_terminal_drops_frames_and_the_machine_keeps_its_time(self):
        p = self.play()
        # Nothing read for two seconds: the pty fills and takes no more.
        time.sleep(2.0)
        self.assertEqual(p.wait(timeout=30), 0)
        self.assert_restored(p)
        text = p.text.decode(errors="replace")
        dropped = re.search(r"frames sent (\d+), dropped (\d+)", text)
        late = re.search(r"late p50 [0-9.]+ ms, p99 [0-9.]+ ms, max ([0-9.]+) ms", text)
        self.assertTrue(dropped and late, text[-2000:])
        self.assertGreater(int(dropped.group(2)), 0)
        print("stalled terminal: frames sent %s, dropped %s; retraces at most %s ms late" %
              (dropped.group(1), dropped.group(2), late.group(1)), file=sys.stderr)
        # The retraces kept to the clock all along (a machine waiting for the terminal would
        # have come about two seconds late).
        self.assertLess(float(late.group(1)), 500.0)

    def test_resize_fits_again(self):
        p = self.play(cols=100, rows=30)
        p.keys(F12 + b"p")
        p.settle()
        before = len(p.text)
        p.resize(60, 40)
        p.settle(quiet=0.5)
        col, row, cols, rows = expected_fit(60, 40)
        # The picture again, whole, each of its rows written from its first cell.
        after = p.text[before:]
        starts = sorted({(int(a), int(b)) for a, b in re.findall(rb"\x1b\[(\d+);(\d+)H", after)
                         if int(a) < 40})
        self.assertEqual(starts, [(row + 1 + y, col + 1) for y in range(rows)])
        for y in range(39):
            line = p.screen.buffer[y]
            drawn = [x for x in range(60) if line[x].data != " " or line[x].bg != "default"]
            if row <= y < row + rows:
                self.assertLessEqual(drawn[-1], col + cols - 1, "row %d" % y)
            else:
                self.assertEqual(drawn, [], "row %d, outside the picture" % y)
        p.keys(b"\x03")
        self.assertEqual(p.wait(), 0)
        self.assertIn(b"%d x %d cells at %d,%d" % (cols, rows, col, row), p.text)


if __name__ == "__main__":
    KX98 = sys.argv.pop(1)
    unittest.main()
