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
