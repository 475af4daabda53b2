#!/usr/bin/env python3
"""Writes the 100 name-background pictures r1.svg .. r100.svg: soft two-colour gradients with one of
ten light patterns (dots, stripes, waves, stars, ...), varied by hue so that no two are alike. Run
again after changing the patterns; the pack renders the SVGs at build time."""
import colorsys
import math
import os

W, H = 240, 40


def rgb(h, s, v):
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, s, v)
    return '#%02x%02x%02x' % (round(r * 255), round(g * 255), round(b * 255))


def pattern(kind, light):
    p = []
    if kind == 0:  # dots
        for x in range(6, W, 14):
            for y in (8, 22, 36):
                p.append(f'<circle cx="{x + (y % 14)}" cy="{y}" r="2" fill="{light}" opacity=".35"/>')
    elif kind == 1:  # diagonal stripes
        for x in range(-40, W, 16):
            p.append(f'<path d="M{x} {H} L{x + 40} 0" stroke="{light}" stroke-width="5" opacity=".22"/>')
    elif kind == 2:  # waves
        for k, y0 in enumerate((12, 26)):
            d = 'M0 %d ' % y0 + ' '.join('L%d %.1f' % (x, y0 + 4 * math.sin((x + k * 20) / 12)) for x in range(0, W + 1, 6))
            p.append(f'<path d="{d}" fill="none" stroke="{light}" stroke-width="2" opacity=".4"/>')
    elif kind == 3:  # stars
        for i, x in enumerate(range(14, W, 30)):
            y = 12 if i % 2 else 28
            pts = ' '.join('%.1f,%.1f' % (x + (5 if j % 2 == 0 else 2) * math.sin(j * math.pi / 5),
                                          y - (5 if j % 2 == 0 else 2) * math.cos(j * math.pi / 5)) for j in range(10))
            p.append(f'<polygon points="{pts}" fill="{light}" opacity=".5"/>')
    elif kind == 4:  # bubbles
        for i, x in enumerate(range(10, W, 22)):
            p.append(f'<circle cx="{x}" cy="{10 + (i * 7) % 24}" r="{3 + i % 4}" fill="none" stroke="{light}" opacity=".45"/>')
    elif kind == 5:  # hearts
        for i, x in enumerate(range(16, W, 34)):
            y = 14 if i % 2 else 24
            p.append(f'<path d="M{x} {y + 6} l-6 -6 a3.5 3.5 0 0 1 6 -4 a3.5 3.5 0 0 1 6 4 z" fill="{light}" opacity=".4"/>')
    elif kind == 6:  # glow band
        p.append(f'<ellipse cx="{W / 2}" cy="{H / 2}" rx="{W / 2.2}" ry="{H / 3}" fill="{light}" opacity=".25"/>')
    elif kind == 7:  # chevrons
        for x in range(0, W, 18):
            p.append(f'<path d="M{x} 10 l8 10 l-8 10" fill="none" stroke="{light}" stroke-width="3" opacity=".25"/>')
    elif kind == 8:  # sparkles
        for i, x in enumerate(range(8, W, 17)):
            y = 6 + (i * 11) % 28
            p.append(f'<path d="M{x} {y - 4} L{x + 1} {y - 1} L{x + 4} {y} L{x + 1} {y + 1} L{x} {y + 4} L{x - 1} {y + 1} L{x - 4} {y} L{x - 1} {y - 1} z" fill="{light}" opacity=".6"/>')
    else:  # grid
        for x in range(0, W, 12):
            p.append(f'<path d="M{x} 0 V{H}" stroke="{light}" opacity=".15"/>')
        for y in range(0, H, 12):
            p.append(f'<path d="M0 {y} H{W}" stroke="{light}" opacity=".15"/>')
    return '\n  '.join(p)


def picture(n):
    kind = (n - 1) % 10
    hue = ((n - 1) // 10) / 10 + kind * 0.037
    a = rgb(hue, 0.55, 0.95)
    b = rgb(hue + 0.08, 0.75, 0.70)
    light = rgb(hue, 0.15, 1.0)
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
  <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{a}"/><stop offset="1" stop-color="{b}"/></linearGradient></defs>
  <rect width="{W}" height="{H}" rx="8" fill="url(#g)" opacity=".92"/>
  {pattern(kind, light)}
</svg>
'''


here = os.path.dirname(os.path.abspath(__file__))
for n in range(1, 101):
    with open(os.path.join(here, f'r{n}.svg'), 'w') as f:
        f.write(picture(n))
