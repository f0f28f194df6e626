// Base-64 text of byte blocks, the standard alphabet with "+" and "/", padded with "=".
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class String;
class StringView;

VERRIN_API String encodeBase64(const void* data, int64_t size);
// The empty text gives an empty array; a malformed one throws "Base64-encoded data is
// corrupted.".
VERRIN_API Array<uint8_t> decodeBase64(StringView text);

namespace Detail {
// The alphabet and its reverse table, filled once while the library loads.
void prepareBase64Alphabet() noexcept;
}  // namespace Detail

}  // namespace Verrin
