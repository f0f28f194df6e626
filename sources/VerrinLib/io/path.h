// A file-system path held as text in the generic form ('/' separators). The text rules are the
// same on every platform (drive letters, "//server/share", case-insensitive comparison), since
// paths also name streams inside containers and manifests; only normalized and the 8-bit form
// ask the file system.
#pragma once

#include <compare>
#include <cstdint>
#include <tuple>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Io {

class VERRIN_API Path {
public:
    enum class SplitFlag : uint32_t { WithoutExtension = 1 };

    Path() = default;
    // Every backslash becomes '/'; nothing else is normalised.
    Path(String text);

    // Case-insensitive (towlower under the process locale) over the generic forms.
    bool operator==(const Path& o) const;
    std::weak_ordering operator<=>(const Path& o) const;

    // Appends a component with one '/' between; a rooted right-hand side is appended as text.
    Path& operator/=(const Path& component);
    Path& operator/=(String component) { return *this /= Path(std::move(component)); }
    Path operator/(const Path& component) const;
    Path operator/(const String& component) const;

    void clear() { m_text.clear(); }
    bool empty() const { return m_text.empty(); }

    // The last component's extension without the dot; a leading dot starts none.
    StringView extension() const;
    // The last component (empty after a trailing separator and for "//server").
    StringView fileName(Flags<SplitFlag> flags = {}) const;
    // Parent, file name with the flags, extension.
    std::tuple<Path, String, String> split(Flags<SplitFlag> flags = {}) const;
    Path parentDirectory() const;
    // This path relative to base; unchanged when either is relative or they share no root. A
    // base without a trailing '/' counts as a file in its folder.
    Path getRelativeTo(const Path& base) const;
    // Drops ".", ".." and empty components textually; surplus ".." are dropped silently. A
    // root of "/" takes the working directory's root.
    Path resolveRelativeComponents() const;
    // The file system's real name of an existing path, else resolveRelativeComponents.
    Path normalized() const;
    // A leading separator or ':' in the second place.
    bool isAbsolute() const;
    // Every component a legal file name by the stricter (Windows) rules.
    bool isValid() const;

    const String& genericStr() const { return m_text; }
    // The form handed to the system: on this platform the separator stays '/'.
    String nativeStr() const;
    // The native form as zero-terminated UTF-8 for system calls; the empty path gives an empty
    // buffer without terminator.
    String::CharBuffer<char> platformStr() const;
    // The drive, share or root that begins the path; empty when there is none or when a '?'
    // or ':' follows it.
    String rootPart() const;

private:
    String m_text;
};

VERRIN_API Path changeExtension(const Path& path, const String& extension);
// No short names exist here: the path unchanged.
VERRIN_API Path getShortPath(const Path& path);
// The whole path's UTF-8, which is what this platform's 8-bit calls take.
VERRIN_API String::CharBuffer<char> getPathAs8BitCharacters(const Path& path);

}  // namespace Verrin::Io
