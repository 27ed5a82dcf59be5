#!/usr/bin/python3
"""The Debian package as a user gets it: its contents list, its control fields, lintian's
verdict, and the packaged programs, man page, completion, desktop entry and icons run and read
from a throwaway root that dpkg installed it into, not from the build tree.

usage: package_test.py KX98.deb
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "golden"))
import golden_test  # noqa: E402  (the golden digests, so that the packaged kx98 is held to them)

DEB = None

# Lintian's informational tags that are kept, by name and the start of what they say, and why.
# Every other tag fails (a spare manual page is only informational), as any error or warning.
KEPT_TAGS = {
    # definit's own line, "DEF file initalize...Completed!", kept byte for byte as it printed it.
    ("spelling-error-in-binary", "initalize initialize"),
    # The compilers' identification notes, which cpack's strip leaves in (no debhelper here).
    ("binary-has-unneeded-section", ".comment"),
}

ICON_SIDES = (32, 48, 64, 128, 256)
# The logo's "S" on the screen at the icon's moment (frontend/window/logo_icon.cpp).
ICON_AT, ICON_LEFT, ICON_TOP, ICON_SIDE = "2.9", 317, 195, 32


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, **kw)


def control(field):
    r = run("dpkg-deb", "-f", DEB, field)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


class Contents(unittest.TestCase):
    def test_the_contents_are_the_expected_list(self):
        # Type, permissions, owner, path and link target of every entry, sizes and times aside.
        r = run("dpkg-deb", "-c", DEB)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = []
        for line in r.stdout.splitlines():
            mode, owner, _size, _date, _time, rest = line.split(None, 5)
            got.append(f"{mode} {owner} {rest}")
        with open(os.path.join(HERE, "contents.txt")) as f:
            want = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
        self.assertEqual(sorted(got), sorted(want))

    def test_no_generic_program_name_in_usr_bin(self):
        r = run("dpkg-deb", "-c", DEB)
        names = [line.split()[5] for line in r.stdout.splitlines()]
        for name in ("./usr/bin/opening", "./usr/bin/definit"):
            self.assertNotIn(name, names)

    def test_dependencies(self):
        depends = [d.split()[0] for d in control("Depends").split(", ")]
        # What kx98 links, found by dpkg-shlibdeps, and what the terminal player and the WebP
        # writer open, which every install has; the font is compiled in, SDL and FFmpeg are
        # opened later, by the window and the video writer alone, and only recommended.
        for pkg in ("libc6", "libstdc++6", "libpng16-16", "libgif7", "libchafa0", "libwebp7",
                    "libwebpmux3"):
            self.assertIn(pkg, depends)
        self.assertNotIn("unifont", depends)
        for pkg in depends:
            self.assertFalse(pkg.startswith(("libsdl", "libav", "libsw")), pkg)
        recommends = control("Recommends").split(", ")
        self.assertRegex(recommends[0], r"^libsdl2-2\.0-0 \(>= [0-9.]+\)$")
        # FFmpeg's libraries by the sonames the video writer opens.
        self.assertEqual(sorted(re.sub(r"\d+$", "", p) for p in recommends[1:]),
                         ["libavcodec", "libavformat", "libavutil", "libswscale"])
        for pkg in recommends[1:]:
            self.assertRegex(pkg, r"^lib[a-z]+\d+$")

    def test_the_changelog_names_the_package_version(self):
        with tempfile.TemporaryDirectory() as d:
            subprocess.run(["dpkg-deb", "-x", DEB, d], check=True)
            with gzip.open(os.path.join(d, "usr/share/doc/kx98/changelog.Debian.gz"), "rt") as f:
                first = f.readline()
        self.assertEqual(first.split()[:2], ["kx98", f"({control('Version')})"])


class Lintian(unittest.TestCase):
    def test_no_errors_and_no_warnings(self):
        if shutil.which("lintian") is None:
            self.fail("lintian is not installed (scripts/deps installs it)")
        # --fail-on: a non-zero status for an error or a warning; the tags are read as well,
        # informational ones included (--display-info), so that nothing else slips by either.
        r = run("lintian", "--pedantic", "--display-info", "--fail-on", "error,warning", DEB)
        print(r.stdout, end="", file=sys.stderr)
        tags = re.findall(r"^([EWIPX]): kx98[^:]*: (\S+) ?(.*)$", r.stdout, re.M)
        self.assertEqual([t for t in tags if t[0] in "EW"], [])
        left = [t for t in tags
                if not any(t[1] == name and t[2].startswith(says) for name, says in KEPT_TAGS)]
        self.assertEqual(left, [])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


def install(root):
    """Installs the package into a throwaway root with dpkg (an empty package database there,
    so the libraries it depends on are the host's; --path-include undoes any path-exclude of
    the host's dpkg configuration, which would drop the man page and the docs); as a user
    without the rights to install, unpacks it there instead."""
    if os.geteuid() != 0:
        subprocess.run(["dpkg-deb", "-x", DEB, root], check=True)
        return
    admin = os.path.join(root, "var/lib/dpkg")
    for d in ("info", "updates"):
        os.makedirs(os.path.join(admin, d))
    open(os.path.join(admin, "status"), "w").close()
    r = dpkg(root, "-i", DEB)
    assert r.returncode == 0, r.stdout + r.stderr


def dpkg(root, *args):
    return run("dpkg", f"--root={root}", "--force-depends", "--log=/dev/null",
               "--path-include=*", *args)


class Installed(unittest.TestCase):
    """The package installed into a throwaway root and used from there."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.tmp.name, "root")
        install(cls.root)
        cls.bin = os.path.join(cls.root, "usr/bin")
        cls.kx98 = os.path.join(cls.bin, "kx98")
        cls.work = os.path.join(cls.tmp.name, "work")
        os.mkdir(cls.work)
        cls.env = dict(os.environ, PATH=cls.bin + os.pathsep + os.environ.get("PATH", ""))
        cls.env.pop("DISPLAY", None)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_removal_leaves_nothing_behind(self):
        if os.geteuid() != 0:
            self.skipTest("installing with dpkg needs root")
        root = os.path.join(self.tmp.name, "removed")
        install(root)
        r = dpkg(root, "--purge", "kx98")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        left = [os.path.join(d, f) for d, _, files in os.walk(root) for f in files
                if not os.path.relpath(d, root).startswith("var")]
        self.assertEqual(left, [])
        self.assertEqual(os.listdir(root), ["var"])

    def test_version(self):
        r = run(self.kx98, "--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        upstream = control("Version").rsplit("-", 1)[0]
        self.assertEqual(r.stdout.splitlines()[0], f"kx98 {upstream}")
        # The copyright line is the one the package's copyright file gives the programs.
        copyright_file = os.path.join(self.root, "usr/share/doc/kx98/copyright")
        with open(copyright_file) as f:
            holder = re.search(r"^Files: \*\nCopyright: (.+)$", f.read(), re.M).group(1)
        self.assertEqual(r.stdout.splitlines()[1], f"Copyright (C) {holder}")

    def test_record_shows_the_golden_frames(self):
        gif = os.path.join(self.work, "x.gif")
        r = run(self.kx98, "record", gif, cwd=self.work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(golden_test.frames_digest(gif), golden_test.FRAMES["default.gif"])

    def test_golden_outputs(self):
        # The packaged (stripped, hardened) kx98 makes every golden output byte for byte.
        golden_test.KX98 = self.kx98
        suite = unittest.defaultTestLoader.loadTestsFromModule(golden_test)
        result = unittest.TextTestRunner(stream=sys.stderr, verbosity=0).run(suite)
        self.assertTrue(result.wasSuccessful())
        self.assertEqual(result.skipped, [])

    def test_record_webp_once_kx98_writes_it(self):
        # Until kx98 record names WebP in its help, the GIF above is the packaged recording.
        if "webp" not in run(self.kx98, "record", "--help").stdout.lower():
            self.skipTest("kx98 record does not write WebP yet")
        gif, webp = os.path.join(self.work, "w.gif"), os.path.join(self.work, "x.webp")
        for out in (gif, webp):
            r = run(self.kx98, "record", out, cwd=self.work)
            self.assertEqual(r.returncode, 0, r.stderr)
        with Image.open(webp) as im:
            self.assertEqual(im.format, "WEBP")
            self.assertGreater(im.n_frames, 1)
            webp_ms = self.duration_ms(im)
        with Image.open(gif) as im:
            gif_ms = self.duration_ms(im)
        self.assertAlmostEqual(webp_ms, gif_ms, delta=20)

    @staticmethod
    def duration_ms(im):
        total = 0
        for k in range(im.n_frames):
            im.seek(k)
            im.load()  # Pillow's WebP reader gives a frame's duration once it is read
            total += im.info["duration"]
        return total

    def test_no_font_file_is_read_at_run_time(self):
        # Why the package does not depend on unifont: the glyphs are inside the program.
        if shutil.which("strace") is None:
            self.fail("strace is not installed (scripts/deps installs it)")
        out = os.path.join(self.work, "s.png")
        log = os.path.join(self.work, "strace.log")
        r = run("strace", "-f", "-qq", "-e", "trace=open,openat,stat,newfstatat,access", "-o",
                log, self.kx98, "shot", out, "--at", "5")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(log) as f:
            opened = f.read()
        self.assertIn("s.png", opened)  # the trace does see the files kx98 touches
        self.assertNotIn("unifont", opened)
        self.assertNotIn("/usr/share/fonts", opened)

    def test_definit_writes_kx_def(self):
        d = tempfile.mkdtemp(dir=self.work)
        r = run(os.path.join(self.bin, "kx98-definit"), cwd=d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(os.path.join(d, "kx.def")), 4076)

    def test_man_pages_resolve_under_every_name(self):
        env = dict(self.env, MANPATH=os.path.join(self.root, "usr/share/man"), MANPAGER="cat",
                   PAGER="cat", MANWIDTH="100", LC_ALL="C.UTF-8")
        page = os.path.join(self.root, "usr/share/man/man1/kx98.1.gz")
        for name in ("kx98", "kx98-opening", "kx98-definit"):
            with self.subTest(name=name):
                r = run("man", "-w", name, env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.realpath(r.stdout.strip()), page)
                # Every name the page answers to is a program the package installs.
                self.assertTrue(os.access(os.path.join(self.bin, name), os.X_OK), name)
        r = run("man", "kx98", env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        for section in ("SYNOPSIS", "EXIT STATUS", "TRACE FORMAT", "FILES", "SEE ALSO"):
            self.assertIn(section, r.stdout)

    def test_the_packaged_kx98_speaks_japanese_from_its_catalogue(self):
        mo = os.path.join(self.root, "usr/share/locale/ja/LC_MESSAGES/kx98.mo")
        self.assertTrue(os.path.isfile(mo))
        # The catalogue the package holds is the one kx98 reads: the installed program finds it
        # beside itself, and speaks Japanese only with it.
        for env, start in ((dict(self.env, LANGUAGE="ja", LANG="ja_JP.UTF-8"), "使い方: kx98"),
                           (dict(self.env, LANG="C"), "usage: kx98")):
            with self.subTest(lang=env["LANG"]):
                r = run(self.kx98, "--help", env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(start), r.stdout[:200])
        r = run(self.kx98, "record", "x.gif", "--crf", "3", cwd=self.work,
                env=dict(self.env, LANGUAGE="ja", LANG="ja_JP.UTF-8"))
        self.assertEqual(r.returncode, 2)
        self.assertIn("mp4 と webm 専用です", r.stderr)
        r = run("msgunfmt", mo)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Language: ja", r.stdout)

    def test_japanese_man_page_resolves_under_every_name(self):
        # man -L ja finds the Japanese page under each name, and man-db lays it out as Japanese
        # (groff's ja macros: lines broken between characters, no warning on the terminal).
        env = dict(self.env, MANPATH=os.path.join(self.root, "usr/share/man"), MANPAGER="cat",
                   PAGER="cat", MANWIDTH="80", LC_ALL="C.UTF-8")
        page = os.path.join(self.root, "usr/share/man/ja/man1/kx98.1.gz")
        for name in ("kx98", "kx98-opening", "kx98-definit"):
            with self.subTest(name=name):
                r = run("man", "-L", "ja", "-w", name, env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.realpath(r.stdout.strip()), page)
        r = run("man", "-L", "ja", "kx98", env=env)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        for section in ("名前", "書式", "終了ステータス", "トレースの形式", "関連項目"):
            self.assertIn(section, r.stdout)
        self.assertIn("グラフィック画面", r.stdout)
        # Japanese text within the width in terminal columns (a Japanese character takes two).
        columns = [sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
                   for line in r.stdout.splitlines()
                   if re.search("[\u3040-\u30ff\u4e00-\u9fff]", line)]
        self.assertLessEqual(max(columns), 80)
        # Without a Japanese locale or -L, the English page.
        r = run("man", "-w", "kx98", env=env)
        self.assertEqual(os.path.realpath(r.stdout.strip()),
                         os.path.join(self.root, "usr/share/man/man1/kx98.1.gz"))

    def test_bash_completion_completes_with_the_packaged_kx98(self):
        completion = os.path.join(self.root, "usr/share/bash-completion/completions/kx98")
        script = (f"source {completion}\nCOMP_WORDS=(kx98 record --on)\nCOMP_CWORD=2\n_kx98\n"
                  'printf "%s\\n" "${COMPREPLY[@]}"\n')
        r = run("bash", "--norc", "-c", script, env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), ["--once"])

    def test_desktop_entry(self):
        entry = os.path.join(self.root, "usr/share/applications/kx98.desktop")
        if shutil.which("desktop-file-validate") is None:
            self.fail("desktop-file-validate is not installed (scripts/deps installs it)")
        r = run("desktop-file-validate", entry)
        self.assertEqual((r.returncode, r.stdout), (0, ""))
        with open(entry) as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        # Screenshots from the desktop go to the pictures directory (kx98 finds it: a desktop
        # entry expands no variables).
        self.assertEqual(fields["Exec"], "kx98 play --screenshot-dir xdg-pictures")
        self.assertEqual(fields["Terminal"], "false")
        self.assertTrue(os.access(os.path.join(self.bin, fields["Exec"].split()[0]), os.X_OK))
        for side in ICON_SIDES:
            self.assertTrue(os.path.isfile(os.path.join(
                self.root, f"usr/share/icons/hicolor/{side}x{side}/apps/{fields['Icon']}.png")))

    def test_icons_are_the_logo_s_at_each_size(self):
        # Against the screen itself: the packaged shot at the icon's moment, cropped.
        shot = os.path.join(self.work, "icon_shot.png")
        r = run(self.kx98, "shot", shot, "--at", ICON_AT)
        self.assertEqual(r.returncode, 0, r.stderr)
        with Image.open(shot) as im:
            letter = im.convert("RGB").crop(
                (ICON_LEFT, ICON_TOP, ICON_LEFT + ICON_SIDE, ICON_TOP + ICON_SIDE))
        for side in ICON_SIDES:
            with self.subTest(side=side):
                path = os.path.join(self.root, f"usr/share/icons/hicolor/{side}x{side}/apps/kx98.png")
                with Image.open(path) as im:
                    self.assertEqual(im.size, (side, side))
                    rgba = im.convert("RGBA")
                self.assertEqual(rgba.getextrema()[3], (255, 255))
                # Whole pixels: each icon pixel is the letter's pixel it falls on.
                scaled = [letter.getpixel((x * ICON_SIDE // side, y * ICON_SIDE // side))
                          for y in range(side) for x in range(side)]
                self.assertEqual(list(rgba.convert("RGB").getdata()), scaled)


if __name__ == "__main__":
    DEB = sys.argv.pop(1)
    unittest.main()
