/*
 * Each added object is walked recursively into address ranges: its value buffer, its list buffers
 * and the storage of objects nested in them. The accumulator keeps the ranges as a sorted table of
 * depth changes, so a buffer reached twice is covered once but totalled twice. The statistics
 * methods sweep that table on demand and reuse the result until another range is added. The
 * property builder at the end is independent of this and only picks the definition class for a
 * property kind.
 */
#include "sources/VerrinLib/model/dataObjects/data_object_utils.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

using DataObjects::GroupLayout;
using DataObjects::GroupTypeDefinition;
using DataObjects::ListPropertyDefinition;
using DataObjects::ListValue;
using DataObjects::PropertyDefinition;
using DataObjects::PropertyKind;
using DataObjects::TypeDefinition;
using DataObjects::TypeKind;
using DataObjects::ValueStorage;

// ---- Memory statistics

class DataObjectMemoryStats::RangeAccumulator {
public:
    // The change of overlap depth at one address: ranges that begin there minus ranges that end
    // there.
    struct Entry {
        uintptr_t address;
        int32_t count;
    };

    // Records the half-open range from begin to begin + bytes. An object added twice raises the
    // depth of its range to 2 instead of being recognised as a duplicate.
    void add(const void* begin, uint64_t bytes) {
        const auto start = reinterpret_cast<uintptr_t>(begin);
        bump(start, 1);
        bump(start + bytes, -1);
        m_valid = false;
    }

    // Covered and total bytes, in one pass over the sorted entries.
    std::pair<int64_t, int64_t> sweep() {
        // For ranges 100 to 200 and 150 to 250, the gaps are 50 bytes at depth 1, 50 at depth 2
        // and 50 at depth 1, so covered is 150 and total is 200.
        if (!m_valid) {
            int64_t covered = 0, total = 0, depth = 0;
            uintptr_t previous = 0;
            for (const Entry& e : m_entries) {
                // The depth still describes the gap before this entry, so it must be used before
                // the entry's count is applied. At the first entry it is 0, which keeps the
                // initial previous address out of the sums.
                if (depth > 0) {
                    covered += static_cast<int64_t>(e.address - previous);
                    total += static_cast<int64_t>(e.address - previous) * depth;
                }
                depth += e.count;
                previous = e.address;
            }
            m_result = {covered, total};
            m_valid = true;
        }
        return m_result;
    }

private:
    // Keeps the entries sorted with one per address, as the sweep requires. Where one range ends
    // and the next begins, the count returns to 0 and the entry stays, which changes no depth.
    void bump(uintptr_t address, int32_t by) {
        auto at = std::lower_bound(m_entries.begin(), m_entries.end(), address,
                                   [](const Entry& e, uintptr_t a) { return e.address < a; });
        if (at == m_entries.end() || at->address != address) at = m_entries.insert(at, Entry{address, 0});
        at->count += by;
    }

    std::vector<Entry> m_entries;
    std::pair<int64_t, int64_t> m_result{0, 0};
    // An empty table already has its result of zero bytes, so a new accumulator needs no sweep.
    bool m_valid = true;
};

namespace {

void addStorageRanges(DataObjectMemoryStats::RangeAccumulator& ranges, const ValueStorage& storage, bool own);

void addNested(DataObjectMemoryStats::RangeAccumulator& ranges, const SharedPtr<TypeDefinition>& type,
               const SharedPtr<DataObjects::BackingStore>& store, const void* value) {
    // A group's bytes lie inside its parent's value or list buffer, counted there already.
    if (type->getKind() == TypeKind::Group)
        addStorageRanges(ranges, ValueStorage(type, store, value), false);
    else
        addStorageRanges(ranges, *static_cast<const GenericDataObject*>(value), true);
}

// With own false the buffer itself is not added, but the walk goes on, because a group inside its
// parent may still hold lists and objects with storage elsewhere.
void addStorageRanges(DataObjectMemoryStats::RangeAccumulator& ranges, const ValueStorage& storage,
                      bool own) {
    const auto* data = static_cast<const unsigned char*>(storage.getData());
    if (!data) return;
    if (own && storage.getSize() != 0) ranges.add(data, storage.getSize());
    const SharedPtr<TypeDefinition>& type = storage.getType();
    if (type->getKind() != TypeKind::Group) return;
    const auto* group = static_cast<const GroupTypeDefinition*>(type.get());
    for (const SharedPtr<PropertyDefinition>& property :
         group->getLayout().getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
        // Such a property has no place in the value, so there is no address to compute.
        if (property->getValueOffset() == PropertyDefinition::kNoOffset) continue;
        const void* value = data + property->getValueOffset();
        // The view is only asked about the property's type, so the cast leads to no write.
        const GenericProperty view(property, const_cast<ValueStorage*>(&storage));
        const bool holdsObjects = view.isDataObject();
        if (property->getKind() == PropertyKind::List) {
            const auto& list = *static_cast<const ListValue*>(value);
            // Widening the item count first makes the multiplication a 64-bit one.
            const uint64_t bytes = static_cast<uint64_t>(list.getSize()) * list.getDataStride();
            if (bytes != 0) ranges.add(list.getData(), bytes);
            if (holdsObjects)
                for (int64_t i = 0; i < list.getSize(); ++i)
                    addNested(ranges, property->getType(), list.getBackingStore(), list.getItemData(i));
        } else if (holdsObjects) {
            // A value held inline lives in the same backing store as its parent, while list items
            // above use the store of their list.
            addNested(ranges, property->getType(), storage.getBackingStore(), value);
        }
    }
}

}  // namespace

// The header only declares the accumulator, so the constructor and destructor are defined here,
// where the type is complete.
DataObjectMemoryStats::DataObjectMemoryStats() : m_ranges(makeAutoPtr<RangeAccumulator>()) {}
DataObjectMemoryStats::~DataObjectMemoryStats() = default;

void DataObjectMemoryStats::addDataObject(const GenericDataObject& object) {
    addStorageRanges(*m_ranges, object, true);
}

// Although const, the first call after an addition writes the accumulator's cached result, so
// threads sharing one object need their own lock.
int64_t DataObjectMemoryStats::getMemoryUsage() const { return m_ranges->sweep().first; }

float DataObjectMemoryStats::getMemoryUtilization() const {
    const auto [covered, total] = m_ranges->sweep();
    // With nothing added the answer is 0 instead of a division by zero. With 200 total bytes over
    // 150 covered ones it is about 1.33.
    return covered > 0 ? static_cast<float>(total) / static_cast<float>(covered) : 0.0f;
}

int64_t DataObjectMemoryStats::getTotalMemoryUsage() noexcept {
    return static_cast<int64_t>(DataObjects::BackingStore::getTotalBytes());
}

void DataObjectMemoryStats::reset() { m_ranges = makeAutoPtr<RangeAccumulator>(); }

// ---- Run-time property definitions

namespace DataObjects {

IDataObjectBuilder::~IDataObjectBuilder() = default;

SharedPtr<PropertyDefinition> IDataObjectBuilder::createProperty(StringView name,
                                                                 const SharedPtr<TypeDefinition>& type,
                                                                 PropertyKind kind) {
    switch (kind) {
        case PropertyKind::Simple:
            return makeSharedPtr<SimplePropertyDefinition>(String(name), type);
        case PropertyKind::List:
            return makeSharedPtr<ListPropertyDefinition>(String(name), type);
    }
    // Reached when the value matches none of the cases, as an integer cast to the enumeration can.
    Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/DataObjectUtils", 33);
}

}  // namespace DataObjects

}  // namespace Verrin
