#!/usr/bin/env python3
"""Writes a night street of N lights (1,100 by default) for frame_rate --scene: forty boxes along
a road, two fifths of the lights spot lamps along it, the rest but a fiftieth lit windows
(rectangle lights) and the fiftieth omnis over the road; no two lights alike, so that the
lister groups none. With N = 10 the same street is lit by ten.

    bench/frame_rate/many_lights_street.py [N] > street.tsscene
    build/bin/frame_rate --interactive-only --scene street.tsscene
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "src", "ui", "browser", "material_thumbnail_scenes"))
from make_sphere import UNITS  # noqa: E402

CUBE = ('GeomStaticMesh cube_mesh {\n'
        '  vertices=ListVector(Vector(-1, -1, -1), Vector(1, -1, -1), Vector(1, 1, -1), Vector(-1, 1, -1),\n'
        '                      Vector(-1, -1, 1), Vector(1, -1, 1), Vector(1, 1, 1), Vector(-1, 1, 1));\n'
        '  faces=ListIntHex("0000000003000000020000000000000002000000010000000400000005000000060000000400000006'
        '000000070000000000000001000000050000000000000005000000040000000100000002000000060000000100000006000000'
        '050000000200000003000000070000000200000007000000060000000300000000000000040000000300000004000000070000'
        '00");\n}\n')


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1100
    out = sys.stdout
    out.write("// A night street of %d lights, made by bench/frame_rate/many_lights_street.py.\n" % n + UNITS)
    out.write("""RenderView renderView {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0.2588, 0.9659), Vector(0, -0.9659, 0.2588)), Vector(0, -30, 8));
  fov=0.9;
}
""")
    out.write(CUBE)
    out.write("""BRDFDiffuse wall_brdf {
  color=Color(0.6, 0.55, 0.5);
}
MtlSingleBRDF wall_mtl {
  brdf=wall_brdf;
}
GeomStaticMesh ground_mesh {
  vertices=ListVector(Vector(-200, -200, 0), Vector(200, -200, 0), Vector(200, 200, 0), Vector(-200, 200, 0));
  faces=ListIntHex("000000000100000002000000000000000200000003000000");
}
Node ground@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  geometry=ground_mesh;
  material=wall_mtl;
}
""")
    # Twenty houses 8 m wide and 12 m high on each side of the road, their fronts 7.9 m from it.
    for side in (-1, 1):
        for i in range(20):
            out.write("Node house_%d_%d@node {\n  transform=Transform(Matrix(Vector(4, 0, 0), Vector(0, 4, 0), "
                      "Vector(0, 0, 6)), Vector(%g, %g, 6));\n  geometry=cube_mesh;\n  material=wall_mtl;\n}\n"
                      % (side + 1, i, side * 12.0, i * 10.0))
    spots = n * 2 // 5
    omnis = max(n // 50, 1)
    windows = max(n - spots - omnis, 0)
    # Lamps 5 m up on both sides, looking down.
    for j in range(spots):
        side = -1 if j % 2 else 1
        out.write("LightSpot spot_%d {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                  "Vector(0, 0, 1)), Vector(%g, %g, 5));\n  color=Color(1, 0.8, 0.5);\n  intensity=%g;\n"
                  "  coneAngle=1.2;\n  penumbraAngle=0.2;\n}\n"
                  % (j, side * 6.0, (j // 2) * (200.0 / max(spots / 2, 1)), 30.0 + 0.01 * j))
    # Windows of 0.5 x 0.6 m on the fronts, rows of a hundred 2.5 m apart, shining onto the road.
    for j in range(windows):
        side = -1 if j % 2 else 1
        column = j // 2
        out.write("LightRectangle win_%d {\n  transform=Transform(Matrix(Vector(0, 1, 0), Vector(0, 0, 1), "
                  "Vector(%d, 0, 0)), Vector(%g, %g, %g));\n  color=AColor(1, 0.85, 0.6, 1);\n  intensity=%g;\n"
                  "  units=0;\n  u_size=0.5;\n  v_size=0.6;\n}\n"
                  % (j, side, side * 7.9, (column % 100) * 2.0 - 1.0, 2.0 + (column // 100) * 2.5,
                     3.0 + 0.001 * j))
    for j in range(omnis):
        out.write("LightOmni omni_%d {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                  "Vector(0, 0, 1)), Vector(0, %g, 3));\n  color=Color(0.6, 0.7, 1);\n  intensity=%g;\n}\n"
                  % (j, j * 200.0 / omnis, 20.0 + 0.1 * j))


if __name__ == "__main__":
    main()
