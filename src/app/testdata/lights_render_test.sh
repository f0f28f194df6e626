#!/usr/bin/env bash
# End to end: how the light sample's lights light its ground, through the real program as an
# offline job. The sample renders once whole and once without each of three lights (their
# blocks taken out of a copy of the file); what a light adds is the difference. The ground
# under the sphere light is brighter than farther from it and falls off with the distance;
# the photometric spot lights a pool of its profile's shape, bright inside its narrow cone
# and dark well outside it; the light-mesh quad brightens the ground in front of it. Lit by
# the sun and the sky alone (every other light taken out), the cube casts its shadow on the
# ground on its side away from the sun, and the sky shows above the horizon. The sphere light at
# an intensity beyond a float is held finite, told of, and lights its ground without a NaN; at a
# negative radius it is of none, as a spot at a negative cone is of no cone.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
# 16 samples: each figure below stays inside its bound at 16, 32 and 64 samples, far enough
# (the nearest, the quad's light behind it, about twice under its limit; the sphere light's
# ground 2.5 and 6 m beyond it 0.024 apart, a hundred times their change from 32).
use_render_sample 16

# The sample beside its profile (the copies name it relative to themselves).
cp "$top/samples/lights_sample.tsscene" "$top/samples/lights_sample_spot.ies" "$scratch/"
# A copy of the scene (the sample, or the third argument's copy) without one block.
without() {
  python3 - "$scratch/${3:-lights_sample}.tsscene" "$scratch/$1.tsscene" "$2" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
block = re.compile(r"^%s \{\n.*?^\}\n" % re.escape(sys.argv[3]), re.S | re.M)
out, n = block.subn("", text)
if n != 1:
    sys.exit("no block " + sys.argv[3])
open(sys.argv[2], "w").write(out)
PY
}
without no_sphere "LightSphere sphere_light" || exit 1
without no_spot "LightIES ies_spot" || exit 1
# The light mesh with its quad but (nearly) no emission: a mesh light without any drops its
# quad too.
python3 - "$scratch/lights_sample.tsscene" "$scratch/no_mesh.tsscene" <<'PY' || exit 1
import re, sys
text = open(sys.argv[1]).read()
out, n = re.subn(r"(^LightMesh mesh_light \{\n(?:.*\n)*?  intensity=)[^;]*;", r"\g<1>1e-6;", text, flags=re.M)
if n != 1:
    sys.exit("no intensity of mesh_light")
open(sys.argv[2], "w").write(out)
PY
cp "$scratch/lights_sample.tsscene" "$scratch/sun_only.tsscene"
for block in "LightRectangle rect_light" "LightSphere sphere_light" "LightIES ies_spot" "LightMesh mesh_light"; do
  without sun_only "$block" sun_only || exit 1
done
# The rectangle light alone, at its 30 lm and up to four orders of magnitude dimmer: the ground
# under the dimmest lies far below the smallest normal half float.
dim_lumens=(30 0.3 0.03 0.003)
cp "$scratch/lights_sample.tsscene" "$scratch/rect_only.tsscene"
for block in "LightSphere sphere_light" "LightIES ies_spot" "LightMesh mesh_light" "SunLight sun" "TexSky sky" \
  "SettingsEnvironment environment"; do
  without rect_only "$block" rect_only || exit 1
done
for lumens in "${dim_lumens[@]}"; do
  python3 - "$scratch/rect_only.tsscene" "$scratch/rect_$lumens.tsscene" "$lumens" <<'PY' || exit 1
import re, sys
text = open(sys.argv[1]).read()
out, n = re.subn(r"(^LightRectangle rect_light \{\n(?:.*\n)*?  intensity=)[^;]*;", r"\g<1>%s;" % sys.argv[3], text,
                 flags=re.M)
if n != 1:
    sys.exit("no intensity of rect_light")
open(sys.argv[2], "w").write(out)
PY
done

# A copy of the sample ($1) with one parameter of one block set to another value.
with_param() {
  python3 - "$scratch/lights_sample.tsscene" "$scratch/$1.tsscene" "$2" "$3" "$4" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
pattern = r"(^%s \{\n(?:.*\n)*?  %s=)[^;]*;" % (re.escape(sys.argv[3]), re.escape(sys.argv[4]))
out, n = re.subn(pattern, lambda m: m.group(1) + sys.argv[5] + ";", text, flags=re.M)
if n != 1:
    sys.exit("no %s of %s" % (sys.argv[4], sys.argv[3]))
open(sys.argv[2], "w").write(out)
PY
}
# The sphere light at an intensity beyond a float: it reads as infinite, and is held finite.
with_param sphere_beyond "LightSphere sphere_light" intensity 1e39 || exit 1
# Below the smallest the light editor takes: the sphere light at a negative radius is the
# sphere of none (it rendered at the radius's absolute size), and a spot without the sample's
# photometric one, at a negative cone, the spot of no cone (it lit a small pool); beside it the
# same spot at a cone it takes.
with_param sphere_negative "LightSphere sphere_light" radius -0.3 || exit 1
for cone in 0.5 -0.5; do
  { cat "$scratch/no_spot.tsscene"
    printf 'LightSpot spot_light {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(-2, 2, 3));\n  intensity=30;\n  coneAngle=%s;\n}\n' "$cone"
  } >"$scratch/cone_$cone.tsscene"
done

# The renders side by side, each with a data, settings, runtime and temporary folder of its
# own so that they share nothing.
render() {
  local home="$scratch/home_$1"
  mkdir -p "$home/data" "$home/config" "$home/run" "$home/tmp"
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" \
    KESTRIX_SAMPLE_SCENE="$scratch/$1.tsscene" run_logged "$scratch/$1.log" "" "$1 did not render" \
    "$top/scripts/render-sample" "$scratch/$1.exr"
}
pids=()
for scene in lights_sample no_sphere no_spot no_mesh sun_only sphere_beyond sphere_negative cone_0.5 cone_-0.5 "${dim_lumens[@]/#/rect_}"; do
  render "$scene" &
  pids+=($!)
done
rendered=1
for pid in "${pids[@]}"; do wait "$pid" || rendered=0; done
[ "$rendered" -eq 1 ] || exit 1

# The mean grey of a 5x5 block around the ground point (x, y) of each render, in linear
# colours. The eye stands at (0, -10, 2.6) and looks at (0, 0.5, 1) with a horizontal field of
# view of 45 degrees.
python3 - "$scratch" <<'PY'
import math, re, subprocess, sys
from image_checks import Camera, block_mean, region_mean
folder = sys.argv[1]
w, h = 240, 136
# The renders' colours side by side in one image, in this order, so that they are read
# back at once (each oiiotool run costs more than the reading).
scenes = ["lights_sample", "no_sphere", "no_spot", "no_mesh", "sun_only", "sphere_beyond", "sphere_negative",
          "cone_0.5", "cone_-0.5"]
mosaic = "%s/renders.tif" % folder
command = ["oiiotool"]
for scene in scenes:
    command += ["%s/%s.exr" % (folder, scene), "--ch", "0,1,2"]
subprocess.run(command + ["--mosaic", "%dx1" % len(scenes), "-d", "float", "-o", mosaic], check=True)
def left(scene):
    return scenes.index(scene) * w
camera = Camera.looking_at((0, -10, 2.6), (0, 0.5, 1), 0.785398, w, h).pixel
def grey(scene, x, y):
    px, py = camera((x, y, 0))
    assert 2 <= px < w - 2 and 2 <= py < h - 2, (x, y, px, py)
    return sum(block_mean(mosaic, left(scene) + px, py)) / 3
def adds(without, x, y):
    return grey("lights_sample", x, y) - grey(without, x, y)
failed = []
def check(ok, what, values):
    print("%s %s: %s" % ("ok  " if ok else "FAIL", what, " ".join("%.5f" % v for v in values)))
    if not ok:
        failed.append(what)

# The sphere light stands at (3, 2, 1.5): the ground below it, then 2.5 and 6 m beyond.
sphere = [adds("no_sphere", 3, 2 + d) for d in (0.0, 2.5, 6.0)]
full = [grey("lights_sample", 3, 2 + d) for d in (0.0, 2.5, 6.0)]
check(sphere[0] > 1.5 * sphere[1] and sphere[1] > 1.5 * sphere[2] > 0, "sphere light falls off", sphere)
check(full[0] > full[1] > full[2], "ground under the sphere light brightest", full)

# The sphere light beyond a float lights the ground, much more than at its own intensity, and
# no pixel is NaN; the log says what it was held at.
beyond = [grey("sphere_beyond", 3, 2 + d) - grey("no_sphere", 3, 2 + d) for d in (0.0, 2.5)]
check(beyond[0] > 100 * sphere[0] and beyond[1] > 100 * sphere[1], "sphere light beyond a float shines", beyond)
stats = subprocess.run(["oiiotool", "%s/sphere_beyond.exr" % folder, "--ch", "0,1,2", "--printstats"],
                       check=True, capture_output=True, text=True).stdout
nans = [int(n) for n in re.findall(r"NanCount:\s*(\d+)\s+(\d+)\s+(\d+)", stats)[0]]
check(nans == [0, 0, 0], "no NaN beside the sphere light beyond a float", nans)
def told_of(scene, text):
    logs = [open(path).read() for path in ("%s/%s.log" % (folder, scene),
                                           "%s/home_%s/data/Kestrix/debug_log.txt" % (folder, scene))]
    check(all(text in log for log in logs), "%s: told and logged" % scene, [log.count(text) for log in logs])
told_of("sphere_beyond", "Light 'sphere_light': intensity inf is not a finite number, using 1e+30.")

# The sphere light at a negative radius adds nothing, the spot at a negative cone neither;
# the spot at a cone it takes lights its pool at (-2, 2).
negative = grey("sphere_negative", 3, 2) - grey("no_sphere", 3, 2)
check(abs(negative) < sphere[0] / 10, "sphere light of a negative radius is of none", [negative, sphere[0]])
told_of("sphere_negative", "Light 'sphere_light': radius -0.3 is below the smallest it takes, using 0.")
pool = grey("cone_0.5", -2, 2) - grey("no_spot", -2, 2)
none = grey("cone_-0.5", -2, 2) - grey("no_spot", -2, 2)
check(pool > 0.1 and abs(none) < pool / 20, "spot of a negative cone is of none", [none, pool])
told_of("cone_-0.5", "Light 'spot_light': coneAngle -0.5 is below the smallest it takes, using 0.")

# The spot hangs at (-3, 1, 3) and looks down; its profile falls to a fifth between 0 and
# 30 degrees and to nothing at 90. Inside: 12 degrees off its axis; well outside: 60.
inside = adds("no_spot", -2.4, 1.2)
outside = adds("no_spot", -3.0, 1.0 + 3 * math.tan(math.radians(60)))
check(inside > 1e-3 and abs(outside) < inside / 20, "spot pool inside / outside its cone", [inside, outside])

# The quad stands at (-2, 1, 1), 1 m square, facing -Y: the ground 0.3 m in front of it
# (the nearest the image shows), and 1.3 m behind it where it does not shine, across its width
# (nearer, the blocks would reach the ground in front of the quad's foot). Its emission is
# turned down rather than the quad taken out, since the quad also keeps the sun and the sky
# from the ground behind it.
front = adds("no_mesh", -2, 0.7)
behind = sum(adds("no_mesh", x, 2.3) for x in (-2.3, -2.0, -1.7)) / 3
check(front > 1e-3 and abs(behind) < front / 5, "quad lights the ground in front of it", [front, behind])

# The sun shines from the south-west, 45 degrees up, onto the cube (2 m, standing on the
# ground at the origin): the ground at (1.8, 1.6) north-east of it sees the sun only through
# the cube; the same ground mirrored west of the cube, and the ground at (3.5, 3.5) beyond
# the shadow's tip, see it.
shadow = grey("sun_only", 1.8, 1.6)
west = grey("sun_only", -1.8, 1.6)
beyond = grey("sun_only", 3.5, 3.5)
check(west > 2 * shadow > 0 and beyond > 2 * shadow, "cube's shadow away from the sun", [shadow, west, beyond])

# The sky above the horizon: the middle of the top rows, bluer than red and not black.
sky = region_mean(mosaic, left("sun_only") + w // 4, 0, w // 2, 4)
check(sky[2] > sky[0] and sky[2] > 0.01, "sky above the horizon", sky)
sys.exit(1 if failed else 0)
PY
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "FAIL: the lights do not light the ground as they should"
  exit 1
fi

# Each dim render scaled back by its intensity matches the 30 lm one: the pixels scale with the
# lumens however small they are (the render's half floats hold them down to about 1e-7, a tenth
# of the dimmest ground). Scaled before they are read, so that the file's digits suffice.
python3 - "$scratch" "${dim_lumens[@]}" <<'PY'
import subprocess, sys
from image_checks import region_mean
folder, lumens = sys.argv[1], sys.argv[2:]
w, h = 240, 136
mosaic = "%s/dim.tif" % folder
command = ["oiiotool"]
for value in lumens:
    command += ["%s/rect_%s.exr" % (folder, value), "--ch", "0,1,2", "--mulc", repr(float(lumens[0]) / float(value))]
subprocess.run(command + ["--mosaic", "%dx1" % len(lumens), "-d", "float", "-o", mosaic], check=True)
# The ground in front of the cube, lit by the light above it.
grounds = [sum(region_mean(mosaic, k * w, 100, w, h - 100)) / 3 for k in range(len(lumens))]
failed = not grounds[0] > 1e-3
for value, ground in zip(lumens, grounds):
    ok = ground > 0 and abs(ground / grounds[0] - 1) < 0.05
    print("%s %s lm: ground %.6g as at %s lm" % ("ok  " if ok else "FAIL", value, ground, lumens[0]))
    failed = failed or not ok
sys.exit(1 if failed else 0)
PY
if [ "$?" -ne 0 ]; then
  echo "FAIL: a dim light's pixels do not scale with its intensity"
  exit 1
fi
echo "PASS"
