#!/usr/bin/python3
"""kx98 record in each format against ffmpeg converting kx98's own GIF to that format with its
default settings (`ffmpeg -i ours.gif out.FORMAT`): bytes and wall time of each, side by side,
for the default run. kx98's time is the whole command (the machine's run included); ffmpeg's
is the conversion alone. Runs alternate, so that both see the same machine; medians with
min-max.

usage: formats_bench.py KX98 [--runs N] [--formats gif,webp,...]
  KX98  a Release build's kx98
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORMATS = ["gif", "webp", "apng", "mp4", "webm"]


def timed(argv):
    t0 = time.perf_counter()
    r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - t0
    if r.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.decode().strip()}")
    return wall


def frames(path):
    """Frames of an animation as PIL reads them, of a video as ffprobe counts them."""
    if path.endswith((".gif", ".webp", ".apng")):
        from PIL import Image
        with Image.open(path) as im:
            return str(im.n_frames)
    r = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", path],
                       capture_output=True, text=True)
    return r.stdout.strip().split("\n")[0] if r.returncode == 0 else "?"


def spread(values):
    ms = [1000 * v for v in values]
    return f"{statistics.median(ms):6.0f} ({min(ms):.0f}-{max(ms):.0f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kx98")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--formats", default=",".join(FORMATS))
    args = ap.parse_args()
    if shutil.which("ffmpeg") is None:
        sys.exit("ffmpeg is not installed")
    formats = args.formats.split(",")
    with tempfile.TemporaryDirectory() as d:
        gif = os.path.join(d, "ours.gif")
        subprocess.run([args.kx98, "record", gif], check=True, stderr=subprocess.DEVNULL)
        # (ffmpeg writes .png as a still image; .apng is its animated PNG)
        ours = {f: os.path.join(d, "ours." + f) for f in formats}
        theirs = {f: os.path.join(d, "ffmpeg." + f) for f in formats}
        t_ours = {f: [] for f in formats}
        t_theirs = {f: [] for f in formats}
        for _ in range(args.runs):
            for f in formats:
                t_ours[f].append(timed([args.kx98, "record", ours[f]]))
                t_theirs[f].append(timed(["ffmpeg", "-v", "error", "-y", "-i", gif, theirs[f]]))
        print(f"default run; median (min-max) of {args.runs} runs; times in ms")
        print(f"{'format':7} {'kx98 bytes':>11} {'ffmpeg bytes':>13} {'size':>6}   "
              f"{'kx98 record':>22} {'ffmpeg -i ours.gif':>22}   frames kx98/ffmpeg")
        for f in formats:
            a, b = os.path.getsize(ours[f]), os.path.getsize(theirs[f])
            print(f"{f:7} {a:11} {b:13} {a / b:6.2f}   {spread(t_ours[f]):>22} "
                  f"{spread(t_theirs[f]):>22}   {frames(ours[f])}/{frames(theirs[f])}")


if __name__ == "__main__":
    main()
