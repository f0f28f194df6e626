/*
 * Implements properties of data objects: how a value is constructed, compared, read, written and
 * validated at its place in a group's storage. The base class holds name, item or value type,
 * default and validator; simple properties pass the value work to their type, while list
 * properties keep a ListValue in the storage and apply the type to its items. A list item is
 * presented as a simple property that borrows its list's validator. assignListValueImpl joins the
 * parts: it validates the items, stores the list and then tells the observers.
 */
#include "sources/VerrinLib/model/dataObjects/property_definition.h"

#include <algorithm>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"

namespace Verrin::DataObjects {

namespace {

// What a stated item count may reserve before any item has arrived: a corrupt count must not
// turn into one huge allocation; the list grows on from there as items are read.
constexpr uint64_t kMaxReservedBytes = uint64_t(1) << 20;

const ListValue& listAt(const void* value) { return *static_cast<const ListValue*>(value); }
ListValue& listAt(void* value) { return *static_cast<ListValue*>(value); }

}  // namespace

// The null name writes the bare number, without a label.
String int64ToText(int64_t value) {
    SimpleTextSerializer s(u" ");
    s.serialize(nullptr, value);
    return s.getResult();
}

IPropertyValidator::~IPropertyValidator() = default;

// The name is turned into an identifier here, so anything that is not part of one has to be added
// afterwards, as the list item constructor does.
PropertyDefinition::PropertyDefinition(String name, SharedPtr<TypeDefinition> type, int64_t locatorOffset)
    : m_name(std::move(name)), m_type(std::move(type)), m_locatorOffset(locatorOffset) {
    m_name.toIdentifier();
}

PropertyDefinition::~PropertyDefinition() = default;

SharedPtr<PropertyDefinition> PropertyDefinition::getParentProperty() const { return {}; }

bool PropertyDefinition::hasValidator() const { return m_validator != nullptr; }

const SharedPtr<IPropertyValidator>& PropertyDefinition::getValidator() const { return m_validator; }

// A second validator does not replace the first: the two are combined, and the result takes the
// place of the old one.
void PropertyDefinition::addValidator(const SharedPtr<IPropertyValidator>& validator) {
    m_validator = m_validator ? m_validator->combine(validator) : validator;
}

// Type, store and offset must all be there; setDefaultValue with null takes the type away and
// thereby the default.
bool PropertyDefinition::hasDefaultValue() const noexcept {
    return m_defaultValue.getType() && m_defaultValue.getBackingStore() &&
           m_defaultValue.getOffset() != ValueStorage::kNoValue;
}

const void* PropertyDefinition::getDefaultValue() const noexcept {
    return hasDefaultValue() ? m_defaultValue.getData() : nullptr;
}

void PropertyDefinition::setDefaultValue(const void* value) {
    // Reset rather than assigned: a typed storage refuses an empty source.
    m_defaultValue.reset(value ? m_type : SharedPtr<TypeDefinition>(), value);
}

const void* PropertyDefinition::getValidatorParameter(StringView name) const {
    return hasValidator() ? getValidator()->getParameter(name) : nullptr;
}

// Needs a validator, as do the methods below that call getValidator without a check; ask
// hasValidator first.
bool PropertyDefinition::isValueAcceptable(const void* value) const {
    return getValidator()->isValueAcceptable(value);
}

void PropertyDefinition::storeValidatedValue(void* destination, const void* newValue) const {
    getValidator()->storeValidatedValue(destination, newValue);
}

// Three outcomes: false when the validated form of the new value equals the current one, true when
// there is something to store, and an exception when the validator rejects the value.
bool PropertyDefinition::shouldStoreValidatedValue(const void* currentValue, const void* newValue) const {
    const SharedPtr<IPropertyValidator>& validator = getValidator();
    if (validator->isValueAcceptable(newValue))
        return !validator->isValidatedValueEqual(newValue, currentValue);
    const SharedPtr<TypeDefinition> type = m_type;
    SimpleTextSerializer text(u" ");
    type->serializeValue(newValue, text);
    throw Exception(String("Value \"") + text.getResult() + "\" of type " + type->getName() +
                    " is not accepted by the validator of property \"" + m_name + "\"!");
}

// The value is compared with its own validated form, so true means that validation changed it. The
// validator then gets the same address as source and destination and must be able to work in
// place.
bool PropertyDefinition::validateValueInPlace(void* value) const {
    if (!shouldStoreValidatedValue(value, value)) return false;
    getValidator()->storeValidatedValue(value, value);
    return true;
}

SimplePropertyDefinition::SimplePropertyDefinition(String name, SharedPtr<TypeDefinition> type,
                                                   int64_t locatorOffset)
    : PropertyDefinition(std::move(name), std::move(type), locatorOffset) {}

// The view points into the storage and copies nothing. It is empty without data or before the
// property has been given an offset.
ArrayView<const std::byte> SimplePropertyDefinition::getRawView(const ValueStorageProxy& proxy) const {
    const auto* data = static_cast<const std::byte*>(proxy.getData());
    if (!data || m_valueOffset == kNoOffset) return {};
    return {data + m_valueOffset, static_cast<int64_t>(m_type->getSize())};
}

String SimplePropertyDefinition::getTypeName() const { return m_type->getName(); }
PropertyKind SimplePropertyDefinition::getKind() const { return PropertyKind::Simple; }
uint64_t SimplePropertyDefinition::getStorageSize() const { return m_type->getSize(); }
uint64_t SimplePropertyDefinition::getStorageAlignment() const { return m_type->getAlignment(); }
bool SimplePropertyDefinition::hasTrivialStorage() const { return m_type->hasTrivialStorage(); }

// Each call holds the type for its duration.
bool SimplePropertyDefinition::areValuesEqual(const void* a, const void* b) const {
    const SharedPtr<TypeDefinition> type = m_type;
    return type->areValuesEqual(a, b);
}

void SimplePropertyDefinition::serializeValue(const void* value, ISerializer& s) const {
    const SharedPtr<TypeDefinition> type = m_type;
    type->serializeValue(value, s);
}

void SimplePropertyDefinition::deserializeValue(void* value, IDeserializer& d) const {
    const SharedPtr<TypeDefinition> type = m_type;
    type->deserializeValue(value, d);
}

// The property's own default comes before the type's. isDefaultValue chooses in the same order, so
// a freshly constructed value counts as default.
void SimplePropertyDefinition::constructDefaultValue(void* value) const {
    const SharedPtr<TypeDefinition> type = m_type;
    if (const void* fallback = getDefaultValue())
        type->constructCopyValue(value, fallback);
    else
        type->constructDefaultValue(value);
}

void SimplePropertyDefinition::constructCopyValue(void* value, const void* source) const {
    const SharedPtr<TypeDefinition> type = m_type;
    type->constructCopyValue(value, source);
}

void SimplePropertyDefinition::destructValue(void* value) const {
    const SharedPtr<TypeDefinition> type = m_type;
    type->destructValue(value);
}

bool SimplePropertyDefinition::isDefaultValue(const void* value) const {
    const SharedPtr<TypeDefinition> type = m_type;
    if (const void* fallback = getDefaultValue()) return type->areValuesEqual(value, fallback);
    return type->isDefaultValue(value);
}

ListItemPropertyDefinition::ListItemPropertyDefinition(ListPropertyDefinition& parent, int64_t index)
    : SimplePropertyDefinition(parent.getName(), parent.getType()), m_parent(&parent), m_itemIndex(index) {
    // Set after the base: the brackets are no identifier characters.
    m_name = String(m_name) + "[" + int64ToText(index) + "]";
    // The base adds this offset to the proxy's data pointer, which for an item is taken to be the
    // item itself.
    m_valueOffset = 0;
    // The list's default has the item type, so it can serve the item directly; null leaves the
    // item without one.
    setDefaultValue(parent.getDefaultValue());
}

SharedPtr<PropertyDefinition> ListItemPropertyDefinition::getParentProperty() const {
    return m_parent->sharedFromThis();
}

bool ListItemPropertyDefinition::hasValidator() const { return m_parent->hasValidator(); }

const SharedPtr<IPropertyValidator>& ListItemPropertyDefinition::getValidator() const {
    return m_parent->getValidator();
}

// Validators belong to the list, so adding one through an item affects the other items too.
void ListItemPropertyDefinition::addValidator(const SharedPtr<IPropertyValidator>& validator) {
    m_parent->addValidator(validator);
}

// The item property is made while the list is still being constructed. That works because its
// constructor asks for name, type and default, which the finished base class already holds.
ListPropertyDefinition::ListPropertyDefinition(String name, SharedPtr<TypeDefinition> itemType,
                                               int64_t locatorOffset)
    : PropertyDefinition(std::move(name), std::move(itemType), locatorOffset),
      m_itemProperty(makeAutoPtr<ListItemPropertyDefinition>(*this, 0)) {}

ListPropertyDefinition::~ListPropertyDefinition() = default;

String ListPropertyDefinition::getTypeName() const { return String("list<") + m_type->getName() + ">"; }
PropertyKind ListPropertyDefinition::getKind() const { return PropertyKind::List; }
// The group's storage contains just the list handle; the items live in the list's own store,
// whatever their number.
uint64_t ListPropertyDefinition::getStorageSize() const { return sizeof(ListValue); }
uint64_t ListPropertyDefinition::getStorageAlignment() const { return alignof(ListValue); }
bool ListPropertyDefinition::hasTrivialStorage() const { return false; }

bool ListPropertyDefinition::areValuesEqual(const void* a, const void* b) const {
    return a == b || listAt(a).areValuesEqual(listAt(b));
}

// A new list is empty even when the property has a default, since that default is a single item's
// value. isDefaultValue accordingly tests for emptiness.
void ListPropertyDefinition::constructDefaultValue(void* value) const { new (value) ListValue(m_type); }

// The copy shares the source's store until one of the two is written.
void ListPropertyDefinition::constructCopyValue(void* value, const void* source) const {
    new (value) ListValue(listAt(source));
}

void ListPropertyDefinition::destructValue(void* value) const { listAt(value).~ListValue(); }

bool ListPropertyDefinition::isDefaultValue(const void* value) const { return listAt(value).getSize() == 0; }

void ListPropertyDefinition::serializeValue(const void* value, ISerializer& s) const {
    const SharedPtr<TypeDefinition> type = m_type;
    const ListValue& list = listAt(value);
    const int64_t count = list.getSize();
    s.enterList(nullptr, count);
    Verrin::Detail::inGroup(s, nullptr, GroupType::List, [&] {
        for (int64_t i = 0; i < count; ++i) {
            s.enterValue("item");
            Verrin::Detail::inGroup(s, "item", GroupType::Value,
                                    [&] { type->serializeValue(list.getItemData(i), s); });
        }
    });
}

// Items are read into a list of our own, which replaces the value only once the stream has
// given all of them: a stream that ends early leaves the value as it was.
void ListPropertyDefinition::deserializeValue(void* value, IDeserializer& d) const {
    const SharedPtr<TypeDefinition> type = m_type;
    ListValue list(type);
    const int64_t count = d.enterList(nullptr);
    Verrin::Detail::inGroup(d, nullptr, GroupType::List, [&] {
        if (count > 0) {
            // With a stride of 8 the limit is 1048576 / 8 = 131072 items, however large the stated
            // count. The inner max avoids a division by zero, and the outer one lets an item
            // larger than the limit still reserve one place.
            const uint64_t bounded =
                std::max<uint64_t>(1, kMaxReservedBytes / std::max<uint64_t>(1, type->getStride()));
            list.reserve(int64_t(std::min<uint64_t>(uint64_t(count), bounded)));
        }
        // A negative count means that the length is not known in advance, so the stream is asked
        // before each item whether the list has ended.
        for (int64_t i = 0; count >= 0 ? i < count : !d.isEndOfList(nullptr); ++i) {
            d.enterValue("item");
            Verrin::Detail::inGroup(d, "item", GroupType::Value, [&] {
                // The item is appended as a default and then read in place. Its address is taken
                // after the insertion, because that may have moved the items.
                list.insertItem(list.getSize(), nullptr);
                type->deserializeValue(list.getMutableItemData(list.getSize() - 1), d);
            });
        }
    });
    // Shares the local list's store; when the local goes, the value keeps it without any item
    // having been copied.
    listAt(value) = list;
}

SharedPtr<ListItemPropertyDefinition> ListPropertyDefinition::createItemProperty(int64_t index) {
    return makeSharedPtr<ListItemPropertyDefinition>(*this, index);
}

AdHocListItemProperty ListPropertyDefinition::createAdHocListItemProperty(const ValueStorage& storage,
                                                                          int64_t index) const {
    // The const is cast away because an item property refers to a mutable parent. The shared
    // pointer from sharedFromThis has the base type, so it is paired with self to get the list
    // type, or with null when there is no owner.
    auto* self = const_cast<ListPropertyDefinition*>(this);
    const SharedPtr<PropertyDefinition> shared = sharedFromThis();
    return AdHocListItemProperty{
        makeSharedPtr<ListItemPropertyDefinition>(*self, index),
        ValueStorageProxy(storage, SharedPtr<ListPropertyDefinition>(shared, shared ? self : nullptr),
                          index)};
}

// Starts from the whole storage, where the list handle lies at the offset, and shows the items
// themselves: three items with a stride of 4 give 12 bytes.
ArrayView<const std::byte> ListPropertyDefinition::getRawView(const ValueStorageProxy& proxy) const {
    const auto* data = static_cast<const unsigned char*>(proxy.getStorage().getData());
    if (!data || m_valueOffset == kNoOffset) return {};
    const ListValue& list = listAt(data + m_valueOffset);
    return {static_cast<const std::byte*>(list.getData()),
            static_cast<int64_t>(static_cast<uint64_t>(list.getSize()) * list.getDataStride())};
}

void ListPropertyDefinition::assignListValueImpl(ValueStorage& storage, ListValue value) {
    // Validation comes before the storage is touched, so a rejected item throws with the old list
    // still in place.
    if (hasValidator()) {
        // Shares its store with value until the first mutable access detaches it. If no item
        // changes, the copy is dropped and value keeps the store it came with.
        ListValue validated = value;
        bool changed = false;
        // The call stands to the left of the or, so it runs for every item; the other way round,
        // the first change would stop the validation of the rest.
        for (int64_t i = 0; i < validated.getSize(); ++i)
            changed = validateValueInPlace(validated.getMutableItemData(i)) || changed;
        if (changed) value = validated;
    }
    // Taken, like the comparison below, before the write, while the storage still holds the old
    // list.
    const StorageSnapshot<ValueStorage> snapshot(storage);
    const bool equal =
        listAt(static_cast<const unsigned char*>(storage.getData()) + m_valueOffset).areValuesEqual(value);
    listAt(static_cast<unsigned char*>(storage.getMutableData()) + m_valueOffset) = value;
    // The new list is stored even when it is equal, but observers hear of real changes only: first
    // for this property, then for the object, both with the previous state.
    if (!equal && storage.hasObservers()) {
        storage.observeProperty(*this, snapshot.getPrevious());
        storage.observeObject(snapshot.getPrevious());
    }
}

}  // namespace Verrin::DataObjects
