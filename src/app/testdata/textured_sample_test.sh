#!/usr/bin/env bash
# End to end: the textured sample through the real program. The four quadrant colours of its
# bitmap must show on the cube's front face at their places; with the bitmap missing the scene
# still renders, the cube in one colour, and the log names the failed load.
# Arguments: the source folder, the build folder and the sample's scene file in samples/
# (textured_sample.tsscene when not given; textured_windows_path.tsscene names the bitmap by
# a Windows path in another letter case, found in the scene's textures folder).
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
sample=${3:-textured_sample.tsscene}
use_render_sample

# The colour at the centres of the front face's quadrants. The camera stands 6 m before the
# face, its eye 1 m up, with a horizontal field of view of 45 degrees; the face spans x -1..1
# and z 0..2.
corners() {
  python3 - "$1" <<'PY'
import math, sys
from image_checks import block_mean
path = sys.argv[1]
w, h = 240, 136
scale = (w / 2) / (6 * math.tan(0.785398 / 2))
out = {}
for name, x, z in (("top-left", -0.5, 1.5), ("top-right", 0.5, 1.5),
                   ("bottom-left", -0.5, 0.5), ("bottom-right", 0.5, 0.5)):
    out[name] = block_mean(path, int(w / 2 + x * scale), int(h / 2 - (z - 1) * scale))
for name, rgb in out.items():
    print(name, " ".join("%.3f" % v for v in rgb))
PY
}

# Whether the quadrants' colours $1 and $2 (as corners prints them) agree within 0.05; if not,
# says "$3 by" the largest difference.
same_quadrants() {
  python3 - "$@" <<'PY'
import sys
first, second = ([[float(v) for v in l.split()[1:]] for l in t.splitlines()] for t in sys.argv[1:3])
worst = max(abs(a - b) for p, q in zip(first, second) for a, b in zip(p, q))
sys.exit(0 if worst < 0.05 else "%s by %.3f" % (sys.argv[3], worst))
PY
}

scene="$scratch/scene"
# Renders the copied scene to $scratch/$1.png with its log in $scratch/$1.log, then prints
# the quadrants' colours.
render() {
  KESTRIX_SAMPLE_SCENE="$scene/$sample" run_logged "$scratch/$1.log" "" "the scene did not render ($1)" \
    "$top/scripts/render-sample" "$scratch/$1.png" || return 1
  corners "$scratch/$1.png"
}

# 1. The bitmap beside the scene.
mkdir -p "$scene/textures"
cp "$top/samples/$sample" "$scene/"
cp "$top/samples/textures/quadrants.png" "$scene/textures/"
found=$(render tex) || exit 1
echo "$found"
if ! python3 - "$found" <<'PY'
import sys
rgb = {l.split()[0]: [float(v) for v in l.split()[1:]] for l in sys.argv[1].splitlines()}
def dominant(c, channels):
    others = [c[i] for i in range(3) if i not in channels]
    return all(c[i] > max(others) + 0.08 for i in channels)
checks = {"top-left": (0,), "top-right": (1,), "bottom-left": (2,), "bottom-right": (0, 1)}
bad = [n for n, ch in checks.items() if not dominant(rgb[n], ch)]
sys.exit("wrong colour at " + ", ".join(bad) if bad else 0)
PY
then
  echo "FAIL: the quadrants are not where the bitmap puts them"
  exit 1
fi

# 1b. The bitmap converted into a tsimg file, which the bitmap manager serves.
if [ "$sample" = textured_sample.tsscene ]; then
  mkdir -p "$scratch/source"
  cp "$top/samples/textures/quadrants.png" "$scratch/source/"
  if ! "$build/tests/kestrix_tsimg_converter" "$scratch/source/quadrants.png" "$scene/textures/quadrants.tsimg"; then
    echo "FAIL: the bitmap could not be converted into a tsimg file"
    exit 1
  fi
  sed 's#textures/quadrants.png#textures/quadrants.tsimg#' "$top/samples/$sample" >"$scene/$sample"
  found_tsimg=$(render tsimg) || exit 1
  echo "$found_tsimg"
  if ! same_quadrants "$found" "$found_tsimg" "the tsimg texture differs from the PNG"; then
    echo "FAIL: the tsimg texture does not show the quadrants as the PNG does"
    exit 1
  fi
  cp "$top/samples/$sample" "$scene/"
fi

# 1c. The bitmap with a buffer gamma of 0.4545 (a file encoded for display) and a colour multiplier, read by the diffuse slot
# and by the input graph (the bitmap as both colours of a checker): both must show the same
# quadrants, the gamma decoding the file (darker than the plain read) and the multiplier
# scaling red and blue.
if [ "$sample" = textured_sample.tsscene ]; then
  # Writes the scene whose diffuse colour reads the bitmap through road $1 (slot or graph),
  # with the buffer's settings $2 and the bitmap's $3.
  road_scene() {
    python3 - "$top/samples/$sample" "$scene/$sample" "$@" <<'PY'
import sys
text = open(sys.argv[1]).read()
text = text.replace('file="textures/quadrants.png";', 'file="textures/quadrants.png";\n  ' + sys.argv[4])
text = text.replace("uvwgen=quadrants_uvw;\n}", "uvwgen=quadrants_uvw;\n  " + sys.argv[5] + "\n}", 1)
if sys.argv[3] == "graph":
    text = text.replace("color_tex=quadrants_tex;", "color_tex=quadrants_checker;")
    text += "TexChecker quadrants_checker {\n  white_color=quadrants_tex;\n  black_color=quadrants_tex;\n  uvwgen=quadrants_uvw;\n}\n"
open(sys.argv[2], "w").write(text)
PY
  }
  # Renders through both roads with the buffer's settings $2 and the bitmap's $3 into
  # $scratch/$1slot.png and $scratch/$1graph.png, their colours in found_slot and found_graph;
  # the plain sample goes back after.
  render_both_roads() {
    found_slot=$(road_scene slot "$2" "$3" && render "${1}slot") || exit 1
    found_graph=$(road_scene graph "$2" "$3" && render "${1}graph") || exit 1
    cp "$top/samples/$sample" "$scene/"
    echo "$found_slot"
    echo "$found_graph"
  }
  gamma="color_space=1; gamma=0.4545454;"
  mult="color_mult=AColor(0.5, 1, 0.25, 1);"
  render_both_roads "" "$gamma" "$mult"
  if ! python3 - "$found" "$found_slot" "$found_graph" <<'PY'
import sys
plain, slot, graph = ({l.split()[0]: [float(v) for v in l.split()[1:]] for l in t.splitlines()} for t in sys.argv[1:4])
errors = []
for name in plain:
    worst = max(abs(a - b) for a, b in zip(slot[name], graph[name]))
    if worst > 0.04:
        errors.append("%s: the slot and the graph differ by %.3f" % (name, worst))
    # The dominant channels are decoded (darker); red and blue are scaled down further.
    for i, m in enumerate((0.5, 1, 0.25)):
        if plain[name][i] > 0.3 and not slot[name][i] < plain[name][i] - 0.05:
            errors.append("%s: channel %d is not darker than the plain read" % (name, i))
sys.exit("; ".join(errors) if errors else 0)
PY
  then
    echo "FAIL: the bitmap's gamma and colour multiplier differ between the slot and the graph"
    exit 1
  fi

  # 1d. A crop to the image's top-left quadrant spreads its red over the whole face, on both roads.
  crop="placement_type=1; u=0; v=0; w=0.5; h=0.5;"
  render_both_roads crop_ "" "$crop"
  if ! python3 - "$found" "$found_slot" "$found_graph" <<'PY'
import sys
plain, slot, graph = ({l.split()[0]: [float(v) for v in l.split()[1:]] for l in t.splitlines()} for t in sys.argv[1:4])
red = plain["top-left"]
bad = [road + " " + name for road, found in (("slot", slot), ("graph", graph)) for name in found
       if max(abs(a - b) for a, b in zip(found[name], red)) > 0.06]
sys.exit("not the top-left colour at " + ", ".join(bad) if bad else 0)
PY
  then
    echo "FAIL: the crop does not show the bitmap's top-left quadrant over the face on both roads"
    exit 1
  fi
fi

# 1e. The scene and its bitmap in a folder named as users name theirs, the bitmap by its absolute
# path: a '%' of the name is no frame counter when the file is there as written.
if [ "$sample" = textured_sample.tsscene ]; then
  odd="$scratch/Proj é 日本 #1 100%d & 'q' -x"
  mkdir -p "$odd/tex"
  cp "$top/samples/textures/quadrants.png" "$odd/tex/wood%2Doak.png"
  python3 - "$top/samples/$sample" "$odd/$sample" "$odd/tex/wood%2Doak.png" <<'PY'
import sys
text = open(sys.argv[1]).read()
open(sys.argv[2], "w").write(text.replace('file="textures/quadrants.png";', 'file="%s";' % sys.argv[3]))
PY
  found_odd=$(scene="$odd" render odd) || exit 1
  echo "$found_odd"
  if ! same_quadrants "$found" "$found_odd" "the quadrants differ from the plain folder's"; then
    grep -i "failed" "$scratch/odd.log"
    echo "FAIL: the bitmap in a folder named with '%d' is not the one shown"
    exit 1
  fi
fi

# 2. The same scene without its bitmap.
rm "$scene/textures/quadrants.png"
found=$(render missing) || exit 1
echo "$found"
if ! grep -qi "quadrants.png" "$scratch/missing.log"; then
  cat "$scratch/missing.log"
  echo "FAIL: the log does not name the bitmap that failed to load"
  exit 1
fi
if ! python3 - "$found" <<'PY'
import sys
rgb = [[float(v) for v in l.split()[1:]] for l in sys.argv[1].splitlines()]
# Lighting differs a little between the upper and lower half; the colour does not.
spread = max(max(c[i] for c in rgb) - min(c[i] for c in rgb) for i in range(3))
sys.exit(0 if spread < 0.15 else "the cube is not in one colour (spread %.3f)" % spread)
PY
then
  echo "FAIL: without its bitmap the cube should show one colour"
  exit 1
fi
echo "PASS"
