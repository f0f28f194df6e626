/*
 * Keeps the channel table of a render region and the pixel storage, alias lookup and rectangle
 * that go with it. Channels are described first, by index or through a callback; setRegion then
 * fixes the size, and initBuffers turns that size into chunked storage, the fragment layout and
 * the alias lookup. The pixel count the storage was made for is remembered, which lets a later,
 * smaller rectangle reuse it. Changing the rectangle alone allocates nothing, and freeing the
 * storage keeps the channel descriptions but drops the lookup, so initBuffers has to run again
 * before fragment channels can be listed.
 */
#include "sdkutils/render_output/region_data.h"

#include <cstring>

#include "sdkutils/base/sysinfo.h"
#include "sdkutils/render_output/mbv_table.h"

namespace TsUtils {

namespace {

constexpr int32_t kElementSizes[7] = {0, 4, 12, 8, 4, 12, 16};
constexpr int32_t kMaxChunkBytes = 0x2000000;
// Bucket 0 for aliases outside 1..197, then one bucket for each alias from 1 to 197.
constexpr int32_t kAliasBucketCount = 198;

// Both factors are widened before the multiplication, so the byte count is not limited to 32 bits.
void zeroElements(void* dst, int32_t n, int32_t elementSize) {
    if (dst && n > 0 && elementSize > 0) std::memset(dst, 0, size_t(n) * size_t(elementSize));
}

}  // namespace

int32_t getChannelElementSize(int32_t type) { return type >= 0 && type <= 6 ? kElementSizes[type] : 0; }

int getMachineName(char* buffer, uint32_t* size) { return getComputerName(buffer, size); }

// ---- Channel callbacks

void RegionChannelCallback::initElements(void* dst, int32_t n) {
    // A data type without elements has size 0, and nothing is written.
    zeroElements(dst, n, getChannelElementSize(getDataType()));
}
// A callback that does not override these two leaves dst untouched.
void RegionChannelCallback::writeTemplate(void*, int32_t) {}
void RegionChannelCallback::storeFromFragments(int32_t, int32_t, void*, RegionFragment*, RegionFragment*,
                                               float, int32_t) {}

int32_t OutputRegion::fragmentsDiffer(FragmentList*, void*, FragmentList*, void*, float) { return 0; }
int64_t OutputRegion::getBuffer(void*, int64_t) { return 0; }
bool OutputRegion::setBuffer(const void*, int64_t) { return false; }

PluginBase* RegionPixelBufferInterface::getPlugin() { return m_region; }
PixelBufferInterface* RegionPixelBufferInterface::pixels() { return m_region; }

// ---- Construction and reset

TsRegionData::TsRegionData() { resetDefaults(); }

TsRegionData::~TsRegionData() {
    freeStorage();
    freeFragmentMemory();
}

// The returned interface is a member of the region: it lives exactly as long as the region does
// and must not be deleted.
PluginInterface* TsRegionData::newInterface(uint64_t id) {
    if (id == kPixelBufferInterfaceID) return &m_pixelInterface;
    return PluginBase::newInterface(id);
}

// Template pointers and the pixel count are overwritten, not freed, so whatever they stand for has
// to be released beforehand, as freeAll does. The channel table and regionFlags are left alone.
void TsRegionData::resetDefaults() {
    m_x0 = m_y0 = m_x1 = m_y1 = m_width = m_height = 0;
    m_allocatedPixels = 0;
    userValue = 0;
    compareObjectIds = compareNormals = compareDepth = 0;
    normalThreshold = 0.1f;
    depthThreshold = 10.0f;
    furtherThreshold = 0.15f;
    useWeightRatio = 0;
    m_templates[0] = m_templates[1] = m_templates[2] = nullptr;
    std::memset(m_hostName, 0, sizeof m_hostName);
    uint32_t size = sizeof m_hostName;
    if (getMachineName(m_hostName, &size) != 0) std::memset(m_hostName, 0, sizeof m_hostName);
    // Keeps the name terminated even when it fills all 32 bytes.
    m_hostName[sizeof m_hostName - 1] = '\0';
}

// The channel's current flags decide ownership, so they must still be the ones under which the
// storage was attached.
void TsRegionData::releaseChannelStorage(RegionChannel& c) {
    if (!(c.flags & kChannelExternalStorage)) delete c.storage;
    c.storage = nullptr;
}

void TsRegionData::freeStorage() {
    for (int32_t i = m_channels.count() - 1; i >= 0; --i) releaseChannelStorage(m_channels[i]);
    m_aliasBuckets.freeMem();
    m_aliasNodes.freeMem();
    m_allocatedPixels = 0;
}

void TsRegionData::freeAll() {
    freeStorage();
    freeFragmentMemory();
    resetDefaults();
}

// ---- Channel table

void TsRegionData::setNumChannels(int32_t n) {
    // Must come before the loop below, which clears the flags and storage pointers that the
    // release depends on.
    freeStorage();
    m_channels.setCount(n < 0 ? 0 : n);
    for (RegionChannel& c : m_channels) {
        c.alias = -1;
        c.type = kRegionFloat;
        c.name = CharString();
        c.storage = nullptr;
        c.callback = nullptr;
        c.fragmentOffset = c.fragmentSize = 0;
        c.flags = 0;
    }
}

void TsRegionData::setChannel(int32_t index, int32_t type, int32_t alias, const char* name, int32_t flags) {
    if (index < 0 || index >= m_channels.count()) return;
    RegionChannel& c = m_channels[index];
    c.alias = alias;
    c.type = type;
    c.name = name;
    // Released under the old flags; assigning the new ones first could delete storage owned
    // elsewhere or leak our own.
    releaseChannelStorage(c);
    c.callback = nullptr;
    c.fragmentOffset = c.fragmentSize = 0;
    c.flags = flags;
}

int32_t TsRegionData::addChannel(RegionChannelCallback* callback) {
    if (!callback) return -1;
    RegionChannel c;
    c.type = callback->getDataType();
    c.name = callback->getName();
    c.alias = callback->getAlias();
    c.flags = callback->getFlags();
    c.callback = callback;
    c.fragmentSize = (c.flags & kChannelNoFragmentValue) ? 0 : getChannelElementSize(c.type);
    const int32_t n = m_channels.count();
    // Fragment values are packed back to back: after a 12-byte colour at offset 0, a float gets
    // offset 12 and the next channel offset 16. A channel without a fragment value has size 0 and
    // takes no room.
    if (n > 0) c.fragmentOffset = m_channels[n - 1].fragmentOffset + m_channels[n - 1].fragmentSize;
    return m_channels.add(c);
}

// The previous pointer is simply replaced, since the region does not own it. Any freeStorage,
// including the one in initBuffers when the region grows, forgets the pointer, and it must then be
// handed over again.
void TsRegionData::setExternalStorage(int32_t index, MBVTable* storage) {
    if (index < 0 || index >= m_channels.count()) return;
    RegionChannel& c = m_channels[index];
    if (!(c.flags & kChannelExternalStorage)) return;
    c.storage = storage;
}

// Walks the chunks and initialises just the elements in use. With 2,797,568 colours in chunks of
// 2,793,472, the first call covers a full chunk and the second the remaining 4,096.
void TsRegionData::initChunks(RegionChannel& c, int32_t pixels) {
    MBVTable& s = *c.storage;
    const int32_t elementSize = s.elementSize();
    for (int32_t k = 0, left = pixels; k < s.chunkCount() && left > 0; ++k) {
        const int32_t n = left < s.perChunk() ? left : s.perChunk();
        if (c.callback)
            c.callback->initElements(s.chunk(k), n);
        else
            zeroElements(s.chunk(k), n, elementSize);
        left -= n;
    }
}

void TsRegionData::allocChannelStorage(int32_t index) {
    if (index < 0 || index >= m_channels.count()) return;
    // The count is fixed by the first allocation after a reset; channels allocated later use the
    // same count until the storage is freed.
    if (m_allocatedPixels == 0) {
        // A region beyond 32-bit element indices (or a negative one) keeps no storage.
        const int64_t pixels = int64_t(m_width) * m_height;
        m_allocatedPixels = pixels > 0 && pixels <= INT32_MAX ? int32_t(pixels) : 0;
    }
    RegionChannel& c = m_channels[index];
    if ((c.flags & kChannelExternalStorage) ||
        ((c.flags & kChannelNoStorageWhenFlagged) && (regionFlags & 1)))
        return;
    if (c.flags & kChannelNoStorage) {
        releaseChannelStorage(c);
        return;
    }
    // Existing storage keeps its contents.
    if (c.storage) return;
    // A type without elements (0, or one this region does not know) keeps no storage: every
    // reader treats the channel as absent.
    const int32_t elementSize = getChannelElementSize(c.type);
    if (elementSize == 0 || m_allocatedPixels <= 0) return;
    auto* storage = new MBVTable;
    // Passing the width as row length keeps each row inside one chunk. On failure the channel just
    // stays without storage; no error is returned.
    if (!storage->setup(m_allocatedPixels, elementSize, kMaxChunkBytes, m_width)) {
        delete storage;
        return;
    }
    c.storage = storage;
    initChunks(c, m_allocatedPixels);
}

void TsRegionData::initBuffers() {
    const int64_t pixels = int64_t(m_width) * m_height;
    // Going from 100 x 100 to 50 x 100 pixels keeps the storage and its old contents; going to 200
    // x 100 replaces it for every channel.
    if (pixels > m_allocatedPixels && pixels <= INT32_MAX) {
        freeStorage();
        // Set after freeStorage, which resets it to 0.
        m_allocatedPixels = int32_t(pixels);
        for (int32_t i = m_channels.count() - 1; i >= 0; --i) allocChannelStorage(i);
    }
    buildFragmentLayout();
    buildChannelLookup();
}

// Must be run again after channels are added, because the nodes hold indices taken at this moment.
void TsRegionData::buildChannelLookup() {
    m_aliasBuckets.setCount(0);
    m_aliasBuckets.setCount(kAliasBucketCount, true);
    for (AliasNode*& head : m_aliasBuckets) head = nullptr;
    m_aliasNodes.setCount(0);
    // The node table gets its full size before any address is taken, as the buckets and next
    // pointers point into it.
    m_aliasNodes.setCount(m_channels.count(), true);
    for (int32_t i = 0; i < m_channels.count(); ++i) {
        m_aliasNodes[i] = AliasNode{-1, nullptr};
        const RegionChannel& c = m_channels[i];
        if (c.fragmentSize == 0) continue;
        const int32_t bucket = c.alias >= 1 && c.alias <= 197 ? c.alias : 0;
        m_aliasNodes[i] = AliasNode{i, m_aliasBuckets[bucket]};
        // Each node goes in at the head, so channels 2 and 5 sharing alias 126 are listed as 5,
        // then 2.
        m_aliasBuckets[bucket] = &m_aliasNodes[i];
    }
}

void TsRegionData::fragmentChannels(int32_t alias, Table<int32_t>& out) const {
    out.clear();
    // Without a built lookup, for instance after freeStorage, the result is empty.
    if (m_aliasBuckets.count() != kAliasBucketCount) return;
    // Asking for alias 0, -1 or 300 yields the same list, that of all channels in bucket 0.
    const int32_t bucket = alias >= 1 && alias <= 197 ? alias : 0;
    for (const AliasNode* n = m_aliasBuckets[bucket]; n; n = n->next) out.add(n->index);
}

// ---- Geometry and content

void TsRegionData::getRegion(int32_t out[6]) {
    out[0] = m_x0;
    out[1] = m_y0;
    out[2] = m_x1;
    out[3] = m_y1;
    out[4] = m_width;
    out[5] = m_height;
}

void TsRegionData::setRegion(const RegionRect& rect) {
    m_x0 = rect.x0;
    m_y0 = rect.y0;
    m_x1 = rect.x1;
    m_y1 = rect.y1;
    m_width = rect.x1 - rect.x0;
    m_height = rect.y1 - rect.y0;
}

void TsRegionData::clear() {
    const int64_t pixels = int64_t(m_width) * m_height;
    for (RegionChannel& c : m_channels) {
        if (!c.storage) continue;
        // setRegion may have enlarged the rectangle without new storage, so the capacity caps the
        // count. External storage is cleared as well.
        initChunks(c, int32_t(pixels < c.storage->capacity() ? pixels : c.storage->capacity()));
    }
    resetFragments();
}

// ---- Queries

bool TsRegionData::getChannelInfo(int32_t index, ChannelInfo* info) {
    const RegionChannel* c = channel(index);
    if (!c || !info) return false;
    info->dataType = c->type;
    info->name = c->name.c_str();
    info->channelId = c->alias;
    return true;
}

int32_t TsRegionData::getChannelFlags(int32_t index) {
    const RegionChannel* c = channel(index);
    return c ? c->flags : 0;
}

int32_t TsRegionData::findChannelByAlias(int32_t alias) {
    // Searching from the end makes the channel added last win when aliases repeat.
    for (int32_t i = m_channels.count() - 1; i >= 0; --i)
        if (m_channels[i].alias == alias) return i;
    return -1;
}

int32_t TsRegionData::findChannelByName(const char* name) {
    if (!name) return -1;
    // Both sides are lowered, so the match ignores case; among equal names the highest index wins.
    const CharString wanted = CharString(name).toLower();
    for (int32_t i = m_channels.count() - 1; i >= 0; --i)
        if (m_channels[i].name.toLower() == wanted) return i;
    return -1;
}

bool TsRegionData::hasUnmarkedChannel153() {
    const int32_t i = findChannelByAlias(kAliasUnmarked153);
    // With several channels of this alias, the flags of the highest-numbered one alone decide.
    return i >= 0 && (m_channels[i].flags & (0x100 | 0x200)) == 0;
}

}  // namespace TsUtils
