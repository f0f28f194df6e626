// A two-word reference to an object the library does not know: a host's native object (a pointer
// with a type tag), a plain index, or nothing. Owns nothing. When a model is saved, a handle whose
// object the saving code tied to an entity is written as a reference to that entity; the
// resolver, installed on the serializer as a context, holds those ties.
#pragma once

#include <cstdint>
#include <type_traits>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// What a stored handle holds; stored by the names "None", "ObjectIndex", "ObjectReference" and
// "EntityReference".
enum class OpaqueHandleType : uint8_t { None = 0, ObjectIndex = 1, ObjectReference = 2, EntityReference = 3 };
VERRIN_API EnumItems getEnumItems(OpaqueHandleType);

struct OpaqueHandle {
    // The tag of the empty handle (with a null value).
    static constexpr uint64_t kEmptyTag = ~uint64_t{0};

    // A pointer, or for an index handle the index.
    const void* value = nullptr;
    // 0 for an index; else the hash of the pointer's type (see fromPointer).
    uint64_t typeTag = 0;

    static OpaqueHandle empty() noexcept { return {nullptr, kEmptyTag}; }
    static OpaqueHandle fromIndex(int64_t index) noexcept {
        return {reinterpret_cast<const void*>(static_cast<intptr_t>(index)), 0};
    }
    // The tag is the hash of T* as written, const included: a handle read back from a stored
    // address carries the tag of const void*, one read back from an entity that of Entity*.
    template <class T>
    static OpaqueHandle fromPointer(T* object) noexcept {
        return {static_cast<const void*>(object), TypeIndex::of<T*>().getHash()};
    }

    bool isEmpty() const noexcept { return typeTag == kEmptyTag && !value; }
    bool isIndex() const noexcept { return typeTag == 0; }
    int64_t index() const noexcept { return static_cast<int64_t>(reinterpret_cast<intptr_t>(value)); }
    // The object when the handle was made from a T*, else null. Addresses read back from a stored
    // model belong to another run: they carry the const void* tag, so no typed access succeeds.
    template <class T>
    T* pointer() const noexcept {
        if (typeTag != TypeIndex::of<T*>().getHash()) return nullptr;
        return static_cast<T*>(const_cast<void*>(value));
    }

    friend bool operator==(const OpaqueHandle& a, const OpaqueHandle& b) noexcept {
        return a.value == b.value && a.typeTag == b.typeTag;
    }
    // The order of sorted handle sets: handles with a type tag (pointers, the empty handle)
    // before index handles, and within each kind by the first word, unsigned. Two handles are
    // equivalent when neither comes first: same kind, same first word.
    friend bool operator<(const OpaqueHandle& a, const OpaqueHandle& b) noexcept {
        const bool aTagged = a.typeTag != 0, bTagged = b.typeTag != 0;
        if (aTagged != bTagged) return aTagged;
        return reinterpret_cast<uintptr_t>(a.value) < reinterpret_cast<uintptr_t>(b.value);
    }
};

static_assert(sizeof(OpaqueHandle) == 16 && std::is_trivially_copyable_v<OpaqueHandle>);

// Writes "type" and, for every type but "None", "value". A pointer tied to an entity by the
// serializer's resolver is written as a weak reference to that entity.
VERRIN_API void defineSerialization(SerializationVisitor visitor, OpaqueHandle& handle);

// The ties from native objects to the entities they are saved as. Takes no lock: it is filled
// before a save and not changed while the save reads it.
class VERRIN_API OpaqueHandleResolver : public DecoratorWrapperContext<OpaqueHandleResolver> {
public:
    OpaqueHandleResolver();
    ~OpaqueHandleResolver() override;
    // The context hands out its own address.
    OpaqueHandleResolver(const OpaqueHandleResolver&) = delete;
    OpaqueHandleResolver& operator=(const OpaqueHandleResolver&) = delete;

    // Ties the handle's object to the entity; a null value is ignored and the first tie stays.
    void mapOpaqueHandleToEntity(const OpaqueHandle& handle, const WeakEntityHolder<const Entity>& entity);
    // Null: a present, empty holder; a tied pointer: its entity; otherwise absent.
    Optional<WeakEntityHolder<const Entity>> resolveEntity(const void* pointer) const;

private:
    struct Ties;
    Ties* m_ties;
};

}  // namespace Verrin
