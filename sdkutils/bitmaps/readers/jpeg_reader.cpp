// JPEG reading on libjpeg-turbo: whole images as packed pixels, or the description only.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// clang-format off
// jpeglib.h needs stdio's types first, and jerror.h needs jpeglib.h.
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/reader_support.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void onJpegError(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void onJpegMessage(j_common_ptr) {}
// libjpeg only warns when the data end before the image does, and fills the rest with
// grey; that image is not the file's, so the warning ends the reading as an error would.
void onJpegNotice(j_common_ptr cinfo, int level) {
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) onJpegError(cinfo);
}

// The memory source: the whole byte range is the one buffer. Asking for more data is an
// error, and a skip past the end stops at the end so that the next read raises it.
void memInit(j_decompress_ptr) {}
boolean memFill(j_decompress_ptr cinfo) {
    ERREXIT(cinfo, JERR_INPUT_EOF);
    return FALSE;
}
void memSkip(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    if (static_cast<size_t>(count) > src->bytes_in_buffer) count = static_cast<long>(src->bytes_in_buffer);
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}
void memTerm(j_decompress_ptr) {}

// Lives in the caller's frame, so that nothing the error jump skips needs destroying.
struct JpegRead {
    JpegRead(ErrorCode* r, const char* l) : result(r), location(l) {}
    ErrorCode* result;
    const char* location;
    FILE* file = nullptr;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_source_mgr memSource;
    JSAMPLE* row = nullptr;
    bool created = false;
    int64_t available = -1;  // bytes of the file or data; -1 when not known
};

// Huffman-coded data spend at least one bit on every block of every component, so the
// blocks the frame claims bound the bytes it needs. Arithmetic coding has no such bound.
bool dataCanHold(const JpegRead& r) {
    if (r.available < 0 || r.cinfo.arith_code) return true;
    uint64_t blocks = 0;
    for (int c = 0; c < r.cinfo.num_components; ++c)
        blocks += uint64_t(r.cinfo.comp_info[c].width_in_blocks) * r.cinfo.comp_info[c].height_in_blocks;
    return blocks <= 8 * uint64_t(r.available);
}

void decodeJpeg(JpegRead& r, ImgBuffer* sink, IMGINFO* out, bool headerOnly) {
    r.cinfo.err = jpeg_std_error(&r.error.mgr);
    r.error.mgr.error_exit = onJpegError;
    r.error.mgr.output_message = onJpegMessage;
    r.error.mgr.emit_message = onJpegNotice;
    if (setjmp(r.error.jump)) {
        makeImageIOError(*r.result, kImgFormatError);
        return;
    }
    jpeg_create_decompress(&r.cinfo);
    r.created = true;
    if (r.file) {
        jpeg_stdio_src(&r.cinfo, r.file);
    } else {
        r.memSource.next_input_byte = r.bytes;
        r.memSource.bytes_in_buffer = r.size;
        r.memSource.init_source = memInit;
        r.memSource.fill_input_buffer = memFill;
        r.memSource.skip_input_data = memSkip;
        r.memSource.resync_to_restart = jpeg_resync_to_restart;
        r.memSource.term_source = memTerm;
        r.cinfo.src = &r.memSource;
    }
    jpeg_read_header(&r.cinfo, TRUE);
    if (headerOnly) {
        if (out) {
            out->width = static_cast<int32_t>(r.cinfo.image_width);
            out->height = static_cast<int32_t>(r.cinfo.image_height);
            out->bitsPerPixel = 8 * r.cinfo.num_components;
            out->channels = r.cinfo.num_components;
            out->bytesPerPixel = r.cinfo.num_components;
        }
        return;
    }
    // The sink is sized before decompression starts, so that a size it cannot hold is
    // refused before libjpeg sets up its own buffers for it.
    jpeg_calc_output_dimensions(&r.cinfo);
    const int components = r.cinfo.out_color_components;
    if (components != 1 && components != 3 && components != 4) {
        makeErrorf(*r.result, r.location, kImgFormatError, nullptr);
        return;
    }
    if (!dataCanHold(r)) {
        makeErrorf(*r.result, r.location, kImgFormatError, "%u x %u pixels cannot come from %lld bytes",
                   r.cinfo.image_width, r.cinfo.image_height, static_cast<long long>(r.available));
        return;
    }
    const uint32_t width = r.cinfo.output_width;
    const uint32_t height = r.cinfo.output_height;
    sink->setSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!sink->allocate()) {
        makeErrorf(*r.result, r.location, kImgNoMemory, nullptr);
        return;
    }
    jpeg_start_decompress(&r.cinfo);
    r.row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * components + 1));
    if (!r.row) {
        makeErrorf(*r.result, r.location, kImgNoMemory, nullptr);
        return;
    }
    // Four components are inks (libjpeg turns YCCK into CMYK), not colour and alpha: each
    // colour is what is left of white after its ink and the black. The inks are stored
    // inverted, 255 for none, as Adobe writes them; files without Adobe's marker are read
    // the same way, as other readers do.
    const auto remaining = [](uint32_t ink, uint32_t black) { return (ink * black + 127) / 255; };
    while (r.cinfo.output_scanline < height) {
        const int32_t y = static_cast<int32_t>(r.cinfo.output_scanline);
        JSAMPROW rows[1] = {r.row};
        if (jpeg_read_scanlines(&r.cinfo, rows, 1) != 1) ERREXIT(&r.cinfo, JERR_INPUT_EOF);
        for (uint32_t x = 0; x < width; ++x) {
            const JSAMPLE* p = r.row + static_cast<size_t>(x) * components;
            uint32_t c;
            if (components == 1)
                c = 0xff000000u + p[0] * 0x010101u;
            else if (components == 3)
                c = 0xff000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            else
                c = 0xff000000u | remaining(p[0], p[3]) << 16 | remaining(p[1], p[3]) << 8 |
                    remaining(p[2], p[3]);
            sink->setPixelPacked(static_cast<int32_t>(x), y, c);
        }
    }
    jpeg_finish_decompress(&r.cinfo);
    if (out) {
        const int delivered = components == 4 ? 3 : components;
        out->width = static_cast<int32_t>(width);
        out->height = static_cast<int32_t>(height);
        out->bitsPerPixel = 8 * delivered;
        out->channels = delivered;
        out->bytesPerPixel = delivered;
    }
}

ErrorCode& runJpeg(JpegRead& r, ImgBuffer* sink, IMGINFO* info, bool headerOnly) {
    r.result->clear();
    decodeJpeg(r, sink, info, headerOnly);
    if (r.created) jpeg_destroy_decompress(&r.cinfo);
    std::free(r.row);
    return *r.result;
}

void decodeJpegSource(ErrorCode& result, const char* location, const ImageSource& source, ImgBuffer* sink,
                      IMGINFO* info, bool headerOnly) {
    JpegRead r{&result, location};
    if (source.file) {
        r.file = source.file;
        r.available = bytesLeftInFile(r.file);
    } else {
        r.bytes = source.bytes;
        r.size = static_cast<size_t>(source.count);
        r.available = source.count;
    }
    runJpeg(r, sink, info, headerOnly);
}

}  // namespace

ErrorCode& LoadJPGFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return decodeImageFile(result, "LoadJPGFile", fileName, sink, info, false, decodeJpegSource);
}

ErrorCode& LoadJPGHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    return decodeImageFile(result, "LoadJPGHeader", fileName, nullptr, info, true, decodeJpegSource);
}

ErrorCode& LoadJPGArray(ErrorCode& result, const uint8_t* bytes, int64_t count, ImgBuffer* sink,
                        IMGINFO* info) {
    return decodeImageBytes(result, "LoadJPGArray", "JPEG", bytes, count, sink, info, false,
                            decodeJpegSource);
}

ErrorCode& LoadJPGArrayHeader(ErrorCode& result, const uint8_t* bytes, int64_t count, IMGINFO* info) {
    return decodeImageBytes(result, "LoadJPGArrayHeader", "JPEG", bytes, count, nullptr, info, true,
                            decodeJpegSource);
}

}  // namespace TsUtils
