#!/usr/bin/env bash
# End to end: the main command's render of its default scene (the showcase), smaller, through the
# real program, then the image is checked: its size, that it is not blank, and that it matches the
# reference within a tolerance that a broken renderer does not meet. Both are compared at a
# quarter of their size: the glass and metal spheres' few samples leave noise that differs in the
# last bits between processors, and the mean of 16 pixels evens it out.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
reference="$top/src/app/testdata/sample_reference.png"
out="$scratch/sample.png"

if [ ! -f "$reference" ]; then
  echo "SKIPPED: no reference image $reference yet"
  exit 77
fi

export KESTRIX_SKIP_BUILD=1 KESTRIX_BUILD_DIR="$build"
export KESTRIX_SAMPLE_WIDTH=160 KESTRIX_SAMPLE_HEIGHT=128 KESTRIX_SAMPLE_SAMPLES=32
if ! "$top/scripts/render-sample" "$out" 2>"$scratch/stderr.txt"; then
  cat "$scratch/stderr.txt"
  echo "FAIL: the render did not write $out"
  exit 1
fi
# A job that rendered tells of no error on standard error, where scripts look for them: an
# asset-library service that is not running is no failure of the job.
cat "$scratch/stderr.txt"
if grep -iw "error" "$scratch/stderr.txt"; then
  echo "FAIL: a render that succeeded told of an error on standard error"
  exit 1
fi

info=$(oiiotool --info "$out") || { echo "FAIL: oiiotool cannot read $out"; exit 1; }
echo "$info"
if ! grep -q "160 x  *128" <<<"$info"; then
  echo "FAIL: expected a 160 x 128 image"
  exit 1
fi

# Not blank: the colour channels must span a real range (the spheres against the ground).
stats=$(oiiotool "$out" --printstats) || { echo "FAIL: no statistics of $out"; exit 1; }
if ! python3 - "$stats" <<'PY'
import re, sys
text = sys.argv[1]
def values(name):
    m = re.search(name + r":\s*([-0-9.e ]+)", text)
    return [float(v) for v in m.group(1).split()] if m else None
lo, hi = values("Stats Min"), values("Stats Max")
if lo is None or hi is None:
    sys.exit("no min/max in the statistics")
spread = max(h - l for l, h in zip(lo[:3], hi[:3]))
print("colour spread", spread)
sys.exit(0 if spread > 0.1 else "the image is blank")
PY
then
  echo "FAIL: the image is blank"
  exit 1
fi

# Within 0.1 per channel on all but 2 % of the pixels, and nowhere off by more than 0.5.
oiiotool "$reference" --resize 40x32 -o "$scratch/reference-small.png" &&
  oiiotool "$out" --resize 40x32 -o "$scratch/sample-small.png" || { echo "FAIL: cannot scale the images"; exit 1; }
idiff -fail 0.1 -failpercent 2 -hardfail 0.5 -warn 0.05 -warnpercent 100 "$scratch/reference-small.png" \
  "$scratch/sample-small.png"
rc=$?
if [ "$rc" -gt 1 ]; then
  echo "FAIL: the image does not match $reference (idiff $rc)"
  exit 1
fi
echo "PASS"
