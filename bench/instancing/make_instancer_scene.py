#!/usr/bin/env python3
"""Writes a tsscene of one small cube instanced on a square grid by an Instancer2, standing on
a ground square and seen from straight above (the instancer sample and the instancing
benchmark's scene). Usage: make_instancer_scene.py OUT SIDE SPACING CUBE_SIZE [HEIGHT]
SIDE x SIDE instances, SPACING metres apart, centred on the origin; the camera stands HEIGHT
metres up (12 when not given)."""
import re
import sys
from pathlib import Path

top = Path(__file__).resolve().parents[2]
out, side, spacing, size = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
height = float(sys.argv[5]) if len(sys.argv) > 5 else 12.0
half = size / 2

# The render sample's cube, scaled.
src = (top / "samples" / "render_sample.tsscene").read_text()
cube = re.search(r"GeomStaticMesh cube_mesh \{.*?\n\}\n", src, re.S).group(0).replace("cube_mesh", "box_mesh")
a, b = cube.index("vertices="), cube.index("faces=")
cube = cube[:a] + re.sub(r"(?<![A-Za-z])Vector\(([-0-9., ]*)\)",
                         lambda m: "Vector(%s)" % ", ".join("%g" % (float(v) * half) for v in m.group(1).split(",")),
                         cube[a:b]) + cube[b:]
ground = max(10.0, side * spacing)

with open(out, "w") as f:
    f.write("""// One cube of %g m instanced %d times by an Instancer2 on a %d x %d grid of %g m spacing centred
// on the origin, standing on a ground square and seen from %g m straight above.
// Written by bench/instancing/make_instancer_scene.py. Units: one scene unit is one metre, Z up.
SettingsUnitsInfo settingsUnitsInfo {
  meters_scale=1.0;
  seconds_scale=1.0;
  frames_scale=24.0;
  scene_upDir=Vector(0, 0, 1);
  photometric_scale=0.001;
}

SettingsEnvironment settingsEnvironment {
  bg_color=Color(0.91, 0.956, 1);
  gi_color=Color(0.91, 0.956, 1);
}

RenderView renderView {
  // Looking down -Z: camera axes as matrix columns, image up along +Y.
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, %g));
  fov=0.785398;
}

""" % (size, side * side, side, side, spacing, height, height))
    f.write(cube)
    f.write("""
BRDFDiffuse red_brdf {
  color=Color(0.8, 0.1, 0.1);
}

MtlSingleBRDF red_mtl {
  brdf=red_brdf;
}

// The instanced node: invisible itself, placed only by the instancer.
Node box@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  geometry=box_mesh;
  material=red_mtl;
  visible=0;
}

// Records: instance id, transform, velocity (none), the node.
Instancer2 grid_instancer {
  use_time_instancing=0;
  instances=List(0""")
    start = -(side - 1) * spacing / 2
    k = 0
    for j in range(side):
        y = start + j * spacing
        for i in range(side):
            x = start + i * spacing
            f.write(",\n    List(%d, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
                    "Vector(%g, %g, %g)), Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)), "
                    "Vector(0, 0, 0)), box@node)" % (k, x, y, half))
            k += 1
    f.write("""
  );
}

Node grid@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  geometry=grid_instancer;
}

GeomStaticMesh ground_mesh {
  vertices=ListVector(Vector(-%g, -%g, 0), Vector(%g, -%g, 0), Vector(%g, %g, 0), Vector(-%g, %g, 0));
  faces=ListIntHex("000000000100000002000000000000000200000003000000");
  normals=ListVector(Vector(0, 0, 1));
  faceNormals=ListIntHex("000000000000000000000000000000000000000000000000");
}

Node ground@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  geometry=ground_mesh;
}
""" % ((ground,) * 8))
