#!/usr/bin/env bash
# End to end: the scatter sample through the real program. Its scene-changes file adds a
# scatter object that spreads 40 copies of the orange hut over the grey ground, kept apart;
# the hut itself stands outside the camera's view. The picture must show many separate orange
# spots over all four quarters of the ground. Variants of the changes file, written here
# beside copies of the scene: the object switched off leaves the ground alone, another seed
# gives another layout, the same file rendered again gives the same picture, and a light linked
# as a second model is named in a warning and changes nothing. The copies
# of a hut given an object id carry that id in the EXR's Object Mask, as the hut does.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch scatter_sample_test
for name in scatter_sample off seed again; do
  cp "$top/samples/scatter_sample.tsscene" "$scratch/$name.tsscene"
done
cp "$top/samples/scatter_sample.kestrix" "$scratch/"
cp "$top/samples/scatter_sample.kestrix" "$scratch/ids.kestrix"
sed 's|^  scene_name=ListString("Hut", "scene/Hut");|&\n  objectID=5;|' "$top/samples/scatter_sample.tsscene" \
  >"$scratch/ids.tsscene"
grep -q "objectID=5;" "$scratch/ids.tsscene" || { echo "FAIL: the hut of the ids variant has no object id"; exit 1; }
python3 - "$scratch" <<'PY' || exit 1
import json, sys
scratch = sys.argv[1]
base = json.load(open(scratch + "/scatter_sample.kestrix"))
assert [o["type"] for o in base["new_objects"]] == ["Scatter"], base["new_objects"]
for name, changes in (("off", {"enabled": False}), ("seed", {"common.seed": 4242}), ("again", {})):
    variant = json.loads(json.dumps(base))
    variant["new_objects"][0]["properties"].update(changes)
    json.dump(variant, open("%s/%s.kestrix" % (scratch, name), "w"), indent=4)
PY

for name in scatter_sample off seed again; do
  render_sample "$scratch/$name.tsscene" "$scratch/$name.png" "the scatter sample ($name)" || exit 1
  if grep -q "could not be generated" "$scratch/$name.log"; then
    cat "$scratch/$name.log"
    echo "FAIL: the scatter object of the $name render failed"
    exit 1
  fi
  oiiotool "$scratch/$name.png" --ch R,G,B -d uint8 -o "$scratch/$name.ppm" || exit 1
done
render_sample "$scratch/ids.tsscene" "$scratch/ids.exr" "the scatter sample (ids)" || exit 1
# The sun linked as a second model has no mesh to place: the job names it and still places the huts.
cp "$top/samples/scatter_sample.tsscene" "$scratch/lamp.tsscene"
python3 - "$scratch" <<'PY' || exit 1
import json, sys
scratch = sys.argv[1]
v = json.load(open(scratch + "/scatter_sample.kestrix"))
v["scene_graph"]["nodes"]["movable"]["2"] = "sun"
v["scene_graph"]["connections"]["movable"]["100"]["models"]["inbound"] = [1, 2]
json.dump(v, open(scratch + "/lamp.kestrix", "w"), indent=4)
PY
render_sample "$scratch/lamp.tsscene" "$scratch/lamp.png" "the scatter sample (a light as a model)" || exit 1
if ! grep -q 'Scatter object "Huts" leaves out its model "sun": it has no mesh of its own' "$scratch/lamp.log"; then
  cat "$scratch/lamp.log"
  echo "FAIL: the light linked as a model is not named"
  exit 1
fi
oiiotool "$scratch/lamp.png" --ch R,G,B -d uint8 -o "$scratch/lamp.ppm" || exit 1
oiiotool "$scratch/ids.exr" --ch "Object Mask.R,Object Mask.G,Object Mask.B" -d uint8 -o "$scratch/ids.ppm" || exit 1

PYTHONPATH="$top/tests/samples" python3 - "$scratch" <<'PY'
import sys
from image_checks import load

scratch = sys.argv[1]
w, h = 240, 136
count = 40  # the sample's instance count


def hut(c):
    # The hut's orange, lit or in its own shade; the grey ground and the bluish shadows on it
    # have red, green and blue close together.
    return c[0] > 0.12 and c[0] > 1.6 * c[1] and c[0] > 2.5 * c[2]


def spots(img):
    # The 8-connected regions of hut pixels: (size, centre x, centre y), largest first.
    mask = [[hut(img[y][x]) for x in range(w)] for y in range(h)]
    seen = [[False] * w for _ in range(h)]
    found = []
    for y0 in range(h):
        for x0 in range(w):
            if not mask[y0][x0] or seen[y0][x0]:
                continue
            seen[y0][x0] = True
            stack, cells = [(x0, y0)], []
            while stack:
                x, y = stack.pop()
                cells.append((x, y))
                for nx in (x - 1, x, x + 1):
                    for ny in (y - 1, y, y + 1):
                        if 0 <= nx < w and 0 <= ny < h and mask[ny][nx] and not seen[ny][nx]:
                            seen[ny][nx] = True
                            stack.append((nx, ny))
            found.append((len(cells), sum(c[0] for c in cells) / len(cells), sum(c[1] for c in cells) / len(cells)))
    return sorted(found, reverse=True), mask


images = {n: load("%s/%s.ppm" % (scratch, n), w, h) for n in ("scatter_sample", "off", "seed", "again", "lamp")}
bad = []

# The ground alone: the camera looks straight down on a ground a little larger than its view,
# so every pixel of it is ground (no sky, no edge), and every spot of the other renders lies on
# the ground.
off = images["off"]
flat = [off[y][x] for y in range(h) for x in range(w)]
mean = [sum(c[k] for c in flat) / len(flat) for k in range(3)]
worst = max(max(abs(c[k] - mean[k]) for k in range(3)) for c in flat)
chroma = max(max(c) - min(c) for c in flat)
print("switched off: ground %s, worst departure %.3f, widest spread of channels %.3f, hut pixels %d"
      % (tuple(round(v, 3) for v in mean), worst, chroma, sum(hut(c) for c in flat)))
if any(hut(c) for c in flat):
    bad.append("the switched-off scatter object still shows huts")
if worst > 0.08 or chroma > 0.1 or not 0.3 < mean[1] < 0.9:
    bad.append("the ground does not fill the picture evenly")

# Spots: a copy is one spot (its faces touch), and collision avoidance keeps copies apart,
# so there are at most as many spots as copies. The view takes in 85% of the ground (9.9 x 5.6
# of 10.6 x 6.2 m), about 34 of the 40 copies; copies cut by the frame's edge and neighbours
# that touch in the picture take a few more, so at least half the count must show. Tiny
# regions (a few pixels, noise at an edge) are not counted as copies.
masks = {}
for name in ("scatter_sample", "seed"):
    found, masks[name] = spots(images[name])
    big = [s for s in found if s[0] >= 6]
    quarters = [0, 0, 0, 0]
    for _, x, y in big:
        quarters[(x >= w / 2) + 2 * (y >= h / 2)] += 1
    print("%s: %d spots (%d tiny left out), sizes %d to %d pixels, per quarter %s"
          % (name, len(big), len(found) - len(big), big[-1][0] if big else 0, big[0][0] if big else 0, quarters))
    if not count // 2 <= len(big) <= count:
        bad.append("%s: %d spots, not between %d and %d" % (name, len(big), count // 2, count))
    # Spread over the whole ground: about a quarter of the spots in each quarter of the view.
    if min(quarters) < 4:
        bad.append("%s: a quarter of the ground holds %d spots" % (name, min(quarters)))

# Another seed: another layout. Of the pixels that are hut in either picture, two independent
# layouts share only a small part.
both = sum(a and b for ra, rb in zip(masks["scatter_sample"], masks["seed"]) for a, b in zip(ra, rb))
either = sum(a or b for ra, rb in zip(masks["scatter_sample"], masks["seed"]) for a, b in zip(ra, rb))
print("seeds 99 and 4242: %d hut pixels in both of %d in either (%.2f)" % (both, either, both / max(either, 1)))
if either == 0 or both > 0.4 * either:
    bad.append("another seed gives nearly the same layout")

# The same seed again: the same picture, up to the render's own noise.
first, again = images["scatter_sample"], images["again"]
diffs = [max(abs(a - b) for a, b in zip(first[y][x], again[y][x])) for y in range(h) for x in range(w)]
print("the same seed again: mean difference %.4f, worst %.3f" % (sum(diffs) / len(diffs), max(diffs)))
if sum(diffs) / len(diffs) > 2.0 / 255 or max(diffs) > 0.25:
    bad.append("the same seed gives another picture")
# The light left out of the models: the huts as the sample places them.
lamp = images["lamp"]
diffs = [max(abs(a - b) for a, b in zip(first[y][x], lamp[y][x])) for y in range(h) for x in range(w)]
print("a light as a second model: mean difference %.4f, worst %.3f" % (sum(diffs) / len(diffs), max(diffs)))
if sum(diffs) / len(diffs) > 2.0 / 255 or max(diffs) > 0.25:
    bad.append("the light linked as a model changes the huts")

# The ids: the same layout as the sample's, its hut pixels carry the hut's id in the Object
# Mask, a colour of its own beside the ground's (the most common one there).
ids = load("%s/ids.ppm" % scratch, w, h)
huts = [(x, y) for y in range(h) for x in range(w) if masks["scatter_sample"][y][x]]
ground = {}
for y in range(h):
    for x in range(w):
        if not masks["scatter_sample"][y][x]:
            ground[ids[y][x]] = ground.get(ids[y][x], 0) + 1
ground_id = max(ground, key=ground.get)
keyed = {}
for x, y in huts:
    keyed[ids[y][x]] = keyed.get(ids[y][x], 0) + 1
hut_id = max(keyed, key=keyed.get) if keyed else ground_id
share = keyed.get(hut_id, 0) / max(len(huts), 1)
print("object mask: ground %s, huts %s on %.2f of %d hut pixels" % (ground_id, hut_id, share, len(huts)))
if hut_id == ground_id or share < 0.8 or max(hut_id) == 0:
    bad.append("the scattered huts do not carry the hut's object id in the Object Mask")

if bad:
    print("\n".join(bad))
    sys.exit(1)
PY
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL: the scattered huts are not as the scatter object's settings say"
  exit 1
fi
echo "PASS"
