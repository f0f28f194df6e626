/*
 * Stores a voxel's mesh as a table of channel descriptors looked up by id, and samples its motion
 * transforms over a unit interval. allocChannels makes a zeroed table, initChannel or
 * initTextChannel fills its entries, and getChannel then finds them, faster once sortChannels has
 * run. Each descriptor's flags record whether its data is freed with it. The lock is left to
 * callers, as no method here takes it for its own work.
 */
#include "sdkutils/proxy/mesh_voxel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace TsUtils {

// The voxel frees aux and scratch; meshContext is only stored and handed back. The mutex is
// recursive, so a thread may lock again while holding it, with one unlock per lock.
struct MeshVoxelData {
    std::recursive_mutex lock;
    void* meshContext = nullptr;
    MeshVoxelAux* aux = nullptr;
    void* scratch = nullptr;
};

MeshVoxelAux::~MeshVoxelAux() = default;
VoxelViewProvider::~VoxelViewProvider() = default;

void MeshBox::widen(const MeshBox& b) {
    for (int k = 0; k < 3; ++k) {
        min[k] = std::min(min[k], b.min[k]);
        max[k] = std::max(max[k], b.max[k]);
    }
}

MeshVoxel::MeshVoxel() : m_data(new MeshVoxelData) {}

MeshVoxel::~MeshVoxel() {
    // Must come first, because freeData reaches aux and scratch through m_data.
    freeData();
    delete m_data;
}

MeshChannel* MeshVoxel::getChannel(int32_t id) const {
    if (!channels) return nullptr;
    if (sorted) {
        // Keeps channels[lo].id <= id < channels[hi].id, with -1 and channelCount as imaginary
        // ends. For ids 0, 1, 4, 6 and id 4, lo goes -1, 1, 2, then hi drops to 3 and entry 2
        // matches. Among duplicates this finds the last, the linear scan below the first.
        int32_t lo = -1, hi = channelCount;
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            if (id < int32_t(channels[mid].id))
                hi = mid;
            else
                lo = mid;
        }
        return lo >= 0 && int32_t(channels[lo].id) == id ? &channels[lo] : nullptr;
    }
    for (int32_t i = 0; i < channelCount; ++i)
        if (int32_t(channels[i].id) == id) return &channels[i];
    return nullptr;
}

// Moves the descriptors themselves, so a MeshChannel pointer obtained earlier may refer to another
// channel afterwards.
void MeshVoxel::sortChannels() {
    if (channels)
        std::sort(channels, channels + channelCount,
                  [](const MeshChannel& a, const MeshChannel& b) { return a.id < b.id; });
    sorted = 1;
}

// Borrowed data is only forgotten. Clearing the flag and pointer makes a second call harmless.
void MeshVoxel::dropData(MeshChannel& c) {
    if (c.flags & kChanFlagOwned) std::free(c.data);
    c.flags &= ~uint32_t(kChanFlagOwned);
    c.data = nullptr;
}

bool MeshVoxel::allocChannels(int32_t count) {
    for (int32_t i = 0; i < channelCount; ++i) dropData(channels[i]);
    std::free(channels);
    channels = nullptr;
    channelCount = 0;
    sorted = 0;
    // The old table is already gone here: zero counts as success, a negative count as failure.
    if (count <= 0) return count == 0;
    channels = static_cast<MeshChannel*>(std::calloc(size_t(count), sizeof(MeshChannel)));
    if (!channels) return false;
    channelCount = count;
    return true;
}

void MeshVoxel::freeData() {
    allocChannels(0);
    delete m_data->aux;
    m_data->aux = nullptr;
    std::free(m_data->scratch);
    m_data->scratch = nullptr;
    delete levels;
    levels = nullptr;
}

// Overwrites the descriptor without releasing its old data, so owned data must be dropped first.
// If allocation fails, the sizes and id stay set but data is null and not marked owned.
bool MeshVoxel::initChannel(MeshChannel& c, int32_t elementSize, int32_t elementCount, uint16_t id,
                            uint16_t dependentId, uint32_t flags, bool allocate) {
    c.elementSize = elementSize;
    c.elementCount = elementCount;
    c.id = id;
    c.dependentId = dependentId;
    c.flags = flags;
    c.data = nullptr;
    if (!allocate) return true;
    const uint64_t bytes = c.byteSize();
    // At least one byte is requested, so an empty channel still gets a non-null pointer.
    c.data = std::calloc(bytes ? size_t(bytes) : 1, 1);
    if (!c.data) return false;
    c.flags |= kChanFlagOwned;
    return true;
}

bool MeshVoxel::initTextChannel(MeshChannel& c, uint16_t id, const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // One element spans the whole text; the extra zeroed byte terminates it. Null text becomes an
    // empty string.
    if (!initChannel(c, int32_t(length + 1), 1, id, 0, kChanFlagWhole, true)) return false;
    if (length) std::memcpy(c.data, text, length);
    return true;
}

int64_t MeshVoxel::getMemorySize() const {
    int64_t total = int64_t(sizeof(MeshVoxel));
    for (int32_t i = 0; i < channelCount; ++i) {
        total += int64_t(sizeof(MeshChannel));
        // Borrowed data counts too; scratch and levels do not.
        if (channels[i].data) total += int64_t(channels[i].byteSize());
    }
    if (m_data->aux) total += m_data->aux->getMemorySize();
    return total;
}

void MeshVoxel::setMeshContext(void* context) { m_data->meshContext = context; }
void* MeshVoxel::meshContext() const { return m_data->meshContext; }

// Takes ownership and deletes the previous object, unless the same pointer is set again.
void MeshVoxel::setAux(MeshVoxelAux* aux) {
    if (m_data->aux != aux) delete m_data->aux;
    m_data->aux = aux;
}
MeshVoxelAux* MeshVoxel::aux() const { return m_data->aux; }

// Each call invalidates the previous block and keeps none of its contents.
void* MeshVoxel::allocScratch(uint64_t bytes) {
    std::free(m_data->scratch);
    m_data->scratch = std::malloc(bytes ? size_t(bytes) : 1);
    return m_data->scratch;
}
void* MeshVoxel::scratch() const { return m_data->scratch; }

void MeshVoxel::lock() { m_data->lock.lock(); }
void MeshVoxel::unlock() { m_data->lock.unlock(); }

namespace {

Transform transformOf(const VoxelTransformRecord& r) {
    Transform t;
    std::memcpy(t.matrix.m, r.matrix, sizeof t.matrix.m);
    for (int k = 0; k < 3; ++k) t.offset[k] = r.offset[k];
    return t;
}

}  // namespace

int MeshVoxel::getTransform(float x, VoxelTransform& out) const {
    // Written as a negation so that NaN is rejected too.
    if (!(x >= 0.0f && x <= 1.0f)) return 0;
    const MeshChannel* c = getChannel(kChanTransforms);
    if (!c || !c->usable() || c->elementSize < int32_t(sizeof(VoxelTransformRecord))) return 0;
    const int32_t n = c->elementCount;
    auto record = [&](int32_t i) {
        VoxelTransformRecord r;
        // Steps by the channel's own element size, so records may be longer than the struct; the
        // copy avoids any alignment demand.
        std::memcpy(&r, static_cast<const char*>(c->data) + size_t(i) * size_t(c->elementSize), sizeof r);
        return transformOf(r);
    };
    Transform t;
    if (x == 0.0f) {
        t = record(0);
    } else {
        // Records are spread evenly over 0 to 1. With five, x = 0.625 gives p = 2.5, halfway
        // between records 2 and 3; x = 1 gives i = 4, which has no successor, so the last record
        // is used as is.
        const double p = double(n - 1) * double(x);
        const int32_t i = int32_t(p);
        t = i < n - 1 ? interpolateTransform(record(i), record(i + 1), p - double(i)) : record(n - 1);
    }
    out.matrix = t.matrix;
    for (int k = 0; k < 3; ++k) out.offset[k] = float(t.offset[k]);
    return 1;
}

}  // namespace TsUtils
