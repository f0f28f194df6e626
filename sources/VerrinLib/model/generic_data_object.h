// The dynamically typed instance of a group type: one group value in shared, copy-on-write
// storage, reached property by property through paths such as "layers[2].color", observed,
// compared, copied with shared storage and written to and read from any serializer. Every
// entity keeps its parameters in one.
#pragma once

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

namespace DataObjects {
class GroupTypeDefinition;
}

class GenericDataObject;

struct ObservedDataObject {
    const GenericDataObject& previous;
    const GenericDataObject& current;
};

struct ObservedProperty {
    GenericProperty previous;
    GenericProperty current;
};

class VERRIN_API GenericDataObject : public DataObjects::ValueStorage {
public:
    using PropertyPathStatus = Verrin::PropertyPathStatus;

    GenericDataObject() noexcept = default;
    // The type's default value; a null type gives an untyped object.
    explicit GenericDataObject(const SharedPtr<DataObjects::GroupTypeDefinition>& type);
    // Shares the storage's value.
    explicit GenericDataObject(const DataObjects::ValueStorage& storage) noexcept : ValueStorage(storage) {}
    GenericDataObject(const GenericDataObject&) noexcept = default;
    GenericDataObject(GenericDataObject&&) noexcept = default;
    GenericDataObject& operator=(const GenericDataObject&) = default;

    // Throws for a null type.
    static GenericDataObject construct(const SharedPtr<DataObjects::GroupTypeDefinition>& type);
    // Throws unless the type database holds a group of that name.
    static GenericDataObject construct(const String& typeName);

    SharedPtr<DataObjects::GroupTypeDefinition> getTypeDefinition() const;
    // Typed objects only.
    const String& getName() const;
    int32_t getVersion() const;

    // Any callable taking a const GenericProperty&; nothing is allocated to hold it.
    template <class F>
    void visitProperty(const String& path, F&& function) const {
        auto call = [&](GenericProperty& property) {
            function(static_cast<const GenericProperty&>(property));
        };
        resolvePath(const_cast<GenericDataObject&>(*this), path.view(), false, PropertyCallback::of(call));
    }
    // Writes through the view reach this object, level by level for nested objects.
    template <class F>
    void mutateProperty(const String& path, F&& function) {
        resolvePath(*this, path.view(), true, PropertyCallback::of(function));
    }
    PropertyPathStatus checkPropertyPath(StringView path) const;
    // Back to the property's default.
    void resetValue(const String& path);
    // A fresh private default value; observers are told.
    void reset();
    // The name and the index of "name[index]"; brackets without an integer give no index.
    static std::pair<StringView, Optional<int64_t>> splitPropertyNameAndItemIndex(StringView component);

    CallbackLifetime addObserver(Function<void(const ObservedDataObject&)> observer);
    CallbackLifetime addObserver(Function<void(const ObservedProperty&)> observer);

    // Throws when the group lacks the name.
    SharedPtr<DataObjects::PropertyDefinition> getPropertyDefinition(const String& name) const;
    SharedPtr<DataObjects::PropertyDefinition> getPropertyDefinition(StringView name) const;

    friend VERRIN_API bool operator==(const GenericDataObject& a, const GenericDataObject& b);

    // The storage that the observers of a data object are handed.
    static const GenericDataObject& of(const DataObjects::ValueStorage& storage) noexcept {
        return static_cast<const GenericDataObject&>(storage);
    }

protected:
    // A callable by reference, for the one call at the end of a path.
    struct PropertyCallback {
        void* context;
        void (*call)(void* context, GenericProperty& property);

        template <class F>
        static PropertyCallback of(F& function) noexcept {
            return {const_cast<void*>(static_cast<const void*>(&function)),
                    [](void* c, GenericProperty& p) { (*static_cast<F*>(c))(p); }};
        }
    };
    static void resolvePath(GenericDataObject& object, StringView path, bool mutate,
                            PropertyCallback function);
    // Throws unless the object's group can be cast to expected.
    void checkObjectType(const SharedPtr<DataObjects::TypeDefinition>& expected) const;
};

VERRIN_API void defineSerialization(SerializationVisitor visitor, GenericDataObject& object);

// The data object that a property of a group or data-object type holds, sharing its value: a
// view into the parent's store for a group (written to, it copies first), a copy of the held
// object for the plain data-object type. The property must hold a value.
VERRIN_API GenericDataObject getNestedDataObject(const GenericProperty& property);
// Stores a changed nested copy back into the property, and tells the parent's observers; the
// same value, or a group the property's type cannot take, changes nothing.
VERRIN_API void assignDataObjectToProperty(GenericProperty& property, const GenericDataObject& nested);

}  // namespace Verrin
