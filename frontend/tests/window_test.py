#!/usr/bin/python3
"""kx98 play in a real X window (on an Xvfb server of its own): the logo on screen, a key press and a
window close each end it with the fade and exit status 0.

usage: window_test.py KX98 [XVFB]
"""
import ctypes
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import ImageGrab

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from xvfb import start_xvfb  # noqa: E402

KX98 = None
TITLE = "kx98 - opening"
BAND_GREEN = (153, 221, 153)  # band 6 of the logo
GREYS = {(136, 136, 136), (204, 204, 204)}


def find_window(proc, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if proc.poll() is not None:
            raise AssertionError("kx98 play ended (status %d) before its window showed: %s"
                                 % (proc.returncode, proc.stderr.read().decode(errors="replace")))
        # By pid too: another kx98 may have a window of the same name on this display.
        r = subprocess.run(["xdotool", "search", "--all", "--pid", str(proc.pid), "--name", TITLE],
                           capture_output=True, text=True)
        if r.returncode == 0 and r.stdout.split():
            return int(r.stdout.split()[0])
        time.sleep(0.1)
    proc.kill()
    raise AssertionError("no window within %d s; kx98 play said: %s"
                         % (timeout, proc.communicate()[1].decode(errors="replace")))


def window_geometry(win):
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(win)],
                       capture_output=True, text=True, check=True)
    g = dict(line.split("=") for line in r.stdout.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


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


class Play(unittest.TestCase):
    def start(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.trace = os.path.join(self.dir.name, "t.jsonl")
        self.proc = subprocess.Popen([KX98, "play", "--trace", self.trace], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.addCleanup(self.stop)
        win = find_window(self.proc)
        time.sleep(3.0)  # into the animation: fade-in done, letters falling
        return win

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()

    def assert_logo_on_screen(self, win):
        x, y, w, h = window_geometry(win)
        self.assertEqual((w, h), (1280, 800))
        shot = ImageGrab.grab().crop((x, y, x + w, y + h))
        colours = set(shot.getdata())
        self.assertIn(BAND_GREEN, colours)
        self.assertTrue(GREYS & colours, "no letters")
        self.assertIn((255, 255, 255), colours)  # the credits

    def assert_ends_soon(self, started):
        status = self.proc.wait(timeout=5)
        self.assertEqual(status, 0, self.proc.stderr.read())
        # The fade to black takes about a third of a second; nothing waits for the 120 frames
        # (which would be over 5 s from here). The margin is for loaded CI machines.
        self.assertLess(time.time() - started, 4.0)
        # The trace shows the way it ended: the frame loop cut short by the key, then the fade
        # to black and the display put back.
        with open(self.trace) as f:
            ops = [json.loads(line)["op"] for line in f]
        self.assertLess(ops.count("key_poll"), 120)
        self.assertIn("fade_to_black", ops)
        self.assertLess(ops.index("fade_to_black"), ops.index("screen_close"))
        self.assertEqual(ops[-1], "bios_flag_unmark")

    def test_a_key_ends_it(self):
        win = self.start()
        self.assert_logo_on_screen(win)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(win)], check=True)
        t = time.time()
        subprocess.run(["xdotool", "key", "space"], check=True)
        self.assert_ends_soon(t)

    def test_closing_the_window_ends_it(self):
        win = self.start()
        self.assert_logo_on_screen(win)
        t = time.time()
        ask_to_close(win)
        self.assert_ends_soon(t)

    def test_a_second_close_or_a_signal_quits_at_once(self):
        def close_twice(proc, win):
            ask_to_close(win)
            ask_to_close(win)

        def send(sig):
            return lambda proc, win: proc.send_signal(sig)

        # What a shell reports either way: the status kx98 exits with, or death by the signal.
        cases = [("second close", close_twice, {130}),
                 ("SIGINT", send(signal.SIGINT), {130, -signal.SIGINT}),
                 ("SIGTERM", send(signal.SIGTERM), {143, -signal.SIGTERM})]
        for name, act, statuses in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                trace = os.path.join(d, "t.jsonl")
                self.proc = subprocess.Popen(
                    [KX98, "play", "--trace", trace], stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, preexec_fn=default_signals)
                try:
                    win = find_window(self.proc)
                    time.sleep(1.0)  # the animation under way
                    self.assertIsNone(self.proc.poll())
                    t = time.time()
                    act(self.proc, win)
                    status = self.proc.wait(timeout=10)
                    self.assertIn(status, statuses, self.proc.stderr.read())
                    # The animation would go on for seconds, the fade a third of one.
                    self.assertLess(time.time() - t, 4.0)
                finally:
                    self.stop()
                # The unfinished trace is not left behind.
                self.assertEqual(os.listdir(d), [])


def default_signals():
    # A test runner started in the background may hand its children SIGINT ignored.
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


if __name__ == "__main__":
    KX98 = sys.argv.pop(1)
    server = start_xvfb(sys.argv.pop(1)) if len(sys.argv) > 1 else None
    try:
        unittest.main(verbosity=2)
    finally:
        if server:
            server.terminate()
            server.wait()
