// The library's texts in the form GoogleTest compares and prints: a view as UTF-16 units, a
// string as UTF-8, and the message of the library exception a call throws.
#pragma once

#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string.h"

namespace tintwork::testing {

inline std::u16string units(Verrin::StringView v) { return std::u16string(v.begin(), v.end()); }
inline std::string utf8(const Verrin::String& s) { return s.toUtf8().text(); }

// Empty when the call throws no Verrin::Exception.
template <class F>
std::u16string messageOf(F&& call) {
    try {
        call();
    } catch (const Verrin::Exception& e) {
        return units(e.whatString());
    }
    return u"";
}

// Why a test of what happens before the general-purpose library starts skips: an earlier test of
// this process started it and keeps it so. Run alone, as ctest runs each test, it checks.
inline constexpr const char* kLibraryStartedEarlier =
    "needs the general-purpose library not started; an earlier test of this process keeps it started";

}  // namespace tintwork::testing
