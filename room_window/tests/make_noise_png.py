#!/usr/bin/env python3
"""Writes a WIDTH x HEIGHT RGB PNG of deterministic noise over a colour ramp, each row pair alike:
its JPEG stays large while the PNG (every second row a zero "up" row) stays small enough to read.
Usage: make_noise_png.py OUT WIDTH HEIGHT"""
import random
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(7)
    rows = bytearray()
    for y in range(height):
        if y % 2:
            rows += b"\x02" + bytes(width * 3)  # filter "up": the row above again
            continue
        rows.append(0)
        noise = rng.randbytes(width * 3)
        for x in range(width):
            n = noise[3 * x : 3 * x + 3]
            rows += bytes(((x * 223 // width + (n[0] & 31)), (y * 223 // height + (n[1] & 31)), 112 + (n[2] & 31)))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) +
                chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
