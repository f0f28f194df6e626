#!/usr/bin/env bash
# End to end: the nested-scene sample through the real program. The render sample placed
# twice, 3 m left and 3 m right, shows two red cubes with the sky between them.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch nested_sample_test
render_sample "$top/samples/nested_sample.tsscene" "$scratch/nested.png" "the nested sample" || exit 1
# The cubes' front faces stand 13 m before the camera (the cube's centre is 1 m behind them).
found=$(python3 "$top/tests/samples/sample_colours.py" "$scratch/nested.png" 240 136 13 1.5 \
  left:-3:1 right:3:1 between:0:1.2 outside:-6:1.2)
echo "$found"
if ! python3 - "$found" <<'PY'
import sys
c = {l.split()[0]: [float(v) for v in l.split()[1:]] for l in sys.argv[1].splitlines()}
red = lambda v: v[0] > v[1] + 0.3 and v[0] > v[2] + 0.3
bad = [n for n in ("left", "right") if not red(c[n])] + [n for n in ("between", "outside") if red(c[n])]
sys.exit("wrong at " + ", ".join(bad) if bad else 0)
PY
then
  echo "FAIL: the two nested cubes are not where the plugins place them"
  exit 1
fi
echo "PASS"
