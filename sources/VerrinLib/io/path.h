// A file-system path held as text in the generic form ('/' separators). Only the least of it
// so far: the forms, the file name and joining.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Io {

class VERRIN_API Path {
public:
    Path() = default;
    // Every backslash becomes '/'; nothing else is normalised.
    Path(String text);

    // The form handed to the system: on this platform the separator stays '/'.
    String nativeStr() const;
    const String& genericStr() const { return m_text; }
    // The last component (empty after a trailing separator).
    StringView fileName(uint32_t splitFlags = 0) const;

    Path operator/(const Path& component) const;
    Path operator/(const String& component) const;
    bool operator==(const Path& o) const { return m_text.view() == o.m_text.view(); }

private:
    String m_text;
};

}  // namespace Verrin::Io
