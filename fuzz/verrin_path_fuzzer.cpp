// Fuzzes VerrinLib's path and content-type texts: the bytes, as UTF-8, up to the first line
// break are a path and after it a base path; every operation of the path runs on both, and the
// whole text is parsed as a content type and as a registered type's name. Nothing may crash,
// hang or read outside the text, and what the operations return is part of the path they came
// from where they say so.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"

namespace {

using Verrin::String;
using Verrin::StringView;
using Verrin::Io::Path;

void require(bool condition) {
    if (!condition) std::abort();
}

bool isPrefix(StringView part, StringView whole) {
    return part.length() <= whole.length() && whole.sub(0, part.length()) == part;
}

bool isSuffix(StringView part, StringView whole) {
    return part.length() <= whole.length() && whole.sub(whole.length() - part.length()) == part;
}

void exercise(const Path& p, const Path& base) {
    const StringView text = p.genericStr().view();
    require(!text.find(u"\\").hasValue());
    require(p == p && (p <=> p) == 0);
    require(isSuffix(p.fileName(), text));
    require(isSuffix(p.extension(), text));
    require(isPrefix(p.fileName(Path::SplitFlag::WithoutExtension), p.fileName()));
    require(isPrefix(p.rootPart(), text));
    const Path parent = p.parentDirectory();
    require(parent.genericStr().length() <= text.length() || text == u"/");
    (void)p.split(Path::SplitFlag::WithoutExtension);
    (void)changeExtension(p, String(u"png"));
    (void)changeExtension(p, String());
    (void)p.resolveRelativeComponents();
    (void)p.getRelativeTo(base);
    (void)p.getRelativeTo(parent);
    (void)p.isAbsolute();
    (void)p.isValid();
    (void)p.nativeStr();
    (void)p.platformStr();
    (void)getShortPath(p);
    (void)getPathAs8BitCharacters(p);
    (void)(p / base);
    (void)(p < base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 12) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* lineBreak = std::memchr(bytes, '\n', size);
    const size_t first = lineBreak ? static_cast<size_t>(static_cast<const char*>(lineBreak) - bytes) : size;
    const String whole = String::fromUtf8(bytes, static_cast<int>(size), 0);
    const Path path(String::fromUtf8(bytes, static_cast<int>(first), 0));
    const Path base(first < size ? String::fromUtf8(bytes + first + 1, static_cast<int>(size - first - 1), 0)
                                 : String());
    exercise(path, base);
    exercise(base, path);
    // The disk is asked only about short texts: the real name of what exists, else the text rules.
    if (size < 64) (void)path.normalized();

    const Verrin::Io::ContentType type(whole);
    (void)type.getMediaType();
    const StringView subtype = type.getMediaSubtype();
    require(subtype.empty() ||
            (subtype.begin() > type.str().view().begin() && subtype.end() <= type.str().view().end()));
    (void)type.isValid();
    (void)Verrin::Io::ContentType::getFromCanonicalTypeName(whole).isValid();
    return 0;
}
