"""Writes a 1600 x 1200 photo-like JPEG of 1 MiB (within 2 %) for the chat picture benchmark:
a colour gradient with grain, the grain's strength searched until the file has the size."""

import io
import random
import sys

from PIL import Image, ImageChops

TARGET = 1 << 20
W, H = 1600, 1200


def encode(strength):
    rnd = random.Random(7)
    base = Image.linear_gradient("L").resize((W, H)).convert("RGB")
    base = Image.merge("RGB", (base.getchannel(0), base.getchannel(0).rotate(90, expand=False).resize((W, H)),
                               Image.new("L", (W, H), 140)))
    grain = Image.frombytes("L", (W, H), bytes(rnd.getrandbits(8) for _ in range(W * H))).convert("RGB")
    img = ImageChops.blend(base, grain, strength)
    out = io.BytesIO()
    img.save(out, format="JPEG", quality=85)
    return out.getvalue()


def main(path):
    lo, hi = 0.0, 1.0
    best = encode(hi)
    for _ in range(14):
        mid = (lo + hi) / 2
        data = encode(mid)
        if len(data) < TARGET:
            lo = mid
        else:
            hi, best = mid, data
        if abs(len(data) - TARGET) <= TARGET // 50:
            best = data
            break
    with open(path, "wb") as f:
        f.write(best)
    print(f"{path}: {len(best)} bytes")


if __name__ == "__main__":
    main(sys.argv[1])
