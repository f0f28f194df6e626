/*
 * Turns a text such as "0, 1, 1 / 0.5, 1, 1" into rows of tiles: '/' separates rows, and each row
 * lists its offset, its height and then one or more widths. load() parses and then sums, and
 * setPreset() sends a built-in text down the same path. Heights are kept in their own list,
 * parallel to the rows.
 */
#include "src/materials/tile_pattern.h"

#include <string>

#include "sdkutils/base/text_convert.h"

namespace nebx {

namespace {

// Maximal runs of characters that are not the delimiter.
std::vector<std::string> split(const std::string& text, char delimiter) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == delimiter) ++i;
        size_t j = i;
        while (j < text.size() && text[j] != delimiter) ++j;
        // Empty pieces are dropped, so "1,,2" gives two values and a missing number shifts the
        // later ones forward.
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// The pattern's numbers are written with '.' whatever the user's locale (",", the list's own
// separator, could not be a decimal point anyway).
float number(const std::string& text) { return float(TsUtils::stringToDoubleC(text.c_str(), nullptr)); }

const char* const kPresets[10] = {
    "0, 1, 1",
    "0, 1, 1 / 0.5, 1, 1",
    ".25, 1, 1, .5 / -.5, 1, 1 / -.5, 1, 1 / -.5, 1, 1 / -.5, 1, 1",
    ".25, 1, .5 / -.5, 1, 1 / -.5, 1, 1 / -.5, 1, 1 / -.5, 1, 1",
    "0, 1, 1, .5 / .75, 1, 1, .5",
    "0, 1, 1, 1, .5 / 1.25, 1, 1, 1, .5",
    "0, 1, 1, 1, 1, .5 / 1.75, 1, 1, 1, 1, .5",
    ".25, 1, .5 / 0, 1, 1",
    "0,1,1 / -.25,1,.5 / -.25,1,1 / -.25,1,.5",
    "0,1,.5 / -.25,1,.5 / -.25,1,1 / -.25,1,1",
};

}  // namespace

void TilePattern::clear() {
    rows.clear();
    heights.clear();
    total = 0.0f;
}

void TilePattern::parse(const char* text) {
    clear();
    // A null text counts as empty and leaves no rows.
    for (const std::string& rowText : split(text ? text : "", '/')) {
        const std::vector<std::string> values = split(rowText, ',');
        // A row needs an offset, a height and at least one width. The first shorter row ends the
        // parse, and the rows before it stay.
        if (values.size() < 3) break;
        Row row;
        row.offset = number(values[0]);
        heights.push_back(number(values[1]));
        for (size_t i = 2; i < values.size(); ++i) row.widths.push_back(number(values[i]));
        rows.push_back(std::move(row));
    }
}

// Sums start from zero, so a repeated call does not add up twice. Preset 2 has five rows of height
// 1, total 5, and its first row is 1 + 0.5 = 1.5 wide; the offset is not counted.
void TilePattern::computeTotals() {
    total = 0.0f;
    for (Row& row : rows) {
        row.widthSum = 0.0f;
        for (float w : row.widths) row.widthSum += w;
    }
    for (float h : heights) total += h;
}

void TilePattern::load(const char* text) {
    parse(text);
    computeTotals();
}

void TilePattern::setPreset(int index) {
    // An index outside 0 to 9 empties the pattern instead of keeping the previous one.
    if (index >= 0 && index < 10)
        load(kPresets[index]);
    else
        clear();
}

}  // namespace nebx
