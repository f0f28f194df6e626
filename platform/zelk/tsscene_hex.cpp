#include "platform/zelk/tsscene_hex.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace TsUtils {

namespace {

// 0x00-0x0F for digits, 0x10 marks anything else.
struct HexTable {
    uint8_t v[256];
    constexpr HexTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = 0x10;
        for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            v['A' + i] = static_cast<uint8_t>(10 + i);
            v['a' + i] = static_cast<uint8_t>(10 + i);
        }
    }
};
constexpr HexTable kHex;

constexpr char kDigits[] = "0123456789ABCDEF";

// Header: "ZIPB" + 8 digits + 8 digits.
constexpr size_t kZipbHeaderDigits = 4 + 8 + 8;
// deflate expands at most about 1032:1; anything claiming more is not a zlib stream.
constexpr uint64_t kMaxInflateRatio = 1032;
// Compressed bytes are decoded from their digits, and output is handed to zlib, in steps of
// these sizes: no copy of the whole compressed data is made, and a stream that inflates
// to more than its header says is stopped at that bound.
constexpr size_t kInflateInputStep = size_t(64) << 10;
constexpr size_t kInflateOutputStep = size_t(16) << 20;

uint32_t readLe32Hex(const char* digits, bool& ok) {
    uint8_t bytes[4];
    if (!decodeHex(digits, 4, bytes)) {
        ok = false;
        return 0;
    }
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace

bool decodeHex(const char* digits, size_t byteCount, void* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(digits);
    auto* d = static_cast<uint8_t*>(out);
    uint8_t bad = 0;
    size_t i = 0;
    // Eight bytes per round keeps the check off the critical path.
    for (; i + 8 <= byteCount; i += 8, s += 16) {
        for (int k = 0; k < 8; ++k) {
            uint8_t hi = kHex.v[s[2 * k]], lo = kHex.v[s[2 * k + 1]];
            bad |= hi | lo;
            d[i + k] = static_cast<uint8_t>(hi << 4 | (lo & 0x0F));
        }
        if (bad & 0x10) return false;
    }
    for (; i < byteCount; ++i, s += 2) {
        uint8_t hi = kHex.v[s[0]], lo = kHex.v[s[1]];
        bad |= hi | lo;
        d[i] = static_cast<uint8_t>(hi << 4 | (lo & 0x0F));
    }
    return !(bad & 0x10);
}

void encodeHex(const void* data, size_t byteCount, char* out) {
    const auto* s = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < byteCount; ++i) {
        out[2 * i] = kDigits[s[i] >> 4];
        out[2 * i + 1] = kDigits[s[i] & 0x0F];
    }
}

bool isZipbHex(const char* digits, size_t digitCount) {
    return digitCount >= 4 && std::memcmp(digits, "ZIPB", 4) == 0;
}

ZipbHeader readZipbHeader(const char* digits, size_t digitCount) {
    ZipbHeader h;
    if (digitCount < kZipbHeaderDigits || !isZipbHex(digits, digitCount)) {
        h.message = "compressed list header too short";
        return h;
    }
    bool ok = true;
    h.uncompressedBytes = readLe32Hex(digits + 4, ok);
    h.compressedBytes = readLe32Hex(digits + 12, ok);
    if (!ok) {
        h.message = "compressed list header is not hex";
        return h;
    }
    size_t rest = digitCount - kZipbHeaderDigits;
    if (rest % 2 != 0 || rest / 2 != h.compressedBytes) {
        h.message = "compressed size does not match the hex digits that follow";
        return h;
    }
    if (h.uncompressedBytes > uint64_t(h.compressedBytes) * kMaxInflateRatio + 64) {
        h.message = "uncompressed size is more than the compressed data can hold";
        return h;
    }
    h.ok = true;
    return h;
}

void prefaultForWriting(void* data, size_t bytes) {
    if (bytes < (size_t(256) << 10)) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

const char* inflateZipbHex(const char* digits, size_t digitCount, const ZipbHeader& header, void* out) {
    (void)digitCount;  // readZipbHeader has checked that the compressed bytes are all there
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kInflateInputStep]);
    if (!in) return "out of memory";
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return "zlib cannot start";

    const char* hex = digits + kZipbHeaderDigits;
    size_t inLeft = header.compressedBytes;  // not yet decoded from the digits
    auto* dst = static_cast<uint8_t*>(out);
    size_t outLeft = header.uncompressedBytes;
    // Once the declared bytes are written, one more byte of output proves the header wrong.
    uint8_t spare[64];
    const char* why = nullptr;
    for (;;) {
        if (zs.avail_in == 0 && inLeft > 0) {
            const size_t n = std::min(inLeft, kInflateInputStep);
            if (!decodeHex(hex, n, in.get())) {
                why = "compressed list is not hex";
                break;
            }
            hex += 2 * n;
            inLeft -= n;
            zs.next_in = in.get();
            zs.avail_in = static_cast<uInt>(n);
        }
        const bool full = outLeft == 0;
        if (full) {
            zs.next_out = spare;
            zs.avail_out = sizeof spare;
        } else {
            const size_t step = std::min(outLeft, kInflateOutputStep);
            prefaultForWriting(dst, step);
            zs.next_out = dst;
            zs.avail_out = static_cast<uInt>(step);
        }
        const uInt inBefore = zs.avail_in, outBefore = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = outBefore - zs.avail_out;
        if (full && produced > 0) {
            why =
                "uncompressed size does not match the compressed data: it inflates to more bytes than "
                "its header declares";
            break;
        }
        dst += produced;
        outLeft -= produced;
        if (rc == Z_STREAM_END) {
            if (outLeft != 0)
                why =
                    "uncompressed size does not match the compressed data: it inflates to fewer bytes "
                    "than its header declares";
            else if (zs.avail_in != 0 || inLeft != 0)
                why = "compressed list has bytes after the end of its zlib stream";
            break;
        }
        if (rc == Z_MEM_ERROR) {
            why = "out of memory";
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            why = "compressed list is not a valid zlib stream";
            break;
        }
        if (produced == 0 && zs.avail_in == inBefore) {
            // No progress: the digits ran out before the stream ended.
            why = zs.avail_in == 0 && inLeft == 0
                      ? "uncompressed size does not match the compressed data: the zlib stream ends early"
                      : "compressed list is not a valid zlib stream";
            break;
        }
    }
    inflateEnd(&zs);
    return why;
}

}  // namespace TsUtils
