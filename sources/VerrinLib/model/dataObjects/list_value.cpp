/*
 * Keeps copy-on-write lists over a shared store. Reads go straight to the store, while a writer
 * first makes this list its only holder: getMutableListData copies a shared store at its old
 * capacity, and insertItem, resize and reserve pick a capacity and call switchTo themselves. Once
 * the store is unshared and has room, the change is made in place. Copying a ListValue merely adds
 * a holder, which the use count tests detect.
 */
#include "sources/VerrinLib/model/dataObjects/list_value.h"

#include <algorithm>

#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"

namespace Verrin::DataObjects {

namespace {

// Half again, so that a run of insertions copies each item a constant number of times.
uint64_t grown(uint64_t capacity, uint64_t needed) { return std::max(needed, capacity + capacity / 2); }

}  // namespace

// An empty list has a store too, and the declared copy operations suppress moves, so m_store is
// used throughout without a null check.
ListValue::ListValue(const SharedPtr<TypeDefinition>& itemType)
    : m_store(makeSharedPtr<ListBackingStore>(itemType)) {}

ListValue::~ListValue() = default;

int64_t ListValue::getSize() const noexcept { return static_cast<int64_t>(m_store->getSize()); }
int64_t ListValue::getCapacity() const noexcept { return static_cast<int64_t>(m_store->getCapacity()); }
uint64_t ListValue::getDataStride() const noexcept { return m_store->getType()->getStride(); }
const void* ListValue::getData() const noexcept { return m_store->getData(); }

const void* ListValue::getItemData(int64_t index) const noexcept {
    return static_cast<const unsigned char*>(m_store->getData()) +
           static_cast<uint64_t>(index) * getDataStride();
}

void* ListValue::getMutableData() { return getMutableListData().getData(); }

// The pointer belongs to the current store: fetch it again after an insertion, resize or reserve,
// which may replace that store.
void* ListValue::getMutableItemData(int64_t index) {
    return static_cast<unsigned char*>(getMutableListData().getData()) +
           static_cast<uint64_t>(index) * getDataStride();
}

// A new store of the given size and capacity holding copies of the current items; the list
// keeps its old store when the copy fails.
void ListValue::switchTo(uint64_t size, uint64_t capacity, const void* fill) {
    m_store = makeSharedPtr<ListBackingStore>(m_store->getType(), size, capacity, m_store->getData(),
                                              m_store->getSize(), fill);
}

ListBackingStore& ListValue::getMutableListData() {
    if (m_store.useCount() > 1) switchTo(m_store->getSize(), m_store->getCapacity(), nullptr);
    return *m_store;
}

void ListValue::insertItem(int64_t index, const void* value) {
    const uint64_t needed = m_store->getSize() + 1;
    // A shared store is replaced by a grown one even when it had room.
    if (m_store.useCount() > 1 || needed > m_store->getCapacity())
        switchTo(m_store->getSize(), grown(m_store->getCapacity(), needed), nullptr);
    // By now the store has one holder and a free place.
    m_store->insertInplace(static_cast<uint64_t>(index), value);
}

void ListValue::removeItem(int64_t index) {
    getMutableListData().removeInplace(static_cast<uint64_t>(index));
}

void ListValue::resize(int64_t newSize, const void* fill) {
    const uint64_t size = static_cast<uint64_t>(newSize);
    if (size == m_store->getSize()) return;
    const uint64_t capacity = m_store->getCapacity();
    // Growing from capacity 2 to 5 items gives max(5, 3) = 5. Shrinking to 3 keeps the capacity,
    // but shrinking to 0 asks for 0, which differs from the old capacity and so replaces the store
    // and drops its array.
    const uint64_t target = capacity < size ? grown(capacity, size) : size == 0 ? 0 : capacity;
    if (m_store.useCount() == 1 && target == capacity) {
        m_store->resizeInplace(size, fill);
        return;
    }
    switchTo(size, target, fill);
}

void ListValue::reserve(int64_t capacity) {
    const uint64_t wanted = static_cast<uint64_t>(capacity);
    // Nothing is written, so a store with enough room stays shared. Otherwise the capacity is
    // exactly the one asked for, without the half-again margin.
    if (m_store->getCapacity() >= wanted) return;
    switchTo(m_store->getSize(), wanted, nullptr);
}

bool ListValue::areValuesEqual(const ListValue& other) const {
    if (m_store == other.m_store) return true;
    if (m_store->getType() != other.m_store->getType() || m_store->getSize() != other.m_store->getSize())
        return false;
    // An empty list may have no array, so the type is not handed its data pointer.
    if (m_store->getSize() == 0) return true;
    return m_store->getType()->areValuesEqual(m_store->getData(), other.m_store->getData(),
                                              m_store->getSize());
}

}  // namespace Verrin::DataObjects
