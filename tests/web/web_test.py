#!/usr/bin/python3
"""The web page in a real browser, against the native kx98.

web_test.py --site DIR --kx98 BIN --definit BIN [--chromium PATH] [--node PATH]

Serves the built folder on 127.0.0.1, lets page_driver.js drive Debian's chromium through it
and checks what the page showed and gave: the screen at 5 s of machine time (the bands, the
black frame, the resting letters, and every pixel as `kx98 shot` has it), the exit status a key
press ends the run with, the recording's frames and delays against `kx98 record` (decoded by
PIL), kx.def against the native definit, and the paused first frame under reduced motion.
Exits 77 (skipped) when the page is not built or no browser, Node.js or puppeteer-core is
installed.
"""
import argparse
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 640, 400
SKIP = 77


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


Quiet.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                            **{".wasm": "application/wasm", ".mjs": "text/javascript"})


def serve(site):
    handler = functools.partial(Quiet, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def native_shot(kx98, at_ns, out, options=()):
    at = "%d.%09d" % (at_ns // 10**9, at_ns % 10**9)
    subprocess.run([kx98, "shot", "--at", at, *options, out], check=True,
                   stdout=subprocess.DEVNULL)
    return Image.open(out).convert("RGB").tobytes()


def gif_frames(path):
    """Each frame as shown (composited) and its delay in milliseconds."""
    frames = []
    with Image.open(path) as im:
        for k in range(im.n_frames):
            im.seek(k)
            frames.append((im.convert("RGB").tobytes(), im.info.get("duration")))
    return frames


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what)


def check_screen_at_5s(c, rgb):
    im = Image.frombytes("RGB", (W, H), rgb)
    px = im.load()
    c.expect(all(v % 17 == 0 for v in rgb),
             "5 s: every pixel is a colour of the 4-bit-per-gun analog palette")
    frame = [(x, y) for y in range(H) for x in list(range(16)) + list(range(624, 640))]
    frame += [(x, y) for y in range(16) for x in range(W)]
    c.expect(all(px[p] == (0, 0, 0) for p in frame), "5 s: the black frame around the bands")
    runs = []
    for y in range(16, 384):
        colour = px[20, y]
        if runs and runs[-1][0] == colour:
            runs[-1][1] += 1
        else:
            runs.append([colour, 1])
    bands = [r for r in runs if r[0] != (0, 0, 0)]
    c.expect(len({r[0] for r in bands}) >= 10 and all(r[1] >= 16 for r in bands),
             "5 s: horizontal colour bands, each at least a tile high (%d bands)" % len(bands))
    letters = {px[x, y] for x in range(70, 570) for y in range(180, 215)}
    c.expect({(255, 255, 255), (204, 204, 204)} <= letters,
             "5 s: the resting letters' white and grey on the floor line")


def check_fit(c, fit):
    c.expect(fit["first"] == [W, H],
             "fit: %s px at first in a %dx%d window (the largest whole multiple)"
             % (fit["first"], *fit["view"]))
    c.expect(fit["large"] == [2 * W, 2 * H] and fit["back"] == [W, H],
             "fit: %s px in %dx%d, %s px back in %dx%d" % (fit["large"], *fit["large_view"],
                                                         fit["back"], *fit["view"]))
    sw, sh = fit["small"]
    vw, vh = fit["small_view"]
    c.expect(sw < W and abs(sw / sh - W / H) < 0.01 and sw <= vw and sh <= vh and
             sw == int(sw) and sh == int(sh),
             "fit: %s px in %dx%d: smaller than the screen, whole pixels, its shape kept"
             % (fit["small"], vw, vh))


def check_host_keys(c, k, tmp, kx98):
    c.expect(k["paused"]["paused"] and k["paused"]["button"] == "Play" and
             k["held"]["ns"] == k["paused"]["ns"],
             "F12 P pauses: the machine time held, the button offers Play")
    steps = k["steps"]
    pictures = [open(os.path.join(tmp, "step%d.rgb" % n), "rb").read() for n in (1, 2)]
    c.expect(all(s["paused"] for s in steps) and [s["frames"] for s in steps] == [1, 2] and
             k["held"]["ns"] <= steps[0]["ns"] < steps[1]["ns"],
             "F12 N twice while paused: a picture more each (%.3f s, %.3f s, %.3f s), still paused"
             % (k["held"]["ns"] / 1e9, steps[0]["ns"] / 1e9, steps[1]["ns"] / 1e9))
    for n, (s, rgb) in enumerate(zip(steps, pictures), 1):
        c.expect(rgb == native_shot(kx98, s["ns"], os.path.join(tmp, "step%d.png" % n)),
                 "F12 N: the canvas at %.3f s equals kx98 shot --at that time" % (s["ns"] / 1e9))
    c.expect(k["help_on"] and not k["help_off"], "F12 H shows the keys, F12 H again hides them")
    shots = k["screenshot"]
    ok = len(shots) == 1
    if ok:
        with Image.open(os.path.join(tmp, "downloads", shots[0])) as im:
            ok = im.size == (W, H) and im.convert("RGB").tobytes() == \
                pictures[1]
    c.expect(ok, "F12 S: a PNG download of the screen (%s; the page said '%s')"
             % (", ".join(k["screenshot_all"]), k["screenshot_status"]))
    sw, sh = k["screen"]
    scale = min(sw // W, sh // H)
    c.expect(k["fullscreen"]["full"] == "stage" and
             k["fullscreen_size"] == [scale * W, scale * H],
             "F12 F: fullscreen, the screen %s px in %dx%d" % (k["fullscreen_size"], sw, sh))
    c.expect(k["windowed"]["full"] is None and k["windowed_size"] == [W, H],
             "F12 F again: back in the page at %s px" % k["windowed_size"])
    c.expect(not k["resumed"]["paused"] and k["resumed"]["button"] == "Pause",
             "F12 P again: playing, the button offers Pause")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--kx98", required=True)
    ap.add_argument("--definit", required=True)
    ap.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    ap.add_argument("--node", default=shutil.which("node") or "/usr/bin/node")
    a = ap.parse_args()
    a.site, a.kx98, a.definit = (os.path.abspath(p) for p in (a.site, a.kx98, a.definit))
    if not os.path.isfile(os.path.join(a.site, "kx98.wasm")):
        skip("no page built in %s (scripts/web builds it)" % a.site)
    if not os.access(a.chromium, os.X_OK):
        skip("no chromium (scripts/web installs it)")
    if not os.access(a.node, os.X_OK):
        skip("no Node.js")
    if not os.path.isdir(os.path.join(HERE, "node_modules", "puppeteer-core")):
        skip("no puppeteer-core in tests/web/node_modules (scripts/web runs npm ci)")

    server = serve(a.site)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    c = Checks()
    with tempfile.TemporaryDirectory() as tmp:
        file_url = "file://" + os.path.join(a.site, "index.html")
        run = subprocess.run([a.node, os.path.join(HERE, "page_driver.js"), url, file_url, tmp,
                              a.chromium],
                             timeout=300, capture_output=True, text=True)
        server.shutdown()
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            print("FAIL the browser run: status %d" % run.returncode)
            return 1
        r = json.load(open(os.path.join(tmp, "result.json")))
        print("first picture %.1f ms after DOMContentLoaded; recording %d ms in the page"
              % (r["first_picture_ms"], r["record_ms"]))

        rgb = open(os.path.join(tmp, "screen.rgb"), "rb").read()
        check_screen_at_5s(c, rgb)
        at = r["screen_time_ns"]
        c.expect(rgb == native_shot(a.kx98, at, os.path.join(tmp, "shot.png")),
                 "the canvas at %.3f s equals kx98 shot --at that time" % (at / 1e9))
        c.expect(r["time_held"] and r["paused_button"] == "Play",
                 "Pause holds the machine time and offers Play")
        check_fit(c, r["fit"])
        check_host_keys(c, r["keys"], tmp, a.kx98)
        native_gif = os.path.join(tmp, "native.gif")
        native_trace = os.path.join(tmp, "native.jsonl")
        subprocess.run([a.kx98, "record", "--trace", native_trace, native_gif], check=True,
                       capture_output=True)
        with open(native_trace) as f:
            natural_end_us = json.loads(f.readlines()[-1])["t"]
        c.expect(r["end_status"] == 0, "a key press ends the run with status 0 (end event)")
        c.expect(r["key_ns"] / 1000 < r["trace_end_us"] < natural_end_us,
                 "the run ended after the key (%.2f s), before the logo's own end (%.2f s): "
                 "its trace ends at %.2f s" % (r["key_ns"] / 1e9, natural_end_us / 1e6,
                                               r["trace_end_us"] / 1e6))
        page, native = gif_frames(os.path.join(tmp, "page.gif")), gif_frames(native_gif)
        c.expect(len(page) == len(native) and
                 all(p[1] == n[1] for p, n in zip(page, native)),
                 "recordGif(): the delays of kx98 record (%d frames)" % len(native))
        c.expect(len(page) == len(native) and all(p[0] == n[0] for p, n in zip(page, native)),
                 "recordGif(): every frame as kx98 record shows it")

        subprocess.run([a.definit], cwd=tmp, check=True, stdout=subprocess.DEVNULL)
        c.expect(open(os.path.join(tmp, "page.def"), "rb").read() ==
                 open(os.path.join(tmp, "kx.def"), "rb").read(),
                 "definit(): the native kx.def, byte for byte")
        c.expect("--ems" in r["bad_option"] and "not a whole number" in r["bad_option"],
                 "a bad option is refused with the command line's message")

        # The second player: options kx98 spells --lines 20 --ems 0 --fkey-line off.
        other = ["--lines", "20", "--ems", "0", "--fkey-line", "off"]
        c.expect(r["other"]["size"] == [W, H] and not r["other"]["running"],
                 "mount(): a 640 x 400 canvas, not started with autoplay off")
        c.expect(open(os.path.join(tmp, "other.rgb"), "rb").read() ==
                 native_shot(a.kx98, 0, os.path.join(tmp, "other.png"), other),
                 "mount() through kx98.mjs with other options: the first frame kx98 shot has")
        other_gif = os.path.join(tmp, "other-native.gif")
        subprocess.run([a.kx98, "record", "--once", *other, other_gif], check=True,
                       capture_output=True)
        c.expect(gif_frames(os.path.join(tmp, "other.gif")) == gif_frames(other_gif),
                 "recordGif({once}) with those options: the frames and delays of kx98 record")

        red = r["reduced"]
        c.expect(red["paused"] and not red["running"] and red["time_ns"] == 0 and
                 red["button"] == "Play",
                 "reduced motion: paused before the logo starts, with a Play button")
        c.expect(open(os.path.join(tmp, "reduced.rgb"), "rb").read() ==
                 native_shot(a.kx98, 0, os.path.join(tmp, "shot0.png")),
                 "reduced motion: the first frame is on the canvas")
        # A tap ended a run: its whole trace is kx98's with a key (the space bar, as a tap
        # gives) at the same machine time, in virtual time.
        tap = r["tap"]
        c.expect(tap["status"] == 0, "a tap ends the run with status 0 (end event)")
        tap_native = os.path.join(tmp, "tap-native.jsonl")
        key_at = "%d.%09d" % (tap["input_ns"] // 10**9, tap["input_ns"] % 10**9)
        subprocess.run([a.kx98, "record", "--key-at", key_at, "--trace", tap_native,
                        os.path.join(tmp, "tap.gif")], check=True, capture_output=True)
        live = open(os.path.join(tmp, "tap.jsonl")).read().splitlines()
        native = open(tap_native).read().splitlines()
        same = next((k for k, (x, y) in enumerate(zip(live, native)) if x != y),
                    min(len(live), len(native)))
        c.expect(live == native and len(live) > 1000,
                 "trace(): the live run tapped at %.3f s equals kx98 record --key-at %s --trace "
                 "(%d of %d/%d events alike)" % (tap["input_ns"] / 1e9, key_at, same, len(live),
                                                  len(native)))

        f = r["file"]
        c.expect(f["frames"] and f["status"] == 0,
                 "from file://: the page plays and a click ends the run with status 0 (%s)"
                 % f["status_line"])
    if c.failures:
        print("%d check(s) failed" % len(c.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
