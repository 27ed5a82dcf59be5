#!/usr/bin/python3
"""kx98 record's WebP, APNG, MP4 and WebM, read by independent decoders (PIL for WebP,
ffmpeg for APNG and the videos): frames and timing against the machine clock
(frames.json of the same run), pixels against kx98 shot at the same machine time; and the
command line's format checks and standard output.

usage: formats_test.py KX98
"""
import concurrent.futures
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops, ImageFilter, ImageStat

KX98 = None
W, H = 640, 400
RETRACE_S = 100 / 5642  # one frame at 56.42 Hz
HAVE_FFMPEG = bool(shutil.which("ffmpeg") and shutil.which("ffprobe"))


def missing_formats():
    """The formats this kx98 was built without, as its help names them."""
    text = subprocess.run([KX98, "record", "--help"], capture_output=True, text=True).stdout
    m = re.search(r"not built into this kx98: ([a-z0-9, ]+)\)", text)
    return set(m.group(1).split(", ")) if m else set()


def run(*args, **kw):
    return subprocess.run([KX98, *args], capture_output=True, timeout=300, **kw)


def checked(*args, **kw):
    r = run(*args, **kw)
    assert r.returncode == 0, (args, r.stderr.decode())
    return r


def animation(path):
    """Each frame of an animated WebP or PNG as a reader composes it, its duration in ms, the
    loop count and the format. APNG frames are ffmpeg's, as browsers compose them: Debian's
    Pillow 9.4 pastes a palette frame blended over the one before with its transparent entry
    opaque."""
    frames, durations = [], []
    with Image.open(path) as im:
        loop, fmt = im.info.get("loop"), im.format
        if fmt == "PNG":
            return (*apng_frames(path, im.size), loop, fmt)
        for k in range(im.n_frames):
            im.seek(k)
            im.load()
            durations.append(im.info["duration"])
            frames.append(im.convert("RGB"))
        return frames, durations, loop, fmt


def apng_frames(path, size):
    """An APNG's frames as ffmpeg composes them, and their delays in ms."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-fps_mode", "passthrough", "-"],
                         capture_output=True, check=True, timeout=300).stdout
    n = size[0] * size[1] * 3
    frames = [Image.frombytes("RGB", size, raw[i:i + n]) for i in range(0, len(raw), n)]
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                          "frame=pkt_duration_time", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True, timeout=300).stdout
    durations = [round(float(d) * 1000) for d in out.split()]
    return frames, durations


def probe(path):
    """The video's stream, its container duration and each frame's timestamp in seconds."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                          "stream=codec_name,pix_fmt,width,height:format=duration:frame=pts_time",
                          "-of", "json", path], capture_output=True, check=True, timeout=300)
    info = json.loads(out.stdout)
    return (info["streams"][0], float(info["format"]["duration"]),
            [float(f["pts_time"]) for f in info["frames"]])


def video_frames(path):
    """Every frame of a video, decoded by ffmpeg, as it comes (no resampling)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-fps_mode", "passthrough", "-"],
                         capture_output=True, check=True, timeout=300).stdout
    size = W * H * 3
    return [Image.frombytes("RGB", (W, H), raw[i:i + size]) for i in range(0, len(raw), size)]


def flat_mask(image):
    """Pixels whose 5 x 5 neighbourhood is one colour: there a lossy codec has no edge to blur."""
    spread = ImageChops.difference(image.filter(ImageFilter.MaxFilter(5)),
                                   image.filter(ImageFilter.MinFilter(5))).convert("L")
    return spread.point(lambda v: 1 if v == 0 else 0)


def worst_in_flat_areas(got, shot):
    """The largest difference of a colour component where the shot is one colour around."""
    mask = Image.merge("RGB", [flat_mask(shot)] * 3)
    return max(hi for _, hi in ImageChops.multiply(ImageChops.difference(got, shot),
                                                   mask).getextrema())


class Recordings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.path = {name: os.path.join(d, name) for name in (
            "o.webp", "o.png", "once.webp", "once.apng", "o.mp4", "o.webm", "lossless.mp4",
            "lossless.webm", "fps30.mp4", "aspect.mp4", "aspect.webm")}
        cls.index_dir = os.path.join(d, "frames")
        cls.missing = missing_formats()
        # The index comes from a GIF's run when there is no WebP: the frames differ then, but
        # not the end.
        index_run = "o.webp" if "webp" not in cls.missing else "index.gif"
        cls.path["index.gif"] = os.path.join(d, "index.gif")
        jobs = [[cls.path[index_run], "--png-dir", cls.index_dir]]
        if not cls.missing & {"webp", "apng"}:
            jobs += [[cls.path["o.png"]], [cls.path["once.webp"], "--once"],
                     [cls.path["once.apng"], "--once"]]
        if HAVE_FFMPEG and not cls.missing & {"mp4", "webm"}:
            jobs += [[cls.path["o.mp4"]], [cls.path["o.webm"]],
                     [cls.path["lossless.mp4"], "--lossless"],
                     [cls.path["lossless.webm"], "--lossless"],
                     [cls.path["fps30.mp4"], "--fps", "30"],
                     [cls.path["aspect.mp4"], "--aspect"], [cls.path["aspect.webm"], "--aspect"]]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            list(pool.map(lambda args: checked("record", *args), jobs))
            with open(os.path.join(cls.index_dir, "frames.json")) as f:
                cls.index = json.load(f)
            frames = cls.index["frames"]
            n = len(frames)
            # Machine times in the middle of a few frames, from the first to the last.
            cls.times = [(frames[k]["start_ns"] + frames[k]["duration_ns"] // 2) / 1e9
                         for k in (0, n // 4, n // 2, 3 * n // 4, n - 1)]
            cls.times += [k / 30 for k in (20, 100, 200)]  # frames of the --fps 30 video
            cls.shots = list(pool.map(cls.shot, cls.times))
        cls.video = {}

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @classmethod
    def shot(cls, t):
        png = os.path.join(cls.dir.name, "shot-%.6f.png" % t)
        checked("shot", png, "--at", "%.6f" % t)
        with Image.open(png) as im:
            return im.convert("RGB")

    def decoded(self, name):
        if name not in self.video:
            self.video[name] = (probe(self.path[name]), video_frames(self.path[name]))
        return self.video[name]

    def frame_at(self, starts_s, frames, t):
        return frames[max(i for i, s in enumerate(starts_s) if s <= t + 1e-9)]

    def require_ffmpeg(self):
        if not HAVE_FFMPEG:
            self.skipTest("ffmpeg and ffprobe are needed")
        self.require("mp4", "webm")

    def require(self, *formats):
        if self.missing & set(formats):
            self.skipTest("this kx98 was built without " + ", ".join(self.missing & set(formats)))

    def test_animations_keep_the_machine_timing_in_milliseconds(self):
        self.require("webp", "apng")
        delays = [f["delay_ms"] for f in self.index["frames"]]
        end_ms = round(self.index["end_ns"] / 1e6)
        for name, fmt in (("o.webp", "WEBP"), ("o.png", "PNG")):
            frames, durations, loop, read_as = animation(self.path[name])
            self.assertEqual(read_as, fmt, name)
            self.assertEqual(len(frames), len(delays), name)
            self.assertEqual([int(d) for d in durations], delays, name)
            self.assertEqual(sum(durations), end_ms, name)
            self.assertEqual(loop, 0, name)  # forever
        for name in ("once.webp", "once.apng"):
            self.assertEqual(animation(self.path[name])[2], 1, name)

    def test_animations_show_every_frame_exactly(self):
        # Each frame as composed from the last (its rectangle, transparency, disposal) is the
        # screen dumped for it: a fault in any one shows, though its delay may be right.
        self.require("webp", "apng")
        frames = self.index["frames"]
        for name in ("o.webp", "o.png"):
            got = animation(self.path[name])[0]
            self.assertEqual(len(got), len(frames), name)
            for k, f in enumerate(frames):
                with Image.open(os.path.join(self.index_dir, f["file"])) as im:
                    screen = im.convert("RGB")
                self.assertIsNone(ImageChops.difference(got[k], screen).getbbox(), (name, k))

    def test_animations_show_the_exact_screen_of_each_time(self):
        self.require("webp", "apng")
        starts = [f["start_ns"] / 1e9 for f in self.index["frames"]]
        for name in ("o.webp", "o.png"):
            frames = animation(self.path[name])[0]
            for t, shot in zip(self.times, self.shots):
                got = self.frame_at(starts, frames, t)
                self.assertIsNone(ImageChops.difference(got, shot).getbbox(), (name, t))

    def test_videos_keep_each_frame_at_its_machine_time(self):
        self.require_ffmpeg()
        starts = [round(f["start_ns"] / 1e6) / 1000 for f in self.index["frames"]]
        end_s = self.index["end_ns"] / 1e9
        for name in ("o.mp4", "o.webm", "lossless.mp4", "lossless.webm"):
            (stream, duration, pts), frames = self.decoded(name)
            self.assertEqual((stream["width"], stream["height"]), (W, H), name)
            self.assertLessEqual(abs(len(frames) - len(starts)), 1, name)
            self.assertEqual([round(p, 3) for p in pts], starts, name)
            # The whole recording, its last screen held to the end.
            self.assertLessEqual(abs(duration - end_s), RETRACE_S, name)

    def test_videos_play_in_browsers_by_default_and_are_exact_when_lossless(self):
        self.require_ffmpeg()
        for name, codec, pix_fmts in (("o.mp4", "h264", {"yuv420p"}),
                                      ("o.webm", "vp9", {"yuv420p"}),
                                      ("lossless.mp4", "h264", {"gbrp", "bgr0", "rgb24"}),
                                      ("lossless.webm", "vp9", {"gbrp"})):
            stream = self.decoded(name)[0][0]
            self.assertEqual(stream["codec_name"], codec, name)
            self.assertIn(stream["pix_fmt"], pix_fmts, name)

    def test_video_pixels_match_the_screen_of_each_time(self):
        self.require_ffmpeg()
        for name in ("o.mp4", "o.webm", "lossless.mp4", "lossless.webm"):
            (_, _, pts), frames = self.decoded(name)
            for t, shot in zip(self.times[:5], self.shots):
                got = self.frame_at(pts, frames, t)
                diff = ImageChops.difference(got, shot)
                if name.startswith("lossless"):
                    self.assertIsNone(diff.getbbox(), (name, t))
                    continue
                # 4:2:0 blurs colour across the edges of the pixel art; inside even areas the
                # colours come back within a step or two, and on the whole the picture is close.
                self.assertLessEqual(worst_in_flat_areas(got, shot), 3, (name, t))
                self.assertLess(max(ImageStat.Stat(diff).mean), 4, (name, t))

    def test_fps_gives_a_constant_rate_of_the_screens_at_those_times(self):
        self.require_ffmpeg()
        (_, duration, pts), frames = self.decoded("fps30.mp4")
        end_s = self.index["end_ns"] / 1e9
        self.assertEqual(len(frames), round(end_s * 30))
        self.assertEqual([round(p * 30, 3) for p in pts], list(range(len(frames))))
        self.assertLessEqual(abs(duration - end_s), 1 / 30)
        for t, shot in zip(self.times[5:], self.shots[5:]):
            self.assertLessEqual(worst_in_flat_areas(frames[round(t * 30)], shot), 3, t)


    def test_aspect_marks_the_pixels_for_a_4_3_picture_and_keeps_them(self):
        self.require_ffmpeg()
        for name in ("aspect.mp4", "aspect.webm"):
            out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v",
                                  "-show_entries", "stream=width,height,display_aspect_ratio",
                                  "-of", "json", self.path[name]],
                                 capture_output=True, check=True, timeout=60)
            stream = json.loads(out.stdout)["streams"][0]
            self.assertEqual((stream["width"], stream["height"]), (W, H), name)
            num, den = map(int, stream["display_aspect_ratio"].split(":"))
            # (Matroska keeps a display width in whole pixels: 533 for 533.3.)
            self.assertAlmostEqual(num / den, 4 / 3, delta=0.002, msg=name)
        # The same 640 x 400 frames as without the mark.
        (_, _, pts), frames = self.decoded("o.mp4")
        marked = video_frames(self.path["aspect.mp4"])
        self.assertEqual(len(marked), len(frames))
        t, shot = self.times[2], self.shots[2]
        self.assertLessEqual(worst_in_flat_areas(self.frame_at(pts, marked, t), shot), 3)


class ScaledStretches(unittest.TestCase):
    """record --from --to --scale in every format: the stretch's length, its first picture
    the scaled shot of its start, every pixel a block."""
    FROM, TO, SCALE = "2.5", "4.25", 2

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.missing = missing_formats()
        names = ["s.gif"] + [n for n, f in (("s.webp", "webp"), ("s.apng", "apng"))
                             if f not in cls.missing]
        if HAVE_FFMPEG and not cls.missing & {"mp4", "webm"}:
            names += ["s.mp4", "s.webm", "lossless.mp4", "aspect.mp4", "aspect.webm"]
        cls.path = {n: os.path.join(d, n) for n in names}
        extra = {"lossless.mp4": ["--lossless"], "aspect.mp4": ["--aspect"],
                 "aspect.webm": ["--aspect"]}
        stretch = ["--from", cls.FROM, "--to", cls.TO, "--scale", str(cls.SCALE)]
        shot = os.path.join(d, "shot.png")
        jobs = [["record", cls.path[n], *stretch, *extra.get(n, [])] for n in names]
        jobs.append(["shot", shot, "--at", cls.FROM, "--scale", str(cls.SCALE)])
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            list(pool.map(lambda args: checked(*args), jobs))
        with Image.open(shot) as im:
            cls.shot = im.convert("RGB")
        cls.size = (W * cls.SCALE, H * cls.SCALE)
        cls.length_ms = round(float(cls.TO) * 1000) - round(float(cls.FROM) * 1000)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def in_blocks(self, image):
        small = image.resize((W, H), Image.NEAREST)
        return ImageChops.difference(small.resize(self.size, Image.NEAREST), image).getbbox() is None

    def test_animations_are_the_stretch_in_blocks(self):
        for name in ("s.gif", "s.webp", "s.apng"):
            if name not in self.path:
                continue
            with self.subTest(name):
                with Image.open(self.path[name]) as im:
                    self.assertEqual(im.size, self.size)
                frames, durations, _, _ = animation(self.path[name])
                self.assertGreater(len(frames), 5)
                self.assertIsNone(ImageChops.difference(frames[0], self.shot).getbbox())
                self.assertTrue(all(self.in_blocks(f) for f in frames))
                # A GIF's delays are in hundredths.
                self.assertEqual(sum(durations), self.length_ms)

    def test_videos_are_the_stretch_in_blocks_and_keep_the_monitors_shape(self):
        if "s.mp4" not in self.path:
            self.skipTest("ffmpeg and ffprobe, and kx98 with video, are needed")
        for name in ("s.mp4", "s.webm", "lossless.mp4", "aspect.mp4", "aspect.webm"):
            with self.subTest(name):
                stream, duration, pts = probe(self.path[name])
                self.assertEqual((stream["width"], stream["height"]), self.size)
                self.assertEqual(pts[0], 0)
                self.assertLessEqual(abs(duration - self.length_ms / 1000), 0.002)
                raw = subprocess.run(["ffmpeg", "-v", "error", "-i", self.path[name], "-frames:v",
                                      "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                                     capture_output=True, check=True, timeout=300).stdout
                first = Image.frombytes("RGB", self.size, raw)
                if name == "lossless.mp4":
                    self.assertIsNone(ImageChops.difference(first, self.shot).getbbox())
                else:
                    self.assertLessEqual(worst_in_flat_areas(first, self.shot), 3)
        for name in ("aspect.mp4", "aspect.webm"):
            out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v",
                                  "-show_entries", "stream=display_aspect_ratio", "-of", "json",
                                  self.path[name]], capture_output=True, check=True, timeout=60)
            num, den = map(int, json.loads(out.stdout)["streams"][0]["display_aspect_ratio"].split(":"))
            self.assertAlmostEqual(num / den, 4 / 3, delta=0.002, msg=name)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_formats_and_options_that_do_not_fit_are_refused(self):
        p = lambda name: os.path.join(self.d, name)
        cases = [
            (["record", p("a.txt")], "'%s': .txt is not a recording's extension" % p("a.txt")),
            (["record", p("a.GIF.jpeg")], ".jpeg is not a recording's extension"),
            (["record", p("a.gif"), "--format", "webp"],
             "--format webp does not match the extension of '%s'" % p("a.gif")),
            (["record", p("a.webm"), "--format", "mp4"], "--format mp4 does not match"),
            (["record", p("a.png"), "--format", "gif"], "--format gif does not match"),
            (["record", p("a"), "--format", "tiff"], "--format: 'tiff' is not one of"),
            (["record", p("a.gif"), "--crf", "20"], "--crf is for mp4 and webm only"),
            (["record", p("a.webp"), "--fps", "30"], "--fps is for mp4 and webm only"),
            (["record", p("a.gif"), "--aspect"], "--aspect is for mp4 and webm only"),
            (["record", p("a.png"), "--lossless"], "--lossless is for mp4 and webm only"),
            (["record", p("a.mp4"), "--crf", "52"], "--crf: H.264 takes 0 to 51"),
            (["record", p("a.webm"), "--crf", "64"], "--crf: '64' is not a whole number"),
            (["record", p("a.mp4"), "--crf", "20", "--lossless"], "do not go together"),
            (["record", p("a.webm"), "--once"], "a video does not loop"),
            (["record", p("a.mp4"), "--fps", "0"], "--fps: '0' is not a whole number"),
            (["shot", p("x.gif"), "--at", "1"], "'%s': a shot is a PNG" % p("x.gif")),
            (["shot", p("x.webp"), "--at", "1"], "a shot is a PNG"),
        ]
        for args, message in cases:
            r = run(*args, cwd=self.d)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(message, r.stderr.decode(), args)
            self.assertEqual(os.listdir(self.d), [], args)  # nothing written, not even a start

    def test_a_format_left_out_of_the_build_says_what_to_install(self):
        missing = missing_formats()
        if not missing:
            self.skipTest("every format is built in")
        for fmt in missing:
            r = run("record", os.path.join(self.d, "a." + fmt), cwd=self.d)
            self.assertEqual(r.returncode, 1, fmt)
            self.assertRegex(r.stderr.decode(),
                             r"kx98 record: \w+ support was not built in \(install lib", fmt)
            self.assertEqual(os.listdir(self.d), [], fmt)

    def test_a_video_without_ffmpeg_at_run_time_says_what_to_install(self):
        # FFmpeg is opened only for a video: one that cannot be loaded fails the video alone,
        # before the run, and leaves no file; a GIF needs none of it.
        missing = missing_formats()
        if {"mp4", "webm"} & missing:
            self.skipTest("no video in this build")
        libs = os.path.join(self.d, "libs")
        os.mkdir(libs)
        for name in ("libavutil.so", "libavcodec.so", "libavformat.so", "libswscale.so"):
            for major in range(50, 70):
                open(os.path.join(libs, f"{name}.{major}"), "wb").close()  # not a library
        env = dict(os.environ, LD_LIBRARY_PATH=libs)
        out = os.path.join(self.d, "out")
        os.mkdir(out)
        for fmt in ("mp4", "webm"):
            r = run("record", os.path.join(out, "a." + fmt), env=env)
            self.assertEqual(r.returncode, 1, fmt)
            self.assertRegex(r.stderr.decode(), r"cannot load FFmpeg \(.*\); install the packages "
                             r"libavcodec\d+, libavformat\d+ and libswscale\d+\n", fmt)
            self.assertEqual(os.listdir(out), [], fmt)
        r = run("record", os.path.join(out, "a.gif"), env=env)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_dash_writes_the_same_bytes_to_standard_output(self):
        cases = [(["record", "a.gif"], ["record", "-"]),
                 (["record", "a.apng"], ["record", "-", "--format", "apng"]),
                 (["record", "a.webp", "--once"], ["record", "-", "--format", "webp", "--once"]),
                 (["shot", "a.png", "--at", "5"], ["shot", "-", "--at", "5"])]
        missing = missing_formats()
        cases = [c for c in cases if os.path.splitext(c[0][1])[1][1:] not in missing]
        for to_file, to_stdout in cases:
            checked(*to_file, cwd=self.d)
            with open(os.path.join(self.d, to_file[1]), "rb") as f:
                expected = f.read()
            self.assertEqual(checked(*to_stdout, cwd=self.d).stdout, expected, to_stdout)
            # Into a redirected regular file as well, which is written, not replaced.
            out = os.path.join(self.d, "redirected")
            with open(out, "wb") as f:
                subprocess.run([KX98, *to_stdout], stdout=f, stderr=subprocess.DEVNULL,
                               cwd=self.d, check=True, timeout=300)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), expected, to_stdout)
        self.assertNotIn("-", os.listdir(self.d))

    def test_a_video_goes_to_standard_output_whole_and_plays_from_a_pipe(self):
        if not HAVE_FFMPEG or missing_formats() & {"mp4", "webm"}:
            self.skipTest("ffmpeg and ffprobe, and kx98 with video, are needed")
        for fmt in ("mp4", "webm"):
            data = checked("record", "-", "--format", fmt, cwd=self.d).stdout
            path = os.path.join(self.d, "piped." + fmt)
            with open(path, "wb") as f:
                f.write(data)
            _, duration, pts = probe(path)
            self.assertGreater(len(pts), 120, fmt)
            # Decoded as it comes through a pipe, without seeking: every frame.
            raw = subprocess.run(["ffmpeg", "-v", "error", "-i", "-", "-f", "rawvideo",
                                  "-pix_fmt", "rgb24", "-fps_mode", "passthrough", "-"],
                                 input=data, capture_output=True, timeout=300)
            self.assertEqual(raw.returncode, 0, raw.stderr.decode())
            self.assertEqual(len(raw.stdout), len(pts) * W * H * 3, fmt)
        # MP4's top-level boxes: the index (moov) ahead of the frames (mdat).
        with open(os.path.join(self.d, "piped.mp4"), "rb") as f:
            mp4 = f.read()
        boxes, at = [], 0
        while at + 8 <= len(mp4):
            boxes.append(mp4[at + 4:at + 8].decode())
            at += int.from_bytes(mp4[at:at + 4], "big")
        self.assertLess(boxes.index("moov"), boxes.index("mdat"), boxes)

    def test_dash_refuses_a_terminal(self):
        main, side = pty.openpty()
        try:
            for args in (["record", "-"], ["shot", "-", "--at", "1"]):
                r = subprocess.run([KX98, *args], stdout=side, stderr=subprocess.PIPE,
                                   cwd=self.d, timeout=60)
                self.assertEqual(r.returncode, 2, args)
                self.assertIn("standard output is a terminal", r.stderr.decode(), args)
        finally:
            os.close(main)
            os.close(side)


if __name__ == "__main__":
    KX98 = os.path.abspath(sys.argv.pop(1))
    unittest.main()
