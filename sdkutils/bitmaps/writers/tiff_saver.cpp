// TIFF saving on libtiff: 8 or 16-bit integer or 32-bit float samples, interleaved or one
// plane per channel, one row per strip.
#include <tiffio.h>

#include <cerrno>
#include <cstring>

#include "sdkutils/base/allocator.h"
#include "sdkutils/bitmaps/readers/tiff_support.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/image_output_file.h"
#include "sdkutils/bitmaps/writers/saver_support.h"

namespace TsUtils {

// The base destructor releases the line buffers but does not know of conversion.
TIFFWriter::~TIFFWriter() { vfree(conversion); }

// Adds one scratch line of output samples to the base's float line buffers. The two differ in
// size: 100 RGB pixels at 16 bits take 100 * 2 * 3 = 600 bytes here, against 1200 for the
// delivered floats.
ErrorCode TIFFWriter::allocateBuffers(int32_t width, int32_t count) {
    ErrorCode result = ImageWriteCb::allocateBuffers(width, count);
    if (result.isError()) return result;
    // A repeated call adds line buffers in the base, but the scratch line is replaced, so the old
    // one goes first.
    vfree(conversion);
    const int64_t bytes = int64_t(width) * (bitsPerSample / 8) * channels;
    conversion = static_cast<uint8_t*>(vmalloc(static_cast<size_t>(bytes > 0 ? bytes : 1)));
    if (!conversion)
        return makeError("TIFFWriter::allocateBuffers", kImgNoMemory, "Failed to allocate %d bytes",
                         int(bytes));
    return result;
}

// Converts the delivered floats into the scratch line, then hands that to libtiff. All lines share
// this one scratch line and the TIFF handle, so calls must not overlap.
void TIFFWriter::bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) {
    const auto* samples = static_cast<const float*>(buffer);
    const int32_t n = x1 - x0;
    auto put = [&](int32_t index, float v) {
        // index counts samples, not bytes. Floats are stored as delivered, without the clamping to
        // 0..1 that integer samples get.
        if (bitsPerSample == 32)
            std::memcpy(conversion + size_t(index) * 4, &v, 4);
        else if (bitsPerSample == 16)
            reinterpret_cast<uint16_t*>(conversion)[index] = static_cast<uint16_t>(tiffIntegerSample(v, 16));
        else
            conversion[index] = static_cast<uint8_t>(tiffIntegerSample(v, 8));
    };
    // A write the system refused (a full disk) says why.
    auto reportLineFailure = [&](int32_t line, int result) {
        // This relies on errno being zeroed before each TIFFWriteScanline; if it is still 0, the
        // failure had no system reason and just libtiff's result is reported.
        if (const int err = errno)
            reportWithReason(err, "TIFFWriter::bufferReady",
                             "TIFF writing line (%d) failed with code (%d): %s", line, result,
                             std::strerror(err));
        else
            report("TIFFWriter::bufferReady", "TIFF writing line (%d) failed with code (%d).", line, result);
    };
    if (interleaved) {
        for (int32_t i = 0; i < n * channels; ++i) put(i, samples[i]);
        errno = 0;
        const int result = TIFFWriteScanline(file, conversion, uint32_t(y), 0);
        if (result < 0) reportLineFailure(y, result);
        return;
    }
    // Each plane is gathered from the interleaved floats: with 4 channels, c = 1 takes samples 1,
    // 5, 9 and so on. The plane number goes to libtiff as the last argument.
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < n; ++i) put(i, samples[size_t(i) * channels + c]);
        errno = 0;
        const int result = TIFFWriteScanline(file, conversion, uint32_t(y), uint16_t(c));
        if (result < 0) reportLineFailure(y, result);
    }
}

// Writes into a temporary file and commits it only after delivery and flush have both succeeded. A
// negative alpha gives three channels, otherwise four.
ErrorCode SaveTIFFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags) {
    static const char* const kLocation = "SaveTIFFile_pb";
    if (!source) return makeError(kLocation, kImgInternalError, "%s", imgErrorCodeText(kImgInternalError));
    const SaveRequest r = makeSaveRequest(source, flags);
    int32_t bits = r.options->tiffBitsPerChannel;
    if (bits != 8 && bits != 16 && bits != 32) bits = 8;
    const int32_t channels = alpha >= 0 ? 4 : 3;
    ErrorCode result;
    ImageOutputFile out;
    if (!out.create(result, kLocation, fileName)) return result;
    initTiffLibrary();
    TIFF* tif = openTiffFile(out.temporaryName(), "w");
    if (!tif) {
        // errno is copied at once, before another call can change it.
        const int err = errno;
        // The temporary file exists: a full disk shows here as the header's failed write.
        if (err == ENOSPC || err == EFBIG || err == EDQUOT || err == EIO) return writeError(kLocation, err);
        makeOpenFileError(result, kLocation, err, fileName);
        return result;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(r.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(r.height));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 r.options->tiffInterleaved ? PLANARCONFIG_CONTIG : PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // With one row per strip, a scanline fills a whole strip, so bufferReady can write the planes
    // of a line in turn without coming back to a half-filled strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    if (channels == 4) {
        // RGB accounts for three samples, so the fourth must be declared. Unassociated means that
        // the colours are not multiplied by alpha.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The source is asked for floats whatever the file's depth, hence channels * 4 bytes per
    // pixel: 16 with alpha, 12 without.
    TIFFWriter writer(channel, alpha, r.region, alpha >= 0 ? kPixelRGBAFloat : kPixelRGBFloat, 0,
                      r.colorCorrectionMode, channels * 4, flags);
    // These are set before delivery because allocateBuffers sizes the scratch line from channels
    // and bitsPerSample.
    writer.file = tif;
    writer.interleaved = r.options->tiffInterleaved;
    writer.channels = channels;
    writer.bitsPerSample = bits;
    result = deliverChannel(source, &writer);
    // The last strip and the directory are written here: a write the system refuses (a disk
    // that fills up at the end) says why, as one of the lines does.
    errno = 0;
    const bool flushed = TIFFFlush(tif) == 1;
    // Saved before TIFFClose, which may change errno. The handle is closed ahead of the returns
    // below, and a delivery error takes precedence over a failed flush.
    const int flushError = errno;
    TIFFClose(tif);
    if (result.isError()) return result;
    if (!flushed) return flushError ? writeError(kLocation, flushError) : writeError(kLocation);
    return out.commit(kLocation);
}

}  // namespace TsUtils
