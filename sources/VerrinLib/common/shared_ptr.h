// Shared ownership through a separate control block, weak references and single ownership.
// Everything is instantiated in the module that uses it; the blocks come from verrinMalloc and
// carry their own release operations, so any module releases what another made.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/memory.h"

namespace Verrin {

template <class T>
class SharedPtr;
template <class T>
class WeakPtr;
template <class T>
class EnableSharedFromThis;

namespace Detail {

// The weak count counts every shared reference as well, so the block outlives the object
// while any reference exists.
class ControlBlockBase {
public:
    virtual ~ControlBlockBase() = default;
    virtual void destroyObject() noexcept = 0;
    virtual void freeBlock() noexcept = 0;

    // The caller must already hold a strong reference, or the object could be gone. That reference
    // keeps both counts above zero, so relaxed order is enough.
    void addStrong() noexcept {
        m_strong.fetch_add(1, std::memory_order_relaxed);
        m_weak.fetch_add(1, std::memory_order_relaxed);
    }
    void addWeak() noexcept { m_weak.fetch_add(1, std::memory_order_relaxed); }
    // A strong reference from a weak one, unless the object is gone already.
    bool tryAddStrong() noexcept {
        int32_t strong = m_strong.load(std::memory_order_relaxed);
        // The count must never rise from 0, as the object is then already being destroyed. A
        // failed exchange reloads strong, so the test is repeated on the current value.
        while (strong > 0)
            if (m_strong.compare_exchange_weak(strong, strong + 1, std::memory_order_acq_rel)) {
                // Until this count is raised, the caller's own weak reference keeps the block
                // alive.
                m_weak.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
        return false;
    }
    void releaseStrong() noexcept {
        // The object is destroyed before this reference's weak count is dropped, so the block
        // outlasts the destructor. With a self reference the counts start at 1 strong and 2 weak:
        // the destructor takes weak to 1, and releaseWeak then takes it to 0 and frees the block.
        if (m_strong.fetch_sub(1, std::memory_order_acq_rel) == 1) destroyObject();
        releaseWeak();
    }
    void releaseWeak() noexcept {
        if (m_weak.fetch_sub(1, std::memory_order_acq_rel) == 1) freeBlock();
    }
    int32_t strongCount() const noexcept { return m_strong.load(std::memory_order_relaxed); }
    int32_t weakCount() const noexcept { return m_weak.load(std::memory_order_relaxed); }

private:
    // A new block already counts its first shared reference in both counters; makeSharedPtr hands
    // that one over without adding another.
    std::atomic<int32_t> m_strong{1};
    std::atomic<int32_t> m_weak{1};
};
// A table pointer of 8 bytes and two 4-byte counts.
static_assert(sizeof(ControlBlockBase) == 16);

// The object lives inside its block: one allocation for both.
template <class T>
class CompositeControlBlock final : public ControlBlockBase {
public:
    static constexpr uint64_t alignment = alignof(T) > 16 ? alignof(T) : 16;

    template <class... Args>
    static CompositeControlBlock* create(Args&&... args) {
        void* memory = verrinMalloc(sizeof(CompositeControlBlock), alignment);
        auto* block = ::new (memory) CompositeControlBlock;
        try {
            ::new (block->object()) T(std::forward<Args>(args)...);
        } catch (...) {
            // The T was never completed, so its destructor must not run; the block is ended and
            // freed by hand before the exception goes on.
            block->~CompositeControlBlock();
            Detail::verrinFreeNonNull(memory);
            throw;
        }
        return block;
    }
    T* object() noexcept { return std::launder(reinterpret_cast<T*>(m_storage)); }
    void destroyObject() noexcept override { object()->~T(); }
    void freeBlock() noexcept override {
        // The destructor must come before the free, and no member may be touched after it.
        this->~CompositeControlBlock();
        verrinFreeNonNull(this);
    }

private:
    CompositeControlBlock() = default;
    alignas(T) unsigned char m_storage[sizeof(T)];
};

// p must be the very address verrinMalloc returned, as freeing works from that pointer; a base at
// another offset inside the object won't do.
struct DefaultDeleter {
    template <class T>
    void operator()(T* p) const noexcept {
        if (!p) return;
        p->~T();
        verrinFreeNonNull(p);
    }
};

}  // namespace Detail

// m_object is what the user sees, m_block what is counted. They may belong to different addresses,
// after a conversion to a base or when pointing at a part. The block destroys the object as the
// type it was made with, so a base needs no virtual destructor for this.
template <class T>
class SharedPtr {
public:
    using element_type = T;

    SharedPtr() noexcept = default;
    SharedPtr(std::nullptr_t) noexcept {}
    SharedPtr(const SharedPtr& o) noexcept : m_object(o.m_object), m_block(o.m_block) {
        if (m_block) m_block->addStrong();
    }
    SharedPtr(SharedPtr&& o) noexcept : m_object(o.m_object), m_block(o.m_block) {
        // The reference moves over with the counts unchanged; emptying the source keeps it from
        // releasing that reference.
        o.m_object = nullptr;
        o.m_block = nullptr;
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> SharedPtr(const SharedPtr<U>& o)
    noexcept : m_object(o.m_object), m_block(o.m_block) {
        if (m_block) m_block->addStrong();
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> SharedPtr(SharedPtr<U>&& o)
    noexcept : m_object(o.m_object), m_block(o.m_block) {
        o.m_object = nullptr;
        o.m_block = nullptr;
    }
    // Shares the owner's reference count while pointing at a part of it.
    template <class U>
    SharedPtr(const SharedPtr<U>& owner, T* part) noexcept : m_object(part), m_block(owner.m_block) {
        // With an empty owner the result still points at the part, but owns nothing and has a
        // useCount() of 0.
        if (m_block) m_block->addStrong();
    }
    SharedPtr& operator=(const SharedPtr& o) noexcept {
        // The new reference is taken before the old one is released by the temporary, so
        // self-assignment can't drop the last reference.
        SharedPtr(o).swap(*this);
        return *this;
    }
    SharedPtr& operator=(SharedPtr&& o) noexcept {
        SharedPtr(std::move(o)).swap(*this);
        return *this;
    }
    ~SharedPtr() { reset(); }

    void reset() noexcept {
        // The fields are cleared before the release, because the object's destructor may reach
        // this same pointer and must find it empty.
        Detail::ControlBlockBase* block = m_block;
        m_object = nullptr;
        m_block = nullptr;
        if (block) block->releaseStrong();
    }
    void swap(SharedPtr& o) noexcept {
        std::swap(m_object, o.m_object);
        std::swap(m_block, o.m_block);
    }

    T* get() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    int32_t useCount() const noexcept { return m_block ? m_block->strongCount() : 0; }

    // Compares the objects pointed at, not the blocks, so pointers to two parts of one owner
    // differ.
    friend bool operator==(const SharedPtr& a, const SharedPtr& b) noexcept {
        return a.m_object == b.m_object;
    }
    friend bool operator==(const SharedPtr& a, std::nullptr_t) noexcept { return a.m_object == nullptr; }

private:
    friend struct Detail::LayoutCheck;
    template <class U>
    friend class SharedPtr;
    template <class U>
    friend class WeakPtr;
    template <class U, class... Args>
    friend SharedPtr<U> makeSharedPtr(Args&&... args);

    // Takes over one strong reference.
    SharedPtr(T* object, Detail::ControlBlockBase* block) noexcept : m_object(object), m_block(block) {}

    T* m_object = nullptr;
    Detail::ControlBlockBase* m_block = nullptr;
};

template <class T>
class WeakPtr {
public:
    WeakPtr() noexcept = default;
    template <class U>
    requires std::is_convertible_v<U*, T*> WeakPtr(const SharedPtr<U>& o)
    noexcept : m_object(o.m_object), m_block(o.m_block) {
        if (m_block) m_block->addWeak();
    }
    WeakPtr(const WeakPtr& o) noexcept : m_object(o.m_object), m_block(o.m_block) {
        if (m_block) m_block->addWeak();
    }
    WeakPtr(WeakPtr&& o) noexcept : m_object(o.m_object), m_block(o.m_block) {
        o.m_object = nullptr;
        o.m_block = nullptr;
    }
    // Taking the argument by value serves copy and move alike; the old reference is released when
    // the parameter is destroyed.
    WeakPtr& operator=(WeakPtr o) noexcept {
        std::swap(m_object, o.m_object);
        std::swap(m_block, o.m_block);
        return *this;
    }
    ~WeakPtr() { reset(); }

    void reset() noexcept {
        Detail::ControlBlockBase* block = m_block;
        m_object = nullptr;
        m_block = nullptr;
        if (block) block->releaseWeak();
    }
    // The object while any shared reference holds it, else empty.
    SharedPtr<T> lock() const noexcept {
        // tryAddStrong has already counted the new reference, so the private constructor takes it
        // over without counting again.
        if (m_block && m_block->tryAddStrong()) return SharedPtr<T>(m_object, m_block);
        return {};
    }
    // Once true this stays true for the same block, but false may be outdated at once when other
    // threads release; use lock() to get at the object.
    bool expired() const noexcept { return !m_block || m_block->strongCount() == 0; }

private:
    template <class U, class... Args>
    friend SharedPtr<U> makeSharedPtr(Args&&... args);

    T* m_object = nullptr;
    Detail::ControlBlockBase* m_block = nullptr;
};

// A base whose objects made by makeSharedPtr hand out shared references to themselves.
template <class T>
class EnableSharedFromThis {
public:
    using SharedFromThisType = T;

    // Empty while T's constructor runs, as makeSharedPtr fills m_weakThis afterwards, and empty
    // again in the destructor, when the strong count is 0.
    SharedPtr<T> sharedFromThis() const noexcept { return m_weakThis.lock(); }

protected:
    EnableSharedFromThis() noexcept = default;
    // A copy is a different object, so it must not take over the reference to the source;
    // assignment likewise keeps its own.
    EnableSharedFromThis(const EnableSharedFromThis&) noexcept {}
    EnableSharedFromThis& operator=(const EnableSharedFromThis&) noexcept { return *this; }
    ~EnableSharedFromThis() = default;

private:
    template <class U, class... Args>
    friend SharedPtr<U> makeSharedPtr(Args&&... args);

    WeakPtr<T> m_weakThis;
};

template <class T, class... Args>
SharedPtr<T> makeSharedPtr(Args&&... args) {
    auto* block = Detail::CompositeControlBlock<T>::create(std::forward<Args>(args)...);
    T* object = block->object();
    // The nested type name marks classes derived from EnableSharedFromThis; other types skip this
    // step.
    if constexpr (requires { typename T::SharedFromThisType; }) {
        using Base = EnableSharedFromThis<typename T::SharedFromThisType>;
        Base& base = *object;
        base.m_weakThis.m_object = object;
        base.m_weakThis.m_block = block;
        // The fields were set directly, so the count that m_weakThis will release in T's
        // destructor is added here.
        block->addWeak();
    }
    return SharedPtr<T>(object, block);
}

// Single ownership; the default deleter destroys the object and frees it with the library
// allocator.
template <class T, class Deleter = Detail::DefaultDeleter>
class AutoPtr {
public:
    AutoPtr() noexcept = default;
    explicit AutoPtr(T* p) noexcept : m_object(p) {}
    AutoPtr(AutoPtr&& o) noexcept : m_object(o.release()) {}
    AutoPtr& operator=(AutoPtr&& o) noexcept {
        // Moving onto itself keeps the object: release() empties the pointer first, so reset()
        // finds nothing to delete and stores it back.
        reset(o.release());
        return *this;
    }
    AutoPtr(const AutoPtr&) = delete;
    AutoPtr& operator=(const AutoPtr&) = delete;
    ~AutoPtr() { reset(); }

    // The new pointer is in place before the old object is deleted. p must not be the pointer
    // already held, which would be deleted and still kept.
    void reset(T* p = nullptr) noexcept {
        T* old = m_object;
        m_object = p;
        if (old) Deleter()(old);
    }
    T* release() noexcept {
        T* p = m_object;
        m_object = nullptr;
        return p;
    }
    T* get() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// An object on the library heap owned by an AutoPtr with the default deleter.
template <class T, class... Args>
AutoPtr<T> makeAutoPtr(Args&&... args) {
    // The block must come from verrinMalloc, as DefaultDeleter returns it with verrinFreeNonNull.
    void* memory = verrinMalloc(sizeof(T), alignof(T));
    try {
        return AutoPtr<T>(::new (memory) T(std::forward<Args>(args)...));
    } catch (...) {
        Detail::verrinFreeNonNull(memory);
        throw;
    }
}

// The deleter is created when needed and not stored, so an AutoPtr is a single pointer.
static_assert(sizeof(SharedPtr<int>) == 16 && sizeof(WeakPtr<int>) == 16 && sizeof(AutoPtr<int>) == 8);

}  // namespace Verrin
