/*
 * Routes an image file to its reader through one table whose rows join an extension list with the
 * functions for pixels, header and hash. A request passes an existence check and a regular-file
 * probe, runs the row its extension names, and turns to the file's first bytes when no row matches
 * or that reader fails. The hash lookup takes the same two steps, with 0 from a hash function
 * counting as the failure. Matching and detection speak in row indexes, content signatures in
 * ImageFileType values, and rowOfType converts between them.
 */
#include "sdkutils/bitmaps/image_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/safe_open.h"
#include "sdkutils/base/files.h"
#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/image_hash.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

// The Photoshop row's plain reader: the merged image.
ErrorCode& loadPsdMerged(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return LoadPSDFile(result, fileName, nullptr, nullptr, sink, info);
}

}  // namespace

// The rows are not in ImageFileType order, so a type must not be used as an index: kImageJPEG is
// 3, but its row is 2. A null hash function makes readImageFileHash answer 0 for that format.
const ImageLoaderEntry imageLoaderTable[kImageLoaderCount] = {
    {".PNG", LoadPNGFile, LoadPNGHeader, nullptr, kImagePNG},
    {".TGA", LoadTGAFile, LoadTGAHeader, nullptr, kImageTGA},
    {".JPG|.JPEG|.JPE", LoadJPGFile, LoadJPGHeader, nullptr, kImageJPEG},
    {".BMP", LoadBMPFile, LoadBMPHeader, nullptr, kImageBMP},
    {".EXR", LoadEXRFile, LoadEXRHeader, readEXRFileHash, kImageEXR},
    {".HDR", LoadHDRFile, LoadHDRHeader, nullptr, kImageHDR},
    {".SGI|.RGB|.RGBA", LoadSGIFile, LoadSGIHeader, nullptr, kImageSGI},
    {".PIC", LoadPICFile, LoadPICHeader, nullptr, kImagePIC},
    {".TIF|.TIFF", LoadTIFFile, LoadTIFHeader, readTIFFileHash, kImageTIFF},
    {".PSD", loadPsdMerged, LoadPSDHeader, nullptr, kImagePSD},
    {".DDS", LoadDDSFile, LoadDDSHeader, nullptr, kImageDDS},
};

namespace {

// Every reader is behind the front door, also those that open the file their own way: a
// FIFO, a device or a folder is refused there, before any of them could block on it. The
// errno of that refusal, else 0 (other failures are left to the readers to report).
int notRegularFileError(const char* fileName) {
    FILE* probe = fopenUtf8(fileName, "rb");
    if (probe) {
        std::fclose(probe);
        return 0;
    }
    // Copied at once, because a later call may overwrite errno.
    const int err = errno;
    return kxos::isNotRegularFileError(err) ? err : 0;
}

int rowOfType(int type) {
    for (int i = 0; i < kImageLoaderCount; ++i)
        if (imageLoaderTable[i].type == type) return i;
    return -1;
}

// The first matching row wins. A null name matches none and gives -1.
int matchingRow(const char* fileName) {
    for (int i = 0; i < kImageLoaderCount; ++i)
        if (matchExtensionList(fileName, imageLoaderTable[i].extensions)) return i;
    return -1;
}

// The texts that choose what a Photoshop file composites.
struct LayerTexts {
    const char* first;
    const char* second;
};

// Runs a row's reader; a row without one answers "format is not supported".
void runRow(ErrorCode& result, int row, bool header, const char* fileName, ImgBuffer* sink, IMGINFO* info,
            const LayerTexts& texts) {
    const ImageLoaderEntry& e = imageLoaderTable[row];
    // Drops the error of a reader that ran before, so the result speaks of the latest reader
    // alone.
    result.clear();
    // The signature of the table's load functions has no room for the two texts, so Photoshop
    // files are loaded here directly and the table's own entry, which passes nulls, is bypassed.
    if (!header && e.type == kImagePSD) {
        LoadPSDFile(result, fileName, texts.first, texts.second, sink, info);
    } else if (header) {
        if (e.header)
            e.header(result, fileName, info);
        else
            makeImageIOError(result, kImgUnsupported);
    } else {
        if (e.load)
            e.load(result, fileName, sink, info);
        else
            makeImageIOError(result, kImgUnsupported);
    }
}

// Runs at most two readers. When the extension's reader fails, the content decides which error the
// caller sees: the same row keeps that reader's error, unknown content replaces it with the
// detection error, and another row replaces it with the outcome of the second reader. A PNG file
// named c.tga thus fails as TGA and then loads as PNG.
ErrorCode& dispatch(ErrorCode& result, const char* location, bool header, const char* fileName,
                    ImgBuffer* sink, IMGINFO* info, const LayerTexts& texts = {nullptr, nullptr}) {
    if (info) {
        *info = IMGINFO{};
        // A fresh IMGINFO has 1 here; the readers are handed one that is zero throughout.
        info->reserved = 0;
    }
    if (!fileExists(fileName)) {
        makeErrorf(result, location, kImgCannotOpen, "Failed to open file: no such file");
        return result;
    }
    if (const int err = notRegularFileError(fileName)) {
        makeOpenFileError(result, location, err, fileName);
        return result;
    }
    const int matched = matchingRow(fileName);
    if (matched >= 0) {
        runRow(result, matched, header, fileName, sink, info, texts);
        if (result.isOk()) return result;
    }
    // Kept apart from result, so that a successful detection leaves the first reader's error in
    // place for the comparison below.
    ErrorCode detection;
    const int detected = detectImageTypeInternal(&detection, fileName);
    if (detected < 0) {
        result = std::move(detection);
        return result;
    }
    // The content names the reader that has just failed; a second run would only repeat the work.
    if (detected == matched) return result;
    runRow(result, detected, header, fileName, sink, info, texts);
    return result;
}

// The type of the first bytes, or -1.
int typeOfContent(const uint8_t* b, size_t n) {
    // Each test checks n before it touches the bytes, so short files are fine. The formats with a
    // fixed signature, Photoshop aside, come before the TGA test, which has none to go by and
    // judges whether the fields are plausible.
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
    if (n >= 8 && std::memcmp(b, kPng, 8) == 0) return kImagePNG;
    // The fourth byte must be a marker code from 0xc0 up, so ff d8 ff bf is refused.
    if (n >= 4 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff && b[3] >= 0xc0) return kImageJPEG;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return kImageBMP;
    if (n >= 4 && b[0] == 0x76 && b[1] == 0x2f && b[2] == 0x31 && b[3] == 0x01) return kImageEXR;
    if (n >= 2 && b[0] == '#' && b[1] == '?') return kImageHDR;
    if (n >= 2 && b[0] == 0x01 && b[1] == 0xda) return kImageSGI;
    if (n >= 4 && b[0] == 0x53 && b[1] == 0x80 && b[2] == 0xf6 && b[3] == 0x34) return kImagePIC;
    if (n >= 4 && ((b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2a && b[3] == 0x00) ||
                   (b[0] == 0x4d && b[1] == 0x4d && b[2] == 0x00 && b[3] == 0x2a)))
        return kImageTIFF;
    if (n >= 18) {
        // Little-endian and signed: 04 00 gives 4, while 00 80 gives -32768 and fails the test for
        // a positive size.
        const int16_t width = static_cast<int16_t>(b[12] | (b[13] << 8));
        const int16_t height = static_cast<int16_t>(b[14] | (b[15] << 8));
        const uint8_t depth = b[16];
        // The mask lets the image types 0 to 3 and 8 to 11 through, and 8 is then taken out. A
        // depth of 24 passes and 12 does not. The third byte of a Photoshop file, 'P' or 0x50,
        // fails the mask, so this test cannot claim such a file.
        if ((b[2] & 0xf4) == 0 && b[2] != 8 && width > 0 && height > 0 && (depth <= 8 || depth % 8 == 0))
            return kImageTGA;
    }
    // The last field read starts at offset 24 and takes two bytes, hence 26. These fields are
    // big-endian, unlike those of TGA.
    if (n >= 26 && std::memcmp(b, "8BPS", 4) == 0 && be16(b + 4) == 1) {
        const uint16_t channels = be16(b + 12);
        const uint32_t height = be32(b + 14), width = be32(b + 18);
        const uint16_t depth = be16(b + 22), mode = be16(b + 24);
        if (channels >= 1 && channels <= 56 && height >= 1 && height <= 30000 && width >= 1 &&
            width <= 30000 && (depth == 1 || depth == 8 || depth == 16 || depth == 32) &&
            (mode <= 4 || (mode >= 7 && mode <= 9)))
            return kImagePSD;
    }
    return -1;
}

}  // namespace

ErrorCode& LoadImageFile(ErrorCode& result, const char* fileName, const char* firstLayer,
                         const char* secondLayer, ImgBuffer* sink, IMGINFO* info) {
    return dispatch(result, "LoadImageFile", false, fileName, sink, info, {firstLayer, secondLayer});
}

ErrorCode& LoadImageFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return LoadImageFile(result, fileName, nullptr, nullptr, sink, info);
}

namespace {

// Takes the pixels a reader writes and keeps none.
class DiscardingSink final : public ImgBuffer {
public:
    void setSize(int32_t, int32_t) override {}
    // Answers 1 although nothing is allocated, as the pixel calls below store nothing.
    int32_t allocate() override { return 1; }
    void freeStorage() override {}
    void setPixelPacked(int32_t, int32_t, uint32_t) override {}
    void setPixel(int32_t, int32_t, const AColor&) override {}
};

}  // namespace

// Uses the same dispatch as a real load, so a file with a misleading extension still counts as
// whole when the reader of its content succeeds.
bool imageFileReadsWhole(const char* fileName, std::string& why) {
    why.clear();
    DiscardingSink sink;
    ErrorCode error;
    LoadImageFile(error, fileName, &sink);
    if (error.isOk()) return true;
    for (const ErrorRecord* r = error.first(); r; r = r->cause)
        why += (why.empty() ? "" : ": ") + std::string(r->message);
    return false;
}

ErrorCode& LoadImageHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    return dispatch(result, "LoadImageHeader", true, fileName, nullptr, info);
}

// Looks at the content alone and ignores the extension. The result is a row of imageLoaderTable,
// not an ImageFileType.
int detectImageTypeInternal(ErrorCode* error, const char* fileName) {
    static const char* const kLocation = "detectImageTypeInternal";
    if (!fileName || !*fileName) {
        if (error) makeErrorf(*error, kLocation, kImgCannotOpen, "No filename provided!");
        return -1;
    }
    FILE* f = openImageFile(fileName, "rb");
    if (!f) {
        if (error) makeOpenFileError(*error, kLocation, errno, fileName);
        return -1;
    }
    // The longest signature test needs 26 bytes, so one read is enough; a shorter file is judged
    // by the n bytes it has.
    uint8_t bytes[1024];
    const size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    // An empty file and a failed read look the same here, and both become a read error.
    if (n == 0) {
        if (error) makeErrorf(*error, kLocation, kImgReadError, "Failed to read the header!");
        return -1;
    }
    const int type = typeOfContent(bytes, n);
    if (type < 0) {
        if (error) makeErrorf(*error, kLocation, kImgFormatError, nullptr);
        return -1;
    }
    return rowOfType(type);
}

int getImageFileType(const char* fileName) {
    const int row = detectImageTypeInternal(nullptr, fileName);
    return row < 0 ? -1 : imageLoaderTable[row].type;
}

int readImageFileHash(const char* fileName, char* buffer, int length) {
    // Refuses a FIFO or folder before a hash function opens it. The length is left to those
    // functions, which want more than 40.
    if (!fileName || !buffer || !fileExists(fileName) || notRegularFileError(fileName)) return 0;
    const int matched = matchingRow(fileName);
    if (matched >= 0) {
        ImageHashFunction hash = imageLoaderTable[matched].hash;
        // A 0 may mean no hash or a file of another format, so the content is asked next.
        if (hash && hash(fileName, buffer, length)) return 1;
    }
    const int detected = detectImageTypeInternal(nullptr, fileName);
    // The matched row has already given its answer, so the file is not opened again for the same
    // one.
    if (detected < 0 || detected == matched) return 0;
    ImageHashFunction hash = imageLoaderTable[detected].hash;
    return hash ? hash(fileName, buffer, length) : 0;
}

}  // namespace TsUtils
