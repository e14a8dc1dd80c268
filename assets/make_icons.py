#!/usr/bin/env python3
"""Draws the program's icon from the logo (assets/make_logo.py): the same
hexagon, square and centred, at the sizes of the desktop's icon themes, as
a scalable SVG of the same shapes, and as a Windows .ico holding the sizes.

Writes assets/icons/quorvil-<N>.png (N = 16, 24, 32, 48, 64, 128, 256),
assets/icons/quorvil.svg and assets/icons/quorvil.ico.

Usage: python3 assets/make_icons.py
"""
import os
import struct
import zlib

import make_logo as logo

SIZES = (16, 24, 32, 48, 64, 128, 256)
SIDE = logo.WIDTH  # the square the logo sits in, in the logo's units
TOP = (SIDE - logo.HEIGHT) / 2


def render(size):
    samples = 6 if size <= 48 else 4 if size <= 128 else 3
    scale = SIDE / size
    return logo.render(size, size, samples, lambda x, y: (x * scale, y * scale - TOP))


def png(size, rows):
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    srgb = struct.pack(">B", 0)  # perceptual
    return (b"\x89PNG\r\n\x1a\n" + logo.chunk(b"IHDR", ihdr) + logo.chunk(b"sRGB", srgb)
            + logo.chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + logo.chunk(b"IEND", b""))


def ico(images):
    """An icon file whose entries are PNG images (Windows Vista and later)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


# The rim's colour runs along (0.72, 0.69) from (8, 2): yellow there, green
# where the projection reaches 0.72 * 97 + 0.69 * 88 (as make_logo.rim_colour).
_REACH = (0.72 * 97 + 0.69 * 88) / (0.72 * 0.72 + 0.69 * 0.69)
RIM_END = (8 + 0.72 * _REACH, 2 + 0.69 * _REACH)


def points(poly, dx=0.0, dy=0.0):
    return " ".join(f"{x + dx:.3f},{y + dy:.3f}" for x, y in poly)


def svg():
    shade = points(logo.SHADE)
    outer = points(logo.OUTER)
    inner = points(logo.INNER)
    bars = "\n".join(f'    <polygon points="{points(bar)}"/>' for bar in logo.HASH)
    shadows = "\n".join(f'    <polygon points="{points(bar)}"/>' for bar in logo.HASH_SHADOW)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 {-TOP:.3f} {SIDE} {SIDE}">
  <title>Quorvil</title>
  <defs>
    <linearGradient id="rim" gradientUnits="userSpaceOnUse" x1="8" y1="2" x2="{RIM_END[0]:.3f}" y2="{RIM_END[1]:.3f}">
      <stop offset="0" stop-color="#ffe200"/>
      <stop offset="1" stop-color="#00d640"/>
    </linearGradient>
    <linearGradient id="face" gradientUnits="userSpaceOnUse" x1="0" y1="4" x2="0" y2="88">
      <stop offset="0" stop-color="#2e3a36"/>
      <stop offset="1" stop-color="#161e1c"/>
    </linearGradient>
  </defs>
  <polygon points="{shade}" fill="#000" fill-opacity="0.35"/>
  <polygon points="{outer}" fill="url(#rim)"/>
  <polygon points="{inner}" fill="url(#face)" fill-opacity="0.94"/>
  <g fill="#000" fill-opacity="0.45">
{shadows}
  </g>
  <g fill="#ecf2ee">
{bars}
  </g>
</svg>
"""


if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
    os.makedirs(here, exist_ok=True)
    images = []
    for size in SIZES:
        image = png(size, render(size))
        images.append((size, image))
        with open(os.path.join(here, f"quorvil-{size}.png"), "wb") as f:
            f.write(image)
    with open(os.path.join(here, "quorvil.ico"), "wb") as f:
        f.write(ico(images))
    with open(os.path.join(here, "quorvil.svg"), "w") as f:
        f.write(svg())
