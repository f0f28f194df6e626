#!/usr/bin/env bash
# End to end: the LUT sample through the real program, run from another folder. Its
# scene-changes file switches the colour look-up table on and names it relative to the scene;
# every pixel of the graded image is the plain render's pixel mapped through that table (read
# here from the .cube file), and the sky turns from pale blue to a warm cream.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch lut_sample_test
mkdir -p "$scratch/scene/LUT" "$scratch/elsewhere"
cp "$top/samples/lut_sample.tsscene" "$top/samples/lut_sample.kestrix" "$scratch/scene/"
cp "$top/samples/LUT/warm_film.cube" "$scratch/scene/LUT/"
# The same scene without a changes file beside it: no table.
cp "$top/samples/lut_sample.tsscene" "$scratch/scene/plain.tsscene"

cd "$scratch/elsewhere" || exit 1
render_sample "$scratch/scene/lut_sample.tsscene" "$scratch/graded.png" "the LUT sample" || exit 1
render_sample "$scratch/scene/plain.tsscene" "$scratch/plain.png" "the plain scene" || exit 1
if grep -q "look-up table" "$scratch/graded.log"; then
  cat "$scratch/graded.log"
  echo "FAIL: the sample's table was not read"
  exit 1
fi
# The same table as an editor on Windows saves it (a byte-order mark, CRLF line ends, indented
# keywords) grades the same image, with no warning.
python3 - "$scratch/scene/LUT/warm_film.cube" "$scratch/scene/LUT/warm_film_dos.cube" <<'PY' || exit 1
import sys
lines = open(sys.argv[1]).read().splitlines()
lines = ["  " + l if l[:1].isalpha() else l for l in lines]
open(sys.argv[2], "wb").write(b"\xef\xbb\xbf" + "\r\n".join(lines).encode() + b"\r\n")
PY
cp "$top/samples/lut_sample.tsscene" "$scratch/scene/dos.tsscene"
sed 's/warm_film.cube/warm_film_dos.cube/' "$top/samples/lut_sample.kestrix" >"$scratch/scene/dos.kestrix"
render_sample "$scratch/scene/dos.tsscene" "$scratch/dos.png" "the table saved on Windows" || exit 1
if grep -q "look-up table" "$scratch/dos.log"; then
  cat "$scratch/dos.log"
  echo "FAIL: the table with a byte-order mark and CRLF line ends was not read"
  exit 1
fi
oiiotool "$scratch/dos.png" "$scratch/graded.png" --fail 0.004 --diff >/dev/null ||
  { echo "FAIL: the table saved on Windows grades another image"; exit 1; }
# An identity over the input range [0, 2] its range line gives leaves the image as it is (read
# over [0, 1], it would double every colour).
printf 'LUT_1D_INPUT_RANGE 0 2\nLUT_1D_SIZE 2\n0 0 0\n2 2 2\n' >"$scratch/scene/LUT/range.cube"
cp "$top/samples/lut_sample.tsscene" "$scratch/scene/range.tsscene"
sed 's/warm_film.cube/range.cube/' "$top/samples/lut_sample.kestrix" >"$scratch/scene/range.kestrix"
render_sample "$scratch/scene/range.tsscene" "$scratch/range.png" "the identity over an input range" || exit 1
oiiotool "$scratch/range.png" "$scratch/plain.png" --fail 0.004 --diff >/dev/null ||
  { echo "FAIL: an identity over an input range changed the image"; exit 1; }
# An identity .3dl table of 16-bit entries leaves the image as it is too (read as 12-bit
# entries, it would turn it white).
python3 - "$scratch/scene/LUT/identity16.3dl" <<'PY' || exit 1
import sys
n = 17
lines = [" ".join(str(i * 1023 // (n - 1)) for i in range(n))]
v = lambda i: str(i * 65535 // (n - 1))
lines += [v(r) + " " + v(g) + " " + v(b) for r in range(n) for g in range(n) for b in range(n)]
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
cp "$top/samples/lut_sample.tsscene" "$scratch/scene/deep.tsscene"
sed 's/warm_film.cube/identity16.3dl/' "$top/samples/lut_sample.kestrix" >"$scratch/scene/deep.kestrix"
render_sample "$scratch/scene/deep.tsscene" "$scratch/deep.png" "the 16-bit identity" || exit 1
oiiotool "$scratch/deep.png" "$scratch/plain.png" --fail 0.004 --diff >/dev/null ||
  { echo "FAIL: an identity .3dl table of 16-bit entries changed the image"; exit 1; }
for name in graded plain; do
  oiiotool "$scratch/$name.png" --ch R,G,B -d uint8 -o "$scratch/$name.ppm" || exit 1
done

PYTHONPATH="$top/tests/samples" python3 - "$scratch" "$scratch/scene/LUT/warm_film.cube" <<'PY' || exit 1
import sys
from image_checks import load

scratch, cube = sys.argv[1], sys.argv[2]
w, h = 240, 136
n, table = 0, []
for line in open(cube):
    words = line.split()
    if not words or words[0].startswith("#") or words[0].upper() == "TITLE":
        continue
    if words[0].upper() == "LUT_3D_SIZE":
        n = int(words[1])
    else:
        table.append(tuple(float(v) for v in words[:3]))
assert n >= 2 and len(table) == n ** 3, (n, len(table))


def mapped(c):
    # Trilinear between the eight entries around c; red varies fastest in the file.
    p = [min(max(v, 0.0), 1.0) * (n - 1) for v in c]
    i = [min(int(v), n - 2) for v in p]
    f = [p[k] - i[k] for k in range(3)]
    out = [0.0, 0.0, 0.0]
    for corner in range(8):
        d = [(corner >> k) & 1 for k in range(3)]
        weight = 1.0
        for k in range(3):
            weight *= f[k] if d[k] else 1.0 - f[k]
        e = table[(i[0] + d[0]) + (i[1] + d[1]) * n + (i[2] + d[2]) * n * n]
        for k in range(3):
            out[k] += weight * e[k]
    return out


graded, plain = load(scratch + "/graded.ppm", w, h), load(scratch + "/plain.ppm", w, h)
worst, total, moved = 0.0, 0.0, 0
for y in range(h):
    for x in range(w):
        want = mapped(plain[y][x])
        err = max(abs(a - b) for a, b in zip(want, graded[y][x]))
        worst, total = max(worst, err), total + err
        moved += max(abs(a - b) for a, b in zip(plain[y][x], graded[y][x])) > 0.05
mean = total / (w * h)
sky_plain, sky_graded = plain[5][5], graded[5][5]
print("off the table: mean %.4f, worst %.4f; pixels the table moved: %d of %d" % (mean, worst, moved, w * h))
print("sky: plain %s, graded %s" % (tuple(round(v, 3) for v in sky_plain), tuple(round(v, 3) for v in sky_graded)))
# An 8-bit input leaves up to half a step of the colour the kernel graded unknown, which the
# table's steepest slope (about 1.6 at the dark end of red) can double.
if mean > 1.5 / 255 or worst > 6.0 / 255:
    sys.exit("FAIL: the graded image is not the plain one mapped through the table")
if moved < w * h // 2:
    sys.exit("FAIL: the table left most of the image as it was")
if not (sky_plain[2] > sky_plain[0] and sky_graded[0] > sky_graded[2] + 0.1):
    sys.exit("FAIL: the pale blue sky did not turn warm")
PY
echo "PASS"
