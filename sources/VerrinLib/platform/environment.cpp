#include "sources/VerrinLib/platform/environment.h"

#include <cstdlib>

namespace Verrin {

Optional<String> getEnvironmentVariable(const String& name) {
    const String::CharBuffer<char> utf8 = name.toUtf8();
    const char* value = std::getenv(utf8.text());
    if (!value || !*value) return nullOptional;
    String text = String::fromUtf8(value, '?');
    // The limit counts the terminator with the text.
    if (text.empty() || text.length() + 1 > 32767) return nullOptional;
    return text;
}

}  // namespace Verrin
