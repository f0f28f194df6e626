#!/usr/bin/env python3
"""Writes procedural_maps.tsscene, the sample of procedural maps: four smooth spheres in a row
on a checker floor, each coloured by another map computed while rendering (no image files):
noise, cellular, a gradient ramp and a mix of two colours through a noise mask, under the sun
and its sky with a soft rectangle light from the front left. Run it again after changing the
scene below; the output is committed.

    samples/make_procedural_maps.py > samples/procedural_maps.tsscene
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "src", "ui", "browser", "material_thumbnail_scenes"))
from make_sphere import UNITS, hex_ints, hex_floats, light_frame, sphere_mesh, sun_sky_and_key_light  # noqa: E402

# The showcase's row of spheres, seen and lit as the showcase is.
from make_showcase import CAMERA, FOV, RADIUS, SUN_POSITION  # noqa: E402

# Half the floor's side in metres; its UVs are its x and y in metres, so that the checker's
# squares (half a UV unit) are 0.5 m wide.
FLOOR = 40.0

# The spheres' mappings: channel 1 their UVs (u once around, v from pole to pole), channel 2
# the object-space position of each vertex (-1 to 1 over the unit sphere), so that the solid
# maps (noise, cells) read 3D coordinates without a seam or pinched poles. Each sphere is
# turned a quarter about Z so that the seam where u wraps from 1 to 0 faces away.
SPHERE_UVW = """// Object space: the sphere's own x, y and z, from its second mapping channel.
UVWGenChannel object_uvw {
  uvw_channel=2;
}
"""


# x of each sphere's centre, its name and the texture plugins that colour it (the last one is
# the diffuse colour's texture).
SPHERES = [
    (-1.65, "noise", """// Fractal Perlin noise of four octaves in object space, from dark moss to pale lime.
TexNoise noise_tex {
  uvwgen=object_uvw;
  noiseType=1;
  octaves=4;
  frequency1=2.5;
  amplitude1=1.5;
  frequency_ratio=2;
  amplitude_ratio=0.5;
  color1=Color(0.03, 0.16, 0.05);
  color2=Color(0.72, 0.85, 0.25);
}
"""),
    (-0.55, "cellular", """// Cells in object space: orange at each cell's point, darkening to brown at the borders
// between cells.
TexCellular cellular_tex {
  uvwgen=object_uvw;
  type=2;
  size=0.3;
  density=1;
  center_color=AColor(0.95, 0.55, 0.12, 1);
  edge_color=AColor(0.45, 0.16, 0.04, 1);
  bg_color=AColor(0.08, 0.03, 0.01, 1);
  low=0;
  middle=0.55;
  high=0.9;
}
"""),
    (0.55, "ramp", """// A linear ramp along the map's u, turned to run up the sphere (v): deep blue low down,
// turquoise and cream about the equator, orange high up; smooth between the keys.
UVWGenChannel ramp_uvw {
  uvw_channel=1;
  uvw_transform=Transform(Matrix(Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
}

TexGradRamp ramp_tex {
  uvwgen=ramp_uvw;
  gradient_type=4;
  positions=ListFloat(0.2, 0.42, 0.6, 0.82);
  colors=List(AColor(0.02, 0.06, 0.45, 1), AColor(0.05, 0.55, 0.6, 1), AColor(0.9, 0.85, 0.7, 1),
              AColor(0.95, 0.35, 0.02, 1));
  interpolation=ListInt(4, 4, 4, 4);
}
"""),
    (1.65, "mix", """// Terracotta and cream mixed through a noise mask; the curve sharpens the mask's middle
// into clear-edged blotches.
TexNoise mix_mask {
  uvwgen=object_uvw;
  noiseType=1;
  octaves=3;
  frequency1=3.5;
  amplitude_ratio=0.5;
}

TexMix mix_tex {
  color1=AColor(0.62, 0.16, 0.08, 1);
  color2=AColor(0.92, 0.86, 0.7, 1);
  mix_map=mix_mask;
  use_curve=1;
  transition_lower=0.45;
  transition_upper=0.55;
}
"""),
]


def main():
    out = sys.stdout
    out.write("""// Procedural maps: four smooth spheres in a row on a checker floor, each coloured by another
// map computed while rendering: fractal noise, cellular cells, a gradient ramp and a mix of two
// colours through a noise mask; under the sun and its sky with a soft rectangle light from the
// front left. Made by make_procedural_maps.py beside it.
// Units: one scene unit is one metre, Z up.
""" + UNITS + """
RenderView renderView {
  transform=%s;
  fov=%g;
}

""" % (light_frame(*CAMERA), FOV))
    out.write(sphere_mesh("sphere_mesh", positions_channel=True))
    out.write(SPHERE_UVW + "\n")
    for x, name, textures in SPHERES:
        out.write(textures + "\n")
        out.write("BRDFDiffuse %s_brdf {\n  color=Color(0.5, 0.5, 0.5);\n  color_tex=%s_tex;\n}\n\n" % (name, name))
        out.write("MtlSingleBRDF %s_mtl {\n  brdf=%s_brdf;\n}\n\n" % (name, name))
        out.write("Node %s_sphere@node {\n" % name)
        out.write("  transform=Transform(Matrix(Vector(0, %g, 0), Vector(%g, 0, 0), Vector(0, 0, %g)), "
                  "Vector(%g, 0, %g));\n" % (RADIUS, -RADIUS, RADIUS, x, RADIUS))
        out.write("  geometry=sphere_mesh;\n  material=%s_mtl;\n}\n\n" % name)
    corners = [(-FLOOR, -FLOOR, 0), (FLOOR, -FLOOR, 0), (FLOOR, FLOOR, 0), (-FLOOR, FLOOR, 0)]
    v = lambda a: "Vector(%g, %g, %g)" % tuple(a)
    out.write("""// The floor: 80 m square, its UVs its x and y in metres.
GeomStaticMesh floor_mesh {
  vertices=ListVector(%(c)s);
  faces=ListIntHex("%(f)s");
  normals=ListVector(Vector(0, 0, 1));
  faceNormals=ListIntHex("%(n)s");
  map_channels=List(List(1, ListVectorHex("%(uv)s"), ListIntHex("%(f)s")));
}

UVWGenChannel floor_uvw {
  uvw_channel=1;
}

// Squares of 0.5 m, pale stone and slate.
TexChecker floor_tex {
  uvwgen=floor_uvw;
  white_color=AColor(0.78, 0.76, 0.72, 1);
  black_color=AColor(0.16, 0.18, 0.24, 1);
}

BRDFDiffuse floor_brdf {
  color=Color(0.5, 0.5, 0.5);
  color_tex=floor_tex;
}

MtlSingleBRDF floor_mtl {
  brdf=floor_brdf;
}

Node Floor@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  geometry=floor_mesh;
  material=floor_mtl;
}
""" % {"c": ", ".join(v(c) for c in corners), "f": hex_ints([0, 1, 2, 0, 2, 3]),
       "n": hex_ints([0] * 6), "uv": hex_floats([x for c in corners for x in c])})
    out.write(sun_sky_and_key_light(SUN_POSITION))


if __name__ == "__main__":
    main()
