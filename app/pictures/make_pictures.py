#!/usr/bin/env python3
"""Draws the wizard's two pictures and writes them as Windows bitmaps:
   WizardLeftBanner.bmp  164 x 314, 16 colours (the welcome and finish pages' left side)
   WizardHeader.bmp      150 x 56, 32-bit (the interior pages' header image)
   KeltoCleaner.ico      the program's icon, 16 x 16 and 32 x 32, 32-bit with alpha
Plain Python, no imaging library: shapes are sampled 4 x 4 per pixel for smooth edges,
and the banner is reduced to its 16-colour palette with ordered dithering.
Run it again after changing the design; the bitmaps are kept in the repository."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sparkle(x, y, cx, cy, r):
    """Coverage of a four-pointed star centred at (cx, cy) with arm length r."""
    dx, dy = abs(x - cx), abs(y - cy)
    if dx > r or dy > r:
        return 0.0
    # astroid-like star: |dx|^0.5 + |dy|^0.5 <= r^0.5
    return 1.0 if math.sqrt(dx) + math.sqrt(dy) <= math.sqrt(r) else 0.0


# ---------------------------------------------------------------------------------------
# Left banner

TOP = (10, 36, 72)       # deep navy
BOTTOM = (22, 112, 140)  # sea teal
LIGHT = (214, 240, 248)
WHITE = (255, 255, 255)


def banner_colour(x, y, w, h):
    base = mix(TOP, BOTTOM, y / (h - 1))
    # ripples spreading from the lower left: a clean sweep across the picture
    d = math.hypot(x + 40, y - (h + 30))
    for radius, width, strength in ((150, 10, 0.30), (185, 7, 0.22), (216, 5, 0.16), (244, 3, 0.11)):
        if abs(d - radius) < width / 2:
            base = mix(base, LIGHT, strength)
    # a large sparkle and two small ones near the top
    for cx, cy, r, s in ((118, 70, 30, 0.95), (84, 40, 11, 0.75), (140, 118, 8, 0.6)):
        if sparkle(x, y, cx, cy, r):
            base = mix(base, WHITE, s)
    # soft glow behind the large sparkle
    g = math.hypot(x - 118, y - 70)
    if g < 46:
        base = mix(base, LIGHT, 0.18 * (1 - g / 46))
    return base


def sampled(fn, w, h, n=4):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            acc = [0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    c = fn(x + (sx + 0.5) / n, y + (sy + 0.5) / n, w, h)
                    acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]
            row.append(tuple(v / (n * n) for v in acc))
        rows.append(row)
    return rows


def palette16():
    pal = [mix(TOP, BOTTOM, i / 9) for i in range(10)]       # the gradient
    pal += [mix(BOTTOM, LIGHT, 0.35), mix(TOP, LIGHT, 0.3),   # ripple tints
            mix(BOTTOM, LIGHT, 0.7), LIGHT, (235, 248, 252), WHITE]
    return [tuple(int(round(c)) for c in p) for p in pal]


BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def nearest(pal, c):
    return min(range(len(pal)), key=lambda i: sum((pal[i][k] - c[k]) ** 2 for k in range(3)))


def write_bmp4(path, rows, pal):
    h, w = len(rows), len(rows[0])
    stride = ((w + 1) // 2 + 3) & ~3
    pixels = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(0, w, 2):
            hi = rows[y][x]
            lo = rows[y][x + 1] if x + 1 < w else 0
            line.append((hi << 4) | lo)
        line += b"\0" * (stride - len(line))
        pixels += line
    header_size = 14 + 40 + 16 * 4
    bmp = struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
    bmp += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(pixels), 2835, 2835, 16, 16)
    for r, g, b in pal:
        bmp += bytes((b, g, r, 0))
    with open(path, "wb") as f:
        f.write(bmp + pixels)


def make_banner():
    w, h = 164, 314
    pal = palette16()
    src = sampled(banner_colour, w, h)
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            c = src[y][x]
            # ordered dithering between palette shades
            t = (BAYER[y % 4][x % 4] + 0.5) / 16 - 0.5
            c = tuple(v + t * 14 for v in c)
            row.append(nearest(pal, c))
        out.append(row)
    write_bmp4(os.path.join(HERE, "WizardLeftBanner.bmp"), out, pal)


# ---------------------------------------------------------------------------------------
# Header image

def header_colour(x, y, w, h):
    c = WHITE
    # sweep strokes trailing to the right, fading into the white header
    for k, (yy, thick) in enumerate(((20, 3.0), (28, 4.0), (36, 3.0))):
        if 36 <= x <= 146 and abs(y - yy - (x - 36) * 0.02 * (k - 1)) < thick / 2:
            fade = 1 - (x - 36) / 110
            c = mix(c, mix(BOTTOM, LIGHT, 0.25), 0.75 * fade)
    # round badge with a sparkle
    d = math.hypot(x - 30, y - 28)
    if d <= 22:
        c = mix(TOP, BOTTOM, (y - 6) / 44)
        if d > 20.5:
            c = mix(c, WHITE, (d - 20.5) / 1.5)
        if sparkle(x, y, 30, 28, 15):
            c = WHITE
        elif sparkle(x, y, 40, 17, 5):
            c = LIGHT
    return c


def write_bmp32(path, rows):
    h, w = len(rows), len(rows[0])
    pixels = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b = (int(round(v)) for v in rows[y][x])
            pixels += bytes((b, g, r, 255))
    bmp = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    bmp += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(bmp + pixels)


def make_header():
    write_bmp32(os.path.join(HERE, "WizardHeader.bmp"), sampled(header_colour, 150, 56))


# ---------------------------------------------------------------------------------------
# Program icon: the header's round badge with its sparkle, on a transparent ground

def icon_pixels(size, n=4):
    """RGBA rows of the badge at `size` pixels."""
    rows = []
    c = size / 2
    r = size / 2 - 0.5
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0.0
            for sy in range(n):
                for sx in range(n):
                    px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                    if math.hypot(px - c, py - c) > r:
                        continue
                    col = mix(TOP, BOTTOM, py / size)
                    if sparkle(px, py, c, c, size * 0.34):
                        col = WHITE
                    elif sparkle(px, py, c + size * 0.23, c - size * 0.25, size * 0.11):
                        col = LIGHT
                    acc = [acc[i] + col[i] for i in range(3)]
                    cover += 1
            if cover:
                row.append(tuple(v / cover for v in acc) + (255 * cover / (n * n),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(size):
    rows = icon_pixels(size)
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for r, g, b, a in rows[y]:
            xor += bytes((int(round(b)), int(round(g)), int(round(r)), int(round(a))))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray(mask_stride * size)  # all opaque: the alpha channel decides
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def make_icon():
    images = [icon_image(s) for s in (16, 32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((16, 32), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(os.path.join(HERE, "KeltoCleaner.ico"), "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    make_banner()
    make_header()
    make_icon()
