"""Sounds (W: entries) rendered with sox from a small recipe.

A recipe names parts, each made by sox from silence with the given effects (synth and the rest),
and says how to put them together:

    rate 22050                      sample rate of the WAV (16-bit mono); 22050 when absent
    part hi = synth 0.3 pluck E5 fade 0 0.3 0.25
    part lo = synth 0.4 pluck B4 fade 0 0.4 0.3 pad 0.1
    mix hi lo                       or: concat hi lo
    final = reverb 20 gain -n -4    effects on the result (optional)

sox runs in repeatable mode, so noise and dither come out the same on every build.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile

from errors import AssetError

NAME = re.compile(r"^[a-z][a-z0-9_]*$")


def parse(path):
    rate, parts, combine, final = 22050, {}, None, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            where = f"{path}:{number}"
            word, _, rest = line.partition(" ")
            rest = rest.strip()
            if word == "rate":
                rate = int(rest)
            elif word == "part":
                name, eq, effects = rest.partition("=")
                name = name.strip()
                if not eq or not NAME.match(name):
                    raise AssetError(f"{where}: expected 'part NAME = effects'")
                if name in parts:
                    raise AssetError(f"{where}: part {name} given twice")
                parts[name] = shlex.split(effects)
            elif word in ("mix", "concat"):
                names = rest.split()
                unknown = [n for n in names if n not in parts]
                if unknown or not names:
                    raise AssetError(f"{where}: unknown parts {' '.join(unknown)}")
                combine = (word, names)
            elif word.startswith("final"):
                _, eq, effects = line.partition("=")
                final = shlex.split(effects)
            else:
                raise AssetError(f"{where}: unknown line {word!r}")
    if not parts:
        raise AssetError(f"{path}: no parts")
    if combine is None:
        if len(parts) != 1:
            raise AssetError(f"{path}: several parts need 'mix' or 'concat'")
        combine = ("concat", list(parts))
    return rate, parts, combine, final


def sox(args):
    exe = shutil.which("sox")
    if not exe:
        raise AssetError("sox is missing: run tools/setup.sh")
    r = subprocess.run([exe, "-R", "-V1"] + args, capture_output=True, text=True)
    if r.returncode != 0:
        raise AssetError(f"sox {' '.join(args)}: {r.stderr.strip()}")


def render(path):
    rate, parts, (how, names), final = parse(path)
    fmt = ["-r", str(rate), "-b", "16", "-c", "1"]
    with tempfile.TemporaryDirectory() as tmp:
        files = {}
        for name, effects in parts.items():
            files[name] = os.path.join(tmp, f"{name}.wav")
            sox(["-n"] + fmt + [files[name]] + effects)
        out = os.path.join(tmp, "out.wav")
        inputs = [files[n] for n in names]
        combine = ["-m"] + inputs if how == "mix" and len(inputs) > 1 else inputs
        sox(combine + fmt + [out] + final)
        with open(out, "rb") as f:
            data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssetError(f"{path}: sox did not write a WAV file")
    return data
