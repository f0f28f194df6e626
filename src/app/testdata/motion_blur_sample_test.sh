#!/usr/bin/env bash
# End to end: motion blur through the real program. The turning cube of cube_animated, rendered
# as a short sequence, has sharp silhouettes without -motionBlur; with it, a later frame's moving
# edges spread into a band of colours between the cube's red and the sky over the pixels the
# motion covers during the exposure.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_console

# Renders frames $3 to $scratch/$1.NNNNN.png with the motion-blur switch $2, with data, settings,
# runtime and temporary folders of its own (the sequences render side by side); $4 is a frame
# file the sequence writes (00002 unless given).
render() {
  local home="$scratch/home_$1"
  mkdir -p "$home/data" "$home/config" "$home/run" "$home/tmp"
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" \
    run_logged "$scratch/$1.log" "$scratch/$1.${4:-00002}.png" "the sequence did not render ($1)" \
    "$console" -sceneFile="$top/samples/cube_animated.tsscene" -outputFile="$scratch/$1.png" \
    -outputWidth=480 -outputHeight=272 -samples=8 -frames="$3" -motionBlur="$2" -headless -autoClose=1
}
# Without motion blur only the frames compared are needed.
render sharp 0 2-3 &
sharp=$!
# A sequence that starts mid-animation: its first frame's motion spans one frame too.
render late 1 3-4 00003 &
late=$!
render blurred 1 0-3 || exit 1
wait "$sharp" || exit 1
wait "$late" || exit 1

# In rows below the cube's top face (y from 110 to 260), per side the pixels whose green lies
# between the cube's (about 90) and the sky's (about 253).
python3 - "$scratch" <<'PY' || exit 1
import os, subprocess, sys
scratch = sys.argv[1]

# The green of the rows of every image compared, cut out by one oiiotool run and read back by
# another (each run costs more than the reading).
names = ["sharp.00002", "blurred.00002", "sharp.00003", "blurred.00003", "blurred.00000", "late.00003"]
cut = ["oiiotool"]
for name in names:
    cut += [os.path.join(scratch, name + ".png"), "--ch", "G", "--cut", "480x151+0+110",
            "-o", os.path.join(scratch, name + ".rows.tif")]
subprocess.run(cut, check=True)
out = subprocess.run(["oiiotool", "--dumpdata"] + [os.path.join(scratch, n + ".rows.tif") for n in names],
                     capture_output=True, text=True, check=True).stdout
grids = {}
grid = None
for line in out.splitlines():
    if "Pixel (" not in line:
        grid = grids.setdefault(os.path.basename(line.split(" :")[0].strip())[:-len(".rows.tif")], {})
        continue
    x, y = (int(v) for v in line.split("(")[1].split(")")[0].split(","))
    grid[(x, y)] = int(line.split(":")[1].split()[0])
if sorted(grids) != sorted(names):
    sys.exit("oiiotool read back %s, not %s" % (sorted(grids), sorted(names)))

def rows(image):
    return grids[os.path.basename(image)[:-len(".png")]]

def band(grid, y, x0, x1):
    return sum(1 for x in range(x0, x1) if 110 < grid[(x, y)] < 240)

# The widest band on either side and the band pixels of all 16 rows together.
def measure(image):
    grid = rows(image)
    bands = [band(grid, y, x0, x0 + 240) for y in range(0, 151, 10) for x0 in (0, 240)]
    return max(bands), sum(bands)

ok = True
for frame in ("00002", "00003"):
    sharp = measure(os.path.join(scratch, "sharp.%s.png" % frame))
    blurred = measure(os.path.join(scratch, "blurred.%s.png" % frame))
    print("frame %s: edge band without motion blur %d px at most, %d in all; with it %d px at most, %d in all"
          % ((frame,) + sharp + blurred))
    if sharp[0] > 1:
        print("FAIL: frame %s is not sharp without motion blur" % frame); ok = False
    # About half a frame's motion (the exposure at 24 frames per second): 3 to 8 pixels here.
    if blurred[0] < 2 or blurred[1] < max(30, 3 * sharp[1]):
        print("FAIL: frame %s's moving edges are not smeared with motion blur" % frame); ok = False
# The first frame has no previous one: nothing moved, nothing is smeared.
first = measure(os.path.join(scratch, "blurred.00000.png"))
print("frame 00000 with motion blur: %d px at most" % first[0])
if first[0] > 1:
    print("FAIL: the first frame is smeared"); ok = False
# Frame 3 as a sequence's first is blurred as frame 3 of a sequence from 0 is, not over the
# three frames before it.
late = measure(os.path.join(scratch, "late.00003.png"))
along = measure(os.path.join(scratch, "blurred.00003.png"))
print("frame 00003 first of its sequence: %d px at most, %d in all" % late)
if abs(late[0] - along[0]) > 2 or abs(late[1] - along[1]) > max(10, along[1] // 4):
    print("FAIL: frame 3 as the first of its sequence is blurred unlike frame 3 of a longer one"); ok = False
sys.exit(0 if ok else 1)
PY
echo "PASS"
