// A look at the headers of an EXR file before OpenEXR opens it. OpenEXR sizes attribute
// values, offset tables and line buffers by what a header says, before it knows whether
// the file holds them; these checks keep a few broken bytes from costing gigabytes.
#include "sdkutils/bitmaps/exr/exr_header_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/readers/reader_support.h"

namespace TsUtils {

namespace {

int32_t sle32(const uint8_t* p) { return int32_t(le32(p)); }

// One chunk of decoded pixels may take at most this much.
constexpr int64_t kMaxChunkBytes = int64_t(256) << 20;

// Lines per chunk of a scan-line file by its compression.
int64_t linesPerChunk(int compression) {
    switch (compression) {
        case 0:  // none
        case 1:  // RLE
        case 2:  // ZIPS
            return 1;
        case 3:  // ZIP
        case 5:  // PXR24
            return 16;
        case 9:  // DWAB
            return 256;
        default:  // PIZ, B44, B44A, DWAA
            return 32;
    }
}

struct HeaderFacts {
    bool haveWindow = false, haveTiles = false;
    int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int64_t bytesPerPixel = 0;
    int compression = 0;
    int64_t tileWidth = 0, tileHeight = 0;
    int levelMode = 0;  // 0 one level, 1 mip-map levels, 2 rip-map levels
    bool roundUp = false;
};

// Products and sums of header values: false when they leave 64 bits.
bool multiply(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// The number of levels of a size as OpenEXR counts them: log2 of it, rounded down or up, plus 1.
int levelCount(int64_t size, bool roundUp) {
    int log = 0;
    while ((int64_t(1) << (log + 1)) <= size) ++log;
    if (roundUp && (int64_t(1) << log) < size) ++log;
    return log + 1;
}

// The size of a level: the full size divided by 2^level, rounded down or up, at least 1.
int64_t levelSize(int64_t size, int level, bool roundUp) {
    int64_t s = size >> level;
    if (roundUp && (s << level) < size) ++s;
    return s < 1 ? 1 : s;
}

// The tiles a tiled part lists in its offset table, over all its levels; false when the
// count leaves 64 bits.
bool tileCount(const HeaderFacts& f, int64_t w, int64_t h, int64_t& chunks) {
    auto tiles = [&f](int64_t size, int level, int64_t tile) {
        return (levelSize(size, level, f.roundUp) + tile - 1) / tile;
    };
    chunks = 0;
    if (f.levelMode == 1) {
        const int levels = levelCount(std::max(w, h), f.roundUp);
        for (int l = 0; l < levels; ++l) {
            int64_t n;
            if (!multiply(tiles(w, l, f.tileWidth), tiles(h, l, f.tileHeight), n) || !add(chunks, n, chunks))
                return false;
        }
        return true;
    }
    if (f.levelMode == 2) {
        // Every pair of a width level and a height level: the sums multiply.
        int64_t across = 0, down = 0;
        for (int l = 0; l < levelCount(w, f.roundUp); ++l) across += tiles(w, l, f.tileWidth);
        for (int l = 0; l < levelCount(h, f.roundUp); ++l) down += tiles(h, l, f.tileHeight);
        return multiply(across, down, chunks);
    }
    return multiply(tiles(w, 0, f.tileWidth), tiles(h, 0, f.tileHeight), chunks);
}

// The channel list as OpenEXR reads it: entries until an empty name, which must be the
// value's last byte.
bool readChannels(const std::vector<uint8_t>& v, int64_t& bytesPerPixel) {
    size_t at = 0;
    bytesPerPixel = 0;
    while (at < v.size() && v[at] != 0) {
        const void* end = std::memchr(v.data() + at, 0, v.size() - at);
        if (!end) return false;
        at = size_t(static_cast<const uint8_t*>(end) - v.data()) + 1;
        if (at + 16 > v.size()) return false;
        const int32_t type = sle32(v.data() + at);
        bytesPerPixel += type == 1 ? 2 : 4;  // half, or uint and float
        at += 16;
    }
    return at + 1 == v.size();
}

// OpenEXR reads the values of the types it knows by their own layout, not by the stated
// size: a size that differs would make it read the rest of the header out of step.
bool valueFitsType(const std::string& type, const std::vector<uint8_t>& v) {
    static const struct {
        const char* type;
        size_t size;
    } kFixed[] = {{"box2i", 16},
                  {"box2f", 16},
                  {"chromaticities", 32},
                  {"compression", 1},
                  {"deepImageState", 1},
                  {"double", 8},
                  {"envmap", 1},
                  {"float", 4},
                  {"int", 4},
                  {"keycode", 28},
                  {"lineOrder", 1},
                  {"m33f", 36},
                  {"m33d", 72},
                  {"m44f", 64},
                  {"m44d", 128},
                  {"rational", 8},
                  {"tiledesc", 9},
                  {"timecode", 8},
                  {"v2i", 8},
                  {"v2f", 8},
                  {"v2d", 16},
                  {"v3i", 12},
                  {"v3f", 12},
                  {"v3d", 24}};
    for (const auto& f : kFixed)
        if (type == f.type) return v.size() == f.size;
    if (type == "chlist") {
        int64_t ignored;
        return readChannels(v, ignored);
    }
    if (type == "preview") {
        if (v.size() < 8) return false;
        const uint64_t w = uint32_t(sle32(v.data())), h = uint32_t(sle32(v.data() + 4));
        return w * h * 4 + 8 == v.size();
    }
    if (type == "stringvector") {
        for (size_t at = 0; at < v.size();) {
            if (at + 4 > v.size()) return false;
            const int32_t n = sle32(v.data() + at);
            at += 4;
            if (n < 0 || size_t(n) > v.size() - at) return false;
            at += size_t(n);
        }
        return true;
    }
    return true;  // read by its size: strings, vectors of floats, and types OpenEXR does not know
}

// One NUL-terminated header name (an attribute's name or type) of at most maxLength
// characters; false when the file ends first or the name is longer.
bool readName(FILE* f, std::string& name, int maxLength) {
    name.clear();
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF) return false;
        if (c == 0) return true;
        if (int(name.size()) >= maxLength) return false;
        name.push_back(char(c));
    }
}

}  // namespace

ExrHeaderReader::~ExrHeaderReader() {
    if (m_file) std::fclose(m_file);
}

ExrHeaderReader::Start ExrHeaderReader::start(const char* fileName) {
    m_file = openImageFile(fileName, "rb");
    if (!m_file) return Start::kNotOpened;
    m_fileSize = fileBytes(m_file);
    if (m_fileSize < 0) return Start::kNoEnd;
    uint8_t b[8];
    if (m_fileSize < 8 || std::fread(b, 1, 8, m_file) != 8) return Start::kTooShort;
    m_magic = sle32(b);
    m_version = sle32(b + 4);
    return Start::kStarted;
}

ExrHeaderReader::Next ExrHeaderReader::next(std::string& name, std::string& type, int32_t& size) {
    const int maxName = (m_version & kExrLongNamesFlag) ? 255 : 31;
    if (!readName(m_file, name, maxName)) return Next::kBroken;
    if (name.empty()) return Next::kEndOfHeader;
    uint8_t b[4];
    if (!readName(m_file, type, maxName) || std::fread(b, 1, 4, m_file) != 4) return Next::kBroken;
    size = sle32(b);
    const long here = std::ftell(m_file);
    if (size < 0 || here < 0 || size > m_fileSize - here) return Next::kTooLarge;
    return Next::kAttribute;
}

bool checkExrHeaders(const char* fileName, const char** problem) {
    static const char* const kBroken = "broken header";
    auto fail = [problem](const char* text) {
        if (problem) *problem = text;
        return false;
    };
    ExrHeaderReader reader;
    switch (reader.start(fileName)) {
        case ExrHeaderReader::Start::kNotOpened:
            return true;  // OpenEXR reports the failed open
        case ExrHeaderReader::Start::kNoEnd:
            return fail(kBroken);
        case ExrHeaderReader::Start::kTooShort:
            return fail("file too short");
        case ExrHeaderReader::Start::kStarted:
            break;
    }
    FILE* f = reader.file();
    const long fileSize = reader.fileSize();
    const int32_t version = reader.version();
    if (reader.magic() != kExrMagic) return true;  // not ours to judge: OpenEXR names the problem
    const bool multiPart = version & kExrMultiPartFlag;
    int64_t allChunks = 0;
    for (int part = 0;; ++part) {
        HeaderFacts facts;
        facts.haveTiles = (version & kExrTiledFlag) != 0;
        std::string name, type;
        bool first = true;
        for (;;) {
            int32_t size = 0;
            const ExrHeaderReader::Next next = reader.next(name, type, size);
            if (next == ExrHeaderReader::Next::kEndOfHeader) break;
            if (next == ExrHeaderReader::Next::kBroken) return fail(kBroken);
            if (next == ExrHeaderReader::Next::kTooLarge) return fail("attribute larger than the file");
            first = false;
            std::vector<uint8_t> value(static_cast<size_t>(size));
            if (size && std::fread(value.data(), 1, value.size(), f) != value.size()) return fail(kBroken);
            if (!valueFitsType(type, value)) return fail("attribute value does not fit its type");
            if (name == "dataWindow" && type == "box2i" && size == 16) {
                facts.haveWindow = true;
                facts.x0 = sle32(value.data());
                facts.y0 = sle32(value.data() + 4);
                facts.x1 = sle32(value.data() + 8);
                facts.y1 = sle32(value.data() + 12);
            } else if (name == "channels" && type == "chlist") {
                if (!readChannels(value, facts.bytesPerPixel)) return fail("broken channel list");
            } else if (name == "compression" && size == 1) {
                facts.compression = value[0];
            } else if (name == "tiles" && size >= 8) {
                facts.haveTiles = true;
                facts.tileWidth = uint32_t(sle32(value.data()));
                facts.tileHeight = uint32_t(sle32(value.data() + 4));
                if (size >= 9) {
                    facts.levelMode = value[8] & 0x0f;
                    facts.roundUp = (value[8] >> 4) == 1;
                }
            } else if (name == "type") {
                const std::string t(value.begin(), value.end());
                if (t.find("tiled") != std::string::npos) facts.haveTiles = true;
            }
        }
        if (first && multiPart && part > 0) break;  // the empty header that ends the list
        // OpenEXR refuses a part without a window itself, but only once it has read every
        // header of the file: the later ones are checked all the same.
        if (!facts.haveWindow) {
            if (multiPart) continue;
            return true;
        }
        const int64_t w = facts.x1 - facts.x0 + 1, h = facts.y1 - facts.y0 + 1;
        if (w <= 0 || h <= 0) return fail("empty data window");
        int64_t chunks, chunkPixels;
        if (facts.haveTiles) {
            if (facts.tileWidth <= 0 || facts.tileHeight <= 0) return fail("bad tile size");
            if (!tileCount(facts, w, h, chunks)) return fail("more chunks than the file can hold");
            if (!multiply(facts.tileWidth, facts.tileHeight, chunkPixels)) return fail("chunks too large");
        } else {
            const int64_t lines = linesPerChunk(facts.compression);
            chunks = (h + lines - 1) / lines;
            chunkPixels = w * lines;
        }
        // Every chunk of every part has an 8-byte offset in the file.
        if (!add(allChunks, chunks, allChunks) || allChunks > fileSize / 8)
            return fail("more chunks than the file can hold");
        int64_t chunkBytes;
        if (chunkPixels > kMaxChunkBytes || !multiply(chunkPixels, facts.bytesPerPixel, chunkBytes) ||
            chunkBytes > kMaxChunkBytes)
            return fail("chunks too large");
        if (!multiPart) break;
    }
    return true;
}

}  // namespace TsUtils
