// Walkers over the entity references an entity's data holds. There is no list of an entity's
// references: they are found by running the data's serialization definition through a serializer
// that encodes nothing and reacts only to references. A visitor sees every reference slot, null
// ones included; a mutator may replace each reference, and when one really changed it offers a
// reading face that plays the recorded values back, so that the same definition stores the new
// references and leaves every other value as it was.
#pragma once

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class ISerializer;
class IDeserializer;

class VERRIN_API IEntityVisitor : public Polymorphic, public NoncopyableMovable {
public:
    class Impl;

    IEntityVisitor();
    // The serializer object follows its owner.
    IEntityVisitor(IEntityVisitor&& o) noexcept;
    IEntityVisitor& operator=(IEntityVisitor&& o) noexcept;
    ~IEntityVisitor() override;

    // The writing face for the walkers: write one unnamed value (an entity, a data object, a
    // property) with it and visitEntity runs once per reference slot, in the order written.
    ISerializer& getSerializer();

private:
    friend class Impl;
    virtual void visitEntity(const EntityHolder<Entity>& entity) = 0;

    Impl* m_impl;
};

class VERRIN_API IEntityMutator : public Polymorphic, public NoncopyableMovable {
public:
    class Impl;

    IEntityMutator();
    IEntityMutator(IEntityMutator&& o) noexcept;
    IEntityMutator& operator=(IEntityMutator&& o) noexcept;
    ~IEntityMutator() override;

    // Starts a new recording and returns the writing face.
    ISerializer& getSerializer();
    // The reading face that stores the recording back, or null when no reference now points at
    // another entity (the value need not be written back). It must be asked for exactly what was
    // recorded; anything else throws the stop exception.
    IDeserializer* getDeserializer();

private:
    friend class Impl;
    // May assign another holder, or an empty one, to the slot.
    virtual void mutateEntity(EntityHolder<Entity>& entity) = 0;

    Impl* m_impl;
};

class VERRIN_API EntityVisitor : public IEntityVisitor {
public:
    using Visit = Function<void(const EntityHolder<Entity>&)>;
    explicit EntityVisitor(Visit visit);
    EntityVisitor(EntityVisitor&&) noexcept = default;
    EntityVisitor& operator=(EntityVisitor&&) noexcept = default;
    ~EntityVisitor() override;

private:
    void visitEntity(const EntityHolder<Entity>& entity) override;
    Visit m_visit;
};

class VERRIN_API EntityMutator : public IEntityMutator {
public:
    using Mutate = Function<void(EntityHolder<Entity>&)>;
    explicit EntityMutator(Mutate mutate);
    EntityMutator(EntityMutator&&) noexcept = default;
    EntityMutator& operator=(EntityMutator&&) noexcept = default;
    ~EntityMutator() override;

private:
    void mutateEntity(EntityHolder<Entity>& entity) override;
    Mutate m_mutate;
};

}  // namespace Verrin
