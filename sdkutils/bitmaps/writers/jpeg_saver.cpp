// JPEG saving on libjpeg-turbo.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
// jpeglib.h needs stdio's types first.
#include <jpeglib.h>
// clang-format on

#include "sdkutils/base/system_reason.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/image_output_file.h"
#include "sdkutils/bitmaps/writers/saver_support.h"

namespace TsUtils {

namespace {

struct JpegWriteError {
    // Must stay the first member: libjpeg hands back only a pointer to mgr, which the error exit
    // casts to the whole struct.
    jpeg_error_mgr mgr;
    // A pointer, so that a callback can put its own frame's jump here for a while and then restore
    // the old one.
    jmp_buf* jump;
};

// libjpeg's own error exit ends the process; this one returns to the frame that set the jump.
void onJpegWriteError(j_common_ptr cinfo) {
    longjmp(*reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1);
}
// Replaces libjpeg's default, which prints messages to stderr.
void onJpegWriteMessage(j_common_ptr) {}

struct JpegSave {
    jpeg_compress_struct cinfo;
    JpegWriteError error;
    jmp_buf jump;
    // Set once the compressor exists. It lives in the caller's struct, so it survives a jump and
    // tells the caller whether there is anything to destroy.
    bool created = false;
};

// On return the jump set here is dead, because its frame is gone. The caller must set a new one
// before its next libjpeg call that can fail, and destroy the compressor if created is set, even
// after false.
bool startCompression(JpegSave& s, FILE* file, int32_t width, int32_t height, int quality, int components = 3,
                      J_COLOR_SPACE space = JCS_RGB) {
    s.error.jump = &s.jump;
    // Fills in all handlers, so the two replacements below have to come after it.
    s.cinfo.err = jpeg_std_error(&s.error.mgr);
    s.error.mgr.error_exit = onJpegWriteError;
    s.error.mgr.output_message = onJpegWriteMessage;
    if (setjmp(s.jump)) return false;
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    jpeg_stdio_dest(&s.cinfo, file);
    s.cinfo.image_width = JDIMENSION(width);
    s.cinfo.image_height = JDIMENSION(height);
    s.cinfo.input_components = components;
    s.cinfo.in_color_space = space;
    // Picks its defaults from in_color_space, which must therefore be set already; it also sets a
    // default quality, so the requested one follows.
    jpeg_set_defaults(&s.cinfo);
    jpeg_set_quality(&s.cinfo, quality, TRUE);
    jpeg_start_compress(&s.cinfo, TRUE);
    return true;
}

// Sets its own jump, since ending the compression still writes buffered data and can fail. libjpeg
// also raises an error here if fewer than image_height rows were written.
bool finishCompression(JpegSave& s) {
    if (setjmp(s.jump)) return false;
    jpeg_finish_compress(&s.cinfo);
    return true;
}

}  // namespace

// Rows are packed without padding, four bytes a pixel with the fourth ignored: at width 640, row 2
// starts at pixel 1280.
bool writeJpegPixels(FILE* file, int32_t width, int32_t height, const uint32_t* pixels, bool bgrx,
                     int quality) {
    JpegSave s;
    if (!startCompression(s, file, width, height, quality, 4, bgrx ? JCS_EXT_BGRX : JCS_EXT_RGBX)) {
        if (s.created) jpeg_destroy_compress(&s.cinfo);
        return false;
    }
    if (setjmp(s.jump)) {
        jpeg_destroy_compress(&s.cinfo);
        return false;
    }
    for (int32_t y = 0; y < height; ++y) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels + size_t(y) * size_t(width)));
        jpeg_write_scanlines(&s.cinfo, &row, 1);
    }
    const bool ok = finishCompression(s);
    jpeg_destroy_compress(&s.cinfo);
    return ok;
}

ErrorCode SaveJPEGPixelsFile(const char* location, const char* fileName, int32_t width, int32_t height,
                             const uint32_t* pixels, bool bgrx, int quality) {
    if (!pixels || width <= 0 || height <= 0)
        return makeError(location, kImgInternalError, "%s", imgErrorCodeText(kImgInternalError));
    ErrorCode result;
    ImageOutputFile out;
    if (!out.create(result, location, fileName)) return result;
    FILE* file = out.file();
    // Cleared first, so that a nonzero value after a failure comes from this write and not from an
    // earlier call.
    errno = 0;
    if (!file || !writeJpegPixels(file, width, height, pixels, bgrx, quality)) {
        // A write the system refused (a full disk) is no failure to compress.
        if (const int err = errno; file && err) {
            ErrorCode reason = makeSystemReason(err);
            return wrapError(reason, location, kImgWriteError, "Failed to write %s: %s", fileName,
                             std::strerror(err));
        }
        return makeError(location, kImgWriteError, "Failed to compress %s", fileName);
    }
    return out.commit(location);
}

// Called during deliverChannel, when the jump from startCompression is no longer valid, so each
// call lends the error handler a jump in its own frame and puts the previous pointer back on both
// ways out. After one failure later buffers are ignored.
void JPGWriter::bufferReady(int32_t, int32_t, int32_t, void* buffer, void*, int32_t, int32_t) {
    if (failed) return;
    auto* error = reinterpret_cast<JpegWriteError*>(compressor->err);
    jmp_buf jump;
    jmp_buf* outer = error->jump;
    error->jump = &jump;
    errno = 0;
    if (setjmp(jump)) {
        error->jump = outer;
        failed = true;
        reportWriteFailure("JPGWriter::bufferReady", "JPEG", "Error writing scanline");
        return;
    }
    JSAMPROW row = static_cast<JSAMPROW>(buffer);
    jpeg_write_scanlines(compressor, &row, 1);
    error->jump = outer;
}

ErrorCode SaveJPGFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags) {
    static const char* const kLocation = "SaveJPGFile_pb";
    if (!source) return makeError(kLocation, kImgInternalError, "%s", imgErrorCodeText(kImgInternalError));
    const SaveRequest r = makeSaveRequest(source, flags);
    ErrorCode result;
    ImageOutputFile out;
    if (!out.create(result, kLocation, fileName)) return result;
    FILE* file = out.file();
    if (!file) return writeError(kLocation);
    JpegSave s;
    if (!startCompression(s, file, r.width, r.height, r.options->jpegQuality)) {
        result = writeError(kLocation);
    } else {
        // The caller's alpha index goes with the request, but JPEG files carry three components.
        JPGWriter writer(channel, alpha, r.region, kPixelRGB8, 0, r.colorCorrectionMode, 3, flags);
        writer.compressor = &s.cinfo;
        result = deliverChannel(source, &writer);
        errno = 0;
        // A failed row skips finishing, as the compressor has already stopped in an error.
        if (result.isOk() && (writer.failed || !finishCompression(s))) {
            // The last rows reach the file as the compression ends: a write the system refuses
            // there says why.
            const int err = errno;
            result = err ? writeError(kLocation, err) : writeError(kLocation);
        }
    }
    // Releases the compressor on success and failure alike, before the file is committed; an error
    // returns without committing.
    if (s.created) jpeg_destroy_compress(&s.cinfo);
    if (result.isError()) return result;
    return out.commit(kLocation);
}

}  // namespace TsUtils
