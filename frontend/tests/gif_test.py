#!/usr/bin/python3
"""kx98 record's GIF, read by an independent decoder (PIL): frames, timing and colours.

usage: gif_test.py KX98
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops

KX98 = None

# The logo's twelve band colours (4-bit levels) and the grey ramp of the letters.
BANDS = [(3, 5, 7), (4, 6, 8), (5, 7, 9), (6, 8, 10), (7, 9, 11), (9, 11, 13),
         (9, 13, 9), (8, 12, 8), (7, 11, 7), (6, 10, 6), (5, 9, 5), (3, 7, 3)]
GREYS = {(136, 136, 136), (204, 204, 204), (255, 255, 255)}
HOLD_MS = 1000  # the screen the program leaves, shown after it ends


def rgb(levels):
    return tuple(v * 17 for v in levels)


def level_at(v, tone):
    """The hardware level of a 4-bit component at a tone of the fades."""
    if tone <= 100:
        return v * tone // 100
    return 15 - (15 - v) * (200 - tone) // 100


class RecordedGif(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.gif = os.path.join(d, "opening.gif")
        cls.pngs = os.path.join(d, "frames")
        trace = os.path.join(d, "t.jsonl")
        r = subprocess.run([KX98, "record", cls.gif, "--png-dir", cls.pngs, "--trace", trace],
                           capture_output=True, timeout=120)
        assert r.returncode == 0, r.stderr
        cls.report = r.stderr.decode()
        with open(trace) as f:
            cls.events = [json.loads(line) for line in f]
        cls.frames, cls.delays = [], []
        with Image.open(cls.gif) as im:
            for k in range(im.n_frames):
                im.seek(k)
                cls.delays.append(im.info["duration"])
                cls.frames.append(im.convert("RGB"))
        cls.starts = [sum(cls.delays[:k]) for k in range(len(cls.delays))]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def frame_at(self, ms):
        k = max(i for i, s in enumerate(self.starts) if s <= ms)
        return self.frames[k]

    def event_ms(self, op):
        return next(e["t"] for e in self.events if e["op"] == op) / 1000

    def test_timing_follows_the_machine_clock(self):
        self.assertTrue(all(d >= 20 for d in self.delays), min(self.delays))
        total = sum(self.delays)
        end_ms = self.events[-1]["t"] / 1000
        # The run and then the hold (up to one retrace later), to within 1/100 s.
        self.assertGreaterEqual(total, end_ms + HOLD_MS - 10)
        self.assertLessEqual(total, end_ms + HOLD_MS + 18 + 10)
        reported = float(re.search(r"([0-9.]+) s", self.report).group(1))
        self.assertAlmostEqual(total / 1000, reported, delta=0.01)

    def test_one_frame_per_screen(self):
        n = len(self.frames)
        self.assertIn("%d frames" % n, self.report)
        self.assertEqual(sorted(os.listdir(self.pngs)),
                         ["frame-%04d.png" % k for k in range(n)] +
                         ["frames.ffconcat", "frames.json"])
        # 120 animation frames at least, each a screen of its own.
        self.assertGreaterEqual(n, 120)
        for k in (0, n // 2, n - 1):
            png = Image.open(os.path.join(self.pngs, "frame-%04d.png" % k)).convert("RGB")
            self.assertEqual(list(png.getdata()), list(self.frames[k].getdata()), k)

    def test_the_frame_index_gives_each_frame_its_time(self):
        with open(os.path.join(self.pngs, "frames.json")) as f:
            index = json.load(f)
        frames = index["frames"]
        self.assertEqual([f["file"] for f in frames],
                         ["frame-%04d.png" % k for k in range(len(self.frames))])
        self.assertEqual([f["delay_ms"] for f in frames], self.delays)
        # Exact machine time: each frame lasts until the next starts, the last until the end.
        for a, b in zip(frames, frames[1:]):
            self.assertEqual(a["start_ns"] + a["duration_ns"], b["start_ns"])
        self.assertEqual(frames[-1]["start_ns"] + frames[-1]["duration_ns"], index["end_ns"])
        for f, start_ms in zip(frames, self.starts):
            self.assertLessEqual(abs(f["start_ns"] / 1e6 - start_ms), 10)
        self.assertEqual((index["width"], index["height"]), (640, 400))

    def test_the_concat_list_times_a_video_like_the_gif(self):
        with open(os.path.join(self.pngs, "frames.ffconcat")) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "ffconcat version 1.0")
        files = [l[6:-1] for l in lines[1:] if l.startswith("file ")]
        durations = [float(l.split()[1]) for l in lines[1:] if l.startswith("duration ")]
        n = len(self.frames)
        # The last frame is named twice, so that its duration counts.
        self.assertEqual(files, ["frame-%04d.png" % k for k in range(n)] + ["frame-%04d.png" % (n - 1)])
        self.assertEqual(len(durations), n)
        # ffmpeg shows the repeated last frame for 1/25 s, which the list leaves out.
        self.assertAlmostEqual(sum(durations) + 0.04, sum(self.delays) / 1000, delta=0.01)
        if shutil.which("ffmpeg") and shutil.which("ffprobe"):
            video = os.path.join(self.dir.name, "frames.mkv")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "concat", "-i",
                            os.path.join(self.pngs, "frames.ffconcat"), "-fps_mode", "vfr",
                            "-c:v", "ffv1", video],
                           check=True, timeout=300)
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                    "-of", "csv=p=0", video], capture_output=True, text=True)
            self.assertAlmostEqual(float(probe.stdout), sum(self.delays) / 1000, delta=0.02)

    def test_bands_letters_frame_and_credits(self):
        fade_out = self.event_ms("fade_to_black")
        shot = self.frame_at(fade_out - 100)  # the animation in its true colours
        for i, levels in enumerate(BANDS):
            y = 32 * i + 24 if i else 20
            self.assertEqual(shot.getpixel((24, y)), rgb(levels), "band %d" % i)
            self.assertEqual(shot.getpixel((615, y)), rgb(levels), "band %d" % i)
        # The text frame is black: the top row, the side columns, the bottom row.
        for x, y in ((320, 4), (4, 200), (635, 200), (320, 395)):
            self.assertEqual(shot.getpixel((x, y)), (0, 0, 0), (x, y))
        # Halfway through, the letters rest on the floor in their grey ramp, and the credits
        # below them are white on the bands.
        middle = self.frame_at((self.event_ms("fade_from_white") + fade_out) / 2)
        letters = set(middle.crop((16, 16, 624, 256)).getdata())
        self.assertLessEqual(GREYS, letters)
        credits = set(middle.crop((16, 272, 624, 384)).getdata())
        self.assertIn((255, 255, 255), credits)
        self.assertLessEqual(credits, {rgb(b) for b in BANDS} | {(255, 255, 255)})

    def test_fades_are_exact_palette_steps(self):
        fade_in, fade_out = self.event_ms("fade_from_white"), self.event_ms("fade_to_black")
        band = BANDS[3]
        # From black (tone 0 until the first step) through white down to the true colour.
        tones_in = {tuple(level_at(v, t) * 17 for v in band) for t in range(200, 99, -6)}
        tones_in |= {rgb(band), (0, 0, 0)}
        tones_out = {tuple(level_at(v, t) * 17 for v in band) for t in range(100, -1, -6)} | {(0, 0, 0)}
        seen_in = {f.getpixel((24, 3 * 32 + 24)) for f, s in zip(self.frames, self.starts)
                   if fade_in <= s < fade_in + 600}
        seen_out = {f.getpixel((24, 3 * 32 + 24)) for f, s in zip(self.frames, self.starts)
                    if fade_out <= s < fade_out + 600}
        self.assertLessEqual(seen_in, tones_in)
        self.assertLessEqual(seen_out, tones_out)
        self.assertGreaterEqual(len(seen_in), 12)  # a step every 2 retraces: each one shown
        self.assertGreaterEqual(len(seen_out), 6)  # 1 retrace a step: some steps merge
        self.assertIn((255, 255, 255), {f.getpixel((24, 120)) for f in self.frames})  # the flash

    def test_first_and_last_screens_are_the_filers(self):
        first, last = self.frames[0], self.frames[-1]
        # The DOS prompt in white on the top row, before and after.
        for f in (first, last):
            self.assertIn((255, 255, 255), set(f.crop((0, 0, 48, 16)).getdata()))
        self.assertEqual(first.getpixel((4, 200)), (0, 0, 255))  # the filer's blue desk
        self.assertEqual(last.getpixel((320, 200)), (0, 0, 0))   # graphics off after the run

    def record(self, name, *args):
        """The frames and delays of another recording of the same run."""
        path = os.path.join(self.dir.name, name)
        r = subprocess.run([KX98, "record", path, *args], capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        frames, delays = [], []
        with Image.open(path) as im:
            for k in range(im.n_frames):
                im.seek(k)
                delays.append(im.info["duration"])
                frames.append(im.convert("RGB"))
        return frames, delays

    def shot(self, at):
        png = os.path.join(self.dir.name, "shot.png")
        r = subprocess.run([KX98, "shot", png, "--at", at], capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        with Image.open(png) as im:
            return im.convert("RGB")

    def assert_same(self, a, b, what):
        self.assertEqual(a.size, b.size, what)
        self.assertIsNone(ImageChops.difference(a, b).getbbox(), what)

    def index(self):
        with open(os.path.join(self.pngs, "frames.json")) as f:
            return json.load(f)

    def test_a_stretch_is_the_shot_of_its_start_then_the_whole_recordings_frames(self):
        frames = self.index()["frames"]
        starts = [f["start_ns"] for f in frames]
        cs = lambda ns: (ns + 5_000_000) // 10_000_000
        # Frames long enough that the screens around both ends show as in the whole recording.
        k, m = [i for i, f in enumerate(frames) if f["duration_ns"] > 60_000_000][1:3]
        t1 = starts[k] + frames[k]["duration_ns"] // 2
        t2 = starts[m] + frames[m]["duration_ns"] // 2
        cases = [("part.gif", t1, t2, ["--from", "%.9f" % (t1 / 1e9), "--to", "%.9f" % (t2 / 1e9)]),
                 ("tail.gif", t1, None, ["--from", "%.9f" % (t1 / 1e9)]),
                 ("head.gif", 0, t2, ["--to", "%.9f" % (t2 / 1e9)])]
        for name, start, end, args in cases:
            with self.subTest(name):
                got, delays = self.record(name, *args)
                first = k if start else 0
                last = m if end else len(frames) - 1
                self.assertEqual(len(got), last - first + 1)
                self.assert_same(got[0], self.shot("%.9f" % (start / 1e9)), "the first")
                for j, frame in enumerate(got):
                    self.assert_same(frame, self.frames[first + j], "frame %d" % j)
                # Each frame lasts as in the whole recording, but for the first from the start
                # and the last up to the end.
                inner = self.delays[first + 1:last]
                self.assertEqual(delays[1:-1], inner)
                self.assertEqual(delays[0] if len(delays) > 1 else None,
                                 10 * (cs(starts[first + 1]) - cs(start)))
                if end is not None:
                    self.assertEqual(delays[-1], 10 * (cs(end) - cs(starts[last])))
                    self.assertEqual(sum(delays), 10 * (cs(end) - cs(start)))
                else:
                    self.assertEqual(delays[-1], self.delays[-1])

    def test_a_stretch_just_before_a_change_keeps_its_first_screen_for_the_shortest_frame(self):
        frames = self.index()["frames"]
        k = next(i for i, f in enumerate(frames)
                 if i > 0 and f["duration_ns"] > 60_000_000 and frames[i - 1]["duration_ns"] > 60_000_000)
        t1 = frames[k]["start_ns"] - 4_000_000  # 4 ms before the screen changes
        got, delays = self.record("short.gif", "--from", "%.9f" % (t1 / 1e9),
                                  "--to", "%.9f" % ((frames[k + 1]["start_ns"] + 1) / 1e9))
        self.assertEqual(len(got), 2)
        self.assert_same(got[0], self.shot("%.9f" % (t1 / 1e9)), "the first")
        self.assert_same(got[0], self.frames[k - 1], "the first")
        self.assert_same(got[1], self.frames[k], "the next screen")
        # The first for 2/100 s, which the next one gives up.
        self.assertEqual(delays[0], 20)
        cs = lambda ns: (ns + 5_000_000) // 10_000_000
        self.assertEqual(sum(delays), 10 * (cs(frames[k + 1]["start_ns"] + 1) - cs(t1)))

    def test_a_stretch_past_the_end_shows_the_screen_the_program_left(self):
        got, delays = self.record("after.gif", "--from", "20", "--to", "23")
        self.assertEqual(sum(delays), 3000)
        self.assert_same(got[0], self.shot("20"), "the first")
        for frame in got:
            self.assertIn((255, 255, 255), set(frame.crop((0, 0, 48, 16)).getdata()))

    def test_scale_makes_each_pixel_a_block_and_keeps_the_timing(self):
        got, delays = self.record("x3.gif", "--scale", "3")
        self.assertEqual(delays, self.delays)
        for j, (frame, small) in enumerate(zip(got, self.frames)):
            self.assert_same(frame, small.resize((1920, 1200), Image.NEAREST), "frame %d" % j)

    def test_shots_before_and_after_the_run_match_the_recording(self):
        # 0 is the power-on screen; long after the end, the screen the program left.
        for at, frame in (("0", self.frames[0]), ("3600", self.frames[-1])):
            with self.subTest(at=at):
                png = os.path.join(self.dir.name, "shot.png")
                r = subprocess.run([KX98, "shot", png, "--at", at], capture_output=True,
                                   timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                with Image.open(png) as im:
                    self.assertEqual(list(im.convert("RGB").getdata()), list(frame.getdata()))


if __name__ == "__main__":
    KX98 = sys.argv.pop(1)
    unittest.main(verbosity=2)
