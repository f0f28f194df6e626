// Voxels stored as refinement levels, made here, loaded for a fixed level and for views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sdkutils/base/mem_streams.h"
#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/proxy_fixture_test.h"
#include "sdkutils/proxy/voxel_levels_fixture_test.h"
#include "sdkutils/proxy/voxel_list_mesh.h"

namespace TsUtils {
namespace {

using kxproxytest::Level;
using kxproxytest::LevelMesh;
using kxproxytest::savedBytes;

using kxproxytest::kFirstVoxel;

// Answers every view request with the values given at construction and ignores the byte pointer.
// The voxel gets its address through load(), and aimAt() must have used the same a, b and centre,
// or the stored error measures no longer yield the targets a test names.
class FixedView final : public VoxelViewProvider {
public:
    FixedView(float a, float b, const float centre[3]) : m_a(a), m_b(b) { std::memcpy(m_c, centre, 12); }
    void getView(float& a, float& b, float position[4], const uint8_t*) override {
        a = m_a, b = m_b;
        std::memcpy(position, m_c, 12);
        // The copy above fills 12 bytes, the first three floats, so the fourth has to be set
        // separately.
        position[3] = 1;
    }

private:
    float m_a, m_b, m_c[3];
};

// The outcome of one load. The voxel is kept even when error reports a failure, so a test can
// still look at its scratch block.
struct LoadedLevel {
    std::unique_ptr<MeshVoxel> voxel{new MeshVoxel};
    ErrorCode error;
    // Copies a channel's data out as a flat array of T. A channel that is absent or holds no data
    // gives an empty vector, so a comparison with expected values fails instead of reading through
    // null.
    template <typename T>
    std::vector<T> values(int32_t id) const {
        const MeshChannel* c = voxel->getChannel(id);
        if (!c || !c->data) return {};
        const T* p = c->as<const T>();
        // The length comes from bytes, not elements: four positions of 12 bytes are 48 bytes,
        // hence 12 floats.
        return std::vector<T>(p, p + c->byteSize() / sizeof(T));
    }
};

// Loads the first voxel of a saved list straight from its bytes. Without a view the tag is 0 and
// level selects the refinement level; with one, the tag carries the provider's address as an
// integer.
LoadedLevel load(std::vector<unsigned char>& bytes, int32_t level, VoxelViewProvider* view = nullptr) {
    PBufStream s;
    s.SetBuffer(bytes.data(), int64_t(bytes.size()));
    s.Open();
    s.Seek(kFirstVoxel);
    LoadedLevel l;
    // Has to be set before load() runs, as the tag is the one route by which the provider reaches
    // the voxel.
    l.voxel->tag = reinterpret_cast<uint64_t>(view);
    const float scale = 1;
    const uint8_t viewSwitch = 0;
    l.error = l.voxel->load(s, 0, &level, &scale, &viewSwitch);
    return l;
}

// m aimed at targets from the view (1, 2) at centre: its file, loaded at level 0 through that
// view, which stays with the voxel.
struct ViewedLoad {
    // Members are destroyed in reverse order, so the voxel goes first, then the view its tag
    // points to, then the bytes.
    std::vector<unsigned char> bytes;
    // Held on the heap so that the address in the voxel's tag stays valid when this struct is
    // moved.
    std::unique_ptr<FixedView> view;
    LoadedLevel level;
};

ViewedLoad loadThroughView(LevelMesh& m, const float (&targets)[4], const float (&centre)[3]) {
    // Must come before m.file(), which writes the error measures into the bytes. For target 2.004
    // and centre (0.5, 0.5, 20), each corner is about 20.01 away and tan(1/2) is about 0.546, so
    // the stored error is about 21.9.
    m.aimAt(targets, 1.0f, 2.0f, centre);
    ViewedLoad v{m.file(), std::make_unique<FixedView>(1.0f, 2.0f, centre), {}};
    v.level = load(v.bytes, 0, v.view.get());
    return v;
}

// Every mesh channel points into the voxel's one block at a multiple of 8 and is not owned on
// its own; no level channel keeps data.
void expectOneBlock(const MeshVoxel& v) {
    const char* block = static_cast<const char*>(v.scratch());
    // A fatal failure here leaves this function only; the calling test carries on.
    ASSERT_NE(block, nullptr);
    for (int32_t i = 0; i < v.channelCount; ++i) {
        const MeshChannel& c = v.channels[i];
        SCOPED_TRACE(c.id);
        if (c.id >= kChanErrorMeasures && c.id <= kChanViewLast) {
            EXPECT_EQ(c.data, nullptr);
            continue;
        }
        if (!c.data) continue;
        const ptrdiff_t at = static_cast<const char*>(c.data) - block;
        // Needed beside the remainder check, since an address 8 bytes before the block would also
        // give remainder 0.
        EXPECT_GE(at, 0);
        EXPECT_EQ(at % 8, 0);
        EXPECT_EQ(c.flags & kChanFlagOwned, 0u);
    }
}

// With a level count of 1 there is nothing to choose from, so asking for level 2 still gives the
// base square.
TEST(ViewLevels, FewerThanTwoLevelsLoadsAsAPlainVoxel) {
    LevelMesh m(1);
    std::vector<unsigned char> bytes = m.file();
    LoadedLevel l = load(bytes, 2);
    ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
    EXPECT_EQ(l.values<float>(kChanPositions), m.levels[0].positions);
    EXPECT_EQ(l.values<int32_t>(kChanTriangles), m.levels[0].triangles);
}

TEST(ViewLevels, FixedLevelSwapsInTheLevelAndKeepsTheMappingVertices) {
    LevelMesh m(4);
    std::vector<unsigned char> bytes = m.file();
    // Four levels are numbered 0 to 3, so 2 is used as asked and 9 is cut to 3.
    for (const auto& [asked, used] : {std::pair<int32_t, int32_t>{2, 2}, {9, 3}}) {
        SCOPED_TRACE(asked);
        LoadedLevel l = load(bytes, asked);
        ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
        const Level& lv = m.levels[size_t(used)];
        EXPECT_EQ(l.values<float>(kChanPositions), lv.positions);
        EXPECT_EQ(l.values<int32_t>(kChanTriangles), lv.triangles);
        EXPECT_EQ(l.values<float>(kChanNormals), lv.normals);
        EXPECT_EQ(l.values<int32_t>(kChanNormalTriangles), lv.triangles);
        EXPECT_EQ(l.values<int32_t>(kChanFaceInfo), lv.faceInfo);
        EXPECT_EQ(l.values<int32_t>(kChanMapTriangles), lv.triangles);
        // All 81 mapping vertices of level 3 stay, even for level 2 with its 25 vertices. Its
        // triangles still index them correctly because each level's vertex list begins with the
        // coarser level's.
        EXPECT_EQ(l.values<float>(kChanMapVertices), m.mapVertices);
        EXPECT_EQ(l.voxel->getChannel(kChanPositions)->elementCount, lv.vertexCount());
        EXPECT_EQ(l.voxel->getChannel(kChanTriangles)->elementCount, lv.triangleCount());
        expectOneBlock(*l.voxel);
    }
}

TEST(ViewLevels, FarViewEmitsTheBaseLevelUnchanged) {
    LevelMesh m(3);
    // aimAt() multiplies the distance into the errors, so the targets, not the 1000 units, decide
    // the level.
    ViewedLoad v = loadThroughView(m, {0.3f, 0.1f, 0.4f, 0.0f}, {0.5f, 0.5f, 1000.0f});  // all below 0.5
    LoadedLevel& l = v.level;
    ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
    EXPECT_EQ(l.values<float>(kChanPositions), m.levels[0].positions);
    EXPECT_EQ(l.values<int32_t>(kChanTriangles), m.levels[0].triangles);
    EXPECT_EQ(l.values<float>(kChanNormals), m.levels[0].normals);
    EXPECT_EQ(l.values<int32_t>(kChanFaceInfo), m.levels[0].faceInfo);
    // A load through a view emits mapping vertices to match its output: 4 here, although the file
    // stores 25. A fixed level keeps them all.
    EXPECT_EQ(l.voxel->getChannel(kChanMapVertices)->elementCount, 4);
    expectOneBlock(*l.voxel);
}

// The output vertex at (x, y), or null.
const float* vertexAt(const std::vector<float>& positions, float x, float y) {
    // Adding 2 to i, rather than subtracting it from the unsigned size, keeps an empty vector from
    // wrapping around. Height is ignored, and the result points into positions, which must outlive
    // it.
    for (size_t i = 0; i + 2 < positions.size(); i += 3)
        if (std::fabs(positions[i] - x) < 1e-6f && std::fabs(positions[i + 1] - y) < 1e-6f)
            return &positions[i];
    return nullptr;
}

TEST(ViewLevels, IntegerTargetsPlaceVerticesAtTheirLevel) {
    // Level 3 is announced but not stored: a view that needs level 2 at most never reads it.
    LevelMesh m(4, 3);
    ViewedLoad v = loadThroughView(m, {2.004f, 2.004f, 2.004f, 2.004f}, {0.5f, 0.5f, 20.0f});
    LoadedLevel& l = v.level;
    ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
    const Level& l2 = m.levels[2];
    const std::vector<float> out = l.values<float>(kChanPositions);
    const std::vector<int32_t> tris = l.values<int32_t>(kChanTriangles);
    // The loops below index both arrays by level 2's sizes, so a mismatch must stop the test: 25
    // vertices make 75 floats and 32 triangles make 96 indices.
    ASSERT_EQ(out.size(), l2.positions.size());
    ASSERT_EQ(tris.size(), l2.triangles.size());
    // Height equals level in the fixture, so 2 shows that the vertex came from level 2 and that
    // the extra 0.004 of the target left no trace.
    for (size_t i = 2; i < out.size(); i += 3) EXPECT_FLOAT_EQ(out[i], 2.0f);
    // The triangles of level 2 in their order, by their corners' places.
    for (size_t i = 0; i < tris.size(); ++i) {
        // Corners are compared by place because the output may number its vertices differently
        // from the stored level.
        const auto& xy = l2.xy[size_t(l2.triangles[i])];
        EXPECT_FLOAT_EQ(out[3 * size_t(tris[i])], xy.first);
        EXPECT_FLOAT_EQ(out[3 * size_t(tris[i]) + 1], xy.second);
    }
    EXPECT_EQ(l.values<int32_t>(kChanFaceInfo), l2.faceInfo);
    expectOneBlock(*l.voxel);
}

TEST(ViewLevels, HalfwayTargetsBlendBetweenTwoLevels) {
    LevelMesh m(4);
    ViewedLoad v = loadThroughView(m, {2.504f, 2.504f, 2.504f, 2.504f}, {0.5f, 0.5f, 20.0f});
    LoadedLevel& l = v.level;
    ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
    const std::vector<float> out = l.values<float>(kChanPositions);
    // A target between 2 and 3 takes its topology from the finer level: 81 vertices and 128
    // triangles.
    EXPECT_EQ(int32_t(out.size() / 3), m.levels[3].vertexCount());
    EXPECT_EQ(l.voxel->getChannel(kChanTriangles)->elementCount, m.levels[3].triangleCount());
    // The vertices of level 2 lie halfway between their level-2 and level-3 places.
    for (const auto& xy : m.levels[2].xy) {
        const float* p = vertexAt(out, xy.first, xy.second);
        ASSERT_NE(p, nullptr);
        // A vertex keeps its x and y on every level, so only the height blends: halfway between 2
        // and 3.
        EXPECT_FLOAT_EQ(p[2], 2.5f);
    }
    expectOneBlock(*l.voxel);
}

TEST(ViewLevels, SplitVerticesWithACoarserTargetMeetTheMeanOfTheirEdgeEnds) {
    // Vertex 0 needs level 1, the others level 0: both triangles split once, and the vertices
    // the split adds keep level 0 (value 0.5, mapped to 0).
    LevelMesh m(2);
    ViewedLoad v = loadThroughView(m, {1.004f, 0, 0, 0}, {0.5f, 0.5f, 20.0f});
    LoadedLevel& l = v.level;
    ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
    const std::vector<float> out = l.values<float>(kChanPositions);
    // Both triangles contain vertex 0, so 2 x 4 = 8. The four corners and five edge midpoints make
    // up the nine places in the table.
    EXPECT_EQ(l.voxel->getChannel(kChanTriangles)->elementCount, 8);
    const struct {
        float x, y, z;
    } expected[] = {
        {0, 0, 1},  // vertex 0 at its level-1 place
        {1, 0, 0},          {1, 1, 0},       {0, 1, 0},
        {0.5f, 0, 0.5f},  // on edges from vertex 0: the mean of heights 1 and 0
        {0.5f, 0.5f, 0.5f}, {0, 0.5f, 0.5f}, {1, 0.5f, 0},  // on edges between level-0 vertices
        {0.5f, 1, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(::testing::Message() << e.x << "," << e.y);
        const float* p = vertexAt(out, e.x, e.y);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p[2], e.z);
    }
}

TEST(ViewLevels, MissingLevelChannelsFailTheLoadWithTheBlockInPlace) {
    LevelMesh m(4, 3);  // level 3 announced, not stored
    ViewedLoad v = loadThroughView(m, {2.504f, 2.504f, 2.504f, 2.504f}, {0.5f, 0.5f, 20.0f});
    LoadedLevel& l = v.level;
    // Blending at 2.504 needs level 3 as well as level 2, so the view load fails just as the fixed
    // request for level 3 does below.
    EXPECT_TRUE(l.error.isError());
    EXPECT_NE(l.voxel->scratch(), nullptr);
    LoadedLevel fixed = load(v.bytes, 3);
    EXPECT_TRUE(fixed.error.isError());
    EXPECT_NE(fixed.voxel->scratch(), nullptr);
    // Level 2 is there.
    LoadedLevel two = load(v.bytes, 2);
    // The same bytes load at level 2, so an announced but absent level matters only when a load
    // needs it.
    EXPECT_TRUE(two.error.isOk()) << two.error.toString().c_str();
}

TEST(ViewLevels, TargetsAboveTheLevelCountUseTheFinestLevel) {
    LevelMesh m(3);
    ViewedLoad v = loadThroughView(m, {500, 500, 500, 500}, {0.5f, 0.5f, 20.0f});  // cut to the level count
    LoadedLevel& l = v.level;
    ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
    const std::vector<float> out = l.values<float>(kChanPositions);
    // Three levels end at index 2, so a target of 500 yields that level's 25 vertices, all at
    // height 2 with no blending.
    EXPECT_EQ(int32_t(out.size() / 3), m.levels[2].vertexCount());
    for (size_t i = 2; i < out.size(); i += 3) EXPECT_FLOAT_EQ(out[i], 2.0f);
}

}  // namespace
}  // namespace TsUtils
