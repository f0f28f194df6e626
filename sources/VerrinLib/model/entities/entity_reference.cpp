/*
 * Names reference types and passes entity references to the saver or loader that decorates a
 * serializer or deserializer. Saving has a plain fallback, loading has none, so a missing loader
 * is an error.
 */
#include "sources/VerrinLib/model/entities/entity_reference.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity.h"

namespace Verrin {

String EntityReferenceTypeInfo::generateTypeName() const {
    String name(referenceKind == 1 ? u"weak_entity" : u"entity");
    // The root class adds nothing to the name; a weak reference to a class registered as "Layer"
    // gives "weak_entity<Layer>".
    if (!(entityClass == EntityClassInfo::ofDeclared<Entity>()))
        name = std::move(name) + "<" + entityClass.getClassName() + ">";
    return name;
}

IEntityReferenceSaver::~IEntityReferenceSaver() = default;
IEntityReferenceLoader::~IEntityReferenceLoader() = default;

namespace Detail {

void serializeEntityReference(ISerializer& s, const EntityHolder<const Entity>& reference,
                              const EntityReferenceTypeInfo& info) {
    // A saver takes over completely, null references included.
    if (const IEntityReferenceSaver* saver = s.getDecorator<IEntityReferenceSaver>()) {
        saver->serializeEntityReference(s, reference, info);
        return;
    }
    const char* name = info.referenceKind == 0 ? "entity" : "weak_entity";
    s.enterValue(name);
    // Nothing reads this form back; a null reference leaves the group empty.
    inGroup(s, name, GroupType::Value, [&] {
        if (!reference) return;
        s.serialize("id", static_cast<uint64_t>(reference->serialNumber));
        s.serialize("class", String(reference->getClassName()));
    });
}

EntityHolder<Entity> deserializeEntityReference(IDeserializer& d, const EntityReferenceTypeInfo& info) {
    IEntityReferenceLoader* loader = d.getDecorator<IEntityReferenceLoader>();
    if (!loader)
        throw Exception(
            u"The deserializer is not decorated with IEntityReferenceLoader. The entity reference cannot be "
            u"resolved!");
    EntityHolder<Entity> entity = loader->deserializeEntityReference(d, info);
    // The loader may return an entity of another class. It becomes an empty holder rather than an
    // exception, so callers have to expect null. An info whose pointer type is void names no
    // class, and the check is skipped.
    if (entity && !(info.entityClass.getPointerType() == TypeIndex::of<void>()) &&
        !info.entityClass.isBaseClassOf(entity.get()))
        return {};
    return entity;
}

}  // namespace Detail

}  // namespace Verrin
