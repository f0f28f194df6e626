/*
 * Builds small meshes through a bottom-level structure on test devices and compares the resulting
 * constants, buffers and log lines with values worked out by hand. The helpers fill a GeomDesc,
 * the fixture's add() passes it to the structure, and contents() reads an upload copy back as a
 * typed array. The structure is shared by all geometries a test adds, and only the first one in a
 * structure can be subdivided, so tests of subdivision depend on what was added before. The log
 * also accumulates within a test, which is why loops that count messages clear it first.
 */
#include "src/scene/blas_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "src/gpu/test_devices_test.h"
#include "src/scene/blas_geometry_reader.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/connected_components.h"
#include "src/scene/geom_desc.h"
#include "src/scene/mesh_buffers.h"
#include "src/scene/scene_gpu_fixture_test.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using TsUtils::Vector;

// Copies the elements and indices unchecked, so a test can also describe a broken channel. The
// index list holds three entries per face for each index set: 6 for the square, or 12 when a UV
// channel carries two sets.
GeometryChannel makeChannel(int32_t kind, const std::vector<Vector>& elements,
                            const std::vector<int32_t>& indices, int32_t channelIndex = 0,
                            bool primary = false, const char* name = nullptr) {
    GeometryChannel c;
    c.kind = kind;
    c.channelIndex = channelIndex;
    c.primary = primary ? 1 : 0;
    if (name) c.name = name;
    c.elements.allocate(int32_t(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) c.elements[int32_t(i)] = elements[i];
    c.faceIndices.allocate(int32_t(indices.size()));
    for (size_t i = 0; i < indices.size(); ++i) c.faceIndices[int32_t(i)] = indices[i];
    return c;
}

// How the values are laid out depends on the kind: material ids come one or two per face, while
// edge visibility packs three bits per face into shared integers.
FaceChannel makeFaceChannel(int32_t kind, const std::vector<int32_t>& values) {
    FaceChannel c;
    c.kind = kind;
    c.values.allocate(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) c.values[int32_t(i)] = values[i];
    return c;
}

// The unit square as two faces (0,1,2) and (0,2,3) sharing the edge 0-2.
const std::vector<Vector> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<int32_t> kSquareFaces = {0, 1, 2, 0, 2, 3};

// Has positions only, so its vertices are 3 floats wide unless a test adds channels. Positions sit
// at channels[0], which several tests rely on when they patch or replace that channel.
GeomDesc square(const char* name = "square") {
    GeomDesc d;
    d.name = name;
    d.faceCount = 2;
    d.channels.add(makeChannel(kChannelPositions, kSquare, kSquareFaces));
    return d;
}

// The top-level structure is given a raw pointer to the materials, so they must outlive it.
// TearDown() releases the structure before the base class tears down the devices, and the member
// order destroys the materials last in any case.
class GeometryTest : public testing::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        materials = std::make_unique<testing::TestMaterials>();
        tlas = std::make_unique<TLASWrapper>(devices, "Test TLAS", materials.get(), nullptr);
        blas = tlas->addBLAS("Mesh", nullptr);
    }
    void TearDown() override {
        tlas.reset();
        DevicesTest::TearDown();
    }
    // The returned reference points at the geometry held by the structure, not at a copy, so it
    // shows later changes, such as subdivision being dropped when another geometry arrives.
    BLASGeometry& add(const GeomDesc& d) {
        int32_t index = blas->addGeomDesc(d, 0);
        EXPECT_GE(index, 0);
        return *blas->geometry(uint32_t(index));
    }
    // Gives an empty vector when the buffer has no copy on that device, so a buffer that was never
    // uploaded compares equal to an empty list. The length comes from size and not from the padded
    // alignedSize: a 208-byte constant block reads back as 208 bytes.
    template <class T>
    std::vector<T> contents(const GeometryBuffer& b, int device = 0) {
        std::vector<T> out;
        if (b.devices.count() <= device || !b.devices[device].upload) return out;
        out.resize(size_t(b.size) / sizeof(T));
        void* p = nullptr;
        EXPECT_EQ(b.devices[device].upload.resource()->map(0, nullptr, &p), softgpu::kOk);
        // Small copies are ranges of a shared block, so the offset is needed to reach this
        // buffer's own bytes.
        std::memcpy(out.data(), static_cast<const uint8_t*>(p) + b.devices[device].upload.offset(),
                    out.size() * sizeof(T));
        b.devices[device].upload.resource()->unmap(0, nullptr);
        return out;
    }

    std::unique_ptr<testing::TestMaterials> materials;
    std::unique_ptr<TLASWrapper> tlas;
    BLASWrapper* blas = nullptr;
};

// Every channel is checked for two faces, so one index set means 6 indices. Twelve are accepted as
// two sets for UVs only, and each index must lie within the four elements, 0 to 3.
TEST_F(GeometryTest, ChannelValidity) {
    struct Case {
        const char* what;
        int32_t kind;
        std::vector<int32_t> indices;
        bool valid;
    };
    const Case cases[] = {
        {"three per face", kChannelPositions, kSquareFaces, true},
        {"kind 0", 0, kSquareFaces, false},
        {"index past the elements", kChannelNormals, {0, 1, 2, 0, 2, 4}, false},
        {"negative index", kChannelPositions, {0, 1, 2, 0, -1, 3}, false},
        {"two sets on positions", kChannelPositions, {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3}, false},
        {"two sets on UVs", kChannelUVW, {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3}, true},
        {"five indices", kChannelUVW, {0, 1, 2, 0, 2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeChannel(c.kind, kSquare, c.indices).isValid(2), c.valid) << c.what;
    // Correct indices without elements and elements without indices are both invalid.
    EXPECT_FALSE(makeChannel(kChannelPositions, {}, kSquareFaces).isValid(2));
    EXPECT_FALSE(makeChannel(kChannelPositions, kSquare, {}).isValid(2));
}

// A rejected input returns -1, leaves the geometry count at 0 and writes nothing to the log. The
// three cases are no faces, no positions channel and a position index of 9 with only four
// elements.
TEST_F(GeometryTest, RejectedInputsCreateNothing) {
    GeomDesc none = square();
    none.faceCount = 0;
    EXPECT_EQ(blas->addGeomDesc(none, 0), -1);
    GeomDesc noPositions = square();
    noPositions.channels[0].kind = kChannelNormals;
    EXPECT_EQ(blas->addGeomDesc(noPositions, 0), -1);
    GeomDesc bad = square();
    bad.channels[0].faceIndices[4] = 9;
    EXPECT_EQ(blas->addGeomDesc(bad, 1), -1);
    EXPECT_EQ(blas->geometryCount(), 0u);
    EXPECT_EQ(log.lines().size(), 0u);
}

// Positions and UVs use the same index list, so the six face corners form only four distinct
// position and UV pairs, and each pair becomes one vertex.
TEST_F(GeometryTest, SharedUVsWeldIntoFourVertices) {
    GeomDesc d = square();
    d.channels.add(makeChannel(kChannelUVW, kSquare, kSquareFaces, 1));
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.vertexCount, 4);
    EXPECT_EQ(g.triangleCount, 2);
    EXPECT_EQ(contents<int32_t>(g.buffers[kBufferTriangles]), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    // Position then two UV components: X = 5.
    EXPECT_EQ(g.constants.numFloatsPerVertex, 5u);
    EXPECT_EQ(g.vertexStride, 20);
    EXPECT_EQ(g.constants.hasDefaultUVs, 1u);
    EXPECT_EQ(g.constants.numDefaultUVDims, 2u);
    std::vector<float> v = contents<float>(g.buffers[kBufferVertices]);
    // 4 vertices of 5 floats. Vertex 2 starts at float 10 and holds position (1, 1, 0) followed by
    // UV (1, 1).
    ASSERT_EQ(v.size(), 20u);
    EXPECT_EQ(std::vector<float>(v.begin() + 10, v.begin() + 15), (std::vector<float>{1, 1, 0, 1, 1}));
}

// UV elements 0 and 3 hold equal values, as do 2 and 4, yet the corners stay separate: welding
// compares indices, not values. Six distinct index pairs therefore give six vertices.
TEST_F(GeometryTest, SplitUVsMakeSixVerticesAndASeamAtLevelOne) {
    GeomDesc d = square();
    d.subdivLevel = 1;
    // Each face has UVs of its own, so the shared edge 0-2 is a UV seam.
    d.channels.add(makeChannel(kChannelUVW,
                               {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                               {0, 1, 2, 3, 4, 5}, 1));
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.vertexCount, 6);
    EXPECT_EQ(g.constants.subdivLevel, 1u);
    EXPECT_EQ(g.constants.subdivFloatsPerVertex, 6u);
    // Entry 3 * face + edge describes the neighbour across that edge: its face in the low 29 bits,
    // the seam flag in bit 29 and the neighbour's own edge number in the top two bits. Here n[2]
    // is 0x20000001 and n[3] is 0xA0000000.
    std::vector<uint32_t> n = contents<uint32_t>(g.buffers[kBufferNeighborData]);
    ASSERT_EQ(n.size(), 6u);
    // Face 0 edge 2 (2 -> 0) and face 1 edge 0 (0 -> 2) point at each other.
    EXPECT_EQ(n[2], kNeighborSeam | 0u << 30 | 1u);
    EXPECT_EQ(n[3], kNeighborSeam | 2u << 30 | 0u);
    // All bits set marks an edge with no neighbour, such as 0-1 on the square's border.
    EXPECT_EQ(n[0], 0xFFFFFFFFu);
    EXPECT_EQ(n[4], 0xFFFFFFFFu);
}

// With no UVs the shared edge cannot be a seam, so n[2] is 1 and n[3] is 0x80000000. The
// subdivided vertex is 4 floats wide, two fewer than in the test with 2D UVs.
TEST_F(GeometryTest, NeighbourEntriesWithoutSeamsCarryTheEdgeIndex) {
    GeomDesc d = square();
    d.subdivLevel = 2;
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.constants.subdivFloatsPerVertex, 4u);
    std::vector<uint32_t> n = contents<uint32_t>(g.buffers[kBufferNeighborData]);
    ASSERT_EQ(n.size(), 6u);
    EXPECT_EQ(n[2], 0u << 30 | 1u);
    EXPECT_EQ(n[3], 2u << 30 | 0u);
}

// A single third component that is not exactly zero makes the whole channel three-dimensional. The
// value 1e-11 shows that no tolerance is applied.
TEST_F(GeometryTest, ThirdUVComponentsDecideBetweenTwoAndThree) {
    for (float z : {0.0f, 1e-11f}) {
        GeomDesc d = square();
        std::vector<Vector> uvs = kSquare;
        uvs[3].z = z;
        d.channels.add(makeChannel(kChannelUVW, uvs, kSquareFaces, 1));
        BLASGeometry& g = add(d);
        EXPECT_EQ(g.constants.numDefaultUVDims, z == 0 ? 2u : 3u) << z;
    }
}

// The first channel, index 10, is interleaved into the vertices, and indices 11 to 18 fill the
// eight extra sets. Nine channels thus fit without a warning, and with ten the one at index 19 is
// dropped and named in the log.
TEST_F(GeometryTest, NineUVChannelsFitATenthIsDropped) {
    for (int channels : {9, 10}) {
        log.clear();
        GeomDesc d = square("uvs");
        for (int c = 0; c < channels; ++c)
            d.channels.add(
                makeChannel(kChannelUVW, kSquare, kSquareFaces, 10 + c, false, c == 9 ? "tenth" : nullptr));
        BLASGeometry& g = add(d);
        EXPECT_EQ(g.constants.numUVSets, 8u);
        EXPECT_EQ(g.constants.hasDefaultUVs, 1u);
        EXPECT_EQ(g.constants.uvSets[0].globalUVSetIdx, 11);
        EXPECT_EQ(g.constants.uvSets[7].globalUVSetIdx, 18);
        EXPECT_EQ(g.constants.uvSets[7].numFloatsPerVertex, 2);
        // 4 vertices times 2 components. This is buffer kind 18, the last one below
        // kGeometryBufferCount.
        EXPECT_EQ(contents<float>(g.buffers[kBufferUVSet0 + 7]).size(), 8u);
        EXPECT_EQ(
            log.count(
                "UV channel (idx : 19, name : 'tenth') in mesh 'uvs' dropped because the maximum number "
                "(8) of supported UV channels was already reached !"),
            channels == 10 ? 1 : 0);
    }
}

TEST_F(GeometryTest, ThePrimaryChannelIsTheDefaultOne) {
    GeomDesc d = square();
    std::vector<Vector> other = kSquare;
    other[1] = {5, 5, 0};
    d.channels.add(makeChannel(kChannelUVW, kSquare, kSquareFaces, 1));
    // The primary flag outranks the order of the channels: this second channel goes into the
    // vertices, and the first one, index 1, moves to extra set 0.
    d.channels.add(makeChannel(kChannelUVW, other, kSquareFaces, 2, true));
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.constants.numUVSets, 1u);
    EXPECT_EQ(g.constants.uvSets[0].globalUVSetIdx, 1);
    std::vector<float> v = contents<float>(g.buffers[kBufferVertices]);
    EXPECT_EQ(v[5 + 3], 5);  // vertex 1 carries the primary channel's (5, 5)
}

// Normals and UVs are optional, so a bad channel costs only itself and the mesh is still built
// with 3 floats per vertex. The normals have an index 7 with one element, and the UVs have 3
// indices where two faces need 6.
TEST_F(GeometryTest, InvalidNormalsAndUVsAreLeftOutWithAWarning) {
    GeomDesc d = square("broken");
    d.channels.add(makeChannel(kChannelNormals, {{0, 0, 1}}, {0, 0, 0, 0, 0, 7}));
    d.channels.add(makeChannel(kChannelUVW, kSquare, {0, 1, 2}, 3, false, "map3"));
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.constants.hasNormals, 0u);
    EXPECT_EQ(g.constants.hasDefaultUVs, 0u);
    EXPECT_EQ(g.constants.numFloatsPerVertex, 3u);
    EXPECT_EQ(log.count("Invalid normals provided for mesh 'broken', they will be ignored !"), 1);
    EXPECT_EQ(
        log.count("Invalid UVs (idx : 3, name : 'map3') provided for mesh 'broken', they will be ignored !"),
        1);
}

TEST_F(GeometryTest, TwoIndexSetsInterleaveBothCoordinates) {
    GeomDesc d = square();
    std::vector<int32_t> twoSets = kSquareFaces;
    // The second set follows the first in the same list, so corner i finds its second UV at index
    // 6 + i. Both faces give position 0 element 3 and position 2 element 1, so the shared corners
    // can still weld.
    twoSets.insert(twoSets.end(), {3, 2, 1, 3, 1, 0});
    d.channels.add(makeChannel(kChannelNormals, {{0, 0, 1}}, {0, 0, 0, 0, 0, 0}));
    d.channels.add(makeChannel(kChannelUVW, kSquare, twoSets, 1));
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.constants.hasDefaultUVs, 2u);
    // 3 position floats, 3 normal floats and two UV pairs make 10 floats per vertex.
    EXPECT_EQ(g.constants.numFloatsPerVertex, 3u + 3 + 2 * 2);
    std::vector<float> v = contents<float>(g.buffers[kBufferVertices]);
    // Vertex 0: position 0, normal, first UV (0, 0), second UV from element 3 = (0, 1).
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 10),
              (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(GeometryTest, MaterialIdsGiveOneIdOrAPerFaceList) {
    struct Case {
        const char* what;
        std::vector<int32_t> ids;
        // An id of 0 or more applies to the whole mesh and needs no list. -1 means one id per face
        // in the list, and -2 means two ids per face.
        int32_t faceMtlID;
        std::vector<int32_t> list;
        int32_t triangles;
    };
    // Only -1 removes a face. Another negative id such as -5 keeps its triangle but is ignored
    // when deciding whether all ids agree, so {-5, 7} gives 7 with both triangles. Three ids fit
    // neither one nor two per face, so that list is ignored and the id stays 0.
    const Case cases[] = {
        {"all the same", {7, 7}, 7, {}, 2},
        {"different", {7, 8}, -1, {7, 8}, 2},
        {"two per face", {7, 7, 3, 4}, -2, {7, 7, 3, 4}, 2},
        {"negative ids skipped", {-5, 7}, 7, {}, 2},
        {"a face without material", {-1, 7}, 7, {}, 1},
        {"wrong length ignored", {1, 2, 3}, 0, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeomDesc d = square();
        d.intArrays.add(makeFaceChannel(kFaceMaterialIds, c.ids));
        BLASGeometry& g = add(d);
        EXPECT_EQ(g.constants.faceMtlID, c.faceMtlID);
        EXPECT_EQ(contents<int32_t>(g.buffers[kBufferFaceMtlIds]), c.list);
        EXPECT_EQ(g.triangleCount, c.triangles);
    }
    GeomDesc d = square();
    d.intArrays.add(makeFaceChannel(kFaceMaterialIds, {-1, 7}));
    BLASGeometry& g = add(d);
    // Only face (0, 2, 3) is kept, and its vertices are numbered afresh as 0, 1, 2.
    EXPECT_EQ(contents<int32_t>(g.buffers[kBufferTriangles]), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(GeometryTest, ConstantBlockBytes) {
    GeomDesc d = square("const");
    d.channels.add(
        makeChannel(kChannelPositions, {{-3, 0, 0}}, {0, 0, 0, 0, 0, 0}));  // not the first: ignored
    std::vector<Vector> pos = kSquare;
    pos.push_back({-2, 4, 9});  // used by no face, still in the bounds
    // Replaces the first channel after the ignored one was added, so the order stays as intended.
    // The minimum x must come out as -2; a -3 would mean the second positions channel had been
    // read.
    d.channels[0] = makeChannel(kChannelPositions, pos, kSquareFaces);
    // Two faces with three bits each need 6 bits, so one integer is enough and numEdgeVisElements
    // is 1.
    d.intArrays.add(makeFaceChannel(kFaceEdgeVisibility, {0x3F}));
    BLASGeometry& g = add(d);
    const GeometryBuffer& b = g.buffers[kBufferConstants];
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.stride, 208);
    EXPECT_EQ(b.size, 208);
    EXPECT_EQ(b.alignedSize, 256);
    HLSLConstGeometryData expected{};
    float mins[4] = {-2, 0, 0, 1}, maxs[4] = {1, 4, 9, 1};
    std::memcpy(expected.bboxMin, mins, 16);
    std::memcpy(expected.bboxMax, maxs, 16);
    expected.numFloatsPerVertex = 3;
    expected.blasID = blas->id;
    expected.blasGeomID = 0;
    expected.numTris = 2;
    expected.numEdgeVisElements = 1;
    std::vector<uint8_t> bytes = contents<uint8_t>(b);
    ASSERT_EQ(bytes.size(), 208u);
    // Compares the whole block, so a field not set above must still hold the value that expected{}
    // gave it. A change in the layout or a stray write shows up here.
    EXPECT_EQ(std::memcmp(bytes.data(), &expected, 208), 0);
    EXPECT_EQ(contents<int32_t>(g.buffers[kBufferEdgeVisibility]), (std::vector<int32_t>{0x3F}));
    EXPECT_GE(b.devices[0].upload.size(), 256u);
}

// Copies larger than a block's ranges are buffers of their own, named after their mesh; the
// small ones are ranges of a shared block that has a name of its own.
TEST_F(GeometryTest, UploadCopiesOnEveryDeviceWithTheirNames) {
    struct Case {
        int32_t kind;
        const char* name;
        bool range;
    };
    const Case cases[] = {{kBufferVertices, "named - Interleaved Vertices - Upload", false},
                          {kBufferTriangles, "named - Interleaved Tris - Upload", false},
                          {kBufferConstants, "named - Const - Upload", true},
                          {kBufferConnectedComponents, "named - Connected Components - Upload", false},
                          {kBufferVertices, "small - Interleaved Vertices - Upload", true},
                          {kBufferTriangles, "small - Interleaved Tris - Upload", true},
                          {kBufferFaceMtlIds, "small- Face Mtl IDs - Upload", true}};
    // 2 x 80 x 80 triangles: 77 KiB of vertices, 150 KiB of indices, 50 KiB of components.
    BLASGeometry& large = add(testing::gridMesh("named", 80, 0));
    GeomDesc d = square("small");
    d.intArrays.add(makeFaceChannel(kFaceMaterialIds, {1, 2}));
    BLASGeometry& small = add(d);
    for (const Case& c : cases) {
        // The first letter of the expected name picks the mesh: 'n' for the large grid, otherwise
        // the small square.
        const GeometryBuffer& b = (c.name[0] == 'n' ? large : small).buffers[c.kind];
        ASSERT_EQ(b.devices.count(), 1) << c.name;
        ASSERT_TRUE(b.devices[0].upload) << c.name;
        EXPECT_EQ(b.devices[0].upload.isRange(), c.range) << c.name;
        // For ranges the resource is the shared block, so the block's name is checked and the
        // case's own name only labels failures.
        EXPECT_EQ(b.devices[0].upload.resource()->name(), c.range ? "Mesh buffers - Upload" : c.name);
        EXPECT_EQ(b.devices[0].upload.resource()->heapType(), softgpu::HeapType::Upload);
        EXPECT_EQ(b.offset, -1);
    }
    BLASGeometry& g = small;
    // The element stride is set even for a buffer that holds no data and has no copy on any
    // device.
    EXPECT_EQ(g.buffers[kBufferTangents].stride, 12);
    EXPECT_EQ(g.buffers[kBufferTangents].devices.count(), 0);
}

TEST_F(GeometryTest, ConnectedComponentsInOrderOfFirstAppearance) {
    // Triangles 0 and 2 share position 1; triangle 1 stands alone; triangle 3 joins 1.
    const int32_t idx[] = {0, 1, 2, 3, 4, 5, 1, 6, 7, 5, 8, 9};
    // Triangles are joined through shared vertex ids, and components are numbered by the first
    // triangle that belongs to them: {0, 2} is component 0 and {1, 3} is component 1.
    TsUtils::SharedArray<int32_t> ids = computeConnectedComponents(10, 4, idx);
    ASSERT_EQ(ids.count(), 4);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);
    EXPECT_EQ(ids[3], 1);
    // The triangle count decides, not the index array: zero triangles give an empty result.
    EXPECT_EQ(computeConnectedComponents(10, 0, idx).count(), 0);
}

TEST_F(GeometryTest, ASecondGeometryEndsSubdivisionForTheFirst) {
    GeomDesc d = square("first");
    d.subdivLevel = 2;
    BLASGeometry& first = add(d);
    ASSERT_EQ(first.constants.subdivLevel, 2u);
    ASSERT_EQ(first.buffers[kBufferNeighborData].count, 6);
    GeomDesc e = square("second");
    e.subdivLevel = 3;
    BLASGeometry& second = add(e);
    // The second geometry is never subdivided, whatever level it asks for, and its arrival also
    // takes the level and neighbour data away from the first.
    EXPECT_EQ(second.constants.subdivLevel, 0u);
    EXPECT_EQ(second.buffers[kBufferNeighborData].count, 0);
    EXPECT_EQ(second.constants.blasGeomID, 1u);
    EXPECT_EQ(first.constants.subdivLevel, 0u);
    EXPECT_EQ(first.buffers[kBufferNeighborData].count, 0);
    EXPECT_EQ(first.buffers[kBufferNeighborData].offset, -1);
    EXPECT_EQ(first.buffers[kBufferNeighborData].devices.count(), 0);
    // The first geometry's constant block was uploaded again.
    std::vector<uint8_t> bytes = contents<uint8_t>(first.buffers[kBufferConstants]);
    // Reads the uploaded bytes and not first.constants, because the CPU-side field could change
    // without the upload being repeated.
    HLSLConstGeometryData c;
    std::memcpy(&c, bytes.data(), sizeof c);
    EXPECT_EQ(c.subdivLevel, 0u);
}

TEST_F(GeometryTest, SubdivisionOfMeshesTooLargeIsSkipped) {
    // The cut-off is F x 4^L against 2^31 - 1: one face at level 15 gives 2^30, two give 2^31.
    struct Case {
        int32_t faces;
        uint32_t level;
        uint32_t used;
    };
    // One face at level 16 gives 2^32, which would wrap to 0 in 32 bits, so this case also needs
    // the product to be formed in a wider type.
    const Case cases[] = {{1, 15, 15}, {2, 15, 0}, {1, 16, 0}};
    for (const Case& c : cases) {
        log.clear();
        // Each case gets a structure of its own, since a second geometry in the same one would
        // have its subdivision disabled whatever its size.
        BLASWrapper* b = tlas->addBLAS("Large", nullptr);
        GeomDesc d = square("large");
        d.faceCount = c.faces;
        d.channels[0].faceIndices.allocate(3 * c.faces);
        for (int i = 0; i < 3 * c.faces; ++i) d.channels[0].faceIndices[i] = kSquareFaces[size_t(i)];
        d.subdivLevel = c.level;
        ASSERT_EQ(b->addGeomDesc(d, 0), 0);
        BLASGeometry& g = *b->geometry(0);
        EXPECT_EQ(g.constants.subdivLevel, c.used) << c.faces << " faces at level " << c.level;
        EXPECT_EQ(g.buffers[kBufferNeighborData].count > 0, c.used > 0);
        EXPECT_EQ(log.count("Skipping subdivision for object 'large' which is too large."), c.used ? 0 : 1);
    }
}

// Faces left out through material id -1 renumber everything per face: the triangle
// buffer, components, element data, neighbour data and edge visibility all follow the
// kept faces, and numTris is the triangle count.
TEST_F(GeometryTest, DroppedFacesRenumberThePerFaceData) {
    // Three faces: a triangle on its own (dropped), then the square.
    GeomDesc d;
    d.name = "dropped";
    d.faceCount = 3;
    std::vector<Vector> pos = kSquare;
    pos.insert(pos.end(), {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}});
    d.channels.add(makeChannel(kChannelPositions, pos, {4, 5, 6, 0, 1, 2, 0, 2, 3}));
    d.intArrays.add(makeFaceChannel(kFaceMaterialIds, {-1, 3, 4}));
    // Face f owns the three bits from 3 * f. The dropped face holds 7, the kept ones 1 and 2;
    // after renumbering these move down to bits 0 and 3, giving 1 | 2 << 3 = 17.
    d.intArrays.add(makeFaceChannel(kFaceEdgeVisibility, {int32_t(7u | 1u << 3 | 2u << 6)}));
    FaceDataChannel elements;
    elements.kind = kFaceElementData;
    elements.values.allocate(3);
    elements.values[0] = {9, 9, 9};
    elements.values[1] = {1, 2, 0};
    elements.values[2] = {3, 4, 0};
    d.vectorArrays.add(std::move(elements));
    d.subdivLevel = 1;
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.triangleCount, 2);
    EXPECT_EQ(g.constants.numTris, 2u);
    EXPECT_EQ(g.constants.faceMtlID, -1);
    EXPECT_EQ(contents<int32_t>(g.buffers[kBufferFaceMtlIds]), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(contents<int32_t>(g.buffers[kBufferConnectedComponents]), (std::vector<int32_t>{0, 0}));
    // Only x and y of each element vector are stored, 8 bytes per face, and the dropped face's (9,
    // 9) is gone.
    EXPECT_EQ(contents<float>(g.buffers[kBufferElementData]), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(contents<uint32_t>(g.buffers[kBufferEdgeVisibility]), (std::vector<uint32_t>{1u | 2u << 3}));
    std::vector<uint32_t> n = contents<uint32_t>(g.buffers[kBufferNeighborData]);
    ASSERT_EQ(n.size(), 6u);
    EXPECT_EQ(n[2], 0u << 30 | 1u);  // kept face 0, edge 2 meets kept face 1
    EXPECT_EQ(n[3], 2u << 30 | 0u);
    // keptFaces maps the new numbering back to the input: triangle 0 came from face 1.
    ASSERT_EQ(g.keptFaces.count(), 2);
    EXPECT_EQ(g.keptFaces[0], 1);
}

// Positions that are not finite points: the faces that use them are left out with one
// warning naming the first, the others keep their triangles, and the bounds stay finite.
TEST_F(GeometryTest, FacesOnNonFinitePositionsAreLeftOutWithAWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    GeomDesc d;
    d.name = "holes";
    d.faceCount = 4;
    std::vector<Vector> pos = kSquare;
    pos.insert(pos.end(), {{nan, 0, 0}, {0, -inf, 0}});
    // Faces 1 and 3 use the bad positions 4 and 5, so faces 0 and 2 remain. Their material ids 1
    // and 3 and the entry keptFaces[1] = 2 follow from that.
    d.channels.add(makeChannel(kChannelPositions, pos, {0, 1, 2, 0, 3, 4, 0, 2, 3, 5, 1, 2}));
    d.intArrays.add(makeFaceChannel(kFaceMaterialIds, {1, 2, 3, 4}));
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.triangleCount, 2);
    EXPECT_EQ(g.vertexCount, 4);
    EXPECT_EQ(contents<int32_t>(g.buffers[kBufferTriangles]), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(contents<int32_t>(g.buffers[kBufferFaceMtlIds]), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(g.keptFaces.count(), 2);
    EXPECT_EQ(g.keptFaces[1], 2);
    for (float v : contents<float>(g.buffers[kBufferVertices])) EXPECT_TRUE(std::isfinite(v));
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.constants.bboxMin[k], lo[k]) << k;
        EXPECT_EQ(g.constants.bboxMax[k], hi[k]) << k;
    }
    // Two bad vertices still give a single message, which names vertex 4 and counts both faces.
    EXPECT_EQ(log.count("Warning: Vertex 4 of mesh 'holes' is not a finite point (nan, 0, 0); 2 faces that "
                        "use such vertices are left out !"),
              1);
    EXPECT_EQ(log.lines().size(), 1u);
}

// One entry cannot cover two faces, so the whole array is ignored instead of being used for face 0
// alone. The stride is still 8.
TEST_F(GeometryTest, ShortElementDataIsIgnored) {
    GeomDesc d = square("short");
    FaceDataChannel elements;
    elements.kind = kFaceElementData;
    elements.values.allocate(1);
    d.vectorArrays.add(std::move(elements));
    BLASGeometry& g = add(d);
    EXPECT_EQ(g.buffers[kBufferElementData].count, 0);
    EXPECT_EQ(g.buffers[kBufferElementData].stride, 8);
    EXPECT_EQ(log.count("Element data of mesh 'short' has 1 entries for 2 faces, it will be ignored !"), 1);
}

TEST_F(GeometryTest, MeshesAccumulateTheirSurfaceForWhenTheyAreLights) {
    // The mode is set before the geometry arrives here; the second half of the test sets it
    // afterwards, and both must give an area. Each unit square adds two triangles of 0.5.
    blas->mode = BLASWrapper::LightMeshWithArea;
    add(square());
    add(square());
    EXPECT_FLOAT_EQ(blas->surfaceArea, 2.0f);
    // A mesh made a light after its geometry was built (the import registers a mesh light
    // while the mesh's load may already run on another thread) has its surface all the same.
    BLASWrapper* plain = tlas->addBLAS("Plain", nullptr);
    plain->addGeomDesc(square(), 0);
    tlas->registerLightBLAS(plain, 1);
    EXPECT_EQ(plain->mode, BLASWrapper::LightMeshWithArea);
    EXPECT_FLOAT_EQ(plain->surfaceArea, 1.0f);
}

// The two geometries differ in vertex width, 3 and 6 floats, so the layout fields must be
// refreshed at each step. The test counts normals and does not assume which geometry the map
// yields first.
TEST_F(GeometryTest, TheReaderWalksEveryGeometry) {
    add(square());
    GeomDesc d = square();
    d.channels.add(makeChannel(kChannelNormals, {{0, 0, 1}}, {0, 0, 0, 0, 0, 0}));
    add(d);
    BLASGeometryReader reader(blas);
    int geometries = 0, normals = 0;
    while (reader.next()) {
        ++geometries;
        normals += reader.hasNormals;
        ASSERT_NE(reader.vertices, nullptr);
        ASSERT_NE(reader.triangles, nullptr);
        EXPECT_EQ(reader.triangleCount, 2);
        // The third corner of the first triangle is the square's point (1, 1, 0), which is found
        // only if the vertex id is scaled by this geometry's own width.
        const float* v2 = reader.vertices + reader.floatsPerVertex * reader.triangles[2];
        EXPECT_EQ(v2[0], 1);
        EXPECT_EQ(v2[1], 1);
    }
    EXPECT_EQ(geometries, 2);
    EXPECT_EQ(normals, 1);
    // Calling next() again after the end keeps returning false and does not restart the walk.
    EXPECT_FALSE(reader.next());
}

TEST_F(GeometryTest, TablesOfChannelsShareTheirArraysWhenTheyGrow) {
    TsUtils::Table<GeometryChannel> t(0);
    t.setCount(1);
    t[0] = makeChannel(kChannelPositions, kSquare, kSquareFaces);
    const Vector* data = t[0].elements.data();
    // Growing from 1 to 40 entries must hand over the element array and not copy it: the data
    // pointer stays the same, and a use count of 1 shows that the old storage kept no reference.
    t.setCount(40);
    EXPECT_EQ(t[0].elements.data(), data);
    EXPECT_EQ(t[0].elements.useCount(), 1);
    // Entries added by the growth have their default values, including kind 0, which isValid()
    // rejects.
    EXPECT_EQ(t[39].kind, 0);
    EXPECT_EQ(t[39].nameIndex, -1);
}

// Four threads add ten squares each to the same structure. Checking the map's count as well as the
// counter catches two geometries that were given the same index, since one would then replace the
// other.
TEST_F(GeometryTest, ManyThreadsMayAddToOneStructure) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) blas->addGeomDesc(square(), 1);
        });
    // All threads must have finished before the counts are read and before the fixture destroys
    // the structure.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(blas->geometryCount(), 40u);
    EXPECT_EQ(blas->geometries.count(), 40u);
}

}  // namespace
}  // namespace nebx
