// A look at the headers of an EXR file before OpenEXR opens it. OpenEXR sizes attribute
// values, offset tables and line buffers by what a header says, before it knows whether
// the file holds them; these checks keep a few broken bytes from costing gigabytes.
#include "sdkutils/bitmaps/exr/exr_header_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exr_layout/exr_value_layout.h"
#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/readers/reader_support.h"

namespace TsUtils {

namespace {

int32_t sle32(const uint8_t* p) { return int32_t(le32(p)); }

// One chunk of decoded pixels may take at most this much.
constexpr int64_t kMaxChunkBytes = int64_t(256) << 20;

// The most a compression expands its bytes to, with room to spare over what constant
// images give (uncompressed data is stored as it is): a file whose headers describe more
// pixels than that can make of it does not hold them. DWA stores a flat 8x8 block in one
// value and deflates those: constant images of 64k columns reach about 40,000 times.
int64_t maxExpansion(int compression) {
    switch (compression) {
        case 0:  // none
            return 1;
        case 1:  // RLE: 128 bytes in 2 at most
            return 256;
        case 2:  // ZIPS
        case 3:  // ZIP
        case 4:  // PIZ
        case 5:  // PXR24: deflate, about 1,000 times at most
            return 4096;
        case 6:  // B44
        case 7:  // B44A
            return 64;
        default:  // DWAA, DWAB, and what OpenEXR refuses itself
            return int64_t(1) << 18;
    }
}

const char* compressionName(int compression) {
    static const char* const kNames[] = {"no",    "RLE", "ZIPS", "ZIP",  "PIZ",
                                         "PXR24", "B44", "B44A", "DWAA", "DWAB"};
    return compression >= 0 && compression < 10 ? kNames[compression] : "unknown";
}

// The readers stage a chunk's pixels as four floats each, whatever the file stores.
constexpr int64_t kStagedPixelBytes = 16;

// What one chunk may decode to, in times the file's bytes: as the compression, and room for
// tiles of uncompressed files that reach past a small window.
int64_t maxChunkExpansion(int compression) { return std::max<int64_t>(maxExpansion(compression), 4096); }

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

// One entry of a channel list: its bytes a sample and its sampling rates.
struct ChannelFacts {
    int64_t bytes = 0, xSampling = 1, ySampling = 1;
};

struct HeaderFacts {
    bool haveWindow = false, haveTiles = false, deep = false;
    int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int64_t bytesPerPixel = 0;
    std::vector<ChannelFacts> channels;
    int compression = 3;  // ZIP, as OpenEXR's header has it unless the file names another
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
bool readChannels(const std::vector<uint8_t>& v, int64_t& bytesPerPixel,
                  std::vector<ChannelFacts>* channels = nullptr) {
    bytesPerPixel = 0;
    if (channels) channels->clear();
    return kxexr::forEachChannel(v.data(), v.size(), [&](const kxexr::ChannelEntry& e) {
        ChannelFacts c;
        c.bytes = e.pixelType == 1 ? 2 : 4;  // half, or uint and float
        c.xSampling = std::max<int64_t>(1, e.xSampling);
        c.ySampling = std::max<int64_t>(1, e.ySampling);
        bytesPerPixel += c.bytes;
        if (channels) channels->push_back(c);
    });
}

// The decoded bytes of a w x h image of the part's channels; false when they leave 64 bits.
bool imageBytes(const HeaderFacts& f, int64_t w, int64_t h, int64_t& bytes) {
    bytes = 0;
    for (const ChannelFacts& c : f.channels) {
        int64_t n;
        if (!multiply(w / c.xSampling, h / c.ySampling, n) || !multiply(n, c.bytes, n) ||
            !add(bytes, n, bytes))
            return false;
    }
    return true;
}

// The decoded bytes of every level of a part; false when they leave 64 bits.
bool partBytes(const HeaderFacts& f, int64_t w, int64_t h, int64_t& bytes) {
    if (!f.haveTiles || f.levelMode == 0) return imageBytes(f, w, h, bytes);
    bytes = 0;
    const int xLevels = levelCount(f.levelMode == 1 ? std::max(w, h) : w, f.roundUp);
    const int yLevels = f.levelMode == 1 ? xLevels : levelCount(h, f.roundUp);
    for (int ly = 0; ly < yLevels; ++ly)
        for (int lx = 0; lx < xLevels; ++lx) {
            if (f.levelMode == 1 && lx != ly) continue;  // mip-map levels shrink both ways at once
            int64_t n;
            if (!imageBytes(f, levelSize(w, lx, f.roundUp), levelSize(h, ly, f.roundUp), n) ||
                !add(bytes, n, bytes))
                return false;
        }
    return true;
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

int64_t sle64(const uint8_t* p) { return int64_t(uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32); }

// Floor division, for windows that start below 0.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The multiples of s in [a, b]: the samples a channel of that sampling has there.
int64_t samplesIn(int64_t a, int64_t b, int64_t s) { return b < a ? 0 : floorDiv(b, s) - floorDiv(a - 1, s); }

// The bytes of pixels of the rectangle [x0, x1] x [y0, y1] as OpenEXR lays them out uncompressed.
int64_t rawBytes(const HeaderFacts& f, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    int64_t bytes = 0;
    for (const ChannelFacts& c : f.channels)
        bytes += samplesIn(x0, x1, c.xSampling) * samplesIn(y0, y1, c.ySampling) * c.bytes;
    return bytes;
}

// What one chunk's compressed data says of itself against what it may hold: the chunk decodes
// to raw bytes (of a padded width x lines for DWA's blocks) from size bytes. Empty when it fits.
std::string chunkDataProblem(FILE* f, int compression, int64_t size, int64_t raw, int64_t paddedPixels) {
    if (size >= raw) return {};  // stored as it is
    if (compression == 4) {      // PIZ: a bitmap of at most 8 KiB, then Huffman data of a stated length
        uint8_t b[4];
        if (size < 4 || std::fread(b, 1, 4, f) != 4) return "PIZ data cut short";
        const int64_t lo = b[0] | b[1] << 8, hi = b[2] | b[3] << 8;
        int64_t used = 4;
        if (lo <= hi) {
            if (hi >= 8192) return "PIZ bitmap out of range";
            used += hi - lo + 1;
            if (used + 4 > size || std::fseek(f, long(hi - lo + 1), SEEK_CUR) != 0)
                return "PIZ data cut short";
        }
        if (used + 4 > size || std::fread(b, 1, 4, f) != 4) return "PIZ data cut short";
        const int64_t length = sle32(b);
        if (length < 0 || length > size - used - 4)
            return "PIZ data of " + std::to_string(length) + " bytes in a chunk of " + std::to_string(size);
        return {};
    }
    if (compression == 8 || compression == 9) {  // DWAA, DWAB: eleven 64-bit sizes first
        uint8_t b[88];
        if (size < 88 || std::fread(b, 1, 88, f) != 88) return "DWA data cut short";
        int64_t v[11];
        for (int i = 0; i < 11; ++i) v[i] = sle64(b + 8 * i);
        const int64_t unknownRaw = v[1], unknownPacked = v[2], acPacked = v[3], dcPacked = v[4],
                      rlePacked = v[5], rleUnpacked = v[6], rleRaw = v[7], acCount = v[8], dcCount = v[9];
        for (int i = 1; i < 10; ++i)
            if (v[i] < 0) return "DWA sizes out of range";
        int64_t packed = 0;
        for (int64_t n : {unknownPacked, acPacked, dcPacked, rlePacked})
            if (!add(packed, n, packed)) return "DWA sizes out of range";
        if (packed > size - 88)
            return "DWA parts of " + std::to_string(packed) + " bytes in a chunk of " + std::to_string(size);
        // Run-length coding of bytes grows them by at most one in 128.
        if (unknownRaw > raw || rleRaw > raw || rleUnpacked > raw + raw / 64 + 64 || acCount > paddedPixels ||
            dcCount > paddedPixels)
            return "DWA sizes beyond the chunk's " + std::to_string(raw) + " bytes of pixels";
        return {};
    }
    return {};
}

// The chunks of a single-part image at the file's position (its offset table): each one the
// table finds must fit in the file and decode to no more than its place in the window holds.
// Offsets outside the file are left to OpenEXR, which rebuilds a damaged table itself.
bool checkChunks(FILE* f, long fileSize, const HeaderFacts& facts, int64_t chunks, std::string& problem) {
    std::vector<uint8_t> table(size_t(chunks) * 8);
    if (!table.empty() && std::fread(table.data(), 1, table.size(), f) != table.size()) return true;
    const int64_t w = facts.x1 - facts.x0 + 1, lines = linesPerChunk(facts.compression);
    for (int64_t i = 0; i < chunks; ++i) {
        const int64_t at = sle64(table.data() + 8 * i);
        const int64_t header = facts.haveTiles ? 20 : 8;
        if (at <= 0 || at > fileSize - header || std::fseek(f, long(at), SEEK_SET) != 0) continue;
        uint8_t b[20];
        if (std::fread(b, 1, size_t(header), f) != size_t(header)) continue;
        int64_t raw = 0, padded = 0;
        if (facts.haveTiles) {
            const int64_t tx = sle32(b), ty = sle32(b + 4), lx = sle32(b + 8), ly = sle32(b + 12);
            if (tx < 0 || ty < 0 || lx < 0 || ly < 0 || lx > 62 || ly > 62) continue;  // OpenEXR's to refuse
            const int64_t lw = levelSize(w, int(lx), facts.roundUp),
                          lh = levelSize(facts.y1 - facts.y0 + 1, int(ly), facts.roundUp);
            const int64_t left = tx * facts.tileWidth, top = ty * facts.tileHeight;
            if (left >= lw || top >= lh) continue;
            const int64_t tw = std::min(facts.tileWidth, lw - left),
                          th = std::min(facts.tileHeight, lh - top);
            raw = rawBytes(facts, 0, tw - 1, 0, th - 1);
            padded = (tw + 7) / 8 * 8 * ((th + 7) / 8 * 8) * int64_t(facts.channels.size());
        } else {
            const int64_t y = sle32(b);
            if (y < facts.y0 || y > facts.y1) continue;  // OpenEXR's to refuse
            const int64_t last = std::min(y + lines - 1, facts.y1);
            raw = rawBytes(facts, facts.x0, facts.x1, y, last);
            padded = (w + 7) / 8 * 8 * ((last - y + 1 + 7) / 8 * 8) * int64_t(facts.channels.size());
        }
        const int64_t size = sle32(b + header - 4);
        std::string why;
        if (size < 0 || size > fileSize - at - header)
            why = "claims " + std::to_string(size) + " bytes, past the end of the file";
        else if (size > raw)
            why = "claims " + std::to_string(size) + " bytes, more than its " + std::to_string(raw) +
                  " bytes of pixels";
        else
            why = chunkDataProblem(f, facts.compression, size, raw, padded);
        if (!why.empty()) {
            problem = "chunk " + std::to_string(i) + " at " + std::to_string(at) + ": " + why;
            return false;
        }
    }
    return true;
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

bool checkExrHeaders(const char* fileName, std::string* problem, bool withChunks) {
    static const char* const kBroken = "broken header";
    auto fail = [problem](const std::string& text) {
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
    // The least the file must hold for the pixels of its parts, each at its compression's
    // most; the one compression of them all (-1 none yet, -2 several), for the message.
    int64_t leastFileBytes = 0, pixelBytes = 0;
    int compression = -1;
    const std::string named = "'" + std::string(fileName) + "' is " + std::to_string(fileSize) + " bytes";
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
            if (!kxexr::valueFitsType(type, value.data(), value.size()))
                return fail("attribute value does not fit its type");
            if (name == "dataWindow" && type == "box2i" && size == 16) {
                facts.haveWindow = true;
                facts.x0 = sle32(value.data());
                facts.y0 = sle32(value.data() + 4);
                facts.x1 = sle32(value.data() + 8);
                facts.y1 = sle32(value.data() + 12);
            } else if (name == "channels" && type == "chlist") {
                if (!readChannels(value, facts.bytesPerPixel, &facts.channels))
                    return fail("broken channel list");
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
                if (t.find("deep") != std::string::npos) facts.deep = true;
            }
        }
        if (first && multiPart && part > 0) break;  // the empty header that ends the list
        // OpenEXR refuses a part without a window itself, but only once it has read every
        // header of the file: the later ones are checked all the same.
        if (!facts.haveWindow) {
            if (multiPart) continue;
            // OpenEXR keeps its header's default window for a file that names none.
            facts.x0 = facts.y0 = 0;
            facts.x1 = facts.y1 = 63;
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
        // Decoded pixels take memory that the file's bytes must account for: OpenEXR and the
        // readers allocate a chunk's worth (a whole tile, also where the window ends inside
        // it) before they read one, and whole images by the window. Deep parts hold as many
        // samples as their chunks say.
        if (!facts.deep) {
            int64_t staged = chunkPixels * std::max(facts.bytesPerPixel, kStagedPixelBytes);
            // A whole-image read of a tiled part decodes a row of tiles at a time, as wide
            // as the window and as high as a tile also where the window is lower.
            int64_t tileRow;
            if (facts.haveTiles &&
                (!multiply(w, facts.tileHeight, tileRow) || !multiply(tileRow, facts.bytesPerPixel, tileRow)))
                return fail("chunks too large");
            if (facts.haveTiles) staged = std::max(staged, tileRow);
            const int64_t chunkExpansion = maxChunkExpansion(facts.compression);
            if (staged / chunkExpansion > fileSize)
                return fail(named + ", too few for " + std::to_string(staged) +
                            " bytes of pixels decoded at a time (at most " + std::to_string(chunkExpansion) +
                            " times the file)");
            int64_t bytes;
            if (!partBytes(facts, w, h, bytes) || !add(pixelBytes, bytes, pixelBytes) ||
                !add(leastFileBytes, bytes / maxExpansion(facts.compression), leastFileBytes))
                return fail("more pixels than the file can hold");
            compression = compression == -1 || compression == facts.compression ? facts.compression : -2;
        }
        if (!multiPart) {
            if (withChunks && !facts.deep) {
                // The offset table follows the header; the chunks are read after the size checks.
                const long table = std::ftell(f);
                if (leastFileBytes > fileSize) break;
                std::string why;
                if (table >= 0 && !checkChunks(f, fileSize, facts, allChunks, why))
                    return fail(named + ", " + why);
            }
            break;
        }
    }
    if (leastFileBytes > fileSize) {
        std::string why = "its parts' compressions";
        if (compression == 0)
            why = "stored uncompressed";
        else if (compression >= 0)
            why = std::string(compressionName(compression)) + " compression expands at most " +
                  std::to_string(maxExpansion(compression)) + " times";
        return fail(named + ", too few for the " + std::to_string(pixelBytes) +
                    " bytes of pixels its headers describe (" + why + ")");
    }
    return true;
}

}  // namespace TsUtils
