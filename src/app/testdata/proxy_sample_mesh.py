#!/usr/bin/env python3
"""The proxy sample's torus: a PLY file of it, y-up as many tools write them, and the twin of
the sample scene that gives the same mesh, z-up, as a GeomStaticMesh in place of the
GeomMeshFile.

    proxy_sample_mesh.py SAMPLE_SCENE OUT_PLY OUT_TWIN_SCENE [FORMAT]

FORMAT is ascii, binary_little_endian (the default) or binary_big_endian. The ring (radius
0.7, tube 0.3) lies in the plane y = 4, facing -y, centred on the y axis, where the program's
default camera (at the origin, looking along +y) sees it when the file is opened as the scene;
rings of quads, each written as one four-cornered face.
"""
import math
import re
import struct
import sys

# Segments around the ring and around the tube: enough that the flat facets do not show as
# bands across the tube in a render of the sample.
RING, TUBE = 96, 48
R, r = 0.7, 0.3
DEPTH = 4.0


def torus():
    """Vertices (x, y, z, nx, ny, nz, u, v) z-up, and quads."""
    verts, quads = [], []
    for i in range(RING):
        a = 2 * math.pi * i / RING
        for j in range(TUBE):
            b = 2 * math.pi * j / TUBE
            # The ring's centre line runs around the y axis, in the x-z plane.
            n = (math.cos(b) * math.cos(a), math.sin(b), math.cos(b) * math.sin(a))
            p = (R * math.cos(a) + r * n[0], DEPTH + r * n[1], R * math.sin(a) + r * n[2])
            verts.append(p + n + (i / RING, j / TUBE))
    for i in range(RING):
        for j in range(TUBE):
            a, b = i * TUBE + j, ((i + 1) % RING) * TUBE + j
            c, d = ((i + 1) % RING) * TUBE + (j + 1) % TUBE, i * TUBE + (j + 1) % TUBE
            # Wound about the outward normal, so the vertex normals are on the faces' side.
            quads.append((a, d, c, b))
    return verts, quads


def y_up(v):
    """The inverse of the converter's -flipYZ ((x, y, z) becomes (x, -z, y))."""
    x, y, z, nx, ny, nz, u, t = v
    return (x, z, -y, nx, nz, -ny, u, t)


def write_ply(path, fmt, verts, quads):
    head = ("ply\nformat %s 1.0\ncomment the proxy sample's torus, y up\nelement vertex %d\n" % (fmt, len(verts))
            + "".join("property float %s\n" % p for p in ("x", "y", "z", "nx", "ny", "nz", "s", "t"))
            + "element face %d\nproperty list uchar int vertex_indices\nend_header\n" % len(quads))
    with open(path, "wb") as f:
        f.write(head.encode())
        if fmt == "ascii":
            for v in verts:
                # Nine digits give each float32 back exactly, as the binary forms hold it.
                f.write((" ".join("%.9g" % struct.unpack("<f", struct.pack("<f", x))[0] for x in y_up(v))
                         + "\n").encode())
            for q in quads:
                f.write(("4 %d %d %d %d\n" % q).encode())
            return
        order = "<" if fmt == "binary_little_endian" else ">"
        for v in verts:
            f.write(struct.pack(order + "8f", *y_up(v)))
        for q in quads:
            f.write(struct.pack(order + "B4i", 4, *q))


def hex_of(fmt, values):
    return struct.pack("<%d%s" % (len(values), fmt), *values).hex()


def write_twin(sample, path, verts, quads):
    tris = []
    for a, b, c, d in quads:
        tris += [a, b, c, a, c, d]
    positions = [x for v in verts for x in v[:3]]
    normals = [x for v in verts for x in v[3:6]]
    static = ("GeomStaticMesh torus_mesh {\n"
              "  vertices=ListVectorHex(\"%s\");\n"
              "  faces=ListIntHex(\"%s\");\n"
              "  normals=ListVectorHex(\"%s\");\n"
              "  faceNormals=ListIntHex(\"%s\");\n"
              "}" % (hex_of("f", positions), hex_of("i", tris), hex_of("f", normals), hex_of("i", tris)))
    text = open(sample).read()
    twin, count = re.subn(r"GeomMeshFile torus_mesh \{[^}]*\}", lambda m: static, text)
    if count != 1:
        sys.exit("proxy_sample_mesh: no GeomMeshFile torus_mesh in %s" % sample)
    with open(path, "w") as f:
        f.write(twin)


def main():
    sample, ply, twin = sys.argv[1:4]
    fmt = sys.argv[4] if len(sys.argv) > 4 else "binary_little_endian"
    verts, quads = torus()
    write_ply(ply, fmt, verts, quads)
    write_twin(sample, twin, verts, quads)
    print("%d vertices, %d quads" % (len(verts), len(quads)))


if __name__ == "__main__":
    main()
