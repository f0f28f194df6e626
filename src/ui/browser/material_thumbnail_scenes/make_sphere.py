#!/usr/bin/env python3
"""Writes sphere.tsscene, the material browser's default preview scene: a smooth UV sphere
(the preview object) standing on a ground quad, seen by one plain camera (no exposure settings) under a pale sky and one
rectangle light. Run it again after changing the sizes below; the output is committed.

    src/ui/browser/material_thumbnail_scenes/make_sphere.py > sphere.tsscene
"""
import math
import struct
import sys
import zlib

RINGS, SEGMENTS, RADIUS = 24, 48, 1.0


def packed(data):
    # The compressed hex form: "ZIPB", both sizes, then the zlib stream.
    z = zlib.compress(data, 9)
    return "ZIPB" + struct.pack("<I", len(data)).hex().upper() + struct.pack("<I", len(z)).hex().upper() + z.hex().upper()


def hex_ints(values):
    return packed(b"".join(struct.pack("<i", v) for v in values))


def hex_floats(values):
    return packed(b"".join(struct.pack("<f", v) for v in values))


def light_frame(position, target):
    # Axes of a rectangle light at position whose -Z faces target.
    d = [t - p for t, p in zip(target, position)]
    n = math.sqrt(sum(c * c for c in d))
    z = [-c / n for c in d]
    x = [-z[1], z[0], 0.0]
    n = math.sqrt(sum(c * c for c in x))
    x = [c / n for c in x]
    y = [z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]]
    v = lambda a: "Vector(%.4f, %.4f, %.4f)" % tuple(a)
    return "Transform(Matrix(%s, %s, %s), %s)" % (v(x), v(y), v(z), v(position))


def sphere():
    vertices, uvs = [], []
    for r in range(RINGS + 1):
        theta = math.pi * r / RINGS
        for s in range(SEGMENTS + 1):
            phi = 2 * math.pi * s / SEGMENTS
            n = (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta))
            vertices.append(n)
            uvs.append((s / SEGMENTS, 1 - r / RINGS, 0.0))
    faces = []
    row = SEGMENTS + 1
    for r in range(RINGS):
        for s in range(SEGMENTS):
            a, b = r * row + s, r * row + s + 1
            c, d = a + row, b + row
            if r != 0:
                faces += [a, c, b]
            if r != RINGS - 1:
                faces += [b, c, d]
    return vertices, uvs, faces


# The units block every generated scene starts with: one scene unit is one metre, Z up.
UNITS = """SettingsUnitsInfo settingsUnitsInfo {
  meters_scale=1.0;
  seconds_scale=1.0;
  frames_scale=24.0;
  scene_upDir=Vector(0, 0, 1);
  photometric_scale=0.001;
}
"""


def sphere_mesh(name, positions_channel=False):
    # The unit sphere as a smooth mesh with its UVs as mapping channel 1 and, when asked, its
    # vertex positions as channel 2 (for maps that read 3D coordinates).
    vertices, uvs, faces = sphere()
    flat = [x for v in vertices for x in v]
    channels = 'List(1, ListVectorHex("%s"), ListIntHex("%s"))' % (hex_floats([x for v in uvs for x in v]),
                                                                   hex_ints(faces))
    if positions_channel:
        channels += (',\n                    List(2, ListVectorHex("%s"), ListIntHex("%s"))'
                     % (hex_floats(flat), hex_ints(faces)))
    return ("GeomStaticMesh %s {\n" % name
            + '  vertices=ListVectorHex("%s");\n' % hex_floats(flat)
            + '  faces=ListIntHex("%s");\n' % hex_ints(faces)
            + '  normals=ListVectorHex("%s");\n' % hex_floats(flat)
            + '  faceNormals=ListIntHex("%s");\n' % hex_ints(faces)
            + '  map_channels=List(%s);\n' % channels
            + "}\n\n")


def key_light(comment, position, target, intensity, size):
    # A warm square rectangle light of that side at position, facing target, under its comment.
    return """
// %s
LightRectangle key_light {
  transform=%s;
  color=AColor(1, 0.97, 0.92, 1);
  intensity=%g;
  units=0;
  u_size=%g;
  v_size=%g;
}
""" % (comment, light_frame(position, target), intensity, size, size)


def sun_sky_and_key_light(sun_position):
    # The bundled samples' daylight: a low sun (at sun_position, looking at the origin) with
    # its sky as the environment, and a soft rectangle light up and to the left in front.
    return """
// A low sun behind on the right, so that the spheres cast long shadows towards the camera;
// its light looks down its own -Z.
SunLight sun {
  transform=%s;
  filter_color=Color(1, 0.93, 0.85);
  // Without exposure settings a twentieth of the sky's radiance stays within white.
  intensity_multiplier=0.04;
  turbidity=2.5;
}

TexSky sky {
  sun=sun;
}

SettingsEnvironment environment {
  bg_tex=sky;
  gi_tex=sky;
}
""" % light_frame(sun_position, [0.0, 0.0, 0.0]) + key_light(
        "2 x 2 m, up and to the left in front of the row, facing it.", [-3.0, -3.5, 3.2], [0.0, 0.0, 0.5], 6, 1)


def diffuse_quad(name, corners, normal, colour, faces):
    # A quad of four corners with its own diffuse material, placed at the origin.
    v = lambda a: "Vector(%g, %g, %g)" % tuple(a)
    return """GeomStaticMesh %(n)s_mesh {
  vertices=ListVector(%(c)s);
  faces=ListIntHex("%(f)s");
  normals=ListVector(%(N)s);
  faceNormals=ListIntHex("000000000000000000000000000000000000000000000000");
}

BRDFDiffuse %(n)s_brdf {
  color=Color(%(k)s);
}

MtlSingleBRDF %(n)s_mtl {
  brdf=%(n)s_brdf;
}

Node %(N2)s@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  geometry=%(n)s_mesh;
  material=%(n)s_mtl;
}
""" % {"n": name, "c": ", ".join(v(c) for c in corners), "f": faces, "N": v(normal),
       "k": ", ".join("%g" % c for c in colour), "N2": name.capitalize()}


def main():
    out = sys.stdout
    out.write("""// The material browser's default preview scene: a smooth sphere (the node marked as the
// thumbnail target) on a grey ground before a dark wall, one plain camera (no exposure
// settings), a pale sky and a soft light from the upper left. Made by make_sphere.py beside
// it. Units: one scene unit is one metre, Z up.
""" + UNITS + """
SettingsEnvironment settingsEnvironment {
  bg_color=Color(0.2, 0.21, 0.23);
  gi_color=Color(0.91, 0.956, 1);
}

RenderView renderView {
  // Looking along +Y from 4.2 m back at the sphere's centre height.
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, -4.2, 1));
  fov=0.62;
}

""")
    out.write(sphere_mesh("sphere_mesh"))
    out.write("""BRDFDiffuse preview_brdf {
  color=Color(0.5, 0.5, 0.5);
}

MtlSingleBRDF preview_mtl {
  brdf=preview_brdf;
}

Node Sphere@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 1));
  geometry=sphere_mesh;
  material=preview_mtl;
  user_attributes="__thumbnail_target=1;";
}

""")
    out.write(diffuse_quad("ground", [(-20, -20, 0), (20, -20, 0), (20, 20, 0), (-20, 20, 0)], (0, 0, 1),
                           (0.35, 0.35, 0.35), "000000000100000002000000000000000200000003000000"))
    out.write("\n// A dark wall 3 m behind the sphere, so that bright and pale materials stand out.\n")
    out.write(diffuse_quad("backdrop", [(-20, 3, 0), (20, 3, 0), (20, 3, 20), (-20, 3, 20)], (0, -1, 0),
                           (0.06, 0.065, 0.075), "000000000200000001000000000000000300000002000000"))
    out.write(key_light("1.5 x 1.5 m, up and to the left in front of the sphere, facing it.", [-2.5, -3.2, 3.5],
                        [0.0, 0.0, 1.0], 12, 0.75))


if __name__ == "__main__":
    main()
