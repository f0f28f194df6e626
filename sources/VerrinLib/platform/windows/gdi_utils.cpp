#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/platform/windows/gdi_utils.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "sources/VerrinLib/platform/linux/detail/embedded_resources.h"

namespace Verrin::GdiUtils {

namespace {

struct Channels {
    double a, r, g, b;
};

Channels channelsOf(uint32_t p) {
    return {double(p >> 24), double((p >> 16) & 0xFF), double((p >> 8) & 0xFF), double(p & 0xFF)};
}

uint32_t pixelOf(const Channels& c) {
    const auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// The source's colour over [x0, x1) x [y0, y1) in source pixels: the area's mean when it
// covers a pixel or more, else interpolated between pixel centres.
Channels sample(const Bitmap& source, Rect from, double x0, double x1, double y0, double y1) {
    const double w = x1 - x0, h = y1 - y0;
    if (w >= 1 && h >= 1) {
        Channels sum{0, 0, 0, 0};
        double weight = 0;
        for (int32_t y = static_cast<int32_t>(std::floor(y0)); y < static_cast<int32_t>(std::ceil(y1)); ++y) {
            const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
            for (int32_t x = static_cast<int32_t>(std::floor(x0)); x < static_cast<int32_t>(std::ceil(x1));
                 ++x) {
                const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
                const int32_t sx = std::clamp(x, from.left, from.right - 1),
                              sy = std::clamp(y, from.top, from.bottom - 1);
                const Channels c = channelsOf(source.at(sx, sy));
                const double k = wx * wy;
                sum = {sum.a + c.a * k, sum.r + c.r * k, sum.g + c.g * k, sum.b + c.b * k};
                weight += k;
            }
        }
        return {sum.a / weight, sum.r / weight, sum.g / weight, sum.b / weight};
    }
    // Enlarging: bilinear between the centres around the area's centre.
    const double cx = std::clamp((x0 + x1) / 2 - 0.5, double(from.left), double(from.right - 1));
    const double cy = std::clamp((y0 + y1) / 2 - 0.5, double(from.top), double(from.bottom - 1));
    const int32_t ix = static_cast<int32_t>(std::floor(cx)), iy = static_cast<int32_t>(std::floor(cy));
    const int32_t jx = std::min(ix + 1, from.right - 1), jy = std::min(iy + 1, from.bottom - 1);
    const double fx = cx - ix, fy = cy - iy;
    const auto mix = [](const Channels& p, const Channels& q, double t) {
        return Channels{p.a + (q.a - p.a) * t, p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t,
                        p.b + (q.b - p.b) * t};
    };
    return mix(mix(channelsOf(source.at(ix, iy)), channelsOf(source.at(jx, iy)), fx),
               mix(channelsOf(source.at(ix, jy)), channelsOf(source.at(jx, jy)), fx), fy);
}

void stretch(Bitmap& target, Rect to, const Bitmap& source, Rect from) {
    const int32_t tw = to.right - to.left, th = to.bottom - to.top;
    const int32_t sw = from.right - from.left, sh = from.bottom - from.top;
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0) return;
    const double sx = double(sw) / tw, sy = double(sh) / th;
    for (int32_t y = std::max(to.top, 0); y < std::min(to.bottom, target.height); ++y)
        for (int32_t x = std::max(to.left, 0); x < std::min(to.right, target.width); ++x) {
            const double x0 = from.left + (x - to.left) * sx, y0 = from.top + (y - to.top) * sy;
            target.pixels[y * target.width + x] = pixelOf(sample(source, from, x0, x0 + sx, y0, y0 + sy));
        }
}

Rect clipped(Rect r, const Bitmap& b) {
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, b.width),
            std::min(r.bottom, b.height)};
}

// Straight (not premultiplied) BGRA rows laid over the opaque background.
AutoPtr<Bitmap> overBackground(int32_t width, int32_t height, const std::vector<uint8_t>& bgra,
                               const RgbBytes& bg) {
    AutoPtr<Bitmap> out = createBitmap(width, height);
    for (int32_t i = 0; i < width * height; ++i) {
        const uint8_t* p = &bgra[size_t(i) * 4];
        const double a = p[3] / 255.0;
        out->pixels[i] =
            pixelOf({255, p[2] * a + bg.r * (1 - a), p[1] * a + bg.g * (1 - a), p[0] * a + bg.b * (1 - a)});
    }
    return out;
}

AutoPtr<Bitmap> decodePng(const uint8_t* data, int64_t size, const RgbBytes& bg) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, static_cast<size_t>(size))) return {};
    image.format = PNG_FORMAT_BGRA;
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        return {};
    }
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return overBackground(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), pixels, bg);
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

extern "C" void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
extern "C" void jpegQuiet(j_common_ptr) {}

AutoPtr<Bitmap> decodeJpeg(const uint8_t* data, int64_t size, const RgbBytes& bg) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.output_message = jpegQuiet;
    std::vector<uint8_t> bgra;
    int32_t width = 0, height = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    width = static_cast<int32_t>(info.output_width);
    height = static_cast<int32_t>(info.output_height);
    bgra.resize(size_t(width) * height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &bgra[size_t(info.output_scanline) * width * 4];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return overBackground(width, height, bgra, bg);
}

}  // namespace

AutoPtr<Font> createFont(int32_t height, int32_t weight, const String& faceName) {
    AutoPtr<Font> font(new Font);
    font->height = height;
    font->weight = weight;
    font->faceName = faceName;
    return font;
}

AutoPtr<Bitmap> createBitmap(int32_t width, int32_t height, uint32_t colour) {
    AutoPtr<Bitmap> bitmap(new Bitmap);
    bitmap->width = std::max(width, 0);
    bitmap->height = std::max(height, 0);
    bitmap->pixels.reserve(bitmap->width * bitmap->height);
    for (int32_t i = 0; i < bitmap->width * bitmap->height; ++i) bitmap->pixels.add(colour);
    return bitmap;
}

void drawBitmap(DeviceContext& destination, const Bitmap& bitmap, Rect rect) {
    if (destination.target) stretch(*destination.target, rect, bitmap, {0, 0, bitmap.width, bitmap.height});
}

void drawHdc(DeviceContext& destination, const DeviceContext& source, Rect destinationRect, Rect sourceRect) {
    if (destination.target && source.target)
        stretch(*destination.target, destinationRect, *source.target, clipped(sourceRect, *source.target));
}

AutoPtr<Bitmap> decodeImage(const uint8_t* data, int64_t size, const RgbBytes& background) {
    if (!data || size < 4) return {};
    if (data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return decodePng(data, size, background);
    if (data[0] == 0xFF && data[1] == 0xD8) return decodeJpeg(data, size, background);
    return {};
}

AutoPtr<Bitmap> loadBitmapFromResource(uint32_t resourceId, void* module, const RgbBytes& background) {
    const Linux::EmbeddedResource* resource = Linux::findEmbeddedResource(
        module, Linux::kRcDataResource, String(), static_cast<int32_t>(resourceId & 0xFFFF));
    if (!resource || resource->size == 0) return {};
    return decodeImage(resource->data, resource->size, background);
}

}  // namespace Verrin::GdiUtils
