#!/usr/bin/env python3
"""Writes showcase.tsscene, the sample the README shows: four smooth spheres of different
materials (matte red, brushed gold, clear glass and blue lacquer) in a row on a pale floor,
lit by the sun with its sky and a soft rectangle light from the front left. Run it again after
changing the scene below; the output is committed.

    samples/make_showcase.py > samples/showcase.tsscene
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "src", "ui", "browser", "material_thumbnail_scenes"))
from make_sphere import hex_floats, hex_ints, light_frame, sphere  # noqa: E402

RADIUS = 0.5
# The camera's eye and the point it looks at, its horizontal field of view; the sun's place.
CAMERA = ([0.4, -7.6, 1.9], [0.0, 0.0, 0.4])
FOV = 0.62
SUN_POSITION = [40.0, 60.0, 30.0]
# x of each sphere's centre, its material's name and the BRDF that makes it.
SPHERES = [
    (-1.65, "matte", "BRDFDiffuse matte_brdf {\n  color=Color(0.75, 0.08, 0.06);\n}\n"),
    (-0.55, "gold", "BRDFZelkMtl gold_brdf {\n  diffuse=Color(1, 0.72, 0.3);\n  reflect=Color(1, 1, 1);\n"
                    "  reflect_glossiness=0.82;\n  metalness=1;\n  fresnel=1;\n  fresnel_ior=8;\n}\n"),
    (0.55, "glass", "BRDFZelkMtl glass_brdf {\n  diffuse=Color(0, 0, 0);\n  reflect=Color(1, 1, 1);\n"
                    "  fresnel=1;\n  refract=Color(1, 1, 1);\n  refract_ior=1.5;\n}\n"),
    (1.65, "lacquer", "BRDFZelkMtl lacquer_brdf {\n  diffuse=Color(0.04, 0.16, 0.6);\n  reflect=Color(1, 1, 1);\n"
                      "  reflect_glossiness=0.95;\n  fresnel=1;\n  fresnel_ior=1.5;\n}\n"),
]


def look_at(eye, target):
    # Camera axes as matrix columns: x right, y up, z backwards (the camera looks down -z).
    f = [t - e for t, e in zip(target, eye)]
    n = math.sqrt(sum(c * c for c in f))
    z = [-c / n for c in f]
    x = [-z[1], z[0], 0.0]
    n = math.sqrt(sum(c * c for c in x))
    x = [c / n for c in x]
    y = [z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]]
    v = lambda a: "Vector(%.5f, %.5f, %.5f)" % tuple(a)
    return "Transform(Matrix(%s, %s, %s), %s)" % (v(x), v(y), v(z), v(eye))


def main():
    vertices, uvs, faces = sphere()
    flat = [x for v in vertices for x in v]
    out = sys.stdout
    out.write("""// The showcase: four smooth spheres in a row on a pale floor, each of another material
// (matte red, brushed gold, clear glass, blue lacquer), under the sun and its sky with a soft
// rectangle light from the front left. Made by make_showcase.py beside it.
// Units: one scene unit is one metre, Z up.
SettingsUnitsInfo settingsUnitsInfo {
  meters_scale=1.0;
  seconds_scale=1.0;
  frames_scale=24.0;
  scene_upDir=Vector(0, 0, 1);
  photometric_scale=0.001;
}

RenderView renderView {
  transform=%s;
  fov=%g;
}

""" % (look_at(*CAMERA), FOV))
    out.write("GeomStaticMesh sphere_mesh {\n")
    out.write('  vertices=ListVectorHex("%s");\n' % hex_floats(flat))
    out.write('  faces=ListIntHex("%s");\n' % hex_ints(faces))
    out.write('  normals=ListVectorHex("%s");\n' % hex_floats(flat))
    out.write('  faceNormals=ListIntHex("%s");\n' % hex_ints(faces))
    out.write('  map_channels=List(List(1, ListVectorHex("%s"), ListIntHex("%s")));\n'
              % (hex_floats([x for v in uvs for x in v]), hex_ints(faces)))
    out.write("}\n\n")
    for x, name, brdf in SPHERES:
        out.write(brdf + "\n")
        out.write("MtlSingleBRDF %s_mtl {\n  brdf=%s_brdf;\n}\n\n" % (name, name))
        out.write("Node %s_sphere@node {\n" % name)
        out.write("  transform=Transform(Matrix(Vector(%g, 0, 0), Vector(0, %g, 0), Vector(0, 0, %g)), "
                  "Vector(%g, 0, %g));\n" % (RADIUS, RADIUS, RADIUS, x, RADIUS))
        out.write("  geometry=sphere_mesh;\n  material=%s_mtl;\n}\n\n" % name)
    out.write("""GeomStaticMesh floor_mesh {
  vertices=ListVector(Vector(-400, -400, 0), Vector(400, -400, 0), Vector(400, 400, 0), Vector(-400, 400, 0));
  faces=ListIntHex("000000000100000002000000000000000200000003000000");
  normals=ListVector(Vector(0, 0, 1));
  faceNormals=ListIntHex("000000000000000000000000000000000000000000000000");
}

BRDFDiffuse floor_brdf {
  color=Color(0.62, 0.6, 0.57);
}

MtlSingleBRDF floor_mtl {
  brdf=floor_brdf;
}

Node floor@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  geometry=floor_mesh;
  material=floor_mtl;
}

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

// 2 x 2 m, up and to the left in front of the row, facing it.
LightRectangle key_light {
  transform=%s;
  color=AColor(1, 0.97, 0.92, 1);
  intensity=6;
  units=0;
  u_size=1;
  v_size=1;
}
""" % (light_frame(SUN_POSITION, [0.0, 0.0, 0.0]), light_frame([-3.0, -3.5, 3.2], [0.0, 0.0, 0.5])))


if __name__ == "__main__":
    main()
