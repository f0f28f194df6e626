// What every image reader and writer shares: the image I/O result codes and their texts,
// the IMGINFO description, file opening with retries and extension matching.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/output_file.h"

namespace TsUtils {

enum ImgErrorCode : int32_t {
    kImgNoError = 0,
    kImgCannotOpen = 1,
    kImgReadError = 2,
    kImgFormatError = 3,
    kImgNoMemory = 4,
    kImgUnsupported = 5,
    kImgInternalError = 6,
    kImgWriteError = 7,
};

// The description that readers fill: fifteen 32-bit integers in this order. A fresh one
// is all zero but reserved, which is 1.
struct IMGINFO {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t channels = 0;
    int32_t bytesPerPixel = 0;
    int32_t dataX = 0, dataY = 0, dataWidth = 0, dataHeight = 0;
    int32_t displayX = 0, displayY = 0, displayWidth = 0, displayHeight = 0;
    int32_t reserved = 1;
    int32_t sampleFormat = 0;  // TIFF: 0 unsigned, 1 signed, 2 floating point
};
static_assert(sizeof(IMGINFO) == 15 * 4);

// "no error", "cannot open file", ... ; "unknown error" for any other code.
const char* imgErrorCodeText(int32_t code);
// Empty for 0; otherwise an error without location, with the code and its text.
void makeImageIOError(ErrorCode& result, int32_t code);
// makeError into result; a null format gives no message.
void makeErrorf(ErrorCode& result, const char* location, int32_t code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The text of the first record's code ("no error" when empty).
const char* getImageIOErrorText(const ErrorCode& error);
// The code's text, ": ", then the whole chain, cut to the buffer.
void formatImageIOError(const ErrorCode& error, char* buffer, int length);

// makeOpenFileError (code 1 "Failed to open file: ...") comes with output_file.h.

// fopen with up to 10 attempts, waiting 0.3 to 5 s between them, for the transient
// failures (EINVAL) that the system sees on busy network shares. Reading opens only
// regular files and never blocks on a FIFO (see fopenUtf8).
FILE* openImageFile(const char* fileName, const char* mode);
// Whether the file name ends with one of the '|'-separated extensions, ignoring case;
// an extension must be shorter than the name.
bool matchExtensionList(const char* fileName, const char* extensions);

}  // namespace TsUtils
