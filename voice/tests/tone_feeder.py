#!/usr/bin/env python3
"""Writes a sine tone as 48 kHz mono s16le into a file (a PulseAudio pipe source) in real time,
20 ms at a time, until killed."""
import math
import struct
import sys
import time

path, hz, amplitude = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
block = 960
step = 2 * math.pi * hz / 48000
n = 0
with open(path, "wb", buffering=0) as out:
    deadline = time.monotonic()
    while True:
        samples = [int(amplitude * math.sin(step * (n + i))) for i in range(block)]
        n += block
        out.write(struct.pack("<%dh" % block, *samples))
        deadline += 0.02
        delay = deadline - time.monotonic()
        if delay > 0:
            time.sleep(delay)
