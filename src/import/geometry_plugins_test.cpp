/*
 * Parses small tsscene texts and loads their plugins through loadGeometryPlugin and its helpers,
 * checking the returned BLAS, its name, the transform, the animated flag, the error and the log. A
 * fixture's loads share one request, BLAS table and transform, so structures add up over a test,
 * and a test that looks at the animated flag clears it before the load. MeshFileTest puts a
 * recording function in place of the proxy loader, which leaves its arguments in g_proxy;
 * ProxyFileTest keeps the real loader and reads files it has just written.
 */
#include "src/import/geometry_plugins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdkutils/base/paths.h"
#include "sdkutils/log/log_capture_test.h"
#include "sdkutils/proxy/proxy_fixture_test.h"
#include "src/import/scene_settings.h"
#include "src/import/static_mesh_fixture_test.h"
#include "src/import/static_mesh_task.h"

namespace nebx {
namespace {

using TsUtils::Vector;

// The text ends with a semicolon, so further parameters can be appended to it directly before the
// closing brace.
const char* kTriangle =
    "vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)); faces=ListInt(0, 1, 2);";

TEST(SubdivisionFromMaxSubdivsTest, Levels) {
    // The scale starts over between 8 and 9: small numbers climb to level 5 at 7 and stay there
    // for 8, while 9 falls back to 1 and larger ones climb slowly again, 256 to 2 and 4096 to 4.
    // Zero and negative numbers give 0, and even 1 << 30 stays at 5.
    const int32_t cases[][2] = {{-3, 0}, {0, 0}, {1, 1},   {3, 1},    {4, 2},    {7, 5},
                                {8, 5},  {9, 1}, {256, 2}, {1000, 3}, {4096, 4}, {1 << 30, 5}};
    for (const auto& c : cases) EXPECT_EQ(subdivisionLevelFromMaxSubdivs(c[0]), c[1]) << c[0];
}

struct LevelCase {
    const char* wrapper;  // body of the GeomStaticSmoothedMesh "s" (mesh=m is added)
    const char* mesh;     // extra body of the GeomStaticMesh "m"
    const char* start;    // where the level is asked: "s" or "m"
    int32_t level;
    // False also when the level is not the scene's default but comes from a wrapper that switches
    // the globals off without giving max_subdivs.
    bool explicitLevel;
};

// The request keeps the address of the table beside it, so blases must live as long as request
// does.
class GeometryPluginTest : public testing::MeshSceneTest {
protected:
    // In the table of SubdivisionLevels, 3 is expected only where the scene's default applies, so
    // a level taken from the wrong source cannot pass for it.
    GeometryPluginTest() { scene->setDefaultSubdivLevel(3); }
    // The plugin is looked up by name in the scene parsed last, and the result goes into the
    // shared request and transform, overwriting what the load before left in the transform.
    BLASWrapper* load(const char* name, double time) {
        return loadGeometryPlugin(*scene, plugin(name), time, asset, request, transform);
    }
    TsUtils::Table<BLASWrapper*> blases{-1};
    LoadGeometryResult request{blases};
    Transform transform;
};

// The order of precedence is the mesh's own enabled level, then the wrapper's max_subdivs when
// use_globals is 0, then the scene's default. For example max_subdivs=4 alone would give 2, but
// osd_subdiv_level=7 on the mesh replaces it and is cut to 5.
TEST_F(GeometryPluginTest, SubdivisionLevels) {
    const LevelCase cases[] = {
        {"", "", "s", 3, false},
        {"use_globals=1;", "", "s", 3, false},
        {"use_globals=0; max_subdivs=9;", "", "s", 1, true},
        {"use_globals=0; max_subdivs=8;", "", "s", 5, true},
        {"use_globals=0; max_subdivs=0;", "", "s", 0, true},
        {"use_globals=0;", "", "s", 2, false},
        // The mesh's own level wins over the wrapper's, clamped to 5.
        {"use_globals=0; max_subdivs=4;", "osd_subdiv_level=7;", "s", 5, true},
        {"", "osd_subdiv_level=1;", "s", 1, true},
        {"", "osd_subdiv_level=-2;", "s", 0, true},
        // Switched off, the mesh's level is ignored.
        {"use_globals=0; max_subdivs=4;", "osd_subdiv_enable=0; osd_subdiv_level=4;", "s", 2, true},
        {"", "osd_subdiv_enable=1; osd_subdiv_level=4;", "s", 4, true},
        // A bare mesh starts from 0.
        {"", "", "m", 0, false},
        {"", "osd_subdiv_level=2;", "m", 2, true},
        {"", "osd_subdiv_enable=0; osd_subdiv_level=2;", "m", 0, false},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(std::string(c.wrapper) + " | " + c.mesh + " | " + c.start);
        parse(std::string("GeomStaticMesh m {") + kTriangle + c.mesh +
              "}\nGeomStaticSmoothedMesh s { mesh=m; " + c.wrapper + "}\n");
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails the case.
        bool explicitLevel = !c.explicitLevel;
        EXPECT_EQ(getSubdivisionLevel(*scene, plugin(c.start), &explicitLevel), c.level);
        EXPECT_EQ(explicitLevel, c.explicitLevel);
    }
    // No geometry gives 0, not the scene's default of 3, and the flag pointer may be left out.
    EXPECT_EQ(getSubdivisionLevel(*scene, nullptr), 0);
}

TEST_F(GeometryPluginTest, TheWrapperChainIsFollowedToTheMesh) {
    parse(std::string("GeomStaticMesh m {") + kTriangle +
          "}\n"
          "GeomStaticSmoothedMesh s { mesh=m; use_globals=0; max_subdivs=3; }\n"
          "GeomStaticSmoothedMesh outer { mesh=s; }\n"
          "GeomStaticSmoothedMesh empty { }\n"
          "GeomStaticSmoothedMesh dangling { mesh=nowhere; }\n"
          "GeomStaticSmoothedMesh loopA { mesh=loopB; }\n"
          "GeomStaticSmoothedMesh loopB { mesh=loopA; }\n"
          "GeomStaticNURBS nurbs { }\n"
          "Node n { geometry=m; }\n");
    // Two steps are taken here, from outer to s and from s to m.
    EXPECT_EQ(followMeshChain(plugin("outer")), plugin("m"));
    // A wrapper without "mesh" ends the walk at itself, whereas a "mesh" that names nothing gives
    // null.
    EXPECT_EQ(followMeshChain(plugin("empty")), plugin("empty"));
    EXPECT_EQ(followMeshChain(plugin("dangling")), nullptr);
    // The two wrappers name each other; the walk has to notice this and end with null instead of
    // running on for ever.
    EXPECT_EQ(followMeshChain(plugin("loopA")), nullptr);

    BLASWrapper* smoothed = load("s", 0.0);
    ASSERT_NE(smoothed, nullptr);
    // The name is made of the mesh's name, the subdivision level and the frame. Level 1 comes from
    // max_subdivs=3 on the wrapper, so the structure is named after m and not after s.
    EXPECT_EQ(smoothed->name, "m:1:0.00");
    // At level 0 and frame 0 the name is the mesh's alone, which makes this a second structure
    // beside the subdivided one of the same mesh.
    EXPECT_EQ(load("m", 0.0)->name, "m");
    EXPECT_EQ(blases.count(), 2);
    for (const char* none : {"empty", "dangling", "loopA", "nurbs", "n"}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(load(none, 0.0), nullptr);
        // Null without an error is how a geometry with nothing to load differs from one whose load
        // failed.
        EXPECT_TRUE(request.error.isOk());
    }
    EXPECT_EQ(loadGeometryPlugin(*scene, nullptr, 0.0, asset, request, transform), nullptr);
    // The loads that returned null have appended nothing, so the table still holds the two
    // structures from above.
    EXPECT_EQ(blases.count(), 2);
}

// Displacement is not applied: a wrapper that asks for it is named once, however often its
// geometry is loaded; one without a texture or with an amount of 0 asks for nothing.
TEST_F(GeometryPluginTest, AWrapperAskingForDisplacementIsNamedOnce) {
    parse(std::string("GeomStaticMesh m {") + kTriangle +
          "}\n"
          "TexChecker tex { }\n"
          "GeomDisplacedMesh displaced { mesh=m; displacement_tex_color=tex; displacement_amount=0.5; }\n"
          "GeomDisplacedMesh inward { mesh=m; displacement_tex_float=tex; displacement_amount=-0.3; }\n"
          "GeomDisplacedMesh flat { mesh=m; displacement_tex_color=tex; displacement_amount=0; }\n"
          "GeomDisplacedMesh bare { mesh=m; displacement_amount=1; }\n"
          "GeomStaticSmoothedMesh smoothed { mesh=m; displacement_tex_color=tex; displacement_amount=1; }\n"
          "GeomStaticSmoothedMesh outer { mesh=displaced; }\n");
    // Capturing begins after the parse, so that only what the loads report is compared.
    kestrix::testing::LogCapture log(kestrix::kLogWarning);
    // Each wrapper is loaded at two frames, twelve loads in all, so a warning repeated for each
    // frame would show up as extra lines.
    for (double frame : {0.0, 1.0})
        for (const char* name : {"displaced", "inward", "flat", "bare", "smoothed", "outer"}) {
            SCOPED_TRACE(name);
            EXPECT_NE(load(name, frame), nullptr);
        }
    auto line = [](const char* name) {
        return "Geometry '" + std::string(name) +
               "' asks for displacement, which the renderer does not apply: its mesh is drawn undisplaced.";
    };
    // The lines come in the order of the first loads. A negative amount counts as displacement,
    // and outer adds no line because the wrapper it leads to, displaced, has been named already.
    EXPECT_EQ(log.lines(), std::vector<std::string>({line("displaced"), line("inward"), line("smoothed")}));
}

TEST_F(GeometryPluginTest, TimesAreRoundedToWholeFrames) {
    parse(std::string("GeomStaticMesh m {") + kTriangle + "}\n");
    const struct {
        double time;
        const char* key;
    } cases[] = {{2.5, "m:0:3.00"}, {2.49, "m:0:2.00"}, {0.49, "m"}, {-0.5, "m"}, {-0.51, "m:0:-1.00"}};
    for (const auto& c : cases) {
        BLASWrapper* blas = load("m", c.time);
        ASSERT_NE(blas, nullptr);
        EXPECT_EQ(blas->name, c.key) << c.time;
        // A static mesh has no axis flip or scale of its own, so the transform has to come back as
        // the identity.
        EXPECT_TRUE(transform.isIdentity());
    }
}

// The proxy loader as the geometry loading sees it: records what it was asked for.
struct ProxyCall {
    std::string path;
    GeomMeshFileParams params;
    int32_t calls = 0;
    // Makes the recording loader return null with an error instead of a structure.
    bool fail = false;
};
// Global state that outlives a single test; the constructor of MeshFileTest resets it so that no
// path, count or failure carries over.
ProxyCall g_proxy;

// Notes its arguments before deciding on success, so a failed load can be inspected too. On
// success it makes a BLAS without reading a file, which is why these tests can name proxies that
// do not exist.
BLASWrapper* recordingProxyLoader(Scene& scene, const char* path, const GeomMeshFileParams& params,
                                  ProxyLoadResult& result) {
    g_proxy.path = path ? path : "";
    g_proxy.params = params;
    ++g_proxy.calls;
    if (g_proxy.fail) {
        // The error pointer of the result may be null, in which case the failure shows only in the
        // null return.
        if (result.error) *result.error = TsUtils::makeError("nebx::Scene::loadTsmesh", 3, "No such proxy");
        return nullptr;
    }
    BLASWrapper* blas = scene.tlas()->addBLAS("proxy", nullptr);
    // The loader itself appends the structure to the table. The later check for a count of 1 holds
    // only if loadGeometryPlugin does not append it a second time.
    result.blases->add(blas);
    return blas;
}

class MeshFileTest : public GeometryPluginTest {
protected:
    MeshFileTest() {
        // The reset comes before any load of the test, and a test that wants a failure sets the
        // flag afterwards in its own body.
        g_proxy = ProxyCall();
        sceneServices.proxyLoader = recordingProxyLoader;
    }
};

// Applies the matrix first and adds the offset afterwards, so the offset is not scaled or turned.
Vector apply(const Transform& t, const Vector& v) {
    const Vector m = mul(t.m, v);
    return Vector{m.x + t.offs.x, m.y + t.offs.y, m.z + t.offs.z};
}

// Flip 1 is a quarter turn about x that takes y to z and z to -y, flip 2 is the turn the other
// way, and 3 changes nothing. The scale multiplies the turned axes: with flip 1 and scale 2, (0,
// 1, 0) goes to (0, 0, 2).
TEST_F(MeshFileTest, AxisFlipAndScaleMakeTheGeometryTransform) {
    const struct {
        const char* body;
        Vector y, z;  // where (0, 1, 0) and (0, 0, 1) go
    } cases[] = {
        {"flip_axis=1;", {0, 0, 1}, {0, -1, 0}},    {"flip_axis=2;", {0, 0, -1}, {0, 1, 0}},
        {"flip_axis=3;", {0, 1, 0}, {0, 0, 1}},     {"flip_axis=1; scale=2;", {0, 0, 2}, {0, -2, 0}},
        {"scale=0.5;", {0, 0.5f, 0}, {0, 0, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        parse(std::string("GeomMeshFile f { file=\"tree.tsmesh\"; ") + c.body + "}\n");
        ASSERT_NE(load("f", 0.0), nullptr);
        // The comparison is exact, so the turn must be built from whole 0 and 1 entries; a sine or
        // cosine of a quarter turn with its rounding error would fail here.
        EXPECT_EQ(apply(transform, Vector{0, 1, 0}), c.y);
        EXPECT_EQ(apply(transform, Vector{0, 0, 1}), c.z);
        EXPECT_EQ(transform.offs, (Vector{0, 0, 0}));
    }
}

TEST_F(MeshFileTest, FrameTagsAndOverridesDecideTheFileAndTheAnimation) {
    // Speed 2 and offset 1 turn time 4 into 4 * 2 + 1 = 9. With a length of 5 and anim_type 1,
    // time 7 is held at the last frame, 4, and with anim_override 2 the frame 12.7 is cut to 12. A
    // name with a frame tag counts as animated even where the override fixes the frame, while a
    // plain name does so here only when the override spans several frames.
    const struct {
        const char* body;
        double time;
        const char* file;
        uint8_t animated;
    } cases[] = {
        {"file=\"a.tsmesh\";", 4, "a.tsmesh", 0},
        {"file=\"a_<frame04>.tsmesh\";", 4, "a_0004.tsmesh", 1},
        {"file=\"a_<frame04>.tsmesh\"; anim_speed=2; anim_offset=1;", 4, "a_0009.tsmesh", 1},
        {"file=\"a_<frame>.tsmesh\"; anim_override=1; anim_length=1;", 7, "a_0.tsmesh", 1},
        {"file=\"a.tsmesh\"; anim_override=1; anim_length=1;", 7, "a.tsmesh", 0},
        {"file=\"a_<frame>.tsmesh\"; anim_override=1; anim_length=5; anim_type=1;", 7, "a_4.tsmesh", 1},
        {"file=\"a.tsmesh\"; anim_override=1; anim_length=5;", 7, "a.tsmesh", 1},
        {"file=\"a_<frame>.tsmesh\"; anim_override=2; anim_frame=12.7;", 3, "a_12.tsmesh", 1},
        // Times are rounded to frames first.
        {"file=\"a_<frame>.tsmesh\";", 2.5, "a_3.tsmesh", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        parse(std::string("GeomMeshFile f { ") + c.body + "}\n");
        request.animated = 0;
        ASSERT_NE(load("f", c.time), nullptr);
        // The tag is already replaced when the loader is called, so the loader receives the name
        // of one particular file.
        EXPECT_EQ(g_proxy.path, c.file);
        EXPECT_EQ(request.animated, c.animated);
    }
}

TEST_F(MeshFileTest, TheProxyLoaderGetsTheSettingsAtTheFrame) {
    parse(
        "GeomMeshFile f { file=\"a.tsmesh\"; anim_speed=2; anim_type=2; anim_offset=1.5; anim_override=2; "
        "anim_frame=6.5; }\n");
    // Speed, offset and fixed frame are handed over as written, not worked into the time: 3.4 is
    // only rounded to 3, and anim_frame keeps its fraction.
    ASSERT_NE(load("f", 3.4), nullptr);
    EXPECT_FLOAT_EQ(g_proxy.params.animSpeed, 2.0f);
    EXPECT_EQ(g_proxy.params.animType, 2);
    EXPECT_FLOAT_EQ(g_proxy.params.animOffset, 1.5f);
    EXPECT_EQ(g_proxy.params.animOverride, 2);
    EXPECT_FLOAT_EQ(g_proxy.params.animFrame, 6.5f);
    EXPECT_DOUBLE_EQ(g_proxy.params.time, 3.0);  // rounded to the frame
}

// The real proxy loader: a file of several frames is read at the frame of the scene time and
// animates the geometry.
class ProxyFileTest : public GeometryPluginTest {};

TEST_F(ProxyFileTest, AnAnimatedProxyIsReadAtTwoFrames) {
    const std::string path = kxproxytest::scratchPath("animated_proxy.tsmesh");
    std::vector<std::vector<kxproxytest::FrameVoxel>> frames;
    // Each frame is a flat grid whose height equals its frame number, so the upper z bound of a
    // loaded structure tells which frame was read.
    for (int f = 0; f < 5; ++f) frames.push_back({{kxproxytest::GridMesh(2, 2, float(f)).voxel()}});
    kxproxytest::writeFrames(path, frames);
    parse("GeomMeshFile f { file=\"" + path + "\"; }\nGeomMeshFile g { file=\"" + path +
          "\"; anim_speed=2; }\n");
    BLASWrapper* three = load("f", 3.0);
    ASSERT_NE(three, nullptr) << request.error.toString().c_str();
    // The file name has no frame tag, so here the flag can only come from the several frames
    // inside the file.
    EXPECT_EQ(request.animated, 1);
    request.animated = 0;
    BLASWrapper* four = load("f", 4.0);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(request.animated, 1);
    EXPECT_NE(three, four);
    EXPECT_FLOAT_EQ(three->computeBounds().max[2], 3.0f);
    EXPECT_FLOAT_EQ(four->computeBounds().max[2], 4.0f);
    EXPECT_EQ(three->name, "3.00");
    EXPECT_EQ(four->name, "4.00");
    // Twice the speed: time 1 reads frame 2; time 2 reads frame 4, already loaded.
    BLASWrapper* two = load("g", 1.0);
    ASSERT_NE(two, nullptr);
    EXPECT_FLOAT_EQ(two->computeBounds().max[2], 2.0f);
    // Plugin g gets the very structure that f loaded: sharing goes by the file and the frame read,
    // 2 * 2 = 4, not by the plugin or the scene time.
    EXPECT_EQ(load("g", 2.0), four);
    // Frames 3, 4 and 2 make three structures; the shared one is not appended again.
    EXPECT_EQ(blases.count(), 3);
    // A still proxy is not animated.
    const std::string still = kxproxytest::scratchPath("still_proxy.tsmesh");
    kxproxytest::writeMeshFile(still, {kxproxytest::GridMesh(1, 1).voxel()});
    parse("GeomMeshFile s { file=\"" + still + "\"; }\n");
    request.animated = 0;
    ASSERT_NE(load("s", 3.0), nullptr);
    EXPECT_EQ(request.animated, 0);
}

TEST_F(MeshFileTest, ParametersAreReadAtTheFrame) {
    parse(
        "GeomMeshFile f { file=\"a.tsmesh\"; anim_speed=interpolate((0, 1.0), (10, 3.0)); "
        "anim_start=interpolate((0, 0), (10, 5)); use_alembic_offset=1; }\n");
    // Frame 10 is the last key of both animated parameters, giving speed 3 and start 5.
    const GeomMeshFileParams p = readGeomMeshFileParams(plugin("f"), 10.0);
    EXPECT_FLOAT_EQ(p.animSpeed, 3.0f);
    EXPECT_EQ(p.animStart, 5);
    EXPECT_TRUE(p.useAlembicOffset);
    EXPECT_DOUBLE_EQ(p.time, 10.0);
    // At frame 0 the speed of 1 is the first key of the animation; the type, the length and the
    // subdivision are not set in the text and show their defaults.
    const GeomMeshFileParams defaults = readGeomMeshFileParams(plugin("f"), 0.0);
    EXPECT_FLOAT_EQ(defaults.animSpeed, 1.0f);
    EXPECT_EQ(defaults.animType, 0);
    EXPECT_EQ(defaults.animLength, 0);
    // Unset, the subdivision is the parameters' defaults: Catmull-Clark once, UVs smoothed and
    // pinned at their seams, polygon meshes left alone.
    const TsUtils::SubdivisionSettings& d = defaults.subdivision;
    EXPECT_EQ(std::vector<int32_t>({d.scheme, d.levels, d.textureBoundaryMode, d.pinBoundaries,
                                    d.smoothTextures, defaults.subdivideAllMeshes}),
              std::vector<int32_t>({0, 1, 1, 0, 1, 0}));
}

TEST_F(MeshFileTest, TheSubdivisionParametersAreRead) {
    parse(
        "GeomMeshFile f { file=\"a.abc\"; subdiv_level=3; subdiv_type=1; subdiv_uvs=0; "
        "subdiv_preserve_geom_borders=1; subdiv_preserve_map_borders=2; subdiv_all_meshes=1; }\n"
        "GeomMeshFile low { file=\"a.abc\"; subdiv_level=-2; }\n"
        "GeomMeshFile high { file=\"a.abc\"; subdiv_level=40; }\n");
    const GeomMeshFileParams p = readGeomMeshFileParams(plugin("f"), 0.0);
    const TsUtils::SubdivisionSettings& s = p.subdivision;
    EXPECT_EQ(std::vector<int32_t>({s.scheme, s.levels, s.textureBoundaryMode, s.pinBoundaries,
                                    s.smoothTextures, p.subdivideAllMeshes}),
              std::vector<int32_t>({1, 3, 2, 1, 0, 1}));
    // Levels outside the range are cut to its ends, -2 to 0 and 40 to 15.
    EXPECT_EQ(readGeomMeshFileParams(plugin("low"), 0.0).subdivision.levels, 0);
    EXPECT_EQ(readGeomMeshFileParams(plugin("high"), 0.0).subdivision.levels, 15);
}

// A level above the largest is cut to it, and said once for each mesh file however many frames
// read it; a level within the range is not spoken of.
TEST_F(MeshFileTest, ALevelAboveTheLargestIsWarnedOfOnceNamingTheFile) {
    // The level 15 is the largest allowed and must stay silent; 16 is the first that is cut.
    parse(
        "GeomMeshFile deep { file=\"a.abc\"; subdiv_level=40; }\n"
        "GeomMeshFile deeper { file=\"b.abc\"; subdiv_level=16; }\n"
        "GeomMeshFile largest { file=\"c.abc\"; subdiv_level=15; }\n");
    kestrix::testing::LogCapture log(kestrix::kLogWarning);
    for (double frame : {0.0, 1.0, 2.0})
        for (const char* name : {"deep", "deeper", "largest"}) {
            ASSERT_NE(load(name, frame), nullptr);
            EXPECT_EQ(g_proxy.params.subdivision.levels, 15) << name;
        }
    // Nine loads leave two lines, so the record of what was warned of is kept for each plugin and
    // outlasts a single load.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>(
                  {"Mesh file 'deep' asks for subdivision level 40, above the largest the program "
                   "subdivides to: 15 is used.",
                   "Mesh file 'deeper' asks for subdivision level 16, above the largest the program "
                   "subdivides to: 15 is used."}));
}

TEST_F(MeshFileTest, RelativeFilesAreFoundBesideTheScene) {
    testing::ScratchFile proxy("beside.tsmesh", "");
    // The scene names the file without a folder, so it can be found only by looking in the folder
    // of the scene file.
    const std::string besideName = TsUtils::getFileName(proxy.path().c_str()).c_str();
    parse("GeomMeshFile f { file=\"" + besideName + "\"; }\nGeomMeshFile g { file=\"missing.tsmesh\"; }\n");
    const std::string sceneFolder = TsUtils::getFileDirectory(asset->path.c_str()).c_str();
    ASSERT_NE(load("f", 0.0), nullptr);
    EXPECT_EQ(g_proxy.path, sceneFolder + "/" + besideName);
    ASSERT_NE(load("g", 0.0), nullptr);
    // A file found nowhere does not stop the load: its name reaches the loader as written, and
    // reporting the failure is left to the loader.
    EXPECT_EQ(g_proxy.path, "missing.tsmesh");
}

TEST_F(MeshFileTest, AProxyNamedByAWindowsPathIsFoundInTheProxyFolder) {
    // The process id in the name keeps test processes running side by side from sharing the file.
    const std::string name = "tree_" + std::to_string(getpid()) + ".tsmesh";
    parse("GeomMeshFile f { file=\"C:\\\\old\\\\" + name + "\"; }\n");
    const std::string folder = std::string(TsUtils::getFileDirectory(asset->path.c_str()).c_str()) + "/proxy";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name) << "";
    ASSERT_NE(load("f", 0.0), nullptr);
    // Only the last part of the Windows path is used in the search, and the "proxy" folder beside
    // the scene is among the places looked in.
    EXPECT_EQ(g_proxy.path, folder + "/" + name);
    std::filesystem::remove(folder + "/" + name);
}

TEST_F(MeshFileTest, AProxyInAFolderWithAPercentSignIsReadFromThere) {
    // The "%d" in the folder name looks like a frame counter; replaced at frame 3 it would give
    // "1003" and miss the file. A file that exists under the name as written takes precedence, and
    // the geometry is then not animated.
    const std::string folder = kxproxytest::scratchPath("proxy 100%d #1");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/tree.tsmesh";
    std::ofstream(path) << "";
    parse("GeomMeshFile f { file=\"" + path + "\"; }\n");
    request.animated = 0;
    ASSERT_NE(load("f", 3.0), nullptr);
    EXPECT_EQ(g_proxy.path, path);
    EXPECT_EQ(request.animated, 0);
    std::filesystem::remove_all(folder);
}

TEST_F(MeshFileTest, TheProxyLoadersErrorReachesTheRequest) {
    parse("GeomMeshFile f { file=\"a.tsmesh\"; }\n");
    g_proxy.fail = true;
    EXPECT_EQ(load("f", 0.0), nullptr);
    EXPECT_TRUE(request.error.isError());
    EXPECT_EQ(blases.count(), 0);
    // The proxy's structures join the load's table, also without a load context.
    g_proxy.fail = false;
    // The request is shared with the failed load, so its error is cleared before the next one.
    request.error = TsUtils::ErrorCode();
    BLASWrapper* blas = load("f", 0.0);
    ASSERT_NE(blas, nullptr);
    ASSERT_EQ(blases.count(), 1);
    EXPECT_EQ(blases[0], blas);
    Scene::LoadTempData ctx(kLoadGeometry);
    // This request appends to the context's own table instead of the fixture's, and the single
    // entry there shows that having a context does not add the structure twice.
    LoadGeometryResult withContext(ctx.blases);
    withContext.load = &ctx;
    BLASWrapper* intoContext = loadGeometryPlugin(*scene, plugin("f"), 0.0, asset, withContext, transform);
    ASSERT_EQ(ctx.blases.count(), 1);
    EXPECT_EQ(ctx.blases[0], intoContext);
}

}  // namespace
}  // namespace nebx
