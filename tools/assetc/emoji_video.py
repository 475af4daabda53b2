"""The emoji videos A:E<code> and their frame indices A:D<code>.

Each video is a looping VP9 WebM of 112 x 112 frames with alpha (the colour stream in the blocks,
the alpha stream, whose luma is the alpha channel, in their block additions), encoded by ffmpeg
(libvpx) from frames of the emoji font's glyph moved by one of emoji.py's animations. The index
gives the time and the byte range of both streams' frames inside the file, so the program decodes
frames without reading the container:

    u32 version (1), u32 loop duration ms, u32 row count, then per row six u32:
    time ms, colour offset, colour size, alpha offset, alpha size, key-frame flag (all little-endian)
"""

import os
import struct
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

import emoji
from errors import AssetError

SIDE = 112
FRAMES = 16
FRAME_MS = 70

SEGMENT, CLUSTER, TIMECODE = 0x18538067, 0x1F43B675, 0xE7
SIMPLE_BLOCK, BLOCK_GROUP, BLOCK = 0xA3, 0xA0, 0xA1
BLOCK_ADDITIONS, BLOCK_MORE, BLOCK_ADD_ID, BLOCK_ADDITIONAL = 0x75A1, 0xA6, 0xEE, 0xA5


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2 or not parts[0].isdigit() or not 1 <= int(parts[0]) <= 192:
                raise AssetError(f"{path}:{number}: expected a code of 1 to 192 and an animation")
            rows.append((int(parts[0]), parts[1]))
    return rows


def _vint(data, pos, is_id):
    first = data[pos]
    length = 1
    mask = 0x80
    while length <= 8 and not first & mask:
        mask >>= 1
        length += 1
    if length > 8 or pos + length > len(data):
        raise AssetError("bad EBML number in an emoji video")
    value = first if is_id else first & (mask - 1)
    for b in data[pos + 1:pos + length]:
        value = (value << 8) | b
    if not is_id and value == (1 << (7 * length)) - 1:
        value = None  # unknown size
    return value, pos + length


def _elements(data, start, end):
    pos = start
    while pos < end:
        eid, pos = _vint(data, pos, True)
        size, pos = _vint(data, pos, False)
        stop = end if size is None else pos + size
        yield eid, pos, min(stop, end)
        pos = stop


def _block_frame(data, start, end):
    """The frame bytes of a (Simple)Block: after the track number, timecode and flags."""
    _, pos = _vint(data, start, False)
    timecode = struct.unpack(">h", data[pos:pos + 2])[0]
    return timecode, pos + 3, end


def _vp9_key(data, offset):
    b = data[offset]
    return (b >> 6) == 2 and not (b >> 3) & 1 and not (b >> 2) & 1


def frame_index(data):
    """Rows (time, colour offset, size, alpha offset, size, key) of every frame of the file."""
    rows = []
    for eid, s, e in _elements(data, 0, len(data)):
        if eid != SEGMENT:
            continue
        for cid, cs, ce in _elements(data, s, e):
            if cid != CLUSTER:
                continue
            base = 0
            for bid, bs, be in _elements(data, cs, ce):
                if bid == TIMECODE:
                    base = int.from_bytes(data[bs:be], "big")
                elif bid == BLOCK_GROUP:
                    colour = alpha = None
                    for gid, gs, ge in _elements(data, bs, be):
                        if gid == BLOCK:
                            colour = _block_frame(data, gs, ge)
                        elif gid == BLOCK_ADDITIONS:
                            for mid, ms, me in _elements(data, gs, ge):
                                if mid != BLOCK_MORE:
                                    continue
                                for aid, as_, ae in _elements(data, ms, me):
                                    if aid == BLOCK_ADDITIONAL:
                                        alpha = (as_, ae)
                    if not colour or not alpha:
                        raise AssetError("an emoji video frame has no alpha")
                    t, co, ce_ = colour
                    key = _vp9_key(data, co) and _vp9_key(data, alpha[0])
                    rows.append((base + t, co, ce_ - co, alpha[0], alpha[1] - alpha[0], 1 if key else 0))
                elif bid == SIMPLE_BLOCK:
                    raise AssetError("an emoji video frame has no alpha")
    return rows


def encode(frames, path):
    """A WebM of RGBA frames (112 x 112) through ffmpeg's VP9 encoder with alpha."""
    raw = b"".join(f.tobytes() for f in frames)
    cmd = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
           "-s", f"{SIDE}x{SIDE}", "-framerate", f"1000/{FRAME_MS}", "-i", "-",
           "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "32", "-deadline", "good",
           "-cpu-used", "4", "-g", "1000", "-auto-alt-ref", "0", "-lag-in-frames", "0", "-threads", "1",
           "-row-mt", "0", "-an", "-f", "webm", path]
    try:
        subprocess.run(cmd, input=raw, check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        raise AssetError(f"ffmpeg could not encode {path}: {e}") from e


def frames_of(font, text, anim):
    base = emoji.glyph(font, text)
    return [emoji.fit(emoji.transform(base, anim, i / FRAMES), SIDE, 0) for i in range(FRAMES)]


def write_video(code, frames, outdir):
    webm = os.path.join(outdir, f"E{code}.webm")
    with tempfile.NamedTemporaryFile(dir=outdir, suffix=".webm", delete=False) as tmp:
        pass
    try:
        encode(frames, tmp.name)
        with open(tmp.name, "rb") as f:
            data = f.read()
        rows = frame_index(data)
        loop = FRAMES * FRAME_MS
        if len(rows) != FRAMES or rows[0][0] != 0 or not rows[0][5] or rows[-1][0] >= loop:
            raise AssetError(f"emoji video {code}: unexpected frames {[r[0] for r in rows]}")
        os.replace(tmp.name, webm)
    finally:
        if os.path.exists(tmp.name):
            os.unlink(tmp.name)
    index = os.path.join(outdir, f"D{code}.idx")
    with open(index + ".tmp", "wb") as f:
        f.write(struct.pack("<III", 1, loop, len(rows)))
        for r in rows:
            f.write(struct.pack("<IIIIII", *r))
    os.replace(index + ".tmp", index)
    return webm, index


def render_all(table, outdir, list_path, font_path, glyph_table=None):
    ImageFont = emoji._imports()[3]
    if not os.path.isfile(font_path):
        raise AssetError(f"{font_path} is missing: install fonts-noto-color-emoji (tools/setup.sh)")
    font = ImageFont.truetype(font_path, emoji.STRIKE)
    os.makedirs(outdir, exist_ok=True)
    glyphs = {code: text for code, text, _, _ in emoji.read_table(glyph_table or os.path.join(os.path.dirname(table), "emoji.tsv"))}
    jobs = []
    for code, anim in read_table(table):
        if code not in glyphs:
            raise AssetError(f"{table}: emoji {code} is not in emoji.tsv")
        jobs.append((code, frames_of(font, glyphs[code], anim)))  # the font is drawn from one thread
    with ThreadPoolExecutor(max_workers=4) as pool:
        done = list(pool.map(lambda j: (j[0],) + write_video(j[0], j[1], outdir), jobs))
    here = os.path.dirname(os.path.abspath(list_path))
    lines = []
    for code, webm, index in done:
        lines.append(f"A:E{code}\t{os.path.relpath(webm, here)}\n")
        lines.append(f"A:D{code}\t{os.path.relpath(index, here)}\n")
    with open(list_path + ".tmp", "w", encoding="utf-8") as f:
        f.writelines(lines)
    os.replace(list_path + ".tmp", list_path)
