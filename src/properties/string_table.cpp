/*
 * Stores each distinct text once, with a reference count, and hands out handles that find it by
 * index. A name map leads from text to index, and the entry array leads from index back to text
 * and count. When the last handle goes, the name leaves the map and its index goes on a free list
 * for reuse. Handles hold a plain pointer to their table, so the table has to outlive every handle
 * that is not null.
 */
#include "src/properties/string_table.h"

#include "sdkutils/base/hash_containers.h"

namespace nebx {

InternedString::InternedString(const InternedString& other)
    : m_table(other.m_table), m_index(other.m_index), m_valid(other.m_valid) {
    if (!isNull()) m_table->addRef(m_index);
}

InternedString& InternedString::operator=(const InternedString& other) {
    if (this == &other) return *this;
    // Takes the new reference before dropping the old one, so an entry that both handles name
    // never gets near zero.
    if (!other.isNull()) other.m_table->addRef(other.m_index);
    release();
    m_table = other.m_table;
    m_index = other.m_index;
    m_valid = other.m_valid;
    return *this;
}

InternedString& InternedString::operator=(InternedString&& other) noexcept {
    if (this == &other) return *this;
    // No addRef follows: the reference held by other passes to this handle, and other is nulled so
    // that its destructor does not release it again.
    release();
    m_table = other.m_table;
    m_index = other.m_index;
    m_valid = other.m_valid;
    other.m_table = nullptr;
    other.m_index = -1;
    return *this;
}

void InternedString::release() {
    if (!isNull()) m_table->releaseRef(m_index);
    m_table = nullptr;
    m_index = -1;
}

const char* InternedString::c_str() const { return isNull() ? "" : m_table->text(m_index); }

StringTable::StringTable() : m_names(new TsUtils::StringHashMap<int32_t>(10, 0.8f, 0.25f)) {}

StringTable::~StringTable() {
    m_freeIndices.freeMem();
    m_entries.freeMem();
    delete m_names;
}

InternedString StringTable::acquire(const char* text) {
    if (!text) text = "";
    const uint32_t slot = m_names->find(text);
    // find reports a missing key by returning the map's capacity.
    if (slot != m_names->capacity()) {
        const int32_t index = m_names->valueAt(slot);
        ++m_entries[index].refCount;
        return InternedString(this, index);
    }
    ++m_liveCount;
    int32_t index;
    if (m_freeIndices.count() > 0) {
        // Last freed, first reused.
        index = m_freeIndices[m_freeIndices.count() - 1];
        m_freeIndices.setCount(m_freeIndices.count() - 1);
        if (index > m_highestIndex) m_highestIndex = index;
    } else {
        index = m_nextIndex++;
        m_highestIndex = index;
    }
    m_names->insert(text, index);
    // A reused index already lies inside the array; only a fresh one can make it grow.
    if (m_entries.count() < index + 1) m_entries.setCount(index + 1);
    Entry& entry = m_entries[index];
    entry.text = text;
    entry.refCount = 1;
    return InternedString(this, index);
}

int32_t StringTable::findIndex(const char* text) const {
    const uint32_t slot = m_names->find(text ? text : "");
    return slot != m_names->capacity() ? m_names->valueAt(slot) : -1;
}

const char* StringTable::text(int32_t index) const {
    return index >= 0 && index < m_entries.count() ? m_entries[index].text.c_str() : "";
}

int32_t StringTable::refCount(int32_t index) const {
    return index >= 0 && index < m_entries.count() ? m_entries[index].refCount : 0;
}

void StringTable::addRef(int32_t index) { ++m_entries[index].refCount; }

void StringTable::releaseRef(int32_t index) {
    Entry& entry = m_entries[index];
    // The old count is compared: 2 becomes 1 and returns, 1 becomes 0 and frees the entry.
    if (entry.refCount-- != 1) return;
    // The entry's text is the map key, so the erase has to come before the text is reset below.
    m_names->erase(entry.text.c_str());
    m_freeIndices.add(index);
    --m_liveCount;
    entry.text = TsUtils::CharString();
}

}  // namespace nebx
