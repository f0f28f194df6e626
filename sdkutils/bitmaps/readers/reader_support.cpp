/*
 * Hands readers their input and the sizes they check against. The two decode functions build an
 * ImageSource from an open file or a byte range and run the given decoder on it, and errors travel
 * back in the caller's result. The file stays open until the decoder has returned, since the local
 * ReaderFile closes it.
 */
#include "sdkutils/bitmaps/readers/reader_support.h"

#include <sys/stat.h>

#include <cerrno>

namespace TsUtils {

int64_t fileBytes(FILE* file) {
    struct stat st;
    if (!file || ::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

int64_t bytesLeftInFile(FILE* file) {
    const int64_t size = fileBytes(file);
    if (size < 0) return -1;
    const off_t here = ftello(file);
    if (here < 0) return -1;
    // A position past the end gives 0, not a negative number, because -1 means unknown and would
    // make dataCanHold skip its check.
    return size > here ? size - int64_t(here) : 0;
}

ReaderFile::ReaderFile(ErrorCode& result, const char* location, const char* fileName)
    : m_file(openImageFile(fileName, "rb")) {
    if (!m_file) makeOpenFileError(result, location, errno, fileName);
}

ErrorCode& decodeImageFile(ErrorCode& result, const char* location, const char* fileName, ImgBuffer* sink,
                           IMGINFO* info, bool headerOnly, ImageDecoder decode) {
    ReaderFile file(result, location, fileName);
    if (!file) return result;
    ImageSource source;
    source.file = file.get();
    decode(result, location, source, sink, info, headerOnly);
    return result;
}

ErrorCode& decodeImageBytes(ErrorCode& result, const char* location, const char* format, const uint8_t* bytes,
                            int64_t count, ImgBuffer* sink, IMGINFO* info, bool headerOnly,
                            ImageDecoder decode) {
    if (!bytes || count <= 0) {
        makeErrorf(result, location, kImgNoMemory, "Can't read NULL %s data", format);
        return result;
    }
    ImageSource source;
    source.bytes = bytes;
    source.count = count;
    decode(result, location, source, sink, info, headerOnly);
    return result;
}

}  // namespace TsUtils
