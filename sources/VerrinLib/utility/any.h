// An owned value of any copyable type: the object on the library heap and the one record of its
// type that copies, moves, destroys and describes it. Native values of user data are held so.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

namespace Detail {

class AnyBase {
public:
    // Records are never destroyed (nor deleted through this base): an Any of static storage made
    // before its type's record was first asked for outlives the record's static.
    class ITypeInfo {
    public:
        // Into raw memory of the type's size and alignment.
        virtual void copyConstruct(void* to, const void* from) const = 0;
        virtual void moveConstruct(void* to, void* from) const = 0;
        // Leaves raw memory.
        virtual void destroy(void* object) const = 0;
        virtual uint64_t getSize() const = 0;
        virtual uint64_t getAlignment() const = 0;
        virtual TypeIndex getTypeIndex() const = 0;

    protected:
        ~ITypeInfo() = default;
    };

    template <class T>
    class TypeInfo final : public ITypeInfo {
    public:
        void copyConstruct(void* to, const void* from) const override {
            new (to) T(*static_cast<const T*>(from));
        }
        void moveConstruct(void* to, void* from) const override {
            new (to) T(std::move(*static_cast<T*>(from)));
        }
        void destroy(void* object) const override { static_cast<T*>(object)->~T(); }
        uint64_t getSize() const override { return sizeof(T); }
        uint64_t getAlignment() const override { return alignof(T); }
        TypeIndex getTypeIndex() const override { return TypeIndex::of<T>(); }
    };

    template <class T>
    static const ITypeInfo& typeInfoOf() noexcept {
        // Constant-initialised and trivially destructible: there from load to exit.
        static constexpr TypeInfo<T> s_info{};
        static_assert(std::is_trivially_destructible_v<TypeInfo<T>>);
        return s_info;
    }
};

}  // namespace Detail

class Any {
public:
    using ITypeInfo = Detail::AnyBase::ITypeInfo;

    Any() noexcept = default;
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Any>>>
    explicit Any(T&& value) {
        using V = std::decay_t<T>;
        static_assert(std::is_copy_constructible_v<V>, "Any holds copyable values only");
        void* block = verrinMalloc(sizeof(V), alignof(V));
        try {
            new (block) V(std::forward<T>(value));
        } catch (...) {
            Detail::verrinFreeNonNull(block);
            throw;
        }
        m_object = block;
        m_type = &Detail::AnyBase::typeInfoOf<V>();
    }
    Any(const Any& o) {
        if (!o.m_object) return;
        void* block = verrinMalloc(o.m_type->getSize(), o.m_type->getAlignment());
        try {
            o.m_type->copyConstruct(block, o.m_object);
        } catch (...) {
            Detail::verrinFreeNonNull(block);
            throw;
        }
        m_object = block;
        m_type = o.m_type;
    }
    Any(Any&& o) noexcept
        : m_object(std::exchange(o.m_object, nullptr)), m_type(std::exchange(o.m_type, nullptr)) {}
    Any& operator=(const Any& o) {
        if (this != &o) *this = Any(o);
        return *this;
    }
    Any& operator=(Any&& o) noexcept {
        std::swap(m_object, o.m_object);
        std::swap(m_type, o.m_type);
        return *this;
    }
    ~Any() { reset(); }

    void reset() noexcept {
        if (!m_object) return;
        m_type->destroy(m_object);
        Detail::verrinFreeNonNull(m_object);
        m_object = nullptr;
        m_type = nullptr;
    }

    bool empty() const noexcept { return m_object == nullptr; }
    const ITypeInfo* getTypeInfo() const noexcept { return m_type; }
    const void* getData() const noexcept { return m_object; }
    void* getData() noexcept { return m_object; }

    // Null unless the held value has type T (equal across modules, as TypeIndex is).
    template <class T>
    const T* get() const noexcept {
        return m_object && m_type->getTypeIndex() == TypeIndex::of<T>() ? static_cast<const T*>(m_object)
                                                                        : nullptr;
    }
    template <class T>
    T* get() noexcept {
        return const_cast<T*>(std::as_const(*this).template get<T>());
    }

private:
    void* m_object = nullptr;
    const ITypeInfo* m_type = nullptr;
};

static_assert(sizeof(Any) == 16);

}  // namespace Verrin
