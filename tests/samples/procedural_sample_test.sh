#!/usr/bin/env bash
# End to end: the procedural maps sample through the real program. The checker floor shows
# squares of 0.5 m in its two colours where the floor's UVs put them; the noise sphere varies
# between its two greens; the cellular sphere shows cells, bright centres and dark borders;
# the gradient ramp runs from blue low down to orange high up; the mix shows both of its
# colours; and the image holds no NaN or infinity.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch procedural_sample_test
render_sample "$top/samples/procedural_maps.tsscene" "$scratch/maps.png" "the procedural maps sample" || exit 1
render_sample "$top/samples/procedural_maps.tsscene" "$scratch/maps.exr" "the procedural maps sample (EXR)" || exit 1
oiiotool "$scratch/maps.png" --ch R,G,B -d uint8 -o "$scratch/maps.ppm" || exit 1
stats=$(oiiotool "$scratch/maps.exr" --printstats 2>&1) || { echo "$stats"; exit 1; }
python3 - "$top" "$scratch/maps.ppm" "$stats" <<'PY'
import sys
sys.path[:0] = [sys.argv[1] + "/tests/samples", sys.argv[1] + "/samples"]
from image_checks import Camera, block, load, luminance
import make_procedural_maps as scene

W, H = 240, 136
bad = []

# Finite everywhere: the EXR's counts of NaN and infinite values are all zero.
for line in sys.argv[3].splitlines():
    if "NanCount" in line or "InfCount" in line:
        print(line.strip())
        if any(float(v) != 0 for v in line.split(":")[1].split()):
            bad.append("the image holds NaN or infinite values")

cam = Camera.looking_at(*scene.CAMERA, scene.FOV, W, H)
img = load(sys.argv[2], W, H)
at = lambda p, r=1: block(img, *cam.pixel(p), r=r)

mean = sum(luminance(c) for row in img for c in row) / (W * H)
print("mean luminance %.3f" % mean)
if mean < 0.15:
    bad.append("the image is nearly black")

# The floor in front of the row, clear of the shadows: the centres of the squares along
# y = -2.25 m alternate, white where floor(2x) + floor(2y) is even.
import math
row = []
for i in range(7):
    x = -1.25 + 0.5 * i
    c = at((x, -2.25, 0.0))
    white = (math.floor(2 * x) + math.floor(2 * -2.25)) % 2 == 0
    row.append((white, c))
    print("floor at x %.2f (%s): %s" % (x, "white" if white else "black", " ".join("%.3f" % v for v in c)))
nans = [l for l in sys.argv[3].splitlines() if "NanCount" in l]
if not nans:
    bad.append("no statistics of the EXR")
for (wa, a), (wb, b) in zip(row, row[1:]):
    light, dark = (a, b) if wa else (b, a)
    # Stone against slate: brighter, and warmer (red over blue) where the slate is cool.
    if not (luminance(light) > 1.6 * luminance(dark) and (dark[2] - dark[0]) - (light[2] - light[0]) > 0.08):
        bad.append("the checker does not alternate between its two colours along the floor")
        break

# Blocks over the face of each sphere that the camera sees: a grid of points on the half
# towards the camera, inside 0.6 of the radius.
def face(x):
    cells = []
    for j in range(-3, 4):
        for i in range(-3, 4):
            dx, dz = 0.1 * i, 0.1 * j
            dy = -math.sqrt(max(0.0, scene.RADIUS ** 2 - dx * dx - dz * dz))
            cells.append(at((x + dx, dy, scene.RADIUS + dz), 0))
    return cells

spheres = {name: x for x, name, _ in scene.SPHERES}

# Noise: green throughout, its hue (red against green) varying from moss to lime.
noise = face(spheres["noise"])
ratios = [c[0] / max(c[1], 1e-3) for c in noise]
print("noise: red over green %.2f to %.2f" % (min(ratios), max(ratios)))
if not all(c[1] >= c[0] and c[1] > c[2] for c in noise):
    bad.append("the noise sphere is not green")
if max(ratios) - min(ratios) < 0.15:
    bad.append("the noise sphere is flat")

# Cellular: neighbouring pixels across the face differ sharply (cell borders); a plainly lit
# sphere changes smoothly.
def roughness(x):
    px, py = cam.pixel((x, -scene.RADIUS, scene.RADIUS))
    steps = []
    for y in range(py - 8, py + 9):
        for xx in range(px - 10, px + 9):
            a, b = luminance(img[y][xx]), luminance(img[y][xx + 2])
            steps.append(abs(a - b) / max(a, b, 1e-3))
    return sum(s > 0.25 for s in steps) / len(steps)

cells = face(spheres["cellular"])
rough = roughness(spheres["cellular"])
lums = sorted(luminance(c) for c in cells)
print("cellular: %.2f of steps sharp; luminance %.3f to %.3f" % (rough, lums[0], lums[-1]))
if not all(c[0] > c[1] > c[2] for c in cells):
    bad.append("the cellular sphere is not orange and brown")
if rough < 0.05 or lums[len(lums) // 10] > 0.6 * lums[-(len(lums) // 10) - 1]:
    bad.append("the cellular sphere shows no cells")

# Gradient ramp up the sphere: blue low down, orange high up.
x = spheres["ramp"]
low = at((x, -math.sqrt(scene.RADIUS ** 2 - 0.35 ** 2), scene.RADIUS - 0.35))
high = at((x, -math.sqrt(scene.RADIUS ** 2 - 0.38 ** 2), scene.RADIUS + 0.38))
print("ramp: low %s, high %s" % (" ".join("%.3f" % v for v in low), " ".join("%.3f" % v for v in high)))
if not (low[2] > low[0] + 0.15 and high[0] > high[2] + 0.2):
    bad.append("the gradient ramp does not run from blue to orange")

# Mix: both terracotta and cream patches.
mix = face(spheres["mix"])
terracotta = sum(c[0] > 2.0 * c[2] + 0.1 for c in mix)
cream = sum(c[2] > 0.6 * c[0] and luminance(c) > 0.35 for c in mix)
print("mix: %d terracotta, %d cream of %d" % (terracotta, cream, len(mix)))
if terracotta < 5 or cream < 5:
    bad.append("the mix does not show both of its colours")

if bad:
    print("\n".join(bad))
    sys.exit(1)
PY
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL: the procedural maps do not show as their parameters say"
  exit 1
fi
echo "PASS"
