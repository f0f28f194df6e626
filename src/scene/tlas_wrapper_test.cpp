/*
 * Checks the CPU-side bookkeeping of TLASWrapper: instance and BLAS ids, material words and use
 * counts, pending change bits, masks, bounds and light-geometry offsets. A fixture builds a fresh
 * wrapper with one BLAS for each test, and the tests drive it through its methods, then read its
 * public members directly. The flags and counters are shared state that earlier calls also touch,
 * so tests reset them just before the step they measure. No test here schedules a build; what is
 * checked is what a later build or update would find.
 */
#include "src/scene/tlas_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/gpu/test_devices_test.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/light_shapes.h"
#include "src/scene/moving_instances.h"
#include "src/scene/test_materials_test.h"

namespace nebx {
namespace {

// Gives each test a wrapper that already holds the BLAS "Mesh" with one rectangle in it. Both
// change flags are lowered at the end of the setup, so a raised flag comes from the test's own
// calls. lightOffsetsDirty is not lowered.
class TLASModelTest : public testing::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        tlas = std::make_unique<TLASWrapper>(devices, "Main TLAS", &materials, &moving);
        blas = tlas->addBLAS("Mesh", nullptr);
        createRectangleLightShape(blas, 1, 1);
        tlas->blasSetChanged = false;
        tlas->structureChanged = false;
    }
    // The wrapper goes first because it works on the devices of the base fixture, which the base
    // TearDown may take away.
    void TearDown() override {
        tlas.reset();
        DevicesTest::TearDown();
    }
    int32_t add(BLASWrapper* b, uint32_t word = kMaterialNone) {
        return tlas->addInstance(b, nullptr, word, nullptr);
    }
    // find answers capacity() for a missing key. A missing entry and an entry without bits both
    // read as 0 here, so tests that must tell them apart look at pending.count().
    uint32_t pendingBits(int32_t id) {
        uint32_t slot = tlas->pending.find(uint32_t(id));
        return slot == tlas->pending.capacity() ? 0 : tlas->pending.valueAt(slot);
    }

    // The wrapper keeps pointers to these two, so they are declared before it and destroyed after
    // it.
    testing::TestMaterials materials;
    MovingInstances moving;
    std::unique_ptr<TLASWrapper> tlas;
    BLASWrapper* blas = nullptr;
};

// A refused add returns -1 and leaves no trace: no id is taken, so the first accepted instance
// still gets id 0, and structureChanged stays down.
TEST_F(TLASModelTest, InstancesOfChildOrUnknownBLASesAreRefused) {
    BLASWrapper* child = tlas->addBLAS("Child", blas);
    tlas->structureChanged = false;
    EXPECT_EQ(add(child), -1);
    EXPECT_EQ(add(nullptr), -1);
    TLASWrapper other(devices, "Other", nullptr, nullptr);
    // This is the first BLAS of its wrapper, as blas is of the fixture's, so their ids may be
    // equal; an id match alone must not let it through.
    BLASWrapper* foreign = other.addBLAS("Foreign", nullptr);
    EXPECT_EQ(add(foreign), -1);
    EXPECT_FALSE(tlas->structureChanged);
    EXPECT_EQ(tlas->instanceIds.liveCount, 0);
    EXPECT_EQ(add(blas), 0);
    EXPECT_TRUE(tlas->structureChanged);
    // A new instance needs no pending entry, since structureChanged already asks for a full build.
    EXPECT_EQ(tlas->pending.count(), 0u);
}

// removeBLAS drops its instances and their pending entries but keeps their ids taken. With ids 0
// to 3 on blas and 4 to 6 on other, the next add gets 7 and the live count is 4 + 3 + 1 = 8. Only
// clear brings the count back to 0.
TEST_F(TLASModelTest, IdsOfARemovedBLASWaitForClear) {
    BLASWrapper* other = tlas->addBLAS("Other", nullptr);
    for (int i = 0; i < 4; ++i) add(blas);
    int32_t a = add(other), b = add(other), c = add(other);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(c, 6);
    tlas->markInstanceDirty(b, kChangeTransform);
    tlas->removeBLAS(other);
    EXPECT_EQ(tlas->findInstance(b), nullptr);
    EXPECT_EQ(tlas->pending.count(), 0u);
    EXPECT_EQ(add(blas), 7);
    EXPECT_EQ(tlas->instanceIds.liveCount, 8);
    tlas->clear();
    EXPECT_EQ(tlas->groups.count(), 0u);
    EXPECT_EQ(tlas->instanceIds.liveCount, 0);
    EXPECT_TRUE(tlas->structureChanged);
}

// Unlike removeBLAS, removeInstance releases the id at once and leaves the pending entry in place.
// Code that walks pending must therefore expect ids that have no instance.
TEST_F(TLASModelTest, RemovingAnInstanceLeavesItsPendingEntry) {
    int32_t id = add(blas);
    tlas->markInstanceDirty(id, kChangeMask);
    EXPECT_EQ(tlas->removeInstance(id), blas);
    EXPECT_EQ(pendingBits(id), uint32_t(kChangeMask));
    EXPECT_EQ(tlas->removeInstance(id), nullptr);
    EXPECT_EQ(tlas->removeInstance(-1), nullptr);
    EXPECT_EQ(add(blas), id);  // the released id comes back
}

// updateInstance returns the BLAS the instance left, so staying on the same one gives null. The
// move is then a mere transform change: one pending bit, a first slot among the moving instances,
// and no structure change.
TEST_F(TLASModelTest, MovingToTheSameBLASStoresAndMarks) {
    int32_t id = add(blas);
    tlas->structureChanged = false;
    Transform t;
    t.offs = {1, 2, 3};
    EXPECT_EQ(tlas->updateInstance(id, blas, t, kMaterialNone, false), nullptr);
    EXPECT_EQ(tlas->findInstance(id)->transform, t);
    EXPECT_EQ(pendingBits(id), uint32_t(kChangeTransform));
    EXPECT_EQ(tlas->findInstance(id)->movingIndex, 0);
    EXPECT_FALSE(tlas->structureChanged);
}

// The use moves from one group's table to the other's while the material's own count stays at 1. A
// structure change is raised because the instance now refers to another BLAS.
TEST_F(TLASModelTest, MovingToAnotherBLASCarriesTheMaterialUse) {
    int32_t m = materials.addSceneMaterial({});
    BLASWrapper* other = tlas->addBLAS("Other", nullptr);
    int32_t id = add(blas, sceneMaterialWord(m));
    EXPECT_EQ(materials.getMaterial(m)->useCount, 1);
    tlas->structureChanged = false;
    EXPECT_EQ(tlas->updateInstance(id, other, Transform::identity(), sceneMaterialWord(m), true), blas);
    EXPECT_EQ(tlas->getInstanceBLAS(id), other);
    EXPECT_EQ(tlas->getBLASInstanceCount(blas), 0);
    EXPECT_EQ(tlas->getBLASInstanceCount(other), 1);
    EXPECT_EQ(materials.getMaterial(m)->useCount, 1);
    EXPECT_EQ(tlas->findGroup(blas)->materialUses.count(), 0u);
    EXPECT_EQ(tlas->findGroup(other)->materialUses.count(), 1u);
    EXPECT_TRUE(tlas->structureChanged);
    // A child BLAS is no destination.
    BLASWrapper* child = tlas->addBLAS("Child", other);
    // Null also stands for a refused move, so the return value alone doesn't tell a refusal from
    // an update in place.
    EXPECT_EQ(tlas->updateInstance(id, child, Transform::identity(), 0, true), nullptr);
    EXPECT_EQ(tlas->getInstanceBLAS(id), other);
}

// 0x8000000 is bit 27, kMaterialLocked. The scene word carries bit 26 only, so it is turned away
// with 0 and nothing becomes pending; 0x9000000 has bit 27 set and replaces the word. An unknown
// id also gives 0.
TEST_F(TLASModelTest, LockedWordsOnlyGiveWayToLockedWords) {
    int32_t id = add(blas, 0x8000000u | 5);
    EXPECT_EQ(tlas->setInstanceMaterial(id, sceneMaterialWord(2)), 0u);
    EXPECT_EQ(tlas->findInstance(id)->materialWord, 0x8000000u | 5);
    EXPECT_EQ(tlas->pending.count(), 0u);
    EXPECT_NE(tlas->setInstanceMaterial(id, 0x9000000u) & kChangeMaterialWord, 0u);
    EXPECT_EQ(tlas->findInstance(id)->materialWord, 0x9000000u);
    EXPECT_EQ(tlas->setInstanceMaterial(9999, 0x9000000u), 0u);
}

// The word changes but still names the same material, so its use is neither released nor taken
// again: the count stays 1 and no material change is signalled. The flags go from 4 + 1 = 5 to 8 +
// 1 = 9, and the mask is untouched.
TEST_F(TLASModelTest, OnlyTheForceNonOpaqueBitChanging) {
    int32_t m = materials.addSceneMaterial({});
    uint32_t word = sceneMaterialWord(m);
    int32_t id = add(blas, word);
    TLASInstance* r = tlas->findInstance(id);
    EXPECT_EQ(r->rayTracingFlags, kInstanceForceOpaque + kInstanceCullDisable);
    materials.materialsChanged = 0;
    EXPECT_EQ(tlas->setInstanceMaterial(id, word | kMaterialForceNonOpaque),
              kChangeMaterialWord + kChangeRayTracingFlags);
    EXPECT_EQ(r->rayTracingFlags, kInstanceForceNonOpaque + kInstanceCullDisable);
    EXPECT_EQ(materials.getMaterial(m)->useCount, 1);
    EXPECT_EQ(materials.materialsChanged, 0);
    EXPECT_EQ(pendingBits(id), kChangeMaterialWord + kChangeRayTracingFlags);
}

// updateMaterialState needs only the instance and the materials, so bare TLASInstance objects are
// enough and no wrapper call is involved.
TEST_F(TLASModelTest, MaterialStateFollowsTheRequirements) {
    struct Case {
        const char* what;
        uint32_t flags, mask, word;
        uint32_t materialMask, rtFlags;
    };
    // In rtFlags, 1 is cull disable, 4 force opaque and 8 force non-opaque, so 5 is double sided
    // and opaque, while 8 is single sided and non-opaque. Clearing bit 6 turns a mask of 127 into
    // 127 - 64 = 63.
    const Case cases[] = {
        {"plain, double sided", 0, 127, 0, 127, 5},
        {"single sided", 0, 127, kMaterialSingleSided, 127, 4},
        {"bit 16 forces non-opaque and hides from bit 6", 1u << 16, 127, kMaterialSingleSided, 63, 8},
        {"bit 17 the same", 1u << 17, 127, 0, 63, 9},
        {"bit 18 only clears bit 6", 1u << 18, 0x7F, 0, 63, 5},
        {"the material's own mask", 0, 0x15, 0, 0x15, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialRequirements req;
        req.flags = c.flags;
        req.mask = c.mask;
        int32_t m = materials.addSceneMaterial(req);
        TLASInstance r;
        r.materialWord = sceneMaterialWord(m) | c.word;
        r.updateMaterialState(&materials);
        EXPECT_EQ(r.materialMask, c.materialMask);
        EXPECT_EQ(r.rayTracingFlags, c.rtFlags);
    }
    // No material at all: bit 24; no manager: defaults.
    TLASInstance none;
    none.materialWord = kMaterialNone;
    // The mask keeps its initial 127, so only the flags, which start at 0, are reported as
    // changed.
    EXPECT_EQ(none.updateMaterialState(&materials), kChangeRayTracingFlags);
    EXPECT_EQ(none.materialMask, 127u);
    // A missing material takes the manager's default requirements.
    materials.defaults.mask = 3;
    TLASInstance missing;
    missing.materialWord = sceneMaterialWord(500);
    // Here the default mask of 3 replaces the initial 127, so the mask bit is reported as well.
    EXPECT_EQ(missing.updateMaterialState(&materials), kChangeMask + kChangeRayTracingFlags);
    EXPECT_EQ(missing.materialMask, 3u);
}

// Built-in ids are complements: ~3 is stored as index 3 and read back as ~3, which is -4. The
// no-material bit wins over either kind bit, and a bare index such as 7 without a kind bit names
// nothing.
TEST_F(TLASModelTest, WordsResolveToMaterialIds) {
    EXPECT_EQ(resolvedMaterialIndex(sceneMaterialWord(12)), 12);
    EXPECT_EQ(resolvedMaterialIndex(builtInMaterialWord(~3)), ~3);
    EXPECT_EQ(resolvedMaterialIndex(kMaterialBuiltIn | kMaterialNone | 3), INVALID_MATERIAL);
    EXPECT_EQ(resolvedMaterialIndex(kMaterialScene | kMaterialNone | 3), INVALID_MATERIAL);
    EXPECT_EQ(resolvedMaterialIndex(7), INVALID_MATERIAL);
}

// Only the steps 0 to 1 and 1 to 0 signal a change; going from 1 to 2 or back does not. Two
// instances with the same material share one entry in the group's table.
TEST_F(TLASModelTest, UseCountsCrossingZeroMarkTheMaterialsChanged) {
    int32_t m = materials.addSceneMaterial({});
    int32_t b = ~materials.addBuiltInMaterial({});
    (void)b;
    materials.materialsChanged = 0;
    int32_t i1 = add(blas, sceneMaterialWord(m));
    EXPECT_EQ(materials.materialsChanged, 1);
    materials.materialsChanged = 0;
    int32_t i2 = add(blas, sceneMaterialWord(m));
    EXPECT_EQ(materials.materialsChanged, 0);
    EXPECT_EQ(materials.getMaterial(m)->useCount, 2);
    EXPECT_EQ(tlas->findGroup(blas)->materialUses.count(), 1u);
    tlas->removeInstance(i1);
    EXPECT_EQ(materials.materialsChanged, 0);
    // Emptied here so that the entry counted below can only come from the second removal.
    tlas->changedGroups.clear();
    tlas->removeInstance(i2);
    EXPECT_EQ(materials.materialsChanged, 1);
    EXPECT_EQ(materials.getMaterial(m)->useCount, 0);
    EXPECT_EQ(tlas->changedGroups.count(), 1u);  // the group lost its last use of m

    // No material: no count anywhere.
    add(blas, kMaterialNone);
    EXPECT_EQ(materials.getMaterial(m)->useCount, 0);
    // Removing a BLAS gives its uses back.
    BLASWrapper* other = tlas->addBLAS("Other", nullptr);
    add(other, sceneMaterialWord(m));
    add(other, sceneMaterialWord(m));
    materials.materialsChanged = 0;
    // Both uses are given back in one call, and the count reaches zero once, so one change is
    // signalled.
    tlas->removeBLAS(other);
    EXPECT_EQ(materials.getMaterial(m)->useCount, 0);
    EXPECT_EQ(materials.materialsChanged, 1);
}

// NaN compares unequal even to itself, so storing the same NaN transform again still counts as a
// change. Replacing it with a plain transform is a change too, and only the repeat of that one
// gives 0. A null record is accepted and gives 0.
TEST_F(TLASModelTest, ANaNTransformIsAlwaysChanged) {
    int32_t id = add(blas);
    Transform t;
    t.m.col[1].y = std::numeric_limits<float>::quiet_NaN();
    TLASInstance* r = tlas->findInstance(id);
    EXPECT_EQ(tlas->setInstanceTransform(r, id, t), kChangeTransform);
    EXPECT_EQ(tlas->setInstanceTransform(r, id, t), kChangeTransform);
    Transform same;
    EXPECT_EQ(tlas->setInstanceTransform(r, id, same), kChangeTransform);
    EXPECT_EQ(tlas->setInstanceTransform(r, id, same), 0u);
    EXPECT_EQ(tlas->setInstanceTransform(nullptr, id, same), 0u);
}

// Mode 1 adds bits, mode 2 clears them and mode 0 replaces the mask. From the initial 0x7F, adding
// 0x03 changes nothing and marks nothing, adding 0x80 gives 0xFF, and clearing 0x80 returns to
// 0x7F.
TEST_F(TLASModelTest, MaskModes) {
    int32_t id = add(blas);
    EXPECT_EQ(tlas->updateInstanceMask(id, 0x03, 1), 0u);
    EXPECT_EQ(tlas->pending.count(), 0u);
    EXPECT_EQ(tlas->updateInstanceMask(id, 0x80, 1), uint32_t(kChangeMask));
    EXPECT_EQ(tlas->findInstance(id)->instanceMask, 0xFFu);
    EXPECT_EQ(tlas->updateInstanceMask(id, 0x80, 2), uint32_t(kChangeMask));
    EXPECT_EQ(tlas->findInstance(id)->instanceMask, 0x7Fu);
    tlas->pending.clear();
    EXPECT_EQ(tlas->updateInstanceMask(id, 0, 0), uint32_t(kChangeMask));
    EXPECT_EQ(tlas->findInstance(id)->instanceMask, 0u);
    EXPECT_EQ(pendingBits(id), uint32_t(kChangeMask));
    // Marking without any bits must not create an entry, since even an empty one would raise the
    // count that state() depends on.
    tlas->markInstanceDirty(id + 1, 0);
    EXPECT_EQ(tlas->pending.count(), 1u);
}

// A copy takes the transform but not the user information, which falls back to its defaults. Bit 7
// of the mask is dropped, so 0xFF becomes 0x7F. With no handle given, each instance has its own id
// as its handle.
TEST_F(TLASModelTest, DuplicatesDropTheHighlightAndTheAttributes) {
    InstanceUserInfo info;
    info.flags = InstanceUserInfo::kObjectId | InstanceUserInfo::kColour | InstanceUserInfo::kUvwScale;
    info.objectId = 77;
    info.colour[0] = 0.5f;
    info.uvwScale[0] = 2;
    Transform t;
    t.offs.x = 4;
    int32_t id = tlas->addInstance(blas, &t, kMaterialNone, &info);
    TLASInstance* r = tlas->findInstance(id);
    EXPECT_EQ(r->objectId, 77);
    EXPECT_TRUE(r->uvScaled);
    EXPECT_EQ(r->combinedUvScale[0], 2);
    EXPECT_EQ(r->handle, id);
    tlas->updateInstanceMask(id, 0xFF, 0);
    int32_t copy = tlas->duplicateInstance(id);
    ASSERT_GE(copy, 0);
    TLASInstance* c = tlas->findInstance(copy);
    EXPECT_EQ(c->instanceMask, 0x7Fu);
    EXPECT_EQ(c->handle, copy);
    EXPECT_EQ(c->objectId, 0);
    EXPECT_EQ(c->colour[0], 0);
    EXPECT_FALSE(c->uvScaled);
    EXPECT_EQ(c->transform, t);
    EXPECT_EQ(c->secondInstanceValue, -1);
    EXPECT_EQ(tlas->duplicateInstance(12345), -1);
}

// A reset empties the BLAS and removes its children's groups but keeps the parent's group, so
// instance ids held elsewhere remain valid.
TEST_F(TLASModelTest, ResettingAParentKeepsItsInstances) {
    BLASWrapper* c1 = tlas->addBLAS("c1", blas);
    BLASWrapper* c2 = tlas->addBLAS("c2", blas);
    createSphereLightShape(c1, 5, 3);
    int32_t id = add(blas);
    // Asked for once before the reset, so that a cached box surviving the reset would show up in
    // the second query.
    BLASBounds b = tlas->getBLASBounds(blas);
    EXPECT_GT(b.max[0], 4);  // the child's sphere widens the parent's box
    (void)c2;
    tlas->removeBLAS(c1);  // a child goes only with its parent or through a reset
    EXPECT_EQ(tlas->getBLAS(c1->id), c1);
    tlas->resetBLAS(blas);
    EXPECT_EQ(tlas->findGroup(blas)->children.count(), 0);
    EXPECT_EQ(tlas->groups.count(), 1u);
    EXPECT_NE(tlas->findInstance(id), nullptr);
    EXPECT_EQ(blas->geometryCount(), 0u);
    b = tlas->getBLASBounds(blas);
    // An empty box is inverted, with its minimum above its maximum, so the first box merged into
    // it replaces both ends.
    EXPECT_EQ(b.min[0], 1e20f);
    EXPECT_EQ(b.max[0], -1e20f);
    EXPECT_TRUE(tlas->blasSetChanged);
    EXPECT_TRUE(tlas->lightOffsetsDirty);
}

// lightBlases is keyed by pointer, so its order can differ between runs and the test can't name
// fixed offsets. If it yields the lights with 3, 1 and 2 geometries in that order, their offsets
// are 0, 3 and 4.
TEST_F(TLASModelTest, LightGeometryOffsetsRunInMapOrder) {
    BLASWrapper* lights[3];
    const int counts[3] = {2, 3, 1};
    for (int i = 0; i < 3; ++i) {
        lights[i] = tlas->addBLAS("light", nullptr);
        for (int g = 0; g < counts[i]; ++g) createRectangleLightShape(lights[i], 1, 1);
        tlas->registerLightBLAS(lights[i], 0);
        EXPECT_EQ(lights[i]->mode, BLASWrapper::LightMesh);
    }
    BLASWrapper* plain = tlas->addBLAS("plain", nullptr);
    createRectangleLightShape(plain, 1, 1);
    tlas->registerLightBLAS(plain, 0);
    // Set back to Mesh after registration: the BLAS stays in the map and gets an offset, but its
    // rectangle isn't counted, so the total is 2 + 3 + 1 = 6 and not 7.
    plain->mode = BLASWrapper::Mesh;
    tlas->updateLightGeometryOffsets();
    EXPECT_FALSE(tlas->lightOffsetsDirty);
    EXPECT_EQ(tlas->getLightGeometryCount(), 6u);
    // The map's order decides; the running sum follows it.
    int32_t sum = 0;
    for (auto e : tlas->lightBlases) {
        auto* b = static_cast<const BLASWrapper*>(e.key);
        EXPECT_EQ(e.value, sum);
        if (b->mode != BLASWrapper::Mesh) sum += int32_t(b->geometryCount());
    }
    EXPECT_EQ(sum, 6);
    // Registering again is allowed and switches the mode to that of the new light kind.
    tlas->registerLightBLAS(lights[0], 1);
    EXPECT_EQ(lights[0]->mode, BLASWrapper::LightMeshWithArea);
}

// Target 0 means the instance is no thumbnail target. Instance 9 has target 1 and comes first; 3
// and 7 share target 2 and follow in id order. The material call likewise reaches 3 and passes
// over 4.
TEST_F(TLASModelTest, ThumbnailTargetsByTargetThenId) {
    const int32_t targets[10] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 1};
    for (int i = 0; i < 10; ++i) {
        InstanceUserInfo info;
        info.flags = InstanceUserInfo::kThumbnailTarget;
        info.thumbnailTarget = targets[i];
        tlas->addInstance(blas, nullptr, kMaterialNone, &info);
    }
    TsUtils::Table<int32_t> out;
    tlas->getThumbnailTargets(out);
    ASSERT_EQ(out.count(), 3);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 7);
    tlas->setThumbnailTargetsMaterial(sceneMaterialWord(0));
    EXPECT_EQ(tlas->findInstance(3)->materialWord, sceneMaterialWord(0));
    EXPECT_EQ(tlas->findInstance(4)->materialWord, kMaterialNone);
}

// The strongest reason wins: the instance is still pending when the new BLAS raises the state from
// 1 to 3.
TEST_F(TLASModelTest, StateFromTheFlags) {
    EXPECT_EQ(tlas->state(), 0);
    int32_t id = add(blas);
    EXPECT_EQ(tlas->state(), 2);
    tlas->structureChanged = false;
    tlas->markInstanceDirty(id, kChangeInstanceData);
    EXPECT_EQ(tlas->state(), 1);
    tlas->addBLAS("more", nullptr);
    EXPECT_EQ(tlas->state(), 3);
}

// The moving instances live outside the wrapper, so clear has to empty them itself; otherwise the
// new instance 0 would not start at moving index 0 again.
TEST_F(TLASModelTest, ClearResetsTheMovingInstances) {
    int32_t a = add(blas), b = add(blas);
    Transform t;
    t.offs.z = 1;
    tlas->setInstanceTransform(tlas->findInstance(b), b, t);
    tlas->setInstanceTransform(tlas->findInstance(a), a, t);
    EXPECT_EQ(moving.count(), 2);
    tlas->clear();
    EXPECT_EQ(moving.count(), 0);
    // clear has removed every group, the fixture's BLAS included, so a new one is needed to place
    // anything.
    BLASWrapper* fresh = tlas->addBLAS("fresh", nullptr);
    int32_t c = add(fresh);
    EXPECT_EQ(c, 0);
    tlas->setInstanceTransform(tlas->findInstance(c), c, t);
    EXPECT_EQ(tlas->findInstance(c)->movingIndex, 0);
    EXPECT_EQ(moving.count(), 1);
}

TEST_F(TLASModelTest, ChangedMaterialsRefreshTheirInstances) {
    int32_t m = materials.addSceneMaterial({});
    int32_t id = add(blas, sceneMaterialWord(m));
    int32_t other = add(blas, kMaterialNone);
    tlas->changedGroups.clear();
    // Edited behind the wrapper's back, so nothing is refreshed until onMaterialsChanged is told
    // the index.
    materials.getMaterial(m)->requirements.mask = 0x0F;
    TsUtils::IntHashSet changed(10, 0.8f, 0.25f);
    changed.insert(uint32_t(m));
    tlas->onMaterialsChanged(changed);
    EXPECT_EQ(tlas->findInstance(id)->materialMask, 0x0Fu);
    EXPECT_EQ(pendingBits(id), uint32_t(kChangeMask));
    // The other instance shares the BLAS but not the material, so it stays unmarked although its
    // group is listed as changed.
    EXPECT_EQ(pendingBits(other), 0u);
    EXPECT_EQ(tlas->changedGroups.count(), 1u);

    // The BLAS takes the merged requirements of its materials.
    materials.getMaterial(m)->requirements.uvChannelCount = 1;
    materials.getMaterial(m)->requirements.uvChannels[0] = {1, 4};
    bool relaid = false;
    EXPECT_TRUE(tlas->updateMaterialRequirements(relaid));
    EXPECT_TRUE(relaid);
    EXPECT_EQ(blas->requirements.uvChannelCount, 1);
    EXPECT_EQ(blas->requirements.uvChannels[0].index, 4);
    EXPECT_EQ(tlas->changedGroups.count(), 0u);
    // relaid still holds true from the first call. With no changed group left, the call must write
    // false rather than leave it alone.
    EXPECT_TRUE(tlas->updateMaterialRequirements(relaid));
    EXPECT_FALSE(relaid);
}

}  // namespace
}  // namespace nebx
