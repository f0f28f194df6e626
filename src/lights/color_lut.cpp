/*
 * Reads colour lookup tables from .cube, .3dl and .look files and applies them to colours. load
 * resets the table, lets the reader for the file's extension fill size, domain, shaper and
 * entries, and accepts the result only if validate finds it whole; readers therefore simply stop
 * on an error and leave the count or size wrong. It then sets the scale and lets bakeForSRGB
 * resample the table for sRGB-encoded input. evaluate looks a colour up, using locate to find the
 * cell on each axis. 3D entries are stored with red varying fastest, at b * n * n + g * n + r.
 */
#include "src/lights/color_lut.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/os/safe_open.h"
#include "platform/os/text_escape.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/pxml.h"
#include "sdkutils/base/string_format.h"

namespace nebx {

namespace {

// Above this many entries per axis size^3 no longer fits 64 bits; no file is that large.
constexpr int64_t kLargestSize = 2097151;
// An exponent beyond this gives 0 or infinity anyway; the digits stop counting there.
constexpr int32_t kLargestExponent = 100;

// Looks at the first character only. An indented '#' gets past this, but it is no number either,
// so the readers pass over that line later.
bool skippedLine(const char* line) {
    return line[0] == '\0' || line[0] == '\n' || line[0] == '\r' || line[0] == '#';
}

// Compares the whole word without regard to case, so a longer word that begins with the keyword
// does not match.
bool startsWithWord(const char* word, const char* keyword) {
    return kxos::asciiCaseCompare(word, keyword) == 0;
}

// A decimal integer as "%d" reads it (blanks, sign, digits), saturated at the int range.
bool readInt(const char* text, int32_t& out, const char** end = nullptr) {
    char* stop = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &stop, 10);
    if (stop == text) return false;
    // strtoll itself stops at the ends of its 64-bit range, so a longer number saturates here too:
    // 99999999999 gives INT32_MAX.
    out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    if (end) *end = stop;
    return true;
}

// Clamps to [lo, hi]; a NaN gives lo.
float clampTo(float x, float lo, float hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

// Negative input takes the linear part, so pow does not get a negative base and the result is no
// NaN. decodeSrgb does the same.
float encodeSrgb(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}
float decodeSrgb(float u) { return u < 0.04045f ? u / 12.92f : std::pow((u + 0.055f) / 1.055f, 2.4f); }

// The log encoding of colour space 2 and its inverse.
const float kLogB = std::pow(10.0f, 0.31666666f);
// Reads kLogB, so it has to stay below it: globals of one file are initialised in the order of
// their definitions.
const float kLogA = std::pow(10.0f, 2.2833333f) - kLogB;
float encodeLog(float x) {
    const float v = kLogA * x + kLogB;
    // The logarithm exists only above 0; anything darker becomes 0. As examples, x = 0 gives
    // 0.31667 / 3.41 = 0.0929 and x = 1 gives 2.28333 / 3.41 = 0.6696.
    return v > 0 ? std::log10(v) / 3.41f : 0.0f;
}
float decodeLog(float y) {
    // 2.302585093 is ln 10, which turns the power of ten into exp. The clamp keeps exp within the
    // float range, whose limit is near 88.72, so a wild table entry does not become infinite.
    const float e = clampTo(3.41f * y * 2.302585093f, -88.3763f, 88.3763f);
    return (std::exp(e) - kLogB) / kLogA;
}

// A line that begins as a table entry would (a digit, a sign or a point).
bool looksLikeEntry(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    return (*line >= '0' && *line <= '9') || *line == '-' || *line == '+' || *line == '.';
}

}  // namespace

// Reads blanks, a sign, digits, a fraction and an exponent by hand, without the locale. On success
// the cursor moves past the number; on failure neither cursor nor out changes. "-1.5e2" collects
// 1.5 and exponent 2, is negated and scaled to -150.
bool parseLUTNumber(const char*& cursor, float& out) {
    const char* p = cursor;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    float value = 0;
    bool digits = false, point = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10.0f + float(*p - '0');
        digits = true;
    }
    if (*p == '.') {
        point = true;
        float w = 0.1f;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            value += float(*p - '0') * w;
            w *= 0.1f;
        }
    }
    // A point without digits still counts as a number, 0; a sign alone or a word does not.
    if (!digits && !point) return false;
    int32_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negativeExponent = false;
        if (*p == '-' || *p == '+') negativeExponent = *p++ == '-';
        // All digits are consumed even when they no longer count, or the rest would be read as the
        // next number. "e1234" stops at 123.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (exponent < kLargestExponent) exponent = exponent * 10 + (*p - '0');
        if (negativeExponent) exponent = -exponent;
    }
    if (negative) value = -value;
    if (exponent != 0) value *= std::pow(10.0f, float(exponent));
    out = value;
    cursor = p;
    return true;
}

// Gives an empty table with domain 0 to 1. m_failure is left as it is, so the reason that validate
// wrote survives the reset at the end of a failed load.
void ColorLUT::reset() {
    m_strayLine = 0;
    threeDimensional = false;
    shaperActive = false;
    size = 0;
    planeStride = 0;
    for (int c = 0; c < 3; ++c) {
        domainMin[c] = 0;
        domainMax[c] = 1;
        scale[c] = 1;
    }
    shaper.clear();
    shaperInverseSpacing.clear();
    entries.clear();
}

// Writes the first reason found into m_failure. load relies on what this proves: a size of at
// least 2 and rising domains make the divisions for scale well defined.
bool ColorLUT::validate() {
    char* why = m_failure;
    const size_t room = sizeof m_failure;
    // A lookup reads two entries per axis, and an empty table is nothing to apply.
    if (size == 0) {
        std::snprintf(why, room, "the file gives no table size");
        return false;
    }
    if (size < 2 || size > kLargestSize) {
        std::snprintf(why, room, "its size, %d, is not 2 to %lld entries an axis", int(size),
                      static_cast<long long>(kLargestSize));
        return false;
    }
    const int64_t n = size;
    // In 64 bits, since the cube of an int32_t size soon leaves 32: a 3D size of 33 needs 35937
    // entries, one of 2048 already 8,589,934,592.
    const int64_t needed = threeDimensional ? n * n * n : n;
    if (entries.count() != needed) {
        // snprintf returns the length the text would have had; the line number is appended only if
        // the first part fitted.
        const int used = std::snprintf(why, room, "the file holds %d entries where a size of %d needs %lld",
                                       int(entries.count()), int(size), static_cast<long long>(needed));
        // A table that is not whole says which line was no entry, where one was seen.
        if (m_strayLine > 0 && used > 0 && size_t(used) < room)
            std::snprintf(why + used, room - size_t(used), "; line %d is not an entry", int(m_strayLine));
        return false;
    }
    // An infinite or NaN entry or bound (a number the parser takes as "inf" or "nan", or one
    // past the float range) would spread over the whole image.
    for (int32_t i = 0; i < entries.count(); ++i)
        if (!std::isfinite(entries[i].r) || !std::isfinite(entries[i].g) || !std::isfinite(entries[i].b)) {
            std::snprintf(why, room, "entry %d is not a finite number", int(i + 1));
            return false;
        }
    // Each channel's domain rises: a flat or reversed one maps every input of that channel to
    // one end of the table, as the shading library refuses it.
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(domainMin[c]) || !std::isfinite(domainMax[c]) || !(domainMax[c] > domainMin[c])) {
            std::snprintf(why, room, "its domain does not rise in every channel");
            return false;
        }
    return true;
}

// True only for a whole, usable table; otherwise the table is empty and m_failure says why.
// colorSpace tells in which encoding the file's table works, and the loaded table takes
// sRGB-encoded input.
bool ColorLUT::load(const char* path, int32_t colorSpace) {
    reset();
    std::snprintf(m_failure, sizeof m_failure, "no file is named");
    if (!path || !*path) return false;
    // Opened for a .look file too, although readLook opens the path itself: a missing file or a
    // folder is thus reported the same way for each kind.
    FILE* file = TsUtils::fopenUtf8(path, "r");
    if (!file) {
        // Copied at once, because later library calls may change errno.
        const int err = errno;
        if (kxos::isNotRegularFileError(err))
            std::snprintf(m_failure, sizeof m_failure, "it is %s",
                          err == EISDIR ? "a folder" : kxos::kNotRegularFileText);
        else
            std::snprintf(m_failure, sizeof m_failure, "%s",
                          err == ENOENT ? "there is no such file" : std::strerror(err));
        return false;
    }
    m_failure[0] = '\0';
    bool ok = false;
    {
        // sscanf's "%f" takes its decimal point from the locale, so this scope surrounds the
        // readers.
        TsUtils::CLocaleScope numbers;
        const TsUtils::CharString extension = TsUtils::getFileExtension(path);
        const char* e = extension.c_str();
        bool known = true;
        if (kxos::asciiCaseCompare(e, "cube") == 0)
            readCube(*this, file);
        else if (kxos::asciiCaseCompare(e, "look") == 0)
            readLook(*this, path);
        else if (kxos::asciiCaseCompare(e, "3dl") == 0)
            read3dl(*this, file);
        else
            known = false;
        if (!known) std::snprintf(m_failure, sizeof m_failure, "it is not a .cube, .3dl or .look file");
        ok = known && validate();
        if (ok) {
            planeStride = size * size;
            // Entries per unit of input. It has to be set before the bake, whose evaluate reaches
            // it through locate. A size of 33 over 0 to 2 gives 16.
            for (int c = 0; c < 3; ++c) scale[c] = float(size - 1) / (domainMax[c] - domainMin[c]);
            bakeForSRGB(colorSpace);
        } else {
            reset();
        }
    }
    std::fclose(file);
    return ok;
}

// Handles one line at a time: a known keyword sets size or domain, and any other line is an entry
// if it begins with three numbers. Keywords not known here are passed over. Nothing is checked for
// completeness, which is left to validate.
void ColorLUT::readCube(ColorLUT& t, FILE* file) {
    char line[512];
    char word[512];
    bool first = true;
    float range1d[2] = {0, 0}, range3d[2] = {0, 0};
    int32_t number = 0;
    while (std::fgets(line, sizeof line, file)) {
        ++number;
        // Editors on Windows begin a UTF-8 file with a byte-order mark; it is no part of the
        // first keyword.
        const bool mark = first && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0;
        first = false;
        // The + 1 moves the terminating zero along with the text.
        if (mark) std::memmove(line, line + 3, std::strlen(line + 3) + 1);
        if (skippedLine(line)) continue;
        int wordEnd = 0;
        // A line of blanks alone is not caught by skippedLine and ends here, with no word to read.
        if (std::sscanf(line, "%511s%n", word, &wordEnd) != 1) continue;
        // After the word where it stands: a keyword may be indented.
        const char* rest = line + wordEnd;
        if (startsWithWord(word, "title")) continue;
        const bool size3 = startsWithWord(word, "lut_3d_size");
        if (size3 || startsWithWord(word, "lut_1d_size")) {
            // An unreadable size becomes 0, which validate reports as a missing one.
            if (!readInt(rest, t.size)) t.size = 0;
            t.threeDimensional = size3;
            continue;
        }
        // One range for all three channels, as some tools write the domain; only the one of
        // the table's own kind counts, as the shading library reads it.
        const bool range3 = startsWithWord(word, "lut_3d_input_range");
        if (range3 || startsWithWord(word, "lut_1d_input_range")) {
            float v[2];
            // A range that does not rise is ignored and leaves the domain as it was.
            if (std::sscanf(rest, "%f %f", &v[0], &v[1]) == 2 && v[0] < v[1]) {
                float* range = range3 ? range3d : range1d;
                range[0] = v[0];
                range[1] = v[1];
            }
            continue;
        }
        const bool low = startsWithWord(word, "domain_min");
        if (low || startsWithWord(word, "domain_max")) {
            float v[3];
            const int read = std::sscanf(rest, "%f %f %f", &v[0], &v[1], &v[2]);
            float* d = low ? t.domainMin : t.domainMax;
            // Channels the line does not give get the default bound: "DOMAIN_MAX 2 4" gives 2, 4
            // and 1. sscanf returns -1 for an empty rest, and then all three are defaults.
            for (int c = 0; c < 3; ++c) d[c] = c < read ? v[c] : (low ? 0.0f : 1.0f);
            continue;
        }
        const char* p = line;
        LutColor c;
        if (!(parseLUTNumber(p, c.r) && parseLUTNumber(p, c.g) && parseLUTNumber(p, c.b))) {
            // Only the first such line is kept, for validate's message; an unknown keyword does
            // not count as a broken entry.
            if (!t.m_strayLine && looksLikeEntry(line)) t.m_strayLine = number;
            continue;
        }
        if (t.entries.add(c) < 0) return;  // out of memory: the count check fails the table
    }
    const float* range = t.threeDimensional ? range3d : range1d;
    // Both ends are 0 if no range was read, and the domain stays. A range read anywhere in the
    // file wins over the domain keywords, since it is applied after the last line.
    if (range[0] < range[1])
        for (int c = 0; c < 3; ++c) {
            t.domainMin[c] = range[0];
            t.domainMax[c] = range[1];
        }
}

// The first line with three or more integers is the input grid, and its count gives the size;
// later lines are entries of three integers. The entries are then scaled to fractions and put into
// the table's order.
void ColorLUT::read3dl(ColorLUT& t, FILE* file) {
    char line[2048];
    bool haveShaper = false;
    TsUtils::Table<int32_t> values(-1);
    int32_t number = 0;
    while (std::fgets(line, sizeof line, file)) {
        ++number;
        if (skippedLine(line)) continue;
        if (!haveShaper) {
            values.clear();
            const char* p = line;
            int32_t v;
            // readInt moves p past each number and leaves it alone at the end of the line, which
            // ends the loop.
            while (readInt(p, v, &p))
                if (values.add(v) < 0) return;
            const int32_t n = values.count();
            if (n < 3) continue;
            haveShaper = true;
            t.size = n;
            t.threeDimensional = true;
            const int64_t last = values[n - 1];
            // Becomes the smallest power of two above the last grid value, so the divisor is the
            // full range of that bit depth: 1023 gives 1024 and divides by 1023. 64 bits hold g
            // even for the largest int32_t.
            int64_t g = 1;
            while (last >= 1 && g <= last) g *= 2;
            const double divisor = g - 1 < 1 ? 1.0 : double(g - 1);
            if (!t.shaper.setCount(n) || !t.shaperInverseSpacing.setCount(n - 1)) {
                t.reset();
                return;
            }
            for (int32_t k = 0; k < n; ++k) {
                t.shaper[k] = float(double(values[k]) / divisor);
                // A falling grid has no unique cell for an input, and locate's binary search needs
                // an ordered one. The reset leaves size 0, so validate refuses the file; equal
                // neighbours are allowed.
                if (k > 0 && t.shaper[k - 1] > t.shaper[k]) {
                    t.reset();
                    return;
                }
            }
            // A grid within 0.005 of even spacing counts as even, which absorbs rounding: 64 /
            // 1023 = 0.0626 stands for 1 / 16 = 0.0625. The lookup then needs no search.
            for (int32_t k = 0; k < n; ++k)
                if (std::fabs(float(k) / float(n - 1) - t.shaper[k]) > 0.005f) t.shaperActive = true;
            for (int32_t k = 0; k + 1 < n; ++k) {
                const float d = t.shaper[k + 1] - t.shaper[k];
                // Two equal breakpoints get 0 instead of a division by zero.
                t.shaperInverseSpacing[k] = d > 0 ? 1.0f / d : 0.0f;
            }
            continue;
        }
        // Three integers, each after blanks and an optional sign.
        int64_t v[3];
        const char* p = line;
        int found = 0;
        for (; found < 3; ++found) {
            while (*p == ' ' || *p == '\t') ++p;
            bool negative = false;
            if (*p == '-' || *p == '+') negative = *p++ == '-';
            if (*p < '0' || *p > '9') break;
            int64_t x = 0;
            // Past 2^40 further digits are consumed but not added, so x stays far below the 64-bit
            // limit.
            for (; *p >= '0' && *p <= '9'; ++p)
                if (x < (int64_t(1) << 40)) x = x * 10 + (*p - '0');
            v[found] = negative ? -x : x;
        }
        if (found < 3) {
            if (!t.m_strayLine && looksLikeEntry(line)) t.m_strayLine = number;
            continue;
        }
        if (t.entries.add(LutColor{float(v[0]), float(v[1]), float(v[2])}) < 0) return;
    }
    // The file's blue varies fastest; the table's red does.
    const int64_t n = t.size;
    // A table that is not whole keeps its wrong count for validate; reordering it would read past
    // its end.
    if (!haveShaper || t.entries.count() != n * n * n) return;
    // The file does not say the entries' bit depth: it is the smallest of the depths tables are
    // written at (10, 12 and 16 bits) whose range, to the grid's end (4096 for 12 bits), holds
    // the largest entry, so that a dark 12-bit look, below half of 4096, is still read at 12 bits.
    float largest = 0;
    for (int32_t i = 0; i < t.entries.count(); ++i)
        largest = std::max({largest, t.entries[i].r, t.entries[i].g, t.entries[i].b});
    // Largest entries of 1000, 3000 and 60000 give 1024, 4096 and 65536 steps.
    const float steps = largest > 4096 ? 65536.0f : largest > 1024 ? 4096.0f : 1024.0f;
    for (int32_t i = 0; i < t.entries.count(); ++i) {
        LutColor& e = t.entries[i];
        e = LutColor{e.r / steps, e.g / steps, e.b / steps};
    }
    // A second table, because moving entries in place would overwrite some not yet read.
    TsUtils::Table<LutColor> ordered(-1);
    if (!ordered.setCount(t.entries.count(), true)) {
        t.entries.clear();
        return;
    }
    // With n = 17, the entry for r = 1, g = 2, b = 3 goes from 289 + 34 + 3 = 326 in the file to
    // 867 + 34 + 1 = 902 in the table.
    for (int64_t r = 0; r < n; ++r)
        for (int64_t g = 0; g < n; ++g)
            for (int64_t b = 0; b < n; ++b)
                ordered[int32_t(b * n * n + g * n + r)] = t.entries[int32_t(r * n * n + g * n + b)];
    t.entries = std::move(ordered);
}

// Takes the size and the entries from the XML elements under look/LUT. An early return leaves size
// 0 or too few entries, which validate refuses.
void ColorLUT::readLook(ColorLUT& t, const char* path) {
    TsUtils::PXML xml;
    if (xml.ParseFileStrict(path, TsUtils::PXML::kAllChecks)) return;
    const int32_t lut = xml.findTagByPath("look/LUT");
    if (lut < 0) return;
    const int32_t sizeTag = xml.findChild(lut, "size");
    const int32_t dataTag = xml.findChild(lut, "data");
    if (sizeTag < 0 || dataTag < 0) return;
    const char* sizeText = xml.tag(sizeTag).text;
    if (sizeText && *sizeText) {
        t.threeDimensional = true;
        // The number stands in quotation marks inside the element's text.
        if (std::sscanf(sizeText, "\"%d\"", &t.size) != 1) {
            t.size = 0;
            return;
        }
    }
    const char* data = xml.tag(dataTag).text;
    if (!data) return;
    const int64_t n = t.size;
    float floats[3];
    int32_t floatCount = 0;
    uint32_t word = 0;
    int32_t digits = 0;
    // Eight hex digits make a float and three floats an entry; other characters, such as quotes
    // and line breaks, are skipped.
    for (const char* p = data; *p; ++p) {
        int32_t d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            continue;
        // Digit pairs are bytes, high digit first; the first pair is the least significant byte.
        const int32_t byte = digits / 2;
        // "0000803F" is the bytes 00 00 80 3F; the last one is shifted by 24, which gives the word
        // 3F800000, the float 1.0.
        const int32_t shift = byte * 8 + (digits % 2 == 0 ? 4 : 0);
        word |= uint32_t(d) << shift;
        if (++digits < 8) continue;
        std::memcpy(&floats[floatCount], &word, 4);
        word = 0;
        digits = 0;
        if (++floatCount < 3) continue;
        floatCount = 0;
        LutColor c{floats[0], floats[1], floats[2]};
        bool usable = true;
        for (float v : floats) usable = usable && std::isfinite(v) && v > -1000000.0f && v < 1000000.0f;
        if (!usable) {
            // The identity value of the entry's place.
            c = LutColor{0, 0, 0};
            if (n >= 2) {
                // The count of entries so far is the place of this one. With n = 3 and m = 14, o
                // is 5, so red is 2, green 1 and blue 1: the colour 1, 0.5, 0.5 over a domain of 0
                // to 1.
                const int64_t m = t.entries.count(), plane = n * n;
                const int64_t o = m % plane;
                const float step = 1.0f / float(n - 1);
                c.r = t.domainMin[0] + float(o % n) * step * (t.domainMax[0] - t.domainMin[0]);
                c.g = t.domainMin[1] + float(o / n) * step * (t.domainMax[1] - t.domainMin[1]);
                c.b = t.domainMin[2] + float(m / plane) * step * (t.domainMax[2] - t.domainMin[2]);
            }
        }
        if (t.entries.add(c) < 0) return;
    }
}

// Gives the cell i, from 0 to n - 2, and the fraction f within it, so evaluate can read i and i +
// 1 without a check. Input outside the grid is held at its ends. An active shaper takes the place
// of domain and scale and is the same for all channels.
void ColorLUT::locate(float x, int32_t channel, int32_t& i, float& f) const {
    const int32_t n = size;
    if (shaperActive) {
        const float* s = shaper.items();
        if (x <= s[0]) {
            i = 0;
            f = 0;
            return;
        }
        int32_t k = -1;
        if (n <= 10) {
            for (int32_t j = 1; j < n; ++j)
                if (x <= s[j]) {
                    k = j;
                    break;
                }
        } else if (x <= s[n - 1]) {
            // The first breakpoint at or above x; the breakpoints do not decrease.
            int32_t lo = 1, hi = n - 1;
            while (lo < hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                if (x <= s[mid])
                    hi = mid;
                else
                    lo = mid + 1;
            }
            k = lo;
        }
        // Above the last breakpoint: the end of the last cell, which is the last entry.
        if (k < 0) {
            i = n - 2;
            f = 1;
            return;
        }
        i = k - 1;
        // x lies above s[k - 1] and at or below s[k], so the two differ and the inverse spacing is
        // not 0.
        f = (x - s[k - 1]) * shaperInverseSpacing[k - 1];
        return;
    }
    const float p = clampTo((x - domainMin[channel]) * scale[channel], 0.0f, float(n - 1));
    i = int32_t(std::floor(p));
    // At the top end p is n - 1, which has no upper neighbour. For size 33 that is p = 32, which
    // becomes i = 31 and f = 1.
    if (i > n - 2) i = n - 2;
    if (i < 0) i = 0;
    f = p - float(i);
}

// Replaces rgb by its interpolated table value; an empty table leaves it unchanged. In a 1D table
// each channel follows its own curve, while a 3D table blends the eight corners of the cell.
void ColorLUT::evaluate(float* rgb) const {
    if (size < 2 || entries.count() == 0) return;
    int32_t i[3];
    float f[3];
    for (int c = 0; c < 3; ++c) locate(rgb[c], c, i[c], f[c]);
    const LutColor* e = entries.items();
    if (!threeDimensional) {
        const float* lo[3] = {&e[i[0]].r, &e[i[1]].g, &e[i[2]].b};
        const float* hi[3] = {&e[i[0] + 1].r, &e[i[1] + 1].g, &e[i[2] + 1].b};
        for (int c = 0; c < 3; ++c) rgb[c] = (1.0f - f[c]) * *lo[c] + f[c] * *hi[c];
        return;
    }
    const int64_t n = size, plane = n * n;
    float out[3] = {0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        const int dr = corner & 1, dg = (corner >> 1) & 1, db = corner >> 2;
        // The eight weights add up to 1. With fractions 0.25, 0 and 0, corner 0 gets 0.75, corner
        // 1 gets 0.25 and the others 0.
        const float w = (dr ? f[0] : 1.0f - f[0]) * (dg ? f[1] : 1.0f - f[1]) * (db ? f[2] : 1.0f - f[2]);
        const LutColor& v = e[(i[0] + dr) + (i[1] + dg) * n + (i[2] + db) * plane];
        out[0] += w * v.r;
        out[1] += w * v.g;
        out[2] += w * v.b;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = out[c];
}

// Resamples the table on an even grid of sRGB-encoded values, so that later lookups need no
// conversion. Each grid point is decoded, put into the table's own encoding, looked up and brought
// back to sRGB. A table already in sRGB is kept as it is.
void ColorLUT::bakeForSRGB(int32_t colorSpace) {
    if (colorSpace == kLutSrgb || size < 2 || entries.count() == 0) return;
    float low[3], high[3], newScale[3];
    for (int c = 0; c < 3; ++c) {
        low[c] = encodeSrgb(domainMin[c]);
        high[c] = encodeSrgb(domainMax[c]);
        newScale[c] = float(size - 1) / (high[c] - low[c]);
    }
    // evaluate still reads the old entries, domain and scale while the bake runs, so the new ones
    // are held aside until the last point is done.
    TsUtils::Table<LutColor> baked(-1);
    if (!baked.setCount(entries.count(), true)) return;
    const int32_t n = size;
    const float step = 1.0f / float(n - 1);
    auto bakeOne = [&](int32_t at, const int32_t index[3]) {
        float x[3];
        for (int c = 0; c < 3; ++c) {
            const float u = low[c] + float(index[c]) * (high[c] - low[c]) * step;
            x[c] = decodeSrgb(u);
            if (colorSpace == kLutLog) x[c] = encodeLog(x[c]);
        }
        evaluate(x);
        for (int c = 0; c < 3; ++c) {
            if (colorSpace == kLutLog) x[c] = decodeLog(x[c]);
            x[c] = encodeSrgb(x[c]);
        }
        baked[at] = LutColor{x[0], x[1], x[2]};
    };
    if (threeDimensional) {
        int32_t at = 0;
        for (int32_t b = 0; b < n; ++b)
            for (int32_t g = 0; g < n; ++g)
                for (int32_t r = 0; r < n; ++r) {
                    // The loops run red fastest, so at counts through the table's own order.
                    const int32_t index[3] = {r, g, b};
                    bakeOne(at++, index);
                }
    } else {
        for (int32_t k = 0; k < n; ++k) {
            // One index serves all three channels, because bakeOne gives each its own input from
            // its own domain.
            const int32_t index[3] = {k, k, k};
            bakeOne(k, index);
        }
    }
    entries = std::move(baked);
    for (int c = 0; c < 3; ++c) {
        domainMin[c] = low[c];
        domainMax[c] = high[c];
        scale[c] = newScale[c];
    }
    // The shaper's spacing is now part of the entries; left active, it would be applied a second
    // time and to sRGB values.
    shaperActive = false;
}

}  // namespace nebx
