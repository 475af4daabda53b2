#!/usr/bin/env python3
"""A 40 x 30 RGB PNG of a colour ramp, for the private chat tests. Usage: make_test_png.py OUT"""
import struct
import sys
import zlib

w, h = 40, 30
raw = b''.join(b'\0' + b''.join(bytes((x * 6 % 256, y * 8 % 256, 128)) for x in range(w)) for y in range(h))


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
    chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
with open(sys.argv[1], 'wb') as f:
    f.write(png)
