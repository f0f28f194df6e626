// A PNG file's pixels as the tests read them back.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace nebx::testing {

// The pixels of the PNG at `path` in `format` (PNG_FORMAT_RGB, PNG_FORMAT_BGRA ...); empty
// when it cannot be read.
inline std::vector<uint8_t> readPngPixels(const char* path, uint32_t format, uint32_t& w, uint32_t& h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (!png_image_begin_read_from_file(&image, path)) return pixels;
    image.format = format;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    w = image.width;
    h = image.height;
    return pixels;
}

}  // namespace nebx::testing
