// Saving and loading entity references. A reference is written as a small record (class name
// and id, the entity's serial number). The list savers collect every entity the written data
// reaches and write them all at the end, as the entity-data stream of a model; the list loader
// reads that stream first and then resolves the references of the other streams by id. The
// inline pair writes an entity's data in place at its first strong reference instead.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class TaskProgress;

// An empty class name stands for a null reference, whose id is neither written nor read.
struct VERRIN_API EntityReferenceData {
    String className;
    uint64_t id = 0;
};
VERRIN_API void defineSerialization(SerializationVisitor visitor, EntityReferenceData& data);

// A strong (0) or weak (1) reference to an entity of any class, as a model's own streams hold.
VERRIN_API EntityReferenceTypeInfo anyEntityReferenceInfo(int32_t referenceKind);

class VERRIN_API EntityReferenceSaver : public DecoratorWrapperContext<IEntityReferenceSaver>,
                                        public IEntityReferenceSaver {
public:
    // The entity to write in place of a referenced one; asked once per entity. Empty: itself.
    using Filter = Function<EntityHolder<const Entity>(const EntityHolder<const Entity>&)>;
    struct Impl;

    explicit EntityReferenceSaver(Filter filter = nullptr);
    ~EntityReferenceSaver() override;
    EntityReferenceSaver(const EntityReferenceSaver&) = delete;
    EntityReferenceSaver& operator=(const EntityReferenceSaver&) = delete;

    void serializeEntityReference(ISerializer& s, const EntityHolder<const Entity>& reference,
                                  const EntityReferenceTypeInfo& info) const override;
    // The entity list: every registered entity and all they reach. The saver must be installed
    // on s. The entities' prepareForSaving hooks run in parallel on the default scheduler, all
    // with s: an entity class that writes to s there must synchronise those writes itself.
    void serializeReferencedEntities(ISerializer& s, TaskProgress progress) const;

private:
    Impl* m_impl;
};

class VERRIN_API InlineEntityReferenceSaver : public DecoratorWrapperContext<IEntityReferenceSaver>,
                                              public IEntityReferenceSaver {
public:
    using Filter = EntityReferenceSaver::Filter;
    struct Impl;

    explicit InlineEntityReferenceSaver(Filter filter = nullptr);
    ~InlineEntityReferenceSaver() override;
    InlineEntityReferenceSaver(const InlineEntityReferenceSaver&) = delete;
    InlineEntityReferenceSaver& operator=(const InlineEntityReferenceSaver&) = delete;

    void serializeEntityReference(ISerializer& s, const EntityHolder<const Entity>& reference,
                                  const EntityReferenceTypeInfo& info) const override;

private:
    Impl* m_impl;
};

class VERRIN_API EntityReferenceLoader : public DecoratorWrapperContext<IEntityReferenceLoader>,
                                         public IEntityReferenceLoader {
public:
    // Makes the entity for a new id; null makes the stream's data be read and dropped. Empty:
    // creation by class name through the entity database.
    using Creator = Function<EntityHolder<Entity>(StringView)>;
    struct Impl;

    explicit EntityReferenceLoader(Creator creator = nullptr);
    // Releases every entity it made: those nothing else holds die now.
    ~EntityReferenceLoader() override;
    EntityReferenceLoader(const EntityReferenceLoader&) = delete;
    EntityReferenceLoader& operator=(const EntityReferenceLoader&) = delete;

    EntityHolder<Entity> deserializeEntityReference(IDeserializer& d,
                                                    const EntityReferenceTypeInfo& info) override;
    // Before any other stream is read; the loader must be installed on d. The finishLoading
    // hooks run in parallel, all with d: an entity class reading from d there must synchronise.
    void deserializeReferencedEntities(IDeserializer& d, TaskProgress progress);

protected:
    Impl* m_impl;
};

class VERRIN_API InlineEntityReferenceLoader : public EntityReferenceLoader {
public:
    explicit InlineEntityReferenceLoader(Creator creator = nullptr);
    ~InlineEntityReferenceLoader() override;

    EntityHolder<Entity> deserializeEntityReference(IDeserializer& d,
                                                    const EntityReferenceTypeInfo& info) override;
};

}  // namespace Verrin
