#!/usr/bin/python3
"""kx98 in the user's language: help and refusals in Japanese under a Japanese UTF-8 locale,
English under any other (C, a locale with no catalogue, a Japanese one whose character set is
not UTF-8), the same exit statuses under all of them, and the outputs a program reads (--json,
the trace, frames.json) and the system's own texts (the programs' console output, the
LaunchMarker, kx.def) byte for byte the same under every locale.

usage: i18n_test.py KX98 OPENING DEFINIT
"""
import os
import subprocess
import sys
import tempfile
import unittest

KX98 = OPENING = DEFINIT = None

JAPANESE, ENGLISH = "ja", "en"
# The environment each run gets (over one with no locale variables at all), and the language
# kx98 must speak in it.
LOCALES = [
    ({"LANGUAGE": "ja", "LANG": "ja_JP.UTF-8"}, JAPANESE),
    ({"LANG": "ja_JP.UTF-8"}, JAPANESE),
    ({"LC_ALL": "ja_JP.UTF-8"}, JAPANESE),
    ({"LANG": "C.UTF-8", "LC_MESSAGES": "ja_JP.UTF-8"}, JAPANESE),
    # LANGUAGE chooses the language wherever the locale is not C.
    ({"LANGUAGE": "ja", "LANG": "C.UTF-8"}, JAPANESE),
    ({"LANGUAGE": "fr:ja", "LANG": "C.UTF-8"}, JAPANESE),
    ({"LANG": "C"}, ENGLISH),
    ({"LANGUAGE": "ja", "LC_ALL": "C"}, ENGLISH),
    ({}, ENGLISH),
    ({"LANG": "C.UTF-8"}, ENGLISH),
    ({"LANGUAGE": "fr", "LANG": "C.UTF-8"}, ENGLISH),
    # Japanese in EUC-JP: a UTF-8 translation would be unreadable there.
    ({"LANG": "ja_JP.eucJP"}, ENGLISH),
    ({"LANGUAGE": "ja", "LC_ALL": "ja_JP.EUC-JP"}, ENGLISH),
    ({"LANG": "ja_JP"}, ENGLISH),  # the name without a character set is EUC-JP's
    # A locale the system does not have.
    ({"LANG": "xx_YY.UTF-8"}, ENGLISH),
]

# One of each kind for the outputs that must not change: Japanese by LANG, by LANGUAGE and
# LC_ALL, Japanese in EUC-JP, C, none.
OUTPUT_LOCALES = [{"LANGUAGE": "ja", "LANG": "ja_JP.UTF-8"}, {"LC_ALL": "ja_JP.UTF-8"},
                  {"LANG": "ja_JP.eucJP"}, {"LANG": "C"}, {}]

LOCALE_VARIABLES = ("LANGUAGE", "LANG", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LC_NUMERIC")


def environment(extra):
    env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(extra)
    return env


def run(args, extra, cwd=None):
    return subprocess.run(args, env=environment(extra), cwd=cwd, capture_output=True, timeout=60)


def locale_name(extra):
    return " ".join(f"{k}={v}" for k, v in extra.items()) or "(no locale variables)"


class Locales(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        r = subprocess.run(["locale", "-a"], capture_output=True, text=True)
        have = r.stdout.split()
        for name in ("ja_JP.utf8", "ja_JP.eucjp"):
            if name not in have:
                raise AssertionError(f"the locale {name} is not generated (scripts/deps does it)")

    def speaks(self, args, status, english_start, japanese_start, stream="stdout",
               japanese_lines=()):
        """Runs args under every locale of the table: the same status in each, the English
        text (byte for byte one text) or the Japanese one as the locale says, the Japanese
        with each of japanese_lines as a line of it."""
        english = None
        for extra, language in LOCALES:
            with self.subTest(args=args, locale=locale_name(extra)):
                r = run(args, extra)
                self.assertEqual(r.returncode, status, r.stderr[:500])
                text = getattr(r, stream)
                if language == ENGLISH:
                    self.assertTrue(text.decode("ascii").startswith(english_start), text[:500])
                    english = english or text
                    self.assertEqual(text, english)
                else:
                    self.assertTrue(text.decode("utf-8").startswith(japanese_start), text[:500])
                    for line in japanese_lines:
                        self.assertIn(line, text.decode("utf-8").splitlines())

    def test_help_in_the_locale_s_language(self):
        self.speaks([KX98, "--help"], 0, "usage: kx98 COMMAND", "使い方: kx98 COMMAND")
        self.speaks([KX98, "help", "record"], 0, "usage: kx98 record OUT", "使い方: kx98 record OUT")
        self.speaks([KX98, "def", "--help"], 0, "usage: kx98 def show", "使い方: kx98 def show")
        # The terminal player's options with their Japanese descriptions, the synopsis in step.
        self.speaks([KX98, "play", "--help"], 0, "usage: kx98 play [--window | --terminal]",
                    "使い方: kx98 play [--window | --terminal]", japanese_lines=[
                        "                  [--fullscreen] [--terminal-mode MODE] [--colors COLORS]",
                        "  --terminal            ディスプレイがあっても端末に表示する",
                        "  --terminal-mode MODE  端末での描き方: kitty（kitty のグラフィックス）、iterm",
                    ])
        self.speaks([OPENING, "--help"], 0, "usage: kx98-opening", "使い方: kx98-opening")
        self.speaks([DEFINIT, "--help"], 0, "usage: kx98-definit", "使い方: kx98-definit")

    def test_refusals_in_the_locale_s_language_with_the_same_status(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "x.gif")
            self.speaks([KX98, "record", out, "--crf", "3"], 2,
                        "kx98 record: --crf is for mp4 and webm only (see kx98 record --help)\n",
                        "kx98 record: --crf は mp4 と webm 専用です（kx98 record --help を参照）\n",
                        stream="stderr")
            self.speaks([KX98, "nosuch"], 2, "kx98: unknown command 'nosuch' (see kx98 --help)\n",
                        "kx98: 不明なコマンド「nosuch」です（kx98 --help を参照）\n", stream="stderr")
            self.speaks([KX98, "shot", out[:-4] + ".png", "--at", "1", "--ems", "x"], 2,
                        "kx98 shot: --ems: 'x' is not a whole number from 0 to 32768",
                        "kx98 shot: --ems: 「x」は 0 から 32768 までの整数ではありません",
                        stream="stderr")
            # The terminal player's: a refused mode, and no terminal to play in (a failure).
            self.speaks([KX98, "play", "--terminal-mode", "bogus"], 2,
                        "kx98 play: --terminal-mode bogus: not one of kitty, iterm, sixel, symbols "
                        "(see kx98 play --help)\n",
                        "kx98 play: --terminal-mode bogus: kitty、iterm、sixel、symbols のいずれでも"
                        "ありません（kx98 play --help を参照）\n", stream="stderr")
            self.speaks([KX98, "play", "--terminal"], 1,
                        "kx98 play: the terminal player needs a terminal on standard input and "
                        "output\n",
                        "kx98 play: 端末での再生には、標準入力と標準出力が端末である必要があります\n",
                        stream="stderr")
            self.assertEqual(os.listdir(d), [])
            # Without a command: the usage on standard error.
            self.speaks([KX98], 2, "usage: kx98 COMMAND", "使い方: kx98 COMMAND", stream="stderr")

    def test_def_reports_in_the_locale_s_language(self):
        with tempfile.TemporaryDirectory() as d:
            # The default record cut short: its one problem is its size.
            r = run([DEFINIT], {}, cwd=d)
            self.assertEqual(r.returncode, 0, r.stderr)
            short = os.path.join(d, "kx.def")
            os.truncate(short, 100)
            self.speaks([KX98, "def", "check", short], 1,
                        "offset 100: the file is 100 bytes, 3976 short of 4076",
                        "オフセット 100: ファイルは 100 バイトで、4076 バイトに 3976 バイト足りません")

    def test_outputs_for_programs_are_the_same_under_every_locale(self):
        # --json, the trace, frames.json and the files beside it, the programs' console output,
        # the LaunchMarker and kx.def: one set of bytes whatever the locale.
        seen = None
        for extra in OUTPUT_LOCALES:
            with self.subTest(locale=locale_name(extra)), tempfile.TemporaryDirectory() as d:
                got = self.machine_outputs(extra, d)
                if seen is None:
                    seen = got
                self.assertEqual(got.keys(), seen.keys())
                for name in got:
                    self.assertEqual(got[name], seen[name], name)

    def machine_outputs(self, extra, d):
        def ok(args):
            r = run(args, extra, cwd=d)
            self.assertEqual(r.returncode, 0, r.stderr)
            return r.stdout

        got = {"run definit stdout": ok([KX98, "run", "definit"])}
        with open(os.path.join(d, "kx.def"), "rb") as f:
            got["kx.def"] = f.read()
        got["def show --json"] = ok([KX98, "def", "show", "kx.def", "--json"])
        with open(os.path.join(d, "kx.def"), "r+b") as f:
            f.seek(0)
            f.write(b"ab ")
        got["def show --json, a flaw"] = ok([KX98, "def", "show", "kx.def", "--json"])
        got["marker"] = ok([KX98, "marker"])
        got["run opening stdout"] = ok([KX98, "run", "--trace", "run.jsonl", "opening", "--marker"])
        ok([KX98, "record", "r.gif", "--to", "1.5", "--png-dir", "frames"])
        # definit failing to write kx.def says why on its console, the system's reason with it.
        blocked = os.path.join(d, "blocked")
        os.makedirs(os.path.join(blocked, "kx.def"))
        r = run([KX98, "run", "--trace", os.path.join(d, "definit.jsonl"), "definit"], extra,
                cwd=blocked)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"directory", r.stdout)
        got["run definit stdout, kx.def a directory"] = r.stdout
        for name in ("run.jsonl", "r.gif", "frames/frames.json", "frames/frames.ffconcat",
                     "definit.jsonl"):
            with open(os.path.join(d, name), "rb") as f:
                got[name] = f.read()
        return got


if __name__ == "__main__":
    KX98, OPENING, DEFINIT = (os.path.abspath(p) for p in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main()
