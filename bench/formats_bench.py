#!/usr/bin/python3
"""kx98 record in each format against the best single-purpose tool for that format, as ratios
of medians in one run:
  apng  apngasm on the frames and delays of kx98's own APNG run (--png-dir)
  webp  img2webp -min_size on those frames and delays; gif2webp -min_size on kx98's GIF
  mp4   ffmpeg with libx264 at kx98's settings (VIDEO_SETTINGS: CRF 18, preset
        medium, 4:2:0, one thread, no B-frames, 25 frames of look-ahead, a keyframe each 240)
  webm  ffmpeg with libvpx-vp9 at kx98's settings (CRF 32, good, cpu-used 1, one thread, one
        tile, no frame-parallel mode, no frames held back, a keyframe each 240)
        Each on the frames kx98's video encodes, with their times (--png-dir's ffconcat), which
        the goal is against; and on kx98's GIF, whose delays in 1/100 s leave out frames
        shorter than that, for reference.
  gif   gifsicle -O3 on kx98's GIF
Bytes, wall time and peak RSS of each; for the videos also PSNR (dB, RGB) of every decoded
frame against the frame it encodes, so that the sizes compare at the same picture, and the
peer's bytes at kx98's PSNR, from its runs one CRF step either side. kx98's time is the whole command (the machine's run
included); the tools' is their conversion alone. Runs are interleaved so that both sides see
the same machine; medians, with min-max. The goals are printed beside the figures.

usage: formats_bench.py KX98 [--runs N] [--formats apng,webp,...]
  KX98  a Release build's kx98
"""
import argparse
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORMATS = ["gif", "apng", "webp", "mp4", "webm"]
# Every encoder setting kx98's video writer makes (frontend/record/video_writer.cpp), so that
# the sizes and memory compare like for like.
VIDEO_SETTINGS = {
    "mp4": ["-fps_mode", "passthrough", "-c:v", "libx264", "-crf", "18", "-preset", "medium",
            "-pix_fmt", "yuv420p", "-threads", "1", "-bf", "0", "-rc-lookahead", "25",
            "-g", "240"],
    "webm": ["-fps_mode", "passthrough", "-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0",
             "-deadline", "good", "-cpu-used", "1", "-threads", "1", "-row-mt", "1",
             "-tile-columns", "0", "-frame-parallel", "0", "-lag-in-frames", "0", "-g", "240",
             "-pix_fmt", "yuv420p"],
}
# (figure, goal as a ratio, what the goal says)
GOALS = {"size": (1.0, "<= 1.0x"), "time_apng": (0.1, "<= 0.1x"), "rss": (24, "<= 24 MiB")}


def measured(argv, cwd=None):
    """Wall seconds and peak RSS (MiB) of one command, which must succeed. The RSS comes from
    /usr/bin/time: the rusage of a child of this script counts, until its exec, this script's
    own pages (about 16 MiB), which would hide any figure below them."""
    t0 = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, cwd=cwd)
    err = p.stderr.read().decode()
    _, status, _ = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({p.returncode}): {err.strip()}")
    return wall, int(err.strip().splitlines()[-1]) / 1024


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        sys.exit("not installed: " + ", ".join(missing) + " (apngasm, webp, gifsicle, ffmpeg)")


def frame_dump(kx98, d, name):
    """kx98's frames of a format's run, with their delays in ms."""
    out = os.path.join(d, name)
    subprocess.run([kx98, "record", os.path.join(d, "dump-" + name), "--png-dir", out],
                   check=True, stderr=subprocess.DEVNULL)
    with open(os.path.join(out, "frames.json")) as f:
        frames = json.load(f)["frames"]
    return [(os.path.join(out, f["file"]), f["delay_ms"]) for f in frames]


def peers(d, gif, apng_frames, video_concat):
    """Each peer's command line and output, by format (two for webp)."""
    for path, delay in apng_frames:  # apngasm reads each frame's delay beside it
        with open(path[:-4] + ".txt", "w") as f:
            f.write(f"delay={delay}/1000\n")
    img2webp = ["img2webp", "-min_size", "-lossless"]
    for path, delay in apng_frames:
        img2webp += ["-d", str(delay), path]
    out = {
        "gif": [("gifsicle -O3", ["gifsicle", "-O3", gif, "-o", os.path.join(d, "peer.gif")],
                 os.path.join(d, "peer.gif"))],
        "apng": [("apngasm", ["apngasm", os.path.join(d, "peer.png")] +
                  [p for p, _ in apng_frames], os.path.join(d, "peer.png"))],
        "webp": [("img2webp -min_size", img2webp + ["-o", os.path.join(d, "peer.webp")],
                  os.path.join(d, "peer.webp")),
                 ("gif2webp -min_size", ["gif2webp", "-min_size", gif, "-o",
                                         os.path.join(d, "peer2.webp")],
                  os.path.join(d, "peer2.webp"))],
    }
    for fmt, settings in VIDEO_SETTINGS.items():
        same, from_gif = (os.path.join(d, "peer." + fmt), os.path.join(d, "peer-gif." + fmt))
        out[fmt] = [(f"ffmpeg {settings[3]}", ["ffmpeg", "-v", "error", "-y", "-f", "concat",
                                               "-i", video_concat, *settings, same], same),
                    (f"ffmpeg {settings[3]} on GIF", ["ffmpeg", "-v", "error", "-y", "-i", gif,
                                                      *settings, from_gif], from_gif)]
    return out


def psnr(video, frames):
    """PSNR of every decoded frame of the video against the PNG frame it encodes, in order."""
    listing = os.path.join(os.path.dirname(video), os.path.basename(video) + ".frames.txt")
    with open(listing, "w") as f:
        for path, _ in frames:
            f.write(f"file '{path}'\nduration 1\n")
    r = subprocess.run(["ffmpeg", "-v", "info", "-nostats", "-i", video, "-f", "concat", "-safe",
                        "0", "-i", listing, "-lavfi",
                        "[0:v]settb=1,setpts=N,format=rgb24[a];[1:v]settb=1,setpts=N,format=rgb24[b];[a][b]psnr",
                        "-f", "null", "-"], capture_output=True, text=True)
    m = re.search(r"PSNR r:\S+ g:\S+ b:\S+ average:(\S+)", r.stderr)
    return float(m.group(1)) if m else float("nan")


def bytes_at_psnr(argv, path, frames, target):
    """The peer's bytes at a PSNR, from its runs one CRF step either side of its own, by the
    log of the size linear in PSNR between the two points around it (or the nearest two)."""
    at = argv.index("-crf") + 1
    points = [(psnr(path, frames), os.path.getsize(path))]
    for step in (-1, 1):
        other = path + f".crf{step}" + os.path.splitext(path)[1]
        moved = argv[:at] + [str(int(argv[at]) + step)] + argv[at + 1:]
        subprocess.run(moved[:-1] + [other], check=True)
        points.append((psnr(other, frames), os.path.getsize(other)))
    points.sort()
    (p0, s0), (p1, s1) = next(((a, b) for a, b in zip(points, points[1:]) if target <= b[0]),
                              points[-2:])
    f = (target - p0) / (p1 - p0)
    return math.exp(math.log(s0) + f * (math.log(s1) - math.log(s0)))


def spread(values, scale=1000.0, fmt="{:.0f}"):
    v = [scale * x for x in values]
    return f"{fmt.format(statistics.median(v))} ({fmt.format(min(v))}-{fmt.format(max(v))})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kx98")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--formats", default=",".join(FORMATS))
    args = ap.parse_args()
    formats = args.formats.split(",")
    need("ffmpeg", "gifsicle", "apngasm", "img2webp", "gif2webp")
    with tempfile.TemporaryDirectory() as d:
        gif = os.path.join(d, "ours-source.gif")
        subprocess.run([args.kx98, "record", gif], check=True, stderr=subprocess.DEVNULL)
        apng_frames = frame_dump(args.kx98, d, "apng.png")
        gif_frames = frame_dump(args.kx98, d, "gif.gif")
        video_frames = frame_dump(args.kx98, d, "video.mp4")
        theirs = peers(d, gif, apng_frames, os.path.join(d, "video.mp4", "frames.ffconcat"))
        ours = {f: os.path.join(d, "ours." + ("png" if f == "apng" else f)) for f in formats}
        runs = {f: {"ours": []} for f in formats}
        for _ in range(args.runs):
            for f in formats:
                runs[f]["ours"].append(measured([args.kx98, "record", ours[f]]))
                for name, argv, _ in theirs[f]:
                    runs[f].setdefault(name, []).append(measured(argv, cwd=d))
        print(f"median (min-max) of {args.runs} interleaved runs; load before: "
              f"{os.getloadavg()[0]:.1f}")
        print(f"{'figure':40} {'kx98':>20} {'peer':>20} {'ratio':>7}  goal")
        for f in formats:
            t_ours = [t for t, _ in runs[f]["ours"]]
            rss_ours = [m for _, m in runs[f]["ours"]]
            for name, _, path in theirs[f]:
                t_peer = [t for t, _ in runs[f][name]]
                a, b = os.path.getsize(ours[f]), os.path.getsize(path)
                size_goal = "<= 1.0x" if f != "gif" else "<= 0.98x"
                if name.endswith("GIF"):
                    size_goal = "(other frames)"
                print(f"{f + ' bytes vs ' + name:40} {a:>20} {b:>20} {a / b:7.4f}  {size_goal}")
                time_goal = {"apng": "<= 0.1x", "gif": "<= 0.25x"}.get(f, "reasonable")
                print(f"{f + ' ms vs ' + name:40} {spread(t_ours):>20} {spread(t_peer):>20} "
                      f"{statistics.median(t_ours) / statistics.median(t_peer):7.3f}  {time_goal}")
                if f in VIDEO_SETTINGS:
                    # Each against the frames it encodes: kx98's own, the GIF's for ffmpeg.
                    p_ours = psnr(ours[f], video_frames)
                    p_peer = psnr(path, gif_frames if name.endswith("GIF") else video_frames)
                    print(f"{f + ' PSNR dB vs ' + name:40} {p_ours:20.2f} {p_peer:20.2f} "
                          f"{p_ours - p_peer:+7.2f}  >= +0 (same picture)")
                    if not name.endswith("GIF"):
                        argv = next(v for n, v, _ in theirs[f] if n == name)
                        b = bytes_at_psnr(argv, path, video_frames, p_ours)
                        print(f"{f + ' bytes at kx98 PSNR vs ' + name:40} {a:>20} {b:>20.0f} "
                              f"{a / b:7.4f}  <= 1.0x")
            rss_peer = [m for _, m in runs[f][theirs[f][0][0]]]
            rss_ratio = statistics.median(rss_ours) / statistics.median(rss_peer)
            print(f"{f + ' peak RSS MiB vs ' + theirs[f][0][0]:40} "
                  f"{spread(rss_ours, 1, '{:.1f}'):>20} {spread(rss_peer, 1, '{:.1f}'):>20} "
                  f"{rss_ratio:7.3f}  kx98 <= 24 MiB")
        print(f"load after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
