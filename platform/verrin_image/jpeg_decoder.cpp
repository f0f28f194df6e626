// JPEG through libjpeg-turbo with a source manager over the stream. libjpeg reports errors
// through error_exit, which here longjmps back; as for PNG, the functions that arm it hold only
// plain data. A stream that ends before the image does is an error, not a grey remainder.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <exception>

#include "platform/verrin_image/detail/decoders.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Detail {

namespace {

constexpr const char* kJpegCodec = "JPEG";
constexpr size_t kChunk = 65536;
// A hostile progressive file can hold any number of scans, each a pass over the whole image.
constexpr int kScanLimit = 1000;

// Everything one decode shares between the C callbacks and the two functions that arm the jump. It
// lives on the heap, so its contents keep their values across a longjmp, unlike changed locals of
// the function jumped to.
struct JpegRead {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    jmp_buf jump;
    Io::SeekableBinaryInputStream* stream = nullptr;
    // Empty until something fails; the first text written is the one reported.
    char message[JMSG_LENGTH_MAX + 64] = {};
    JOCTET buffer[kChunk];
};

JpegRead& stateOf(j_common_ptr info) { return *reinterpret_cast<JpegRead*>(info->client_data); }

// libjpeg requires that error_exit does not return. A text already set by a callback is more exact
// than libjpeg's own and is kept. The jump lands in whichever of readHeader and readPixels is
// running.
void onError(j_common_ptr info) {
    JpegRead& r = stateOf(info);
    if (r.message[0] == '\0') info->err->format_message(info, r.message);
    longjmp(r.jump, 1);
}

void onMessage(j_common_ptr, int) {}

void initSource(j_decompress_ptr) {}

// Called when the buffer is used up. An exception must not pass through libjpeg's C frames, so it
// is turned into a message here; got then stays -1 and takes the same error path as the end of the
// stream. ERREXIT does not return, and comes after the catch block has released its objects.
boolean fillInput(j_decompress_ptr info) {
    JpegRead& r = stateOf(reinterpret_cast<j_common_ptr>(info));
    int64_t got = -1;
    try {
        got = r.stream->read(r.buffer, kChunk);
    } catch (const std::exception& e) {
        std::snprintf(r.message, sizeof r.message, "%s", exceptionToString(e).toUtf8('?').text());
    }
    if (got <= 0) {
        if (r.message[0] == '\0') std::snprintf(r.message, sizeof r.message, "file ends early");
        ERREXIT(info, JERR_INPUT_EOF);
    }
    info->src->next_input_byte = r.buffer;
    info->src->bytes_in_buffer = size_t(got);
    return TRUE;
}

// Skips by reading on, so data that ends inside the skipped part is an error as well. With 1000
// bytes buffered and 70000 to skip, 69000 remain after the first round, 3464 after a full refill
// of 65536, and the last refill is entered at offset 3464.
void skipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& source = *info->src;
    while (size_t(count) > source.bytes_in_buffer) {
        count -= long(source.bytes_in_buffer);
        fillInput(info);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr) {}

void onProgress(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    // Scan 1000 is still decoded; reaching scan 1001 ends the decode through onError.
    if (d->is_decompressor && d->input_scan_number > kScanLimit) {
        std::snprintf(stateOf(info).message, sizeof stateOf(info).message, "more than %d scans", kScanLimit);
        info->err->error_exit(info);
    }
}

bool readHeader(JpegRead& r, Image::Descriptor& descriptor, int64_t memoryLimit) {
    // Armed before the decompressor is created, since creation can fail too. The jump target is
    // valid just while this function runs, so readPixels has to arm its own.
    if (setjmp(r.jump)) return false;
    jpeg_create_decompress(&r.info);
    r.info.client_data = &r;
    // Creation clears the struct and sets up mem, so this limit, the source and the progress
    // monitor can be attached only afterwards.
    r.info.mem->max_memory_to_use = memoryLimit;
    r.info.src = &r.source;
    r.source.init_source = initSource;
    r.source.fill_input_buffer = fillInput;
    r.source.skip_input_data = skipInput;
    r.source.resync_to_restart = jpeg_resync_to_restart;
    r.source.term_source = termSource;
    r.progress.progress_monitor = onProgress;
    r.info.progress = &r.progress;
    jpeg_read_header(&r.info, TRUE);
    switch (r.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            r.info.out_color_space = JCS_GRAYSCALE;
            descriptor.pixelFormat = Image::PixelFormat::Mono8;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            std::snprintf(r.message, sizeof r.message, "CMYK images are not supported");
            return false;
        default:
            r.info.out_color_space = JCS_RGB;
            descriptor.pixelFormat = Image::PixelFormat::Rgb8;
            break;
    }
    descriptor.imageSize = Pixel{int32_t(r.info.image_width), int32_t(r.info.image_height)};
    descriptor.imageGamma = 2.2f;
    return true;
}

bool readPixels(JpegRead& r, std::byte* pixels, int64_t rowBytes) {
    if (setjmp(r.jump)) return false;
    jpeg_start_decompress(&r.info);
    // libjpeg writes whole rows without knowing the size of the buffer, so the row length must
    // match before the first one. An Rgb8 image 100 pixels wide needs 100 * 3 = 300 bytes on both
    // sides.
    if (int64_t(r.info.output_width) * r.info.output_components != rowBytes) {
        std::snprintf(r.message, sizeof r.message, "unexpected output layout");
        r.info.err->error_exit(reinterpret_cast<j_common_ptr>(&r.info));
    }
    while (r.info.output_scanline < r.info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + int64_t(r.info.output_scanline) * rowBytes);
        jpeg_read_scanlines(&r.info, &row, 1);
    }
    jpeg_finish_decompress(&r.info);
    return true;
}

}  // namespace

Expected<Image, String> decodeJpeg(Io::SeekableBinaryInputStream& stream) {
    JpegRead* r = nullptr;
    try {
        r = new JpegRead;
    } catch (const std::bad_alloc&) {
        return decodeError(kJpegCodec, "no memory for the decoder");
    }
    // Runs on every return below, after the returned error has been built from r->message.
    // Destroying also works if creation failed early, because info starts zeroed.
    struct Release {
        JpegRead* r;
        ~Release() {
            jpeg_destroy_decompress(&r->info);
            delete r;
        }
    } release{r};
    r->stream = &stream;
    // jpeg_std_error fills in all handlers, so the two replacements must follow it. err and
    // client_data are needed before creation, where an error would already reach onError.
    r->info.err = jpeg_std_error(&r->error);
    r->error.error_exit = onError;
    r->error.emit_message = onMessage;
    r->info.client_data = r;

    Image::Descriptor descriptor;
    if (!readHeader(*r, descriptor, imageByteLimit())) return decodeError(kJpegCodec, r->message);
    // Allocated between the two armed functions, so no longjmp can skip the image's destructor; a
    // failure in readPixels still frees the pixels on return.
    Expected<Image, String> made = allocateImage(descriptor);
    if (!made) return made;
    const int64_t rowBytes =
        int64_t(descriptor.imageSize.x) * Image::getPixelFormatBytesPerPixel(descriptor.pixelFormat);
    if (!readPixels(*r, made.value().pixels(), rowBytes)) return decodeError(kJpegCodec, r->message);
    return made;
}

}  // namespace Verrin::Detail
