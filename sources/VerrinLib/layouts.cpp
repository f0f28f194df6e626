// The layouts that the library shares with every module that includes its headers.

#include <cstddef>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_builder.h"

namespace Verrin::Detail {

struct LayoutCheck {
    static_assert(offsetof(String, m_data) == 0 && offsetof(String, m_length) == 8 &&
                  offsetof(String, m_capacity) == 12 && sizeof(String) == 16);
    static_assert(offsetof(StringView, m_data) == 0 && offsetof(StringView, m_length) == 8 &&
                  sizeof(StringView) == 16);
    static_assert(offsetof(ExceptionTextRecord, data) == 0 && offsetof(ExceptionTextRecord, length) == 8 &&
                  offsetof(ExceptionTextRecord, capacity) == 12 &&
                  offsetof(ExceptionTextRecord, emptyText) == 16);
    static_assert(offsetof(Stack<String>, m_items) == 0 && offsetof(Stack<String>, m_count) == 8 &&
                  offsetof(Stack<String>, m_capacity) == 12);
    using Hybrid = Stack<StringView, HybridAllocator<StringView, 5>>;
    // The inline storage comes first, then the three fields of every stack.
    static_assert(sizeof(Hybrid) == 5 * sizeof(StringView) + sizeof(Stack<StringView>));
    static_assert(offsetof(Optional<int>, m_has) == 4 && offsetof(Optional<String>, m_has) == 16);
    static_assert(offsetof(SharedPtr<String>, m_object) == 0 && offsetof(SharedPtr<String>, m_block) == 8 &&
                  sizeof(SharedPtr<String>) == 16);
    using Callback = Function<int(int)>;
    static_assert(offsetof(Callback, m_wrapper) == 0 && offsetof(Callback, m_plain) == 16 &&
                  sizeof(Callback) == 24);
    using Part = StringBuilder::Storage;
    static_assert(offsetof(Part, m_text) == 0 && offsetof(Part, m_length) == 8 &&
                  offsetof(Part, m_owned) == 16);
    using SizeOrError = Expected<uint64_t, String>;
    static_assert(offsetof(SizeOrError, m_has) == 16 && sizeof(SizeOrError) == 24);
};

}  // namespace Verrin::Detail
