#!/usr/bin/python3
"""The Japanese man page keeps step with the English one: the same sections in the same order,
the same options, the same entries (subcommands, keys, trace fields, files, statuses) in each
section, and the same synopsis and examples word for word.

usage: man_ja_test.py EN_PAGE JA_PAGE
"""
import re
import sys
import unittest

EN = None
JA = None

SECTIONS = {
    "NAME": "名前",
    "SYNOPSIS": "書式",
    "DESCRIPTION": "説明",
    "TERMINAL PLAYER": "端末での再生",
    "MACHINE OPTIONS": "マシンオプション",
    "KEYS": "キー",
    "TRACE FORMAT": "トレースの形式",
    "FILES": "ファイル",
    "EXIT STATUS": "終了ステータス",
    "EXAMPLES": "例",
    "SEE ALSO": "関連項目",
}
# Words of the English page's entries and synopsis, as the Japanese page has them.
WORDS = {" or ": " または ", "MACHINE OPTIONS": "マシンオプション"}


def plain(line):
    """A roff line without its font changes and with its escaped hyphens as hyphens."""
    line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
    return re.sub(r"^\.(B|I|BI|BR|IR|RB)\s+", "", line).replace('"', "").strip()


def sections(page):
    """[(heading, [lines])] in order."""
    out = []
    for line in page.splitlines():
        if line.startswith(".SH "):
            out.append((line[4:].strip().strip('"'), []))
        elif out:
            out[-1][1].append(line)
    return out


def options(page):
    """Every option a page names (--long and -x alike), roff escapes taken off."""
    text = page.replace("\\-", "-")
    return set(re.findall(r"(?<![\w-])--?[A-Za-z][A-Za-z0-9-]*", text))


def entries(lines):
    """The tags of a section's .TP entries, as plain text."""
    return [plain(lines[k + 1]) for k, line in enumerate(lines[:-1]) if line.startswith(".TP")]


def literal(lines, start=".nf", end=".fi"):
    """The lines between .nf and .fi (the examples, the trace's first lines)."""
    out, inside = [], False
    for line in lines:
        if line.startswith(start):
            inside = True
        elif line.startswith(end):
            inside = False
        elif inside and not line.startswith(".ft"):
            out.append(line)
    return out


def translate(text):
    for en, ja in WORDS.items():
        text = text.replace(en, ja)
    return text


def differences(en, ja):
    """What the Japanese page lacks or has beyond the English one, as lines of text."""
    out = []
    en_sections, ja_sections = sections(en), sections(ja)
    want = [SECTIONS.get(name, "?" + name) for name, _ in en_sections]
    got = [name for name, _ in ja_sections]
    if want != got:
        out.append(f"sections: {want} against {got}")
    for opt in sorted(options(en) ^ options(ja)):
        out.append(f"option {opt} only in the {'English' if opt in options(en) else 'Japanese'} page")
    ja_by_name = dict(ja_sections)
    for name, lines in en_sections:
        other = ja_by_name.get(SECTIONS.get(name))
        if other is None:
            continue
        want_entries = [translate(e) for e in entries(lines)]
        if want_entries != entries(other):
            out.append(f"{name} entries: {want_entries} against {entries(other)}")
        if name in ("SYNOPSIS", "EXAMPLES") and [translate(x) for x in lines] != other:
            out.append(f"{name} differs")
        if name != "KEYS" and literal(lines) != literal(other):
            out.append(f"{name}: the literal lines differ")
    return out


class InStep(unittest.TestCase):
    def test_the_pages_are_in_step(self):
        self.assertEqual(differences(EN, JA), [])

    def test_the_japanese_page_is_japanese(self):
        # Every section has Japanese prose, not an English paragraph left over.
        for name, lines in sections(JA):
            if name in ("書式", "例", "関連項目"):
                continue
            text = "\n".join(lines)
            self.assertRegex(text, "[\u3040-\u30ff\u4e00-\u9fff]", name)
            self.assertNotRegex(text, r"\b(?:the|which|when|is|are)\b ", name)

    def test_a_page_out_of_step_is_caught(self):
        # The check itself: an option, an entry and a section taken out of the Japanese page.
        cases = {
            "option": JA.replace("\\fB\\-\\-once\\fR", "\\fBonce\\fR"),
            "entry": JA.replace(".TP\n.B marker\n", ".TP\n.B marker2\n", 1),
            "section": JA.replace(".SH 例\n", ".PP\n", 1),
        }
        for what, page in cases.items():
            with self.subTest(what=what):
                self.assertNotEqual(page, JA)
                self.assertNotEqual(differences(EN, page), [])


if __name__ == "__main__":
    JA_PATH = sys.argv.pop(2)
    EN_PATH = sys.argv.pop(1)
    with open(EN_PATH, encoding="utf-8") as f:
        EN = f.read()
    with open(JA_PATH, encoding="utf-8") as f:
        JA = f.read()
    unittest.main()
