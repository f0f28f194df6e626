#include "sources/VerrinLib/crypto/hashes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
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

// The standard words, each written least significant byte first.
void brevikHash(const void* data, int32_t length, uint8_t out[32]) {
    static const uint8_t kNothing = 0;
    uint8_t digest[32];
    if (EVP_Digest(length > 0 ? data : &kNothing, length > 0 ? size_t(length) : 0, digest, nullptr,
                   EVP_sha256(), nullptr) != 1)
        throw Exception(u"SHA-256 failed.");
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = digest[4 * i + 3 - j];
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

Md5::Md5() : m_context(EVP_MD_CTX_new()) {
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        throw Exception(u"MD5 is not available.");
    }
}

Md5::~Md5() { EVP_MD_CTX_free(m_context); }

void Md5::update(const void* data, uint64_t length) {
    if (length > 0) EVP_DigestUpdate(m_context, data, size_t(length));
}

void Md5::finish(uint8_t digest[16]) {
    unsigned int n = 0;
    EVP_DigestFinal_ex(m_context, digest, &n);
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
    static const uint8_t kNothing = 0;
    uint8_t digest[16];
    unsigned int n = 0;
    const void* keyBytes = key.size() > 0 ? static_cast<const void*>(key.data()) : &kNothing;
    const auto* text =
        message.size() > 0 ? reinterpret_cast<const unsigned char*>(message.data()) : &kNothing;
    if (!HMAC(EVP_md5(), keyBytes, int(key.size()), text, size_t(message.size() > 0 ? message.size() : 0),
              digest, &n))
        throw Exception(u"HMAC-MD5 failed.");
    return toHex(digest, 16);
}

String getHmacMd5AsString(const char* key, const char* message) {
    return getHmacMd5AsString(
        ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(key), int64_t(std::strlen(key))),
        ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(message),
                                   int64_t(std::strlen(message))));
}

}  // namespace Verrin
