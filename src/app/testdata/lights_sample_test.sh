#!/usr/bin/env bash
# End to end: the light sample through the real program as an offline job. The job's log must
# show every light of the file loaded, the load statistics count them, no light plugin may be
# skipped, and the mesh light's quad must show in its emission colour.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_render_sample
log=$debug_log
rm -f "$log"

out="$scratch/lights.png"
KESTRIX_SAMPLE_SCENE="$top/samples/lights_sample.tsscene" run_logged "$scratch/run.log" "" \
  "the light sample did not render" "$top/scripts/render-sample" "$out" || exit 1
if [ ! -s "$log" ]; then
  echo "FAIL: the job wrote no log at $log"
  exit 1
fi

fail=0
expect() {
  if ! grep -qF -- "$1" "$log"; then
    echo "FAIL: the job's log lacks: $1"
    fail=1
  fi
}
expect "Light plugins found: 5 ."
for light in "rect_light (LightRectangle)" "sphere_light (LightSphere)" "ies_spot (LightIES)" \
    "sun (SunLight)" "mesh_light (LightMesh)"; do
  expect "Loading light $light."
done
expect "Lights loaded."
expect "Loaded 'lights_sample' | 2 nodes, 5 lights, 3 meshes, "
if grep -E "light\(s\) skipped|(Light|Sun)[A-Za-z]* plug-in\(s\) skipped|is missing its geometry|unsupported light" "$log"; then
  echo "FAIL: the job skipped a light"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  grep -i "light" "$log"
  exit 1
fi

# The quad of the mesh light, left of the cube, in its own colour (0.2, 0.6, 1). The sample's
# camera stands 10 m back with its eye 2.6 m up, looks at (0, 0.5, 1) and sees 45 degrees
# across; the quad's centre is at (-2, 1, 1).
found=$(python3 - "$out" <<'PY'
import sys
from image_checks import Camera, block_mean
path = sys.argv[1]
at = Camera.looking_at((0, -10, 2.6), (0, 0.5, 1), 0.785398, 240, 136).pixel
print(" ".join("%g" % v for v in block_mean(path, *at((-2, 1, 1)))))
PY
) || { echo "FAIL: cannot read $out"; exit 1; }
echo "quad: $found"
if ! python3 - "$found" <<'PY'
import sys
r, g, b = (float(v) for v in sys.argv[1].split())
# The image is in display colours: the order of the channels and their gaps are what count.
sys.exit(0 if b > g + 0.1 and g > r + 0.1 else "the quad is not blue: %.3f %.3f %.3f" % (r, g, b))
PY
then
  echo "FAIL: the mesh light's quad does not show its emission"
  exit 1
fi
echo "PASS"
