// What instances read of a material (GeometryInfo), the mapping channels a material uses
// (ChannelSet) and the ids of named channels (ChannelNameRegistry, the material manager's,
// which meshes reach through the scene's channelNameId).
#pragma once

#include <cstdint>
#include <mutex>

#include "sdkutils/base/hash_containers.h"

namespace nebx {

inline constexpr int kMaxChannels = 8;

// A mapping channel: kind 0 a channel number, kind 1 a named channel (the value is the
// name's registry id). Lists are kept sorted by kind, then by value as a signed integer.
struct ChannelEntry {
    uint8_t kind = 0;
    int32_t value = 0;
    friend bool operator==(const ChannelEntry& a, const ChannelEntry& b) {
        return a.kind == b.kind && a.value == b.value;
    }
};
inline bool channelLess(const ChannelEntry& a, const ChannelEntry& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.value < b.value;
}

// Geometry flag bits.
// Opacity: what the any-hit kernels read (an opacity map, a refraction that affects shadows),
// which keeps its instances from being opaque to rays.
inline constexpr uint32_t kGeometryOpacity = 0x10000;
inline constexpr uint32_t kGeometryRenderStats = 0x20000;
inline constexpr uint32_t kGeometryRefraction = 0x40000;
inline constexpr uint32_t kGeometryMulti = 0x1000000;
// The bits that pass from child materials to their parents.
inline constexpr uint32_t kGeometryInherited = 0x7F070000;

struct GeometryInfo {
    uint32_t flags = 0;
    uint32_t instanceMask = 0x7F;
    int32_t channelCount = 0;
    ChannelEntry channels[kMaxChannels];

    void reset() { *this = GeometryInfo(); }
    // Flags, instance mask, channel count and every channel entry equal.
    bool sameAs(const GeometryInfo& other) const;
    // Takes the child's inherited flags (and mask when mergeMask) and the sorted union of
    // both channel lists, at most eight entries.
    void merge(const GeometryInfo& child, bool mergeMask);
    // Enters one channel in sorted place; present entries are skipped, and a full list
    // drops whatever lands ninth.
    void insertChannel(const ChannelEntry& entry);
};

// Ids of channel names: dense, in order of first use, shared by all scenes, never reused.
// Mesh loading resolves names on background threads, hence the lock.
class ChannelNameRegistry {
public:
    ChannelNameRegistry() : m_ids(10, 0.8f, 0.25f) {}
    ChannelNameRegistry(const ChannelNameRegistry&) = delete;
    ChannelNameRegistry& operator=(const ChannelNameRegistry&) = delete;

    // -1 for a null or empty name.
    int32_t getId(const char* name);

private:
    std::mutex m_lock;
    TsUtils::StringHashMap<int32_t> m_ids;
    int32_t m_nextId = 0;
};

// The mapping channels one material's texture slots use; slots refer to entry positions.
struct ChannelSet {
    ChannelNameRegistry* registry = nullptr;
    int32_t count = 0;
    ChannelEntry entries[kMaxChannels];

    // The position of {0, channel}, appended when new; -1 for channel -1, for the excluded
    // (default) channel and for a full set.
    int32_t addNumber(int32_t channel, int32_t excluded);
    // The same for {1, id of name}; -1 when the name has no id.
    int32_t addName(const char* name);

private:
    int32_t add(const ChannelEntry& entry);
};

}  // namespace nebx
