// Renders of textured and node-shaded surfaces through the whole pipeline: emitting quads
// seen straight on by an orthographic camera, so that each pixel shows one texel or one
// node result exactly. Scenes with bitmaps load from scene files; the slot flags, node words
// and environment, sky and background texture records no scene file reaches yet are set on
// the scene's structures directly (TextureRender).
#include <algorithm>
#include <optional>
#include <tuple>
#include <cmath>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_manager.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene/scene.h"
#include "src/scene/scene_resources.h"
#include "src/textures/texture_manager.h"
#include "tests/kernels/node_graph_builder_test.h"
#include "tests/kernels/path_trace_harness_test.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

V3 texel(int x, int y) { return {0.1f + 0.2f * float(x), 0.1f + 0.2f * float(y), 0.5f}; }

// Records, node words and a texture in the heap's texture slot set by hand.
class TextureRender : public PathTraceHarness {
protected:
    // A 4 x 4 texture with a distinct colour per texel, top row first.
    static std::vector<float> texels() {
        std::vector<float> t;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                t.push_back(0.1f + 0.2f * float(x));
                t.push_back(0.1f + 0.2f * float(y));
                t.push_back(0.5f);
                t.push_back(1.0f);
            }
        return t;
    }

    // A mapped square of side 2 at the origin facing the camera at -y; u runs with x and v
    // with z, so pixel (x, y) of a 4 x 4 view sees texel (x, y).
    static TriangleMesh mappedSquare(float y = 0, float half = 1) {
        TriangleMesh m = squareMesh({0, y, 0}, {0, -1, 0}, half);
        m.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        return m;
    }
    void lookAtSquare(int size = 4) {
        camera = cameraConstants({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40, size, size, 2.0f);
        frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0;
        listLights = false;
    }
    static HLSLBRDFData emitter(V3 e) { return brdfRecord({0, 0, 0}, {0, 0, 0}, e); }
    // A bitmap node of graph `g` reading heap texture 0 at the hit's UVW.
    static ShadingNode* textureZero(NodeGraphBuilder& g) {
        ShadingNode* uvw = g.node("UVWGenChannel", "uvw_coords", kValueVectorTexture);
        ShadingNode* bitmap = g.node("TexBitmap");
        g.link(bitmap, "uvwgen", uvw);
        g.integer(bitmap, "bitmap_tex_id", 0);
        return bitmap;
    }
    // The mapped square (or `square`, placed by `placed`) emitting the result of graph `g`
    // (the constant `e` where it gives none), prepared for a frame with the graph's words bound.
    void prepareGraphSquare(NodeGraphBuilder& g, const ShadingNode* result, V3 e = {0.3f, 0.3f, 0.3f},
                            const TriangleMesh& square = mappedSquare(), const Transform* placed = nullptr) {
        HLSLBRDFData b = emitter(e);
        b.inputGraphOffset = g.graph->startWord;
        b.emission.resultSlot = result->slot;
        addObject("square", square, addBRDF(b), 0, placed);
        lookAtSquare();
        graphTypes = &g.manager;
        prepare(4, 4);
        setGraphWords(g.data(), g.count());
    }
    // The result of graph `g`: a checker of white and dark brown over `uvw`.
    static ShadingNode* whiteAndBrownChecker(NodeGraphBuilder& g, ShadingNode* uvw) {
        ShadingNode* checker = g.node("TexChecker");
        g.link(checker, "uvwgen", uvw);
        g.color(checker, "white_color", 1, 1, 1);
        g.color(checker, "black_color", 0.2f, 0.1f, 0);
        g.scalar(checker, "contrast", 1);
        g.finish(checker);
        return checker;
    }
    // One frame of the graph square of side 4 moved by (0.5, 0, 0), so that the camera's
    // pixels are cells of half a unit of its object space.
    void renderMovedSquare(NodeGraphBuilder& g, const ShadingNode* result) {
        Transform moved;
        moved.m.col[0] = {1, 0, 0};
        moved.m.col[1] = {0, 1, 0};
        moved.m.col[2] = {0, 0, 1};
        moved.offs = {0.5f, 0, 0};
        prepareGraphSquare(g, result, {0.3f, 0.3f, 0.3f}, mappedSquare(0, 2), &moved);
        render(1);
    }
    // The checker of a graph over that square's object x and z: pixel (x, y) sees x =
    // -1.25 + 0.5 x and z = 0.75 - 0.5 y, cell x - y - 2.
    void expectObjectCells();
    // A red square in front of a green one, see-through by its opacity slot: heap texture 0, or
    // (-2) none at all, which leaves it fully transparent. Prepared for a 4 x 4 frame.
    void prepareSeeThroughSquare(int32_t opacityTexture) {
        HLSLBRDFData front = emitter({1, 0, 0});
        MaterialTextureSlot& o = front.slots[kOpacitySlot];
        o.textureIndex = opacityTexture;
        o.textureMultiplier = 1;
        o.flags |= kSlotFloat;
        materialWordBits = kMaterialForceNonOpaque;
        addObject("front", mappedSquare(), addBRDF(front));
        addObject("back", mappedSquare(2, 2), addBRDF(emitter({0, 1, 0})));
        lookAtSquare();
        prepare(4, 4);
    }
    // A 4 x 4 texture of `left` in its two left columns and `right` in the others.
    static std::vector<float> leftAndRight(float left, float right) {
        std::vector<float> t;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int k = 0; k < 4; ++k) t.push_back(x < 2 ? left : right);
        return t;
    }
    // One frame of the mapped square with the record, the texture in slot 0 of the heap.
    void renderSquare(const HLSLBRDFData& b, const std::vector<float>& texture) {
        addObject("square", mappedSquare(), addBRDF(b));
        lookAtSquare();
        prepare(4, 4);
        setTexture(4, 4, texture);
        render(1);
    }
};

void expectPixel(const PathTraceHarness::Pixel& p, V3 want, const char* what, int x, int y) {
    EXPECT_NEAR(p.r, want.x, 1e-4f) << what << " at " << x << ", " << y;
    EXPECT_NEAR(p.g, want.y, 1e-4f) << what << " at " << x << ", " << y;
    EXPECT_NEAR(p.b, want.z, 1e-4f) << what << " at " << x << ", " << y;
}

void TextureRender::expectObjectCells() {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expectPixel(beauty(x, y), (x + y) % 2 == 0 ? V3{1, 1, 1} : V3{0.2f, 0.1f, 0}, "object cells", x,
                        y);
}

// Emitting quads of scene files whose emission colour is a texture, seen straight on by an
// orthographic camera.
class TextureFileRender : public SceneFileRender {
protected:
    // A 1024-texel checker of 4-texel cells, 32 x 32 pixels of it at two texels a pixel, with
    // dynamic textures on: the texture is wider than the 64 texels streaming keeps, and its
    // cells are finer than one texel of that level.
    void loadWideChecker() {
        open(32, 32);
        std::vector<float> t;
        t.reserve(size_t(1024) * 1024 * 4);
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x) {
                const float c = ((x / 4) + (y / 4)) % 2 == 0 ? 1.0f : 0.0f;
                t.insert(t.end(), {c, c, c, 1.0f});
            }
        const std::string file = floatImage("checker", 1024, 1024, t);
        scene.add(
            "BitmapBuffer checker_buffer {\n  file=\"" + file +
            "\";\n  color_space=0;\n  gamma=1;\n}\nTexBitmap checker {\n  bitmap=checker_buffer;\n}\n\n");
        TriangleMesh square = squareMesh({0, 0, 0}, {0, -1, 0}, 1);
        square.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        scene.object(square, scene.material("BRDFLight", "  color=checker;\n  affect_gi=1;\n"));
        // 64 texels of the square's 1024 across the view.
        scene.camera({0.3f, -5, 0.3f}, {0, 1, 0}, {0, 0, 1}, 40, 0.125f);
        options().enable_dynamic_textures->setValue(Variant(true));
        ASSERT_NO_FATAL_FAILURE(load());
    }
    // The 4 x 4 texels of texel(x, y) with alpha 0.05 k for texel k as a float image; a
    // TexBitmap `name` over it with these further parameter lines, of a linear buffer unless
    // the buffer's lines say otherwise.
    void texels(const std::string& name, const std::string& parameters = "",
                const std::string& buffer = "  color_space=0;\n  gamma=1;\n") {
        std::vector<float> t;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const V3 c = texel(x, y);
                t.insert(t.end(), {c.x, c.y, c.z, 0.05f * float(4 * y + x)});
            }
        const std::string file = floatImage(name, 4, 4, t);
        scene.add("BitmapBuffer " + name + "_buffer {\n  file=\"" + file + "\";\n" + buffer +
                  "}\nTexBitmap " + name + " {\n  bitmap=" + name + "_buffer;\n" + parameters + "}\n\n");
    }
    // A TexChecker `checker` of these two colours over the default channel.
    void checker(const std::string& white, const std::string& black) {
        scene.add(
            "UVWGenChannel checker_uvw {\n  uvw_channel=1;\n}\nTexChecker checker {\n  uvwgen=checker_uvw;\n"
            "  white_color=" +
            white + ";\n  black_color=" + black + ";\n}\n\n");
    }
    // One frame of the mapped square of side 2 at the origin, facing the camera at -y, with a
    // material of these lines (a light unless `brdf` says otherwise); u runs with x and v with
    // z, so that pixel (x, y) of the 4 x 4 view sees texel (x, y).
    void renderSquare(const std::string& parameters, const std::string& brdf = "BRDFLight") {
        open(4, 4);
        renderSquareAgain(parameters, brdf);
    }
    // The same in the open core, with the scene's plugins so far.
    void renderSquareAgain(const std::string& parameters, const std::string& brdf = "BRDFLight") {
        TriangleMesh square = squareMesh({0, 0, 0}, {0, -1, 0}, 1);
        square.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const bool light = brdf == "BRDFLight";
        scene.object(square, scene.material(brdf, parameters + (light ? "  affect_gi=1;\n" : "")));
        scene.camera({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(1));
    }
    // A bump map of a smooth height field shades smoothly: H = (u - 0.5)^2 scene units over the
    // square of side 2 (16 texels across, 4 pixels a texel) leans the normal by its slope H' =
    // u - 0.5 along x, which changes inside each texel as between them. A bilinear height has
    // one slope a texel, so its normals and a side light's shading would step at the texels.
    // The heights' TexBitmap takes these parameter lines after the scene's `definitions`.
    void expectSmoothBump(const std::string& definitions, const std::string& parameters) {
        constexpr int kTexels = 16, kPixels = 64;
        open(kPixels, 1);
        std::vector<float> heights;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < kTexels; ++x) {
                const float u = (float(x) + 0.5f) / float(kTexels);
                const float h = 4.0f * (u - 0.5f) * (u - 0.5f);
                heights.insert(heights.end(), {h, h, h, 1.0f});
            }
        const std::string file = floatImage("smooth_heights", kTexels, 4, heights);
        TriangleMesh square = squareMesh({0, 0, 0}, {0, -1, 0}, 1);
        square.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        scene.add(definitions + "BitmapBuffer heights_buffer {\n  file=\"" + file +
                  "\";\n  color_space=0;\n}\nTexBitmap heights {\n  bitmap=heights_buffer;\n" + parameters +
                  "}\n\n");
        // The full height of 1 is a quarter of a scene unit (the amount is in centimetres).
        scene.object(square, scene.zelk("  diffuse=Color(0.8, 0.8, 0.8);\n  reflect=Color(0, 0, 0);\n"
                                        "  bump_type=0;\n  bump_map=heights;\n  bump_amount=25;\n"));
        // Light from the +x side at 45 degrees: a pixel's brightness follows its normal's lean.
        const V3 toLight = normalize(V3{1, -1, 0});
        scene.light("LightDirect", {0, -5, 0}, 1, {1, 1, 1}, "", {0, 0, 1}, cross(toLight, V3{0, 0, 1}),
                    toLight);
        scene.camera({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(1));
        std::vector<float> lean(kPixels), light(kPixels);
        for (int x = 0; x < kPixels; ++x) {
            lean[x] = normalDepth(x, 0).r;
            light[x] = beauty(x, 0).r;
        }
        // Away from the texture's wrapping edges (the spline reads two texels either side).
        const int first = kPixels / 5, last = kPixels - 1 - kPixels / 5;
        double litSide = 0, darkSide = 0, wantLit = 0, wantDark = 0;
        for (int x = first; x <= last; ++x) {
            const float slope = (float(x) + 0.5f) / float(kPixels) - 0.5f;
            const float want = -slope / std::sqrt(1.0f + slope * slope);
            // Within a fifth of a texel's change of lean (the pixel's samples spread over it).
            EXPECT_NEAR(lean[x], want, 0.2f / float(kTexels)) << "lean at pixel " << x;
            const float wantLight = want * toLight.x - std::sqrt(1.0f - want * want) * toLight.y;
            (x < kPixels / 2 ? litSide : darkSide) += light[x];
            (x < kPixels / 2 ? wantLit : wantDark) += wantLight;
            if (x > first && x < last) {
                // A step would show as a second difference as large as the first ones.
                EXPECT_LT(std::fabs(lean[x + 1] - 2 * lean[x] + lean[x - 1]), 0.002f)
                    << "lean at pixel " << x;
                const float step = std::fabs(light[x + 1] - light[x - 1]) / 2;
                EXPECT_LT(std::fabs(light[x + 1] - 2 * light[x] + light[x - 1]), 0.2f * step)
                    << "light at pixel " << x;
            }
        }
        // The slope's strength: the side that leans towards the light is as much brighter as
        // the leaning normals make it.
        EXPECT_NEAR(litSide / darkSide, wantLit / wantDark, 0.01 * wantLit / wantDark);
    }
    // One frame of a 3 x 3 view at 45 degrees about z (column 2 of a 4 x 1 image) of the
    // environment image `name` of these texels at intensity 2, turned by `rotation` when given, with a
    // small square far behind the camera.
    void renderEnvironment(const std::string& name, const std::vector<float>& texels,
                           std::optional<float> rotation = {}, bool clampToOne = false) {
        open(3, 3);
        const std::string file = floatImage(name, 4, 1, texels);
        scene.object(squareMesh({0, 0, -50}, {0, 0, 1}, 0.1f), scene.diffuse({0.5f, 0.5f, 0.5f}));
        // Column k of four has u = (k + 0.5) / 4 at angle (u - 0.5) x 360 degrees: 45 for column 2.
        const float a = 45.0f * 3.1415927f / 180.0f;
        scene.camera({0, 0, 0}, {std::cos(a), std::sin(a), 0}, {0, 0, 1}, 1);
        ASSERT_NO_FATAL_FAILURE(load());
        RendererOptions& o = options();
        o.env_use_texture->setValue(Variant(int32_t(1)));
        o.env_image_path->setValue(Variant::string(file.c_str()));
        o.env_intensity->setValue(Variant(2.0f));
        if (rotation) o.env_tex_rotation->setValue(Variant(*rotation));
        o.env_clamp_tex_to_one->setValue(Variant(clampToOne));
        restart();
        ASSERT_NO_FATAL_FAILURE(render(1));
        EXPECT_EQ(o.env_image_path_error->value().string().c_str(), std::string());
    }
    // The tangent-space normal (kTiltX, kTiltY, 0.812) on every texel of a normal map over the
    // square of side 2 facing the camera at -y, with its normals; u runs with x and v with z.
    static constexpr float kTiltX = 0.3f, kTiltY = 0.5f;
    void openTiltedNormalMapSquare(
        const std::string& matrix = "Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))") {
        open(4, 4);
        const float x = kTiltX, y = kTiltY, z = std::sqrt(1 - x * x - y * y);
        std::vector<float> texels;
        for (int i = 0; i < 4; ++i)
            texels.insert(texels.end(), {(x + 1) / 2, (y + 1) / 2, (z + 1) / 2, 1.0f});
        const std::string file = floatImage("tilted_normals", 2, 2, texels);
        scene.add(
            "GeomStaticMesh square {\n"
            "  vertices=ListVector(Vector(-1, 0, -1), Vector(1, 0, -1), Vector(1, 0, 1), Vector(-1, 0, 1));\n"
            "  faces=ListInt(0, 1, 2, 0, 2, 3);\n  normals=ListVector(Vector(0, -1, 0));\n"
            "  faceNormals=ListInt(0, 0, 0, 0, 0, 0);\n"
            "  map_channels=List(List(1, ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), "
            "Vector(0, 1, 0)), ListInt(0, 1, 2, 0, 2, 3)));\n}\n"
            "UVWGenChannel normals_uvw {\n  uvw_channel=1;\n}\n"
            "BitmapBuffer normals_buffer {\n  file=\"" +
            file +
            "\";\n  color_space=0;\n}\n"
            "TexBitmap normals {\n  bitmap=normals_buffer;\n  uvwgen=normals_uvw;\n}\n"
            "BRDFZelkMtl square_brdf {\n  diffuse=Color(0.5, 0.5, 0.5);\n  bump_type=1;\n  bump_map=normals;\n}\n"
            "MtlSingleBRDF square_mtl {\n  brdf=square_brdf;\n}\n"
            "Node square@node {\n  transform=Transform(" +
            matrix + ", Vector(0, 0, 0));\n  geometry=square;\n  material=square_mtl;\n}\n\n");
        scene.camera({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
    }
};

void expectPixel(const SceneFileRender::Pixel& p, V3 want, const char* what, int x, int y) {
    EXPECT_NEAR(p.r, want.x, 1e-4f) << what << " at " << x << ", " << y;
    EXPECT_NEAR(p.g, want.y, 1e-4f) << what << " at " << x << ", " << y;
    EXPECT_NEAR(p.b, want.z, 1e-4f) << what << " at " << x << ", " << y;
}

// The emission colour is a bitmap: every pixel is its texel.
TEST_F(TextureFileRender, TexturedEmissionShowsTheTexelsAtTheirPixels) {
    texels("texels");
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=texels;\n"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) expectPixel(beauty(x, y), texel(x, y), "texel", x, y);
}

// A light material's colour multiplier scales its bitmap as it scales a plain colour, on both
// roads: the texture slot, and the input graph that the bitmap's own multiplier sends it to.
class LightMultiplierRender : public TextureFileRender, public ::testing::WithParamInterface<bool> {};

TEST_P(LightMultiplierRender, TheMultiplierScalesATexturedEmission) {
    const bool graph = GetParam();
    texels("texels", graph ? "  color_mult=AColor(0.5, 0.5, 0.5, 1);\n" : "");
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=texels;\n  colorMultiplier=3;\n"));
    const float k = graph ? 1.5f : 3.0f;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const V3 t = texel(x, y);
            expectPixel(beauty(x, y), {k * t.x, k * t.y, k * t.z}, "texel times the multiplier", x, y);
        }
}

INSTANTIATE_TEST_SUITE_P(Roads, LightMultiplierRender, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InputGraph" : "TextureSlot");
                         });

// A procedural map, which only the input graph computes, keeps its pattern under the
// multiplier: every pixel is three times one of the checker's colours, and both show.
TEST_F(TextureFileRender, TheMultiplierScalesAProceduralEmission) {
    checker("AColor(0.2, 0.4, 0.6, 1)", "AColor(0.1, 0.1, 0.1, 1)");
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=checker;\n  colorMultiplier=3;\n"));
    int white = 0, black = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const auto p = beauty(x, y);
            const bool isWhite = std::fabs(p.g - 1.2f) < 1e-3f;
            expectPixel(p, isWhite ? V3{0.6f, 1.2f, 1.8f} : V3{0.3f, 0.3f, 0.3f}, "checker times 3", x, y);
            (isWhite ? white : black)++;
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(black, 0);
}

// A colour operation over a bitmap as a light material's colour emits what its node gives,
// by any output, as the same node does inside a shading graph: every pixel is its texel
// through the operation (scaled and offset per channel), times the material's multiplier.
TEST_F(TextureFileRender, AColourOperationOverABitmapEmitsWhatItsOutputGives) {
    const struct {
        const char* name;
        std::string operation;  // the TexAColorOp's lines besides color_a
        std::string output;     // the output the light's colour takes, empty for the default
        float multiplier;
        V3 scale, offset;  // of the texel
    } rows[] = {
        {"the bitmap itself", "", "", 1, {1, 1, 1}, {0, 0, 0}},
        {"its first colour doubled", "  mult_a=2;\n", "", 1, {2, 2, 2}, {0, 0, 0}},
        {"result_a doubled", "  mult_a=2;\n", "result_a", 1, {2, 2, 2}, {0, 0, 0}},
        {"the product with a colour, times 3",
         "  mult_a=2;\n  color_b=AColor(1, 0.5, 0, 1);\n",
         "product",
         3,
         {6, 3, 0},
         {0, 0, 0}},
        {"the sum with a colour",
         "  color_b=AColor(0.25, 0.5, 1, 1);\n  mult_b=2;\n",
         "sum",
         1,
         {1, 1, 1},
         {0.5f, 1, 2}},
        {"result_b", "  color_b=AColor(0.25, 0.5, 1, 1);\n", "result_b", 1, {0, 0, 0}, {0.25f, 0.5f, 1}},
    };
    open(4, 4);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scene = SceneText();
        texels("texels");
        scene.add("TexAColorOp operation {\n  color_a=texels;\n" + row.operation + "}\n\n");
        const std::string colour = row.output.empty() ? "operation" : "operation::" + row.output;
        ASSERT_NO_FATAL_FAILURE(renderSquareAgain(
            "  color=" + colour + ";\n  colorMultiplier=" + std::to_string(row.multiplier) + ";\n"));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const V3 t = texel(x, y), k = row.scale, b = row.offset;
                expectPixel(beauty(x, y), {k.x * t.x + b.x, k.y * t.y + b.y, k.z * t.z + b.z}, row.name, x,
                            y);
            }
    }
}

// A map on a light material's colour multiplier multiplies its colour point by point: a grey
// bitmap of the texels' green over a plain colour and over the bitmap of the texels.
TEST_F(TextureFileRender, AMappedColourMultiplierScalesTheColourAtEveryPoint) {
    std::vector<float> greys;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const float g = texel(x, y).y;
            greys.insert(greys.end(), {g, g, g, 1.0f});
        }
    open(4, 4);
    for (const bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "over a bitmap" : "over a plain colour");
        scene = SceneText();
        texels("texels");
        scene.add("BitmapBuffer greys_buffer {\n  file=\"" + floatImage("greys", 4, 4, greys) +
                  "\";\n  color_space=0;\n  gamma=1;\n}\nTexBitmap greys {\n  bitmap=greys_buffer;\n}\n\n");
        const V3 plain{1, 0.5f, 0.25f};
        ASSERT_NO_FATAL_FAILURE(renderSquareAgain(std::string("  color=") +
                                                  (bitmap ? "texels" : "AColor(1, 0.5, 0.25, 1)") +
                                                  ";\n  colorMultiplier=greys;\n"));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const V3 c = bitmap ? texel(x, y) : plain;
                const float g = texel(x, y).y;
                expectPixel(beauty(x, y), {c.x * g, c.y * g, c.z * g}, "colour times the map", x, y);
            }
    }
}

// A procedural map as the multiplier of a bitmap colour, which only the input graph computes:
// every pixel is its texel times one of the checker's greys, and both show.
TEST_F(TextureFileRender, AProceduralColourMultiplierScalesABitmapColour) {
    texels("texels");
    checker("AColor(0.5, 0.5, 0.5, 1)", "AColor(0.25, 0.25, 0.25, 1)");
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=texels;\n  colorMultiplier=checker;\n"));
    int half = 0, quarter = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const V3 t = texel(x, y);
            const bool isHalf = std::fabs(beauty(x, y).b - 0.5f * t.z) < 1e-3f;
            const float k = isHalf ? 0.5f : 0.25f;
            expectPixel(beauty(x, y), {k * t.x, k * t.y, k * t.z}, "texel times a grey", x, y);
            (isHalf ? half : quarter)++;
        }
    EXPECT_GT(half, 0);
    EXPECT_GT(quarter, 0);
}

// A skin whose shallow layer is a bitmap mixes its layers through colour operations: the
// albedo at every pixel is a quarter of the layers' sum, 0.25 x (2 x texel + 0.4 x 0.5).
TEST_F(TextureFileRender, ASkinMixShowsItsBitmapLayerInTheAlbedo) {
    texels("texels");
    ASSERT_NO_FATAL_FAILURE(
        renderSquare("  diffuse_color=Color(0, 0, 0);\n  diffuse_amount=0;\n  shallow_color=texels;\n"
                     "  shallow_amount=2;\n  medium_color=Color(0.4, 0.4, 0.4);\n  medium_amount=0.5;\n"
                     "  deep_color=Color(0, 0, 0);\n  deep_amount=0;\n  primary_reflection_amount=0;\n"
                     "  secondary_reflection_amount=0;\n",
                     "BRDFSkinComplex"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const V3 t = texel(x, y);
            const auto a = albedo(x, y);
            const V3 want{0.25f * (2 * t.x + 0.2f), 0.25f * (2 * t.y + 0.2f), 0.25f * (2 * t.z + 0.2f)};
            EXPECT_NEAR(a.r, want.x, 2e-3f) << x << ", " << y;
            EXPECT_NEAR(a.g, want.y, 2e-3f) << x << ", " << y;
            EXPECT_NEAR(a.b, want.z, 2e-3f) << x << ", " << y;
        }
}

// The slot's placement and colour handling: UV offset, invert, and the multiplier blending
// the texture with the constant, then the result multiplier.
TEST_F(TextureFileRender, SlotPlacementAndBlendFollowTheSlot) {
    scene.add(
        "UVWGenChannel shifted {\n  uvw_channel=1;\n"
        "  uvw_transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0.25, "
        "0, "
        "0));\n}\n");
    texels("texels", "  uvwgen=shifted;\n  invert=1;\n");  // one texel to the right
    scene.add(
        "TexCombineColor blend {\n  color=Color(0.5, 0.5, 0.5);\n  texture=texels;\n  "
        "texture_multiplier=0.5;\n"
        "  result_multiplier=2;\n}\n\n");
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=blend;\n"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            const V3 t = texel(x + 1, y);
            const V3 want = {2 * (0.25f + 0.5f * (1 - t.x)), 2 * (0.25f + 0.5f * (1 - t.y)),
                             2 * (0.25f + 0.5f * (1 - t.z))};
            expectPixel(beauty(x, y), want, "placed texel", x, y);
        }
}

// A bitmap's crop (u 0.25, v 0.5 from the top, w 0.5, h 0.25) shows that part of the image:
// texel columns 1 to 3 and rows 2 to 3 counted from the top, V running up the image.
TEST_F(TextureFileRender, ABitmapCropShowsItsPartOfTheImage) {
    texels("texels", "  placement_type=1;\n  u=0.25;\n  v=0.5;\n  w=0.5;\n  h=0.25;\n");
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=texels;\n"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const float u = (float(x) + 0.5f) / 4, v = 1 - (float(y) + 0.5f) / 4;
            // Texel coordinates from the top left; the texels vary linearly inside.
            const float tx = (0.5f * u + 0.25f) * 4, ty = (1 - (0.25f * v + 0.25f)) * 4;
            EXPECT_GE(tx, 1.0f);
            EXPECT_LE(tx, 3.0f);
            EXPECT_GE(ty, 2.0f);
            EXPECT_LE(ty, 3.0f);
            expectPixel(beauty(x, y), {0.1f + 0.2f * (tx - 0.5f), 0.1f + 0.2f * (ty - 0.5f), 0.5f}, "cropped",
                        x, y);
        }
}

// A gradient ramp of a type the renderer does not compute (four corner) shows its first colour,
// given as a constant of the list (false) or as a plugin (true).
class RampFallbackRender : public TextureFileRender, public ::testing::WithParamInterface<bool> {};

TEST_P(RampFallbackRender, ARampItCannotComputeShowsItsFirstColour) {
    scene.add(
        "UVWGenChannel ramp_uvw {\n  uvw_channel=1;\n}\n"
        "TexAColor first {\n  texture=AColor(0.6, 0.3, 0.1, 1);\n}\n"
        "TexAColor second {\n  texture=AColor(0.1, 0.2, 0.9, 1);\n}\n"
        "TexGradRamp ramp {\n  uvwgen=ramp_uvw;\n  gradient_type=0;\n  positions=ListFloat(0, 1);\n" +
        std::string(GetParam() ? "  colors=List(first, second);\n"
                               : "  colors=List(AColor(0.6, 0.3, 0.1, 1), AColor(0.1, 0.2, 0.9, 1));\n") +
        "}\n\n");
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=ramp;\n"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) expectPixel(beauty(x, y), {0.6f, 0.3f, 0.1f}, "first colour", x, y);
}

INSTANTIATE_TEST_SUITE_P(Colours, RampFallbackRender, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Plugins" : "Constants");
                         });

// Bitmap placements on both roads: the texture slot, and the input graph that a colour
// multiplier of 0.5 sends the bitmap to.
enum class Spread {
    kSquare,
    kDoubled,
    kDoubledWrapped,
    kDoubledMirrored,
    kShifted,
    kTurned,
    kTurnedByTexTransform
};
struct PlacementRow {
    const char* name;
    std::string bitmap, buffer;
    // The square's UV as the generator gives it: itself, 2 uv - 0.5 (-0.5 to 1.5; wrapped or
    // mirror-tiled by the generator into 0 to 1), moved by 0.1, four tenths of a texel right
    // and up of each texel's centre, or turned a quarter about its centre (1 - v, u) by the UVW
    // transform or by the texture transform.
    Spread spread;
    // The colour at the generator's coordinates (u, v), before the multiplier.
    V3 (*expected)(float u, float v);
};
// The texels vary linearly inside, so a bilinear read at texel coordinates (tx, ty) from the
// top left is this colour.
V3 filtered(float tx, float ty) { return {0.1f + 0.2f * (tx - 0.5f), 0.1f + 0.2f * (ty - 0.5f), 0.5f}; }
// A coordinate mirror-tiled into 0 to 1: every other tile runs backwards.
float mirrored(float u) {
    const float t = u - 2 * std::floor(u / 2);
    return t > 1 ? 2 - t : t;
}
const PlacementRow kPlacementRows[] = {
    {"no tiling shows the image once", "  tile=0;\n", "", Spread::kDoubled,
     [](float u, float v) {
         if (u < 0 || u > 1 || v < 0 || v > 1) return V3{0, 0, 0};
         return filtered(4 * u, 4 * (1 - v));
     }},
    {"tiling in u only", "  tile=2;\n", "", Spread::kDoubled,
     [](float u, float v) {
         if (v < 0 || v > 1) return V3{0, 0, 0};
         return filtered(4 * (u - std::floor(u)), 4 * (1 - v));
     }},
    {"no tiling of coordinates that the generator wraps", "  tile=0;\n", "", Spread::kDoubledWrapped,
     [](float u, float v) { return filtered(4 * (u - std::floor(u)), 4 * (1 - (v - std::floor(v)))); }},
    {"a mirror tile that the generator makes", "  tile=0;\n", "", Spread::kDoubledMirrored,
     [](float u, float v) { return filtered(4 * mirrored(u), 4 * (1 - mirrored(v))); }},
    {"a placed image in the middle of the tile",
     "  placement_type=2;\n  u=0.25;\n  v=0.25;\n  w=0.5;\n  h=0.5;\n", "", Spread::kSquare,
     [](float u, float v) {
         if (u < 0.25f || u > 0.75f || v < 0.25f || v > 0.75f) return V3{0, 0, 0};
         return filtered(4 * (u - 0.25f) / 0.5f, 4 * (1 - (v - 0.25f) / 0.5f));
     }},
    {"a placed image repeated along u",
     "  placement_type=2;\n  u=0.25;\n  v=0;\n  w=0.5;\n  h=1;\n  tile_u=1;\n", "", Spread::kSquare,
     [](float u, float v) {
         const float s = (u - 0.25f) / 0.5f;
         return filtered(4 * (s - std::floor(s)), 4 * (1 - v));
     }},
    {"nearest texels", "", "  filter_type=-1;\n", Spread::kShifted,
     [](float u, float v) { return texel(int(std::floor(4 * u)) % 4, int(std::floor(4 * (1 - v))) % 4); }},
    {"a generator that turns the image", "", "", Spread::kTurned,
     [](float u, float v) { return filtered(4 * u, 4 * (1 - v)); }},
    {"a texture transform that turns the image", "", "", Spread::kTurnedByTexTransform,
     [](float u, float v) { return filtered(4 * u, 4 * (1 - v)); }},
};

// One row of the table on one road (true: the input graph).
class BitmapPlacementRender : public TextureFileRender,
                              public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(BitmapPlacementRender, BothRoadsShowThePlacement) {
    const auto [index, graph] = GetParam();
    const PlacementRow& row = kPlacementRows[index];
    SCOPED_TRACE(std::string(row.name) + (graph ? ", input graph" : ", texture slot"));
    std::string parameters = row.bitmap;
    const bool mirror = row.spread == Spread::kDoubledMirrored;
    const bool wrapped = mirror || row.spread == Spread::kDoubledWrapped,
               doubled = wrapped || row.spread == Spread::kDoubled;
    const bool turned = row.spread == Spread::kTurned;
    const char* offset = doubled                          ? "Vector(-0.5, -0.5, 0)"
                         : row.spread == Spread::kShifted ? "Vector(0.1, 0.1, 0)"
                         : turned                         ? "Vector(1, 0, 0)"
                                                          : "Vector(0, 0, 0)";
    scene.add(std::string("UVWGenChannel spread {\n  uvw_channel=1;\n  uvw_transform=Transform(Matrix(") +
              (doubled  ? "Vector(2, 0, 0), Vector(0, 2, 0)"
               : turned ? "Vector(0, 1, 0), Vector(-1, 0, 0)"
                        : "Vector(1, 0, 0), Vector(0, 1, 0)") +
              ", Vector(0, 0, 1)), " + offset + ");\n" +
              (mirror    ? "  wrap_u=2;\n  wrap_v=2;\n"
               : wrapped ? "  wrap_u=1;\n  wrap_v=1;\n"
                         : "") +
              (row.spread == Spread::kTurnedByTexTransform
                   ? "  tex_transform=Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), "
                     "Vector(1, 0, 0));\n"
                   : "") +
              "}\n");
    parameters += "  uvwgen=spread;\n";
    if (graph) parameters += "  color_mult=AColor(0.5, 0.5, 0.5, 1);\n";
    texels("texels", parameters, "  color_space=0;\n  gamma=1;\n" + row.buffer);
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=texels;\n"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            float u = (float(x) + 0.5f) / 4, v = 1 - (float(y) + 0.5f) / 4;
            if (doubled) u = 2 * u - 0.5f, v = 2 * v - 0.5f;
            if (row.spread == Spread::kShifted) u += 0.1f, v += 0.1f;
            if (turned || row.spread == Spread::kTurnedByTexTransform)
                std::tie(u, v) = std::make_tuple(1 - v, u);
            V3 want = row.expected(u, v);
            if (graph) want = {0.5f * want.x, 0.5f * want.y, 0.5f * want.z};
            expectPixel(beauty(x, y), want, row.name, x, y);
        }
}

INSTANTIATE_TEST_SUITE_P(Rows, BitmapPlacementRender,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(kPlacementRows)),
                                            ::testing::Bool()));

// Opacity maps placed as the texture slot cannot place them (a turn, a crop that does not
// tile, a UVW selection) cut the square out where the same bitmap as its colour shows: in
// camera rays, which see the square's colour or the emitter behind it, and in shadow rays,
// which a square out of view casts onto a lit floor along a directional light.
struct CutOutRow {
    const char* name;
    // The generator's lines, the bitmap's further lines; selected: the square's material is a
    // UVW selection naming the generator, which reads channel 2 (u mirrored).
    const char* generator;
    const char* bitmap;
    bool selected;
    // Whether the bitmap is solid where the square's UV is (u, v).
    bool (*solid)(float u, float v);
    // The square's BRDF reads procedural glossiness maps besides: nodes of the same input graph
    // that the opacity does not read.
    bool otherMaps = false;
};
// The bitmap: an F and a dot in its lower right corner, 4 x 4 texels, top row first; a
// mirrored or turned F is not an F.
bool solidTexel(int x, int y) {
    static const char* const kRows[] = {"###.", "#...", "##..", "#..#"};
    return x >= 0 && x < 4 && y >= 0 && y < 4 && kRows[y][x] == '#';
}
bool solidAt(float u, float v) {
    if (u < 0 || u > 1 || v < 0 || v > 1) return false;
    return solidTexel(int(std::floor(4 * u)), int(std::floor(4 * (1 - v))));
}
const char* const kChannel1 = "  uvw_channel=1;\n";
const char* const kTurned =
    "  uvw_channel=1;\n  uvw_transform=Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), "
    "Vector(1, 0, 0));\n";
bool solidTurned(float u, float v) { return solidAt(1 - v, u); }
const CutOutRow kCutOutRows[] = {
    {"plain", kChannel1, "", false, solidAt},
    {"turned by the UVW transform", kTurned, "", false, solidTurned},
    {"turned, beside other maps", kTurned, "", false, solidTurned, true},
    {"turned by the texture transform",
     "  uvw_channel=1;\n  tex_transform=Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), "
     "Vector(1, 0, 0));\n",
     "", false, [](float u, float v) { return solidAt(1 - v, u); }},
    // The right half of the image over the unit square, shown once across U doubled.
    {"cropped without tiling",
     "  uvw_channel=1;\n  uvw_transform=Transform(Matrix(Vector(2, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
     "Vector(-0.5, 0, 0));\n",
     "  placement_type=1;\n  u=0.5;\n  v=0;\n  w=0.5;\n  h=1;\n  tile=0;\n", false,
     [](float u, float v) {
         u = 2 * u - 0.5f;
         return u >= 0 && u <= 1 && solidAt(0.5f + 0.5f * u, v);
     }},
    {"selected channel 2", kChannel1, "", true, [](float u, float v) { return solidAt(1 - u, v); }},
};

class CutOutRender : public TextureFileRender,
                     public ::testing::WithParamInterface<std::tuple<size_t, bool>> {
protected:
    // The square of side 2 facing -y at x = centreX, its map channel 1 running u with x and v
    // with z, channel 2 mirrored in u; its BRDF of these lines, under the row's selection.
    void cutOutSquare(const CutOutRow& row, float centreX, const std::string& brdf) {
        std::vector<float> grey;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const float g = solidTexel(x, y) ? 1.0f : 0.0f;
                grey.insert(grey.end(), {g, g, g, 1.0f});
            }
        const std::string file = floatImage("cut_out", 4, 4, grey);
        // The other maps: their plugins, and the BRDF's lines that read them.
        const std::string others =
            row.otherMaps
                ? "TexNoise cut_noise {\n  noiseType=1;\n  octaves=4;\n}\nTexChecker cut_checker {\n}\n"
                : "";
        const std::string otherInputs =
            row.otherMaps ? "  reflect_glossiness=cut_noise;\n  refract_glossiness=cut_checker;\n" : "";
        scene.add(std::string("GeomStaticMesh square {\n"
                              "  vertices=ListVector(Vector(-1, 0, -1), Vector(1, 0, -1), Vector(1, 0, 1), "
                              "Vector(-1, 0, 1));\n  faces=ListInt(0, 1, 2, 0, 2, 3);\n"
                              "  map_channels=List(List(1, ListVector(Vector(0, 0, 0), Vector(1, 0, 0), "
                              "Vector(1, 1, 0), Vector(0, 1, 0)), ListInt(0, 1, 2, 0, 2, 3)), "
                              "List(2, ListVector(Vector(1, 0, 0), Vector(0, 0, 0), Vector(0, 1, 0), "
                              "Vector(1, 1, 0)), ListInt(0, 1, 2, 0, 2, 3)));\n}\n"
                              "UVWGenChannel cut_uvw {\n") +
                  (row.selected ? "  uvw_channel=2;\n" : row.generator) + "}\n" +
                  (row.selected ? "UVWGenSelect cut_select {\n  uvwgen_id=\"pick\";\n}\n" : "") +
                  "BitmapBuffer cut_buffer {\n  file=\"" + file +
                  "\";\n  color_space=0;\n  gamma=1;\n  filter_type=-1;\n}\n"
                  "TexBitmap cut {\n  bitmap=cut_buffer;\n  uvwgen=" +
                  (row.selected ? "cut_select" : "cut_uvw") + ";\n" + row.bitmap + "}\n" + others +
                  "BRDFZelkMtl square_brdf {\n" + brdf + otherInputs +
                  "  reflect=Color(0, 0, 0);\n  opacity=cut;\n}\n"
                  "MtlSingleBRDF square_mtl {\n  brdf=square_brdf;\n}\n" +
                  (row.selected ? "MtlUVWSelect square_select {\n  base_mtl=square_mtl;\n"
                                  "  uvwgen_ids=ListString(\"pick\");\n  uvwgens=List(cut_uvw);\n}\n"
                                : "") +
                  "Node square@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                  "Vector(0, 0, 1)), Vector(" +
                  std::to_string(centreX) +
                  ", 0, 0));\n  geometry=square;\n"
                  "  material=" +
                  (row.selected ? "square_select" : "square_mtl") + ";\n}\n\n");
    }
};

TEST_P(CutOutRender, TheCutOutFollowsThePlacement) {
    const auto [index, shadow] = GetParam();
    const CutOutRow& row = kCutOutRows[index];
    SCOPED_TRACE(std::string(row.name) + (shadow ? ", shadow rays" : ", camera rays"));
    open(4, 4);
    // Pixel (x, y) of the 4 x 4 view sees the square's UV at its centre, or the floor point a
    // shadow ray from which crosses the square there.
    constexpr float kShift = 2.5f, kGap = 2.0f;
    if (shadow) {
        // Black, out of view to -x; the floor 2 behind the square's plane, lit along
        // (kShift, kGap, 0), so that its point at x crosses the square at x - kShift.
        cutOutSquare(row, -kShift, "  diffuse=Color(0, 0, 0);\n");
        scene.object(squareMesh({0, kGap, 0}, {0, -1, 0}, 2), scene.diffuse({0.8f, 0.8f, 0.8f}));
        const V3 toLight = normalize(V3{-kShift, -kGap, 0});
        scene.light("LightDirect", {0, -5, 0}, 1, {1, 1, 1}, "", {0, 0, 1}, cross(toLight, V3{0, 0, 1}),
                    toLight);
    } else {
        // The colour is the bitmap itself, in front of a green emitter.
        cutOutSquare(row, 0, "  diffuse=Color(0, 0, 0);\n  self_illumination=cut;\n");
        scene.object(squareMesh({0, 1, 0}, {0, -1, 0}, 2), scene.emitter({0, 1, 0}));
    }
    scene.camera({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    std::string seen, wanted;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool solid = row.solid((float(x) + 0.5f) / 4, 1 - (float(y) + 0.5f) / 4);
            const Pixel p = beauty(x, y);
            wanted += solid ? '#' : '.';
            if (shadow)
                seen += p.r < 1e-4f ? '#' : p.r > 0.05f ? '.' : '?';
            else
                seen += p.r > 1 - 1e-3f && p.g > 1 - 1e-3f ? '#' : p.r < 1e-3f && p.g > 1 - 1e-3f ? '.' : '?';
        }
        seen += '/', wanted += '/';
    }
    EXPECT_EQ(seen, wanted) << "rows top first; # the square (or its shadow), . what lies beyond";
}

INSTANTIATE_TEST_SUITE_P(Rows, CutOutRender,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(kCutOutRows)),
                                            ::testing::Bool()));

// A colour slot fed by a texture's alpha output reads the alpha as grey, undecoded, as a float
// slot does: the buffer's gamma of 2.2 leaves the alpha alone. Fed by its transparency output
// it reads one less the alpha, undecoded.
struct AlphaOutputCase {
    const char* output;
    bool inverted;  // one less the alpha
};

class AlphaOutputRender : public TextureFileRender, public ::testing::WithParamInterface<AlphaOutputCase> {};

TEST_P(AlphaOutputRender, TheSlotShowsTheUndecodedAlpha) {
    const AlphaOutputCase& c = GetParam();
    texels("texels", "", "  color_space=1;\n  gamma=2.2;\n");
    ASSERT_NO_FATAL_FAILURE(renderSquare(std::string("  color=texels::") + c.output + ";\n"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const float a = 0.05f * float(4 * y + x), v = c.inverted ? 1 - a : a;
            expectPixel(beauty(x, y), {v, v, v}, c.output, x, y);
        }
}

INSTANTIATE_TEST_SUITE_P(Outputs, AlphaOutputRender,
                         ::testing::Values(AlphaOutputCase{"out_alpha", false},
                                           AlphaOutputCase{"out_transparency", true}),
                         [](const ::testing::TestParamInfo<AlphaOutputCase>& info) {
                             return std::string(info.param.output);
                         });

// Sixteen opaque texels of whole bytes, k / 255.
std::vector<float> byteTexels() {
    std::vector<float> t;
    for (int k = 0; k < 16; ++k)
        t.insert(t.end(),
                 {float(16 * k + 10) / 255, float(8 * k + 40) / 255, float(200 - 10 * k) / 255, 1.0f});
    return t;
}

// The automatic transfer decodes sRGB from a file of integer-coded colours (an 8-bit PNG)
// and leaves a float file's colours linear.
TEST_F(TextureFileRender, TheAutomaticTransferIsSrgbForIntegerColourFiles) {
    const std::vector<float> t = byteTexels();
    const std::string exr = floatImage("auto", 4, 4, t);
    const std::string png = exr.substr(0, exr.size() - 4) + ".png";
    ASSERT_EQ(
        std::system(("oiiotool " + kxos::shellWord(exr) + " -d uint8 -o " + kxos::shellWord(png)).c_str()),
        0);
    scene.add("BitmapBuffer auto_buffer {\n  file=\"" + png +
              "\";\n  transfer_function=3;\n}\nTexBitmap auto_tex {\n  bitmap=auto_buffer;\n}\n\n");
    renderSquare("  color=auto_tex;\n");
    std::remove(png.c_str());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const float* c = &t[size_t(4 * (4 * y + x))];
            expectPixel(
                beauty(x, y),
                {softgpu::srgbToLinear(c[0]), softgpu::srgbToLinear(c[1]), softgpu::srgbToLinear(c[2])},
                "automatic, 8-bit", x, y);
        }
}

TEST_F(TextureFileRender, TheAutomaticTransferIsLinearForFloatFiles) {
    const std::vector<float> t = byteTexels();
    const std::string exr = floatImage("auto", 4, 4, t);
    scene.add("BitmapBuffer auto_buffer {\n  file=\"" + exr +
              "\";\n  transfer_function=3;\n}\nTexBitmap auto_tex {\n  bitmap=auto_buffer;\n}\n\n");
    ASSERT_NO_FATAL_FAILURE(renderSquare("  color=auto_tex;\n"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const float* c = &t[size_t(4 * (4 * y + x))];
            expectPixel(beauty(x, y), {c[0], c[1], c[2]}, "automatic, float", x, y);
        }
}

// A graph computes the emission: the mapping channel into the bitmap, then a colour
// correction, whose formula the pixels follow.
TEST_F(TextureRender, AGraphColourCorrectsTheBitmap) {
    NodeGraphBuilder g;
    ShadingNode* bitmap = textureZero(g);
    ShadingNode* cc = g.node("ColorCorrection");
    g.link(cc, "texture_map", bitmap);
    g.integer(cc, "rewire_green", 1);
    g.integer(cc, "rewire_blue", 2);
    g.integer(cc, "rewire_alpha", 3);
    g.scalar(cc, "brightness", 0.3f);
    g.scalar(cc, "contrast", 1.5f);
    g.finish(cc);

    prepareGraphSquare(g, cc);
    setTexture(4, 4, texels());
    render(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const V3 t = texel(x, y);
            const V3 want = {(t.x - 0.5f) * 1.5f + 0.8f, (t.y - 0.5f) * 1.5f + 0.8f,
                             (t.z - 0.5f) * 1.5f + 0.8f};
            expectPixel(beauty(x, y), want, "corrected texel", x, y);
        }
}

// Each worker keeps the texture views it built while a dispatch runs; a texture replaced
// in its heap slot between two frames shows in the second.
TEST_F(TextureRender, ATextureReplacedBetweenFramesShowsInTheNextFrame) {
    NodeGraphBuilder g;
    ShadingNode* bitmap = textureZero(g);
    g.finish(bitmap);

    prepareGraphSquare(g, bitmap);
    std::vector<float> second = texels();
    for (size_t i = 0; i < second.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) second[i + c] = 1.0f - second[i + c];
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "the second texture" : "the first texture");
        setTexture(4, 4, replaced ? second : texels());
        render(1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const V3 t = texel(x, y);
                expectPixel(beauty(x, y), replaced ? V3{1.0f - t.x, 1.0f - t.y, 1.0f - t.z} : t, "texel", x,
                            y);
            }
    }
}

// A checker from a node graph without textures; the nodes run through the pipeline's
// callables of their types.
TEST_F(TextureRender, ACheckerGraphAlternatesAcrossTheSquare) {
    NodeGraphBuilder g;
    ShadingNode* uvw = g.node("UVWGenChannel", "uvw_coords", kValueVectorTexture);
    ShadingNode* checker = whiteAndBrownChecker(g, uvw);
    prepareGraphSquare(g, checker);
    render(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Pixel (x, y) has u = (x + 0.5) / 4 and v = 1 - (y + 0.5) / 4.
            const int cell = x / 2 + (3 - y) / 2;
            expectPixel(beauty(x, y), cell % 2 == 0 ? V3{1, 1, 1} : V3{0.2f, 0.1f, 0}, "checker", x, y);
        }
}

// A checker over the object-space point of a square moved by one cell along x: the cells
// follow the object, not the world.
TEST_F(TextureRender, AnObjectMappingFollowsTheObject) {
    NodeGraphBuilder g;
    ShadingNode* uvw = g.node("UVWGenObject");
    // u along the object's x, v along its z (the square's plane).
    const float xzy[12] = {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0};
    std::copy(xzy, xzy + 12, g.param(uvw, "uvw_transform")->matrix());
    ShadingNode* checker = whiteAndBrownChecker(g, uvw);
    renderMovedSquare(g, checker);
    expectObjectCells();
}

// A triplanar map through the pipeline's callables: its input (a checker over the mapping
// channel, in a sub-graph) over the projection of the object-space point along the square's
// normal (-y: u the object's x, v its z), not over the square's UVs.
TEST_F(TextureRender, ATriplanarMapProjectsItsInputOntoTheObject) {
    NodeGraphBuilder g;
    ShadingNode* triplanar = g.node("TexTriPlanar");
    ShadingNode* checker = g.subTexture(triplanar, "texture_x", "TexChecker");
    ASSERT_NE(checker, nullptr);
    ShadingGraph* sub = checker->graph;
    ShadingNode* uvw = sub->createNodeByName("UVWGenChannel");
    uvw->selectOutput("uvw_coords", kValueVectorTexture);
    g.link(checker, "uvwgen", uvw);
    const float white[4] = {1, 1, 1, 1}, black[4] = {0.2f, 0.1f, 0, 1};
    g.param(checker, "white_color")->link = sub->addAColorConstant(white);
    g.param(checker, "black_color")->link = sub->addAColorConstant(black);
    g.param(checker, "contrast")->link = sub->addFloatConstant(1);
    g.scalar(triplanar, "scale", 1);
    g.finish(triplanar);
    renderMovedSquare(g, triplanar);
    expectObjectCells();
}

// A node type without an evaluation leaves the emission at its constant.
TEST_F(TextureRender, ANodeTypeWithoutKernelKeepsTheInputsConstant) {
    NodeGraphBuilder g;
    ShadingNode* smoke = g.node("TexSmoke");
    g.finish(smoke);
    prepareGraphSquare(g, smoke, {0.3f, 0.6f, 0.9f});
    render(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) expectPixel(beauty(x, y), {0.3f, 0.6f, 0.9f}, "constant", x, y);
}

// Opacity from the opacity slot: a texture whose left half is clear shows the square
// behind there, and a fully transparent slot shows it everywhere.
class OpacityRender : public TextureRender, public ::testing::WithParamInterface<bool> {};

TEST_P(OpacityRender, TransparentRegionsShowWhatIsBehind) {
    const bool textured = GetParam();
    prepareSeeThroughSquare(textured ? 0 : -2);
    setTexture(4, 4, leftAndRight(0.0f, 1.0f));
    render(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool clear = !textured || x < 2;
            expectPixel(beauty(x, y), clear ? V3{0, 1, 0} : V3{1, 0, 0}, "opacity", x, y);
        }
}
INSTANTIATE_TEST_SUITE_P(Slots, OpacityRender, ::testing::Bool());

// An emitter covering the right half of the view, its edge on a pixel boundary: the box
// filter keeps the edge's pixels black and white; the AA filter's tent, a pixel wide on each
// side, carries an eighth of each over the edge.
class AaFilterRender : public TextureRender, public ::testing::WithParamInterface<bool> {};

TEST_P(AaFilterRender, AnEdgeSpreadsOverItsNeighboursByTheFilter) {
    const bool filter = GetParam();
    addObject("half", squareMesh({2.5f, 0, 0}, {0, -1, 0}, 2.5f), addBRDF(emitter({1, 1, 1})));
    lookAtSquare();
    frame.aaFilter = filter ? 1 : 0;
    prepare(4, 4);
    render(1024);
    // The first sample is each pixel's centre.
    const float spread = filter ? 0.125f * 1023 / 1024 : 0.0f;
    for (int y = 0; y < 4; ++y) {
        EXPECT_NEAR(beauty(1, y).r, spread, 0.035f) << y;
        EXPECT_NEAR(beauty(2, y).r, 1 - spread, 0.035f) << y;
        EXPECT_NEAR(beauty(0, y).r, 0.0f, 1e-6f) << y;
        EXPECT_NEAR(beauty(3, y).r, 1.0f, 1e-6f) << y;
    }
}
INSTANTIATE_TEST_SUITE_P(Slots, AaFilterRender, ::testing::Bool());

// In the options' clip mode an opacity map is a clipper: texels below one half let everything
// through, the others nothing.
TEST_F(TextureRender, ClippedOpacityMapsAreSeeThroughOrOpaque) {
    frame.enableClipOpacityMaps = 1;
    prepareSeeThroughSquare(0);
    setTexture(4, 4, leftAndRight(0.3f, 0.7f));
    render(8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expectPixel(beauty(x, y), x < 2 ? V3{0, 1, 0} : V3{1, 0, 0}, "clipped", x, y);
}

// Rays that leave the scene see the environment image of the options in their direction: a
// latitude-longitude image about z, turned by the rotation, its colours clamped to 1 before the
// intensity when asked.
struct EnvironmentCase {
    float rotation;  // turns
    int column;
    float scale = 1;  // of the texels
    bool clampToOne = false;
};
class EnvironmentRender : public TextureFileRender, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(EnvironmentRender, TheEnvironmentTextureIsSeenAlongTheRay) {
    const EnvironmentCase c = GetParam();
    std::vector<float> env;
    for (int x = 0; x < 4; ++x) {
        for (float v : {0.1f * float(x + 1), 0.5f, 1.0f - 0.2f * float(x)}) env.push_back(c.scale * v);
        env.push_back(1.0f);
    }
    ASSERT_NO_FATAL_FAILURE(renderEnvironment("environment", env, c.rotation, c.clampToOne));
    const int k = c.column;
    V3 t{c.scale * 0.1f * float(k + 1), c.scale * 0.5f, c.scale * (1.0f - 0.2f * float(k))};
    if (c.clampToOne) t = {std::min(t.x, 1.0f), std::min(t.y, 1.0f), std::min(t.z, 1.0f)};
    expectPixel(beauty(1, 1), {2 * t.x, 2 * t.y, 2 * t.z}, "environment", 1, 1);
}

// A grey picture is kept in one channel (with alpha in two): it is still seen grey, not as
// its red channel alone, as the environment and as a material's colour.
TEST_F(TextureFileRender, AGreyEnvironmentImageIsSeenGrey) {
    const std::vector<float> grey = {0.3f, 0.3f, 0.3f, 1.0f, 0.6f, 0.6f, 0.6f, 1.0f,
                                     0.3f, 0.3f, 0.3f, 1.0f, 0.6f, 0.6f, 0.6f, 1.0f};
    // Column 2 of four holds 0.3.
    ASSERT_NO_FATAL_FAILURE(renderEnvironment("grey_environment", grey));
    expectPixel(beauty(1, 1), {0.6f, 0.6f, 0.6f}, "grey environment", 1, 1);
}

// Texels of a broken panorama are seen black where they are negative, infinite or NaN, so that
// they neither take light away nor drop the sample.
TEST_F(TextureFileRender, BrokenEnvironmentTexelsAreSeenBlack) {
    const std::vector<float> env = {0.2f,  0.2f, 0.2f,     1.0f, 0.2f, 0.2f, 0.2f, 1.0f,
                                    -0.4f, 0.3f, INFINITY, 1.0f, 0.2f, 0.2f, 0.2f, 1.0f};
    // Column 2 of four.
    ASSERT_NO_FATAL_FAILURE(renderEnvironment("broken_environment", env));
    expectPixel(beauty(1, 1), {0.0f, 0.6f, 0.0f}, "broken environment", 1, 1);
}

// A normal map is kept as the x and y of its normals in two channels: both tilt the normal,
// x along u and y along v, and neither is read as grey with alpha.
TEST_F(TextureFileRender, ANormalMapTiltsAlongUAndV) {
    openTiltedNormalMapSquare();
    const float x = kTiltX, y = kTiltY;
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    // How far the normal leans against the square's own depends on how its blue is read;
    // its x and z (along u and v) keep the ratio of the map's x and y.
    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px) {
            const Pixel nd = normalDepth(px, py);
            EXPECT_GT(nd.r, 0.25f) << px << ", " << py;
            EXPECT_LT(nd.g, -0.7f) << px << ", " << py;
            EXPECT_NEAR(nd.b / nd.r, y / x, 0.05f) << px << ", " << py;
        }
}

// A mirrored square's normal map leans its normal as the mirror image of the unmirrored one:
// mirrored across x, the lean along u turns with it and the lean along v stays.
TEST_F(TextureFileRender, AMirroredNormalMapLeansAsTheMirrorImage) {
    openTiltedNormalMapSquare("Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))");
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px) {
            const Pixel nd = normalDepth(px, py);
            EXPECT_LT(nd.r, -0.25f) << px << ", " << py;
            EXPECT_LT(nd.g, -0.7f) << px << ", " << py;
            EXPECT_NEAR(nd.b / nd.r, -kTiltY / kTiltX, 0.05f) << px << ", " << py;
        }
}

// The options' normal-map switch and multiplier: off, or at 0, the square keeps its own
// normal; at 2 the map leans it further the same way.
TEST_F(TextureFileRender, TheNormalMapOptionsTurnAndScaleTheTilt) {
    openTiltedNormalMapSquare();
    RendererOptions& o = options();
    o.enable_normal_maps->setValue(Variant(false));
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px) {
            const Pixel nd = normalDepth(px, py);
            EXPECT_NEAR(nd.r, 0, 2e-3f) << "switched off " << px << ", " << py;
            EXPECT_NEAR(nd.g, -1, 2e-3f) << "switched off " << px << ", " << py;
            EXPECT_NEAR(nd.b, 0, 2e-3f) << "switched off " << px << ", " << py;
        }
    o.enable_normal_maps->setValue(Variant(true));
    o.global_normal_map_mult->setValue(Variant(0.0f));
    restart();
    ASSERT_NO_FATAL_FAILURE(render(1));
    const Pixel none = normalDepth(1, 1);
    EXPECT_NEAR(none.r, 0, 2e-3f) << "multiplier 0";
    EXPECT_NEAR(none.g, -1, 2e-3f) << "multiplier 0";
    o.global_normal_map_mult->setValue(Variant(1.0f));
    restart();
    ASSERT_NO_FATAL_FAILURE(render(1));
    const Pixel once = normalDepth(1, 1);
    o.global_normal_map_mult->setValue(Variant(2.0f));
    restart();
    ASSERT_NO_FATAL_FAILURE(render(1));
    const Pixel twice = normalDepth(1, 1);
    EXPECT_GT(twice.r, once.r + 0.05f) << "multiplier 2 leans further than 1";
    EXPECT_NEAR(twice.b / twice.r, kTiltY / kTiltX, 0.05f) << "the same way";
}

// Read through the bump slot (a bitmap without a generator) and through the bump graph.
TEST_F(TextureFileRender, ABumpMapOfASmoothHeightFieldShadesWithoutTexelSteps) { expectSmoothBump("", ""); }
TEST_F(TextureFileRender, ABumpGraphOfASmoothHeightFieldShadesWithoutTexelSteps) {
    expectSmoothBump("UVWGenChannel heights_uvw {\n  uvw_channel=1;\n}\n", "  uvwgen=heights_uvw;\n");
}

// A bump of a procedural height read at the object's position leans the normal as the same
// height read through the UVs does: a ramp from 0 at the square's left edge to 1 at its right,
// across 2 scene units, at an amount of 100 (1 scene unit), has the slope 0.5 there, also on a
// square of half the width that its node stretches to the same size (the object's space is
// then half as wide as the world's).
struct PositionBumpRow {
    const char* name;
    std::string generator;  // the ramp's UVWGen `heights_uvw`
    float half;             // the square's half width in its object
    const char* transform;  // its node's
};
const PositionBumpRow kPositionBumpRows[] = {
    {"UVs", "UVWGenChannel heights_uvw {\n  uvw_channel=1;\n}\n", 1,
     "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0))"},
    {"ObjectPosition",
     "UVWGenObject heights_uvw {\n  uvw_transform=Transform(Matrix(Vector(0.5, 0, 0), Vector(0, 0.5, 0), "
     "Vector(0, 0, 0.5)), Vector(0.5, 0, 0));\n}\n",
     1, "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0))"},
    {"StretchedObjectPosition",
     "UVWGenObject heights_uvw {\n  uvw_transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
     "Vector(0, 0, 1)), Vector(0.5, 0, 0));\n}\n",
     0.5f, "Transform(Matrix(Vector(2, 0, 0), Vector(0, 1, 0), Vector(0, 0, 2)), Vector(0, 0, 0))"},
};
class PositionBumpRender : public TextureFileRender, public ::testing::WithParamInterface<size_t> {};

TEST_P(PositionBumpRender, AProceduralBumpLeansByItsSlope) {
    const PositionBumpRow& row = kPositionBumpRows[GetParam()];
    constexpr int kPixels = 16;
    open(kPixels, 1);
    TriangleMesh square = squareMesh({0, 0, 0}, {0, -1, 0}, row.half);
    square.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    scene.add(
        row.generator +
        "TexGradRamp heights {\n  uvwgen=heights_uvw;\n  gradient_type=4;\n  positions=ListFloat(0, 1);\n"
        "  colors=List(AColor(0, 0, 0, 1), AColor(1, 1, 1, 1));\n  interpolation=ListInt(1, 1);\n}\n\n");
    const std::string material = scene.zelk(
        "  diffuse=Color(0.8, 0.8, 0.8);\n  reflect=Color(0, 0, 0);\n"
        "  bump_type=0;\n  bump_map=heights;\n  bump_amount=100;\n");
    scene.add("Node bumped@node {\n  transform=" + std::string(row.transform) +
              ";\n  geometry=" + scene.mesh(square) + ";\n  material=" + material + ";\n}\n\n");
    scene.camera({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    // The normal leans away from the rise: (-0.5, 0, 1) normalised, in x.
    const float want = -0.5f / std::sqrt(1.25f);
    for (int x = 1; x + 1 < kPixels; ++x)
        EXPECT_NEAR(normalDepth(x, 0).r, want, 0.01f) << "lean at pixel " << x;
}

INSTANTIATE_TEST_SUITE_P(Generators, PositionBumpRender,
                         ::testing::Range(size_t(0), std::size(kPositionBumpRows)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(kPositionBumpRows[info.param].name);
                         });

// An even height field has no slope, however far from zero it lies: a float height map of
// 1000 everywhere leaves every normal facing the camera. The smooth look-up's blend must give
// the texel back exactly there, or the bump's short step turns its rounding into a lean.
TEST_F(TextureFileRender, AnEvenBumpMapFarFromZeroLeavesTheNormalsAlone) {
    constexpr int kTexels = 16, kPixels = 64;
    open(kPixels, 1);
    std::vector<float> heights;
    for (int i = 0; i < kTexels * 4; ++i) heights.insert(heights.end(), {1000.0f, 1000.0f, 1000.0f, 1.0f});
    const std::string file = floatImage("even_heights", kTexels, 4, heights);
    TriangleMesh square = squareMesh({0, 0, 0}, {0, -1, 0}, 1);
    square.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    scene.add("BitmapBuffer heights_buffer {\n  file=\"" + file +
              "\";\n  color_space=0;\n}\nTexBitmap heights {\n  bitmap=heights_buffer;\n}\n\n");
    scene.object(square, scene.zelk("  diffuse=Color(0.8, 0.8, 0.8);\n  reflect=Color(0, 0, 0);\n"
                                    "  bump_type=0;\n  bump_map=heights;\n  bump_amount=100;\n"));
    scene.camera({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    for (int x = 0; x < kPixels; ++x) EXPECT_NEAR(normalDepth(x, 0).r, 0.0f, 1e-3f) << "lean at pixel " << x;
}

// In sky mode rays see the sun's baked sky: texel (column c, row r, rows from the nadir up)
// holds azimuth 2 pi (1 - c / width) and elevation (r / height - 0.5) pi about the up axis,
// turned and mirrored by the texture options as an image is (mirrored in the image's longitude,
// then turned back by the rotation).
struct SkyCase {
    int32_t upAxis;
    int column, row;  // of the 8 x 4 sky
};
class SkyRender : public TextureRender, public ::testing::WithParamInterface<SkyCase> {};

TEST_P(SkyRender, TheBakedSkyIsSeenAlongTheRay) {
    const SkyCase c = GetParam();
    addObject("away", squareMesh({0, 0, -50}, {0, 0, 1}, 0.1f), addBRDF(brdfRecord({0.5f, 0.5f, 0.5f})));
    const float phi = 2 * 3.1415927f * (1.0f - float(c.column) / 8.0f);
    const float elevation = (float(c.row) / 4.0f - 0.5f) * 3.1415927f;
    const float ce = std::cos(elevation), se = std::sin(elevation);
    const V3 baked = c.upAxis ? V3{std::cos(phi) * ce, std::sin(phi) * ce, se}
                              : V3{std::cos(phi) * ce, se, -std::sin(phi) * ce};
    // The image's longitude is atan2(b, a) with (a, b) = (x, y) for z up and (z, -x) for y up: the
    // mirror negates b, a quarter turn takes (a, b) to (b, -a).
    const float a = c.upAxis ? baked.x : baked.z, b = -(c.upAxis ? baked.y : -baked.x);
    const float ta = b, tb = -a;
    const V3 d = c.upAxis ? V3{ta, tb, baked.z} : V3{-tb, baked.y, ta};
    const V3 up = c.upAxis ? V3{0, 0, 1} : V3{0, 1, 0};
    camera = cameraConstants({0, 0, 0}, d, std::fabs(se) > 0.9f ? V3{1, 0, 0} : up, 1, 3, 3);
    camera.upAxis = c.upAxis;
    frame.envMode = 2;
    frame.envTextureIndex = 0;
    frame.envIntensity = 2;
    frame.envTexRotation = 0.25f;
    frame.envTexFlipHor = 1;
    listLights = false;
    prepare(3, 3);
    // Distinct texels; the harness takes the top row first.
    std::vector<float> sky;
    for (int y = 3; y >= 0; --y)
        for (int x = 0; x < 8; ++x)
            for (float v : {0.1f * float(x + 1), 0.2f * float(y + 1), 0.5f, 1.0f}) sky.push_back(v);
    setTexture(8, 4, sky);
    render(1);
    expectPixel(beauty(1, 1), {2 * 0.1f * float(c.column + 1), 2 * 0.2f * float(c.row + 1), 1.0f}, "sky", 1,
                1);
}
INSTANTIATE_TEST_SUITE_P(Axes, SkyRender,
                         ::testing::Values(SkyCase{1, 2, 2}, SkyCase{1, 5, 3}, SkyCase{0, 2, 2},
                                           SkyCase{0, 5, 3}, SkyCase{1, 0, 1}, SkyCase{0, 7, 1}));

// A background image on the screen: stretched, each pixel shows its texel; fitted inside, a
// wide image leaves bars of the solid colour above and below. With the AA filter an image of
// one colour keeps it to the frame's edges: no sample there reads the solid colour.
struct BackgroundCase {
    int32_t fit;
    uint32_t height;  // of the 4-wide image
    bool filter = false;
};
class BackgroundRender : public TextureFileRender, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundRender, TheBackgroundImageCoversTheScreen) {
    const BackgroundCase c = GetParam();
    open(4, 4);
    std::vector<float> image;
    for (uint32_t y = 0; y < c.height; ++y)
        for (int x = 0; x < 4; ++x) {
            const V3 t = c.filter ? texel(1, 1) : texel(x, int(y));
            image.insert(image.end(), {t.x, t.y, t.z, 1.0f});
        }
    const std::string file = floatImage("background", 4, int32_t(c.height), image);
    scene.object(squareMesh({0, 0, -50}, {0, 0, 1}, 0.1f), scene.diffuse({0.5f, 0.5f, 0.5f}));
    scene.camera({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
    ASSERT_NO_FATAL_FAILURE(load());
    RendererOptions& o = options();
    o.bg_mode->setValue(Variant(int32_t(2)));
    o.bg_mapping->setValue(Variant(int32_t(1)));
    o.bg_fit->setValue(Variant(c.fit));
    o.bg_intensity->setValue(Variant(2.0f));
    o.bg_color->setValue(Variant::color(0.3f, 0.2f, 0.1f));
    o.bg_image_path->setValue(Variant::string(file.c_str()));
    o.aa_filter->setValue(Variant(c.filter));
    restart();
    ASSERT_NO_FATAL_FAILURE(render(c.filter ? 16 : 1));
    EXPECT_EQ(o.bg_image_path_error->value().string().c_str(), std::string());
    const int32_t bar = (4 - int32_t(c.height)) / 2;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inBar = y < bar || y >= 4 - bar;
            const V3 t = c.filter ? texel(1, 1) : texel(x, y - bar);
            expectPixel(beauty(x, y), inBar ? V3{0.6f, 0.4f, 0.2f} : V3{2 * t.x, 2 * t.y, 2 * t.z},
                        inBar ? "bar" : "image", x, y);
        }
}
INSTANTIATE_TEST_SUITE_P(Fits, BackgroundRender,
                         ::testing::Values(BackgroundCase{2, 4}, BackgroundCase{0, 2},
                                           BackgroundCase{2, 4, true}));

// A quarter turn either way (the option holds turns from 0 to 1).
INSTANTIATE_TEST_SUITE_P(Rotations, EnvironmentRender,
                         ::testing::Values(EnvironmentCase{0.0f, 2}, EnvironmentCase{0.25f, 3},
                                           EnvironmentCase{0.75f, 1}, EnvironmentCase{0.0f, 2, 3.0f},
                                           EnvironmentCase{0.0f, 2, 3.0f, true}));

// Dynamic textures on, the first sample's look-ups bring the whole checker and the image
// restarts with it: its cells show as they do with dynamic textures off.
TEST_F(TextureFileRender, AWideTextureShowsItsFineDetailOnceItsLookUpsAreFedBack) {
    ASSERT_NO_FATAL_FAILURE(loadWideChecker());
    // The mean difference of horizontally neighbouring pixels: the cells' edges.
    const auto contrast = [this] {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 1 < w; ++x, ++n) sum += std::fabs(beauty(x + 1, y).g - beauty(x, y).g);
        return float(sum / n);
    };
    ASSERT_NO_FATAL_FAILURE(render(6));
    const float streamed = contrast();
    options().enable_dynamic_textures->setValue(Variant(false));
    restart();
    ASSERT_NO_FATAL_FAILURE(render(6));
    const float whole = contrast();
    ASSERT_GT(whole, 0.2f);  // the cells are seen at all
    EXPECT_NEAR(streamed, whole, 0.15f * whole);
}

// Fills a texture feedback read-back with "not needed" in every slot it holds.
void fillNotNeeded(const ResourceRef& readback) {
    const uint64_t bytes = readback.resource()->dataSize();
    const std::vector<int32_t> none(size_t(bytes / 4), kMipNotNeeded);
    fillBuffer(readback.getD3D12Resource(), none.data(), bytes);
}

// A texture the first sample of a moved view missed goes back to its streamed level while the
// image accumulates: the image starts again with it, once, rather than mixing its samples of
// the whole texture with those of the small copy.
TEST_F(TextureFileRender, ATextureThatLosesItsFineLevelsMidImageStartsTheImageAgain) {
    ASSERT_NO_FATAL_FAILURE(loadWideChecker());
    ASSERT_NO_FATAL_FAILURE(render(6));
    ASSERT_GE(core->sampleCount(), 4);
    TextureManager& textures = *hub->resources->textureManager;
    const int32_t count = std::min(textures.highestSlot + 1, textures.entryCount());
    ASSERT_GT(count, 0);
    ResourceRef missed;
    textures.devices[0].device->readbackMemory.newBufferResource(
        missed, MemoryTier::Forever, uint64_t(count) * 4, nullptr, softgpu::ResourceFlags::None,
        softgpu::ResourceStates::CopyDest);
    ASSERT_TRUE(missed);
    fillNotNeeded(missed);
    const uint64_t moved = core->scene()->textureFeedbackView() + 1;
    textures.setMinMipFeedback(uint32_t(core->scene()->sceneId()), moved, &missed, 1, count);
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_EQ(core->sampleCount(), 1);
    // Its next first sample reads it again: whole once more, and one more start.
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_EQ(core->sampleCount(), 1);
    ASSERT_NO_FATAL_FAILURE(render(3));
    EXPECT_EQ(core->sampleCount(), 4);
}

// A still view whose later first sample missed the checker, as one sample misses a texture
// only rare paths reach that another found, keeps it whole: the image goes on accumulating
// instead of starting again, with the texture whole and then small by turns.
TEST_F(TextureFileRender, AStillViewKeepsATextureALaterFirstSampleMissed) {
    ASSERT_NO_FATAL_FAILURE(loadWideChecker());
    ASSERT_NO_FATAL_FAILURE(render(6));
    const int32_t before = core->sampleCount();
    ASSERT_GE(before, 4);
    const TextureManager& textures = *hub->resources->textureManager;
    int32_t checker = -1;
    for (int32_t i = 0; i < textures.entryCount(); ++i)
        if (textures.entry(i).data.width[0] == 1024) checker = i;
    ASSERT_GE(checker, 0);
    ASSERT_EQ(textures.entry(checker).data.residentFirstMip, 0);
    // The scene's own read-back, as after a first sample that read no texture.
    SceneDeviceResources& device = core->scene()->deviceData()[0].gpu;
    ASSERT_TRUE(device.minMipReadback);
    fillNotNeeded(device.minMipReadback);
    device.minMipCopied = true;
    ASSERT_TRUE(core->scene()->handTextureFeedback());
    ASSERT_NO_FATAL_FAILURE(render(3));
    EXPECT_EQ(core->sampleCount(), before + 3);
    EXPECT_EQ(textures.entry(checker).data.residentFirstMip, 0);
}

}  // namespace
}  // namespace nebx::testing
