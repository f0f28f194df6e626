/*
 * Does the untemplated work behind the members of native groups: declaring, binding, writing and
 * reading them. The same constructors run for the prototype in registerNativeGroup and for
 * ordinary instances, and the registrar in the thread's context decides which of the two happens.
 * A storage must be constructed before its property members, since it leaves its address in that
 * context for constructProperty. Writes go through setValidatedValueImpl; buildGroupRecord and
 * releaseGroupRecord work as a pair.
 */
#include "sources/VerrinLib/model/dataObjects/data_object.h"

#include <cstring>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin::DataObjects::Detail {

// The private checks of the type database and the validated store of a definition.
struct GroupMemberSupport {
    static void checkGroup(const SharedPtr<GroupTypeDefinition>& group, TypeIndex type) {
        TypeDatabase::checkGroupDefinition(group, type);
    }
    static void checkProperty(const SharedPtr<GroupTypeDefinition>& group, const PropertyLocator& locator,
                              TypeIndex valueType, PropertyKind kind) {
        TypeDatabase::checkGroupProperty(group, locator, valueType, kind);
    }
    static void storeValidated(const PropertyDefinition& property, void* destination, const void* value) {
        property.storeValidatedValue(destination, value);
    }
};

namespace {

const void* offsetBy(const void* data, int64_t offset) noexcept {
    return static_cast<const unsigned char*>(data) + offset;
}

// An ordinary instance's storage takes a fresh value of the registered group and becomes the
// one the members constructed next bind to. Before start-up no group is registered.
void bindInstance(ValueStorage& storage, TypeIndex group) {
    SharedPtr<GroupTypeDefinition> definition =
        TypeDatabase::exists() ? TypeDatabase::lookupNativeGroupDefinition(group) : nullptr;
    GroupMemberSupport::checkGroup(definition, group);
    storage.reset(definition, nullptr);
    TypeDatabase::ThreadContext& context = TypeDatabase::ThreadContext::get();
    // The context keeps only the latest storage of the thread, so a struct's property members must
    // be constructed before another group instance is.
    context.currentGroupType = group;
    context.currentGroupStorage = &storage;
}

}  // namespace

void constructGroupStorage(ValueStorage& storage, TypeIndex group) {
    if (GroupLayoutRegistrar* registrar = TypeDatabase::ThreadContext::get().registrar)
        registrar->registerGroup(storage, nullOptional);
    else
        bindInstance(storage, group);
}

// The parent's constructor has already run on this storage. In an ordinary instance the parent's
// value is therefore replaced here by one of the derived group, which the members declared after
// it bind to.
void extendGroupStorage(ValueStorage& storage, TypeIndex group, TypeIndex parent) {
    if (GroupLayoutRegistrar* registrar = TypeDatabase::ThreadContext::get().registrar)
        registrar->registerGroup(storage, parent);
    else
        bindInstance(storage, group);
}

PropertyDefinition* constructProperty(PropertyLocator& locator, StringView name, TypeIndex valueType,
                                      PropertyKind kind, TypeFinder findType) {
    TypeDatabase::ThreadContext& context = TypeDatabase::ThreadContext::get();
    if (GroupLayoutRegistrar* registrar = context.registrar) {
        const SharedPtr<TypeDefinition> type =
            findType ? findType() : TypeDatabase::lookupNativeTypeDefinition(valueType);
        registrar->registerProperty(String(name), type, valueType, kind, locator);
        // A non-null answer makes DeclaredMember attach the default and run the declaration, so
        // these take place while registering and not for each instance.
        return locator.property;
    }
    // The storage constructed just before holds the group's definition: no look-up needed.
    const ValueStorage* storage = context.currentGroupStorage;
    const TypeDefinition* type = storage ? storage->getType().get() : nullptr;
    if (!type || type->getKind() != TypeKind::Group)
        GroupMemberSupport::checkGroup(nullptr, context.currentGroupType);
    const auto& group = static_cast<const GroupTypeDefinition&>(*type);
    group.getLayout().setupPropertyLocator(storage, locator);
    // A locator still without a property has no match in the registered layout, which is what
    // checkProperty is called for.
    if (!locator.property)
        GroupMemberSupport::checkProperty(
            SharedPtr<GroupTypeDefinition>(storage->getType(), const_cast<GroupTypeDefinition*>(&group)),
            locator, valueType, kind);
    return nullptr;
}

SharedPtr<TypeDefinition> findEnumType(TypeIndex type, uint8_t size, bool isUnsigned,
                                       ArrayView<const GenericEnumItem> items) {
    if (SharedPtr<TypeDefinition> found = TypeDatabase::lookupNativeTypeDefinition(type)) return found;
    autoRegisterExtendedEnum(EnumTypeInfo{type, size, isUnsigned}, items);
    return TypeDatabase::lookupNativeTypeDefinition(type);
}

bool registerNativeGroup(TypeIndex type, uint64_t size, uint64_t alignment, void (*construct)(void*),
                         void (*destroy)(void*)) {
    // The layout lives outside the block because the registrar works on it: the registrar has to
    // be gone before the layout is moved into registerGroupImpl.
    GroupLayout layout;
    {
        // Alignments below 16 are raised, so 8 becomes 16 while 64 stays. The aligned operator
        // delete needs the same value, hence the copy in Buffer, which also frees the memory when
        // construct throws.
        const std::align_val_t align{alignment < 16 ? 16 : alignment};
        struct Buffer {
            void* data;
            std::align_val_t align;
            ~Buffer() { ::operator delete(data, align); }
        } prototype{::operator new(size ? size : 1, align), align};
        // Must exist before construct runs, as the members' constructors look for it in the
        // thread's context; declared after the prototype, it also ends before the memory is freed.
        GroupLayoutRegistrar registrar(layout, prototype.data, size);
        std::memset(prototype.data, 0, size);
        construct(prototype.data);
        destroy(prototype.data);
        registrar.finalizeRegistration();
    }
    return registerGroupImpl(std::move(layout), type);
}

bool applyGroupOptions(TypeIndex group, const String& name, const Optional<String>& description) {
    const SharedPtr<GroupTypeDefinition> definition = TypeDatabase::lookupNativeGroupDefinition(group);
    const SharedPtr<TypeDefinition> text = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<String>());
    if (!definition || !text) return false;
    UserData::MetadataMap& metadata = definition->getMutableUserData().getMutableMetadata();
    metadata.insert(String(u"Morvek.Ui.Name"), ValueStorage(text, &name));
    if (description) metadata.insert(String(u"Morvek.Ui.Description"), ValueStorage(text, &*description));
    return true;
}

void throwUnboundMember() { throw Exception(String("The property member is not bound to a group.")); }

void buildGroupRecord(const PropertyLocator& member, int64_t index, TypeIndex group, void* record) {
    const void* value = boundValue(member);
    if (!value) throwUnboundMember();
    const PropertyDefinition& property = *member.property;
    const SharedPtr<GroupTypeDefinition> definition = TypeDatabase::lookupNativeGroupDefinition(group);
    if (!definition || property.getType() != definition)
        throw Exception(String("The values of the property ") + property.getName().view().quoted() +
                        " are not groups of type " + group.getName().view().quoted() + ".");
    // store and value belong together: value points into the bytes of that store. List items live
    // in the list's own store, so both are switched below.
    SharedPtr<BackingStore> store = boundStorage(member)->getBackingStore();
    if (property.getKind() == PropertyKind::List) {
        const auto& items = *static_cast<const ListValue*>(value);
        // A list of 3 items accepts 0 to 2; for a simple property the index is not looked at.
        if (index < 0 || index >= items.getSize())
            throw Exception(String("No item ") + int64ToText(index) + " in the list " +
                            property.getName().view().quoted() + ".");
        store = items.getBackingStore();
        value = items.getItemData(index);
    }
    definition->getLayout().setupGroupStub(definition, store, value, record, definition->getSize());
}

// Needs a member that buildGroupRecord has accepted: that is what makes the unchecked cast to a
// group type valid. Only the storage is destroyed, since a property member is just a pointer with
// nothing to release.
void releaseGroupRecord(const PropertyLocator& member, void* record) noexcept {
    const int64_t offset =
        static_cast<const GroupTypeDefinition&>(*member.property->getType()).getLayout().getStubOffset();
    if (offset == GroupLayout::kNoOffset) return;
    static_cast<ValueStorage*>(const_cast<void*>(offsetBy(record, offset)))->~ValueStorage();
}

bool setValidatedValueImpl(const PropertyDefinition& property, ValueStorage& storage, const void* value,
                           uint64_t size, ValueAssigner assign, ValueComparer equal) {
    const int64_t offset = property.getValueOffset();
    const TypeDefinition* type = property.getType().get();
    const void* data = storage.getData();
    if (offset == PropertyDefinition::kNoOffset || !data || !type || type->getSize() != size ||
        property.getKind() != PropertyKind::Simple)
        throw Exception(String("The value does not fit the property ") + property.getName().view().quoted() +
                        ".");
    const void* current = offsetBy(data, offset);
    // Unobserved: no snapshot, and no copy unless the value is shared.
    if (!storage.hasObservers() && !property.hasValidator()) {
        // With the comparer for floats a NaN counts as equal to the current value, so setting one
        // over 1 stores nothing and returns false.
        if (equal ? equal(current, value) : type->areValuesEqual(current, value)) return false;
        // getMutableData may give the storage a copy of its own when the value is shared, so the
        // destination is computed from its result and not from current.
        assign(const_cast<void*>(offsetBy(storage.getMutableData(), offset)), value);
        return true;
    }
    const StorageSnapshot<ValueStorage> snapshot(storage);
    if (property.hasValidator()) {
        // The validated value is what counts: with a clamp to [0, 1] and 1 stored, setting 2
        // changes nothing and returns false.
        if (!property.shouldStoreValidatedValue(current, value)) return false;
        GroupMemberSupport::storeValidated(
            property, const_cast<void*>(offsetBy(storage.getMutableData(), offset)), value);
    } else {
        if (equal ? equal(current, value) : type->areValuesEqual(current, value)) return false;
        assign(const_cast<void*>(offsetBy(storage.getMutableData(), offset)), value);
    }
    // A property with a validator gets here without observers too, hence the second test. The
    // calls follow the write, so observers find the new value in storage and the old one in the
    // snapshot.
    if (storage.hasObservers()) {
        storage.observeProperty(property, snapshot.getPrevious());
        storage.observeObject(snapshot.getPrevious());
    }
    return true;
}

}  // namespace Verrin::DataObjects::Detail
