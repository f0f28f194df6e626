#!/usr/bin/env bash
# End to end: the light render elements of an offline job's EXR file, through the real program.
# Without the denoiser the beauty is the raw mean of the samples, so the eight elements that
# add back to it (Lighting, GI, Reflection, Specular, Refraction, Atmosphere, Self-Illumination,
# Background) must sum to it, and each must hold its own part: the showcase's matte floor its
# direct light, the gold sphere its reflections, the glass sphere what it refracts; the sky
# sample's sky is Background only; the fog sample's fog is Atmosphere.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch light_elements_sample_test
export QT_QPA_PLATFORM=offscreen NEBX_ENABLE_EXPERIMENTAL_FEATURES=1
names=(Lighting GI Reflection Specular Refraction Atmosphere Self-Illumination Background "Diffuse Filter")
for scene in showcase sky_sample fog_sample; do
  exr="$scratch/$scene.exr"
  if ! "$build/bin/kestrix_console" -sceneFile="$top/samples/$scene.tsscene" -outputFile="$exr" \
    -ow=240 -oh=136 -samples=16 -denoiser=0 -headless -autoClose=1 >"$scratch/$scene.log" 2>&1; then
    cat "$scratch/$scene.log" >&2
    echo "FAIL: $scene did not render" >&2
    exit 1
  fi
  # Each element as float RGB in a FITS file, which the check reads without an image library;
  # one oiiotool run writes them all from copies of the EXR's channels.
  split=(--dup --ch R,G,B -o "$scratch/$scene.beauty.fits" --pop)
  for n in "${names[@]}"; do
    split+=(--dup --ch "$n.R,$n.G,$n.B" -o "$scratch/$scene.$n.fits" --pop)
  done
  oiiotool "$exr" -d float "${split[@]}" || exit 1
done
python3 - "$top" "$scratch" <<'PY'
import math, struct, sys
sys.path[:0] = [sys.argv[1] + "/tests/samples", sys.argv[1] + "/samples"]
from image_checks import Camera
import make_showcase as showcase

scratch = sys.argv[2]
SUM = ["Lighting", "GI", "Reflection", "Specular", "Refraction", "Atmosphere", "Self-Illumination",
       "Background"]


def load(path):
    """A float RGB FITS file as rows of (r, g, b), the top row first."""
    data = open(path, "rb").read()
    cards = [data[i:i + 80].decode("latin-1") for i in range(0, min(len(data), 2880 * 8), 80)]
    end = next(i for i, c in enumerate(cards) if c.startswith("END"))
    head = {c[:8].strip(): c[10:].split("/")[0].strip() for c in cards[:end]}
    assert head["BITPIX"] == "-32" and head["NAXIS1"] == "3", head
    w, h = int(head["NAXIS2"]), int(head["NAXIS3"])
    start = ((end + 1) * 80 + 2879) // 2880 * 2880
    v = struct.unpack(">%df" % (w * h * 3), data[start:start + w * h * 12])
    # FITS keeps the bottom row first.
    return [[v[(y * w + x) * 3:(y * w + x) * 3 + 3] for x in range(w)] for y in reversed(range(h))]


def render(scene):
    images = {n: load("%s/%s.%s.fits" % (scratch, scene, n)) for n in SUM + ["Diffuse Filter"]}
    return load("%s/%s.beauty.fits" % (scratch, scene)), images


def block(img, x, y, r=2):
    cells = [img[j][i] for j in range(y - r, y + r + 1) for i in range(x - r, x + r + 1)]
    return tuple(sum(c[k] for c in cells) / len(cells) for k in range(3))


def total(c):
    return c[0] + c[1] + c[2]


bad = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok: bad.append(what)


def adds_up(scene, beauty, el):
    """The elements add up to the beauty: all finite, a tiny mean difference, and every value
    within a few per cent but for a few fireflies (the elements are saved as half floats)."""
    finite = all(math.isfinite(v) for img in el.values() for row in img for c in row for v in c)
    check(finite, "%s: every element is finite" % scene)
    diff = mean = 0.0
    off = count = 0
    for y, row in enumerate(beauty):
        for x, b in enumerate(row):
            for k in range(3):
                s = sum(el[n][y][x][k] for n in SUM)
                diff += abs(s - b[k])
                mean += b[k]
                count += 1
                off += abs(s - b[k]) > 0.03 * max(b[k], 0.02)
    diff, mean = diff / count, mean / count
    check(diff < 0.01 * mean, "%s: the elements add up to the beauty (mean difference %.2g of %.3g)" %
          (scene, diff, mean))
    check(off < 0.002 * count, "%s: %d of %d values differ by more than 3 %%" % (scene, off, count))


# The showcase: four spheres on a matte floor under the sun, the sky and a rectangle light.
beauty, el = render("showcase")
adds_up("showcase", beauty, el)
cam = Camera.looking_at(*showcase.CAMERA, showcase.FOV, 240, 136)
spheres = {name: cam.pixel((x, 0.0, showcase.RADIUS)) for x, name, _ in showcase.SPHERES}
# The floor in the sun, before the lacquer sphere and right of its shadow.
floor = cam.pixel((2.0, -1.0, 0.0))
at = lambda name, p, r=2: total(block(el[name], *p, r=r))
b = lambda p: total(block(beauty, *p))
print("floor", {k: round(at(k, floor), 4) for k in SUM})
for s, p in spheres.items(): print(s, {k: round(at(k, p), 4) for k in SUM})
check(at("Lighting", floor) > 0.8 * b(floor), "the lit floor is mostly Lighting")
check(at("Lighting", spheres["matte"]) > 0.5 * b(spheres["matte"]), "the matte sphere is mostly Lighting")
check(at("Reflection", spheres["gold"]) + at("Specular", spheres["gold"]) > 0.9 * b(spheres["gold"]),
      "the gold sphere is Reflection and Specular")
check(at("Reflection", spheres["gold"]) > 0.05, "the gold sphere reflects")
check(at("Lighting", spheres["gold"]) + at("GI", spheres["gold"]) < 0.02 * b(spheres["gold"]),
      "the gold sphere has no diffuse light")
check(at("Refraction", spheres["glass"]) > 0.5 * b(spheres["glass"]), "the glass sphere is mostly Refraction")
check(at("Refraction", floor) == 0 and at("Refraction", spheres["matte"]) == 0, "nothing else refracts")
check(at("Background", floor) == 0 and at("Atmosphere", floor) == 0, "no sky and no fog on the floor")
matte = block(el["Diffuse Filter"], *spheres["matte"])
check(all(abs(a - e) < 0.02 for a, e in zip(matte, (0.75, 0.08, 0.06))),
      "the matte sphere's Diffuse Filter is its colour: %s" % str(matte))
check(total(block(el["Diffuse Filter"], *spheres["glass"])) < 0.01, "the glass sphere has no Diffuse Filter")

# The sky sample: ground below the horizon, the sky above it.
beauty, el = render("sky_sample")
adds_up("sky_sample", beauty, el)
sky = [r for r in range(len(beauty)) if all(total(el["Background"][r][x]) > 0 for x in range(240))]
ground = [r for r in range(len(beauty)) if all(total(el["Background"][r][x]) == 0 for x in range(240))]
check(len(sky) > 10 and len(ground) > 10, "the sky sample shows sky and ground (%d and %d rows)" %
      (len(sky), len(ground)))
check(bool(sky) and max(sky) < min(ground or [0]), "Background lies above the ground")
sky_rows = sum(abs(total(el["Background"][r][x]) - total(beauty[r][x])) for r in sky for x in range(240))
check(sky_rows < 0.01 * sum(total(beauty[r][x]) for r in sky for x in range(240)),
      "the sky is Background alone")
check(sum(total(el["Lighting"][r][x]) for r in ground for x in range(240)) > 0, "the ground is lit")

# The fog sample: its fog lights the camera rays.
beauty, el = render("fog_sample")
adds_up("fog_sample", beauty, el)
fog = sum(total(c) for row in el["Atmosphere"] for c in row)
check(fog > 0.2 * sum(total(c) for row in beauty for c in row), "the fog is Atmosphere")
sys.exit("\nFAIL: " + "; ".join(bad) if bad else 0)
PY
rc=$?
[ "$rc" -eq 0 ] && echo "PASS"
exit "$rc"
