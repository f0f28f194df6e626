#!/usr/bin/env python3
"""glTF scenes for the interchange materials test, each a floor in a closed black room lit by
one glowing wall and seen from straight above by the file's camera.

    interchange_materials_scenes.py FOLDER

normal_<light>_<mapped|flat>.gltf: the grey floor with and without a normal map that tilts
every normal 35 degrees towards +X and the image's top (glTF's +Y, here -Z), the wall at +X
(light "x") or at -Z ("top"); tinted.gltf: a white texture under a red base colour factor.
"""
import base64
import json
import math
import os
import struct
import sys
import zlib


def png(w, h, pixel):
    """An RGB PNG of w x h pixels, pixel(x, y) giving each one's three bytes."""
    raw = b"".join(b"\0" + bytes(c for x in range(w) for c in pixel(x, y)) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def gltf(path, quads, materials, images=()):
    """A glTF file of quads, each (corners, normal, uvs or None, material), and the camera."""
    buf = b""; views = []; accs = []; meshes = []
    def add(data, comp, count, typ, target, mn=None, mx=None):
        nonlocal buf
        while len(buf) % 4: buf += b"\0"
        views.append({"buffer": 0, "byteOffset": len(buf), "byteLength": len(data), "target": target})
        buf += data
        a = {"bufferView": len(views) - 1, "componentType": comp, "count": count, "type": typ}
        if mn is not None: a["min"], a["max"] = mn, mx
        accs.append(a); return len(accs) - 1
    for corners, n, uv, mat in quads:
        pos = [c for p in corners for c in p]
        mn = [min(p[k] for p in corners) for k in range(3)]; mx = [max(p[k] for p in corners) for k in range(3)]
        attrs = {"POSITION": add(struct.pack("<12f", *pos), 5126, 4, "VEC3", 34962, mn, mx),
                 "NORMAL": add(struct.pack("<12f", *(list(n) * 4)), 5126, 4, "VEC3", 34962)}
        if uv:
            attrs["TEXCOORD_0"] = add(struct.pack("<8f", *[c for p in uv for c in p]), 5126, 4, "VEC2", 34962)
        idx = add(struct.pack("<6H", 0, 1, 2, 0, 2, 3), 5123, 6, "SCALAR", 34963)
        meshes.append({"primitives": [{"attributes": attrs, "indices": idx, "material": mat}]})
    nodes = [{"mesh": i, "name": "quad%d" % i} for i in range(len(meshes))]
    doc = {"asset": {"version": "2.0"}, "scene": 0, "meshes": meshes, "materials": materials,
           "accessors": accs, "bufferViews": views,
           "buffers": [{"byteLength": len(buf), "uri": "data:application/octet-stream;base64," + base64.b64encode(buf).decode()}]}
    # 5 m above the floor, looking straight down (-Z turned to -Y).
    doc["cameras"] = [{"type": "perspective",
                       "perspective": {"yfov": 0.9, "aspectRatio": 240 / 136, "znear": 0.01}}]
    nodes.append({"camera": 0, "name": "top", "translation": [0, 5, 0],
                  "rotation": [-0.70710678, 0, 0, 0.70710678]})
    doc["nodes"] = nodes
    doc["scenes"] = [{"nodes": list(range(len(nodes)))}]
    if images:
        doc["images"] = [{"uri": name} for name in images]
        doc["textures"] = [{"source": i} for i in range(len(images))]
    with open(path, "w") as f: json.dump(doc, f, indent=1)

H, B = 2.0, 3.5
FLOOR = ([(-H, 0, H), (H, 0, H), (H, 0, -H), (-H, 0, -H)], (0, 1, 0), [(0, 1), (1, 1), (1, 0), (0, 0)])
# The glowing walls: one at +X facing -X, one at -Z (the image's top) facing +Z.
WALLS = {"x": ([(3, 0, H), (3, 0, -H), (3, 3, -H), (3, 3, H)], (-1, 0, 0), None),
         "top": ([(-H, 0, -3), (H, 0, -3), (H, 3, -3), (-H, 3, -3)], (0, 0, 1), None)}
# The black room that keeps out the sky, so that the wall is the only light.
ROOM = [([(-B, -0.01, -B), (B, -0.01, -B), (B, -0.01, B), (-B, -0.01, B)], (0, 1, 0), None),
        ([(-B, 6, B), (B, 6, B), (B, 6, -B), (-B, 6, -B)], (0, -1, 0), None),
        ([(-B, -0.01, B), (B, -0.01, B), (B, 6, B), (-B, 6, B)], (0, 0, -1), None),
        ([(-B, -0.01, -B), (-B, 6, -B), (B, 6, -B), (B, -0.01, -B)], (0, 0, 1), None),
        ([(B, -0.01, -B), (B, 6, -B), (B, 6, B), (B, -0.01, B)], (-1, 0, 0), None),
        ([(-B, -0.01, B), (-B, 6, B), (-B, 6, -B), (-B, -0.01, -B)], (1, 0, 0), None)]


def material(name, color, **more):
    m = {"name": name, "pbrMetallicRoughness": {"baseColorFactor": list(color) + [1], "metallicFactor": 0,
                                                "roughnessFactor": 1}}
    m.update(more)
    return m


def main(out):
    os.makedirs(out, exist_ok=True)
    # Every normal tilted by 35 degrees towards +X (red) and the image's top (green) alike.
    s, c = math.sin(math.radians(35)) / math.sqrt(2), math.cos(math.radians(35))
    tilt = (round(255 * (0.5 + 0.5 * s)), round(255 * (0.5 + 0.5 * s)), round(255 * (0.5 + 0.5 * c)))
    open(out + "/tilt_normals.png", "wb").write(png(16, 16, lambda x, y: tilt))
    open(out + "/white.png", "wb").write(png(16, 16, lambda x, y: (255, 255, 255)))
    glow = material("glow", (0, 0, 0), emissiveFactor=[1, 1, 1])
    black = material("black", (0, 0, 0))
    room = [q + (2,) for q in ROOM]
    for light, wall in WALLS.items():
        for mapped in (True, False):
            more = {"normalTexture": {"index": 0}} if mapped else {}
            gltf("%s/normal_%s_%s.gltf" % (out, light, "mapped" if mapped else "flat"),
                 [FLOOR + (0,), wall + (1,)] + room, [material("ground", (0.8, 0.8, 0.8), **more), glow, black],
                 images=["tilt_normals.png"])
    tinted = material("tinted", (1, 0, 0))
    tinted["pbrMetallicRoughness"]["baseColorTexture"] = {"index": 1}
    gltf(out + "/tinted.gltf", [FLOOR + (0,), WALLS["x"] + (1,)] + room, [tinted, glow, black],
         images=["tilt_normals.png", "white.png"])


if __name__ == "__main__":
    main(sys.argv[1])
