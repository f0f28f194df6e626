// HTTP header lists: Headers keeps name/value lines in order, with the names the library itself
// inspects held as small integers (Atom), so lookups of them are integer comparisons. Names
// compare without regard to ASCII case; values are kept as given.
#pragma once

#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek {

// A well-known header name. Where an operation takes a name as const char*, a pointer value
// from 1 to 1023 is an atom type given in place of an address (see asName).
class MORVEK_API Atom {
public:
    enum Type : int32_t {
        kNotAnAtom = -1,
        kNone = 0,
        kContentLength = 1,
        kContentType = 3,
        kConnection = 5,
        kHost = 7,
        kLocation = 9,
        kUserAgent = 11,
        kXForwardedFor = 13,
    };
    static constexpr intptr_t kLargestType = 1023;

    constexpr Atom() = default;
    constexpr explicit Atom(int32_t t) : type(t) {}

    // The atom whose canonical text has this length and these letters (any case); kNotAnAtom
    // when none, kNone for null text. A negative length means zero-terminated.
    static Atom fromString(const char* text, int length);
    // The canonical text; null for an unknown type.
    const char* toString() const;
    // The atom as a name argument of Headers.
    const char* asName() const { return reinterpret_cast<const char*>(static_cast<intptr_t>(type)); }
    static bool isAtomPointer(const char* p) {
        const intptr_t v = reinterpret_cast<intptr_t>(p);
        return v >= 1 && v <= kLargestType;
    }

    int32_t type = kNone;
};

// Name arguments: an atom (Atom::asName) with length 0 or -2, or a text with length -1 or -2
// (zero-terminated, not empty) or a positive length. Anything else, and a value that is null
// with a length other than -1 or 0 or has a length below -1, sets the error mark and does
// nothing else.
class MORVEK_API Headers {
public:
    enum Flag : uint32_t {
        kExternalStrings = 0x1,  // names and values are the caller's pointers, not copies
        kUnquoteValues = 0x2,    // a value "..." is stored without its two quotes
        kErrorMark = 0x4,        // some call had invalid arguments; cleared by clear
    };

    class MORVEK_API const_iterator {
    public:
        // Moves on; past the last entry it is (and stays) the end.
        void next();
        mvbool atEnd() const { return m_index < 0; }
        int index() const { return m_index; }
        // The key's atom type; -1 for a name kept as text.
        int32_t keyAtom() const { return m_atom; }
        // Null at the end; the canonical text for an atom.
        const char* keyName() const;
        // Never null: "" for an empty value (and at the end).
        const char* value() const { return m_value; }
        // A negative length means zero-terminated. A text key never matches an atom name.
        mvbool keyMatches(const char* name, int length) const;
        // True, with out set, for a whole decimal integer with an optional sign.
        mvbool valueAsInt(int& out) const;

    private:
        friend class Headers;
        void load(const Headers* list, int index);

        int32_t m_index = -1;
        int32_t m_atom = -1;
        const char* m_key = nullptr;
        const char* m_value = "";
        const Headers* m_list = nullptr;
    };

    Headers() = default;
    Headers(Headers&& other) noexcept;
    Headers(const Headers&) = delete;
    Headers& operator=(const Headers&) = delete;
    ~Headers();

    // Frees the owned strings, empties the list and clears the error mark.
    void clear();
    // clear, then the source's flags and entries; deep copies every text (and drops external
    // strings), a shallow copy of an external-strings list shares its pointers.
    void copy(const Headers& source, mvbool deep);
    // clear, then swaps arrays: this list takes the source's entries, the source keeps the
    // emptied array.
    void moveAssign(Headers& source);

    const_iterator enumerate() const;
    const_iterator find(const char* name, int length) const;
    const_iterator find(const char* name) const { return find(name, isNameAtom(name) ? 0 : -1); }
    // Sets and returns an iterator at the entry set (the end when nothing was).
    const_iterator setAndInspect(const char* name, int nameLength, const char* value, int valueLength,
                                 mvbool replace);
    void set(const char* name, int nameLength, const char* value, int valueLength, mvbool replace) {
        internalSet(name, nameLength, value, valueLength, replace, nullptr);
    }
    void set(const char* name, const char* value, mvbool replace = false) {
        internalSet(name, isNameAtom(name) ? 0 : -1, value, -1, replace, nullptr);
    }
    void set(Atom atom, const char* value, mvbool replace = false) {
        internalSet(atom.asName(), 0, value, -1, replace, nullptr);
    }
    // Removes the first entry of that name; the last entry moves into its place.
    void remove(const char* name, int length);
    void setUnquoteValuesIfNeeded();
    void setUseExternalStrings();

    uint32_t flags() const { return m_flags; }
    mvbool hasErrorMark() const { return (m_flags & kErrorMark) != 0; }
    int count() const { return m_count; }

private:
    struct Entry {
        const char* key;  // an atom type in the pointer, or a zero-terminated name
        char* value;      // null for an empty value
    };
    static bool isNameAtom(const char* name) { return Atom::isAtomPointer(name); }
    void internalSet(const char* name, int nameLength, const char* value, int valueLength, mvbool replace,
                     int* indexOut);
    int findIndex(const char* name, int length) const;
    Entry* appendEntry();
    void freeEntry(Entry& entry);

    uint32_t m_flags = 0;
    Entry* m_entries = nullptr;
    int32_t m_count = 0;
    int32_t m_growBy = -1;  // -1: the capacity doubles
    int32_t m_capacity = 0;
};

}  // namespace Morvek
