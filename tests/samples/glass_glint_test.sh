#!/usr/bin/env bash
# End to end: the sun's glint on the showcase's clear glass sphere survives the denoiser. The
# camera looks from the showcase's eye at the point of the sphere that mirrors the sun to it,
# with the showcase's pixels per radian: the sun's image there is about a third of a pixel
# across, a glint a good share of the pixel's samples hit alike. Rendered with and without the
# job's default denoiser, that pixel stands far above its neighbours in both.
# Arguments: the source folder and the build folder.
set -uo pipefail
top=$1
build=$2
. "$top/tests/samples/sample_test_lib.sh"
sample_scratch glass_glint_test
size=129
python3 - "$top" "$scratch/glint.tsscene" "$size" <<'PY' || exit 1
import contextlib, math, sys
sys.path.insert(0, sys.argv[1] + "/samples")
import make_showcase as scene

norm = lambda v: [c / math.sqrt(sum(a * a for a in v)) for c in v]
eye = scene.CAMERA[0]
sun = norm(scene.SUN_POSITION)
centre = next([x, 0.0, scene.RADIUS] for x, name, _ in scene.SPHERES if name == "glass")
# The mirror point: its normal halves the angle between the sun and the eye.
n = norm([e - c for e, c in zip(eye, centre)])
for _ in range(50):
    p = [c + scene.RADIUS * k for c, k in zip(centre, n)]
    n = norm([a + b for a, b in zip(norm([e - q for e, q in zip(eye, p)]), sun)])
p = [c + scene.RADIUS * k for c, k in zip(centre, n)]
# The showcase's 800 pixels over its field of view, at this size.
scene.CAMERA = (eye, p)
scene.FOV = 2 * math.atan(math.tan(scene.FOV / 2) * int(sys.argv[3]) / 800)
with open(sys.argv[2], "w") as out, contextlib.redirect_stdout(out):
    scene.main()
PY
export QT_QPA_PLATFORM=offscreen NEBX_ENABLE_EXPERIMENTAL_FEATURES=1
for kind in denoised raw; do
  extra=()
  [ "$kind" = raw ] && extra=(-denoiser=0)
  if ! "$build/bin/kestrix_console" -sceneFile="$scratch/glint.tsscene" -outputFile="$scratch/$kind.exr" \
      -outputWidth=$size -outputHeight=$size -samples=256 -headless -autoClose=1 "${extra[@]}" \
      >"$scratch/$kind.log" 2>&1 || [ ! -s "$scratch/$kind.exr" ]; then
    cat "$scratch/$kind.log" >&2
    echo "FAIL: the $kind glint did not render" >&2
    exit 1
  fi
  oiiotool "$scratch/$kind.exr" --ch R,G,B --cut 7x7+$((size / 2 - 3))+$((size / 2 - 3)) -o "$scratch/$kind-centre.exr" || exit 1
done
python3 - "$scratch" <<'PY'
import subprocess, sys

def centre(kind):
    """The 7 x 7 pixels about the image's centre, where the mirror point lands: (x, y) -> RGB."""
    out = subprocess.run(["oiiotool", "--dumpdata", "%s/%s-centre.exr" % (sys.argv[1], kind)],
                         capture_output=True, text=True, check=True).stdout
    px = {}
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Pixel ("):
            xy, values = line[7:].split("):")
            x, y = (int(v) for v in xy.split(","))
            px[x - 3, y - 3] = [float(v) for v in values.split()[:3]]
    return px

lum = lambda c: 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
bad = []
peaks = {}
for kind in ("raw", "denoised"):
    px = centre(kind)
    (x, y), peak = max(px.items(), key=lambda kv: lum(kv[1]))
    ring = sorted(lum(px[x + i, y + j]) for i in (-1, 0, 1) for j in (-1, 0, 1)
                  if (i or j) and (x + i, y + j) in px)
    median = ring[len(ring) // 2]
    peaks[kind] = lum(peak)
    print("%s: peak %.2f/%.2f/%.2f at %+d %+d from the centre, the ring's median %.3f" % (kind, *peak, x, y, median))
    if abs(x) > 1 or abs(y) > 1: bad.append("the %s peak is not at the mirror point" % kind)
    if not lum(peak) > 20 * median: bad.append("the %s glint does not stand above its neighbours" % kind)
if not peaks["denoised"] > 0.5 * peaks["raw"]: bad.append("the denoiser lowered the glint")
sys.exit("FAIL: " + "; ".join(bad) if bad else 0)
PY
rc=$?
[ "$rc" -eq 0 ] && echo "PASS"
exit "$rc"
