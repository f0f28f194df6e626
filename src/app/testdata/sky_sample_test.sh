#!/usr/bin/env bash
# End to end: the sky sample through the real program, once with the tests' own sky tables in
# the folder KESTRIX_SKY_DATA names and once with no folder (the fallback sky). Each time the
# sky is brighter on the sun's side of the view than on the other, also with the sun moved to
# the other side, and the band between the horizon and the far edge of the ground square shows
# the sky's ground colour: the same on both sides, whichever side the sun is on, and brown as
# the sample's ground albedo.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_render_sample

if ! "$build/tests/kestrix_sky_data_writer" "$scratch/sky-data" >/dev/null; then
  echo "FAIL: the sky tables were not written"
  exit 1
fi

# The sample, and a copy with the sun mirrored to the right of the view.
cp "$top/samples/sky_sample.tsscene" "$scratch/left.tsscene"
python3 - "$top/samples/sky_sample.tsscene" "$scratch/right.tsscene" <<'PY'
import sys
text = open(sys.argv[1]).read()
left = ("Matrix(Vector(0.866025, 0.5, 0), Vector(-0.17101, 0.296198, -0.939693),\n"
        "                             Vector(-0.469846, 0.813798, 0.34202))")
right = ("Matrix(Vector(0.866025, -0.5, 0), Vector(0.17101, 0.296198, -0.939693),\n"
         "                             Vector(0.469846, 0.813798, 0.34202))")
if left not in text:
    sys.exit("the sample's sun transform is not where the test expects it")
open(sys.argv[2], "w").write(text.replace(left, right))
PY
[ $? -eq 0 ] || exit 1

# The mean colours of the regions of a render (240x136, the horizon at row 68, the far edge of
# the ground square about 18 rows below it, the cube between columns 72 and 168).
regions() {
  python3 - "$1" <<'PY'
import sys
from image_checks import region_mean
path = sys.argv[1]
mean = lambda x, y, w, h: region_mean(path, x, y, w, h)
for name, box in (("sky-left", (4, 4, 40, 40)), ("sky-right", (196, 4, 40, 40)),
                  ("band-left", (4, 70, 40, 14)), ("band-right", (196, 70, 40, 14))):
    print(name, " ".join("%.5f" % v for v in mean(*box)))
PY
}

# Renders $1.tsscene to $1-$2.exr with its output and the job's log beside it and prints its
# regions.
render() {
  rm -f "$debug_log"
  KESTRIX_SAMPLE_SCENE="$scratch/$1.tsscene" run_logged "$scratch/$1-$2.out" "" \
    "the sky sample did not render ($1, $2)" "$top/scripts/render-sample" "$scratch/$1-$2.exr" || return 1
  cp "$debug_log" "$scratch/$1-$2.log" 2>/dev/null || : >"$scratch/$1-$2.log"
  regions "$scratch/$1-$2.exr"
}

check() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
def parse(text):
    return {l.split()[0]: [float(v) for v in l.split()[1:]] for l in text.splitlines()}
left, right, what = parse(sys.argv[1]), parse(sys.argv[2]), sys.argv[3]
bad = []
# Toward the sun the sky is brighter than away from it, on whichever side the sun is.
if not sum(left["sky-left"]) > 1.2 * sum(left["sky-right"]):
    bad.append("sun on the left: the left sky is not brighter")
if not sum(right["sky-right"]) > 1.2 * sum(right["sky-left"]):
    bad.append("sun on the right: the right sky is not brighter")
# Below the horizon: one ground colour, not black, brown (red over green over blue).
bands = [left["band-left"], left["band-right"], right["band-left"], right["band-right"]]
ref = bands[0]
for b in bands[1:]:
    if any(abs(b[i] - ref[i]) > 0.05 * max(ref[i], 1e-3) + 2e-3 for i in range(3)):
        bad.append("the band below the horizon differs: %s against %s" % (b, ref))
        break
if not (ref[0] > ref[1] > ref[2] > 0):
    bad.append("the band below the horizon is not the brown ground colour: %s" % ref)
if bad:
    sys.exit("%s: %s" % (what, "; ".join(bad)))
PY
}

status=0
for data in tables fallback; do
  if [ "$data" = tables ]; then export KESTRIX_SKY_DATA="$scratch/sky-data"; else unset KESTRIX_SKY_DATA; fi
  left=$(render left "$data") || exit 1
  right=$(render right "$data") || exit 1
  echo "$data, sun on the left:"; echo "$left"
  echo "$data, sun on the right:"; echo "$right"
  if ! check "$left" "$right" "$data"; then
    status=1
  fi
done

# The job's logs: both baked the sky; with the tables no sky table is missing; without a
# folder the log warns once that the Hosek sky falls back (beside a note of the sun's spectrum).
for log in left-tables left-fallback; do
  if ! grep -q "Baking sky texture" "$scratch/$log.log"; then
    cat "$scratch/$log.log"
    echo "FAIL: the job did not bake the sky ($log)"
    status=1
  fi
done
if grep -q "Sky data file\|No sky data folder" "$scratch/left-tables.log"; then
  grep "Sky data file\|No sky data folder" "$scratch/left-tables.log"
  echo "FAIL: with the tables the log reports a missing sky table"
  status=1
fi
if [ "$(grep -c "No sky data folder.*the Hosek sky falls back" "$scratch/left-fallback.log")" != 1 ]; then
  cat "$scratch/left-fallback.log"
  echo "FAIL: without a folder the log does not say once that the sky falls back"
  status=1
fi
[ "$status" = 0 ] && echo "PASS" || echo "FAIL"
exit "$status"
