/*
 * Turns a text table into a list of ScatterKey records, one line at a time. Blank lines and '#'
 * lines are skipped, lines starting with "items " add choices to an enum key read earlier, and the
 * rest must be complete key lines cut at '|'. The helpers report malformed text by returning
 * false, and the reader turns the first failure into an empty list plus a message with path and
 * line number.
 */
#include "src/ui/editors/testdata/scatter_keys.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace kestrix::testing {

namespace {

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A line with n bars gives n + 1 trimmed fields, empty ones included, so f[0] exists for the
// callers even when the text is empty.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t bar = line.find('|', at);
        out.push_back(trim(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at)));
        if (bar == std::string::npos) return out;
        at = bar + 1;
    }
}

bool number(const std::string& text, double& value) {
    // Empty text needs its own test, because strtod would stop at the terminator at once and pass
    // it as 0. "12px" fails since end stops at 'p', though value already holds 12.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

// "a .. b", "min a" or "-".
bool range(const std::string& text, bool& hasMin, double& lo, bool& hasMax, double& hi) {
    hasMin = hasMax = false;
    if (text == "-") return true;
    if (text.rfind("min ", 0) == 0) return hasMin = number(trim(text.substr(4)), lo);
    const size_t dots = text.find("..");
    if (dots == std::string::npos) return false;
    hasMin = number(trim(text.substr(0, dots)), lo);
    hasMax = number(trim(text.substr(dots + 2)), hi);
    return hasMin && hasMax;
}

const char* const kKinds[] = {"enum", "int", "bool", "float", "percent", "angle"};

}  // namespace

std::vector<ScatterKey> readScatterKeys(const std::string& path, std::string* error) {
    std::vector<ScatterKey> keys;
    std::ifstream in(path);
    auto fail = [&](int line, const std::string& why) {
        if (error) *error = path + ":" + std::to_string(line) + ": " + why;
        return std::vector<ScatterKey>();
    };
    if (!in) return fail(0, "cannot open");
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("items ", 0) == 0) {
            const std::vector<std::string> f = fields(line.substr(6));
            auto key =
                std::find_if(keys.begin(), keys.end(), [&](const ScatterKey& k) { return k.key == f[0]; });
            // The search covers only keys already read, so an items line has to come after the key
            // line of its enum.
            if (key == keys.end() || key->kind != "enum")
                return fail(lineNo, "items of an unknown enumeration");
            for (size_t i = 1; i < f.size(); ++i) {
                const size_t blank = f[i].find(' ');
                double value = 0;
                if (blank == std::string::npos || !number(f[i].substr(0, blank), value))
                    return fail(lineNo, "an item reads 'value label'");
                // The first blank ends the value: "2 Two words" becomes 2 and "Two words". A
                // fraction in the value is cut off.
                key->items.emplace_back(int32_t(value), trim(f[i].substr(blank + 1)));
            }
            continue;
        }
        const std::vector<std::string> f = fields(line);
        if (f.size() != 6) return fail(lineNo, "a key line has six fields");
        ScatterKey k;
        k.key = f[0];
        k.label = f[1];
        k.kind = f[2];
        // registerGroup makes a float of any kind it does not name, so a misspelt kind has to be
        // stopped here.
        if (std::find(std::begin(kKinds), std::end(kKinds), k.kind) == std::end(kKinds))
            return fail(lineNo, "unknown kind " + k.kind);
        if (!number(f[3], k.defaultValue)) return fail(lineNo, "the default is not a number");
        if (!range(f[4], k.hasMin, k.minValue, k.hasMax, k.maxValue)) return fail(lineNo, "bad limits");
        bool sliderLo = false, sliderHi = false;
        // "0 .. 10" sets both flags and "-" neither. "min 0" sets just one, which range accepts
        // for limits but a slider, needing two ends, does not.
        if (!range(f[5], sliderLo, k.sliderMin, sliderHi, k.sliderMax) || sliderLo != sliderHi)
            return fail(lineNo, "bad slider range");
        k.hasSlider = sliderLo;
        keys.push_back(std::move(k));
    }
    return keys;
}

}  // namespace kestrix::testing
