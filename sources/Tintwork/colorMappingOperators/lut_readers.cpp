/*
 * Turns the text of .cube and .3dl colour tables into Lut1D and Lut3D objects. LineReader hands
 * out one line at a time, matchFormat walks it against a short pattern, and the value parsers
 * return the unread text with their result so that calls can be chained. The cube reader gathers
 * rows in PendingTable stacks under one running row index and builds its tables after the last
 * line has passed the checks. The 3dl reader tells its lines apart by how many integers they start
 * with and derives its scale from the largest values found.
 */
#include "sources/Tintwork/colorMappingOperators/lut_readers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

constexpr const char* kNoNumber = "String does not contain any number";
constexpr const char* kInvalidEnd = "Invalid end of the primitive";
constexpr const char* kTooBig = "Parsed number too big for given variable type";
constexpr const char* kEmpty = "Parsing empty string";

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// A tab is not in this set, so parseFloat refuses "1.5\t" and tab-separated rows are not read as
// colours.
bool endsNumber(char16_t c) { return c == u' ' || c == u'\n' || c == u'\r'; }

template <class T>
LutParse<T> failure(const char* error) {
    LutParse<T> r;
    r.error = error;
    return r;
}

// Optional sign, then digits into 32 bits; the view's first character is not skipped.
LutParse<int32_t> parseDigits(std::u16string_view t, bool allowEmptyEnd) {
    bool negative = false;
    if (!t.empty() && (t[0] == u'-' || t[0] == u'+')) {
        negative = t[0] == u'-';
        t.remove_prefix(1);
    }
    if (t.empty()) return failure<int32_t>(kNoNumber);
    int64_t value = 0;
    size_t i = 0;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        value = value * 10 + (t[i] - u'0');
        // Testing after each digit keeps value far inside 64 bits however long the digit run is.
        // The extra 1 lets -2147483648 through, while 2147483648 without a minus is refused.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0))
            return failure<int32_t>(kTooBig);
    }
    // A text like "-.5" stops here because no digit follows the sign; parseFloat relies on this
    // failure to try its form without an integer part.
    if (i == 0 && !allowEmptyEnd) return failure<int32_t>(kInvalidEnd);
    LutParse<int32_t> r;
    r.value = int32_t(negative ? -value : value);
    // Kept apart from the value because the 0 of "-0.5" cannot carry its sign.
    r.negative = negative;
    r.rest = t.substr(i);
    return r;
}

// A line of at most 1023 bytes without its terminator; false at the end of the stream, and
// with tooLong set for a line that fills the whole buffer.
class LineReader {
public:
    explicit LineReader(Io::BinaryInputStream& stream) : m_stream(stream) {}

    // The view points into m_line, which the next call overwrites, so a caller must finish with a
    // line before asking for another.
    bool next(std::u16string_view& line, bool& tooLong) {
        for (;;) {
            if (m_stream.eof()) return false;
            int32_t n = 0;
            char byte = 0;
            bool terminated = false;
            while (n < kCapacity) {
                if (m_stream.read(&byte, 1) != 1) break;
                if (byte == '\n' || byte == '\r') {
                    terminated = true;
                    break;
                }
                m_line[n++] = char16_t(uint8_t(byte));
            }
            // 1024 characters fill the buffer before a terminator is looked for, so a line of
            // exactly 1024 fails even when a line end follows it.
            if (n == kCapacity && !terminated) {
                tooLong = true;
                return false;
            }
            if (n == 0 && m_stream.eof()) return false;
            if (n == 0 || m_line[0] == u'#') continue;
            line = std::u16string_view(m_line, size_t(n));
            return true;
        }
    }

private:
    static constexpr int32_t kCapacity = 1024;
    Io::BinaryInputStream& m_stream;
    char16_t m_line[kCapacity];
};

Rgb maxZero(const Rgb& c) { return Rgb{std::max(0.0f, c.x), std::max(0.0f, c.y), std::max(0.0f, c.z), 0}; }

// Points per side that a table may have: at least two, and N^3 must index in 32 bits (1290^3
// is the largest cube that does; testing N first keeps N^3 itself from overflowing).
bool validSize(int32_t n, int dimensions) {
    constexpr int32_t kMaxCubeSide = 1290;
    return n >= 2 && (dimensions == 1 || n <= kMaxCubeSide);
}

// 1 / (2^k - 1) for the power of 4 at or above m / 2 + 1, between 8 and 16 bits.
float bitDepthScale(int32_t m) {
    // A largest value of 1023 gives 512, rounded up to 1024, and a scale of 1/1023. A value of 600
    // gives 301 and also lands on 1024, while 100 would round to 64 and is raised to 256.
    const int32_t steps = std::clamp(roundUpPowerOf4(m / 2 + 1), 256, 65536);
    return 1.0f / float(steps - 1);
}

// A table declared by a SIZE line whose rows are collected as they come.
struct PendingTable {
    int32_t points = 0;
    int64_t count = 0;
    Stack<Rgb> rows;
    bool declared() const { return points > 0; }
};

template <class Table>
void buildTable(PendingTable& pending, const float (&domain)[2], Optional<Table>& table) {
    if (!pending.declared()) return;
    table.emplace(pending.points);
    const int32_t n = std::min(pending.rows.size(), table->entries.size());
    for (int32_t i = 0; i < n; ++i) table->entries[i] = pending.rows[i];
    table->domainMin = domain[0];
    table->domainMax = domain[1];
}

}  // namespace

LutParse<int32_t> parseInteger(std::u16string_view t) {
    while (!t.empty() && t[0] == u' ') t.remove_prefix(1);
    if (t.empty()) return failure<int32_t>(kNoNumber);
    return parseDigits(t, false);
}

LutParse<int32_t> parseExponent(std::u16string_view t) {
    if (t.empty()) return failure<int32_t>(kEmpty);
    LutParse<int32_t> r = parseDigits(t, false);
    if (!r) return r.error == kInvalidEnd ? failure<int32_t>(kNoNumber) : r;
    if (!r.rest.empty()) {
        const char16_t c = r.rest[0];
        if (c != u' ' && c != u'\r' && c != u'\t' && c != u'\n' && c != 0)
            return failure<int32_t>(kInvalidEnd);
    }
    return r;
}

// Builds the value from up to three parts: an integer, a fraction and an exponent. The integer
// goes through 32 bits, so 3000000000.0 is refused although a float could hold its magnitude.
LutParse<float> parseFloat(std::u16string_view t) {
    float integer = 0;
    bool negative = false;
    std::u16string_view rest;
    if (const LutParse<int32_t> i = parseInteger(t)) {
        integer = float(i.value);
        negative = i.negative;
        rest = i.rest;
    } else if (t.size() > 2 && (t[0] == u'-' || t[0] == u'+')) {
        // parseInteger has already refused "-.5"; the part after the sign is read again as a bare
        // fraction, and the size test keeps "-." out.
        negative = t[0] == u'-';
        integer = negative ? -0.0f : 0.0f;
        rest = t.substr(1);
    } else if (t.size() >= 2 && t[0] == u'.') {
        rest = t;
    } else {
        return failure<float>("No valid integer part");
    }
    LutParse<float> r;
    r.value = integer;
    bool fraction = false;
    if (!rest.empty() && rest[0] == u'.') {
        rest.remove_prefix(1);
        fraction = true;
        // Each digit weighs a tenth of the one before, so "-1.25" collects 0.2 + 0.05 and then
        // moves away from zero, to -1 - 0.25. No digit is required: "3." is 3.
        float sum = 0, weight = 0.1f;
        size_t i = 0;
        for (; i < rest.size() && isDigit(rest[i]); ++i) {
            sum = sum + float(rest[i] - u'0') * weight;
            weight *= 0.1f;
        }
        if (i < rest.size() && rest[i] != u'e' && rest[i] != u'E' && !endsNumber(rest[i]))
            return failure<float>("Invalid end of the fractional part");
        r.value = negative ? integer - sum : integer + sum;
        rest = rest.substr(i);
    }
    if (!rest.empty() && (rest[0] == u'e' || rest[0] == u'E')) {
        const LutParse<int32_t> e = parseExponent(rest.substr(1));
        if (!e) return failure<float>(e.error);
        r.value = r.value * std::pow(10.0f, float(e.value));
        rest = e.rest;
    } else if (!fraction && !rest.empty() && !endsNumber(rest[0])) {
        return failure<float>(kInvalidEnd);
    }
    r.rest = rest;
    return r;
}

LutParse<Rgb> parseRgb(std::u16string_view t) {
    constexpr const char* kInvalid = "Invalid color input";
    const LutParse<float> r = parseFloat(t);
    if (!r || r.rest.size() <= 3 || r.rest[0] != u' ') return failure<Rgb>(kInvalid);
    const LutParse<float> g = parseFloat(r.rest.substr(1));
    if (!g || g.rest.size() <= 1 || g.rest[0] != u' ') return failure<Rgb>(kInvalid);
    const LutParse<float> b = parseFloat(g.rest.substr(1));
    if (!b) return failure<Rgb>(kInvalid);
    LutParse<Rgb> result;
    result.value = Rgb{r.value, g.value, b.value, 0};
    // Text after the third number is left to the caller; the cube reader ignores it, so "1 2 3 4"
    // is read as the row 1 2 3.
    result.rest = b.rest;
    return result;
}

LutParse<String> parseString(std::u16string_view t) {
    const bool quoted = !t.empty() && t[0] == u'"';
    while (!t.empty() && t[0] == u' ') t.remove_prefix(1);
    if (t.empty()) return failure<String>(kEmpty);
    LutParse<String> r;
    if (quoted) {
        const size_t close = t.find(u'"', 1);
        if (close == std::u16string_view::npos) return failure<String>("String is missing ending quotes");
        r.value = String::fromUtf16(t.data() + 1, int(close - 1), '?');
        r.rest = t.substr(close + 1);
        return r;
    }
    size_t end = 0;
    while (end < t.size() && t[end] != u' ' && t[end] != u'\n' && t[end] != u'\r' && t[end] != 0) ++end;
    r.value = String::fromUtf16(t.data(), int(end), '?');
    r.rest = t.substr(end);
    return r;
}

// Each placeholder takes the next pointer of outputs. The pointers are untyped, so the caller must
// pass the right type for each placeholder in order. Values stored before a later part fails stay
// stored; read3dlFile depends on this for rows of fewer than four numbers.
FormatMatchResult matchFormat(std::u16string_view pattern, std::u16string_view line, void* const* outputs) {
    int32_t next = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (line.empty()) return FormatMatchResult::InputEnded;
        if (pattern[p] == u'%' && p + 1 < pattern.size()) {
            void* out = outputs[next++];
            bool ok = false;
            const auto take = [&](auto parsed, auto* target) {
                if (!parsed) return;
                *target = parsed.value;
                line = parsed.rest;
                ok = true;
            };
            switch (pattern[++p]) {
                case u'd':
                    take(parseInteger(line), static_cast<int32_t*>(out));
                    break;
                case u'f':
                    take(parseFloat(line), static_cast<float*>(out));
                    break;
                case u'r':
                    take(parseRgb(line), static_cast<Rgb*>(out));
                    break;
                case u's':
                    take(parseString(line), static_cast<String*>(out));
                    break;
                default:
                    break;
            }
            if (!ok) return FormatMatchResult::ValueError;
            continue;
        }
        if (pattern[p] != line[0]) return FormatMatchResult::Mismatch;
        line.remove_prefix(1);
    }
    return line.empty() ? FormatMatchResult::Match : FormatMatchResult::TrailingInput;
}

// Once a table is active, each line is tried as a colour first and as a keyword second. The title
// may already be set when 3 is returned, but the tables are built after the last check. The domain
// in state applies from the first row and keeps its changes for the caller.
int32_t readCubeFile(Io::BinaryInputStream& stream, CubeReaderState& state, Optional<Lut1D>& table1D,
                     Optional<Lut3D>& table3D, String& title) {
    PendingTable tables[2];  // 1D, 3D
    float inputRange[2][2] = {{0, 1}, {0, 1}};
    PendingTable* active = nullptr;
    // One index serves both tables; a SIZE line does not reset it, while moving on from a full 1D
    // table does.
    int64_t next = 0;
    const auto choose = [&] {
        active = tables[0].declared() ? &tables[0] : tables[1].declared() ? &tables[1] : nullptr;
    };
    LineReader reader(stream);
    std::u16string_view line;
    bool tooLong = false;
    while (reader.next(line, tooLong)) {
        if (active) {
            if (const LutParse<Rgb> row = parseRgb(line)) {
                if (next >= active->count) return 3;
                const Rgb c = row.value;
                // Scaled with the domain known at this row: with a domain of 0 to 2 the row 1 2 -1
                // becomes 0.5 1 0.
                const Rgb v = maxZero(Rgb{(c.x - state.domainMin.x) * state.scale.x,
                                          (c.y - state.domainMin.y) * state.scale.y,
                                          (c.z - state.domainMin.z) * state.scale.z, 0});
                // The index survives a change of table: a table may be entered past rows it
                // has not had (they stay zero) or before rows it already holds (overwritten).
                if (next < active->rows.size()) {
                    active->rows[int32_t(next)] = v;
                } else {
                    while (active->rows.size() < next) active->rows.add(Rgb{});
                    active->rows.add(v);
                }
                ++next;
                if (next == active->count && active == &tables[0] && tables[1].declared()) {
                    active = &tables[1];
                    next = 0;
                }
                continue;
            }
        }
        int32_t n = 0;
        Rgb rgb;
        String text;
        float range[2] = {0, 0};
        void* one[] = {&n};
        void* str[] = {&text};
        void* col[] = {&rgb};
        void* two[] = {&range[0], &range[1]};
        const auto matches = [&](const char16_t* pattern, void* const* outputs) {
            // Nothing short of a full match counts, so "LUT_3D_SIZE 2 " with its trailing blank
            // declares no table.
            return matchFormat(pattern, line, outputs) == FormatMatchResult::Match;
        };
        const auto declare = [&](int d) {
            if (!validSize(n, d == 0 ? 1 : 3)) return false;
            tables[d] = PendingTable();
            tables[d].points = n;
            tables[d].count = d == 0 ? n : int64_t(n) * n * n;
            inputRange[d][0] = 0, inputRange[d][1] = 1;
            return true;
        };
        const auto setDomain = [&](Rgb& bound) {
            bound = rgb;
            // Equal bounds give an infinite scale, which may be temporary: DOMAIN_MIN 1 1 1
            // against a maximum of 1 divides by 0 until DOMAIN_MAX 2 2 2 brings the scale to 1.
            // The test of the scale therefore waits until the last line.
            state.scale = Rgb{1.0f / (state.domainMax.x - state.domainMin.x),
                              1.0f / (state.domainMax.y - state.domainMin.y),
                              1.0f / (state.domainMax.z - state.domainMin.z), 0};
        };
        if (matches(u"TITLE %s", str)) {
            title = text;
        } else if (matches(u"LUT_1D_SIZE %d", one)) {
            if (!declare(0)) return 3;
        } else if (matches(u"LUT_3D_SIZE %d", one)) {
            if (!declare(1)) return 3;
        } else if (matches(u"DOMAIN_MIN %r", col)) {
            setDomain(state.domainMin);
        } else if (matches(u"DOMAIN_MAX %r", col)) {
            setDomain(state.domainMax);
        } else {
            for (int d = 0; d < 2; ++d)
                if (matches(d == 0 ? u"LUT_1D_INPUT_RANGE %f %f" : u"LUT_3D_INPUT_RANGE %f %f", two) &&
                    tables[d].declared() && range[0] < range[1]) {
                    inputRange[d][0] = range[0];
                    inputRange[d][1] = range[1];
                }
        }
        // choose() prefers the 1D table, so it must not run while 3D rows are being read behind a
        // full 1D table; a keyword between those rows would send the following ones back to the 1D
        // table.
        if (active != &tables[1] || !tables[0].declared() || tables[0].rows.size() < tables[0].count)
            choose();
    }
    if (tooLong || !active || next != active->count) return 3;
    for (float s : {state.scale.x, state.scale.y, state.scale.z})
        if (!std::isfinite(s) || !(s > 0)) return 3;
    // next alone does not prove that the 1D rows are there: a size of 2, two rows and the same
    // SIZE line again leave next at 2 with no rows held.
    if (tables[0].declared() && tables[0].rows.size() != tables[0].count) return 3;
    buildTable(tables[0], inputRange[0], table1D);
    buildTable(tables[1], inputRange[1], table3D);
    return 0;
}

// The 1D table is set as soon as its line is read, so it can be filled although the result is 3; a
// caller has to go by the result.
int32_t read3dlFile(Io::BinaryInputStream& stream, Optional<Lut1D>& table1D, Optional<Lut3D>& table3D) {
    Stack<Rgb> rows;
    Rgb maximum{0, 0, 0, 0};
    LineReader reader(stream);
    std::u16string_view line;
    bool tooLong = false;
    while (reader.next(line, tooLong)) {
        int32_t v[4] = {0, 0, 0, 0};
        void* outputs[] = {&v[0], &v[1], &v[2], &v[3]};
        // Four or more integers make the 1D table, one to three make a colour row, and other lines
        // are skipped. "3DMESH" fails at the second placeholder, and a row of three with a
        // trailing blank fails at the fourth.
        switch (matchFormat(u"%d%d%d%d", line, outputs)) {
            case FormatMatchResult::Match:
            case FormatMatchResult::TrailingInput: {
                Stack<int32_t> values;
                int32_t largest = 0;
                size_t at = 0;
                while (at < line.size()) {
                    const size_t end = std::min(line.find(u' ', at), line.size());
                    if (end > at) {
                        const LutParse<int32_t> value = parseInteger(line.substr(at, end - at));
                        if (!value || !value.rest.empty()) return 3;
                        values.add(value.value);
                        largest = std::max(largest, value.value);
                    }
                    at = end + 1;
                }
                if (values.size() < 2) return 3;
                const float s = bitDepthScale(largest);
                table1D.emplace(values.size());
                for (int32_t i = 0; i < values.size(); ++i) {
                    const float e = std::max(0.0f, float(values[i]) * s);
                    table1D->entries[i] = Rgb{e, e, e, 0};
                }
                break;
            }
            case FormatMatchResult::InputEnded: {
                // Numbers that the line lacks keep the 0 set above, so a line holding just "0"
                // counts as a row.
                const Rgb row{float(v[0]), float(v[1]), float(v[2]), 0};
                rows.add(row);
                maximum = Rgb{std::max(maximum.x, row.x), std::max(maximum.y, row.y),
                              std::max(maximum.z, row.z), 0};
                break;
            }
            default:
                break;
        }
    }
    if (tooLong) return 3;
    const int32_t n = rows.size();
    // Rounding absorbs the error of the float cube root; the exact product below then decides.
    // 4913 rows give 17, while 9 give 2 and fail because 8 is not 9.
    const int32_t points = int32_t(std::round(std::cbrt(float(n))));
    if (points < 2 || int64_t(points) * points * points != n) return 3;
    const float third = 1.0f / 3.0f;
    // Truncation or float error may turn 4095 into 4094, which bitDepthScale still maps to 4096
    // steps.
    const int32_t average = int32_t(maximum.x * third + maximum.y * third + maximum.z * third);
    const float s = bitDepthScale(average);
    table3D.emplace(points);
    for (int32_t k = 0; k < n; ++k) {
        // In the file blue runs fastest and red slowest: for 17 points, counting from 0, row 1 is
        // one step in blue and row 289 one step in red.
        const int32_t r = k / (points * points), g = (k / points) % points, b = k % points;
        const Rgb& row = rows[k];
        table3D->entries[table3D->indexOf(r, g, b)] = maxZero(Rgb{s * row.x, s * row.y, s * row.z, 0});
    }
    return 0;
}

}  // namespace Verrin
