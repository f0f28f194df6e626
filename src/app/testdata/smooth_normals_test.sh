#!/usr/bin/env bash
# End to end: a coarse mesh's vertex normals shade it smoothly, whichever file brings them. An
# eight-sided cylinder made here as PLY (converted by ply2tsmesh), OBJ and glTF, each opened as
# the scene through the real program: with its right normals it renders otherwise than its
# faceted twin (the shading varies across each face); wound inside out, its normals still
# outward, it renders as the rightly wound one; the PLY with its normals bent renders otherwise
# again. Arguments: the source folder and the build folder. With KESTRIX_TEST_IMAGES naming a
# folder, the images are copied there.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_render_sample 32

if ! python3 "$top/src/app/testdata/smooth_normals_meshes.py" "$scratch"; then
  echo "FAIL: the cylinders were not made"
  exit 1
fi
for name in smooth inside_out flat bent; do
  run_logged "$scratch/convert_$name.log" "$scratch/$name.tsmesh" "ply2tsmesh did not convert $name.ply" \
    "$build/bin/ply2tsmesh" "$scratch/$name.ply" "$scratch/$name.tsmesh" || exit 1
done
# The inside-out PLY's normals are turned to its winding, and the converter says so.
if ! grep -q "16 vertex normals pointed against their faces' winding" "$scratch/convert_inside_out.log"; then
  cat "$scratch/convert_inside_out.log"
  echo "FAIL: ply2tsmesh did not say that it turned the inside-out cylinder's normals"
  exit 1
fi

for file in smooth.tsmesh inside_out.tsmesh flat.tsmesh bent.tsmesh smooth.obj inside_out.obj flat.obj \
  smooth.gltf inside_out.gltf flat.gltf; do
  image=${file/./_}
  KESTRIX_SAMPLE_SCENE="$scratch/$file" run_logged "$scratch/$image.log" "" "$file did not render" \
    "$top/scripts/render-sample" "$scratch/$image.png" || exit 1
  oiiotool "$scratch/$image.png" --ch R,G,B -o "$scratch/$image.ppm" || exit 1
  [ -n "${KESTRIX_TEST_IMAGES:-}" ] && mkdir -p "$KESTRIX_TEST_IMAGES" && cp "$scratch/$image.png" "$KESTRIX_TEST_IMAGES/"
done

python3 - "$scratch" <<'PY' || exit 1
import sys
from image_checks import block, load_ppm, report
folder = sys.argv[1]
W, H = 240, 136
load = lambda name: load_ppm("%s/%s.ppm" % (folder, name), W, H)
failures = []


def difference(a, b):
    """The mean difference over the pixels where either image shows the cylinder (not the sky
    of its corner)."""
    sky = a[2][2]
    mask = [(x, y) for y in range(H) for x in range(W)
            if max(abs(img[y][x][k] - sky[k]) for img in (a, b) for k in range(3)) > 0.08]
    if len(mask) < 300:
        return None, len(mask)
    total = sum(abs(a[y][x][k] - b[y][x][k]) for x, y in mask for k in range(3))
    return total / (3 * len(mask)), len(mask)


for fmt in ("tsmesh", "obj", "gltf"):
    smooth, inside_out, flat = (load("%s_%s" % (n, fmt)) for n in ("smooth", "inside_out", "flat"))
    cases = [("inside out", inside_out, "same"), ("faceted", flat, "differs")]
    if fmt == "tsmesh":
        cases.append(("with its normals bent", load("bent_tsmesh"), "differs"))
    for what, other, expect in cases:
        d, pixels = difference(smooth, other)
        if d is None:
            failures.append("the %s cylinder is not in the image (%d pixels)" % (fmt, pixels))
            continue
        print("%-6s smooth against %-22s %.4f over %d pixels" % (fmt, what, d, pixels))
        # The renders draw the same samples: a twin that shades alike differs by little more
        # than rounding (0.0001 to 0.0004); the faceted ones differ by 0.010 to 0.019.
        if expect == "same" and d > 0.0025:
            failures.append("the %s cylinder %s does not render as the smooth one (%.4f)" % (fmt, what, d))
        if expect == "differs" and d < 0.005:
            failures.append("the smooth %s cylinder renders as the one %s (%.4f)" % (fmt, what, d))

# Across one face: in the faceted render the widest run of the middle row that keeps one shade;
# the smooth cylinders' shading changes along it.
grey = lambda img, x: sum(block(img, x, H // 2)) / 3
flat = load("flat_tsmesh")
run, start = (0, 0), 3
for x in range(3, W - 3):
    if abs(grey(flat, x) - grey(flat, start)) > 0.004 or x == W - 4:
        if x - start > run[1] - run[0] and grey(flat, start) < 0.9:
            run = (start, x)
        start = x
print("one face of the faceted cylinder: columns %d to %d" % run)
if run[1] - run[0] < 8:
    failures.append("the faceted cylinder shows no face (%d to %d)" % run)
else:
    for name in ("smooth_tsmesh", "inside_out_tsmesh"):
        img = load(name)
        shades = [grey(img, x) for x in range(run[0] + 2, run[1] - 2)]
        print("%s across the face: %.3f to %.3f" % (name, min(shades), max(shades)))
        if max(shades) - min(shades) < 0.015:
            failures.append("%s keeps one shade across a face" % name)
report(failures)
PY
echo "PASS"
