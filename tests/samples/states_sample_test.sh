#!/usr/bin/env bash
# End to end: the scene states of lights_states.kestrix through the real program, each rendered
# as an offline job with -sceneStateName. Evening is the light sample as drawn (and the state the
# file opens in); Day brightens the sun and its sky and switches the lamps off; Clay puts the
# clay material over everything. Each pair must differ where its states do and agree elsewhere:
# the light quad, an emitter, keeps its colour in every state. A name no state has fails the job.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch states_sample_test
cp "$top/samples/lights_sample.tsscene" "$top/samples/lights_sample_spot.ies" "$top/samples/lights_states.kestrix" \
  "$scratch/"
export QT_QPA_PLATFORM=offscreen NEBX_ENABLE_EXPERIMENTAL_FEATURES=1
w=$KESTRIX_SAMPLE_WIDTH
h=$KESTRIX_SAMPLE_HEIGHT

# render name [state]: the changes file rendered in that state (in the one it opens in without).
render() {
  local args=()
  [ $# -gt 1 ] && args=(-sceneStateName="$2")
  if ! "$build/bin/kestrix_console" -sceneFile="$scratch/lights_states.kestrix" "${args[@]}" \
      -outputFile="$scratch/$1.png" -outputWidth="$w" -outputHeight="$h" -samples="$KESTRIX_SAMPLE_SAMPLES" \
      -headless -autoClose=1 >"$scratch/$1.log" 2>&1 || [ ! -s "$scratch/$1.png" ]; then
    cat "$scratch/$1.log"
    echo "FAIL: the scene state ${2:-of the file} did not render"
    exit 1
  fi
  if grep -E "Unrecognized|Specified scene state|when loading scene" "$scratch/$1.log"; then
    echo "FAIL: the file's scene states did not read cleanly"
    exit 1
  fi
}
render opened
render evening Evening
render day Day
render clay Clay

# Regions of the 240 x 136 picture: the sky above the horizon left of the rectangle light's
# panel, the inside of the cube's face, the light quad left of it and the sphere lamp's disc
# right of it.
sky=90x16+0+0 cube=40x40+100+55 quad=16x16+60+58 lamp=8x8+188+47
# avg image region: the region's mean red, green and blue.
avg() { oiiotool "$scratch/$1.png" --cut "$2" --printstats | awk '/Stats Avg/ { print $3, $4, $5; exit }'; }
# same a b region what: the two renders agree over the region.
same() {
  oiiotool "$scratch/$1.png" --cut "$3" "$scratch/$2.png" --cut "$3" --fail 0.02 --diff >/dev/null ||
    { echo "FAIL: $4"; exit 1; }
}
# check "values" awk-condition what: the condition over the values holds.
check() { awk -v v="$1" "BEGIN { split(v, a, \" \"); exit !($2) }" || { echo "FAIL: $3 ($1)"; exit 1; }; }

oiiotool "$scratch/opened.png" "$scratch/evening.png" --fail 0.004 --diff >/dev/null ||
  { echo "FAIL: the file does not open in its Evening state"; exit 1; }

# Clay: the red cube turns grey; the sky, the quad and the lit lamp stay as they were.
check "$(avg evening $cube)" "a[1] > a[2] + 0.25" "the Evening cube is not red"
check "$(avg clay $cube)" "a[1] < a[2] + 0.1 && a[2] > 0.2" "the Clay cube is not grey"
for region in sky quad lamp; do same evening clay "${!region}" "Clay changed the $region"; done

# Day: the lamp's disc goes dark and the sky brightens; the quad keeps its colour.
check "$(avg evening $lamp)" "a[1] > 0.9 && a[2] > 0.9" "the Evening lamp is not lit"
check "$(avg day $lamp)" "a[1] < 0.6" "the Day lamp still shines"
check "$(avg evening $sky) $(avg day $sky)" "a[6] > 1.5 * a[3]" "the Day sky is not brighter than the Evening one"
same evening day $quad "Day changed the light quad"

# A state the file does not have: the job names it and writes nothing.
"$build/bin/kestrix_console" -sceneFile="$scratch/lights_states.kestrix" -sceneStateName=Dusk \
  -outputFile="$scratch/dusk.png" -outputWidth="$w" -outputHeight="$h" -samples=1 -headless -autoClose=1 \
  >"$scratch/dusk.log" 2>&1
rc=$?
if [ "$rc" -eq 0 ] || [ -e "$scratch/dusk.png" ] ||
    ! grep -qF 'ERROR: Specified scene state "Dusk" not found!' "$scratch/dusk.log"; then
  cat "$scratch/dusk.log"
  echo "FAIL: a state the file does not have was not refused (exit code $rc)"
  exit 1
fi
echo "PASS"
