/*
 * Writes small points archives, opens them and checks the channels and boxes that an
 * AlembicParticle produces. The archives come from pointsArchive where one still sample is enough,
 * and from writeArchive where a test needs motion or its own time sampling. OpenedParticles takes
 * an optional settings callback, and Built wraps the returned voxel so that b[n] finds a channel
 * by its id. Ids 30, 31, 32, 38 and 55 hold positions, radii, displacements, normals and particle
 * ids, and map channels sit at 1000 plus their number in the file's channel list.
 */
#include "sdkutils/alembic/alembic_particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "sdkutils/alembic/alembic_fixture_test.h"
#include "sdkutils/alembic/alembic_mesh_file.h"

using namespace kxabc;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;

namespace {

// Three particles on the x axis at 0, 1 and 2. The box test depends on these extents, and the
// radius cases on there being three of them.
const std::vector<float> kPoints = {0, 0, 0, 1, 0, 0, 2, 0, 0};

// The callback runs on the same points object after its single position sample, so a test can add
// ids, widths or parameters before the archive is closed. One sample also means that the points do
// not move.
std::string pointsArchive(const std::string& name, const std::function<void(OGeomObject&)>& extra) {
    return writeArchive(name, [&](OArchive& archive) {
        OGeomObject points(archive.getTop(), "pts", kPointsSchema);
        points.addPositions(kPoints);
        if (extra) extra(points);
    });
}

using OpenedParticles = OpenedVoxel<AlembicParticle>;

// Each inner vector becomes one time sample. Its element count is its size divided by 4, so
// successive samples may hold different numbers of quaternions, which the angular velocity cases
// use.
void addQuats(OCompoundProperty params, const std::string& name, const char* interpretation,
              const std::vector<std::vector<float>>& samples, uint32_t ts) {
    OArrayProperty q =
        addGeomParam(params, name, DataType(kFloat32POD, 4), interpretation, kVaryingScope, ts);
    for (const std::vector<float>& s : samples) q.addSample(s.data(), s.size() / 4);
}

}  // namespace

// The same stored values 2, 4, 6 are read under four names, and the radius setting scales what is
// found. With .radius and a setting of 2 they become 4, 8, 12. A name that is not a radius source
// leaves every particle with the setting itself, here 0.25.
TEST(AlembicParticle, RadiusSources) {
    struct Case {
        const char* name;
        // True places the parameter on the points schema itself, false among the arbitrary
        // geometry parameters.
        bool own;
        float radius;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {".widths", true, 1.0f, {1, 2, 3}},  // diameters, halved
        {".radius", false, 2.0f, {4, 8, 12}},
        {"pscale", false, 1.0f, {2, 4, 6}},  // not halved for particles
        {"other", false, 0.25f, {0.25f, 0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            pointsArchive(std::string("pts_radius") + c.name + ".abc", [&](OGeomObject& g) {
                const float v[3] = {2, 4, 6};
                addGeomParam(c.own ? g.geom() : g.arbGeomParams(), c.name, DataType(kFloat32POD, 1), "",
                             kVaryingScope)
                    .addSample(v, 3);
            });
        OpenedParticles o(path, [&](AlembicMeshFile& f) { f.setParticleRadius(c.radius); });
        ASSERT_TRUE(o.voxel);
        EXPECT_EQ(o.voxel->getFlags(0), 0x10u);
        Built b(o.voxel->getMeshVoxel(0, 0.0, 0.0f));
        ASSERT_TRUE(b.voxel);
        EXPECT_EQ(floats(b[31], 1), c.expected);
        EXPECT_EQ(floats(b[30], 3), kPoints);
    }
}

TEST(AlembicParticle, IdsNormalsAndPreviewBuild) {
    const std::string path = pointsArchive("pts_ids.abc", [](OGeomObject& g) {
        // Stored ids have 64 bits but the channel keeps the low 32: 0x100000005 becomes 5, and
        // 0xFFFFFFFFFF becomes 0xFFFFFFFF.
        const uint64_t ids[3] = {7, 0x100000005ull, 0xFFFFFFFFFFull};
        g.array(".pointIds", DataType(kUint64POD, 1)).addSample(ids, 3);
        const float n[6] = {0, 0, 1, 0, 1, 0};  // two normals for three particles
        addGeomParam(g.arbGeomParams(), "N", DataType(kFloat32POD, 3), "normal", kVaryingScope)
            .addSample(n, 2);
    });
    OpenedParticles o(path, [](AlembicMeshFile& f) { f.setParams({.version = 274, .particleNormals = 1}); });
    ASSERT_TRUE(o.voxel);
    EXPECT_EQ(o.voxel->getNumPrimitives(0.0), 3u);
    {
        Built b(o.voxel->getMeshVoxel(2, 0.0, 0.5f));
        ASSERT_TRUE(b[55]);
        const uint32_t* ids = b[55]->as<uint32_t>();
        EXPECT_EQ(ids[0], 7u);
        EXPECT_EQ(ids[1], 5u);
        EXPECT_EQ(ids[2], 0xFFFFFFFFu);
        ASSERT_TRUE(b[38]);
        EXPECT_EQ(b[38]->elementCount, 2);  // its own count, not checked
        // Float 4 is the y component of the second normal (0, 1, 0), which shows that the values
        // arrive in order.
        EXPECT_EQ(floats(b[38], 3)[4], 1.0f);
        EXPECT_EQ(*b[34]->as<int32_t>(), o.voxel->objectId);
        EXPECT_EQ(b[35]->elementCount, 3);
        EXPECT_EQ(b[32], nullptr);  // static points do not move
        EXPECT_EQ(b[52], nullptr);
    }
    // The switch is read when a voxel is built, so the same open object now gives a reduced voxel.
    // The exact id list proves that ids, normals and the object id channel are left out while
    // positions and radii stay.
    o.file.previewBuild = 1;
    Built b(o.voxel->getMeshVoxel(2, 0.0, 0.5f));
    EXPECT_EQ(b.ids(), (std::vector<int>{30, 31, 47, 50}));
}

// Ids that stay the same let two position samples be blended particle by particle. Once they
// change, index n may mean another particle in the next sample, so one sample is used and the
// stored velocity moves it.
TEST(AlembicParticle, VelocitiesWithConstantAndChangingIds) {
    {
        // Constant ids, moving points: blended positions, the difference as the velocity.
        const std::string path = writeArchive("pts_moving.abc", [](OArchive& a) {
            OGeomObject g(a.getTop(), "pts", kPointsSchema);
            g.addPositions(kPoints);
            g.addPositions({0, 2, 0, 1, 2, 0, 2, 2, 0});
            const uint64_t ids[3] = {1, 2, 3};
            g.array(".pointIds", DataType(kUint64POD, 1)).addSample(ids, 3);
        });
        OpenedParticles o(path);
        ASSERT_TRUE(o.voxel->interpolates());
        Built b(o.voxel->getMeshVoxel(0, 0.25, 0.5f));
        // A quarter of the way from y = 0 to y = 2 gives 0.5.
        EXPECT_FLOAT_EQ(floats(b[30], 3)[1], 0.5f);
        ASSERT_TRUE(b[32]);
        // The channel holds the displacement over the interval, not a rate: y is 0.5 at time 0.25
        // and 1.5 at time 0.75, so the difference is 1.
        EXPECT_FLOAT_EQ(floats(b[32], 3)[1], 1.0f);
        EXPECT_EQ(*b[57]->as<float>(), 0.5f);
    }
    {
        // Ids that change: one sample, moved by velocity x (time offset / interval).
        const std::string path = writeArchive("pts_births.abc", [](OArchive& a) {
            OGeomObject g(a.getTop(), "pts", kPointsSchema);
            g.addPositions(kPoints);
            // Both position samples are equal, so any offset seen below can come only from the
            // velocities.
            g.addPositions(kPoints);
            OArrayProperty ids = g.array(".pointIds", DataType(kUint64POD, 1));
            const uint64_t first[3] = {1, 2, 3}, second[3] = {2, 3, 4};
            ids.addSample(first, 3);
            ids.addSample(second, 3);
            g.addVelocities({0, 4, 0, 0, 4, 0, 0, 4, 0});
            g.addVelocities({0, 4, 0, 0, 4, 0, 0, 4, 0});
        });
        OpenedParticles o(path);
        ASSERT_FALSE(o.voxel->interpolates());
        // Time 0.75 is nearer to sample 1, at time 1, than to sample 0, which makes the time
        // offset -0.25.
        Built b(o.voxel->getMeshVoxel(0, 0.75, 0.5f));
        ASSERT_TRUE(b[32]);
        EXPECT_FLOAT_EQ(floats(b[32], 3)[1], 2.0f);   // 4 x 0.5
        EXPECT_FLOAT_EQ(floats(b[30], 3)[1], -1.0f);  // sample 1 moved by 2 x (-0.25 / 0.5)
        EXPECT_EQ(floats(b[55], 1).size(), 3u);
        // The velocity is also registered by name as a map channel, with the same values as
        // channel 32.
        ASSERT_GE(o.file.channels.find("velocity"), 0);
        const TsUtils::MeshChannel* map = b[1000 + o.file.channels.find("velocity")];
        ASSERT_TRUE(map);
        EXPECT_NE(map->data, b[32]->data);  // a copy of its own
        EXPECT_EQ(floats(map, 3), floats(b[32], 3));
    }
}

TEST(AlembicParticle, AngularVelocityFromOrientation) {
    // A quaternion holds the cosine and sine of half the angle, so these values at 45 degrees
    // describe a turn of 90 degrees.
    const float c = std::cos(float(M_PI) / 4), s = std::sin(float(M_PI) / 4);
    // An empty expected list marks a case in which no angular velocity is derived and the spin
    // parameter must come through unchanged.
    struct Case {
        const char* orient;
        const char* spinInterpretation;
        uint32_t objectFlags;
        std::vector<float> first, second;  // stored quaternions, two particles each (one at t1)
        std::vector<float> expected;       // the spin channel, three floats per element
    };
    const Case cases[] = {
        // "orient" has its first and fourth components exchanged: identity, then 90 degrees
        // about z a second later.
        {"orient",
         "quat",
         0x1F,
         {0, 0, 0, 1, 0, 0, 0, 1},
         {s, 0, 0, c, 0, 0, 0, 1},
         {0, 0, float(M_PI) / 2, 0, 0, 0}},
        // Real part first; the orientation at t1 has one element: the channel has one.
        {"orientation", "quat", 0x1F, {1, 0, 0, 0, 1, 0, 0, 0}, {c, s, 0, 0}, {float(M_PI) / 2, 0, 0}},
        // A spin of another interpretation keeps its own values.
        {"orient", "vector", 0x1F, {0, 0, 0, 1}, {0, 0, s, c}, {}},
        // Without the orientation bit the spin is read as it stands.
        {"orient", "quat", 0x0F, {0, 0, 0, 1}, {0, 0, s, c}, {}},
    };
    // Numbers the archives, so that each case writes a file of its own.
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(n);
        const std::string path = writeArchive("pts_spin" + std::to_string(n++) + ".abc", [&](OArchive& a) {
            // Samples are one second apart, so the angle between two orientations is already the
            // speed in radians per second: 90 degrees gives pi / 2.
            const uint32_t ts = a.addTimeSampling(TimeSampling(1.0, 0.0));
            OGeomObject g(a.getTop(), "pts", kPointsSchema, ts);
            g.addPositions({0, 0, 0, 1, 0, 0});
            g.addPositions({0, 0, 0, 1, 0, 0});
            // The ids are constant, as in an ordinary moving system, so the cases differ only in
            // their orientation data, spin interpretation and flags.
            const uint64_t ids[2] = {1, 2};
            g.array(".pointIds", DataType(kUint64POD, 1)).addSample(ids, 2);
            addQuats(g.arbGeomParams(), k.orient, "quat", {k.first, k.second}, ts);
            // No derivation here yields 9, so the value tells a kept parameter from a derived one.
            // Eight floats cover two elements of either four or three components.
            const float spin[8] = {9, 9, 9, 9, 9, 9, 9, 9};
            OArrayProperty w = addGeomParam(g.arbGeomParams(), "spin",
                                            DataType(kFloat32POD, k.spinInterpretation[0] == 'q' ? 4 : 3),
                                            k.spinInterpretation, kVaryingScope, ts);
            w.addSample(spin, 2);
            w.addSample(spin, 2);
        });
        OpenedParticles o(path, [&](AlembicMeshFile& f) {
            f.setParams({.version = 272, .objectFlags = int32_t(k.objectFlags)});
        });
        ASSERT_TRUE(o.voxel);
        const int32_t number = o.file.channels.find("spin");
        ASSERT_GE(number, 0);
        Built b(o.voxel->getMeshVoxel(0, 0.0, 0.0f));
        ASSERT_TRUE(b.voxel);
        const MeshChannel* spin = b[1000 + number];
        if (k.expected.empty()) {
            // Not derived: the parameter's own values.
            ASSERT_TRUE(spin);
            // A kept quaternion is 16 bytes and a kept vector 12. A derived spin has 12 bytes too,
            // so for the vector case the value on the next line decides.
            EXPECT_EQ(spin->elementSize, k.spinInterpretation[0] == 'q' ? 16 : 12);
            EXPECT_EQ(spin->as<float>()[0], 9.0f);
            continue;
        }
        ASSERT_TRUE(spin);
        // The parameter was stored with four floats per element, and the derived channel replaces
        // it with three.
        EXPECT_EQ(spin->elementSize, 12);
        const std::vector<float> got = floats(spin, 3);
        ASSERT_EQ(got.size(), k.expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], k.expected[i], 1e-4f) << i;
    }
}

// Two identity orientations have no rotation axis, so the result must be exact zeros rather than
// the outcome of dividing by a zero length. The stored spin is zero as well, so the 12 byte
// element size is what proves that the channel was derived.
TEST(AlembicParticle, IdentityOrientationsStayStill) {
    const std::string path = writeArchive("pts_still.abc", [](OArchive& a) {
        const uint32_t ts = a.addTimeSampling(TimeSampling(1.0, 0.0));
        OGeomObject g(a.getTop(), "pts", kPointsSchema, ts);
        g.addPositions({0, 0, 0});
        g.addPositions({0, 0, 0});
        const uint64_t ids[1] = {1};
        g.array(".pointIds", DataType(kUint64POD, 1)).addSample(ids, 1);
        addQuats(g.arbGeomParams(), "rotation", "quat", {{1, 0, 0, 0}, {1, 0, 0, 0}}, ts);
        addQuats(g.arbGeomParams(), ".spin", "quat", {{0, 0, 0, 0}, {0, 0, 0, 0}}, ts);
    });
    OpenedParticles o(path, [](AlembicMeshFile& f) { f.setParams({.version = 272, .objectFlags = 0x1F}); });
    Built b(o.voxel->getMeshVoxel(0, 0.0, 0.0f));
    const MeshChannel* spin = b[1000 + o.file.channels.find(".spin")];
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->elementSize, 12);
    EXPECT_EQ(floats(spin, 3), (std::vector<float>{0, 0, 0}));
}

// The two boxes differ only in the radius scale: at the default the stored bounds are taken as
// they are, and at 2 the box is computed.
TEST(AlembicParticle, Boxes) {
    const std::string path = pointsArchive("pts_box.abc", [](OGeomObject& g) {
        const float w[3] = {1, 1, 3};
        addGeomParam(g.geom(), ".widths", DataType(kFloat32POD, 1), "", kVaryingScope).addSample(w, 3);
    });
    {
        // Stored self bounds: no widening by the radius.
        OpenedParticles o(path);
        const TsUtils::MeshBox box = o.voxel->getBBox(0.0, 0.5f);
        EXPECT_EQ(box.min[0], 0.0f);
        EXPECT_EQ(box.max[0], 2.0f);
        EXPECT_EQ(box.max[1], 0.0f);
    }
    {
        // A radius scale computes the box, widened by the largest radius (3 / 2 x 2).
        OpenedParticles o(path, [](AlembicMeshFile& f) { f.setParticleRadius(2.0f); });
        const TsUtils::MeshBox box = o.voxel->getBBox(0.0, 0.5f);
        // The largest radius widens every side of the box. The particle at x = 0 has a radius of
        // only 1 / 2 x 2 = 1, yet the minimum becomes 0 - 3.
        EXPECT_EQ(box.min[0], -3.0f);
        EXPECT_EQ(box.max[0], 5.0f);
        EXPECT_EQ(box.max[2], 3.0f);
    }
}
