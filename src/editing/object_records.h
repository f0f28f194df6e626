// The application's per-object records: one per scene object index, holding the material the
// object shows, the material an assignment with children gave its subtree and what the user
// changed about it. The editing commands write them; the scene-changes writer reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/materials/material_index.h"

namespace nebx {

struct ObjectRecord {
    // Flags.
    static constexpr uint32_t kRegistered = 0x1;
    static constexpr uint32_t kVisible = 0x2;
    static constexpr uint32_t kTransformChanged = 0x4;
    static constexpr uint32_t kVisibilityChanged = 0x8;
    static constexpr uint32_t kMaterialChanged = 0x10;
    static constexpr uint32_t kPivotChanged = 0x20;

    // Material manager indices, kNoMaterial none: every negative index is a BRDF material.
    int32_t directMaterial = kNoMaterial;
    int32_t second = 0;
    int32_t subtreeMaterial = kNoMaterial;
    uint32_t flags = 0;
};

class ObjectRecordTable {
public:
    // step 0: the capacity doubles as it grows.
    explicit ObjectRecordTable(int32_t capacity = 0, int32_t step = 0);

    // Makes id a valid index: past the capacity it grows to the next multiple of the step (or
    // by doubling, or to exactly id + 1 from nothing); new records are zero. A negative id
    // changes nothing.
    void cover(int32_t id);
    // Null outside the table.
    ObjectRecord* find(int32_t id) { return id >= 0 && id < m_count ? &m_records[size_t(id)] : nullptr; }
    const ObjectRecord* find(int32_t id) const {
        return id >= 0 && id < m_count ? &m_records[size_t(id)] : nullptr;
    }
    ObjectRecord& operator[](int32_t id) {
        cover(id);
        return m_records[size_t(id)];
    }
    // Sets bits on each listed object that has a record.
    void mark(const int32_t* ids, int32_t count, uint32_t bits);
    void clear() { m_count = 0, m_records.assign(m_records.size(), ObjectRecord{}); }

    int32_t count() const { return m_count; }
    int32_t capacity() const { return int32_t(m_records.size()); }

private:
    std::vector<ObjectRecord> m_records;
    int32_t m_count = 0;
    int32_t m_step;
};

}  // namespace nebx
