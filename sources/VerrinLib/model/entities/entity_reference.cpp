#include "sources/VerrinLib/model/entities/entity_reference.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"

namespace Verrin {

IEntityReferenceSaver::~IEntityReferenceSaver() = default;
IEntityReferenceLoader::~IEntityReferenceLoader() = default;

namespace Detail {

void serializeEntityReference(ISerializer& s, const EntityHolder<const Entity>& reference,
                              const EntityReferenceTypeInfo& info) {
    if (const IEntityReferenceSaver* saver = s.getDecorator<IEntityReferenceSaver>()) {
        saver->serializeEntityReference(s, reference, info);
        return;
    }
    const char* name = info.referenceKind == 0 ? "entity" : "weak_entity";
    s.enterValue(name);
    inGroup(s, name, GroupType::Value, [&] {
        // A null reference leaves the group empty; no entity exists without the entity base,
        // whose serial number and class name this form writes.
        if (reference) throwStopException("sources/VerrinLib/model/entities/EntitySerialization", 60);
    });
}

EntityHolder<Entity> deserializeEntityReference(IDeserializer& d, const EntityReferenceTypeInfo& info) {
    IEntityReferenceLoader* loader = d.getDecorator<IEntityReferenceLoader>();
    if (!loader)
        throw Exception(
            u"The deserializer is not decorated with IEntityReferenceLoader. The entity reference cannot be "
            u"resolved!");
    EntityHolder<Entity> entity = loader->deserializeEntityReference(d, info);
    if (entity && info.entityClass.isInstance && !info.entityClass.isInstance(*entity)) return {};
    return entity;
}

}  // namespace Detail

}  // namespace Verrin
