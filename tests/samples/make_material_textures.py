#!/usr/bin/env python3
"""Writes the textures of the normal-map, bump-map, UVW-select and image-sequence samples into
samples/textures:

half_bright_sky.hdr  32 x 16 latitude-longitude environment: bright over the half of the
                   sky towards +x (the middle half of the columns), dim elsewhere.
dome_heights.png   64 x 64 grey heights (linear): a 4 x 4 grid of round domes, each rising
                   smoothly from the flat floor to 1 at its centre (the bump-map sample's).
dome_normals.png   64 x 64 tangent-space normals of the same domes, 0.3 of a cell high (the
                   normal-map and UVW-select samples').
sequence_0.png .. sequence_2.png   8 x 8 frames of an image sequence: red, green, blue.
tiles.1001.png, tiles.1002.png, tiles.1011.png, tiles.1012.png   8 x 8 UDIM tiles: red, green,
                   blue and yellow, each with a white 2 x 2 mark in its top left corner.

    tests/samples/make_material_textures.py [folder]
"""
import math
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def rgbe(r, g, b):
    v = max(r, g, b)
    if v < 1e-32:
        return bytes(4)
    m, e = math.frexp(v)
    s = m * 256.0 / v
    return bytes((int(r * s), int(g * s), int(b * s), e + 128))


def hdr(path, width, height, pixel, comment):
    with open(path, "wb") as f:
        f.write(b"#?RADIANCE\n# %s\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (comment.encode(), height, width))
        for y in range(height):
            f.write(b"".join(rgbe(*pixel(x, y)) for x in range(width)))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                                 "samples", "textures")
    code = lambda n: int(round((n + 1) * 0.5 * 255))
    # Column u covers the azimuth about +z with +x at u = 0.5.
    bright = lambda x: abs((x + 0.5) / 32 - 0.5) < 0.25
    hdr(os.path.join(folder, "half_bright_sky.hdr"), 32, 16,
        lambda x, y: (1.0, 0.95, 0.9) if bright(x) else (0.02, 0.02, 0.025),
        "Kestrix normal-map sample: bright towards +x, dim elsewhere")
    # Domes a grazing light picks out at a glance: each one's side facing the light bright,
    # the far side dark. Row 0 is the top of the image, v = 1.
    size, cells, radius = 64, 4, 0.4

    def dome(u, v):
        """Height at (u, v) (1 at a dome's top) and its slopes along u and v, per cell."""
        du, dv = (u * cells) % 1 - 0.5, (v * cells) % 1 - 0.5
        d = math.hypot(du, dv)
        if d >= radius or d == 0:
            return (0.0 if d >= radius else 1.0), 0.0, 0.0
        slope = -0.5 * math.pi / radius * math.sin(math.pi * d / radius)
        return 0.5 + 0.5 * math.cos(math.pi * d / radius), slope * du / d, slope * dv / d

    at = lambda x, y: dome((x + 0.5) / size, 1 - (y + 0.5) / size)
    png(os.path.join(folder, "dome_heights.png"), size, size, lambda x, y: (int(round(255 * at(x, y)[0])),) * 3)

    def normal(x, y):
        _, su, sv = at(x, y)
        su, sv = 0.3 * su, 0.3 * sv
        n = math.sqrt(su * su + sv * sv + 1)
        return code(-su / n), code(-sv / n), code(1 / n)

    png(os.path.join(folder, "dome_normals.png"), size, size, normal)
    for frame, colour in enumerate(((200, 20, 20), (20, 200, 20), (20, 20, 200))):
        png(os.path.join(folder, "sequence_%d.png" % frame), 8, 8, lambda x, y, c=colour: c)
    tiles = {1001: (200, 20, 20), 1002: (20, 200, 20), 1011: (20, 20, 200), 1012: (200, 200, 20)}
    for tile, colour in tiles.items():
        png(os.path.join(folder, "tiles.%d.png" % tile), 8, 8,
            lambda x, y, c=colour: (230, 230, 230) if x < 2 and y < 2 else c)


if __name__ == "__main__":
    main()
