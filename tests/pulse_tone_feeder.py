#!/usr/bin/env python3
"""Feeds a PulseAudio pipe source (48 kHz mono s16le) in real time, 20 ms at a time, until stdin
closes. Silence at first; the lines "tone HZ AMPLITUDE" and "silence" on stdin switch what is
written. Prints "onset EPOCH_MS HZ" when the first block of a tone has been written."""
import math
import os
import select
import struct
import sys
import time

BLOCK = 960
out = open(sys.argv[1], "wb", buffering=0)
hz, amplitude, n = 0.0, 0.0, 0
pending = ""
deadline = time.monotonic()
while True:
    timeout = max(0.0, deadline - time.monotonic())
    ready, _, _ = select.select([sys.stdin], [], [], timeout)
    if ready:
        chunk = os.read(sys.stdin.fileno(), 4096).decode()
        if not chunk:
            break
        pending += chunk
        while "\n" in pending:
            line, pending = pending.split("\n", 1)
            words = line.split()
            if words[:1] == ["tone"] and len(words) == 3:
                hz, amplitude, n = float(words[1]), float(words[2]), 0
            elif words[:1] == ["silence"]:
                hz, amplitude = 0.0, 0.0
        continue
    step = 2 * math.pi * hz / 48000
    samples = [int(amplitude * math.sin(step * (n + i))) for i in range(BLOCK)]
    try:
        out.write(struct.pack("<%dh" % BLOCK, *samples))
    except BrokenPipeError:  # the daemon ended first
        break
    if amplitude and n == 0:
        print("onset %.1f %g" % (time.time() * 1000, hz), flush=True)
    n += BLOCK
    deadline += 0.02
    if deadline < time.monotonic() - 0.2:  # stalled: start again from now rather than burst
        deadline = time.monotonic()
