#!/usr/bin/env python3
"""Coarse cylinders for the smooth-shading test, as PLY (z-up), OBJ and glTF (y-up) files.

    smooth_normals_meshes.py FOLDER

Eight sides, open at both ends, standing along z with its middle 4 units along +y, where the
program's default camera sees it when a file is opened as the scene. Each format gets its
cylinder with the right vertex normals, the same faces wound the other way round (inside out,
the normals still outward) and its faceted twin: the PLY without normals, the OBJ and the glTF
with each face's own normal at its corners (the OBJ in a glossy material of its own, so that its
facets show). The PLY is also written with its normals bent
upwards. Eight sides are few enough that a surface shaded by its face normals shows them.
"""
import base64
import json
import math
import struct
import sys

SIDES, RADIUS, HALF, DEPTH = 8, 0.6, 0.8, 4.0


def cylinder():
    """Vertices (x, y, z, nx, ny, nz) and triangles wound about the outward normal."""
    verts, tris = [], []
    for i in range(SIDES):
        a = 2 * math.pi * (i + 0.5) / SIDES
        n = (math.cos(a), math.sin(a), 0.0)
        for z in (-HALF, HALF):
            verts.append((RADIUS * n[0], DEPTH + RADIUS * n[1], z) + n)
    for i in range(SIDES):
        a, b = 2 * i, 2 * i + 1
        c, d = 2 * ((i + 1) % SIDES), 2 * ((i + 1) % SIDES) + 1
        tris += [(a, c, d), (a, d, b)]
    return verts, tris


def variants():
    verts, tris = cylinder()
    turned = [(a, c, b) for a, b, c in tris]

    def bent(v):
        n = (v[3], v[4], v[5] + 1.5)
        length = math.sqrt(sum(x * x for x in n))
        return v[:3] + tuple(x / length for x in n)

    return {
        "smooth": (verts, tris, True),
        "inside_out": (verts, turned, True),
        "flat": (verts, tris, False),
        "bent": ([bent(v) for v in verts], tris, True),
    }


def write_ply(path, verts, tris, normals):
    names = ("x", "y", "z", "nx", "ny", "nz") if normals else ("x", "y", "z")
    with open(path, "wb") as f:
        f.write(("ply\nformat binary_little_endian 1.0\nelement vertex %d\n" % len(verts)
                 + "".join("property float %s\n" % p for p in names)
                 + "element face %d\nproperty list uchar int vertex_indices\nend_header\n" % len(tris))
                .encode())
        for v in verts:
            f.write(struct.pack("<%df" % len(names), *v[:len(names)]))
        for t in tris:
            f.write(struct.pack("<B3i", 3, *t))


def face_normal(verts, t):
    a, b, c = (verts[i][:3] for i in t)
    u = [b[k] - a[k] for k in range(3)]
    w = [c[k] - a[k] for k in range(3)]
    n = (u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0])
    length = math.sqrt(sum(x * x for x in n))
    return tuple(x / length for x in n)


def faceted(verts, tris):
    """Three vertices of its own for every triangle, with the triangle's normal."""
    out = []
    for t in tris:
        n = face_normal(verts, t)
        out += [verts[i][:3] + n for i in t]
    return out, [(3 * k, 3 * k + 1, 3 * k + 2) for k in range(len(tris))]


def write_obj(path, verts, tris, normals):
    # A glossy grey of its own: the import lights the file from an even sky, under which a plain
    # diffuse grey shades all its outward faces alike and shows its facets barely; the Fresnel
    # weighed reflection varies with each face's angle to the view.
    with open(path[:-4] + ".mtl", "w") as f:
        f.write("newmtl grey\nKd 0.5 0.5 0.5\nKs 1 1 1\nNs 10\n")
    with open(path, "w") as f:
        f.write("mtllib %s.mtl\nusemtl grey\n" % path.rsplit("/", 1)[-1][:-4])
        for v in verts:
            f.write("v %.7f %.7f %.7f\n" % v[:3])
        if normals:
            for v in verts:
                f.write("vn %.7f %.7f %.7f\n" % v[3:6])
            for t in tris:
                f.write("f " + " ".join("%d//%d" % (i + 1, i + 1) for i in t) + "\n")
        else:
            for k, t in enumerate(tris):
                f.write("vn %.7f %.7f %.7f\n" % face_normal(verts, t))
                f.write("f " + " ".join("%d//%d" % (i + 1, len(verts) + k + 1) for i in t) + "\n")


def write_gltf(path, verts, tris, normals):
    if not normals:
        verts, tris = faceted(verts, tris)
        normals = True
    data = b"".join(struct.pack("<3f", *v[:3]) for v in verts)
    attributes = {"POSITION": 0}
    views = [{"buffer": 0, "byteOffset": 0, "byteLength": len(data)}]
    accessors = [{"bufferView": 0, "componentType": 5126, "count": len(verts), "type": "VEC3",
                  "min": [min(v[k] for v in verts) for k in range(3)],
                  "max": [max(v[k] for v in verts) for k in range(3)]}]
    if normals:
        block = b"".join(struct.pack("<3f", *v[3:6]) for v in verts)
        views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(block)})
        accessors.append({"bufferView": 1, "componentType": 5126, "count": len(verts), "type": "VEC3"})
        attributes["NORMAL"] = 1
        data += block
    indices = b"".join(struct.pack("<3I", *t) for t in tris)
    views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(indices)})
    accessors.append({"bufferView": len(views) - 1, "componentType": 5125, "count": 3 * len(tris),
                      "type": "SCALAR"})
    data += indices
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": attributes, "indices": len(accessors) - 1}]}],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
        "bufferViews": views,
        "accessors": accessors,
    }
    with open(path, "w") as f:
        json.dump(doc, f)


def y_up(v):
    """The OBJ and glTF files are y-up: the import turns (x, y, z) into (x, -z, y)."""
    x, y, z, nx, ny, nz = v
    return (x, z, -y, nx, nz, -ny)


def main():
    folder = sys.argv[1]
    for name, (verts, tris, normals) in variants().items():
        write_ply("%s/%s.ply" % (folder, name), verts, tris, normals)
        if name != "bent":
            verts = [y_up(v) for v in verts]
            write_obj("%s/%s.obj" % (folder, name), verts, tris, normals)
            write_gltf("%s/%s.gltf" % (folder, name), verts, tris, normals)


if __name__ == "__main__":
    main()
