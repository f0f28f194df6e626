// The tsimg file's layout: a 32-byte header, then tags (a 40-byte header and a payload each),
// closed by a table of the tags. All numbers are little-endian.
#pragma once

#include <cstdint>
#include <cstring>

namespace TsUtils {

inline constexpr int32_t kTsimgMagic = 0x53544D50;  // the bytes "PMTS"
inline constexpr int32_t kTsimgHeaderBytes = 32;
inline constexpr int32_t kTagHeaderBytes = 40;
inline constexpr int32_t kTagEntryBytes = 48;
inline constexpr int32_t kChannelRecordBytes = 80;
inline constexpr int32_t kNoteBytes = 1024;
// Header flag bit 0: channel-data payloads are zlib streams.
inline constexpr int32_t kTsimgCompressed = 0x1;

enum TsimgTag : int32_t {
    kTagResolution = 256,
    kTagTileInfo = 257,
    kTagChannel3Float = 258,
    kTagChannel2Float = 259,
    kTagChannelFloat = 260,
    kTagChannelInt = 261,
    kTagChannelList = 262,
    kTagTable = 263,
    kTagCamera = 264,
    kTagRenderRegion = 265,
    kTagPreview = 266,
    kTagSceneInfo = 267,
    kTagStamp = 268,
    kTagNote = 269,
    kTagChannel4Float = 270,
    kTagStampText = 271,
    kTagOverlayTexts = 272,
    kTagRendererSettings = 273,
    kTagColorCorrections = 274,
    kTagRendererInfo = 275,
    kTagInteractiveSettings = 276,
    kTagResumeData = 277,
    kTagFrameNumber = 278,
    kTagExtraAttributes = 279,
    kTagChannelUncorrected = 280,
    kTagLongChannelNames = 281,
    kTagFrameBufferColorCorrections = 282,
};

struct RITagHeader {
    int32_t id;
    int32_t size;  // header and payload
    int32_t param[8];
};
static_assert(sizeof(RITagHeader) == kTagHeaderBytes);

struct RITagEntry {
    RITagHeader header;
    int64_t offset;  // of the tag's header
};
static_assert(sizeof(RITagEntry) == kTagEntryBytes);

struct RIChannelRecord {
    int32_t index;
    int32_t type;
    int32_t alias;
    int32_t flags;
    char name[64];
};
static_assert(sizeof(RIChannelRecord) == kChannelRecordBytes);

// The file header: magic, 1, 3, the tag table's offset at byte 12 (not aligned), flags.
struct RIFileHeader {
    uint8_t bytes[kTsimgHeaderBytes] = {};

    int32_t magic() const { return read32(0); }
    int64_t tableOffset() const {
        int64_t v;
        std::memcpy(&v, bytes + 12, 8);
        return v;
    }
    void setTableOffset(int64_t v) { std::memcpy(bytes + 12, &v, 8); }
    int32_t flags() const { return read32(20); }
    bool compressed() const { return (flags() & kTsimgCompressed) != 0; }

    // A new file's header: no table yet.
    static RIFileHeader make(bool compressed = true) {
        RIFileHeader h;
        const int32_t values[3] = {kTsimgMagic, 1, 3};
        std::memcpy(h.bytes, values, sizeof values);
        const int32_t flags = compressed ? kTsimgCompressed : 0;
        std::memcpy(h.bytes + 20, &flags, 4);
        return h;
    }

private:
    int32_t read32(int at) const {
        int32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    }
};

// Bytes of width x height elements of size bytes without overflow: -1 for a negative side
// or size, INT64_MAX when the product would pass it.
inline int64_t elementBytes(int32_t width, int32_t height, int32_t size) {
    if (width < 0 || height < 0 || size < 0) return -1;
    const int64_t count = int64_t(width) * height;
    if (size > 0 && count > INT64_MAX / size) return INT64_MAX;
    return count * size;
}

// Tag id and element size of a channel data type (0 for none); the second pass of a colour
// corrected channel writes the uncorrected copy.
inline int32_t channelTagOf(int32_t type, bool uncorrectedPass, int32_t* elementSize) {
    switch (type) {
        case 1:
            *elementSize = 4;
            return kTagChannelFloat;
        case 2:
            *elementSize = 12;
            return uncorrectedPass ? kTagChannelUncorrected : kTagChannel3Float;
        case 3:
            *elementSize = 8;
            return kTagChannel2Float;
        case 4:
            *elementSize = 4;
            return kTagChannelInt;
        case 5:
            *elementSize = 12;
            return kTagChannel3Float;
        case 6:
            *elementSize = 16;
            return kTagChannel4Float;
        default:
            *elementSize = 0;
            return 0;
    }
}

// Element size of a channel-data tag (280 as 258); 0 for other tags.
inline int32_t channelTagElementSize(int32_t id) {
    switch (id) {
        case kTagChannel3Float:
        case kTagChannelUncorrected:
            return 12;
        case kTagChannel2Float:
            return 8;
        case kTagChannelFloat:
        case kTagChannelInt:
            return 4;
        case kTagChannel4Float:
            return 16;
        default:
            return 0;
    }
}

}  // namespace TsUtils
