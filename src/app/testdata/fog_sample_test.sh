#!/usr/bin/env bash
# End to end: the fog sample through the real program. In its environment fog the far end of
# the ground is nearer the fog's colour than its near end; with the fog switched off in the
# file the two ends look alike.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_render_sample

# The colours of the ground's far end (14 m ahead, near its far edge at 17 m), of its near end
# (the bottom rows, 4.5 m ahead) and of the fog where nothing lies behind it (the sky just
# above the horizon, whose rays cross hundreds of metres of the 5 m deep fog). The eye is
# 1 m up and looks level with a horizontal field of view of 45 degrees; the columns are
# those of the left edge, away from the cube.
ends() {
  python3 - "$1" <<'PY'
import math, sys
from image_checks import block_mean
path = sys.argv[1]
w, h = 240, 136
scale = (w / 2) / math.tan(0.785398 / 2)
mean = lambda px, py: block_mean(path, px, py)
eye = 1.0
for name, ahead in (("far", 14.0), ("near", eye * scale / (h / 2 - 4))):
    print(name, " ".join("%.3f" % v for v in mean(10, int(h / 2 + eye / ahead * scale))))
print("fog", " ".join("%.3f" % v for v in mean(10, h // 2 - 5)))
PY
}

# Renders the scene to $scratch/$1.png with its log in $scratch/$1.log, then prints the
# colours of the ground's ends and the fog.
render() {
  KESTRIX_SAMPLE_SCENE="$2" run_logged "$scratch/$1.log" "" "the scene did not render ($1)" \
    "$top/scripts/render-sample" "$scratch/$1.png" || return 1
  ends "$scratch/$1.png"
}

# 1. In the fog.
found=$(render fog "$top/samples/fog_sample.tsscene") || exit 1
echo "$found"
if ! python3 - "$found" <<'PY'
import sys
rgb = {l.split()[0]: [float(v) for v in l.split()[1:]] for l in sys.argv[1].splitlines()}
def distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5
far, near = distance(rgb["far"], rgb["fog"]), distance(rgb["near"], rgb["fog"])
print("distance to the fog's colour: far end %.3f, near end %.3f" % (far, near))
sys.exit(0 if far < near - 0.05 else "the far end of the ground is not nearer the fog's colour")
PY
then
  echo "FAIL: the fog does not thicken with distance"
  exit 1
fi

# 2. The same file with its fog switched off.
sed 's/^EnvironmentFog fog {$/&\n  enabled=0;/' "$top/samples/fog_sample.tsscene" >"$scratch/no_fog.tsscene"
grep -q "enabled=0" "$scratch/no_fog.tsscene" || { echo "FAIL: could not switch the fog off"; exit 1; }
found=$(render no_fog "$scratch/no_fog.tsscene") || exit 1
echo "$found"
if ! python3 - "$found" <<'PY'
import sys
rgb = {l.split()[0]: [float(v) for v in l.split()[1:]] for l in sys.argv[1].splitlines()}
# The cube shades the near end a little; the colour stays.
spread = max(abs(a - b) for a, b in zip(rgb["far"], rgb["near"]))
sys.exit(0 if spread < 0.04 else "the ends of the ground differ without fog (by %.3f)" % spread)
PY
then
  echo "FAIL: without fog both ends of the ground should look alike"
  exit 1
fi
echo "PASS"
