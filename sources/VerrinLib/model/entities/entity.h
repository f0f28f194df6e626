// The base of every model object whose parameters live in a data object. An entity gets a serial
// number and its data object while it is constructed: the factory pushes the class's data
// constructor on the thread's constructor stack, the Entity constructor takes it, and the factory
// pops it again, so constructors may create further entities of their own. Entities are held by
// EntityHolder and never copied.
#pragma once

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class CallbackLifetime;
class GenericDataObject;
class IUndoTracker;
struct ObservedDataObject;
struct SerializationVisitor;

template <class T>
struct EntityClassRegistration;

class VERRIN_API Entity : public Polymorphic, public Noncopyable {
public:
    enum class Observe : int32_t { AllChanges = 0, OutsideUndoReplay = 1 };
    // Null makes an entity without data object.
    using DataConstructor = Function<AutoPtr<GenericDataObject>()>;
    using Factory = Function<EntityHolder<Entity>()>;

    // Kept on the factory's stack for one construction.
    class VERRIN_API ConstructorContext : public Noncopyable {
    public:
        void pushConstructor(DataConstructor constructor);
        // The count is not checked: a pop without push is a programming error that stops.
        void popConstructor();
        // Takes the top entry (one push serves one entity) and runs it.
        static AutoPtr<GenericDataObject> constructData();
    };

    ~Entity() override;

    virtual StringView getClassName() const = 0;
    virtual EntityHolder<Entity> createInstance() const = 0;

protected:
    // Shares the other's data (observers of this entity are told).
    virtual void copyStateFrom(const Entity& other);
    // The data object as one unnamed value.
    virtual void saveInternalData(ISerializer& s) const;
    virtual void loadInternalData(IDeserializer& d);

public:
    // Right before the savers write the entity's data; may run on worker threads.
    virtual void prepareForSaving(ISerializer& s);
    // After the loaders have read the entity's data; may run on worker threads.
    virtual void finishLoading(IDeserializer& d);
    // False keeps undo tracking from following the entity's references.
    virtual bool tracksReferencedEntities() const;

    // An entity without data object installs nothing and returns an empty lifetime.
    CallbackLifetime addObserver(Function<void(const ObservedDataObject&)> observer, Observe mode);
    GenericDataObject* getData() const noexcept { return data.get(); }

    // Of a registered class derived from T; throws for unknown, abstract and unrelated classes.
    template <class T>
    static EntityHolder<T> makeEntityByClassName(StringView name) {
        EntityHolder<Entity> entity = makeEntityByClassNameImpl(name, EntityClassInfo::of<T>());
        T* typed = static_cast<T*>(entity.get());
        return EntityHolder<T>(SharedPtr<T>(entity, typed));
    }

    // The construction protocol: T's constructors run with dataConstructor pushed.
    template <class T, class... Args>
    static EntityHolder<T> construct(DataConstructor dataConstructor, Args&&... args);

    int64_t serialNumber;
    AutoPtr<GenericDataObject> data;
    WeakEntityHolder<Entity> weakSelf;
    // Maintained by undo tracking.
    IUndoTracker* undoTracker;
    int32_t undoReplayDepth;

protected:
    Entity();

    bool isUndoReplaying() const;
    // Replaces the data object.
    void setupData(AutoPtr<GenericDataObject> newData);

    friend VERRIN_API void defineSerialization(SerializationVisitor visitor, Entity& entity);

private:
    template <class T>
    friend struct EntityClassRegistration;

    static StringView registerClass(const EntityClassInfo& info, Factory factory);
    static StringView registerAbstractClass(const EntityClassInfo& info);
    static EntityHolder<Entity> makeEntityByClassNameImpl(StringView name, const EntityClassInfo& expected);
};

// The data as the object group "data", written by saveInternalData and read by loadInternalData.
VERRIN_API void defineSerialization(SerializationVisitor visitor, Entity& entity);

// Entity classes register once, at load: concrete ones with a factory that follows the
// construction protocol.
template <class T>
struct EntityClassRegistration {
    static StringView registerConcrete(Entity::Factory factory) {
        return Entity::registerClass(EntityClassInfo::of<T>(), std::move(factory));
    }
    static StringView registerAbstract() { return Entity::registerAbstractClass(EntityClassInfo::of<T>()); }
};

template <class T, class... Args>
EntityHolder<T> Entity::construct(DataConstructor dataConstructor, Args&&... args) {
    ConstructorContext context;
    context.pushConstructor(std::move(dataConstructor));
    struct Pop {
        ConstructorContext& context;
        ~Pop() { context.popConstructor(); }
    } pop{context};
    EntityHolder<T> entity(makeSharedPtr<T>(std::forward<Args>(args)...));
    entity->weakSelf = WeakEntityHolder<Entity>(EntityHolder<Entity>(entity));
    return entity;
}

}  // namespace Verrin
