#!/usr/bin/python3
"""The web page in a real browser, against the native kx98.

web_test.py --site DIR --kx98 BIN --definit BIN [--chromium PATH] [--node PATH]

Serves the built folder on 127.0.0.1, lets page_driver.js drive Debian's chromium through it
and checks what the page showed and gave: the screen at 5 s of machine time (the bands, the
black frame, the resting letters, and every pixel as `kx98 shot` has it), the exit status a key
press ends the run with, the recording's frames and delays against `kx98 record` (decoded by
PIL), kx.def against the native definit, the paused first frame under reduced motion, each
step after a pause one retrace on with the status line at its time, the messages over the
picture (never in its pixels), the picture's size as the window changes and at the sizes of a
phone, laptops and a desktop screen (and fullscreen there), with the buttons and the Keys
table in reach; and the embedding interface at its edges (targets that are no canvas, refused
options, destroy() at each stage and every method after it, a canvas mounted twice, runs the
machine stops), with no uncaught page error or unhandled rejection on any page.
Fails when the page is not built or no browser, Node.js or puppeteer-core is installed
(scripts/web builds and installs them).
"""
import argparse
import json
import math
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_run import Checks, add_browser_options, need_browser, run_driver  # noqa: E402

W, H = 640, 400
# Whole multiples of the display's pixels are kept while they keep more than this of the
# largest size that fits.
WHOLE_KEEPS = 0.8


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


JAPANESE = re.compile("[\u3040-\u30ff\u4e00-\u9fff]")
# The page opened paused (reduced motion): its first button offers Play.
EN_BUTTONS = ["Play", "Replay", "Fullscreen", "Download recording", "Download screenshot",
              "Run definit", "Download trace", "Keys", "Smooth"]


def check_language(c, en, lang):
    """The page in the browser's language (English, Japanese) and through the switch."""
    c.expect(en["lang"] == "en" and en["buttons"] == EN_BUTTONS and en["switcher"] == "日本語"
             and en["keys"] == en["english_keys"] and en["caption"].startswith("Player keys")
             and en["refused"].startswith("kx98.mount: the target must be a <canvas> element"),
             "--lang=en: the page in English, its Keys table the module's lines, the switch "
             "offering 日本語 (%s)" % en["buttons"])
    ja = lang["ja"]
    c.expect(ja["lang"] == "ja" and len(ja["buttons"]) == len(EN_BUTTONS) and
             ja["buttons"][:2] == ["再生", "最初から再生"] and
             all(JAPANESE.search(b) for b in ja["buttons"]) and
             all(JAPANESE.search(ja[k]) for k in ("title", "heading", "caption", "legend")),
             "--lang=ja: the buttons, heading, title and form in Japanese (%s)" % ja["buttons"])
    c.expect(len(ja["keys"]) == len(en["keys"]) > 5 and
             [k for k, _ in ja["keys"]] == [k for k, _ in en["keys"]] and
             all(JAPANESE.search(what) for _, what in ja["keys"]),
             "--lang=ja: every line of the Keys table in Japanese, the keys as they are (%s)"
             % ja["keys"])
    c.expect(ja["refused"] == "kx98.mount: 対象は <canvas> 要素でなければなりません (渡されたのは null)"
             and ja["switcher"] == "English",
             "--lang=ja: the embedding interface refuses in Japanese (%s)" % ja["refused"])
    for name in ("switched", "reopened"):
        got = lang[name]
        c.expect(got["lang"] == "en" and got["buttons"] == EN_BUTTONS and
                 got["keys"] == en["keys"] and got["caption"] == en["caption"] and
                 got["refused"] == en["refused"] and got["title"] == en["title"],
                 "the switch to English: the page in English, %s (%s)"
                 % ("at once" if name == "switched" else "and so when opened again", got["buttons"]))
    c.expect(lang["back"] == ja, "the switch back: the same Japanese page as at first")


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


def retrace_time_ns(k):
    return k * 100_000_000_000 // 5642


def rule_size(room_w, room_h, dpr, full):
    """The picture's size in CSS pixels for the room it has: the largest whole multiple of the
    display's pixels unless that loses a fifth or more of the largest size that fits (or in
    fullscreen), then that size in whole display pixels (8 x 5 of them a step)."""
    s = min(room_w * dpr / W, room_h * dpr / H)
    whole = math.floor(s)
    d = whole if not full and whole >= 1 and whole / s > WHOLE_KEEPS else math.floor(s * 80) / 80
    return W * d / dpr, H * d / dpr


def room(lay):
    """The room the picture has: the stage's width, and the window's height less the heading,
    the controls and the status line (all in view with the picture); or the whole screen."""
    vw, vh = lay["view"]
    if lay["full"]:
        return vw, vh
    sx, sy, sw, sh = lay["status"]
    around = sy + sh + lay["pad_bottom"] - lay["main_top"] - lay["canvas"][3]
    return lay["stage_width"], max(vh - around, 200)


def shown(lay):
    vw, vh = lay["view"]
    return "%gx%g@%g%s: %.1f x %.1f" % (vw, vh, lay["dpr"], " full" if lay["full"] else "",
                                        *lay["canvas"][2:])


def check_picture(c, lay, what):
    """The picture as the rule sizes it for its room, in whole display pixels, its shape kept,
    all of it in view (with the status line under it, out of fullscreen)."""
    x, y, w, h = lay["canvas"]
    vw, vh = lay["view"]
    dpr = lay["dpr"]
    want = rule_size(*room(lay), dpr, lay["full"])
    c.expect(abs(w - want[0]) < 0.05 and abs(h - want[1]) < 0.05,
             "%s: the picture %s, the rule's %.1f x %.1f" % (what, shown(lay), *want))
    c.expect(abs(w * dpr - round(w * dpr)) < 0.05 and abs(h * dpr - round(h * dpr)) < 0.05 and
             abs(w / h - W / H) < 0.002, "%s: whole display pixels, 16:10" % what)
    sx, sy, sw, sh = lay["status"]
    in_view = x >= -0.5 and y >= -0.5 and x + w <= vw + 0.5 and y + h <= vh + 0.5
    if not lay["full"]:
        in_view = in_view and sy + sh <= vh + 0.5
    c.expect(in_view, "%s: the whole picture%s in view" %
             (what, "" if lay["full"] else " and the status line under it"))


def check_fit(c, fit):
    for lay in fit:
        check_picture(c, lay, "as the window changes")
    c.expect(fit[-1]["canvas"][2:] == fit[0]["canvas"][2:],
             "as the window changes: back in the first window, the first size (%s)"
             % shown(fit[-1]))


def check_viewports(c, viewports):
    for v in viewports:
        first = v["first"]
        vw, vh = first["view"]
        name = "%dx%d@%g" % (vw, vh, first["dpr"])
        check_picture(c, first, name)
        w = first["canvas"][2]
        if vw < 600:
            c.expect(w >= 0.9 * vw, "%s: the picture %.1f px wide, at least 90%% of the width"
                     % (name, w))
            buttons = first["buttons"]
            c.expect(all(bw >= 44 and bh >= 44 and bx >= 0 and bx + bw <= vw
                         for bx, by, bw, bh in buttons) and len({b[1] for b in buttons}) > 1,
                     "%s: the buttons wrap onto several rows, each at least 44 x 44 px, all "
                     "inside the width (%s)" % (name, [b[2:] for b in buttons]))
        if (vw, vh) == (1280, 720):
            c.expect(w >= 640, "%s: the picture %.1f px wide, at least 640" % (name, w))
        c.expect(first["scroll"][0] <= vw, "%s: nothing wider than the window (%s px)"
                 % (name, first["scroll"][0]))
        kx, ky, kw, kh = v["keys"]
        c.expect(kx >= 0 and ky >= 0 and kx + kw <= vw and ky + kh <= vh,
                 "%s: Keys brings the whole table into view (%s)" % (name, v["keys"]))
        c.expect(v["sharp"]["rendering"] == "pixelated" and v["smooth"]["rendering"] == "auto" and
                 v["smooth"]["canvas"][2:] == v["sharp"]["canvas"][2:],
                 "%s: Smooth draws the picture smooth at the same size, again nearest-neighbour"
                 % name)
        check_picture(c, v["full"], name + " fullscreen")
        c.expect(v["full"]["full"] and v["full"]["osd_text"].startswith("Fullscreen: F12 F or Esc"),
                 "%s fullscreen: the hint over the picture (%r)" % (name, v["full"]["osd_text"]))
        c.expect(v["back"]["canvas"][2:] == first["canvas"][2:] and not v["back"]["full"],
                 "%s: out of fullscreen, the first size again" % name)


def check_steps(c, what, held, steps):
    """Each step after a pause: one retrace on, and the status line at that time."""
    prev = held
    for s in steps:
        m = re.match(r"Paused at (\d+\.\d{3}) s of machine time\.$", s["status"])
        c.expect(s.get("stepped", True) is not False and s["vsync"] == prev["vsync"] + 1 and
                 s["ns"] == retrace_time_ns(s["vsync"]) and m is not None and
                 abs(float(m.group(1)) - s["ns"] / 1e9) <= 0.0005,
                 "%s: retrace %d to %d, %.4f s; the status says '%s'"
                 % (what, prev["vsync"], s["vsync"], s["ns"] / 1e9, s["status"]))
        prev = s


def check_osd(c, log, want):
    """The messages over the picture, in order, each gone about two seconds later unless the
    next one came first."""
    texts = [t for _, t in log if t]
    c.expect(texts == want, "messages over the picture: %s (want %s)" % (texts, want))
    for (t0, a), (t1, b) in zip(log, log[1:]):
        if a and not b:
            c.expect(1800 <= t1 - t0 <= 3500, "'%s' shown for %.0f ms" % (a, t1 - t0))


def check_osd_not_in_pixels(c, tmp, on, picture):
    canvas_on = open(os.path.join(tmp, "osd-on.rgb"), "rb").read()
    canvas_off = open(os.path.join(tmp, "osd-off.rgb"), "rb").read()
    c.expect(canvas_on == picture and canvas_off == picture,
             "the message is never in the canvas's pixels (the picture stepped to, with the "
             "message and after it)")
    with Image.open(os.path.join(tmp, "osd-on.png")) as a, \
            Image.open(os.path.join(tmp, "osd-off.png")) as b:
        box = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).getbbox()
    cx, cy = on["canvas"][:2]
    ox, oy, ow, oh = on["osd"]
    inside = box is not None and box[0] >= ox - cx - 1 and box[1] >= oy - cy - 1 and \
        box[2] <= ox - cx + ow + 1 and box[3] <= oy - cy + oh + 1
    c.expect(inside, "the message shows over the picture, inside its own box (%s in %s), "
             "and goes" % (box, [round(v - o) for v, o in zip(on["osd"], (cx, cy, 0, 0))]))


def check_speeds(c, speeds):
    # Machine time moves at retraces (17.7 ms) and may run up to three retraces ahead of the
    # page's clock: over 1.5 s that is within a quarter of the rate even at 0.5x.
    want = {"Digit2": (2.0, "2\u00d7"), "Digit5": (0.5, "0.5\u00d7"), "Digit1": (1.0, "1\u00d7")}
    for s in speeds:
        rate, word = want[s["key"]]
        texts = [t for _, t in s["osd"] if t]
        c.expect(s["running"] and abs(s["rate"] / rate - 1) < 0.25 and texts == ["Speed " + word],
                 "F12 %s: machine time at %.2f times the page's clock (want %s), the page "
                 "shows %s" % (s["key"][-1], s["rate"], word, texts))


def check_host_keys(c, k, tmp, kx98):
    c.expect(k["paused"]["paused"] and k["paused"]["button"] == "Play" and
             k["held"]["ns"] == k["paused"]["ns"],
             "F12 P pauses: the machine time held, the button offers Play")
    steps = k["steps"]
    pictures = [open(os.path.join(tmp, "step%d.rgb" % n), "rb").read() for n in (1, 2)]
    c.expect(all(s["paused"] for s in steps), "F12 N twice while paused: still paused")
    check_steps(c, "F12 N", k["held"], steps)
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
    c.expect(k["fullscreen"]["full"] == "stage", "F12 F: the stage fullscreen")
    check_picture(c, k["fullscreen_layout"], "F12 F")
    c.expect(k["windowed"]["full"] is None and k["windowed_size"] == k["osd_on"]["canvas"][2:],
             "F12 F again: back in the page at %s px" % k["windowed_size"])
    c.expect(k["osd_on"]["osd_text"] == "Screenshot saved: " + name and
             k["osd_on"]["osd_live"] == "polite",
             "F12 S: '%s' over the picture, read out (aria-live %s)"
             % (k["osd_on"]["osd_text"], k["osd_on"]["osd_live"]))
    check_osd_not_in_pixels(c, tmp, k["osd_on"], pictures[1])
    check_osd(c, k["osd"], ["Paused", "Screenshot saved: " + name,
                            "Fullscreen: F12 F or Esc leaves it", "Resumed"])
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
    # While playing it moves once a second: at most that (and a step of the bar) behind.
    c.expect(not p["paused"] and p["value"] > k["value"] + 0.5 and
             -0.1 < p["time"] - p["value"] < 1.1,
             "playing, the scrub bar follows the run (%.2f s at %.2f s)" % (p["value"], p["time"]))


def check_coders(c, coders, tmp, native_gif, frames):
    """The page's frame coders, served and from a file: what coderChecks in page_driver.js
    recorded, against kx98 record's GIF (native_gif, of that many frames)."""
    for where, r in coders.items():
        def gif(name):
            return open(os.path.join(tmp, "coders-%s-%s.gif" % (where, name)), "rb").read()
        c.expect(r["starting"] == 0 and gif("starting") == native_gif,
                 "%s: a recording while the frame coders start is compressed in the page: "
                 "kx98 record's GIF, byte for byte" % where)
        c.expect(r["workers"] >= 1 and r["ready"] == frames and gif("ready") == native_gif,
                 "%s: once the %d workers are ready, all %d frames go to them (%d went) and the "
                 "GIF is kx98 record's, byte for byte" % (where, r["workers"], frames, r["ready"]))
        c.expect(r["failed"] == "kx98: a frame could not be compressed in the page's worker: "
                 "the frame coder stopped",
                 "%s: a frame a worker cannot take fails the recording, saying so (%s)"
                 % (where, r["failed"]))
        c.expect(gif("after") == native_gif,
                 "%s: the next recording is kx98 record's GIF again (%d frames to the workers)"
                 % (where, r["after"]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--kx98", required=True)
    ap.add_argument("--definit", required=True)
    add_browser_options(ap)
    a = ap.parse_args()
    a.site, a.kx98, a.definit = (os.path.abspath(p) for p in (a.site, a.kx98, a.definit))
    need_browser(a, "kx98.wasm")

    c = Checks()
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "cases.json"), "w") as f:
            json.dump(api_cases(), f)
        ran = run_driver(a, "page_driver.js", tmp, timeout=300)
        if ran is None:
            return 1
        _, r = ran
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
        api_steps = r["api_steps"]
        c.expect(api_steps[0]["status"] == "Paused at %.3f s of machine time." %
                 (api_steps[0]["ns"] / 1e9), "pause(): the status says '%s' at %.4f s"
                 % (api_steps[0]["status"], api_steps[0]["ns"] / 1e9))
        check_steps(c, "step() after pause()", api_steps[0], api_steps[1:])
        check_viewports(c, r["viewports"])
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

        check_coders(c, r["coders"], tmp, open(native_gif, "rb").read(), len(native))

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
        check_language(c, r["words_en"], r["language"])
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
