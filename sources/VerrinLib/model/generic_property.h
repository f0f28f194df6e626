// Dynamically typed handles of one property of one data object: the property's definition and a
// view of the storage that holds its value (for a list item, also the list and the index). Code
// that knows a property only by name reads, writes, checks and observes values through them;
// the typed access templates rest on the type checks here.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class CallbackLifetime;
class GenericDataObject;
class GenericListProperty;
struct ObservedProperty;
struct SerializationVisitor;

enum class PropertyPathStatus : int32_t { Valid = 0, NotFound = 1, IndexOutOfRange = 2 };

class VERRIN_API GenericProperty {
public:
    enum class TypeConversionMode : int32_t { ForWriting = 0, ForReading = 1, BothWays = 2 };

    GenericProperty(SharedPtr<DataObjects::PropertyDefinition> definition,
                    DataObjects::ValueStorage* storage) noexcept
        : m_definition(std::move(definition)), m_storage(storage) {}
    // An item of list.
    GenericProperty(SharedPtr<DataObjects::PropertyDefinition> item, DataObjects::ValueStorage* storage,
                    SharedPtr<DataObjects::ListPropertyDefinition> list, int64_t index) noexcept
        : m_definition(std::move(item)), m_storage(storage), m_list(std::move(list)), m_itemIndex(index) {}

    const SharedPtr<DataObjects::PropertyDefinition>& getDefinition() const noexcept { return m_definition; }
    const String& getName() const noexcept { return m_definition->getName(); }
    DataObjects::ValueStorage& getStorage() const noexcept { return *m_storage; }
    GenericDataObject& getParentObject() const noexcept;
    bool isListItem() const noexcept { return bool(m_list); }
    // The store that holds the value: the list's for a list item.
    SharedPtr<DataObjects::BackingStore> getValueStore() const;
    int64_t getItemIndex() const noexcept { return m_itemIndex; }

    // Null when the storage holds no value or the property has none.
    const void* getValue() const noexcept;
    // Copies the storage first when it shares its store.
    void* getMutableValue();

    bool isDataObject() const;
    GenericListProperty asList() const;
    // A list item's parent is its list.
    Optional<GenericProperty> getParentProperty() const;
    // Copies the other property's value (a list: the whole list); true when this value changed.
    bool set(const GenericProperty& other);
    // Called for changes of this very property only.
    CallbackLifetime addObserver(Function<void(const ObservedProperty&)> observer);

    template <class T>
    const T& getValueAs() const {
        checkIsOfType(TypeIndex::of<T>(),
                      DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<T>()),
                      DataObjects::PropertyKind::Simple, TypeConversionMode::ForReading);
        return *static_cast<const T*>(getValue());
    }
    // True when the value changed.
    template <class T>
    bool setValue(const T& value) {
        checkIsOfType(TypeIndex::of<T>(),
                      DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<T>()),
                      DataObjects::PropertyKind::Simple, TypeConversionMode::ForWriting);
        return storeValue(
            &value,
            [](const DataObjects::PropertyDefinition&, const void* a, const void* b) {
                return *static_cast<const T*>(a) == *static_cast<const T*>(b);
            },
            [](const DataObjects::PropertyDefinition&, void* to, const void* from) {
                *static_cast<T*>(to) = *static_cast<const T*>(from);
            });
    }

    // Reads the value, telling observers when it changed.
    void deserializeValue(IDeserializer& d);
    // Tells the storage's observers that this property changed, then the object; a list item's
    // change is reported as its list's.
    void notifyChanged(const DataObjects::ValueStorage& previous) const;

protected:
    friend class GenericDataObject;
    friend class GenericPropertyAccessor;

    void checkIsDataObject(DataObjects::PropertyKind kind) const;
    void checkIsList() const;
    void checkIsOfType(const SharedPtr<DataObjects::PropertyDefinition>& other,
                       TypeConversionMode mode) const;
    void checkIsOfType(TypeIndex requested, const SharedPtr<DataObjects::TypeDefinition>& requestedType,
                       DataObjects::PropertyKind kind, TypeConversionMode mode) const;

    using ValueEqual = bool (*)(const DataObjects::PropertyDefinition&, const void* current,
                                const void* value);
    using ValueAssign = void (*)(const DataObjects::PropertyDefinition&, void* destination,
                                 const void* value);
    // The setter shared by every T and by set; true when the value changed.
    bool storeValue(const void* value, ValueEqual equal, ValueAssign assign);
    // setValue for value types without ==: the definition's equality decides whether the value
    // changed. The caller has made sure that the property holds a T.
    template <class T>
    bool storeWithDefinitionEquality(const T& value) {
        return storeValue(
            &value,
            [](const DataObjects::PropertyDefinition& d, const void* a, const void* b) {
                return d.areValuesEqual(a, b);
            },
            [](const DataObjects::PropertyDefinition&, void* to, const void* from) {
                *static_cast<T*>(to) = *static_cast<const T*>(from);
            });
    }

    SharedPtr<DataObjects::PropertyDefinition> m_definition;
    DataObjects::ValueStorage* m_storage;
    SharedPtr<DataObjects::ListPropertyDefinition> m_list;
    int64_t m_itemIndex = -1;
};

class VERRIN_API GenericListProperty {
public:
    class VERRIN_API Iterator {
    public:
        Iterator(const GenericListProperty& list, int64_t index) noexcept : m_list(&list), m_index(index) {}
        GenericProperty operator*() const { return m_list->getItem(m_index); }
        Iterator& operator++() noexcept {
            ++m_index;
            return *this;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept {
            return a.m_index == b.m_index;
        }

    private:
        const GenericListProperty* m_list;
        int64_t m_index;
    };

    GenericListProperty(SharedPtr<DataObjects::ListPropertyDefinition> definition,
                        DataObjects::ValueStorage* storage) noexcept
        : m_definition(std::move(definition)), m_storage(storage) {}

    const SharedPtr<DataObjects::ListPropertyDefinition>& getDefinition() const noexcept {
        return m_definition;
    }
    DataObjects::ValueStorage& getStorage() const noexcept { return *m_storage; }
    int64_t getSize() const noexcept;
    // The index is not checked.
    GenericProperty getItem(int64_t index) const;
    Iterator begin() const noexcept { return Iterator(*this, 0); }
    Iterator end() const noexcept { return Iterator(*this, getSize()); }

private:
    SharedPtr<DataObjects::ListPropertyDefinition> m_definition;
    DataObjects::ValueStorage* m_storage;
};

// A property anywhere below a data object's top-level property, by its path from the object.
class VERRIN_API GenericPropertyAccessor {
public:
    // The root is the path's first name; throws when the object lacks it.
    GenericPropertyAccessor(const GenericDataObject& object, const String& path);
    GenericPropertyAccessor(GenericProperty root, Optional<String> path) noexcept
        : m_root(std::move(root)), m_path(std::move(path)) {}
    static GenericPropertyAccessor makeUnchecked(GenericProperty root, Optional<String> path) {
        return GenericPropertyAccessor(std::move(root), std::move(path));
    }

    const GenericProperty& getRootProperty() const noexcept { return m_root; }
    const Optional<String>& getPath() const noexcept { return m_path; }
    // Valid without a path.
    PropertyPathStatus checkProperty() const;
    String getName() const;
    GenericPropertyAccessor getItem(int64_t index) const;
    GenericPropertyAccessor getParent() const;
    bool pathContainsListItem() const;

private:
    GenericProperty m_root;
    Optional<String> m_path;
};

VERRIN_API void defineSerialization(SerializationVisitor visitor, GenericProperty& property);

}  // namespace Verrin
