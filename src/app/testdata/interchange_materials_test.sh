#!/usr/bin/env bash
# End to end: glTF materials as the format defines them, through the real program. A floor in a
# black room lit by one glowing wall: its normal map, tilting every normal towards +X and the
# image's top, brightens it whether the wall stands at +X or at the image's top (red and green
# read as glTF writes them); a red base colour factor tints its white texture red. Arguments: the
# source folder and the build folder. With KESTRIX_TEST_IMAGES naming a folder, the images are
# copied there.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_console

if ! python3 "$top/src/app/testdata/interchange_materials_scenes.py" "$scratch"; then
  echo "FAIL: the scenes were not made"
  exit 1
fi
for name in normal_x_mapped normal_x_flat normal_top_mapped normal_top_flat tinted; do
  run_logged "$scratch/$name.log" "$scratch/$name.png" "$name.gltf did not render" \
    "$console" -sceneFile="$scratch/$name.gltf" -outputFile="$scratch/$name.png" -outputWidth=240 \
    -outputHeight=136 -samples=32 -denoiser=0 -headless -autoClose=1 || exit 1
  [ -n "${KESTRIX_TEST_IMAGES:-}" ] && mkdir -p "$KESTRIX_TEST_IMAGES" && cp "$scratch/$name.png" "$KESTRIX_TEST_IMAGES/"
done

python3 - "$scratch" <<'PY' || exit 1
import re
import subprocess
import sys
folder = sys.argv[1]


def floor_mean(name):
    """The mean colour of the middle of the floor, which fills the image's middle third."""
    out = subprocess.run(["oiiotool", "%s/%s.png" % (folder, name), "--ch", "R,G,B", "--cut", "80x40+80+48",
                          "--printstats"], capture_output=True, text=True, check=True).stdout
    return [float(v) for v in re.search(r"Stats Avg: ([\d.]+) ([\d.]+) ([\d.]+)", out).groups()]


failures = []
for light in ("x", "top"):
    mapped, flat = floor_mean("normal_%s_mapped" % light)[0], floor_mean("normal_%s_flat" % light)[0]
    print("light at %-3s: the floor %.3f with its normal map, %.3f without" % (light, mapped, flat))
    # Turned towards the wall the floor takes about a third more light; a map left
    # out gives the same image, one read with a channel turned round a darker floor.
    if not (flat > 0.05 and mapped > 1.15 * flat):
        failures.append("the normal map does not turn the floor towards the wall at %s (%.3f against %.3f)"
                        % (light, mapped, flat))
r, g, b = floor_mean("tinted")
print("tinted floor %.3f %.3f %.3f" % (r, g, b))
if not (r > 0.1 and g < 0.1 * r and b < 0.1 * r):
    failures.append("the red base colour factor does not tint its white texture (%.3f %.3f %.3f)" % (r, g, b))
for f in failures:
    print("FAIL: " + f)
sys.exit(1 if failures else 0)
PY
echo "PASS"
