#!/usr/bin/python3
"""kx98 play --terminal --terminal-mode sixel in a real terminal: Debian's xterm as a VT340
(sixel) on an Xvfb server of its own. At a paused moment an X screenshot of the xterm shows
what `kx98 shot` shows at that machine time, scaled to the picture's size; after the end the
terminal's modes, its cursor and its screen are as they were before.

The paused moment is the machine's own: F12 P pauses, F12 S writes the screenshot of the retrace
the machine is held at, named by its machine time; kx98 shot is asked for that time.

Inside the xterm runs this file itself (as "inside ..."): it notes the terminal's modes, runs
kx98 play, then notes them again and asks xterm for its cursor and screen modes (DECRQM).

usage: terminal_xterm_test.py KX98 XVFB XTERM
"""
import fcntl
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

KX98 = XVFB = XTERM = None
COLS, ROWS = 100, 30
SHOT_NAME = re.compile(r"kx98-(\d{5})\.(\d{3})s\.png$")
# Mean difference per channel (0-255) between the xterm's picture and kx98 shot's screen
# scaled to the picture's size: in each of 8 x 5 regions, and over the whole picture. Sixel
# here is 256 colours, which hold the machine's 16 exactly; what differs is where chafa's
# scaling blends pixels across the edges of the logo's shapes and the scaling of the reference
# does it a little otherwise.
REGION_TOLERANCE = 8
WHOLE_TOLERANCE = 3


def decrqm(fd, mode):
    """xterm's answer to DECRQM for private mode: 1 set, 2 reset, 0 unknown."""
    os.write(1, b"\x1b[?%d$p" % mode)
    reply = b""
    while not reply.endswith(b"y"):
        if not select.select([fd], [], [], 2)[0]:
            return -1
        reply += os.read(fd, 64)
    m = re.search(rb"\x1b\[\?(\d+);(\d+)\$y", reply)
    return int(m.group(2)) if m else -1


def inside(kx98, out_dir):
    """Runs in the xterm: kx98 play between two looks at the terminal's state."""
    fd = sys.stdin.fileno()
    os.write(1, b"before kx98\r\n")
    rows, cols, xpixel, ypixel = struct.unpack("HHHH", fcntl.ioctl(1, termios.TIOCGWINSZ, b"\0" * 8))
    before = termios.tcgetattr(fd)
    r, w = os.pipe()
    with open(os.path.join(out_dir, "ready"), "wb") as ready, \
            open(os.path.join(out_dir, "stderr"), "wb") as err:
        proc = subprocess.Popen([kx98, "play", "--terminal", "--terminal-mode", "sixel", "--stats",
                                 "--screenshot-dir", out_dir, "--ready-fd", str(w)],
                                pass_fds=(w,), stderr=err)
        os.close(w)
        ready.write(os.read(r, 100))
    os.close(r)
    status = proc.wait()
    after = termios.tcgetattr(fd)
    old = termios.tcgetattr(fd)
    tty.setraw(fd)
    state = {"status": status, "modes_kept": before == after, "cursor": decrqm(fd, 25),
             "alternate_screen": decrqm(fd, 1049), "sixel_display": decrqm(fd, 80), "cell": [xpixel // cols, ypixel // rows],
             "size": [cols, rows]}
    termios.tcsetattr(fd, termios.TCSANOW, old)
    with open(os.path.join(out_dir, "state.tmp"), "w") as f:
        json.dump(state, f)
    os.rename(os.path.join(out_dir, "state.tmp"), os.path.join(out_dir, "state.json"))
    time.sleep(30)


def expected_fit(cols, rows, cell, shape=(640, 400)):
    """The picture's place in cells, as kx98 fits it (the most cells of the shape by the
    cell's size, centred, the bottom row left free), worked out again here."""
    avail = rows - 1
    w, h = cols * cell[0], avail * cell[1]
    if w * shape[1] > h * shape[0]:
        r = avail
        c = min(cols, (h * shape[0] + shape[1] * cell[0] // 2) // (shape[1] * cell[0]))
    else:
        c = cols
        r = min(avail, (w * shape[1] + shape[0] * cell[1] // 2) // (shape[0] * cell[1]))
    return (cols - c) // 2, (avail - r) // 2, c, r


def until(what, timeout=15.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        got = what()
        if got:
            return got
        time.sleep(0.05)
    return what()


def mean_difference(a, b):
    from PIL import ImageChops, ImageStat
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / 3


class XtermTest(unittest.TestCase):
    def setUp(self):
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                        "tests", "support"))
        from xvfb import start_xvfb
        self.server = start_xvfb(XVFB)
        self.dir = tempfile.mkdtemp()
        self.xterm = None

    def tearDown(self):
        if self.xterm:
            self.xterm.kill()
            self.xterm.wait()
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.dir)

    def keys(self, *keys):
        subprocess.run(["xdotool", "mousemove", "200", "200"], check=True)
        subprocess.run(["xdotool", "key", "--delay", "50"] + list(keys), check=True)

    def test_sixel_picture_matches_the_shot_and_the_terminal_is_restored(self):
        from PIL import Image, ImageGrab
        # No borders (the picture's place is then the cells' own), no window manager: the
        # xterm at the display's corner, keys to the window under the pointer. Sixel display
        # mode set (sixelScrolling false), as some users have it.
        self.xterm = subprocess.Popen(
            [XTERM, "-ti", "vt340", "-geometry", "%dx%d+0+0" % (COLS, ROWS), "-b", "0", "-bw",
             "0", "-xrm", "XTerm*numColorRegisters: 256", "-xrm", "XTerm*sixelScrolling: false",
             "-e", sys.executable, os.path.abspath(__file__), "inside", KX98, self.dir],
            stderr=subprocess.DEVNULL)
        ready = os.path.join(self.dir, "ready")
        self.assertTrue(until(lambda: os.path.exists(ready) and os.path.getsize(ready) > 0))
        time.sleep(1.0)
        self.keys("F12", "p")
        time.sleep(0.3)
        self.keys("F12", "s")
        names = until(lambda: [n for n in os.listdir(self.dir) if SHOT_NAME.match(n)])
        self.assertEqual(len(names), 1, os.listdir(self.dir))
        m = SHOT_NAME.match(names[0])
        # The messages on the bottom row are below the picture; what is drawn has settled.
        time.sleep(1.0)
        grab = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB")
        self.keys("ctrl+c")
        state_path = os.path.join(self.dir, "state.json")
        self.assertTrue(until(lambda: os.path.exists(state_path)))
        with open(state_path) as f:
            state = json.load(f)
        with open(os.path.join(self.dir, "stderr"), "rb") as f:
            err = f.read().decode()
        self.assertEqual(state["status"], 0, err)
        self.assertTrue(state["modes_kept"])
        self.assertEqual(state["cursor"], 1)  # shown
        self.assertEqual(state["alternate_screen"], 2)  # left
        # Sixel display mode (images at the screen's corner), set in this xterm by its
        # sixelScrolling resource: reset while kx98 drew at the cursor, set again after.
        self.assertEqual(state["sixel_display"], 1)
        self.assertIn("terminal sixel", err)

        cell = state["cell"]
        col, row, cols, rows = expected_fit(COLS, ROWS, cell)
        self.assertIn("%d x %d cells at %d,%d of %d x %d px" % (cols, rows, col, row, *cell), err)
        # A sixel image is drawn in bands of 6 pixel rows: chafa makes the picture's height the
        # cells' rounded down to whole bands.
        height = rows * cell[1] // 6 * 6
        box = (col * cell[0], row * cell[1], (col + cols) * cell[0], row * cell[1] + height)
        seen = grab.crop(box)
        shot_path = os.path.join(self.dir, "shot.png")
        subprocess.run([KX98, "shot", shot_path, "--at", "%d.%s" % (int(m.group(1)), m.group(2))],
                       check=True)
        with Image.open(shot_path) as im:
            want = im.convert("RGB").resize(seen.size, Image.BILINEAR)
        if os.environ.get("KX98_KEEP"):
            grab.save(os.environ["KX98_KEEP"] + "-grab.png")
            want.save(os.environ["KX98_KEEP"] + "-want.png")
        whole = mean_difference(seen, want)
        self.assertLessEqual(whole, WHOLE_TOLERANCE)
        worst = 0
        for ry in range(5):
            for rx in range(8):
                b = (seen.width * rx // 8, seen.height * ry // 5, seen.width * (rx + 1) // 8,
                     seen.height * (ry + 1) // 5)
                worst = max(worst, mean_difference(seen.crop(b), want.crop(b)))
        self.assertLessEqual(worst, REGION_TOLERANCE)
        print("xterm sixel against kx98 shot: mean difference %.2f, worst region %.2f" %
              (whole, worst), file=sys.stderr)


if __name__ == "__main__":
    if sys.argv[1] == "inside":
        inside(sys.argv[2], sys.argv[3])
        sys.exit(0)
    KX98, XVFB, XTERM = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()
