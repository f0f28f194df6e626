/*
 * Reads and writes Radiance RGBE pictures through a PStream. A reading caller takes the header
 * first, which leaves the stream just after the size line, and then passes the size it got to one
 * of the pixel readers, which decode four-byte pixels into an ImgBuffer. The run-length reader
 * hands over to the flat one as soon as the width or a scanline head shows plain pixels. Writing
 * runs in the same order, with flat pixels only. errno carries the reason of a failure from the
 * stream call to the printed message, so nothing may disturb it in between.
 */
#include "sdkutils/bitmaps/rgbe.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/verrin_image/rgbe_scanline.h"
#include "sdkutils/base/pstream.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/system_reason.h"
#include "sdkutils/texbuf/img_buffer.h"
#include "sdkutils/texbuf/pixel_types.h"

namespace TsUtils {

namespace {

// Call it straight after the failed read, since errno alone decides which of the two messages is
// printed.
int readFailure() {
    // The reads clear errno first (readExactly): a read that ran out of bytes leaves it at 0,
    // which perror would print as "Success", and an earlier call's errno would name a reason
    // that is not this one.
    if (errno == 0)
        std::fprintf(stderr, "RGBE read error: the file ends early\n");
    else
        std::perror("RGBE read error");
    return -1;
}

// Answers -1 like a failed read, so only the printed text tells the two kinds of failure apart.
int formatFailure(const char* reason) {
    std::fprintf(stderr, "RGBE bad file format: %s\n", reason);
    return -1;
}

int writeFailure() {
    std::perror("RGBE write error");
    return -1;
}

// A short read counts as a failure even when the stream reports success: asking for 4 bytes and
// getting 2 answers false.
bool readExactly(PStream* stream, void* out, int32_t n) {
    errno = 0;
    int32_t got = 0;
    return stream->Read(out, n, got).isOk() && got == n;
}

// RGBE stores no alpha, so the pixel comes out opaque. The exponent byte scales all three
// mantissas: 128, 64, 32 with 129 are multiplied by 1/128 and give 1.0, 0.5, 0.25.
AColor decodePixel(const uint8_t rgbe[4]) {
    AColor c{0.0f, 0.0f, 0.0f, 1.0f};
    decodeRgbe(rgbe, c.r, c.g, c.b);
    return c;
}

}  // namespace

char* readStreamLine(char* buffer, int size, PStream* stream) {
    if (!buffer || size < 2 || !stream) return nullptr;
    int n = 0;
    // A buffer of 6 takes at most 4 characters. What is left of a longer line stays in the stream
    // and comes back from the next call.
    while (n < size - 2) {
        char c;
        if (!readExactly(stream, &c, 1)) return nullptr;
        buffer[n++] = c;
        if (c == '\n') break;
        if (c == '\r') {
            // A '\r' may be the first half of "\r\n", so the next byte is looked at: '\n' is
            // dropped, another byte is given back by seeking, which the stream must support.
            // Running out of data here is no error, because the line is already complete.
            char next;
            int32_t got = 0;
            errno = 0;
            if (stream->Read(&next, 1, got).isError()) return nullptr;
            if (got == 1 && next != '\n') stream->SeekOff(-1);
            break;
        }
    }
    buffer[n] = '\0';
    return buffer;
}

int readRgbeHeader(PStream* stream, int* width, int* height, RgbeHeaderInfo* info) {
    CLocaleScope numbers;  // GAMMA= and EXPOSURE= have a decimal point in any locale
    char line[128];
    if (info) {
        info->valid = 0;
        info->programType[0] = '\0';
        info->gamma = 1.0f;
        info->exposure = 1.0f;
        info->bottomUp = false;
        info->rightToLeft = false;
    }
    if (!readStreamLine(line, sizeof line, stream)) return readFailure();
    // Without info, or without "#?", the first line goes through the loop below like the others.
    if (info && line[0] == '#' && line[1] == '?') {
        info->valid |= RgbeHeaderInfo::kProgramType;
        int i = 0;
        // Stops at 15 characters to leave the last of the 16 bytes for the terminator.
        for (const char* p = line + 2; i < 15 && *p && !std::strchr(" \t\n\v\f\r", *p); ++p)
            info->programType[i++] = *p;
        info->programType[i] = '\0';
        if (!readStreamLine(line, sizeof line, stream)) return readFailure();
    }
    // Only a line starting with '\n' ends the variables. Lines other than GAMMA and EXPOSURE,
    // FORMAT among them, are skipped unchecked, and a repeated variable overwrites the earlier
    // value.
    while (line[0] != '\n') {
        // readStreamLine stores at least one character for a buffer of this size, so an empty
        // string means the line began with a zero byte.
        if (line[0] == '\0') return formatFailure("no FORMAT specifier found");
        float value;
        if (info && std::sscanf(line, "GAMMA=%g", &value) == 1) {
            info->gamma = value;
            info->valid |= RgbeHeaderInfo::kGamma;
        } else if (info && std::sscanf(line, "EXPOSURE=%g", &value) == 1) {
            info->exposure = value;
            info->valid |= RgbeHeaderInfo::kExposure;
        }
        if (!readStreamLine(line, sizeof line, stream)) return readFailure();
    }
    if (!readStreamLine(line, sizeof line, stream)) return readFailure();
    char a, b;
    int first, second;
    // For "+X 512 +Y 256" this match stops at the X after one conversion and the second pattern
    // takes over, giving height 512 and width 256. The orientation flags then keep their false
    // defaults.
    if (std::sscanf(line, "%cY %d %cX %d", &a, &first, &b, &second) == 4) {
        if (info) {
            info->bottomUp = a == '+';
            info->rightToLeft = b == '-';
        }
    } else if (std::sscanf(line, "%cX %d %cY %d", &a, &first, &b, &second) != 4) {
        return formatFailure("missing image size specifier");
    }
    // Reached only after a size line was parsed, so the caller's variables keep their values on
    // failure.
    if (height) *height = first;
    if (width) *width = second;
    return 0;
}

int readRgbePixels(PStream* stream, ImgBuffer* sink, int firstColumn, int firstRow, int width, int height) {
    for (int y = firstRow; y < height; ++y) {
        // Only the first row starts at firstColumn: a start at (1, 3) goes on from the end of row
        // 3 to (0, 4).
        for (int x = y == firstRow ? firstColumn : 0; x < width; ++x) {
            uint8_t rgbe[4];
            if (!readExactly(stream, rgbe, 4)) return readFailure();
            sink->setPixel(x, y, decodePixel(rgbe));
        }
    }
    return 0;
}

int readRgbePixelsRle(PStream* stream, ImgBuffer* sink, int width, int height) {
    if (!Verrin::Rgbe::mayBeRunLength(width)) return readRgbePixels(stream, sink, 0, 0, width, height);
    // One row of four-byte pixels, reused for each scanline. Failures below set status and leave
    // the loop instead of returning, so that the buffer is freed at the end.
    auto* scanline = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 4));
    if (!scanline) {
        std::fprintf(stderr, "RGBE error: %s\n", "unable to allocate buffer space");
        return -1;
    }
    const auto read = [stream](uint8_t* out, int32_t n) { return readExactly(stream, out, n); };
    int status = 0;
    for (int y = 0; y < height && status == 0; ++y) {
        uint8_t head[4];
        if (!readExactly(stream, head, 4)) {
            status = readFailure();
            break;
        }
        if (!Verrin::Rgbe::isRunLengthHead(head)) {
            // A flat file: this was its first pixel of the row.
            sink->setPixel(0, y, decodePixel(head));
            // The head is already consumed, so the flat reader starts at column 1. It reads to the
            // end of the image, which is why the loop stops here even on success.
            status = readRgbePixels(stream, sink, 1, y, width, height);
            break;
        }
        switch (Verrin::Rgbe::decodeRunLengthScanline(read, head, width, scanline)) {
            case Verrin::Rgbe::ScanlineStatus::Decoded:
                break;
            case Verrin::Rgbe::ScanlineStatus::EndOfData:
                status = readFailure();
                break;
            case Verrin::Rgbe::ScanlineStatus::WrongWidth:
                status = formatFailure("wrong scanline width");
                break;
            case Verrin::Rgbe::ScanlineStatus::BadRun:
                status = formatFailure("bad scanline data");
                break;
        }
        // The breaks above leave only the switch. This one leaves the loop before a half-decoded
        // row reaches the sink.
        if (status != 0) break;
        for (int x = 0; x < width; ++x) sink->setPixel(x, y, decodePixel(scanline + 4 * x));
    }
    std::free(scanline);
    return status;
}

int streamPrintf(PStream* stream, const char* format, ...) {
    char buffer[1025];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it had to cut the text, so this check keeps a
    // cut text from being written.
    if (n < 0 || n >= 1024) return -1;
    if (n == 0) return 0;
    if (stream->WriteBuffer(buffer, n).isError()) return -1;
    return n;
}

int writeRgbeHeader(PStream* stream, int width, int height, const RgbeHeaderInfo* info) {
    CLocaleScope numbers;
    // The valid bits, not the values, decide what is written: a gamma without its bit gets no
    // line.
    const char* program = info && (info->valid & RgbeHeaderInfo::kProgramType) ? info->programType : "RGBE";
    if (streamPrintf(stream, "#?%s\n", program) < 0) return writeFailure();
    if (info && (info->valid & RgbeHeaderInfo::kGamma) && streamPrintf(stream, "GAMMA=%g\n", info->gamma) < 0)
        return writeFailure();
    if (info && (info->valid & RgbeHeaderInfo::kExposure) &&
        streamPrintf(stream, "EXPOSURE=%g\n", info->exposure) < 0)
        return writeFailure();
    if (streamPrintf(stream, "FORMAT=32-bit_rle_rgbe\n\n") < 0) return writeFailure();
    // The signs are fixed, so pixels must follow top row first and left to right; bottomUp and
    // rightToLeft are not consulted.
    if (streamPrintf(stream, "-Y %d +X %d\n", height, width) < 0) return writeFailure();
    return 0;
}

int writeRgbePixels(PStream* stream, const float* rgb, int count) {
    // 600 pixels go out as writes of 256, 256 and 88; a count of zero or less writes nothing.
    uint8_t batch[4 * 256];
    for (int start = 0; start < count; start += 256) {
        const int n = count - start < 256 ? count - start : 256;
        for (int i = 0; i < n; ++i) {
            // The cast comes before the multiplication by 3, so the float index is not computed in
            // int.
            const float* p = rgb + static_cast<size_t>(start + i) * 3;
            encodeRgbe(p[0], p[1], p[2], batch + 4 * i);
        }
        if (const ErrorCode written = stream->WriteBuffer(batch, 4 * n); written.isError()) {
            // The caller reads why from errno: the system's, kept by the stream's error (the
            // message to the standard error may change errno).
            const int err = systemReasonNumber(written);
            writeFailure();
            if (err) errno = err;
            return -1;
        }
    }
    return 0;
}

}  // namespace TsUtils
