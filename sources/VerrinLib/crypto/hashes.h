// Identifiers and digests as text or bytes: random UUIDs, the 256-bit hash (SHA-256 with each
// output word written least significant byte first), MD5 of memory or of a file, and HMAC-MD5.
// Hexadecimal text is lowercase, two digits per byte, bytes in their order. Stored data carries
// these texts, so their forms must not change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
namespace Io {
class Path;
}

// 36 characters: groups of 8, 4, 4, 4 and 12 lowercase digits joined by hyphens.
VERRIN_API String generateUuidAsString();

VERRIN_API Array<std::byte> getBrevikHash256AsBinary(const void* data, int32_t length);
VERRIN_API Array<std::byte> getBrevikHash256AsBinary(const char* text);
VERRIN_API String getBrevikHash256AsString(const void* data, int32_t length);
VERRIN_API String getBrevikHash256AsString(const char* text);

VERRIN_API String getMd5AsString(ArrayView<const std::byte> data);
VERRIN_API String getMd5AsString(const char* text);
// Streams the file; any failure (missing, unreadable, shorter than its size) gives "".
VERRIN_API String getMd5AsString(const Io::Path& path);

// The key comes first.
VERRIN_API String getHmacMd5AsString(ArrayView<const std::byte> key, ArrayView<const std::byte> message);
VERRIN_API String getHmacMd5AsString(const char* key, const char* message);

}  // namespace Verrin
