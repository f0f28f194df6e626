#!/usr/bin/env bash
# End to end: the instancer sample through the real program. The Instancer2's 100 cubes must
# stand at their grid places: red at every cube's centre, the grey ground halfway between
# neighbouring cubes and beyond the grid's edge.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch instancer_sample_test
render_sample "$top/samples/instancer_sample.tsscene" "$scratch/grid.png" "the instancer sample" || exit 1

# The camera stands 12 m above the origin looking down, image up along +Y, with a horizontal
# field of view of 45 degrees; the cubes (30 cm, tops 30 cm up) are 50 cm apart, x and y
# from -2.25 to 2.25, each moved by (dx, dy) when given.
cat >"$scratch/grid_check.py" <<'PY'
import math, subprocess, sys
path = sys.argv[1]
dx, dy = (float(v) for v in sys.argv[2:4]) if len(sys.argv) > 3 else (0.0, 0.0)
w, h = 240, 136
def pixel(x, y, z):
    scale = (w / 2) / ((12 - z) * math.tan(0.785398 / 2))
    return int(round(w / 2 + x * scale)), int(round(h / 2 - y * scale))
# Every pixel in one read: "Pixel (x, y): R G B A (r g b a)".
pixels = {}
for line in subprocess.run(["oiiotool", "--dumpdata", path], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    line = line.strip()
    if line.startswith("Pixel ("):
        xy, values = line[7:].split("):")
        x, y = (int(v) for v in xy.split(","))
        pixels[x, y] = [float(v) for v in values.split("(")[1].rstrip(")").split()[:3]]
def colour(px, py):
    # The mean of a 3x3 block, so that the render's noise does not decide.
    block = [pixels[px + i, py + j] for i in (-1, 0, 1) for j in (-1, 0, 1)]
    return [sum(c[k] for c in block) / 9 for k in range(3)]
def red(c):
    return c[0] > c[1] + 0.15 and c[0] > c[2] + 0.15
grid = [-2.25 + 0.5 * i for i in range(10)]
bad = []
if len(sys.argv) > 4:
    # Only the cubes from y = split up are moved: the others stay, and a moved one has left its place.
    split = float(sys.argv[4])
    for x in grid:
        for y in grid:
            moved = y >= split
            if not red(colour(*pixel(x + dx * moved, y + dy * moved, 0.3))):
                bad.append("no cube at (%.2f, %.2f)" % (x + dx * moved, y + dy * moved))
            if moved and red(colour(*pixel(x, y, 0.3))):
                bad.append("a cube left at (%.2f, %.2f)" % (x, y))
    if bad:
        print("\n".join(bad[:20]))
        sys.exit(1)
    print("100 cubes, those from y = %g up moved" % split)
    sys.exit(0)
for x in grid:
    for y in grid:
        if not red(colour(*pixel(x + dx, y + dy, 0.3))):
            bad.append("no cube at (%.2f, %.2f)" % (x + dx, y + dy))
# Halfway between neighbours, and outside the grid.
for x in grid[:-1]:
    for y in (grid[0], grid[4], grid[9]):
        if red(colour(*pixel(x + dx + 0.25, y + dy + 0.25, 0.0))):
            bad.append("a cube between the grid places at (%.2f, %.2f)" % (x + dx + 0.25, y + dy + 0.25))
# (The picture's top edge is 2.8 m from its middle: a grid moved up is looked past below.)
for x, y in ((-2.9, 0.0), (2.9, 0.0), (0.0, 2.7 if dy == 0 else -2.7), (-2.9, -2.7)):
    if red(colour(*pixel(x, y, 0.0))):
        bad.append("a cube outside the grid at (%.2f, %.2f)" % (x, y))
if bad:
    print("\n".join(bad[:20]))
    sys.exit(1)
print("100 cubes at their grid places")
PY
python3 "$scratch/grid_check.py" "$scratch/grid.png"
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL: the instances are not where the grid puts them"
  exit 1
fi

# Renders frames 0 and 1 of $scratch/$1.tsscene to $scratch/$1.00000.png and .00001.png, its log
# in $scratch/$1.log; on failure shows the log and says that $2 did not render.
render_frames() {
  QT_QPA_PLATFORM=offscreen NEBX_ENABLE_EXPERIMENTAL_FEATURES=1 "$build/bin/kestrix_console" \
    -sceneFile="$scratch/$1.tsscene" -outputFile="$scratch/$1.png" -outputWidth=240 -outputHeight=136 \
    -samples=16 -frames=0-1 -headless -autoClose=1 >"$scratch/$1.log" 2>&1 || {
    cat "$scratch/$1.log"
    echo "FAIL: $2 did not render"
    return 1
  }
}

# Sequences of the sample, frames 0 and 1, in $scratch:
# - records.tsscene and node.tsscene: an animated instancer moves its instances; keyed
#   records, and the keyed node that places the instancer, each take the grid from its place
#   at frame 0 to (0.25, 0.25) at frame 1.
# - dying.tsscene: particles die; at frame 1 the records of ids 0 to 49 (y below 0) are gone
#   and the others, moved, are listed the other way round.
python3 - "$top/samples/instancer_sample.tsscene" "$scratch" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
output = "\nSettingsOutput settingsOutput {\n  frames_per_second=24.0;\n  anim_start=0;\n  anim_end=1;\n  frames=List(List(0, 1));\n}\n"
start = text.index("instances=List(0,") + len("instances=")
end = text.index("\n  );\n", start) + len("\n  )")
records = text[start:end]
def moved(records):
    return re.sub(r"Vector\((-?[0-9.]+), (-?[0-9.]+), 0.15\)",
                  lambda m: "Vector(%g, %g, 0.15)" % (float(m.group(1)) + 0.25, float(m.group(2)) + 0.25), records)
def keyed_records(name, later):
    open(sys.argv[2] + "/" + name + ".tsscene", "w").write(
        text[:start] + "interpolate((0, %s), (1, %s))" % (records, later) + text[end:] + output)
keyed_records("records", moved(records))
node = text.index("Node grid@node {")
still = "transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));"
at = text.index(still, node)
keyed = "transform=interpolate((0, %s), (1, %s));" % (still[10:-1], still[10:-1].replace("Vector(0, 0, 0))", "Vector(0.25, 0.25, 0))"))
open(sys.argv[2] + "/node.tsscene", "w").write(text[:at] + keyed + text[at + len(still):] + output)
kept = [line for line, i in re.findall(r"(\n    List\((\d+), .*?box@node\))", records) if int(i) >= 50][::-1]
keyed_records("dying", "List(0," + ",".join(moved(line) for line in kept) + "\n  )")
PY
# Both frames of the moving instancers are checked, and the job warns of nothing standing still.
for kind in records node; do
  render_frames $kind "the instancer keyed by its $kind" || exit 1
  if grep -q "placed as at frame 0\|loaded in part or changed" "$scratch/$kind.log"; then
    grep -i "warning\|kestrix:" "$scratch/$kind.log"
    echo "FAIL: the job says that instances keyed by the $kind stand still"
    exit 1
  fi
  python3 "$scratch/grid_check.py" "$scratch/$kind.00000.png" || {
    echo "FAIL: frame 0 of the instancer keyed by its $kind is not the grid"
    exit 1
  }
  python3 "$scratch/grid_check.py" "$scratch/$kind.00001.png" 0.25 0.25 || {
    echo "FAIL: frame 1 of the instancer keyed by its $kind does not show the grid moved"
    exit 1
  }
done
# Each record of the dying particles follows its instance id; the gone ones keep their place,
# and the job says so.
render_frames dying "the instancer whose records die" || exit 1
grep -q "Instancer 'grid_instancer' has records that come and go" "$scratch/dying.log" || {
  grep -i "warning\|kestrix:" "$scratch/dying.log"
  echo "FAIL: the job does not say that records come and go"
  exit 1
}
python3 "$scratch/grid_check.py" "$scratch/dying.00000.png" || {
  echo "FAIL: frame 0 of the instancer whose records die is not the grid"
  exit 1
}
python3 "$scratch/grid_check.py" "$scratch/dying.00001.png" 0.25 0.25 0 || {
  echo "FAIL: at frame 1 the records that live on are not moved, or the gone ones are not where they were"
  exit 1
}
echo "PASS"
