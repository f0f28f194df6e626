/*
 * Keeps the scene's instances grouped by the mesh they place and records what has to be rebuilt
 * after a change. addBLAS creates a mesh with its group, addInstance puts an instance into a group
 * without a parent, and children are traced along with the parent's instances. Setters compare
 * before they write and return change bits; these collect per instance in pending, while added or
 * removed instances and meshes set flags instead, and state() sums this up. Material uses are
 * counted per group and in the shared material services, so that a group's geometry is laid out
 * again when its materials need other channels.
 */
#include "src/scene/tlas_wrapper.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/material_services.h"
#include "src/scene/moving_instances.h"

namespace nebx {

// Built-in materials become negative indices, so they cannot collide with scene ones: built-in 0
// gives -1, built-in 2 gives -3, scene 2 gives 2. A word marked as none, or with neither kind bit,
// is INVALID_MATERIAL.
int32_t resolvedMaterialIndex(uint32_t word) {
    if (word & kMaterialBuiltIn)
        return (word & kMaterialNone) ? INVALID_MATERIAL : ~int32_t(word & kMaterialIndexMask);
    if ((word & kMaterialNone) || !(word & kMaterialScene)) return INVALID_MATERIAL;
    return int32_t(word & kMaterialIndexMask);
}

// ---- TLASInstance ---------------------------------------------------------------------

uint32_t TLASInstance::updateMaterialState(SceneMaterialServices* materials) {
    // Kept so that the return value can tell what changed. On a new instance the callers ignore
    // it, because the full build writes everything anyway.
    const uint32_t oldMask = materialMask, oldFlags = rayTracingFlags;
    // All seven low bits, which stay in force for words marked none or locked and when there are
    // no material services.
    uint32_t mask = 127;
    uint32_t flags =
        (materialWord & kMaterialForceNonOpaque) ? kInstanceForceNonOpaque : kInstanceForceOpaque;
    if (!(materialWord & (kMaterialNone | kMaterialLocked)) && materials) {
        // A word with neither kind bit still gets here and asks with INVALID_MATERIAL.
        const MaterialRequirements req = materials->requirementsOf(resolvedMaterialIndex(materialWord));
        if (req.flags & (1u << 16 | 1u << 17)) flags = kInstanceForceNonOpaque;
        mask = req.mask;
        // Takes bit 6 out of the material's mask: 127 becomes 63.
        if (req.flags & (1u << 16 | 1u << 17 | 1u << 18)) mask &= ~0x40u;
    }
    // Adding works as a bitwise or here, since flags holds just one of the two opacity values so
    // far. The same goes for the change bits in the return.
    if (!(materialWord & kMaterialSingleSided)) flags += kInstanceCullDisable;
    materialMask = mask;
    rayTracingFlags = flags;
    return (mask != oldMask ? kChangeMask : 0u) + (flags != oldFlags ? kChangeRayTracingFlags : 0u);
}

// ---- BLASGroup ------------------------------------------------------------------------

const BLASBounds& BLASGroup::getBounds() {
    // The box is computed once and kept; resetBLAS drops it. It is in object space, without any
    // instance's transform.
    if (boundsValid) return bounds;
    bounds = blas ? blas->computeBounds() : BLASBounds{};
    // The children are traced with every instance of this group, so they belong to its box. An own
    // range of 0 to 1 and a child's of 2 to 3 give 0 to 3.
    for (BLASGroup* child : children) {
        if (!child->blas) continue;
        BLASBounds b = child->blas->computeBounds();
        for (int k = 0; k < 3; ++k) {
            bounds.min[k] = std::min(bounds.min[k], b.min[k]);
            bounds.max[k] = std::max(bounds.max[k], b.max[k]);
        }
    }
    boundsValid = true;
    return bounds;
}

// ---- TLASWrapper ----------------------------------------------------------------------

TLASWrapper::TLASWrapper(const TsUtils::Table<Device*>& deviceList, const TsUtils::CharString& structureName,
                         SceneMaterialServices* materialServices, MovingInstances* moving)
    : materials(materialServices), name(structureName), movingInstances(moving) {
    // The devices are not owned. deviceBuffers has one entry per device at the same index, so d
    // addresses both tables.
    for (Device* d : deviceList) devices.add(d);
    deviceBuffers.setCount(devices.count());
}

TLASWrapper::~TLASWrapper() {
    // clear() calls into the material services and the moving instances, so both have to outlive
    // the wrapper.
    clear();
    for (DeviceTLASBuffers& b : deviceBuffers) b.release();
}

bool TLASWrapper::compactBLASes() {
    TsUtils::Table<BLASWrapper*> all;
    for (auto g : groups)
        if (g.value->blas) all.add(g.value->blas);
    return compactBLASesInternal(all);
}

BLASGroup* TLASWrapper::findGroup(const BLASWrapper* blas) const {
    if (!blas) return nullptr;
    // find returns capacity() when there is no such key, here and in the other maps and sets.
    uint32_t slot = groups.find(blas->id);
    if (slot == groups.capacity()) return nullptr;
    BLASGroup* g = groups.valueAt(slot);
    // Ids are reused after a BLAS is destroyed, and another wrapper may have given out the same
    // one. Comparing the pointers keeps such a BLAS from being taken for the group's own.
    return g->blas == blas ? g : nullptr;
}

// The wrapper owns the BLAS and its group. A null or unknown parent gives a top-level group; a
// group with a parent takes no instances of its own.
BLASWrapper* TLASWrapper::addBLAS(const TsUtils::CharString& blasName, BLASWrapper* parent) {
    uint32_t id = uint32_t(blasIds.allocate());
    auto* blas = new BLASWrapper(this, id, blasName);
    auto* group = new BLASGroup;
    group->blas = blas;
    groups.insert(id, group);
    if (BLASGroup* p = findGroup(parent)) {
        group->parent = p;
        p->children.add(group);
    }
    blasSetChanged = true;
    return blas;
}

BLASWrapper* TLASWrapper::getBLAS(uint32_t id) const {
    uint32_t slot = groups.find(id);
    return slot == groups.capacity() ? nullptr : groups.valueAt(slot)->blas;
}

int32_t TLASWrapper::getBLASInstanceCount(const BLASWrapper* blas) const {
    BLASGroup* g = findGroup(blas);
    return g ? int32_t(g->instances.count()) : 0;
}

BLASBounds TLASWrapper::getBLASBounds(const BLASWrapper* blas) const {
    BLASGroup* g = findGroup(blas);
    return g ? g->getBounds() : BLASBounds{};
}

void TLASWrapper::releaseGroupMaterialUses(BLASGroup* group) {
    if (!materials) return;
    // Gives the group's counts back to the shared ones but leaves the map as it is. The caller
    // must clear it or delete the group, or the same uses would be subtracted twice.
    for (auto e : group->materialUses) {
        if (e.value == 0) continue;
        int32_t before = 0;
        if (!materials->addUses(int32_t(e.key), -e.value, before)) continue;
        // before is the shared count ahead of the call. With 3 before and 3 given back nothing
        // uses the material any more, so the material set has changed.
        if (before - e.value == 0 || before == 0) materials->materialsChanged = 1;
    }
}

void TLASWrapper::removeGroupInstances(BLASGroup* group) {
    for (auto e : group->instances) {
        // Both maps are keyed by instance id and would otherwise lead to a deleted group or an
        // instance that is gone.
        instanceGroups.erase(e.key);
        pending.erase(e.key);
    }
    // The ids stay out of circulation until clear resets the allocator.
    releaseGroupMaterialUses(group);
    group->instances.clear();
    group->materialUses.clear();
    structureChanged = true;
}

void TLASWrapper::destroyGroup(BLASGroup* group) {
    // The maps are keyed by the group, the BLAS and its id, so the entries have to go before the
    // objects are deleted. The parent's list of children is left to the caller.
    changedGroups.erase(group);
    lightBlases.erase(group->blas);
    groups.erase(group->blas->id);
    blasIds.release(int32_t(group->blas->id));
    delete group->blas;
    delete group;
}

namespace {

// The group's children go with their BLASes; the group is left without any.
void removeChildren(TLASWrapper& tlas, BLASGroup* group) {
    std::vector<BLASGroup*> children(group->children.begin(), group->children.end());
    for (BLASGroup* child : children) {
        // removeBLAS refuses a group that has a parent, so the link is cut first. The call comes
        // back here for the child's own children, which takes down the whole tree.
        child->parent = nullptr;
        tlas.removeBLAS(child->blas);
    }
    group->children.clear();
}

}  // namespace

void TLASWrapper::removeBLAS(BLASWrapper* blas) {
    BLASGroup* group = findGroup(blas);
    // A child is left alone; it goes with its parent or when the parent is reset.
    if (!group || group->parent) return;
    // The children go while the group still exists, then the instances with their material uses,
    // and the group itself last.
    removeChildren(*this, group);
    removeGroupInstances(group);
    destroyGroup(group);
    blasSetChanged = true;
    lightOffsetsDirty = true;
}

// Empties a BLAS but keeps its pointer, id and instances, so that geometry can be added again. Its
// children are destroyed, and pointers to them are no longer valid.
void TLASWrapper::resetBLAS(BLASWrapper* blas) {
    if (!blas) return;
    if (BLASGroup* group = findGroup(blas)) {
        removeChildren(*this, group);
        group->bounds = BLASBounds{};
        group->boundsValid = false;
    }
    blas->clear();
    blasSetChanged = true;
    lightOffsetsDirty = true;
}

void TLASWrapper::registerLightBLAS(BLASWrapper* blas, uint8_t lightKind) {
    if (!blas) return;
    // The shift by one keeps light kind 0 from becoming mode 0.
    blas->mode = int32_t(lightKind) + 1;
    lightOffsetsDirty = true;
    // -1 means that no offset has been worked out yet. Registering again changes the mode and
    // keeps the entry.
    if (lightBlases.find(blas) == lightBlases.capacity()) lightBlases.insert(blas, -1);
}

void TLASWrapper::updateLightGeometryOffsets() {
    if (!lightOffsetsDirty) return;
    lightOffsetsDirty = false;
    // Values are set in place: clearing and inserting again could change the map's order,
    // and the offsets must run in the order the map is walked.
    std::vector<const void*> order;
    for (auto e : lightBlases) order.push_back(e.key);
    int32_t sum = 0;
    for (const void* key : order) {
        // Each offset is the number of light geometries before it: counts of 2, 1 and 3 give
        // offsets 0, 2 and 3 and a total of 6. A BLAS whose mode is Mesh adds nothing.
        lightBlases.valueAt(lightBlases.find(key)) = sum;
        auto* blas = static_cast<const BLASWrapper*>(key);
        if (blas->mode != BLASWrapper::Mesh) sum += int32_t(blas->geometryCount());
    }
}

int32_t TLASWrapper::lightGeometryOffset(const BLASWrapper* blas) const {
    // -1 is the answer for a BLAS that is not registered and also for one whose offset is not
    // computed yet, so updateLightGeometryOffsets has to run first.
    uint32_t slot = lightBlases.find(blas);
    return slot == lightBlases.capacity() ? -1 : lightBlases.valueAt(slot);
}

uint32_t TLASWrapper::getLightGeometryCount() const {
    uint32_t sum = 0;
    for (auto e : lightBlases) {
        auto* blas = static_cast<const BLASWrapper*>(e.key);
        // Must count by the same rule as updateLightGeometryOffsets, since fillDescriptors places
        // the geometry blocks behind this total.
        if (blas->mode != BLASWrapper::Mesh) sum += blas->geometryCount();
    }
    return sum;
}

void TLASWrapper::clear() {
    std::vector<BLASGroup*> all;
    for (auto e : groups) all.push_back(e.value);
    for (BLASGroup* g : all) {
        // The shared counts are lowered while the group still exists, because they are read from
        // its map.
        releaseGroupMaterialUses(g);
        delete g->blas;
        delete g;
    }
    groups.clear();
    lightBlases.clear();
    changedGroups.clear();
    instanceGroups.clear();
    pending.clear();
    for (DeviceTLASBuffers& b : deviceBuffers) b.release();
    descCount = 0;
    anyUvScale = false;
    structureChanged = true;
    instanceIds.reset();
    blasIds.reset();
    // Ids handed out from now on start again at 0: moving-instance records of the old
    // ids would name instances that no longer exist.
    if (movingInstances) movingInstances->reset();
}

// ---- Instances ------------------------------------------------------------------------

int32_t TLASWrapper::addInstance(BLASWrapper* blas, const Transform* transform, uint32_t word,
                                 const InstanceUserInfo* info) {
    BLASGroup* group = findGroup(blas);
    // Instances go on top-level groups; an unknown BLAS or a child gives -1 and uses up no id.
    if (!group || group->parent) return -1;
    int32_t id = instanceIds.allocate();
    TLASInstance r;
    if (transform) r.transform = *transform;
    r.materialWord = word;
    // The default handle is the instance's own id, which info may replace below.
    r.handle = id;
    if (info) {
        uint32_t f = info->flags;
        if (f & InstanceUserInfo::kObjectId) r.objectId = info->objectId;
        if (f & InstanceUserInfo::kHandle) r.handle = info->handle;
        if (f & InstanceUserInfo::kNameId) r.nameId = info->nameId;
        if (f & InstanceUserInfo::kSceneNameId) r.sceneNameId = info->sceneNameId;
        if (f & InstanceUserInfo::kInstanceValue) r.instanceValue = info->instanceValue;
        if (f & InstanceUserInfo::kSecondInstanceValue) r.secondInstanceValue = info->secondInstanceValue;
        if (f & InstanceUserInfo::kColour) std::copy(info->colour, info->colour + 3, r.colour);
        if (f & InstanceUserInfo::kSecondColour)
            std::copy(info->secondColour, info->secondColour + 2, r.secondColour);
        if (f & InstanceUserInfo::kThumbnailTarget) r.thumbnailTarget = info->thumbnailTarget;
        const float one[2] = {1, 1};
        const float* channel0 = (f & InstanceUserInfo::kUvScale0) ? info->uvScale0 : one;
        const float* uvw = (f & InstanceUserInfo::kUvwScale) ? info->uvwScale : one;
        for (int k = 0; k < 2; ++k) {
            r.uvwScale[k] = uvw[k];
            // The two scales are multiplied here once: 2 and 4 give 8. A scale whose flag is
            // missing counts as 1.
            r.combinedUvScale[k] = channel0[k] * uvw[k];
        }
        // Within a millionth of 1 on either side. A NaN fails both comparisons and so counts as
        // scaled.
        auto nearOne = [](float v) { return v - 1.0f < 1e-6f && 1.0f - v < 1e-6f; };
        r.uvScaled = !(nearOne(r.combinedUvScale[0]) && nearOne(r.combinedUvScale[1]) &&
                       nearOne(r.uvwScale[0]) && nearOne(r.uvwScale[1]));
    }
    // The record has to be complete before it goes into the map, which is given the local r.
    r.updateMaterialState(materials);
    group->instances.insert(uint32_t(id), r);
    addMaterialUse(group, word);
    instanceGroups.insert(uint32_t(id), group);
    structureChanged = true;
    return id;
}

int32_t TLASWrapper::duplicateInstance(int32_t id) {
    BLASGroup* group = nullptr;
    TLASInstance* source = findInstance(id, &group);
    if (!source || !group->blas) return -1;
    TLASInstance copy;
    // Transform, material word and mask are taken over, the mask without bit 7. User ids, colours
    // and uv scales start at their defaults, and the handle is the new id. All of it is read
    // before the insert below, which may move the records that source points into.
    copy.transform = source->transform;
    copy.materialWord = source->materialWord;
    copy.instanceMask = source->instanceMask & ~0x80u;
    int32_t newId = instanceIds.allocate();
    copy.handle = newId;
    copy.updateMaterialState(materials);
    group->instances.insert(uint32_t(newId), copy);
    addMaterialUse(group, copy.materialWord);
    instanceGroups.insert(uint32_t(newId), group);
    structureChanged = true;
    return newId;
}

BLASWrapper* TLASWrapper::removeInstance(int32_t id) {
    // -1 is what a failed addInstance returns, so removing it does nothing.
    if (id == -1) return nullptr;
    uint32_t slot = instanceGroups.find(uint32_t(id));
    if (slot == instanceGroups.capacity()) return nullptr;
    BLASGroup* group = instanceGroups.valueAt(slot);
    uint32_t record = group->instances.find(uint32_t(id));
    if (record != group->instances.capacity()) {
        // The material word is read from the record, so the use is given back before the record is
        // erased.
        removeMaterialUse(group, group->instances.valueAt(record).materialWord);
        group->instances.eraseAt(record);
    }
    instanceGroups.eraseAt(slot);
    instanceIds.release(id);
    structureChanged = true;
    return group->blas;
}

TLASInstance* TLASWrapper::findInstance(int32_t id, BLASGroup** groupOut) const {
    if (groupOut) *groupOut = nullptr;
    uint32_t slot = instanceGroups.find(uint32_t(id));
    if (slot == instanceGroups.capacity()) return nullptr;
    BLASGroup* group = instanceGroups.valueAt(slot);
    if (groupOut) *groupOut = group;
    uint32_t record = group->instances.find(uint32_t(id));
    // The pointer leads into the group's map, so it should not be kept across an insert into that
    // map or the removal of the instance.
    return record == group->instances.capacity() ? nullptr : &group->instances.valueAt(record);
}

BLASWrapper* TLASWrapper::getInstanceBLAS(int32_t id) const {
    uint32_t slot = instanceGroups.find(uint32_t(id));
    return slot == instanceGroups.capacity() ? nullptr : instanceGroups.valueAt(slot)->blas;
}

BLASBounds TLASWrapper::getInstanceBLASBounds(int32_t id) const {
    uint32_t slot = instanceGroups.find(uint32_t(id));
    return slot == instanceGroups.capacity() ? BLASBounds{} : instanceGroups.valueAt(slot)->getBounds();
}

uint32_t TLASWrapper::setInstanceTransform(TLASInstance* record, int32_t id, const Transform& transform) {
    if (!record) return 0;
    // Reads the matrix and the offset as 12 floats in a row, which relies on Transform holding its
    // three columns and then the offset without gaps.
    const float* a = &record->transform.m.col[0].x;
    const float* b = &transform.m.col[0].x;
    bool same = true;
    for (int i = 0; i < 12 && same; ++i) same = a[i] == b[i];  // a NaN never compares equal
    if (same) return 0;
    record->transform = transform;
    // An instance gets its moving index on the first real change; setting the same transform again
    // returns earlier.
    if (movingInstances) record->movingIndex = movingInstances->indexFor(id);
    return kChangeTransform;
}

uint32_t TLASWrapper::setInstanceFlags(TLASInstance* record, uint32_t word, BLASGroup* group) {
    if (!record || word == record->materialWord) return 0;
    // A locked word gives way only to another locked word.
    if ((record->materialWord & kMaterialLocked) && !(word & kMaterialLocked)) return 0;
    // The force-non-opaque bit does not alter which material is used, so a change of that bit
    // alone leaves the counts as they are.
    if ((word ^ record->materialWord) & ~kMaterialForceNonOpaque) {
        // Adding comes first so that a word with the same material but another flag takes the
        // count from 1 to 2 and back. The other way round it would touch 0 and report a change of
        // materials that did not happen.
        addMaterialUse(group, word);
        removeMaterialUse(group, record->materialWord);
    }
    record->materialWord = word;
    return record->updateMaterialState(materials) + kChangeMaterialWord;
}

uint32_t TLASWrapper::setInstanceMaterial(int32_t id, uint32_t word) {
    BLASGroup* group = nullptr;
    TLASInstance* record = findInstance(id, &group);
    if (!record) return 0;
    uint32_t bits = setInstanceFlags(record, word, group);
    markInstanceDirty(id, bits);
    return bits;
}

void TLASWrapper::setThumbnailTargetsMaterial(uint32_t word) {
    TsUtils::Table<int32_t> targets;
    getThumbnailTargets(targets);
    for (int32_t id : targets) setInstanceMaterial(id, word);
}

void TLASWrapper::getThumbnailTargets(TsUtils::Table<int32_t>& out) const {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (auto g : groups)
        for (auto e : g.value->instances)
            if (e.value.thumbnailTarget != 0) pairs.emplace_back(e.value.thumbnailTarget, int32_t(e.key));
    std::sort(pairs.begin(), pairs.end());
    out.clear();
    for (auto& p : pairs) out.add(p.second);
}

uint32_t TLASWrapper::updateInstanceMask(int32_t id, uint32_t bits, int mode) {
    TLASInstance* record = findInstance(id);
    if (!record) return 0;
    // With 0x05 stored and bits 0x04, mode 1 keeps 0x05, mode 2 gives 0x01 and any other mode
    // 0x04.
    uint32_t mask = mode == 1   ? (record->instanceMask | bits)
                    : mode == 2 ? (record->instanceMask & ~bits)
                                : bits;
    if (mask == record->instanceMask) return 0;
    record->instanceMask = mask;
    markInstanceDirty(id, kChangeMask);
    return kChangeMask;
}

BLASWrapper* TLASWrapper::updateInstance(int32_t id, BLASWrapper* blas, const Transform& transform,
                                         uint32_t word, bool keepProperties) {
    if (!blas) return nullptr;
    BLASGroup* oldGroup = nullptr;
    TLASInstance* record = findInstance(id, &oldGroup);
    if (!record) return nullptr;
    BLASWrapper* oldBlas = oldGroup->blas;
    const uint32_t oldWord = record->materialWord;
    uint32_t following = oldWord;
    if (!keepProperties) {
        uint32_t bits = setInstanceTransform(record, id, transform);
        // When the instance is to move to another BLAS no group is passed, so the use counts stay
        // put until both groups are adjusted below.
        bits |= setInstanceFlags(record, word, blas == oldBlas ? oldGroup : nullptr);
        markInstanceDirty(id, bits);
        following = word;
    }
    // Null means that the instance did not change its BLAS, which covers failures as well as
    // changes of properties alone.
    if (blas == oldBlas) return nullptr;
    BLASGroup* newGroup = findGroup(blas);
    if (!newGroup || newGroup->parent) return nullptr;
    // Copied before the erase below, since record points into the old group's map. The id stays
    // the same across the move.
    TLASInstance copy = *record;
    newGroup->instances.insert(uint32_t(id), copy);
    addMaterialUse(newGroup, following);
    removeMaterialUse(oldGroup, oldWord);
    oldGroup->instances.erase(uint32_t(id));
    instanceGroups.erase(uint32_t(id));
    instanceGroups.insert(uint32_t(id), newGroup);
    structureChanged = true;
    return oldBlas;
}

void TLASWrapper::markInstanceDirty(int32_t id, uint32_t bits) {
    // An entry with no bits would still count in pending and make state() report work.
    if (bits == 0) return;
    pending[uint32_t(id)] |= bits;
}

// ---- Materials ------------------------------------------------------------------------

void TLASWrapper::addMaterialUse(BLASGroup* group, uint32_t word) {
    // Locked words are counted neither here nor in removeMaterialUse, which keeps the two in
    // balance.
    if (!group || (word & kMaterialLocked)) return;
    int32_t index = resolvedMaterialIndex(word);
    uint32_t slot = group->materialUses.find(uint32_t(index));
    if (slot == group->materialUses.capacity()) {
        // The key is the index as an unsigned number, so built-in materials have large keys;
        // casting back to int32_t restores the negative index.
        group->materialUses.insert(uint32_t(index), 1);
        // Only a material new to the group can change what its geometry needs, so further uses do
        // not mark it.
        changedGroups.insert(group);
    } else {
        ++group->materialUses.valueAt(slot);
    }
    if (!materials) return;
    int32_t before = 0;
    // The shared count moves into or out of zero: from 0 to 1 or from -1 to 0.
    if (materials->addUses(index, 1, before) && (before == 0 || before == -1))
        materials->materialsChanged = 1;
}

void TLASWrapper::removeMaterialUse(BLASGroup* group, uint32_t word) {
    if (!group || (word & kMaterialLocked)) return;
    int32_t index = resolvedMaterialIndex(word);
    uint32_t slot = group->materialUses.find(uint32_t(index));
    if (slot == group->materialUses.capacity()) return;
    // The entry goes with its last use, so materialUses lists just the materials in use and the
    // merged requirements cover no others.
    if (--group->materialUses.valueAt(slot) == 0) {
        group->materialUses.eraseAt(slot);
        changedGroups.insert(group);
    }
    if (!materials) return;
    int32_t before = 0;
    if (materials->addUses(index, -1, before) && (before == 1 || before == 0))
        materials->materialsChanged = 1;
}

void TLASWrapper::onMaterialsChanged(const TsUtils::IntHashSet& changed) {
    if (changed.count() == 0) return;
    for (auto g : groups) {
        BLASGroup* group = g.value;
        bool uses = false;
        // The group's counts tell whether it is affected at all, which spares the walk over its
        // instances.
        for (auto u : group->materialUses)
            if (changed.find(u.key) != changed.capacity()) {
                uses = true;
                break;
            }
        if (!uses) continue;
        changedGroups.insert(group);
        for (auto e : group->instances) {
            TLASInstance& r = e.value;
            if (!(r.materialWord & (kMaterialBuiltIn | kMaterialScene))) continue;
            if (changed.find(uint32_t(resolvedMaterialIndex(r.materialWord))) == changed.capacity()) continue;
            // An instance whose mask and flags come out the same yields 0 bits and is not queued.
            markInstanceDirty(int32_t(e.key), r.updateMaterialState(materials));
        }
    }
}

bool TLASWrapper::updateMaterialRequirements(bool& relaid) {
    relaid = false;
    if (changedGroups.count() == 0) return true;
    bool ok = true;
    std::vector<std::vector<softgpu::ResourceBarrier>> barriers(size_t(devices.count()));
    for (auto e : changedGroups) {
        auto* group = static_cast<BLASGroup*>(const_cast<void*>(e.key));
        MaterialRequirements req;
        if (materials)
            for (auto u : group->materialUses)
                MaterialRequirements::merge(req, materials->requirementsOf(int32_t(u.key)), true);
        // Compared before it is overwritten. The channel counts are checked first, so that
        // std::equal does not run past the channels in use; of the flags just bits 26, 28 and 30
        // matter here.
        MaterialRequirements& stored = group->blas->requirements;
        bool same = stored.uvChannelCount == req.uvChannelCount &&
                    std::equal(req.uvChannels, req.uvChannels + req.uvChannelCount, stored.uvChannels) &&
                    (stored.flags & 0x54000000u) == (req.flags & 0x54000000u);
        stored = req;
        if (!same) {
            if (!group->blas->uploadGeometry(barriers)) {
                logError("ERROR: Failed to upload the geometry of BLAS '%s' for its materials' channels",
                         group->blas->name.c_str());
                ok = false;
            }
            // Set after a failed upload too, so relaid says that a new layout was tried and the
            // return value whether it worked.
            relaid = true;
        }
    }
    for (int32_t d = 0; d < devices.count(); ++d) {
        auto& list = barriers[size_t(d)];
        // The barriers of all groups are gathered per device and recorded in a single call, and
        // none is made for an empty list.
        if (!list.empty() && devices[d]->directWrapper)
            devices[d]->directWrapper->list->resourceBarrier(uint32_t(list.size()), list.data());
    }
    changedGroups.clear();
    return ok;
}

// ---- State and memory -----------------------------------------------------------------

int32_t TLASWrapper::state() const {
    // The largest change wins, since the wider rebuild covers the smaller ones: 3 for the set of
    // BLASes, 2 for the instances, 1 for pending changes, 0 for nothing to do.
    if (blasSetChanged) return 3;
    if (structureChanged) return 2;
    return pending.count() ? 1 : 0;
}

}  // namespace nebx
