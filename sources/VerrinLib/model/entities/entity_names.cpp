/*
 * Finds which property of an entity's data holds its name, then reads or writes the name through
 * that path. The path depends on the data's group type alone, so it is searched once and cached in
 * the type's user data, under a reader-writer lock. namePathOf joins cache and search and turns a
 * failure into an error text; the public functions build on it. UI names fall back from the
 * instance name to the installed provider, then to class and serial number.
 */
#include "sources/VerrinLib/model/entities/entity_names.h"

#include <string>
#include <utility>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/any.h"

namespace Verrin {

IEntityUiNameProvider::~IEntityUiNameProvider() = default;

namespace {

using DataObjects::GroupLayout;
using DataObjects::GroupTypeDefinition;
using DataObjects::TypeKind;

// The process-wide provider: a plain pointer, installed before other threads ask.
IEntityUiNameProvider* g_provider = nullptr;

// The entry under this key has two meanings: a text is the dotted path, and an empty text records
// that a search found no name.
const char16_t kNamePathKey[] = u"Morvek.EntityNameProperty";

// An empty Optional means "not searched yet", which differs from an empty path. The path is copied
// out while the read lock is held, because the entry belongs to the shared definition.
Optional<String> cachedNamePath(const GroupTypeDefinition& type) {
    const ReadLock read(Detail::entityNamePathLock());
    Optional<String> path;
    const auto& values = type.getUserData().getNativeValues();
    const auto found = values.find(String(kNamePathKey));
    if (found != values.end())
        if (const String* text = found->second.get<String>()) path = *text;
    return path;
}

// The first store wins: two threads that searched at once found the same path.
String storeNamePath(const GroupTypeDefinition& type, String path) {
    const WriteLock write(Detail::entityNamePathLock());
    // Definitions are shared read-only; this cache is written under the lock alone.
    auto& values = const_cast<GroupTypeDefinition&>(type).getMutableUserData().getMutableNativeValues();
    // insert leaves an existing entry alone, so the text is read back from the map: a thread that
    // comes second returns what the first one stored.
    auto inserted = values.insert(String(kNamePathKey), Any(std::move(path)));
    const String* text = inserted.first->second.get<String>();
    return text ? *text : String();
}

// Breadth first through the single group properties, so that a shallower "name" wins.
String searchNamePath(const SharedPtr<GroupTypeDefinition>& root) {
    const SharedPtr<DataObjects::TypeDefinition> stringType =
        DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<String>());
    const String name(u"name");
    // Serves as a queue: next moves forward and nothing is removed. For a type with
    // deep.inner.name and shallow.name it holds "", "deep.", "shallow.", then "deep.inner.";
    // "shallow." is examined before the last and gives "shallow.name".
    Stack<std::pair<SharedPtr<GroupTypeDefinition>, String>> queue;
    queue.add(std::make_pair(root, String()));
    for (int32_t next = 0; next < queue.size(); ++next) {
        // Type and prefix are copied, since the add below can grow the queue while they are in
        // use.
        const SharedPtr<GroupTypeDefinition> type = queue[next].first;
        const String prefix = queue[next].second;
        const SharedPtr<DataObjects::PropertyDefinition> direct = type->lookupProperty(name);
        // A "name" of another type or kind does not end the search; the nested groups are still
        // queued.
        if (direct && direct->getKind() == DataObjects::PropertyKind::Simple &&
            direct->getType() == stringType)
            return prefix.view() + name.view();
        for (const auto& property :
             type->getLayout().getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
            const SharedPtr<DataObjects::TypeDefinition>& propertyType = property->getType();
            if (property->getKind() != DataObjects::PropertyKind::Simple || !propertyType ||
                propertyType->getKind() != TypeKind::Group)
                continue;
            // The new pointer shares ownership with propertyType; the kind check above is what
            // makes the static_cast valid.
            queue.add(std::make_pair(SharedPtr<GroupTypeDefinition>(
                                         propertyType, static_cast<GroupTypeDefinition*>(propertyType.get())),
                                     (prefix.view() + property->getName().view()) + "."));
        }
    }
    return String();
}

Expected<String, String> namePathOf(const GenericDataObject& data) {
    const SharedPtr<GroupTypeDefinition> type = data.getTypeDefinition();
    if (!type) return makeUnexpected(String(u"Invalid data object."));
    Optional<String> path = cachedNamePath(*type);
    // The search runs with no lock held, so two threads may both do it. An empty result is stored
    // as well, which spares later calls a search that finds nothing.
    if (!path) path = storeNamePath(*type, searchNamePath(type));
    if (path->length() == 0) return makeUnexpected(String(u"Entity does not have instance name."));
    return std::move(*path);
}

Expected<String, String> namePathOf(const Entity* entity) {
    if (!entity) return makeUnexpected(String(u"Null entity."));
    if (!entity->getData()) return makeUnexpected(String(u"Entity has no data object."));
    return namePathOf(*entity->getData());
}

String classUiName(StringView className) {
    return g_provider ? g_provider->getClassUiName(className) : String(className);
}

}  // namespace

String getEntityClassUiName(const Entity& entity) { return classUiName(entity.getClassName()); }

String getEntityClassUiName(const EntityClassInfo& info) { return classUiName(info.getClassName()); }

// The name comes back untrimmed, and an empty one is still a success: the error tells of a missing
// property, not of a missing value.
Expected<String, String> getEntityInstanceName(const EntityHolder<const Entity>& entity) {
    Expected<String, String> path = namePathOf(entity.get());
    if (!path) return path;
    String name;
    entity->getData()->visitProperty(path.value(),
                                     [&](const GenericProperty& p) { name = p.getValueAs<String>(); });
    return name;
}

// The first question about a type also runs the search and fills the cache.
bool hasEntityInstanceName(const EntityHolder<const Entity>& entity) {
    return bool(namePathOf(entity.get()));
}

Expected<std::integral_constant<bool, true>, String> setEntityInstanceName(const EntityHolder<Entity>& entity,
                                                                           StringView name) {
    Expected<String, String> path = namePathOf(entity.get());
    if (!path) return makeUnexpected(std::move(path.error()));
    const String value(name);
    entity->getData()->mutateProperty(path.value(), [&](GenericProperty& p) { p.setValue(value); });
    return std::integral_constant<bool, true>();
}

String getEntityInstanceUiName(const EntityHolder<const Entity>& entity) {
    Expected<String, String> name = getEntityInstanceName(entity);
    // Errors and blank names both end up as an empty text here and so take the same fallbacks.
    String uiName = name ? String(name.value().view().getTrimmed(StringView::Trim::Both)) : String();
    if (uiName.length() > 0) return uiName;
    // The provider is asked about null entities too, and its answer is final: even if it trims to
    // nothing, class and serial number are not used.
    if (g_provider)
        return String(g_provider->getInstanceUiName(entity).view().getTrimmed(StringView::Trim::Both));
    if (!entity) return String(u"(null)");
    return String(entity->getClassName()) + " #" +
           Str::toDecimal(static_cast<uint64_t>(entity->serialNumber)).view();
}

AutoPtr<IEntityUiNameProvider> setEntityUiNameProvider(AutoPtr<IEntityUiNameProvider> provider) {
    // Ownership of the old provider is taken back before the pointer is overwritten; the new one
    // then belongs to g_provider until the next exchange or the release at unload.
    AutoPtr<IEntityUiNameProvider> previous(g_provider);
    g_provider = provider.release();
    return previous;
}

namespace Detail {
void releaseEntityUiNameProvider() noexcept {
    // The provider is destroyed on return, after g_provider has been cleared, so a UI name asked
    // for in its destructor does not reach it.
    AutoPtr<IEntityUiNameProvider> provider(g_provider);
    g_provider = nullptr;
}
}  // namespace Detail

}  // namespace Verrin
