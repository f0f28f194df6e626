#!/usr/bin/env python3
"""Writes showcase.tsscene, the sample the README shows: four smooth spheres of different
materials (matte red, brushed gold, clear glass and blue lacquer) in a row on a pale floor,
lit by the sun with its sky and a soft rectangle light from the front left; the glass lets the
light through its shadow. Run it again after changing the scene below; the output is committed.

    samples/make_showcase.py > samples/showcase.tsscene
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "src", "ui", "browser", "material_thumbnail_scenes"))
from make_sphere import UNITS, diffuse_quad, light_frame, sphere_mesh, sun_sky_and_key_light  # noqa: E402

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
                    "  fresnel=1;\n  refract=Color(1, 1, 1);\n  refract_ior=1.5;\n"
                    "  refract_affect_shadows=1;\n}\n"),
    (1.65, "lacquer", "BRDFZelkMtl lacquer_brdf {\n  diffuse=Color(0.04, 0.16, 0.6);\n  reflect=Color(1, 1, 1);\n"
                      "  reflect_glossiness=0.95;\n  fresnel=1;\n  fresnel_ior=1.5;\n}\n"),
]


def main():
    out = sys.stdout
    out.write("""// The showcase: four smooth spheres in a row on a pale floor, each of another material
// (matte red, brushed gold, clear glass, blue lacquer), under the sun and its sky with a soft
// rectangle light from the front left. Made by make_showcase.py beside it.
// Units: one scene unit is one metre, Z up.
""" + UNITS + """
RenderView renderView {
  transform=%s;
  fov=%g;
}

""" % (light_frame(*CAMERA), FOV))
    out.write(sphere_mesh("sphere_mesh"))
    for x, name, brdf in SPHERES:
        out.write(brdf + "\n")
        out.write("MtlSingleBRDF %s_mtl {\n  brdf=%s_brdf;\n}\n\n" % (name, name))
        out.write("Node %s_sphere@node {\n" % name)
        out.write("  transform=Transform(Matrix(Vector(%g, 0, 0), Vector(0, %g, 0), Vector(0, 0, %g)), "
                  "Vector(%g, 0, %g));\n" % (RADIUS, RADIUS, RADIUS, x, RADIUS))
        out.write("  geometry=sphere_mesh;\n  material=%s_mtl;\n}\n\n" % name)
    out.write(diffuse_quad("floor", [(-400, -400, 0), (400, -400, 0), (400, 400, 0), (-400, 400, 0)], (0, 0, 1),
                           (0.62, 0.6, 0.57), "000000000100000002000000000000000200000003000000"))
    out.write(sun_sky_and_key_light(SUN_POSITION))


if __name__ == "__main__":
    main()
