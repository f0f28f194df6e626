// Where every value of the data-object system lives. A ValueStorage pairs a type definition with
// the bytes of one value; the bytes belong to a reference-counted backing store that storages
// share freely and copy only when one of them is about to be written. A storage is observable:
// its observers learn after each change what changed and what the value was before.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/serializer_declarations.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
class CallbackLifetime;
}  // namespace Verrin

namespace Verrin::DataObjects {

class TypeDefinition;
class PropertyDefinition;
class ListPropertyDefinition;
class GroupTypeDefinition;

// The bytes of values of one type. Stores never change their type, data or size; counted in
// the process-wide statistics while they hold data.
class VERRIN_API BackingStore : public Polymorphic {
public:
    ~BackingStore() override;

    const SharedPtr<TypeDefinition>& getType() const noexcept { return m_type; }
    const void* getData() const noexcept { return m_data; }
    void* getData() noexcept { return m_data; }
    uint64_t getByteSize() const noexcept { return m_byteSize; }

    // Of the stores that hold data; read without locking.
    static uint64_t getTotalBytes() noexcept;
    static uint64_t getTotalCount() noexcept;

protected:
    explicit BackingStore(SharedPtr<TypeDefinition> type) noexcept;

    static void includeStore(const void* data, uint64_t bytes) noexcept;
    static void excludeStore(const void* data, uint64_t bytes) noexcept;

    SharedPtr<TypeDefinition> m_type;
    void* m_data = nullptr;
    uint64_t m_byteSize = 0;
};

// Exactly one value: a copy of source, or the type's default when it is null.
class VERRIN_API SimpleBackingStore final : public BackingStore {
public:
    SimpleBackingStore(const SharedPtr<TypeDefinition>& type, const void* source);
    ~SimpleBackingStore() override;
};

// An array of items of which the first size are constructed. The in-place edits never
// reallocate: growing is the list's business.
class VERRIN_API ListBackingStore final : public BackingStore {
public:
    explicit ListBackingStore(const SharedPtr<TypeDefinition>& type) noexcept;
    // Room for capacity items (capacity >= size): the first min(size, sourceCount) are copies of
    // the sources (defaults when null), the rest up to size copies of fill (defaults when null).
    ListBackingStore(const SharedPtr<TypeDefinition>& type, uint64_t size, uint64_t capacity,
                     const void* sources, uint64_t sourceCount, const void* fill);
    ~ListBackingStore() override;

    uint64_t getSize() const noexcept { return m_size; }
    uint64_t getCapacity() const noexcept { return m_capacity; }

    void insertInplace(uint64_t index, const void* value);
    void removeInplace(uint64_t index);
    void resizeInplace(uint64_t newSize, const void* fill);

private:
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

class VERRIN_API Observable {
public:
    using ObjectObserver = Function<void(const Observable& previous, const Observable& changed)>;
    using PropertyObserver = Function<void(const SharedPtr<PropertyDefinition>& property,
                                           const Observable& previous, const Observable& changed)>;

    Observable() noexcept;
    // Copies never take the observers.
    Observable(const Observable&) noexcept;
    // A move takes the observers along: they refer to no address of the observable.
    Observable(Observable&& o) noexcept;
    Observable& operator=(const Observable&) noexcept;
    ~Observable();

    bool hasObservers() const noexcept;
    // Observers are called in the order they were installed. Releasing the handle without
    // resetting it keeps the observer for the observable's life.
    CallbackLifetime installObserver(PropertyObserver observer);
    CallbackLifetime installObserver(ObjectObserver observer);
    // An observer may remove observers of this observable, itself included, while it runs:
    // the walk finds its place again by identifier after each call.
    void observeObject(const Observable& previous) const;
    // Observers are handed the property's own shared reference; a list item's change is
    // reported as a change of its list.
    void observeProperty(const PropertyDefinition& property, const Observable& previous) const;

    class InternalData;

protected:
    // Drops every observer; outstanding handles then do nothing.
    void dropObservers() noexcept;

private:
    SharedPtr<InternalData> m_internal;
};

namespace Detail {
// Tests: the first identifier of every new observer table (0 seeds from the record's address).
VERRIN_API void overrideObserverSeedForTests(int64_t seed) noexcept;
}  // namespace Detail

class VERRIN_API ValueStorage : public Observable {
public:
    static constexpr int64_t kNoValue = INT64_MIN;

    ValueStorage() noexcept;
    // A private copy of source (the type's default when null); a null type gives an empty
    // storage.
    explicit ValueStorage(const SharedPtr<TypeDefinition>& type, const void* source = nullptr);
    // A view of the value at data inside store; nothing is copied.
    ValueStorage(const SharedPtr<TypeDefinition>& type, const SharedPtr<BackingStore>& store,
                 const void* data);
    // Shares the other's bytes, not its observers.
    ValueStorage(const ValueStorage& o) noexcept;
    // Takes the observers along, so that storages keep them when a container moves them.
    ValueStorage(ValueStorage&& o) noexcept;
    // Also for temporaries: assignment reports the change.
    ValueStorage& operator=(const ValueStorage& o);
    ~ValueStorage();

    // Takes the other's bytes (shared); a typed storage keeps its type and refuses a source
    // that cannot be cast to it.
    void assign(const ValueStorage& other, bool observe);
    const void* getData() const noexcept;
    // Copies the value first unless this storage is the sole user of a store it covers.
    void* getMutableData();
    // Re-types the storage and drops its observers, without notification.
    void reset(const SharedPtr<TypeDefinition>& type, const void* source);
    // A new private value of the current type; the observers stay.
    void resetData(const void* source, bool observe);

    const SharedPtr<TypeDefinition>& getType() const noexcept { return m_type; }
    const SharedPtr<BackingStore>& getBackingStore() const noexcept { return m_store; }
    int64_t getOffset() const noexcept { return m_offset; }
    uint64_t getSize() const noexcept { return m_size; }

private:
    VERRIN_PRIVATE void observeSelf(const ValueStorage& previous);
    VERRIN_PRIVATE bool holdsValue() const noexcept;

    SharedPtr<TypeDefinition> m_type;
    SharedPtr<BackingStore> m_store;
    int64_t m_offset = kNoValue;
    uint64_t m_size = 0;
};

// Addresses a storage's value, or one item of a list property inside the storage's group value.
// Writing an item detaches the group value first and then the list's items.
class VERRIN_API ValueStorageProxy {
public:
    explicit ValueStorageProxy(const ValueStorage& storage) noexcept;
    ValueStorageProxy(const ValueStorage& storage, SharedPtr<ListPropertyDefinition> listProperty,
                      int64_t itemIndex) noexcept;
    ValueStorageProxy(const ValueStorageProxy&) noexcept;
    ValueStorageProxy& operator=(const ValueStorageProxy&) noexcept;
    ~ValueStorageProxy();

    const void* getData() const noexcept;
    void* getMutableData();
    // With a list property, the list's own store.
    SharedPtr<BackingStore> getBackingStore() const;
    // Throw for a list item, which has no storage of its own.
    const ValueStorage& getStorage() const;
    ValueStorage& getMutableStorage();

    const SharedPtr<ListPropertyDefinition>& getListProperty() const noexcept { return m_listProperty; }
    int64_t getItemIndex() const noexcept { return m_itemIndex; }

private:
    // Not owned. Made from a const storage as readers hold one; the mutable accessors are for
    // callers that own the storage.
    ValueStorage* m_storage;
    SharedPtr<ListPropertyDefinition> m_listProperty;
    int64_t m_itemIndex = 0;
};

template <class T>
class StorageSnapshot;

// The state of a storage before a change, kept only when someone observes it.
template <>
class VERRIN_API StorageSnapshot<ValueStorage> {
public:
    explicit StorageSnapshot(const ValueStorage& observed)
        : m_observed(&observed), m_previous(observed.hasObservers() ? observed : ValueStorage()) {}

    const ValueStorage& getPrevious() const noexcept { return m_previous; }
    // Whether the observed value now differs from the one kept.
    bool needsObserving() const;

private:
    const ValueStorage* m_observed;
    ValueStorage m_previous;
};

// How a group value names its type in a stream: through the type-reference decorators when the
// stream has them; without them the reader is expected to know the type already.
class VERRIN_API GroupStorage {
public:
    GroupStorage() = delete;

    static void serializeGroupTypeId(ISerializer& s, const SharedPtr<GroupTypeDefinition>& type);
    // A null result is a stored null type.
    static SharedPtr<GroupTypeDefinition> deserializeGroupTypeId(
        IDeserializer& d, const SharedPtr<GroupTypeDefinition>& expected);
};

}  // namespace Verrin::DataObjects
