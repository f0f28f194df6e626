// The tsmesh header, channel blocks and the voxel reader and writer.
#include "sdkutils/proxy/tsmesh_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sdkutils/base/pstream.h"
#include "sdkutils/proxy/detail/voxel_levels.h"
#include "sdkutils/proxy/mesh_voxel.h"

namespace TsUtils {

namespace {

constexpr char kLegacyId[4] = {'z', 'e', 'l', 'k'};
// The closing zero belongs to the identifier: writeHeader puts out all seven bytes and readHeader
// compares all seven, so "tsmesh" followed by another character is refused.
constexpr char kCurrentId[7] = {'t', 's', 'm', 'e', 's', 'h', 0};
// zlib never inflates one byte to more than 1032.
constexpr uint64_t kMaxInflateRatio = 1032;

// Builds the value from single bytes, lowest first, so neither the host's byte order nor the
// alignment of p matters: 01 02 00 00 gives 513.
uint32_t readU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t readU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Fills value with the raw bytes of the stream, so unlike readU32 the result depends on the host's
// byte order. T has to be a plain type that any byte pattern may fill.
template <class T>
ErrorCode readValue(PStream& stream, T& value) {
    return stream.ReadBuffer(&value, int32_t(sizeof value));
}

// Drops the channel's data and returns a new error.
ErrorCode channelError(MeshChannel& c, ErrorCode error) {
    MeshVoxel::dropData(c);
    return error;
}

// A stopped read takes a MiB at a time; without a stop a channel is one read, as it always was.
constexpr uint64_t kReadStep = uint64_t(1) << 20;

// The callers of readInSteps compare against this code to pass a stop on as it is, so it has to
// stay distinct from the codes a failed read gives.
ErrorCode stoppedError(unsigned id) {
    return makeError("readChannelData", kMeshReadStopped, "Reading mesh channel %u stopped on request", id);
}

// count bytes into data, in steps of a MiB with the stop asked before each one.
ErrorCode readInSteps(PStream& stream, void* data, uint64_t count, const MeshReadStop* stop, unsigned id) {
    // Without a stop the step is the whole count and the loop runs once. With one, 2.5 MiB are
    // read as 1, 1 and 0.5 MiB. A count of 0 skips the loop, so nothing is read and the stop is
    // not asked.
    const uint64_t step = stop ? kReadStep : count;
    auto* p = static_cast<char*>(data);
    for (uint64_t done = 0; done < count;) {
        if (stop && stop->asked()) return stoppedError(id);
        const uint64_t n = std::min(count - done, step);
        // The cast to int32_t holds because readChannelData refuses sizes and lengths above
        // kTsmeshMaxChannelBytes before it comes here.
        if (ErrorCode e = stream.ReadBuffer(p + done, int32_t(n))) return e;
        done += n;
    }
    return ErrorCode();
}

// uncompress() of packed into size bytes at data, a MiB of output at a time with the stop
// asked before each step; the same results as uncompress(), or kInflateStopped, which no zlib
// result is.
constexpr int kInflateStopped = 1000;
int inflateInSteps(void* data, uLongf& size, const unsigned char* packed, uLong length,
                   const MeshReadStop& stop) {
    // Zeroed so that zlib finds null allocator hooks and uses its own allocation functions.
    z_stream z{};
    unsigned char none[1];
    uLong left = size;
    Bytef* out = static_cast<Bytef*>(data);
    if (left == 0) {
        // As uncompress(): room for one byte tells an empty stream from one that is not.
        left = 1;
        out = none;
    }
    z.next_in = const_cast<Bytef*>(packed);
    // All of the input is handed over at once; it is the output that is portioned out to get a
    // chance to stop between the steps.
    z.avail_in = uInt(length);
    int r = inflateInit(&z);
    if (r != Z_OK) return r;
    z.next_out = out;
    // No room at first, so the first turn of the loop takes its slice in the same way as the later
    // ones.
    z.avail_out = 0;
    do {
        // The zlib state has to be released on this way out too, because the inflateEnd below the
        // loop is not reached.
        if (stop.asked()) {
            inflateEnd(&z);
            return kInflateStopped;
        }
        // A new slice is given once the last one is full; next_out needs no change, as inflate
        // moves it along. left counts output space not yet handed out. When it reaches 0 the slice
        // stays empty, and inflate then either finishes the stream or reports Z_BUF_ERROR, which
        // ends the loop.
        if (z.avail_out == 0) {
            z.avail_out = uInt(std::min<uLong>(left, uLong(kReadStep)));
            left -= z.avail_out;
        }
        r = inflate(&z, Z_NO_FLUSH);
    } while (r == Z_OK);
    // For an empty target size stays 0. If a byte still came out, the stream was not empty, and
    // setting left makes the mapping below turn Z_BUF_ERROR into Z_DATA_ERROR.
    if (out != none)
        size = uLongf(z.total_out);
    else if (z.total_out && r == Z_BUF_ERROR)
        left = 1;
    inflateEnd(&z);
    // Z_BUF_ERROR has two causes. With output room left over, the input ended too early and the
    // data is damaged; with none left, the target was too small and the code is kept.
    return r == Z_STREAM_END                            ? Z_OK
           : r == Z_NEED_DICT                           ? Z_DATA_ERROR
           : r == Z_BUF_ERROR && left + z.avail_out > 0 ? Z_DATA_ERROR
                                                        : r;
}

}  // namespace

// A position beyond the end counts as 0 bytes left, so size 100 at position 120 gives 0. Callers
// have to test for the negative result first and then go without this bound.
int64_t bytesLeft(PStream& stream) {
    const int64_t size = stream.GetSize(), at = stream.Tell();
    return size < 0 || at < 0 ? -1 : std::max<int64_t>(0, size - at);
}

// ---- Header -------------------------------------------------------------------------------

ErrorCode readHeader(PStream& stream) {
    // Four bytes are read first because the legacy form has no more than that before its table
    // offset. The stream ends up at 4 for the legacy form and at 11 for the current one, where the
    // offset follows in both.
    char id[7];
    ErrorCode e = stream.ReadBuffer(id, 4);
    if (e) return wrapError(e, "readHeader", e.getCode(), "Error reading header ID");
    if (std::memcmp(id, kLegacyId, 4) == 0) return ErrorCode();
    // The next three bytes go behind the first four, so the comparison below sees the identifier
    // in one piece.
    e = stream.ReadBuffer(id + 4, 3);
    if (e) return wrapError(e, "readHeader", e.getCode(), "Error reading new header ID");
    if (std::memcmp(id, kCurrentId, 7) != 0) return makeError("readHeader", -1, "ID doesn't match");
    uint32_t version = 0;
    e = readValue(stream, version);
    if (e) return wrapError(e, "readHeader", e.getCode(), "Error reading header version");
    if (version > kTsmeshVersion) return makeError("readHeader", -1, "Unknown header version (%u)", version);
    return ErrorCode();
}

ErrorCode readTableOffsetAndSeekTo(PStream& stream, uint64_t& offset) {
    ErrorCode e = readValue(stream, offset);
    if (e) return wrapError(e, "readTableOffsetAndSeekTo", e.getCode(), "Error reading table offset");
    // Checked before the seek, so a file whose offset was left at 0 is reported as such and its
    // own header is not read as a table.
    if (offset == 0) return makeError("readTableOffsetAndSeekTo", -1, "Unexpected 0 table offset");
    const int64_t size = stream.GetSize();
    // The first test keeps the cast to int64_t from turning negative. The second is left out when
    // the stream cannot tell its size; an offset equal to the size passes, and the failure then
    // comes with the first read there.
    if (offset > uint64_t(INT64_MAX) || (size >= 0 && int64_t(offset) > size))
        return makeError("readTableOffsetAndSeekTo", -1, "Table offset %llu lies past the end of the file",
                         (unsigned long long)offset);
    e = stream.Seek(int64_t(offset));
    if (e)
        return wrapError(e, "readTableOffsetAndSeekTo", e.getCode(), "Error seeking to table offset %llu",
                         (unsigned long long)offset);
    return ErrorCode();
}

// Writes 7 + 4 = 11 bytes. The 8-byte table offset comes next and is the caller's to write, so
// voxel data begins at byte 19.
ErrorCode writeHeader(PStream& stream) {
    ErrorCode e = stream.WriteBuffer(kCurrentId, 7);
    if (!e) {
        const uint32_t version = kTsmeshVersion;
        e = stream.WriteBuffer(&version, 4);
    }
    if (e) addError(e, "writeHeader", e.getCode(), "Error writing tsmesh header");
    return e;
}

// ---- Channel data -------------------------------------------------------------------------

ErrorCode readChannelData(PStream& stream, MeshChannel& c, bool skip, const MeshReadStop* stop) {
    // The declared size is checked against the channel limit and against the bytes left before
    // anything is allocated. These checks run with skip as well, which is how loadVoxel vets the
    // blocks in its first sweep before it adds up their sizes for one allocation.
    const uint64_t size = c.byteSize();
    const unsigned id = c.id;
    if (size > kTsmeshMaxChannelBytes)
        return channelError(c, makeError("readChannelData", -1, "Mesh channel %u is too large (%llu bytes)",
                                         id, (unsigned long long)size));
    // Taken before the length prefix is read, which is why the compressed branch subtracts 4 from
    // it.
    const int64_t left = bytesLeft(stream);
    if (c.flags & kChanFlagCompressed) {
        uint32_t length = 0;
        ErrorCode e = readValue(stream, length);
        if (e)
            return channelError(c, wrapError(e, "readChannelData", e.getCode(),
                                             "Error reading compressed length for mesh channel %u", id));
        // With 100 bytes left the prefix takes 4, so a length of 96 passes and 97 is refused.
        if (left >= 0 && int64_t(length) > left - 4)
            return channelError(
                c, makeError("readChannelData", -1,
                             "Compressed mesh channel %u needs %u bytes, the file has %lld left", id, length,
                             (long long)(left - 4)));
        // Bounds the output by the input before memory is taken for it. A stream of 4 bytes may
        // claim at most 4 * 1032 + 64 = 4192 bytes; the 64 gives very short streams some slack.
        if (length > kTsmeshMaxChannelBytes || size > uint64_t(length) * kMaxInflateRatio + 64)
            return channelError(c, makeError("readChannelData", -1,
                                             "Compressed mesh channel %u of %u bytes cannot hold %llu bytes",
                                             id, length, (unsigned long long)size));
        // The prefix has been consumed, so moving on by length lands on the next channel's block.
        // The channel's data pointer is left as it was.
        if (skip) return stream.SeekOff(int64_t(length));
        // An empty block still asks for one byte. The nothrow form turns a failed allocation into
        // a null pointer, which becomes an ErrorCode instead of an exception.
        std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[length ? length : 1]);
        if (!packed)
            return channelError(c, makeError("readChannelData", -1, "Out of memory for mesh channel %u", id));
        e = readInSteps(stream, packed.get(), length, stop, id);
        // A stop is handed back without the loading error around it, since nothing is wrong with
        // the file.
        if (e.getCode() == kMeshReadStopped) return channelError(c, e);
        if (e)
            return channelError(
                c, wrapError(e, "readChannelData", e.getCode(), "Error loading mesh channel %u", id));
        // A channel that already has a pointer is filled in place. loadVoxel relies on this: it
        // aims data into its scratch block first, so nothing is allocated here and the owned flag
        // stays clear.
        if (!c.data) {
            // Asking for one byte when size is 0 keeps a null result meaning failure, as malloc(0)
            // may return null.
            c.data = std::malloc(size ? size_t(size) : 1);
            if (!c.data)
                return channelError(
                    c, makeError("readChannelData", -1, "Out of memory for mesh channel %u", id));
            // Tells memory allocated for this channel alone from a pointer into a block shared
            // with others.
            c.flags |= kChanFlagOwned;
        }
        // Goes in as the room available and comes out as the number of bytes inflated.
        uLongf got = uLongf(size);
        const int r = stop ? inflateInSteps(c.data, got, packed.get(), uLong(length), *stop)
                           : uncompress(static_cast<Bytef*>(c.data), &got, packed.get(), uLong(length));
        if (r == kInflateStopped) return channelError(c, stoppedError(id));
        if (r != Z_OK)
            return channelError(
                c, makeError("readChannelData", r, "Error %d uncompressing mesh channel %u", r, id));
        // A valid stream that holds less than the header declares ends with Z_OK, so the count has
        // to be compared as well. The error made here carries code 0, so callers must test the
        // ErrorCode itself and not getCode().
        if (uint64_t(got) != size)
            return channelError(
                c, makeError("readChannelData", 0, "Mesh channel %u inflated to %llu bytes instead of %llu",
                             id, (unsigned long long)got, (unsigned long long)size));
        return ErrorCode();
    }
    // Uncompressed data has no prefix, so the declared size itself has to fit in what is left.
    if (left >= 0 && size > uint64_t(left))
        return channelError(
            c, makeError("readChannelData", -1, "Mesh channel %u needs %llu bytes, the file has %lld left",
                         id, (unsigned long long)size, (long long)left));
    if (skip) return stream.SeekOff(int64_t(size));
    if (!c.data) {
        c.data = std::malloc(size ? size_t(size) : 1);
        if (!c.data)
            return channelError(c, makeError("readChannelData", -1, "Out of memory for mesh channel %u", id));
        c.flags |= kChanFlagOwned;
    }
    ErrorCode e = readInSteps(stream, c.data, size, stop, id);
    if (e.getCode() == kMeshReadStopped) return channelError(c, e);
    if (e)
        return channelError(
            c, wrapError(e, "readChannelData", e.getCode(), "Error loading mesh channel %u", id));
    return ErrorCode();
}

// ---- The voxel reader ---------------------------------------------------------------------

namespace {

// These channels make up the full-detail mesh. loadVoxel passes over them when a level or the
// view-level decoding supplies the geometry instead.
bool isBaseChannel(int32_t id) {
    switch (id) {
        case kChanPositions:
        case kChanTriangles:
        case kChanNormals:
        case kChanNormalTriangles:
        case kChanFaceInfo:
        case kChanVelocities:
        case kChanMeshSets:
        case kChanLevels:
            return true;
        default:
            return (id >= kChanMapVertices && id < kChanMapVertices + kMaxMapChannels) ||
                   (id >= kChanMapTriangles && id < kChanMapTriangles + kMaxMapChannels);
    }
}

// Channel 10: full geometry while the detail value is below a quarter of the first threshold,
// else the first level whose threshold exceeds it (the last one when none does).
void selectLevel(MeshVoxel& v, const MeshChannel& table) {
    // An element must hold at least the 4 bytes of its threshold. A table with smaller elements,
    // or without data, counts as empty.
    const int32_t count = table.elementSize >= 4 && table.data ? table.elementCount : 0;
    v.levelCount = count;
    // An empty table chooses no level: the voxel keeps its full geometry.
    if (count == 0) return;
    // The threshold is the first float of an element. It is copied out because the file sets the
    // element size, so the float may lie at any address.
    auto threshold = [&](int32_t j) {
        float t;
        std::memcpy(&t, static_cast<const char*>(table.data) + size_t(j) * size_t(table.elementSize), 4);
        return t;
    };
    // With a first threshold of 100 the limit is 25: a detail value of 24 keeps the full geometry,
    // while 25 goes on to the levels.
    if (threshold(0) * 0.25f > v.detailValue) {
        v.levelFlag = 0;
        v.selectedLevel = -1;
        return;
    }
    // The last level is the preset, so the loop need not find a match. With thresholds 100 and
    // 200, a value of 150 picks level 1, and 250 stays at level 1 as well. The first match wins,
    // so the order of the table matters.
    v.selectedLevel = count - 1;
    for (int32_t j = 0; j < count; ++j)
        if (v.detailValue < threshold(j)) {
            v.selectedLevel = j;
            break;
        }
    v.levelFlag = 1;
}

// Called while levelFlag is set, so selectedLevel is 0 or more here. Positions, triangles and
// normals use one id per level, counted from their base id.
bool otherLevel(const MeshVoxel& v, int32_t id, int32_t mappingCount) {
    const int32_t level = v.selectedLevel, n = v.levelCount;
    for (int32_t base :
         {int32_t(kChanLevelPositions), int32_t(kChanLevelTriangles), int32_t(kChanLevelNormals)})
        if (id >= base && id < base + n && id != base + level) return true;
    // Mapping vertices come in groups of mappingCount ids per level. With 3 levels, 2 mappings and
    // level 1 selected, offsets 0 to 5 belong to the levels, 2 and 3 are kept and the rest are
    // reported as another level's.
    const int32_t e = mappingCount;
    if (id >= kChanLevelMapVertices && id < kChanLevelMapVertices + n * e)
        return id < kChanLevelMapVertices + level * e || id >= kChanLevelMapVertices + (level + 1) * e;
    return false;
}

// Every index of an index channel names an element of the channel it indexes.
ErrorCode checkIndices(const MeshChannel& elements, const MeshChannel& indices) {
    // Twelve bytes are three 32-bit indices, one triangle. Elements of another size, or channels
    // that were not loaded, are passed over.
    if (!indices.data || indices.elementSize != 12 || indices.elementCount == 0) return ErrorCode();
    // An element channel without data counts as empty, so a loaded index channel that refers to it
    // fails at its first index.
    const int64_t count = elements.data ? int64_t(elements.elementCount) : 0;
    const int32_t* p = indices.as<const int32_t>();
    // Worked out in 64 bits because three times an element count can exceed an int32_t.
    const int64_t n = 3 * int64_t(indices.elementCount);
    for (int64_t i = 0; i < n; ++i)
        if (p[i] < 0 || p[i] >= count)
            return makeError("checkVoxelIndices", -1,
                             "Channel %u indexes element %d outside the %lld of channel %u",
                             unsigned(indices.id), p[i], (long long)count, unsigned(elements.id));
    return ErrorCode();
}

// Runs on a voxel whose channels are loaded. It pairs the per-vertex channels with the index
// channel they name and refuses the voxel at the first index out of range.
ErrorCode checkVoxelIndices(const MeshVoxel& v) {
    for (int32_t i = 0; i < v.channelCount; ++i) {
        const MeshChannel& c = v.channels[i];
        const int32_t id = c.id;
        const bool vertexChannel = id == kChanPositions || id == kChanNormals ||
                                   (id >= kChanMapVertices && id < kChanMapVertices + kMaxMapChannels) ||
                                   (c.flags & kChanFlagPerVertex);
        if (!vertexChannel) continue;
        // dependentId names the index channel, and 0 stands for none. Positions are the exception:
        // without a name they are checked against the triangles.
        const int32_t dependent =
            c.dependentId != 0 ? c.dependentId : (id == kChanPositions ? kChanTriangles : -1);
        if (dependent < 0 || dependent == id) continue;
        const MeshChannel* faces = v.getChannel(dependent);
        if (!faces) continue;
        if (ErrorCode e = checkIndices(c, *faces)) return e;
    }
    // Strand vertex counts add up to no more points than the voxel holds.
    const MeshChannel* counts = v.getChannel(kChanHairCounts);
    const MeshChannel* points = v.getChannel(kChanHairPoints);
    if (counts && points && counts->data && counts->elementSize == 4) {
        // Summed in 64 bits, so many large counts cannot wrap round to a small total.
        int64_t sum = 0;
        for (int32_t s = 0; s < counts->elementCount; ++s) {
            const int32_t n = counts->as<const int32_t>()[s];
            // Refused one by one, as a negative count could hide an excess: 5 and -3 would add up
            // to 2 and pass for two points.
            if (n < 0) return makeError("checkVoxelIndices", -1, "Strand %d has %d points", s, n);
            sum += n;
        }
        if (sum > (points->data ? int64_t(points->elementCount) : 0))
            return makeError("checkVoxelIndices", -1, "The strands use %lld points of %d", (long long)sum,
                             points->elementCount);
    }
    return ErrorCode();
}

// Reads the headers, then goes over the data blocks twice. The first sweep notes where each block
// starts and settles the level of detail; the second goes back for the channels that choice needs.
// The stream therefore has to be seekable. On an error the voxel may be left partly filled.
ErrorCode loadVoxel(MeshVoxel& v, PStream& s, float fraction, const int32_t* loadLevel,
                    const float* detailScale, const uint8_t* viewSwitch, const MeshReadStop* stop) {
    // The channel headers.
    uint32_t n = 0;
    if (ErrorCode e = readValue(s, n)) return e;
    // Measured after the count is read. At 16 + 4 bytes a channel, 100 bytes left admit five
    // channels. The product is formed in 64 bits, so a huge count cannot wrap past the test.
    const int64_t left = bytesLeft(s);
    // Every channel takes a header and a checksum.
    if (left >= 0 && uint64_t(n) * (kTsmeshChannelHeaderSize + 4) > uint64_t(left))
        return makeError("readChannelHeaders", -1, "%u channels do not fit in the %lld bytes left", n,
                         (long long)left);
    // This limit also holds when the stream cannot tell its size and the test above is skipped.
    if (n > kTsmeshMaxChannels) return makeError("readChannelHeaders", -1, "%u channels are too many", n);
    if (!v.allocChannels(int32_t(n)))
        return makeError("readChannelHeaders", -1, "Out of memory for %u channels", n);
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char h[kTsmeshChannelHeaderSize];
        if (ErrorCode e = s.ReadBuffer(h, kTsmeshChannelHeaderSize)) return e;
        MeshChannel& c = v.channels[i];
        // Header layout: element size at 0, element count at 4, id at 8, dependent id at 10, flags
        // at 12. MeshVoxel::save writes the same order.
        const uint32_t size = readU32(h), count = readU32(h + 4);
        c.id = readU16(h + 8);
        c.dependentId = readU16(h + 10);
        // Ownership describes memory, not the file. Were the bit taken from the file, a pointer
        // into the scratch block could pass for an allocation of its own.
        c.flags = readU32(h + 12) & ~uint32_t(kChanFlagOwned);
        c.data = nullptr;
        // Larger values would turn negative in the int32_t fields below.
        if (size > uint32_t(INT32_MAX) || count > uint32_t(INT32_MAX))
            return makeError("readChannelHeaders", -1, "Mesh channel %u has %u elements of %u bytes",
                             unsigned(c.id), count, size);
        c.elementSize = int32_t(size);
        c.elementCount = int32_t(count);
    }
    // The first sweep reads channel 10 and passes over every other block.
    const int64_t p0 = s.Tell();
    // -2 means that no level has been considered; selectLevel sets -1 for full geometry or an
    // index from 0. The rule after the sweep tests for -1, so a voxel without a level table is not
    // pushed onto level 0.
    v.selectedLevel = -2;
    v.levelCount = 0;
    v.levelFlag = 0;
    ChannelPositionMap map(10, 0.8f, 0.25f);
    std::vector<int64_t> positions(n);
    int32_t highestMap = -1;
    bool geometry = false;
    for (uint32_t i = 0; i < n; ++i) {
        MeshChannel& c = v.channels[i];
        if (c.id == kChanPositions) geometry = true;
        // Noted before the length prefix, since readChannelData expects to start there when the
        // second sweep returns.
        positions[i] = s.Tell();
        map.insert(c.id, positions[i]);
        if (ErrorCode e = readChannelData(s, c, c.id != kChanLevels, stop)) return e;
        if (c.id >= kChanMapVertices && c.id < kChanMapVertices + kMaxMapChannels)
            highestMap = std::max(highestMap, int32_t(c.id) - kChanMapVertices);
        // Done as soon as the table's data is in memory; the detail value was set on the voxel by
        // the caller before the load.
        if (c.id == kChanLevels) selectLevel(v, c);
    }
    // Without geometry or a level to pick, the first level is taken.
    if (!geometry && v.selectedLevel == -1) {
        v.selectedLevel = 0;
        v.levelFlag = 1;
    }
    // Counts from mapping 0 up to the highest one present, gaps included: mappings 0 and 3 give 4.
    // This is the group size that otherLevel works with.
    const int32_t mappingCount = highestMap + 1;
    if (v.levelFlag) {
        // A voxel that is loaded again may still hold the levels of an earlier load.
        delete v.levels;
        v.levels = new MeshVoxelLevels{nullptr, mappingCount, v.meshContext()};
    }
    if (v.levels) v.levels->mappingChannels = mappingCount;
    // Levels chosen by view need two view levels, and a tag or a level asked for.
    const MeshChannel* positionsChannel = v.getChannel(kChanPositions);
    const bool viewDependent = positionsChannel && viewLevelCount(positionsChannel->flags) >= 2 &&
                               (v.tag != 0 || (loadLevel && *loadLevel != 0));
    // What to load: no other level's channels, no base ones that levels replace, no view data.
    const int64_t p1 = s.Tell();
    // p1 marks the end of the last block, where the checksums begin. It is kept because the second
    // sweep leaves the stream wherever the last chosen channel ends.
    if (ErrorCode e = s.Seek(p0)) return e;
    std::vector<uint8_t> loaded(n, 0);
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t id = v.channels[i].id;
        bool load = true;
        if (v.levelFlag && otherLevel(v, id, mappingCount)) load = false;
        // The level table is a base channel too. When a level is chosen it is not read again and
        // keeps the data allocated for it in the first sweep.
        if ((v.levelFlag || viewDependent) && isBaseChannel(id)) load = false;
        if (id >= kChanErrorMeasures && id <= kChanViewLast) load = false;
        loaded[i] = load;
        // The bytes they need, each padded to 8.
        if (load) total += roundUp8(v.channels[i].byteSize());
    }
    // One block for them, decoded by view level or allocated whole.
    uint64_t offset = 0;
    // Either way the voxel ends up with a scratch block that the sweep below goes on filling at
    // offset, so it needs room for total bytes from there.
    if (viewDependent) {
        if (ErrorCode e = decodeViewLevels(v, s, loadLevel, detailScale, viewSwitch, map, total, offset))
            return e;
    } else if (!v.allocScratch(total)) {
        return makeError("TsUtils::MeshVoxel::load", -1, "Out of memory for %llu bytes of mesh data",
                         (unsigned long long)total);
    }
    // The second sweep reads the chosen channels into the one block.
    char* block = static_cast<char*>(v.scratch());
    for (uint32_t i = 0; i < n; ++i) {
        if (!loaded[i]) continue;
        MeshChannel& c = v.channels[i];
        // With full geometry the level table is read a second time, into the block, so its copy
        // from the first sweep has to go before the pointer is replaced.
        MeshVoxel::dropData(c);
        c.data = block + offset;
        // Advances by the padded size, the same sum that made up total: a 12-byte channel takes
        // 16, and the next one starts at a multiple of 8.
        offset += roundUp8(c.byteSize());
        // Channels that are not loaded leave gaps, so the stream is placed afresh for each one
        // that is.
        if (ErrorCode e = s.Seek(positions[i])) return e;
        if (ErrorCode e = readChannelData(s, c, false, stop)) return e;
    }
    // The checksums are read and not compared.
    if (ErrorCode e = s.Seek(p1)) return e;
    if (n) {
        std::vector<uint32_t> sums(n);
        // Reading them leaves the stream at the end of the voxel and makes a file that is cut off
        // here fail. The channel limit keeps n * 4 far below the int32_t range.
        if (ErrorCode e = s.ReadBuffer(sums.data(), int32_t(n * 4))) return e;
    }
    // Channels in id order.
    v.sortChannels();
    // Velocities move the positions to the frame's fraction.
    const MeshChannel* p = v.getChannel(kChanPositions);
    // Looked up after the sort, which may move records. positions and loaded follow the order in
    // the file and no longer match channels by index from here on.
    const MeshChannel* vel = v.getChannel(kChanVelocities);
    // Base positions are loaded by this function just when neither a level nor the view path is in
    // use, so in the other cases there is nothing to move. Both elements must hold three floats,
    // and a fraction near 0 would change nothing.
    if (!v.levelFlag && !viewDependent && p && vel && p->data && vel->data && p->elementSize >= 12 &&
        vel->elementSize >= 12 && std::abs(fraction) > 1e-6f) {
        // The two counts come from separate headers and may differ; points without a velocity stay
        // where they are.
        const int32_t count = std::min(p->elementCount, vel->elementCount);
        // A file may give any element size, so an element's floats need not be aligned.
        for (int32_t i = 0; i < count; ++i) {
            char* pos = static_cast<char*>(p->data) + size_t(i) * size_t(p->elementSize);
            const char* d = static_cast<const char*>(vel->data) + size_t(i) * size_t(vel->elementSize);
            float xyz[3], dxyz[3];
            std::memcpy(xyz, pos, sizeof xyz);
            std::memcpy(dxyz, d, sizeof dxyz);
            for (int k = 0; k < 3; ++k) xyz[k] += dxyz[k] * fraction;
            std::memcpy(pos, xyz, sizeof xyz);
        }
    }
    // Comes last, when the pointers are final. A voxel that fails here has its channels loaded
    // already, but the caller still gets an error.
    return checkVoxelIndices(v);
}

}  // namespace

ErrorCode MeshVoxel::load(PStream& stream, float frameFraction, const int32_t* loadLevel,
                          const float* detailScale, const uint8_t* viewSwitch, const MeshReadStop* stop) {
    ErrorCode e = loadVoxel(*this, stream, frameFraction, loadLevel, detailScale, viewSwitch, stop);
    // The code of the inner error is kept, so a caller can still recognise kMeshReadStopped after
    // the wrapping.
    if (e) return wrapError(e, "TsUtils::MeshVoxel::load", e.getCode(), "Error loading mesh voxel");
    return ErrorCode();
}

// ---- The voxel writer ---------------------------------------------------------------------

uint32_t MeshVoxel::channelChecksum(const MeshChannel& c) {
    if (!c.data) return 0;
    // Unsigned arithmetic, so the sum wraps at 32 bits. The flags are part of it, so they have to
    // be final before the sum is taken.
    uint32_t sum =
        uint32_t(c.id) + c.dependentId + c.flags + uint32_t(c.elementSize) + uint32_t(c.elementCount);
    const uint64_t size = c.byteSize();
    const unsigned char* p = static_cast<const unsigned char*>(c.data);
    const uint64_t words = size / 4;
    for (uint64_t i = 0; i < words; ++i) sum += readU32(p + 4 * i);
    // The one to three bytes behind the last full word are added singly, not as a padded word.
    for (uint64_t i = words * 4; i < size; ++i) sum += p[i];
    return sum;
}

// Makes three passes: count and headers, data blocks, checksums. The order matters, as the first
// pass settles the compressed flag that the other two use. The loops end at the first error, which
// leaves a partial voxel in the stream.
ErrorCode MeshVoxel::save(PStream& stream) {
    ErrorCode chain;
    // Channel count and headers; channels over 16 bytes are stored compressed.
    const uint32_t n = uint32_t(channelCount);
    chain = stream.WriteBuffer(&n, 4);
    for (int32_t i = 0; i < channelCount && chain.isOk(); ++i) {
        MeshChannel& c = channels[i];
        // The flag is set on the voxel itself and stays there after the save. It is not cleared
        // for small channels, so one that already carries it is compressed at any size.
        if (uint32_t(c.byteSize()) > 16) c.flags |= kChanFlagCompressed;
        unsigned char h[kTsmeshChannelHeaderSize];
        const uint32_t size = uint32_t(c.elementSize), count = uint32_t(c.elementCount);
        std::memcpy(h, &size, 4);
        std::memcpy(h + 4, &count, 4);
        std::memcpy(h + 8, &c.id, 2);
        std::memcpy(h + 10, &c.dependentId, 2);
        std::memcpy(h + 12, &c.flags, 4);
        chain = stream.WriteBuffer(h, kTsmeshChannelHeaderSize);
    }
    // Each channel's data, compressed where flagged.
    for (int32_t i = 0; i < channelCount && chain.isOk(); ++i) {
        MeshChannel& c = channels[i];
        const uint64_t size = c.byteSize();
        // An empty channel may lack data, but one that declares bytes must have them. The upper
        // limit matches what readChannelData accepts and keeps the int32_t casts below in range.
        if (size > kTsmeshMaxChannelBytes || (size && !c.data)) {
            addError(chain, nullptr, -1, "Mesh channel %i has no data of %llu bytes", i,
                     (unsigned long long)size);
            break;
        }
        if (c.flags & kChanFlagCompressed) {
            // compressBound is the size zlib needs to be sure of success; the other formula gives
            // 1014 for 1000 bytes, and the larger of the two is taken.
            const uLong capacity =
                std::max<uLong>(uLong(size + (2 * size) / 1000 + 12), compressBound(uLong(size)));
            std::unique_ptr<Bytef[]> packed(new (std::nothrow) Bytef[capacity]);
            // Goes in as the capacity and comes out as the compressed length, which is what gets
            // stored.
            uLongf length = capacity;
            // A failed allocation is turned into zlib's own memory error, so both failures share
            // the report below.
            const int r =
                packed ? compress(packed.get(), &length, static_cast<const Bytef*>(c.data), uLong(size))
                       : Z_MEM_ERROR;
            if (r != Z_OK) {
                addError(chain, nullptr, r, "Error %d compressing channel %i data", r, i);
                break;
            }
            // This is the 4-byte prefix that readChannelData takes off before it inflates the
            // block.
            const uint32_t stored = uint32_t(length);
            chain = stream.WriteBuffer(&stored, 4);
            if (chain) {
                addError(chain, nullptr, chain.getCode(), "Error writing compressed length");
                break;
            }
            chain = stream.WriteBuffer(packed.get(), int32_t(length));
            if (chain) addError(chain, nullptr, chain.getCode(), "Error writing mesh channel %i data", i);
        } else {
            chain = size ? stream.WriteBuffer(c.data, int32_t(size)) : ErrorCode();
            if (chain) addError(chain, nullptr, -1, "Error writing mesh channel %i", i);
        }
    }
    // A checksum per channel.
    for (int32_t i = 0; i < channelCount && chain.isOk(); ++i) {
        // Summed over the uncompressed data in memory. A channel without data still gets its
        // entry, a 0, so the number of sums matches the number of headers.
        const uint32_t sum = channelChecksum(channels[i]);
        chain = stream.WriteBuffer(&sum, 4);
        if (chain) addError(chain, nullptr, chain.getCode(), "Error writing checksum for channel %i", i);
    }
    // Name the save in any error.
    if (chain) addError(chain, "TsUtils::MeshVoxel::save", chain.getCode(), "Error writing mesh voxel");
    return chain;
}

}  // namespace TsUtils
