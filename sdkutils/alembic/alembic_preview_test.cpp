#include "sdkutils/alembic/alembic_preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "sdkutils/alembic/alembic_fixture_test.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/base/shared_array.h"

using namespace kxabc;
using TsUtils::CharString;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;

namespace {

// n strands of two vertices each, strand k from (k, 0, 0) to (k, 1, 0).
void addStrands(OObject parent, const std::string& name, int n) {
    // Strand k lies at x = k, so the x of a sampled point tells which strand it came from. No
    // widths are written to the archive.
    OGeomObject curves(parent, name, kCurvesSchema);
    std::vector<float> p;
    for (int k = 0; k < n; ++k) p.insert(p.end(), {float(k), 0, 0, float(k), 1, 0});
    curves.addPositions(p);
    curves.addInts("nVertices", std::vector<int32_t>(size_t(n), 2));
}

// A null channel gives an empty vector, so a size assertion fails instead of a null read. Bytes
// after the last whole word are dropped. In an object table only the header and the first record's
// id and name length are sure to fall on word boundaries, because names are stored unpadded.
std::vector<int32_t> words(const MeshChannel* c) {
    if (!c) return {};
    const int32_t* w = c->as<int32_t>();
    return std::vector<int32_t>(w, w + c->byteSize() / 4);
}

// Opens in file an archive of n strands named "fur" under the top.
::testing::AssertionResult openStrands(AlembicMeshFile& file, const std::string& name, int n) {
    // The name "fur" is part of the contract with callers: its three bytes make a record 8 + 3 +
    // 24 = 35 bytes long, and the offsets in the tests count on that.
    const std::string path = writeArchive(name, [n](OArchive& a) { addStrands(a.getTop(), "fur", n); });
    if (file.initFromFile(path.c_str()).isOk()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot open " << path;
}

// The six words of an object-table record that starts at p, which need not be aligned.
std::vector<int32_t> recordAt(const uint8_t* p) {
    // p points past the record's id, name length and name. The words are, in order, vertex total,
    // primitive total, first and end primitive, first and end voxel. memcpy is used because a name
    // of odd length leaves them off a four-byte boundary.
    int32_t record[6];
    std::memcpy(record, p, sizeof record);
    return std::vector<int32_t>(record, record + 6);
}

// Keeps the order in which the voxel holds its channels, so comparing with a list checks the order
// as well as the set. A null voxel gives an empty list.
std::vector<int> ids(const MeshVoxel* v) {
    std::vector<int> out;
    for (int32_t i = 0; v && i < v->channelCount; ++i) out.push_back(v->channels[i].id);
    return out;
}

// A mesh kind for the preview's triangle sampling: n triangles, triangle k's corners at x = k,
// face information (0, 7, k).
class GridVoxel : public AlembicVoxel {
public:
    GridVoxel(AlembicMeshFile* file, int32_t n) : AlembicVoxel(file), m_n(n) {}
    // The flags field is merged in, so a test can mark the voxel as hidden, repeated or an
    // instance without losing its kind.
    uint32_t getFlags(int32_t) override { return flags | TsUtils::kVoxelFlagMesh; }
    TsUtils::MeshBox getBBox(double, float) override { return {}; }
    uint32_t getNumPrimitives(double) override { return uint32_t(m_n); }
    MeshVoxel* getMeshVoxel(int32_t index, double, float) override {
        MeshVoxel* v = new MeshVoxel();
        v->voxelIndex = index;
        v->allocChannels(3);
        // Corners are not shared between triangles: n triangles have 3n positions, and the index
        // channel simply counts them.
        MeshVoxel::initChannel(v->channels[0], 12, 3 * m_n, TsUtils::kChanPositions, TsUtils::kChanTriangles,
                               TsUtils::kChanFlagPerVertex, true);
        MeshVoxel::initChannel(v->channels[1], 12, m_n, TsUtils::kChanTriangles, 0,
                               TsUtils::kChanFlagPerTriangle, true);
        MeshVoxel::initChannel(v->channels[2], 12, m_n, TsUtils::kChanFaceInfo, 0, TsUtils::kChanFlagFaceInfo,
                               true);
        // One loop serves both channels, since there are 3n corners and also 3n corner indices.
        // Integer division gives the triangle: corners 3, 4 and 5 get x = 1.
        for (int32_t k = 0; k < 3 * m_n; ++k) {
            v->channels[0].as<float>()[3 * k] = float(k / 3);
            v->channels[1].as<int32_t>()[k] = k;
        }
        for (int32_t k = 0; k < m_n; ++k) {
            v->channels[2].as<int32_t>()[3 * k + 1] = 7;
            v->channels[2].as<int32_t>()[3 * k + 2] = k;
        }
        // Sorting may move channels, so it comes after the last access by position; channels[2]
        // need not be the face information afterwards.
        v->sortChannels();
        return v;
    }

private:
    int32_t m_n;
};

// An instance whose mesh cannot be built.
class BrokenVoxel : public AlembicVoxel {
public:
    using AlembicVoxel::AlembicVoxel;
    // Reports itself as hair, so it is counted with the strands and gets a record in the hair
    // table (channel 36) although it never yields a mesh.
    uint32_t getFlags(int32_t) override { return flags | TsUtils::kVoxelFlagHair; }
    TsUtils::MeshBox getBBox(double, float) override { return {}; }
    MeshVoxel* getMeshVoxel(int32_t, double, float) override { return nullptr; }
};

// Puts a voxel before the preview (the last voxel).
void insertBeforePreview(AlembicMeshFile& file, AlembicVoxel* v) {
    // The new voxel takes the preview's old index and the preview moves up by one. Earlier voxels
    // keep their indices, so master and instance links stay valid. The caller must still raise the
    // file's count for the kind.
    AlembicVoxel* preview = file.voxels[file.voxels.count() - 1];
    file.voxels[file.voxels.count() - 1] = v;
    file.voxels.add(preview);
}

// Relies on the preview being the last voxel, which insertBeforePreview preserves. The result may
// be null, and the caller hands it back through releaseVoxelMesh.
MeshVoxel* previewOf(AlembicMeshFile& file) { return file.getVoxel(file.getNumVoxels() - 1, nullptr); }

}  // namespace

TEST(AlembicPreview, ObjectTableAndNameListBytes) {
    // The two sums are left at zero on purpose: the expected bytes hold 15 = 10 + 5 and 5 = 4 + 1,
    // which the writer must add up from the records.
    PreviewObjectTable table;
    table.previewVertices = 6;
    table.previewPrimitives = 2;
    table.voxelCount = 3;
    table.records.add(PreviewObjectRecord{.id = 1,
                                          .name = CharString("ab"),
                                          .vertexTotal = 10,
                                          .primitiveTotal = 4,
                                          .firstPrimitive = 0,
                                          .endPrimitive = 2,
                                          .firstVoxel = 0,
                                          .endVoxel = 1});
    table.records.add(PreviewObjectRecord{.id = 2,
                                          .name = CharString(""),
                                          .vertexTotal = 5,
                                          .primitiveTotal = 1,
                                          .firstVoxel = 1,
                                          .endVoxel = 2});
    // The header is six words, 24 bytes. A record takes 32 bytes plus its name: 34 for "ab" and 32
    // for the empty name. The null buffer asks for the size alone, and the second call must return
    // the same number.
    ASSERT_EQ(writeObjectTable(table, nullptr), 24 + 34 + 32);
    std::vector<uint8_t> bytes(90);
    ASSERT_EQ(writeObjectTable(table, bytes.data()), 90);
    std::vector<uint8_t> expected;
    // Emits the lowest byte first by shifting, so the expected bytes do not depend on the byte
    // order of the machine running the test.
    auto word = [&](int32_t v) {
        for (int k = 0; k < 4; ++k) expected.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    };
    // Six header words ending in the record count 2, then record 0's id 1 and name length 2; the
    // name bytes follow directly, without padding or terminator.
    for (int32_t v : {15, 5, 6, 2, 3, 2, 1, 2}) word(v);
    expected.push_back('a');
    expected.push_back('b');
    // Six words finish record 0. Then come id 2 and name length 0 of record 1, whose own six words
    // follow at once because there are no name bytes.
    for (int32_t v : {10, 4, 0, 2, 0, 1, 2, 0, 5, 1, 0, 0, 1, 2}) word(v);
    EXPECT_EQ(bytes, expected);

    TsUtils::SharedArray<CharString> materials;
    // Room for two names but only the first is set; the second stays null and must be written as a
    // bare length of 0 rather than left out, or the count of two would be wrong.
    materials.allocate(2);
    materials.data()[0] = CharString("m");
    TsUtils::SharedArray<CharString> values;
    values.allocate(1);
    values.data()[0] = CharString("xy");
    std::vector<PreviewNameRecord> records(2);
    records[0].materials = materials;
    records[0].entries.push_back({CharString("p"), values, 4});
    MeshChannel c;
    ASSERT_TRUE(writeNameLists(records, c));
    EXPECT_EQ(c.id, TsUtils::kChanPreviewNames);
    EXPECT_EQ(c.elementSize, 1);
    expected.clear();
    word(1), word(2);                  // version, records
    word(2), word(1), word(2);         // record 0: two materials
    word(1), expected.push_back('m');  // "m"
    word(0);                           // a null name
    word(1), word(2), word(1);         // one entry: "p"
    expected.push_back('p');
    word(1), word(2);  // one value: "xy"
    expected.push_back('x'), expected.push_back('y');
    word(4);                             // its voxel
    // The empty second record still writes its number and two zero counts, so records can be
    // matched by position.
    word(2), word(1), word(0), word(0);  // record 1: empty
    ASSERT_EQ(c.byteSize(), expected.size());
    EXPECT_EQ(std::memcmp(c.data, expected.data(), expected.size()), 0);
    // The channel is a local that belongs to no voxel, so its data is dropped by hand.
    MeshVoxel::dropData(c);
}

TEST(AlembicPreview, HairStrideInstancesAndTables) {
    // Both groups have the same geometry and differ only in their transform, which is what turns
    // the second into an instance of the first when instancing is on.
    const std::string path = writeArchive("preview_hair.abc", [](OArchive& a) {
        OXform left(a.getTop(), "left");
        left.addSample(translate(0, 0, 10));
        OXform right(a.getTop(), "right");
        right.addSample(translate(0, 0, 20));
        addStrands(left.object(), "fur", 25);
        addStrands(right.object(), "fur", 25);
    });
    AlembicMeshFile file;
    // Version 260 is the lowest that passes instancing on; the preview text needs only 259.
    // Instances are already linked when initFromFile returns, so this must come first.
    file.setParams({.version = 260, .previewText = CharString("hello"), .instancing = 1});
    file.setPreviewStrands(10);
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    ASSERT_EQ(file.getNumVoxels(), 3);
    ASSERT_EQ(file.voxels[1]->masterIndex, 0);
    MeshVoxel* preview = previewOf(file);
    ASSERT_TRUE(preview);
    // Channel 39 is present because a preview text was set.
    EXPECT_EQ(ids(preview), (std::vector<int>{8, 14, 15, 36, 39, 54}));
    // 50 visible strands (the instance's count too) and a budget of 10: stride 5, strands 0, 5,
    // ..., 20 of each visit.
    const MeshChannel* counts = preview->getChannel(15);
    // The stride starts over at strand 0 for the instance: 25 strands at stride 5 give 5 per
    // visit, 10 in all, with two points each.
    ASSERT_EQ(counts->elementCount, 10);
    const MeshChannel* points = preview->getChannel(14);
    ASSERT_EQ(points->elementCount, 20);
    const float* q = points->as<float>();
    // Strands have two points, so point 2 is the root of the second sampled strand, and point 10
    // the root of the first one taken from the instance.
    EXPECT_EQ(q[3 * 2], 5.0f);        // strand 5 of the master
    EXPECT_EQ(q[3 * 2 + 2], 10.0f);   // under its transform
    EXPECT_EQ(q[3 * 10], 0.0f);       // the instance's strand 0
    EXPECT_EQ(q[3 * 10 + 2], 20.0f);  // under the instance's transform
    EXPECT_EQ(q[3 * 12], 5.0f);
    // The object table: both voxels, each with its own range.
    const std::vector<int32_t> w = words(preview->getChannel(36));
    ASSERT_GE(w.size(), 6u);
    // 50 strands of 2 vertices in the file, 20 points and 10 strands in the preview, 3 voxels with
    // the preview itself counted, 2 records.
    EXPECT_EQ(std::vector<int32_t>(w.begin(), w.begin() + 6), (std::vector<int32_t>{100, 50, 20, 10, 3, 2}));
    // Record 0: id, name "fur" (3 bytes, so the words after it are unaligned in the vector).
    const MeshChannel* table = preview->getChannel(36);
    const uint8_t* bytes = table->as<uint8_t>();
    // 24 skips the header, 8 the id and name length, 3 the name. The second record starts 35 bytes
    // later, and its strand range 5 to 10 continues where the first one ended.
    EXPECT_EQ(recordAt(bytes + 24 + 8 + 3), (std::vector<int32_t>{50, 25, 0, 5, 0, 1}));
    EXPECT_EQ(recordAt(bytes + 24 + 35 + 8 + 3), (std::vector<int32_t>{50, 25, 5, 10, 1, 2}));
    EXPECT_STREQ(preview->getChannel(39)->as<char>(), "hello");
    EXPECT_EQ(preview->getChannel(45), nullptr);
    // The marker must be back at 0 once the preview is done, since later requests would otherwise
    // still build reduced sources.
    EXPECT_EQ(file.previewBuild, 0);
    EXPECT_EQ(file.voxels[1]->previewRecord, 1);
    file.releaseVoxelMesh(preview, nullptr);
}

TEST(AlembicPreview, UnbuildableInstanceIsSkipped) {
    AlembicMeshFile file;
    ASSERT_TRUE(openStrands(file, "preview_broken.abc", 4));
    // The link is made by hand in both directions. The 1 added to the master's instances is the
    // index the broken voxel gets below, because the file holds one hair voxel and the preview.
    auto* broken = new BrokenVoxel(&file);
    broken->masterIndex = 0;
    broken->flags = TsUtils::kVoxelFlagRepeats;
    file.voxels[0]->instances.add(1);
    file.voxels[0]->flags |= TsUtils::kVoxelFlagRepeated;
    insertBeforePreview(file, broken);
    ++file.hairCount;
    MeshVoxel* preview = previewOf(file);
    ASSERT_TRUE(preview);
    // The master's four strands once; the instance adds nothing and keeps an empty range.
    EXPECT_EQ(preview->getChannel(15)->elementCount, 4);
    const MeshChannel* table = preview->getChannel(36);
    // A voxel without a name.
    EXPECT_EQ(recordAt(table->as<uint8_t>() + 24 + 35 + 8), (std::vector<int32_t>{0, 0, 0, 0, 1, 2}));
    file.releaseVoxelMesh(preview, nullptr);
}

TEST(AlembicPreview, MeshStrideAndTwoNameLists) {
    AlembicMeshFile file;
    ASSERT_TRUE(openStrands(file, "preview_mixed.abc", 2));
    // The grids become voxels 1 and 2 behind the strands at 0. The strands stay in the file so
    // that the hair kind contributes a name list next to that of the meshes.
    insertBeforePreview(file, new GridVoxel(&file, 20000));
    insertBeforePreview(file, new GridVoxel(&file, 5000));
    file.meshCount = 2;
    // An id base that must not show: triangle 6 of this mesh is still expected to carry 6 in its
    // face information, as instancing is off.
    file.voxels[1]->idBase = 3;
    file.frameOffset = -24.0f;
    MeshVoxel* preview = previewOf(file);
    ASSERT_TRUE(preview);
    // 25,000 triangles and the budget of 10,000: stride 3, at most 10,000 + 2 triangles.
    const MeshChannel* corners = preview->getChannel(0);
    const MeshChannel* faces = preview->getChannel(6);
    ASSERT_TRUE(corners && faces);
    // Rounded up, because triangle 0 is taken from each mesh: 20,002 / 3 = 6,667 and 5,002 / 3 =
    // 1,667, together 8,334 and so below the cap.
    const int32_t first = (20000 + 2) / 3, second = (5000 + 2) / 3;
    ASSERT_EQ(faces->elementCount, std::min(first + second, 10002));
    EXPECT_EQ(corners->elementCount, 3 * faces->elementCount);
    EXPECT_EQ(preview->getChannel(1)->as<int32_t>()[5], 5);
    // A triangle has nine position floats, so this is the x of the third sampled triangle, number
    // 2 x 3 = 6 in its mesh.
    EXPECT_EQ(corners->as<float>()[9 * 2], 6.0f);  // triangle 6 of the first mesh
    EXPECT_EQ(faces->as<int32_t>()[3 * 2 + 2], 6);
    EXPECT_EQ(faces->as<int32_t>()[3 * first + 2], 0);  // the second mesh starts over
    EXPECT_EQ(preview->getChannel(1000), nullptr);      // no UVs in any source
    int names = 0;
    // Counted by hand because getChannel hands back a single channel, while the mesh and hair
    // lists share id 54.
    for (int32_t i = 0; i < preview->channelCount; ++i) names += preview->channels[i].id == 54;
    EXPECT_EQ(names, 2);
    ASSERT_TRUE(preview->getChannel(45));
    EXPECT_EQ(*preview->getChannel(45)->as<float>(), -24.0f);
    file.releaseVoxelMesh(preview, nullptr);

    // A frame offset within 0.001 of zero has no channel; a face budget of 0 keeps the table.
    file.frameOffset = 0.0005f;
    file.setPreviewFaces(0);
    preview = previewOf(file);
    EXPECT_EQ(preview->getChannel(45), nullptr);
    EXPECT_EQ(preview->getChannel(0), nullptr);
    const std::vector<int32_t> w = words(preview->getChannel(12));
    ASSERT_GE(w.size(), 6u);
    // Both mesh records remain although no triangle was sampled, which word 3 confirms.
    EXPECT_EQ(w[5], 2);
    EXPECT_EQ(w[3], 0);
    file.releaseVoxelMesh(preview, nullptr);
}

TEST(AlembicPreview, ParticleThinningIsExactAndEven) {
    const int n = 1000000;
    const std::string path = writeArchive("preview_million.abc", [&](OArchive& a) {
        OGeomObject points(a.getTop(), "pts", kPointsSchema);
        std::vector<float> p(3 * size_t(n));
        // Particle k sits at x = k. Floats hold whole numbers up to 16,777,216 exactly, so a
        // million positions can be compared without a tolerance.
        for (int k = 0; k < n; ++k) p[3 * size_t(k)] = float(k);
        points.addPositions(p);
    });
    AlembicMeshFile file;
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    MeshVoxel* preview = previewOf(file);
    ASSERT_TRUE(preview);
    EXPECT_EQ(ids(preview), (std::vector<int>{8, 30, 31, 37}));
    const MeshChannel* p = preview->getChannel(30);
    ASSERT_EQ(p->elementCount, 20000);
    // Every 50th particle, the last of each run of 50.
    bool even = true;
    // 1,000,000 / 20,000 = 50, so sample 0 is particle 49 and sample 19,999 is particle 999,999.
    // The flag ends the loop at the first mismatch and keeps the output to one failure.
    for (int32_t i = 0; i < p->elementCount && even; ++i) even = p->as<float>()[3 * i] == float(50 * i + 49);
    EXPECT_TRUE(even);
    EXPECT_EQ(preview->getChannel(31)->as<float>()[7], 1.0f);
    EXPECT_EQ(words(preview->getChannel(37))[0], n);
    file.releaseVoxelMesh(preview, nullptr);
}

TEST(AlembicPreview, BoxIsTheUnionOfTheKinds) {
    const std::string path = writeArchive("preview_box.abc", [](OArchive& a) {
        OXform far(a.getTop(), "far");
        far.addSample(translate(100, 0, 0));
        addStrands(far.object(), "fur", 2);
        OGeomObject points(a.getTop(), "pts", kPointsSchema);
        points.addPositions({-5, 0, 0});
    });
    AlembicMeshFile file;
    // Boxes are to come from the geometry, so the expected limits follow from the points, the
    // radius and the width alone.
    file.setBoundsFlags(1);
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    // Asks the preview voxel for its box directly; no preview mesh has been built at this point.
    const TsUtils::MeshBox box = file.voxels[file.getNumVoxels() - 1]->getBBox(0.0, 0.0f);
    EXPECT_EQ(box.min[0], -6.0f);   // the particle less its radius 1
    EXPECT_EQ(box.max[0], 102.0f);  // strand 1 at x = 101 plus the width 1
}

namespace {

// A quad from (0,0,0) to (1,1,0) with UVs: per vertex, or face-varying through indices.
void addUVQuad(OObject parent, const std::string& name, bool indexed) {
    OGeomObject mesh(parent, name, kPolyMeshSchema);
    mesh.addPositions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    mesh.addFaces({0, 1, 2, 3}, {4});
    // Half the corner positions, so that UVs and positions cannot be mistaken for each other.
    const float uv[8] = {0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f};
    if (!indexed) {
        addGeomParam(mesh.geom(), "uv", DataType(kFloat32POD, 2), "vector", kVertexScope).addSample(uv, 4);
        return;
    }
    OArrayProperty indices;
    addGeomParam(mesh.geom(), "uv", DataType(kFloat32POD, 2), "vector", kFacevaryingScope, 0, &indices)
        .addSample(uv, 4);
    // Reversed, so that a reader ignoring the indices gives wrong values at all four corners:
    // corner 0 must get UV 3, (0, 0.5).
    const uint32_t at[4] = {3, 2, 1, 0};
    indices.addSample(at, 4);
}

// Three equal quads under transforms x = 0, 10, 20 (the first one hidden when asked).
std::string threeQuads(const std::string& name, bool indexed, bool hideFirst) {
    return writeArchive(name, [&](OArchive& a) {
        for (int k = 0; k < 3; ++k) {
            OXform x(a.getTop(), "x" + std::to_string(k));
            x.addSample(translate(10 * k, 0, 0));
            addUVQuad(x.object(), "quad", indexed);
            // Visibility is set on the transform, not on the quad, so the quad has to inherit it
            // to count as hidden.
            if (k == 0 && hideFirst) addVisibility(x.object(), {0});
        }
    });
}

}  // namespace

TEST(AlembicPreview, MeshInstancesUnderTheirTransforms) {
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed);
        // A hidden master and its two instances.
        const std::string path =
            threeQuads(std::string("preview_instances") + (indexed ? "_fv" : "") + ".abc", indexed, true);
        AlembicMeshFile file;
        file.setParams({.version = 260, .instancing = 2});
        ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
        // Three quads and the preview. The hidden first quad stays a voxel because the other two
        // refer to it as their master.
        ASSERT_EQ(file.getNumVoxels(), 4);
        ASSERT_EQ(file.voxels[0]->instances.count(), 2);
        MeshVoxel* preview = previewOf(file);
        ASSERT_TRUE(preview);
        EXPECT_NE(file.getVoxelFlags(0) & TsUtils::kVoxelFlagHidden, 0u);
        // The hidden master adds nothing; each visible instance its two triangles under its own
        // transform.
        const MeshChannel* corners = preview->getChannel(0);
        ASSERT_EQ(corners->elementCount, 12);
        const float* q = corners->as<float>();
        float minX[2] = {1e9f, 1e9f}, maxX[2] = {-1e9f, -1e9f};
        for (int c = 0; c < 12; ++c) {
            // Two triangles have six corners, so c / 6 is 0 for the first instance and 1 for the
            // second.
            minX[c / 6] = std::min(minX[c / 6], q[3 * c]);
            maxX[c / 6] = std::max(maxX[c / 6], q[3 * c]);
        }
        EXPECT_EQ(minX[0], 10.0f);
        EXPECT_EQ(maxX[0], 11.0f);
        EXPECT_EQ(minX[1], 20.0f);
        EXPECT_EQ(maxX[1], 21.0f);
        // UV set 0 at the corners: per vertex the vertex's own value, face-varying through the
        // reversed index list.
        const MeshChannel* uvs = preview->getChannel(1000);
        ASSERT_TRUE(uvs);
        ASSERT_TRUE(preview->getChannel(2000));
        const float uv[4][2] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
        for (int c = 0; c < 12; ++c) {
            // Takes the transform off again to recover which quad vertex the corner is. Example:
            // (21, 1) becomes (1, 1), vertex 2, whose UV is entry 2 per vertex but entry 3 - 2 = 1
            // through the indices.
            const float x = q[3 * c] - (c < 6 ? 10.0f : 20.0f), y = q[3 * c + 1];
            const int vertex = y == 0.0f ? (x == 0.0f ? 0 : 1) : (x == 0.0f ? 3 : 2);
            const int at = indexed ? 3 - vertex : vertex;
            EXPECT_EQ(uvs->as<float>()[3 * c], uv[at][0]) << c;
            EXPECT_EQ(uvs->as<float>()[3 * c + 1], uv[at][1]) << c;
        }
        // With instancing 2 the instances' face information carries their id offsets.
        const MeshChannel* faces = preview->getChannel(6);
        ASSERT_EQ(faces->elementCount, 4);
        // Entries 2 and 8 are the third face word of triangles 0 and 2, the first of either
        // instance. The master's base cancels out, so the difference is that of the two instances'
        // bases.
        EXPECT_EQ(faces->as<int32_t>()[2] - faces->as<int32_t>()[8],
                  (file.voxels[1]->idBase - file.voxels[0]->idBase) -
                      (file.voxels[2]->idBase - file.voxels[0]->idBase));
        // Records: the master's range is empty, each instance has its own.
        const MeshChannel* table = preview->getChannel(12);
        const uint8_t* bytes = table->as<uint8_t>();
        int32_t header[6];
        std::memcpy(header, bytes, sizeof header);
        // Four sampled triangles, yet three records: the hidden master keeps its place in the
        // table.
        EXPECT_EQ(header[3], 4);
        EXPECT_EQ(header[5], 3);
        const size_t recordSize = 8 + 4 + 24;  // "quad"
        // The master's record is stepped over; 12 then skips the id, the name length and the four
        // bytes of "quad".
        EXPECT_EQ(recordAt(bytes + 24 + recordSize + 12), (std::vector<int32_t>{4, 2, 0, 2, 1, 2}));
        EXPECT_EQ(recordAt(bytes + 24 + 2 * recordSize + 12), (std::vector<int32_t>{4, 2, 2, 4, 2, 3}));
        file.releaseVoxelMesh(preview, nullptr);
    }
}

TEST(AlembicPreview, VisibleMasterAppearsWithEachInstance) {
    const std::string path = threeQuads("preview_three.abc", false, false);
    AlembicMeshFile file;
    file.setParams({.version = 260, .instancing = 1});
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    MeshVoxel* preview = previewOf(file);
    ASSERT_TRUE(preview);
    const MeshChannel* corners = preview->getChannel(0);
    // Three visits of two triangles, so 18 corners. The master comes first at x = 0, then the
    // instances at 10 and 20 in voxel order.
    ASSERT_EQ(corners->elementCount, 18);
    for (int visit = 0; visit < 3; ++visit) {
        float lo = 1e9f;
        for (int c = 0; c < 6; ++c) lo = std::min(lo, corners->as<float>()[3 * (6 * visit + c)]);
        EXPECT_EQ(lo, 10.0f * visit);
    }
    file.releaseVoxelMesh(preview, nullptr);
}

// The preview samples reduced meshes; a render asking later for the same voxel and sub-sample
// gets the full mesh, also when the file keeps its meshes.
TEST(AlembicPreview, RendersNeverGetTheReducedSources) {
    const std::string path = writeArchive("preview_full.abc", [](OArchive& a) {
        OGeomObject mesh(a.getTop(), "quad", kPolyMeshSchema);
        mesh.addPositions(kQuad);
        mesh.addFaces({0, 1, 2, 3}, {4});
    });
    // With meshes kept, a reduced source left in the file could be handed out again; without
    // keeping, the build has to start afresh. The preview is requested first in both rounds, as
    // only that order can expose a leftover.
    for (int32_t keep : {1, 0}) {
        AlembicMeshFile file;
        file.setNormals(1, 30.0f);
        ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
        ASSERT_EQ(file.getNumVoxels(), 2);
        file.setKeepVoxels(keep);
        MeshVoxel* preview = previewOf(file);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->getChannel(0)->elementCount, 6);
        EXPECT_EQ(file.previewBuild, 0);
        MeshVoxel* full = file.getVoxel(0, 0, nullptr, 0);
        ASSERT_TRUE(full) << keep;
        // Normals and object ids are what the full mesh must have, so their presence tells it from
        // a reduced one.
        EXPECT_NE(full->getChannel(TsUtils::kChanNormals), nullptr) << keep;
        EXPECT_NE(full->getChannel(TsUtils::kChanObjectId), nullptr) << keep;
        file.releaseVoxelMesh(full, nullptr);
        file.releaseVoxelMesh(preview, nullptr);
    }
}
