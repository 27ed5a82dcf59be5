#!/usr/bin/python3
"""The recorded outputs are golden: a marker run's trace and kx.def must stay byte for byte what
they were when this file's digests were taken, and so must the pixels the shots decode to and
the frames and delays the GIFs of a default, a keyed run and other machines decode to. The
PNGs' and GIFs' own bytes are their encoders' to make smaller, so only what they show is held.
A change that means to alter one of them updates the digest here, in the same commit, and says
why.

usage: golden_test.py KX98
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

KX98 = None

# SHA-256 of each output's bytes (the shots: see PIXELS, the GIFs: see FRAMES).
FILES = {
    "marker.jsonl": "1931d2bbcfac3ca4f1597bf84f35d862d2037635a5bf9871f4fb6bc438f55b3e",
    "kx.def": "1ed84fd7088d6002a7f00ab3f53f6a492a0cd137fb00b32787aadaf051b25ca4",
}

# SHA-256 over each shot's width, height and decoded pixels (RGB), whatever the PNG's bytes:
# taken from the shots as they were when these were 24-bit RGB PNGs held by their bytes.
PIXELS = {
    "shot5.png": "14d36622d530404771e91efa95efa1324f36c3433f23e3cc63792508ca6f4f78",
    "shot0.png": "9282bda4b9675c1404f04607bddd7f56a5afcdc49c406d69176125a8bd9e29d7",
    "shot5_opcost.png": "fbc83aacd50cfcd6ea50ed10ec769460d01c78bce81e6bf3b5902169a3bdbdca",
    "shot12_ext.png": "9580f3a0094c0df74afa00d95ffe5356c76e37f8d638ad3a2a6b3efece7867a8",
}

# SHA-256 over every decoded frame (RGB) and its delay: what a viewer shows, whatever the
# encoder's bytes.
FRAMES = {
    "default.gif": "b4f1042c77139c2c7401c80f7830937e18eba4e202c93f7e3be7100a0b3eb99d",
    "keyed.gif": "bb7a275a1a7080953c626608d8044281aa28430fade6e565d88e723d6ffb8d9d",
    "opcost.gif": "538a66fa16a0d3e3beaa3e6cb65189b499ce85a237213b1c33042d52200edd71",
    "lines20.gif": "558422312b3ae756dd5123e39d58a34f2b27741e9819679b3d3fd06f0ab3e362",
    "ext5454.gif": "b4f1042c77139c2c7401c80f7830937e18eba4e202c93f7e3be7100a0b3eb99d",
}


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pixels_digest(path):
    h = hashlib.sha256()
    with Image.open(path) as im:
        for n in im.size:
            h.update(n.to_bytes(4, "little"))
        h.update(im.convert("RGB").tobytes())
    return h.hexdigest()


def frames_digest(path):
    h = hashlib.sha256()
    with Image.open(path) as im:
        for i in range(im.n_frames):
            im.seek(i)
            h.update(im.info.get("duration", 0).to_bytes(4, "little"))
            h.update(im.convert("RGB").tobytes())
    return h.hexdigest()


class Golden(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.d = cls.tmp.name

        def kx98(*args, cwd=d):
            subprocess.run([KX98, *args], cwd=cwd, check=True, capture_output=True, timeout=120)

        marker = subprocess.run([KX98, "marker"], check=True, capture_output=True).stdout
        kx98("run", "--trace", "marker.jsonl", "opening", marker.decode().rstrip("\n"))
        kx98("run", "definit")
        kx98("record", "default.gif")
        kx98("record", "--key-at", "3", "keyed.gif")
        kx98("shot", "shot5.png", "--at", "5")
        kx98("shot", "shot0.png", "--at", "0")
        # Machines that take other paths through the screen and the clock.
        kx98("record", "--op-cost-us", "4000", "opcost.gif")
        kx98("record", "--lines", "20", "lines20.gif")
        kx98("record", "--text-ext", "5454", "ext5454.gif")
        kx98("shot", "--op-cost-us", "4000", "--at", "5", "shot5_opcost.png")
        kx98("shot", "--text-ext", "5454", "--lines", "20", "--at", "12", "shot12_ext.png")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_outputs_are_byte_identical(self):
        for name, digest in FILES.items():
            with self.subTest(name):
                self.assertEqual(sha256(os.path.join(self.d, name)), digest)

    def test_shot_pixels_are_unchanged(self):
        for name, digest in PIXELS.items():
            with self.subTest(name):
                self.assertEqual(pixels_digest(os.path.join(self.d, name)), digest)

    def test_gif_frames_and_delays_are_unchanged(self):
        for name, digest in FRAMES.items():
            with self.subTest(name):
                self.assertEqual(frames_digest(os.path.join(self.d, name)), digest)


if __name__ == "__main__":
    KX98 = sys.argv.pop(1)
    unittest.main()
