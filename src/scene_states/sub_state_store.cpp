/*
 * Keeps named sub-states per category beside maps of the current values, and moves values between
 * those maps and the live scene. The current maps hold just what was recorded as changed. The
 * first recording of an item also writes its old value into the sub-states that lack it, so
 * applying one of them later brings that value back. Capturing copies the current maps under a
 * name. Applying sets the scene's values from a named map and makes that map the current one.
 * Recording property changes also keeps a running digest for the category, which the undo side can
 * compare and take back.
 */
#include "src/scene_states/sub_state_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/properties/option_table.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_owner.h"
#include "src/properties/renderer_options.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_lights.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_objects.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/sub_state_util.h"

namespace nebx {

using TsUtils::Table;

namespace {

// A light without a scene counts as the sun through its skySun field alone. The answer is taken at
// the moment of recording, so a light that becomes the sun later has its further changes recorded
// under Environment.
bool isSceneSun(const LightEx& light) {
    return light.skySun != 0 || (light.scene && light.scene->lights().envSun() == &light);
}

}  // namespace

// Reads the description at once, so the pointer must not be null.
PropertyKey::PropertyKey(Property* p) : order(p->description().registrationIndex), property(p) {}

// Both maps sort by the same key, so equal maps list equal keys in step and one parallel walk is
// enough. The size test comes first because the loop checks the end of a alone.
bool propertyMapsEqual(const PropertyValueMap& a, const PropertyValueMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !(i->second == j->second)) return false;
    return true;
}

// Compares the twelve floats of each world matrix exactly, with no tolerance. A NaN differs from
// itself, so a map that holds one does not count as equal even to its own copy.
bool transformMapsEqual(const ObjectTransformMap& a, const ObjectTransformMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first) return false;
        float x[12], y[12];
        toWorld(i->second, x);
        toWorld(j->second, y);
        for (int k = 0; k < 12; ++k)
            if (!(x[k] == y[k])) return false;
    }
    return true;
}

// Exact like transformMapsEqual. The tolerance for small pivot differences is applied later, in
// applyObjectSubState, and there it decides just whether the host is told.
bool pivotMapsEqual(const ObjectPivotMap& a, const ObjectPivotMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first) return false;
        for (int k = 0; k < 3; ++k)
            if (!(i->second[k] == j->second[k])) return false;
    }
    return true;
}

void TableOfModifiedMaterialAssignment::copyFrom(const TableOfModifiedMaterialAssignment& other) {
    // Without this test, copying a table onto itself would clear the entries before reading them.
    if (this == &other) return;
    entries.clear();
    for (const MaterialAssignmentEntry& e : other.entries) entries.add(e);
}

SubStateStore::SubStateStore(SceneStateHost* host) : m_host(host) {}

// ---- Recording

namespace {

// Spreads each input bit over the whole word. The digests are added up, and without this spreading
// similar entries would give similar terms whose sums could coincide more easily.
uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Chains the bytes in order (the FNV-1a step), so the same bytes in another order give another
// result. Passing an earlier result as h continues that chain.
uint64_t bytesDigest(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// The value's bits: equal values that differ in their bits (0 and -0) only make an undo
// record itself instead of taking its edit back.
uint64_t valueDigest(const Variant& v) {
    // The type goes into the seed, so an empty value still has a digest of its own, and Int 1 and
    // Double 1.0 start from different seeds.
    uint64_t h = 0xcbf29ce484222325ull + uint64_t(v.type());
    switch (v.type()) {
        case VariantType::Empty:
            break;
        case VariantType::Bool: {
            const unsigned char b = v.asBool() ? 1 : 0;
            h = bytesDigest(h, &b, 1);
            break;
        }
        case VariantType::Int: {
            const int32_t i = v.asInt();
            h = bytesDigest(h, &i, sizeof i);
            break;
        }
        case VariantType::Double: {
            const double d = v.asDouble();
            h = bytesDigest(h, &d, sizeof d);
            break;
        }
        case VariantType::Date:
        case VariantType::Time:
            h = bytesDigest(h, v.ints(), 3 * sizeof(int32_t));
            break;
        case VariantType::Matrix3:
        case VariantType::Transform:
            // A null block adds nothing, which leaves the digest of the type alone.
            if (const float* block = v.matrix())
                h = bytesDigest(h, block, sizeof(float) * size_t(variantBlockSize(v.type())));
            break;
        case VariantType::String:
            h = bytesDigest(h, v.string().c_str(), std::strlen(v.string().c_str()));
            break;
        default:
            // The remaining types are hashed as four floats, so a type added to Variant must
            // either provide four readable floats or get a case of its own.
            h = bytesDigest(h, v.floats(), 4 * sizeof(float));
            break;
    }
    return mix(h);
}

// Hashes the UTF-16 units, so names that differ in case give different digests, in line with the
// exact comparison of names elsewhere.
uint64_t nameDigest(const QString& name) {
    return mix(bytesDigest(0xcbf29ce484222325ull, name.utf16(), sizeof(ushort) * size_t(name.size())));
}

// The current values count apart from any sub-state.
constexpr uint64_t kCurrentDigest = 0x6a09e667f3bcc909ull;

// The property enters by its address, so digests can be compared only within one run of the
// program and while the property lives. The map's digest is mixed in as well: the same value held
// by two sub-states gives two different terms.
uint64_t entryDigest(uint64_t map, const Property* property, const Variant& value) {
    return mix(map + 0x9e3779b97f4a7c15ull * mix(uint64_t(reinterpret_cast<uintptr_t>(property)))) ^
           valueDigest(value);
}

}  // namespace

// Gives the saved maps and the current map of a category. Materials has only its render options
// here, since the assignments live in tables of their own. Objects has no property maps and gives
// two nulls, which recordPropertyValue does not check for: its caller must pass one of the other
// four categories.
std::pair<SubStateStore::Named<PropertyValueMap>*, PropertyValueMap*> SubStateStore::propertyMaps(
    SubStateCategory category) {
    switch (category) {
        case SubStateCategory::Lights:
            return {&lightSubStates, &currentLights};
        case SubStateCategory::Environment:
            return {&environmentSubStates, &currentEnvironment};
        case SubStateCategory::Post:
            return {&postSubStates, &currentPost};
        case SubStateCategory::Materials:
            return {&materialRenderOptionSubStates, &currentMaterialRenderOptions};
        case SubStateCategory::Objects:
            break;
    }
    return {nullptr, nullptr};
}

// The first call walks the maps, and later calls return the stored sum while m_digestKnown stays
// set. The sum wraps modulo 2^64, so subtracting a term undoes its addition exactly, whatever the
// order. Objects gives 0.
uint64_t SubStateStore::propertyDigest(SubStateCategory category) {
    const int32_t c = categoryIndex(category);
    if (m_digestKnown[c]) return m_digests[c];
    const auto [subStates, current] = propertyMaps(category);
    // A sum, so that a recording adds and takes away its entries alone.
    uint64_t sum = 0;
    if (subStates) {
        for (const auto& [name, map] : *subStates) {
            const uint64_t n = nameDigest(name);
            for (const auto& [key, value] : map) sum += entryDigest(n, key.property, value);
        }
        for (const auto& [key, value] : *current) sum += entryDigest(kCurrentDigest, key.property, value);
    }
    m_digests[c] = sum;
    m_digestKnown[c] = true;
    return sum;
}

// The property must already hold its new value, with oldValue being the one before. Say it goes
// from 1 to 2 for the first time: sub-states without an entry get 1 and current gets 2. When it
// then goes to 3, current has an entry already, so just that entry changes and the sub-states keep
// 1.
void SubStateStore::recordPropertyValue(SubStateCategory category, Property& property,
                                        const Variant& oldValue) {
    const auto [subStates, current] = propertyMaps(category);
    const int32_t c = categoryIndex(category);
    uint64_t& digest = m_digests[c];
    const bool known = m_digestKnown[c];
    auto now = current->find(&property);
    if (now == current->end()) {
        // emplace leaves an existing entry alone, so a sub-state that holds its own value keeps
        // it. The digest grows only where an entry was really added.
        for (auto& [name, map] : *subStates)
            if (map.emplace(&property, oldValue).second && known)
                digest += entryDigest(nameDigest(name), &property, oldValue);
        now = current->emplace(&property, property.value()).first;
    } else {
        // The old term has to be taken away before the value is overwritten, because it is
        // computed from the old value.
        if (known) digest -= entryDigest(kCurrentDigest, &property, now->second);
        now->second = property.value();
    }
    if (known) digest += entryDigest(kCurrentDigest, &property, now->second);
}

// Reverses recordPropertyValue in the maps and the digest; the property's live value and the
// modified flag are left as they are. currentBefore is the current entry from before the
// recording, or null if there was none, and seeded names the sub-states that received the old
// value. currentBefore must not point into the current map, whose entry is erased before it is
// read.
void SubStateStore::takeBackRecording(SubStateCategory category, Property& property,
                                      const Variant* currentBefore, const std::vector<QString>& seeded) {
    const auto [subStates, current] = propertyMaps(category);
    if (!subStates) return;
    const int32_t c = categoryIndex(category);
    uint64_t& digest = m_digests[c];
    const bool known = m_digestKnown[c];
    const auto now = current->find(&property);
    if (now != current->end()) {
        if (known) digest -= entryDigest(kCurrentDigest, &property, now->second);
        current->erase(now);
    }
    // An earlier current entry means that the recording seeded no sub-state, so putting the entry
    // back is the whole job.
    if (currentBefore) {
        current->emplace(&property, *currentBefore);
        if (known) digest += entryDigest(kCurrentDigest, &property, *currentBefore);
        return;
    }
    // A sub-state may have been erased or renamed since the recording, and then its name is
    // skipped. The term leaves the digest before the entry goes, as it is computed from the
    // entry's value.
    for (const QString& name : seeded) {
        const auto values = subStates->find(name);
        if (values == subStates->end()) continue;
        const auto entry = values->second.find(&property);
        if (entry == values->second.end()) continue;
        if (known) digest -= entryDigest(nameDigest(name), &property, entry->second);
        values->second.erase(entry);
    }
}

// The order of the tests decides. A property owned by a light goes by its light whatever its
// option bits say, and a renderer option with both the EnvironmentState and MaterialOverride bits
// lands in Environment. On false, category is left unset and must not be read.
bool SubStateStore::propertyCategory(const Property& property, SubStateCategory& category) const {
    const uint32_t bits = property.description().categories;
    const bool post = PostProcessOptions::fromProperty(property) != nullptr;
    const bool renderer = RendererOptions::fromProperty(property) != nullptr;
    // The NotRecorded bit is looked at for post options alone; on a renderer option it changes
    // nothing here.
    if (post && (bits & OptionCategory::NotRecorded)) return false;
    if (LightEx* light = lightOwningProperty(property)) {
        category = isSceneSun(*light) ? SubStateCategory::Environment : SubStateCategory::Lights;
    } else if (renderer && (bits & OptionCategory::EnvironmentState)) {
        category = SubStateCategory::Environment;
    } else if (post) {
        category = SubStateCategory::Post;
    } else if (renderer && (bits & OptionCategory::MaterialOverride)) {
        category = SubStateCategory::Materials;
    } else {
        return false;
    }
    return true;
}

// Call this after the value is set. A property that belongs to no category leaves both the maps
// and the modified flag alone.
void SubStateStore::recordPropertyChange(Property& property, const Variant& oldValue) {
    SubStateCategory category;
    if (!propertyCategory(property, category)) return;
    recordPropertyValue(category, property, oldValue);
    flags(category) |= kSubStateModified;
}

// Null means the selection, while an empty list stays empty and does not fall back on it. out is
// cleared first, so it must not be the table that ids points to.
void SubStateStore::listOrSelection(const Table<int32_t>* ids, Table<int32_t>& out) const {
    out.clear();
    if (ids) {
        for (int32_t i : *ids) out.add(i);
    } else if (m_scene) {
        m_scene->selection().getIds(out);
    }
}

// Applies only the 3x3 part of the world transform, so the result is the pivot turned and scaled
// but still relative to the object's position. A local pivot (1,0,0) on an object scaled by 2
// gives (2,0,0) wherever the object stands. Shifting an object therefore leaves this value
// unchanged.
PivotValue SubStateStore::worldPivot(int32_t index) const {
    if (!m_scene || !m_scene->objectTree().inRange(index)) return {0, 0, 0};
    const SceneObjectTree& tree = m_scene->objectTree();
    const float* p = tree.objects[index].pivot;
    const TsUtils::Vector w = TsUtils::mul(tree.worldTransform(index).m, TsUtils::Vector{p[0], p[1], p[2]});
    return {w.x, w.y, w.z};
}

// The inverse of worldPivot: for an object scaled by 2, (2,0,0) is stored as (1,0,0). It depends
// on the object's present matrix, so the transform must be in place first. If that matrix cannot
// be inverted, for example after scaling an axis to 0, the local pivot becomes zero.
void SubStateStore::setWorldPivot(int32_t index, const PivotValue& world) {
    if (!m_scene || !m_scene->objectTree().inRange(index)) return;
    SceneObjectTree& tree = m_scene->objectTree();
    TsUtils::Matrix m = tree.worldTransform(index).m;
    float local[3] = {0, 0, 0};
    if (invertMatrix(m)) {
        const TsUtils::Vector l = TsUtils::mul(m, TsUtils::Vector{world[0], world[1], world[2]});
        local[0] = l.x, local[1] = l.y, local[2] = l.z;
    }
    std::memcpy(tree.objects[index].pivot, local, sizeof local);
}

void SubStateStore::probePreviousTransforms(const Table<int32_t>& list, const Table<int32_t>& affected,
                                            const Transform& delta, ObjectTransformMap& out) {
    // Undoing the move through the scene and redoing it would leave rounding drift in the
    // objects and send two extra moves to a live-link client. The tree alone is moved back
    // without telling anyone, read, and every touched record is put back as it was, so the
    // objects stay bit for bit where the move left them.
    SceneObjectTree& tree = m_scene->objectTree();
    // A full copy of the record and its world slot. A record without a valid slot gets a default
    // one here, which the restoring loop leaves out by testing the slot index again.
    struct Saved {
        int32_t index;
        SceneObjectRecord record;
        DecomposedTransform slot;
    };
    // Every record the move-back can write: the listed objects and all below them, deleted
    // ones included.
    Table<int32_t> touched;
    std::vector<uint8_t> marks(size_t(tree.count()), 0);
    for (int32_t id : list) tree.collectSubtree(id, touched, false, marks.data(), int32_t(marks.size()));
    std::vector<Saved> saved;
    saved.reserve(size_t(touched.count()));
    for (int32_t i : touched) {
        const SceneObjectRecord& r = tree.objects[i];
        const bool hasSlot = r.worldSlot >= 0 && r.worldSlot < tree.worldSlots.count();
        saved.push_back({i, r, hasSlot ? tree.worldSlots[r.worldSlot] : DecomposedTransform{}});
    }
    // Taken before the move back, which may add world slots; the last line cuts the table to this
    // length again.
    const int32_t slotCount = tree.worldSlots.count();
    // The operation turns and scales about each pivot and then shifts by the offset, so its
    // inverse is the inverted 3x3 part with the negated offset (the affine inverse would move
    // the offset back through the matrix and miss for a delta that both turns and shifts).
    Transform back = delta;
    // A delta that flattens an axis has no inverse. Identity then stands in, so just the shift is
    // undone and the objects' present turn and scale are taken as the old ones.
    if (!invertMatrix(back.m)) back.m = TsUtils::Matrix::identity();
    back.offs = TsUtils::Vector{-delta.offs.x, -delta.offs.y, -delta.offs.z};
    tree.applyDeltaTransform(&list, back, 0, TransformCallback());
    // The old transforms must be read here, between the move back and the restoring loop that
    // returns the tree to its moved state.
    for (int32_t i : affected) out[i] = tree.worldTransform(i);
    for (const Saved& s : saved) {
        tree.objects[s.index] = s.record;
        if (s.record.worldSlot >= 0 && s.record.worldSlot < slotCount)
            tree.worldSlots[s.record.worldSlot] = s.slot;
    }
    tree.worldSlots.setCount(slotCount);
}

// The mode says where the call stands relative to the edit. Mode 1 comes before it and takes the
// present transforms as the old ones for the sub-states. Mode 2 comes after it and stores the new
// ones as current. Mode 0 does both after the edit and works out the old transforms from delta,
// which the other modes do not read. The modified flag is set in each case, even for an empty
// list.
void SubStateStore::recordObjectTransforms(const Table<int32_t>* ids, const Transform& delta, int32_t mode) {
    flags(SubStateCategory::Objects) |= kSubStateModified;
    if (!m_scene) return;
    SceneObjectTree& tree = m_scene->objectTree();
    Table<int32_t> list;
    listOrSelection(ids, list);
    // Each listed object with everything below it, once.
    Table<int32_t> affected;
    std::vector<uint8_t> marks;
    for (int32_t id : list) tree.collectSubtree(id, marks, affected, false);

    if (mode == 0 || mode == 1) {
        // An object with a current entry had its old transform handed out when that entry was
        // first recorded. If that holds for all affected objects, the costly move back is skipped.
        bool missing = false;
        for (int32_t i : affected) missing = missing || currentTransforms.find(i) == currentTransforms.end();
        if (missing) {
            ObjectTransformMap before;
            if (mode == 0) {
                probePreviousTransforms(list, affected, delta, before);
            } else {
                for (int32_t i : affected) before[i] = tree.worldTransform(i);
            }
            for (int32_t i : affected) {
                if (currentTransforms.find(i) != currentTransforms.end()) continue;
                for (auto& [name, map] : transformSubStates) map.emplace(i, before[i]);
            }
        }
    }
    // This has to follow the seeding of transforms above, because seedPivotSubStates turns the
    // pivot by the matrix that each sub-state holds for the object.
    if (mode == 0 || mode == 2) {
        for (int32_t i : affected) {
            // The first pivot recorded for the object: sub-states lacking it get the pivot
            // they had, turned as the object stands in them, so that applying them later
            // brings the pivot back too.
            if (currentPivots.find(i) == currentPivots.end()) seedPivotSubStates(i);
            currentTransforms[i] = tree.worldTransform(i);
            currentPivots[i] = worldPivot(i);
        }
    }
}

// Starts from the object's local pivot and turns it by each sub-state's own matrix. With a local
// pivot (1,0,0), a sub-state that holds the object unscaled gets (1,0,0), even if the object is
// now scaled by 2 and its current pivot is (2,0,0).
void SubStateStore::seedPivotSubStates(int32_t index) {
    const SceneObjectTree& tree = m_scene->objectTree();
    const float* p = tree.inRange(index) ? tree.objects[index].pivot : nullptr;
    const TsUtils::Vector local = p ? TsUtils::Vector{p[0], p[1], p[2]} : TsUtils::Vector{};
    for (auto& [name, map] : pivotSubStates) {
        if (map.find(index) != map.end()) continue;
        // The live matrix is the fallback for a sub-state that has no transform for this object.
        TsUtils::Matrix m = tree.worldTransform(index).m;
        auto transforms = transformSubStates.find(name);
        if (transforms != transformSubStates.end()) {
            auto t = transforms->second.find(index);
            if (t != transforms->second.end()) m = t->second.m;
        }
        const TsUtils::Vector w = TsUtils::mul(m, local);
        map.emplace(index, PivotValue{w.x, w.y, w.z});
    }
}

// Records this one object. Children hidden or shown along with it need calls of their own. As with
// properties, the old value reaches the sub-states only on the first recording.
void SubStateStore::recordVisibilityChange(int32_t index, bool oldVisible, bool newVisible) {
    if (currentVisibility.find(index) == currentVisibility.end())
        for (auto& [name, map] : visibilitySubStates) map.emplace(index, oldVisible);
    currentVisibility[index] = newVisible;
    flags(SubStateCategory::Objects) |= kSubStateModified;
}

// Call this after the pivot has moved. delta is measured as worldPivot measures, and the old pivot
// is found by subtraction: a pivot now at 3 with a delta of 1 seeds 2. Objects below the listed
// ones are not recorded.
void SubStateStore::recordPivotChange(const Table<int32_t>* ids, const float delta[3]) {
    Table<int32_t> list;
    listOrSelection(ids, list);
    for (int32_t i : list) {
        const PivotValue p = worldPivot(i);
        if (currentPivots.find(i) == currentPivots.end()) {
            const PivotValue before{p[0] - delta[0], p[1] - delta[1], p[2] - delta[2]};
            for (auto& [name, map] : pivotSubStates) map.emplace(i, before);
        }
        currentPivots[i] = p;
    }
    flags(SubStateCategory::Objects) |= kSubStateModified;
}

// ---- Sub-states

void SubStateStore::captureMaterialAssignments(const QString& name) {
    // Fills a table that must already exist under the name, otherwise nothing happens. That is why
    // captureSubState puts a fresh one there first. Without a host the table stays as it is.
    auto found = materialAssignmentSubStates.find(name);
    if (found == materialAssignmentSubStates.end() || !found->second) return;
    if (m_host) m_host->collectModifiedMaterialAssignments(*found->second);
}

void SubStateStore::captureSubState(const QString& name, SubStateCategory category) {
    switch (category) {
        case SubStateCategory::Lights:
            lightSubStates[name] = currentLights;
            break;
        case SubStateCategory::Environment:
            environmentSubStates[name] = currentEnvironment;
            break;
        case SubStateCategory::Post:
            postSubStates[name] = currentPost;
            break;
        case SubStateCategory::Objects:
            setObjectSubState(name, currentTransforms, currentVisibility, currentPivots);
            break;
        case SubStateCategory::Materials:
            // A new table instead of emptying the old one, since the old one is shared and
            // applySubState may be holding it while the host restores.
            materialAssignmentSubStates[name] = std::make_shared<TableOfModifiedMaterialAssignment>();
            captureMaterialAssignments(name);
            materialRenderOptionSubStates[name] = currentMaterialRenderOptions;
            break;
    }
    // Clears the modified bit and keeps kSubStateNone. The applied name is not set here either.
    flags(category) &= ~kSubStateModified;
    touch(category);
}

// Replaces the three object maps together so that they stay under the same names. It leaves flags
// and digests to its caller.
void SubStateStore::setObjectSubState(const QString& name, const ObjectTransformMap& transforms,
                                      const ObjectVisibilityMap& visibility, const ObjectPivotMap& pivots) {
    transformSubStates[name] = transforms;
    visibilitySubStates[name] = visibility;
    pivotSubStates[name] = pivots;
}

// NONE changes nothing, not even the applied name. Applying the name already in force does work
// only if something was modified since, and then it brings the saved values back.
void SubStateStore::applySubState(const QString& name, SubStateCategory category) {
    if (name == QLatin1String(kNoneSubStateName)) return;
    if (name == appliedName(category) && !isModified(category)) return;
    switch (category) {
        case SubStateCategory::Lights:
            applyPropertySubState(name, lightSubStates, currentLights);
            break;
        case SubStateCategory::Environment:
            applyPropertySubState(name, environmentSubStates, currentEnvironment);
            break;
        case SubStateCategory::Post:
            applyPropertySubState(name, postSubStates, currentPost);
            break;
        case SubStateCategory::Objects:
            applyObjectSubState(name);
            break;
        case SubStateCategory::Materials: {
            auto found = materialAssignmentSubStates.find(name);
            if (found != materialAssignmentSubStates.end() && found->second && m_host) {
                // The host may replace entries of the store while it restores: hold the table.
                const SharedMaterialAssignments table = found->second;
                m_host->restoreMaterialAssignments(*table);
            }
            applyPropertySubState(name, materialRenderOptionSubStates, currentMaterialRenderOptions);
            break;
        }
    }
    // Name and flag are set after the values, because the callbacks during the apply may record
    // changes and set the modified bit again.
    setAppliedName(category, name);
    flags(category) &= ~kSubStateModified;
    touch(category);
}

// An unknown name leaves values and current as they are. A property missing from the sub-state
// keeps its live value, though its entry disappears from current.
void SubStateStore::applyPropertySubState(const QString& name, const Named<PropertyValueMap>& subStates,
                                          PropertyValueMap& current) {
    auto found = subStates.find(name);
    if (found == subStates.end()) return;
    if (propertyMapsEqual(found->second, current)) return;
    // A copy: change handlers and observers run inside setValue and may record.
    const PropertyValueMap values = found->second;
    for (const auto& [key, value] : values) key->setValue(value);
    // Assigned after the loop, so that it replaces whatever the handlers recorded on the way.
    current = values;
}

// Transforms go first, since worldPivot and setWorldPivot below work through each object's world
// matrix and would use the old one otherwise. Each of the three parts is skipped when its map
// equals the current one.
void SubStateStore::applyObjectSubState(const QString& name) {
    auto transforms = transformSubStates.find(name);
    auto visibility = visibilitySubStates.find(name);
    auto pivots = pivotSubStates.find(name);
    // Copies: the visibility callback records into the maps while they are walked.
    const ObjectTransformMap t =
        transforms != transformSubStates.end() ? transforms->second : ObjectTransformMap();
    const ObjectVisibilityMap v =
        visibility != visibilitySubStates.end() ? visibility->second : ObjectVisibilityMap();
    const ObjectPivotMap p = pivots != pivotSubStates.end() ? pivots->second : ObjectPivotMap();

    if (transforms != transformSubStates.end() && !transformMapsEqual(t, currentTransforms)) {
        for (const auto& [index, world] : t) {
            const Table<int32_t> one = singleIndexTable(index);
            if (m_scene) {
                float w[12];
                toWorld(world, w);
                m_scene->setObjectTransform(&one, w);
            }
            if (m_host) m_host->markObjectsMoved(&one);
        }
    }
    if (visibility != visibilitySubStates.end() && v != currentVisibility) {
        for (const auto& [index, visible] : v) {
            const Table<int32_t> one = singleIndexTable(index);
            if (m_scene) m_scene->setObjectsVisible(&one, visible ? 1 : 0);
            if (m_host) m_host->onObjectsVisibilityChanged(&one, visible);
        }
    }
    if (pivots != pivotSubStates.end() && !pivotMapsEqual(p, currentPivots)) {
        for (const auto& [index, pivot] : p) {
            const Table<int32_t> one = singleIndexTable(index);
            // Only a pivot that moves counts as changed: a state that holds an object's pivot as
            // it stands (every recorded move keeps the pivots too) would otherwise make the
            // scene-changes file grow a pivot entry each time the scene is opened and saved.
            const PivotValue before = worldPivot(index);
            bool moved = false;
            for (int k = 0; k < 3; ++k) {
                // The tolerance grows with the coordinate: 1e-5 up to a size of 1, and 0.002 for a
                // coordinate of 200, where float rounding is coarser. The pivot is set in either
                // case; just the notice to the host depends on it.
                const float tolerance = 1e-5f * std::max(1.0f, std::fabs(pivot[k]));
                moved = moved || std::fabs(before[k] - pivot[k]) > tolerance;
            }
            setWorldPivot(index, pivot);
            if (m_host) {
                m_host->updateGizmoTransform();
                if (moved) m_host->markPivotsMoved(&one);
            }
        }
        if (!p.empty() && m_host && m_scene && !m_scene->selection().empty()) {
            const int32_t tool = m_host->currentTool();
            if (tool >= 2 && tool <= 5) m_host->updateGizmoTransform();
        }
    }
    // A missing sub-state counts as empty, and leaves empty entries behind.
    currentTransforms = t;
    currentVisibility = v;
    currentPivots = p;
    if (transforms == transformSubStates.end()) transformSubStates[name];
    if (visibility == visibilitySubStates.end()) visibilitySubStates[name];
    if (pivots == pivotSubStates.end()) pivotSubStates[name];
}

// An existing sub-state of that name is emptied. Current values, flags and the scene stay as they
// are.
void SubStateStore::createEmptySubState(const QString& name, SubStateCategory category) {
    if (name == QLatin1String(kNoneSubStateName)) return;
    switch (category) {
        case SubStateCategory::Lights:
            lightSubStates[name].clear();
            break;
        case SubStateCategory::Environment:
            environmentSubStates[name].clear();
            break;
        case SubStateCategory::Post:
            postSubStates[name].clear();
            break;
        case SubStateCategory::Objects:
            transformSubStates[name].clear();
            visibilitySubStates[name].clear();
            pivotSubStates[name].clear();
            break;
        case SubStateCategory::Materials:
            materialAssignmentSubStates[name] = std::make_shared<TableOfModifiedMaterialAssignment>();
            materialRenderOptionSubStates[name].clear();
            break;
    }
    touch(category);
}

namespace {

// Moves the value out before erasing its entry, so nothing is copied. An entry already stored
// under newName is overwritten, and an unknown oldName leaves the map alone.
template <class Map>
void renameMapEntry(Map& map, const QString& oldName, const QString& newName) {
    if (oldName == newName) return;
    auto found = map.find(oldName);
    if (found == map.end()) return;
    auto value = std::move(found->second);
    map.erase(found);
    map[newName] = std::move(value);
}

}  // namespace

// Changes the map keys alone. The applied name keeps its old text here, so a caller renaming the
// applied sub-state has to see to that itself.
void SubStateStore::renameSubState(const QString& oldName, const QString& newName,
                                   SubStateCategory category) {
    switch (category) {
        case SubStateCategory::Lights:
            renameMapEntry(lightSubStates, oldName, newName);
            break;
        case SubStateCategory::Environment:
            renameMapEntry(environmentSubStates, oldName, newName);
            break;
        case SubStateCategory::Post:
            renameMapEntry(postSubStates, oldName, newName);
            break;
        case SubStateCategory::Objects:
            renameMapEntry(transformSubStates, oldName, newName);
            renameMapEntry(visibilitySubStates, oldName, newName);
            renameMapEntry(pivotSubStates, oldName, newName);
            break;
        case SubStateCategory::Materials:
            renameMapEntry(materialAssignmentSubStates, oldName, newName);
            renameMapEntry(materialRenderOptionSubStates, oldName, newName);
            break;
    }
    touch(category);
}

// An unknown name erases nothing. The current maps and the scene keep their values even if this
// sub-state was the applied one.
void SubStateStore::eraseSubState(const QString& name, SubStateCategory category) {
    switch (category) {
        case SubStateCategory::Lights:
            lightSubStates.erase(name);
            break;
        case SubStateCategory::Environment:
            environmentSubStates.erase(name);
            break;
        case SubStateCategory::Post:
            postSubStates.erase(name);
            break;
        case SubStateCategory::Objects:
            transformSubStates.erase(name);
            visibilitySubStates.erase(name);
            pivotSubStates.erase(name);
            break;
        case SubStateCategory::Materials:
            materialAssignmentSubStates.erase(name);
            materialRenderOptionSubStates.erase(name);
            break;
    }
    touch(category);
}

// Drops the saved and current entries without setting anything in the scene. The next change of an
// item then counts as its first recording again, and its old value goes to the sub-states that
// exist by then.
void SubStateStore::clearCategory(SubStateCategory category) {
    switch (category) {
        case SubStateCategory::Lights:
            lightSubStates.clear();
            currentLights.clear();
            break;
        case SubStateCategory::Environment:
            environmentSubStates.clear();
            currentEnvironment.clear();
            break;
        case SubStateCategory::Post:
            postSubStates.clear();
            currentPost.clear();
            break;
        case SubStateCategory::Objects:
            transformSubStates.clear();
            visibilitySubStates.clear();
            pivotSubStates.clear();
            currentTransforms.clear();
            currentVisibility.clear();
            currentPivots.clear();
            break;
        case SubStateCategory::Materials:
            materialAssignmentSubStates.clear();
            materialRenderOptionSubStates.clear();
            currentMaterialRenderOptions.clear();
            break;
    }
    // Clears kSubStateNone along with the modified bit, unlike capture and apply, which clear just
    // the latter.
    flags(category) = 0;
    touch(category);
}

}  // namespace nebx
