// Photoshop documents: the file structure, the decoding of channel data and the colour
// modes. Compositing of layers is in psd_compositing.cpp.
#include "sdkutils/bitmaps/psd/psd_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/psd/psd_internal.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/reader_support.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

// ---- Text --------------------------------------------------------------------------------------

CodePointString codePointsFromUtf8(const char* text) {
    // A null pointer gives an empty string, the same as "". Decoding stops at the terminating
    // zero.
    CodePointString out;
    if (!text) return out;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        const uint8_t lead = *p++;
        // The lead byte tells how many continuation bytes follow, each adding six bits. C3 A9
        // gives (3 << 6) | 0x29 = 0xE9. A stray continuation byte (80 to BF) counts as a lead of
        // its own and is kept as its value. The inner loop also tests for the terminator, so a
        // sequence cut off by the end of the text does not run past it.
        int extra = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        int32_t cp = extra == 0   ? lead
                     : extra == 1 ? (lead & 0x1F)
                     : extra == 2 ? (lead & 0x0F)
                                  : (lead & 0x07);
        while (extra-- > 0 && *p) cp = (cp << 6) | (*p++ & 0x3F);
        out.push_back(cp);
    }
    return out;
}

// A null string equals no tag. The characters are packed in big-endian order to match what be32()
// reads from the file.
bool fourCCEquals(uint32_t value, const char* chars) { return chars && value == tagBE(chars); }

// ---- Reading -----------------------------------------------------------------------------------

uint32_t PsdReader::bigEndian(int bytes) {
    uint32_t v;
    // Throwing here lets the parsing code read field after field without checks; parsePsd and the
    // channel readers catch it.
    if (!readBigEndian(file, bytes, v)) throw PsdShortRead{};
    return v;
}

void PsdReader::bytes(void* out, size_t n) {
    // With n zero nothing is read, so an empty vector may pass its null data pointer.
    if (n && std::fread(out, 1, n, file) != n) throw PsdShortRead{};
}

int64_t PsdReader::tell() const { return int64_t(ftello(file)); }

void PsdReader::seek(int64_t position) {
    // fseeko accepts positions past the end, so the size has to be compared here. The end itself
    // is allowed, because a section may finish exactly there; the next read is what fails.
    if (position < 0 || position > size || fseeko(file, off_t(position), SEEK_SET) != 0) throw PsdShortRead{};
}

int32_t readPsdHeader(FILE* file, PsdHeader& h) {
    uint8_t b[26];
    // Reading begins at the file's current position, so the caller has to have it at the start of
    // the document.
    if (!file || std::fread(b, 1, sizeof b, file) != sizeof b) return kPsdInvalid;
    if (std::memcmp(b, "8BPS", 4) != 0) return kPsdInvalid;
    h.version = int16_t(be16(b + 4));
    // Stored as signed 16 bits, so a count of 0xFFFF becomes -1 and fails the range check below.
    h.channels = int16_t(be16(b + 12));
    // Held in 64 bits so that a stored value above the int32 range stays large and positive and is
    // refused, rather than turning negative. The fields of h are set only once both are known to
    // be within 1..30000.
    const int64_t height = be32(b + 14), width = be32(b + 18);
    h.depth = int16_t(be16(b + 22));
    h.mode = int16_t(be16(b + 24));
    if (h.version != 1 || height < 1 || height > 30000 || width < 1 || width > 30000) return kPsdInvalid;
    if (h.channels < 1 || h.channels > 56) return kPsdInvalid;
    if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32) return kPsdInvalid;
    // Modes 5 and 6 are not accepted. Those that pass here can still be refused by parsePsd,
    // depending on what the caller asks for.
    if (!(h.mode >= 0 && h.mode <= 4) && !(h.mode >= 7 && h.mode <= 9)) return kPsdInvalid;
    h.height = int32_t(height);
    h.width = int32_t(width);
    return kPsdOk;
}

int32_t readPsdSize(FILE* file, int32_t* width, int32_t* height) {
    PsdHeader h;
    const int32_t r = readPsdHeader(file, h);
    // On failure the outputs keep their old values; either pointer may be null.
    if (r == kPsdOk) {
        if (width) *width = h.width;
        if (height) *height = h.height;
    }
    return r;
}

bool unpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    size_t i = 0, o = 0;
    while (o < outSize) {
        if (i >= inSize) return false;
        // The control byte is signed. 0..127 means that many plus one literal bytes follow,
        // -1..-127 means the next byte repeats 1 - n times, and -128 is skipped. FE AA 01 10 20
        // thus gives AA AA AA 10 20: -2 repeats AA three times, then 1 copies two bytes.
        const int n = int8_t(in[i++]);
        if (n >= 0) {
            // Packets are cut at outSize, and input left over once the row is full is ignored.
            // When the input ends first the result is false, but the bytes already written stay in
            // place, which decodeLayerChannel relies on.
            for (int k = 0; k <= n && o < outSize; ++k) {
                if (i >= inSize) return false;
                out[o++] = in[i++];
            }
        } else if (n != -128) {
            if (i >= inSize) return false;
            const uint8_t v = in[i++];
            for (int k = 0; k < 1 - n && o < outSize; ++k) out[o++] = v;
        }
    }
    return true;
}

namespace {

// The layer records of a layer information block, up to end.
int32_t readLayerRecords(PsdReader& r, PsdDocument& d, int64_t end) {
    // The format uses a negative count as a flag about the merged image's transparency; the number
    // of layers is its magnitude.
    const int32_t count = std::abs(int32_t(int16_t(r.be16())));
    // A record takes at least 34 bytes, a channel 6: counts the block cannot hold are broken.
    if (int64_t(count) * 34 > end - r.tell()) return kPsdReadError;
    // A later block of records replaces the layers of an earlier one, as parsePsd may call this a
    // second time for an Lr16 or Lr32 block.
    d.layers.clear();
    d.layers.resize(size_t(count));
    for (PsdLayer& L : d.layers) {
        // Edges are signed, since a layer may begin above or to the left of the canvas.
        L.rect.top = int32_t(r.be32());
        L.rect.left = int32_t(r.be32());
        L.rect.bottom = int32_t(r.be32());
        L.rect.right = int32_t(r.be32());
        const uint32_t channels = r.be16();
        if (int64_t(channels) * 6 > end - r.tell()) return kPsdReadError;
        L.channels.resize(channels);
        for (PsdChannel& c : L.channels) {
            c.id = int16_t(r.be16());
            // The stored length includes the two-byte compression code, which the second pass
            // reads separately, so dataSize counts only what follows that code.
            c.dataSize = int64_t(r.be32()) - 2;
            if (c.dataSize < 0) c.dataSize = 0;
        }
        if (!fourCCEquals(r.be32(), "8BIM")) return kPsdInvalid;
        r.bytes(L.key, 4);
        L.opacity = uint8_t(r.u8());
        L.clipping = uint8_t(r.u8());
        // Bit 1 of the flags marks a hidden layer, hence the inverted test.
        L.visible = (r.u8() & 2) == 0;
        r.u8();
        const int64_t extraLength = r.be32();
        const int64_t extraStart = r.tell(), extraEnd = extraStart + extraLength;
        const int64_t maskLength = r.be32(), maskStart = r.tell();
        // Only these two lengths are read as a mask; a block of another length is skipped and the
        // layer stays without one. The seek after it goes by the stored length, however many of
        // its fields were read.
        if (maskLength == 20 || maskLength == 36) {
            L.hasMask = true;
            L.maskRect.top = int32_t(r.be32());
            L.maskRect.left = int32_t(r.be32());
            L.maskRect.bottom = int32_t(r.be32());
            L.maskRect.right = int32_t(r.be32());
            L.maskDefault = uint8_t(r.u8());
            if (L.maskDefault == 0 || L.maskDefault == 255) {
                const uint32_t flags = r.u8();
                L.maskDisabled = flags & 2;
                L.maskInverted = flags & 4;
            }
        }
        r.seek(maskStart + maskLength);
        const int64_t blendingRanges = r.be32();
        r.seek(r.tell() + blendingRanges);
        const uint32_t nameLength = r.u8();
        // The name and its length byte together fill a multiple of four. For a name of 5
        // characters that is 8 bytes, and as the length byte has been read already, 7 are skipped.
        r.seek(r.tell() + int64_t((1 + nameLength + 3) / 4 * 4) - 1);
        // Tagged blocks follow for as long as a signature, key and length (12 bytes) still fit. A
        // wrong signature only ends this list, and the seek to extraEnd below brings the reader to
        // the next record.
        while (extraEnd - r.tell() >= 12) {
            if (!fourCCEquals(r.be32(), "8BIM")) break;
            const uint32_t key = r.be32();
            const int64_t length = r.be32(), start = r.tell();
            if (fourCCEquals(key, "luni")) {
                int64_t units = r.be32();
                // The unit count is cut to what the block can hold after its four count bytes. A
                // block shorter than that gives zero or a negative count, and the loop does not
                // run.
                if (units * 2 > length - 4) units = (length - 4) / 2;
                L.name.clear();
                for (int64_t i = 0; i < units; ++i) L.name.push_back(int32_t(r.be16()));
            } else if (fourCCEquals(key, "lyid")) {
                L.id = uint16_t(r.be16());
            } else if (fourCCEquals(key, "iOpa")) {
                const uint32_t fill = r.u8();
                // The fill value scales the opacity read earlier in the record, so 128 with a fill
                // of 128 becomes 64 (64.25 truncated). Later code sees only the product.
                L.opacity = uint8_t(L.opacity * (fill / 255.0f));
            } else if (fourCCEquals(key, "lsct")) {
                const uint32_t type = r.be32();
                // Types 1 and 2, an open or closed group, become 1; type 3, the divider that
                // bounds a group, becomes 2; an ordinary layer stays 0.
                L.section = (type == 1 || type == 2) ? 1 : type == 3 ? 2 : 0;
                // The 12-byte form carries the group's own blend key, which replaces the one from
                // the record.
                if (length == 12) {
                    if (!fourCCEquals(r.be32(), "8BIM")) return kPsdInvalid;
                    r.bytes(L.key, 4);
                }
            }
            // Moves on by the stored length, so keys not handled above are skipped and a partly
            // read block cannot shift the next one.
            r.seek(start + length);
        }
        r.seek(extraEnd);
    }
    // The pixel data of all channels follow the last record, in the order of layers and then
    // channels, so offsets can be found only in this second pass. Once one channel runs past the
    // end of the file, ended stays set and no later channel is read.
    bool ended = false;
    for (PsdLayer& L : d.layers)
        for (PsdChannel& c : L.channels) {
            // Ids from -1 up (transparency and colour) cover the layer's rectangle and -2 the
            // mask's own. Lower ids are given neither.
            if (c.id >= -1)
                c.rect = L.rect;
            else if (c.id == -2)
                c.rect = L.maskRect;
            if (!ended && r.tell() + 2 <= r.size) {
                c.compression = int16_t(r.be16());
                c.offset = r.tell();
                ended = c.offset + c.dataSize > r.size;
                if (!ended) r.seek(c.offset + c.dataSize);
            } else {
                ended = true;
            }
            if (ended) {
                // The data end early: what is there is decoded, the rest reads as zero.
                if (c.offset == 0) c.offset = r.size;
                // In a file of 1000 bytes, a channel at 900 that claims 300 keeps 100. The
                // channels after it are placed at the end of the file with size 0.
                c.dataSize = std::min(c.dataSize, r.size - c.offset);
            }
        }
    return kPsdOk;
}

// Layer information: a length, then the records.
int32_t readLayerInfo(PsdReader& r, PsdDocument& d) {
    const int64_t length = r.be32(), start = r.tell();
    if (length == 0) return kPsdOk;
    const int32_t result = readLayerRecords(r, d, start + length);
    if (result != kPsdOk) return result;
    // The block is padded to a multiple of four: a length of 10 moves on by 12.
    r.seek(std::min(start + (length + 3) / 4 * 4, r.size));
    return kPsdOk;
}

void readResources(PsdReader& r, PsdDocument& d, bool& badDuotone) {
    const int64_t length = r.be32(), end = r.tell() + length;
    while (r.tell() < end) {
        if (!fourCCEquals(r.be32(), "8BIM")) throw PsdShortRead{};  // answered as a read error
        const uint32_t id = r.be16();
        const uint32_t nameLength = r.u8();
        // The name with its length byte is padded to an even size: an empty name skips one more
        // byte, a name of 5 none.
        r.seek(r.tell() + nameLength + ((1 + nameLength) % 2));
        const int64_t size = r.be32(), start = r.tell();
        if (id == 1045) {
            while (r.tell() + 4 <= start + size) {
                const int64_t units = r.be32();
                // A string that claims more than the rest of the resource ends the list; names
                // already collected stay.
                if (units < 0 || units * 2 > start + size - r.tell()) break;
                CodePointString name;
                for (int64_t i = 0; i < units; ++i) name.push_back(int32_t(r.be16()));
                // The last unit is dropped, so "A" followed by a closing zero yields just "A".
                if (!name.empty()) name.pop_back();
                d.alphaNames.push_back(std::move(name));
            }
        } else if (id == 1066) {
            if (r.be16() != 1) {
                // Reported by a flag that parsePsd turns into a read error. The reader is left
                // inside the resource, so parsing must not go on after this.
                badDuotone = true;
                return;
            }
            const uint32_t colors = r.be16();
            r.seek(r.tell() + int64_t(colors) * 10);
            const uint32_t count = r.be16();
            // 768 bytes is the one size convertToRgb accepts as a palette. A table already read
            // for indexed colour is kept and overwritten entry by entry; otherwise entries not
            // supplied stay black.
            if (d.palette.empty()) d.palette.assign(768, 0);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t L = r.u8(), a = r.u8(), b = r.u8();
                if (i >= 256) continue;
                uint8_t rgb[3];
                // Lightness is scaled from 0..255 to 0..99 in integers: 128 gives 50, 255 gives
                // 99. The other two components are stored with an offset of 128.
                labToRgb(float((L * 25) >> 6), float(int(a) - 128), float(int(b) - 128), rgb);
                d.palette[i] = rgb[0];
                d.palette[256 + i] = rgb[1];
                d.palette[512 + i] = rgb[2];
            }
        }
        // Resource data are padded to an even size; the padding byte is not counted in size.
        r.seek(start + size + (size & 1));
    }
    r.seek(end);
}

int32_t checkMergedData(PsdReader& r, const PsdDocument& d);

}  // namespace

int32_t parsePsd(const char* layerText, PsdDocument& d) {
    PsdReader r{d.file, d.fileSize};
    const std::string text = layerText ? layerText : "";
    // A null or empty layerText, like "Composite", asks for the merged image alone. The layer
    // section is then stepped over without being parsed and d.layers is not filled.
    const bool composite = text == "Composite", wantLayers = !text.empty() && !composite;
    try {
        r.seek(0);
        // These tests rely on kPsdOk being zero: any other result leaves at once.
        if (const int32_t result = readPsdHeader(d.file, d.header)) return result;
        const PsdHeader& h = d.header;
        // Mode 8 is accepted only for the exact text "Composite", not for an empty one. Depth 32
        // is accepted only when no layer is named.
        if (h.mode == 7 || (h.mode == 8 && !composite) || (h.depth == 32 && wantLayers))
            return kPsdUnsupported;
        const int64_t colorLength = r.be32();
        if (h.mode == 2) {
            // An indexed document has to bring 256 entries in three planes; in other modes the
            // section is skipped whatever its size.
            if (colorLength != 768) return kPsdInvalid;
            d.palette.resize(768);
            r.bytes(d.palette.data(), 768);
        } else {
            r.seek(r.tell() + colorLength);
        }
        bool badDuotone = false;
        readResources(r, d, badDuotone);
        if (badDuotone) return kPsdReadError;
        const int64_t layerLength = r.be32(), layerStart = r.tell(), layerEnd = layerStart + layerLength;
        if (wantLayers) {
            if (const int32_t result = readLayerInfo(r, d)) return result;
            const int64_t globalMask = r.be32();
            r.seek(r.tell() + globalMask);
            while (layerEnd - r.tell() > 12) {
                if (!fourCCEquals(r.be32(), "8BIM")) break;
                const uint32_t key = r.be32();
                const int64_t length = r.be32(), start = r.tell();
                // Documents of more than 8 bits keep their layer records in one of these blocks
                // instead of the layer information read above.
                if (fourCCEquals(key, "Lr16") || fourCCEquals(key, "Lr32")) {
                    if (const int32_t result = readLayerRecords(r, d, start + length)) return result;
                }
                // The listed keys pad their data to a multiple of four, others to an even size. A
                // length of 5 moves on by 8 or by 6; the wrong choice would miss the next
                // signature.
                const bool fourAligned = fourCCEquals(key, "LMsk") || fourCCEquals(key, "Layr") ||
                                         fourCCEquals(key, "Mt16") || fourCCEquals(key, "Mtrn") ||
                                         fourCCEquals(key, "Alph");
                r.seek(start + (fourAligned ? (length + 3) / 4 * 4 : (length + 1) / 2 * 2));
            }
        }
        // The merged image starts where the layer section's stored length ends, wherever the
        // parsing above stopped. mergedOffset has to be set before the check, which seeks to it.
        r.seek(layerEnd);
        d.mergedOffset = r.tell();
        return checkMergedData(r, d);
    } catch (const PsdShortRead&) {
        return kPsdReadError;
    }
}

// ---- Channel data ------------------------------------------------------------------------------

namespace {

// Bitmap rows are rounded up to whole bytes: 10 columns take 2 bytes at depth 1 and 20 at depth
// 16.
int64_t rowBytes(int64_t columns, int depth) { return depth == 1 ? (columns + 7) / 8 : columns * depth / 8; }

// The merged image data against what the header asks, before anything is sized by the
// header: the mode's colour channels must be there, one bit per sample only in bitmap
// mode (other modes convert a byte per pixel), raw data complete, and run-length rows at least as long as
// their packets need (a packet of 2 bytes gives at most 128) and all within the file.
int32_t checkMergedData(PsdReader& r, const PsdDocument& d) {
    const PsdHeader& h = d.header;
    if (h.channels < colorChannelsOfMode(h.mode) || (h.depth == 1 && h.mode != 0)) return kPsdInvalid;
    const int64_t stride = rowBytes(h.width, h.depth), lines = int64_t(h.channels) * h.height;
    r.seek(d.mergedOffset);
    // Only raw and run-length data are accepted for the merged image, although layer channels may
    // also be zlib streams.
    const uint32_t compression = r.be16();
    const int64_t base = r.tell();
    if (compression == 0) return base + lines * stride > r.size ? kPsdReadError : kPsdOk;
    if (compression != 1) return kPsdUnsupported;
    if (base + lines * 2 > r.size) return kPsdReadError;
    // A row of 300 bytes needs at least three packets, so 6 bytes. This ties the image size to the
    // size of the file, as a tiny file cannot claim huge rows.
    const int64_t least = (stride + 127) / 128 * 2;
    int64_t total = 0;
    for (int64_t i = 0; i < lines; ++i) {
        const int64_t n = r.be16();
        if (n < least) return kPsdReadError;
        total += n;
    }
    return base + lines * 2 + total > r.size ? kPsdReadError : kPsdOk;
}

// Layer channel rows of depth 8, 16 or 32 with prediction undone in place.
void undoPrediction(std::vector<uint8_t>& data, int64_t rows, int64_t columns, int depth) {
    const int64_t stride = rowBytes(columns, depth);
    for (int64_t y = 0; y < rows; ++y) {
        uint8_t* row = data.data() + y * stride;
        if (depth == 8) {
            // Each sample is stored as the difference from its left neighbour, modulo 256: 10, 5,
            // 255 becomes 10, 15, 14. The row must be walked from left to right, because the
            // neighbour has to be restored first.
            for (int64_t x = 1; x < columns; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
        } else if (depth == 16) {
            for (int64_t x = 1; x < columns; ++x) {
                const uint32_t prev = uint32_t(row[2 * x - 2]) << 8 | row[2 * x - 1];
                // The sum is taken over the whole sample so that the low byte carries into the
                // high one: 00FF followed by a difference of 0001 gives 0100. Adding byte by byte
                // would lose the carry.
                const uint32_t v = (uint32_t(row[2 * x]) << 8 | row[2 * x + 1]) + prev;
                row[2 * x] = uint8_t(v >> 8);
                row[2 * x + 1] = uint8_t(v);
            }
        }
    }
}

}  // namespace

std::vector<uint8_t> reduceToEightBits(const std::vector<uint8_t>& data, int depth) {
    if (depth == 1 || depth == 8) return data;
    const size_t step = size_t(depth / 8);
    std::vector<uint8_t> out(data.size() / step);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = data.data() + i * step;
        if (depth == 16) {
            out[i] = p[0];
        } else {
            // The bytes are assembled into an integer first so that the float comes out right
            // whatever the machine's byte order.
            uint32_t bits = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            float f;
            std::memcpy(&f, &bits, 4);
            f *= 255.0f;
            // The negated comparison also sends NaN to 0, and values above 255 are capped, because
            // converting either to a byte would be undefined. 0.5 gives 127.
            out[i] = uint8_t(!(f > 0.0f) ? 0.0f : f > 255.0f ? 255.0f : f);
        }
    }
    return out;
}

std::vector<uint8_t> decodeLayerChannel(PsdDocument& d, const PsdChannel& c) {
    const int depth = d.header.depth;
    const int64_t rows = c.rect.height(), columns = c.rect.width();
    // Tested before allocating, since the rectangle comes from the file. Callers must expect an
    // empty result.
    if (rows <= 0 || columns <= 0 || rows * columns > layerAreaLimit(d)) return {};
    const int64_t stride = rowBytes(columns, depth);
    std::vector<uint8_t> out(size_t(rows * stride), 0);
    PsdReader r{d.file, d.fileSize};
    // The file position is shared by all readers of the document, so it is put back before
    // returning.
    const int64_t saved = r.tell();
    const int64_t available = std::max<int64_t>(0, std::min(c.dataSize, d.fileSize - c.offset));
    try {
        r.seek(c.offset);
        if (c.compression == 0) {
            // Takes the smaller of the stored data and the rectangle's size: surplus data are
            // ignored, missing rows stay zero.
            r.bytes(out.data(), size_t(std::min<int64_t>(available, int64_t(out.size()))));
        } else if (c.compression == 1) {
            // Run-length data begin with a two-byte packed size for each row; without the full
            // table no row can be located.
            if (rows * 2 > available) throw PsdShortRead{};
            std::vector<uint32_t> counts(static_cast<size_t>(rows));
            for (uint32_t& n : counts) n = r.be16();
            std::vector<uint8_t> packed;
            for (int64_t y = 0; y < rows; ++y) {
                packed.resize(counts[size_t(y)]);
                r.bytes(packed.data(), packed.size());
                // A row that unpacks short keeps what it got and zeros after it. The next row is
                // not affected, because it starts from its own packed size.
                unpackBits(packed.data(), packed.size(), out.data() + y * stride, size_t(stride));
            }
        } else if (c.compression == 2 || c.compression == 3) {
            std::vector<uint8_t> zipped(static_cast<size_t>(available));
            r.bytes(zipped.data(), zipped.size());
            uLongf outSize = uLongf(out.size());
            // outSize limits how much zlib may write. A stream that breaks off leaves what was
            // inflated before that point.
            uncompress(out.data(), &outSize, zipped.data(), uLong(zipped.size()));
            // Prediction works on the plain samples, so it is undone only after inflating.
            if (c.compression == 3) undoPrediction(out, rows, columns, depth);
        }
    } catch (const PsdShortRead&) {
        // What arrived stays; the rest reads as zero.
    }
    r.seek(saved);
    return out;
}

int32_t readMergedChannels(PsdDocument& d, const std::vector<int>& wanted,
                           std::vector<std::vector<uint8_t>>& out) {
    const PsdHeader& h = d.header;
    const int64_t stride = rowBytes(h.width, h.depth);
    const int channels = h.channels;
    out.assign(wanted.size(), {});
    // A mode needs its colour channels: a document with fewer is unusable.
    for (int c : wanted)
        if (c < 0 || c >= channels) return kPsdInvalid;
    PsdReader r{d.file, d.fileSize};
    try {
        r.seek(d.mergedOffset);
        const uint32_t compression = r.be16();
        const int64_t base = r.tell();
        if (compression == 0) {
            // Data the file cannot hold are a short read, found before anything is allocated.
            if (base + int64_t(channels) * stride * h.height > d.fileSize) return kPsdReadError;
            for (size_t k = 0; k < wanted.size(); ++k) {
                out[k].assign(size_t(stride * h.height), 0);
                // Raw channels are stored one whole plane after another. At 100 x 50 and depth 8,
                // channel 2 begins 10000 bytes after base.
                r.seek(base + int64_t(wanted[k]) * stride * h.height);
                r.bytes(out[k].data(), out[k].size());
            }
        } else if (compression == 1) {
            const int64_t lines = int64_t(channels) * h.height;
            if (base + lines * 2 > d.fileSize) return kPsdReadError;
            // The table lists the rows of all channels, including those not wanted, whose sizes
            // are needed to find the rows behind them.
            std::vector<uint32_t> counts(static_cast<size_t>(lines));
            for (uint32_t& n : counts) n = r.be16();
            std::vector<int64_t> starts(static_cast<size_t>(lines) + 1, r.tell());
            // A running sum turns sizes into file positions: sizes 10, 4, 6 from 1000 give 1000,
            // 1010, 1014, 1020. Any wanted row can then be reached directly.
            for (int64_t i = 0; i < lines; ++i) starts[size_t(i) + 1] = starts[size_t(i)] + counts[size_t(i)];
            std::vector<uint8_t> packed;
            for (size_t k = 0; k < wanted.size(); ++k) {
                out[k].assign(size_t(stride * h.height), 0);
                for (int64_t y = 0; y < h.height; ++y) {
                    const size_t line = size_t(int64_t(wanted[k]) * h.height + y);
                    r.seek(starts[line]);
                    packed.resize(counts[line]);
                    r.bytes(packed.data(), packed.size());
                    // Unlike in a layer channel, a row that does not fill its stride fails the
                    // whole read.
                    if (!unpackBits(packed.data(), packed.size(), out[k].data() + y * stride, size_t(stride)))
                        return kPsdReadError;
                }
            }
        } else {
            return kPsdUnsupported;
        }
    } catch (const PsdShortRead&) {
        return kPsdReadError;
    }
    for (std::vector<uint8_t>& c : out) c = reduceToEightBits(c, h.depth);
    return kPsdOk;
}

// ---- Colour modes ------------------------------------------------------------------------------

int colorChannelsOfMode(int mode) {
    // The count has to agree with the channel indexes convertToRgb uses: 0 to 2 for RGB (3) and
    // Lab (9), 0 to 3 for CMYK (4), and 0 alone for the rest. checkMergedData uses it to ensure
    // those planes exist.
    switch (mode) {
        case 3:
        case 9:
            return 3;
        case 4:
            return 4;
        default:
            return 1;
    }
}

void labToRgb(float L, float a, float b, uint8_t rgb[3]) {
    // The usual CIE Lab to XYZ formula with its divisions written as factors: 1/116 and 16/116
    // here, 1/500 and 1/200 below. L = 100 gives fy = 1 and so Y = 1.
    const float fy = L * 0.00862069f + 0.13793103f;
    const float fx = fy + a * 0.002f, fz = fy - b * 0.005f;
    auto f = [](float t) {
        const float cube = t * t * t;
        // Dark values use the straight part of the curve, where the cube would be below 0.008856.
        return cube > 0.008856f ? cube : (t - 0.137931f) * 0.12841916f;
    };
    const float X = f(fx) * 0.95047f, Y = f(fy), Z = f(fz) * 1.08883f;
    const float c[3] = {3.24079f * X - 1.53715f * Y - 0.498535f * Z,
                        -0.969256f * X + 1.875992f * Y + 0.041556f * Z,
                        0.055648f * X - 0.204043f * Y + 1.057311f * Z};
    for (int i = 0; i < 3; ++i) {
        // The sRGB transfer curve, with its linear part near black. Negative components also take
        // that part, which keeps std::pow from a negative base.
        float v = c[i] > 0.0031308f ? 1.055f * std::pow(c[i], 0.416667f) - 0.055f : 12.92f * c[i];
        // Lab reaches colours outside sRGB; they are clamped before the conversion to a byte,
        // which is undefined out of range.
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        rgb[i] = uint8_t(v * 255.0f);
    }
}

void convertToRgb(const PsdDocument& d, const uint8_t* const* channels, size_t i, uint8_t rgb[3]) {
    const std::vector<uint8_t>& palette = d.palette;
    // The palette's colour of the index, when the document has a whole palette.
    auto paletteColor = [&] {
        // The size test covers both an absent and an incomplete palette; false leaves rgb unset
        // and the caller chooses the fallback.
        if (palette.size() != 768) return false;
        rgb[0] = palette[channels[0][i]];
        rgb[1] = palette[256 + channels[0][i]];
        rgb[2] = palette[512 + channels[0][i]];
        return true;
    };
    switch (d.header.mode) {
        case 2:
            if (!paletteColor()) rgb[0] = rgb[1] = rgb[2] = 0;
            return;
        case 3:
            rgb[0] = channels[0][i];
            rgb[1] = channels[1][i];
            rgb[2] = channels[2][i];
            return;
        case 4: {
            const float k = channels[3][i] / 255.0f;
            for (int c = 0; c < 3; ++c) {
                // CMYK samples are stored inverted, with 255 for no ink, so multiplying by the
                // black channel darkens. A sample of 100 with black at 100 gives 39.
                float v = channels[c][i] / 255.0f * k;
                v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
                rgb[c] = uint8_t(v * 255.0f);
            }
            return;
        }
        case 8:
            // Duotone uses the colours of resource 1066 when they were read, and otherwise shows
            // its single channel as grey.
            if (!paletteColor()) rgb[0] = rgb[1] = rgb[2] = channels[0][i];
            return;
        case 9:
            // Lightness goes from 0..255 to 0..100, and the two colour axes lose their offset of
            // 128.
            labToRgb(channels[0][i] * 0.3921569f, float(int(channels[1][i]) - 128),
                     float(int(channels[2][i]) - 128), rgb);
            return;
        default:  // grey, and the bytes of bitmap layers
            rgb[0] = rgb[1] = rgb[2] = channels[0][i];
            return;
    }
}

int64_t layerAreaLimit(const PsdDocument& d) {
    const int64_t document = int64_t(d.header.width) * d.header.height;
    // Four times the canvas, but at least 1048576 pixels so that small documents may hold larger
    // layers: 100 x 100 gets that minimum, 1000 x 1000 gets 4000000. The product needs 64 bits for
    // the largest canvas.
    return std::max<int64_t>(4 * document, int64_t(1) << 20);
}

// ---- Entry points ------------------------------------------------------------------------------

namespace {

// Opens and parses the document; on success its file stays open for the compositing.
int32_t openPsd(const char* fileName, const char* layerText, PsdDocument& d) {
    FILE* f = openImageFile(fileName, "rb");
    if (!f) return kPsdCannotOpen;
    d.file = f;
    // The size must be known before parsing, because PsdReader checks seeks against it.
    d.fileSize = fileBytes(f);
    const int32_t result = parsePsd(layerText, d);
    // A failed open leaves no file behind, so callers have to close only after kPsdOk.
    if (result != kPsdOk) closePsd(d);
    return result;
}

int32_t composeOpenPsd(PsdDocument& d, const char* layerText, const char* alphaText) {
    // This exact alphaText is a switch and not an alpha channel's name: it selects the compositing
    // of a single layer.
    const bool single = alphaText && std::strcmp(alphaText, "ZelkSingleLayer") == 0;
    const int32_t result = single ? composePsdSingleLayer(d, layerText) : composePsd(d, layerText, alphaText);
    // Closed whatever the result, after compositing, which still decodes channels from the file.
    closePsd(d);
    return result;
}

}  // namespace

void closePsd(PsdDocument& d) {
    if (d.file) std::fclose(d.file);
    // Cleared so that a second call does nothing.
    d.file = nullptr;
}

int32_t readPsd(const char* fileName, const char* layerText, const char* alphaText, PsdDocument& d) {
    const int32_t result = openPsd(fileName, layerText, d);
    return result == kPsdOk ? composeOpenPsd(d, layerText, alphaText) : result;
}

int32_t psdResultToImgErrorCode(int32_t result) {
    // The numbers have to stay in step with the kPsd constants. Zero, along with any value not
    // listed, becomes kImgNoError.
    switch (result) {
        case 1:
            return kImgCannotOpen;
        case 2:
            return kImgReadError;
        case 3:
            return kImgWriteError;
        case 4:
            return kImgFormatError;
        case 5:
            return kImgUnsupported;
        case 6:
            return kImgInternalError;
        default:
            return kImgNoError;
    }
}

namespace {

// Every file is read as 8-bit RGBA.
void describeRgba(IMGINFO& info, int32_t width, int32_t height) {
    info.width = width;
    info.height = height;
    info.bitsPerPixel = 32;
    info.channels = 4;
    info.bytesPerPixel = 4;
}

}  // namespace

ErrorCode& LoadPSDFile(ErrorCode& result, const char* fileName, const char* firstLayer,
                       const char* secondLayer, ImgBuffer* sink, IMGINFO* info) {
    result.clear();
    // The document is parsed and its merged data checked against the file before the sink
    // is sized, and the sink before compositing, so that neither the sink nor the
    // document's buffers grow by what a header claims.
    PsdDocument d;
    int32_t r = openPsd(fileName, firstLayer, d);
    if (r != kPsdOk) {
        makeImageIOError(result, psdResultToImgErrorCode(r));
        return result;
    }
    const int32_t width = d.header.width, height = d.header.height;
    if (sink) {
        sink->setSize(width, height);
        if (!sink->allocate()) {
            // composeOpenPsd, which normally closes the file, is not reached on this path.
            closePsd(d);
            makeImageIOError(result, kImgNoMemory);
            return result;
        }
    }
    // This also runs without a sink, so a caller that wants only info still learns of compositing
    // errors.
    r = composeOpenPsd(d, firstLayer, secondLayer);
    if (r != kPsdOk) {
        // Releases the storage allocated above, so a failed load leaves no unfilled image in the
        // sink.
        if (sink) sink->freeStorage();
        makeImageIOError(result, psdResultToImgErrorCode(r));
        return result;
    }
    if (sink) {
        const size_t n = size_t(width) * size_t(height);
        // Checked before the loop below indexes the canvas by the header's size.
        if (d.canvas[0].size() != n) {
            sink->freeStorage();
            makeImageIOError(result, kImgInternalError);
            return result;
        }
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                // Canvas bytes become floats of 0..1, with 255 as 1.0.
                sink->setPixel(x, y,
                               AColor{d.canvas[0][i] / 255.0f, d.canvas[1][i] / 255.0f,
                                      d.canvas[2][i] / 255.0f, d.canvas[3][i] / 255.0f});
            }
    }
    if (info) describeRgba(*info, width, height);
    return result;
}

ErrorCode& LoadPSDHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    result.clear();
    FILE* f = openImageFile(fileName, "rb");
    if (!f) {
        makeImageIOError(result, kImgCannotOpen);
        return result;
    }
    // The sections and the merged image data are checked against the file before the size
    // is reported, as the image reader checks them; only the composite's colour modes are
    // left to the image reader to refuse.
    PsdDocument d;
    d.file = f;
    d.fileSize = fileBytes(f);
    // "Composite" steps over the layer section and lets duotone pass, so a size can be reported
    // without decoding pixels.
    const int32_t r = parsePsd("Composite", d);
    closePsd(d);
    // Called on success as well, with kImgNoError. info is filled only for kPsdOk and otherwise
    // left as it was.
    makeImageIOError(result, psdResultToImgErrorCode(r));
    if (r == kPsdOk && info) describeRgba(*info, d.header.width, d.header.height);
    return result;
}

}  // namespace TsUtils
