#!/usr/bin/env bash
# End to end: the bump-map, normal-map, UVW-select and UV-channel samples as their tiles and a
# first render show them (288 x 162 and 480 x 270): each shows what it is named after at a
# glance. Seen from above under a sky bright towards +x, each dome of the relief samples shows
# a bright side towards +x and a dark one towards -x, so along a row through the domes the
# brightness rises and falls again dome after dome, well beyond the noise (a plane tilted
# half one way and half the other shows a single step); the UV-channel sample's plane shows
# its quadrants image repeated, red and green squares taking turns along a row.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch feature_sample_test
for size in 288x162 480x270; do
  for name in bump_map normal_map uvw_select uv_channels; do
    KESTRIX_SAMPLE_WIDTH=${size%x*} KESTRIX_SAMPLE_HEIGHT=${size#*x} \
      render_sample "$top/samples/$name.tsscene" "$scratch/${name}_$size.png" "the sample $name at $size" || exit 1
    oiiotool "$scratch/${name}_$size.png" --ch R,G,B -o "$scratch/${name}_$size.ppm" || exit 1
  done
done
python3 - "$top" "$scratch" <<'PY'
import sys
sys.path[:0] = [sys.argv[1] + "/tests/samples"]
from image_checks import Camera, block, green, load, luminance, red

folder = sys.argv[2]
bad = []
# Each sample's domes in view (centre and the distance of the sides looked at), the row
# through some of their centres and how often the brightness must rise along it.
relief = {
    "bump_map": ([(x, y, 0.2) for x in (-0.5, 0.5) for y in (-0.5, 0.5)], 0.5, 3),
    "normal_map": ([(x, y, 0.2) for x in (-0.5, 0.5) for y in (-0.5, 0.5)], 0.5, 3),
    "uvw_select": ([(x, y, 0.1) for x in (-0.75, -0.25, 0.25, 0.75) for y in (-0.25, 0.25)], 0.25, 6),
}
for W, H in ((288, 162), (480, 270)):
    cam = Camera((0, 0, 4), (1, 0, 0), (0, 1, 0), (0, 0, -1), 0.785398, W, H)
    for name, (domes, row_y, least) in relief.items():
        img = load("%s/%s_%dx%d.ppm" % (folder, name, W, H), W, H)
        sides = [tuple(luminance(block(img, *cam.pixel((cx + dx, cy, 0)), 1)) for dx in (r, -r))
                 for cx, cy, r in domes]
        print("%s %dx%d: domes' lit and shaded sides %s" % (name, W, H, " ".join("%.2f/%.2f" % s for s in sides)))
        if not all(lit > shaded + 0.2 for lit, shaded in sides):
            bad.append("%s %dx%d: a dome's side towards the light is not plainly brighter" % (name, W, H))
        # Along the row: how often the brightness crosses its mean, rising, with a margin that
        # noise does not bridge.
        y = cam.pixel((0, row_y, 0))[1]
        row = [luminance(block(img, x, y, 1)) for x in range(1, W - 1)]
        mean = sum(row) / len(row)
        rises, low = 0, False
        for v in row:
            if v < mean - 0.1:
                low = True
            elif v > mean + 0.1 and low:
                rises, low = rises + 1, False
        print("%s %dx%d: the row rises %d times, from %.2f to %.2f" % (name, W, H, rises, min(row), max(row)))
        if rises < least:
            bad.append("%s %dx%d: the brightness rises %d times along a row of domes" % (name, W, H, rises))
    # The UV-channel sample: along the row a quarter metre below the middle, the runs of red
    # and green squares (half a metre each, the image's upper quadrants repeated each metre).
    img = load("%s/uv_channels_%dx%d.ppm" % (folder, W, H), W, H)
    y = cam.pixel((0, -0.25, 0))[1]
    runs, last = [], None
    for x in range(W):
        c = img[y][x]
        colour = "red" if red(c) else "green" if green(c) else None
        if colour and colour != last:
            runs.append(colour)
        last = colour or last
    print("uv_channels %dx%d: %d runs of red and green along a row" % (W, H, len(runs)))
    if len(runs) < 6:
        bad.append("uv_channels %dx%d: %d runs of red and green along a row, not the repeated image" % (W, H, len(runs)))
sys.exit("FAIL: " + "; ".join(bad) if bad else 0)
PY
rc=$?
[ "$rc" -eq 0 ] && echo "PASS"
exit "$rc"
