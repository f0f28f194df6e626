#!/usr/bin/env bash
# End to end: caches written by the Alembic library itself (tests/data/alembic/real) through the
# real program, in a copy of samples/alembic_sample.tsscene that reads each in place of the
# sample's cache. The cube (2 m, about the origin, half below the ground) renders red where the
# camera frames it; a file of cameras only renders the rest of the scene and says on standard
# error what it skipped; an HDF5 archive, which cannot be read, fails the job (exit 1) and says
# why, as a still and as a video. Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
W=240 H=136
real="$top/tests/data/alembic/real"

use_console
# Renders the sample's scene over cache $1 to $scratch/$1.png; the exit status and standard
# error are kept in $scratch/$1.rc and $scratch/$1.log.
render() {
  sed "s|file=\"alembic_sample.abc\";|file=\"$real/$1.abc\";|" "$top/samples/alembic_sample.tsscene" >"$scratch/$1.tsscene"
  grep -q "$real/$1.abc" "$scratch/$1.tsscene" || { echo "FAIL: no scene for $1"; exit 1; }
  "$console" -sceneFile="$scratch/$1.tsscene" -outputFile="$scratch/$1.png" -outputWidth=$W -outputHeight=$H \
    -samples=16 -headless -autoClose=1 >"$scratch/$1.log" 2>&1
  echo $? >"$scratch/$1.rc"
}
failures=0
fail() { echo "FAIL: $*"; cat "$scratch/$name.log"; failures=1; }
for name in cube camera1 xforms; do render $name; done

name=cube
[ "$(cat "$scratch/cube.rc")" = 0 ] || fail "the cube's job did not succeed"
name=camera1
[ "$(cat "$scratch/camera1.rc")" = 0 ] || fail "the cameras' job did not succeed"
grep -q "camera1.abc\": /simpleCam is skipped: it is a camera" "$scratch/camera1.log" || fail "the camera was not told of"
name=xforms
[ "$(cat "$scratch/xforms.rc")" = 1 ] || fail "the HDF5 archive's job did not fail with 1"
grep -q "an HDF5 Alembic archive, which cannot be read" "$scratch/xforms.log" || fail "no reason for the HDF5 archive"
grep -q "kestrix: the job failed: 1 Alembic file of the scene could not be read" "$scratch/xforms.log" ||
  fail "the job's failure was not summed up"
# As a video the job fails the same way.
name=xforms_video
"$console" -sceneFile="$scratch/xforms.tsscene" -outputFile="$scratch/xforms.mp4" -outputWidth=$W -outputHeight=$H \
  -samples=2 -frames=0-1 -headless -autoClose=1 >"$scratch/$name.log" 2>&1
rc=$?
[ "$rc" = 1 ] || fail "the HDF5 archive's video job ended with $rc, not 1"
grep -q "kestrix: the job failed: 1 Alembic file of the scene could not be read" "$scratch/$name.log" ||
  fail "the video job's failure was not summed up"
[ "$failures" = 0 ] || exit 1

for name in cube camera1; do
  oiiotool "$scratch/$name.png" --ch R,G,B -o "$scratch/$name.ppm" || exit 1
  [ -n "${KESTRIX_TEST_IMAGES:-}" ] && mkdir -p "$KESTRIX_TEST_IMAGES" && cp "$scratch/$name.png" "$KESTRIX_TEST_IMAGES/alembic_foreign_$name.png"
done
python3 - "$scratch" $W $H <<'PY' || exit 1
import sys
from image_checks import Camera, block, load_ppm, red, report
folder, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# The sample's camera: 6 m before the origin, its eye 2 m up, looking at (0, 0, 0.5), 45 degrees
# across; the cube's front face lies at y = -1, from x -1 to 1 and from the ground up to z = 1.
camera = Camera.looking_at((0, -6, 2), (0, 0, 0.5), 0.785398, W, H)
at = lambda x, z: camera.pixel((x, -1, z))
failures = []
cube, cameras = load_ppm(folder + "/cube.ppm", W, H), load_ppm(folder + "/camera1.ppm", W, H)
for x, inside in ((0, True), (-0.8, True), (0.8, True), (-1.3, False), (1.3, False)):
    c = block(cube, *at(x, 0.5))
    print("cube at x=%.1f %s -> %.3f %.3f %.3f" % (x, at(x, 0.5), *c))
    if red(c) != inside:
        failures.append("the cube is %s at x=%.1f" % ("missing" if inside else "seen", x))
if any(red(c) for row in cameras for c in row):
    failures.append("the file of cameras drew something red")
report(failures)
PY
echo "PASS"
