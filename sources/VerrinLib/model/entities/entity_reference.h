// References to entities as values: strong and weak holders, the description of a reference
// type, and the decorations that write and read references. The entity classes themselves
// live with the entity database; only what the value types need is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_view.h"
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
    // A holder of a derived class is one of its bases.
    template <class U>
    requires std::is_convertible_v<U*, T*> EntityHolder(const EntityHolder<U>& o)
    noexcept : SharedPtr<T>(static_cast<const SharedPtr<U>&>(o)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> EntityHolder(EntityHolder<U>&& o)
    noexcept : SharedPtr<T>(static_cast<SharedPtr<U>&&>(o)) {}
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

namespace Detail {
template <class T>
bool isEntityOfClass(const Entity* entity) noexcept {
    return dynamic_cast<const T*>(entity) != nullptr;
}
}  // namespace Detail

// Names an entity class. An info made for a class that is only declared knows its pointer type
// alone; the rest is completed from the entity database the first time it is needed, and kept.
class VERRIN_API EntityClassInfo {
public:
    struct ClassKey;
    using IsBaseClassOf = bool (*)(const Entity* entity) noexcept;

    EntityClassInfo() noexcept = default;
    EntityClassInfo(TypeIndex pointerType, TypeIndex nativeType, IsBaseClassOf isBaseClassOf) noexcept
        : pointerType(pointerType), nativeType(nativeType), isBaseClassOfFunction(isBaseClassOf) {}

    // T's definition must be visible: derived from Entity.
    template <class T>
    static EntityClassInfo of() noexcept {
        return EntityClassInfo(TypeIndex::of<T*>(), TypeIndex::of<T>(), &Detail::isEntityOfClass<T>);
    }
    // For a class that is only declared.
    template <class T>
    static EntityClassInfo ofDeclared() noexcept {
        EntityClassInfo info;
        info.pointerType = TypeIndex::of<T*>();
        return info;
    }

    // The same registration record; two infos never completed compare by pointer type alone.
    friend VERRIN_API bool operator==(const EntityClassInfo& a, const EntityClassInfo& b);

    // False for null.
    bool isBaseClassOf(const Entity* entity) const;
    // The dynamic type is exactly this class.
    bool isExactClassOf(const Entity* entity) const;
    bool isAbstractEntity() const;
    TypeIndex getNativeType() const;
    StringView getClassName() const;
    TypeIndex getPointerType() const noexcept { return pointerType; }
    bool isComplete() const noexcept { return classKey != nullptr; }
    const ClassKey* getClassKey() const;

private:
    friend class EntityDatabase;
    void makeComplete() const;

    TypeIndex pointerType = TypeIndex::of<void>();
    // The caches below are filled by makeComplete, also on const infos: every completion of
    // one class writes the same values.
    mutable TypeIndex nativeType = TypeIndex::of<void>();
    mutable IsBaseClassOf isBaseClassOfFunction = nullptr;
    mutable const ClassKey* classKey = nullptr;
};

struct VERRIN_API EntityReferenceTypeInfo {
    TypeIndex holderType;
    TypeIndex aliasType;  // registered to the same definition
    EntityClassInfo entityClass;
    int32_t referenceKind = 0;  // 0 strong, 1 weak

    // "entity" or "weak_entity", followed for any class but the root by its registered name in
    // angle brackets.
    String generateTypeName() const;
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
