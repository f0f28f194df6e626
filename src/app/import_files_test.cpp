/*
 * Checks the extension rules and the placement arithmetic on plain strings and float arrays; the
 * paths need not exist, since only their text is read. The table-driven tests print the failing
 * path or extension, so a new case is one more row. The placement test works through three cases
 * whose results can be followed by hand.
 */
#include "src/app/import_files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrix {
namespace {

TEST(ImportFiles, InterchangeListHasItsSixtyOneExtensionsInAnyCase) {
    const char* all[] = {"3d",  "uc",   "3ds",  "prj",    "3mf",     "ac",   "acc",    "ac3d", "amf",  "ase",
                         "ask", "assbin", "b3d", "blend",  "bvh",     "cob",  "scn",    "csm",  "dae",  "zae",
                         "dxf", "fbx",  "glb",  "gltf",   "hmp",     "ifc",  "ifczip", "irr",  "irrmesh", "lwo",
                         "lxo", "lws",  "mot",  "md2",    "md3",     "md5mesh", "mdc", "mdl",  "ms3d", "ndo",
                         "nff", "enff", "obj",  "off",    "mesh",    "ogex", "ply",    "pmx",  "pk3",  "q3o",
                         "q3s", "raw",  "sib",  "smd",    "vta",     "stl",  "stp",    "ter",  "x",    "x3d",
                         "x3db"};
    // Guards the table itself, so that a dropped row does not pass unseen. An extra entry in the
    // list under test would not show here.
    EXPECT_EQ(std::size(all), 61u);
    for (const char* ext : all) {
        EXPECT_TRUE(isInterchangeFile(std::string("/m/model.") + ext)) << ext;
        EXPECT_EQ(importRoute(std::string("model.") + ext), ImportRoute::kInterchange) << ext;
    }
    EXPECT_TRUE(isInterchangeFile("/m/Model.FBX"));
    // No dot, a dot only in a folder, an overlong, a cut-off and an empty extension, and two
    // holding the list's own separator.
    for (const char* no : {"model", "/p/dir.fbx/model", "model.fbx2", "model.f", "model.", "model.;fbx;", "model.fbx;obj"})
        EXPECT_FALSE(isInterchangeFile(no)) << no;
}

TEST(ImportFiles, ProxyConvertibleExtensions) {
    for (const char* ext : {"ply", "OBJ", "bin", "geo", "hclassic", "bgeo", "bhclassic", "prt", "Abc"})
        EXPECT_TRUE(isProxyConvertibleFile(std::string("a.") + ext)) << ext;
    for (const char* no : {"a.fbx", "a", "a.tsmesh", "/x.geo/a"}) EXPECT_FALSE(isProxyConvertibleFile(no)) << no;
}

TEST(ImportFiles, RoutesByExtension) {
    // model.ply and model.geo are both convertible, but only geo gets that route, as ply is found
    // among the interchange formats first.
    const struct {
        const char* path;
        ImportRoute route;
    } cases[] = {
        {"/tests/folder", ImportRoute::kTestFolder},
        {"/tests/proj.v2/folder", ImportRoute::kTestFolder},
        {"scene.kestrix", ImportRoute::kSceneChanges},
        {"SCENE.NEBX", ImportRoute::kSceneChanges},
        {"sky.HDR", ImportRoute::kEnvironment},
        {"sky.exr", ImportRoute::kEnvironment},
        {"photo.jpg", ImportRoute::kEnvironment},
        {"photo.jpeg", ImportRoute::kEnvironment},
        {"photo.png", ImportRoute::kEnvironment},
        {"look.CUBE", ImportRoute::kLut},
        {"look.3dl", ImportRoute::kLut},
        {"look.look", ImportRoute::kLut},
        {"house.TsScene", ImportRoute::kNative},
        {"mesh.tsmesh", ImportRoute::kNative},
        {"anim.abc", ImportRoute::kNative},
        {"model.fbx", ImportRoute::kInterchange},
        {"model.ply", ImportRoute::kInterchange},
        {"model.geo", ImportRoute::kConvertible},
        {"model.bgeo", ImportRoute::kConvertible},
        {"notes.txt", ImportRoute::kIgnored},
        {"model.", ImportRoute::kTestFolder},  // an empty extension is no extension
    };
    for (const auto& c : cases) EXPECT_EQ(importRoute(c.path), c.route) << c.path;
}

TEST(ImportFiles, DropAcceptance) {
    const struct {
        const char* path;
        // viewport is the answer with images allowed, home the one without: images and LUTs go
        // from 2 to 0, the other rows do not change.
        int viewport, home;
    } cases[] = {
        {"/some/folder", 1, 1}, {"a.kestrix", 1, 1}, {"a.TSSCENE", 1, 1}, {"a.geo", 1, 1},  {"a.fbx", 1, 1},
        {"a.stl", 1, 1},        {"a.HDR", 2, 0},     {"a.jpeg", 2, 0},    {"a.cube", 2, 0}, {"a.txt", 0, 0},
        {"a.", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dropAcceptance(c.path, true), c.viewport) << c.path;
        EXPECT_EQ(dropAcceptance(c.path, false), c.home) << c.path;
    }
}

TEST(ImportFiles, TsmeshTwinReplacesOnlyTheFileNamesExtension) {
    EXPECT_EQ(tsmeshTwin("/m/model.geo"), "/m/model.tsmesh");
    // Only the last dot counts, so .v2 stays in the name.
    EXPECT_EQ(tsmeshTwin("/m/model.v2.geo"), "/m/model.v2.tsmesh");
    EXPECT_EQ(tsmeshTwin("/m/proj.v2/model"), "/m/proj.v2/model.tsmesh");
    // The trailing dot is replaced, not doubled into "model..tsmesh".
    EXPECT_EQ(tsmeshTwin("model."), "model.tsmesh");
}

TEST(ImportFiles, PlacementPutsTheBottomCentreOnTheTranslationAndActsAboutTheOrigin) {
    const float identity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float bounds[6] = {-1, -2, 0, 3, 2, 4};  // centre (1, 0, 2), min z 0, min y -2
    {
        // Three axis columns, then the translation. The bottom centre is (1, 0, 0), so 10 becomes
        // 9 and the rest stays.
        float p[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
        const float pivot[3] = {0, 0, 0};
        correctPlacement(p, bounds, true, identity9, pivot);
        EXPECT_FLOAT_EQ(p[9], 9);
        EXPECT_FLOAT_EQ(p[10], 20);
        EXPECT_FLOAT_EQ(p[11], 30);
    }
    {
        float p[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
        const float pivot[3] = {0, 0, 0};
        correctPlacement(p, bounds, false, identity9, pivot);  // Y-up: (centre x, min y, centre z)
        EXPECT_FLOAT_EQ(p[9], 9);
        // 20 - (-2) = 22 from the minimum y, and below 30 - 2 = 28 from the centre z.
        EXPECT_FLOAT_EQ(p[10], 22);
        EXPECT_FLOAT_EQ(p[11], 28);
    }
    {
        // A 90-degree turn about z with the pivot at (1, 0, 0): the scene's delta about the
        // pivot adds w - L w = (1, -1, 0); the correction takes exactly that off.
        float p[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
        // Bounds of no size at the origin take nothing off, which leaves the pivot term alone to
        // be tested.
        const float zero[6] = {0, 0, 0, 0, 0, 0};
        const float pivot[3] = {1, 0, 0};
        correctPlacement(p, zero, true, identity9, pivot);
        // The root is not turned, so w = (1, 0, 0); L w is the first column, (0, 1, 0), and 0 -
        // (1, -1, 0) = (-1, 1, 0).
        EXPECT_FLOAT_EQ(p[9], -1);
        EXPECT_FLOAT_EQ(p[10], 1);
        EXPECT_FLOAT_EQ(p[11], 0);
    }
    const float zeros[12] = {};
    // There is no tolerance: a single 1e-30 in the last float already makes the placement count as
    // non-zero.
    const float one[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1e-30f};
    EXPECT_TRUE(isZeroPlacement(zeros));
    EXPECT_FALSE(isZeroPlacement(one));
}

}  // namespace
}  // namespace kestrix
