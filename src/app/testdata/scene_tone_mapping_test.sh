#!/usr/bin/env bash
# End to end: a scene's own colour mapping through the real program. Copies of the render
# sample with an exponential mapping (shown with the filmic curve) and with a Reinhard mapping
# (the highlight burn) come out as the sample does not: the bright sky compressed, the
# Reinhard copy darkest.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
keep=${KESTRIX_KEEP_TONE_MAPPING:-}
use_console

{ cat "$top/samples/render_sample.tsscene"; echo 'SettingsColorMapping colorMapping { type=1; }'; } \
    >"$scratch/exponential.tsscene"
{ cat "$top/samples/render_sample.tsscene"; echo 'SettingsColorMappingModo colorMapping { type=6; reinhard_burn_value=0; }'; } \
    >"$scratch/reinhard.tsscene"

render() {
  run_logged "$scratch/$2.log" "$scratch/$2.png" "the sample did not render ($2)" \
    "$console" -sceneFile="$1" -outputFile="$scratch/$2.png" -outputWidth=240 -outputHeight=136 \
    -samples=16 -headless -autoClose=1 || return 1
  [ -n "$keep" ] && cp "$scratch/$2.png" "$keep/"
  return 0
}

# The mean of the displayed bytes (0 to 1) over red, green and blue, and that of the top rows
# (the sky).
stats() {
  python3 - "$scratch/$1.png" <<'PY'
import subprocess, sys
def mean(args):
    out = subprocess.run(["oiiotool", sys.argv[1], "--ch", "R,G,B"] + args + ["--printstats"],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "Stats Avg:" in line:
            return sum(float(v) for v in line.split(":")[1].split()[:3]) / 3
    return float("nan")
print(mean([]), mean(["--crop", "240x20+0+0"]))
PY
}

render "$top/samples/render_sample.tsscene" plain || exit 1
render "$scratch/exponential.tsscene" exponential || exit 1
render "$scratch/reinhard.tsscene" reinhard || exit 1
read -r plain plainSky <<<"$(stats plain)"
read -r exponential exponentialSky <<<"$(stats exponential)"
read -r reinhard reinhardSky <<<"$(stats reinhard)"
echo "mean (sky): plain $plain ($plainSky), exponential $exponential ($exponentialSky)," \
  "Reinhard $reinhard ($reinhardSky)"
python3 - "$plain" "$plainSky" "$exponential" "$exponentialSky" "$reinhard" "$reinhardSky" <<'PY' || exit 1
import math, sys
p, ps, e, es, r, rs = (float(v) for v in sys.argv[1:])
ok = not any(math.isnan(v) for v in (p, ps, e, es, r, rs))
# The filmic curve compresses the bright sky below the linear sample.
if not (es < ps - 0.03):
    print("FAIL: the exponential mapping does not show (sky %.3f against %.3f)" % (es, ps)); ok = False
# Full Reinhard halves a sky of 1 before display encoding: clearly darker than either.
if not (rs < es - 0.03 and r < p - 0.05):
    print("FAIL: the Reinhard mapping does not show (sky %.3f, mean %.3f)" % (rs, r)); ok = False
sys.exit(0 if ok else 1)
PY
echo "PASS"
