#!/usr/bin/env bash
# End to end: a material sample through the real program. kestrix_console renders the
# sample (a sequence with -frames for the animated one) and the checker named by the mode
# judges the images. Arguments: the source folder, the build folder, the mode (animated,
# multi, normal, bump, sequence, envsequence, ifl, udim, tsimg, uvwselect, uvchannels, placement, ior,
# frosted or tinted) and, for the normal map, the texture writer. With KESTRIX_TEST_IMAGES
# naming a folder, the images are copied there.
set -uo pipefail
top=$1
build=$2
mode=$3
writer=${4:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/material_sample_$mode.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
W=240 H=136
export QT_QPA_PLATFORM=offscreen NEBX_ENABLE_EXPERIMENTAL_FEATURES=1

# Renders scene $1 to $scratch/$2 with the extra arguments after them.
render() {
  local scene_file=$1 out=$2
  shift 2
  if ! "$build/bin/kestrix_console" -sceneFile="$scene_file" -outputFile="$scratch/$out" -outputWidth=$W \
      -outputHeight=$H -samples=16 -headless -autoClose=1 "$@" >"$scratch/$out.log" 2>&1; then
    cat "$scratch/$out.log"
    echo "FAIL: $scene_file did not render"
    return 1
  fi
}
# Converts the named images to PPM (and keeps copies when asked).
convert() {
  for name in "$@"; do
    if [ ! -s "$scratch/$name.png" ]; then
      echo "FAIL: $name.png was not written"
      return 1
    fi
    oiiotool "$scratch/$name.png" --ch R,G,B -o "$scratch/$name.ppm" || return 1
    if [ -n "${KESTRIX_TEST_IMAGES:-}" ]; then
      mkdir -p "$KESTRIX_TEST_IMAGES" && cp "$scratch/$name.png" "$KESTRIX_TEST_IMAGES/${mode}_$name.png"
    fi
  done
}

# Copies the sample $1 and the textures of samples/textures after it to $scratch/scene.
stage() {
  local sample=$1
  shift
  mkdir -p "$scratch/scene/textures"
  cp "$top/samples/$sample" "$scratch/scene/"
  for texture in "$@"; do
    cp "$top/samples/textures/$texture" "$scratch/scene/textures/" || return 1
  done
}
# Writes $scratch/scene/$2 as $scratch/scene/$1 edited by the sed script $3; fails, saying
# there is "no copy $4", when the edit changes nothing.
variant() {
  local from=$scratch/scene/$1 to=$scratch/scene/$2
  sed "$3" "$from" >"$to"
  if cmp -s "$from" "$to"; then
    echo "FAIL: no copy $4"
    return 1
  fi
}

case "$mode" in
  animated)
    render "$top/samples/animated_material.tsscene" seq.png -frames=0-10 || exit 1
    convert seq.00000 seq.00005 seq.00010 || exit 1
    ;;
  multi)
    stage multi_material.tsscene || exit 1
    render "$scratch/scene/multi_material.tsscene" multi.png || exit 1
    # Face ids 2 and 3: with wrap_id they wrap around the largest id (1) to 0 and 1; without
    # it they name no material, and every face takes the one of the lowest id.
    variant multi_material.tsscene unwrapped.tsscene \
      's/^  face_mtlIDs=ListInt(0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1);$/  face_mtlIDs=ListInt(2, 2, 3, 3, 2, 2, 3, 3, 2, 2, 3, 3);/' \
      "with other ids" || exit 1
    variant unwrapped.tsscene wrapped.tsscene 's/^  ids_list=ListInt(0, 1);$/  ids_list=ListInt(0, 1);\n  wrap_id=1;/' \
      "with other ids wrapped" || exit 1
    # The red colour's texture slot connected to a BRDF, or to a sky map, neither of which
    # is a texture: the red stays.
    variant multi_material.tsscene brdftex.tsscene \
      's/^BRDFDiffuse red_brdf {$/BRDFDiffuse red_brdf {\n  color_tex=blue_brdf;/' "with a BRDF in a texture slot" || exit 1
    variant multi_material.tsscene skytex.tsscene \
      's/^BRDFDiffuse red_brdf {$/TexSky sky_tex {\n}\nBRDFDiffuse red_brdf {\n  color_tex=sky_tex;/' \
      "with a sky map in a texture slot" || exit 1
    for name in wrapped unwrapped brdftex skytex; do render "$scratch/scene/$name.tsscene" $name.png || exit 1; done
    for name in brdftex skytex; do
      grep -q "connected to .*, which gives no texture here; the material's own value is used instead" \
        "$scratch/$name.png.log" || { cat "$scratch/$name.png.log"; echo "FAIL: $name: no warning"; exit 1; }
    done
    convert multi wrapped unwrapped brdftex skytex || exit 1
    ;;
  normal)
    stage normal_map.tsscene dome_normals.png half_bright_sky.hdr || exit 1
    # The same plane without its normal map.
    variant normal_map.tsscene flat.tsscene 's/^  bump_map=.*$//' "without the map" || exit 1
    # The bitmap without its generator reads the default channel, the mesh's only one.
    variant normal_map.tsscene plain.tsscene 's/^  uvwgen=normals_uvw;$//' "without the generator" || exit 1
    render "$scratch/scene/normal_map.tsscene" mapped.png || exit 1
    render "$scratch/scene/plain.tsscene" plain.png || exit 1
    render "$scratch/scene/flat.tsscene" flat.png || exit 1
    # The renderer's options switch the map off.
    echo '{"version": 9, "options": {"enable_normal_maps": false}}' >"$scratch/scene/switched.kestrix"
    render "$scratch/scene/normal_map.tsscene" switched.png -configFile="$scratch/scene/switched.kestrix" || exit 1
    convert mapped plain flat switched || exit 1
    ;;
  bump)
    stage bump_map.tsscene dome_heights.png half_bright_sky.hdr || exit 1
    # The same plane without its bump map.
    variant bump_map.tsscene flat.tsscene 's/^  bump_map=.*$//' "without the map" || exit 1
    # The bitmap without its generator reads the default channel, the mesh's only one.
    variant bump_map.tsscene slot.tsscene 's/^  uvwgen=heights_uvw;$//' "without the generator" || exit 1
    render "$scratch/scene/bump_map.tsscene" mapped.png || exit 1
    render "$scratch/scene/slot.tsscene" slot.png || exit 1
    render "$scratch/scene/flat.tsscene" flat.png || exit 1
    # The renderer's options switch the bump off, or scale it to nothing.
    echo '{"version": 9, "options": {"enable_bump": false}}' >"$scratch/scene/switched.kestrix"
    echo '{"version": 9, "options": {"global_bump_mult": 0}}' >"$scratch/scene/zeroed.kestrix"
    render "$scratch/scene/bump_map.tsscene" switched.png -configFile="$scratch/scene/switched.kestrix" || exit 1
    render "$scratch/scene/bump_map.tsscene" zeroed.png -configFile="$scratch/scene/zeroed.kestrix" || exit 1
    convert mapped slot flat switched zeroed || exit 1
    ;;
  uvwselect)
    stage uvw_select.tsscene dome_normals.png half_bright_sky.hdr || exit 1
    # The plane's material without the selection above it.
    variant uvw_select.tsscene unselected.tsscene 's/^  material=plane_select;$/  material=plane_mtl;/' \
      "without the selection" || exit 1
    # The bump sample's domes (0.15 m high over channel 2) in place of the normal map, through
    # the same selection: the generator's plain graph in place of its normal-map one.
    cp "$top"/samples/textures/dome_heights.png "$scratch/scene/textures/"
    sed -e 's/^  bump_type=1;$/  bump_type=0;\n  bump_amount=15;/' -e 's#"textures/dome_normals.png"#"textures/dome_heights.png"#' \
      "$scratch/scene/uvw_select.tsscene" >"$scratch/scene/bump.tsscene"
    grep -q "bump_amount=15" "$scratch/scene/bump.tsscene" && grep -q "dome_heights" "$scratch/scene/bump.tsscene" ||
      { echo "FAIL: no bump copy"; exit 1; }
    # The plane's colour the quadrants image through the same selection in place of the normal
    # map: channel 2, the generator reading channel 1, and channel 2 read without a selection.
    cp "$top"/samples/textures/quadrants.png "$scratch/scene/textures/"
    variant uvw_select.tsscene colour.tsscene \
      's/^  diffuse=Color(0.7, 0.7, 0.7);$/  diffuse=quadrants_tex;/; /^  bump_map=normals_tex;$/d; s/^BRDFZelkMtl plane_brdf {$/BitmapBuffer quadrants_bitmap {\n  file="textures\/quadrants.png";\n}\n\nTexBitmap quadrants_tex {\n  bitmap=quadrants_bitmap;\n  uvwgen=normals_uvw;\n}\n\n&/' \
      "with a colour through the selection" || exit 1
    variant colour.tsscene colour_first.tsscene 's/^  uvw_channel=2;$/  uvw_channel=1;/' "selecting channel 1" || exit 1
    variant colour.tsscene colour_plain.tsscene \
      's/^  uvwgen=normals_uvw;$/  uvwgen=small_uvw;/; s/^  material=plane_select;$/  material=plane_mtl;/' \
      "reading channel 2 without the selection" || exit 1
    render "$scratch/scene/uvw_select.tsscene" selected.png || exit 1
    render "$scratch/scene/unselected.tsscene" unselected.png || exit 1
    render "$scratch/scene/bump.tsscene" bump.png || exit 1
    for name in colour colour_first colour_plain; do render "$scratch/scene/$name.tsscene" $name.png || exit 1; done
    convert selected unselected bump colour colour_first colour_plain || exit 1
    ;;
  uvchannels)
    stage uv_channels.tsscene quadrants.png half_bright_sky.hdr || exit 1
    # The same map read from the first channel.
    variant uv_channels.tsscene first.tsscene 's/^  uvw_channel=2;$/  uvw_channel=1;/' \
      "reading the first channel" || exit 1
    render "$scratch/scene/uv_channels.tsscene" second.png || exit 1
    render "$scratch/scene/first.tsscene" first.png || exit 1
    convert second first || exit 1
    ;;
  placement)
    stage textured_sample.tsscene quadrants.png || exit 1
    # The quadrants spread three times over each face (-1 to 2 in u and v) on a grey cube:
    # tiled, shown once in the middle third (a decal, tile 0), and placed in each tile.
    variant textured_sample.tsscene tiled.tsscene \
      's/^  uvw_channel=1;$/&\n  uvw_transform=Transform(Matrix(Vector(3, 0, 0), Vector(0, 3, 0), Vector(0, 0, 1)), Vector(-1, -1, 0));/; s/^  color=Color(0.8, 0.1, 0.1);$/  color=Color(0.5, 0.5, 0.5);/' \
      "spread over the faces" || exit 1
    variant tiled.tsscene decal.tsscene 's/^  uvwgen=quadrants_uvw;$/&\n  tile=0;/' "without tiling" || exit 1
    # Each of those tiles shows the image placed in its middle quarter (half the width and height).
    variant tiled.tsscene placed.tsscene \
      's/^  uvwgen=quadrants_uvw;$/&\n  placement_type=2;\n  u=0.25;\n  v=0.25;\n  w=0.5;\n  h=0.5;/' "placed" || exit 1
    # The four texels at the image's centre over each face, read nearest and filtered.
    variant textured_sample.tsscene filtered.tsscene \
      's/^  uvw_channel=1;$/&\n  uvw_transform=Transform(Matrix(Vector(0.0625, 0, 0), Vector(0, 0.0625, 0), Vector(0, 0, 1)), Vector(0.46875, 0.46875, 0));/' \
      "of the image's centre" || exit 1
    variant filtered.tsscene nearest.tsscene 's/^  file="textures\/quadrants.png";$/&\n  filter_type=-1;/' "read nearest" || exit 1
    for name in tiled decal placed filtered nearest; do render "$scratch/scene/$name.tsscene" $name.png || exit 1; done
    convert tiled decal placed filtered nearest || exit 1
    ;;
  envsequence)
    stage image_sequence.tsscene sequence_0.png sequence_1.png sequence_2.png || exit 1
    # The sequence as the environment, and the plane plain white under it.
    variant image_sequence.tsscene environment.tsscene \
      's/^  gi_color=Color(1, 1, 1);$/  gi_tex=sequence_tex;\n  bg_tex=sequence_tex;\n  use_bg=1;/; s/^  color_tex=sequence_tex;$//; s/^  color=Color(0.5, 0.5, 0.5);$/  color=Color(0.8, 0.8, 0.8);/' \
      "with the sequence as the environment" || exit 1
    grep -q "gi_tex=sequence_tex" "$scratch/scene/environment.tsscene" && ! grep -q "color_tex=" "$scratch/scene/environment.tsscene" ||
      { echo "FAIL: the environment copy still textures the plane"; exit 1; }
    # The same through a dome light, the settings' own sky a plain white.
    variant image_sequence.tsscene dome.tsscene \
      's/^SettingsEnvironment settingsEnvironment {$/LightDome dome {\n  use_dome_tex=1;\n  dome_tex=sequence_tex;\n}\n\n&/; s/^  color_tex=sequence_tex;$//; s/^  color=Color(0.5, 0.5, 0.5);$/  color=Color(0.8, 0.8, 0.8);/' \
      "with the sequence as a dome" || exit 1
    render "$scratch/scene/environment.tsscene" seq.png -frames=0-2 || exit 1
    render "$scratch/scene/dome.tsscene" dome.png -frames=0-2 || exit 1
    convert seq.00000 seq.00001 seq.00002 dome.00000 dome.00001 dome.00002 || exit 1
    ;;
  ifl)
    stage image_sequence.tsscene sequence_0.png sequence_1.png sequence_2.png || exit 1
    # An image file list in place of the numbered name: blue, green for two frames, red.
    printf 'sequence_2.png\nsequence_1.png 2\nsequence_0.png\n' >"$scratch/scene/textures/frames.ifl"
    variant image_sequence.tsscene list.tsscene \
      's#^  file="textures/sequence_0.png";$#  file="textures/frames.ifl";#; s/^  frame_sequence=1;$//; s/^  anim_end=2;$/  anim_end=3;/; s/^  frames=List(List(0, 2));$/  frames=List(List(0, 3));/' \
      "reading an image file list" || exit 1
    render "$scratch/scene/list.tsscene" seq.png -frames=0-3 || exit 1
    convert seq.00000 seq.00001 seq.00002 seq.00003 || exit 1
    ;;
  udim)
    stage udim_tiles.tsscene tiles.1001.png tiles.1002.png tiles.1011.png tiles.1012.png || exit 1
    render "$scratch/scene/udim_tiles.tsscene" udim.png || exit 1
    convert udim || exit 1
    ;;
  tsimg)
    # The UDIM sample saved as the program's own tsimg, then that file as the plane's one
    # bitmap over UVs of one tile.
    stage udim_tiles.tsscene tiles.1001.png tiles.1002.png tiles.1011.png tiles.1012.png || exit 1
    render "$scratch/scene/udim_tiles.tsscene" scene/textures/udim.tsimg || exit 1
    variant udim_tiles.tsscene tsimg.tsscene \
      's|^  file="textures/tiles.<UDIM>.png";$|  file="textures/udim.tsimg";|; s|Vector(2, 0, 0), Vector(2, 2, 0), Vector(0, 2, 0)|Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)|' \
      "reading the tsimg" || exit 1
    render "$scratch/scene/tsimg.tsscene" tsimg.png || exit 1
    if grep -q "failed" "$scratch/tsimg.png.log"; then
      cat "$scratch/tsimg.png.log"
      echo "FAIL: the tsimg texture did not load"
      exit 1
    fi
    convert tsimg || exit 1
    ;;
  ior)
    stage render_sample.tsscene || exit 1
    stage glass_pane.tsscene || exit 1
    # The cube as black plastic of index 3, by the refraction's index under the lock (the
    # default) and by its own Fresnel index without it.
    variant render_sample.tsscene locked.tsscene \
      's/^BRDFDiffuse red_brdf {$/BRDFZelkMtl red_brdf {\n  diffuse=Color(0, 0, 0);\n  reflect=Color(1, 1, 1);\n  fresnel=1;\n  refract_ior=3;/; /^  color=Color(0.8, 0.1, 0.1);$/d' \
      "of black plastic" || exit 1
    variant locked.tsscene free.tsscene 's/^  refract_ior=3;$/  fresnel_ior_lock=0;\n  fresnel_ior=3;/' \
      "with its own Fresnel index" || exit 1
    # The pane of index 2.4 under the lock and without it, and of index 1.2.
    variant glass_pane.tsscene dense.tsscene 's/^  refract_ior=1.5;$/  refract_ior=2.4;/' "of index 2.4" || exit 1
    variant dense.tsscene dense_free.tsscene 's/^  refract_ior=2.4;$/&\n  fresnel_ior_lock=0;/' "unlocked" || exit 1
    variant glass_pane.tsscene light.tsscene 's/^  refract_ior=1.5;$/  refract_ior=1.2;/' "of index 1.2" || exit 1
    for name in locked free dense dense_free light; do render "$scratch/scene/$name.tsscene" $name.png || exit 1; done
    convert locked free dense dense_free light || exit 1
    ;;
  frosted)
    stage glass_pane.tsscene || exit 1
    # The pane with glossy reflections alone, and frosted (glossy refraction alone).
    variant glass_pane.tsscene glossy.tsscene 's/^  refract_ior=1.5;$/&\n  reflect_glossiness=0.6;/' "glossy" || exit 1
    variant glass_pane.tsscene frosted.tsscene 's/^  refract_ior=1.5;$/&\n  refract_glossiness=0.6;/' "frosted" || exit 1
    for name in glass_pane glossy frosted; do render "$scratch/scene/$name.tsscene" $name.png || exit 1; done
    convert glass_pane glossy frosted || exit 1
    ;;
  tinted)
    stage glass_pane.tsscene || exit 1
    # The 5 cm pane with a grey fog that lets half through over its thickness (0.2 per cm:
    # the colour reached at 5 cm), twice as dense, and as dense by half the depth.
    variant glass_pane.tsscene tinted.tsscene 's/^  refract_ior=1.5;$/&\n  fog_color=Color(0.5, 0.5, 0.5);\n  fog_mult=0.2;/' \
      "with a fog" || exit 1
    variant tinted.tsscene dense.tsscene 's/^  fog_mult=0.2;$/  fog_mult=0.4;/' "twice as dense" || exit 1
    variant tinted.tsscene shallow.tsscene 's/^  fog_mult=0.2;$/&\n  fog_depth=0.5;/' "of half the depth" || exit 1
    # The fogged pane as one face turned away from the camera (an open mesh, nothing inside
    # it), and as a thin wall.
    variant tinted.tsscene open.tsscene '/^GeomStaticMesh pane_mesh/,/^}/{
      s/^  faces=.*/  faces=ListIntHex("000000000400000005000000000000000500000001000000");/
      s/^  faceNormals=.*/  faceNormals=ListIntHex("040000000400000004000000040000000400000004000000");/
    }' "of one face" || exit 1
    variant tinted.tsscene thin.tsscene 's/^  fog_mult=0.2;$/&\n  refract_thin_walled=1;/' "as a thin wall" || exit 1
    for name in glass_pane tinted dense shallow open thin; do render "$scratch/scene/$name.tsscene" $name.png || exit 1; done
    convert glass_pane tinted dense shallow open thin || exit 1
    ;;
  sequence)
    stage image_sequence.tsscene sequence_0.png sequence_1.png sequence_2.png || exit 1
    render "$scratch/scene/image_sequence.tsscene" seq.png -frames=0-2 || exit 1
    convert seq.00000 seq.00001 seq.00002 || exit 1
    ;;
  *)
    echo "FAIL: unknown mode $mode"
    exit 1
    ;;
esac

PYTHONPATH="$top/tests/samples" python3 - "$scratch" $W $H "$mode" <<'PY'
import sys
from image_checks import Camera, block, blue, green, load, luminance, red

folder, W, H, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
image = lambda name: load("%s/%s.ppm" % (folder, name), W, H)
failures = []

def expect(ok, text):
    print(("ok: " if ok else "FAIL: ") + text)
    if not ok:
        failures.append(text)

# The quadrants image (textures/quadrants.png): red and green above, blue and yellow below.
yellow = lambda c: c[0] > c[2] + 0.25 and c[1] > c[2] + 0.25
yellow.__name__ = "yellow"


def quadrant(u, v):
    u, v = u % 1, v % 1
    return (red if u < 0.5 else green) if v >= 0.5 else (blue if u < 0.5 else yellow)


# The middles of the half-metre squares in view of a camera 4 m above the plane.
squares = [(x, y) for x in (-1.25, -0.75, -0.25, 0.25, 0.75, 1.25) for y in (-0.75, -0.25, 0.25, 0.75)]


def expect_quadrants(cam, name, mapping, how):
    img, wrong = image(name), []
    for x, y in squares:
        want, c = mapping(x, y), block(img, *cam.pixel((x, y, 0)))
        if not want(c):
            wrong.append("(%.2f, %.2f) is not %s (%.3f %.3f %.3f)" % (x, y, want.__name__, *c))
    expect(not wrong, "%s: the plane shows the quadrants %s%s" % (name, how, "; " + "; ".join(wrong) if wrong else ""))

if mode == "animated":
    # The render sample's camera: 7 m before the cube, 1 m up, looking along +y.
    cam = Camera((0, -7, 1), (1, 0, 0), (0, 0, 1), (0, 1, 0), 0.785398, W, H)
    front = cam.pixel((0, -1, 1))
    for name, want in (("seq.00000", red), ("seq.00010", blue)):
        c = block(image(name), *front)
        expect(want(c), "%s: the cube's front at %s is %s (%.3f %.3f %.3f)" %
               (name, front, want.__name__, *c))
    c = block(image("seq.00005"), *front)
    expect(not red(c) and not blue(c) and c[0] > c[1] and c[2] > c[1],
           "seq.00005: half way the cube is purple (%.3f %.3f %.3f)" % c)
elif mode == "multi":
    cam = Camera((0, -6, 5), (1, 0, 0), (0, 0.5547002, 0.8320503), (0, 0.8320503, -0.5547002), 0.785398, W, H)
    for name, top_colour in (("multi", blue), ("wrapped", blue), ("unwrapped", red), ("brdftex", blue),
                             ("skytex", blue)):
        img = image(name)
        for face, point, want in (("front", (0, -1, 1), red), ("top", (0, 0, 2), top_colour)):
            at = cam.pixel(point)
            c = block(img, *at)
            expect(want(c), "%s: the %s face at %s is %s (%.3f %.3f %.3f)" % (name, face, at, want.__name__, *c))
elif mode in ("normal", "bump"):
    # Looking straight down at the plane from 4 m: each of its domes (a metre apart, by the
    # normal map or by the bump map's heights) tilts its normals towards +x on its +x side and
    # towards -x on the other; the sky is bright towards +x only. The four domes in view, whose
    # centres lie half a metre either side of the middle: their sides 0.2 m from the centre.
    names = ((("mapped", True), ("slot", True), ("flat", False), ("switched", False), ("zeroed", False))
             if mode == "bump" else (("mapped", True), ("plain", True), ("flat", False), ("switched", False)))
    cam = Camera((0, 0, 4), (1, 0, 0), (0, 1, 0), (0, 0, -1), 0.785398, W, H)
    for name, differ in names:
        img = image(name)
        for cx, cy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
            lo, hi = (luminance(block(img, *cam.pixel((cx + dx, cy, 0)), 1)) for dx in (-0.2, 0.2))
            print("%s: the dome at (%.1f, %.1f): -x side %.3f, +x side %.3f" % (name, cx, cy, lo, hi))
            if differ:
                expect(hi > 1.3 * lo and hi - lo > 0.08,
                       "%s: the dome at (%.1f, %.1f) is brighter on its side towards the light" % (name, cx, cy))
            else:
                expect(abs(hi - lo) < 0.1 * max(hi, lo) + 0.02,
                       "%s: the plane at the dome (%.1f, %.1f) is even" % (name, cx, cy))
elif mode == "uvwselect":
    # The normal-map sample's view. Through the selection's generator (channel 2, twice as
    # fast) the domes are half a metre apart, their centres at odd quarters of a metre; read
    # as laid (no selection above the plane's material) a metre apart, at odd halves. Each
    # dome is brighter on its side towards +x; where the other mapping has its domes, the
    # side 0.1 m from the centre of a small dome (or 0.2 m from a large one) is not.
    cam = Camera((0, 0, 4), (1, 0, 0), (0, 1, 0), (0, 0, -1), 0.785398, W, H)
    small = [(x, y, 0.1) for x in (-0.75, -0.25, 0.25, 0.75) for y in (-0.25, 0.25)]
    large = [(x, y, 0.2) for x in (-0.5, 0.5) for y in (-0.5, 0.5)]
    for name, domes in (("selected", small), ("unselected", large), ("bump", small)):
        img = image(name)
        for cx, cy, r in domes:
            lo, hi = (luminance(block(img, *cam.pixel((cx + dx, cy, 0)), 1)) for dx in (-r, r))
            print("%s: the dome at (%.2f, %.2f): -x side %.3f, +x side %.3f" % (name, cx, cy, lo, hi))
            expect(hi > 1.3 * lo and hi - lo > 0.08,
                   "%s: a dome at (%.2f, %.2f) is brighter on its side towards the light" % (name, cx, cy))
    # The colour through the selection follows the channel it selects: channel 2 (twice as
    # fast) repeats the image every 2 m, channel 1 lays it once; each way up as the image
    # read from channel 2 without a selection, which matches it texel for texel.
    doubled = lambda x, y: quadrant((x + 2) / 2, (y + 2) / 2)
    laid = lambda x, y: quadrant((x + 2) / 4, (y + 2) / 4)
    for name, mapping in (("colour", doubled), ("colour_plain", doubled), ("colour_first", laid)):
        expect_quadrants(cam, name, mapping, "repeated every 2 m" if mapping is doubled else "once")
    selected, plain = image("colour"), image("colour_plain")
    worst = max(abs(a - b) for x, y in squares for a, b in
                zip(block(selected, *cam.pixel((x, y, 0))), block(plain, *cam.pixel((x, y, 0)))))
    expect(worst < 0.05, "colour: through the selection as without it (largest difference %.3f)" % worst)
elif mode == "uvchannels":
    # Looking straight down at the plane from 4 m, whose colour is the quadrants image. Read
    # from channel 1 it lies once over the plane; from channel 2, four times as fast, it
    # repeats each metre.
    cam = Camera((0, 0, 4), (1, 0, 0), (0, 1, 0), (0, 0, -1), 0.785398, W, H)
    laid = lambda x, y: quadrant((x + 2) / 4, (y + 2) / 4)
    tiled = lambda x, y: quadrant(x + 2, y + 2)
    for name, mapping in (("second", tiled), ("first", laid)):
        expect_quadrants(cam, name, mapping, "repeated each metre" if mapping is tiled else "once")
elif mode == "ior":
    # The render sample's camera, which the glass pane sample shares. Where the cube's front
    # reflects the sky straight back (level with the eye), the plastic reflects
    # F0 = ((3 - 1) / (3 + 1))^2 = 0.25 of it (about 0.53 as displayed; index 1.6 would give
    # 0.053, about 0.25), whichever parameter gives the index.
    cam = Camera((0, -7, 1), (1, 0, 0), (0, 0, 1), (0, 1, 0), 0.785398, W, H)
    at = cam.pixel((0.3, -1, 1))
    locked, free = block(image("locked"), *at), block(image("free"), *at)
    expect(0.45 < luminance(locked) < 0.6, "locked: the plastic reflects a quarter of the sky (%.3f %.3f %.3f)" % locked)
    expect(max(abs(a - b) for a, b in zip(locked, free)) < 0.02,
           "free: its own Fresnel index 3 reflects as much as the locked one (%.3f %.3f %.3f)" % free)
    # Through the pane's upper half the cube's front (at x = -0.8): the denser pane reflects
    # more of the sky over it, the same under the lock as without.
    at = cam.pixel((-0.4, -4, 1.2))
    dense, dense_free, light = (block(image(n), *at) for n in ("dense", "dense_free", "light"))
    expect(max(abs(a - b) for a, b in zip(dense, dense_free)) < 0.03,
           "dense: index 2.4 under the lock as without it (%.3f %.3f %.3f, %.3f %.3f %.3f)" % (*dense, *dense_free))
    expect(dense[1] > light[1] + 0.1,
           "dense: the pane of index 2.4 reflects more than of 1.2 (%.3f %.3f %.3f, %.3f %.3f %.3f)" % (*dense, *light))
elif mode == "frosted":
    # The render sample's camera. Through the pane the cube's left edge: red on its right,
    # the sky and the ground on its left, as sharp as without the pane unless the refraction
    # is glossy; glossy reflections alone blur only what the pane reflects.
    cam = Camera((0, -7, 1), (1, 0, 0), (0, 0, 1), (0, 1, 0), 0.785398, W, H)
    x, y = cam.pixel((-1, -1, 1.2))
    redness = lambda c: c[0] - c[1]
    step = lambda name: redness(block(image(name), x + 4, y)) - redness(block(image(name), x - 4, y))
    clear, glossy, frosted = step("glass_pane"), step("glossy"), step("frosted")
    print("the edge's step in red: clear %.3f, glossy reflections %.3f, frosted %.3f" % (clear, glossy, frosted))
    expect(clear > 0.3, "glass_pane: the cube's edge is sharp through the clear pane")
    expect(glossy > 0.9 * clear, "glossy: glossy reflections leave the edge through the pane sharp")
    expect(frosted < 0.6 * clear, "frosted: the glossy refraction blurs the edge")
elif mode == "tinted":
    # The render sample's camera. Through the pane's top left of the cube the sky (1.4 m left
    # of the cube's middle, 6 m ahead), in linear light: the fog passes exp(-k d) of it, so
    # twice the density passes the square of that.
    cam = Camera((0, -7, 1), (1, 0, 0), (0, 0, 1), (0, 1, 0), 0.785398, W, H)
    at = cam.pixel((-0.7, -4, 1.35))
    linear = lambda c: ((c + 0.055) / 1.055) ** 2.4 if c > 0.04045 else c / 12.92
    sky = lambda name: sum(linear(v) for v in block(image(name), *at)) / 3
    clear = sky("glass_pane")
    t, dense, shallow = (sky(n) / clear for n in ("tinted", "dense", "shallow"))
    print("through the pane: clear %.3f; passed by the fog %.3f, twice as dense %.3f, half the depth %.3f" %
          (clear, t, dense, shallow))
    expect(abs(t - 0.5) < 0.05, "tinted: the fog passes half the sky over the pane's 5 cm")
    expect(abs(dense - t * t) < 0.04, "dense: twice the density passes the square")
    expect(abs(shallow - dense) < 0.02, "shallow: half the depth is twice the density")
    # Fog fills what a path went into: a face reached from behind, and a thin wall, hold none.
    opened, thin = sky("open") / clear, sky("thin") / clear
    print("one face seen from behind %.3f, a thin wall %.3f" % (opened, thin))
    expect(opened > 0.7, "open: a face seen from behind passes the sky unfogged")
    expect(abs(thin - 1) < 0.05, "thin: a thin wall passes the sky unfogged")
elif mode == "sequence":
    # Looking straight down at the plane from 11 m, whose bitmap is frame N's file at frame N.
    cam = Camera((0, 0, 11), (1, 0, 0), (0, 1, 0), (0, 0, -1), 0.785398, W, H)
    for name, want in (("seq.00000", red), ("seq.00001", green), ("seq.00002", blue)):
        for point in ((-1, -0.5, 0), (1, 0.5, 0)):
            at = cam.pixel(point)
            c = block(image(name), *at)
            expect(want(c), "%s: the plane at %s is %s (%.3f %.3f %.3f)" % (name, at, want.__name__, *c))
elif mode in ("envsequence", "ifl"):
    # envsequence: the white plane lit only by the environment (of the settings, and of a
    # dome), whose image is frame N's file at frame N; ifl: the plane's bitmap is the list's
    # entry of the frame.
    cam = Camera((0, 0, 11), (1, 0, 0), (0, 1, 0), (0, 0, -1), 0.785398, W, H)
    frames = (("seq.00000", red), ("seq.00001", green), ("seq.00002", blue),
              ("dome.00000", red), ("dome.00001", green), ("dome.00002", blue))
    if mode == "ifl":
        frames = (("seq.00000", blue), ("seq.00001", green), ("seq.00002", green), ("seq.00003", red))
    for name, want in frames:
        for point in ((-1, -0.5, 0), (1, 0.5, 0)):
            at = cam.pixel(point)
            c = block(image(name), *at)
            expect(want(c), "%s: the plane at %s is %s (%.3f %.3f %.3f)" % (name, at, want.__name__, *c))
elif mode == "udim":
    # Looking straight down at the plane, whose UVs span two tiles each way: each quarter
    # shows its own tile, and the red tile its white mark in its top left corner.
    cam = Camera((0, 0, 4), (1, 0, 0), (0, 1, 0), (0, 0, -1), 0.785398, W, H)
    yellow = lambda c: c[0] > c[2] + 0.25 and c[1] > c[2] + 0.25
    yellow.__name__ = "yellow"
    white = lambda c: min(c) > 0.7
    white.__name__ = "white"
    for point, want in (((-1, -0.5, 0), red), ((1, -0.5, 0), green), ((-1, 0.5, 0), blue),
                        ((1, 0.5, 0), yellow)):
        at = cam.pixel(point)
        c = block(image("udim"), *at)
        expect(want(c), "udim: the plane at %s is %s (%.3f %.3f %.3f)" % (at, want.__name__, *c))
    at = cam.pixel((-1.6, -0.15, 0))
    c = block(image("udim"), *at, 1)
    expect(white(c), "udim: the red tile's mark at %s is white (%.3f %.3f %.3f)" % (at, *c))
elif mode == "tsimg":
    # The render of the four tiles laid over the plane: its quarters keep their colours.
    cam = Camera((0, 0, 4), (1, 0, 0), (0, 1, 0), (0, 0, -1), 0.785398, W, H)
    yellow = lambda c: c[0] > c[2] + 0.25 and c[1] > c[2] + 0.25
    yellow.__name__ = "yellow"
    for point, want in (((-1, -0.5, 0), red), ((1, -0.5, 0), green), ((-1, 0.5, 0), blue),
                        ((1, 0.5, 0), yellow)):
        at = cam.pixel(point)
        c = block(image("tsimg"), *at)
        expect(want(c), "tsimg: the plane at %s is %s (%.3f %.3f %.3f)" % (at, want.__name__, *c))
elif mode == "placement":
    # The render sample's camera; the front face (y = -1) maps u along x and v up z.
    cam = Camera((0, -7, 1), (1, 0, 0), (0, 0, 1), (0, 1, 0), 0.785398, W, H)
    yellow = lambda c: c[0] > c[2] + 0.25 and c[1] > c[2] + 0.25
    yellow.__name__ = "yellow"
    grey = lambda c: max(c) - min(c) < 0.08
    grey.__name__ = "grey"
    coloured = lambda c: not grey(c)
    coloured.__name__ = "coloured"
    corner, upper_left, lower_right = (-0.7, -1, 0.4), (-0.17, -1, 1.17), (0.17, -1, 0.83)
    # In the middle tile (u and v 1/3 to 2/3 of the face): its left margin, and the placed
    # image's upper left quarter.
    margin, placed_upper_left = (-0.267, -1, 1.0), (-0.083, -1, 1.083)
    for name, point, want in (("tiled", corner, red), ("decal", corner, grey), ("decal", upper_left, red),
                              ("decal", lower_right, yellow), ("tiled", upper_left, red),
                              ("placed", margin, grey), ("placed", placed_upper_left, red), ("tiled", margin, coloured)):
        at = cam.pixel(point)
        c = block(image(name), *at)
        expect(want(c), "%s: the front face at %s is %s (%.3f %.3f %.3f)" % (name, at, want.__name__, *c))
    # Just left of the face's middle: the red texel read nearest, red and green blended when filtered.
    at = cam.pixel((-0.04, -1, 1.5))
    c = block(image("nearest"), *at, 1)
    expect(red(c), "nearest: left of the middle the texel is red (%.3f %.3f %.3f)" % c)
    c = block(image("filtered"), *at, 1)
    expect(not red(c) and c[1] > 0.3, "filtered: left of the middle red and green blend (%.3f %.3f %.3f)" % c)
if failures:
    sys.exit(1)
PY
[ $? -ne 0 ] && exit 1
echo "PASS"
