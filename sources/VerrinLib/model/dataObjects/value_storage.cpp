/*
 * Implements values as typed views onto reference-counted blocks of bytes, together with the
 * reporting of changes to them. Copying a storage shares its block; asking for writable data first
 * moves the value into a private block unless the storage is the sole user of a block it covers
 * entirely. Assigning or resetting keeps the old state in a local copy, switches to the new block
 * and then compares the two, calling property observers before object observers. Proxies follow
 * the same path for a single list item, detaching the outer group before the list. Types do the
 * constructing, copying, comparing and destroying, so the code here handles raw addresses and
 * offsets.
 */
#include "sources/VerrinLib/model/dataObjects/value_storage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/utility/variant.h"

namespace Verrin::DataObjects {

namespace {

// Two independent atomics: a reader may see the count of a new store before its bytes, so the pair
// is a statistic and not a consistent snapshot.
struct StoreStatistics {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> bytes{0};
};

StoreStatistics& statistics() {
    // Never destroyed: stores held by statics may go after it otherwise.
    static StoreStatistics* s_statistics = new StoreStatistics;
    return *s_statistics;
}

void* item(void* data, uint64_t index, uint64_t stride) noexcept {
    return static_cast<unsigned char*>(data) + index * stride;
}

// Zero means no override, so zero itself cannot be forced as a first identifier.
std::atomic<int64_t> g_observerSeedOverride{0};

}  // namespace

// ---- Stores

BackingStore::BackingStore(SharedPtr<TypeDefinition> type) noexcept : m_type(std::move(type)) {}
BackingStore::~BackingStore() = default;

uint64_t BackingStore::getTotalBytes() noexcept { return statistics().bytes.load(std::memory_order_relaxed); }
uint64_t BackingStore::getTotalCount() noexcept { return statistics().count.load(std::memory_order_relaxed); }

void BackingStore::includeStore(const void* data, uint64_t bytes) noexcept {
    // A list store made from a type alone has no data. It is skipped here and again in
    // excludeStore, which keeps the totals balanced as long as both get the same pointer and size.
    if (!data) return;
    statistics().count.fetch_add(1, std::memory_order_relaxed);
    statistics().bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void BackingStore::excludeStore(const void* data, uint64_t bytes) noexcept {
    if (!data) return;
    statistics().count.fetch_sub(1, std::memory_order_relaxed);
    statistics().bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

SimpleBackingStore::SimpleBackingStore(const SharedPtr<TypeDefinition>& type, const void* source)
    : BackingStore(type) {
    // If allocating or copying throws, the destructor of this class does not run, so counting has
    // to wait until the value exists.
    m_data = type->allocValue(source);
    m_byteSize = type->getSize();
    includeStore(m_data, m_byteSize);
}

SimpleBackingStore::~SimpleBackingStore() {
    excludeStore(m_data, m_byteSize);
    // The type is held by the base class, which is destroyed after this body, so it is still there
    // to dispose of the value.
    m_type->disposeValue(m_data);
}

ListBackingStore::ListBackingStore(const SharedPtr<TypeDefinition>& type) noexcept : BackingStore(type) {}

ListBackingStore::ListBackingStore(const SharedPtr<TypeDefinition>& type, uint64_t size, uint64_t capacity,
                                   const void* sources, uint64_t sourceCount, const void* fill)
    : BackingStore(type), m_size(size), m_capacity(capacity) {
    // With size 5, sourceCount 3 and capacity 8, items 0 to 2 are made by allocValues, items 3 and
    // 4 by the loop below, and slots 5 to 7 stay raw memory.
    const uint64_t copied = std::min(size, sourceCount);
    m_data = type->allocValues(copied, sources, nullOptional, capacity);
    const uint64_t stride = type->getStride();
    // Counts the items constructed so far. A throwing constructor gets no destructor call, so the
    // handler needs this number to destroy exactly those items and free the block.
    uint64_t built = copied;
    try {
        for (; built < size; ++built) {
            if (fill)
                type->constructCopyValue(item(m_data, built, stride), fill);
            else
                type->constructDefaultValue(item(m_data, built, stride));
        }
    } catch (...) {
        type->disposeValues(m_data, built);
        throw;
    }
    // Measured by capacity, not size: a stride of 16 with capacity 8 gives 128 bytes however many
    // items are in use. In-place edits therefore never touch the statistics.
    m_byteSize = stride * capacity;
    includeStore(m_data, m_byteSize);
}

ListBackingStore::~ListBackingStore() {
    excludeStore(m_data, m_byteSize);
    // Slots from m_size up to the capacity hold no objects, so passing the capacity here would
    // destroy raw memory.
    m_type->disposeValues(m_data, m_size);
}

// Needs index <= size and size < capacity. The value must not point at an item from index on,
// because those are moved before it is read.
void ListBackingStore::insertInplace(uint64_t index, const void* value) {
    const uint64_t stride = m_type->getStride();
    // Runs from the end so that the target slot is always raw. With size 3 and index 1, item 2
    // goes to slot 3, item 1 to slot 2, and slot 1 is left raw for the new value.
    for (uint64_t i = m_size; i > index; --i) {
        m_type->constructCopyValue(item(m_data, i, stride), item(m_data, i - 1, stride));
        m_type->destructValue(item(m_data, i - 1, stride));
    }
    if (value)
        m_type->constructCopyValue(item(m_data, index, stride), value);
    else
        m_type->constructDefaultValue(item(m_data, index, stride));
    ++m_size;
}

// Needs index < size. With size 4 and index 1, slots 1 and 2 are rebuilt from items 2 and 3, and
// the leftover item in slot 3 is destroyed.
void ListBackingStore::removeInplace(uint64_t index) {
    const uint64_t stride = m_type->getStride();
    for (uint64_t p = index; p + 1 < m_size; ++p) {
        m_type->destructValue(item(m_data, p, stride));
        m_type->constructCopyValue(item(m_data, p, stride), item(m_data, p + 1, stride));
    }
    --m_size;
    // After the decrement m_size is the index of the old last slot, which holds either an item
    // already copied down or the removed item itself.
    m_type->destructValue(item(m_data, m_size, stride));
}

// Needs newSize <= capacity, since nothing here reallocates. An equal size changes nothing.
void ListBackingStore::resizeInplace(uint64_t newSize, const void* fill) {
    const uint64_t stride = m_type->getStride();
    if (newSize < m_size) {
        m_type->destructValues(item(m_data, newSize, stride), m_size - newSize);
    } else if (newSize > m_size) {
        if (fill) {
            for (uint64_t i = m_size; i < newSize; ++i) {
                m_type->constructCopyValue(item(m_data, i, stride), fill);
                // Raised after each copy, so if a later copy throws the destructor still disposes
                // of the items built until then.
                m_size = i + 1;
            }
        } else {
            m_type->constructDefaultValues(item(m_data, m_size, stride), newSize - m_size);
        }
    }
    m_size = newSize;
}

// ---- Observers

using ObserverEntry = Variant<Observable::ObjectObserver, Observable::PropertyObserver>;

class Observable::InternalData : public Object {
public:
    // Identifiers are 64-bit and start below 2^30, so "largest + 1" never overflows and the
    // table's order stays the installation order.
    FlatMap<int64_t, ObserverEntry> table;

    int64_t nextIdentifier() const {
        // The table is sorted by identifier, so its last entry has the largest: after 7 and 9
        // comes 10. A table that has become empty starts from the seed again.
        if (!table.empty()) return (*(table.begin() + (table.size() - 1))).first + 1;
        const int64_t seed = g_observerSeedOverride.load(std::memory_order_relaxed);
        if (seed != 0) return seed;
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(this) & 0x3FFFFFFF);
    }
};

namespace Detail {
void overrideObserverSeedForTests(int64_t seed) noexcept {
    g_observerSeedOverride.store(seed, std::memory_order_relaxed);
}
}  // namespace Detail

namespace {

template <class Observer, class Call>
void walkObservers(const SharedPtr<Observable::InternalData>& current, const Call& call) {
    // A strong reference keeps the table alive while observers run; after each call the next
    // entry is found again by identifier, so an observer may remove entries.
    SharedPtr<Observable::InternalData> data = current;
    if (!data) return;
    // The lowest possible value, so the first search lands on the first entry whatever the seed
    // was.
    int64_t next = INT64_MIN;
    for (;;) {
        // Having called observer 7, the search for 8 finds 9 even if 7 has erased itself and the
        // positions have shifted. An observer installed meanwhile is reached too if its identifier
        // is past the current one.
        const int32_t i = data->table.lowerBoundIndex(next);
        if (i >= data->table.size()) return;
        const auto& [identifier, entry] = *(std::as_const(data->table).begin() + i);
        // Read before the call, since identifier and entry refer into the table and may dangle
        // once an observer changes it.
        next = identifier + 1;
        if (entry.index() > ObserverEntry::kEmpty)
            Verrin::Detail::throwStopException(Verrin::Detail::kVariantSource,
                                               Verrin::Detail::kVariantBadTagLine);
        const Observer* observer = entry.template getIf<Observer>();
        // Both kinds of observer share one table and one numbering; the kind not asked for is
        // passed over.
        if (!observer) continue;
        // The callable is copied because an observer that removes itself would otherwise destroy
        // the function it is running in.
        const Observer copy = *observer;
        call(copy);
    }
}

}  // namespace

Observable::Observable() noexcept = default;
Observable::Observable(const Observable&) noexcept {}
Observable::Observable(Observable&& o) noexcept : m_internal(std::move(o.m_internal)) {}
// The target keeps its own observers, since they watch the object and not the value assigned to
// it.
Observable& Observable::operator=(const Observable&) noexcept { return *this; }
Observable::~Observable() = default;

bool Observable::hasObservers() const noexcept { return m_internal && !m_internal->table.empty(); }

template <class Observer>
static CallbackLifetime install(SharedPtr<Observable::InternalData>& internal, Observer observer) {
    if (!internal) internal = makeSharedPtr<Observable::InternalData>();
    const int64_t identifier = internal->nextIdentifier();
    internal->table.insert(identifier, ObserverEntry(std::move(observer)));
    // A weak reference lets the handle outlive the observable without keeping the table alive. It
    // names the table rather than the observable, so it still works after a move has carried the
    // table elsewhere.
    WeakPtr<Observable::InternalData> weak(internal);
    return CallbackLifetime(Function<void()>([weak, identifier] {
        if (SharedPtr<Observable::InternalData> data = weak.lock()) data->table.erase(identifier);
    }));
}

CallbackLifetime Observable::installObserver(PropertyObserver observer) {
    return install(m_internal, std::move(observer));
}

CallbackLifetime Observable::installObserver(ObjectObserver observer) {
    return install(m_internal, std::move(observer));
}

void Observable::observeObject(const Observable& previous) const {
    // If an observer drops or moves away the table, m_internal no longer matches and the remaining
    // observers are not called, although the walk still holds the old table. That hold also keeps
    // its address from being reused, so comparing raw pointers is enough.
    const InternalData* record = m_internal.get();
    walkObservers<ObjectObserver>(m_internal, [&](const ObjectObserver& observer) {
        if (m_internal.get() == record) observer(previous, *this);
    });
}

void Observable::observeProperty(const PropertyDefinition& property, const Observable& previous) const {
    // Leaves before any shared references to the property are taken, which keeps changes to
    // unobserved values cheap.
    if (!hasObservers()) return;
    SharedPtr<PropertyDefinition> reported = property.getParentProperty();
    // Requires the property to be owned by a shared pointer already.
    if (!reported) reported = property.sharedFromThis();
    const InternalData* record = m_internal.get();
    walkObservers<PropertyObserver>(m_internal, [&](const PropertyObserver& observer) {
        if (m_internal.get() == record) observer(reported, previous, *this);
    });
}

void Observable::dropObservers() noexcept { m_internal.reset(); }

// ---- Storages

ValueStorage::ValueStorage() noexcept = default;

ValueStorage::ValueStorage(const SharedPtr<TypeDefinition>& type, const void* source) {
    // Leaves m_offset at kNoValue, which is what marks the storage as holding nothing.
    if (!type) return;
    m_store = makeSharedPtr<SimpleBackingStore>(type, source);
    m_type = type;
    m_offset = 0;
    m_size = type->getSize();
}

ValueStorage::ValueStorage(const SharedPtr<TypeDefinition>& type, const SharedPtr<BackingStore>& store,
                           const void* data)
    : m_type(type), m_store(store), m_size(type ? type->getSize() : 0) {
    // Data 24 bytes past the start of the store gives offset 24. Without data the offset stays
    // kNoValue, so getData returns null although type, store and size are set.
    if (data && store && store->getData())
        m_offset =
            static_cast<const unsigned char*>(data) - static_cast<const unsigned char*>(store->getData());
}

ValueStorage::ValueStorage(const ValueStorage& o) noexcept
    : Observable(), m_type(o.m_type), m_store(o.m_store), m_offset(o.m_offset), m_size(o.m_size) {}

ValueStorage::ValueStorage(ValueStorage&& o) noexcept
    : Observable(std::move(o)),
      m_type(std::move(o.m_type)),
      m_store(std::move(o.m_store)),
      m_offset(std::exchange(o.m_offset, kNoValue)),
      m_size(std::exchange(o.m_size, 0)) {}

ValueStorage& ValueStorage::operator=(const ValueStorage& o) {
    assign(o, true);
    return *this;
}

ValueStorage::~ValueStorage() = default;

bool ValueStorage::holdsValue() const noexcept {
    // Offset 0 is a valid position, hence the separate kNoValue marker for absence.
    return m_type && m_store && m_offset != kNoValue && m_store->getData();
}

void ValueStorage::assign(const ValueStorage& other, bool observe) {
    // Shares the old store, so the previous bytes stay alive and unchanged for the comparison and
    // for the observers.
    const ValueStorage previous(*this);
    if (m_type) {
        // Checked before any member changes, so a refused assignment leaves the storage as it was.
        // An untyped source is refused as well, which means a typed storage cannot be emptied this
        // way.
        if (!other.m_type || !other.m_type->canCastTo(m_type))
            throw Exception(u"Cannot change the type definition of a valid value storage.");
    } else {
        m_type = other.m_type;
    }
    m_store = other.m_store;
    m_offset = other.m_offset;
    m_size = other.m_size;
    if (observe) observeSelf(previous);
}

const void* ValueStorage::getData() const noexcept {
    if (!holdsValue()) return nullptr;
    return static_cast<const unsigned char*>(m_store->getData()) + m_offset;
}

void* ValueStorage::getMutableData() {
    if (!holdsValue()) return nullptr;
    // Even a sole user copies when it sees just part of a store: a 4-byte value at offset 8 of a
    // 32-byte store moves to a store of its own with offset 0. Nothing is reported here or for
    // later writes through the pointer.
    if (m_store.useCount() > 1 || m_offset > 0 || m_size < m_store->getByteSize())
        resetData(getData(), false);
    return static_cast<unsigned char*>(m_store->getData()) + m_offset;
}

void ValueStorage::reset(const SharedPtr<TypeDefinition>& type, const void* source) {
    // Built first so that a failure changes nothing, and so that source may point into the bytes
    // this storage is about to release.
    ValueStorage fresh(type, source);
    m_type = std::move(fresh.m_type);
    m_store = std::move(fresh.m_store);
    m_offset = fresh.m_offset;
    m_size = fresh.m_size;
    dropObservers();
}

void ValueStorage::resetData(const void* source, bool observe) {
    if (!m_type) Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/ValueStorage", 141);
    // The copy is made while the old store is still held, because getMutableData passes a source
    // that lies inside it.
    SharedPtr<BackingStore> store = makeSharedPtr<SimpleBackingStore>(m_type, source);
    const ValueStorage previous(*this);
    m_store = std::move(store);
    m_offset = 0;
    m_size = m_type->getSize();
    if (observe) observeSelf(previous);
}

void ValueStorage::observeSelf(const ValueStorage& previous) {
    // A change that leaves no value behind is not reported.
    if (!m_type || !m_store || m_offset == kNoValue || !hasObservers()) return;
    const bool hadValue = previous.holdsValue();
    if (m_type->getKind() != TypeKind::Group) {
        // Plain values are reported as a whole, and not at all when the new value equals the old
        // one.
        if (hadValue && m_type->areValuesEqual(previous.getData(), getData())) return;
        observeObject(previous);
        return;
    }
    // Observers may re-assign this storage while they run: the type and the bytes compared
    // stay held here.
    const SharedPtr<TypeDefinition> type = m_type;
    const SharedPtr<BackingStore> store = m_store;
    const unsigned char* now = static_cast<const unsigned char*>(getData());
    const unsigned char* before = static_cast<const unsigned char*>(previous.getData());
    bool changed = !hadValue;
    for (const SharedPtr<PropertyDefinition>& p :
         static_cast<const GroupTypeDefinition&>(*type).getLayout().getProperties(GroupLayout::Usage::Storage,
                                                                                  GroupLayout::Scope::All)) {
        // With no earlier value there is nothing to compare against, so each stored property is
        // reported as changed.
        if (hadValue) {
            const int64_t offset = p->getValueOffset();
            const bool placed = offset != PropertyDefinition::kNoOffset;
            // A property without a place in the group's bytes is compared as null with null,
            // leaving the answer to the property.
            if (p->areValuesEqual(placed ? before + offset : nullptr, placed ? now + offset : nullptr))
                continue;
        }
        changed = true;
        observeProperty(*p, previous);
    }
    // Comes once, after the property reports: a group in which two of five properties differ gives
    // two property reports and one object report.
    if (changed) observeObject(previous);
}

bool StorageSnapshot<ValueStorage>::needsObserving() const {
    // The kept copy is empty if nobody was observing when the snapshot was taken or if there was
    // no value then; both count as nothing to report. When it is not empty, it shares the store,
    // which makes getMutableData detach and so preserves the old bytes for this comparison.
    if (!m_observed->hasObservers() || !m_previous.getData()) return false;
    return !m_observed->getType()->areValuesEqual(m_observed->getData(), m_previous.getData());
}

// ---- Proxies

ValueStorageProxy::ValueStorageProxy(const ValueStorage& storage) noexcept
    : m_storage(const_cast<ValueStorage*>(&storage)) {}

// A null listProperty makes the proxy address the whole value, and itemIndex is then ignored.
ValueStorageProxy::ValueStorageProxy(const ValueStorage& storage,
                                     SharedPtr<ListPropertyDefinition> listProperty,
                                     int64_t itemIndex) noexcept
    : m_storage(const_cast<ValueStorage*>(&storage)),
      m_listProperty(std::move(listProperty)),
      m_itemIndex(itemIndex) {}

ValueStorageProxy::ValueStorageProxy(const ValueStorageProxy&) noexcept = default;
ValueStorageProxy& ValueStorageProxy::operator=(const ValueStorageProxy&) noexcept = default;
ValueStorageProxy::~ValueStorageProxy() = default;

namespace {

// The list value of a list property inside a group value; null without either.
template <class Byte>
auto* listIn(Byte* group, const ListPropertyDefinition& property) noexcept {
    using List = std::conditional_t<std::is_const_v<Byte>, const ListValue, ListValue>;
    const int64_t offset = property.getValueOffset();
    if (!group || offset == PropertyDefinition::kNoOffset) return static_cast<List*>(nullptr);
    // The group's bytes contain the ListValue object itself at the property's offset, so the
    // address is cast rather than read as a pointer.
    return reinterpret_cast<List*>(group + offset);
}

}  // namespace

const void* ValueStorageProxy::getData() const noexcept {
    if (!m_listProperty) return m_storage->getData();
    const ListValue* list = listIn(static_cast<const unsigned char*>(m_storage->getData()), *m_listProperty);
    return list ? list->getItemData(m_itemIndex) : nullptr;
}

void* ValueStorageProxy::getMutableData() {
    if (!m_listProperty) return m_storage->getMutableData();
    // The group must be made writable first. A list reached through the read-only data could still
    // belong to a group that other storages share, and the write would show up in them.
    ListValue* list = listIn(static_cast<unsigned char*>(m_storage->getMutableData()), *m_listProperty);
    return list ? list->getMutableItemData(m_itemIndex) : nullptr;
}

SharedPtr<BackingStore> ValueStorageProxy::getBackingStore() const {
    if (!m_listProperty) return m_storage->getBackingStore();
    const ListValue* list = listIn(static_cast<const unsigned char*>(m_storage->getData()), *m_listProperty);
    return list ? SharedPtr<BackingStore>(list->getBackingStore()) : SharedPtr<BackingStore>();
}

const ValueStorage& ValueStorageProxy::getStorage() const {
    if (m_listProperty) throw Exception(u"Value storage for list items it not available.");
    return *m_storage;
}

ValueStorage& ValueStorageProxy::getMutableStorage() {
    if (m_listProperty) throw Exception(u"Value storage for list items it not available.");
    return *m_storage;
}

// ---- Group type identifiers

void GroupStorage::serializeGroupTypeId(ISerializer& s, const SharedPtr<GroupTypeDefinition>& type) {
    // A saver handles null types too, so the cases below apply to streams without one.
    if (auto* saver = s.getDecorator<ITypeDefinitionSaver>()) {
        saver->serializeTypeDefinition(s, type);
        return;
    }
    // Nothing is written for a known type, so the reader must supply the same type as its expected
    // one.
    if (type) return;
    // Text can spell out a missing type as "null"; for other serializers the absence would go
    // unnoticed by a reader, so it is an error.
    if (!dynamic_cast<SimpleTextSerializer*>(&s))
        throw Exception(u"Undefined groups cannot be serialized without the ITypeDefinitionSaver decorator.");
    const char* text = "null";
    s.serialize(nullptr, text);
}

SharedPtr<GroupTypeDefinition> GroupStorage::deserializeGroupTypeId(
    IDeserializer& d, const SharedPtr<GroupTypeDefinition>& expected) {
    auto* loader = d.getDecorator<ITypeDefinitionLoader>();
    if (!loader) {
        // The expected type matters just when there is no loader; otherwise the type named in the
        // stream is returned, even if it differs.
        if (!expected)
            throw Exception(
                u"Undefined groups cannot be deserialized without the ITypeDefinitionLoader decorator.");
        return expected;
    }
    const SharedPtr<TypeDefinition> type = loader->deserializeTypeDefinition(d);
    if (!type) return {};
    // The kind is checked first because the static_cast below performs no check of its own.
    if (type->getKind() != TypeKind::Group)
        throw Exception(String("The type ") + type->getName().view().quoted() +
                        " does not represent a group.");
    return SharedPtr<GroupTypeDefinition>(type, static_cast<GroupTypeDefinition*>(type.get()));
}

}  // namespace Verrin::DataObjects
