// HTTP header lists and the well-known header names.
#include "utils/morvek_networking/include/morvek_networking/headers.h"

#include <cstdlib>
#include <cstring>

#include "sdkutils/base/string_format.h"

namespace Morvek {

namespace {

struct AtomText {
    int32_t type;
    const char* text;
    int length;
};
constexpr AtomText kAtoms[] = {
    {Atom::kContentLength, "Content-Length", 14},
    {Atom::kContentType, "Content-Type", 12},
    {Atom::kConnection, "Connection", 10},
    {Atom::kHost, "Host", 4},
    {Atom::kLocation, "Location", 8},
    {Atom::kUserAgent, "User-Agent", 10},
    {Atom::kXForwardedFor, "X-Forwarded-For", 15},
};

// Equal once bit 0x20 is set on both: ASCII letters match in either case (as do the few
// punctuation pairs that differ only in that bit, which header names do not use).
bool sameLetters(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i) {
        if ((static_cast<unsigned char>(a[i]) | 0x20) != (static_cast<unsigned char>(b[i]) | 0x20))
            return false;
    }
    return true;
}

char* copyText(const char* text, size_t length) {
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// A checked name argument: an atom, or a text with its length.
struct Name {
    bool valid = false;
    int32_t atom = -1;  // -1: a text name that is no atom
    const char* text = nullptr;
    int length = 0;
};

Name checkName(const char* name, int length) {
    Name n;
    if (!name) return n;
    if (Atom::isAtomPointer(name)) {
        if (length != 0 && length != -2) return n;
        n.atom = static_cast<int32_t>(reinterpret_cast<intptr_t>(name));
        n.valid = true;
        return n;
    }
    if (length == -1 || length == -2) {
        length = static_cast<int>(std::strlen(name));
    } else if (length < 0) {
        return n;
    }
    // A zero byte inside a counted name would leave a stored name shorter than the one given,
    // which no later lookup could find.
    if (length == 0 || std::memchr(name, '\0', static_cast<size_t>(length))) return n;
    n.text = name;
    n.length = length;
    n.atom = Atom::fromString(name, length).type;
    n.valid = true;
    return n;
}

int32_t keyAtomOf(const char* key) {
    return Atom::isAtomPointer(key) ? static_cast<int32_t>(reinterpret_cast<intptr_t>(key)) : -1;
}

bool keyEquals(const char* key, const Name& name) {
    if (Atom::isAtomPointer(key)) return name.atom >= 0 && keyAtomOf(key) == name.atom;
    if (!name.text) return false;
    return static_cast<int>(std::strlen(key)) == name.length && sameLetters(key, name.text, name.length);
}

}  // namespace

Atom Atom::fromString(const char* text, int length) {
    if (!text) return Atom(kNone);
    if (length < 0) length = static_cast<int>(std::strlen(text));
    for (const AtomText& a : kAtoms) {
        if (a.length == length && sameLetters(a.text, text, length)) return Atom(a.type);
    }
    return Atom(kNotAnAtom);
}

const char* Atom::toString() const {
    if (type == kNone) return "";
    for (const AtomText& a : kAtoms) {
        if (a.type == type) return a.text;
    }
    return nullptr;
}

void Headers::const_iterator::load(const Headers* list, int index) {
    m_list = list;
    if (!list || index < 0 || index >= list->m_count) {
        m_index = -1;
        m_atom = -1;
        m_key = nullptr;
        m_value = "";
        return;
    }
    const Entry& e = list->m_entries[index];
    m_index = index;
    m_key = e.key;
    m_atom = keyAtomOf(e.key);
    m_value = e.value ? e.value : "";
}

void Headers::const_iterator::next() { load(m_list, m_index < 0 ? -1 : m_index + 1); }

const char* Headers::const_iterator::keyName() const {
    if (m_index < 0) return nullptr;
    return m_atom >= 0 ? Atom(m_atom).toString() : m_key;
}

mvbool Headers::const_iterator::keyMatches(const char* name, int length) const {
    if (m_index < 0 || !name) return false;
    if (Atom::isAtomPointer(name)) return m_atom >= 0 && m_atom == keyAtomOf(name);
    if (length < 0) length = static_cast<int>(std::strlen(name));
    if (m_atom >= 0) return Atom::fromString(name, length).type == m_atom;
    return static_cast<int>(std::strlen(m_key)) == length && sameLetters(m_key, name, length);
}

mvbool Headers::const_iterator::valueAsInt(int& out) const {
    if (m_index < 0 || !*m_value) return false;
    return TsUtils::parseDecimalInt(out, m_value);
}

Headers::Headers(Headers&& other) noexcept
    : m_flags(other.m_flags),
      m_entries(other.m_entries),
      m_count(other.m_count),
      m_growBy(other.m_growBy),
      m_capacity(other.m_capacity) {
    other.m_flags = 0;
    other.m_entries = nullptr;
    other.m_count = 0;
    other.m_capacity = 0;
}

Headers::~Headers() {
    clear();
    std::free(m_entries);
}

void Headers::freeEntry(Entry& entry) {
    if (m_flags & kExternalStrings) return;
    if (!Atom::isAtomPointer(entry.key)) std::free(const_cast<char*>(entry.key));
    std::free(entry.value);
}

void Headers::clear() {
    for (int i = 0; i < m_count; ++i) freeEntry(m_entries[i]);
    m_count = 0;
    m_flags &= ~kErrorMark;
}

void Headers::copy(const Headers& source, mvbool deep) {
    if (&source == this) return;
    clear();
    m_flags = source.m_flags;
    const bool share = !deep && (source.m_flags & kExternalStrings);
    if (deep) m_flags &= ~kExternalStrings;
    for (int i = 0; i < source.m_count; ++i) {
        const Entry& from = source.m_entries[i];
        Entry* to = appendEntry();
        if (!to) {
            m_flags |= kErrorMark;
            return;
        }
        if (share) {
            *to = from;
            continue;
        }
        to->key = Atom::isAtomPointer(from.key) ? from.key : copyText(from.key, std::strlen(from.key));
        to->value = from.value ? copyText(from.value, std::strlen(from.value)) : nullptr;
    }
}

void Headers::moveAssign(Headers& source) {
    if (&source == this) return;
    clear();
    std::swap(m_entries, source.m_entries);
    std::swap(m_count, source.m_count);
    std::swap(m_capacity, source.m_capacity);
    std::swap(m_growBy, source.m_growBy);
    m_flags = source.m_flags;
    source.m_flags = 0;
}

Headers::const_iterator Headers::enumerate() const {
    const_iterator it;
    it.load(this, 0);
    return it;
}

int Headers::findIndex(const char* name, int length) const {
    const Name n = checkName(name, length);
    if (!n.valid) return -2;
    for (int i = 0; i < m_count; ++i) {
        if (keyEquals(m_entries[i].key, n)) return i;
    }
    return -1;
}

Headers::const_iterator Headers::find(const char* name, int length) const {
    const int index = findIndex(name, length);
    // find is const but records misuse like every other call.
    if (index == -2) const_cast<Headers*>(this)->m_flags |= kErrorMark;
    const_iterator it;
    it.load(this, index);
    return it;
}

Headers::const_iterator Headers::setAndInspect(const char* name, int nameLength, const char* value,
                                               int valueLength, mvbool replace) {
    int index = -1;
    internalSet(name, nameLength, value, valueLength, replace, &index);
    const_iterator it;
    it.load(this, index);
    return it;
}

Headers::Entry* Headers::appendEntry() {
    if (m_count == m_capacity) {
        const int32_t grown = m_capacity == 0 ? 1 : (m_growBy < 0 ? m_capacity * 2 : m_capacity + m_growBy);
        auto* entries =
            static_cast<Entry*>(std::realloc(m_entries, sizeof(Entry) * static_cast<size_t>(grown)));
        if (!entries) return nullptr;
        m_entries = entries;
        m_capacity = grown;
    }
    Entry* e = &m_entries[m_count++];
    e->key = nullptr;
    e->value = nullptr;
    return e;
}

void Headers::internalSet(const char* name, int nameLength, const char* value, int valueLength,
                          mvbool replace, int* indexOut) {
    if (indexOut) *indexOut = -1;
    const Name n = checkName(name, nameLength);
    const bool valueValid = valueLength >= -1 && (value || valueLength <= 0);
    if (!n.valid || !valueValid) {
        m_flags |= kErrorMark;
        return;
    }
    if (!value) valueLength = 0;
    if (valueLength == -1) valueLength = static_cast<int>(std::strlen(value));
    const bool external = (m_flags & kExternalStrings) != 0;

    int index = -1;
    if (replace) {
        for (int i = 0; i < m_count && index < 0; ++i) {
            if (keyEquals(m_entries[i].key, n)) index = i;
        }
    }
    if (index >= 0) {
        if (!external) std::free(m_entries[index].value);
        m_entries[index].value = nullptr;
    } else {
        Entry* e = appendEntry();
        if (!e) {
            m_flags |= kErrorMark;
            return;
        }
        index = m_count - 1;
        if (n.atom >= 0) {
            e->key = reinterpret_cast<const char*>(static_cast<intptr_t>(n.atom));
        } else {
            e->key = external ? n.text : copyText(n.text, static_cast<size_t>(n.length));
        }
    }
    Entry& e = m_entries[index];
    if ((m_flags & kUnquoteValues) && valueLength > 1 && value[0] == '"') {
        // A value that opens a quote without closing it is kept as empty.
        if (value[valueLength - 1] != '"') return;
        ++value;
        valueLength -= 2;
    }
    if (valueLength > 0) {
        e.value = external ? const_cast<char*>(value) : copyText(value, static_cast<size_t>(valueLength));
    }
    if (indexOut) *indexOut = index;
}

void Headers::remove(const char* name, int length) {
    const int index = findIndex(name, length);
    if (index == -2) {
        m_flags |= kErrorMark;
        return;
    }
    if (index < 0) return;
    freeEntry(m_entries[index]);
    m_entries[index] = m_entries[m_count - 1];
    --m_count;
}

void Headers::setUnquoteValuesIfNeeded() {
    if (m_flags & kUnquoteValues) return;
    if (m_flags & kExternalStrings) {
        m_flags |= kErrorMark;
        return;
    }
    m_flags |= kUnquoteValues;
}

void Headers::setUseExternalStrings() {
    if (m_flags & kExternalStrings) return;
    if ((m_flags & kUnquoteValues) || m_count > 0) {
        m_flags |= kErrorMark;
        return;
    }
    m_flags |= kExternalStrings;
}

}  // namespace Morvek
