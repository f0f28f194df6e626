#include "sources/VerrinLib/model/generic_property.h"

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

using DataObjects::ListPropertyDefinition;
using DataObjects::ListValue;
using DataObjects::PropertyDefinition;
using DataObjects::PropertyKind;
using DataObjects::StorageSnapshot;
using DataObjects::TypeDefinition;
using DataObjects::TypeKind;
using DataObjects::ValueStorage;

namespace {

const ListValue* listAt(const ValueStorage& storage, const PropertyDefinition& list) noexcept {
    const auto* base = static_cast<const unsigned char*>(storage.getData());
    if (!base || list.getValueOffset() == PropertyDefinition::kNoOffset) return nullptr;
    return reinterpret_cast<const ListValue*>(base + list.getValueOffset());
}

bool passes(const SharedPtr<TypeDefinition>& requested, const SharedPtr<TypeDefinition>& own,
            GenericProperty::TypeConversionMode mode) {
    using Mode = GenericProperty::TypeConversionMode;
    if (!requested) return false;
    if (requested == own) return true;
    switch (mode) {
        case Mode::ForWriting:
            return requested->canCastTo(own);
        case Mode::ForReading:
            return own->canCastTo(requested);
        case Mode::BothWays:
            return requested->canCastTo(own) && own->canCastTo(requested);
    }
    Detail::throwStopException("sources/VerrinLib/model/GenericProperty", 97);
}

}  // namespace

GenericDataObject& GenericProperty::getParentObject() const noexcept {
    return static_cast<GenericDataObject&>(*m_storage);
}

const void* GenericProperty::getValue() const noexcept {
    if (m_list) {
        const ListValue* list = listAt(*m_storage, *m_list);
        return list ? list->getItemData(m_itemIndex) : nullptr;
    }
    const auto* base = static_cast<const unsigned char*>(m_storage->getData());
    const int64_t offset = m_definition->getValueOffset();
    if (!base || offset == PropertyDefinition::kNoOffset) return nullptr;
    return base + offset;
}

SharedPtr<DataObjects::BackingStore> GenericProperty::getValueStore() const {
    if (!m_list) return m_storage->getBackingStore();
    const ListValue* list = listAt(*m_storage, *m_list);
    return list ? SharedPtr<DataObjects::BackingStore>(list->getBackingStore()) : nullptr;
}

void* GenericProperty::getMutableValue() {
    if (!getValue()) return nullptr;
    auto* base = static_cast<unsigned char*>(m_storage->getMutableData());
    if (m_list)
        return reinterpret_cast<ListValue*>(base + m_list->getValueOffset())->getMutableItemData(m_itemIndex);
    return base + m_definition->getValueOffset();
}

bool GenericProperty::isDataObject() const {
    const SharedPtr<TypeDefinition>& type = m_definition->getType();
    if (!type) return false;
    if (type->getKind() == TypeKind::Group) return true;
    const SharedPtr<TypeDefinition> object =
        DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<GenericDataObject>());
    return object && object == type;
}

void GenericProperty::checkIsDataObject(PropertyKind kind) const {
    if (isDataObject() && m_definition->getKind() == kind) return;
    throw Exception(String("Property ") + getName().view().quoted() + " of type " +
                    m_definition->getTypeName().view().quoted() + " is not a data object!");
}

void GenericProperty::checkIsList() const {
    if (m_definition->getKind() == PropertyKind::List) return;
    throw Exception(String("Property ") + getName().view().quoted() + " of type " +
                    m_definition->getTypeName().view().quoted() + " is not a list!");
}

void GenericProperty::checkIsOfType(const SharedPtr<PropertyDefinition>& other,
                                    TypeConversionMode mode) const {
    if (other == m_definition) return;
    if (passes(other->getType(), m_definition->getType(), mode) &&
        other->getKind() == m_definition->getKind())
        return;
    throw Exception(String("Property ") + getName().view().quoted() + " of type " +
                    m_definition->getTypeName().view().quoted() + " is not convertible to type " +
                    other->getTypeName().view().quoted() + "!");
}

void GenericProperty::checkIsOfType(TypeIndex requested, const SharedPtr<TypeDefinition>& requestedType,
                                    PropertyKind kind, TypeConversionMode mode) const {
    if (passes(requestedType, m_definition->getType(), mode) && kind == m_definition->getKind()) return;
    const String requestedName = requestedType ? requestedType->getName() : requested.getName();
    throw Exception(String("Property ") + getName().view().quoted() + " is of type " +
                    m_definition->getTypeName().view().quoted() + " is not convertible to type " +
                    requestedName.view().quoted() + "!");
}

GenericListProperty GenericProperty::asList() const {
    checkIsList();
    return GenericListProperty(SharedPtr<ListPropertyDefinition>(
                                   m_definition, static_cast<ListPropertyDefinition*>(m_definition.get())),
                               m_storage);
}

Optional<GenericProperty> GenericProperty::getParentProperty() const {
    SharedPtr<PropertyDefinition> parent = m_definition->getParentProperty();
    if (!parent) return {};
    return GenericProperty(std::move(parent), m_storage);
}

void GenericProperty::notifyChanged(const ValueStorage& previous) const {
    if (m_list)
        m_storage->observeProperty(*m_list, previous);
    else
        m_storage->observeProperty(*m_definition, previous);
    m_storage->observeObject(previous);
}

bool GenericProperty::storeValue(const void* value, ValueEqual equal, ValueAssign assign) {
    const StorageSnapshot<ValueStorage> snapshot(*m_storage);
    const void* current = getValue();
    bool changed;
    if (m_definition->hasValidator()) {
        changed = m_definition->shouldStoreValidatedValue(current, value);
        if (changed) {
            void* destination = getMutableValue();
            assign(*m_definition, destination, value);
            m_definition->validateValueInPlace(destination);
        }
    } else {
        changed = !equal(*m_definition, current, value);
        if (changed) assign(*m_definition, getMutableValue(), value);
    }
    if (changed && m_storage->hasObservers()) notifyChanged(snapshot.getPrevious());
    return changed;
}

bool GenericProperty::set(const GenericProperty& other) {
    if (m_definition->getKind() != PropertyKind::List) {
        checkIsOfType(other.m_definition, TypeConversionMode::BothWays);
        return storeValue(
            other.getValue(),
            [](const PropertyDefinition& d, const void* a, const void* b) { return d.areValuesEqual(a, b); },
            [](const PropertyDefinition& d, void* to, const void* from) {
                d.destructValue(to);
                d.constructCopyValue(to, from);
            });
    }
    checkIsList();
    other.checkIsList();
    checkIsOfType(other.m_definition, TypeConversionMode::BothWays);
    const ListValue* own = listAt(*m_storage, *m_definition);
    const ListValue* source = listAt(*other.m_storage, *other.m_definition);
    if (!own || !source) return false;
    const bool changed = !own->areValuesEqual(*source);
    static_cast<ListPropertyDefinition&>(*m_definition).assignListValueImpl(*m_storage, *source);
    return changed;
}

CallbackLifetime GenericProperty::addObserver(Function<void(const ObservedProperty&)> observer) {
    const PropertyDefinition* own = m_definition.get();
    return m_storage->installObserver(ValueStorage::PropertyObserver(
        [own, observer = std::move(observer)](const SharedPtr<PropertyDefinition>& property,
                                              const DataObjects::Observable& previous,
                                              const DataObjects::Observable& changed) {
            if (property.get() != own) return;
            observer(ObservedProperty{
                GenericProperty(property,
                                const_cast<ValueStorage*>(static_cast<const ValueStorage*>(&previous))),
                GenericProperty(property,
                                const_cast<ValueStorage*>(static_cast<const ValueStorage*>(&changed)))});
        }));
}

void GenericProperty::deserializeValue(IDeserializer& d) {
    const StorageSnapshot<ValueStorage> snapshot(*m_storage);
    m_definition->deserializeValue(getMutableValue(), d);
    if (snapshot.needsObserving()) notifyChanged(snapshot.getPrevious());
}

void defineSerialization(SerializationVisitor visitor, GenericProperty& property) {
    if (visitor.serializer)
        property.getDefinition()->serializeValue(property.getValue(), *visitor.serializer);
    else
        property.deserializeValue(*visitor.deserializer);
}

int64_t GenericListProperty::getSize() const noexcept {
    const ListValue* list = listAt(*m_storage, *m_definition);
    return list ? list->getSize() : 0;
}

GenericProperty GenericListProperty::getItem(int64_t index) const {
    return GenericProperty(m_definition->createItemProperty(index), m_storage, m_definition, index);
}

// ---- GenericPropertyAccessor

namespace {

bool isDigits(StringView text) {
    for (const char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

GenericPropertyAccessor::GenericPropertyAccessor(const GenericDataObject& object, const String& path)
    : m_root([&] {
          const Optional<int> end = path.view().findFirstOf(StringView(u".["), 0);
          const String name(end ? path.view().sub(0, *end) : path.view());
          return GenericProperty(object.getPropertyDefinition(name),
                                 const_cast<ValueStorage*>(static_cast<const ValueStorage*>(&object)));
      }()),
      m_path(path) {}

PropertyPathStatus GenericPropertyAccessor::checkProperty() const {
    if (!m_path) return PropertyPathStatus::Valid;
    return m_root.getParentObject().checkPropertyPath(m_path->view());
}

String GenericPropertyAccessor::getName() const {
    if (!m_path) return m_root.getName();
    String name;
    m_root.getParentObject().visitProperty(*m_path, [&](const GenericProperty& p) { name = p.getName(); });
    return name;
}

GenericPropertyAccessor GenericPropertyAccessor::getItem(int64_t index) const {
    const String& base = m_path ? *m_path : m_root.getName();
    return GenericPropertyAccessor(m_root, String(base) + "[" + DataObjects::int64ToText(index) + "]");
}

GenericPropertyAccessor GenericPropertyAccessor::getParent() const {
    const StringView path = m_path ? m_path->view() : StringView();
    auto components = path.explode(StringView(u"."), StringView::ExplodeMode::KeepEmptyParts);
    const StringView last = components[components.size() - 1];
    const Optional<int> bracket = last.find(StringView(u"["));
    if (components.size() == 1 && !bracket) return GenericPropertyAccessor(m_root, nullOptional);
    String parent;
    for (int32_t i = 0; i + 1 < components.size(); ++i) {
        if (i > 0) parent.append(StringView(u"."));
        parent.append(components[i]);
    }
    if (bracket) {
        if (components.size() > 1) parent.append(StringView(u"."));
        parent.append(last.sub(0, *bracket));
    }
    return GenericPropertyAccessor(m_root, std::move(parent));
}

bool GenericPropertyAccessor::pathContainsListItem() const {
    if (!m_path) return bool(m_root.getParentProperty());
    for (const StringView component :
         m_path->view().explode(StringView(u"."), StringView::ExplodeMode::KeepEmptyParts)) {
        if (component.empty() || component[component.length() - 1] != u']') continue;
        const Optional<int> open = component.reverseFind(StringView(u"["));
        if (open && isDigits(component.sub(*open + 1, component.length() - 2 - *open))) return true;
    }
    return false;
}

}  // namespace Verrin
