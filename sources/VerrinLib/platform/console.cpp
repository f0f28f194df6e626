/*
 * Puts the standard streams on the controlling terminal, and converts text to and from UTF-8
 * bytes. Both conversions replace what is invalid with the same character, so bad input changes
 * the text instead of giving an error.
 */
#include "sources/VerrinLib/platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ios>

#include "sources/VerrinLib/string/encodings.h"

namespace Verrin {

namespace WinApi {

namespace {

// A char of 0xFD widens with its sign to the replacement character U+FFFD.
constexpr char kReplacement = static_cast<char>(0xFD);

void reopenStandardStreamsOnConsole() {
    std::freopen("/dev/tty", "r", stdin);
    std::freopen("/dev/tty", "w", stdout);
    std::freopen("/dev/tty", "w", stderr);
    std::ios::sync_with_stdio(true);
}

}  // namespace

bool allocateConsole() { return false; }

bool attachToParentConsole() {
    // This open is only a probe. It comes first because freopen closes the old stream even when it
    // fails, which would leave a process without a terminal with no streams.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    reopenStandardStreamsOnConsole();
    return true;
}

bool hasConsoleAttached() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

}  // namespace WinApi

Expected<String, String> ProcessConsoleCodePage::decode(ArrayView<const uint8_t> bytes) {
    int64_t count = bytes.size();
    // Returned early because the next line reads the last byte.
    if (count == 0) return String();
    if (bytes[count - 1] == 0) --count;  // the converted terminator
    return String::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(count),
                            WinApi::kReplacement);
}

Expected<String::CharBuffer<char>, String> ProcessConsoleCodePage::encode(StringView text) {
    if (text.empty()) return String::CharBuffer<char>();
    // Lone surrogates are replaced in this first pass, so the second one encodes valid UTF-16.
    const String::CharBuffer<char16_t> valid = Str::toUtf16(text, WinApi::kReplacement);
    return Str::toUtf8(StringView(valid.text(), valid.length()), WinApi::kReplacement);
}

}  // namespace Verrin
