#!/usr/bin/env python3
"""Makes the gifts from their description (assets/gifts/gifts.json): for each gift an MP4 video
(alpha-packed ones carry the colour picture in the left half of each frame and its alpha mask in
the right half) and an animated WebP picture, and the catalogue with each video's size and SHA-256.

    make_gifts.py DESCRIPTION OUTDIR [--list LIST]

Writes OUTDIR/<id>.mp4, OUTDIR/<id>.webp and OUTDIR/catalog.json; LIST gets the pack entries
("G:<id>" and "J:GIFT_CATALOG", a tab and the file, one a line). The encoders run single-threaded
with bit-exact flags, so the same description gives the same bytes in every build tree and in the
stand-in server. Files whose inputs did not change are kept.
"""

import hashlib
import json
import os
import subprocess
import sys

SIDE = 240  # one half of a frame
FPS = 15
CATALOG_KEYS = ["id", "name", "nameEn", "price", "durationMs", "chroma", "alphaPacked"]
VERSION = "1"  # bump when the recipes below change

# The mask of each shape: 255 inside, 0 outside, a soft edge; T is the time in seconds.
SHAPES = {
    "sun": "hypot(X-W/2,Y-H/2)-(W*0.30+W*0.05*sin(T*4)+W*0.04*sin(atan2(Y-H/2,X-W/2)*8+T*3))",
    "ring": "abs(hypot(X-W/2,Y-H/2)-W*(0.28+0.06*sin(T*3)))-W*0.08",
    "wave": "abs(Y-H/2-H*0.18*sin(X/W*6.283+T*4))-H*(0.10+0.03*sin(T*2))",
    "heart": "pow(pow((X-W/2)/(W*0.3),2)+pow((H*0.45-Y)/(H*0.3),2)-1,3)*W*0.2-pow((X-W/2)/(W*0.3),2)*pow((H*0.45-Y)/(H*0.3),3)*W*0.2*(1+0.15*sin(T*6))",
    "star": "hypot(X-W/2,Y-H/2)-W*(0.22+0.10*cos(atan2(Y-H/2,X-W/2)*5+T*2))",
}


def mask_expr(shape):
    d = SHAPES[shape]
    return f"clip(128-({d})*24,0,255)"


def colour_expr(hue):
    # A glowing gradient around the gift's hue that moves with time.
    h = hue / 360.0 * 6.283
    r = f"clip(128+110*cos({h}+X/W*1.5+T*0.8)+40*sin(Y/H*3+T),0,255)"
    g = f"clip(128+110*cos({h}-2.09+X/W*1.5+T*0.8)+40*sin(Y/H*3+T),0,255)"
    b = f"clip(128+110*cos({h}+2.09+X/W*1.5+T*0.8)+40*sin(Y/H*3+T),0,255)"
    return r, g, b


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


BITEXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1", "-threads", "1"]


def make_video(gift, path):
    seconds = gift["durationMs"] / 1000.0
    r, g, b = colour_expr(gift["hue"])
    mask = mask_expr(gift["shape"])
    src = f"nullsrc=s={SIDE}x{SIDE}:r={FPS}:d={seconds}"
    if gift.get("alphaPacked"):
        graph = (f"{src},format=rgb24,geq=r='{r}':g='{g}':b='{b}',split[c][m0];"
                 f"[m0]format=gray,geq=lum='{mask}'[m];[c][m]hstack=inputs=2,format=yuv420p[v]")
    else:
        # A plain video: the shape in colour over a dark backdrop.
        graph = (f"{src},format=rgb24,geq=r='{r}*({mask})/255+16':g='{g}*({mask})/255+12':"
                 f"b='{b}*({mask})/255+24',format=yuv420p[v]")
    run(["ffmpeg", "-v", "error", "-y", "-filter_complex", graph, "-map", "[v]", "-c:v", "libx264",
         "-preset", "veryfast", "-crf", "30", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
         "-x264-params", "threads=1:sliced-threads=0", *BITEXACT, path])


def make_picture(gift, path):
    r, g, b = colour_expr(gift["hue"])
    mask = mask_expr(gift["shape"])
    graph = (f"nullsrc=s=96x96:r=8:d=2,format=rgba,geq=r='{r}':g='{g}':b='{b}':a='{mask}'[v]")
    run(["ffmpeg", "-v", "error", "-y", "-filter_complex", graph, "-map", "[v]", "-c:v", "libwebp_anim",
         "-lossless", "0", "-quality", "70", "-loop", "0", *BITEXACT, path])


def main(argv):
    list_file = None
    if len(argv) == 5 and argv[3] == "--list":
        list_file = argv[4]
    elif len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        gifts = json.load(f)
    out = argv[2]
    os.makedirs(out, exist_ok=True)
    catalog = []
    for gift in gifts:
        stamp = hashlib.sha256((VERSION + json.dumps(gift, sort_keys=True)).encode()).hexdigest()
        video = os.path.join(out, gift["id"] + ".mp4")
        picture = os.path.join(out, gift["id"] + ".webp")
        stamp_file = os.path.join(out, gift["id"] + ".stamp")
        fresh = os.path.isfile(video) and os.path.isfile(picture) and os.path.isfile(stamp_file)
        if not fresh or open(stamp_file).read() != stamp:
            # Two trees may build at once: each writes files of its own and moves them in place.
            tmp = f".{os.getpid()}.tmp"
            make_video(gift, video + tmp + ".mp4")
            make_picture(gift, picture + tmp + ".webp")
            os.replace(video + tmp + ".mp4", video)
            os.replace(picture + tmp + ".webp", picture)
            with open(stamp_file + tmp, "w") as s:
                s.write(stamp)
            os.replace(stamp_file + tmp, stamp_file)
        data = open(video, "rb").read()
        entry = {k: gift[k] for k in CATALOG_KEYS if k in gift}
        entry["sha256"] = hashlib.sha256(data).hexdigest()
        entry["bytes"] = len(data)
        catalog.append(entry)
    text = json.dumps(catalog, ensure_ascii=False, separators=(",", ":")).encode()
    catalog_file = os.path.join(out, "catalog.json")
    tmp = catalog_file + f".{os.getpid()}.tmp"
    with open(tmp, "wb") as f:
        f.write(text)
    os.replace(tmp, catalog_file)
    if list_file:
        lines = [f"G:{g['id']}\t{os.path.abspath(os.path.join(out, g['id'] + '.webp'))}" for g in gifts]
        lines.append(f"J:GIFT_CATALOG\t{os.path.abspath(catalog_file)}")
        with open(list_file, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
