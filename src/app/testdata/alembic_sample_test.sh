#!/usr/bin/env bash
# End to end: the Alembic sample through the real program. alembic_sample_writer writes the
# animated cube beside a copy of samples/alembic_sample.tsscene, which reads it through a
# GeomMeshFile; kestrix_console renders the sequence of frames 0 to 9, and the file's frames 0
# and 9 as stills. The cube must stand where the cache puts it (x -1.5 m at frame 0, 1.5 m at
# frame 9), with the sky where it stands in the other frame, and its face sets' materials on
# their faces: red in front and on the +x side, blue on top and on the -x side. So must the
# same cube written still in its own space and moved by transforms above it. Frame 9 with the
# GeomMeshFile's subdivision of all meshes (three levels) must show the cube rounded. Arguments: the
# source folder, the build folder and the writer. With KESTRIX_TEST_IMAGES naming a folder, the two images are copied there.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
writer=$3
W=240 H=136

scene="$scratch/scene"
mkdir -p "$scene"
cp "$top/samples/alembic_sample.tsscene" "$scene/"
if ! "$writer" "$scene/alembic_sample.abc"; then
  echo "FAIL: the cache was not written"
  exit 1
fi
# The sample is opened from the home screen with the cache kept beside it.
if ! cmp -s "$scene/alembic_sample.abc" "$top/samples/alembic_sample.abc"; then
  echo "FAIL: samples/alembic_sample.abc is not what alembic_sample_writer writes; write it again"
  exit 1
fi
use_console
# Renders scene $1 to $scratch/$2 with the extra arguments after them.
render() {
  local scene_file=$1 out=$2
  shift 2
  run_logged "$scratch/$out.log" "" "$scene_file did not render" "$console" -sceneFile="$scene_file" \
    -outputFile="$scratch/$out" -outputWidth=$W -outputHeight=$H -samples=16 -headless -autoClose=1 "$@"
}
# The sequence of the sample's ten frames, and the file's frames 0 and 9 as stills of copies
# that fix the frame (anim_override=2).
render "$scene/alembic_sample.tsscene" seq.png -frames=0-9 || exit 1
for f in 0 9; do
  sed "s/  anim_override=1;/  anim_override=2;\n  anim_frame=$f;/" "$scene/alembic_sample.tsscene" \
    >"$scene/frame$f.tsscene"
  grep -q "anim_frame=$f;" "$scene/frame$f.tsscene" || { echo "FAIL: no copy for frame $f"; exit 1; }
  render "$scene/frame$f.tsscene" frame$f.png || exit 1
done
# The same cube standing still in its own space, moved by the transforms above it: the
# sequence must show it where the sample has it.
mkdir -p "$scratch/moved"
cp "$scene/alembic_sample.tsscene" "$scratch/moved/"
if ! "$writer" "$scratch/moved/alembic_sample.abc" -underTransforms; then
  echo "FAIL: the cache under transforms was not written"
  exit 1
fi
render "$scratch/moved/alembic_sample.tsscene" moved.png -frames=0-9 || exit 1
# The file's polygon meshes subdivided by the GeomMeshFile's settings: the cube of frame 9
# refined three times is rounded inside its cage, so that its corners show what lies behind.
sed "s/  anim_frame=9;/  anim_frame=9;\n  subdiv_all_meshes=1;\n  subdiv_level=3;/" "$scene/frame9.tsscene" \
  >"$scene/rounded.tsscene"
grep -q "subdiv_level=3;" "$scene/rounded.tsscene" || { echo "FAIL: no rounded copy"; exit 1; }
render "$scene/rounded.tsscene" rounded.png || exit 1
for name in seq.00000 seq.00009 frame0 frame9 moved.00000 moved.00009 rounded; do
  if [ ! -s "$scratch/$name.png" ]; then
    echo "FAIL: $name.png was not written"
    exit 1
  fi
  oiiotool "$scratch/$name.png" --ch R,G,B -o "$scratch/$name.ppm" || exit 1
  [ -n "${KESTRIX_TEST_IMAGES:-}" ] && mkdir -p "$KESTRIX_TEST_IMAGES" && cp "$scratch/$name.png" "$KESTRIX_TEST_IMAGES/alembic_$name.png"
done

python3 - "$scratch" $W $H <<'PY' || exit 1
import sys
from image_checks import Camera, block, load_ppm, red, report
folder, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
load = lambda name: load_ppm("%s/%s.ppm" % (folder, name), W, H)

# The sample's camera: 6 m before the origin, its eye 2 m up, looking at (0, 0, 0.5), 45 degrees
# across. The cube's front face lies at y = -0.5, its centre 0.5 m up.
camera = Camera.looking_at((0, -6, 2), (0, 0, 0.5), 0.785398, W, H)
at = lambda x, z, y=-0.5: camera.pixel((x, y, z))
failures = []
frames = {"seq.00000": -1.5, "seq.00009": 1.5, "frame0": -1.5, "frame9": 1.5, "moved.00000": -1.5,
          "moved.00009": 1.5}
images = {f: load(f) for f in frames}
for f, x in frames.items():
    img = images[f]
    here = block(img, *at(x, 0.5))
    there = block(img, *at(-x, 0.5))
    print("frame %s: cube at x=%.1f %s -> %.3f %.3f %.3f; at x=%.1f -> %.3f %.3f %.3f" % (f, x, at(x, 0.5), *here, -x, *there))
    if not red(here):
        failures.append("frame %s: no red cube at x=%.1f" % (f, x))
    if red(there):
        failures.append("frame %s: the cube is also at x=%.1f" % (f, -x))
    # Red pixels lie around the cube's place only: their centre within a few pixels.
    reds = [(i, j) for j in range(H) for i in range(W) if red(img[j][i])]
    if reds:
        cx = sum(p[0] for p in reds) / len(reds)
        print("  %d red pixels, centre x %.1f (expected about %d)" % (len(reds), cx, at(x, 0.5)[0]))
        if abs(cx - at(x, 0.5)[0]) > 6:
            failures.append("frame %s: the red pixels are not centred on the cube" % f)
# The face sets' materials: "front" (the faces towards -y and +x) red, "rest" blue: the middles
# of the top face and of the side face that the camera sees.
def blue(c):
    return c[2] > c[0] + 0.25 and c[2] > c[1] + 0.1

top = lambda x: at(x, 1, 0)
side = lambda x: at(x, 0.5, 0)
checks = [("frame0", "top", top(-1.5), blue), ("frame9", "top", top(1.5), blue),
          ("frame0", "+x side", side(-1), red), ("frame9", "-x side", side(1), blue),
          ("moved.00000", "top", top(-1.5), blue), ("moved.00009", "-x side", side(1), blue)]
for f, face, (x, y), test in checks:
    c = block(images[f], x, y, 1)
    print("%s: %s face at %d,%d -> %.3f %.3f %.3f" % (f, face, x, y, *c))
    if not test(c):
        failures.append("%s: the %s face is not %s" % (f, face, "red" if test is red else "blue"))
# The rounded cube: red in the middle of its front face, and not where the outline's upper
# corners, those of the top face's far edge, were (6 cm inside them).
rounded = load("rounded")
for name, (x, z, y), cube in [("middle", (1.5, 0.5, -0.5), True), ("far -x corner", (1.06, 0.94, 0.44), False),
                              ("far +x corner", (1.94, 0.94, 0.44), False)]:
    c, before = block(rounded, *at(x, z, y), 1), block(images["frame9"], *at(x, z, y), 1)
    print("rounded: %s at %s -> %.3f %.3f %.3f (unrounded %.3f %.3f %.3f)" % (name, at(x, z, y), *c, *before))
    if (red(c) or blue(c)) != cube:
        failures.append("rounded: the %s %s" % (name, "is not the cube" if cube else "is still the cube"))
    if not (red(before) or blue(before)):
        failures.append("frame9: the %s is not the cube" % name)
report(failures)
PY
echo "PASS"
