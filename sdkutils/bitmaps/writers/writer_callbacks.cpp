/*
 * Writes delivered lines to the open file in several image formats, on top of shared line buffers
 * and error reporting. Buffers are allocated first, then bufferReady runs once for a line. Since
 * bufferReady returns nothing, a failed write is stored in the error sink attached to the
 * callback, and the writers here skip further lines once the sink holds an error. They clear errno
 * before writing, so that a value found after a failure belongs to that write.
 */
#include "sdkutils/bitmaps/writers/writer_callbacks.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "sdkutils/base/allocator.h"
#include "sdkutils/base/pstream.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/system_reason.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/rgbe.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"
#include "sdkutils/bitmaps/writers/rle_encoders.h"
#include "sdkutils/bitmaps/writers/saver_support.h"

namespace TsUtils {

ImageWriteCb::ImageWriteCb(int32_t color, int32_t alpha, const int32_t area[8], int32_t format, int32_t order,
                           int32_t ccMode, int32_t pixelBytes, int32_t saveFlags) {
    colorChannel = color;
    alphaChannel = alpha;
    // Without an area the region keeps its zeros.
    if (area) std::memcpy(region, area, sizeof region);
    pixelFormat = format;
    componentOrder = order;
    colorCorrectionMode = ccMode;
    bytesPerPixel = pixelBytes;
    // 24 still contains the kDeliverInOrder bit, 8, so lines come in order either way.
    deliveryFlags = (saveFlags & 0x2000) ? 24 : kDeliverInOrder;
}

ImageWriteCb::~ImageWriteCb() { freeBuffers(); }

// Appends count buffers to those already held; nothing is released before freeBuffers. If an
// allocation fails, the buffers added so far stay in the table and are freed from there.
ErrorCode ImageWriteCb::allocateBuffers(int32_t width, int32_t count) {
    if (lineBuffers.capacity() < count) {
        const int32_t held = lineBuffers.count();
        // The count is raised to get room, then set back to held, so that the loop below appends
        // after the existing buffers.
        if (!lineBuffers.setCount(count, true))
            return makeError("ImageWriteCb::allocateBuffers", kImgNoMemory, "Failed to allocate %d bytes",
                             int(count * sizeof(void*)));
        lineBuffers.setCount(held);
    }
    lineBytes = static_cast<int32_t>(static_cast<int64_t>(bytesPerPixel) * width);
    // The size comes from the subclass: a PNG line of 30 bytes gets 37, and a BMP line gets
    // rowSize, which must therefore be set before this call.
    const int32_t size = getBufferSize(lineBytes);
    for (int32_t i = 0; i < count; ++i) {
        void* buffer = vmalloc(static_cast<size_t>(size > 0 ? size : 1));
        if (!buffer)
            return makeError("ImageWriteCb::allocateBuffers", kImgNoMemory, "Failed to allocate %d bytes",
                             size);
        lineBuffers.add(buffer);
    }
    return ErrorCode();
}

void ImageWriteCb::freeBuffers() {
    // The entries are dropped after their buffers are freed, so a second call, such as the
    // destructor's, finds nothing to free again.
    for (void* b : lineBuffers) vfree(b);
    lineBuffers.freeMem();
}

void* ImageWriteCb::getBuffer(int32_t index) {
    return index >= 0 && index < lineBuffers.count() ? lineBuffers[index] : nullptr;
}

void ImageWriteCb::report(const char* location, const char* format, ...) {
    auto* sink = static_cast<ZelkSetErrorCallback*>(newInterface(kZelkSetErrorCallbackID));
    if (!sink) return;
    va_list args;
    va_start(args, format);
    ErrorCode error = makeErrorV(location, kImgWriteError, format, args);
    va_end(args);
    sink->setError(error);
}

void ImageWriteCb::reportWriteFailure(const char* location, const char* kind, const char* fallback) {
    // Copied first, because the calls that build the message may change errno.
    const int err = errno;
    if (err == 0)
        report(location, "%s write error: (%s)", kind, fallback);
    else
        reportWithReason(err, location, "%s write error: (%s)", kind, std::strerror(err));
}

void ImageWriteCb::reportWithReason(int err, const char* location, const char* format, ...) {
    auto* sink = static_cast<ZelkSetErrorCallback*>(newInterface(kZelkSetErrorCallbackID));
    if (!sink) return;
    char text[512];
    va_list args;
    va_start(args, format);
    formatStringV(text, sizeof text, format, args);
    va_end(args);
    ErrorCode reason = makeSystemReason(err);
    // The finished text goes through "%s", so a percent sign in it is not taken for a format
    // directive.
    ErrorCode error = wrapError(reason, location, kImgWriteError, "%s", text);
    sink->setError(error);
}

bool ImageWriteCb::sinkHasError() {
    auto* sink = static_cast<ZelkSetErrorCallback*>(newInterface(kZelkSetErrorCallbackID));
    return sink && sink->hasError();
}

// Writes rowSize bytes whatever x0 and x1 say, so a call must deliver a whole line. For 5 pixels
// of 3 bytes, 15 bytes are followed by one zero byte.
void BMPWriter::bufferReady(int32_t x0, int32_t x1, int32_t, void* buffer, void*, int32_t, int32_t) {
    if (sinkHasError()) return;
    auto* row = static_cast<uint8_t*>(buffer);
    // The padding carries no meaning; zero bytes keep the files reproducible.
    if (rowSize > lineBytes) std::memset(row + lineBytes, 0, static_cast<size_t>(rowSize - lineBytes));
    (void)x0;
    (void)x1;
    errno = 0;
    if (std::fwrite(row, 1, static_cast<size_t>(rowSize), file) != static_cast<size_t>(rowSize))
        reportWriteFailure("BMPWriter::bufferReady", "BMP", "Error writing file");
}

void HDRWriter::bufferReady(int32_t x0, int32_t x1, int32_t, void* buffer, void*, int32_t, int32_t) {
    if (sinkHasError()) return;
    errno = 0;
    if (writeRgbePixels(stream, static_cast<const float*>(buffer), x1 - x0) != 0)
        reportWriteFailure("HDRWriter::bufferReady", "HDR", "Error writing file");
}

void PICWriter::bufferReady(int32_t x0, int32_t x1, int32_t, void* buffer, void*, int32_t, int32_t) {
    if (sinkHasError()) return;
    static const int32_t kColor[3] = {0, 8, 16};
    static const int32_t kAlpha[1] = {24};
    const auto* pixels = static_cast<const uint32_t*>(buffer);
    const int32_t n = x1 - x0;
    errno = 0;
    // Each line is a colour packet followed by an alpha packet: a pixel 0x44332211 yields 11 22 33
    // in the first and 44 in the second. If the colour packet fails, alpha is not tried and errno
    // still belongs to the failed write.
    if (writePicMixedRle(file, pixels, n, kColor, 3) != 0 ||
        writePicMixedRle(file, pixels, n, kAlpha, 1) != 0)
        reportWriteFailure("PICWriter::bufferReady", "PIC", "Error writing file");
}

void SGIWriter::bufferReady(int32_t x0, int32_t x1, int32_t, void* buffer, void*, int32_t, int32_t) {
    if (sinkHasError()) return;
    const int32_t n = x1 - x0;
    const bool sixteen = options && options->sgiBitsPerChannel == 16;
    uint8_t out[4096];
    size_t used = 0;
    bool ok = true;
    errno = 0;
    // Picks one component out of interleaved pixels: channel 2 of 4 takes samples 2, 6, 10 and so
    // on. A failed write ends the loop.
    for (int32_t i = channel; i < n * channels && ok; i += channels) {
        if (sixteen) {
            const uint16_t v = static_cast<const uint16_t*>(buffer)[i];
            // High byte first, whatever the machine's byte order.
            out[used++] = static_cast<uint8_t>(v >> 8);
            out[used++] = static_cast<uint8_t>(v);
        } else {
            out[used++] = static_cast<const uint8_t*>(buffer)[i];
        }
        // Flushes while a two-byte sample might no longer fit, so neither branch above can run
        // past the end of out.
        if (used + 2 > sizeof out) {
            ok = std::fwrite(out, 1, used, file) == used;
            used = 0;
        }
    }
    if (ok && used) ok = std::fwrite(out, 1, used, file) == used;
    if (!ok) reportWriteFailure("SGIWriter::bufferReady", "SGI", "Error writing file");
}

void TGAWriter::bufferReady(int32_t x0, int32_t x1, int32_t, void* buffer, void*, int32_t, int32_t) {
    if (sinkHasError()) return;
    const int32_t n = x1 - x0;
    const int32_t type = options ? options->tgaImageType : 2;
    errno = 0;
    if (type == 2) {
        // fwrite counts whole pixels here, so the result is compared with n and not with a byte
        // count.
        if (std::fwrite(buffer, static_cast<size_t>(bytesPerPixel), static_cast<size_t>(n), file) !=
            static_cast<size_t>(n))
            reportWriteFailure("TGAWriter::bufferReady", "TGA", "Error writing file");
    } else if (type == 10) {
        // Each call encodes just its own row, so no packet crosses from one line into the next.
        if (!writeTgaRleRow(file, static_cast<const uint8_t*>(buffer), n, bytesPerPixel))
            reportWriteFailure("TGAWriter::bufferReady", "TGA", "Error writing encoded TGA row");
    }
}

void swapPngLine16(uint8_t* line, int32_t bytes) {
    // The length is in effect rounded up to a multiple of 8: for 30 bytes the last group covers 24
    // to 31, two bytes past the line.
    for (int32_t i = 0; i < bytes; i += 8)
        for (int32_t j = i; j < i + 8; j += 2) {
            const uint8_t t = line[j];
            line[j] = line[j + 1];
            line[j + 1] = t;
        }
}

uint32_t tiffIntegerSample(float value, int32_t bits) {
    // Written as a negated comparison so that NaN, for which every comparison is false, returns 0
    // as well.
    if (!(value > 0.0f)) return 0;
    if (value > 1.0f) value = 1.0f;
    // The clamp above keeps the product in range for the cast. Truncation turns 0.5 into 127 at 8
    // bits and 32767 at 16, and only 1.0 reaches the maximum.
    return static_cast<uint32_t>(value * (bits == 16 ? 65535.0f : 255.0f));
}

}  // namespace TsUtils
