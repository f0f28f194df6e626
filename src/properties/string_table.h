// StringTable: interned, reference-counted names. An InternedString is a counted handle
// {table, entry index, valid byte}; names are compared by handle instead of by text.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"

namespace TsUtils {
struct StringKey;
template <class Keys, class V>
class HashMap;
}  // namespace TsUtils

namespace nebx {

class StringTable;

class InternedString {
public:
    InternedString() = default;
    InternedString(const InternedString& other);
    InternedString(InternedString&& other) noexcept
        : m_table(other.m_table), m_index(other.m_index), m_valid(other.m_valid) {
        other.m_table = nullptr;
        other.m_index = -1;
    }
    InternedString& operator=(const InternedString& other);
    InternedString& operator=(InternedString&& other) noexcept;
    ~InternedString() { release(); }

    // Drops this handle's reference; the handle becomes {null, -1}.
    void release();

    StringTable* table() const { return m_table; }
    int32_t index() const { return m_index; }
    bool valid() const { return m_valid != 0; }
    bool isNull() const { return m_table == nullptr || m_index < 0; }
    // The interned text; "" for a null handle.
    const char* c_str() const;

    // Handles are equal when they name the same entry of the same table.
    friend bool operator==(const InternedString& a, const InternedString& b) {
        return a.m_table == b.m_table && a.m_index == b.m_index;
    }

private:
    friend class StringTable;
    InternedString(StringTable* table, int32_t index) : m_table(table), m_index(index) {}

    StringTable* m_table = nullptr;
    int32_t m_index = -1;
    uint8_t m_valid = 1;
};

class StringTable {
public:
    StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;
    ~StringTable();

    // A counted handle for the text (null is taken as the empty text).
    InternedString acquire(const char* text);

    int32_t liveCount() const { return m_liveCount; }
    int32_t highestIndex() const { return m_highestIndex; }
    // The index of a live entry holding the text, or -1; takes no reference.
    int32_t findIndex(const char* text) const;
    // The text and reference count of an entry; "" and 0 outside the table.
    const char* text(int32_t index) const;
    int32_t refCount(int32_t index) const;

private:
    friend class InternedString;
    struct Entry {
        TsUtils::CharString text;
        int32_t refCount = 0;
    };
    void addRef(int32_t index);
    void releaseRef(int32_t index);

    TsUtils::HashMap<TsUtils::StringKey, int32_t>* m_names;
    TsUtils::Table<Entry> m_entries{-1};
    TsUtils::Table<int32_t> m_freeIndices{-1};
    int32_t m_liveCount = 0;
    int32_t m_nextIndex = 0;
    int32_t m_highestIndex = -1;
};

}  // namespace nebx
