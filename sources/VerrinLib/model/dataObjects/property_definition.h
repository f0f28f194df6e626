// The named members of group types. A property definition knows its value type, where its value
// lies inside the group's value, its default and an optional validator, and performs the value
// operations of the group member by member, so that a group value is handled through its
// property list alone. List properties hold a ListValue of items; an item property lets one item
// of a list be treated like a property of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/serializer_declarations.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

class TypeDefinition;
class ListValue;
class ListPropertyDefinition;
namespace Detail {
struct GroupMemberSupport;
}

enum class PropertyKind : int32_t { Simple = 0, List = 1 };

// Accepts, rejects or adjusts new values of a property. Only the interface is fixed here: the
// validators themselves come with the property declarations.
class VERRIN_API IPropertyValidator : public Polymorphic,
                                      public Noncopyable,
                                      public EnableSharedFromThis<IPropertyValidator> {
public:
    ~IPropertyValidator() override;
    // Whether the value may be stored at all.
    virtual bool isValueAcceptable(const void* value) const = 0;
    // Whether the form that would be stored for newValue equals currentValue.
    virtual bool isValidatedValueEqual(const void* newValue, const void* currentValue) const = 0;
    // destination and newValue may be the same address.
    virtual void storeValidatedValue(void* destination, const void* newValue) const = 0;
    // A validator applying this one, then other.
    virtual SharedPtr<IPropertyValidator> combine(const SharedPtr<IPropertyValidator>& other) const = 0;
    virtual ArrayView<const String> getParameterNames() const = 0;
    // Null when there is no parameter of that name.
    virtual const void* getParameter(StringView name) const = 0;
};

class VERRIN_API PropertyDefinition : public Polymorphic,
                                      public Noncopyable,
                                      public EnableSharedFromThis<PropertyDefinition>,
                                      public UserDataOwner {
public:
    static constexpr int64_t kNoOffset = INT64_MIN;

    ~PropertyDefinition() override;

    // The bytes of the property's value in the value the proxy addresses; empty when the
    // property is not placed or the proxy has no value.
    virtual ArrayView<const std::byte> getRawView(const ValueStorageProxy& proxy) const = 0;
    virtual String getTypeName() const = 0;
    virtual PropertyKind getKind() const = 0;
    virtual uint64_t getStorageSize() const = 0;
    virtual uint64_t getStorageAlignment() const = 0;
    virtual SharedPtr<PropertyDefinition> getParentProperty() const;
    virtual bool hasValidator() const;
    virtual const SharedPtr<IPropertyValidator>& getValidator() const;
    // A second validator is combined into the first, so validators apply in the order added.
    virtual void addValidator(const SharedPtr<IPropertyValidator>& validator);

    const String& getName() const noexcept { return m_name; }
    // For a list property, the item type.
    const SharedPtr<TypeDefinition>& getType() const noexcept { return m_type; }
    int64_t getValueOffset() const noexcept { return m_valueOffset; }
    bool hasDefaultValue() const noexcept;
    const void* getDefaultValue() const noexcept;
    // Null removes the default.
    void setDefaultValue(const void* value);
    const void* getValidatorParameter(StringView name) const;
    Optional<int64_t> getPropertyLocatorOffset() const noexcept {
        if (m_locatorOffset == kNoOffset) return nullOptional;
        return m_locatorOffset;
    }

    // Throws when the validator refuses newValue; true when the validated form of newValue
    // differs from currentValue. Needs a validator.
    bool shouldStoreValidatedValue(const void* currentValue, const void* newValue) const;
    // True when the value was rewritten to its validated form. Needs a validator.
    bool validateValueInPlace(void* value) const;

    virtual bool areValuesEqual(const void* a, const void* b) const = 0;
    virtual void serializeValue(const void* value, ISerializer& s) const = 0;
    virtual void deserializeValue(void* value, IDeserializer& d) const = 0;
    virtual bool hasTrivialStorage() const = 0;
    virtual void constructDefaultValue(void* value) const = 0;
    virtual void constructCopyValue(void* value, const void* source) const = 0;
    virtual void destructValue(void* value) const = 0;
    virtual bool isDefaultValue(const void* value) const = 0;

protected:
    friend class GroupLayout;                  // places the value
    friend struct Detail::GroupMemberSupport;  // the typed setters store validated values

    PropertyDefinition(String name, SharedPtr<TypeDefinition> type, int64_t locatorOffset = kNoOffset);

    void setValueOffset(int64_t offset) noexcept { m_valueOffset = offset; }
    bool isValueAcceptable(const void* value) const;
    void storeValidatedValue(void* destination, const void* newValue) const;

    String m_name;
    SharedPtr<TypeDefinition> m_type;
    int64_t m_valueOffset = kNoOffset;
    ValueStorage m_defaultValue;
    SharedPtr<IPropertyValidator> m_validator;
    int64_t m_locatorOffset = kNoOffset;
};

// One value of the property's type.
class VERRIN_API SimplePropertyDefinition : public PropertyDefinition {
public:
    SimplePropertyDefinition(String name, SharedPtr<TypeDefinition> type, int64_t locatorOffset = kNoOffset);

    ArrayView<const std::byte> getRawView(const ValueStorageProxy& proxy) const override;
    String getTypeName() const override;
    PropertyKind getKind() const override;
    uint64_t getStorageSize() const override;
    uint64_t getStorageAlignment() const override;
    bool areValuesEqual(const void* a, const void* b) const override;
    void serializeValue(const void* value, ISerializer& s) const override;
    void deserializeValue(void* value, IDeserializer& d) const override;
    bool hasTrivialStorage() const override;
    void constructDefaultValue(void* value) const override;
    void constructCopyValue(void* value, const void* source) const override;
    void destructValue(void* value) const override;
    bool isDefaultValue(const void* value) const override;
};

// One item of a list property; it shares the list's validator.
class VERRIN_API ListItemPropertyDefinition : public SimplePropertyDefinition {
public:
    ListItemPropertyDefinition(ListPropertyDefinition& parent, int64_t index);

    int64_t getItemIndex() const noexcept { return m_itemIndex; }
    SharedPtr<PropertyDefinition> getParentProperty() const override;
    bool hasValidator() const override;
    const SharedPtr<IPropertyValidator>& getValidator() const override;
    void addValidator(const SharedPtr<IPropertyValidator>& validator) override;

private:
    ListPropertyDefinition* m_parent;
    int64_t m_itemIndex;
};

// One item of a list property treated like a property of its own.
struct AdHocListItemProperty {
    SharedPtr<ListItemPropertyDefinition> property;
    ValueStorageProxy proxy;
};

// A ListValue of items of the property's type; the default value is the default of new items.
class VERRIN_API ListPropertyDefinition : public PropertyDefinition {
public:
    ListPropertyDefinition(String name, SharedPtr<TypeDefinition> itemType,
                           int64_t locatorOffset = kNoOffset);
    ~ListPropertyDefinition() override;

    // The list's item array; throws for a proxy of a list item.
    ArrayView<const std::byte> getRawView(const ValueStorageProxy& proxy) const override;
    String getTypeName() const override;
    PropertyKind getKind() const override;
    uint64_t getStorageSize() const override;
    uint64_t getStorageAlignment() const override;
    bool areValuesEqual(const void* a, const void* b) const override;
    void serializeValue(const void* value, ISerializer& s) const override;
    void deserializeValue(void* value, IDeserializer& d) const override;
    bool hasTrivialStorage() const override;
    void constructDefaultValue(void* value) const override;
    void constructCopyValue(void* value, const void* source) const override;
    void destructValue(void* value) const override;
    bool isDefaultValue(const void* value) const override;

    const ListItemPropertyDefinition& getItemProperty() const noexcept { return *m_itemProperty; }
    SharedPtr<ListItemPropertyDefinition> createItemProperty(int64_t index);
    // An item property of its own and a proxy of that item in storage's group value; the item
    // property must not outlive this list.
    AdHocListItemProperty createAdHocListItemProperty(const ValueStorage& storage, int64_t index) const;

    // Validates the items, stores the list in storage and, when it differs from the stored
    // one, reports the property and then the object to the storage's observers.
    void assignListValueImpl(ValueStorage& storage, ListValue value);

private:
    AutoPtr<ListItemPropertyDefinition> m_itemProperty;
};

// A member of a native group object that leads to the member's property definition; the group
// layout binds it.
class PropertyLocator {
public:
    PropertyDefinition* property = nullptr;
};

// The decimal text of a 64-bit integer, as the simple text writer gives it.
VERRIN_API String int64ToText(int64_t value);

}  // namespace Verrin::DataObjects
