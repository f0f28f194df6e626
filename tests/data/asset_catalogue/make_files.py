#!/usr/bin/env python3
"""Writes the catalogue's generated files: the PNG textures and previews, the HDRI and the PLY
sources of the two models (ply2tsmesh turns these into the committed .tsmesh files).

    make_files.py <catalogue folder> [ply2tsmesh]

The textures are small procedural patterns; nothing here comes from outside the project.
"""
import math
import os
import struct
import subprocess
import sys
import zlib


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def write_hdr(path, width, height, pixel):
    # Radiance RGBE, flat scanlines (allowed for any width; run-length coding is optional).
    out = bytearray(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n")
    out += ("-Y %d +X %d\n" % (height, width)).encode()
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)
            m = max(r, g, b)
            if m < 1e-32:
                out += b"\0\0\0\0"
                continue
            mantissa, exponent = math.frexp(m)
            scale = mantissa * 256.0 / m
            out += bytes((int(r * scale), int(g * scale), int(b * scale), exponent + 128))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(out)


def write_box_ply(path, sx, sy, sz):
    """An axis-aligned box from (0, 0, 0) to (sx, sy, sz), z up, with per-face uvs."""
    faces = [
        ((0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)),
        ((1, 1, 0), (0, 1, 0), (0, 1, 1), (1, 1, 1)),
        ((0, 1, 0), (0, 0, 0), (0, 0, 1), (0, 1, 1)),
        ((1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)),
        ((0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)),
        ((0, 1, 0), (1, 1, 0), (1, 0, 0), (0, 0, 0)),
    ]
    uv = [(0, 0), (1, 0), (1, 1), (0, 1)]
    lines = ["ply", "format ascii 1.0", "comment Kestrix asset catalogue box",
             "element vertex %d" % (len(faces) * 4), "property float x", "property float y",
             "property float z", "property float s", "property float t",
             "element face %d" % len(faces), "property list uchar int vertex_indices", "end_header"]
    for face in faces:
        for (cx, cy, cz), (u, v) in zip(face, uv):
            lines.append("%g %g %g %g %g" % (cx * sx, cy * sy, cz * sz, u, v))
    for i in range(len(faces)):
        lines.append("4 %d %d %d %d" % (4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def planks(x, y):
    board = (y // 8) % 2
    grain = int(18 * math.sin(x * 0.35 + board * 2.0 + math.sin(y * 0.9)))
    base = (150, 104, 62) if board else (132, 90, 52)
    return tuple(max(0, min(255, c + grain)) for c in base)


def roughness(x, y):
    v = 150 + int(40 * math.sin(x * 0.2) * math.cos(y * 0.3))
    return (v, v, v)


def shelf_wood(x, y):
    grain = int(20 * math.sin(y * 0.5 + math.sin(x * 0.25) * 2))
    return (170 + grain, 120 + grain, 70 + grain)


def panel(x, y):
    edge = x < 2 or y < 2 or x > 29 or y > 29
    return (200, 200, 205) if edge else (240, 240, 236)


def sky(x, y):
    # A bright horizon band, a blue zenith and a small sun.
    elevation = 1.0 - y / 15.0
    r, g, b = 0.35 + 0.5 * (1 - elevation), 0.5 + 0.35 * (1 - elevation), 0.9
    if (x - 10) ** 2 + (y - 5) ** 2 < 2:
        r, g, b = 40.0, 36.0, 30.0
    return (r, g, b)


def crate(x, y):
    # Planks framed by a darker border and a cross brace.
    frame = x < 3 or y < 3 or x > 28 or y > 28 or abs(x - y) < 2
    shade = 10 * ((y // 6) % 2)
    return (96, 64, 34) if frame else (164 - shade, 118 - shade, 68 - shade)


def main():
    top = sys.argv[1]
    ply2tsmesh = sys.argv[2] if len(sys.argv) > 2 else None
    write_png(os.path.join(top, "oak_planks/1/maps/oak_planks_diffuse.png"), 32, 32, planks)
    write_png(os.path.join(top, "oak_planks/1/maps/oak_planks_roughness.png"), 32, 32, roughness)
    for revision in ("1", "2"):
        write_png(os.path.join(top, "oak_shelf", revision, "textures/shelf_wood.png"), 32, 32, shelf_wood)
    write_png(os.path.join(top, "ceiling_panel/1/textures/panel.png"), 32, 32, panel)
    write_hdr(os.path.join(top, "studio_sky/1/studio_sky.hdr"), 32, 16, sky)
    write_png(os.path.join(top, "studio_sky/1/preview.png"), 32, 16,
              lambda x, y: tuple(min(255, int(255 * c / (1 + c))) for c in sky(x, y)))
    write_png(os.path.join(top, "narrow_spot/1/preview.png"), 32, 32,
              lambda x, y: (255, 240, 200) if (x - 16) ** 2 + (y - 16) ** 2 < 40 else (30, 30, 34))
    write_png(os.path.join(top, "locked_crate/1/preview.png"), 32, 32, crate)
    models = {"oak_shelf/1/geometry/oak_shelf": (80, 30, 4),
              "oak_shelf/2/geometry/oak_shelf": (120, 30, 4),
              "ceiling_panel/1/geometry/ceiling_panel": (60, 60, 2)}
    for stem, size in models.items():
        ply = os.path.join(top, stem + ".ply")
        os.makedirs(os.path.dirname(ply), exist_ok=True)
        write_box_ply(ply, *size)
        if ply2tsmesh:
            subprocess.run([ply2tsmesh, ply, os.path.join(top, stem + ".tsmesh")], check=True)
            os.remove(ply)


if __name__ == "__main__":
    main()
