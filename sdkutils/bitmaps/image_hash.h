// The content hashes that some writers store inside EXR and TIFF files.
#pragma once

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

// 1 with the stored hash text in the buffer, or 0. The reader is found as the image
// loader finds it: by the extension, then by the first bytes.
int readImageFileHash(const char* fileName, char* buffer, int length);
int readEXRFileHash(const char* fileName, char* buffer, int length);
int readTIFFileHash(const char* fileName, char* buffer, int length);
// Copies what follows the last "SHA-1=" (at most 40 characters); 1 when found.
int findHashInText(const char* text, char* buffer, int length);

// The EXR attributes that may hold a content hash: ZELK_EXR_HASH_ATTRIBUTES split at ';',
// read once.
const Table<CharString>& exrHashAttributeNames();

}  // namespace TsUtils
