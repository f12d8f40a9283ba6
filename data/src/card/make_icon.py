#!/usr/bin/env python3
"""Writes the save icon's sources: slime1.obj (a stylised open-wheel racing
car with its driver's helmet, y up, nose towards +x) and slime1.png (its
128 x 128 livery). Our own design, drawn by numbers."""
import math
import struct
import zlib

# ------------------------------------------------------------------ model
# Each part: triangles of (position, normal) corners, mapped into its own
# quarter of the texture.
parts = []  # (material, [(p0, p1, p2)], rect)


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    l = math.sqrt(a[0] ** 2 + a[1] ** 2 + a[2] ** 2)
    return (a[0] / l, a[1] / l, a[2] / l)


def quad(tris, a, b, c, d):
    tris.append((a, b, c))
    tris.append((a, c, d))


def box(tris, x0, x1, y0, y1, z0, z1, taper=0.0):
    """A box, its +x end narrowed by taper (a fraction of its width and height)."""
    def p(x, y, z):
        t = taper * (x - x0) / (x1 - x0)
        ym = 0.5 * (y0 + y1)
        zm = 0.5 * (z0 + z1)
        return (x, ym + (y - ym) * (1 - t), zm + (z - zm) * (1 - t))
    c = [p(x, y, z) for x in (x0, x1) for y in (y0, y1) for z in (z0, z1)]
    # c index: x*4 + y*2 + z
    quad(tris, c[0], c[1], c[3], c[2])  # -x
    quad(tris, c[4], c[6], c[7], c[5])  # +x
    quad(tris, c[0], c[4], c[5], c[1])  # -y
    quad(tris, c[2], c[3], c[7], c[6])  # +y
    quad(tris, c[0], c[2], c[6], c[4])  # -z
    quad(tris, c[1], c[5], c[7], c[3])  # +z


def wheel(tris, cx, cy, cz, radius, width, sides=12):
    """A tyre round the z axis (the car's width)."""
    ring = [(cx + radius * math.cos(2 * math.pi * i / sides), cy + radius * math.sin(2 * math.pi * i / sides))
            for i in range(sides)]
    z0, z1 = cz - width / 2, cz + width / 2
    for i in range(sides):
        a, b = ring[i], ring[(i + 1) % sides]
        quad(tris, (a[0], a[1], z0), (b[0], b[1], z0), (b[0], b[1], z1), (a[0], a[1], z1))
        tris.append(((cx, cy, z1), (a[0], a[1], z1), (b[0], b[1], z1)))
        tris.append(((cx, cy, z0), (b[0], b[1], z0), (a[0], a[1], z0)))


def dome(tris, cx, cy, cz, r, rings=5, sides=10):
    """An upper hemisphere with a flat floor: the helmet."""
    def at(i, j):
        t = (math.pi / 2) * i / rings
        f = 2 * math.pi * j / sides
        return (cx + r * math.cos(t) * math.cos(f), cy + r * math.sin(t), cz + r * math.cos(t) * math.sin(f))
    for i in range(rings):
        for j in range(sides):
            a, b, c, d = at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)
            if i == rings - 1:
                tris.append((a, c, b))
            else:
                quad(tris, a, d, c, b)
    for j in range(sides):
        tris.append(((cx, cy, cz), at(0, j), at(0, j + 1)))


body = []
box(body, -2.2, 1.0, 0.25, 0.85, -0.55, 0.55)          # tub and side pods
box(body, 1.0, 2.9, 0.3, 0.7, -0.3, 0.3, taper=0.55)   # nose
box(body, -2.6, -2.2, 0.3, 1.25, -0.25, 0.25)          # air box behind the driver
parts.append(("livery", body, (0, 0)))

tyres = []
for x, half in ((1.9, 0.75), (-1.9, 0.85)):
    for side in (-1, 1):
        wheel(tyres, x, 0.55, side * (0.55 + half / 2 + 0.05), 0.55 if x < 0 else 0.48, half)
parts.append(("tyre", tyres, (64, 0)))

wings = []
box(wings, 2.55, 3.05, 0.12, 0.2, -1.3, 1.3)    # front wing
box(wings, -3.0, -2.45, 1.45, 1.6, -1.05, 1.05)  # rear wing
box(wings, -2.9, -2.8, 0.7, 1.45, -1.05, -0.95)  # end plates
box(wings, -2.9, -2.8, 0.7, 1.45, 0.95, 1.05)
parts.append(("wing", wings, (0, 64)))

helmet = []
dome(helmet, -1.45, 0.85, 0.0, 0.42)
parts.append(("helmet", helmet, (64, 64)))

# Planar texture coordinates: each face projected along its main axis,
# scaled over its part's extent into the part's 64 x 64 quarter (inset 2
# pixels so filtering never reaches a neighbour).
lines = ["# The save icon: a stylised open-wheel racing car and helmet (make_icon.py).",
         "mtllib slime1.mtl"]
vi = ti = ni = 0
triangles = 0
for material, tris, (u0, v0) in parts:
    xs = [p[k] for t in tris for p in t for k in (0,)]
    ys = [p[1] for t in tris for p in t]
    zs = [p[2] for t in tris for p in t]
    lo = (min(xs), min(ys), min(zs))
    hi = (max(xs), max(ys), max(zs))
    lines.append("usemtl " + material)
    for t in tris:
        n = norm(cross(sub(t[1], t[0]), sub(t[2], t[0])))
        axis = max(range(3), key=lambda k: abs(n[k]))
        a, b = [k for k in range(3) if k != axis]
        if axis == 2:  # a side view: length across, height up
            a, b = 0, 1
        face = []
        for p in t:
            s = (p[a] - lo[a]) / (hi[a] - lo[a])
            r = (p[b] - lo[b]) / (hi[b] - lo[b])
            u = (u0 + 2 + s * 60) / 128.0
            v = 1.0 - (v0 + 2 + (1 - r) * 60) / 128.0  # OBJ counts v from the bottom
            lines.append("v %.4f %.4f %.4f" % p)
            lines.append("vt %.5f %.5f" % (u, v))
            vi += 1
            ti += 1
            face.append("%d/%d/%d" % (vi, ti, ni + 1))
        lines.append("vn %.5f %.5f %.5f" % n)
        ni += 1
        lines.append("f " + " ".join(face))
        triangles += 1

with open("slime1.obj", "w") as f:
    f.write("\n".join(lines) + "\n")
with open("slime1.mtl", "w") as f:
    f.write("# Corner colours of the save icon; the texture carries the livery.\n"
            "newmtl livery\nKd 1.0 1.0 1.0\n"
            "newmtl tyre\nKd 0.85 0.85 0.85\n"
            "newmtl wing\nKd 1.0 1.0 1.0\n"
            "newmtl helmet\nKd 1.0 1.0 0.9\n")

# ---------------------------------------------------------------- texture
W = H = 128
pix = [[(0, 0, 0, 255)] * W for _ in range(H)]


def fill(x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            pix[y][x] = colour


RED, WHITE, BLACK = (200, 20, 24, 255), (245, 245, 240, 255), (18, 18, 20, 255)
GREY, BLUE, YELLOW = (120, 120, 128, 255), (20, 40, 150, 255), (250, 205, 20, 255)
# Livery: red, a white band along the car, a white roundel with a black bar.
fill(0, 0, 64, 64, RED)
fill(0, 30, 64, 36, WHITE)
for y in range(64):
    for x in range(64):
        d = math.hypot(x - 32, y - 18)
        if d < 9:
            pix[y][x] = WHITE
        if d < 9 and abs(y - 18) < 2 and abs(x - 32) < 5:
            pix[y][x] = BLACK
# Tyres: black with grey tread grooves and a grey rim in the middle.
fill(64, 0, 128, 64, BLACK)
for y in range(0, 64, 8):
    fill(64, y, 128, y + 2, GREY)
for y in range(64):
    for x in range(64, 128):
        if math.hypot(x - 96, y - 32) < 12:
            pix[y][x] = GREY
# Wings: blue with a white edge.
fill(0, 64, 64, 128, BLUE)
fill(0, 64, 64, 70, WHITE)
fill(0, 122, 64, 128, WHITE)
# Helmet: yellow with a dark visor band and a red stripe.
fill(64, 64, 128, 128, YELLOW)
fill(64, 90, 128, 100, BLACK)
fill(94, 64, 98, 90, RED)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pix)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
with open("slime1.png", "wb") as f:
    f.write(png)
print("slime1.obj: %d triangles; slime1.png: %d x %d" % (triangles, W, H))
