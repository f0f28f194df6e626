#!/usr/bin/env bash
# End to end: the material-file sample through the real program. The cube's material comes
# from the tsmat file beside the scene (a blue diffuse); without the file the scene still
# renders and the log names the material that failed and why.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch tsmat_sample_test
mkdir -p "$scratch/scene"
cp "$top/samples/tsmat_sample.tsscene" "$top/samples/tsmat_sample.tsmat" "$scratch/scene/"

# The cube's front face at x -0.5 and 0.5, z 1 and 1.5, seen from 6 m before it, the eye 1 m up.
render() {
  render_sample "$scratch/scene/tsmat_sample.tsscene" "$scratch/$1.png" "the scene ($1)" || return 1
  python3 "$top/tests/samples/sample_colours.py" "$scratch/$1.png" 240 136 6 1 a:-0.5:1 b:0.5:1 c:0:1.5
}

found=$(render blue) || exit 1
echo "$found"
if ! python3 - "$found" <<'PY'
import sys
for l in sys.argv[1].splitlines():
    r, g, b = (float(v) for v in l.split()[1:])
    if not (b > r + 0.2 and b > g + 0.15):
        sys.exit("not the file's blue at " + l)
PY
then
  echo "FAIL: the cube does not show the material file's colour"
  exit 1
fi

rm "$scratch/scene/tsmat_sample.tsmat"
found=$(render missing) || exit 1
echo "$found"
log="${XDG_DATA_HOME:-$HOME/.local/share}/Kestrix/debug_log.txt"
if ! grep -q "Failed to read Tsmat material '/BlueMaterial' from file 'tsmat_sample.tsmat' (plugin 'blue_mtl'): it cannot be opened: No such file or directory" "$log"; then
  echo "FAIL: the log does not name the material that failed and why"
  exit 1
fi
if ! python3 - "$found" <<'PY'
import sys
for l in sys.argv[1].splitlines():
    r, g, b = (float(v) for v in l.split()[1:])
    if b > r + 0.2:
        sys.exit("still blue without the file at " + l)
PY
then
  echo "FAIL: without its file the cube should not be blue"
  exit 1
fi
echo "PASS"
