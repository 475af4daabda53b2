"""The emoji pictures P:E<code>, drawn from the Noto Color Emoji font (Debian fonts-noto-color-emoji).

Static emoji become PNGs at their display size; animated ones become looping GIFs whose frames move
the glyph (pulse, bounce, shake, ...). GIF has one-bit transparency, so edge pixels are blended over
the light chat background before they are cut out.
"""

import math
import os

from errors import AssetError

STRIKE = 109  # the colour font's only bitmap size
FRAMES = 16
FRAME_MS = 70
MATTE = (255, 255, 255)


def _imports():
    try:
        from PIL import Image, ImageChops, ImageDraw, ImageFont
    except ImportError as e:
        raise AssetError("python3-pil is missing: run tools/setup.sh") from e
    return Image, ImageChops, ImageDraw, ImageFont


def read_table(path):
    rows = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != 5:
                raise AssetError(f"{path}:{number}: expected code, code points, size, animation, name")
            code, points, size, anim, _ = parts
            if code in seen:
                raise AssetError(f"{path}:{number}: emoji {code} given twice")
            seen.add(code)
            text = "".join(chr(int(p, 16)) for p in points.split())
            rows.append((int(code), text, int(size), anim))
    return rows


def animation_frames(anim):
    """The animation's name and frame count: "shine" has FRAMES frames, "shine:12" twelve."""
    name, sep, count = anim.partition(":")
    if not sep:
        return name, FRAMES
    if not count.isdigit() or not 1 <= int(count) <= 64:
        raise AssetError(f"emoji animation {anim!r}: the frame count must be 1 to 64")
    return name, int(count)


def glyph(font, text):
    """The glyph as an RGBA image cropped to its pixels, on a square canvas with room to move."""
    Image, _, ImageDraw, _ = _imports()
    canvas = Image.new("RGBA", (STRIKE * 2, STRIKE * 2), (0, 0, 0, 0))
    ImageDraw.Draw(canvas).text((STRIKE // 2, STRIKE // 2), text, font=font, embedded_color=True)
    box = canvas.getbbox()
    if not box:
        raise AssetError(f"the emoji font has no picture for {' '.join(f'U+{ord(c):04X}' for c in text)}")
    g = canvas.crop(box)
    side = max(g.size)
    square = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    square.paste(g, ((side - g.width) // 2, (side - g.height) // 2))
    return square


def fit(img, size, margin):
    """Scales a square RGBA image into size x size with a transparent margin (premultiplied)."""
    Image = _imports()[0]
    inner = size - 2 * margin
    scaled = img.convert("RGBa").resize((inner, inner), Image.LANCZOS).convert("RGBA")
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    out.paste(scaled, (margin, margin))
    return out


def transform(base, anim, t):
    """One frame of an animation at phase t in [0, 1): an RGBA image of the base's size."""
    Image, ImageChops, ImageDraw, _ = _imports()
    side = base.width
    canvas = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    s = math.sin(2 * math.pi * t)

    def place(img, dx=0.0, dy=0.0):
        canvas.alpha_composite(img, (int(round((side - img.width) / 2 + dx)), int(round((side - img.height) / 2 + dy))))

    def scaled(fx, fy):
        w, h = max(1, int(side * fx)), max(1, int(side * fy))
        return base.convert("RGBa").resize((w, h), Image.LANCZOS).convert("RGBA")

    def rotated(deg, pivot=None):
        return base.rotate(deg, resample=Image.BICUBIC, center=pivot)

    inner = 0.82  # room for the glyph to grow and move
    if anim == "pulse":
        # Two quick beats, then rest.
        beat = max(0.0, math.sin(2 * math.pi * t * 2)) if t < 0.5 else 0.0
        f = inner * (1 + 0.16 * beat)
        place(scaled(f, f))
    elif anim == "bounce":
        h = abs(math.sin(math.pi * t))
        squash = 1 - 0.10 * (1 - h) ** 6
        img = scaled(inner / squash ** 0.5, inner * squash)
        place(img, 0, side * 0.09 - side * 0.18 * h + side * (inner - inner * squash) / 2)
    elif anim == "shake":
        place(scaled(inner, inner).rotate(14 * s, resample=Image.BICUBIC))
    elif anim == "rock":
        place(scaled(inner, inner).rotate(22 * s, resample=Image.BICUBIC))
    elif anim == "wave":
        img = scaled(inner, inner)
        place(img.rotate(18 * s, resample=Image.BICUBIC, center=(img.width * 0.75, img.height * 0.9)))
    elif anim == "sway":
        img = scaled(inner, inner)
        place(img.rotate(9 * s, resample=Image.BICUBIC, center=(img.width * 0.5, img.height)))
    elif anim == "float":
        place(scaled(inner, inner), 0, side * 0.06 * s)
    elif anim == "spin":
        place(scaled(inner, inner).rotate(-360 * t, resample=Image.BICUBIC))
    elif anim == "flap":
        fx = inner * (0.62 + 0.38 * abs(math.cos(2 * math.pi * t)))
        place(scaled(fx, inner))
    elif anim == "flicker":
        fy = inner * (1 + 0.06 * math.sin(4 * math.pi * t) + 0.03 * math.sin(6 * math.pi * t + 1))
        place(scaled(inner, fy), 0, -(fy - inner) * side / 2)
    elif anim == "shine":
        img = scaled(inner, inner)
        band = Image.new("L", img.size, 0)
        d = ImageDraw.Draw(band)
        # The glint crosses the glyph in every frame (from the top left to the foot), so no two
        # frames are alike and none is dropped from the GIF.
        x = img.width * (0.16 + 0.9 * t)
        d.polygon([(x, 0), (x + img.width * 0.28, 0), (x + img.width * 0.28 - img.height * 0.5, img.height),
                   (x - img.height * 0.5, img.height)], fill=150)
        light = Image.new("RGBA", img.size, (255, 255, 255, 0))
        light.putalpha(ImageChops.multiply(band, img.getchannel("A")))
        img = img.copy()
        img.alpha_composite(light)
        place(img)
    else:
        raise AssetError(f"unknown emoji animation {anim!r}")
    return canvas


def gif_frame(rgba):
    """An RGBA frame as a palette image with index 255 transparent, edges matted over MATTE."""
    Image = _imports()[0]
    matte = Image.new("RGBA", rgba.size, MATTE + (255,))
    matte.alpha_composite(rgba)
    opaque = rgba.getchannel("A").point(lambda a: 255 if a >= 112 else 0)
    pal = matte.convert("RGB").quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    pixels = pal.load()
    mask = opaque.load()
    for y in range(rgba.height):
        for x in range(rgba.width):
            if not mask[x, y]:
                pixels[x, y] = 255
    palette = pal.getpalette()[:255 * 3]
    palette += [0] * (255 * 3 - len(palette)) + list(MATTE)
    pal.putpalette(palette)
    return pal


def render(font, code, text, size, anim, outdir):
    base = glyph(font, text)
    if anim == "static":
        path = os.path.join(outdir, f"E{code}.png")
        fit(base, size, max(1, size // 26)).save(path + ".tmp", format="PNG", optimize=True)
    else:
        path = os.path.join(outdir, f"E{code}.gif")
        name, count = animation_frames(anim)
        frames = [gif_frame(fit(transform(base, name, i / count), size, 0)) for i in range(count)]
        # Fewer frames keep the loop's length: each one shows longer.
        frames[0].save(path + ".tmp", format="GIF", save_all=True, append_images=frames[1:],
                       duration=FRAME_MS * FRAMES // count, loop=0, transparency=255, disposal=2, optimize=False)
        # The GIF writer merges equal neighbouring frames (a rest in the default animations); a
        # count the table gives is promised exactly.
        if ":" in anim:
            Image = _imports()[0]
            with Image.open(path + ".tmp") as written:
                if getattr(written, "n_frames", 1) != count:
                    raise AssetError(f"emoji {code}: {written.n_frames} distinct frames of {count} ({anim})")
    os.replace(path + ".tmp", path)
    return path


def render_all(table, outdir, list_path, font_path):
    ImageFont = _imports()[3]
    if not os.path.isfile(font_path):
        raise AssetError(f"{font_path} is missing: install fonts-noto-color-emoji (tools/setup.sh)")
    font = ImageFont.truetype(font_path, STRIKE)
    os.makedirs(outdir, exist_ok=True)
    lines = []
    for code, text, size, anim in read_table(table):
        path = render(font, code, text, size, anim, outdir)
        lines.append(f"P:E{code}\t{os.path.relpath(path, os.path.dirname(os.path.abspath(list_path)))}\n")
    tmp = list_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.writelines(lines)
    os.replace(tmp, list_path)
