/*
 * Walks dotted property paths through a dynamically typed group value and lets a callback read or
 * change the property at the end. The walk goes down recursively; for a change, each nested object
 * is stored back into its parent on the way up, so copy-on-write and notification happen level by
 * level. Changes made here follow one order: compare, take a snapshot, write, then tell the
 * observers. Serialization writes the group's identity before its value, and reading fills a
 * separate object that replaces the target only after its type has been accepted.
 */
#include "sources/VerrinLib/model/generic_data_object.h"

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/io/text_parse.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"

namespace Verrin {

using DataObjects::GroupLayout;
using DataObjects::GroupTypeDefinition;
using DataObjects::ListPropertyDefinition;
using DataObjects::PropertyDefinition;
using DataObjects::PropertyKind;
using DataObjects::StorageSnapshot;
using DataObjects::TypeDefinition;
using DataObjects::TypeKind;
using DataObjects::ValueStorage;

namespace {

// Gives null both for an untyped storage and for a type that is not a group, so the kind is tested
// before the cast.
const GroupTypeDefinition* groupOf(const ValueStorage& storage) noexcept {
    const SharedPtr<TypeDefinition>& type = storage.getType();
    return type && type->getKind() == TypeKind::Group ? static_cast<const GroupTypeDefinition*>(type.get())
                                                      : nullptr;
}

// As GroupTypeDefinition::lookupProperty, without making a String of the name.
SharedPtr<PropertyDefinition> findProperty(const GroupTypeDefinition* group, StringView name) {
    // A null group falls through to the null result, so callers can search an untyped object
    // without testing it first. The names are compared exactly.
    if (group)
        for (const SharedPtr<PropertyDefinition>& p :
             group->getLayout().getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All))
            if (p->getName().view() == name) return p;
    return nullptr;
}

String notFound(StringView name) { return String("Property ") + name.quoted() + " not found!"; }

// One component of a path and what follows it. Both are views into the caller's text, which must
// outlive the step.
struct PathStep {
    StringView component;
    StringView rest;
    bool last;
};

PathStep firstStep(StringView path) {
    // Splits at the first dot: "layers[1].color" gives "layers[1]" and "color". With "count..x"
    // the rest is ".x", whose own first component is then empty.
    const Optional<int> dot = path.find(StringView(u"."));
    // The flag is needed beside rest, because "a." also has an empty rest and yet is not finished:
    // it goes on to look for a property with an empty name.
    if (!dot) return {path, StringView(), true};
    return {path.sub(0, *dot), path.sub(*dot + 1), false};
}

String outOfRange(int64_t index, StringView name) {
    return String("Index ") + DataObjects::int64ToText(index) + " is out of range for list property " +
           name.quoted() + "!";
}

}  // namespace

// ---- Nested data objects

GenericDataObject getNestedDataObject(const GenericProperty& property) {
    const SharedPtr<TypeDefinition>& type = property.getDefinition()->getType();
    // A group lies directly in the parent's store, so the new object refers to that store and the
    // value's address within it.
    if (type->getKind() == TypeKind::Group)
        return GenericDataObject(ValueStorage(type, property.getValueStore(), property.getValue()));
    // Here the value is itself a GenericDataObject. The cast relies on the caller having checked
    // isDataObject, as resolvePath and checkPropertyPath do.
    return *static_cast<const GenericDataObject*>(property.getValue());
}

void assignDataObjectToProperty(GenericProperty& property, const GenericDataObject& nested) {
    const PropertyDefinition& definition = *property.getDefinition();
    const SharedPtr<TypeDefinition>& type = definition.getType();
    // Points at the object itself for the plain data-object type, and at the group's raw data for
    // a group, so that the type's functions below get the form they work on.
    const void* source = &nested;
    if (type->getKind() == TypeKind::Group) {
        if (!nested.getType() || !nested.getType()->canCastTo(type) || !nested.getData()) return;
        source = nested.getData();
    }
    // Compared before getMutableValue is called, so that an equal value neither asks for writable
    // storage nor reaches the observers.
    if (type->areValuesEqual(property.getValue(), source)) return;
    ValueStorage& storage = property.getStorage();
    // Taken before the first write, because notifyChanged needs the value as it was.
    const StorageSnapshot<ValueStorage> snapshot(storage);
    void* destination = property.getMutableValue();
    // The destination holds a live value and the copy is constructed in place, so the old value
    // has to be destroyed first.
    type->destructValue(destination);
    type->constructCopyValue(destination, source);
    if (storage.hasObservers()) property.notifyChanged(snapshot.getPrevious());
}

// ---- GenericDataObject

// The shared item property of the list stands for any item on the way: no definition is made
// for an item the path passes through.
static GenericProperty passingItem(const GenericListProperty& list, int64_t index) {
    const SharedPtr<ListPropertyDefinition>& definition = list.getDefinition();
    auto& item = const_cast<DataObjects::ListItemPropertyDefinition&>(definition->getItemProperty());
    // The pointer shares ownership with the list's definition while pointing at the item
    // definition inside it, which keeps both alive as long as the property exists.
    return GenericProperty(SharedPtr<PropertyDefinition>(definition, &item), &list.getStorage(), definition,
                           index);
}

void GenericDataObject::resolvePath(GenericDataObject& object, StringView path, bool mutate,
                                    PropertyCallback function) {
    // For "layers[1].color" this call handles item 1 of layers and the recursive call handles
    // color. After function has run there, this level puts the layer back into layers.
    const PathStep step = firstStep(path);
    const auto [name, index] = splitPropertyNameAndItemIndex(step.component);
    // An unknown name throws here, at the level where it is missing, so the message names the
    // component and not the whole path.
    GenericProperty property(object.getPropertyDefinition(name), &object);
    if (index) {
        const GenericListProperty list = property.asList();
        // The range is tested before any item is reached. With two items, 0 and 1 pass, while -1
        // and 2 throw.
        if (*index < 0 || *index >= list.getSize()) throw Exception(outOfRange(*index, name));
        // The last step hands its property to the callback and so uses getItem; a step on the way
        // needs no definition of its own.
        property = step.last ? list.getItem(*index) : passingItem(list, *index);
        // The item's own name for the message.
        if (!step.last && !property.isDataObject())
            list.getItem(*index).checkIsDataObject(PropertyKind::Simple);
    }
    if (step.last) {
        function.call(function.context, property);
        return;
    }
    // Asking for the simple kind refuses a list named without an index, as in "layers.color", as
    // well as plain values such as an int32.
    property.checkIsDataObject(PropertyKind::Simple);
    GenericDataObject nested = getNestedDataObject(property);
    resolvePath(nested, step.rest, mutate, function);
    // Reached only when the inner call returns normally. An exception from function skips the
    // store back at every enclosing level.
    if (mutate) {
        // Checked again because function has run since the first check, and the assignment below
        // depends on the type.
        property.checkIsDataObject(PropertyKind::Simple);
        assignDataObjectToProperty(property, nested);
    }
}

GenericDataObject::GenericDataObject(const SharedPtr<GroupTypeDefinition>& type) : ValueStorage(type) {}

GenericDataObject GenericDataObject::construct(const SharedPtr<GroupTypeDefinition>& type) {
    if (!type) throw Exception(u"Unable to construct data object from null definition.");
    return GenericDataObject(type);
}

GenericDataObject GenericDataObject::construct(const String& typeName) {
    const SharedPtr<TypeDefinition> type = DataObjects::TypeDatabase::lookupTypeDefinition(typeName);
    // A name that is found is not enough: "int32" is a known type but not a group, and is refused
    // with the same message as an unknown name.
    if (!type || type->getKind() != TypeKind::Group)
        throw Exception(String("Unable to construct data object of type ") + typeName.view().quoted() + ".");
    // Shares ownership with the pointer that was looked up; the kind test above is what makes the
    // cast to a group valid.
    return GenericDataObject(
        SharedPtr<GroupTypeDefinition>(type, static_cast<GroupTypeDefinition*>(type.get())));
}

SharedPtr<GroupTypeDefinition> GenericDataObject::getTypeDefinition() const {
    const GroupTypeDefinition* group = groupOf(*this);
    return group ? SharedPtr<GroupTypeDefinition>(getType(), const_cast<GroupTypeDefinition*>(group))
                 : nullptr;
}

const String& GenericDataObject::getName() const { return getType()->getName(); }

int32_t GenericDataObject::getVersion() const { return groupOf(*this)->getVersion(); }

SharedPtr<PropertyDefinition> GenericDataObject::getPropertyDefinition(const String& name) const {
    return getPropertyDefinition(name.view());
}

SharedPtr<PropertyDefinition> GenericDataObject::getPropertyDefinition(StringView name) const {
    // An untyped object, such as an empty value of the plain data-object type, has no properties.
    SharedPtr<PropertyDefinition> property = findProperty(groupOf(*this), name);
    if (!property) throw Exception(notFound(name));
    return property;
}

std::pair<StringView, Optional<int64_t>> GenericDataObject::splitPropertyNameAndItemIndex(
    StringView component) {
    // The search runs from the end, so "a[1][3]" gives the name "a[1]" and the index 3. Text after
    // the closing bracket is dropped.
    const Optional<int> open = component.reverseFind(StringView(u"["));
    const Optional<int> close = component.reverseFind(StringView(u"]"));
    if (open && close && *open < *close) {
        const StringView digits = component.sub(*open + 1, *close - *open - 1);
        int32_t pos = 0;
        int64_t index = 0;
        // The number has to fill the brackets completely. A negative one is accepted here and left
        // to the range checks of the callers.
        if (TextParse::readInt64(digits, pos, index) && pos == digits.length())
            return {component.sub(0, *open), index};
    }
    // Without an index the brackets stay part of the name, so "layers[x]" is then looked up, and
    // reported, as a property of that name.
    return {component, nullOptional};
}

// Follows the same steps as resolvePath but reports a status. An index on a property that is not a
// list still throws, from asList.
GenericDataObject::PropertyPathStatus GenericDataObject::checkPropertyPath(StringView path) const {
    const PathStep step = firstStep(path);
    const auto [name, index] = splitPropertyNameAndItemIndex(step.component);
    SharedPtr<PropertyDefinition> definition = findProperty(groupOf(*this), name);
    if (!definition) return PropertyPathStatus::NotFound;
    // The property type takes a mutable storage pointer; nothing is written through it here.
    GenericProperty property(std::move(definition), const_cast<GenericDataObject*>(this));
    if (index) {
        const GenericListProperty list = property.asList();
        if (*index < 0 || *index >= list.getSize()) return PropertyPathStatus::IndexOutOfRange;
        // The shared item definition serves even for the last step, since the property is not
        // handed out.
        property = passingItem(list, *index);
    }
    if (step.last) return PropertyPathStatus::Valid;
    // A list without an index names no single object to continue into, so the path ends there as
    // not found.
    if (property.getDefinition()->getKind() == PropertyKind::List || !property.isDataObject())
        return PropertyPathStatus::NotFound;
    return getNestedDataObject(property).checkPropertyPath(step.rest);
}

void GenericDataObject::resetValue(const String& path) {
    // Going through mutateProperty means that a reset deep in the object is also stored back into
    // its parents.
    mutateProperty(path, [](GenericProperty& property) {
        const PropertyDefinition& definition = *property.getDefinition();
        // A property already at its default returns before storage is made writable, so nobody is
        // notified.
        if (definition.isDefaultValue(property.getValue())) return;
        ValueStorage& storage = property.getStorage();
        // Same order as in assignDataObjectToProperty: the old value is kept for the observers
        // before it is destroyed and rebuilt.
        const StorageSnapshot<ValueStorage> snapshot(storage);
        void* value = property.getMutableValue();
        definition.destructValue(value);
        definition.constructDefaultValue(value);
        if (storage.hasObservers()) property.notifyChanged(snapshot.getPrevious());
    });
}

void GenericDataObject::reset() { resetData(nullptr, true); }

CallbackLifetime GenericDataObject::addObserver(Function<void(const ObservedDataObject&)> observer) {
    // Wraps the typed observer in one that takes raw storages. The two objects passed on are
    // references to those storages, so an observer that wants to keep a state must copy the
    // object.
    return installObserver(
        ObjectObserver([observer = std::move(observer)](const DataObjects::Observable& previous,
                                                        const DataObjects::Observable& changed) {
            observer(ObservedDataObject{of(static_cast<const ValueStorage&>(previous)),
                                        of(static_cast<const ValueStorage&>(changed))});
        }));
}

CallbackLifetime GenericDataObject::addObserver(Function<void(const ObservedProperty&)> observer) {
    return installObserver(
        PropertyObserver([observer = std::move(observer)](const SharedPtr<PropertyDefinition>& property,
                                                          const DataObjects::Observable& previous,
                                                          const DataObjects::Observable& changed) {
            // The constructor of GenericProperty takes a mutable storage, so the constness is cast
            // away for both the previous and the changed one.
            auto storage = [](const DataObjects::Observable& o) {
                return const_cast<ValueStorage*>(static_cast<const ValueStorage*>(&o));
            };
            observer(ObservedProperty{GenericProperty(property, storage(previous)),
                                      GenericProperty(property, storage(changed))});
        }));
}

bool operator==(const GenericDataObject& a, const GenericDataObject& b) {
    // Types are compared by pointer, so two groups with the same name but separate definitions
    // make their objects unequal.
    if (a.getType() != b.getType()) return false;
    // Two objects without data are equal, and one without data never equals one that has it.
    if (!a.getData() || !b.getData()) return !a.getData() && !b.getData();
    return a.getType()->areValuesEqual(a.getData(), b.getData());
}

void GenericDataObject::checkObjectType(const SharedPtr<TypeDefinition>& expected) const {
    // A null expected type or an untyped object fails the check as well as a group that cannot be
    // cast.
    if (expected && getType() && getType()->canCastTo(expected)) return;
    auto nativeName = [](const SharedPtr<TypeDefinition>& definition) {
        const Optional<TypeIndex> type =
            definition ? DataObjects::TypeDatabase::lookupTypeIndexByDefinition(definition) : nullOptional;
        return type ? type->getName() : String();
    };
    throw Exception(String("The data object of type ") +
                    (getType() ? getType()->getName() : String()).view().quoted() + " cannot be cast to " +
                    nativeName(expected).view().quoted() + "! The expected type is " +
                    nativeName(getType()).view().quoted() + ".");
}

// ---- Serialization

void defineSerialization(SerializationVisitor visitor, GenericDataObject& object) {
    // The identity goes first, because a reader has to know the group before it can read the
    // value. An untyped object writes no value after it.
    if (ISerializer* s = visitor.serializer) {
        const SharedPtr<GroupTypeDefinition> group = object.getTypeDefinition();
        DataObjects::GroupStorage::serializeGroupTypeId(*s, group);
        if (group && object.getData()) group->serializeValue(object.getData(), *s);
        return;
    }
    IDeserializer& d = *visitor.deserializer;
    const SharedPtr<GroupTypeDefinition> stored =
        DataObjects::GroupStorage::deserializeGroupTypeId(d, object.getTypeDefinition());
    // With a type inspector present the read stops after the type's identity, and the object is
    // left as it was.
    if (d.getDecorator<ITypeInspector>()) return;
    // The value is read into a separate object, so an exception on the way leaves the target
    // unchanged.
    GenericDataObject read;
    if (stored) {
        read = GenericDataObject(stored);
        stored->deserializeValue(read.getMutableData(), d);
    }
    // A target without data takes whatever type was stored, even none. One with data accepts
    // nothing but its own definition.
    if (object.getData() && read.getType() != object.getType()) {
        const String storedName = stored ? stored->getName() : String();
        // The names agree although the definitions differ, so the message blames the layout and
        // not the type.
        if (storedName == object.getName())
            throw Exception(String("The data of type ") + storedName.view().quoted() +
                            " cannot be read due to a different object layout.");
        throw Exception(String("The data of type ") + storedName.view().quoted() +
                        " cannot be read into object of type " + object.getName().view().quoted() + ".");
    }
    object = read;
}

}  // namespace Verrin
