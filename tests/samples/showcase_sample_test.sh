#!/usr/bin/env bash
# End to end: the showcase the README shows, through the real program. Each sphere keeps its
# material's look (matte red, warm gold, clear glass, blue lacquer) and the low sun behind
# them casts their shadows onto the floor towards the camera, the glass's a light one.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
export KESTRIX_SAMPLE_WIDTH=256 KESTRIX_SAMPLE_HEIGHT=128
sample_scratch showcase_sample_test
render_sample "$top/samples/showcase.tsscene" "$scratch/showcase.png" "the showcase" || exit 1
oiiotool "$scratch/showcase.png" --ch R,G,B -o "$scratch/showcase.ppm" || exit 1
python3 - "$top" "$scratch/showcase.ppm" <<'PY'
import sys
sys.path[:0] = [sys.argv[1] + "/tests/samples", sys.argv[1] + "/samples"]
from image_checks import Camera, block, blue, load, luminance, red
import make_showcase as scene

cam = Camera.looking_at(*scene.CAMERA, scene.FOV, 256, 128)
img = load(sys.argv[2], 256, 128)
at = lambda p, r=2: block(img, *cam.pixel(p), r=r)
spheres = {name: at((x, 0.0, scene.RADIUS)) for x, name, _ in scene.SPHERES}
# Where the sun's light through a sphere's centre meets the floor, and the floor behind the row.
sun = scene.SUN_POSITION
shadow = at((-0.55 - sun[0] / sun[2] * scene.RADIUS, -sun[1] / sun[2] * scene.RADIUS, 0.0), 1)
glass_shadow = at((0.55 - sun[0] / sun[2] * scene.RADIUS, -sun[1] / sun[2] * scene.RADIUS, 0.0), 1)
lit = at((1.1, 3.0, 0.0), 1)
for name, c in list(spheres.items()) + [("shadow", shadow), ("glass's shadow", glass_shadow), ("lit floor", lit)]:
    print(name, " ".join("%.3f" % v for v in c))
bad = []
if not red(spheres["matte"]): bad.append("the matte sphere is not red")
if not spheres["gold"][0] > spheres["gold"][2] + 0.15: bad.append("the gold sphere is not warm")
if red(spheres["glass"]) or luminance(spheres["glass"]) < 0.3: bad.append("the glass sphere is not clear")
if not blue(spheres["lacquer"]): bad.append("the lacquer sphere is not blue")
if not luminance(shadow) < 0.85 * luminance(lit): bad.append("no shadow on the floor")
# The glass lets the sun through its shadow, less what its faces reflect (the key light from the
# front makes the floor there brighter than the lit floor further back).
if not luminance(shadow) < 0.7 * luminance(glass_shadow): bad.append("the glass's shadow is not lighter than the gold's")
sys.exit("FAIL: " + "; ".join(bad) if bad else 0)
PY
rc=$?
[ "$rc" -eq 0 ] && echo "PASS"
exit "$rc"
