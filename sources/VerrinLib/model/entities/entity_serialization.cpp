/*
 * Flattens graphs of entities into records of class name and id, and rebuilds them. The list saver
 * remembers the entity behind each strong reference; serializeReferencedEntities then follows
 * those entities' own references until no new one turns up and writes one list. The loader keeps a
 * table from id to entity: a record met before its entity's data makes the entity at once and the
 * data fills it later, so cycles load. The inline pair shares the record and item forms. A saver
 * or loader holds this state across the streams of one model, so the same object must serve them
 * all.
 */
#include "sources/VerrinLib/model/entities/entity_serialization.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/io/xml_serialization.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/task.h"
#include "sources/VerrinLib/utility/task_progress.h"

namespace Verrin {

namespace {

constexpr const char* kSerializationSource = "sources/VerrinLib/model/entities/EntitySerialization";
constexpr int32_t kFormatVersion = 20211214;

// Any kind but strong (0) and weak (1) stops here, before recordName, which would name every
// non-zero kind a weak reference.
void checkKind(const EntityReferenceTypeInfo& info) {
    if (info.referenceKind != 0 && info.referenceKind != 1)
        Detail::throwStopException(kSerializationSource, 50);
}

const char* recordName(const EntityReferenceTypeInfo& info) {
    return info.referenceKind == 0 ? "entity_reference" : "entity_weak_reference";
}

// A null entity gives the empty class name and id 0, the form that is written without an id.
EntityReferenceData dataOf(const EntityHolder<const Entity>& entity) {
    EntityReferenceData data;
    if (entity) {
        data.className = String(entity->getClassName());
        data.id = static_cast<uint64_t>(entity->serialNumber);
    }
    return data;
}

// The hooks of each entity: on the calling thread below two, else one task per entity.
template <class F>
void runHooks(int32_t count, TaskProgress& progress, F&& hook) {
    if (count < 2) {
        for (int32_t i = 0; i < count; ++i) {
            hook(i);
            progress.advance(1);
        }
        return;
    }
    Detail::parallelFor(0, count, 1, TaskPriority::Normal, Scheduler::getDefaultScheduler(), nullOptional,
                        [&](int32_t i) {
                            hook(i);
                            progress.advance(1);
                        });
}

using EntitySet = std::unordered_set<const Entity*>;
using Substitutes = std::unordered_map<const Entity*, EntityHolder<const Entity>>;

// Asks the filter once per entity and remembers the answer, a null one included, so all references
// to an entity are replaced alike in every stream of this saver.
EntityHolder<const Entity> substitute(const EntityReferenceSaver::Filter& filter, Substitutes& substitutes,
                                      const EntityHolder<const Entity>& reference) {
    if (!reference) return {};
    const auto found = substitutes.find(reference.get());
    if (found != substitutes.end()) return found->second;
    EntityHolder<const Entity> answer = filter ? filter(reference) : reference;
    substitutes.emplace(reference.get(), answer);
    return answer;
}

void writeRecord(ISerializer& s, const EntityHolder<const Entity>& entity,
                 const EntityReferenceTypeInfo& info) {
    checkKind(info);
    s.serialize(recordName(info), dataOf(entity));
}

// The value group "entity": the record, then the entity's own data.
void writeEntityItem(ISerializer& s, const EntityHolder<const Entity>& entity) {
    // readEntityData and its callers depend on this order: the record has to come first, because
    // the loader needs class and id to have an entity to read the data into.
    s.enterValue("entity");
    Detail::inGroup(s, "entity", GroupType::Value, [&] {
        s.serialize(nullptr, dataOf(entity));
        s.serialize(nullptr, const_cast<Entity&>(*entity));
    });
}

}  // namespace

// Serves both directions: a null serializer means reading. Both branches must test the class name
// in the same way, or the reader would look for an id that was not written. The id is reset first,
// so a reused struct keeps no old one after a null reference.
void defineSerialization(SerializationVisitor visitor, EntityReferenceData& data) {
    if (ISerializer* s = visitor.serializer) {
        serializeObjectType(*s, data.className.view(), "class");
        if (data.className.length() > 0) s->serialize("id", data.id);
    } else {
        IDeserializer& d = *visitor.deserializer;
        data.className = deserializeObjectType(d, "class");
        data.id = 0;
        if (data.className.length() > 0) d.deserialize("id", data.id);
    }
}

// ---- The list saver.

struct EntityReferenceSaver::Impl {
    Filter filter;
    Substitutes substitutes;
    // Both the work list of the gathering walk and the order of the written list; entries are only
    // added, never removed.
    Stack<EntityHolder<const Entity>> entitiesToWrite;
    // Holds the entities after substitution, not the ones the filter was asked about.
    EntitySet registered;
    // True while the list is being written, when its length has already been announced and nothing
    // more may join it.
    bool closed = false;

    // Met first while the list is written, so not in it.
    EntitySet unlisted;

    // Lists an entity the first time it is met and returns what the caller should write. While
    // closed, a new entity goes to unlisted instead and comes back as null, as it does at each
    // later meeting: a record for it would name an id without an item.
    EntityHolder<const Entity> registerEntity(const EntityHolder<const Entity>& reference) {
        EntityHolder<const Entity> r = substitute(filter, substitutes, reference);
        if (!r) return r;
        if (registered.insert(r.get()).second) {
            if (!closed) {
                entitiesToWrite.add(r);
                return r;
            }
            unlisted.insert(r.get());
        }
        // A reference to an entity outside the list is written as null.
        return unlisted.count(r.get()) ? EntityHolder<const Entity>() : r;
    }
};

EntityReferenceSaver::EntityReferenceSaver(Filter filter)
    : DecoratorWrapperContext<IEntityReferenceSaver>(this),
      m_impl(new Impl{std::move(filter), {}, {}, {}, false, {}}) {}

EntityReferenceSaver::~EntityReferenceSaver() { delete m_impl; }

void EntityReferenceSaver::serializeEntityReference(ISerializer& s,
                                                    const EntityHolder<const Entity>& reference,
                                                    const EntityReferenceTypeInfo& info) const {
    // A weak reference is only substituted, not registered: alone it does not bring its entity
    // into the list.
    const EntityHolder<const Entity> r = info.referenceKind == 0
                                             ? m_impl->registerEntity(reference)
                                             : substitute(m_impl->filter, m_impl->substitutes, reference);
    writeRecord(s, r, info);
}

void EntityReferenceSaver::serializeReferencedEntities(ISerializer& s, TaskProgress progress) const {
    Impl& state = *m_impl;
    // Three equal steps: gathering, the prepareForSaving hooks, writing.
    progress.setTaskSize(3);
    serializeFormatVersion(s, kFormatVersion);
    {
        // The closure of the registered entities, breadth first in registration order.
        TaskProgress gathering = progress.makeSubTask(1);
        // The callback is not told the kind of a reference, so whatever the visitor reports is
        // listed, weakly held entities too.
        EntityVisitor visitor([&](const EntityHolder<Entity>& e) {
            if (e) state.registerEntity(EntityHolder<const Entity>(e));
        });
        // The size is read anew each turn because serializing an entity may append others. With R
        // referring to A and B, and A to C, the list grows from R to R, A, B and then to R, A, B,
        // C. The holder is copied, as growing the stack could move its elements.
        for (int32_t i = 0; i < state.entitiesToWrite.size(); ++i) {
            const EntityHolder<const Entity> entity = state.entitiesToWrite[i];
            visitor.getSerializer().serialize(nullptr, const_cast<Entity&>(*entity));
            gathering.advance(1);
        }
    }
    {
        TaskProgress external = progress.makeSubTask(1);
        external.setTaskSize(state.entitiesToWrite.size());
        runHooks(state.entitiesToWrite.size(), external,
                 [&](int32_t i) { const_cast<Entity&>(*state.entitiesToWrite[i]).prepareForSaving(s); });
    }
    TaskProgress writing = progress.makeSubTask(1);
    // Taken after the hooks, and final: closing the list below keeps it equal to the number of
    // items written.
    const int32_t count = state.entitiesToWrite.size();
    writing.setTaskSize(count);
    state.closed = true;
    try {
        s.enterList(nullptr, count);
        Detail::inGroup(s, nullptr, GroupType::List, [&] {
            for (int32_t i = 0; i < count; ++i) {
                writeEntityItem(s, state.entitiesToWrite[i]);
                writing.advance(1);
            }
        });
    } catch (...) {
        // Reopened on failure too, so that a later attempt with the same saver can gather again.
        state.closed = false;
        throw;
    }
    state.closed = false;
}

// Kind 1 gives the weak types; every other value gives the strong ones, marked 0.
EntityReferenceTypeInfo anyEntityReferenceInfo(int32_t referenceKind) {
    if (referenceKind == 1)
        return {TypeIndex::of<WeakEntityHolder<Entity>>(), TypeIndex::of<WeakEntityHolder<const Entity>>(),
                EntityClassInfo::of<Entity>(), 1};
    return {TypeIndex::of<EntityHolder<Entity>>(), TypeIndex::of<EntityHolder<const Entity>>(),
            EntityClassInfo::of<Entity>(), 0};
}

// ---- The inline saver.

struct InlineEntityReferenceSaver::Impl {
    Filter filter;
    Substitutes substitutes;
    // Entities whose data is already in the stream or being written at this moment.
    EntitySet registered;
};

InlineEntityReferenceSaver::InlineEntityReferenceSaver(Filter filter)
    : DecoratorWrapperContext<IEntityReferenceSaver>(this), m_impl(new Impl{std::move(filter), {}, {}}) {}

InlineEntityReferenceSaver::~InlineEntityReferenceSaver() { delete m_impl; }

void InlineEntityReferenceSaver::serializeEntityReference(ISerializer& s,
                                                          const EntityHolder<const Entity>& reference,
                                                          const EntityReferenceTypeInfo& info) const {
    const EntityHolder<const Entity> r = substitute(m_impl->filter, m_impl->substitutes, reference);
    // The order of the tests matters: a weak or null reference must not enter the set, or the
    // first strong reference after it would write no data. The entity is entered before its data
    // is written, so a cycle leading back to it ends in a plain record.
    const bool inlineNow = info.referenceKind == 0 && r && m_impl->registered.insert(r.get()).second;
    // XML tells an inline entity by its element name instead.
    if (!dynamic_cast<XmlSerializer*>(&s)) s.serialize("entityData", inlineNow);
    if (inlineNow) {
        const_cast<Entity&>(*r).prepareForSaving(s);
        writeEntityItem(s, r);
        return;
    }
    writeRecord(s, r, info);
}

// ---- The loaders.

struct EntityReferenceLoader::Impl {
    // Consumes the data of an entity that the creator did not make.
    class DummyEntity final : public Entity {
    public:
        StringView getClassName() const override { Detail::throwStopException(kSerializationSource, 333); }
        EntityHolder<Entity> createInstance() const override {
            Detail::throwStopException(kSerializationSource, 334);
        }
        // Reads the item's data into a generic object and drops it, which leaves the stream at the
        // next item.
        void loadInternalData(IDeserializer& d) override {
            GenericDataObject discarded;
            d.deserialize(nullptr, discarded);
        }
    };

    struct IdRecord {
        // The class name of the first record with this id; later records must agree with it.
        String className;
        // Null when the creator declined. The record stays, so the creator is not asked again for
        // this id.
        EntityHolder<Entity> entity;
        // True until a strong reference to the id is read.
        bool weakOnly;
    };

    Creator creator;
    std::unordered_map<uint64_t, IdRecord> idMap;
    // Made from a reference, but their data has not been read yet.
    EntitySet pendingEntities;
    // Entities whose data has been reached, in stream order, for the finishLoading hooks.
    Stack<EntityHolder<Entity>> loadedEntities;
    SharedPtr<DummyEntity> dummyEntity = Entity::construct<DummyEntity>(nullptr);

    // Finds or makes the entity of an id. If A refers to B before B's item is read, B is made here
    // and stays pending; B's item later finds the same object and fills it.
    EntityHolder<Entity> resolve(const EntityReferenceData& data, int32_t kind) {
        const auto found = idMap.find(data.id);
        if (found == idMap.end()) {
            EntityHolder<Entity> entity = creator ? creator(data.className.view())
                                                  : EntityDatabase::makeEntityByClassName(data.className);
            idMap.emplace(data.id, IdRecord{data.className, entity, kind == 1});
            if (entity) pendingEntities.insert(entity.get());
            return entity;
        }
        IdRecord& record = found->second;
        if (!(record.className == data.className))
            throw Exception(String(u"Entity reference error: Expected entity class ") +
                            data.className.view().quoted() + ", got " + record.className.view().quoted() +
                            ".");
        // One strong reference is enough; a later weak one does not set the flag again.
        if (kind == 0) record.weakOnly = false;
        return record.entity;
    }

    EntityHolder<Entity> readEntityData(IDeserializer& d, const EntityReferenceData& data) {
        // Kind 1, because the item itself is no reference: it must not count as a strong one.
        EntityHolder<Entity> entity = resolve(data, 1);
        if (entity) {
            pendingEntities.erase(entity.get());
            loadedEntities.add(entity);
            d.deserialize(nullptr, *entity);
        } else {
            d.deserialize(nullptr, *dummyEntity);
        }
        return entity;
    }

    EntityHolder<Entity> readRecord(IDeserializer& d, const EntityReferenceTypeInfo& info) {
        checkKind(info);
        EntityReferenceData data;
        d.deserialize(recordName(info), data);
        // A null reference ends here and leaves no entry in the id table.
        return data.className.length() > 0 ? resolve(data, info.referenceKind) : EntityHolder<Entity>();
    }
};

EntityReferenceLoader::EntityReferenceLoader(Creator creator)
    : DecoratorWrapperContext<IEntityReferenceLoader>(this), m_impl(new Impl{std::move(creator)}) {}

EntityReferenceLoader::~EntityReferenceLoader() { delete m_impl; }

EntityHolder<Entity> EntityReferenceLoader::deserializeEntityReference(IDeserializer& d,
                                                                       const EntityReferenceTypeInfo& info) {
    return m_impl->readRecord(d, info);
}

void EntityReferenceLoader::deserializeReferencedEntities(IDeserializer& d, TaskProgress progress) {
    Impl& state = *m_impl;
    if (deserializeFormatVersion(d) != kFormatVersion)
        throw Exception(String(u"Unsupported version of the entity data stream."));
    progress.setTaskSize(2);
    {
        TaskProgress reading = progress.makeSubTask(1);
        // A negative count means the stream does not tell the length; the loop then asks for the
        // end of the list before each item.
        const int64_t count = d.enterList(nullptr);
        Detail::inGroup(d, nullptr, GroupType::List, [&] {
            if (count >= 0) reading.setTaskSize(count);
            for (int64_t i = 0; count >= 0 ? i < count : !d.isEndOfList(nullptr); ++i) {
                d.enterValue("entity");
                Detail::inGroup(d, "entity", GroupType::Value, [&] {
                    EntityReferenceData data;
                    d.deserialize(nullptr, data);
                    state.readEntityData(d, data);
                });
                reading.advance(1);
            }
        });
    }
    // A strongly referenced entity without an item is an error. One referenced only weakly may
    // stay as it was made, and ids the creator declined are passed over.
    for (const auto& [id, record] : state.idMap)
        if (!record.weakOnly && record.entity && state.pendingEntities.count(record.entity.get()))
            throw Exception(String(u"Not all referenced entities were deserialized."));
    TaskProgress external = progress.makeSubTask(1);
    external.setTaskSize(state.loadedEntities.size());
    // Runs only after the whole list is read, so a hook finds the data of the other listed
    // entities in place.
    runHooks(state.loadedEntities.size(), external,
             [&](int32_t i) { state.loadedEntities[i]->finishLoading(d); });
}

InlineEntityReferenceLoader::InlineEntityReferenceLoader(Creator creator)
    : EntityReferenceLoader(std::move(creator)) {}

InlineEntityReferenceLoader::~InlineEntityReferenceLoader() = default;

EntityHolder<Entity> InlineEntityReferenceLoader::deserializeEntityReference(
    IDeserializer& d, const EntityReferenceTypeInfo& info) {
    bool inlineNow = false;
    // Only peeks at the next element. The name must match the one writeEntityItem uses; a plain
    // record has a different element name.
    if (auto* xml = dynamic_cast<XmlDeserializer*>(&d)) {
        const Optional<String> next = xml->getNextElementName();
        inlineNow = next && next.value() == String(u"entity");
    } else {
        d.deserialize("entityData", inlineNow);
    }
    if (!inlineNow) return m_impl->readRecord(d, info);
    EntityReferenceData data;
    d.enterValue("entity");
    Detail::inGroup(d, "entity", GroupType::Value, [&] {
        d.deserialize(nullptr, data);
        EntityHolder<Entity> entity = m_impl->readEntityData(d, data);
        // Runs right after this entity's own data. In a cycle an enclosing entity may still be
        // half read.
        if (entity) entity->finishLoading(d);
    });
    // The second lookup passes on the real kind, which readEntityData left out, and gives null for
    // an entity that was not made.
    return data.className.length() > 0 ? m_impl->resolve(data, info.referenceKind) : EntityHolder<Entity>();
}

}  // namespace Verrin
