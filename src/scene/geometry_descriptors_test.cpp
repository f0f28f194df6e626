/*
 * Checks how geometry buffers are placed in the shared group buffers and how the descriptors then
 * show them. The tests add meshes to a BLAS, upload them and compare offsets, addresses and bytes
 * with the upload copies. Descriptors are read straight from the software heap, so a view can be
 * followed to the memory it shows. The later tests cover the table layout, the empty views for
 * absent data and the order in which the TLAS fills a heap.
 */
#include "src/scene/geometry_descriptors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/device.h"
#include "src/gpu/root_signature_desc_wrapper.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/scene_gpu_fixture_test.h"

namespace nebx {
namespace {

using softgpu::Descriptor;
using softgpu::DescriptorKind;
using softgpu::Format;

// Adds heap and memory access helpers to the scene fixture, which supplies the devices and the
// TLAS.
class GeometryGroupTest : public testing::SceneGpuTest {
protected:
    // A failed creation is reported as a test failure but still returns the reference, so callers
    // use the heap without checking it again.
    softgpu::Ref<softgpu::DescriptorHeap> heap(uint32_t count, int32_t device = 0) {
        softgpu::DescriptorHeapDesc hd;
        hd.type = softgpu::DescriptorHeapType::CbvSrvUav;
        hd.numDescriptors = count;
        hd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
        softgpu::Ref<softgpu::DescriptorHeap> h;
        EXPECT_EQ(devices[device]->device->createDescriptorHeap(hd, h), softgpu::kOk);
        return h;
    }
    static uint32_t increment() { return softgpu::kDescriptorIncrement; }
    // The bytes a buffer view shows.
    static const uint8_t* bytesOf(const Descriptor& d) { return reinterpret_cast<const uint8_t*>(d.address); }
    // The upload copy of a geometry buffer on device 0.
    static const uint8_t* uploaded(const GeometryBuffer& b) {
        // The copy may be a range of a shared block, so its offset has to be added to the start of
        // the resource.
        return b.devices[0].upload.resource()->hostData() + b.devices[0].upload.offset();
    }
};

// Two meshes of different size show the packing: the offset of each buffer depends on the sizes of
// those before it, across geometries as well as within one.
TEST_F(GeometryGroupTest, GeometriesShareGroupBuffersInMapOrder) {
    BLASWrapper* blas = tlas->addBLAS("Pair", nullptr);
    GeomDesc a = testing::gridMesh("a", 1, 0);
    GeomDesc b = testing::gridMesh("b", 2, 5);
    FaceChannel ids;
    ids.kind = kFaceMaterialIds;
    ids.values.allocate(8);
    // The ids alternate between 0 and 1 over the 8 faces, so they can't be reduced to one id for
    // the mesh, and a per-face buffer is needed.
    for (int i = 0; i < 8; ++i) ids.values[i] = i % 2;
    b.intArrays.add(std::move(ids));
    ASSERT_EQ(blas->addGeomDesc(a, 0), 0);
    ASSERT_EQ(blas->addGeomDesc(b, 0), 1);
    upload({blas});

    const BLASGeometry& g0 = *blas->geometry(0);
    const BLASGeometry& g1 = *blas->geometry(1);
    std::vector<const BLASGeometry*> order;
    // The expected layout follows the iteration order of the geometry map, which need not be the
    // order in which the meshes were added.
    for (auto e : blas->geometries) order.push_back(e.value);
    // Group 0: vertices, triangles and per-face material ids of each geometry in turn,
    // each right after the one before (all of 4-byte elements).
    int64_t at = 0;
    for (const BLASGeometry* g : order)
        for (int kind : {kBufferVertices, kBufferTriangles, kBufferFaceMtlIds}) {
            const GeometryBuffer& buf = g->buffers[kind];
            // A buffer without elements keeps the offset -1 and takes no room, so the running
            // position stays put.
            if (buf.count == 0) {
                EXPECT_EQ(buf.offset, -1);
                continue;
            }
            EXPECT_EQ(buf.offset, at) << g->name.c_str() << " kind " << kind;
            at += buf.size;
        }
    // Mesh a has 4 vertices of 12 bytes (48) and 2 triangles of 12 bytes (24). Mesh b has 9
    // vertices (108), 8 triangles (96) and 8 ids of 4 bytes (32), which makes 308 bytes in all.
    EXPECT_EQ(at, 48 + 24 + 108 + 96 + 32);
    EXPECT_EQ(blas->devices[0].groupSizes[0], at);
    // Group 1: the constant blocks at multiples of 256.
    EXPECT_EQ(order[0]->buffers[kBufferConstants].offset, 0);
    EXPECT_EQ(order[1]->buffers[kBufferConstants].offset, 256);
    // Two constant blocks, each taking up 256 bytes.
    EXPECT_EQ(blas->devices[0].groupSizes[1], 512);
    // No material asks for components, element data or edge visibility.
    for (int group : {3, 4, 5}) EXPECT_FALSE(blas->devices[0].groups[group]) << group;
    EXPECT_EQ(g0.buffers[kBufferConnectedComponents].offset, -1);
    // Without a place in a group buffer the address must stay 0, since readAddress() takes a
    // nonzero one as the place to read.
    EXPECT_EQ(g0.buffers[kBufferConnectedComponents].devices[0].gpuAddress, 0u);

    // The group buffers hold the upload copies byte for byte.
    const uint8_t* group0 =
        blas->devices[0].groups[0].resource()->hostData() + blas->devices[0].groups[0].offset();
    for (const BLASGeometry* g : {&g0, &g1})
        for (int kind : {kBufferVertices, kBufferTriangles}) {
            const GeometryBuffer& buf = g->buffers[kind];
            // Compares size bytes from the buffer's place in the group with the upload copy, which
            // proves both the offset and the copy.
            EXPECT_EQ(std::memcmp(group0 + buf.offset, uploaded(buf), size_t(buf.size)), 0);
            EXPECT_EQ(buf.devices[0].gpuAddress,
                      blas->devices[0].groups[0].gpuAddress() + uint64_t(buf.offset));
        }
    // Groups this small are ranges of the meshes' shared blocks, named as those.
    EXPECT_TRUE(blas->devices[0].groups[0].isRange());
    EXPECT_EQ(blas->devices[0].groups[0].resource()->name(), "Mesh buffers - Groups");
    EXPECT_EQ(blas->devices[0].groups[1].resource()->name(), "Mesh buffers - Groups");

    // Nothing changed: no copies, no new buffers, no barriers.
    const softgpu::Resource* before = blas->devices[0].groups[0].resource();
    std::vector<std::vector<softgpu::ResourceBarrier>> barriers(1);
    ASSERT_TRUE(blas->uploadGeometry(barriers));
    EXPECT_TRUE(barriers[0].empty());
    EXPECT_EQ(blas->devices[0].groups[0].resource(), before);
    submit();
}

// Goes through three states of the same mesh: no requirements, two requirement bits, and none
// again. The optional groups must come and go with them although the mesh itself does not change.
TEST_F(GeometryGroupTest, RequirementsBringTheOptionalGroups) {
    BLASWrapper* blas = tlas->addBLAS("Needs", nullptr);
    GeomDesc m = testing::gridMesh("m", 2, 0);
    FaceChannel vis;
    vis.kind = kFaceEdgeVisibility;
    vis.values.allocate(1);
    vis.values[0] = 0x3FFFFFFF;
    m.intArrays.add(std::move(vis));
    ASSERT_EQ(blas->addGeomDesc(m, 0), 0);
    upload({blas});
    EXPECT_FALSE(blas->devices[0].groups[3]);
    EXPECT_FALSE(blas->devices[0].groups[5]);

    // Both bits are set together, so the test shows what the pair brings and not which bit brings
    // which group.
    blas->requirements.flags = 0x4000000u | 0x40000000u;
    upload({blas});
    EXPECT_TRUE(blas->devices[0].groups[3]);
    EXPECT_FALSE(blas->devices[0].groups[4]);  // no element data in the mesh
    ASSERT_TRUE(blas->devices[0].groups[5]);
    EXPECT_EQ(blas->geometry(0)->buffers[kBufferEdgeVisibility].offset, 0);
    uint32_t word;
    // Group 5 may be a range of a shared block, hence the added offset; memcpy reads the word
    // without an alignment assumption.
    std::memcpy(&word,
                blas->devices[0].groups[5].resource()->hostData() + blas->devices[0].groups[5].offset(), 4);
    EXPECT_EQ(word, 0x3FFFFFFFu);

    blas->requirements.flags = 0;
    upload({blas});
    EXPECT_FALSE(blas->devices[0].groups[3]);
    EXPECT_FALSE(blas->devices[0].groups[5]);
    // The place has to be given up with the group, or a later view would be computed from an
    // offset into a buffer that is gone.
    EXPECT_EQ(blas->geometry(0)->buffers[kBufferEdgeVisibility].offset, -1);
}

// The 17 descriptors are 1 constant block, 8 single views and 8 UV sets. They come in 10 ranges,
// because the UV sets share one.
TEST_F(GeometryGroupTest, TheTableHasSeventeenDescriptorsInSpaceOne) {
    RootSignatureDescWrapper builder;
    EXPECT_EQ(addGeometryDescriptorTable(builder), 17u);
    ASSERT_EQ(builder.tables.count(), 1);
    const DescriptorTableDesc& t = *builder.tables[0];
    EXPECT_EQ(t.registerSpace, 1u);
    ASSERT_EQ(t.ranges.count(), 10);
    EXPECT_EQ(t.ranges[0].rangeType, softgpu::DescriptorRangeType::Cbv);
    for (uint32_t r = 0; r < 10; ++r) {
        EXPECT_EQ(t.ranges[int32_t(r)].baseShaderRegister, r) << r;
        // Register r sits at table position r: b0 is at 0, t1 at 1, and the last range starts at
        // t9 and covers t9 to t16.
        EXPECT_EQ(t.ranges[int32_t(r)].offsetInDescriptorsFromTableStart, r) << r;
        EXPECT_EQ(t.ranges[int32_t(r)].numDescriptors, r == 9 ? 8u : 1u) << r;
        if (r) {
            EXPECT_EQ(t.ranges[int32_t(r)].rangeType, softgpu::DescriptorRangeType::Srv);
        }
    }
}

// Mesh a carries UV sets and mesh b does not, so the two blocks show filled and empty slots side
// by side. Both must span 17 descriptors regardless.
TEST_F(GeometryGroupTest, EachGeometryGetsItsBlockWithNullViewsForWhatItLacks) {
    BLASWrapper* blas = tlas->addBLAS("Views", nullptr);
    GeomDesc a = testing::gridMesh("a", 1, 0, true, true);
    // Adds channels 2, 3 and 4 with the names 10, 11 and 12. The requirements below reach the
    // first two by channel and the last one by its name 12.
    for (int s = 0; s < 3; ++s) testing::addUVChannel(a, 2 + s, 10 + s, float(s + 2));
    ASSERT_EQ(blas->addGeomDesc(a, 0), 0);
    ASSERT_EQ(blas->addGeomDesc(testing::gridMesh("b", 1, 3), 0), 1);
    // The materials ask for the three sets: two by channel, one by name.
    blas->requirements.uvChannelCount = 3;
    blas->requirements.uvChannels[0] = {0, 2};
    blas->requirements.uvChannels[1] = {0, 3};
    blas->requirements.uvChannels[2] = {1, 12};
    upload({blas});
    build(blas);

    auto h = heap(40);
    softgpu::CpuDescriptorHandle cpu = h->getCpuDescriptorHandleForHeapStart();
    cpu.ptr += increment();  // the block starts where the caller says
    writeGeometryDescriptors(*blas, 0, cpu, increment());
    // One skipped descriptor and two blocks of 17 make 35, which fits the heap of 40.
    EXPECT_EQ(cpu.ptr, h->getCpuDescriptorHandleForHeapStart().ptr + 35 * increment());
    const Descriptor* block = h->descriptors() + 1;
    const Descriptor* start = block;

    // Blocks follow the build order.
    const int first = blas->buildOrder[0] == blas->geometry(0) ? 0 : 1;
    const BLASGeometry& g = *blas->geometry(0);
    const BLASGeometry& g1 = *blas->geometry(1);
    const BLASDeviceEntry& e = blas->devices[0];
    block += 17 * first;
    // b0: the constant block in group 1, 256 bytes.
    EXPECT_EQ(block[0].kind, DescriptorKind::ConstantBuffer);
    EXPECT_EQ(block[0].address, g.buffers[kBufferConstants].devices[0].gpuAddress);
    // The view size is fixed at 256 bytes, while the comparison that follows covers just the bytes
    // of the constants record.
    EXPECT_EQ(block[0].sizeInBytes, 256u);
    EXPECT_EQ(std::memcmp(bytesOf(block[0]), &g.constants, sizeof(HLSLConstGeometryData)), 0);
    // t2, t3: vertices and triangles over group 0, read back byte for byte.
    struct Expect {
        int slot, kind;
        Format format;
    };
    for (const Expect& x :
         {Expect{2, kBufferVertices, Format::R32Float}, Expect{3, kBufferTriangles, Format::R32Sint},
          Expect{9, kBufferUVSet0, Format::R32Float}, Expect{11, kBufferUVSet0 + 2, Format::R32Float}}) {
        const Descriptor& d = block[x.slot];
        const GeometryBuffer& b = g.buffers[x.kind];
        EXPECT_EQ(d.kind, DescriptorKind::ShaderResource) << x.slot;
        EXPECT_EQ(d.format, x.format) << x.slot;
        EXPECT_EQ(d.elementCount, uint32_t(b.count)) << x.slot;
        ASSERT_NE(d.address, 0u) << x.slot;
        // Reading through the descriptor's address tests the element offset computed for the view
        // as well as the copied data.
        EXPECT_EQ(std::memcmp(bytesOf(d), uploaded(b), size_t(b.size)), 0) << x.slot;
    }
    EXPECT_EQ(block[2].resource, e.groups[0].resource());
    // UV sets live in group 6, apart from the vertices and triangles in group 0.
    EXPECT_EQ(block[9].resource, e.groups[6].resource());
    // t1: one material id for the whole geometry, so none per face.
    EXPECT_EQ(block[1].resource, nullptr);
    // An empty view keeps the format of its slot, so the shader's declaration still matches it.
    EXPECT_EQ(block[1].format, Format::R32Sint);
    // Null views of the right kind for what the geometry lacks or no material needs.
    for (int slot : {1, 5, 7}) {
        EXPECT_EQ(block[slot].kind, DescriptorKind::ShaderResource) << slot;
        EXPECT_EQ(block[slot].format, Format::R32Sint) << slot;
        EXPECT_EQ(block[slot].elementCount, 0u) << slot;
        EXPECT_EQ(block[slot].address, 0u) << slot;
    }
    EXPECT_EQ(block[4].elementStride, 12u);
    // Slots 6 and 8 have a fixed stride in the slot table, so it is there whatever the geometry's
    // own buffers hold.
    EXPECT_EQ(block[6].elementStride, 8u);
    EXPECT_EQ(block[8].elementStride, 4u);
    // Three UV sets fill slots 9 to 11, which leaves 12 to 16 empty.
    for (int slot = 12; slot <= 16; ++slot) {
        EXPECT_EQ(block[slot].format, Format::R32Float) << slot;
        EXPECT_EQ(block[slot].elementCount, 0u) << slot;
        EXPECT_EQ(block[slot].resource, nullptr) << slot;
    }
    // The other geometry's block is 17 descriptors before or after.
    const Descriptor* second = start + 17 * (1 - first);
    EXPECT_EQ(second[0].address, g1.buffers[kBufferConstants].devices[0].gpuAddress);
    EXPECT_EQ(second[2].address, e.groups[0].gpuAddress() + uint64_t(g1.buffers[kBufferVertices].offset));
    // Mesh b has no UV channels, so its first UV slot is empty although the materials ask for
    // three sets.
    EXPECT_EQ(second[9].elementCount, 0u);

    // A plain mesh adds nothing to the light arrays.
    cpu = h->getCpuDescriptorHandleForHeapStart();
    writeLightMeshDescriptors(*blas, 0, cpu, increment(), 2);
    EXPECT_EQ(cpu.ptr, h->getCpuDescriptorHandleForHeapStart().ptr);
}

// Covers the whole heap layout from descriptor 4 on: three light arrays of 2, then 17 descriptors
// for each of three geometries. That is 4 + 6 + 51 = 61 of the 64 in the heap.
TEST_F(GeometryGroupTest, FillDescriptorsPlacesLightArraysThenEveryBlock) {
    BLASWrapper* light = mesh("Light", {{"l0", 1, 0}, {"l1", 1, 2}});
    tlas->registerLightBLAS(light, 0);
    tlas->updateLightGeometryOffsets();
    BLASWrapper* plain = mesh("Plain", {{"p", 1, 5}});
    auto h = heap(64);
    tlas->fillDescriptors(0, h.get(), 4);
    const Descriptor* base = h->descriptors() + 4;
    // Light geometry i: constant block at i, vertices at 2 + i, triangles at 4 + i.
    for (int i = 0; i < 2; ++i) {
        // The light arrays follow the build order, so the expected geometry is taken from there
        // and not by id.
        const BLASGeometry& g = *light->buildOrder[i];
        EXPECT_EQ(base[i].address, g.buffers[kBufferConstants].devices[0].gpuAddress) << i;
        EXPECT_EQ(base[2 + i].format, Format::R32Float) << i;
        EXPECT_EQ(base[2 + i].elementCount, uint32_t(g.buffers[kBufferVertices].count)) << i;
        EXPECT_EQ(base[4 + i].format, Format::R32Sint) << i;
    }
    // Then the blocks of every BLAS in group order, with their handles kept per device.
    const uint64_t start = h->getCpuDescriptorHandleForHeapStart().ptr + 4 * increment();
    // Two light geometries in three arrays take 6 descriptors, and the first block comes right
    // behind them.
    uint64_t expected = start + 6 * increment();
    for (auto e : tlas->groups) {
        ASSERT_EQ(e.value->descriptorHandles.count(), 1);
        EXPECT_EQ(e.value->descriptorHandles[0].cpu, expected);
        // The CPU and GPU handles must lie at the same distance from the start of their heap
        // ranges.
        EXPECT_EQ(e.value->descriptorHandles[0].gpu,
                  h->getGpuDescriptorHandleForHeapStart().ptr +
                      (expected - h->getCpuDescriptorHandleForHeapStart().ptr));
        // A group takes 17 descriptors for each geometry of its BLAS, so the next one starts that
        // much further on.
        expected += 17ull * e.value->blas->geometryCount() * increment();
    }
    const BLASGroup* plainGroup = tlas->findGroup(plain);
    // In the software heap a CPU handle is the address of the descriptor itself, which is why the
    // cast can read it back.
    const auto* block = reinterpret_cast<const Descriptor*>(plainGroup->descriptorHandles[0].cpu);
    EXPECT_EQ(block[0].address, plain->geometry(0)->buffers[kBufferConstants].devices[0].gpuAddress);
}

}  // namespace
}  // namespace nebx
