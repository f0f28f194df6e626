#!/usr/bin/env bash
# End to end: the nested-scene sample through the real program. The render sample placed
# twice, 3 m left and 3 m right, shows two red cubes with the sky between them; nested in
# another file, it is placed by that file's plugin too.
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
if ! grep -q "Nested scene 'right_sample' cannot load the scene file '.*gone.tsscene', skipping it!" \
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

# The nested sample nested in turn, 1 m down: its two cubes come with it, placed by both plugins.
python3 - "$top/samples/nested_sample.tsscene" "$scratch/twice_nested.tsscene" <<'PY'
import sys
text = open(sys.argv[1]).read()
text = text[:text.index("ZelkScene left_sample")] + """ZelkScene raised {
  filepath="%s";
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, -1));
}
""" % sys.argv[1]
open(sys.argv[2], "w").write(text)
PY
render_sample "$scratch/twice_nested.tsscene" "$scratch/twice_nested.png" "the twice nested sample" || exit 1
found=$(python3 "$top/tests/samples/sample_colours.py" "$scratch/twice_nested.png" 240 136 13 1.5 \
  left:-3:0 right:3:0 above_left:-3:1.6 above_right:3:1.6)
echo "$found"
if ! python3 - "$found" <<'PY'
import sys
c = {l.split()[0]: [float(v) for v in l.split()[1:]] for l in sys.argv[1].splitlines()}
red = lambda v: v[0] > v[1] + 0.3 and v[0] > v[2] + 0.3
bad = [n for n in ("left", "right") if not red(c[n])] + [n for n in ("above_left", "above_right") if red(c[n])]
sys.exit("wrong at " + ", ".join(bad) if bad else 0)
PY
then
  echo "FAIL: the cubes of a nested scene inside a nested scene are not where both plugins place them"
  exit 1
fi

# A file that cannot be read, placed 50 times by an instancer and once by a nested scene, and
# a broken one: each is tried once, named in a warning for each plugin that placed it, and every
# placement lost is counted in the job's summary.
printf 'Node broken {\n  transform=Transform(\n' >"$scratch/broken.tsscene"
python3 - "$top/samples/nested_sample.tsscene" "$scratch/unreadable.tsscene" <<'PY'
import sys
text = open(sys.argv[1]).read().replace('"render_sample.tsscene"', '"%s"' % sys.argv[1].replace("nested_sample", "render_sample"))
identity = "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(%d, 0, 0))"
still = "Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)), Vector(0, 0, 0))"
records = ", ".join("List(%d, %s, %s, placer@node)" % (i, identity % i, still) for i in range(50))
text += """
GeomRayserverInstancer gone_files { file="gone.tsscene"; }
Node placer@node { geometry=gone_files; visible=0; }
Instancer2 crowd { use_time_instancing=0; instances=List(0, %s); }
Node crowd@node { geometry=crowd; }
ZelkScene gone_scene { filepath="gone.tsscene"; }
ZelkScene broken_scene { filepath="broken.tsscene"; }
""" % records
open(sys.argv[2], "w").write(text)
PY
render_sample "$scratch/unreadable.tsscene" "$scratch/unreadable.png" "the scene of unreadable nested files" || exit 1
log=$scratch/unreadable.log
bad=0
[ "$(grep -c "cannot open 'gone.tsscene'" "$log")" -eq 1 ] || { echo "FAIL: the missing file was not tried once"; bad=1; }
grep -q "WARNING: Ray-server instancer 'gone_files' cannot load the scene file 'gone.tsscene', skipping it!" "$log" ||
  { echo "FAIL: no warning names the instancer's missing file"; bad=1; }
grep -q "WARNING: Nested scene 'gone_scene' cannot load the scene file 'gone.tsscene', skipping it!" "$log" ||
  { echo "FAIL: no warning names the nested scene of the missing file"; bad=1; }
grep -q "WARNING: Nested scene 'broken_scene' cannot load the scene file '.*broken.tsscene', skipping it!" "$log" ||
  { echo "FAIL: no warning names the broken nested file"; bad=1; }
grep -q "kestrix: 52 objects of the scene were dropped" "$log" || { echo "FAIL: the lost placements are not counted"; bad=1; }
if [ $bad -ne 0 ]; then
  grep -i "warning\|error\|kestrix:" "$log"
  exit 1
fi
echo "PASS"
