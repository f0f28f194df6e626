// Hex text of binary data as the tsscene format carries it: two digits per byte, most
// significant digit first, elements little-endian. Compressed lists add a "ZIPB" header
// (uncompressed and compressed byte counts, 8 digits each as uint32 LE) before the zlib
// stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zelk/zelk_api.h"

namespace TsUtils {

// Decodes 2 * byteCount digits (either case) into byteCount bytes. False on a non-hex digit.
ZELK_API bool decodeHex(const char* digits, size_t byteCount, void* out);
// Writes 2 * byteCount upper-case digits (no terminator).
ZELK_API void encodeHex(const void* data, size_t byteCount, char* out);

// What the header of a compressed hex text says. ok is false with a message when the text
// is too short, not hex, or its counts cannot belong to it (the compressed count must match
// the digits that follow; the uncompressed count is bounded by what zlib can expand to).
struct ZipbHeader {
    bool ok = false;
    uint32_t uncompressedBytes = 0;
    uint32_t compressedBytes = 0;
    const char* message = nullptr;
};
// True when the digits start with "ZIPB".
ZELK_API bool isZipbHex(const char* digits, size_t digitCount);
ZELK_API ZipbHeader readZipbHeader(const char* digits, size_t digitCount);
// Inflates the compressed digits after the header into out (header.uncompressedBytes bytes),
// in bounded steps: the pages of out are touched only as the stream fills them, and a
// stream that inflates to more than the header declares is stopped as soon as it passes
// that bound. Null on success, else what went wrong.
ZELK_API const char* inflateZipbHex(const char* digits, size_t digitCount, const ZipbHeader& header,
                                    void* out);

// Faults a fresh block that is about to be written in with one call, rather than one fault
// per page (blocks under 256 KiB are left alone).
void prefaultForWriting(void* data, size_t bytes);

}  // namespace TsUtils
