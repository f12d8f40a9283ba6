#!/usr/bin/env python3
"""Writes the race menus' pictures under ui/ (our own, drawn by numbers):
the session menu's weather icons, five 32 x 25 icons stacked in a 32 x 128
atlas (rows 0..25 light cloud, 25..50 rain, 50..75 storm, 75..100 sun,
100..125 sun behind cloud), and the reward notice's open padlock."""
import math
import os
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(path, width, height, pixels):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            row.extend(pixels[y][x])
        rows.append(row)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def clamp(v):
    return max(0, min(255, int(v)))


def blend(dst, colour, alpha):
    a = alpha / 255.0
    r = [clamp(dst[i] * (1 - a) + colour[i] * a) for i in range(3)]
    return r + [clamp(max(dst[3], alpha))]


def disc(px, ox, oy, cx, cy, radius, colour):
    for y in range(25):
        for x in range(32):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            cover = clamp((radius - d + 0.5) * 255)
            if cover > 0:
                px[oy + y][ox + x] = blend(px[oy + y][ox + x], colour, cover)


def cloud(px, oy, dx, dy, colour):
    for cx, cy, r in ((10, 15, 6), (17, 11, 7.5), (24, 15, 5.5), (16, 17, 6)):
        disc(px, 0, oy, cx + dx, cy + dy, r, colour)


def sun(px, oy, cx, cy, radius):
    for k in range(8):
        a = k * math.pi / 4
        for t in range(int(radius) + 1, int(radius) + 5):
            x, y = int(cx + math.cos(a) * t), int(cy + math.sin(a) * t)
            if 0 <= x < 32 and 0 <= y < 25:
                px[oy + y][x] = blend(px[oy + y][x], (255, 200, 40), 230)
    disc(px, 0, oy, cx, cy, radius, (255, 214, 60))
    disc(px, 0, oy, cx - 1.5, cy - 1.5, radius * 0.5, (255, 240, 150))


def drops(px, oy, colour, count, start):
    for i in range(count):
        x0 = start + i * 5
        for t in range(5):
            x, y = x0 - t // 2, 19 + t
            if 0 <= x < 32 and y < 25:
                px[oy + y][x] = blend(px[oy + y][x], colour, 240)


def bolt(px, oy):
    pts = [(18, 15), (14, 20), (17, 20), (13, 25)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        n = max(abs(x1 - x0), abs(y1 - y0)) * 2
        for s in range(n + 1):
            x = round(x0 + (x1 - x0) * s / n)
            y = round(y0 + (y1 - y0) * s / n)
            for w in (0, 1):
                if 0 <= x + w < 32 and y < 25:
                    px[oy + y][x + w] = blend(px[oy + y][x + w], (255, 236, 90), 255)


os.makedirs("ui/ingame", exist_ok=True)
px = [[[0, 0, 0, 0] for _ in range(32)] for _ in range(128)]
# 0..25: sun peeping over a light cloud (mostly dry, bright).
sun(px, 0, 10, 9, 5.5)
cloud(px, 0, 3, 1, (236, 240, 246))
# 25..50: a grey rain cloud.
cloud(px, 25, 0, -3, (150, 158, 172))
drops(px, 25, (90, 160, 255), 5, 8)
# 50..75: a dark storm cloud with lightning.
cloud(px, 50, 0, -3, (84, 88, 102))
bolt(px, 50)
drops(px, 50, (90, 150, 240), 2, 8)
# 75..100: clear sun.
sun(px, 75, 16, 12.5, 7)
# 100..125: sun behind a fuller cloud.
sun(px, 100, 11, 9, 5.5)
cloud(px, 100, 2, 2, (214, 220, 230))
png("ui/weather_icons.png", 32, 128, px)

# The reward notice's unlock icon: a gold open padlock, 64 x 64.
W = 64
px = [[[0, 0, 0, 0] for _ in range(W)] for _ in range(W)]
for y in range(W):
    for x in range(W):
        # Body: a rounded gold block with a darker keyhole.
        if 10 <= x < 54 and 30 <= y < 60:
            edge = min(x - 10, 53 - x, y - 30, 59 - y)
            shade = 200 + 40 * (1 - (y - 30) / 30.0)
            colour = (clamp(shade + 20), clamp(shade * 0.78), 40)
            if edge < 2:
                colour = (150, 110, 20)
            px[y][x] = [colour[0], colour[1], colour[2], 255]
        kx, ky = x - 32, y - 42
        if kx * kx + ky * ky < 16 or (abs(kx) < 2 and 42 <= y < 52):
            px[y][x] = [60, 40, 10, 255]
        # Shackle: a steel arc lifted and swung open to the right.
        d = math.hypot(x + 0.5 - 40, y + 0.5 - 20)
        if 9 <= d <= 14 and y < 20:
            px[y][x] = [clamp(170 + (x - 26) * 2), clamp(176 + (x - 26) * 2), 190, 255]
        if 49 <= x <= 53 and 20 <= y < 27:
            px[y][x] = [180, 186, 200, 255]
png("ui/ingame/unlock.png", W, W, px)
