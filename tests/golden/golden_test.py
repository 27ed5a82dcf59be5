#!/usr/bin/python3
"""The recorded outputs are golden: a marker run's trace, kx.def and shots must stay byte for
byte what they were when this file's digests were taken, and so must the frames and delays the
GIFs of a default, a keyed run and other machines decode to. The GIFs' own bytes are the
encoder's to make smaller, so only what they show is held. A change that means to alter one of
them updates the digest here, in the same commit, and says why.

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

# SHA-256 of each output's bytes (the GIFs: see FRAMES).
FILES = {
    "marker.jsonl": "1931d2bbcfac3ca4f1597bf84f35d862d2037635a5bf9871f4fb6bc438f55b3e",
    "kx.def": "1ed84fd7088d6002a7f00ab3f53f6a492a0cd137fb00b32787aadaf051b25ca4",
    "shot5.png": "c91399632d67058a8eeef55d36ccae428eec895ba41235050a75d4ea42d38135",
    "shot0.png": "44ac3af8caa450c0db034d8f484ef262c329f730dab3e926c2127d2a3e807a68",
    "shot5_opcost.png": "d178a8c307f09261d8abfe6e9b9ac81b39d17c913c45665feed6c10077e97b48",
    "shot12_ext.png": "ebac2511a41032bc5bf8fd17205e457322687950495e3487d34c907f73f26457",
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

    def test_gif_frames_and_delays_are_unchanged(self):
        for name, digest in FRAMES.items():
            with self.subTest(name):
                self.assertEqual(frames_digest(os.path.join(self.d, name)), digest)


if __name__ == "__main__":
    KX98 = sys.argv.pop(1)
    unittest.main()
