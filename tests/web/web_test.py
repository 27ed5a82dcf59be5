#!/usr/bin/python3
"""The web page in a real browser, against the native kx98.

web_test.py --site DIR --kx98 BIN --definit BIN [--chromium PATH] [--node PATH]

Serves the built folder on 127.0.0.1, lets page_driver.js drive Debian's chromium through it
and checks what the page showed and gave: the screen at 5 s of machine time (the bands, the
black frame, the resting letters, and every pixel as `kx98 shot` has it), the exit status a key
press ends the run with, the recording's frames and delays against `kx98 record` (decoded by
PIL), kx.def against the native definit, and the paused first frame under reduced motion; and
the embedding interface at its edges (targets that are no canvas, refused options, destroy()
at each stage and every method after it, a canvas mounted twice, runs the machine stops), with
no uncaught page error or unhandled rejection on any page.
Exits 77 (skipped) when the page is not built or no browser, Node.js or puppeteer-core is
installed.
"""
import argparse
import functools
import http.server
import json
import os
import re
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


# The embedding interface's edges, for page_driver.js's apiChecks (JavaScript expressions).
DESTROYED = "kx98: the player was destroyed"
TARGET = "kx98.mount: the target must be a <canvas> element, got "
# A target that is not a canvas: what the TypeError says it got.
TARGETS = [
    ("null", "null"),
    ("undefined", "undefined"),
    ('"logo"', '"logo"'),
    ('document.createElement("div")', "a <div> element"),
    ("({})", "an object"),
    ("new OffscreenCanvas(640, 400)", "an OffscreenCanvas"),
]
MACHINE = "ems, lines, textExt, fkeyLine, clock, keyAt, opCostUs, maxMachineSeconds"
SECONDS = "a number of seconds from 0 to 86400"
EXTS = 'one of "none", "c0a3", "5454"'
# Refused options: to mount(), recordGif() or both; the error's class and its message.
OPTIONS = [
    ("both", "{bogus: 1}", "TypeError", 'kx98: unknown option "bogus" (the options are ' + MACHINE),
    ("mount", "{once: true}", "TypeError",
     'kx98: unknown option "once" (the options are ' + MACHINE + ', autoplay, reducedMotion, wasm)'),
    ("recordGif", "{autoplay: true}", "TypeError",
     'kx98: unknown option "autoplay" (the options are ' + MACHINE + ', once)'),
    ("both", "5", "TypeError", "kx98: the options must be an object, got 5"),
    ("both", "[]", "TypeError", "kx98: the options must be an object, got an array"),
    ("both", '{fkeyLine: "off"}', "TypeError", 'kx98: fkeyLine: "off" is a string, not true or false'),
    ("both", '{ems: "1024"}', "TypeError",
     'kx98: ems: "1024" is a string, not a whole number from 0 to 32768'),
    ("both", "{ems: 1.5}", "TypeError", "kx98: ems: 1.5 is not a whole number"),
    ("both", "{ems: NaN}", "TypeError", "kx98: ems: NaN is not a whole number"),
    ("both", "{opCostUs: Infinity}", "TypeError", "kx98: opCostUs: Infinity is not a whole number"),
    ("both", "{ems: -1}", "RangeError", "kx98: ems: -1 is not from 0 to 32768"),
    ("both", "{ems: 32769}", "RangeError", "kx98: ems: 32769 is not from 0 to 32768"),
    ("both", "{opCostUs: 1000001}", "RangeError", "kx98: opCostUs: 1000001 is not from 0 to 1000000"),
    ("both", "{lines: 24}", "RangeError", "kx98: lines: 24 is not 20 or 25"),
    ("both", '{lines: "25"}', "TypeError", 'kx98: lines: "25" is a string, not 20 or 25'),
    ("both", '{textExt: "C0A3"}', "RangeError", 'kx98: textExt: "C0A3" is not ' + EXTS),
    ("both", "{textExt: 5454}", "TypeError", "kx98: textExt: 5454 is a number, not " + EXTS),
    ("both", '{clock: "25:00:00"}', "RangeError", 'kx98: clock: "25:00:00" is not a time of day HH:MM:SS'),
    ("both", '{clock: "12:60:00"}', "RangeError", 'kx98: clock: "12:60:00" is not a time of day HH:MM:SS'),
    ("both", '{clock: "12:00"}', "RangeError", 'kx98: clock: "12:00" is not a time of day HH:MM:SS'),
    ("both", "{clock: null}", "TypeError", 'kx98: clock: null is not a time of day "HH:MM:SS"'),
    ("both", "{keyAt: -1}", "RangeError", "kx98: keyAt: -1 is not " + SECONDS),
    ("both", "{keyAt: [2, 86400.5]}", "RangeError", "kx98: keyAt[1]: 86400.5 is not " + SECONDS),
    ("both", '{keyAt: [1, "2"]}', "TypeError", 'kx98: keyAt[1]: "2" is a string, not ' + SECONDS),
    ("both", "{maxMachineSeconds: 0}", "RangeError",
     "kx98: maxMachineSeconds: 0 is not a number of seconds above 0 and at most 86400"),
    ("both", "{maxMachineSeconds: 1e-10}", "RangeError",
     "kx98: maxMachineSeconds: 1e-10 is not a number of seconds above 0 and at most 86400"),
    ("mount", '{autoplay: "yes"}', "TypeError", 'kx98: autoplay: "yes" is a string, not true or false'),
    ("mount", "{wasm: 5}", "TypeError", "kx98: wasm: 5 is a number, not a URL (a string)"),
    ("recordGif", "{once: 1}", "TypeError", "kx98: once: 1 is a number, not true or false"),
]
# Each option's edges, which kx98's own parser takes too (mount()'s ready resolves).
ACCEPTED = [
    '{ems: 0, lines: 20, textExt: "5454", fkeyLine: false, clock: "23:59:59", opCostUs: 1000000, '
    'keyAt: [0, 86400], maxMachineSeconds: 86400}',
    '{ems: 32768, lines: 25, textExt: "c0a3", fkeyLine: true, clock: "00:00:00", opCostUs: 0, '
    'keyAt: 0.000000001, maxMachineSeconds: 0.000000001, wasm: undefined}',
]
# Words kx98's parser refuses (kx_setup): the option it names.
PARSER = [
    ("--ems=32769", "--ems"),
    ("--clock=24:00:00", "--clock"),
    ("--fkey-line=yes", "--fkey-line"),
    ("--ems=1\n--lines=21", "--lines"),
    ("--key-at=1e3", "--key-at"),
]
# Every method of a destroyed player: it rejects (returns a promise) or throws.
METHODS = [
    ("p.play()", "rejected"),
    ("p.replay()", "rejected"),
    ("p.recordGif()", "rejected"),
    ("p.recordGif({once: true})", "rejected"),
    ("p.definit()", "rejected"),
    ("p.screenshot()", "rejected"),
    ("p.pause()", "threw"),
    ("p.step()", "threw"),
    ("p.key()", "threw"),
    ("p.key(0x1c, 0x0d)", "threw"),
    ("p.time()", "threw"),
    ("p.trace()", "threw"),
    ("p.command('pause')", "threw"),
    ("p.onInput(new KeyboardEvent('keydown', {key: 'Enter', code: 'Enter'}))", "threw"),
]
# Runs the machine stops: the Error they reject with. A slow machine's program ends just
# inside the limit, and the second the recording goes on showing its last screen passes it.
FAILURES = [
    ("p.recordGif({opCostUs: 282900})",
     "kx98: stopped the recording: past 3600 s of machine time (see maxMachineSeconds)"),
    ("p.recordGif({maxMachineSeconds: 1})",
     "kx98: stopped opening: still running after 1 s of machine time (see maxMachineSeconds)"),
]


def api_cases():
    return {"targets": TARGETS, "options": OPTIONS, "accepted": ACCEPTED, "parser": PARSER,
            "methods": METHODS, "failures": FAILURES}


def is_error(got, cls, msg):
    return got.get("cls") == cls and got.get("msg", "").startswith(msg)


def check_api(c, api):
    f = api["form"]
    c.expect(f["refused"] == "kx98: ems: 40000 is not from 0 to 32768" and f["kept"],
             "the page's form: EMS 40000 is refused in the page's words, the player kept (%s)"
             % f["refused"])
    c.expect(f["ems"] == 512 and f["first_destroyed"],
             "the page's form: two changes in a row, the last one's player plays (ems %s)" % f["ems"])
    for (expr, shown), got in zip(TARGETS, api["targets"]):
        c.expect(got["how"] == "threw" and is_error(got, "TypeError", TARGET + shown),
                 "mount(%s): a TypeError (%s)" % (expr, got.get("msg")))
    for (where, expr, cls, msg), got in zip(OPTIONS, api["options"]["rows"]):
        if "mount" in got:
            m = got["mount"]
            c.expect(m["how"] == "threw" and is_error(m, cls, msg) and got["untouched"],
                     "mount(canvas, %s) throws %s before the canvas changes (%s)"
                     % (expr, cls, m.get("msg")))
        if "recordGif" in got:
            r = got["recordGif"]
            c.expect(r["how"] == "rejected" and is_error(r, cls, msg),
                     "recordGif(%s) rejects with %s (%s)" % (expr, cls, r.get("msg")))
    c.expect(api["options"]["free"]["how"] == "resolved",
             "a canvas refused options is still free: a player mounts on it")
    for expr, got in zip(ACCEPTED, api["accepted"]):
        c.expect(got["how"] == "resolved",
                 "mount(canvas, %s): ready (%s)" % (expr, got.get("msg", got["how"])))
    for (words, option), got in zip(PARSER, api["parser"]):
        c.expect(got["status"] == 2 and got["option"] == option and got["error"].startswith(option),
                 "kx98's parser refuses %s naming %s (%s)" % (words.replace("\n", " "), option,
                                                               got["error"]))
    for when in ("before_ready", "playing", "paused"):
        d = api[when]
        ready = d["ready"]
        if when == "before_ready":
            c.expect(ready["how"] == "rejected" and is_error(ready, "Error", DESTROYED),
                     "destroy() before ready: ready rejects (%s)" % ready.get("msg"))
        else:
            c.expect(ready["how"] == "resolved", "destroy() %s: ready stays resolved" % when)
        for name, got in zip(("recordGif", "definit", "screenshot"), d["started"]):
            c.expect(got["how"] == "rejected" and is_error(got, "Error", DESTROYED),
                     "destroyed %s: %s() begun before it rejects (%s %s)"
                     % (when, name, got["how"], got.get("msg")))
        for (expr, how), got in zip(METHODS, d["calls"]):
            c.expect(got["how"] == how and is_error(got, "Error", DESTROYED),
                     "destroyed %s: %s %s (%s %s)" % (when, expr, how, got["how"], got.get("msg")))
        again = d["calls"][len(METHODS)]
        c.expect(again["how"] == "returned", "destroyed %s: destroy() again is harmless (%s)"
                 % (when, again.get("msg")))
        c.expect(d["events"] == {} and d["listeners"] == [],
                 "destroyed %s: no events after it, no listeners on the canvas (%s, %s); a timer "
                 "fired %.1f ms later" % (when, d["events"], d["listeners"], d["timer_ms"]))
        if when != "before_ready":
            c.expect(d["held"] and d["run_over"],
                     "destroyed %s: the machine holds still, its run is over" % when)
    t = api["twice"]
    msg = "kx98.mount: the canvas already has a player: destroy() it first"
    c.expect(all(t[k]["how"] == "threw" and is_error(t[k], "Error", msg)
                 for k in ("again", "constructed")) and t["first"]["how"] == "resolved",
             "mount() on a canvas with a live player throws (%s), the first plays on"
             % t["again"].get("msg"))
    c.expect(t["second"]["how"] == "resolved", "mount() on that canvas once its player is destroyed")
    for (expr, msg), got in zip(FAILURES, api["failures"]):
        c.expect(got["how"] == "rejected" and is_error(got, "Error", msg) and got["msg"] == msg,
                 "%s rejects with an Error (%s %s)" % (expr, got.get("cls"), got.get("msg")))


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


def check_speeds(c, speeds):
    # Machine time moves at retraces (17.7 ms) and may run up to three retraces ahead of the
    # page's clock: over 1.5 s that is within a quarter of the rate even at 0.5x.
    want = {"Digit2": (2.0, "2x"), "Digit5": (0.5, "0.5x"), "Digit1": (1.0, "1x")}
    for s in speeds:
        rate, word = want[s["key"]]
        c.expect(s["running"] and abs(s["rate"] / rate - 1) < 0.25 and
                 s["status"] == "Speed %s." % word,
                 "F12 %s: machine time at %.2f times the page's clock (want %s), the page "
                 "says '%s'" % (s["key"][-1], s["rate"], word, s["status"]))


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
    # One table of host keys: the page lists the lines of kx98 play --help.
    play_help = subprocess.run([kx98, "play", "--help"], check=True, capture_output=True,
                               text=True).stdout
    native_rows = [re.split(r"\s{2,}", line.strip(), maxsplit=1)
                   for line in play_help.split("HOST KEYS", 1)[1].splitlines()[1:]
                   if line.startswith("  F12")]
    c.expect(k["help_rows"] == native_rows and any("speed" in w for _, w in native_rows),
             "F12 H: the keys kx98 play --help lists, the speeds among them (%s)"
             % k["help_rows"])
    shots = k["screenshot"]
    held_ms = -(-k["steps"][1]["ns"] // 1_000_000)
    name = "kx98-%05d.%03ds.png" % (held_ms // 1000, held_ms % 1000)
    c.expect(shots == [name], "F12 S: named as kx98 play names it at the machine time held (%s, "
             "want %s)" % (shots, name))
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


def check_seeks(c, sk, tmp, kx98, natural_end_us):
    end_s = natural_end_us / 1e6
    print("seeks in the page: " + ", ".join("to %g s %.1f ms" % (s["to"], s["ms"]) for s in sk["seeks"]))
    for s in sk["seeks"]:
        to = s["to"]
        landing = min(to, end_s)
        c.expect(s["landed"] == s["seeked"] == s["time"] and landing - 0.018 < s["landed"] <= landing + 1e-6
                 and s["paused"],
                 "seek(%g): landed at %.4f s (seeked event %s, time() %.4f), still paused"
                 % (to, s["landed"], s["seeked"], s["time"]))
        at_ns = int(round(s["landed"] * 1e9)) if to > end_s else to * 10**9
        with Image.open(os.path.join(tmp, "seek-%d.png" % to)) as im:
            got = im.convert("RGB").tobytes()
        c.expect(got == native_shot(kx98, at_ns, os.path.join(tmp, "seek-native-%d.png" % to)),
                 "seek(%g) then screenshot(): kx98 shot --at %.4f" % (to, at_ns / 1e9))
    past = [s for s in sk["seeks"] if s["to"] > end_s]
    c.expect(past and past[0]["ends"] == 1 and sk["seeks"][-1]["ends"] == 1,
             "seek(20): the run ends at its end (one end event); seek(3) after it runs again")
    c.expect(abs(sk["back_key"] - (sk["seeks"][-1]["landed"] - 1)) < 0.018,
             "F12 Left: a second back (%.3f s from %.3f s)" % (sk["back_key"], sk["seeks"][-1]["landed"]))
    d = sk["dragged"]
    c.expect(d["paused"] and abs(d["time"] - d["value"]) < 0.018 and
             abs(d["value"] - 0.5 * d["max"]) < 0.05 * d["max"] and d["shown"] == "%.2f s" % d["time"],
             "the scrub bar dragged to its middle: machine time %.3f s of %g, shown as %s"
             % (d["time"], d["max"], d["shown"]))
    k = sk["keyed"]
    c.expect(abs(k["value"] - d["value"] - 0.1) < 1e-6 and abs(k["time"] - k["value"]) < 0.018,
             "the scrub bar's right arrow: 0.1 s on (%.3f s)" % k["time"])
    p = sk["playing"]
    c.expect(not p["paused"] and p["value"] > k["value"] + 0.5 and abs(p["value"] - p["time"]) < 0.1,
             "playing, the scrub bar follows the run (%.2f s)" % p["value"])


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
        with open(os.path.join(tmp, "cases.json"), "w") as f:
            json.dump(api_cases(), f)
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
        check_speeds(c, r["speeds"])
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
        key_at_gif = os.path.join(tmp, "key-at-native.gif")
        subprocess.run([a.kx98, "record", "--once", "--key-at", "2.5", key_at_gif], check=True,
                       capture_output=True)
        c.expect(gif_frames(os.path.join(tmp, "key-at.gif")) == gif_frames(key_at_gif),
                 "recordGif({keyAt: 2.5, once: true}): the frames of kx98 record --key-at 2.5")
        check_api(c, r["api"])
        check_seeks(c, r["seek"], tmp, a.kx98, natural_end_us)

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
        # The player gives a key the machine time 1 ns after the retrace it is taken at (the
        # one the machine waits at when the tap comes), which a seek's run again gives it too.
        key_ns = tap["input_ns"] + 1
        key_at = "%d.%09d" % (key_ns // 10**9, key_ns % 10**9)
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

        c.expect(r["escaped"] == [],
                 "no uncaught page error or unhandled rejection on any page (%s)"
                 % "; ".join(r["escaped"]))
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
