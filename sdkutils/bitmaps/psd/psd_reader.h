// The Photoshop reader's parts below LoadPSDFile: the document as read, the decoding of
// channel data and the compositing of layers into one 8-bit RGBA canvas.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TsUtils {

class ImgBuffer;

// Result codes of the reader: 0 success, 1 the file cannot be opened, 2 a read error or
// truncated data (also: the named layer does not exist), 4 an invalid structure, 5 not
// supported.
enum PsdResult : int32_t {
    kPsdOk = 0,
    kPsdCannotOpen = 1,
    kPsdReadError = 2,
    kPsdInvalid = 4,
    kPsdUnsupported = 5
};

// Text as code points: from bytes one each, from UTF-8 by its lead bytes (unchecked), from
// UTF-16 units one each.
using CodePointString = std::vector<int32_t>;
CodePointString codePointsFromUtf8(const char* text);

struct PsdRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int64_t width() const { return int64_t(right) - left; }
    int64_t height() const { return int64_t(bottom) - top; }
    int64_t area() const { return width() > 0 && height() > 0 ? width() * height() : 0; }
    bool contains(int32_t y, int32_t x) const { return y >= top && y < bottom && x >= left && x < right; }
};

struct PsdHeader {
    int16_t version = 0;
    int16_t channels = 0;
    int32_t height = 0, width = 0;
    int16_t depth = 0, mode = 0;
};

struct PsdChannel {
    int16_t id = 0;
    PsdRect rect;
    int16_t compression = 0;
    int64_t dataSize = 0;
    int64_t offset = 0;
};

struct PsdLayer {
    std::vector<PsdChannel> channels;
    PsdRect rect, bounds;
    char key[4] = {'n', 'o', 'r', 'm'};
    uint8_t opacity = 255;
    bool visible = true;
    uint8_t clipping = 0;
    CodePointString name;
    uint16_t id = 0;
    int section = 0;  // 0 ordinary layer, 1 group, 2 end of group
    PsdLayer* parent = nullptr;
    std::vector<PsdLayer*> members;
    bool hasMask = false;
    PsdRect maskRect;
    uint8_t maskDefault = 0;
    bool maskDisabled = false, maskInverted = false;
    // While the layer is composited: R, G, B, A over bufferRect, and the mask's bytes.
    std::vector<uint8_t> rgba[4];
    PsdRect bufferRect;
    std::vector<uint8_t> mask;
};

struct PsdDocument {
    PsdHeader header;
    std::vector<PsdLayer> layers;
    std::vector<uint8_t> palette;  // 768 bytes or none
    std::vector<CodePointString> alphaNames;
    int64_t mergedOffset = 0;  // the merged image data, at its compression field
    // The output: R, G, B, A over the document, row by row.
    std::vector<uint8_t> canvas[4];
    FILE* file = nullptr;
    int64_t fileSize = 0;
};

// Reads and checks the 26-byte header: kPsdOk or kPsdInvalid.
int32_t readPsdHeader(FILE* file, PsdHeader& header);
int32_t readPsdSize(FILE* file, int32_t* width, int32_t* height);
// Parses the document's sections (the layers only when the layer text names one).
int32_t parsePsd(const char* layerText, PsdDocument& document);
// Opens, parses and composites into document.canvas.
int32_t readPsd(const char* fileName, const char* layerText, const char* alphaText, PsdDocument& document);
bool fourCCEquals(uint32_t value, const char* chars);
// One PackBits row into out; false when the input ends first.
bool unpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

// Blends a non-premultiplied source over a backdrop by the blend mode key (unknown keys
// blend as "norm"); out is RGB and alpha, all in [0, 1].
void psdBlend(const char key[4], const float backdrop[3], float backdropAlpha, const float source[3],
              float sourceAlpha, float out[4]);

int32_t psdResultToImgErrorCode(int32_t result);

}  // namespace TsUtils
