// References to entities as values: strong and weak holders, the description of a reference
// type, and the decorations that write and read references. The entity classes themselves
// live with the entity database; only what the value types need is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class Entity;
class ISerializer;
class IDeserializer;

// A strong reference to an entity.
template <class T>
class EntityHolder : public SharedPtr<T> {
public:
    EntityHolder() noexcept = default;
    EntityHolder(std::nullptr_t) noexcept {}
    EntityHolder(SharedPtr<T> p) noexcept : SharedPtr<T>(std::move(p)) {}
};

// A weak reference; locking gives an empty holder once the entity is gone.
template <class T>
class WeakEntityHolder : public WeakPtr<T> {
public:
    WeakEntityHolder() noexcept = default;
    WeakEntityHolder(const EntityHolder<T>& h) noexcept : WeakPtr<T>(static_cast<const SharedPtr<T>&>(h)) {}
    EntityHolder<T> lock() const noexcept { return EntityHolder<T>(WeakPtr<T>::lock()); }
};

static_assert(sizeof(EntityHolder<Entity>) == 16 && alignof(EntityHolder<Entity>) == 8);
static_assert(sizeof(WeakEntityHolder<Entity>) == 16 && alignof(WeakEntityHolder<Entity>) == 8);

// An entity class: its native type, and whether an entity is an instance of it.
struct EntityClassInfo {
    TypeIndex type = TypeIndex::of<void>();
    bool (*isInstance)(const Entity& entity) = nullptr;

    // The same native entity class.
    friend bool operator==(const EntityClassInfo& a, const EntityClassInfo& b) noexcept {
        return a.type == b.type;
    }
};

struct EntityReferenceTypeInfo {
    TypeIndex holderType;
    TypeIndex aliasType;  // registered to the same definition
    EntityClassInfo entityClass;
    int32_t referenceKind = 0;  // 0 strong, 1 weak
};

class VERRIN_API IEntityReferenceSaver {
public:
    virtual ~IEntityReferenceSaver();
    virtual void serializeEntityReference(ISerializer& s, const EntityHolder<const Entity>& reference,
                                          const EntityReferenceTypeInfo& info) const = 0;
};

class VERRIN_API IEntityReferenceLoader {
public:
    virtual ~IEntityReferenceLoader();
    virtual EntityHolder<Entity> deserializeEntityReference(IDeserializer& d,
                                                            const EntityReferenceTypeInfo& info) = 0;
};

namespace Detail {

// Through the serializer's IEntityReferenceSaver; without one, as the group "entity" (strong) or
// "weak_entity", which nothing reads back.
VERRIN_API void serializeEntityReference(ISerializer& s, const EntityHolder<const Entity>& reference,
                                         const EntityReferenceTypeInfo& info);
// Through the deserializer's IEntityReferenceLoader; throws without one.
VERRIN_API EntityHolder<Entity> deserializeEntityReference(IDeserializer& d,
                                                           const EntityReferenceTypeInfo& info);

}  // namespace Detail

}  // namespace Verrin
