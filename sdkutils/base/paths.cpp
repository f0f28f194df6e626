#include "sdkutils/base/paths.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/os/text_escape.h"

namespace TsUtils {

namespace {

constexpr size_t npos = std::string::npos;

inline bool isSep(char c) { return c == '/' || c == '\\'; }

CharString toCharString(const std::string& s) { return CharString(s.data(), s.size()); }

// Separators: '/' everywhere, runs collapsed. Two leading separators make the "//" prefix
// of a UNC path, and a separator right after it is kept as well.
std::string unifyRuns(const char* p, bool& unc) {
    const size_t n = std::strlen(p);
    std::string out;
    out.reserve(n);
    size_t i = 0;
    unc = n >= 2 && isSep(p[0]) && isSep(p[1]);
    if (unc) {
        out.assign("//");
        i = 2;
    }
    while (i < n) {
        if (isSep(p[i])) {
            out += '/';
            while (i < n && isSep(p[i])) ++i;
        } else {
            out += p[i++];
        }
    }
    return out;
}

// Start of the component that ends just before the separator at sepPos, and the position
// of the separator in front of it (npos when the component starts the path).
std::string_view componentBefore(const std::string& out, size_t sepPos, size_t& frontSep) {
    frontSep = sepPos == 0 ? npos : out.rfind('/', sepPos - 1);
    size_t begin = frontSep == npos ? 0 : frontSep + 1;
    return std::string_view(out.data() + begin, sepPos - begin);
}

// A ".." followed by a separator, against what was written so far (which ends in a
// separator or is empty).
void applyDotDot(std::string& out, bool unc, bool beginsWithDots) {
    if (unc && out.size() == 2) {
        out += '/';  // dropped right after the "//" prefix, which keeps one more separator
        return;
    }
    if (out.empty()) {
        if (beginsWithDots) out += "../";
        return;
    }
    size_t frontSep;
    std::string_view before = componentBefore(out, out.size() - 1, frontSep);
    if (before == "..") {
        out += "../";
        return;
    }
    if (frontSep != npos && !before.empty()) {
        out.resize(frontSep + 1);
        return;
    }
    // Nothing in front to remove (a drive, the first name, the root): a leading run of
    // dots keeps its "..", anything else loses it.
    if (beginsWithDots) out += "../";
}

std::string resolveDots(const std::string& s, bool unc) {
    const size_t n = s.size();
    std::string out;
    out.reserve(n);
    size_t r = 0;
    bool leadingDotSlash = false;
    if (unc) {
        out.assign("//");
        r = 2;
        if (r < n && s[r] == '/') {
            out += '/';
            ++r;
        }
    } else if (n > 0 && s[0] == '/') {
        out += '/';
        r = 1;
    } else if (n >= 2 && s[0] == '.' && s[1] == '/') {
        out.assign("./");
        r = 2;
        leadingDotSlash = true;
    }
    // A path "begins with dots" until its first character that is neither '.' nor '/'.
    bool beginsWithDots = (r == 0 || leadingDotSlash) && r < n && s[r] == '.';

    while (r < n) {
        size_t e = s.find('/', r);
        const bool hasSep = e != npos;
        if (!hasSep) e = n;
        std::string_view comp(s.data() + r, e - r);
        r = hasSep ? e + 1 : n;
        if (hasSep && comp == ".") continue;
        if (hasSep && comp == "..") {
            applyDotDot(out, unc, beginsWithDots);
            continue;
        }
        // Names such as "..a" or "..." are ordinary components.
        if (comp.find_first_not_of('.') != std::string_view::npos) beginsWithDots = false;
        out.append(comp);
        if (hasSep) out += '/';
    }

    // The end of the path.
    const size_t m = out.size();
    if (m >= 4 && out.compare(m - 3, 3, "/..") == 0) {
        size_t frontSep;
        std::string_view before = componentBefore(out, m - 3, frontSep);
        // The root itself survives: "/a/.." is "/", not "".
        if (frontSep != npos && !before.empty() && before != "..") out.resize(frontSep == 0 ? 1 : frontSep);
    } else if (m >= 3 && out.compare(m - 2, 2, "/.") == 0) {
        out.resize(m - 2);
    } else if (m >= 2 && out[m - 1] == '/' && out[m - 2] != '/') {
        out.resize(m - 1);
    }
    return out;
}

std::string normalized(const char* path) {
    if (!path || !*path) return std::string();
    bool unc = false;
    std::string s = unifyRuns(path, unc);
    return resolveDots(s, unc);
}

bool isWindowsForm(const std::string& p) {
    return (p.size() >= 2 && p[1] == ':') || (p.size() >= 2 && p[0] == '/' && p[1] == '/');
}

}  // namespace

CharString normalizePath(const char* path) { return toCharString(normalized(path)); }

CharString joinPath(const char* directory, const char* path) {
    if (!directory || !*directory) return normalizePath(path);
    if (!path || !*path) return normalizePath(directory);
    std::string second = normalized(path);
    if (isAbsolutePath(second.c_str())) return toCharString(second);
    std::string whole = normalized(directory);
    // Only the root ("/" or a bare "//" prefix) ends in a separator after normalisation.
    if (whole.empty() || whole.back() != '/') whole += '/';
    whole += second;
    return normalizePath(whole.c_str());
}

CharString getFileDirectory(const char* path) {
    std::string n = normalized(path);
    size_t pos = n.rfind('/');
    if (pos == npos) return CharString("");
    return toCharString(n.substr(0, pos == 0 ? 1 : pos));
}

CharString getFileName(const char* path) {
    std::string n = normalized(path);
    size_t pos = n.rfind('/');
    return toCharString(pos == npos ? n : n.substr(pos + 1));
}

CharString getFileExtension(const char* path) {
    std::string n = normalized(path);
    size_t slash = n.rfind('/');
    size_t nameStart = slash == npos ? 0 : slash + 1;
    size_t dot = n.rfind('.');
    if (dot == npos || dot < nameStart) return CharString("");
    return toCharString(n.substr(dot + 1));
}

bool pathsEqual(const char* a, const char* b) {
    if (!a || !b) return !a && !b;
    if (!*a || !*b) return !*a && !*b;
    std::string na = normalized(a);
    std::string nb = normalized(b);
    if (isWindowsForm(na) && isWindowsForm(nb)) return kxos::asciiCaseCompare(na.c_str(), nb.c_str()) == 0;
    return na == nb;
}

bool isAbsolutePath(const char* path) {
    if (!path || !*path) return false;
    return isSep(path[0]) || path[1] == ':';
}

std::string forwardSlashes(const char* path) {
    std::string p(path ? path : "");
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

int unifySeparators(char* buffer, char separator) {
    if (!buffer) return 0;
    if (separator == '\0') separator = '/';
    int changed = 0;
    int removed = 0;
    size_t w = 0;
    bool prevSep = false;
    bool runAtStart = false;
    for (size_t i = 0; buffer[i]; ++i) {
        const char c = buffer[i];
        if (!isSep(c)) {
            buffer[w++] = c;
            prevSep = false;
            runAtStart = false;
            continue;
        }
        if (c != separator) ++changed;
        if (i == 0) runAtStart = true;
        if (prevSep && !runAtStart) {
            ++removed;
            continue;
        }
        buffer[w++] = separator;
        prevSep = true;
    }
    buffer[w] = '\0';
    return changed + removed;
}

}  // namespace TsUtils
