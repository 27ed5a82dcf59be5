"""An X server for the scripts that drive a real window (the window test, the play benchmark)."""
import os
import subprocess


def start_xvfb(xvfb):
    """An X server on a display number it picks itself (-displayfd), so that test runs side by
    side never share one, as xvfb-run -a may let them when started at the same moment."""
    r, w = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(w), "-screen", "0", "1600x1000x24",
                               "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(r)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server
