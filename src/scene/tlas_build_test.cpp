/*
 * Builds, refits and rebuilds a scene's top-level structure on a software GPU and checks the
 * result down to the bytes. A test makes meshes, places instances of them on tlas, schedules a
 * full build or an update, and calls submit() before it looks at what the recorded work did.
 * Results are read from host memory, from the description of the structure at its GPU address, or
 * by tracing rays. The failure tests use up the memory budget or make buffer maps fail and check
 * what that leaves behind. A mesh is listed as geometries of name, cells per side and x offset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/raytracing.h"
#include "sdkutils/base/thread_manager.h"
#include "src/scene/scene_gpu_fixture_test.h"

namespace nebx {
namespace {

using testing::gridMesh;

// A transform that scales along the axes and then moves. Scales 1, 2, 3 with offset 5, 6, 7 take
// the point (1, 1, 1) to (6, 8, 10). One negative scale gives a mirrored matrix, a zero scale a
// matrix without an inverse.
Transform scaled(float x, float y, float z, TsUtils::Vector offset = {}) {
    Transform t;
    t.m.col[0] = {x, 0, 0};
    t.m.col[1] = {0, y, 0};
    t.m.col[2] = {0, 0, z};
    t.offs = offset;
    return t;
}

class TLASBuildTest : public testing::SceneGpuTest {
protected:
    // A reference to the wrapper's own entry, so a call after a build sees the buffers that build
    // left, including the ones it dropped.
    const DeviceTLASBuffers& buffers(int32_t d = 0) const { return tlas->deviceBuffers[d]; }
    const TLASInstanceDesc* descs(int32_t d = 0) const {
        // Indexed by position in the build, not by instance id: an instance's range starts at its
        // firstDesc.
        return reinterpret_cast<const TLASInstanceDesc*>(buffers(d).instanceDescs.resource()->hostData());
    }
    // The GPU copy of the records, as the shaders see it.
    const HLSLInstanceData* records(int32_t d = 0) const {
        // Indexed by instance id, so removed ids leave unused entries in between.
        return reinterpret_cast<const HLSLInstanceData*>(buffers(d).instanceDataGPU.resource()->hostData());
    }
    // Fails the test when no structure has been built at the address. Tests that expect none there
    // call describeAccelerationStructure themselves.
    softgpu::AccelerationStructureInfo describeTLAS(int32_t d = 0) const {
        softgpu::AccelerationStructureInfo info;
        EXPECT_TRUE(softgpu::describeAccelerationStructure(buffers(d).tlas.resource()->getGpuVirtualAddress(),
                                                           &info));
        return info;
    }
    // The result is that of scheduling alone; the recorded build runs in submit(), which is called
    // even after a failure. Tests that look at the state between the two call scheduleBuildTLAS
    // directly.
    bool buildTLAS(TsUtils::ThreadManager* threads = nullptr) {
        bool ok = tlas->scheduleBuildTLAS(threads);
        submit();
        return ok;
    }
    // Converts the instance as it stands now. Comparing this with the GPU's record shows that the
    // record is current and in the right slot; whether the conversion itself is right is checked
    // with literal numbers in the small-scene test.
    static HLSLInstanceData recordOf(const TLASInstance& r) {
        HLSLInstanceData data;
        r.toHLSLInstanceData(data);
        return data;
    }
};

TEST_F(TLASBuildTest, AMeshNothingPlacesIsBuiltButNotCountedAmongTheScenesMeshes) {
    // As the unit light shapes of a scene without such lights.
    BLASWrapper* placed = mesh("Placed", {{"a", 1, 0}});
    // Three by three cells are 18 triangles, so counting this mesh would make uniqueTriangles 20
    // instead of 2.
    mesh("Unplaced", {{"b", 3, 0}});
    tlas->addInstance(placed, nullptr, sceneMaterialWord(3), nullptr);
    tlas->addInstance(placed, nullptr, sceneMaterialWord(3), nullptr);
    ASSERT_TRUE(buildTLAS());
    // blasCount takes in both meshes, placedBlasCount the one with instances. The placed cell has
    // 2 triangles and 4 vertices, and its two instances make 4 instanced triangles.
    EXPECT_EQ(tlas->statistics.blasCount, 2);
    EXPECT_EQ(tlas->statistics.placedBlasCount, 1);
    EXPECT_EQ(tlas->statistics.descCount, 2);
    EXPECT_EQ(tlas->statistics.uniqueTriangles, 2u);
    EXPECT_EQ(tlas->statistics.uniqueVertices, 4u);
    EXPECT_EQ(tlas->statistics.instancedTriangles, 4u);
    EXPECT_EQ(tlas->meshFigures(false).uniqueTriangles, 2u);
}

TEST_F(TLASBuildTest, DescriptionsAndRecordsOfASmallScene) {
    BLASWrapper* two = mesh("Two", {{"a", 1, 0}, {"b", 1, 3}});
    BLASWrapper* one = mesh("One", {{"c", 2, 0}});
    InstanceUserInfo info;
    // addInstance copies a field of info if its flag bit is set and keeps the default otherwise,
    // so the bits have to cover the fields filled in below.
    info.flags = 0x7FF;
    info.objectId = 7, info.handle = 8, info.nameId = 9, info.sceneNameId = 10, info.instanceValue = 11;
    info.secondInstanceValue = 12;
    info.colour[0] = 0.1f, info.colour[1] = 0.2f, info.colour[2] = 0.3f;
    info.secondColour[0] = 0.4f, info.secondColour[1] = 0.5f;
    info.uvScale0[0] = 2, info.uvScale0[1] = 3;
    info.uvwScale[0] = 4, info.uvwScale[1] = 5;
    const Transform moved = scaled(1, 2, 3, {5, 6, 7});
    const int32_t a = tlas->addInstance(two, &moved, sceneMaterialWord(3), &info);
    const Transform mirrored = scaled(-1, 1, 1);
    const int32_t b = tlas->addInstance(one, &mirrored, sceneMaterialWord(4) | kMaterialSingleSided, nullptr);
    const Transform singular = scaled(0, 1, 1);
    const int32_t c = tlas->addInstance(one, &singular, sceneMaterialWord(5), nullptr);
    // Mode 0 replaces the whole mask, where modes 1 and 2 set or clear the given bits.
    tlas->updateInstanceMask(c, 0x05, 0);

    ASSERT_TRUE(buildTLAS());
    EXPECT_FALSE(tlas->structureChanged);
    EXPECT_EQ(tlas->pending.count(), 0u);
    EXPECT_EQ(tlas->descCount, 3);
    EXPECT_EQ(tlas->instanceDataCount, 3);
    EXPECT_TRUE(tlas->anyUvScale);
    EXPECT_EQ(tlas->statistics.blasCount, 2);
    // Two has two single cells, 4 triangles; One has 2 by 2 cells, 8 triangles. One is placed
    // twice, so the instanced sum is 4 + 16 = 20 against 12 unique.
    EXPECT_EQ(tlas->statistics.uniqueTriangles, 4u + 8u);
    EXPECT_EQ(tlas->statistics.instancedTriangles, 4u + 2u * 8u);
    EXPECT_EQ(buffers().instanceDescs.size(), 3u * 64);
    EXPECT_EQ(buffers().instanceDescs.resource()->name(), "Main TLAS - TLAS Instances Desc");
    EXPECT_EQ(buffers().tlas.resource()->name(), "Main TLAS - TLAS");
    EXPECT_EQ(buffers().instanceDataGPU.resource()->name(), "Main TLAS - HLSLInstanceData GPU");

    // Hit-group bases grow by nine per geometry, in group order.
    int32_t base = 0;
    for (auto g : tlas->groups) {
        // The bases depend on the order in which the groups are walked: 0 and 18 if Two, with its
        // two geometries, comes first, 0 and 9 if One does. The end is 9 * 3 = 27 either way.
        EXPECT_EQ(g.value->hitGroupBase, base);
        base += 9 * int32_t(g.value->blas->geometryCount());
    }
    EXPECT_EQ(base, 27);

    // The 64-byte descriptions, field by field.
    struct Case {
        int32_t id;
        BLASWrapper* blas;
        uint32_t mask;
    };
    for (const Case& k : {Case{a, two, 0x7F}, Case{b, one, 0x7F}, Case{c, one, 0x05}}) {
        BLASGroup* group = nullptr;
        const TLASInstance* r = tlas->findInstance(k.id, &group);
        ASSERT_EQ(r->descCount, 1);
        const TLASInstanceDesc& d = descs()[r->firstDesc];
        float rows[12];
        // Descriptions hold the matrix by rows with the offset in the fourth column, 12 floats or
        // 48 bytes. The records checked further down hold it by columns with the offset last.
        r->transform.toRowMajor3x4(rows);
        EXPECT_EQ(std::memcmp(d.transform, rows, 48), 0) << k.id;
        // Both packed words keep a 24-bit value in the low bits and 8 bits above it: id and mask
        // here, hit-group base and flags below.
        EXPECT_EQ(d.instanceIDAndMask & 0xFFFFFFu, uint32_t(k.id));
        EXPECT_EQ(d.mask(), k.mask) << k.id;
        EXPECT_EQ(d.contributionAndFlags & 0xFFFFFFu, uint32_t(group->hitGroupBase));
        EXPECT_EQ(d.flags(), r->rayTracingFlags);
        EXPECT_EQ(d.accelerationStructure, k.blas->structureAddress(0));
        // The shaders' record, byte for byte.
        const HLSLInstanceData expected = recordOf(*r);
        EXPECT_EQ(std::memcmp(&records()[k.id], &expected, sizeof expected), 0) << k.id;
    }
    // The single-sided bit in b's material word keeps updateMaterialState from adding the
    // cull-disable flag that a gets.
    EXPECT_EQ(tlas->findInstance(b)->rayTracingFlags, kInstanceForceOpaque);
    EXPECT_EQ(tlas->findInstance(a)->rayTracingFlags, kInstanceForceOpaque | kInstanceCullDisable);

    const HLSLInstanceData& ra = records()[a];
    const float objToWorld[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 5, 6, 7};
    EXPECT_EQ(std::memcmp(ra.objToWorldTm, objToWorld, 48), 0);
    // The inverse divides by the scales and carries the offset back: -5 / 1, -6 / 2 and -7 / 3.
    // The thirds are not exact in floats, hence the tolerance.
    const float worldToObj[12] = {1, 0, 0, 0, 0.5f, 0, 0, 0, 1.0f / 3, -5, -3, -7.0f / 3};
    float inverse[12];
    std::memcpy(inverse, ra.worldToObjTm, 48);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(inverse[i], worldToObj[i], 1e-6f) << i;
    // The smallest of the inverse scales 1, 1/2 and 1/3.
    EXPECT_NEAR(ra.minWorldToObjScale, 1.0f / 3, 1e-6f);
    // Normals use the cofactors of the matrix, not its inverse transpose, so no division is
    // needed: 2 * 3, 1 * 3 and 1 * 2. These are exact and can be compared bytewise.
    const float normals[9] = {6, 0, 0, 0, 3, 0, 0, 0, 2};
    EXPECT_EQ(std::memcmp(ra.normalObjToWorldTm, normals, 36), 0);
    EXPECT_EQ(ra.shaderLink, sceneMaterialWord(3));
    EXPECT_EQ(ra.movingInstanceIdx, -1);
    EXPECT_EQ(ra.exData.objectID, 7);
    EXPECT_EQ(ra.exData.uaNodeHandle, 8);
    EXPECT_EQ(ra.exData.uaNodeNameHash, 9);
    EXPECT_EQ(ra.exData.sceneNameHash, 10);
    EXPECT_EQ(ra.exData.particleID, 11);
    EXPECT_EQ(ra.exData.matteIndex, 12);
    EXPECT_FLOAT_EQ(ra.forestData.tintRf, 0.3f);
    EXPECT_FLOAT_EQ(ra.forestData.tintV, 0.5f);
    // The first channel's scale is stored already multiplied by the uvw scale, 2 * 4 = 8 and 3 * 5
    // = 15, while uvwScale keeps the plain factor.
    EXPECT_FLOAT_EQ(ra.uvwScaleData.uvwScale0[0], 8);
    EXPECT_FLOAT_EQ(ra.uvwScaleData.uvwScale0[1], 15);
    EXPECT_FLOAT_EQ(ra.uvwScaleData.uvwScale[1], 5);

    // Mirrored: negated normal matrix and bit 30.
    const HLSLInstanceData& rb = records()[b];
    // The cofactors of the scales -1, 1, 1 are 1, -1, -1; the record holds them negated. The loop
    // compares by value because a negated zero equals zero but has other bytes.
    const float mirroredNormals[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rb.normalObjToWorldTm[i], mirroredNormals[i]) << i;
    EXPECT_EQ(rb.shaderLink, sceneMaterialWord(4) | kMaterialSingleSided | kInstanceMirroredBit);
    // Added without user info, b has its own id as handle and -1 as matte index.
    EXPECT_EQ(rb.exData.uaNodeHandle, b);
    EXPECT_EQ(rb.exData.matteIndex, -1);
    // Singular: a zero inverse.
    const HLSLInstanceData& rc = records()[c];
    // The scales 0, 1, 1 have determinant 0. The record gets zeros instead of the infinities a
    // division would give, and a zero determinant does not count as mirrored.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rc.worldToObjTm[i], 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rc.worldToObjOffs[i], 0.0f);
    EXPECT_EQ(rc.minWorldToObjScale, 0.0f);
    EXPECT_EQ(rc.shaderLink & kInstanceMirroredBit, 0u);

    // The structure holds the three instances.
    const softgpu::AccelerationStructureInfo s = describeTLAS();
    EXPECT_EQ(s.descCount, 3u);
    EXPECT_EQ(s.buildFlags, softgpu::RaytracingAccelerationStructureBuildFlags::AllowUpdate);
    // Three records of 204 bytes are 612 bytes for each of the two figures.
    EXPECT_EQ(tlas->getMemoryUsage(2).dedicatedAlloced, int64_t(3 * 204));
    EXPECT_EQ(tlas->getMemoryUsage(2).sharedAlloced, int64_t(3 * 204));
}

TEST_F(TLASBuildTest, AFamilyGivesEachInstanceOneDescriptionPerUsableBLAS) {
    BLASWrapper* parent = mesh("Parent", {{"p", 1, 0}});
    mesh("Child1", {{"c1", 1, 2}}, parent);
    mesh("Child2", {{"c2", 1, 4}}, parent);
    mesh("Other", {{"o", 1, 6}});
    for (int k = 0; k < 3; ++k) tlas->addInstance(parent, nullptr, sceneMaterialWord(0), nullptr);
    ASSERT_TRUE(buildTLAS());
    const BLASGroup* group = tlas->findGroup(parent);
    ASSERT_EQ(group->usableBlasCount, 3);
    const int32_t first = group->firstDesc;
    // The expected order inside an instance's range: the parent's structure first, then the
    // children's in the order of the group's list.
    std::vector<uint64_t> family = {parent->structureAddress(0)};
    std::vector<int32_t> bases = {group->hitGroupBase};
    for (const BLASGroup* child : group->children) {
        family.push_back(child->blas->structureAddress(0));
        bases.push_back(child->hitGroupBase);
        EXPECT_EQ(child->usableBlasCount, 3);
    }
    std::vector<bool> seen(3, false);
    // The order in which a group's instances get their ranges is not fixed, so k is worked out
    // from firstDesc and ticked off. With first 0, the ranges start at 0, 3 and 6 in some order.
    for (auto e : group->instances) {
        const int32_t k = (e.value.firstDesc - first) / 3;
        ASSERT_EQ(e.value.firstDesc, first + 3 * k);
        ASSERT_EQ(e.value.descCount, 3);
        seen[size_t(k)] = true;
        for (int l = 0; l < 3; ++l) {
            const TLASInstanceDesc& d = descs()[first + 3 * k + l];
            EXPECT_EQ(d.accelerationStructure, family[size_t(l)]);
            EXPECT_EQ(int32_t(d.contributionAndFlags & 0xFFFFFF), bases[size_t(l)]);
            // All three descriptions carry the same instance id, so a hit on a child leads to the
            // record of the instance placed on the parent.
            EXPECT_EQ(d.instanceIDAndMask & 0xFFFFFFu, e.key);
        }
    }
    EXPECT_EQ(seen, std::vector<bool>(3, true));
    EXPECT_EQ(tlas->descCount, 9);
}

// An instance whose own BLAS is missing but whose children are built is traced through
// the children, so its record must exist for the shaders.
TEST_F(TLASBuildTest, InstancesTracedOnlyThroughChildrenStillGetTheirRecords) {
    // Added without any geometry, so the parent has a group and can take instances but has no
    // structure to trace.
    BLASWrapper* parent = tlas->addBLAS("Unbuilt", nullptr);
    mesh("Child1", {{"c1", 1, 2}}, parent);
    mesh("Child2", {{"c2", 1, 4}}, parent);
    const Transform t = scaled(2, 2, 2);
    const int32_t id0 = tlas->addInstance(parent, &t, sceneMaterialWord(1), nullptr);
    const int32_t id1 = tlas->addInstance(parent, nullptr, sceneMaterialWord(2), nullptr);
    ASSERT_TRUE(buildTLAS());
    // Two instances times two built children. The parent's own group has no first description, yet
    // its instances have ranges, so the records cannot be chosen by looking at the group alone.
    EXPECT_EQ(tlas->descCount, 4);
    EXPECT_EQ(tlas->findInstance(id0)->descCount, 2);
    EXPECT_EQ(tlas->findGroup(parent)->firstDesc, -1);
    ASSERT_EQ(tlas->instanceDataCount, 2);
    for (int32_t id : {id0, id1}) {
        const HLSLInstanceData expected = recordOf(*tlas->findInstance(id));
        EXPECT_EQ(std::memcmp(&records()[id], &expected, sizeof expected), 0) << id;
    }
}

TEST_F(TLASBuildTest, RecordsCoverIdsUpToTheHighest) {
    BLASWrapper* blas = mesh("Mesh", {{"m", 1, 0}});
    for (int k = 0; k < 8; ++k) tlas->addInstance(blas, nullptr, sceneMaterialWord(k), nullptr);
    // Ids 0 and 7 remain. Records are addressed by id, so the buffers need 7 + 1 = 8 slots of 204
    // bytes for two live instances.
    for (int k = 1; k < 7; ++k) tlas->removeInstance(k);
    ASSERT_TRUE(buildTLAS());
    EXPECT_EQ(tlas->instanceDataCount, 8);
    EXPECT_EQ(buffers().instanceDataCPU.size(), 8u * 204);
    EXPECT_EQ(buffers().instanceDataGPU.size(), 8u * 204);
    EXPECT_EQ(records()[7].shaderLink, sceneMaterialWord(7));
}

TEST_F(TLASBuildTest, WithoutInstancesTheBuffersGo) {
    BLASWrapper* blas = mesh("Mesh", {{"m", 1, 0}});
    const int32_t id = tlas->addInstance(blas, nullptr, 0, nullptr);
    ASSERT_TRUE(buildTLAS());
    ASSERT_TRUE(buffers().tlas && buffers().scratch && buffers().instanceDescs);
    tlas->removeInstance(id);
    // A build with nothing to place still counts as a success.
    ASSERT_TRUE(buildTLAS());
    EXPECT_EQ(tlas->descCount, 0);
    EXPECT_FALSE(buffers().tlas);
    EXPECT_FALSE(buffers().scratch);
    EXPECT_FALSE(buffers().instanceDescs);
    EXPECT_TRUE(buffers().instanceDataGPU);  // the records stay
}

TEST_F(TLASBuildTest, UpdatesRefitForSelectionAndRebuildForTransforms) {
    BLASWrapper* blas = mesh("Mesh", {{"m", 1, 0}});
    const int32_t a = tlas->addInstance(blas, nullptr, 0, nullptr);
    const int32_t b = tlas->addInstance(blas, nullptr, 0, nullptr);
    ASSERT_TRUE(buildTLAS());
    const uint64_t address = buffers().tlas.resource()->getGpuVirtualAddress();
    const TLASInstance* rb = tlas->findInstance(b);

    // Bit 7 alone: an update in place.
    tlas->updateInstanceMask(b, 0x80, 1);
    // The result tells whether records were copied, not whether the update succeeded. A mask is in
    // the description alone, so the answer is false although the structure is refitted.
    EXPECT_FALSE(tlas->scheduleUpdateTLASAndInstanceData());
    submit();
    EXPECT_EQ(tlas->pending.count(), 0u);
    softgpu::AccelerationStructureInfo s = describeTLAS();
    // A refit raises the count, here from 1 to 2; a new build sets it back to 1. The tests below
    // tell the two apart by this number.
    EXPECT_EQ(s.buildCount, 2u);
    EXPECT_EQ(s.buildFlags, softgpu::RaytracingAccelerationStructureBuildFlags::AllowUpdate);
    EXPECT_EQ(descs()[rb->firstDesc].mask(), 0xFFu);
    EXPECT_EQ(descs()[tlas->findInstance(a)->firstDesc].mask(), 0x7Fu);

    // A transform: a new build and the record copied.
    const Transform moved = scaled(1, 1, 1, {0, 0, 4});
    // setInstanceTransform changes the record and returns the change bits but queues nothing.
    // Without markInstanceDirty the update would not know of the move.
    tlas->markInstanceDirty(b, tlas->setInstanceTransform(tlas->findInstance(b), b, moved));
    EXPECT_TRUE(tlas->scheduleUpdateTLASAndInstanceData());
    submit();
    // The rebuild goes into the same buffer, so an address handed to shaders earlier still holds.
    EXPECT_EQ(buffers().tlas.resource()->getGpuVirtualAddress(), address);
    EXPECT_EQ(describeTLAS().buildCount, 1u);
    EXPECT_EQ(descs()[rb->firstDesc].transform[2][3], 4.0f);
    EXPECT_EQ(records()[b].objToWorldOffs[2], 4.0f);
    EXPECT_EQ(records()[a].objToWorldOffs[2], 0.0f);

    // The material word alone: only the record.
    tlas->setInstanceMaterial(a, sceneMaterialWord(9));
    EXPECT_TRUE(tlas->scheduleUpdateTLASAndInstanceData());
    submit();
    // A refit would have raised the count to 2.
    EXPECT_EQ(describeTLAS().buildCount, 1u);
    EXPECT_EQ(records()[a].shaderLink, sceneMaterialWord(9));

    // Removed instances: nothing to do.
    tlas->markInstanceDirty(b, kChangeTransform);
    // The pending entry outlives the instance, so the update meets an id that is no longer found.
    // The structure flag is cleared by hand because removeInstance sets it, and the update would
    // stop at the flag before it reached the entry.
    tlas->removeInstance(b);
    tlas->structureChanged = false;
    EXPECT_FALSE(tlas->scheduleUpdateTLASAndInstanceData());
    // While the structure changed the pending map waits for the full build.
    tlas->markInstanceDirty(a, kChangeTransform);
    tlas->structureChanged = true;
    EXPECT_FALSE(tlas->scheduleUpdateTLASAndInstanceData());
    // One entry, that of a: b's was used up by the update before, while this call left the map
    // untouched.
    EXPECT_EQ(tlas->pending.count(), 1u);
}

// A family that is no longer usable at a full build keeps no range of the build before:
// an update of its instance would overwrite other instances' descriptions.
TEST_F(TLASBuildTest, AnInstanceWithoutDescriptionsWritesNothing) {
    BLASWrapper* kept = mesh("Kept", {{"k", 1, 0}});
    BLASWrapper* lost = mesh("Lost", {{"l", 1, 2}});
    const int32_t a = tlas->addInstance(kept, nullptr, 0, nullptr);
    const int32_t b = tlas->addInstance(lost, nullptr, 0, nullptr);
    ASSERT_TRUE(buildTLAS());
    ASSERT_EQ(tlas->findInstance(b)->descCount, 1);

    // Empties the mesh but keeps its group and instance b, so the next build finds an instance
    // with nothing to describe.
    tlas->resetBLAS(lost);
    ASSERT_TRUE(buildTLAS());
    EXPECT_EQ(tlas->descCount, 1);
    // A range left at its old place would lie past the single description that now exists. The
    // record count falls to 1 as well, since a, with id 0, is the highest id described.
    EXPECT_EQ(tlas->findInstance(b)->firstDesc, -1);
    EXPECT_EQ(tlas->findInstance(b)->descCount, 0);
    EXPECT_EQ(tlas->instanceDataCount, 1);
    // A copy by value, because the buffer itself is what a stray write would change.
    const TLASInstanceDesc before = descs()[0];

    const Transform moved = scaled(3, 3, 3);
    tlas->markInstanceDirty(b, tlas->setInstanceTransform(tlas->findInstance(b), b, moved));
    // Every kind of work is asked for at once: transform, mask and record.
    tlas->markInstanceDirty(b, kChangeMask | kChangeInstanceData);
    EXPECT_FALSE(tlas->scheduleUpdateTLASAndInstanceData());
    submit();
    EXPECT_EQ(std::memcmp(&descs()[0], &before, sizeof before), 0);
    EXPECT_EQ(descs()[0].instanceIDAndMask & 0xFFFFFFu, uint32_t(a));
    EXPECT_EQ(describeTLAS().buildCount, 1u);
}

TEST_F(TLASBuildTest, WithoutDeviceMemoryNothingIsRecorded) {
    BLASWrapper* blas = mesh("Mesh", {{"m", 1, 0}});
    tlas->addInstance(blas, nullptr, 0, nullptr);
    // No new heaps, and what the heaps have left taken.
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 1);
    std::vector<ResourceRef> taken;
    for (int i = 0; i < 256; ++i) {
        ResourceRef r;
        devices[0]->defaultMemory.newBufferResource(r, Frame, 1 << 20);
        if (!r) break;
        taken.push_back(std::move(r));
    }
    EXPECT_FALSE(tlas->scheduleBuildTLAS(nullptr));
    taken.clear();
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
    EXPECT_EQ(log.count("ERROR: Failed to allocate TLAS"), 1);
    submit();
    // The structure's buffer may or may not have been allocated before the failure. If it was,
    // nothing may have been built in it.
    if (buffers().tlas) {
        softgpu::AccelerationStructureInfo info;
        EXPECT_FALSE(
            softgpu::describeAccelerationStructure(buffers().tlas.resource()->getGpuVirtualAddress(), &info));
    }
    EXPECT_TRUE(buildTLAS());
    EXPECT_EQ(describeTLAS().descCount, 1u);
}

// A full build that lost its scratch leaves descriptions of the build before: an update
// over them has no scratch to build with and records nothing.
TEST_F(TLASBuildTest, AnUpdateAfterAFailedBuildRecordsNothing) {
    BLASWrapper* blas = mesh("Mesh", {{"m", 1, 0}});
    const int32_t a = tlas->addInstance(blas, nullptr, 0, nullptr);
    ASSERT_TRUE(buildTLAS());
    const uint32_t builds = describeTLAS().buildCount;
    // A second instance asks for a larger scratch, which the budget refuses.
    tlas->addInstance(blas, nullptr, 0, nullptr);
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 1);
    std::vector<ResourceRef> taken;
    // The 1 MiB buffers go first and the 64 KiB ones fill the gaps they leave, so that the larger
    // scratch finds no room either.
    for (uint64_t size : {1u << 20, 1u << 16})
        for (int i = 0; i < 1024; ++i) {
            ResourceRef r;
            devices[0]->defaultMemory.newBufferResource(r, Frame, size);
            if (!r) break;
            taken.push_back(std::move(r));
        }
    EXPECT_FALSE(tlas->scheduleBuildTLAS(nullptr));
    taken.clear();
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
    // The state this test is about: descriptions to update, but no scratch to build with.
    ASSERT_FALSE(buffers().scratch);
    ASSERT_TRUE(buffers().instanceDescs);

    const Transform moved = scaled(1, 1, 1, {0, 0, 4});
    tlas->markInstanceDirty(a, tlas->setInstanceTransform(tlas->findInstance(a), a, moved));
    tlas->scheduleUpdateTLASAndInstanceData();
    submit();
    if (buffers().tlas) {
        softgpu::AccelerationStructureInfo info;
        if (softgpu::describeAccelerationStructure(buffers().tlas.resource()->getGpuVirtualAddress(),
                                                   &info)) {
            // The update may not have built anything over the old structure, so its count is the
            // one read before the failure.
            EXPECT_EQ(info.buildCount, builds);
        }
    }
    // The next full build is whole again.
    ASSERT_TRUE(buildTLAS());
    EXPECT_EQ(describeTLAS().descCount, 2u);
}

// Switches map failures off however the test ends.
struct MapFailureOff {
    // A failed ASSERT returns from the test at once and would skip a plain reset at its end; a
    // destructor runs on that way out too.
    ~MapFailureOff() { softgpu::setMapResult(softgpu::HeapType::Upload, softgpu::kOk); }
};

// Built, then updated once (bit 7 of the mask set, mode 1, or cleared, mode 2): a
// structure whose build count only a new build resets.
void buildAndUpdate(TLASWrapper& tlas, int32_t id, int bit7Mode = 1) {
    // A failed ASSERT leaves this helper but not the test that called it. The build and the update
    // are recorded together, and the caller submits them.
    ASSERT_TRUE(tlas.scheduleBuildTLAS(nullptr));
    tlas.updateInstanceMask(id, 0x80, bit7Mode);
    EXPECT_FALSE(tlas.scheduleUpdateTLASAndInstanceData());
}

// Whichever upload buffer cannot be mapped, the build fails and records no build over
// the descriptions of the build before.
TEST_F(TLASBuildTest, AFailedMapRecordsNoBuild) {
    MapFailureOff off;
    BLASWrapper* blas = mesh("Mesh", {{"m", 1, 0}});
    const int32_t id = tlas->addInstance(blas, nullptr, 0, nullptr);
    struct Case {
        const char* buffer;
        uint32_t mapsBefore;
        int bit7Mode;
    };
    // The second round clears bit 7 because the first left it set: setting it again would change
    // nothing, queue no update and leave the build count at 1 instead of 2.
    for (const Case& k : {Case{"descriptions", 0, 1}, Case{"instance records", 1, 2}}) {
        SCOPED_TRACE(k.buffer);
        buildAndUpdate(*tlas, id, k.bit7Mode);
        submit();
        ASSERT_EQ(describeTLAS().buildCount, 2u);
        log.clear();
        // The last argument is the number of maps that still succeed. With 0 the descriptions
        // fail, with 1 they are mapped and the instance records fail.
        softgpu::setMapResult(softgpu::HeapType::Upload, softgpu::kErrorOutOfMemory, k.mapsBefore);
        EXPECT_FALSE(tlas->scheduleBuildTLAS(nullptr));
        softgpu::setMapResult(softgpu::HeapType::Upload, softgpu::kOk);
        submit();
        // A build recorded in spite of the failure would have set the count back to 1.
        EXPECT_EQ(describeTLAS().buildCount, 2u);
        EXPECT_EQ(log.count("ERROR: "), 1);
        EXPECT_EQ(log.count("ScheduleTLAS_MT::threadProc"), 1);
        // The next build is whole again.
        ASSERT_TRUE(buildTLAS());
        EXPECT_EQ(describeTLAS().buildCount, 1u);
        EXPECT_EQ(records()[id].shaderLink, recordOf(*tlas->findInstance(id)).shaderLink);
    }
}

TEST_F(TLASBuildTest, RaysFindTheInstancesOfTheBuildAndOfItsUpdates) {
    BLASWrapper* two = mesh("Two", {{"a", 1, 0}, {"b", 1, 3}});
    BLASWrapper* one = mesh("One", {{"c", 2, 0}});
    const Transform up10 = scaled(1, 1, 1, {0, 10, 0}), up20 = scaled(1, 1, 1, {0, 20, 0});
    const int32_t a = tlas->addInstance(two, &up10, 0, nullptr);
    const int32_t b = tlas->addInstance(one, &up20, 0, nullptr);
    tlas->updateInstanceMask(b, 0x05, 0);
    ASSERT_TRUE(buildTLAS());
    // The address is read at each call, so the same lambda follows the structure through later
    // updates. Rays start at z 1, run down the z axis and end after 10 units.
    auto trace = [&](float x, float y, uint32_t mask, softgpu::TraceRayHit* hit) {
        softgpu::TraceRayRequest r;
        r.accelerationStructure = buffers().tlas.resource()->getGpuVirtualAddress();
        r.instanceInclusionMask = mask;
        r.origin[0] = x, r.origin[1] = y, r.origin[2] = 1;
        r.direction[2] = -1;
        r.tMax = 10;
        return softgpu::traceRay(r, hit);
    };
    softgpu::TraceRayHit hit;
    // Geometry b starts at x 3 and instance a is lifted by 10, so its cell covers x 3 to 4 and y
    // 10 to 11.
    ASSERT_TRUE(trace(3.5f, 10.5f, 0xFF, &hit));
    EXPECT_EQ(hit.instanceId, uint32_t(a));
    EXPECT_EQ(hit.instanceContributionToHitGroupIndex, uint32_t(tlas->findGroup(two)->hitGroupBase));
    // The hit gives the geometry's place in the built structure, which buildOrder turns back into
    // the geometry.
    EXPECT_EQ(two->buildOrder[int32_t(hit.geometryIndex)], two->geometry(1));
    // An instance is seen if its mask and the ray's share a bit: 0x05 & 0x04 is not zero, 0x05 &
    // 0x02 is.
    ASSERT_TRUE(trace(1.5f, 21.5f, 0x04, &hit));
    EXPECT_EQ(hit.instanceId, uint32_t(b));
    EXPECT_FALSE(trace(1.5f, 21.5f, 0x02, &hit));

    // Moved by the per-frame update.
    const Transform up30 = scaled(1, 1, 1, {0, 30, 0});
    tlas->markInstanceDirty(a, tlas->setInstanceTransform(tlas->findInstance(a), a, up30));
    // Mode 1 adds the bit, 0x05 | 0x02 = 0x07, so the ray that missed b before now finds it.
    tlas->updateInstanceMask(b, 0x02, 1);
    EXPECT_TRUE(tlas->scheduleUpdateTLASAndInstanceData());
    submit();
    EXPECT_FALSE(trace(3.5f, 10.5f, 0xFF, &hit));
    ASSERT_TRUE(trace(3.5f, 30.5f, 0xFF, &hit));
    EXPECT_EQ(hit.instanceId, uint32_t(a));
    EXPECT_TRUE(trace(1.5f, 21.5f, 0x02, &hit));
}

class TwoDeviceTLASTest : public TLASBuildTest {
protected:
    int deviceCount() const override { return 2; }
};

TEST_F(TwoDeviceTLASTest, EachDeviceDescribesItsOwnStructures) {
    std::unique_ptr<TsUtils::WinThreadManager> threads(TsUtils::newThreadManager());
    BLASWrapper* one = mesh("One", {{"a", 1, 0}});
    BLASWrapper* two = mesh("Two", {{"b", 1, 2}, {"c", 1, 4}});
    // Odd instances go on One and even ones on Two, so both structure addresses turn up among the
    // descriptions.
    for (int k = 0; k < 4; ++k) tlas->addInstance(k % 2 ? one : two, nullptr, 0, nullptr);
    ASSERT_TRUE(buildTLAS(threads.get()));
    for (int32_t d = 0; d < 2; ++d) {
        for (auto g : tlas->groups)
            for (auto e : g.value->instances)
                EXPECT_EQ(descs(d)[e.value.firstDesc].accelerationStructure,
                          g.value->blas->structureAddress(d));
        EXPECT_EQ(describeTLAS(d).descCount, 4u);
        // Structure addresses differ between devices, but the records hold nothing that depends on
        // the device.
        EXPECT_EQ(std::memcmp(records(0), records(d), 4 * sizeof(HLSLInstanceData)), 0);
    }
    threads->terminate(0);
}

// Device 1 cannot map its descriptions: it records nothing, device 0 builds.
TEST_F(TwoDeviceTLASTest, AFailedMapOnOneDeviceLeavesTheOtherBuilding) {
    MapFailureOff off;
    BLASWrapper* blas = mesh("Mesh", {{"m", 1, 0}});
    const int32_t id = tlas->addInstance(blas, nullptr, 0, nullptr);
    buildAndUpdate(*tlas, id);
    submit();
    // Device by device: device 0 maps its descriptions and records first.
    softgpu::setMapResult(softgpu::HeapType::Upload, softgpu::kErrorOutOfMemory, 2);
    EXPECT_FALSE(tlas->scheduleBuildTLAS(nullptr));
    softgpu::setMapResult(softgpu::HeapType::Upload, softgpu::kOk);
    submit();
    // Device 0 was built anew, which sets its count to 1. Device 1 keeps the 2 of its earlier
    // build and refit.
    EXPECT_EQ(describeTLAS(0).buildCount, 1u);
    EXPECT_EQ(describeTLAS(1).buildCount, 2u);
    EXPECT_EQ(log.count("ScheduleTLAS_MT::threadProc"), 1);
}

}  // namespace
}  // namespace nebx
