/*
 * Parses, joins and compares paths as plain text in which '/' is the one separator. The
 * constructor turns backslashes into '/', and the other functions rely on that by looking for '/'
 * alone. Splitting works from the last '/' and the last '.', while resolveRelativeComponents first
 * cuts off the root found by rootOf, and getRelativeTo compares two resolved paths part by part.
 * The system is asked in two places: normalized looks up a real path, and a root of "/" is
 * replaced by that of the working directory. extension and fileName return views into the path's
 * own text and must not outlive it.
 */
#include "sources/VerrinLib/io/path.h"

#include "sources/VerrinLib/platform/linux/detail/file_calls.h"

namespace Verrin::Io {

namespace {

Path fromText(StringView text) { return Path(String(text)); }

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The longest match of one root alternative at `at`, or -1. Longest is enough: a shorter match
// only leaves more text to the remainder, which must then hold no '?' or ':' either.
int32_t driveLength(StringView t, int32_t at) {
    // The length test comes first, so both index reads stay inside the text. «C:/a» gives 3, «C:a»
    // gives 2 and «C» gives -1.
    if (t.length() < at + 2 || !isAsciiLetter(t[at]) || t[at + 1] != u':') return -1;
    return t.length() > at + 2 && t[at + 2] == u'/' ? 3 : 2;
}

// Measures «//server/share/» or «UNC/server/share/», the last '/' being optional. In
// «//server/share/x» the index passes both slashes, the server, its slash, the share and its
// slash, which gives 15. «//server» has no '/' after the server and gives -1, which leaves it the
// plain root «/».
int32_t shareLength(StringView t, int32_t at) {
    int32_t i = at;
    if (t.sub(i, 3) == u"UNC")
        i += 3;
    else if (i < t.length() && t[i] == u'/')
        ++i;
    else
        return -1;
    if (i >= t.length() || t[i] != u'/') return -1;
    ++i;
    while (i < t.length() && t[i] != u'/') ++i;
    if (i >= t.length()) return -1;
    ++i;
    while (i < t.length() && t[i] != u'/') ++i;
    if (i < t.length()) ++i;
    return i - at;
}

bool remainderFits(StringView rest) {
    for (char16_t c : rest)
        if (c == u'?' || c == u':') return false;
    return true;
}

// The root prefix by the priorities of ^(//\?/)?([A-Za-z]:/?|(UNC|/)/[^/]*/[^/]*/?|/|)([^?:]*)$.
StringView rootOf(StringView t) {
    const bool longPrefix = t.sub(0, 4) == u"//?/";
    // The attempt behind the «//?/» prefix comes before the one without it, and within each the
    // first alternative whose remainder fits wins, so the order of the entries is their priority.
    // «//?/C:/a» gives «//?/C:/».
    for (int32_t prefix : {longPrefix ? 4 : -1, 0}) {
        if (prefix < 0) continue;
        const int32_t alternatives[] = {driveLength(t, prefix), shareLength(t, prefix),
                                        prefix < t.length() && t[prefix] == u'/' ? 1 : -1, 0};
        for (int32_t n : alternatives)
            if (n >= 0 && remainderFits(t.sub(prefix + n))) return t.sub(0, prefix + n);
    }
    return StringView();
}

}  // namespace

Path::Path(String text) : m_text(std::move(text)) {
    for (int i = 0; i < m_text.length(); ++i)
        if (m_text[i] == u'\\') m_text[i] = u'/';
}

bool Path::operator==(const Path& o) const { return StringView::compareCi(m_text, o.m_text) == 0; }

std::weak_ordering Path::operator<=>(const Path& o) const { return StringView::compareCi(m_text, o.m_text); }

Path& Path::operator/=(const Path& component) {
    // An empty component adds not even the separator, so «a» stays «a». An empty left side gets no
    // separator either, otherwise a relative component would turn into a rooted path.
    if (component.m_text.empty()) return *this;
    if (!m_text.empty() && m_text[m_text.length() - 1] != u'/') m_text << u'/';
    m_text << component.m_text;
    return *this;
}

Path Path::operator/(const Path& component) const {
    Path joined(*this);
    joined /= component;
    return joined;
}

Path Path::operator/(const String& component) const { return *this / Path(component); }

StringView Path::extension() const {
    const StringView t = m_text.view();
    const Optional<int> slash = t.findLastOf(u'/', nullOptional);
    const Optional<int> dot = t.findLastOf(u'.', nullOptional);
    const int32_t start = slash.hasValue() ? *slash + 1 : 0;
    // The dot must lie beyond the first character of the last component: «a.b/c» and «.profile»
    // give nothing, «x/a.tar.gz» gives «gz».
    return dot.hasValue() && *dot > start ? t.sub(*dot + 1) : StringView();
}

StringView Path::fileName(Flags<SplitFlag> flags) const {
    const StringView t = m_text.view();
    const Optional<int> slash = t.findLastOf(u'/', nullOptional);
    if (slash.hasValue() && *slash == 1 && t[0] == u'/') return StringView();
    const int32_t start = slash.hasValue() ? *slash + 1 : 0;
    StringView name = t.sub(start);
    if (flags.has(SplitFlag::WithoutExtension)) {
        const Optional<int> dot = t.findLastOf(u'.', nullOptional);
        if (dot.hasValue() && *dot > start) name = t.sub(start, *dot - start);
    }
    return name;
}

// The extension is returned whatever the flags are. With WithoutExtension the name lacks it, so a
// caller such as ensureUniqueTargetPath can put the pieces together again; without the flag it is
// in both.
std::tuple<Path, String, String> Path::split(Flags<SplitFlag> flags) const {
    return {parentDirectory(), String(fileName(flags)), String(extension())};
}

Path Path::parentDirectory() const {
    const StringView t = m_text.view();
    const Optional<int> slash = t.findLastOf(u'/', nullOptional);
    if (!slash.hasValue()) return Path();
    int32_t at = *slash;
    // The server name is never cut off: the cut moves to the first '/' after it, or to the end of
    // the text. «//server/share» gives «//server», and «//server» gives itself.
    if (t.length() >= 2 && t[0] == u'/' && t[1] == u'/') {
        const Optional<int> first = t.findFirstOf(u'/', 2);
        const int32_t f = first.hasValue() ? *first : t.length();
        if (at < f) at = f;
    }
    // Here the '/' to cut at is the root itself, so «/a» gives «/» rather than the empty path.
    if (at == 0) return fromText(u"/");
    return fromText(t.sub(0, at));
}

String Path::rootPart() const { return String(rootOf(m_text.view())); }

Path Path::resolveRelativeComponents() const {
    const StringView t = m_text.view();
    String root(rootOf(t));
    const StringView rest = t.sub(root.length());
    // rest was cut with the length of the root found in the text, so the root may be replaced only
    // after that.
    if (root.view() == u"/") root = Path(Linux::currentDirectory()).rootPart();
    const bool trailing = !rest.empty() && rest[rest.length() - 1] == u'/';
    const auto parts = rest.explode(u"/", StringView::ExplodeMode::SkipEmptyParts);
    String result;
    int pending = 0;
    // Walking backwards counts a ".." before the name it cancels is met. In «a/b/../c» the c is
    // kept, ".." sets pending to 1, b uses it up and a is kept, giving «a/c». What is still
    // pending at the front is lost, so «../a» gives «a».
    for (int32_t i = parts.size() - 1; i >= 0; --i) {
        const StringView part = parts[i];
        if (part == u".") continue;
        if (part == u"..") {
            ++pending;
        } else if (pending > 0) {
            --pending;
        } else {
            result = String(part) + u"/" + result;
        }
    }
    // Each kept name brought a '/' with it; the last one stays only where the input ended with
    // one.
    if (!trailing && !result.empty()) result.erase(result.length() - 1);
    return Path(std::move(root) + result);
}

Path Path::normalized() const {
    // The textual fallback adds no working directory, so a relative path without a real name stays
    // relative.
    if (const Optional<String> real = Linux::realPath(platformStr()); real.hasValue()) return Path(*real);
    return resolveRelativeComponents();
}

bool Path::isAbsolute() const {
    return !m_text.empty() && (m_text[0] == u'/' || (m_text.length() >= 2 && m_text[1] == u':'));
}

bool Path::isValid() const {
    if (m_text.empty()) return true;
    const auto parts = m_text.view().explode(u"/", StringView::ExplodeMode::KeepEmptyParts);
    int32_t first = 0;
    int32_t last = parts.size();
    if (parts[0].length() == 2 && parts[0][1] == u':') {
        if (!isAsciiLetter(parts[0][0])) return false;
        first = 1;
    }
    // «//server/share» splits into "", "", "server" and "share". The server must not be empty, but
    // its characters are not checked: the loop starts at the share.
    if (last - first >= 3 && parts[first].empty() && parts[first + 1].empty()) {
        if (parts[first + 2].empty()) return false;
        first += 3;
    }
    // One trailing '/' is allowed, so «C:/maps/» passes, while «C:/maps//» keeps an empty part
    // that fails in the loop.
    if (last > first && parts[last - 1].empty()) --last;
    // The ':' of a drive is never compared with this list, since first has already moved past it.
    static constexpr char16_t kIllegal[] = u"\\:*?\"<>|\r\n\t\v\f\b\a";
    for (int32_t i = first; i < last; ++i) {
        const StringView part = parts[i];
        if (part.empty() || part[0] == u' ' || part[part.length() - 1] == u' ') return false;
        if (part == u"." || part == u"..") continue;
        if (part.findFirstOf(StringView(kIllegal), 0).hasValue()) return false;
    }
    return true;
}

String Path::nativeStr() const { return m_text; }

String::CharBuffer<char> Path::platformStr() const { return m_text.toUtf8(); }

Path Path::getRelativeTo(const Path& base) const {
    if (!base.isAbsolute() || !isAbsolute()) return *this;
    const Path a = resolveRelativeComponents();
    const Path b = base.resolveRelativeComponents();
    const auto partsA = a.m_text.view().explode(u"/", StringView::ExplodeMode::KeepEmptyParts);
    const auto partsB = b.m_text.view().explode(u"/", StringView::ExplodeMode::KeepEmptyParts);
    // The last part of each path is left out of the comparison: it is a file name or the empty
    // text after a trailing '/'. From «C:/scene/» to «C:/other/b.png» only «C:» is shared, so
    // length is 3, one "../" is written and «other/b.png» follows.
    const int32_t most = std::min(partsA.size() - 1, partsB.size() - 1);
    int32_t equal = 0;
    int32_t length = 0;
    while (equal < most && StringView::equalsCi(partsA[equal], partsB[equal])) {
        length += partsA[equal].length() + 1;
        ++equal;
    }
    if (equal == 0 || partsA.size() < 2) return *this;
    String relative;
    for (int32_t i = 0; i < partsB.size() - equal - 1; ++i) relative << u"../";
    relative << a.m_text.view().sub(length);
    return Path(std::move(relative));
}

Path changeExtension(const Path& path, const String& extension) {
    String name(path.fileName(Path::SplitFlag::WithoutExtension));
    // The extension is expected without its dot. «a/b.png» becomes «a/b.jpg» with «jpg», and «a/b»
    // with an empty extension.
    if (!extension.empty()) name << u'.' << extension;
    return path.parentDirectory() / Path(std::move(name));
}

Path getShortPath(const Path& path) { return path; }

String::CharBuffer<char> getPathAs8BitCharacters(const Path& path) { return path.platformStr(); }

}  // namespace Verrin::Io
