#include "sources/VerrinLib/crypto/hashes.h"

#include <uuid/uuid.h>

#include <cstring>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/crypto/detail/md5.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin {
namespace {

String toHex(const uint8_t* bytes, int n) {
    static const char kDigits[] = "0123456789abcdef";
    char text[2 * 64 + 1];
    for (int i = 0; i < n; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return String::fromAscii(text, 2 * n);
}

uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256(const uint8_t* data, uint64_t length, uint32_t h[8]) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(h, init, sizeof init);
    auto compress = [&](const uint8_t* p) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
                   p[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    };
    // Whole blocks straight from the caller's data; only the remainder is copied.
    uint64_t whole = length / 64 * 64;
    for (uint64_t i = 0; i < whole; i += 64) compress(data + i);
    uint8_t tail[128] = {};
    const uint64_t rest = length - whole;
    if (rest) std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    const int blocks = rest < 56 ? 1 : 2;
    const uint64_t bits = length * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (int i = 0; i < blocks; ++i) compress(tail + 64 * i);
}

// The standard words, each written least significant byte first.
void brevikHash(const void* data, int32_t length, uint8_t out[32]) {
    uint32_t h[8];
    sha256(static_cast<const uint8_t*>(data), length > 0 ? uint64_t(length) : 0, h);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(h[i] >> (8 * j));
}

String md5Hex(const void* data, uint64_t length) {
    Detail::Md5 md5;
    md5.update(data, length);
    uint8_t digest[16];
    md5.finish(digest);
    return toHex(digest, 16);
}

}  // namespace

namespace Detail {

void Md5::block(const uint8_t* p) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int s[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = p[4 * i] | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + k[i] + m[g], s[(i / 16) * 4 + i % 4]);
        a = t;
    }
    m_state[0] += a, m_state[1] += b, m_state[2] += c, m_state[3] += d;
}

void Md5::update(const void* data, uint64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t used = m_length % 64;
    m_length += length;
    if (used) {
        const uint64_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(m_buffer + used, p, take);
        p += take, length -= take, used += take;
        if (used < 64) return;
        block(m_buffer);
    }
    for (; length >= 64; p += 64, length -= 64) block(p);
    if (length) std::memcpy(m_buffer, p, length);
}

void Md5::finish(uint8_t digest[16]) {
    const uint64_t bits = m_length * 8;
    static const uint8_t pad[64] = {0x80};
    const uint64_t used = m_length % 64;
    update(pad, used < 56 ? 56 - used : 120 - used);
    uint8_t size[8];
    for (int i = 0; i < 8; ++i) size[i] = uint8_t(bits >> (8 * i));
    update(size, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(m_state[i] >> (8 * j));
}

String md5OfStream(Io::BinaryInputStream& stream, int64_t size) {
    static constexpr int64_t kChunk = 65536;
    Array<uint8_t> buffer(static_cast<int32_t>(kChunk));
    Md5 md5;
    while (size > 0) {
        const int64_t got = stream.read(buffer.data(), size < kChunk ? size : kChunk);
        if (got <= 0) return String();  // shrank while being read
        md5.update(buffer.data(), uint64_t(got));
        size -= got;
    }
    uint8_t digest[16];
    md5.finish(digest);
    return toHex(digest, 16);
}

}  // namespace Detail

String generateUuidAsString() {
    uuid_t bytes;
    uuid_generate(bytes);
    char text[37];
    uuid_unparse_lower(bytes, text);
    return String::fromAscii(text, 36);
}

Array<std::byte> getBrevikHash256AsBinary(const void* data, int32_t length) {
    uint8_t out[32];
    brevikHash(data, length, out);
    Array<std::byte> result(32);
    std::memcpy(result.data(), out, 32);
    return result;
}

Array<std::byte> getBrevikHash256AsBinary(const char* text) {
    return getBrevikHash256AsBinary(text, int32_t(std::strlen(text)));
}

String getBrevikHash256AsString(const void* data, int32_t length) {
    uint8_t out[32];
    brevikHash(data, length, out);
    return toHex(out, 32);
}

String getBrevikHash256AsString(const char* text) {
    return getBrevikHash256AsString(text, int32_t(std::strlen(text)));
}

String getMd5AsString(ArrayView<const std::byte> data) {
    return md5Hex(data.data(), data.size() > 0 ? uint64_t(data.size()) : 0);
}

String getMd5AsString(const char* text) { return md5Hex(text, std::strlen(text)); }

String getMd5AsString(const Io::Path& path) {
    Detail::TraceElapsedTime trace(__FILE__, "Verrin::getMd5AsString", nullptr, 1000);
    try {
        Io::FileInputStream stream(path);
        const Optional<int64_t> size = Io::fileSize(path);
        if (!size) return String();
        return Detail::md5OfStream(stream, *size);
    } catch (const Exception&) {
        return String();
    }
}

String getHmacMd5AsString(ArrayView<const std::byte> key, ArrayView<const std::byte> message) {
    uint8_t block[64] = {};
    if (key.size() > 64) {
        Detail::Md5 md5;
        md5.update(key.data(), uint64_t(key.size()));
        md5.finish(block);
    } else if (key.size() > 0) {
        std::memcpy(block, key.data(), size_t(key.size()));
    }
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    Detail::Md5 inner;
    inner.update(pad, 64);
    inner.update(message.data(), message.size() > 0 ? uint64_t(message.size()) : 0);
    uint8_t innerDigest[16];
    inner.finish(innerDigest);
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
    Detail::Md5 outer;
    outer.update(pad, 64);
    outer.update(innerDigest, 16);
    uint8_t digest[16];
    outer.finish(digest);
    return toHex(digest, 16);
}

String getHmacMd5AsString(const char* key, const char* message) {
    return getHmacMd5AsString(
        ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(key), int64_t(std::strlen(key))),
        ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(message),
                                   int64_t(std::strlen(message))));
}

}  // namespace Verrin
