// libtiff set-up shared by the TIFF readers and the TIFF saver.
#pragma once

#include <cstdint>

struct tiff;

namespace TsUtils {

// Once per process: libtiff prints nothing (its error and warning handlers are removed).
void initTiffLibrary();
// TIFFOpen with the retries of openImageFile on transient failures; null when it fails.
tiff* openTiffFile(const char* fileName, const char* mode);
// How many errors libtiff has reported on this thread for files opened for reading; a
// reader compares the count around a call that carries on after errors.
uint64_t tiffReadErrors();
// The text of the last of those errors.
const char* tiffLastReadError();

}  // namespace TsUtils
