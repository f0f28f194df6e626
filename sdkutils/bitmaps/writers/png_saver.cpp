// PNG writing on libpng.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "sdkutils/base/system_reason.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/image_output_file.h"
#include "sdkutils/bitmaps/writers/saver_support.h"

namespace TsUtils {

namespace {

// Lives in the caller's frame, so that nothing the error jump skips needs destroying.
struct PngWrite {
    PngWrite(const char* l, FILE* f) : location(l), file(f) {}
    const char* location;
    // Borrowed from the ImageOutputFile, which must outlive this struct; nothing here closes it.
    FILE* file;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Filled by the error handler before it jumps. The functions that call libpng return nothing,
    // so their callers look here for the outcome.
    ErrorCode error;
};

// libpng requires that an error handler does not return, so this one stores the error and jumps to
// the setjmp armed last.
void onWriteError(png_structp png, png_const_charp message) {
    // libpng calls this straight after the write that failed: errno still tells why.
    const int err = errno;
    // The pointer given to png_create_write_struct, so the PngWrite must stay at the same address
    // while the png exists.
    auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
    // A failed write of the file is a write error (with the system's reason); anything else
    // is libpng's own.
    const bool writeFailed = std::ferror(w->file) != 0;
    const int32_t code = writeFailed ? kImgWriteError : kImgInternalError;
    const char* text = message ? message : imgErrorCodeText(code);
    // On a full disk the stream's error flag is set and errno is ENOSPC: the result is
    // kImgWriteError with the system's text appended and the errno as its cause. With errno 0
    // there is no reason to add, and only libpng's message is used.
    if (writeFailed && err != 0) {
        ErrorCode reason = makeSystemReason(err);
        w->error = wrapError(reason, w->location, code, "%s: %s", text, std::strerror(err));
    } else
        makeErrorf(w->error, w->location, code, "%s", text);
    // The reason object's block has ended by now, so the jump passes over no pending destructor in
    // this function.
    png_longjmp(png, 1);
}

// Installed so that warnings are dropped; libpng's default handler would print them to stderr.
void onWriteWarning(png_structp, png_const_charp) {}

// Can fail with png made and info not, so callers run destroyWriter after a false result too.
bool createWriter(PngWrite& w) {
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, onWriteError, onWriteWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        makeImageIOError(w.error, kImgInternalError);
        return false;
    }
    return true;
}

void destroyWriter(PngWrite& w) {
    // Copes with a half-made pair. The pointers are cleared afterwards, so a second call does
    // nothing.
    if (w.png) png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr);
    w.png = nullptr;
    w.info = nullptr;
}

void writeImage(PngWrite& w, uint32_t width, uint32_t height, int depth, bool blueFirst, png_bytepp rows) {
    // Reached a second time when the handler jumps, with w.error already set. Each function arms
    // its own setjmp, because a jump target is valid only while the function that set it is still
    // running.
    if (setjmp(png_jmpbuf(w.png))) return;
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, width, height, depth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Has to be set before the rows are written, as libpng swaps red and blue while it writes
    // them.
    if (blueFirst) png_set_bgr(w.png);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, nullptr);
}

// Header of a saver's file; the rows follow through the writer callback.
void writeHeader(PngWrite& w, uint32_t width, uint32_t height, int depth, bool alpha, int level) {
    if (setjmp(png_jmpbuf(w.png))) return;
    png_init_io(w.png, w.file);
    png_set_compression_level(w.png, level);
    png_set_IHDR(w.png, w.info, width, height, depth, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The rows from the callback have blue first; libpng stores them in the RGB order the format
    // demands.
    png_set_bgr(w.png);
    png_write_info(w.png, w.info);
}

void writeEnd(PngWrite& w) {
    if (setjmp(png_jmpbuf(w.png))) return;
    png_write_end(w.png, nullptr);
}

}  // namespace

void PNGWriter::bufferReady(int32_t, int32_t, int32_t, void* buffer, void*, int32_t, int32_t) {
    // After one failed row the png must not be written again, so the rows still to come are
    // ignored.
    if (failed) return;
    auto* line = static_cast<uint8_t*>(buffer);
    // PNG stores 16-bit samples with the high byte first, hence the extra pass over the line at
    // that depth.
    if (bitsPerChannel == 16) swapPngLine16(line, lineBytes);
    // libpng's error handler jumps back here, past no C++ frame.
    if (setjmp(png_jmpbuf(png))) {
        // The callback has no result, so the flag is all it can leave; the message is in the
        // PngWrite that SavePNGFile_pb holds.
        failed = true;
        return;
    }
    png_write_row(png, line);
}

// Writes the header, lets the source push its rows through PNGWriter, then writes the end. The
// three parts share one PngWrite, and the file is committed only if all of them succeed.
ErrorCode SavePNGFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags) {
    static const char* const kLocation = "SavePNGFile_pb";
    if (!source) return makeError(kLocation, kImgInternalError, "%s", imgErrorCodeText(kImgInternalError));
    const SaveRequest r = makeSaveRequest(source, flags);
    // 8 or 16 bits; any other setting is written as 8.
    const int depth = r.options->pngBitsPerChannel == 16 ? 16 : 8;
    int level = r.options->pngCompressionLevel;
    // 0 to 9 pass unchanged, 0 meaning no compression; anything else, such as -1 or 12, becomes 5.
    if (level < 0 || level > 9) level = 5;
    // A negative index means no alpha channel; index 0 is a valid one.
    const bool withAlpha = alpha >= 0;
    ErrorCode result;
    ImageOutputFile out;
    if (!out.create(result, kLocation, fileName)) return result;
    FILE* file = out.file();
    if (!file) return writeError(kLocation);
    PngWrite w(kLocation, file);
    if (createWriter(w)) {
        writeHeader(w, uint32_t(r.width), uint32_t(r.height), depth, withAlpha, level);
        if (w.error.isOk()) {
            // Relies on each 16-bit format being numbered one above its 8-bit one. The pixel size
            // given to the writer follows the same choice: 16 bits with alpha is 2 * 4 = 8 bytes,
            // 8 bits without is 3.
            const int32_t format = (withAlpha ? kPixelRGBA8 : kPixelRGB8) + (depth != 8 ? 1 : 0);
            PNGWriter writer(channel, alpha, r.region, format, 1, r.colorCorrectionMode,
                             depth / 8 * (withAlpha ? 4 : 3), flags);
            writer.png = w.png;
            writer.bitsPerChannel = depth;
            result = deliverChannel(source, &writer);
            // The source's own error takes precedence, and libpng's is looked at only if the
            // delivery went well. The end is written only after both are clear, as a png that has
            // failed must not be used further.
            if (result.isOk() && writer.failed) result = std::move(w.error);
            if (result.isOk()) writeEnd(w);
            if (result.isOk() && w.error.isError()) result = std::move(w.error);
        } else {
            result = std::move(w.error);
        }
    } else {
        result = std::move(w.error);
    }
    // Runs on every path from createWriter on, including the failed ones, and before the commit.
    destroyWriter(w);
    if (result.isError()) return result;
    return out.commit(kLocation);
}

// Saves a finished 4-byte-per-pixel image in one call, without the callback.
ErrorCode SavePNGFile(const char* fileName, const IMGINFO* info, const uint8_t* pixels) {
    static const char* const kLocation = "SavePNGFile";
    ErrorCode result;
    if (!info || !pixels || info->width <= 0 || info->height <= 0) {
        makeErrorf(result, kLocation, kImgInternalError, "%s", imgErrorCodeText(kImgInternalError));
        return result;
    }
    // The pixels are 4 bytes each, so only 8-bit samples describe them.
    const uint32_t depth = info->channels > 0 ? uint32_t(info->bitsPerPixel) / uint32_t(info->channels) : 0;
    // 32 bits in 4 channels give 8 and pass; 64 bits in 4 channels give 16 and are refused. A
    // channel count of 0 or less counts as depth 0 and is refused too, which also avoids the
    // division.
    if (depth != 8) {
        makeErrorf(result, kLocation, kImgUnsupported, "%s", imgErrorCodeText(kImgUnsupported));
        return result;
    }
    ImageOutputFile out;
    if (!out.create(result, kLocation, fileName)) return result;
    FILE* file = out.file();
    if (!file) {
        makeErrorf(result, kLocation, kImgWriteError, "%s", imgErrorCodeText(kImgWriteError));
        return result;
    }
    // Pointers into the caller's pixels, with no copy and no padding between rows: at width 100,
    // row 2 starts at byte 800. The vector lives in this frame and not in writeImage's, so the
    // error jump does not skip its destructor.
    std::vector<png_bytep> rows(static_cast<size_t>(info->height));
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = const_cast<png_bytep>(pixels + r * static_cast<size_t>(info->width) * 4);
    PngWrite w(kLocation, file);
    if (createWriter(w))
        writeImage(w, uint32_t(info->width), uint32_t(info->height), 8, info->reserved == 1, rows.data());
    destroyWriter(w);
    // Covers both a writer that could not be created and a failed write, since each leaves its
    // error here.
    if (w.error.isError()) return std::move(w.error);
    return out.commit(kLocation);
}

}  // namespace TsUtils
