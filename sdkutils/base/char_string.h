// CharString: the reference-counted 8-bit (UTF-8) string of the utility code.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace TsUtils {

// The shared buffer block. Every block carries the functions that allocated its
// characters, so a string made in one module can be freed in another.
struct CharStringBlock {
    void* (*reallocFunction)(void*, size_t);
    void (*freeFunction)(void*);
    char* chars;
    std::atomic<int32_t> refCount;
};
static_assert(sizeof(CharStringBlock) == 32, "the buffer block is 32 bytes");

class CharString {
public:
    CharString() = default;
    CharString(const char* text);  // NOLINT: implicit from C strings, as the utility code uses it
    CharString(const char* text, size_t length);
    explicit CharString(std::string_view text) : CharString(text.data(), text.size()) {}
    CharString(const CharString& other);
    CharString(CharString&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    ~CharString() { release(); }

    CharString& operator=(const CharString& other);
    CharString& operator=(CharString&& other) noexcept {
        moveAssign(other);
        return *this;
    }
    CharString& operator=(const char* text);

    // Takes the other string's block and leaves the other empty.
    void moveAssign(CharString& other);

    // The characters, or null for the empty string.
    const char* ptr() const { return m_block ? m_block->chars : nullptr; }
    // Never null: "" for the empty string.
    const char* c_str() const {
        const char* p = ptr();
        return p ? p : "";
    }
    size_t length() const;
    bool empty() const { return length() == 0; }
    std::string_view view() const { return std::string_view(c_str(), length()); }

    // A writable pointer to the characters; a shared block is copied first.
    char* detach();

    // Sets up a fresh block (count 1) with characters of byteLength bytes (none for 0 or
    // less, or when the allocation fails). The previous block is released.
    void initData(int64_t byteLength);
    // The same with the block's own realloc and free, which also allocate the block: a module
    // that hands strings to others gives them the C run-time's, which every module shares.
    void initData(int64_t byteLength, void* (*reallocFunction)(void*, size_t), void (*freeFunction)(void*));
    // Resizes the characters to byteLength bytes; 0 or less frees them.
    void resizeData(int64_t byteLength);

    CharString toLower() const;
    // Replaces every non-overlapping occurrence, scanning from the left.
    void replaceAll(const char* text, const char* replacement);

    // Number of strings sharing the block (0 for a string without one).
    int32_t refCount() const { return m_block ? m_block->refCount.load(std::memory_order_relaxed) : 0; }
    const CharStringBlock* block() const { return m_block; }

    friend bool operator==(const CharString& a, const CharString& b) { return a.view() == b.view(); }
    friend bool operator==(const CharString& a, const char* b) {
        return a.view() == std::string_view(b ? b : "");
    }
    friend bool operator<(const CharString& a, const CharString& b) { return a.view() < b.view(); }

private:
    void release();
    CharStringBlock* m_block = nullptr;
};

// Copies at most size - 1 bytes and always terminates; returns the bytes copied plus 1,
// or 0 (writing nothing) for a size of 0 or below.
int boundedStrCopy(char* destination, const char* source, int size);

}  // namespace TsUtils
