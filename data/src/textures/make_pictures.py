#!/usr/bin/env python3
"""Writes the sample pictures of this folder (our own, drawn by numbers)."""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(path, width, height, colour_type, rows, palette=None, alphas=None):
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if alphas:
        out += chunk(b"tRNS", bytes(alphas))
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


# A chequered flag of 12 colours and a see-through border: 4-bit, twiddled.
pal = [(255, 255, 255), (0, 0, 0)] + [(20 * i, 255 - 20 * i, 40 + 15 * i) for i in range(10)]
rows = []
for y in range(32):
    row = []
    for x in range(64):
        if x < 2 or y < 2 or x > 61 or y > 29:
            row.append(11)
        elif y > 24:
            row.append(2 + (x // 7) % 9)
        else:
            row.append(((x // 8) + (y // 8)) % 2)
    rows.append(row)
png("flag.png", 64, 32, 3, rows, pal, [255] * 11 + [0])

# A sky ramp of 200 colours: 8-bit, twiddled.
pal = [(40 + i // 2, 80 + i // 3, 120 + i * 2 // 3) for i in range(200)]
png("sky.png", 32, 32, 3, [[min(199, (y * 32 + x) * 200 // 1024) for x in range(32)] for y in range(32)], pal)

# A round badge on a clear background: 32-bit colour.
rows = []
for y in range(32):
    row = []
    for x in range(32):
        inside = (x - 15.5) ** 2 + (y - 15.5) ** 2 < 14 ** 2
        row += [200 if inside else 0, 40 + 6 * y if inside else 0, 60 + 5 * x if inside else 0, 255 if inside else 0]
    rows.append(row)
png("badge.png", 32, 32, 6, rows)

# The card banners' panel (built as "ui/AutosaveBack"): a rounded cap in each
# half, the middle column the panel's inside with its rims; v 0 is the top.
import os
os.makedirs("ui", exist_ok=True)
rows = []
for y in range(32):
    row = []
    for x in range(64):
        dx = (x + 0.5 - 32) / 32.0
        dy = (y + 0.5 - 16) / 16.0
        r = (dx * dx + dy * dy) ** 0.5
        rim = r > 0.86 or y < 2 or y > 29
        inside = r <= 1.0 and y >= 0
        if not inside:
            row += [0, 0, 0, 0]
        elif rim:
            row += [120, 200, 255, 255]
        else:
            row += [10, 22, 60 + y, 220]
    rows.append(row)
png("ui/AutosaveBack.png", 64, 32, 6, rows)

# The banners' scrolling bands (built as "ui/arrowdot"): rows of dotted
# chevrons pointing right, opaque, on the dark of the panel; clamped across,
# repeated down.
rows = []
for y in range(64):
    row = []
    for x in range(64):
        lit = False
        for cy in (24, 32, 40):
            cx = 4 + (x // 8) * 8 + (6 - abs(cy - 32) // 2) - 4
            if (x - cx) ** 2 + (y - cy) ** 2 <= 4 and 8 <= x < 56:
                lit = True
        row += [255, 196, 40, 255] if lit else [10, 22, 64, 255]
    rows.append(row)
png("ui/arrowdot.png", 64, 64, 6, rows)

# The car reflection map's pictures (built as "effects/PS2/REFLECTION_*"):
# the paraboloid sky, deep blue overhead (the centre) to pale haze at the rim;
# the sun, a white core in a soft glow carried by alpha; the round mask, clear
# inside the unit circle and a dark ground tone outside it.
os.makedirs("effects", exist_ok=True)
rows = []
for y in range(64):
    row = []
    for x in range(64):
        r = min(1.0, (((x + 0.5 - 32) / 32.0) ** 2 + ((y + 0.5 - 32) / 32.0) ** 2) ** 0.5)
        t = r ** 1.6
        row += [int(30 + 180 * t), int(70 + 150 * t), int(160 + 75 * t), 255]
    rows.append(row)
png("effects/REFLECTION_SKY.png", 64, 64, 6, rows)
rows = []
for y in range(32):
    row = []
    for x in range(32):
        r = (((x + 0.5 - 16) / 16.0) ** 2 + ((y + 0.5 - 16) / 16.0) ** 2) ** 0.5
        a = 255 if r < 0.25 else int(255 * max(0.0, 1.0 - (r - 0.25) / 0.75) ** 2)
        row += [255, 250, 225, a]
    rows.append(row)
png("effects/REFLECTION_SUN.png", 32, 32, 6, rows)
rows = []
for y in range(64):
    row = []
    for x in range(64):
        r = (((x + 0.5 - 32) / 32.0) ** 2 + ((y + 0.5 - 32) / 32.0) ** 2) ** 0.5
        row += [60, 62, 58, 0 if r <= 1.0 else 255]
    rows.append(row)
png("effects/REFLECTION_MASK.png", 64, 64, 6, rows)

# The HUD's pictures (built as "hud/..."): the speedometer's light, a solid
# chevron pointing right with soft edges; a white flag on a pole, tinted when
# drawn, its cloth rippling in shade; the chequered flag on the same pole; the
# stop-go board, a round board of a black and a white half on a short post.
os.makedirs("hud", exist_ok=True)


def soft(d):
    """Alpha from a signed distance in pixels (inside negative)."""
    return int(255 * max(0.0, min(1.0, 0.5 - d)))


import math
rows = []
for y in range(8):
    row = []
    for x in range(8):
        cx, cy = x + 0.5, y + 0.5
        # Distance outside the chevron: two bars meeting at the right.
        d = max(abs(cy - 4.0) - 3.6, abs(cx - (1.5 + 3.6 - abs(cy - 4.0))) - 1.8)
        a = soft(d)
        row += [255, 255, 255, a]
    rows.append(row)
png("hud/HUDarrowsolid.png", 8, 8, 6, rows)


def flag_picture(path, chequered):
    w, h = 96, 64
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            cx, cy = x + 0.5, y + 0.5
            pole = soft(abs(cx - 5.0) - 2.0) if cy > 3.0 else 0
            knob = soft(math.hypot(cx - 5.0, cy - 4.0) - 3.0)
            wave = 3.0 * math.sin((cx - 7.0) / 14.0)
            top, bottom = 6.0 + wave, 44.0 + wave
            cloth = min(soft(7.0 - cx), soft(cx - 92.0), soft(top - cy), soft(cy - bottom))
            shade = 0.8 + 0.2 * math.cos((cx - 7.0) / 7.0)
            if max(pole, knob) >= cloth:
                row += [150, 150, 155, max(pole, knob)]
            elif chequered:
                square = (int((cx - 7.0) // 9.5) + int((cy - top) // 9.5)) % 2
                v = int((235 if square == 0 else 20) * shade)
                row += [v, v, v, cloth]
            else:
                v = int(255 * shade)
                row += [v, v, v, cloth]
        rows.append(row)
    png(path, w, h, 6, rows)


flag_picture("hud/white_flag.png", False)
flag_picture("hud/chequered_flag.png", True)

rows = []
for y in range(48):
    row = []
    for x in range(48):
        cx, cy = x + 0.5, y + 0.5
        r = math.hypot(cx - 24.0, cy - 20.0)
        board = soft(r - 18.0)
        rim = soft(abs(r - 17.0) - 1.2)
        post = soft(abs(cx - 24.0) - 2.0) if cy > 36.0 else 0
        if rim > 0 and board > 0:
            row += [40, 40, 40, board]
        elif board > 0:
            v = 250 if cx < 24.0 else 25
            row += [v, v, v, board]
        else:
            row += [110, 110, 110, post]
    rows.append(row)
png("hud/stop_go.png", 48, 48, 6, rows)

# The HUD's minicar, a single-seater seen from above in a 32 x 64 texture:
# texels 0-15 across, rows 1-32 the front half from the nose tip (row 1) to
# the cockpit, outer edge first; texels 16-31 the rear half from the cockpit
# (row 1) to the tail; rows 32-47 the front wing ahead of the nose and rows
# 48-63 the rear wing behind the tail, whole and white, tinted when drawn.
# The HUD mirrors each half across the centre line and draws the tyres itself.
w, h = 32, 64
rows = [[0, 0, 0, 0] * w for _ in range(h)]


def put(x, y, rgba):
    rows[y][4 * x:4 * x + 4] = rgba


for y in range(1, 33):
    for x in range(16):
        # Front half: the nose cone widening to the cockpit, with the front
        # suspension arms reaching out near the wheels (rows 12-18).
        c = 15.5 - x  # distance from the centre line
        nose = 1.2 + 2.2 * min(1.0, (y - 1) / 22.0)
        sidepod = 10.0 if y > 24 else 0.0
        if c < nose or c < sidepod * min(1.0, (y - 24) / 6.0):
            shade = 235 if c < 1.0 else 205
            put(x, y, [shade, shade, shade, 255])
        elif 13 <= y <= 17 and c < 12.5 and abs(y - 15) <= (0 if c > 6.0 else 1):
            put(x, y, [90, 90, 95, 255])
        # Rear half: cockpit opening, sidepods tapering to the gearbox.
        c = 31.5 - (16 + x)
        # Sidepods to row 16, tapering to the gearbox, square at the tail.
        body = 10.0 - 6.0 * min(1.0, max(0.0, (y - 16) / 8.0))
        if c < body and y < 31:
            cockpit = c < 2.0 and y < 8
            shade = 40 if cockpit else (235 if c < 1.0 else 205)
            put(16 + x, y, [shade, shade, shade, 255])
        elif 24 <= y <= 28 and c < 12.5 and abs(y - 26) <= (0 if c > 4.0 else 1):
            put(16 + x, y, [90, 90, 95, 255])
for x in range(32):
    for y in range(32, 48):
        # The front wing: its main plane and flap across the nose tip, end
        # plates at both ends.
        if 32 <= y <= 35 or ((x < 2 or x > 29) and y <= 39):
            put(x, y, [255, 255, 255, 255])
    for y in range(48, 64):
        # The rear wing behind the tail, on tall end plates.
        if 59 <= y <= 63 or ((x < 2 or x > 29) and y >= 53):
            put(x, y, [255, 255, 255, 255])
png("hud/minicar.png", w, h, 6, rows)

# The attract race's watermark, our own "Z8 DEMO" logo: white letters of a
# 5 x 7 pixel font drawn three times as large, leaning forward, a dark drop
# shadow under them and a red speed stripe beneath, on a clear 128 x 32.
glyphs = {
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    " ": ["00000"] * 7,
}
w, h = 128, 32
ink = [[0] * w for _ in range(h)]
x0 = 4
for ch in "Z8 DEMO":
    g = glyphs[ch]
    for gy in range(7):
        for gx in range(5):
            if g[gy][gx] == "1":
                for sy in range(3):
                    for sx in range(3):
                        y = 2 + 3 * gy + sy
                        x = x0 + 3 * gx + sx + (20 - y) // 4  # the lean
                        if 0 <= x < w:
                            ink[y][x] = 1
    x0 += 17 if ch != " " else 8
rows = []
for y in range(h):
    row = []
    for x in range(w):
        if ink[y][x]:
            row += [255, 255, 255, 255]
        elif y > 1 and x > 1 and ink[y - 2][x - 2]:
            row += [10, 10, 30, 170]
        elif 26 <= y <= 28 and 4 + (28 - y) <= x <= 120 - (y - 26):
            row += [225, 30, 35, 230]
        else:
            row += [0, 0, 0, 0]
    rows.append(row)
png("hud/wmark.png", w, h, 6, rows)

# The braking sign, a red octagon with a white rim and a white bar across,
# 64 x 64 (a power of two, as the archive keeps it); drawn white-tinted, its
# opacity from how far too fast the car is.
rows = []
for y in range(64):
    row = []
    for x in range(64):
        cx, cy = x + 0.5 - 32.0, y + 0.5 - 32.0
        # Distance outside a regular octagon of apothem 29 (flat top and sides).
        d = max(abs(cx), abs(cy), (abs(cx) + abs(cy)) / math.sqrt(2.0)) - 29.0
        a = soft(d)
        if d > -4.0:
            row += [250, 250, 250, a]
        elif abs(cy) < 5.0 and abs(cx) < 17.0:
            row += [250, 250, 250, 255]
        else:
            row += [205, 20, 25, 255]
    rows.append(row)
png("hud/stopsign.png", 64, 64, 6, rows)

# The track map's car dot: a soft white disc, 16 x 16, tinted per car; solid
# to half the radius, then fading, so small dots stay round.
rows = []
for y in range(16):
    row = []
    for x in range(16):
        r = math.hypot(x + 0.5 - 8.0, y + 0.5 - 8.0)
        a = int(255 * max(0.0, min(1.0, (7.5 - r) / 3.5)))
        row += [255, 255, 255, a]
    rows.append(row)
png("hud/minimap_dot.png", 16, 16, 6, rows)
