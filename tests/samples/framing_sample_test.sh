#!/usr/bin/env bash
# End to end: the proxy, light, render (with the five samples of its camera: the
# material-file, look-up-table, animated-material and two textured ones, and the fog, sky,
# glass-pane and environment samples of its cube), image-sequence and Alembic
# samples as a first render shows them (480 x 270, the size scripts/render-sample
# gives; the thumbnails' 288 x 162 frames the same). Each subject stands whole in the frame,
# clear of its edges and neither filling it nor lost in it; the proxy's torus and the render
# sample's cube have sky above and ground below, and the torus is shaded smoothly across its
# tube (a mesh of too few segments shows its facets as rings); the light sample's lamps all
# show inside the frame and its spot's orange pool stands out of the ground beside it; the
# image sequence's plane has the sky round it; the Alembic cube shows its blue top above its
# red front.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
export KESTRIX_SAMPLE_WIDTH=480 KESTRIX_SAMPLE_HEIGHT=270
sample_scratch framing_sample_test
cubes="render_sample tsmat_sample lut_sample animated_material textured_sample textured_windows_path"
reds="fog_sample sky_sample glass_pane env_sample"
for name in proxy_sample lights_sample $cubes $reds image_sequence alembic_sample; do
  render_sample "$top/samples/$name.tsscene" "$scratch/$name.png" "the sample $name" || exit 1
  oiiotool "$scratch/$name.png" --ch R,G,B -o "$scratch/$name.ppm" || exit 1
done
python3 - "$top" "$scratch" "$cubes" "$reds" <<'PY'
import math, sys
sys.path[:0] = [sys.argv[1] + "/tests/samples"]
from image_checks import Camera, block, blue, load, luminance, red

W, H = 480, 270
folder = sys.argv[2]
bad = []


def box(img, test):
    """The bounding box (left, top, right, bottom) of the pixels passing test, or None."""
    points = [(x, y) for y in range(H) for x in range(W) if test(img[y][x])]
    if not points:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def framed(name, what, b, least, most):
    """The box is clear of the frame's edges by 5 % of the height and its height is between
    least and most of the frame's."""
    print("%s: %s at %s" % (name, what, b))
    if b is None:
        bad.append("%s: no %s" % (name, what))
        return
    margin = H // 20
    left, top, right, bottom = b
    if left < margin or top < margin or right >= W - margin or bottom >= H - margin:
        bad.append("%s: the %s touches the frame's edge (%d, %d, %d, %d)" % (name, what, *b))
    share = (bottom - top + 1) / H
    if not least <= share <= most:
        bad.append("%s: the %s is %.0f %% of the frame's height" % (name, what, 100 * share))


def sky_and_ground(name, img, b):
    """Pale sky in the middle of the top row, grey ground under the subject."""
    sky, ground = img[1][W // 2], img[min(H - 1, b[3] + H // 20)][(b[0] + b[2]) // 2]
    print("%s: sky %s, ground %s" % (name, " ".join("%.2f" % v for v in sky), " ".join("%.2f" % v for v in ground)))
    if luminance(sky) < 0.8 or red(sky):
        bad.append("%s: no sky at the top of the frame" % name)
    if red(ground) or not 0.3 < luminance(ground) < 0.85:
        bad.append("%s: no ground under the subject" % name)


# The proxy sample's torus: red on grey ground under a pale sky.
img = load("%s/proxy_sample.ppm" % folder, W, H)
b = box(img, red)
framed("proxy_sample", "torus", b, 0.4, 0.8)
if b is not None:
    sky_and_ground("proxy_sample", img, b)

# The torus across its tube: its mean brightness at each whole pixel of distance from the
# ring's middle, all round. Facets show as steps between rings of that profile, which bend it
# sharply now and again; a smooth surface's profile bends gently everywhere.
if b is not None:
    cx, cy = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
    sums, counts = {}, {}
    for y in range(b[1], b[3] + 1):
        for x in range(b[0], b[2] + 1):
            if red(img[y][x]):
                r = int(math.hypot(x - cx, y - cy))
                sums[r] = sums.get(r, 0.0) + luminance(img[y][x])
                counts[r] = counts.get(r, 0) + 1
    profile = [sums[r] / counts[r] for r in sorted(sums) if counts[r] > 20]
    # Leaves out the rings at either rim, where the edge's anti-aliasing bends the profile.
    bends = [abs(profile[i - 1] - 2 * profile[i] + profile[i + 1]) for i in range(3, len(profile) - 3)]
    bend = sum(bends) / len(bends) if bends else 1.0
    print("proxy_sample: %d rings across the tube, mean bend %.5f" % (len(profile), bend))
    # The torus of 48 x 24 faces gave 0.0025 here, that of 96 x 48 faces 0.0011.
    if len(profile) < 20 or bend > 0.0016:
        bad.append("proxy_sample: the torus shows its facets (mean bend %.5f)" % bend)

# The light sample: the cube whole, the blue mesh light and the glowing lamps (the sphere
# light, the rectangle light's panel) inside the frame.
img = load("%s/lights_sample.ppm" % folder, W, H)
framed("lights_sample", "cube", box(img, red), 0.3, 0.7)
framed("lights_sample", "mesh light", box(img, blue), 0.05, 0.4)
glowing = lambda c: min(c) > 0.95
lamps = box(img, glowing)
print("lights_sample: glowing pixels at %s" % (lamps,))
framed("lights_sample", "lamps", lamps, 0.1, 0.7)
if lamps is not None:
    right = [(x, y) for y in range(H) for x in range(W // 2, W) if glowing(img[y][x])]
    top = [(x, y) for y in range(H // 4) for x in range(W) if glowing(img[y][x])]
    if not right:
        bad.append("lights_sample: the sphere light does not show right of the cube")
    if not top:
        bad.append("lights_sample: the rectangle light does not show above the cube")
# The spot hangs 3 m above (-3, 1): its pool there, brighter and more orange than the ground
# 3.5 m nearer the camera, beyond the pool.
camera = Camera.looking_at((0, -10, 2.6), (0, 0.5, 1), 0.785398, W, H)
pool, ground = (block(img, *camera.pixel(p), 3) for p in ((-3, 1, 0), (-3, -2.5, 0)))
print("lights_sample: spot pool %s, ground %s" % (" ".join("%.2f" % v for v in pool),
                                                  " ".join("%.2f" % v for v in ground)))
if luminance(pool) < luminance(ground) + 0.1 or pool[0] - pool[2] < ground[0] - ground[2] + 0.1:
    bad.append("lights_sample: the spot's pool hardly shows on the ground")

# The render sample and those that share its camera (its cube of another material, graded,
# animated, textured): the coloured cube whole, with the sky above it and the ground before it.
for name in sys.argv[3].split():
    img = load("%s/%s.ppm" % (folder, name), W, H)
    b = box(img, lambda c: max(c) - min(c) > 0.25)
    framed(name, "cube", b, 0.4, 0.8)
    if b is not None and name == "render_sample":
        sky_and_ground(name, img, b)

# The samples of the render sample's red cube in another light or behind glass (fog, the
# physical sky, the glass pane, the environment image):
# the red cube whole. The fog's, the sky's and the environment's colours would pass a test of
# any colour, so the cube is what is red, however the fog pales it or the sky darkens it; and
# a red pixel counts with red ones 2 pixels round it, not in the pane's rims, a pixel wide,
# that refract the cube.
reddish = lambda c: c[0] > 0.15 and c[0] > 1.5 * c[1] and c[0] > 1.2 * c[2]


def solid_box(img, test):
    """The bounding box of the pixels that pass test with those 2 pixels above, below and beside."""
    hits = [[test(img[y][x]) for x in range(W)] for y in range(H)]
    at = lambda x, y: 0 <= x < W and 0 <= y < H and hits[y][x]
    points = [(x, y) for y in range(H) for x in range(W)
              if hits[y][x] and all(at(x + dx, y + dy) for dx, dy in ((-2, 0), (2, 0), (0, -2), (0, 2)))]
    if not points:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


for name in sys.argv[4].split():
    img = load("%s/%s.ppm" % (folder, name), W, H)
    b = solid_box(img, reddish)
    framed(name, "cube", b, 0.4, 0.8)
    if b is not None and name == "glass_pane":
        sky_and_ground(name, img, b)
# The physical sky's horizon across the frame at both sides, beyond the ground square: the
# sky above it brighter than the brown of its ground colour below; and the sky brighter
# towards the sun, left of the view.
img = load("%s/sky_sample.ppm" % folder, W, H)
for x in (8, W - 9):
    above, below = block(img, x, H // 2 - 30), block(img, x, H // 2 + 12)
    print("sky_sample: at column %d above the horizon %s, below %s" %
          (x, " ".join("%.2f" % v for v in above), " ".join("%.2f" % v for v in below)))
    if not (luminance(above) > luminance(below) + 0.1 and below[0] > below[1] > below[2]):
        bad.append("sky_sample: no horizon between the sky and the brown ground at column %d" % x)
if not luminance(block(img, 8, 20)) > luminance(block(img, W - 9, 20)) + 0.1:
    bad.append("sky_sample: the sky is not brighter on the sun's side")

# The image sequence's first frame: the red plane, with the white sky in each corner.
img = load("%s/image_sequence.ppm" % folder, W, H)
framed("image_sequence", "plane", box(img, red), 0.5, 0.9)
corners = [img[y][x] for x in (2, W - 3) for y in (2, H - 3)]
if not all(min(c) > 0.8 for c in corners):
    bad.append("image_sequence: the sky does not show round the plane")

# The Alembic cube at frame 0: its red front and blue top together, the top above the front.
img = load("%s/alembic_sample.ppm" % folder, W, H)
framed("alembic_sample", "cube", box(img, lambda c: red(c) or blue(c)), 0.2, 0.7)
front, top = box(img, red), box(img, blue)
print("alembic_sample: front %s, top %s" % (front, top))
if front is None or top is None or not top[1] < front[1]:
    bad.append("alembic_sample: no blue top above the red front")
sys.exit("FAIL: " + "; ".join(bad) if bad else 0)
PY
rc=$?
[ "$rc" -eq 0 ] && echo "PASS"
exit "$rc"
