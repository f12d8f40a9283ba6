#!/usr/bin/env python3
"""Writes the front end's pictures under ui/ (our own, drawn by numbers):
the title band's streaks, the menu bar's wipe and bronze highlight, and the
kit background, one 768 x 512 picture cut into six 256 x 256 tiles."""
import math
import os
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def clamp(v):
    return max(0, min(255, int(v)))


os.makedirs("ui/pregame/effects", exist_ok=True)
os.makedirs("ui/bgimages", exist_ok=True)

# The title band's overlay ("ui/pregame/effects/Title_lines"): the band is
# drawn black through it, so its alpha makes the streaks: thin horizontal
# lines of varying strength, brighter towards the band's lower edge, and a
# few long diagonal speed strokes.
rows = []
for y in range(64):
    row = []
    for x in range(256):
        a = 30 + 50 * (y / 63.0)
        if y % 4 == 0:
            a += 60 + 40 * math.sin(x / 256.0 * 2 * math.pi + y)
        for k in range(3):
            d = (x - 3 * y - 70 * k - 20) % 256
            if d < 6:
                a += 70 * (1 - d / 6.0)
        row += [255, 255, 255, clamp(a)]
    rows.append(row)
png("ui/pregame/effects/Title_lines.png", 256, 64, rows)

# The menu bar's wipe ("ui/wipe_large"): a soft band across, clear at both
# ends and dense in the middle, with a sharper leading edge on the right.
rows = []
for y in range(128):
    row = []
    for x in range(256):
        t = x / 255.0
        a = (math.sin(math.pi * t) ** 2) * 255 if t < 0.85 else 255 * (1 - t) / 0.15 * 0.9
        v = abs(y - 63.5) / 64.0
        row += [255, 255, 255, clamp(a * (1 - v * v))]
    rows.append(row)
png("ui/wipe_large.png", 256, 128, rows)

# The menu bar's highlight ("ui/pregame/effects/BRONZE"): brushed bronze,
# bright along the middle and dark at the rims, with a light rim line; u runs
# tip to tip, v from one long edge to the other.
rows = []
for y in range(64):
    row = []
    v = (y + 0.5) / 64.0
    shine = 1.0 - abs(v - 0.45) * 1.6
    for x in range(128):
        u = (x + 0.5) / 128.0
        grain = 0.06 * math.sin(x * 1.7 + y * 0.3) + 0.04 * math.sin(x * 0.23)
        k = max(0.25, min(1.25, 0.55 + 0.6 * shine + grain))
        rim = y < 3 or y > 60
        if rim:
            k = 1.3
        r, g, b = 205 * k, 140 * k, 80 * k
        row += [clamp(r), clamp(g), clamp(b), 255]
    rows.append(row)
png("ui/pregame/effects/BRONZE.png", 128, 64, rows)

# The kit background: a night circuit seen from above a fast left-hander:
# deep blue sky fading to the horizon's glow, floodlights, grass, and the
# track sweeping across with red and white kerbs, grid lines and a
# chequered start line, under streaks of speed.
W, H = 768, 512
pic = [[(0, 0, 0)] * W for _ in range(H)]
horizon = 150


def track_centre(y):
    # The track's centre line across the lower part, curving left.
    t = (y - horizon) / float(H - horizon)
    return 560 - 420 * t * t + 90 * math.sin(t * 2.2)


for y in range(H):
    for x in range(W):
        if y < horizon:
            t = y / float(horizon)
            r, g, b = 8 + 40 * t * t, 14 + 50 * t * t, 40 + 90 * t
            glow = math.exp(-((x - 520) / 180.0) ** 2) * t ** 3
            r += 120 * glow
            g += 80 * glow
            b += 30 * glow
        else:
            t = (y - horizon) / float(H - horizon)
            stripe = (int((y - horizon) ** 1.1 / 14) % 2)
            r, g, b = 18 + 10 * stripe, 60 + 28 * t + 14 * stripe, 22 + 8 * stripe
            c = track_centre(y)
            half = 30 + 150 * t
            d = abs(x - c)
            if d < half:
                n = (x * 7 + y * 13) % 11
                r = g = b = 62 + 20 * t + n
                b += 6
                if d < 2 + 3 * t and (y // 12) % 2 == 0:
                    r = g = b = 220
                if abs(y - 400) < 6 and d < half - 2:
                    r = g = b = 240 if ((x // 10) + (y // 6)) % 2 == 0 else 20
            elif d < half + 6 + 14 * t:
                red = int((y + 0.6 * x) / (10 + 8 * t)) % 2 == 0
                r, g, b = (210, 30, 30) if red else (235, 235, 235)
        pic[y][x] = (r, g, b)

# Floodlight towers along the horizon, each with a soft halo.
for lx in (90, 240, 400, 650):
    for y in range(0, horizon):
        for x in range(lx - 150, lx + 150):
            if 0 <= x < W:
                r, g, b = pic[y][x]
                d2 = ((x - lx) / 34.0) ** 2 + ((y - 52) / 18.0) ** 2
                h = math.exp(-d2)
                r, g, b = r + 200 * h, g + 190 * h, b + 150 * h
                if abs(x - lx) < 2 and y > 55:
                    r, g, b = 60, 60, 70
                if abs(y - 52) < 4 and abs(x - lx) < 16:
                    r, g, b = 255, 250, 225
                pic[y][x] = (r, g, b)

# Speed streaks over the whole picture, thin and pale.
for k in range(26):
    y0 = (k * 97) % H
    x0 = (k * 211) % W
    length = 120 + (k * 53) % 200
    for i in range(length):
        x = x0 + i
        y = y0 + i // 9
        if 0 <= x < W and 0 <= y < H:
            f = 0.35 * (1 - i / float(length))
            r, g, b = pic[y][x]
            pic[y][x] = (r + (255 - r) * f, g + (255 - g) * f, b + (255 - b) * f)

for i in range(6):
    col, row = i % 3, i // 3
    rows = []
    for y in range(256):
        out = []
        for x in range(256):
            r, g, b = pic[row * 256 + y][col * 256 + x]
            out += [clamp(r), clamp(g), clamp(b), 255]
        rows.append(out)
    png("ui/bgimages/kit_%02d.png" % i, 256, 256, rows)

# The whole picture, to look at (not built).
rows = []
for y in range(H):
    out = []
    for x in range(W):
        r, g, b = pic[y][x]
        out += [clamp(r), clamp(g), clamp(b), 255]
    rows.append(out)
png("/tmp/kit_whole.png", W, H, rows)
