/*
 * Turns bytes into padded base-64 text and back through two tables, one from value to character
 * and one from character to value. prepareBase64Alphabet must have filled both before either
 * function runs, since neither checks for it. The encoder packs three bytes at a time into a
 * 24-bit word; the decoder shifts characters through a bit buffer and throws the same exception
 * for each fault it detects.
 */
#include "sources/VerrinLib/utility/base64.h"

#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_view.h"

namespace Verrin {

namespace {

char s_alphabet[65];
// 0xff for characters outside the alphabet.
uint8_t s_values[128];

[[noreturn]] void throwCorrupted() { throw Exception(u"Base64-encoded data is corrupted."); }

}  // namespace

void Detail::prepareBase64Alphabet() noexcept {
    const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t& v : s_values) v = 0xff;
    for (int i = 0; i < 64; ++i) {
        s_alphabet[i] = alphabet[i];
        s_values[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
    }
    s_alphabet[64] = 0;
}

String encodeBase64(const void* data, int64_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::u16string text;
    text.reserve(static_cast<std::size_t>((size + 2) / 3 * 4));
    for (int64_t i = 0; i < size; i += 3) {
        const int64_t left = size - i;
        // Bytes past the end count as zero: "f" (0x66) gives 0x660000, whose first two sextets are
        // 25 and 32, "Z" and "g"; two "=" fill the group.
        const uint32_t word = (uint32_t(bytes[i]) << 16) | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0u) |
                              (left > 2 ? uint32_t(bytes[i + 2]) : 0u);
        text += char16_t(s_alphabet[(word >> 18) & 63]);
        text += char16_t(s_alphabet[(word >> 12) & 63]);
        text += left > 1 ? char16_t(s_alphabet[(word >> 6) & 63]) : u'=';
        text += left > 2 ? char16_t(s_alphabet[word & 63]) : u'=';
    }
    return String(StringView(text.data(), static_cast<int32_t>(text.size())));
}

Array<uint8_t> decodeBase64(StringView text) {
    int64_t length = text.length();
    if (length % 4 != 0) throwCorrupted();
    int padding = 0;
    // At most three signs are stripped, so "Zm9v====" keeps one "=", which the table then refuses.
    while (padding < 3 && length > 0 && text[static_cast<int32_t>(length - 1)] == u'=') {
        --length;
        ++padding;
    }
    // Four characters carry three bytes; a shorter last group one byte fewer than it has.
    const int64_t rest = length % 4;
    // "Zm9vYg" has one full group and a rest of 2: 3 + 1 gives the four bytes of "foob".
    const int64_t count = length / 4 * 3 + (rest ? rest - 1 : 0);
    if (count > INT32_MAX) throwCorrupted();
    Array<uint8_t> bytes(static_cast<int32_t>(count));
    int32_t out = 0;
    uint32_t word = 0;
    int bits = 0;
    for (int64_t i = 0; i < length; ++i) {
        const char16_t c = text[static_cast<int32_t>(i)];
        const uint8_t v = c < 128 ? s_values[c] : 0xff;
        if (v == 0xff) throwCorrupted();
        // Bits already written out need no clearing, as the cast to a byte cuts them off. For
        // "Zg", 25 and 32 give 1632 with 12 bits held; 1632 >> 4 is 102, "f".
        word = (word << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes[out++] = static_cast<uint8_t>(word >> bits);
        }
    }
    return bytes;
}

}  // namespace Verrin
