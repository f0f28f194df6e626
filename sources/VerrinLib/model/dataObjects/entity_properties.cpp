/*
 * Decides which entity class a property's type can reference, and reads or replaces the entity by
 * running the property through a visitor or a mutator. The getter and the setter both begin with
 * the class question, then refuse whole lists, so a list of references gets the message that
 * points to its items. For composite types the answer comes from an inspector that weighs the
 * references it meets, and it is kept in the user data of the shared type definition under a
 * reader-writer lock.
 */
#include "sources/VerrinLib/model/dataObjects/entity_properties.h"

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/any.h"

namespace Verrin {

// The cached answer for one type.
struct CanHoldEntityReferenceTrait {
    // Empty means that the type was inspected and does not qualify, which is cached like any other
    // answer.
    Optional<EntityClassInfo> entityClass;

    // Counts the references of a type, weighted by their list depth: exactly one outside any list
    // has the weight 1.
    class Inspector final : public DataObjects::SelectiveTypeInspector {
    public:
        void beginList() override { ++depth; }
        void endList() override { --depth; }
        void inspectEntityReference(const EntityReferenceTypeInfo& info) override {
            // Each reference overwrites the class of the one before, so the class is meaningful
            // only when the final count is 1.
            entityClass = info.entityClass;
            seen = true;
            count += depth;
        }

        EntityClassInfo entityClass;
        bool seen = false;
        int64_t count = 0;
        // Starting at 1 makes a reference inside one list weigh 2, the same as two plain
        // references, so neither passes the test for exactly 1.
        int32_t depth = 1;
    };
};

namespace {

const char16_t kTraitKey[] = u"Morvek.CanHoldEntityReferenceTrait";

Optional<EntityClassInfo> acceptedClassOf(const DataObjects::TypeDefinition& type) {
    // A direct reference knows its class, so it needs neither the lock nor a cache entry.
    if (type.getKind() == DataObjects::TypeKind::EntityReference)
        return static_cast<const DataObjects::EntityReferenceTypeDefinition&>(type).getEntityClass();
    // Definitions are shared by every thread, render threads too: the native values of their user
    // data are read and written under the lock of these caches only, never bare.
    ReaderWriterLock& lock = Detail::entityNamePathLock();
    // The outer optional tells whether an entry was found, the inner one is the answer itself.
    // Merging them would make every negative answer look uncached.
    Optional<Optional<EntityClassInfo>> cached;
    {
        const ReadLock read(lock);
        const auto& values = type.getUserData().getNativeValues();
        const auto found = values.find(String(kTraitKey));
        if (found != values.end())
            if (const auto* trait = found->second.get<CanHoldEntityReferenceTrait>())
                cached = trait->entityClass;
    }
    if (cached) return *cached;
    // The inspection runs without the lock, so several threads may inspect one type at its first
    // use. They work from the same definition and reach the same answer, so it does not matter
    // whose insert comes first.
    CanHoldEntityReferenceTrait::Inspector inspector;
    inspector.inspectType(type);
    CanHoldEntityReferenceTrait trait;
    if (inspector.count == 1) trait.entityClass = inspector.entityClass;
    {
        const WriteLock write(lock);
        // Only the cache entry is changed through the cast. Even fetching the mutable map happens
        // under the write lock.
        auto& values =
            const_cast<DataObjects::TypeDefinition&>(type).getMutableUserData().getMutableNativeValues();
        values.insert(String(kTraitKey), Any(trait));
    }
    return trait.entityClass;
}

// An item's view keeps the definition of its list, so the kind alone would refuse single items
// too.
bool isList(const GenericProperty& property) {
    return property.getDefinition()->getKind() == DataObjects::PropertyKind::List && !property.isListItem();
}

}  // namespace

Optional<EntityClassInfo> getEntityClassAcceptedByProperty(const GenericProperty& property) {
    const SharedPtr<DataObjects::TypeDefinition>& type = property.getDefinition()->getType();
    if (!type) return {};
    return acceptedClassOf(*type);
}

Expected<EntityHolder<Entity>, String> getEntityFromProperty(const GenericProperty& property) {
    if (!getEntityClassAcceptedByProperty(property))
        return makeUnexpected(String(u"The property cannot reference an entity."));
    if (isList(property))
        return makeUnexpected(
            String(u"This is a list property. Get the entities from individual list items."));
    // Stays empty when the visitor reports no entity. The class check has ruled out a second
    // reference, so no later callback can replace the one found.
    EntityHolder<Entity> found;
    EntityVisitor visitor([&](const EntityHolder<Entity>& entity) { found = entity; });
    visitor.getSerializer().serialize(nullptr, property);
    return found;
}

Expected<std::integral_constant<bool, true>, String> setEntityToProperty(GenericProperty property,
                                                                         const EntityHolder<Entity>& entity) {
    const Optional<EntityClassInfo> accepted = getEntityClassAcceptedByProperty(property);
    if (!accepted) return makeUnexpected(String(u"The property cannot reference an entity."));
    // Derived classes pass as well as the exact one. An empty holder has no class to check and
    // goes on to clear the reference.
    if (entity && !accepted->isBaseClassOf(entity.get()))
        return makeUnexpected(String(u"Entity of class ") + entity->getClassName().quoted() +
                              " cannot be assigned to property which requires entity of class " +
                              accepted->getClassName().quoted() + ".");
    if (isList(property))
        return makeUnexpected(String(u"This is a list property. Set the entities to individual list items."));
    EntityMutator mutator([&](EntityHolder<Entity>& reference) { reference = entity; });
    // Serializing lets the mutator swap the reference in the data it collects; the property itself
    // changes only when that data is deserialized back into it.
    mutator.getSerializer().serialize(nullptr, property);
    if (IDeserializer* back = mutator.getDeserializer()) back->deserialize(nullptr, property);
    return std::integral_constant<bool, true>();
}

}  // namespace Verrin
