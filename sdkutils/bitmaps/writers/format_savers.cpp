// The savers of BMP, TGA, Softimage PIC, SGI and Radiance files, and the dispatch by format.
#include "sdkutils/bitmaps/writers/format_savers.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "sdkutils/base/buffered_stream.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/system_reason.h"
#include "sdkutils/bitmaps/rgbe.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/bitmaps/writers/image_output_file.h"
#include "sdkutils/bitmaps/writers/saver_support.h"

namespace TsUtils {

// Gathers what the savers need from the source and the flags. The source is used unchecked, so
// callers rule out null first. The options are borrowed, so a request must not outlive the save it
// was made for.
SaveRequest makeSaveRequest(PixelBufferInterface* source, int32_t flags) {
    // Static, because the request keeps a pointer to it after this function has returned.
    static const ImageWriterOptionsInterface kDefaults;
    SaveRequest r;
    r.width = source->getWidth();
    r.height = source->getHeight();
    const int32_t region[8] = {0, 0, r.width, r.height, r.width, r.height, 0, 0};
    std::memcpy(r.region, region, sizeof region);
    r.colorCorrectionMode = (flags & kSaveColorCorrections) ? 4 : 3;
    r.options = getWriterOptions(source);
    // The writer always hangs its options on the source; a direct call may not.
    if (!r.options) r.options = &kDefaults;
    return r;
}

// The source pushes its pixels into the callback, which does the writing; failures come back
// through the error argument. The savers keep the callback on their stack, so it lives just as
// long as this call.
ErrorCode deliverChannel(PixelBufferInterface* source, GetChannelPixelsCb* callback) {
    ErrorCode error;
    source->getChannelPixels(error, callback);
    return error;
}

// For failures where no system error number is at hand.
ErrorCode writeError(const char* location) {
    return makeError(location, kImgWriteError, "%s", imgErrorCodeText(kImgWriteError));
}

// Takes the error number as an argument because errno may change before the message is built. The
// system's reason stays wrapped inside the write error.
ErrorCode writeError(const char* location, int err) {
    ErrorCode reason = makeSystemReason(err);
    return wrapError(reason, location, kImgWriteError, "%s: %s", imgErrorCodeText(kImgWriteError),
                     std::strerror(err));
}

namespace {

// Header bytes gathered and written at once.
struct HeaderBytes {
    // Multi-byte values are split by shifts, so the result doesn't depend on the machine's byte
    // order: le16(0x1234) stores 34 12 and be16 stores 12 34. Higher bits that don't fit are
    // dropped silently, which is why sizes are checked beforehand.
    std::vector<uint8_t> bytes;
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void le16(uint32_t v) { u8(v), u8(v >> 8); }
    void le32(uint32_t v) { le16(v), le16(v >> 16); }
    void be16(uint32_t v) { u8(v >> 8), u8(v); }
    void be32(uint32_t v) { be16(v >> 16), be16(v); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    bool writeTo(FILE* f) const { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); }
};

// True means stop and return result. It has to run before makeSaveRequest, which reads the size
// from the source.
bool noSource(ErrorCode& result, const char* location, PixelBufferInterface* source) {
    if (source) return false;
    result = makeError(location, kImgInternalError, "%s", imgErrorCodeText(kImgInternalError));
    return true;
}

// The formats whose headers hold 16-bit sizes.
bool sizeFits16(ErrorCode& result, const char* location, const SaveRequest& r) {
    // Without this check 65536 would be stored as 0 and the file would declare a wrong size.
    if (r.width >= 0 && r.width <= 65535 && r.height >= 0 && r.height <= 65535) return true;
    result = makeError(location, kImgUnsupported, "%s", imgErrorCodeText(kImgUnsupported));
    return false;
}

// The 24 replaces kDeliverInOrder instead of adding to it, while the row order is set
// independently. bottomFirst must agree with the origin that the saver's header declares.
int32_t deliveryFlags(int32_t flags, bool bottomFirst) {
    return ((flags & kSaveDeliveryFlags24) ? 24 : kDeliverInOrder) | (bottomFirst ? kDeliverLastFirst : 0);
}

// The frame of the savers that write their header and then the rows into one stdio file:
// the source checked, the request made (sizes that need more than 16 bits refused where the
// header holds 16), the output file created, the header written, the rows delivered and the
// file committed.
template <class Header, class Rows>
ErrorCode saveFile(const char* location, const char* fileName, PixelBufferInterface* source, int32_t flags,
                   bool sixteenBitSizes, Header header, Rows rows) {
    ErrorCode result;
    if (noSource(result, location, source)) return result;
    const SaveRequest r = makeSaveRequest(source, flags);
    // Sizes are refused before the output is created, so an unsupported image doesn't touch the
    // disk.
    if (sixteenBitSizes && !sizeFits16(result, location, r)) return result;
    ImageOutputFile out;
    if (!out.create(result, location, fileName)) return result;
    FILE* f = out.file();
    HeaderBytes h;
    header(h, r);
    // The header goes out in one piece ahead of the rows, which the callback appends at the
    // current file position.
    if (!f || !h.writeTo(f)) return writeError(location);
    result = rows(f, r);
    // Every return before this point or here leaves the output uncommitted; only a complete set of
    // rows reaches commit.
    if (result.isError()) return result;
    return out.commit(location);
}

// BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16, width 4
// needs 12 and stays at 12.
int32_t bmpRowSize(int32_t width) { return ((3 * width + 3) / 4) * 4; }

}  // namespace

ErrorCode SaveImageFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                           int32_t formatIndex, int32_t flags, float pixelAspect,
                           CryptomatteLayerList* layers, const char* elementName) {
    char name[20];
    // Reduces the index or the extension to the format's name, so "a.jpeg" arrives here as "jpg"
    // and the table needs no aliases. An unknown format ends here with the lookup's error.
    ErrorCode result = getWriterFormatName(formatIndex, fileName, name, sizeof name);
    if (result.isError()) return result;
    // The savers that share one signature. A name here must equal the first extension of the
    // format's row, or the format falls through to the unsupported error.
    struct Saver {
        const char* name;
        ErrorCode (*save)(const char*, PixelBufferInterface*, int32_t, int32_t, int32_t);
    } static const kSavers[] = {{"png", SavePNGFile_pb}, {"bmp", SaveBMPFile_pb}, {"tga", SaveTGAFile_pb},
                                {"hdr", SaveHDRFile_pb}, {"pic", SavePICFile_pb}, {"sgi", SaveSGIFile_pb},
                                {"jpg", SaveJPGFile_pb}, {"tif", SaveTIFFile_pb}};
    for (const Saver& s : kSavers)
        if (std::strcmp(name, s.name) == 0) return s.save(fileName, source, channel, alpha, flags);
    // Stands apart because EXR alone takes the pixel aspect, the layers and the element name; the
    // other formats ignore them.
    if (std::strcmp(name, "exr") == 0)
        return SaveEXRFile_pb(fileName, source, channel, alpha, flags, pixelAspect, layers, elementName);
    // The formats without a single-channel saver ("psd", "tsimg").
    makeImageIOError(result, kImgUnsupported);
    return result;
}

ErrorCode SaveBMPFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t,
                         int32_t flags) {
    auto header = [](HeaderBytes& h, const SaveRequest& r) {
        h.u8('B'), h.u8('M');
        // The product is formed in 64 bits so that it can't overflow before the cast. A 5 x 2
        // image gives 54 + 16 * 2 = 86.
        h.le32(uint32_t(54 + int64_t(bmpRowSize(r.width)) * r.height));
        h.le32(0);
        // The pixels start after 54 bytes: 14 of file header and the 40 of info header announced
        // next.
        h.le32(54);
        h.le32(40);
        h.le32(uint32_t(r.width));
        h.le32(uint32_t(r.height));  // positive: the bottom row comes first
        h.le16(1);
        h.le16(24);
        // Six 32-bit fields. Zero compression means plain pixels, and for those the image size may
        // be zero too.
        h.zeros(24);  // compression, image size, resolutions, colours used and important
    };
    auto rows = [&](FILE* f, const SaveRequest& r) {
        // The file has 24 bits per pixel, so the alpha argument is ignored and -1 is passed on.
        BMPWriter writer(channel, -1, r.region, kPixelRGB8, 1, r.colorCorrectionMode, 3, flags);
        writer.deliveryFlags = deliveryFlags(flags, true);
        writer.file = f;
        writer.rowSize = bmpRowSize(r.width);
        return deliverChannel(source, &writer);
    };
    // BMP holds its sizes in 32 bits, so the 16-bit limit is switched off.
    return saveFile("SaveBMPFile_pb", fileName, source, flags, false, header, rows);
}

// Doesn't go through saveFile, because the RGBE header and rows are written to a buffered stream
// and not to a stdio file. The order is the same: create, header, rows, close, commit.
ErrorCode SaveHDRFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t,
                         int32_t flags) {
    static const char* const kLocation = "SaveHDRFile_pb";
    ErrorCode result;
    if (noSource(result, kLocation, source)) return result;
    const SaveRequest r = makeSaveRequest(source, flags);
    ImageOutputFile out;
    if (!out.create(result, kLocation, fileName)) {
        addError(result, kLocation, kImgCannotOpen, "Failed to save file %s", fileName ? fileName : "");
        return result;
    }
    PFileStream file;
    // Opens the output's temporary name, so the final name is left to commit.
    result = file.Create(out.temporaryName(), 0x20);
    if (result.isError()) {
        addError(result, kLocation, kImgCannotOpen, "Failed to save file %s", fileName ? fileName : "");
        return result;
    }
    // Declared after file, so it is destroyed first and its pointer to file never dangles.
    PBufferedStream stream(PBufferedStream::kModeWrite, &file, 65536);
    RgbeHeaderInfo info;
    info.valid = RgbeHeaderInfo::kProgramType | RgbeHeaderInfo::kGamma | RgbeHeaderInfo::kExposure;
    std::strcpy(info.programType, "RGBE");
    if (writeRgbeHeader(&stream, r.width, r.height, &info) != 0) return writeError(kLocation);
    // Asks for float pixels, 12 bytes for three channels, with a fixed mode of 1: unlike in the
    // other savers here, the colour correction flag doesn't alter the mode passed.
    HDRWriter writer(channel, -1, r.region, kPixelRGBFloat, 1, 1, 12, flags);
    writer.deliveryFlags = deliveryFlags(flags, false);
    writer.stream = &stream;
    result = deliverChannel(source, &writer);
    if (result.isError()) return result;
    // What is still buffered must reach the file, and the close must succeed, before the
    // file counts as written.
    if (ErrorCode closed = stream.Close(); closed.isError())
        return wrapError(closed, kLocation, kImgWriteError, "%s", imgErrorCodeText(kImgWriteError));
    return out.commit(kLocation);
}

ErrorCode SavePICFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags) {
    auto header = [](HeaderBytes& h, const SaveRequest& r) {
        h.be32(0x5380F634u);
        h.be32(0);
        static const char kComment[] = "File written by rastkit/Zelk 1.5";
        h.bytes.insert(h.bytes.end(), kComment, kComment + sizeof kComment - 1);
        // The comment field is 80 bytes wide: 32 of text without the terminator, then 48 zeros.
        h.zeros(80 - (sizeof kComment - 1));
        for (char c : {'P', 'I', 'C', 'T'}) h.u8(uint8_t(c));
        h.be16(uint32_t(r.width));
        h.be16(uint32_t(r.height));
        h.be32(0x3F800000u);  // pixel ratio 1.0
        h.be16(3);            // full frame
        h.be16(0);
        // Two channel packets of four bytes each: a leading 1 says that another follows, 8 is the
        // bits per channel, 2 the mixed run-length coding, and the last byte the channels, 0xE0
        // for red, green and blue, 0x10 for alpha.
        for (uint32_t v : {1u, 8u, 2u, 0xE0u, 0u, 8u, 2u, 0x10u}) h.u8(v);
    };
    auto rows = [&](FILE* f, const SaveRequest& r) {
        // Asks for four channels even when alpha is negative, since the header always announces an
        // alpha packet.
        PICWriter writer(channel, alpha, r.region, kPixelRGBA8, 0, r.colorCorrectionMode, 4, flags);
        writer.deliveryFlags = deliveryFlags(flags, false);
        writer.file = f;
        return deliverChannel(source, &writer);
    };
    return saveFile("SavePICFile_pb", fileName, source, flags, true, header, rows);
}

ErrorCode SaveSGIFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags) {
    const int32_t planes = alpha >= 0 ? 4 : 3;
    // Only exactly 16 selects two bytes per channel; any other setting writes 8 bits.
    auto sixteen = [](const SaveRequest& r) { return r.options->sgiBitsPerChannel == 16; };
    auto header = [&](HeaderBytes& h, const SaveRequest& r) {
        h.be16(474);
        h.u8(0);
        h.u8(sixteen(r) ? 2 : 1);
        h.be16(3);
        h.be16(uint32_t(r.width));
        h.be16(uint32_t(r.height));
        h.be16(uint32_t(planes));
        h.be32(0);
        h.be32(sixteen(r) ? 65535 : 255);
        h.be32(0);
        char name[80] = {};
        // Copies at most 79 characters into a zeroed array, so a long name is cut and still ends
        // in a zero.
        if (fileName) std::strncpy(name, fileName, 79);
        h.bytes.insert(h.bytes.end(), name, name + 80);
        h.be32(0);
        // Fills the header up to 512 bytes, where the uncompressed planes begin.
        h.zeros(404);
    };
    auto rows = [&](FILE* f, const SaveRequest& r) {
        // Rows arrive blue first, so these planes leave the file as red, green, blue, alpha.
        static const int32_t kPlaneOfPass[4] = {2, 1, 0, 3};
        // Relies on each 16-bit format constant directly following its 8-bit one.
        const int32_t format = (planes == 4 ? kPixelRGBA8 : kPixelRGB8) + (sixteen(r) ? 1 : 0);
        ErrorCode result;
        // SGI stores whole planes one after another, so the source delivers the full image once
        // per plane, three or four times in all. The first failing pass ends the loop.
        for (int32_t pass = 0; pass < planes && result.isOk(); ++pass) {
            SGIWriter writer(channel, alpha, r.region, format, 1, r.colorCorrectionMode,
                             planes * (sixteen(r) ? 2 : 1), flags);
            // SGI images start at the bottom row.
            writer.deliveryFlags = deliveryFlags(flags, true);
            writer.file = f;
            writer.channel = kPlaneOfPass[pass];
            writer.channels = planes;
            writer.options = r.options;
            result = deliverChannel(source, &writer);
        }
        return result;
    };
    return saveFile("SaveSGIFile_pb", fileName, source, flags, true, header, rows);
}

ErrorCode SaveTGAFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags) {
    const bool withAlpha = alpha >= 0;
    auto header = [&](HeaderBytes& h, const SaveRequest& r) {
        h.u8(0);
        h.u8(0);
        h.u8(uint32_t(r.options->tgaImageType));
        // Five bytes of colour map description, then four of image origin; with the rest the
        // header comes to 18 bytes.
        h.zeros(5);
        h.zeros(4);
        h.le16(uint32_t(r.width));
        h.le16(uint32_t(r.height));
        h.u8(withAlpha ? 32 : 24);
        h.u8(withAlpha ? 0x28 : 0x20);  // top-left origin, with 8 alpha bits
    };
    auto rows = [&](FILE* f, const SaveRequest& r) {
        TGAWriter writer(channel, alpha, r.region, withAlpha ? kPixelRGBA8 : kPixelRGB8, 1,
                         r.colorCorrectionMode, withAlpha ? 4 : 3, flags);
        // Top row first, to agree with the 0x20 bit in the header; changing one without the other
        // would flip the image.
        writer.deliveryFlags = deliveryFlags(flags, false);
        writer.file = f;
        // The rows need the same options as the header, whose type byte has already declared how
        // the pixels are stored.
        writer.options = r.options;
        return deliverChannel(source, &writer);
    };
    return saveFile("SaveTGAFile_pb", fileName, source, flags, true, header, rows);
}

}  // namespace TsUtils
