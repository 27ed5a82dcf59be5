#!/usr/bin/python3
"""The page's texts and the catalogue: the page takes its words from po/ja.po, the command
line's catalogue, where they are entries of the context "page".

  page_messages.py pot OUT.pot FILE...        the page's texts (tr, N_ and sayTr ("...") in the
                                              scripts, data-tr and data-tr-attr in the HTML)
  page_messages.py check PO FILE...           every one of them translated in PO (not fuzzy),
                                              and no "page" entry that the page no longer has
  page_messages.py js PO HOST_KEYS.cpp OUT.js the page's table, KX98_MESSAGES, for kx98.js:
                                              PO's "page" entries and its translations of the
                                              host-key lines (string literals of HOST_KEYS.cpp)

FILE is a .js file or an .html file (its inline scripts and its marked texts).
"""
import ast
import gettext
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile

CONTEXT = "page"


class Marked(html.parser.HTMLParser):
    """The marked texts of a page by line, and the lines of its inline scripts."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.texts = []      # (line, text)
        self.scripts = {}    # line -> source line
        self.open = None     # [line, text] of a data-tr element being read
        self.in_script = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        line = self.getpos()[0]
        for name in (a.get("data-tr-attr") or "").split():
            if a.get(name):
                self.texts.append((line, a[name]))
        if "data-tr" in a:
            self.open = [line, ""]
        self.in_script = tag == "script" and "src" not in a

    def handle_endtag(self, tag):
        if self.open is not None:
            self.texts.append((self.open[0], self.open[1]))
            self.open = None
        self.in_script = False

    def handle_data(self, data):
        if self.open is not None:
            self.open[1] += data
        elif self.in_script:
            first = self.getpos()[0]
            for k, text in enumerate(data.split("\n")):
                self.scripts[first + k] = self.scripts.get(first + k, "") + text


def as_script(path):
    """An .html file as JavaScript of the same lines: its inline scripts, and each marked text
    as a tr() call on its line."""
    p = Marked()
    with open(path, encoding="utf-8") as f:
        p.feed(f.read())
    lines = dict(p.scripts)
    for line, text in p.texts:
        lines[line] = lines.get(line, "") + " tr(" + json.dumps(text, ensure_ascii=False) + ");"
    return "\n".join(lines.get(k, "") for k in range(1, max(lines, default=0) + 1)) + "\n"


def pot(files):
    """The template of the page's texts, each of the context "page"."""
    with tempfile.TemporaryDirectory() as d:
        inputs = []
        for path in files:
            if path.endswith(".html"):
                js = os.path.join(d, os.path.basename(path) + ".js")
                with open(js, "w", encoding="utf-8") as f:
                    f.write(as_script(path))
                inputs.append((js, path))
            else:
                inputs.append((path, path))
        out = os.path.join(d, "page.pot")
        subprocess.run(["xgettext", "--language=JavaScript", "--from-code=UTF-8", "--keyword=",
                        "--keyword=tr", "--keyword=N_", "--keyword=sayTr", "--add-comments=TRANSLATORS:",
                        "--no-wrap", "--sort-by-file", "--package-name=kx98", "-o", out,
                        *[i for i, _ in inputs]], check=True)
        with open(out, encoding="utf-8") as f:
            text = f.read()
    for js, path in inputs:
        text = text.replace("#: " + js + ":", "#: " + path + ":").replace(" " + js + ":", " " + path + ":")
    entries = text.split("\n\n")
    for k in range(1, len(entries)):
        entries[k] = re.sub(r"^msgid ", 'msgctxt "%s"\nmsgid ' % CONTEXT, entries[k], count=1,
                            flags=re.M)
    return "\n\n".join(entries)


def entries(text):
    """[(msgctxt, msgid, msgstr, fuzzy)] of a .po or .pot text (msgid_plural aside)."""
    out = []
    for block in text.split("\n\n"):
        fields, key, fuzzy = {}, None, False
        for line in block.splitlines():
            if line.startswith("#,") and "fuzzy" in line:
                fuzzy = True
            if line.startswith("#"):
                continue
            m = re.match(r'^(msgctxt|msgid|msgid_plural|msgstr(?:\[0\])?) (".*")$', line)
            if m:
                key = m.group(1).replace("[0]", "")
                fields[key] = ast.literal_eval(m.group(2))
            elif line.startswith('"') and key:
                fields[key] += ast.literal_eval(line)
        if "msgid" in fields:
            out.append((fields.get("msgctxt"), fields["msgid"], fields.get("msgstr", ""), fuzzy))
    return out


def compiled(po):
    """The catalogue as msgfmt compiles it (translated entries only, fuzzy ones left out)."""
    with tempfile.TemporaryDirectory() as d:
        mo = os.path.join(d, "ja.mo")
        subprocess.run(["msgfmt", "--check", "-o", mo, po], check=True)
        with open(mo, "rb") as f:
            return gettext.GNUTranslations(f)._catalog


def check(po, files):
    wanted = {msgid for ctx, msgid, _, _ in entries(pot(files)) if ctx == CONTEXT and msgid}
    with open(po, encoding="utf-8") as f:
        present = {msgid for ctx, msgid, _, _ in entries(f.read()) if ctx == CONTEXT}
    catalogue = compiled(po)
    translated = {k.split("\x04", 1)[1] for k in catalogue
                  if isinstance(k, str) and k.startswith(CONTEXT + "\x04")}
    problems = ["not translated (or fuzzy): " + json.dumps(t) for t in sorted(wanted - translated)]
    problems += ["no longer on the page: " + json.dumps(t) for t in sorted(present - wanted)]
    for line in problems:
        print(po + ": " + line, file=sys.stderr)
    return 1 if problems else 0


def literals(path):
    with open(path, encoding="utf-8") as f:
        return {ast.literal_eval(s) for s in re.findall(r'"(?:[^"\\\n]|\\.)*"', f.read())}


def table(po, host_keys):
    catalogue = compiled(po)
    keys = literals(host_keys)
    out = {}
    for k, v in catalogue.items():
        if not isinstance(k, str) or not k:
            continue
        if k.startswith(CONTEXT + "\x04"):
            out[k.split("\x04", 1)[1]] = v
        elif "\x04" not in k and k in keys:
            out.setdefault(k, v)
    lang = os.path.splitext(os.path.basename(po))[0]
    return ("// The page's words from po/%s.po (web/page_messages.py writes this at build time).\n"
            "var KX98_MESSAGES = %s;\n" % (lang, json.dumps({lang: dict(sorted(out.items()))},
                                                              ensure_ascii=False, indent=0)))


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) >= 3 and argv[0] == "pot":
        write(argv[1], pot(argv[2:]))
        return 0
    if len(argv) >= 3 and argv[0] == "check":
        return check(argv[1], argv[2:])
    if len(argv) == 4 and argv[0] == "js":
        write(argv[3], table(argv[1], argv[2]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
