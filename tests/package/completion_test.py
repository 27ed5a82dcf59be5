#!/usr/bin/python3
"""kx98's bash completion (packaging/kx98.bash) as bash runs it on a command line being typed:
subcommands, options and their values read from the kx98 being completed, def's subcommands,
run's programs, and file or directory names where they go.

usage: completion_test.py KX98 COMPLETION
"""
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

KX98 = None
COMPLETION = None


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        os.mkdir(os.path.join(d, "frames"))
        os.mkdir(os.path.join(d, "fonts"))
        for name in ("kx.def", "notes.json", "frames.txt"):
            open(os.path.join(d, name), "w").close()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def complete(self, line, kx98=None):
        """What completing the last word of line offers (a trailing space: a new word)."""
        words = shlex.split(line) + ([""] if line.endswith(" ") else [])
        words[0] = kx98 or KX98
        script = (f"source {shlex.quote(COMPLETION)}\n"
                  f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)})\n"
                  f"COMP_CWORD={len(words) - 1}\n"
                  "_kx98\n"
                  'printf "%s\\n" "${COMPREPLY[@]}"\n')
        r = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=self.tmp.name,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        return sorted(w for w in r.stdout.split("\n") if w)

    def test_completions(self):
        cases = [
            ("kx98 ", ["--help", "--version", "def", "help", "marker", "play", "record", "run",
                       "shot"]),
            ("kx98 re", ["record"]),
            ("kx98 help ", ["def", "help", "marker", "play", "record", "run", "shot"]),
            ("kx98 help re", ["record"]),
            ("kx98 help record ", []),
            ("kx98 def ", ["--help", "build", "check", "diff", "paths", "set", "show"]),
            # set FILE PATH VALUE: a file, then the field paths a part at a time, then nothing.
            ("kx98 def set k", ["kx.def"]),
            ("kx98 def set kx.def ", ["ext.", "pair.", "slot.", "tail."]),
            ("kx98 def set kx.def ext.5.", ["ext.5.extension", "ext.5.group"]),
            ("kx98 def set kx.def slot.3.p", ["slot.3.pair", "slot.3.pair."]),
            ("kx98 def set kx.def slot.3.pair.s", ["slot.3.pair.second"]),
            ("kx98 def set kx.def slot.11.te", ["slot.11.text."]),
            ("kx98 def set kx.def tail.12", ["tail.12"] + [f"tail.12{d}" for d in range(8)]),
            ("kx98 def set kx.def ext.128", []),
            ("kx98 def set kx.def ext.5 ", []),
            ("kx98 def set kx.def ext.5 BAT ", []),
            ("kx98 def s", ["set", "show"]),
            ("kx98 record --on", ["--once"]),
            ("kx98 record --png", ["--png-dir"]),
            ("kx98 shot x.png --a", ["--at"]),
            ("kx98 play --sc", ["--scale", "--screenshot-dir"]),
            ("kx98 play --screenshot-dir f", ["fonts", "frames"]),
            ("kx98 play --sh", ["--shot-dir"]),
            ("kx98 play --ter", ["--terminal", "--terminal-mode"]),
            ("kx98 play --terminal-mode ", ["iterm", "kitty", "sixel", "symbols"]),
            ("kx98 play --colors ", ["16", "2", "256", "truecolor"]),
            # An option given is not offered again, but those that collect values.
            ("kx98 shot x.png --at 1 --scale 2 --sc", []),
            ("kx98 record --from=1 --fr", []),
            ("kx98 shot x.png --at 1 --key-at 2 --a", ["--at"]),
            ("kx98 record --key-at 1 --ke", ["--key-at"]),
            ("kx98 marker --", ["--help", "--raw"]),
            ("kx98 run --asp", ["--aspect"]),
            ("kx98 play --lines ", ["20", "25"]),
            ("kx98 run --text-ext ", ["5454", "c0a3", "none"]),
            ("kx98 record --fkey-line o", ["off", "on"]),
            # A value that is a number or a time has nothing to offer.
            ("kx98 record --ems ", []),
            ("kx98 shot --at ", []),
            ("kx98 run ", ["definit", "opening"]),
            ("kx98 run --ems 0 op", ["opening"]),
            # After the program the words are the program's.
            ("kx98 run opening --m", ["--marker"]),
            ("kx98 run -- --m", ["--marker"]),
            # Files where a file goes, directories where a directory goes.
            ("kx98 record --trace fr", ["frames", "frames.txt"]),
            ("kx98 record --png-dir f", ["fonts", "frames"]),
            ("kx98 record fr", ["frames", "frames.txt"]),
            ("kx98 def check k", ["kx.def"]),
            ("kx98 def build notes.json -o k", ["kx.def"]),
            ("kx98 def show --j", ["--json"]),
            ("kx98 def check kx.def --", ["--base", "--defaults", "--help", "--json"]),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), want)

    def test_values_listed_in_an_option_description_are_offered(self):
        # "--NAME WORD  a, b or c; ..." offers a, b and c: a kx98 whose help says so.
        fake = os.path.join(self.tmp.name, "fake-kx98")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\ncat <<'END'\nusage: kx98 record OUT [--format FORMAT] [--fps N]\n"
                    "  --format FORMAT       gif, webp or mp4; must agree with OUT\n"
                    "  --fps N               frames a second, 1 or more\nEND\n")
        os.chmod(fake, 0o755)
        cases = [("kx98 record --format ", ["gif", "mp4", "webp"]),
                 ("kx98 record --format w", ["webp"]),
                 ("kx98 record --fps ", []),
                 ("kx98 record --f", ["--format", "--fps"])]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line, fake), want)

    def test_field_paths_are_the_program_s(self):
        # Read from `kx98 def paths` of the kx98 being completed, not a list of the script's.
        fake = os.path.join(self.tmp.name, "paths-kx98")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\n[ "$1 $2" = "def paths" ] && printf "a.b.c\\na.d\\ne\\n"\n')
        os.chmod(fake, 0o755)
        cases = [("kx98 def set f ", ["a.", "e"]),
                 ("kx98 def set f a.", ["a.b.", "a.d"]),
                 ("kx98 def set f a.b.", ["a.b.c"])]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line, fake), want)
        # Every path the real one lists is reached, a part at a time.
        r = subprocess.run([KX98, "def", "paths"], capture_output=True, text=True)
        self.assertIn("slot.11.pair.second", r.stdout.split())
        self.assertIn("slot.11.pair.second", self.complete("kx98 def set f slot.11.pair."))

    def test_the_commands_offered_are_those_of_the_help(self):
        r = subprocess.run([KX98, "--help"], capture_output=True, text=True)
        block = r.stdout.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
        named = [line.split()[0] for line in block.splitlines()]
        self.assertEqual(self.complete("kx98 help "), sorted(named + ["help"]))

    def test_the_options_offered_are_those_of_the_help(self):
        # Every option the record help names is offered, so an option added to kx98 is too.
        offered = set(self.complete("kx98 record --"))
        r = subprocess.run([KX98, "record", "--help"], capture_output=True, text=True)
        named = {w.rstrip(",]") for w in r.stdout.replace("[", " ").split() if w.startswith("--")}
        self.assertEqual(named - offered, set())


if __name__ == "__main__":
    KX98, COMPLETION = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
