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
# A copy whose right plugin names a file that is not there: the left cube still renders, and
# the job's log names the plugin and the file and counts the object as dropped.
cp "$top/samples/render_sample.tsscene" "$scratch/"
sed '/ZelkScene right_sample/,/}/ s|filepath="render_sample.tsscene"|filepath="gone.tsscene"|' \
  "$top/samples/nested_sample.tsscene" >"$scratch/one_gone.tsscene"
grep -q 'filepath="gone.tsscene"' "$scratch/one_gone.tsscene" || { echo "FAIL: no copy naming a missing file"; exit 1; }
render_sample "$scratch/one_gone.tsscene" "$scratch/one_gone.png" "the nested sample without its right file" || exit 1
if ! grep -q "Nested scene 'right_sample': the scene file '.*gone.tsscene' cannot be loaded, skipping it!" \
    "$scratch/one_gone.log" || ! grep -q "1 object of the scene was dropped" "$scratch/one_gone.log"; then
  cat "$scratch/one_gone.log"
  echo "FAIL: the job's log does not tell of the nested scene that could not be loaded"
  exit 1
fi
found=$(python3 "$top/tests/samples/sample_colours.py" "$scratch/one_gone.png" 240 136 13 1.5 left:-3:1 right:3:1)
echo "$found"
if ! python3 - "$found" <<'PY'
import sys
c = {l.split()[0]: [float(v) for v in l.split()[1:]] for l in sys.argv[1].splitlines()}
red = lambda v: v[0] > v[1] + 0.3 and v[0] > v[2] + 0.3
sys.exit(0 if red(c["left"]) and not red(c["right"]) else "left %s, right %s" % (c["left"], c["right"]))
PY
then
  echo "FAIL: without its right file the nested sample does not show the left cube alone"
  exit 1
fi
echo "PASS"
