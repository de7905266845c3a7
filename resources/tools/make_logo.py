#!/usr/bin/env python3
"""Draws the launcher's logo, a 256 x 256 RGBA PNG, with the standard library.

The mark is a rounded square in the launcher's accent orange with a white K
and a small ember; every edge is anti-aliased from signed distances, so the
picture is the same on every run. Usage: make_logo.py [output.png]
"""
import math
import os
import struct
import sys
import zlib

SIZE = 256


def rounded_box_distance(px, py, left, top, right, bottom, radius):
    hw = (right - left) / 2.0
    hh = (bottom - top) / 2.0
    cx = left + hw
    cy = top + hh
    r = max(0.0, min(radius, hw, hh))
    qx = abs(px - cx) - (hw - r)
    qy = abs(py - cy) - (hh - r)
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r


def capsule_distance(px, py, ax, ay, bx, by, half_width):
    vx, vy = bx - ax, by - ay
    t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy)) - half_width


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def over(dst, colour, alpha):
    """Straight-alpha 'source over' of colour (r, g, b) at alpha onto dst (r, g, b, a)."""
    if alpha <= 0.0:
        return dst
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1.0 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def hex_colour(value):
    return ((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0


LIGHT = hex_colour(0xF08A52)
DARK = hex_colour(0xB5431F)
WHITE = (1.0, 1.0, 1.0)
SHADOW = hex_colour(0x3A1608)
EMBER = hex_colour(0xFFD7A8)

# The K: a stem and two arms, as capsules (ax, ay, bx, by, half width).
STROKES = [
    (94.0, 70.0, 94.0, 186.0, 16.0),
    (106.0, 132.0, 166.0, 72.0, 14.5),
    (120.0, 122.0, 170.0, 186.0, 14.5),
]


def k_distance(px, py):
    return min(capsule_distance(px, py, *s) for s in STROKES)


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    out = (0.0, 0.0, 0.0, 0.0)
    # Body: diagonal gradient from the light accent (top left) to the dark one.
    t = max(0.0, min(1.0, (px + py - 16.0) / 480.0))
    body = tuple(LIGHT[i] * (1.0 - t) + DARK[i] * t for i in range(3))
    out = over(out, body, coverage(rounded_box_distance(px, py, 8, 8, 248, 248, 54)))
    # A faint inner ring gives the square some depth.
    ring = abs(rounded_box_distance(px, py, 20, 20, 236, 236, 44)) - 1.0
    out = over(out, WHITE, 0.16 * coverage(ring))
    # Soft shadow under the K, then the K itself.
    shadow = coverage((k_distance(px - 3.0, py - 5.0) - 2.0) / 4.0)
    out = over(out, SHADOW, 0.35 * shadow)
    out = over(out, WHITE, coverage(k_distance(px, py)))
    # The ember: a small glowing disc beside the arms.
    d = math.hypot(px - 196.0, py - 128.0)
    out = over(out, EMBER, 0.35 * coverage((d - 17.0) / 3.0))
    out = over(out, EMBER, coverage(d - 11.0))
    return out


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows):
    raw = bytearray()
    for row in rows:
        # Filter type 1 (Sub): each byte minus the same channel of the pixel to its left.
        raw.append(1)
        prev = [0, 0, 0, 0]
        for i in range(0, len(row), 4):
            for c in range(4):
                raw.append((row[i + c] - prev[c]) & 0xFF)
            prev = row[i:i + 4]
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "logo.png")
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            if a <= 0.0:
                row += [0, 0, 0, 0]
            else:
                row += [round(r * 255), round(g * 255), round(b * 255), round(a * 255)]
        rows.append(row)
    with open(out_path, "wb") as f:
        f.write(encode_png(rows))


if __name__ == "__main__":
    main()
