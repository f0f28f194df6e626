/*
 * Runs the GPU subdivision on small meshes and checks buffer sizes, the number and size of
 * dispatches, and the resulting vertices and indices read back from host memory. Most tests take
 * the same path: a mesh description gets a level and is uploaded, subdivide() runs and is
 * submitted, and some go on to build the structure and count its primitives. An observer records
 * the subdivision dispatches as they execute. Later tests cover what survives a second upload or
 * build, and structures with nothing to subdivide.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/work_observer.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/geometry_descriptors.h"
#include "src/scene/scene_gpu_fixture_test.h"

namespace nebx {
namespace {

using testing::gridMesh;

// Vertices of one triangle at level L, written out again here so that the tests do not lean on the
// code they check: 3, 6, 15 and 45 for levels 0 to 3.
uint32_t VT(uint32_t L) { return ((1u << L) + 1) * ((1u << L) + 2) / 2; }
// Position of a vertex in a triangle whose edges have n segments. Row a holds n + 1 - a vertices,
// and the first term sums the rows before it. For n = 4, row 1 starts at 5 and the last vertex (4,
// 0) is 4 * 7 / 2 = 14.
uint32_t vertexIndex(uint32_t n, uint32_t a, uint32_t b) { return a * (2 * n + 3 - a) / 2 + b; }

// A strip of `faces` triangles (i, i + 1, i + 2) over a zigzag of points.
GeomDesc strip(const char* name, int faces) {
    GeomDesc d;
    d.name = name;
    d.faceCount = faces;
    GeometryChannel p;
    p.kind = kChannelPositions;
    p.elements.allocate(faces + 2);
    // Integer division makes the zigzag: (0,0), (0,1), (1,0), (1,1) and so on, two points for each
    // x.
    for (int i = 0; i < faces + 2; ++i) p.elements[i] = {float(i / 2), float(i % 2), 0};
    p.faceIndices.allocate(3 * faces);
    for (int i = 0; i < faces; ++i) {
        // Alternate the winding so that every face faces +z.
        p.faceIndices[3 * i] = i;
        // Face 0 is (0, 1, 2) and face 1 is (1, 3, 2), so neighbours wind the same way.
        p.faceIndices[3 * i + 1] = i % 2 ? i + 2 : i + 1;
        p.faceIndices[3 * i + 2] = i % 2 ? i + 1 : i + 2;
    }
    d.channels.add(std::move(p));
    return d;
}

// Collects the group counts of executed subdivision dispatches, in the order they are reported.
// The mutex guards the list against callbacks from several threads; the tests read it without the
// lock, after the work has been submitted.
struct Dispatches {
    std::mutex mutex;
    std::vector<softgpu::uint3> sizes;
    static void collect(const softgpu::ExecutedWork& w, void* self) {
        auto* o = static_cast<Dispatches*>(self);
        // Copies, builds and dispatches of other kernels are reported too and must not be counted.
        if (w.kind != softgpu::ExecutedWork::Dispatch || std::string(w.kernel) != "CSMain_Subdivision")
            return;
        std::lock_guard<std::mutex> lock(o->mutex);
        o->sizes.push_back(w.size);
    }
};

class SubdivisionTest : public testing::SceneGpuTest {
protected:
    void SetUp() override {
        SceneGpuTest::SetUp();
        // The observer keeps a plain pointer to a member of this fixture, so TearDown() has to
        // take it away before the fixture is destroyed.
        softgpu::setWorkObserver(&Dispatches::collect, &dispatches);
    }
    void TearDown() override {
        softgpu::setWorkObserver(nullptr, nullptr);
        SceneGpuTest::TearDown();
    }
    // Adds one geometry at the given level and uploads it. It does not run the subdivision; a test
    // calls subdivide() for that.
    BLASWrapper* subdivided(GeomDesc d, uint32_t level) {
        d.subdivLevel = level;
        BLASWrapper* blas = tlas->addBLAS(d.name, nullptr);
        EXPECT_EQ(blas->addGeomDesc(d, 0), 0);
        upload({blas});
        return blas;
    }
    // Runs the subdivision, which leaves no finding: every view it binds names a live buffer,
    // also those a pass does not use (a job would print each finding on standard error).
    void subdivide(BLASWrapper* blas) {
        EXPECT_TRUE(blas->subdivide());
        submit();
        for (const std::string& m : softgpu::takeValidationMessages()) ADD_FAILURE() << m;
    }
    // Adds no offset, so it relies on the group-8 buffer starting at the first byte of its
    // resource.
    const float* subdividedVertices(BLASWrapper* blas) {
        return reinterpret_cast<const float*>(blas->devices[0].groups[8].resource()->hostData());
    }

    Dispatches dispatches;
};

TEST_F(SubdivisionTest, BufferSizesFollowTheLevel) {
    struct Case {
        uint32_t level;
        bool uvs;
    };
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, true}}) {
        BLASWrapper* blas = subdivided(gridMesh("g", 1, 0, false, c.uvs), c.level);
        const BLASDeviceEntry& e = blas->devices[0];
        // The one-cell grid has two triangles. At level 3 with UVs the sizes are 6 * 45 * 2 * 4 =
        // 2160 bytes of vertices, 6 * 15 * 2 * 4 = 720 of intermediate vertices and 2 * 64 * 12 =
        // 1536 of indices.
        const int64_t n = c.uvs ? 6 : 4, F = 2;
        EXPECT_EQ(e.groupSizes[8], n * VT(c.level) * F * 4) << c.level;
        EXPECT_EQ(e.groupSizes[9], c.level > 1 ? n * VT(c.level - 1) * F * 4 : 0) << c.level;
        EXPECT_EQ(bool(e.groups[9]), c.level > 1) << c.level;
        EXPECT_EQ(e.groupSizes[10], F * (1 << (2 * c.level)) * 12) << c.level;
        EXPECT_TRUE(e.groups[7]) << "neighbour data, level " << c.level;
        const GeometryBuffer& v = blas->geometry(0)->buffers[kBufferSubdividedVertices];
        EXPECT_EQ(v.offset, 0);
        // Counted in floats, not in vertices.
        EXPECT_EQ(v.count, n * VT(c.level) * F);
        EXPECT_EQ(v.devices[0].withoutUploadCopy, 1);
        EXPECT_EQ(v.devices[0].gpuAddress, e.groups[8].resource()->getGpuVirtualAddress());
        tlas->removeBLAS(blas);
    }
}

// With one level there is no group-9 buffer to bind, so the pass has to be given the base mesh in
// its place; the helper fails on any validation message.
TEST_F(SubdivisionTest, LevelOneReadsNoPreviousLevel) {
    BLASWrapper* blas = subdivided(gridMesh("one", 1, 0), 1);
    subdivide(blas);
    ASSERT_EQ(dispatches.sizes.size(), 2u);  // the level and the normals pass
}

TEST_F(SubdivisionTest, LevelTwoPingPongsAndEndsInGroupEight) {
    BLASWrapper* blas = subdivided(gridMesh("two", 1, 0, true, true), 2);
    subdivide(blas);
    // Two levels and the normals pass.
    EXPECT_EQ(dispatches.sizes.size(), 3u);

    // The level-2 vertices of each triangle: corners on the base corners, the rest on the
    // regular pattern between them, UVs alongside, a normal for every vertex.
    const BLASGeometry& g = *blas->geometry(0);
    const ResourceRef& baseCopy = g.buffers[kBufferVertices].devices[0].upload;
    const ResourceRef& trisCopy = g.buffers[kBufferTriangles].devices[0].upload;
    // Upload copies may lie inside a larger resource, so their offset is added.
    const float* base = reinterpret_cast<const float*>(baseCopy.resource()->hostData() + baseCopy.offset());
    const int32_t* tris =
        reinterpret_cast<const int32_t*>(trisCopy.resource()->hostData() + trisCopy.offset());
    const float* v = subdividedVertices(blas);
    // N is the number of segments along an edge at level 2. `stride` belongs to the base vertices;
    // the subdivided ones have 6 floats.
    const uint32_t stride = g.constants.numFloatsPerVertex, N = 4;
    for (uint32_t t = 0; t < 2; ++t) {
        const float* c[3];
        for (int k = 0; k < 3; ++k) c[k] = base + size_t(tris[3 * t + k]) * stride;
        for (uint32_t a = 0; a <= N; ++a)
            for (uint32_t b = 0; a + b <= N; ++b) {
                const float* out = v + (size_t(t) * VT(2) + vertexIndex(N, a, b)) * 6;
                // Barycentric weights of the base corners. For a = 1 and b = 2 they are 1/4, 1/4
                // and 1/2, and the vertex is number 7 of its triangle.
                const float w0 = float(N - a - b) / N, w1 = float(a) / N, w2 = float(b) / N;
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(out[i], w0 * c[0][i] + w1 * c[1][i] + w2 * c[2][i], 1e-6f)
                        << t << " " << a << " " << b;
                // UVs follow the packed normal in the output, at floats 4 and 5, but follow a
                // three-float normal in the base mesh, at 6 and 7.
                for (int i = 0; i < 2; ++i)
                    EXPECT_NEAR(out[4 + i], w0 * c[0][6 + i] + w1 * c[1][6 + i] + w2 * c[2][6 + i], 1e-6f);
                uint32_t normal;
                // The normal is packed into one 32-bit word in the place of a float, so its bits
                // are copied out and compared as an integer.
                std::memcpy(&normal, out + 3, 4);
                EXPECT_NE(normal, 0u);
            }
    }
    // Sixteen triangles per base triangle, each naming vertices of its own triangle.
    const int32_t* indices =
        reinterpret_cast<const int32_t*>(blas->devices[0].groups[10].resource()->hostData());
    for (uint32_t i = 0; i < 2 * 16 * 3; ++i) {
        // Sixteen triangles of three indices make 48 per base triangle. The first may name
        // vertices 0 to 14, the second 15 to 29.
        const uint32_t t = i / 48;
        EXPECT_GE(indices[i], int32_t(t * VT(2)));
        EXPECT_LT(indices[i], int32_t((t + 1) * VT(2)));
    }

    // The shaders find the subdivided vertices at t8 of the geometry's block.
    softgpu::DescriptorHeapDesc hd;
    hd.type = softgpu::DescriptorHeapType::CbvSrvUav;
    hd.numDescriptors = 17;
    hd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    softgpu::Ref<softgpu::DescriptorHeap> heap;
    ASSERT_EQ(devices[0]->device->createDescriptorHeap(hd, heap), softgpu::kOk);
    softgpu::CpuDescriptorHandle h = heap->getCpuDescriptorHandleForHeapStart();
    writeGeometryDescriptors(*blas, 0, h, softgpu::kDescriptorIncrement);
    const softgpu::Descriptor& t8 = heap->descriptors()[kGeomSubdVertices];
    EXPECT_EQ(t8.address, blas->devices[0].groups[8].resource()->getGpuVirtualAddress());
    EXPECT_EQ(t8.elementStride, 4u);
    // One element per float: 6 * 15 * 2 = 180.
    EXPECT_EQ(t8.elementCount, 6 * VT(2) * 2);

    // The structure is built from the subdivided triangles, which then go.
    build(blas);
    softgpu::AccelerationStructureInfo info;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(blas->structureAddress(0), &info));
    // Two base triangles times 16.
    EXPECT_EQ(info.primitiveCount, 32u);
    EXPECT_FALSE(blas->devices[0].groups[10]);
}

TEST_F(SubdivisionTest, SixtyFiveTrianglesTakeTwoGroups) {
    BLASWrapper* blas = subdivided(strip("strip", 65), 3);
    subdivide(blas);
    // Three levels and the normals pass, each over the same two groups.
    ASSERT_EQ(dispatches.sizes.size(), 4u);
    for (const softgpu::uint3& s : dispatches.sizes) {
        EXPECT_EQ(s.x, 2u);
        EXPECT_EQ(s.y, 1u);
        EXPECT_EQ(s.z, 1u);
    }
}

// Faces dropped by material id -1 leave the kept triangles: the pass runs over those and
// reads nothing outside its buffers.
TEST_F(SubdivisionTest, DroppedFacesAreNotSubdivided) {
    GeomDesc d = strip("dropped", 65);
    FaceChannel ids;
    ids.kind = kFaceMaterialIds;
    ids.values.allocate(65);
    // The first five faces are dropped, which leaves 60 of 65.
    for (int i = 0; i < 65; ++i) ids.values[i] = i < 5 ? -1 : 1;
    d.intArrays.add(std::move(ids));
    BLASWrapper* blas = subdivided(std::move(d), 2);
    ASSERT_EQ(blas->geometry(0)->constants.numTris, 60u);
    EXPECT_EQ(blas->devices[0].groupSizes[10], 60 * 16 * 12);
    // Starts the count afresh, so that only accesses made by the subdivision are judged.
    softgpu::resetOutOfRangeAccessCount();
    subdivide(blas);
    EXPECT_EQ(softgpu::outOfRangeAccessCount(), 0u);
    // The 60 kept triangles fit in one group, where all 65 would take two.
    EXPECT_EQ(dispatches.sizes[0].x, 1u);
    build(blas);
    softgpu::AccelerationStructureInfo info;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(blas->structureAddress(0), &info));
    EXPECT_EQ(info.primitiveCount, 60u * 16);
}

// Nothing would subdivide again after a later upload: the subdivided vertices stay.
TEST_F(SubdivisionTest, ReuploadKeepsTheSubdividedVertices) {
    BLASWrapper* blas = subdivided(gridMesh("kept", 1, 0), 1);
    subdivide(blas);
    build(blas);
    const softgpu::Resource* vertices = blas->devices[0].groups[8].resource();
    // A copy, since the pointer leads to the live buffer and could not show a change. It holds 4 *
    // 6 * 2 = 48 floats.
    const std::vector<float> before(subdividedVertices(blas), subdividedVertices(blas) + 4 * VT(1) * 2);

    blas->requirements.flags = 0x4000000u;  // a material now wants connected components
    upload({blas});
    EXPECT_TRUE(blas->devices[0].groups[3]);
    // The same resource, not merely an equal one: the second upload must not have made a new
    // buffer.
    EXPECT_EQ(blas->devices[0].groups[8].resource(), vertices);
    // The build released the subdivided triangles, and an upload that keeps the vertices does not
    // make them again.
    EXPECT_FALSE(blas->devices[0].groups[10]);
    EXPECT_EQ(std::memcmp(subdividedVertices(blas), before.data(), before.size() * 4), 0);
    EXPECT_EQ(blas->geometry(0)->buffers[kBufferSubdividedVertices].devices[0].gpuAddress,
              blas->devices[0].groups[8].resource()->getGpuVirtualAddress());
}

// A structure built again after its subdivided triangles went holds the mesh's own
// triangles, and its constants say it is not subdivided: the shaders read them so.
TEST_F(SubdivisionTest, ABuildWithoutTheSubdividedTrianglesIsOfTheMesh) {
    BLASWrapper* blas = subdivided(gridMesh("again", 1, 0), 1);
    subdivide(blas);
    build(blas);
    // The first build used the subdivided triangles, so the level still stands; only the second
    // one below resets it.
    EXPECT_EQ(blas->geometry(0)->constants.subdivLevel, 1u);
    blas->requirements.flags = 0x4000000u;
    upload({blas});
    ASSERT_FALSE(blas->devices[0].groups[10]);
    build(blas);
    softgpu::AccelerationStructureInfo info;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(blas->structureAddress(0), &info));
    // The two triangles of the grid itself, where the subdivided ones would have been eight.
    EXPECT_EQ(info.primitiveCount, 2u);
    EXPECT_EQ(blas->geometry(0)->constants.subdivLevel, 0u);
}

// Covers both early returns of subdivide(): a structure without geometry and a first geometry at
// level 0. Neither may reach a dispatch.
TEST_F(SubdivisionTest, NothingToSubdivide) {
    BLASWrapper* empty = tlas->addBLAS("empty", nullptr);
    EXPECT_FALSE(empty->subdivide());
    BLASWrapper* flat = subdivided(gridMesh("flat", 1, 0), 0);
    EXPECT_FALSE(flat->subdivide());
    EXPECT_FALSE(flat->devices[0].groups[8]);
    EXPECT_TRUE(dispatches.sizes.empty());
}

}  // namespace
}  // namespace nebx
