// Radiance RGBE files, kept as their bytes (pixel format 7): the text header, then flat or
// run-length scan lines.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/verrin_image/detail/decoders.h"
#include "platform/verrin_image/rgbe_scanline.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Detail {

namespace {

constexpr const char* kRadianceCodec = "Radiance HDR";
constexpr int kLineLimit = 512;
constexpr int kHeaderLineLimit = 1024;

struct Reader {
    Io::SeekableBinaryInputStream& stream;
    String failure;  // the stream's exception, when it threw

    bool read(void* destination, int64_t count) {
        try {
            return stream.read(destination, count) == count;
        } catch (const std::exception& e) {
            failure = exceptionToString(e);
            return false;
        }
    }
    // One line without its '\n' (and any '\r'); false at the end of the data or past the length limit.
    bool line(char (&text)[kLineLimit]) {
        int n = 0;
        for (;;) {
            char c;
            if (!read(&c, 1)) return false;
            if (c == '\n') break;
            if (c == '\r') continue;
            if (n == kLineLimit - 1) return false;
            text[n++] = c;
        }
        text[n] = '\0';
        return true;
    }
    Unexpected<String> error(const char* detail) const {
        return failure.empty() ? decodeError(kRadianceCodec, detail) : decodeError(kRadianceCodec, failure);
    }
};

// "-Y 2 +X 3": rows top down, columns left to right; "+Y" runs bottom up, "-X" right to left.
// The transposed forms (X first) are refused.
bool parseSize(const char* line, int64_t& width, int64_t& height, bool& bottomUp, bool& rightToLeft) {
    char ySign, xSign;
    long long h, w;
    int end = 0;
    if (std::sscanf(line, "%cY %lld %cX %lld%n", &ySign, &h, &xSign, &w, &end) != 4) return false;
    if ((ySign != '-' && ySign != '+') || (xSign != '-' && xSign != '+')) return false;
    for (const char* p = line + end; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r') return false;
    width = w;
    height = h;
    bottomUp = ySign == '+';
    rightToLeft = xSign == '-';
    return true;
}

void flipRows(Image& image) {
    const int64_t rowBytes = int64_t(image.descriptor().imageSize.x) * 4;
    std::byte* pixels = image.pixels();
    for (int64_t top = 0, bottom = image.descriptor().imageSize.y - 1; top < bottom; ++top, --bottom)
        for (int64_t i = 0; i < rowBytes; ++i)
            std::swap(pixels[top * rowBytes + i], pixels[bottom * rowBytes + i]);
}

void flipColumns(Image& image) {
    const int64_t width = image.descriptor().imageSize.x;
    auto* pixels = reinterpret_cast<uint32_t*>(image.pixels());
    for (int64_t y = 0; y < image.descriptor().imageSize.y; ++y)
        for (int64_t l = y * width, r = l + width - 1; l < r; ++l, --r) std::swap(pixels[l], pixels[r]);
}

}  // namespace

Expected<Image, String> decodeRadiance(Io::SeekableBinaryInputStream& stream) {
    Reader reader{stream, {}};
    char line[kLineLimit];
    if (!reader.line(line) || line[0] != '#' || line[1] != '?') return reader.error("not a Radiance file");
    // Header lines up to the empty one; only the pixel format matters.
    for (int lines = 0;; ++lines) {
        if (lines == kHeaderLineLimit || !reader.line(line)) return reader.error("header without end");
        if (line[0] == '\0') break;
        if (std::strncmp(line, "FORMAT=", 7) == 0 && std::strcmp(line + 7, "32-bit_rle_rgbe") != 0)
            return decodeError(kRadianceCodec, formatText("pixel format %.64s is not supported", line + 7));
    }
    int64_t width = 0, height = 0;
    bool bottomUp = false, rightToLeft = false;
    if (!reader.line(line)) return reader.error("no image size");
    if (!parseSize(line, width, height, bottomUp, rightToLeft))
        return decodeError(kRadianceCodec, formatText("image size line \"%.64s\" not understood", line));
    if (Optional<String> refused = checkImageSize(width, height, Image::PixelFormat::Rgbe))
        return makeUnexpected(*refused);
    // Even run-length scan lines need a head and two bytes a channel for every 127 pixels: a
    // header claiming more rows than the file can hold is refused before the pixels are made.
    const int64_t flatRow = width * 4;
    const int64_t smallestRow =
        Rgbe::mayBeRunLength(int32_t(width)) ? std::min(flatRow, 4 + 8 * ((width + 126) / 127)) : flatRow;
    int64_t left = 0;
    try {
        left = bytesLeft(stream);
    } catch (const std::exception& e) {
        return decodeError(kRadianceCodec, exceptionToString(e));
    }
    if (left < smallestRow * height)
        return decodeError(kRadianceCodec, formatText("file too short for %lld x %lld pixels",
                                                      (long long)width, (long long)height));

    Expected<Image, String> made =
        allocateImage({Pixel{int32_t(width), int32_t(height)}, Image::PixelFormat::Rgbe, 1.0f});
    if (!made) return made;
    Image& image = made.value();
    auto* pixels = reinterpret_cast<uint8_t*>(image.pixels());
    const int32_t w = int32_t(width);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + y * w * 4;
        if (!Rgbe::mayBeRunLength(w)) {
            if (!reader.read(row, int64_t(w) * 4)) return reader.error("file ends inside its pixels");
            continue;
        }
        if (!reader.read(row, 4)) return reader.error("file ends inside its pixels");
        if (!Rgbe::isRunLengthHead(row)) {
            // A flat file: that was the first pixel of this row, and the rest follows flat.
            if (!reader.read(row + 4, (height - y) * w * 4 - 4))
                return reader.error("file ends inside its pixels");
            break;
        }
        uint8_t head[4];
        std::memcpy(head, row, 4);
        const auto status = Rgbe::decodeRunLengthScanline(
            [&reader](uint8_t* destination, int32_t count) { return reader.read(destination, count); }, head,
            w, row);
        if (status == Rgbe::ScanlineStatus::EndOfData) return reader.error("file ends inside its pixels");
        if (status == Rgbe::ScanlineStatus::WrongWidth)
            return decodeError(kRadianceCodec, "wrong scan line width");
        if (status == Rgbe::ScanlineStatus::BadRun)
            return decodeError(kRadianceCodec, "bad run-length scan line data");
    }
    if (bottomUp) flipRows(image);
    if (rightToLeft) flipColumns(image);
    return made;
}

}  // namespace Verrin::Detail
