// The MD5 state behind the digest functions, and the stream form the file digest uses.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

struct evp_md_ctx_st;

namespace Verrin {
namespace Io {
class BinaryInputStream;
}
namespace Detail {

// Over OpenSSL's digest, as the rest of the program computes its digests.
class VERRIN_API Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void update(const void* data, uint64_t length);
    void finish(uint8_t digest[16]);

private:
    evp_md_ctx_st* m_context;
};

// Hashes exactly size bytes of the stream; "" if the stream ends first (a file that shrank).
VERRIN_API String md5OfStream(Io::BinaryInputStream& stream, int64_t size);

}  // namespace Detail
}  // namespace Verrin
