/*
 * Each hair test writes a small archive, opens its curves as an AlembicHair voxel, builds a frame
 * and compares the channels by id. The shared geometry is five vertices in two strands, so
 * per-strand and per-vertex data have different lengths and cannot be confused. File settings such
 * as hair width, velocity scale or bounds flags are made through a callback given to the opened
 * file. The last test needs no archive: it throws by hand to check which of ChannelList and
 * LooseChannels frees a channel.
 */
#include "sdkutils/alembic/alembic_hair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "sdkutils/alembic/alembic_fixture_test.h"
#include "sdkutils/alembic/alembic_hair_scans.h"
#include "sdkutils/alembic/alembic_mesh_file.h"

using namespace kxabc;
using TsUtils::CharString;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;

namespace {

// Two strands over five vertices: (0,0,0)-(0,1,0) and (1,0,0)-(1,1,0)-(1,2,0).
const std::vector<float> kStrands = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 2, 0};

// extra runs after the positions and counts are written and may be null; it adds what a test needs
// on top of the basic strands.
std::string curvesArchive(const std::string& name, const std::function<void(OGeomObject&)>& extra) {
    return writeArchive(name, [&](OArchive& archive) {
        OGeomObject curves(archive.getTop(), "hair", kCurvesSchema);
        curves.addPositions(kStrands);
        curves.addInts("nVertices", {2, 3});
        if (extra) extra(curves);
    });
}

using OpenedHair = OpenedVoxel<AlembicHair>;

// The length of v is not compared with the vertex count, which lets a test write an array that
// does not fit.
void addFloatParam(OCompoundProperty parent, const std::string& name, const std::vector<float>& v) {
    addGeomParam(parent, name, DataType(kFloat32POD, 1), "", kVertexScope).addSample(v.data(), v.size());
}

}  // namespace

TEST(AlembicHair, BuildsStrandsAndChannels) {
    const std::string path = curvesArchive("hair_basic.abc", nullptr);
    OpenedHair o(path);
    ASSERT_TRUE(o.voxel);
    EXPECT_EQ(o.voxel->getFlags(0), 4u);
    EXPECT_EQ(o.voxel->getNumPrimitives(0.0), 2u);
    // The caller index 3 differs from the voxel's place in the file, so the checks on voxelIndex
    // and channel 50 show that the argument is passed through. The interval is not zero, so the
    // missing channel 17 is due to the static curves.
    Built b(o.voxel->getMeshVoxel(3, 0.0, 0.5f));
    ASSERT_TRUE(b.voxel);
    EXPECT_EQ(b.voxel->voxelIndex, 3);
    // In rising order because finishVoxel sorts the channels; 47 and 50 come from
    // addVoxelChannels.
    EXPECT_EQ(b.ids(), (std::vector<int>{14, 15, 16, 20, 21, 47, 50}));
    EXPECT_EQ(floats(b[14], 3), kStrands);
    EXPECT_EQ(b[14]->dependentId, 15);
    ASSERT_EQ(b[15]->elementCount, 2);
    EXPECT_EQ(b[15]->as<int32_t>()[1], 3);
    // The owned bit is masked out, since it tells who frees the data and not how the data is laid
    // out.
    EXPECT_EQ(b[15]->flags & ~uint32_t(TsUtils::kChanFlagOwned), uint32_t(TsUtils::kChanFlagStrandCounts));
    EXPECT_EQ(*b[50]->as<int32_t>(), 3);
    EXPECT_EQ(*b[20]->as<int32_t>(), o.voxel->objectId);
    EXPECT_EQ(b[21]->elementCount, 2);
    EXPECT_EQ(o.voxel->strandCount, 2);
    // Without a radius parameter every vertex gets the hair width.
    EXPECT_EQ(floats(b[16], 1), std::vector<float>(5, 1.0f));
    // Static curves have no displacement.
    EXPECT_EQ(b[17], nullptr);
}

TEST(AlembicHair, RadiusSources) {
    struct Case {
        const char* name;
        bool own;  // in the schema's compound rather than the arbitrary parameters
        float width;
        std::vector<float> expected;
    };
    // Five different values, so a radius given to the wrong vertex would show.
    const std::vector<float> values = {2, 4, 6, 8, 10};
    // For the first vertex: width gives 2 x 1 x 0.5 = 1, ".radius" gives 2 x 2 = 4, and pscale
    // gives 2 x 1 x 0.5 = 1. The name "other" is not a radius source, so the width of 0.5 itself
    // is used.
    const Case cases[] = {
        {"width", true, 1.0f, {1, 2, 3, 4, 5}},        // diameters
        {".radius", false, 2.0f, {4, 8, 12, 16, 20}},  // radii, times the width
        {"pscale", false, 1.0f, {1, 2, 3, 4, 5}},      // halved for hair
        {"other", false, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = curvesArchive(
            std::string("hair_radius") + c.name + ".abc",
            [&](OGeomObject& g) { addFloatParam(c.own ? g.geom() : g.arbGeomParams(), c.name, values); });
        OpenedHair o(path, [&](AlembicMeshFile& f) { f.setHairWidth(c.width); });
        ASSERT_TRUE(o.voxel);
        Built b(o.voxel->getMeshVoxel(0, 0.0, 0.0f));
        ASSERT_TRUE(b.voxel);
        EXPECT_EQ(floats(b[16], 1), c.expected);
    }
    // A radius array of another count falls back to the width.
    const std::string path = curvesArchive("hair_radius_short.abc", [&](OGeomObject& g) {
        // Two values for five vertices: readPointRadii refuses the count, although the parameter
        // itself is usable.
        addFloatParam(g.geom(), "width", {1, 2});
    });
    OpenedHair o(path);
    Built b(o.voxel->getMeshVoxel(0, 0.0, 0.0f));
    EXPECT_EQ(floats(b[16], 1), std::vector<float>(5, 1.0f));
}

TEST(AlembicHair, StrandCountsAreChecked) {
    struct Case {
        std::vector<int32_t> counts;
        bool builds;
    };
    // Counts may use fewer than the five vertices, as {2, 2} does, but not more: {2, 4} would need
    // six. {3, -1, 3} adds up to exactly five and {-1, 3} to two, so a check of the sum alone
    // would let both through; each count has to be tested.
    const Case cases[] = {{{2, 3}, true}, {{2, 2}, true},   {{2, 4}, false},
                          {{}, false},    {{-1, 3}, false}, {{3, -1, 3}, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string path = writeArchive("hair_counts" + std::to_string(n++) + ".abc", [&](OArchive& a) {
            OGeomObject curves(a.getTop(), "hair", kCurvesSchema);
            curves.addPositions(kStrands);
            curves.addInts("nVertices", c.counts);
        });
        OpenedHair o(path);
        // Bad counts do not stop the voxel from opening; they show only when a frame is built.
        ASSERT_TRUE(o.voxel);
        Built b(o.voxel->getMeshVoxel(0, 0.0, 0.0f));
        EXPECT_EQ(b.voxel != nullptr, c.builds);
        if (b.voxel) {
            EXPECT_EQ(b[15]->elementCount, int32_t(c.counts.size()));
        }
    }
}

TEST(AlembicHair, VelocitiesFromPositionsAndProperty) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        // Two samples of moving positions (homogeneous): the difference over the interval;
        // a vertex that becomes NaN moves by (0, 0, 0).
        const std::string path = writeArchive("hair_moving.abc", [&](OArchive& a) {
            OGeomObject curves(a.getTop(), "hair", kCurvesSchema);
            curves.addPositions(kStrands);
            std::vector<float> next = kStrands;
            // Every third float is an x, so each vertex moves by 2 along x and nowhere else.
            for (size_t i = 0; i < next.size(); i += 3) next[i] += 2.0f;
            // The y of vertex 1. Its x still moves by 2, so the zero expected in v[3] shows that
            // the whole vector is cleared and not just the bad component.
            next[4] = nan;
            curves.addPositions(next);
            // Equal counts in both samples keep the topology the same, which is what allows
            // interpolation here.
            curves.addInts("nVertices", {2, 3});
            curves.addInts("nVertices", {2, 3});
        });
        OpenedHair o(path, [](AlembicMeshFile& f) { f.setParams({.version = 261, .velocityScale = 0.5f}); });
        ASSERT_TRUE(o.voxel);
        EXPECT_TRUE(o.voxel->interpolates());
        // From time 0 an interval of 1 reaches the second sample, so the full step of 2 is
        // measured before the velocity scale.
        Built b(o.voxel->getMeshVoxel(0, 0.0, 1.0f));
        ASSERT_TRUE(b[17]);
        const std::vector<float> v = floats(b[17], 3);
        EXPECT_FLOAT_EQ(v[0], 1.0f);  // 2 x 0.5
        EXPECT_EQ(v[3], 0.0f);
        EXPECT_EQ(v[4], 0.0f);
        EXPECT_FLOAT_EQ(v[12], 1.0f);
        // Between the samples the positions are blended, not moved.
        Built half(o.voxel->getMeshVoxel(0, 0.5, 0.5f));
        // Vertex 0 goes from x = 0 to x = 2, so halfway it is at 1; the velocity scale of 0.5 has
        // no part in this.
        EXPECT_FLOAT_EQ(floats(half[14], 3)[0], 1.0f);
    }
    {
        // Changing strand counts: one sample is read and moved along its velocities.
        const std::string path = writeArchive("hair_heterogeneous.abc", [&](OArchive& a) {
            OGeomObject curves(a.getTop(), "hair", kCurvesSchema);
            curves.addPositions(kStrands);
            // The same positions again: a step between the samples would be zero, so the
            // displacement of 2 expected below can only come from the velocities.
            curves.addPositions(kStrands);
            curves.addInts("nVertices", {2, 3});
            // One strand of five instead of two and three: the vertex count stays the same, yet
            // the samples cannot be blended as strands.
            curves.addInts("nVertices", {5});
            std::vector<float> v(15, 0.0f);
            v[0] = 4.0f;
            v[3] = inf;
            curves.addVelocities(v);
            curves.addVelocities(v);
        });
        OpenedHair o(path);
        ASSERT_TRUE(o.voxel);
        EXPECT_FALSE(o.voxel->interpolates());
        ASSERT_GE(o.file.channels.find("velocity"), 0);
        // The sample used lies at time 1, which is 0.75 after the requested time. Vertex 0 has a
        // displacement of 4 x 0.5 = 2 over the interval, so it is moved by 2 x (-0.75 / 0.5) = -3
        // from x = 0.
        Built b(o.voxel->getMeshVoxel(0, 0.25, 0.5f));
        ASSERT_TRUE(b[17]);
        const std::vector<float> v = floats(b[17], 3);
        EXPECT_FLOAT_EQ(v[0], 2.0f);  // 4 x the interval
        EXPECT_EQ(v[3], 0.0f);        // not finite
        // The later sample is read (one strand) and moved back by velocity x (-0.75 / 0.5).
        EXPECT_FLOAT_EQ(floats(b[14], 3)[0], -3.0f);
        // One strand is the second sample's count; the first would give two.
        EXPECT_EQ(b[15]->elementCount, 1);
        // The velocity map channel holds a copy of channel 17's data.
        const MeshChannel* map = b[1000 + o.file.channels.find("velocity")];
        ASSERT_TRUE(map);
        EXPECT_NE(map->data, b[17]->data);
        EXPECT_NE(map->flags & TsUtils::kChanFlagOwned, 0u);
        EXPECT_EQ(floats(map, 3), floats(b[17], 3));
    }
}

TEST(AlembicHair, TextureCoordinatesPerStrandAndPerVertex) {
    const std::string path = curvesArchive("hair_uv.abc", [](OGeomObject& g) {
        const float perStrand[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        // Two values for two strands. They have to be spread over the vertices, because the
        // channel is read per vertex.
        addGeomParam(g.geom(), "uvB", DataType(kFloat32POD, 2), "vector", kUniformScope)
            .addSample(perStrand, 2);
        std::vector<float> perVertex;
        for (int i = 0; i < 5; ++i) perVertex.insert(perVertex.end(), {float(i), float(10 * i)});
        addGeomParam(g.geom(), "uv", DataType(kFloat32POD, 2), "vector", kVertexScope)
            .addSample(perVertex.data(), 5);
        const float wrong[6] = {1, 1, 2, 2, 3, 3};  // three values fit neither form
        addGeomParam(g.arbGeomParams(), "st", DataType(kFloat32POD, 2), "vector", kVertexScope)
            .addSample(wrong, 3);
    });
    OpenedHair o(path);
    ASSERT_TRUE(o.voxel);
    ASSERT_EQ(o.voxel->uvNames.count(), 3);
    // "uv" comes first although "uvB" was written before it, and the parameter from the arbitrary
    // ones comes last. A name's place here is also its channel's distance from 1000.
    EXPECT_EQ(o.voxel->uvNames[0].view(), "uv");
    EXPECT_EQ(o.voxel->uvNames[1].view(), "uvB");
    EXPECT_EQ(o.voxel->uvNames[2].view(), "st");
    Built b(o.voxel->getMeshVoxel(0, 0.0, 0.0f));
    const std::vector<float> uv = floats(b[1000], 3);
    // Five vertices with three floats each: the file gives two components and the third is filled
    // with 0, as uv[8] shows for vertex 2.
    ASSERT_EQ(uv.size(), 15u);
    EXPECT_EQ(uv[6], 2.0f);
    EXPECT_EQ(uv[7], 20.0f);
    EXPECT_EQ(uv[8], 0.0f);
    const std::vector<float> uvB = floats(b[1001], 3);
    ASSERT_EQ(uvB.size(), 15u);
    // Strand 0 covers vertices 0 and 1, strand 1 covers vertices 2 to 4. Vertex 1 therefore starts
    // at float 3 and vertex 4 at float 12.
    EXPECT_FLOAT_EQ(uvB[3], 0.1f);   // vertex 1, strand 0
    EXPECT_FLOAT_EQ(uvB[12], 0.3f);  // vertex 4, strand 1
    EXPECT_FLOAT_EQ(uvB[13], 0.4f);
    EXPECT_EQ(b[1001]->dependentId, 15);
    // "st" keeps its name and number although its data does not fit; only the channel is left out.
    EXPECT_EQ(b[1002], nullptr);
}

TEST(AlembicHair, MaterialPathIndicesPerStrand) {
    struct Case {
        std::vector<uint32_t> indices;  // empty: not indexed
        std::vector<int32_t> expected;
    };
    // Three strands; a short index array leaves the strands past it at index 0.
    const Case cases[] = {{{}, {0, 1, 2}}, {{1, 0, 1}, {1, 0, 1}}, {{1}, {1, 0, 0}}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string path = writeArchive("hair_paths" + std::to_string(n++) + ".abc", [&](OArchive& a) {
            OGeomObject curves(a.getTop(), "hair", kCurvesSchema);
            curves.addPositions(kStrands);
            // The five vertices are split into three strands here, so there is one strand for each
            // path.
            curves.addInts("nVertices", {2, 2, 1});
            OArrayProperty indices;
            // The index array is requested only for the indexed cases; with a null pointer the
            // parameter holds plain values, and strand i takes path i.
            OArrayProperty values =
                addGeomParam(curves.arbGeomParams(), "shop_materialpath", DataType(kStringPOD, 1), "",
                             kUniformScope, 0, c.indices.empty() ? nullptr : &indices);
            values.addStrings({"/mat/a", "/mat/b", "/mat/c"});
            if (!c.indices.empty()) indices.addSample(c.indices.data(), c.indices.size());
        });
        OpenedHair o(path);
        ASSERT_TRUE(o.voxel);
        // The names are listed as stored, however many of them the indices use: {1} refers to one
        // path directly, yet all three stay.
        ASSERT_EQ(o.voxel->materialNames.count(), 3);
        EXPECT_EQ(o.voxel->materialNames.data()[1].view(), "/mat/b");
        Built b(o.voxel->getMeshVoxel(0, 0.0, 0.0f));
        ASSERT_TRUE(b[53]);
        const int32_t* at = b[53]->as<int32_t>();
        EXPECT_EQ(std::vector<int32_t>(at, at + b[53]->elementCount), c.expected);
    }
}

TEST(AlembicHair, StoredAndComputedBoxes) {
    const std::string path = curvesArchive("hair_box.abc", [](OGeomObject& g) {
        // The largest width is on the last vertex alone, so a computed box shows whether the
        // maximum over all vertices was taken.
        addFloatParam(g.geom(), "width", {2, 2, 2, 2, 4});
    });
    {
        // Stored self bounds with the width at 1.
        OpenedHair o(path);
        // The radii are usable and the width is 1, so the stored box is taken as it is: its top
        // stays at y = 2, with no radius added.
        const TsUtils::MeshBox box = o.voxel->getBBox(0.0, 0.0f);
        EXPECT_EQ(box.min[0], 0.0f);
        EXPECT_EQ(box.max[1], 2.0f);
    }
    {
        // A width of 2 computes the box: positions widened by the largest radius (4 x 2 / 2).
        OpenedHair o(path, [](AlembicMeshFile& f) { f.setHairWidth(2.0f); });
        const TsUtils::MeshBox box = o.voxel->getBBox(0.0, 0.0f);
        // The strands span 0 to 1 in x, 0 to 2 in y and lie at z = 0; a radius of 4 takes these to
        // -4, 6 and 4.
        EXPECT_EQ(box.min[0], -4.0f);
        EXPECT_EQ(box.max[1], 6.0f);
        EXPECT_EQ(box.max[2], 4.0f);
    }
    {
        // Padded by 5% of the extent at both ends.
        OpenedHair o(path, [](AlembicMeshFile& f) { f.hairPadBounds = 1; });
        const TsUtils::MeshBox box = o.voxel->getBBox(0.0, 0.0f);
        // The extent is 1 in x and 2 in y, so the padding is 0.05 and 0.1.
        EXPECT_FLOAT_EQ(box.min[0], -0.05f);
        EXPECT_FLOAT_EQ(box.max[1], 2.1f);
    }
    {
        // Computed on demand even with the width at 1.
        OpenedHair o(path, [](AlembicMeshFile& f) { f.setBoundsFlags(1); });
        // The largest radius is 4 / 2 = 2, added to the strand at x = 1.
        EXPECT_EQ(o.voxel->getBBox(0.0, 0.0f).max[0], 3.0f);
    }
}

TEST(AlembicHair, PreviewBuildAndRepeatedHair) {
    const std::string path = writeArchive("hair_twice.abc", [](OArchive& a) {
        // Two objects with identical curves, so that with instancing on the second becomes a
        // repeat of the first.
        for (const char* name : {"a", "b"}) {
            OGeomObject curves(a.getTop(), name, kCurvesSchema);
            curves.addPositions(kStrands);
            curves.addInts("nVertices", {2, 3});
        }
    });
    OpenedHair o(path, [](AlembicMeshFile& f) { f.setParams({.version = 260, .instancing = 1}); });
    ASSERT_GE(o.file.getNumVoxels(), 3);
    AlembicVoxel* master = o.file.voxels[0];
    AlembicVoxel* copy = o.file.voxels[1];
    ASSERT_EQ(copy->masterIndex, 0);
    {
        Built b(copy->getMeshVoxel(1, 0.0, 0.0f));
        // A repeat carries no strands of its own: beside the transforms and the caller's index it
        // has the master's index (48) and the id offset (58).
        EXPECT_EQ(b.ids(), (std::vector<int>{47, 48, 50, 58}));
        EXPECT_EQ(*b[48]->as<int32_t>(), 0);
        EXPECT_EQ(*b[58]->as<int32_t>(), 0);
    }
    // Set after the copy's frame, so the ids checked above are those of an ordinary build.
    o.file.previewBuild = 1;
    master->previewRecord = 4;
    Built b(master->getMeshVoxel(0, 0.0, 0.0f));
    // The preview frame keeps positions and strand counts but has no radii (16) and neither 20 nor
    // 21. Channel 52 appears because the record was set before the build.
    EXPECT_EQ(b.ids(), (std::vector<int>{14, 15, 47, 49, 50, 52}));
    // The master lists its repeats by voxel index, here the copy at 1.
    EXPECT_EQ(*b[49]->as<int32_t>(), 1);
    EXPECT_EQ(*b[52]->as<int32_t>(), 4);
}

TEST(AlembicScansChannels, ABuildThatThrowsFreesItsChannelsOnceAndOnlyThen) {
    // The list holds one channel; of the loose ones, one aliases it (added, then filled) and
    // one was never added. A throw frees the one never added and leaves the alias to the
    // list, which frees it as it goes: freed twice, glibc would stop the test.
    MeshChannel kept, alias, alone;
    ASSERT_TRUE(
        MeshVoxel::initChannel(kept, 4, 8, TsUtils::kChanHairRadii, 0, TsUtils::kChanFlagPerVertex, true));
    ASSERT_TRUE(
        MeshVoxel::initChannel(alone, 4, 8, TsUtils::kChanHairIdBase, 0, TsUtils::kChanFlagPerStrand, true));
    // Copies the descriptor, not the data, so both now point to the same block.
    alias = kept;
    try {
        AlembicScans::ChannelList list(4);
        list.add(kept);
        // Declared after the list, so it is destroyed first and can still find the alias's data
        // there.
        const AlembicScans::LooseChannels loose(list, {&alias, &alone});
        throw std::runtime_error("a sample that cannot be read");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(alone.data, nullptr);
    // The pointer is stale by now and is only compared with null, never followed.
    EXPECT_NE(alias.data, nullptr);  // freed by the list, never by the guard

    // Without a throw the guard frees nothing: the build hands its channels on itself.
    MeshChannel own;
    ASSERT_TRUE(
        MeshVoxel::initChannel(own, 4, 8, TsUtils::kChanHairIdBase, 0, TsUtils::kChanFlagPerStrand, true));
    {
        AlembicScans::ChannelList list(4);
        // The list is empty, so own would count as unlisted; only the absence of a new exception
        // keeps the guard from freeing it.
        const AlembicScans::LooseChannels loose(list, {&own});
    }
    EXPECT_NE(own.data, nullptr);
    // No list took this channel, so the test has to free it itself.
    MeshVoxel::dropData(own);
}
