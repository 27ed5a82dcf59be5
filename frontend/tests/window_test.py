#!/usr/bin/python3
"""kx98 play in a real X window (on an Xvfb server of its own, with a window manager as a
desktop has one): the logo on screen, keys and a window close end it; the host keys
(fullscreen, pause, screenshot, help), fit-to-window, and no display.

Every run waits for kx98's own word that its window shows its first picture (--ready-fd),
which also names the window, rather than for time or a search of the display.

usage: window_test.py KX98 [XVFB OPENBOX]
"""
import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

from PIL import Image, ImageChops, ImageGrab, ImageStat

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from xvfb import start_xvfb  # noqa: E402

KX98 = None
XVFB = "Xvfb"
SCREEN = (1600, 1000)  # the Xvfb's
BAND_GREEN = (153, 221, 153)  # band 6 of the logo
GREYS = {(136, 136, 136), (204, 204, 204)}


def default_signals():
    # A test runner started in the background may hand its children SIGINT ignored.
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


class Kx98:
    """One kx98 play, started and waited for until its first picture is on screen."""

    def __init__(self, args=(), cwd=None, timeout=30):
        r, w = os.pipe()
        self.proc = subprocess.Popen([KX98, "play", "--ready-fd", str(w)] + list(args),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=(w,),
                                     cwd=cwd, preexec_fn=default_signals)
        os.close(w)
        try:
            ready, _, _ = select.select([r], [], [], timeout)
            line = os.read(r, 100).decode() if ready else ""
        finally:
            os.close(r)
        if not line.startswith("ready "):
            self.proc.kill()
            out, err = self.proc.communicate()
            raise AssertionError("kx98 play gave no ready line (%r, status %s): %s"
                                 % (line, self.proc.returncode, err.decode(errors="replace")))
        self.win = int(line.split()[1])
        self.started = time.time()

    def wait(self, timeout=10):
        out, err = self.proc.communicate(timeout=timeout)
        self.stdout, self.stderr = out.decode(errors="replace"), err.decode(errors="replace")
        return self.proc.returncode

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()

    def geometry(self):
        """Where the window's inside lies on the screen (a window manager's frame around it
        is not counted, as xdotool would), and its size."""
        return window_geometry(self.win)

    def grab(self):
        x, y, w, h = self.geometry()
        return ImageGrab.grab().crop((x, y, x + w, y + h))

    def keys(self, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.win)], check=True)
        subprocess.run(["xdotool", "key", "--delay", "30"] + list(keys), check=True)

    def title(self):
        return subprocess.run(["xdotool", "getwindowname", str(self.win)], capture_output=True,
                              text=True, check=True).stdout.strip()


_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


def x11():
    """Xlib, its errors (a window gone meanwhile) returned rather than ending the test."""
    lib = ctypes.cdll.LoadLibrary("libX11.so.6")
    lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    lib.XSetErrorHandler(ctypes.cast(_X_ERRORS, ctypes.c_void_p))
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XTranslateCoordinates.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
    lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
        [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def window_geometry(win):
    lib = x11()
    dpy = lib.XOpenDisplay(None)
    assert dpy
    try:
        root = lib.XDefaultRootWindow(dpy)
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        r, gx, gy = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not lib.XGetGeometry(dpy, win, ctypes.byref(r), ctypes.byref(gx), ctypes.byref(gy),
                                ctypes.byref(w), ctypes.byref(h), ctypes.byref(border),
                                ctypes.byref(depth)):
            raise AssertionError("no window %d" % win)
        lib.XTranslateCoordinates(dpy, win, root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                  ctypes.byref(child))
        return x.value, y.value, w.value, h.value
    finally:
        lib.XCloseDisplay(dpy)


def until(what, timeout=5.0):
    """Polls what() until it returns something true; that value, or the last one."""
    end = time.time() + timeout
    while True:
        v = what()
        if v or time.time() > end:
            return v
        time.sleep(0.05)


def settle(what, want, timeout=5.0):
    """Polls what() until it gives want (the window manager and the X server take their
    time); the last value it gave."""
    end = time.time() + timeout
    while True:
        v = what()
        if v == want or time.time() > end:
            return v
        time.sleep(0.05)


def ask_to_close(win):
    """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    dpy = x11.XOpenDisplay(None)
    assert dpy
    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = win
    ev.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, win, 0, 0, ctypes.byref(ev))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


SHOT_NAME = re.compile(r"kx98-(\d{5}\.\d{3})s\.png$")
MESSAGE_S = 2.0  # how long a message stays over the picture


def shots_in(d):
    """The screenshots in d, by name; a file still being written (under a temporary name
    beside it) is not one yet."""
    return sorted(n for n in os.listdir(d) if SHOT_NAME.match(n))


def window_manager_running():
    """Whether a window manager has taken the display: it names itself on the root window."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(None)
    assert dpy
    try:
        atom = x11.XInternAtom(dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        x11.XGetWindowProperty(dpy, x11.XDefaultRootWindow(dpy), atom, 0, 1, 0, 0,
                               ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                               ctypes.byref(after), ctypes.byref(data))
        if data:
            x11.XFree(data)
        return n.value > 0
    finally:
        x11.XCloseDisplay(dpy)


def retraces_by(t_ns):
    """How many retraces (56.42 a second, retrace k at floor(k * 100 s / 5642)) have begun by
    machine time t."""
    k = t_ns * 5642 // 100_000_000_000
    while (k + 1) * 100_000_000_000 // 5642 <= t_ns:
        k += 1
    while k > 0 and k * 100_000_000_000 // 5642 > t_ns:
        k -= 1
    return k


def load_png(path):
    with Image.open(path) as im:
        im.load()
        return im.copy()


def retrace_time_ns(k):
    return k * 100_000_000_000 // 5642


def same_state_retrace(play_trace, virtual_trace, n):
    """The retrace of the virtual-time run whose screen is the one the real-time run showed at
    its retrace n: the one before which the virtual run had done exactly the operations the
    real-time one had done before n (the same operations, with the same arguments, in the same
    order), nearest n. None when there is none: the two runs did different things, or retrace n
    came while the program was drawing."""
    def op(e):
        return {k: v for k, v in e.items() if k not in ("t", "vsync")}
    play = [e for e in trace_ops(play_trace) if e["vsync"] < n]
    virtual = trace_ops(virtual_trace)
    m = len(play)
    if len(virtual) <= m or [op(e) for e in play] != [op(e) for e in virtual[:m]]:
        return None
    # Retrace k comes after the m operations and before the next one.
    lo, hi = (virtual[m - 1]["vsync"] + 1 if m else 0), virtual[m]["vsync"]
    if lo > hi:
        return None
    return min(max(n, lo), hi)


def trace_ops(path):
    with open(path) as f:
        return [json.loads(line) for line in f]


class Play(unittest.TestCase):
    def play(self, *args, cwd=None):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.trace = os.path.join(self.dir.name, "t.jsonl")
        k = Kx98(["--trace", self.trace] + list(args), cwd=cwd)
        self.addCleanup(k.stop)
        return k

    def assert_logo_on_screen(self, k, size=(1280, 800)):
        self.assertEqual(k.geometry()[2:], size)
        colours = set(k.grab().getdata())
        self.assertIn(BAND_GREEN, colours)
        self.assertTrue(GREYS & colours, "no letters")
        self.assertIn((255, 255, 255), colours)  # the credits

    def assert_ends_soon(self, k, started):
        status = k.wait(timeout=5)
        self.assertEqual(status, 0, k.stderr)
        # The fade to black takes about a third of a second; nothing waits for the 120 frames
        # (which would be over 5 s from here). The margin is for loaded CI machines.
        self.assertLess(time.time() - started, 4.0)
        # The trace shows the way it ended: the frame loop cut short by the key, then the fade
        # to black and the display put back.
        ops = [e["op"] for e in trace_ops(self.trace)]
        self.assertLess(ops.count("key_poll"), 120)
        self.assertIn("fade_to_black", ops)
        self.assertLess(ops.index("fade_to_black"), ops.index("screen_close"))
        self.assertEqual(ops[-1], "bios_flag_unmark")

    def test_keys_end_it(self):
        # By the key's place: the keypad and the keys a US layout has where the PC-9801 has
        # signs of its own all reach the machine.
        for key in ("space", "KP_5", "KP_Add", "equal", "apostrophe", "grave"):
            with self.subTest(key):
                k = self.play()
                time.sleep(1.5)  # into the animation: letters falling
                if key == "space":
                    self.assert_logo_on_screen(k)
                t = time.time()
                k.keys(key)
                self.assert_ends_soon(k, t)

    def test_host_keys_do_not_reach_the_machine(self):
        # The animation reads every key; these are the window's, so it plays on.
        k = self.play()
        k.keys("F12", "h", "F12", "h", "F12", "1", "F12", "Escape")
        # A key for the machine would end it within half a second.
        time.sleep(1.5)
        self.assertIsNone(k.proc.poll(), k.proc.stderr.read() if k.proc.poll() is not None else "")
        t = time.time()
        k.keys("space")
        self.assert_ends_soon(k, t)

    def test_closing_the_window_ends_it(self):
        k = self.play()
        time.sleep(1.5)
        self.assert_logo_on_screen(k)
        t = time.time()
        ask_to_close(k.win)
        self.assert_ends_soon(k, t)

    def assert_fills(self, k, screen, size, shape_h=400, smooth=False):
        """The window (of size) shows the screen as large as it holds keeping its shape,
        centred on black; by the nearest pixel, or smooth."""
        w, h = size
        if w * shape_h <= h * 640:
            tw, th = w, w * shape_h // 640
        else:
            tw, th = h * 640 // shape_h, h
        tx, ty = (w - tw) // 2, (h - th) // 2
        want = screen.convert("RGB").resize((tw, th), Image.BILINEAR if smooth else Image.NEAREST)

        def shown():
            g = k.grab().convert("RGB")
            if g.size != size:
                return "window %s" % (g.size,)
            inside = g.crop((tx, ty, tx + tw, ty + th))
            outside = g.copy()
            outside.paste((0, 0, 0), (tx, ty, tx + tw, ty + th))
            if outside.getbbox() is not None:
                return "not black around the picture at %s" % (outside.getbbox(),)
            diff = ImageChops.difference(inside, want)
            if smooth:
                # SDL's and PIL's linear filters weigh neighbours a little differently; a
                # picture by the nearest pixel is further off than this at every edge.
                mean = max(ImageStat.Stat(diff).mean)
                blends = len(set(inside.getdata())) > 2 * len(set(screen.convert("RGB").getdata()))
                return "ok" if mean < 3 and blends else "mean difference %.2f, blends %s" % (
                    mean, blends)
            # The renderer's nearest pixel may round a column or row the other way than
            # PIL's where the scale is not whole: no more than a line's worth of pixels.
            off = sum(1 for p in diff.getdata() if p != (0, 0, 0))
            whole = tw % 640 == 0 and th % 400 == 0
            if off > (0 if whole else 4 * (tw + th) * 2):
                return "%d pixels differ from the screen scaled to %dx%d" % (off, tw, th)
            return "ok"

        self.assertEqual(settle(shown, "ok"), "ok")

    def paused_screen(self, k, shots):
        """Pauses the machine and returns its screen then (a screenshot). Once the screenshot
        is there, the machine is held and its last picture shown."""
        k.keys("F12", "p")
        self.assertTrue(until(lambda: k.title().endswith("paused")), k.title())
        k.keys("F12", "s")
        names = until(lambda: shots_in(shots))
        self.assertEqual(len(names), 1)
        # The messages ("Paused", "Screenshot saved: ...") gone from over the picture.
        time.sleep(MESSAGE_S + 0.3)
        return load_png(os.path.join(shots, names[0]))

    def shot(self, at_ns):
        """kx98 shot's screen at machine time at_ns."""
        out = os.path.join(self.dir.name, "shot-%d.png" % at_ns)
        subprocess.run([KX98, "shot", out, "--at", "%d.%09d" % divmod(at_ns, 10**9)], check=True)
        return load_png(out)

    def assert_message_over(self, k, screen):
        """A box with white text over the bottom of the picture, the rest of it the screen's
        (window 1280 x 800, the screen at twice its size)."""
        def boxed():
            g = k.grab().convert("RGB")
            want = screen.convert("RGB").resize((1280, 800), Image.NEAREST)
            box = ImageChops.difference(g, want).getbbox()
            if box is None:
                return None
            return box if box[1] > 400 and (255, 255, 255) in set(g.crop(box).getdata()) else None
        self.assertTrue(until(boxed, timeout=MESSAGE_S), "no message over the picture")

    def test_seek_keys_move_the_picture_to_the_shot_of_the_new_time(self):
        shots = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, shots)
        k = self.play("--screenshot-dir", shots)
        time.sleep(1.0)
        self.paused_screen(k, shots)
        (name,) = shots_in(shots)
        held = retrace_time_ns(retraces_by(int(round(float(SHOT_NAME.match(name).group(1)) * 1e9))))
        # Paused all along: each seek goes from where the last one landed, lands at the last
        # retrace at or before its time and holds there.
        landing = held
        for keys, by in ((["Right"], 10**9), (["Left"], -10**9), (["Left"], -10**9), (["Home"], None)):
            with self.subTest(" ".join(keys)):
                landing = 0 if by is None else retrace_time_ns(retraces_by(landing + by))
                want = self.shot(landing)
                k.keys("F12", *keys)
                self.assert_message_over(k, want)  # the time it went to
                self.assert_fills(k, want, (1280, 800))  # once the message is gone
                for n in shots_in(shots):
                    os.remove(os.path.join(shots, n))
                k.keys("F12", "s")
                names = until(lambda: shots_in(shots))
                self.assertEqual(names, ["kx98-%09.3fs.png" % (-(-landing // 10**6) / 1000)])
                self.assertEqual(load_png(os.path.join(shots, names[0])).convert("RGB").tobytes(),
                                 want.convert("RGB").tobytes())
                self.assertTrue(k.title().endswith("paused"), k.title())
        # Resumed, it plays on from there, and a key still ends it.
        k.keys("F12", "p")
        time.sleep(0.5)
        t = time.time()
        k.keys("space")
        self.assert_ends_soon(k, t)

    def test_a_seek_past_the_end_holds_the_last_picture_until_the_close(self):
        shots = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, shots)
        k = self.play("--screenshot-dir", shots)
        time.sleep(0.5)
        # Paused (the run would otherwise play on to its end between slow presses), ten seconds
        # on: past the logo's end at 8.9 s. One press at a time: SDL takes a key pressed again
        # at once after its release for the keyboard's own repeat.
        k.keys("F12", "p")
        self.assertTrue(until(lambda: k.title().endswith("paused")), k.title())
        for _ in range(10):
            k.keys("F12", "Right")
        time.sleep(0.5)
        self.assertIsNone(k.proc.poll(), "the window closed at the end")
        # Held at the end: a screenshot there is kx98 shot's at its time, and so is the window.
        k.keys("F12", "s")
        names = until(lambda: shots_in(shots))
        self.assertEqual(len(names), 1)
        at = float(SHOT_NAME.match(names[0]).group(1))
        self.assertAlmostEqual(at, 8.92, delta=0.01)
        want = self.shot(int(round(at * 1e9)))
        self.assertEqual(load_png(os.path.join(shots, names[0])).convert("RGB").tobytes(),
                         want.convert("RGB").tobytes())
        self.assert_fills(k, want, (1280, 800))
        self.assertIsNone(k.proc.poll())
        ask_to_close(k.win)
        self.assertEqual(k.wait(), 0, k.stderr)
        self.assertEqual(trace_ops(self.trace)[-1]["op"], "bios_flag_unmark")

    def test_a_screenshot_while_paused_shows_a_message_the_png_never_has(self):
        shots = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, shots)
        k = self.play("--screenshot-dir", shots)
        time.sleep(1.0)
        k.keys("F12", "p")
        self.assertTrue(until(lambda: k.title().endswith("paused")), k.title())
        time.sleep(MESSAGE_S + 0.3)  # "Paused" gone
        k.keys("F12", "s")
        names = until(lambda: shots_in(shots))
        self.assertEqual(len(names), 1)
        png = load_png(os.path.join(shots, names[0]))
        self.assert_message_over(k, png)
        want = self.shot(int(round(float(SHOT_NAME.match(names[0]).group(1)) * 1e9)))
        self.assertEqual(png.convert("RGB").tobytes(), want.convert("RGB").tobytes())
        # The message goes by itself, and the picture under it is the screen's.
        self.assert_fills(k, png, (1280, 800))

    def test_fullscreen_covers_the_screen_and_back(self):
        for keys in (("F12", "f"), ("F12", "Return"), ("alt+Return",)):
            with self.subTest(" ".join(keys)), tempfile.TemporaryDirectory() as shots:
                k = self.play("--shot-dir", shots)
                time.sleep(1.0)
                screen = self.paused_screen(k, shots)
                self.assertEqual(k.geometry()[2:], (1280, 800))
                k.keys(*keys)
                self.assertEqual(settle(k.geometry, (0, 0) + SCREEN), (0, 0) + SCREEN)
                self.assert_fills(k, screen, SCREEN)
                k.keys(*keys)
                self.assertEqual(settle(lambda: k.geometry()[2:], (1280, 800)), (1280, 800))
                self.assert_fills(k, screen, (1280, 800))
                k.stop()

    def test_the_first_window_fits_the_display(self):
        # The Xvfb's 1600 x 1000 holds 2 times 640 x 400 (or 640 x 480), no more.
        for args, size in ((["--scale", "16"], (1280, 800)), (["--scale", "3"], (1280, 800)),
                           (["--scale", "1"], (640, 400)), (["--aspect", "--scale", "3"], (1280, 960))):
            with self.subTest(" ".join(args)):
                k = self.play(*args)
                self.assertEqual(k.geometry()[2:], size)
                k.stop()

    def test_fullscreen_from_the_start(self):
        k = self.play("--fullscreen")
        self.assertEqual(settle(k.geometry, (0, 0) + SCREEN), (0, 0) + SCREEN)

    def test_a_resized_window_shows_the_picture_filling_it_keeping_its_shape(self):
        shots = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, shots)
        k = self.play("--shot-dir", shots)
        time.sleep(1.0)
        screen = self.paused_screen(k, shots)
        # As drawn and shown part by part while it played (only what changed each frame).
        self.assert_fills(k, screen, (1280, 800))
        # 1000 x 625 with black above and below; 800 x 500 with black at the sides; 1x.
        for size in ((1000, 900), (1600, 500), (640, 400), (1280, 800)):
            with self.subTest(size):
                subprocess.run(["xdotool", "windowsize", "--sync", str(k.win)] +
                               [str(n) for n in size], check=True)
                self.assertEqual(settle(lambda: k.geometry()[2:], size), size)
                self.assert_fills(k, screen, size)

    def test_aspect_and_smooth_keep_the_4_to_3_shape(self):
        for args in (["--aspect"], ["--aspect", "--smooth"]):
            with self.subTest(" ".join(args)), tempfile.TemporaryDirectory() as shots:
                k = self.play("--shot-dir", shots, *args)
                time.sleep(1.0)
                screen = self.paused_screen(k, shots)
                self.assertEqual(k.geometry()[2:], (1280, 960))
                self.assert_fills(k, screen, (1280, 960), shape_h=480, smooth="--smooth" in args)
                k.stop()

    def test_pause_stops_the_picture_and_machine_time_and_resume_goes_on(self):
        shots = tempfile.TemporaryDirectory()
        self.addCleanup(shots.cleanup)
        k = self.play("--shot-dir", shots.name)
        time.sleep(1.0)
        paused_at = time.time()
        self.paused_screen(k, shots.name)
        self.assertTrue(k.title().endswith("\u2014 paused"), k.title())
        a = k.grab()
        time.sleep(1.0)
        b = k.grab()
        k.keys("F12", "s")
        self.assertIsNone(ImageChops.difference(a.convert("RGB"), b.convert("RGB")).getbbox(),
                          "the picture moved while paused")
        # Two screenshots a second apart name one machine time: the clock stood still (both
        # paths are checked once kx98 has ended).
        time.sleep(0.5)
        self.assertEqual(len(shots_in(shots.name)), 1)
        held = time.time() - paused_at
        k.keys("F12", "p")
        self.assertTrue(until(lambda: "paused" not in k.title()), k.title())
        # It goes on: the picture moves again, and a key still ends it.
        self.assertTrue(until(lambda: ImageChops.difference(b.convert("RGB"),
                                                            k.grab().convert("RGB")).getbbox()))
        t = time.time()
        k.keys("space")
        self.assert_ends_soon(k, t)
        written = re.findall(r"screenshot (\S+)", k.stderr)
        self.assertEqual(len(written), 2, k.stderr)
        self.assertEqual(written[0], written[1])
        # Machine time never jumped: no retrace ran on for the time it was held, so no two
        # events lie as far apart as the pause was long. (A loaded host may hold the machine
        # thread back a few hundred ms, and the retraces then catch up; the pause is longer.)
        self.assertGreater(held, 1.5)
        events = trace_ops(self.trace)
        gap, i = max((b["t"] - a["t"], i) for i, (a, b) in enumerate(zip(events, events[1:])))
        self.assertLess(gap / 1e6, held / 2, "machine time jumped by %d us after %s" % (gap, events[i]))
        # And it ran on for as long as the wall clock outside the pause, not longer.
        wall = time.time() - k.started
        self.assertLess(events[-1]["t"] / 1e6, wall - held + 0.5)

    def test_frame_step_moves_one_retrace(self):
        shots = tempfile.TemporaryDirectory()
        self.addCleanup(shots.cleanup)
        k = self.play("--shot-dir", shots.name)
        time.sleep(1.0)
        k.keys("F12", "p")
        self.assertTrue(until(lambda: k.title().endswith("paused")))
        names = []
        for _ in range(3):
            k.keys("F12", "s")
            self.assertTrue(until(lambda: len(shots_in(shots.name)) == len(names) + 1))
            names = shots_in(shots.name)
            k.keys("F12", "n")
            time.sleep(0.2)
        times = [float(SHOT_NAME.match(n).group(1)) for n in names]
        # 56.42 retraces a second: one step is 17.7 ms of machine time.
        for a, b in zip(times, times[1:]):
            self.assertAlmostEqual(b - a, 1 / 56.42, delta=0.0015)
        # Each picture stepped to is the one kx98 shot gives at its time (the window's machine
        # runs in virtual time, paced by the host clock).
        for n in names:
            ref = os.path.join(shots.name, "ref.png")
            subprocess.run([KX98, "shot", ref, "--at", SHOT_NAME.match(n).group(1)], check=True)
            self.assertEqual(load_png(os.path.join(shots.name, n)).convert("RGB").tobytes(),
                             load_png(ref).convert("RGB").tobytes(), "%s against kx98 shot" % n)

    def test_screenshot_is_the_screen_kx98_shot_gives_at_its_time(self):
        # The screenshot at retrace n shows what the program drew before it. In virtual time
        # (kx98 shot) drawing takes no time; in real time a slow or loaded host may let a
        # retrace pass while the program draws, and from then on the program runs the same
        # operations a retrace or more later than in virtual time. Each run's trace says which:
        # kept pace, and the screenshot is kx98 shot --at its own time; fell behind, and it is
        # kx98 shot at the retrace where virtual time had done the same operations. A screenshot
        # taken while the program was drawing (no such retrace) is taken again in a new run.
        for attempt in range(3):
            with tempfile.TemporaryDirectory() as shots:
                k = self.play("--shot-dir", shots)
                time.sleep(0.4)  # fading in from white, every frame a new palette
                k.keys("F12", "s")
                self.assertTrue(until(lambda: shots_in(shots)))
                k.keys("space")
                self.assertEqual(k.wait(), 0, k.stderr)
                (name,) = os.listdir(shots)
                path = os.path.join(shots, name)
                self.assertIn("screenshot " + path, k.stderr)
                at = SHOT_NAME.match(name).group(1)
                ref_trace = os.path.join(shots, "ref.jsonl")
                subprocess.run([KX98, "shot", os.path.join(shots, "start.png"), "--at", "0",
                                "--trace", ref_trace], check=True)
                n = retraces_by(int(round(float(at) * 1e9)))
                same = same_state_retrace(self.trace, ref_trace, n)
                if same is None:
                    continue
                ref_at = at if same == n else "%.3f" % (-(-retrace_time_ns(same) // 1_000_000) / 1000)
                ref = os.path.join(shots, "ref.png")
                subprocess.run([KX98, "shot", ref, "--at", ref_at], check=True)
                mine, theirs = load_png(path), load_png(ref)
                self.assertEqual(mine.size, (640, 400))
                self.assertEqual(mine.convert("RGB").tobytes(), theirs.convert("RGB").tobytes(),
                                 "screenshot at %s s (retrace %d) differs from kx98 shot --at %s"
                                 % (at, n, ref_at))
                return
        self.fail("all three screenshots were taken while the program drew")

    def test_help_box_over_the_picture_and_away(self):
        shots = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, shots)
        k = self.play("--shot-dir", shots)
        time.sleep(1.0)
        self.paused_screen(k, shots)  # a still picture to compare with
        before = k.grab().convert("RGB")
        k.keys("F12", "h")
        shown = until(lambda: ImageChops.difference(before, k.grab().convert("RGB")).getbbox())
        self.assertTrue(shown, "no help box")
        left, top, right, bottom = shown
        # A box in the middle, with white text.
        self.assertLess(left, 640)
        self.assertGreater(right, 640)
        self.assertIn((255, 255, 255), set(k.grab().convert("RGB").crop(shown).getdata()))
        k.keys("F12", "h")
        self.assertIsNone(settle(lambda: ImageChops.difference(before, k.grab().convert("RGB"))
                                 .getbbox(), None))

    def test_a_second_close_or_a_signal_quits_at_once(self):
        def close_twice(k):
            ask_to_close(k.win)
            ask_to_close(k.win)

        def send(sig):
            return lambda k: k.proc.send_signal(sig)

        # What a shell reports either way: the status kx98 exits with, or death by the signal.
        cases = [("second close", close_twice, {130}),
                 ("SIGINT", send(signal.SIGINT), {130, -signal.SIGINT}),
                 ("SIGTERM", send(signal.SIGTERM), {143, -signal.SIGTERM})]
        for name, act, statuses in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                trace = os.path.join(d, "t.jsonl")
                k = Kx98(["--trace", trace])
                try:
                    time.sleep(1.0)  # the animation under way
                    self.assertIsNone(k.proc.poll())
                    t = time.time()
                    act(k)
                    status = k.wait(timeout=10)
                    self.assertIn(status, statuses, k.stderr)
                    # The animation would go on for seconds, the fade a third of one.
                    self.assertLess(time.time() - t, 4.0)
                finally:
                    k.stop()
                # The unfinished trace is not left behind.
                self.assertEqual(os.listdir(d), [])


def window_property(win, name):
    """A property of a window: its type's name and its bytes (8-bit data), or None."""
    lib = x11()
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XGetAtomName.restype = ctypes.c_void_p
    lib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_void_p)]
    lib.XFree.argtypes = [ctypes.c_void_p]
    dpy = lib.XOpenDisplay(None)
    assert dpy
    try:
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        lib.XGetWindowProperty(dpy, win, lib.XInternAtom(dpy, name.encode(), 0), 0, 1024, 0, 0,
                               ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                               ctypes.byref(after), ctypes.byref(data))
        if not data:
            return None
        value = ctypes.string_at(data, n.value) if fmt.value == 8 else None
        lib.XFree(data)
        kind_name = lib.XGetAtomName(dpy, kind.value)
        type_name = ctypes.string_at(kind_name).decode()
        lib.XFree(kind_name)
        return type_name, value
    finally:
        lib.XCloseDisplay(dpy)


class Title(unittest.TestCase):
    def test_the_title_is_utf8_in_any_locale(self):
        # A window manager reads _NET_WM_NAME as UTF-8; the C locale's ASCII is no reason for a
        # garbled one.
        for lc_all in ("C.UTF-8", "C", "POSIX"):
            with self.subTest(lc_all), mock.patch.dict(os.environ, {"LC_ALL": lc_all}):
                k = Kx98()
                try:
                    name = until(lambda: window_property(k.win, "_NET_WM_NAME"))
                    self.assertEqual(name, ("UTF8_STRING",
                                            "kx98 \u2014 opening (Kelmo Filer logo)".encode()))
                finally:
                    k.stop()


class SlowMachine(unittest.TestCase):
    def test_the_operation_cost_plays_in_its_machine_time(self):
        # Each drawing operation costs 4 ms: the virtual run, a key at 1 s, ends at 8.24 s of
        # machine time, where one that ignored the cost would end within two seconds.
        with tempfile.TemporaryDirectory() as d:
            args = ["--op-cost-us", "4000", "--key-at", "1"]
            virtual, real = os.path.join(d, "v.jsonl"), os.path.join(d, "p.jsonl")
            subprocess.run([KX98, "record", "--trace", virtual, *args, os.path.join(d, "v.gif")],
                           check=True, capture_output=True)
            k = Kx98(["--trace", real] + args)
            try:
                status = k.wait(timeout=30)
            finally:
                k.stop()
            wall = time.time() - k.started
            self.assertEqual(status, 0, k.stderr)
            with open(virtual) as f:
                want = f.read()
            with open(real) as f:
                self.assertEqual(f.read(), want, "the window's run did otherwise")
            machine = json.loads(want.splitlines()[-1])["t"] / 1e6
            self.assertGreater(machine, 8)
            # From the first picture to the window's close: the machine's time, and the icon
            # made before it starts.
            self.assertLess(abs(wall - machine), 0.05 * machine, "%.3f s for %.3f s" % (wall, machine))


class WithoutWindowManager(unittest.TestCase):
    """On an X server of its own with no window manager, fullscreen is kx98's own to make."""

    play = Play.play
    paused_screen = Play.paused_screen
    assert_fills = Play.assert_fills

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ.get("DISPLAY")
        cls.server = start_xvfb(XVFB or "Xvfb")

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait()
        if cls.display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = cls.display

    def test_fullscreen_and_back_show_the_whole_picture(self):
        self.assertFalse(window_manager_running())
        for start in (["--fullscreen"], []):
            with self.subTest(" ".join(start) or "windowed"), tempfile.TemporaryDirectory() as shots:
                k = self.play("--shot-dir", shots, *start)
                time.sleep(1.0)
                screen = self.paused_screen(k, shots)
                windowed = ((SCREEN[0] - 1280) // 2, (SCREEN[1] - 800) // 2, 1280, 800)
                full = (0, 0) + SCREEN
                sizes = [full, windowed, full] if start else [windowed, full, windowed]
                for i, want in enumerate(sizes):
                    if i:
                        k.keys("alt+Return")
                    self.assertEqual(settle(k.geometry, want), want)
                    self.assert_fills(k, screen, want[2:])
                k.stop()


class NoDisplay(unittest.TestCase):
    def test_a_window_asked_for_without_a_display_is_refused(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        opening = os.path.join(os.path.dirname(KX98), "kx98-opening")
        cases = [("kx98 play", [KX98, "play"], env, "kx98 play: "),
                 ("an X server that is not there", [KX98, "play"], dict(env, DISPLAY=":999"),
                  "kx98 play: "),
                 ("opening asked for a window", [opening], dict(env, KX98_WINDOW="1"), "kx98-opening: ")]
        for name, cmd, e, prefix in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                t = time.time()
                r = subprocess.run(cmd, capture_output=True, text=True, env=e, cwd=d, timeout=10)
                self.assertLess(time.time() - t, 2.0)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(prefix + "no display (set DISPLAY or use kx98 record/shot/run)",
                              r.stderr)
                self.assertEqual(os.listdir(d), [])


if __name__ == "__main__":
    KX98 = os.path.abspath(sys.argv.pop(1))
    XVFB = sys.argv.pop(1) if len(sys.argv) > 1 else None
    server = start_xvfb(XVFB) if XVFB else None
    wm = None
    try:
        if server:
            # A window manager, as on a desktop: fullscreen is its to grant.
            openbox = sys.argv.pop(1) if len(sys.argv) > 1 else "openbox"
            wm_log = tempfile.TemporaryFile()
            wm = subprocess.Popen([openbox, "--sm-disable"], stdout=wm_log, stderr=wm_log)
            # Its first start on a loaded machine may take a while (font caches).
            until(lambda: wm.poll() is not None or window_manager_running(), timeout=90)
            if wm.poll() is not None or not window_manager_running():
                wm_log.seek(0)
                raise SystemExit("openbox did not take the display (status %s): %s"
                                 % (wm.poll(), wm_log.read().decode(errors="replace")))
        unittest.main(verbosity=2)
    finally:
        if wm:
            wm.terminate()
            wm.wait()
        if server:
            server.terminate()
            server.wait()
