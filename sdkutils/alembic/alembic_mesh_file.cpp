/*
 * Maps frames and motion-blur steps to archive times, and builds, shares and frees the meshes of
 * an archive's voxels. Each mesh lives in a cache record keyed by voxel, subsample and whether it
 * is reduced; one atomic word in the record holds its state and user count. getCachedVoxel adds a
 * user and builds on first need, and releaseVoxelMesh takes that user away and may free the mesh.
 * The rest answers queries on names, ids, visibility and primitive counts from the voxel table.
 */
#include "sdkutils/alembic/alembic_mesh_file.h"

#include <cmath>
#include <exception>
#include <new>

#include "sdkutils/alembic/visibility.h"
#include "sdkutils/proxy/def_mesh_file.h"

using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::MeshBox;
using TsUtils::MeshVoxel;

namespace {

// The state word of a cache record. kBuilt says the build has run, even if it gave no mesh; kLive
// says the mesh is in use and its memory has been reported; the low 30 bits count users.
// 0xC0000002 is built, live and held by two users.
constexpr uint32_t kBuilt = 0x80000000u;
constexpr uint32_t kLive = 0x40000000u;
constexpr uint32_t kUsers = 0x3FFFFFFFu;

void deleteMesh(MeshVoxel* mesh) {
    if (!mesh) return;
    mesh->freeData();
    delete mesh;
}

}  // namespace

// Linking the library makes the factory open "abc" files: the library's link option keeps this
// symbol, and with it the registration, in every program that links it.
extern "C" {
extern bool kxAlembicMeshFilesRegistered;
bool kxAlembicMeshFilesRegistered = TsUtils::registerMeshFileKind(
    "abc", []() -> TsUtils::MeshFile* { return new (std::nothrow) AlembicMeshFile; });
}

AlembicMeshFile::AlembicMeshFile() = default;

AlembicMeshFile::~AlembicMeshFile() { freeData(); }

int32_t AlembicMeshFile::getNumFrames() {
    // Nothing selected leaves the range at its initial values, whose difference overflows.
    if (!(startTime <= endTime) || startTime >= kAlembicNoTime) return 1;
    // Both ends count as frames, so 0 to 1 second at 24 frames per second gives 25.
    const double frames = std::floor((endTime - startTime) * double(frameRate) + 0.5) + 1.0;
    // The negated test also catches NaN, which must not reach the cast to int32_t.
    if (!(frames < 2147483647.0)) return 2147483647;
    return frames < 1.0 ? 1 : int32_t(frames);
}

// The low 16 bits of w are the step and the high 16 bits the number of steps, or motionSteps when
// they are zero. With w 0x00040001, frame 10, center 0, shutter length 0.5 and rate 24, the time
// is startTime + 9.875 / 24 and the interval 0.5 / 96. Without motion blur w is ignored.
void AlembicMeshFile::subSampleTime(uint32_t w, double& time, float& interval) const {
    if (!motionBlur) {
        time = startTime + double(currentFrame) / double(frameRate);
        interval = 1.0f / frameRate;
        return;
    }
    const uint32_t n = w > 65535 ? w >> 16 : uint32_t(motionSteps);
    const uint32_t s = w & 65535;
    const double h = shutterLength;
    // motionSteps may be zero, which counts as one step rather than dividing by zero.
    const double steps = n ? double(n) : 1.0;
    time = startTime + (double(shutterCenter) + double(currentFrame) - h * 0.5 + double(s) * h / steps) /
                           double(frameRate);
    interval = float(h / (double(frameRate) * steps));
}

MeshBox AlembicMeshFile::getVoxelBBox(int32_t index, uint32_t subSample) {
    AlembicVoxel* v = voxelAt(index);
    if (!v) return MeshBox();
    double t;
    float d;
    subSampleTime(subSample, t, d);
    try {
        return v->getBBox(t, d);
    } catch (const std::exception&) {
        return MeshBox();  // a sample that cannot be read
    }
}

uint32_t AlembicMeshFile::getVoxelFlags(int32_t index) {
    AlembicVoxel* v = voxelAt(index);
    return v ? v->getFlags(index) : 0;
}

AlembicCacheRecord* AlembicMeshFile::findRecord(const AlembicCacheKey& key) {
    m_cacheLock.lockRead();
    const uint32_t at = m_voxelCache.find(key);
    AlembicCacheRecord* r = at == m_voxelCache.capacity() ? nullptr : m_voxelCache.valueAt(at);
    m_cacheLock.unlockRead();
    // The record stays valid after unlocking, because records are deleted only in freeVoxelCache.
    return r;
}

AlembicCacheRecord* AlembicMeshFile::findOrAddRecord(const AlembicCacheKey& key) {
    if (AlembicCacheRecord* r = findRecord(key)) return r;
    m_cacheLock.lockWrite();
    // Another thread may have added the key between the two locks. A second record would split the
    // users of one mesh, so the key is looked up again.
    const uint32_t at = m_voxelCache.find(key);
    AlembicCacheRecord* r;
    if (at != m_voxelCache.capacity()) {
        r = m_voxelCache.valueAt(at);
    } else {
        r = new AlembicCacheRecord();
        m_voxelCache.insert(key, r);
    }
    m_cacheLock.unlockWrite();
    return r;
}

MeshVoxel* AlembicMeshFile::getVoxel(int32_t index, uint32_t subSample, int64_t* memory, uint64_t tag) {
    return getCachedVoxel(index, subSample, memory, tag, false);
}

// The memory reported is nonzero only for the call that makes the mesh live, and a release reports
// the size only when it ends that state, so a caller can keep a running total without counting a
// shared mesh twice.
MeshVoxel* AlembicMeshFile::getCachedVoxel(int32_t index, uint32_t subSample, int64_t* memory, uint64_t tag,
                                           bool reduced) {
    AlembicVoxel* v = voxelAt(index);
    if (!v) return nullptr;
    AlembicCacheRecord* r = findOrAddRecord({index, subSample, reduced ? 1u : 0u});
    // The user is counted before the mesh is looked at, so a release running at the same time
    // finds the count raised and leaves the mesh alone.
    const uint32_t before = r->state.fetch_add(1);
    const uint32_t now = before + 1;
    int64_t bytes = 0;
    if (now & kBuilt) {
        // The mesh was kept after its last release. The first user to return reports its size,
        // tags it and sets kLive; the others wait for that bit.
        if (!(now & kLive)) {
            if ((before & kUsers) == 0) {
                MeshVoxel* mesh = r->mesh.load();
                if (mesh) {
                    bytes = mesh->getMemorySize();
                    mesh->tag = tag;
                }
                r->state.fetch_add(kLive);
            } else {
                while (!(r->state.load() & kLive)) {
                }
            }
        }
    } else {
        // One build runs at a time per file. The mutex is recursive so that a build can ask for
        // other voxels of the file on the same thread.
        std::lock_guard<std::recursive_mutex> hold(m_buildLock);
        // Another thread may have finished the build while this one waited; it has reported the
        // size, so bytes stays 0 here.
        if (!(r->state.load() & kBuilt)) {
            double t;
            float d;
            subSampleTime(subSample, t, d);
            MeshVoxel* mesh = nullptr;
            // What the kinds build follows the record, not whoever set the flag last: the
            // preview's own full build runs with it clear and sets it for its sources.
            const int32_t outerPreview = previewBuild;
            previewBuild = reduced ? 1 : 0;
            try {
                mesh = v->getMeshVoxel(index, t, d);
            } catch (const std::exception&) {
                // A sample that cannot be read: built, without a mesh.
            }
            previewBuild = outerPreview;
            // Stored before kBuilt is set, because other threads load the mesh without the lock
            // once they see that bit.
            r->mesh.store(mesh);
            if (mesh) {
                mesh->voxelIndex = index;
                mesh->frameIndex = int32_t(subSample);
                mesh->tag = tag;
                bytes = mesh->getMemorySize();
            }
            uint32_t s = r->state.load();
            // Other threads may be changing the user count in the same word, so the bits are
            // merged in by compare and retry.
            while (!r->state.compare_exchange_weak(s, s | kBuilt | kLive)) {
            }
        }
    }
    if (memory) std::atomic_ref<int64_t>(*memory).store(bytes, std::memory_order_release);
    return r->mesh.load();
}

// The mesh knows its voxel and subsample but not whether it is reduced, so the full record is
// tried first and then the reduced one, and the pointer decides. A mesh that belongs to neither
// changes nothing, and memory is left unwritten.
void AlembicMeshFile::releaseVoxelMesh(MeshVoxel* mesh, int64_t* memory) {
    if (!mesh) return;
    bool reduced = false;
    AlembicCacheRecord* r = findRecord({mesh->voxelIndex, uint32_t(mesh->frameIndex), 0});
    if (!r || r->mesh.load() != mesh) {
        reduced = true;
        r = findRecord({mesh->voxelIndex, uint32_t(mesh->frameIndex), 1});
    }
    if (!r || r->mesh.load() != mesh) return;
    const uint32_t before = r->state.fetch_sub(1);
    int64_t bytes = 0;
    if (before == (kBuilt | kLive | 1)) {
        // Reported only when this release ends the live state: a user that came in meanwhile
        // keeps the mesh live without a report, and its own last release reports it.
        const int64_t size = mesh->getMemorySize();
        // The exchange succeeds only if there are still no users; one who joined after the
        // subtraction makes it fail, and the mesh stays.
        uint32_t expected = kBuilt | kLive;
        // A kept mesh falls back to kBuilt alone and is reused by the next request. Otherwise the
        // state returns to 0 and the next request builds anew; reduced meshes always go this way.
        if (keepVoxels && !reduced) {
            if (r->state.compare_exchange_strong(expected, kBuilt)) bytes = size;
        } else if (r->state.compare_exchange_strong(expected, 0)) {
            // The record forgets the mesh before it is freed: a later mesh at the same address
            // must not be taken for this record's by a release.
            MeshVoxel* held = mesh;
            // Once the state is 0 another thread may already have stored a new mesh here, so the
            // pointer is cleared only if it is still the old one.
            r->mesh.compare_exchange_strong(held, nullptr);
            deleteMesh(mesh);
            bytes = size;
        }
    }
    if (memory) *memory = bytes;
}

void AlembicMeshFile::setKeepVoxels(int32_t keep) {
    if (keep == keepVoxels) return;
    m_cacheLock.lockWrite();
    keepVoxels = keep;
    for (auto entry : m_voxelCache) {
        AlembicCacheRecord* r = entry.value;
        uint32_t expected = kBuilt;
        if (keep && r->state.compare_exchange_strong(expected, 0)) {
            deleteMesh(r->mesh.exchange(nullptr));
            continue;
        }
        const uint32_t s = r->state.fetch_add(1) + 1;
        MeshVoxel* mesh = r->mesh.load();
        if ((s & kBuilt) && mesh) {
            mesh->lock();
            mesh->keepFlag = uint8_t(keep);
            mesh->unlock();
        }
        r->state.fetch_sub(1);
    }
    m_cacheLock.unlockWrite();
}

// Takes no lock and ignores user counts, so no mesh may be in use or requested while it runs.
void AlembicMeshFile::freeVoxelCache() {
    for (auto entry : m_voxelCache) {
        AlembicCacheRecord* r = entry.value;
        if (r->state.load() & kBuilt) deleteMesh(r->mesh.load());
        delete r;
    }
    m_voxelCache.clear();
}

// Leaves both the cache and the voxel table empty, so the destructor can run it again after an
// explicit call.
void AlembicMeshFile::freeData() {
    freeVoxelCache();
    for (AlembicVoxel* v : voxels) delete v;
    voxels.setCount(0);
    voxels.freeMem();
}

TsUtils::ResolvedId AlembicMeshFile::getResolvedId(uint32_t, int32_t index) {
    TsUtils::ResolvedId id;
    id.name = "";
    // Only the value is passed on; the name stays empty, and an index out of range leaves the
    // default value.
    if (index >= 0 && index < resolvedNames.count()) id.value = resolvedNames[index].value;
    return id;
}

// UV channels are searched first, so a name in both tables gives the UV index. The result does not
// tell which table it came from.
int32_t AlembicMeshFile::findSetIndexAnyKind(const char* name) {
    const int32_t i = findSetIndex(0, name);
    return i != -1 ? i : findSetIndex(1, name);
}

int32_t AlembicMeshFile::findSetIndex(int32_t kind, const char* name) {
    if (!name || !*name) return -1;
    if (kind == 0) return uvChannels.find(name);
    if (kind == 1) return channels.find(name);
    return -1;
}

ErrorCode AlembicMeshFile::initFromFile(const char* fileName) {
    TsUtils::Table<CharString> files(100);
    files.add(CharString(fileName ? fileName : ""));
    return init(files, "");
}

void AlembicMeshFile::setFrameRate(float rate) {
    frameRate = rate;
    const float start = float(startTime);
    const float initial = 3.4028235e38f;
    const float difference = std::fabs(start - initial);
    // The offset puts startTime at frame zero: a start of 2 seconds at rate 24 gives -48. While
    // startTime still has its initial huge value the offset is left alone.
    if (!(difference < std::max(1e-6f * difference, 1e-6f))) frameOffset = float(-(double(rate) * startTime));
}

void AlembicMeshFile::setParams(const TsUtils::MeshFileParams& params) {
    // This parameter is an output: the caller's variable receives the offset, while subdivision is
    // read from the caller.
    if (params.frameOffset) *params.frameOffset = frameOffset;
    if (params.subdivision) {
        subdivSettings = *params.subdivision;
        subdivEnable = params.subdivideAllMeshes;
    }
}

void AlembicMeshFile::setIdRemap(const int32_t* values, int32_t count) {
    // A negative count empties the table, which turns remapping off.
    if (!idRemap.setCount(count < 0 ? 0 : count, true)) return;
    for (int32_t i = 0; i < idRemap.count(); ++i) idRemap[i] = values[i];
}

// Without a table ids pass unchanged; with one, ids outside it become 0. A table of 5 and 9 maps 1
// to 9 and 2 to 0.
int32_t AlembicMeshFile::remapId(int32_t id) {
    if (idRemap.count() == 0) return id;
    return id >= 0 && id < idRemap.count() ? idRemap[id] : 0;
}

void AlembicMeshFile::appendExtraEntries(const TsUtils::Table<TsUtils::ResolvedId>& entries) {
    for (const TsUtils::ResolvedId& e : entries) extraEntries.add(e);
}

// A voxel is shown only if both the mask and, with visibilityCheck on, the archive allow it. The
// archive is not asked about voxels the mask hides, so it cannot bring them back.
void AlembicMeshFile::updateVisibility(const TsUtils::MeshBitMask& mask) {
    const double time = startTime + double(currentFrame) / double(frameRate);
    const kxabc::ISampleSelector selector(time, kxabc::ISampleSelector::kFloorIndex);
    VisibilityCache cache(10, 0.8f, 0.25f);
    for (int32_t i = 0; i < voxels.count(); ++i) {
        AlembicVoxel* v = voxels[i];
        if (!v) continue;
        // Voxel 10 is bit 2 of byte 1. Voxels beyond the mask, or all of them without one, count
        // as visible.
        bool visible = i < mask.bitCount && mask.bytes ? (mask.bytes[i / 8] >> (i % 8)) & 1 : true;
        const kxabc::IObject* object = visible && visibilityCheck ? v->getAlembicObject() : nullptr;
        if (object) {
            int32_t own = ownVisibility(*object, selector);
            // -1 means the object leaves the decision to its parents; one without a valid parent
            // is visible.
            if (own == -1) {
                const kxabc::IObject parent = object->getParent();
                own = parent.valid() ? isObjectVisible(parent, selector, cache, 1) : 1;
            }
            visible = own != 0;
        }
        if (visible)
            v->flags &= ~TsUtils::kVoxelFlagHidden;
        else
            v->flags |= TsUtils::kVoxelFlagHidden;
    }
}

uint64_t AlembicMeshFile::getNumPrimitives(uint32_t kindMask) {
    double time;
    float interval;
    subSampleTime(0, time, interval);
    return visiblePrimitives(kindMask, time);
}

// A repeat is skipped because its source adds its primitives. A hidden source still counts when it
// is repeated, since its instances may be visible.
bool AlembicMeshFile::countsAsSource(uint32_t f, uint32_t kindMask) {
    if (!(f & kindMask) || (f & TsUtils::kVoxelFlagRepeats)) return false;
    return !(f & TsUtils::kVoxelFlagHidden) || (f & TsUtils::kVoxelFlagRepeated);
}

// Each source's count is added once for itself and once for each instance, leaving out the hidden
// ones: a hidden source of 100 primitives with three instances, one of them hidden, adds 200. A
// voxel whose count cannot be read adds nothing.
uint64_t AlembicMeshFile::visiblePrimitives(uint32_t kindMask, double time) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < voxels.count(); ++i) {
        AlembicVoxel* v = voxels[i];
        if (!v) continue;
        const uint32_t f = v->getFlags(i);
        if (!countsAsSource(f, kindMask)) continue;
        uint64_t p = 0;
        try {
            p = v->getNumPrimitives(time);
        } catch (const std::exception&) {
        }
        if (!(f & TsUtils::kVoxelFlagHidden)) sum += p;
        for (int32_t k : v->instances) {
            AlembicVoxel* instance = voxelAt(k);
            if (instance && !(instance->getFlags(k) & TsUtils::kVoxelFlagHidden)) sum += p;
        }
    }
    return sum;
}
