/*
 * Turns the members of a native prototype object into a GroupLayout and a finished layout into a
 * registered group type. Creating a registrar makes it the active one; registerGroup must then
 * precede registerProperty, because property offsets are measured from the storage it records, and
 * finalizeRegistration closes the layout. Names and versions come from a process-wide map, so they
 * take effect only if set before registerGroupImpl runs for the type.
 */
#include "sources/VerrinLib/model/dataObjects/types/groups/group_layout_registrar.h"

#include <cstring>
#include <map>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"

namespace Verrin::DataObjects {

namespace {

// The distance is signed and in bytes. A null on either side gives kNoOffset, so a registrar
// without a prototype records no place for the storage.
int64_t offsetBetween(const void* from, const void* to) {
    if (!from || !to) return GroupLayout::kNoOffset;
    return static_cast<const unsigned char*>(to) - static_cast<const unsigned char*>(from);
}

// Ordered by the decorated name, so that every module agrees on a type's place.
// g++ marks some names with '*' (compared by address); the marker is not part of the name.
struct ByInternalName {
    static const char* name(TypeIndex t) {
        const char* n = t.info().name();
        return n[0] == '*' ? n + 1 : n;
    }
    // Two indices with the same name count as one key, even if their type information lives at
    // different addresses in different modules.
    bool operator()(TypeIndex a, TypeIndex b) const { return std::strcmp(name(a), name(b)) < 0; }
};

using OptionsMap = std::map<TypeIndex, GroupOptionsHandler::RegistrationOptions, ByInternalName>;

// The map is built on first use, so static initialisers elsewhere can add options no matter in
// which order the translation units start up.
OptionsMap& optionsMap() {
    static OptionsMap s_options;
    return s_options;
}

}  // namespace

GroupLayoutRegistrar::GroupLayoutRegistrar(GroupLayout& layout, const void* prototype, uint64_t prototypeSize)
    : m_previous(nullptr), m_layout(&layout), m_prototype(prototype), m_prototypeSize(prototypeSize) {
    m_layout->beginLayout();
    // Installing hands back the registrar active until now. Registrars therefore have to end in
    // the reverse order of their creation, as nested scopes do.
    m_previous = TypeDatabase::installGroupLayoutRegistrar(this);
}

GroupLayoutRegistrar::~GroupLayoutRegistrar() { TypeDatabase::installGroupLayoutRegistrar(m_previous); }

void GroupLayoutRegistrar::finalizeRegistration() { m_layout->endLayout(); }

void GroupLayoutRegistrar::registerGroup(ValueStorage& storage, Optional<TypeIndex> parent) {
    m_currentStorage = &storage;
    m_layout->registerGroupStub(m_prototypeSize, offsetBetween(m_prototype, &storage));
    if (!parent) return;
    // The parent must be known to the database by now, otherwise registration ends in the
    // exception below.
    const SharedPtr<GroupTypeDefinition> parentType = TypeDatabase::lookupNativeGroupDefinition(*parent);
    if (!parentType)
        throw Exception(String("Data object's parent is of unknown type ") +
                        parent->getName().view().quoted() + "!");
    m_layout->registerParentGroup(parentType);
}

void GroupLayoutRegistrar::registerProperty(String name, const SharedPtr<TypeDefinition>& type,
                                            TypeIndex valueType, PropertyKind kind,
                                            PropertyLocator& locator) {
    // Checked before anything is changed, so a failure leaves both the layout and the locator as
    // they were.
    if (!type)
        throw Exception(String("Property ") + name.view().quoted() + " is of unknown type " +
                        valueType.getName().view().quoted() + "!");
    // Measured from the storage, not from the start of the prototype, because GroupLayout later
    // adds this offset to a storage address or compares it with one.
    const int64_t locatorOffset = offsetBetween(m_currentStorage, &locator);
    SharedPtr<PropertyDefinition> definition;
    switch (kind) {
        case PropertyKind::Simple:
            definition = makeSharedPtr<SimplePropertyDefinition>(std::move(name), type, locatorOffset);
            break;
        case PropertyKind::List:
            definition = makeSharedPtr<ListPropertyDefinition>(std::move(name), type, locatorOffset);
            break;
        default:
            Verrin::Detail::throwStopException(
                "sources/VerrinLib/model/dataObjects/types/groups/GroupLayoutRegistrar", 71);
    }
    m_layout->addProperty(definition);
    // endLayout can replace an inherited definition with the parent's and release this one, so for
    // inherited properties the pointer is to be relied on only until then.
    locator.property = definition.get();  // the layout keeps it alive
}

// emplace keeps an existing entry whole and merges nothing. If the first call sets only a name, a
// later call with version 3 is ignored and the group still registers with version 1.
void GroupOptionsHandler::setRegistrationOptions(RegistrationOptions options, TypeIndex type) {
    optionsMap().emplace(type, std::move(options));
}

GroupOptionsHandler::RegistrationOptions GroupOptionsHandler::getRegistrationOptions(TypeIndex type) {
    const OptionsMap& options = optionsMap();
    const auto found = options.find(type);
    return found == options.end() ? RegistrationOptions() : found->second;
}

bool Detail::registerGroupImpl(GroupLayout layout, TypeIndex type) {
    GroupOptionsHandler::RegistrationOptions options = GroupOptionsHandler::getRegistrationOptions(type);
    String name =
        options.name ? std::move(*options.name) : getTypeNameFromTypeIndex(type, TypeNameFormat::Canonical);
    const int32_t version = options.version ? *options.version : 1;
    const auto definition = makeSharedPtr<GroupTypeDefinition>(std::move(name), version, std::move(layout));
    return TypeDatabase::registerNativeType(definition, type);
}

}  // namespace Verrin::DataObjects
