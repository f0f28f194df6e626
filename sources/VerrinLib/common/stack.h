// The growable array of the library: items, count, capacity. With a HybridAllocator the first
// N elements live inside the object ahead of those three fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/memory.h"

namespace Verrin {

template <class T, int N>
struct HybridAllocator {};

namespace Detail {

template <class T, class A>
struct StackInline {
    static constexpr int capacity = 0;
    T* inlineItems() { return nullptr; }
};
template <class T, int N>
struct StackInline<T, HybridAllocator<T, N>> {
    static constexpr int capacity = N;
    T* inlineItems() { return reinterpret_cast<T*>(m_inline); }
    alignas(T) unsigned char m_inline[sizeof(T) * N];
};

// The one growth rule of the library's buffers.
constexpr int32_t grownCapacity(int32_t required, int32_t capacity) {
    const int64_t grown = static_cast<int64_t>(capacity) + capacity / 2;
    return grown > required ? static_cast<int32_t>(grown > INT32_MAX ? INT32_MAX : grown) : required;
}

}  // namespace Detail

template <class T, class A = HeapAllocator>
class Stack : private Detail::StackInline<T, A> {
    using Inline = Detail::StackInline<T, A>;

public:
    using value_type = T;

    Stack() noexcept = default;
    Stack(std::initializer_list<T> items) {
        reserve(static_cast<int32_t>(items.size()));
        for (const T& t : items) add(t);
    }
    Stack(const Stack& o) { copyFrom(o); }
    Stack(Stack&& o) noexcept { takeFrom(o); }
    Stack& operator=(const Stack& o) {
        if (this != &o) {
            clear();
            copyFrom(o);
        }
        return *this;
    }
    Stack& operator=(Stack&& o) noexcept {
        if (this != &o) {
            release();
            takeFrom(o);
        }
        return *this;
    }
    ~Stack() { release(); }

    int32_t size() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    bool empty() const { return m_count == 0; }
    T* data() { return m_items; }
    const T* data() const { return m_items; }
    T& operator[](int32_t i) { return m_items[i]; }
    const T& operator[](int32_t i) const { return m_items[i]; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }
    T& last() { return m_items[m_count - 1]; }
    const T& last() const { return m_items[m_count - 1]; }
    // Whether the elements sit in the object's own storage.
    bool isInline() const { return m_items && m_items == const_cast<Stack*>(this)->Inline::inlineItems(); }

    // Room for at least n elements, allocated exactly.
    void reserve(int32_t n) {
        if (n > m_capacity) moveTo(n);
    }
    template <class... Args>
    T& emplace(Args&&... args) {
        if (m_count == m_capacity) {
            // The argument may live in this stack: build it before the block moves.
            T item(std::forward<Args>(args)...);
            moveTo(Detail::grownCapacity(m_count + 1, m_capacity));
            return *new (m_items + m_count++) T(std::move(item));
        }
        return *new (m_items + m_count++) T(std::forward<Args>(args)...);
    }
    T& add(const T& item) { return emplace(item); }
    T& add(T&& item) { return emplace(std::move(item)); }
    // Items move along by relocation (destroyed and move-constructed in the next place), not by
    // assignment: an item whose assignment means more than a move (a typed value storage refuses
    // another type, and reports the change) moves like it does when the block grows.
    T& insert(int32_t index, T item) {
        if (m_count == m_capacity) moveTo(Detail::grownCapacity(m_count + 1, m_capacity));
        if (index >= m_count) return *new (m_items + m_count++) T(std::move(item));
        new (m_items + m_count) T(std::move(m_items[m_count - 1]));
        for (int32_t i = m_count - 1; i > index; --i) relocate(i - 1, i);
        if constexpr (std::is_nothrow_move_constructible_v<T>) {
            m_items[index].~T();
            new (m_items + index) T(std::move(item));
        } else {
            m_items[index] = std::move(item);
        }
        ++m_count;
        return m_items[index];
    }
    void removeAt(int32_t index) {
        for (int32_t i = index; i + 1 < m_count; ++i) relocate(i + 1, i);
        m_items[--m_count].~T();
    }
    void removeLast() { m_items[--m_count].~T(); }
    // Destroys the elements; the block stays.
    void clear() {
        destroyItems();
        m_count = 0;
    }
    // Capacity down to the count.
    void shrinkToFit() {
        if (m_capacity > m_count && !isInline()) moveTo(m_count);
    }

protected:
    friend struct Detail::LayoutCheck;
    T* m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;

private:
    // Moves item `from` into the place of item `to`, whose old item ends.
    void relocate(int32_t from, int32_t to) {
        if constexpr (std::is_nothrow_move_constructible_v<T>) {
            m_items[to].~T();
            new (m_items + to) T(std::move(m_items[from]));
        } else {
            m_items[to] = std::move(m_items[from]);
        }
    }
    void destroyItems() {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int32_t i = 0; i < m_count; ++i) m_items[i].~T();
    }
    void freeBlock() {
        if (m_items && m_items != Inline::inlineItems()) HeapAllocator::deallocate(m_items);
    }
    void release() {
        destroyItems();
        freeBlock();
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }
    // Moves the elements into storage of the given capacity (at least the count).
    void moveTo(int32_t capacity) {
        T* target;
        if (capacity <= Inline::capacity) {
            target = Inline::inlineItems();
            if (m_items == target || capacity == 0) {
                if (capacity == 0 && m_items != target) {
                    freeBlock();
                    m_items = nullptr;
                } else {
                    m_items = target;
                }
                m_capacity = capacity;
                return;
            }
        } else {
            target = HeapAllocator::allocate<T>(capacity);
        }
        for (int32_t i = 0; i < m_count; ++i) {
            new (target + i) T(std::move(m_items[i]));
            m_items[i].~T();
        }
        freeBlock();
        m_items = target;
        m_capacity = capacity;
    }
    void copyFrom(const Stack& o) {
        reserve(o.m_count);
        for (const T& t : o) add(t);
    }
    void takeFrom(Stack& o) noexcept {
        if (o.isInline()) {
            m_items = Inline::inlineItems();
            m_capacity = o.m_capacity;
            for (int32_t i = 0; i < o.m_count; ++i) {
                new (m_items + i) T(std::move(o.m_items[i]));
                o.m_items[i].~T();
            }
            m_count = o.m_count;
        } else {
            m_items = o.m_items;
            m_count = o.m_count;
            m_capacity = o.m_capacity;
        }
        o.m_items = nullptr;
        o.m_count = 0;
        o.m_capacity = 0;
    }
};

static_assert(sizeof(Stack<int>) == 16);
static_assert(sizeof(Stack<int, HybridAllocator<int, 5>>) == 40);

}  // namespace Verrin
