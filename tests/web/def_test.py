#!/usr/bin/python3
"""The page's kx.def panel and kx98.def in a real browser, against the native kx98 def.

def_test.py --site DIR --kx98 BIN --corpus DIR [--chromium PATH] [--node PATH]

kx98.def's calls (check, read, show --json's text, show, diff against the defaults, write)
give what the native tool gives on the same inputs: the default file, damaged ones, every file
of the fuzz corpus, and a record made of each (the file laid over the defaults). The panel shows
exactly the problems kx98 def check prints, marked at their fields; edits typed from the
keyboard download as the file kx98 def set makes of the same edits (and its JSON as kx98 def
build reads it), the difference view and the text as kx98 def diff and show give them; an
over-long text, a character without Shift_JIS and a bad extension byte are refused at the
field; every field typed again as it stands changes no byte; labels, one live region, a phone's
width; no request leaves the page. Fails when the page is not built or no browser, Node.js or
puppeteer-core is installed (scripts/web builds and installs them).
"""
import argparse
import base64
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_run import Checks, add_browser_options, need_browser, run_driver  # noqa: E402

SIZE = 4076
TEXTS_AT = 1308  # slot 0 text 0
# Edits typed into the panel from the defaults, and the same as kx98 def set's arguments.
EDITS = [
    ("ext.50.extension", "XLS"), ("ext.50.group", "3"),
    ("pair.2.first", "7"), ("pair.2.second", "200"),
    ("slot.0.text.1", "漢字のテスト ｶﾅ①"),
    ("slot.4.pair.first", "-5"), ("slot.4.area.10", "99"), ("tail.127", "1"),
]
# Values refused at the field, each typed after the edits (the last accepted value stays).
REFUSED = [
    ("slot.3.text.0", "x" * 22 + "漢"),  # 24 bytes in Shift_JIS
    ("slot.3.text.1", "A€"),  # no Shift_JIS form
    ("ext.4.extension", "A*"),  # not a DOS name's byte
    ("slot.5.a", "300"),
]
# An edit of a damaged file, compared against the file as opened.
OPENED_EDIT = ("slot.1.text.0", "テスト")
# What is left of each refused value in the record: the longest start of it that was taken.
KEPT = [("slot.3.text.0", "x" * 22), ("slot.3.text.1", "A"), ("ext.4.extension", "A"),
        ("slot.5.a", "30")]
REFUSALS = {
    "slot.3.text.0": "is 24 bytes in Shift_JIS, more than 23",
    "slot.3.text.1": 'the character "€" has no Shift_JIS code',
    "ext.4.extension": "byte 2ah '*' is not allowed in a DOS name",
    "slot.5.a": "'300' is not a whole number from 0 to 255",
}


def native(kx98, *args, stdin=None):
    r = subprocess.run([kx98, "def", *args], capture_output=True, input=stdin)
    # A refused document's message may quote its bytes, UTF-8 or not; the page's module hands
    # them to JavaScript with each bad sequence replaced, as this does.
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8", errors="replace")


def lay(base, at, data):
    b = bytearray(base)
    data = data[:SIZE - at]
    b[at:at + len(data)] = data
    return bytes(b)


def damaged(default):
    """Files kx98 def check finds fault with: name, bytes."""
    return [
        ("short.def", default[:4000]),
        ("long.def", default + b"\0" * 24),
        ("unterminated.def", lay(default, TEXTS_AT, b"A" * 24)),
        ("bad-sjis.def", lay(default, TEXTS_AT + 48 + 3, b"\x83\xff")),
        ("bad-ext.def", lay(default, 12, b"do*")),
        ("all.def", lay(lay(lay(default, TEXTS_AT + 24 * 9 * 2, b"\x81" * 24), 0, b"e e"),
                        TEXTS_AT + 24 * 5 + 1, b"\x88\x00Z")),
    ]


def looks_like_json(data):
    return data.lstrip()[:1] == b"{"


def native_expectations(kx98, tmp, name, data, full, default_path):
    """What the native tool says of one input: check's lines and, for a record, show --json
    (and, where full, show and diff against the defaults); for a document, what build makes of
    it."""
    path = os.path.join(tmp, "in", name)
    with open(path, "wb") as f:
        f.write(data)
    want = {"check": native(kx98, "check", path)[1].splitlines()}
    if len(data) == SIZE:
        want["json"] = native(kx98, "show", "--json", path)[1]
        if full:
            want["show"] = native(kx98, "show", path)[1]
            want["diff"] = native(kx98, "diff", default_path, path)[1].splitlines()
    else:
        want["read"] = native(kx98, "show", path)[2].replace(path, "the file", 1)
    if looks_like_json(data):
        out = path + ".built"
        status, _, err = native(kx98, "build", path, "-o", out)
        want["write"] = {"status": status, "err": err}
        if status == 0:
            with open(out, "rb") as f:
                want["write"]["bytes"] = base64.b64encode(f.read()).decode()
    return want


def api_inputs(default, corpus):
    """Each input: its name, its bytes, and whether show's text and diff are asked of it too
    (of every fourth record of the corpus: the processes cost more than all the rest)."""
    inputs = [(n, d, True) for n, d in [("default.def", default)] + damaged(default)]
    for k, name in enumerate(sorted(os.listdir(corpus))):
        with open(os.path.join(corpus, name), "rb") as f:
            data = f.read()
        inputs.append((name, data, False))
        # A record of it: laid over the defaults where its first two bytes say.
        at = (data[0] | data[1] << 8) % SIZE if len(data) >= 2 else 0
        inputs.append((name + ".record", lay(default, at, data[2:]), k % 4 == 0))
    return inputs


def same_error(got, native_err, path=None):
    """The page's refusal in kx98 def's words ("kx98 def: PATH is ..." naming the file as "the
    file")."""
    words = native_err.strip().split(": ", 1)[1]
    if path is not None:
        words = words.replace(path, "the file", 1)
    return got.get("error") == "kx98.def: " + words


def check_api(c, inputs, wants, runs):
    bad = {k: [] for k in ("check", "json", "read", "show", "diff", "round", "write")}
    for (name, data, _), want, got in zip(inputs, wants, runs):
        if got["check"].get("ok") != want["check"]:
            bad["check"].append(name)
        if len(data) == SIZE:
            if got["json"].get("ok") != want["json"]:
                bad["json"].append(name)
            if got["read"].get("ok") != json.loads(want["json"]):
                bad["read"].append(name)
            if "show" in want and got["show"].get("ok") != want["show"]:
                bad["show"].append(name)
            if "diff" in want and got["diff"].get("ok") != want["diff"]:
                bad["diff"].append(name)
            if "show" in want and got["round"].get("ok") is not True:
                bad["round"].append(name)
        elif not (same_error(got["read"], want["read"]) and got["read"]["cls"] == "Error"):
            bad["read"].append(name)
        if "write" in want:
            w, g = want["write"], got["write"]
            ok = g.get("ok") == w["bytes"] if w["status"] == 0 else same_error(g, w["err"])
            if not ok:
                bad["write"].append(name)
    records = sum(1 for _, d, _ in inputs if len(d) == SIZE)
    full = sum(1 for w in wants if "show" in w)
    docs = sum(1 for w in wants if "write" in w)
    c.expect(not bad["check"], "check(): kx98 def check's lines for all %d inputs (%s)"
             % (len(inputs), bad["check"][:5]))
    for op, what, n in (("json", "show --json's text", records),
                        ("read", "show --json's document", records),
                        ("show", "show's text", full), ("diff", "diff against the defaults", full)):
        c.expect(not bad[op], "%s(): %s for %d records (%s)" % (op, what, n, bad[op][:5]))
    c.expect(not bad["round"], "write(read(x)) gives x back for %d records (%s)"
             % (full, bad["round"][:5]))
    c.expect(not bad["write"] and docs > 0,
             "write(): kx98 def build's record or its refusal for all %d documents (%s)"
             % (docs, bad["write"][:5]))


def check_edges(c, e):
    want = [
        ("notBytes", "TypeError", 'kx98.def: check: "kx.def" is not bytes', None),
        ("notDoc", "TypeError", "kx98.def: write: an array is not a document", None),
        ("notJson", "Error", "kx98.def: not JSON: ", None),
        ("badExt", "Error", 'kx98.def: ext.3.extension: "do": byte 64h \'d\' is lower case',
         "ext.3.extension"),
        ("badPath", "Error", "kx98.def: unknown field path 'slot.12.a'", "slot.12.a"),
        ("badNumber", "Error", "kx98.def: slot.2.pair.first: '-129' is not a whole number",
         "slot.2.pair.first"),
        ("short", "Error", "kx98.def: the file is 4075 bytes, not 4076", None),
    ]
    for key, cls, msg, path in want:
        g = e[key]
        c.expect(g.get("cls") == cls and g.get("error", "").startswith(msg) and g.get("path") == path,
                 "kx98.def %s: %s %r, path %s (%s)" % (key, cls, msg, path, g))
    c.expect(e["fromBuffer"].get("ok") == 0, "check() takes an ArrayBuffer too")
    c.expect(e["withBase"].get("ok") == 9, "write(doc, base) builds on base as build --base does")


def check_opened(c, opened, files, kx98):
    for (path, how), view in zip(files, opened):
        name = os.path.basename(path)
        lines = native(kx98, "check", path)[1].splitlines()
        c.expect(view["problems"] == lines,
                 "panel, %s opened by %s: the problems kx98 def check prints (%d: %s)"
                 % (name, how, len(lines), view["problems"][:3]))
        want_marked = {}
        for line in lines:
            if " (" in line and "): " in line:
                p = line[line.index(" (") + 2:line.index("): ")]
                want_marked.setdefault(p, []).append(line)
        got = {m["path"]: m["note"].split("\n") for m in view["marked"]}
        c.expect(got == want_marked and all(m["tied"] for m in view["marked"]),
                 "panel, %s: each failing field marked (aria-invalid) with check's words tied to "
                 "it (%s)" % (name, sorted(got)))
        whole = os.path.getsize(path) == SIZE
        c.expect(view["editable"] == whole and (view["fields"] > 1300) == whole,
                 "panel, %s: %s (%d fields)" % (name, "every field editable" if whole else
                                                "not a record: problems only", view["fields"]))


def check_edits(c, r, kx98, tmp, default_path):
    want = os.path.join(tmp, "edited.def")
    shutil.copy(default_path, want)
    for p, v in EDITS + KEPT:
        status, _, err = native(kx98, "set", want, p, v)
        assert status == 0, err
    want_bytes = open(want, "rb").read()
    c.expect(open(r["editedDef"], "rb").read() == want_bytes and os.path.basename(r["editedDef"]) == "kx.def",
             "panel: the edits typed, downloaded as kx.def, are kx98 def set's file byte for byte")
    built = os.path.join(tmp, "from-json.def")
    status, _, err = native(kx98, "build", r["editedJson"], "-o", built)
    c.expect(status == 0 and open(built, "rb").read() == want_bytes and
             open(r["editedJson"], encoding="utf-8").read() == native(kx98, "show", "--json", want)[1],
             "panel: its JSON download is show --json's, and kx98 def build makes the same file (%s)"
             % err.strip())
    c.expect(r["diffDefaults"] == native(kx98, "diff", default_path, want)[1].splitlines(),
             "panel: the difference view is kx98 def diff against the defaults (%d lines)"
             % len(r["diffDefaults"]))
    c.expect(r["show"] == native(kx98, "show", want)[1], "panel: the text view is kx98 def show's")
    for p, v in EDITS:
        t = r["typed"][p + "=" + v]
        c.expect(t["invalid"] == "false" and t["typed"] == "",
                 "panel: %s = %r taken as typed (limit shown: %s)" % (p, v, t["limit"]))
    t = r["typed"]["slot.0.text.1=" + EDITS[4][1]]
    c.expect(t["limit"] == "17 of 23 bytes in Shift_JIS",
             "panel: a text's length in Shift_JIS shown at the field as typed (%s)" % t["limit"])
    for p, v in REFUSED:
        t = r["typed"][p + "=" + v]
        c.expect(t["invalid"] == "true" and REFUSALS[p] in t["typed"] and t["typedTied"],
                 "panel: %s = %r refused at the field, aria-invalid, the reason tied to it (%s)"
                 % (p, v, t["typed"]))


JAPANESE = re.compile("[\u3040-\u30ff\u4e00-\u9fff]")
EN_BUTTONS = ["Open kx.def…", "Start from the defaults", "Open JSON…", "Download kx.def",
              "Download JSON"]


def check_japanese(c, w):
    """The panel in a Japanese browser: its words from the page's catalogue; English again
    through the page's switch."""
    ja, en = w["ja"], w["en"]
    shown = ja["headings"] + ja["buttons"] + ja["summaries"] + ja["legends"] + ja["labels"]
    c.expect(ja["lang"] == "ja" and len(ja["headings"]) > 10 and
             all(JAPANESE.search(t) for t in shown + [ja["bar"], ja["hint"], ja["status"]]),
             "--lang=ja: the panel's headings, buttons, summaries, labels and status in Japanese "
             "(%s; %s)" % (ja["headings"][:4], ja["buttons"]))
    c.expect(en["lang"] == "en" and en["buttons"] == EN_BUTTONS and
             en["headings"][0] == "kx.def, the filer's definition file" and
             en["status"] == "The defaults (as definit writes them)." and
             len(en["headings"]) == len(ja["headings"]) and
             not [t for t in en["headings"] + en["summaries"] + en["labels"] if JAPANESE.search(t)],
             "the switch to English: the panel in English at once, its live region said again "
             "(%s; %s)" % (en["headings"][:4], en["status"]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--kx98", required=True)
    ap.add_argument("--corpus", required=True)
    add_browser_options(ap)
    a = ap.parse_args()
    need_browser(a, "def_panel.js")
    c = Checks()
    with tempfile.TemporaryDirectory() as tmp:
        os.mkdir(os.path.join(tmp, "in"))
        default_path = os.path.join(tmp, "default.def")
        status, _, err = native(a.kx98, "build", "-", "-o", default_path, stdin=b"{}")
        assert status == 0, err
        default = open(default_path, "rb").read()
        inputs = api_inputs(default, a.corpus)
        t0 = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            wants = list(pool.map(lambda k: native_expectations(a.kx98, tmp, str(k), inputs[k][1],
                                                                inputs[k][2], default_path),
                                  range(len(inputs))))
        print("the native kx98 def on %d inputs: %.1f s" % (len(inputs), time.monotonic() - t0))
        api = [{"bytes": base64.b64encode(d).decode(), "full": full} for _, d, full in inputs]
        for entry, (_, d, _) in zip(api, inputs):
            if looks_like_json(d):
                entry["doc"] = entry["bytes"]
        files = []
        for name, data in [("kx.def", default)] + damaged(default):
            p = os.path.join(tmp, name)
            with open(p, "wb") as f:
                f.write(data)
            files.append(p)
        opens = [(files[0], "chooser")] + [(p, "input") for p in files[1:-1]] + [(files[-1], "drop")]
        json_upload = os.path.join(tmp, "upload.json")
        with open(json_upload, "w", encoding="utf-8") as f:
            f.write(native(a.kx98, "show", "--json", files[-1])[1])
        rounds = [files[0], files[-1], os.path.join(tmp, "in", str(len(inputs) - 1))]
        with open(os.path.join(tmp, "cases.json"), "w") as f:
            json.dump({"api": api, "open": opens, "edits": EDITS, "refused": REFUSED,
                       "jsonUpload": json_upload, "rounds": rounds,
                       "openedEdit": OPENED_EDIT}, f)
        ran = run_driver(a, "def_driver.js", tmp, timeout=240)
        if ran is None:
            return 1
        url, r = ran
        print("kx98.def on %d inputs in the page: %d ms; the browser run's steps at (ms): %s"
              % (len(inputs), r["api_ms"], r["ms"]))
        check_api(c, inputs, wants, r["api"])
        check_edges(c, r["edges"])
        check_opened(c, r["opened"], opens, a.kx98)
        do = r["dropOutside"]
        c.expect(do["over"] and do["drop"] and do["same"],
                 "page: a file dropped outside the panel is refused, not opened in the page's "
                 "place nor by the panel (%s)" % do)
        check_edits(c, r, a.kx98, tmp, default_path)
        c.expect(open(r["jsonUpload"], "rb").read() == data_of(files[-1]),
                 "panel: a JSON upload (show --json of a damaged record) becomes that record")
        edited = os.path.join(tmp, "opened-edited.def")
        shutil.copy(files[-1], edited)
        native(a.kx98, "set", edited, *OPENED_EDIT)
        ao = r["againstOpened"]
        want = native(a.kx98, "diff", files[-1], edited)[1].splitlines()
        c.expect(ao["against"] == "opened" and ao["lines"] == want and len(want) == 1,
                 "panel: the difference view against the file as opened is kx98 def diff FILE "
                 "EDITED (%s)" % ao["lines"])
        for path, rt in zip(rounds, r["rounds"]):
            c.expect(open(rt["file"], "rb").read() == data_of(path) and rt["count"] > 1300,
                     "panel: every field of %s typed again as it stands (%d) changes no byte"
                     % (os.path.basename(path), rt["count"]))
        ay = r["a11y"]
        c.expect(ay["unlabelled"] == [] and ay["live"] == 1,
                 "panel: every field labelled, one live region (%s unlabelled, %d live)"
                 % (ay["unlabelled"][:5], ay["live"]))
        g = ay["goTo"]
        c.expect(g is not None and "(" + str(g["focused"]) + ")" in g["want"],
                 "panel: a problem in the list takes the focus to its field (%s)" % g)
        al = r["alone"]
        c.expect(al.get("before") == "kx98.def: not loaded (await kx98.def.load() first)" and
                 al.get("players") == "undefined" and al.get("check") == 0 and al.get("size") == SIZE,
                 "kx98.def on a page with kx98.js alone: refused before load(), then the defaults "
                 "check clean and write({}) gives 4076 bytes (%s)" % al)
        ph = r["phone"]
        c.expect(ph["scroll"] <= ph["view"] and not ph["outside"] and not ph["small"],
                 "panel at 390 px: nothing wider than the window, controls 44 px high (%s, %s)"
                 % (ph["outside"][:5], ph["small"][:5]))
        tool = [url + "kx98-def.js", url + "kx98-def.wasm"]
        loaded = [q["url"] for q in r["loading"]]
        c.expect(url + "kx98.wasm" in loaded and not [u for u in loaded if "kx98-def" in u],
                 "the page loads and plays without kx98.def's module (%s)" % loaded)
        c.expect([q["url"] for q in r["requests"]] == tool and
                 all(q["method"] == "GET" and not q["data"] for q in r["requests"]),
                 "nothing leaves the browser: after the page loaded, only kx98.def's module is "
                 "fetched, once (%s)" % r["requests"][:5])
        lo = r["local"]
        c.expect(lo.get("check") == 0 and lo.get("status") == "The defaults (as definit writes them)."
                 and "kx98-def-wasm.js" in lo.get("scripts", []),
                 "the page from file://: the panel starts from the defaults, its module from "
                 "kx98-def-wasm.js (%s)" % lo)
        check_japanese(c, r["japanese"])
        c.expect(r["escaped"] == [], "no page error (%s)" % "; ".join(r["escaped"]))
    if c.failures:
        print("%d check(s) failed" % len(c.failures))
        return 1
    return 0


def data_of(path):
    with open(path, "rb") as f:
        return f.read()


if __name__ == "__main__":
    sys.exit(main())
