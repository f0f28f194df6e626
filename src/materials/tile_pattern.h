// The row pattern of a tile texture: rows of tile widths with an offset each, and the row
// heights, read from a text such as "0, 1, 1 / 0.5, 1, 1" (rows split at '/', values at ',':
// offset, height, then the widths).
#pragma once

#include <vector>

namespace nebx {

class TilePattern {
public:
    struct Row {
        float offset = 0.0f;
        float widthSum = 0.0f;
        std::vector<float> widths;
    };

    // Reads the text, then the sums; reading stops at the first row of fewer than three
    // values.
    void load(const char* text);
    // One of the ten built-in patterns by index; any other index leaves the pattern empty.
    void setPreset(int index);
    void clear();

    std::vector<Row> rows;
    std::vector<float> heights;
    float total = 0.0f;

private:
    void parse(const char* text);
    void computeTotals();
};

}  // namespace nebx
