// A native type of the compiled code at run time: one pointer to its std::type_info record.
// Each module may hold its own record of a type, so equality is the records' equality (the same
// decorated name, except for names that g++ marks as compared by address: types of anonymous
// namespaces, which must stay apart even when two files give them the same name).
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class String;

class TypeIndex {
public:
    TypeIndex(const std::type_info& info) noexcept : m_info(&info) {}
    template <class T>
    static TypeIndex of() noexcept {
        return TypeIndex(typeid(T));
    }

    // Over the decorated name, so a type hashes alike in every module.
    uint64_t getHash() const noexcept { return hashZeroTerminated(decoratedName()); }
    // The decorated name without g++'s marker of names compared by address.
    VERRIN_API String getInternalName() const;
    // The demangled name in the form the canonical type names are made from: no "__cxx11::",
    // no suffixes on integer template arguments, 64-bit integers named "__int64".
    VERRIN_API String getName() const;
    const std::type_info& info() const noexcept { return *m_info; }

    friend bool operator==(TypeIndex a, TypeIndex b) noexcept { return *a.m_info == *b.m_info; }

private:
    const char* decoratedName() const noexcept {
        const char* name = m_info->name();
        return name[0] == '*' ? name + 1 : name;
    }

    const std::type_info* m_info;
};

static_assert(sizeof(TypeIndex) == 8 && std::is_trivially_copyable_v<TypeIndex>);

namespace Detail {
// The readable-name rules on a demangled name, for its tests.
VERRIN_API String normalizeDemangledName(const char* demangled);
}  // namespace Detail

}  // namespace Verrin
