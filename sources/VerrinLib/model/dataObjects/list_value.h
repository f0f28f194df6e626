// The value of a list property: a growable array of items of one type in a list store that
// list values share, copied only when a sharing list is about to be written. Copying a group
// value therefore copies its lists cheaply, and the first write to an item detaches that list.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

class TypeDefinition;
class ListBackingStore;

class VERRIN_API ListValue {
public:
    explicit ListValue(const SharedPtr<TypeDefinition>& itemType);
    ListValue(const ListValue& o) noexcept = default;
    ListValue& operator=(const ListValue& o) noexcept = default;
    ~ListValue();

    int64_t getSize() const noexcept;
    int64_t getCapacity() const noexcept;
    uint64_t getDataStride() const noexcept;
    const void* getData() const noexcept;
    // No range check: the index lies in 0 .. size - 1.
    const void* getItemData(int64_t index) const noexcept;
    void* getMutableData();
    void* getMutableItemData(int64_t index);

    // A copy of value (a default item when null) before index, 0 .. size.
    void insertItem(int64_t index, const void* value);
    void removeItem(int64_t index);
    // New items are copies of fill, or default items when it is null.
    void resize(int64_t newSize, const void* fill);
    void reserve(int64_t capacity);
    bool areValuesEqual(const ListValue& other) const;

    const SharedPtr<ListBackingStore>& getBackingStore() const noexcept { return m_store; }

private:
    VERRIN_PRIVATE ListBackingStore& getMutableListData();
    VERRIN_PRIVATE void switchTo(uint64_t size, uint64_t capacity, const void* fill);

    SharedPtr<ListBackingStore> m_store;
};

}  // namespace Verrin::DataObjects
