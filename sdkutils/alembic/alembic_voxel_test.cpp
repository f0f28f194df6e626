/*
 * Checks the shared voxel code against small archives written on the spot and read back. A minimal
 * concrete voxel supplies the kind bit, a name and a counting box, which makes cache hits visible.
 * The channel tests follow the order real use needs: fill the name lists, register the names with
 * the file, then read. The transform tests cover the blending rule alone first, then a three-level
 * chain in which the middle link cuts off the outer one.
 */
#include "sdkutils/alembic/alembic_voxel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "sdkutils/alembic/alembic_fixture_test.h"

using namespace kxabc;
using TsUtils::CharString;
using TsUtils::MeshChannel;

namespace {

// A voxel of one kind whose box counts its computations.
class TestVoxel : public AlembicVoxel {
public:
    TestVoxel(AlembicFileSettings* file, uint32_t kind, const char* fullName = "")
        : AlembicVoxel(file), m_kind(kind), m_fullName(fullName) {}
    // The kind is kept apart from flags and merged on request, so a test picks the count rule
    // through the constructor: 1 for a mesh, 4 for hair, 0x10 for particles.
    uint32_t getFlags(int32_t) override { return flags | m_kind; }
    TsUtils::MeshBox getBBox(double time, float interval) override {
        // Looks in the cache before computing, and copies the box out.
        if (const TsUtils::MeshBox* box = findBox(time, interval)) return *box;
        TsUtils::MeshBox box;
        // The running number becomes the box's content, so the value returned tells which
        // computation produced it.
        box.min[0] = float(++computed);
        insertBox(time, interval, box);
        return box;
    }
    TsUtils::MeshVoxel* getMeshVoxel(int32_t, double, float) override { return nullptr; }
    CharString getFullName() override { return m_fullName; }
    int computed = 0;

private:
    uint32_t m_kind;
    CharString m_fullName;
};

// Order matters: a name's place in its table decides its channel index and its group.
void setNames(TsUtils::Table<CharString>& table, std::initializer_list<const char*> names) {
    for (const char* n : names) table.add(CharString(n));
}

TEST(AlembicVoxel, MapChannelNamesGroupScalarsByThree) {
    AlembicFileSettings file;
    TestVoxel mode0(&file, 1);
    setNames(mode0.vectorChannelNames, {"col"});
    setNames(mode0.scalarChannelNames, {"a", "b", "c", "d"});
    // One vector, one full group and one group with a single member: 1 + 1 + 1.
    ASSERT_EQ(mode0.getNumMapChannels(), 3);
    EXPECT_EQ(mode0.getMapChannelName(0).view(), "col");
    EXPECT_EQ(mode0.getMapChannelName(1).view(), "r_a; g_b; b_c; ");
    EXPECT_EQ(mode0.getMapChannelName(2).view(), "r_d; ");
    // Past the end the pointer is null, which is what readMapChannel tests; an empty string would
    // not be the same.
    EXPECT_EQ(mode0.getMapChannelName(3).ptr(), nullptr);

    // Set before the second voxel is built, because a voxel copies the mode at construction.
    file.alembicMode = 1;
    TestVoxel mode1(&file, 1);
    setNames(mode1.scalarChannelNames, {"a", "b", "c", "d"});
    ASSERT_EQ(mode1.getNumMapChannels(), 4);
    EXPECT_EQ(mode1.getMapChannelName(3).view(), "d");
    EXPECT_EQ(mode1.getMapChannelName(4).ptr(), nullptr);
}

// Parameters of five points: "col" rgba C4f, "ext4" float with extent 4 (two groups), "a" to
// "d" floats (d of three values), "v" V3f.
class MapChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = writeArchive("map_channels.abc", [&](OArchive& archive) {
            OCompoundProperty p = archive.getTop().getProperties();
            // Five colours of four floats. The first has four different parts, so a wrong
            // component or a wrong stride would show.
            const std::vector<float> col = {0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 1, 1, 0, 0,
                                            0,    0,    0,    0,    0, 0, 0, 0, 0, 0};
            addGeomParam(p, "col", DataType(kFloat32POD, 4), "rgba", kVertexScope).addSample(col.data(), 5);
            const std::vector<float> ext = {1, 2, 3, 4, 5, 6, 7, 8};
            MetaData extent;
            // The element type is a single float; the grouping by 4 comes from this metadata
            // alone.
            extent.set("arrayExtent", "4");
            addGeomParam(p, "ext4", DataType(kFloat32POD, 1), "", kVertexScope, 0, nullptr, extent)
                .addSample(ext.data(), 8);
            const std::vector<float> five = {1, 2, 3, 4, 5};
            for (const char* n : {"a", "b", "c"})
                addGeomParam(p, n, DataType(kFloat32POD, 1), "", kVertexScope).addSample(five.data(), 5);
            // Shorter than the others, for the tests that need a count that does not fit.
            addGeomParam(p, "d", DataType(kFloat32POD, 1), "", kVertexScope).addSample(five.data(), 3);
        });
        m_archive = openArchive(path);
        m_params = m_archive.getTop().getProperties();
    }
    // Registers the voxel's channel names the way the file does.
    void registerNames(AlembicFileSettings& file, AlembicVoxel& voxel) {
        // Numbers follow channel order, starting at uvChannelCount. The voxel's name tables must
        // be filled before this call.
        for (int32_t i = 0; i < voxel.getNumMapChannels(); ++i)
            file.channels.registerName(voxel.getMapChannelName(i), file.uvChannelCount);
    }
    IArchive m_archive;
    ICompoundProperty m_params;
};

TEST_F(MapChannelTest, VectorColourAndExtentChannels) {
    AlembicFileSettings file;
    // With two numbers taken by UV channels, "col" gets 2 and "ext4" gets 3, hence the ids 1002
    // and 1003.
    file.uvChannelCount = 2;
    TestVoxel voxel(&file, 1);
    setNames(voxel.vectorChannelNames, {"col", "ext4"});
    registerNames(file, voxel);

    MeshChannel c;
    ASSERT_TRUE(voxel.readMapChannel(c, m_params, 0.0, 0, nullptr, nullptr));
    EXPECT_EQ(c.id, 1002);
    // The colour has four parts in the archive, yet the channel holds three floats per element.
    EXPECT_EQ(c.elementSize, 12);
    EXPECT_EQ(c.elementCount, 5);
    EXPECT_TRUE(c.flags & TsUtils::kChanFlagColours);
    EXPECT_FLOAT_EQ(c.as<float>()[2], 0.3f);
    // The data is released before c is used for the next read.
    TsUtils::MeshVoxel::dropData(c);

    ASSERT_TRUE(voxel.readMapChannel(c, m_params, 0.0, 1, nullptr, nullptr));
    EXPECT_EQ(c.id, 1003);
    // Eight floats in groups of 4 make two elements, and the fourth of each, 4 and 8, is dropped.
    EXPECT_EQ(c.elementCount, 2);
    const float* v = c.as<float>();
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{1, 2, 3, 5, 6, 7}));
    EXPECT_FALSE(c.flags & TsUtils::kChanFlagColours);
    TsUtils::MeshVoxel::dropData(c);
}

TEST_F(MapChannelTest, GroupedAndGreyScalarChannels) {
    AlembicFileSettings file;
    TestVoxel grouped(&file, 1);
    setNames(grouped.scalarChannelNames, {"a", "b", "c", "d"});
    registerNames(file, grouped);
    MeshChannel c;
    // Channel 1 is the second group, which holds just "d". Its three values fill the first
    // component and the other two stay 0.
    ASSERT_TRUE(grouped.readMapChannel(c, m_params, 0.0, 1, nullptr, nullptr));
    ASSERT_EQ(c.elementCount, 3);
    const float* v = c.as<float>();
    EXPECT_EQ(std::vector<float>(v, v + 9), (std::vector<float>{1, 0, 0, 2, 0, 0, 3, 0, 0}));
    TsUtils::MeshVoxel::dropData(c);

    // A new voxel is needed for the mode to take effect. The plain names are registered after the
    // group names already in the file, so the id is looked up below instead of written as a
    // constant.
    file.alembicMode = 1;
    TestVoxel grey(&file, 1);
    setNames(grey.scalarChannelNames, {"a", "b", "c", "d"});
    registerNames(file, grey);
    ASSERT_TRUE(grey.readMapChannel(c, m_params, 0.0, 3, nullptr, nullptr));
    ASSERT_EQ(c.elementCount, 3);
    EXPECT_EQ(c.id, 1000 + file.channels.find("d"));
    v = c.as<float>();
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{1, 1, 1, 2, 2, 2}));
    TsUtils::MeshVoxel::dropData(c);
}

TEST_F(MapChannelTest, CountRulesAndUnknownNames) {
    AlembicFileSettings file;
    TestVoxel hair(&file, 4);
    setNames(hair.scalarChannelNames, {"d"});
    // Vectors come first in channel order although they are set second: 0 is "col", 1 "velocity",
    // 2 the group with "d".
    setNames(hair.vectorChannelNames, {"col", "velocity"});
    hair.velocityChannel = 1;
    registerNames(file, hair);
    MeshChannel c;
    // An impossible count as a marker: if it survives, the failed reads did not write to the
    // target.
    c.elementCount = -7;
    hair.pointCount = 5;
    EXPECT_FALSE(hair.readMapChannel(c, m_params, 0.0, 2, nullptr, nullptr));  // d has 3 values
    EXPECT_FALSE(hair.readMapChannel(c, m_params, 0.0, 1, nullptr, nullptr));  // the kind's own
    EXPECT_EQ(c.elementCount, -7);
    ASSERT_TRUE(hair.readMapChannel(c, m_params, 0.0, 0, nullptr, nullptr));
    EXPECT_EQ(c.flags & 0x1, 0x1u);
    TsUtils::MeshVoxel::dropData(c);
    // The same channel that failed with 5 points succeeds once the point count equals its 3
    // values.
    hair.pointCount = 3;
    ASSERT_TRUE(hair.readMapChannel(c, m_params, 0.0, 2, nullptr, nullptr));
    TsUtils::MeshVoxel::dropData(c);

    // No registration here: "col" already has its number in this file from the hair voxel.
    TestVoxel particles(&file, 0x10);
    setNames(particles.vectorChannelNames, {"col"});
    particles.pointCount = 5;
    ASSERT_TRUE(particles.readMapChannel(c, m_params, 0.0, 0, nullptr, nullptr));
    EXPECT_TRUE(c.flags & TsUtils::kChanFlagPerParticle);
    TsUtils::MeshVoxel::dropData(c);

    TestVoxel unregistered(&file, 1);
    setNames(unregistered.vectorChannelNames, {"v"});
    // Fails at the number lookup, as "v" was never registered.
    EXPECT_FALSE(unregistered.readMapChannel(c, m_params, 0.0, 0, nullptr, nullptr));
    EXPECT_FALSE(unregistered.readMapChannel(c, ICompoundProperty(), 0.0, 0, nullptr, nullptr));
}

// Values go to channels 0, 1, 2 and so on; how many are needed depends on the type.
XformOp op(XformOperationType type, std::initializer_list<double> values, uint8_t hint = 0) {
    XformOp o(type, hint);
    size_t i = 0;
    for (double v : values) o.setChannelValue(i++, v);
    return o;
}
XformSample sample(std::initializer_list<XformOp> ops, bool inherits = true) {
    XformSample s;
    for (const XformOp& o : ops) s.addOp(o);
    s.setInheritsXforms(inherits);
    return s;
}
XformOp matrixOp(double angleDegrees, double tx) {
    // The axes lie in rows of four and the translation in the last row, so tx is channel 12, where
    // matrixOpsAgree looks for it.
    const double a = angleDegrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    return op(kMatrixOperation, {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, tx, 0, 0, 1});
}

TEST(AlembicVoxel, CanInterpolateXformOps) {
    const XformOp t1 = op(kTranslateOperation, {1, 0, 0}), t2 = op(kTranslateOperation, {2, 0, 0});
    const XformOp r1 = op(kRotateZOperation, {10}), r2 = op(kRotateZOperation, {50});
    const XformOp s1 = op(kScaleOperation, {1, 1, 1}), s2 = op(kScaleOperation, {2, 2, 2});
    struct Case {
        XformSample a, b;
        bool expected;
    };
    // Beyond equal types and counts, the rows probe order and the matrix rule. A matrix may turn
    // from 30 to 60 degrees or move by 5, but not both. It may come after a translation, but not
    // before one and not after a rotation.
    const Case cases[] = {
        {sample({t1, r1, s1}), sample({t2, r2, s2}), true},
        {sample({s1, r1}), sample({s2, r2}), false},
        {sample({t1}), sample({r1}), false},
        {sample({t1}), sample({t1, r1}), false},
        {sample({op(kTranslateOperation, {1, 0, 0}, 1)}), sample({t2}), false},
        {sample({matrixOp(30, 0)}), sample({matrixOp(30, 5)}), true},
        {sample({matrixOp(30, 0)}), sample({matrixOp(60, 0)}), true},
        {sample({matrixOp(30, 0)}), sample({matrixOp(60, 5)}), false},
        {sample({t1, matrixOp(30, 0)}), sample({t2, matrixOp(30, 5)}), true},
        {sample({matrixOp(30, 0), t1}), sample({matrixOp(30, 0), t2}), false},
        {sample({r1, matrixOp(30, 0)}), sample({r2, matrixOp(30, 0)}), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(canInterpolateXformOps(cases[i].a, cases[i].b), cases[i].expected);
    }
}

// /outer (translate 100 in y, not animated) / mid (does not inherit: translate (1,0,0) at 0 s,
// rotated 90 degrees about z and translated (3,0,0) at 1 s) / inner (scale 2).
class WorldTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = writeArchive("world_transform.abc", [&](OArchive& archive) {
            // One sample per second from 0, so time 0.5 lies halfway between the two samples of
            // mid.
            const uint32_t ts = archive.addTimeSampling(TimeSampling(1.0, 0.0));
            OXform outer(archive.getTop(), "outer");
            outer.addSample(sample({op(kTranslateOperation, {0, 100, 0})}));
            OXform mid(outer.object(), "mid", ts);
            // The false switches inheritance off in both samples. If it were on in either, a blend
            // would go on to outer.
            mid.addSample(sample({op(kTranslateOperation, {1, 0, 0}), op(kRotateZOperation, {0})}, false));
            mid.addSample(sample({op(kTranslateOperation, {3, 0, 0}), op(kRotateZOperation, {90})}, false));
            OXform inner(mid.object(), "inner");
            inner.addSample(sample({op(kScaleOperation, {2, 2, 2})}));
        });
        m_archive = openArchive(path);
        IObject outer = m_archive.getTop().getChild("outer");
        IObject mid = outer.getChild("mid");
        IObject inner = mid.getChild("inner");
        // Nearest transform first, as getWorldTransform composes in this order.
        for (const IObject& o : {inner, mid, outer}) m_voxel.transformChain.add({o, IXformSchema(o)});
    }
    // Must be declared before the voxel: members are built in this order, and the voxel's
    // constructor reads the file's settings.
    AlembicFileSettings m_file;
    TestVoxel m_voxel{&m_file, 1};
    IArchive m_archive;
};

TEST_F(WorldTransformTest, StopsAtATransformThatDoesNotInherit) {
    const TsUtils::Transform w = m_voxel.getWorldTransform(0.0);
    // The scale of 2 from inner is applied first and the move by 1 from mid after it, so the
    // offset is not doubled.
    EXPECT_NEAR(w.matrix.m[0], 2.0f, 1e-6);
    EXPECT_NEAR(w.matrix.m[4], 2.0f, 1e-6);
    EXPECT_NEAR(w.offset[0], 1.0, 1e-9);
    EXPECT_NEAR(w.offset[1], 0.0, 1e-9);  // the outer translation is not applied
}

TEST_F(WorldTransformTest, InterpolatesThroughRotations) {
    const TsUtils::Transform w = m_voxel.getWorldTransform(0.5);
    // Halfway: 45 degrees about z, offset (2, 0, 0), then the scale of 2.
    const float c = float(std::sqrt(0.5) * 2.0);
    // About 1.414, which shows that the rotation itself was interpolated; mixing the matrices
    // entry by entry would give 1.
    EXPECT_NEAR(w.matrix.m[0], c, 1e-4);
    EXPECT_NEAR(w.matrix.m[1], c, 1e-4);
    EXPECT_NEAR(w.matrix.m[3], -c, 1e-4);
    EXPECT_NEAR(w.offset[0], 2.0, 1e-6);
    // On a stored sample: that sample's matrix.
    const TsUtils::Transform end = m_voxel.getWorldTransform(1.0);
    EXPECT_NEAR(end.matrix.m[1], 2.0f, 1e-5);
    EXPECT_NEAR(end.offset[0], 3.0, 1e-9);
    // With an empty chain nothing is composed and the starting identity comes back.
    TestVoxel bare(&m_file, 1);
    const TsUtils::Transform identity = bare.getWorldTransform(0.3);
    EXPECT_EQ(identity.matrix.m[0], 1.0f);
    EXPECT_EQ(identity.offset[2], 0.0);
}

TEST(AlembicVoxel, BoxCacheSharesSignedZero) {
    AlembicFileSettings file;
    TestVoxel voxel(&file, 1);
    // Ten entries were asked for and 16 slots are expected.
    EXPECT_EQ(voxel.boxCache.capacity(), 16u);
    EXPECT_EQ(voxel.getBBox(0.0, 0.0f).min[0], 1.0f);
    // Negative zero must find the box stored under positive zero and not compute a second one.
    EXPECT_EQ(voxel.getBBox(-0.0, -0.0f).min[0], 1.0f);
    EXPECT_EQ(voxel.getBBox(0.5, 0.04f).min[0], 2.0f);
    EXPECT_EQ(voxel.getBBox(0.5, 0.04f).min[0], 2.0f);
    EXPECT_EQ(voxel.computed, 2);
    // Adds 99 new keys, as 0.5 with 0.04 is already there, far more than the 16 slots. The first
    // box must still be found with its old number.
    for (int i = 0; i < 100; ++i) voxel.getBBox(i * 0.25, 0.04f);
    EXPECT_EQ(voxel.getBBox(0.0, -0.0f).min[0], 1.0f);
}

TEST(AlembicVoxel, CompareByFullName) {
    AlembicFileSettings file;
    TestVoxel a(&file, 1, "/a"), ab(&file, 1, "/ab"), none(&file, 1), high(&file, 1, "/\xc3");
    EXPECT_TRUE(compareVoxelsByFullName(&a, &ab));
    EXPECT_FALSE(compareVoxelsByFullName(&ab, &a));
    // A voxel is not less than itself, as sorting requires.
    EXPECT_FALSE(compareVoxelsByFullName(&a, &a));
    EXPECT_TRUE(compareVoxelsByFullName(&none, &a));
    EXPECT_FALSE(compareVoxelsByFullName(&a, &none));
    EXPECT_TRUE(compareVoxelsByFullName(&high, &a));  // signed bytes: 0xc3 is negative
}

}  // namespace
