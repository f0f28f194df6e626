// Mesh sets: the named mapping channels of a mesh (two name lists; a name of the second may
// also name up to three components) and names keyed by an integer id. They travel in voxel
// channel 8; this file owns that payload's layout, reader and writer.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

// Set kinds: 0 and 1 the two name lists (mapping channels, kind 1 numbered after kind 0),
// 2 names by id, 3 component aliases of kind-1 names (lookup only).
enum MeshSetKind : int32_t { kMeshSetNames0 = 0, kMeshSetNames1 = 1, kMeshSetIds = 2, kMeshSetAliases = 3 };

struct MeshSetRef {
    int32_t kind = -1;
    int32_t index = -1;
    int32_t component = -1;  // -1 for a whole set, 0 to 2 for an alias
};

// The longest name a payload stores; longer ones are cut.
inline constexpr int32_t kMaxMeshSetName = 1024;

class MeshSetsData {
public:
    virtual ~MeshSetsData();
    virtual int32_t getNumSets(int32_t kind) const = 0;
    virtual void setNumSets(int32_t kind, int32_t count) = 0;
    // Null when there is no such set or it has no name.
    virtual const char* getSetName(int32_t kind, int32_t index) const = 0;
    virtual void setSetName(int32_t kind, int32_t index, const char* name) = 0;
    virtual int32_t findSetIndexAnyKind(const char* name) const = 0;
    virtual int32_t findSetIndex(int32_t kind, const char* name) const = 0;
    virtual bool findSetAnyKind(const char* name, MeshSetRef& out) const = 0;
    virtual bool findSet(int32_t kind, const char* name, MeshSetRef& out) const = 0;

    // Fills the sets from a channel-8 payload of size bytes; reads never pass its end. A
    // payload that ends early, or a name longer than the limit, is an error: what was read
    // before it stays.
    ErrorCode readFromBuffer(const void* data, int64_t size);
    // With a null buffer, size receives the payload's byte count; with a buffer of that size,
    // the payload is written into it.
    void writeToBuffer(void* buffer, int64_t& size) const;
};

class DefaultMeshSetsData final : public MeshSetsData {
public:
    DefaultMeshSetsData() = default;
    ~DefaultMeshSetsData() override;

    int32_t getNumSets(int32_t kind) const override;
    void setNumSets(int32_t kind, int32_t count) override;
    const char* getSetName(int32_t kind, int32_t index) const override;
    void setSetName(int32_t kind, int32_t index, const char* name) override;
    int32_t findSetIndexAnyKind(const char* name) const override;
    int32_t findSetIndex(int32_t kind, const char* name) const override;
    bool findSetAnyKind(const char* name, MeshSetRef& out) const override;
    bool findSet(int32_t kind, const char* name, MeshSetRef& out) const override;

    // Appends count kind-0 names "uvmap1" ... "uvmapN".
    void setDefaultSetNames(int32_t count);
    void addIdName(int32_t id, const char* name);
    // Back to the empty collection.
    void clear();
    // The id-to-name table (kind 2).
    const IntHashMap<CharString>& idNames() const { return m_idNames; }

private:
    struct AliasRef {
        int32_t index = 0;
        int32_t component = 0;
    };
    void registerAliases(const char* name, int32_t index);

    IntHashMap<CharString> m_idNames{10, 0.8f, 0.25f};
    Table<CharString> m_names0{100};
    Table<CharString> m_names1{100};
    Table<CharString> m_aliasNames{100};
    StringHashMap<int32_t> m_index0{10, 0.8f, 0.25f};
    StringHashMap<int32_t> m_index1{10, 0.8f, 0.25f};
    StringHashMap<AliasRef> m_aliases{10, 0.8f, 0.25f};
};

}  // namespace TsUtils
