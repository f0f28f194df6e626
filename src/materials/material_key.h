// Names of converted plugins and the keys they are cached under.
//
// The renderer has one interning pool class: the property registry's StringTable, whose
// handles are InternedString. The material code calls it StringPool.
#pragma once

#include <cstdint>
#include <utility>

#include "sdkutils/base/hash_containers.h"
#include "src/properties/string_table.h"

namespace nebx {

using StringPool = StringTable;

// A converted plugin is cached per scene and per source within the scene.
struct MaterialKey {
    InternedString name;
    int32_t sceneId = -1;
    int32_t sourceId = -1;

    static constexpr size_t kPackedSize = 21;
    // The key as its 21 packed bytes: pool pointer, index, flag byte, sceneId, sourceId.
    void pack(uint8_t out[kPackedSize]) const;
    // lookup3 of the packed bytes.
    uint32_t hash() const;

    friend bool operator==(const MaterialKey& a, const MaterialKey& b) {
        return a.name == b.name && a.sceneId == b.sceneId && a.sourceId == b.sourceId;
    }
};

// Key policy of the utility hash containers for MaterialKey: slots hold a counted copy of
// the key (one more reference on its name) and its hash.
struct MaterialKeyPolicy {
    using Arg = const MaterialKey&;
    using View = const MaterialKey&;
    template <class V>
    struct Slot {
        MaterialKey key;
        V value{};
        uint32_t hash = 0;
        uint8_t state = 1;  // 1 empty, 0 occupied
    };
    static constexpr bool kOwnsKeys = true;

    static uint32_t hash(const MaterialKey& key) { return key.hash(); }
    template <class S>
    static bool empty(const S& slot) {
        return slot.state != 0;
    }
    template <class S>
    static uint32_t storedHash(const S& slot) {
        return slot.hash;
    }
    template <class S>
    static bool matches(const S& slot, const MaterialKey& key, uint32_t hash) {
        return slot.hash == hash && slot.key == key;
    }
    template <class S>
    static void store(S& slot, const MaterialKey& key, uint32_t hash) {
        slot.key = key;
        slot.hash = hash;
        slot.state = 0;
    }
    template <class S>
    static void drop(S& slot) {
        slot.key = MaterialKey();
        slot.state = 1;
    }
    template <class S>
    static void move(S& to, S& from) {
        to.key = std::move(from.key);
        to.hash = from.hash;
        to.state = 0;
        from.state = 1;
    }
    template <class S>
    static View view(const S& slot) {
        return slot.key;
    }
};

template <class V>
using MaterialKeyMap = TsUtils::HashMap<MaterialKeyPolicy, V>;

}  // namespace nebx
