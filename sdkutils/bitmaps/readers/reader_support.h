// What the readers of single formats share: the file a reader reads, the bytes left in it,
// and the entry points of the formats that read from a file and from memory alike.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdkutils/base/error_code.h"
#include "sdkutils/bitmaps/image_io.h"

namespace TsUtils {

class ImgBuffer;

// The file's size in bytes; -1 when it is not known (not a regular file).
int64_t fileBytes(FILE* file);
// Bytes from the file's position to its end, so that a reader can refuse an image the file
// cannot hold before it allocates for it; -1 when the size is not known (not a regular file).
int64_t bytesLeftInFile(FILE* file);

// A file opened for reading (openImageFile), closed when it goes.
class ReaderFile {
public:
    // When the file does not open, result holds the open error at location.
    ReaderFile(ErrorCode& result, const char* location, const char* fileName);
    ~ReaderFile() {
        if (m_file) std::fclose(m_file);
    }
    ReaderFile(const ReaderFile&) = delete;
    ReaderFile& operator=(const ReaderFile&) = delete;

    FILE* get() const { return m_file; }
    explicit operator bool() const { return m_file != nullptr; }

private:
    FILE* m_file;
};

// What a reader with a memory form decodes: an open file or a byte range.
struct ImageSource {
    FILE* file = nullptr;
    const uint8_t* bytes = nullptr;
    int64_t count = 0;
};

// Decodes the image (headerOnly: the description only) into result, sink and info.
using ImageDecoder = void (*)(ErrorCode& result, const char* location, const ImageSource& source,
                              ImgBuffer* sink, IMGINFO* info, bool headerOnly);

// Opens the file (its open error at location when it does not open), decodes it, closes it.
ErrorCode& decodeImageFile(ErrorCode& result, const char* location, const char* fileName, ImgBuffer* sink,
                           IMGINFO* info, bool headerOnly, ImageDecoder decode);
// Decodes the bytes; none give code 4 "Can't read NULL <format> data".
ErrorCode& decodeImageBytes(ErrorCode& result, const char* location, const char* format, const uint8_t* bytes,
                            int64_t count, ImgBuffer* sink, IMGINFO* info, bool headerOnly,
                            ImageDecoder decode);

}  // namespace TsUtils
