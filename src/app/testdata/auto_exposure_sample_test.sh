#!/usr/bin/env bash
# End to end: auto exposure through the real program. A copy of the render sample with an
# environment 100 times dimmer comes out about 100 times darker as it is, and near the
# sample's own brightness with -autoExposure=1.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_console

sed -e 's/bg_color=Color(0.91, 0.956, 1)/bg_color=Color(0.0091, 0.00956, 0.01)/' \
    -e 's/gi_color=Color(0.91, 0.956, 1)/gi_color=Color(0.0091, 0.00956, 0.01)/' \
    "$top/samples/render_sample.tsscene" >"$scratch/dim.tsscene"
grep -q "gi_color=Color(0.0091" "$scratch/dim.tsscene" || { echo "FAIL: the dim copy was not made"; exit 1; }

# Renders scene $1 to $scratch/$2.png with the auto-exposure switch $3.
render() {
  run_logged "$scratch/$2.log" "$scratch/$2.png" "the sample did not render ($2)" \
    "$console" -sceneFile="$1" -outputFile="$scratch/$2.png" -outputWidth=240 -outputHeight=136 \
    -samples=16 -autoExposure="$3" -headless -autoClose=1
}

# The mean linear luminance of an image (its sRGB bytes decoded).
luminance() {
  python3 - "$scratch/$1.png" <<'PY'
import subprocess, sys
# Decode through oiiotool: the sRGB curve undone per pixel, then the mean.
out = subprocess.run(["oiiotool", sys.argv[1], "--ch", "R,G,B", "--colorconvert", "sRGB", "linear",
                      "--printstats"], capture_output=True, text=True).stdout
for line in out.splitlines():
    if "Stats Avg:" in line:
        r, g, b = [float(v) for v in line.split(":")[1].split()[:3]]
        print(0.3 * r + 0.59 * g + 0.11 * b)
        break
PY
}

render "$top/samples/render_sample.tsscene" normal 0 || exit 1
render "$scratch/dim.tsscene" dim 0 || exit 1
render "$scratch/dim.tsscene" exposed 1 || exit 1
render "$top/samples/render_sample.tsscene" normalExposed 1 || exit 1
normal=$(luminance normal)
dim=$(luminance dim)
exposed=$(luminance exposed)
normalExposed=$(luminance normalExposed)
echo "mean luminance: normal $normal, dim $dim, dim with auto exposure $exposed," \
  "normal with auto exposure $normalExposed"
[ -n "$normal" ] && [ -n "$dim" ] && [ -n "$exposed" ] && [ -n "$normalExposed" ] ||
  { echo "FAIL: no figures"; exit 1; }
python3 - "$normal" "$dim" "$exposed" "$normalExposed" <<'PY' || exit 1
import sys
n, d, e, ne = (float(v) for v in sys.argv[1:])
ok = True
# About 100 times darker: the byte quantisation of so dark an image allows a wide band.
if not (d > 0 and 40 < n / d < 250):
    print("FAIL: the dim render is not about 100 times darker (ratio %.1f)" % (n / d if d else 0)); ok = False
# Auto exposure aims at a fixed mean luminance (0.3): the dim render comes within about a
# stop of the sample as it is, and level with the sample under auto exposure.
if not (0.4 < e / n < 2.5):
    print("FAIL: auto exposure does not bring the dim render near the sample (ratio %.2f)" % (e / n)); ok = False
if not (0.9 < e / ne < 1.1):
    print("FAIL: the dim and the normal sample differ under auto exposure (ratio %.2f)" % (e / ne)); ok = False
sys.exit(0 if ok else 1)
PY
echo "PASS"
