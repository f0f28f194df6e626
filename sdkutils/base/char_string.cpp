#include "sdkutils/base/char_string.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/os/text_escape.h"
#include "sdkutils/base/allocator.h"

namespace TsUtils {

namespace {

CharStringBlock* newBlock(void* (*reallocFn)(void*, size_t) = vrealloc, void (*freeFn)(void*) = vfree) {
    void* mem = reallocFn(nullptr, sizeof(CharStringBlock));
    if (!mem) return nullptr;
    auto* block = new (mem) CharStringBlock;
    block->reallocFunction = reallocFn;
    block->freeFunction = freeFn;
    block->chars = nullptr;
    block->refCount.store(1, std::memory_order_relaxed);
    return block;
}

void freeBlock(CharStringBlock* block) {
    void (*freeFn)(void*) = block->freeFunction;
    if (block->chars) freeFn(block->chars);
    block->~CharStringBlock();
    freeFn(block);
}

CharStringBlock* blockWithText(const char* text, size_t length) {
    CharStringBlock* block = newBlock();
    if (!block) return nullptr;
    block->chars = static_cast<char*>(block->reallocFunction(nullptr, length + 1));
    if (!block->chars) {
        freeBlock(block);
        return nullptr;
    }
    if (length) std::memcpy(block->chars, text, length);
    block->chars[length] = '\0';
    return block;
}

}  // namespace

CharString::CharString(const char* text) {
    if (text) m_block = blockWithText(text, std::strlen(text));
}

CharString::CharString(const char* text, size_t length) {
    if (text) m_block = blockWithText(text, length);
}

CharString::CharString(const CharString& other) : m_block(other.m_block) {
    if (m_block) m_block->refCount.fetch_add(1, std::memory_order_relaxed);
}

CharString& CharString::operator=(const CharString& other) {
    if (other.m_block == m_block) return *this;
    if (other.m_block) other.m_block->refCount.fetch_add(1, std::memory_order_relaxed);
    release();
    m_block = other.m_block;
    return *this;
}

CharString& CharString::operator=(const char* text) {
    CharString copy(text);
    moveAssign(copy);
    return *this;
}

void CharString::moveAssign(CharString& other) {
    if (other.m_block == m_block) return;
    release();
    m_block = other.m_block;
    other.m_block = nullptr;
}

void CharString::release() {
    if (!m_block) return;
    CharStringBlock* block = m_block;
    m_block = nullptr;
    if (block->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) freeBlock(block);
}

size_t CharString::length() const {
    const char* p = ptr();
    return p ? std::strlen(p) : 0;
}

char* CharString::detach() {
    if (!m_block || !m_block->chars) return nullptr;
    if (m_block->refCount.load(std::memory_order_acquire) > 1) {
        size_t len = std::strlen(m_block->chars);
        // The private copy keeps the functions of the block it copies.
        CharStringBlock* copy = newBlock(m_block->reallocFunction, m_block->freeFunction);
        if (!copy) return nullptr;
        // One extra byte of room, so a caller may append a character in place.
        copy->chars = static_cast<char*>(copy->reallocFunction(nullptr, len + 2));
        if (!copy->chars) {
            freeBlock(copy);
            return nullptr;
        }
        std::memcpy(copy->chars, m_block->chars, len + 1);
        release();
        m_block = copy;
    }
    return m_block->chars;
}

void CharString::initData(int64_t byteLength) { initData(byteLength, vrealloc, vfree); }

void CharString::initData(int64_t byteLength, void* (*reallocFunction)(void*, size_t),
                          void (*freeFunction)(void*)) {
    release();
    m_block = newBlock(reallocFunction, freeFunction);
    if (m_block && byteLength > 0) {
        m_block->chars =
            static_cast<char*>(m_block->reallocFunction(nullptr, static_cast<size_t>(byteLength)));
        if (m_block->chars) m_block->chars[0] = '\0';
    }
}

void CharString::resizeData(int64_t byteLength) {
    if (!m_block) {
        initData(byteLength);
        return;
    }
    if (byteLength <= 0) {
        if (m_block->chars) m_block->freeFunction(m_block->chars);
        m_block->chars = nullptr;
        return;
    }
    bool fresh = m_block->chars == nullptr;
    char* p = static_cast<char*>(m_block->reallocFunction(m_block->chars, static_cast<size_t>(byteLength)));
    if (!p) return;
    m_block->chars = p;
    if (fresh) p[0] = '\0';
}

CharString CharString::toLower() const {
    CharString result(*this);
    if (char* p = result.detach()) {
        for (; *p; ++p) *p = static_cast<char>(kxos::asciiLower(*p));
    }
    return result;
}

void CharString::replaceAll(const char* text, const char* replacement) {
    if (!text || !*text || !ptr()) return;
    const char* src = ptr();
    const size_t textLen = std::strlen(text);
    const char* hit = std::strstr(src, text);
    if (!hit) return;
    std::string out;
    const char* rep = replacement ? replacement : "";
    while (hit) {
        out.append(src, hit);
        out.append(rep);
        src = hit + textLen;
        hit = std::strstr(src, text);
    }
    out.append(src);
    CharString result(out.data(), out.size());
    moveAssign(result);
}

int boundedStrCopy(char* destination, const char* source, int size) {
    if (size <= 0 || !destination) return 0;
    int n = 0;
    if (source) {
        while (n < size - 1 && source[n]) {
            destination[n] = source[n];
            ++n;
        }
    }
    destination[n] = '\0';
    return n + 1;
}

}  // namespace TsUtils
