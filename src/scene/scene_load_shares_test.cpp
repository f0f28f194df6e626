#include "src/scene/scene_load_shares.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nebx {
namespace {

// A load's reports in their order give one figure that climbs from 0 to the whole: a step's
// count moves it through that step's share, and nothing sends it back.
TEST(SceneLoadShares, ALoadsStepsClimbOnceToTheWhole) {
    struct Report {
        const char* text;
        int current, total;
    };
    const Report load[] = {
        {"Parsing scene \"big.tsscene\" ...", 0, 100},
        {"Parsing scene \"big.tsscene\" ...", 50, 100},
        {"Parsing scene \"big.tsscene\" ...", 100, 100},
        {"Creating plugins ...", 0, 1},
        {"Loaded node 1 of 4 | 1 meshes", 1, 4},
        {"Loaded node 4 of 4 | 4 meshes", 4, 4},
        {"2000000 faces, 1000000 vertices", 2000000, 3000000},
        {"big.tsscene loaded successfully.", 1, 1},
        {"Preparing geometry ...", 0, 0},
        {"Building acceleration structures 0/300", 0, 300},
        {"Building acceleration structures 100/300", 100, 300},
        {"Building acceleration structures 300/300", 300, 300},
        {"Compacting acceleration structures ...", 0, 0},
        {"Preparing lights ...", 0, 0},
        {"Preparing top-level acceleration structure ...", 0, 0},
        {"Building top-level acceleration structure ...", 0, 0},
        {"Uploading materials ...", 0, 0},
        {"Loading textures ...", 0, 0},
        {"Scene ready.", 1, 1},
    };
    SceneLoadShares shares;
    std::vector<int> figures;
    for (const Report& r : load) figures.push_back(shares.tell(r.text, r.current, r.total));
    EXPECT_EQ(figures.front(), 0);
    EXPECT_EQ(figures.back(), kLoadSharesWhole);
    for (size_t i = 1; i < figures.size(); ++i) {
        SCOPED_TRACE(load[i].text);
        EXPECT_GE(figures[i], figures[i - 1]);
    }
    // The parse and the builds, the long steps, move through a share of their own.
    EXPECT_GT(figures[1], figures[0]);
    EXPECT_GT(figures[2], figures[1]);
    EXPECT_GT(figures[10], figures[9]);
    EXPECT_GT(figures[11], figures[10]);
    EXPECT_LT(figures[11], kLoadSharesWhole);

    // A step told again from its start, an unknown text or an error holds the figure.
    const int held = shares.whole();
    for (const Report& r :
         {Report{"Parsing scene \"inner.tsscene\" ...", 0, 100}, Report{"Something else", 5, 10},
          Report{"ERROR: Failed to parse scene \"x\" (see log)", 0, 0}})
        EXPECT_EQ(shares.tell(r.text, r.current, r.total), held) << r.text;
    // The next load starts again from 0.
    shares.restart();
    const int halfParsed = shares.tell("Parsing scene \"next.tsscene\" ...", 50, 100);
    EXPECT_GT(halfParsed, 0);
    EXPECT_LT(halfParsed, held / 2);
}

// Each kind of load shares the bar out by where its time goes: a scene file's parse and nodes,
// an interchange file's read (some half of its load) and the conversion that follows it, then
// the builds; a step of the other kind's holds the figure.
TEST(SceneLoadShares, EachKindOfLoadGivesItsStepsTheirOwnShares) {
    struct Told {
        const char* text;
        int current, total;
        int atLeast, atMost;  // the figure expected
    };
    struct Case {
        const char* what;
        std::vector<Told> load;
    };
    const Case cases[] = {
        {"an OBJ file",
         {{"Reading scene 'big.obj'.", 0, 300000000, 0, 0},
          {"Reading scene 'big.obj'.", 150000000, 300000000, 200, 250},
          {"Reading scene 'big.obj'.", 300000000, 300000000, 400, 500},
          {"Post processing scene 'big.obj'.", 33, 33, 400, 500},
          {"Parsing scene \"big.obj\" ...", 100, 100, 400, 500},
          {"/tmp/big.obj loaded successfully.", 1, 1, 650, 750},
          {"Building acceleration structures 0/1", 0, 1, 750, 800},
          {"Building acceleration structures 1/1", 1, 1, 900, 950},
          {"Scene ready.", 1, 1, 1000, 1000}}},
        {"a tsscene",
         {{"Parsing scene \"big.tsscene\" ...", 100, 100, 150, 200},
          {"Reading scene 'inner.obj'.", 1, 1, 150, 200},
          {"Loaded node 1 of 1 | 1 meshes", 1, 1, 450, 500},
          {"big.tsscene loaded successfully.", 1, 1, 500, 550},
          {"Building acceleration structures 0/1", 0, 1, 500, 550},
          {"Building acceleration structures 1/1", 1, 1, 800, 900},
          {"Scene ready.", 1, 1, 1000, 1000}}},
    };
    SceneLoadShares shares;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shares.restart();
        for (const Told& t : c.load) {
            const int at = shares.tell(t.text, t.current, t.total);
            EXPECT_GE(at, t.atLeast) << t.text;
            EXPECT_LE(at, t.atMost) << t.text;
        }
    }
}

}  // namespace
}  // namespace nebx
