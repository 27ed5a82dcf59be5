#!/usr/bin/python3
"""kx98's message catalogue: the template from the sources, and the check that it is current.

usage: catalogue.py pot SOURCE_ROOT OUT.pot        write the template (xgettext) to OUT.pot
       catalogue.py check SOURCE_ROOT              fail when po/kx98.pot is not what the sources
                                                   give, or po/ja.po leaves a message untranslated
                                                   or fuzzy

The template's sources are every non-test C++ file of frontend/ and host/ (whose messages for a
person the front end's catalogue translates, host/words.h), and the page's files po/web_sources
lists (one path from the source root a line, # for a comment), whose texts are of the context
"page" (web/page_messages.py). Locations are file names
without line numbers, so that the template changes only when a message does.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

KEYWORDS = ["tr", "trf", "trn:1,2", "trnf:1,2", "N_", "say"]


def sources(root):
    found = []
    paths = glob.glob(os.path.join(root, "frontend", "**", "*"), recursive=True)
    paths += glob.glob(os.path.join(root, "host", "*"))
    for path in paths:
        rel = os.path.relpath(path, root)
        if not rel.endswith((".cpp", ".h")) or rel.endswith("_test.cpp"):
            continue
        if "/tests/" in rel:
            continue
        found.append(rel)
    listed = os.path.join(root, "po", "web_sources")
    if os.path.exists(listed):
        with open(listed, encoding="utf-8") as f:
            found += [line.strip() for line in f if line.strip() and not line.startswith("#")]
    return sorted(found)


def write_pot(root, out):
    args = ["xgettext", "--from-code=UTF-8", "--add-comments=TRANSLATORS:", "--add-location=file",
            "--sort-by-file", "--package-name=kx98", "--msgid-bugs-address=",
            "--copyright-holder=The kx98 authors", "-o", out, "-k"]
    args += ["--keyword=" + k for k in KEYWORDS]
    files = sources(root)
    # xgettext takes each file's language from its name; C++ for the front end's headers.
    cxx = [f for f in files if f.endswith((".cpp", ".h"))]
    other = [f for f in files if f not in cxx]
    r = subprocess.run(args + ["--language=C++"] + cxx, cwd=root, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("xgettext failed: " + r.stderr)
    if other:
        # The page's texts, of the context "page", as web/page_messages.py finds them in its
        # scripts and marked HTML; joined with locations by file like the rest.
        page = out + ".page"
        r = subprocess.run([sys.executable, os.path.join(root, "web", "page_messages.py"), "pot",
                            page] + other, cwd=root, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("page_messages.py failed: " + r.stderr)
        r = subprocess.run(["msgcat", "--add-location=file", "--sort-by-file", "-o", out, out,
                            page], cwd=root, capture_output=True, text=True)
        os.remove(page)
        if r.returncode != 0:
            sys.exit("msgcat failed: " + r.stderr)
    with_header(out)


HEADER = """# The messages of kx98: the template of its catalogues, made by po/catalogue.py.
# Copyright (C) The kx98 authors
# This file is distributed under the same license as the kx98 package.
#
"""


def with_header(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("#, fuzzy\n"):]
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER + body)


def without_dates(text):
    return re.sub(r'^"POT-Creation-Date: .*\\n"$', "", text, flags=re.M)


def msgids(po):
    """The catalogue's messages, each as its msgid line (and msgid_plural's), obsolete ones aside."""
    r = subprocess.run(["msgattrib", "--no-wrap", "--no-location", "--no-obsolete", po],
                       capture_output=True, text=True, check=True)
    ids = re.findall(r'^(msgid .*(?:\nmsgid_plural .*)?)$', r.stdout, re.M)
    return {i for i in ids if i != 'msgid ""'}


def check(root):
    faults = []
    pot = os.path.join(root, "po", "kx98.pot")
    with tempfile.TemporaryDirectory() as d:
        fresh = os.path.join(d, "kx98.pot")
        write_pot(root, fresh)
        with open(fresh, encoding="utf-8") as f:
            want = without_dates(f.read())
    with open(pot, encoding="utf-8") as f:
        have = without_dates(f.read())
    if want != have:
        faults.append("po/kx98.pot is not what the sources give: cmake --build --preset dev "
                      "--target kx98_pot, then translate what po/ja.po lacks")
    ja = os.path.join(root, "po", "ja.po")
    r = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, ja],
                       capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    if r.returncode != 0:
        faults.append("msgfmt --check fails on po/ja.po:\n" + r.stderr)
    elif re.search(r"fuzzy|untranslated", r.stderr):
        faults.append("po/ja.po: " + r.stderr.strip())
    # A message of the template that ja.po lacks altogether, or holds untranslated or fuzzy.
    r = subprocess.run(["msgcmp", ja, pot], capture_output=True, text=True,
                       env=dict(os.environ, LC_ALL="C"))
    if r.returncode != 0:
        faults.append("po/ja.po does not match po/kx98.pot:\n" + r.stderr)
    # A message ja.po holds that the template no longer has (left behind by an edit).
    left = sorted(msgids(ja) - msgids(pot))
    if left:
        faults.append("po/ja.po has messages po/kx98.pot no longer has:\n" + "\n".join(left))
    for fault in faults:
        print(fault, file=sys.stderr)
    if not faults:
        print("po/kx98.pot current, po/ja.po complete")
    return 1 if faults else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "pot":
        out = os.path.abspath(sys.argv[3])
        with tempfile.TemporaryDirectory() as d:
            fresh = os.path.join(d, "kx98.pot")
            write_pot(sys.argv[2], fresh)
            with open(fresh, encoding="utf-8") as f:
                text = f.read()
        # A template whose messages are the same keeps its date: nothing changed.
        if os.path.exists(out):
            with open(out, encoding="utf-8") as f:
                if without_dates(f.read()) == without_dates(text):
                    return 0
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        return check(sys.argv[2])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
