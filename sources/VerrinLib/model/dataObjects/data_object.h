// Native groups: plain structs whose members are typed properties. The struct's first member
// is its group storage (a DataObject), the rest are Property and ListProperty members; the
// struct's constructor is its declaration. Run once on a zeroed prototype while the group
// registers at start-up, the members report themselves to the registrar and the declared
// defaults, validators and metadata are attached; run for every ordinary instance, the storage
// takes a fresh value of the registered group and each member binds to its value there. A
// property member is one pointer and the storage shares its bytes, so copying a struct shares
// its values until one copy is written.
//
// A group with a parent, a list property, a default, a validator and group options:
//
//   struct Shape {
//       DataObject<Shape> group;
//       Property<float> size{u"size", 1.0f};
//       ListProperty<int32_t> corners{u"corners"};
//   };
//
//   // Keeps values inside [0, 1].
//   class UnitRange final : public PropertyValidator<float> {
//   public:
//       bool isValid(const float& v) const override { return v == v; }
//       float validate(const float& v) const override { return v < 0 ? 0 : v > 1 ? 1 : v; }
//   };
//
//   // A derived group extends its parent struct and names the parent in its own DataObject,
//   // which re-types the inherited storage.
//   struct Disc : Shape {
//       DataObject<Disc, Shape> disc{group};
//       Property<float> softness{u"softness", 0.25f,
//                                [](PropertyDefinition& d) { d.addValidator(makeSharedPtr<UnitRange>()); }};
//   };
//
//   // In one source file, at namespace scope: queued while the program loads, registered
//   // at Lib::startup (a parent before its children, whatever the order here).
//   const GroupRegistration<Shape> s_shape;
//   const GroupRegistration<Disc> s_disc;
//   const GroupOptions<Disc> s_discOptions(UiName(u"Disc"), UiDescription(u"A round shape."));
//
//   // After start-up:
//   Disc disc;                    // size 1, corners empty, softness 0.25
//   disc.softness.set(2.0f);      // stores 1: the validator clamps
//   *disc.size.get();             // 1
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_layout_registrar.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
struct GenericEnumItem;
}  // namespace Verrin

namespace Verrin::DataObjects {

// The display name and description of a group, attached by its GroupOptions.
struct UiName {
    explicit UiName(String t) : text(std::move(t)) {}
    explicit UiName(const char16_t* t) : text(t) {}
    String text;
};
struct UiDescription {
    explicit UiDescription(String t) : text(std::move(t)) {}
    explicit UiDescription(const char16_t* t) : text(t) {}
    String text;
};

namespace Detail {

using TypeFinder = SharedPtr<TypeDefinition> (*)();
using ValueAssigner = void (*)(void* destination, const void* source);

// The library's half of the members' constructors: registering when a registrar is active on
// the thread, else binding an ordinary instance.
VERRIN_API void constructGroupStorage(ValueStorage& storage, TypeIndex group);
VERRIN_API void extendGroupStorage(ValueStorage& storage, TypeIndex group, TypeIndex parent);
// The new definition while registering, null for an ordinary instance. A null finder looks the
// value type up by its TypeIndex.
VERRIN_API PropertyDefinition* constructProperty(PropertyLocator& locator, StringView name,
                                                 TypeIndex valueType, PropertyKind kind, TypeFinder findType);
// The registered enumeration, registered first from its items when it is new.
VERRIN_API SharedPtr<TypeDefinition> findEnumType(TypeIndex type, uint8_t size, bool isUnsigned,
                                                  ArrayView<const GenericEnumItem> items);
// The prototype protocol: a zeroed prototype constructed and destroyed under a registrar,
// the layout completed and registered as the group of type.
VERRIN_API bool registerNativeGroup(TypeIndex type, uint64_t size, uint64_t alignment,
                                    void (*construct)(void*), void (*destroy)(void*));
// False while the group is not registered.
VERRIN_API bool applyGroupOptions(TypeIndex group, const String& name, const Optional<String>& description);
using ValueComparer = bool (*)(const void* a, const void* b);
// A null comparer compares through the property's type.
VERRIN_API bool setValidatedValueImpl(const PropertyDefinition& property, ValueStorage& storage,
                                      const void* value, uint64_t size, ValueAssigner assign,
                                      ValueComparer equal);
[[noreturn]] VERRIN_API void throwUnboundMember();

// Null when the locator is unbound or the definition has no locator offset.
inline const ValueStorage* boundStorage(const PropertyLocator& locator) noexcept {
    const PropertyDefinition* property = locator.property;
    if (!property) return nullptr;
    const Optional<int64_t> offset = property->getPropertyLocatorOffset();
    if (!offset) return nullptr;
    return reinterpret_cast<const ValueStorage*>(reinterpret_cast<const unsigned char*>(&locator) - *offset);
}
// Null also when the definition is not placed or the storage has no value.
inline const void* boundValue(const PropertyLocator& locator) noexcept {
    const ValueStorage* storage = boundStorage(locator);
    if (!storage) return nullptr;
    const int64_t offset = locator.property->getValueOffset();
    const void* data = storage->getData();
    if (!data || offset == PropertyDefinition::kNoOffset) return nullptr;
    return static_cast<const unsigned char*>(data) + offset;
}
inline ValueStorage& mutableBoundStorage(PropertyLocator& locator) {
    const ValueStorage* storage = boundStorage(locator);
    if (!storage) throwUnboundMember();
    return const_cast<ValueStorage&>(*storage);
}

// How a property member finds the definition of its value type: by its TypeIndex, and for an
// enumeration with items by registering it on first use; entity references below.
template <class T>
struct PropertyTypeFinder {
    static TypeFinder get() {
        if constexpr (std::is_enum_v<T> && requires { getEnumItems(T{}); }) {
            return [] {
                using U = std::underlying_type_t<T>;
                return findEnumType(TypeIndex::of<T>(), static_cast<uint8_t>(sizeof(U)),
                                    std::is_unsigned_v<U>, getEnumItems(T{}));
            };
        } else {
            return nullptr;
        }
    }
};

// A reference type is registered on first use, the holder of const entities as its alias.
template <class Holder, class ConstHolder, class E>
SharedPtr<TypeDefinition> findEntityReferenceType(int32_t strength) {
    const TypeIndex holder = TypeIndex::of<Holder>();
    if (SharedPtr<TypeDefinition> found = TypeDatabase::lookupNativeTypeDefinition(holder)) return found;
    autoRegisterEntityReference(
        EntityReferenceTypeInfo{holder, TypeIndex::of<ConstHolder>(), EntityClassInfo::of<E>(), strength});
    return TypeDatabase::lookupNativeTypeDefinition(holder);
}
template <class E>
struct PropertyTypeFinder<EntityHolder<E>> {
    static TypeFinder get() {
        return [] { return findEntityReferenceType<EntityHolder<E>, EntityHolder<const E>, E>(0); };
    }
};
template <class E>
struct PropertyTypeFinder<WeakEntityHolder<E>> {
    static TypeFinder get() {
        return [] { return findEntityReferenceType<WeakEntityHolder<E>, WeakEntityHolder<const E>, E>(1); };
    }
};

// A record of the native group over the value of member, or over its item index for a list:
// the record's storage views that value and its members are bound. Throws for an unbound
// member, an index outside the list and values that are not groups of type group.
VERRIN_API void buildGroupRecord(const PropertyLocator& member, int64_t index, TypeIndex group, void* record);
// Destroys the storage of a record that buildGroupRecord made.
VERRIN_API void releaseGroupRecord(const PropertyLocator& member, void* record) noexcept;

template <class T>
T readGroupRecord(const PropertyLocator& member, int64_t index) {
    alignas(T) unsigned char buffer[sizeof(T)] = {};
    buildGroupRecord(member, index, TypeIndex::of<T>(), buffer);
    struct Release {
        const PropertyLocator& member;
        void* record;
        ~Release() { releaseGroupRecord(member, record); }
    } release{member, buffer};
    return T(*std::launder(reinterpret_cast<const T*>(buffer)));
}

template <class T>
void assignValue(void* destination, const void* source) {
    *static_cast<T*>(destination) = *static_cast<const T*>(source);
}

// The equality of the library's number and enumeration types (floats: a NaN equals anything),
// without a call through the type; others compare through their type.
template <class T>
ValueComparer comparerOf() {
    if constexpr (std::is_floating_point_v<T>)
        return [](const void* a, const void* b) {
            const T x = *static_cast<const T*>(a), y = *static_cast<const T*>(b);
            return !(x < y) && !(x > y);
        };
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        return [](const void* a, const void* b) {
            return *static_cast<const T*>(a) == *static_cast<const T*>(b);
        };
    else
        return nullptr;
}

template <class F>
concept Declaration = std::is_invocable_v<F, PropertyDefinition&>;

// What Property and ListProperty share: the declaring constructors and the declaration itself,
// for a member of the kind given. For a list, T and its default are those of the items.
template <class T, PropertyKind Kind>
class DeclaredMember : public PropertyLocator {
public:
    // Unbound until the group struct's constructor declares it (declare, below).
    DeclaredMember() = default;
    explicit DeclaredMember(StringView name) { declare(name); }
    DeclaredMember(StringView name, const T& defaultValue) {
        if (PropertyDefinition* d = declare(name)) d->setDefaultValue(&defaultValue);
    }
    // declaration(PropertyDefinition&) runs only while registering: validators, metadata.
    template <Declaration F>
    DeclaredMember(StringView name, F&& declaration) {
        if (PropertyDefinition* d = declare(name)) declaration(*d);
    }
    template <Declaration F>
    DeclaredMember(StringView name, const T& defaultValue, F&& declaration) {
        if (PropertyDefinition* d = declare(name)) {
            d->setDefaultValue(&defaultValue);
            declaration(*d);
        }
    }
    DeclaredMember(const DeclaredMember&) = default;
    DeclaredMember& operator=(const DeclaredMember&) = default;

    const PropertyDefinition* getDefinition() const noexcept { return property; }

    // Registers the member under name while the group registers and answers its new
    // definition; binds it in an ordinary instance and answers null. Once per member.
    PropertyDefinition* declare(StringView name) {
        return constructProperty(*this, name, TypeIndex::of<T>(), Kind, PropertyTypeFinder<T>::get());
    }
};

}  // namespace Detail

// Stores value into the property of the group value in storage, following the change
// protocol: a snapshot only when the storage is observed, the validated value stored only when
// it differs from the current one, then the property's and the object's observers told. False
// when nothing changed; throws when the validator refuses the value.
template <class T>
bool setValidatedValue(const PropertyDefinition& property, ValueStorage& storage, const T& value) {
    return Detail::setValidatedValueImpl(property, storage, &value, sizeof(T), &Detail::assignValue<T>,
                                         Detail::comparerOf<T>());
}

// The group storage: the first member of a native group struct T.
template <class T, class Parent = void>
class DataObject : public ValueStorage {
public:
    DataObject() { Detail::constructGroupStorage(*this, TypeIndex::of<T>()); }
    DataObject(const DataObject&) = default;
    DataObject(DataObject&&) = default;
    DataObject& operator=(const DataObject&) = default;
    DataObject& operator=(DataObject&&) = default;
};

// In a struct T derived from the group struct Parent: makes the inherited storage T's, so
// that T's group extends Parent's. It holds nothing of its own.
template <class T, class Parent>
requires(!std::is_void_v<Parent>) class DataObject<T, Parent> {
public:
    explicit DataObject(ValueStorage& inherited) {
        Detail::extendGroupStorage(inherited, TypeIndex::of<T>(), TypeIndex::of<Parent>());
    }
    DataObject(const DataObject&) = default;
    DataObject& operator=(const DataObject&) = default;
};

// A member holding one value of type T.
template <class T>
class Property : public Detail::DeclaredMember<T, PropertyKind::Simple> {
public:
    using Detail::DeclaredMember<T, PropertyKind::Simple>::DeclaredMember;

    // The value in the owning group's storage; null when the member is not bound. A value of
    // a native group T is read with getRecord instead.
    const T* get() const noexcept { return static_cast<const T*>(Detail::boundValue(*this)); }
    // For a value of the native group T: a record of its own that shares the value until it
    // is written.
    T getRecord() const { return Detail::readGroupRecord<T>(*this, 0); }
    // False when the value did not change.
    bool set(const T& value) {
        return setValidatedValue<T>(*this->property, Detail::mutableBoundStorage(*this), value);
    }
};

// A member holding a list of values of type T. A default is the default of new items.
template <class T>
class ListProperty : public Detail::DeclaredMember<T, PropertyKind::List> {
public:
    using Detail::DeclaredMember<T, PropertyKind::List>::DeclaredMember;

    // Null when the member is not bound.
    const ListValue* get() const noexcept { return static_cast<const ListValue*>(Detail::boundValue(*this)); }
    int64_t getSize() const noexcept {
        const ListValue* list = get();
        return list ? list->getSize() : 0;
    }
    // Null outside 0 .. size - 1.
    const T* getItem(int64_t index) const noexcept {
        const ListValue* list = get();
        if (!list || index < 0 || index >= list->getSize()) return nullptr;
        return static_cast<const T*>(list->getItemData(index));
    }
    // Validates the items and stores the list; observers hear of it only when it differs.
    void set(ListValue value) {
        ValueStorage& storage = Detail::mutableBoundStorage(*this);
        static_cast<ListPropertyDefinition*>(this->property)->assignListValueImpl(storage, std::move(value));
    }
    // For items of the native group T: item index as a record of its own, which shares the
    // item's value until it is written (the list stays as it is). Group structs read this way
    // hold only their storage and property members.
    T getRecord(int64_t index) const { return Detail::readGroupRecord<T>(*this, index); }
};

// A validator over values of T: implement isValid and validate.
template <class T>
class PropertyValidator : public IPropertyValidator {
public:
    virtual bool isValid(const T& value) const = 0;
    virtual T validate(const T& value) const = 0;

    bool isValueAcceptable(const void* value) const override {
        return isValid(*static_cast<const T*>(value));
    }
    bool isValidatedValueEqual(const void* newValue, const void* currentValue) const override {
        return validate(*static_cast<const T*>(newValue)) == *static_cast<const T*>(currentValue);
    }
    void storeValidatedValue(void* destination, const void* newValue) const override {
        T validated = validate(*static_cast<const T*>(newValue));  // the two may be one value
        *static_cast<T*>(destination) = std::move(validated);
    }
    SharedPtr<IPropertyValidator> combine(const SharedPtr<IPropertyValidator>& other) const override;
    ArrayView<const String> getParameterNames() const override { return {}; }
    const void* getParameter(StringView) const override { return nullptr; }
};

// Applies its two validators in turn; the first's parameters come first.
template <class T>
class CompoundPropertyValidator final : public PropertyValidator<T> {
public:
    CompoundPropertyValidator(SharedPtr<IPropertyValidator> first, SharedPtr<IPropertyValidator> second)
        : m_first(std::move(first)), m_second(std::move(second)) {
        for (const IPropertyValidator* v : {m_first.get(), m_second.get()})
            for (const String& name : v->getParameterNames()) m_names.add(name);
    }
    bool isValid(const T& value) const override {
        return m_first->isValueAcceptable(&value) && m_second->isValueAcceptable(&value);
    }
    T validate(const T& value) const override {
        T result = value;
        m_first->storeValidatedValue(&result, &result);
        m_second->storeValidatedValue(&result, &result);
        return result;
    }
    ArrayView<const String> getParameterNames() const override { return {m_names.data(), m_names.size()}; }
    const void* getParameter(StringView name) const override {
        const void* found = m_first->getParameter(name);
        return found ? found : m_second->getParameter(name);
    }

private:
    SharedPtr<IPropertyValidator> m_first;
    SharedPtr<IPropertyValidator> m_second;
    Stack<String> m_names;
};

template <class T>
SharedPtr<IPropertyValidator> PropertyValidator<T>::combine(
    const SharedPtr<IPropertyValidator>& other) const {
    return makeSharedPtr<CompoundPropertyValidator<T>>(this->sharedFromThis(), other);
}

// Queues the registration of the native group T while the program loads.
template <class T>
class GroupRegistration {
public:
    GroupRegistration() {
        m_queued = TypeDatabase::addDelayedRegistrationCallback(
            [] {
                return Detail::registerNativeGroup(
                    TypeIndex::of<T>(), sizeof(T), alignof(T), [](void* p) { new (p) T; },
                    [](void* p) { static_cast<T*>(p)->~T(); });
            },
            TypeIndex::of<T>(), TypeDatabase::RegistrationType::Groups);
    }
    bool isQueued() const noexcept { return m_queued; }

private:
    bool m_queued = false;
};

// The display name (and description) of the group T, attached once it is registered; the
// registration options (name, version) are set at once, and the first setting for T wins.
template <class T>
class GroupOptions {
public:
    explicit GroupOptions(UiName name, GroupOptionsHandler::RegistrationOptions registration = {})
        : GroupOptions(std::move(name.text), Optional<String>(), std::move(registration)) {}
    GroupOptions(UiName name, UiDescription description,
                 GroupOptionsHandler::RegistrationOptions registration = {})
        : GroupOptions(std::move(name.text), Optional<String>(std::move(description.text)),
                       std::move(registration)) {}
    bool isQueued() const noexcept { return m_queued; }

private:
    GroupOptions(String name, Optional<String> description,
                 GroupOptionsHandler::RegistrationOptions registration) {
        GroupOptionsHandler::setRegistrationOptions(std::move(registration), TypeIndex::of<T>());
        m_queued = TypeDatabase::addDelayedRegistrationCallback(
            [name = std::move(name), description = std::move(description)] {
                return Detail::applyGroupOptions(TypeIndex::of<T>(), name, description);
            },
            TypeIndex::of<T>(), TypeDatabase::RegistrationType::GroupOptions);
    }

    bool m_queued = false;
};

}  // namespace Verrin::DataObjects
