#!/usr/bin/env bash
# End to end: the proxy sample through the real program. A PLY of a torus made here (y-up) is
# converted by ply2tsmesh -flipYZ to the proxy file beside samples/proxy_sample.tsscene, which
# reads it through a GeomMeshFile; the render must equal that of a twin scene giving the same
# mesh as a GeomStaticMesh, and show the torus where the scene puts it. The proxy file opened
# directly as the scene renders the torus in the default material before the default camera.
# Without its proxy file the sample still renders, without the torus, and the program's log
# names the file. Arguments: the source folder and the build folder. With KESTRIX_TEST_IMAGES naming a
# folder, the images are copied there.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_render_sample

scene="$scratch/scene"
mkdir -p "$scene"
cp "$top/samples/proxy_sample.tsscene" "$scene/"
if ! python3 "$top/src/app/testdata/proxy_sample_mesh.py" "$top/samples/proxy_sample.tsscene" \
    "$scratch/torus.ply" "$scene/static_twin.tsscene"; then
  echo "FAIL: the torus was not made"
  exit 1
fi
if ! "$build/bin/ply2tsmesh" "$scratch/torus.ply" "$scene/proxy_sample.tsmesh" -flipYZ >"$scratch/convert.log" 2>&1; then
  cat "$scratch/convert.log"
  echo "FAIL: ply2tsmesh did not convert the torus"
  exit 1
fi
cat "$scratch/convert.log"
# The sample is opened from the home screen with the proxy file kept beside it.
if ! cmp -s "$scene/proxy_sample.tsmesh" "$top/samples/proxy_sample.tsmesh"; then
  echo "FAIL: samples/proxy_sample.tsmesh is not what ply2tsmesh makes of the torus; convert it again"
  exit 1
fi
# The same torus written as ASCII and big-endian PLY converts to the same file.
for format in ascii binary_big_endian; do
  python3 "$top/src/app/testdata/proxy_sample_mesh.py" "$top/samples/proxy_sample.tsscene" \
    "$scratch/torus_$format.ply" "$scratch/twin_$format.tsscene" "$format" >/dev/null &&
    "$build/bin/ply2tsmesh" "$scratch/torus_$format.ply" "$scratch/torus_$format.tsmesh" -flipYZ >/dev/null
  if ! cmp -s "$scene/proxy_sample.tsmesh" "$scratch/torus_$format.tsmesh"; then
    echo "FAIL: the $format PLY did not convert to the same proxy file"
    exit 1
  fi
done

# Renders a scene file to $scratch/$1.png (log $scratch/$1.log) and writes its pixels as PPM.
render() {
  KESTRIX_SAMPLE_SCENE="$2" run_logged "$scratch/$1.log" "" "$2 did not render" \
    "$top/scripts/render-sample" "$scratch/$1.png" || return 1
  oiiotool "$scratch/$1.png" --ch R,G,B -o "$scratch/$1.ppm" || return 1
  [ -n "${KESTRIX_TEST_IMAGES:-}" ] && mkdir -p "$KESTRIX_TEST_IMAGES" && cp "$scratch/$1.png" "$KESTRIX_TEST_IMAGES/"
  return 0
}

render proxy "$scene/proxy_sample.tsscene" || exit 1
render static "$scene/static_twin.tsscene" || exit 1
render direct "$scene/proxy_sample.tsmesh" || exit 1
mv "$scene/proxy_sample.tsmesh" "$scratch/kept.tsmesh"
render missing "$scene/proxy_sample.tsscene" || exit 1
# Warnings go to the program's log in its data folder.
if ! grep "missing its geometry" "$debug_log" 2>/dev/null | grep -q "proxy_sample.tsmesh"; then
  cat "$scratch/missing.log"
  echo "FAIL: the log ($debug_log) does not name the proxy file that is missing"
  exit 1
fi

python3 - "$scratch" <<'PY' || exit 1
import sys
from image_checks import Camera, block, load_ppm, red, report
folder = sys.argv[1]
W, H = 240, 136
load = lambda name: load_ppm("%s/%s.ppm" % (folder, name), W, H)

def mean_diff(a, b):
    return sum(abs(a[y][x][k] - b[y][x][k]) for y in range(H) for x in range(W) for k in range(3)) / (W * H * 3)

proxy, static, direct, missing = (load(n) for n in ("proxy", "static", "direct", "missing"))
failures = []
# The sample's camera: 7 m before the torus, its eye level with the ring's middle, 45 degrees
# across; the ring (radius 0.7, tube 0.3) stands at the origin, its centre 1 m up.
camera = Camera.looking_at((0, -7, 1), (0, 0, 1), 0.785398, W, H).pixel
at = lambda x, z: camera((x, 0, z))
places = {"left of the ring": at(-0.7, 1), "right of the ring": at(0.7, 1), "top of the ring": at(0, 1.7),
          "bottom of the ring": at(0, 0.3)}
for name, (x, y) in places.items():
    c = block(proxy, x, y)
    print("%-20s %3d,%3d  %.3f %.3f %.3f" % (name, x, y, *c))
    if not red(c):
        failures.append("the torus is not red at the %s" % name)
hole = block(proxy, *at(0, 1))
sky = block(proxy, W // 2, 6)
print("hole %.3f %.3f %.3f, sky %.3f %.3f %.3f" % (*hole, *sky))
if red(hole) or red(sky):
    failures.append("the hole or the sky is red")

# The proxy and the static mesh: equal within the noise of 16 samples, everywhere and in
# every 5x5 block.
d = mean_diff(proxy, static)
worst = max(max(abs(a - b) for a, b in zip(block(proxy, x, y), block(static, x, y)))
            for y in range(2, H - 2, 5) for x in range(2, W - 2, 5))
print("proxy against static mesh: mean difference %.4f, largest 5x5 block difference %.4f" % (d, worst))
if d > 0.01 or worst > 0.06:
    failures.append("the proxy render differs from the static mesh's (%.4f, %.4f)" % (d, worst))
# Without its file the sample has no torus: the comparison sees that.
d_missing = mean_diff(missing, static)
print("without the proxy file against static mesh: %.4f" % d_missing)
if d_missing < 0.05 or red(block(missing, *places["left of the ring"])):
    failures.append("the render without the proxy file still shows the torus")

# Opened directly: the file has no camera, so the scene's frames the torus from the front and
# above, looking at its middle (the sunlit top is close to the sky's colour, so the middle is
# told by the hole: the sky seen through the ring, which the sky around cannot reach).
background = direct[3][3]
near_sky = lambda x, y: max(abs(direct[y][x][k] - background[k]) for k in range(3)) <= 0.15
obj = [(x, y) for y in range(H) for x in range(W) if not near_sky(x, y)]
print("opened directly: %d torus pixels" % len(obj))
if len(obj) < 300:
    failures.append("the proxy file opened directly shows no torus (%d pixels)" % len(obj))
else:
    outside = set()
    todo = [(x, y) for x in range(W) for y in (0, H - 1)] + [(x, y) for y in range(H) for x in (0, W - 1)]
    while todo:
        x, y = todo.pop()
        if (x, y) in outside or not (0 <= x < W and 0 <= y < H) or not near_sky(x, y):
            continue
        outside.add((x, y))
        todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    hole = [(x, y) for y in range(H) for x in range(W) if near_sky(x, y) and (x, y) not in outside]
    grey = sum(max(direct[y][x]) - min(direct[y][x]) for x, y in obj) / len(obj)
    print("  %d hole pixels, colour spread %.3f" % (len(hole), grey))
    if len(hole) < 50:
        failures.append("the torus opened directly has no hole (%d pixels)" % len(hole))
    else:
        cx = sum(p[0] for p in hole) / len(hole)
        cy = sum(p[1] for p in hole) / len(hole)
        print("  centre of the hole %.1f,%.1f" % (cx, cy))
        if abs(cx - W / 2) > 4 or abs(cy - H / 2) > 4:
            failures.append("the torus opened directly is not in the middle of the image")
    if grey > 0.06:
        failures.append("the torus opened directly is not in the grey default material")
report(failures)
PY
echo "PASS"
