// The MD5 state behind the digest functions, and the stream form the file digest uses.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
namespace Io {
class BinaryInputStream;
}
namespace Detail {

class VERRIN_API Md5 {
public:
    // Any length: the bit count is kept in 64 bits.
    void update(const void* data, uint64_t length);
    void finish(uint8_t digest[16]);

private:
    void block(const uint8_t* p);
    uint32_t m_state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    uint64_t m_length = 0;
    uint8_t m_buffer[64] = {};
};

// Hashes exactly size bytes of the stream; "" if the stream ends first (a file that shrank).
VERRIN_API String md5OfStream(Io::BinaryInputStream& stream, int64_t size);

}  // namespace Detail
}  // namespace Verrin
