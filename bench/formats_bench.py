#!/usr/bin/python3
"""kx98 record in each format against the best single-purpose tool for that format, as ratios
of medians in one run:
  apng  apngasm on the frames and delays of kx98's own APNG run (--png-dir)
  webp  img2webp -min_size on those frames and delays; gif2webp -min_size on kx98's GIF
  mp4   ffmpeg with libx264 on kx98's GIF at kx98's settings (CRF 18, preset medium, 4:2:0)
  webm  ffmpeg with libvpx-vp9 on kx98's GIF at kx98's settings (CRF 32, good, cpu-used 1)
  gif   gifsicle -O3 on kx98's GIF
Bytes, wall time and peak RSS of each; for the videos also PSNR (dB, RGB) of every decoded
frame against the frame it encodes (kx98's frames for kx98, the GIF's for ffmpeg), so that the
sizes compare at the same picture. kx98's time is the whole command (the machine's run
included); the tools' is their conversion alone. Runs are interleaved so that both sides see
the same machine; medians, with min-max. The goals are printed beside the figures.

usage: formats_bench.py KX98 [--runs N] [--formats apng,webp,...]
  KX98  a Release build's kx98
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORMATS = ["gif", "apng", "webp", "mp4", "webm"]
VIDEO_SETTINGS = {
    "mp4": ["-fps_mode", "passthrough", "-c:v", "libx264", "-crf", "18", "-preset", "medium", "-pix_fmt", "yuv420p"],
    "webm": ["-fps_mode", "passthrough", "-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "good",
             "-cpu-used", "1", "-row-mt", "1", "-pix_fmt", "yuv420p"],
}
# (figure, goal as a ratio, what the goal says)
GOALS = {"size": (1.0, "<= 1.0x"), "time_apng": (0.1, "<= 0.1x"), "rss": (24, "<= 24 MiB")}


def measured(argv, cwd=None):
    """Wall seconds and peak RSS (MiB) of one command, which must succeed."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    err = p.stderr.read().decode()
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({p.returncode}): {err.strip()}")
    return wall, usage.ru_maxrss / 1024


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


def peers(d, gif, apng_frames, gif_frames):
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
        path = os.path.join(d, "peer." + fmt)
        out[fmt] = [(f"ffmpeg {settings[3]}", ["ffmpeg", "-v", "error", "-y", "-i", gif,
                                               *settings, path], path)]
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
        theirs = peers(d, gif, apng_frames, gif_frames)
        ours = {f: os.path.join(d, "ours." + ("png" if f == "apng" else f)) for f in formats}
        runs = {f: {"ours": []} for f in formats}
        for _ in range(args.runs):
            for f in formats:
                runs[f]["ours"].append(measured([args.kx98, "record", ours[f]]))
                for name, argv, _ in theirs[f]:
                    runs[f].setdefault(name, []).append(measured(argv, cwd=d))
        print(f"median (min-max) of {args.runs} interleaved runs; load before: "
              f"{os.getloadavg()[0]:.1f}")
        print(f"{'figure':34} {'kx98':>20} {'peer':>20} {'ratio':>7}  goal")
        for f in formats:
            t_ours = [t for t, _ in runs[f]["ours"]]
            rss_ours = [m for _, m in runs[f]["ours"]]
            for name, _, path in theirs[f]:
                t_peer = [t for t, _ in runs[f][name]]
                a, b = os.path.getsize(ours[f]), os.path.getsize(path)
                size_goal = "<= 1.0x" if f != "gif" else "<= 0.98x"
                print(f"{f + ' bytes vs ' + name:34} {a:>20} {b:>20} {a / b:7.4f}  {size_goal}")
                time_goal = {"apng": "<= 0.1x", "gif": "<= 0.25x"}.get(f, "reasonable")
                print(f"{f + ' ms vs ' + name:34} {spread(t_ours):>20} {spread(t_peer):>20} "
                      f"{statistics.median(t_ours) / statistics.median(t_peer):7.3f}  {time_goal}")
                if f in VIDEO_SETTINGS:
                    p_ours = psnr(ours[f], apng_frames)
                    p_peer = psnr(path, gif_frames)
                    print(f"{f + ' PSNR dB vs ' + name:34} {p_ours:20.2f} {p_peer:20.2f} "
                          f"{p_ours - p_peer:+7.2f}  >= +0 (same picture)")
            rss_peer = [m for _, m in runs[f][theirs[f][0][0]]]
            print(f"{f + ' peak RSS MiB':34} {spread(rss_ours, 1, '{:.1f}'):>20} "
                  f"{spread(rss_peer, 1, '{:.1f}'):>20} {'':7}  <= 24 MiB")
        print(f"load after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
