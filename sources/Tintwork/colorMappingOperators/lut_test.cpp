/*
 * Loads small look-up tables, written as text into an in-memory file system, and compares the
 * colours that come back from map and unmap with values worked out by hand. Before each fixture
 * test the static cache is emptied and a new MemoryVfs is made, so vfs->opened counts from the
 * start of that test and tells a parsed file from one served out of the cache. The last test needs
 * no files: it covers log encoding, equality, default flags and one result text.
 */
#include <gtest/gtest.h>

#include <string>

#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/testdata/lut_test_files.h"
#include "sources/VerrinLib/io/cache_storage.h"

namespace lut_test {

using namespace color_mapping_testing;
using namespace lut_testing;
using Params = Lut::Params;

// The default of load. BuildInverse is part of it, so unless a test passes other flags, its loads
// also meet the inverse point limit and pay for inverse entries in the cache.
const Flags<Params> kAll =
    Flags<Params>(Params::Enabled) | Params::ApplyGamma | Params::BuildInverse | Params::ParallelizeParsing;

// Every cube row scaled: a table that darkens by factor.
std::string scaledCube(int n, float factor) {
    // Needs n of at least 2, because each row divides by n - 1.
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    // Red is the innermost loop, so it changes fastest, matching the grid index r + N g + N^2 b.
    // factor * r is already a float when it is divided, so nothing truncates: n = 3, factor 0.5, r
    // = 1 gives 0.25.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                text += std::to_string(factor * r / (n - 1)) + " " + std::to_string(factor * g / (n - 1)) +
                        " " + std::to_string(factor * b / (n - 1)) + "\n";
    return text;
}

class LutLoading : public StartedLibrary {
protected:
    // The cache is static and outlives a test. Left filled, it could answer a later load of the
    // same path without touching the new vfs.
    void SetUp() override {
        Lut::cache().clear();
        vfs = makeSharedPtr<MemoryVfs>();
    }
    // May be called again on the same lut; several tests rely on that to see a later load replace
    // the earlier state.
    Lut::Result load(Lut& lut, const char* name, float opacity = 1, Flags<Params> flags = kAll,
                     float gamma = 2.2f) {
        return lut.initialize(path(name), opacity, flags, gamma, vfs);
    }
    SharedPtr<MemoryVfs> vfs;
};

TEST_F(LutLoading, ResultsOfLoading) {
    vfs->put("/luts/look.CUBE", identityCube(2));
    vfs->put("/luts/look.3dl", identity3dl(2, 1023));
    vfs->put("/luts/notes.txt", identityCube(2));
    // One row where a size of 2 promises 2^3 = 8.
    vfs->put("/luts/broken.cube", "LUT_3D_SIZE 2\n0 0 0\n");
    vfs->put("/luts/big.cube", identityCube(3));
    struct Row {
        const char* name;
        Lut::Result result;
    };
    const Row rows[] = {
        {"/luts/look.CUBE", Lut::Result::Success},           {"/luts/look.3dl", Lut::Result::Success},
        {"/luts/notes.txt", Lut::Result::UnsupportedFormat}, {"/luts/missing.cube", Lut::Result::ReadError},
        {"/luts/broken.cube", Lut::Result::InvalidFormat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Lut lut;
        EXPECT_EQ(load(lut, row.name), row.result);
        EXPECT_EQ(lut.flags.has(Params::Enabled), row.result == Lut::Result::Success);
    }
    Lut lut;
    // The rows above loaded look.CUBE successfully. Without this clear the cache could serve it
    // and the failing open would never be reached.
    Lut::cache().clear();
    vfs->failOpening = true;
    EXPECT_EQ(load(lut, "/luts/look.CUBE"), Lut::Result::CannotOpen);
    vfs->failOpening = false;
    // The limit is static, so the last line of the test has to put it back for the tests that
    // follow. With a limit of 2, the 3 points per side of big.cube are one too many.
    Lut::setMaxInversePointsForTests(2);
    EXPECT_EQ(load(lut, "/luts/big.cube"), Lut::Result::TooLarge);
    // Without an inverse the table stays.
    EXPECT_EQ(load(lut, "/luts/big.cube", 1, Flags<Params>(Params::Enabled) | Params::ApplyGamma),
              Lut::Result::Success);
    Lut::setMaxInversePointsForTests(Lut::kMaxInversePoints);
}

TEST_F(LutLoading, NotAskedForIsSuccessAndTheIdentity) {
    // A darkening table, so that the identity checks below would fail if it were applied by
    // mistake.
    vfs->put("/a.cube", scaledCube(2, 0.5f));
    Lut lut;
    EXPECT_EQ(load(lut, "/a.cube", 1, Flags<Params>(Params::ApplyGamma)), Lut::Result::Success);
    // Nothing was opened: a missing Enabled flag is acted on before the file is.
    EXPECT_EQ(vfs->opened, 0);
    const Rgb c{0.3f, 0.6f, 0.9f, 0};
    EXPECT_TRUE(same(lut.map(c), c));
    EXPECT_EQ(lut.initialize(Io::Path(), 1, kAll, 2.2f, vfs), Lut::Result::Success);
    EXPECT_TRUE(same(lut.map(c), c));
}

TEST_F(LutLoading, OpacityBlendsAndNegativeChannelsAreLookedUpAsZero) {
    vfs->put("/half.cube", scaledCube(5, 0.5f));
    Lut lut;
    // At opacity 0 even the negative green has to come back bit for bit, in both directions.
    ASSERT_EQ(load(lut, "/half.cube", 0), Lut::Result::Success);
    const Rgb c{0.3f, -0.2f, 0.9f, 0};
    EXPECT_TRUE(same(lut.map(c), c));
    EXPECT_TRUE(same(lut.unmap(c), c));
    ASSERT_EQ(load(lut, "/half.cube", 1, kAll, 2.0f), Lut::Result::Success);
    // Gamma 2 makes the table act on linear values as T(x^(1/2))^2: a half scale gives a quarter.
    EXPECT_TRUE(near(lut.map(Rgb{0.64f, 0.36f, 0.16f, 0}), Rgb{0.16f, 0.09f, 0.04f, 0}, 1e-3f));
    ASSERT_EQ(load(lut, "/half.cube", 0.5f, kAll, 2.0f), Lut::Result::Success);
    // Red goes 0.64, root 0.8, halved 0.4, squared 0.16; blended half and half with the input that
    // is 0.40.
    const Rgb m = lut.map(Rgb{0.64f, -0.2f, 0.16f, 0});
    EXPECT_NEAR(m.x, 0.5f * 0.64f + 0.5f * 0.16f, 1e-3f);
    EXPECT_NEAR(m.y, 0.5f * -0.2f, 1e-6f);  // looked up as 0, blended raw
}

TEST_F(LutLoading, AnIdentityTableMapsAndUnmapsColoursToThemselves) {
    vfs->put("/id.cube", identityCube(17));
    vfs->put("/id1d.cube", identityCube(17, true));
    for (const char* name : {"/id.cube", "/id1d.cube"}) {
        SCOPED_TRACE(name);
        Lut lut;
        ASSERT_EQ(load(lut, name), Lut::Result::Success);
        for (const Rgb c : {Rgb{0.1f, 0.5f, 0.9f, 0}, Rgb{0.8f, 0.2f, 0.02f, 0}}) {
            EXPECT_TRUE(near(lut.map(c), c, 2e-3f));
            // The round trip is held to 2e-2, ten times looser than the forward map, because its
            // error includes that of both directions.
            EXPECT_TRUE(near(lut.unmap(lut.map(c)), c, 2e-2f));
        }
    }
}

TEST_F(LutLoading, UnmapIsTheIdentityOnceTheTableIsOff) {
    vfs->put("/half.cube", scaledCube(5, 0.5f));
    Lut lut;
    ASSERT_EQ(load(lut, "/half.cube"), Lut::Result::Success);
    const Rgb c{0.2f, 0.3f, 0.4f, 0};
    // Shows that the inverse is active first; otherwise the identity checks below would pass
    // without proving anything. The table is then turned off in three ways: a load without
    // Enabled, disable(), and a load that fails.
    EXPECT_FALSE(same(lut.unmap(c), c));
    EXPECT_EQ(load(lut, "/half.cube", 1, Flags<Params>(Params::ApplyGamma) | Params::BuildInverse),
              Lut::Result::Success);
    EXPECT_TRUE(same(lut.map(c), c));
    EXPECT_TRUE(same(lut.unmap(c), c));
    ASSERT_EQ(load(lut, "/half.cube"), Lut::Result::Success);
    lut.disable();
    EXPECT_TRUE(same(lut.unmap(c), c));
    ASSERT_EQ(load(lut, "/missing.cube"), Lut::Result::ReadError);
    EXPECT_TRUE(same(lut.unmap(c), c));
}

TEST_F(LutLoading, TheCacheServesOnlyTheSameFileStateAndPreparation) {
    vfs->put("/look.cube", scaledCube(3, 0.5f));
    Lut first, second;
    ASSERT_EQ(load(first, "/look.cube", 1), Lut::Result::Success);
    EXPECT_EQ(vfs->opened, 1);
    // Another opacity: one parse.
    ASSERT_EQ(load(second, "/look.cube", 0.25f), Lut::Result::Success);
    EXPECT_EQ(vfs->opened, 1);
    EXPECT_EQ(second.opacity, 0.25f);
    EXPECT_EQ(Lut::cache().size(), 1u);
    // 3^3 = 27 table entries and 27 inverse entries of four floats, 16 bytes each: 864.
    EXPECT_EQ(Lut::cache().totalCost(), 16 * (27 + 27));
    // Another gamma is prepared afresh, and both stay.
    Lut gamma1;
    ASSERT_EQ(load(gamma1, "/look.cube", 1, kAll, 1.0f), Lut::Result::Success);
    EXPECT_EQ(vfs->opened, 2);
    // Gamma 1 takes 0.5 to 0.25, while 2.2 gives about 0.11, far outside the tolerance.
    EXPECT_FALSE(near(gamma1.map(Rgb{0.5f, 0.5f, 0.5f, 0}), first.map(Rgb{0.5f, 0.5f, 0.5f, 0}), 1e-3f));
    EXPECT_EQ(gamma1.gamma, 1.0f);
    // Edited in place: same identity, new time stamp, new tables.
    vfs->edit("/look.cube", identityCube(3));
    Lut edited;
    ASSERT_EQ(load(edited, "/look.cube"), Lut::Result::Success);
    EXPECT_EQ(vfs->opened, 3);
    EXPECT_TRUE(near(edited.map(Rgb{0.5f, 0.5f, 0.5f, 0}), Rgb{0.5f, 0.5f, 0.5f, 0}, 1e-3f));
    Lut again;
    // Differs from the previous load in opacity alone, so the edited file is not opened a fourth
    // time.
    ASSERT_EQ(load(again, "/look.cube", 0.5f), Lut::Result::Success);
    EXPECT_EQ(vfs->opened, 3);
}

TEST(LutValues, LogEncodingAndEquality) {
    // Black encodes to 0.0929 rather than 0, and an encoded 1 decodes to about 13.5, so values
    // well above 1 survive the round trip.
    EXPECT_NEAR(Lut::encodeLog(Rgb{0, 0, 0, 0}).x, 0.0929f, 1e-4f);
    EXPECT_NEAR(Lut::encodeLog(Rgb{1, 1, 1, 0}).x, 0.6698f, 1e-4f);
    EXPECT_NEAR(Lut::decodeLog(Rgb{1, 1, 1, 0}).x, 13.5f, 0.1f);
    EXPECT_NEAR(Lut::decodeLog(Lut::encodeLog(Rgb{0.3f, 2.0f, 0, 0})).y, 2.0f, 1e-3f);
    Lut a, b;
    b.gamma = 1.0f;
    b.title = String(u"other");
    // Gamma and title do not count in the comparison; opacity does.
    EXPECT_TRUE(a == b);
    b.opacity = 0.5f;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(Lut().flags.bits(), 28u);
    EXPECT_EQ(kestrix::testing::utf8(lutResultText(Lut::Result::TooLarge)),
              "LUT file is too large, try simplifying it.");
}

}  // namespace lut_test
