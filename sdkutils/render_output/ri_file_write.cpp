// The writing side of the tsimg file.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/render_output/channel_extraction.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/ri_file.h"

namespace TsUtils {

namespace {

// Set on a channel that must keep its place in the file even without data. WTChannelInfo then
// lists it whatever its other flags, and WTRegion uses up a channel number for it without writing
// a data tag.
constexpr int32_t kNoStorageListed = 0x20000;
// WTRegion writes no data for a channel with this flag, even if it has storage, and WTChannelInfo
// leaves it out unless kNoStorageListed is set too.
constexpr int32_t kChannelHidden = 0x200;

ErrorCode noStream(const char* location) { return makeError(location, -1, "No file stream"); }

// Calls end on the colour callbacks when the write of a channel ends, whichever way.
class EndCorrections {
public:
    // Declared on the stack in WTChan, so the callbacks are ended on each return path there. If
    // begin was never called, the destructor does nothing, which lets WTChan create the object
    // before it knows whether corrections apply.
    explicit EndCorrections(const RIFileData& data) : m_data(data) {}
    ~EndCorrections() {
        if (!m_begun) return;
        for (int32_t k = 0; k < m_data.count; ++k)
            if (m_data.corrections[k]) m_data.corrections[k]->end(1);
    }
    // Null entries are skipped here and in the destructor, so both walk the same callbacks as long
    // as the array and its count stay unchanged between the two.
    void begin(int32_t userValue) {
        for (int32_t k = 0; k < m_data.count; ++k)
            if (m_data.corrections[k]) m_data.corrections[k]->begin(1, false, userValue);
        m_begun = true;
    }

private:
    // A reference, not a copy: the data must outlive this object and setColorCorrections must not
    // be called while a channel is being written.
    const RIFileData& m_data;
    bool m_begun = false;
};

// These two aliases are the ones whose rows go through the colour callbacks; a channel with
// another alias is written as stored.
bool correctedAlias(int32_t alias) { return alias == kAliasColorChannel || alias == kAliasUnmarked153; }

}  // namespace

// Gives WTChan the tag id and the uncompressed payload size for one pass over a channel. The
// location is the caller's, so errors carry the name of the method that asked. With 12-byte
// elements, 1920 by 1080 gives 24,883,200 bytes.
ErrorCode channelTagFor(const char* location, int32_t type, bool uncorrectedPass, int32_t width,
                        int32_t height, int32_t& tag, int64_t& bytes) {
    int32_t elementSize = 0;
    tag = channelTagOf(type, uncorrectedPass, &elementSize);
    if (!tag) return makeError(location, -1, "Unknown channel type: Id: %d", type);
    bytes = elementBytes(width, height, elementSize);
    // Tag sizes and the streams' counts are 32-bit.
    if (bytes < 0 || bytes > INT32_MAX - kTagHeaderBytes)
        return makeError(location, -1, "Channel data of %lld bytes does not fit tag %i", (long long)bytes,
                         tag);
    return ErrorCode();
}

// These default handlers store nothing they are given. Most simply report success, so a handler
// matters only where a class supplies its own version.
RIFileCallback::~RIFileCallback() = default;
int32_t RIFileCallback::parseTag(const RITagHeader&) { return 1; }
bool RIFileCallback::setResolution(int32_t, int32_t, float) { return true; }
bool RIFileCallback::setNumChannels(int32_t) { return true; }
bool RIFileCallback::setChannel(int32_t, int32_t, int32_t, const char*, int32_t) { return true; }
bool RIFileCallback::setImageData(MBVTable*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t) {
    return true;
}
bool RIFileCallback::setCameraInfo(const CameraInfo&) { return true; }
bool RIFileCallback::setZelkInfo(const RendererInfoMap&) { return true; }
bool RIFileCallback::setRenderRegion(const RenderRegion&) { return true; }
bool RIFileCallback::setPreview(MBVTable*, int32_t, int32_t, int32_t) { return true; }
// The callback owns both strings and they must come from the malloc family, since they are
// released with free. Another implementation takes over that duty. The pointers in info are not
// cleared, so the caller must not use them afterwards.
bool RIFileCallback::setSceneInfo(const SceneInfo& info) {
    std::free(info.sceneName);
    std::free(info.projectPath);
    return true;
}
bool RIFileCallback::unusedOperation() { return false; }
bool RIFileCallback::setStampData(PStream*) { return true; }
bool RIFileCallback::setNote(const char*) { return true; }
const char* RIFileCallback::getNote() { return nullptr; }
bool RIFileCallback::setOverlayTextData(PStream*) { return true; }
bool RIFileCallback::setZelkSettings(PStream*) { return true; }
bool RIFileCallback::setColorCorrections(PStream*) { return true; }
bool RIFileCallback::setColorCorrectionsVFB2(PStream*) { return true; }
bool RIFileCallback::setZelkRTSettings(PStream*) { return true; }
bool RIFileCallback::setResumingData(PStream*) { return true; }
bool RIFileCallback::setFrameNumber(int32_t) { return true; }
bool RIFileCallback::setEXRExtraAttr(CharString&) { return true; }
bool RIFileCallback::setRIAttributes(const RIAttributeList&) { return true; }
bool RIFileCallback::setStampText(const char*) { return true; }
bool RIFileCallback::wantsUncorrectedColor() { return false; }
int32_t RIFileCallback::setEXRCompression(int32_t, int32_t) { return 1; }
int32_t RIFileCallback::setEXRType(int32_t) { return 1; }
int32_t RIFileCallback::setEXRDeep(int32_t) { return 1; }
int32_t RIFileCallback::setEXRTileSize(int32_t, int32_t) { return 1; }

// Bit 1 is the gate: without it the flags come back unchanged. With it, 2 is added when the region
// has the unmarked channel, and the source mode adds 4 for mode 1 or 8 for another non-zero mode.
// So flags 1 with that channel and mode 1 gives 7, and with mode 2 gives 11. writeChannelBuffer
// reads these bits to choose how each row is filled.
int32_t regionChannelFlags(TsRegionData* region, int32_t channel, int32_t flags) {
    if (!(flags & 1)) return flags;
    if (region->hasUnmarkedChannel153()) flags |= 2;
    if (region->newInterface(kChannelSourceModeInterfaceID)) {
        const int32_t mode = region->getChannelSourceMode(channel);
        if (mode == 1)
            flags |= 4;
        else if (mode != 0)
            flags |= 8;
    }
    return flags;
}

// The scratch stream is opened once and reused by WTChan for each compressed channel, rewound
// before every use.
RIFile::RIFile() { (void)m_scratch.Open(); }

RIFile::~RIFile() = default;

// The old contents are dropped, not copied, so callers must fill the buffer after growing it. On
// failure the buffer and capacity are left as they were. The buffer does not shrink, so a run of
// channels of similar size allocates once.
bool RIFile::growBuffer(std::unique_ptr<uint8_t[]>& buffer, int64_t& capacity, int64_t size) {
    if (size <= capacity) return true;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size_t(size)]);
    if (!grown) return false;
    buffer = std::move(grown);
    capacity = size;
    return true;
}

// A stream passed in is used as it is and path is ignored; otherwise the object makes and owns a
// file stream. m_stream is what the writing methods use in both cases. This does not write the
// file header, so WriteHeader has to follow before any tag.
ErrorCode RIFile::Create(const char* path, PStream* stream) {
    m_fileStream.reset();
    ErrorCode result;
    if (!stream) {
        m_fileStream = std::make_unique<PFileStream>();
        result = m_fileStream->Create(path, 0);
        stream = m_fileStream.get();
    }
    m_stream = stream;
    m_writing = true;
    // Entries hold offsets into one particular file, so those of an earlier file must not reach
    // the table that Close writes.
    m_tagTable.clear();
    return result;
}

// Unlike Create, this opens a passed stream as well and leaves m_tagTable alone: entries already
// in it are written out again by Close, together with those added from here on.
ErrorCode RIFile::OpenForUpdate(const char* path, PStream* stream) {
    m_fileStream.reset();
    if (!stream) {
        m_fileStream = std::make_unique<PFileStream>();
        (void)m_fileStream->SetFileName(path, PFileStream::kGenericRead | PFileStream::kGenericWrite,
                                        PFileStream::kFileShareRead, PFileStream::kFlagSequentialScan);
        stream = m_fileStream.get();
    }
    m_stream = stream;
    ErrorCode opened = m_stream->Open();
    m_writing = true;
    if (opened.isError()) {
        // With both pointers dropped, later write calls return the missing stream error instead of
        // using a stream that did not open.
        m_fileStream.reset();
        m_stream = nullptr;
    }
    return opened;
}

ErrorCode RIFile::WriteHeader(int32_t) {
    static constexpr const char* kLocation = "RIFile::WriteHeader";
    if (!m_stream) return makeError(kLocation, -1, "No file stream");
    // The compression choice is fixed here: WTChan asks m_header, not m_compressChannels, so
    // changing the setting after this call has no effect on the current file. Close later patches
    // the table offset into these header bytes at the start of the file.
    m_header = RIFileHeader::make(m_compressChannels);
    ErrorCode error = m_stream->WriteBuffer(m_header.bytes, kTsimgHeaderBytes);
    if (error.isError()) addError(error, kLocation, -1, "Error writing to stream.");
    return error;
}

// Writes the header only; the caller must write exactly payloadSize bytes next. The size stored in
// the file includes the 40-byte header, so a payload of 100 bytes is recorded as 140.
ErrorCode RIFile::WriteTagHeader(int32_t id, int32_t payloadSize, int32_t p1, int32_t p2, int32_t p3,
                                 int32_t p4, int32_t p5, int32_t p6, int32_t p7, int32_t p8) {
    static constexpr const char* kLocation = "RIFile::WriteTagHeader";
    if (!m_stream) return makeError(kLocation, -1, "No file stream");
    // The tag's size is a signed 32-bit field.
    if (payloadSize < 0 || payloadSize > INT32_MAX - kTagHeaderBytes)
        return makeError(kLocation, -1, "Tag %i payload of %i bytes does not fit a tag", id, payloadSize);
    RITagEntry entry;
    // Read before the write, so the entry points at the start of the header and not at the
    // payload.
    entry.offset = m_stream->Tell();
    entry.header = RITagHeader{id, payloadSize + kTagHeaderBytes, {p1, p2, p3, p4, p5, p6, p7, p8}};
    ErrorCode error = m_stream->WriteBuffer(&entry.header, kTagHeaderBytes);
    if (error.isError()) return wrapError(error, kLocation, -1, "Error writing to stream.");
    // Added only once the header is on the stream, so a failed header leaves no entry behind.
    m_tagTable.add(entry);
    return ErrorCode();
}

ErrorCode RIFile::WTResolution(int32_t width, int32_t height, float pixelAspect) {
    int32_t bits;
    // The parameters are integers, so the float travels as its bit pattern and not as a rounded
    // value: 1.0 is stored as 0x3F800000. A reader has to copy the bits back the same way.
    std::memcpy(&bits, &pixelAspect, 4);
    return WriteTagHeader(kTagResolution, 0, width, height, bits);
}

ErrorCode RIFile::WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableSize) {
    return WriteTagHeader(kTagTileInfo, 0, tileWidth, tileHeight, variableSize);
}

ErrorCode RIFile::WTFrameNumber(int32_t frame) { return WriteTagHeader(kTagFrameNumber, 0, frame); }

namespace {

// A tag through the tag table whose payload is bytes: the header failure wrapped, the data
// failure pushed.
ErrorCode writeBlobTag(RIFile& file, const char* location, int32_t id, int32_t param1, const void* bytes,
                       int32_t size, const char* headerMessage, const char* dataMessage, bool pushHeader) {
    // param1 goes into the header's first parameter. The settings and correction tags repeat their
    // payload size there, while the stamp text passes 0.
    ErrorCode error = file.WriteTagHeader(id, size, param1);
    if (error.isError()) {
        if (pushHeader) {
            addError(error, location, -1, "%s", headerMessage);
            return error;
        }
        return wrapError(error, location, -1, "%s", headerMessage);
    }
    error = file.stream()->WriteBuffer(bytes, size);
    if (error.isError()) addError(error, location, -1, "%s", dataMessage);
    return error;
}

}  // namespace

ErrorCode RIFile::WTStampText(const char* text) {
    static constexpr const char* kLocation = "RIFile::WTStampText";
    if (!m_stream) return noStream(kLocation);
    if (!text) return makeError(kLocation, -1, "No stamp text");
    // The terminator is part of the payload: "abc" takes 4 bytes, and an empty text still writes a
    // tag with one zero byte.
    const size_t n = std::strlen(text) + 1;
    if (n > size_t(INT32_MAX - kTagHeaderBytes)) return makeError(kLocation, -1, "Stamp text too long");
    return writeBlobTag(*this, kLocation, kTagStampText, 0, text, int32_t(n), "Error writing tag header.",
                        "Error writing stamp text.", false);
}

ErrorCode RIFile::WTZelkSettings(const void* bytes, int32_t size) {
    static constexpr const char* kLocation = "RIFile::WTZelkSettings";
    if (!m_stream) return noStream(kLocation);
    if (!bytes) return makeError(kLocation, -1, "No Zelk Settings buffer");
    return writeBlobTag(*this, kLocation, kTagRendererSettings, size, bytes, size,
                        "Error writing tag header.", "Error writing Zelk Settings buffer.", false);
}

ErrorCode RIFile::WTColorCorrectionsVFB2(const void* bytes, int32_t size) {
    static constexpr const char* kLocation = "RIFile::WTColorCorrectionsVFB2";
    if (!m_stream) return noStream(kLocation);
    if (!bytes) return makeError(kLocation, -1, "No VFB2 Color Corrections buffer");
    return writeBlobTag(*this, kLocation, kTagFrameBufferColorCorrections, size, bytes, size,
                        "Error writing tag header.", "Error writing VFB2 Color Corrections buffer", false);
}

// The text goes out without a terminator, so its length is known only from the tag size: "abc" has
// a payload of 3 bytes. A null or empty text writes no tag and counts as success, but the stream
// is checked first.
ErrorCode RIFile::WTExtraAttributes(const char* text) {
    static constexpr const char* kLocation = "RIFile::WTExtraAttributes";
    if (!m_stream) return noStream(kLocation);
    if (!text || !*text) return ErrorCode();
    const size_t n = std::strlen(text);
    if (n > size_t(INT32_MAX - kTagHeaderBytes)) return makeError(kLocation, -1, "Extra attributes too long");
    ErrorCode error = WriteTagHeader(kTagExtraAttributes, int32_t(n));
    if (error.isError()) {
        addError(error, kLocation, -1, "Error writing tag header");
        return error;
    }
    error = m_stream->WriteBuffer(text, int32_t(n));
    if (error.isError()) addError(error, kLocation, -1, "Error writing EXR extra attributes");
    return error;
}

namespace {

// A header written straight to the stream: no table entry.
ErrorCode writeFramedHeader(PStream* stream, const char* location, int32_t id, int32_t size, int32_t p1 = 0,
                            int32_t p2 = 0) {
    // Here size is the whole tag, header included, and is stored unchanged. WriteTagHeader adds
    // the 40 bytes itself, so the two must not be swapped without adjusting the size.
    const RITagHeader header{id, size, {p1, p2, 0, 0, 0, 0, 0, 0}};
    ErrorCode error = stream->WriteBuffer(&header, kTagHeaderBytes);
    if (error.isError()) return wrapError(error, location, -1, "Error writing tag header.");
    return ErrorCode();
}

ErrorCode writeField(PStream* stream, const void* bytes, int32_t n, const char* location,
                     const char* message) {
    ErrorCode error = stream->WriteBuffer(bytes, n);
    if (error.isError()) return wrapError(error, location, -1, "%s", message);
    return ErrorCode();
}

}  // namespace

ErrorCode RIFile::WTCameraInfo(const CameraInfo& camera) {
    static constexpr const char* kLocation = "RIFile::WTCameraInfo";
    static constexpr const char* kMessage = "Error writing camera information";
    if (!m_stream) return noStream(kLocation);
    // 144 is the 40-byte header, the 64-byte transform and ten 4-byte fields. Adding a field means
    // raising this number too, or the size in the header no longer matches what follows.
    if (ErrorCode e = writeFramedHeader(m_stream, kLocation, kTagCamera, 144); e.isError()) return e;
    if (ErrorCode e = writeField(m_stream, camera.transform, 64, kLocation, kMessage); e.isError()) return e;
    // The order of this array is the order in the file. Writing field by field keeps the file
    // independent of the layout and padding of CameraInfo.
    const void* fields[10] = {
        &camera.projection, &camera.aperture, &camera.fieldOfView, &camera.targetDistance, &camera.nearRange,
        &camera.farRange,   &camera.nearClip, &camera.farClip,     &camera.focalLength,    &camera.fNumber};
    for (const void* f : fields)
        if (ErrorCode e = writeField(m_stream, f, 4, kLocation, kMessage); e.isError()) return e;
    return ErrorCode();
}

ErrorCode RIFile::WTRenderRegion(const RenderRegion& region) {
    static constexpr const char* kLocation = "RIFile::WTRenderRegion";
    if (!m_stream) return noStream(kLocation);
    // 60 is the 40-byte header plus the five 4-byte values below.
    if (ErrorCode e = writeFramedHeader(m_stream, kLocation, kTagRenderRegion, 60); e.isError()) return e;
    const int32_t values[5] = {region.wholeImage, region.x, region.y, region.width, region.height};
    for (const int32_t& v : values)
        if (ErrorCode e = writeField(m_stream, &v, 4, kLocation, "Error writing render region"); e.isError())
            return e;
    return ErrorCode();
}

ErrorCode RIFile::WTSceneInfo(const SceneInfo& info) {
    static constexpr const char* kLocation = "RIFile::WTSceneInfo";
    if (!m_stream) return noStream(kLocation);
    const size_t n = info.sceneName ? std::strlen(info.sceneName) : 0;
    const size_t p = info.projectPath ? std::strlen(info.projectPath) : 0;
    // 46 is the 40-byte header, 4 bytes for values[0] and one terminator for each string. A scene
    // name of 4 characters and a path of 10 give a tag of 60 bytes.
    if (n + p > size_t(INT32_MAX - 46)) return makeError(kLocation, -1, "Scene information too long");
    // values[1] travels in the header while values[0] starts the payload. The second parameter is
    // the stored length of the project path with its terminator, which tells where the two strings
    // divide.
    if (ErrorCode e = writeFramedHeader(m_stream, kLocation, kTagSceneInfo, int32_t(n + p + 46),
                                        info.values[1], int32_t(p + 1));
        e.isError())
        return e;
    // Stands in for a null string: its length was taken as 0, so one byte is written and a lone
    // terminator results.
    static const char kZero = 0;
    if (ErrorCode e = writeField(m_stream, &info.values[0], 4, kLocation, "Error writing scene info");
        e.isError())
        return e;
    if (ErrorCode e = writeField(m_stream, info.sceneName ? info.sceneName : &kZero, int32_t(n + 1),
                                 kLocation, "Error writing scene info");
        e.isError())
        return e;
    return writeField(m_stream, info.projectPath ? info.projectPath : &kZero, int32_t(p + 1), kLocation,
                      "Error writing project path");
}

ErrorCode RIFile::WTZelkInfo(const RendererInfoMap& info) {
    static constexpr const char* kLocation = "RIFile::WTZelkInfo";
    if (!m_stream) return noStream(kLocation);
    // The header comes before the data, so the total is summed in a first pass. Both passes must
    // measure keys and values the same way, or the size would not match the bytes written. The 2
    // covers the byte after the key and the one after the value: key "ab" with value "xyz" takes
    // 7.
    int64_t size = 0;
    for (const auto& entry : info) {
        const size_t key = strnlen(entry.key, 256);
        size += int64_t(key) + int64_t(entry.value.length()) + 2;
    }
    // An empty map writes no tag at all and is a success.
    if (size == 0) return ErrorCode();
    if (size > INT32_MAX - kTagHeaderBytes) return makeError(kLocation, -1, "Zelk information too large");
    if (ErrorCode e =
            writeFramedHeader(m_stream, kLocation, kTagRendererInfo, int32_t(size + kTagHeaderBytes));
        e.isError())
        return e;
    for (const auto& entry : info) {
        // A key of 256 characters or more keeps its first 257 bytes, without terminator.
        const size_t key = strnlen(entry.key, 256);
        char keyBytes[257] = {};
        // The buffer starts zeroed, so a short key gets its terminator from it: "abc" copies 3
        // bytes and writes 4. strnlen stops at the key's own end, so the copy does not read past
        // it.
        std::memcpy(keyBytes, entry.key, key < 256 ? key : strnlen(entry.key, 257));
        if (ErrorCode e = writeField(m_stream, keyBytes, int32_t(key + 1), kLocation,
                                     "Error writing Zelk information name");
            e.isError())
            return e;
        const CharString& value = entry.value;
        if (ErrorCode e = writeField(m_stream, value.c_str(), int32_t(value.length() + 1), kLocation,
                                     "Error writing Zelk information value");
            e.isError())
            return e;
    }
    return ErrorCode();
}

// Writes two tags from the same list: fixed-size records with names cut to 63 bytes, then the
// names again at up to 255 bytes, each behind a length byte. The second tag has no indices, so its
// names match the records by order alone.
ErrorCode RIFile::WTChannelInfo(const Table<RegionChannelInfoContainer*>& list) {
    static constexpr const char* kLocation = "RIFile::WTChannelInfo";
    if (!m_stream) return noStream(kLocation);
    // The count and both writing loops must share this test, since the headers announce the count
    // before the items follow. It also has to agree with the numbering in WTRegion.
    auto listed = [](RegionChannelInfoContainer* d) {
        const int32_t f = d->getFlags();
        return !(f & (kChannelNoStorage | kChannelHidden)) || (f & kNoStorageListed);
    };
    int32_t n = 0;
    int64_t longNames = 0;
    for (RegionChannelInfoContainer* d : list) {
        if (!d || !listed(d)) continue;
        ++n;
        const char* name = d->getName();
        const size_t length = name ? std::strlen(name) : 0;
        // One length byte plus the name, capped at 255 because the length has to fit that byte.
        // Names of 10 and 300 characters take 11 + 256 = 267 bytes.
        longNames += 1 + int64_t(length < 255 ? length : 255);
    }
    if (int64_t(n) * kChannelRecordBytes > INT32_MAX - kTagHeaderBytes)
        return makeError(kLocation, -1, "Too many channels (%i)", n);
    ErrorCode error = WriteTagHeader(kTagChannelList, n * kChannelRecordBytes, n, kChannelRecordBytes, 1);
    if (error.isError()) return wrapError(error, kLocation, -1, "Error writing tag header.");
    int32_t index = 0;
    for (int32_t i = 0; i < list.count(); ++i) {
        RegionChannelInfoContainer* d = list[i];
        if (!d || !listed(d)) continue;
        // Zeroed so that no stray memory reaches the file and the name is padded; strncpy adds no
        // terminator of its own when the name has 63 characters or more.
        RIChannelRecord record = {};
        // Counts listed channels only, not positions in the list, to match the channel number
        // WTRegion puts in each data tag.
        record.index = index++;
        record.type = d->getDataType();
        record.alias = d->getAlias();
        record.flags = d->getFlags();
        if (const char* name = d->getName()) std::strncpy(record.name, name, 63);
        error = m_stream->WriteBuffer(&record, kChannelRecordBytes);
        if (error.isError()) {
            addError(error, kLocation, -1, "Error writing channel %i", i);
            return error;
        }
    }
    error = WriteTagHeader(kTagLongChannelNames, int32_t(longNames), n);
    if (error.isError()) return wrapError(error, kLocation, -1, "Error writing long names tag header.");
    for (int32_t i = 0; i < list.count(); ++i) {
        RegionChannelInfoContainer* d = list[i];
        if (!d || !listed(d)) continue;
        const char* name = d->getName();
        const size_t length = name ? std::strlen(name) : 0;
        const uint8_t l = uint8_t(length < 255 ? length : 255);
        error = m_stream->WriteBuffer(&l, 1);
        if (error.isError()) {
            addError(error, kLocation, -1, "Error writing name length for channel %i", i);
            return error;
        }
        // A missing or empty name is stored as its zero length byte alone, which keeps the later
        // names in step with their records.
        if (l == 0) continue;
        error = m_stream->WriteBuffer(name, l);
        if (error.isError()) {
            addError(error, kLocation, -1, "Error writing long name for channel %i", i);
            return error;
        }
    }
    return ErrorCode();
}

ErrorCode RIFile::WTChannelInfoFromRegion(TsRegionData* region) {
    if (!region) return makeError("RIFile::WTChannelInfo", -1, "No region data.");
    Table<RegionChannelInfoContainer*> list(100);
    for (int32_t i = 0; i < region->channelCount(); ++i) {
        const RegionChannel* c = region->channel(i);
        // The wrappers belong to this method. WTChannelInfo reports failures through its return
        // value, so the loop that deletes them is reached after an error as well.
        if (c) list.add(new RIFileRegionChannelCallback(c->type, c->alias, c->name, c->flags));
    }
    ErrorCode result = WTChannelInfo(list);
    for (RegionChannelInfoContainer* d : list) delete d;
    return result;
}

ErrorCode RIFile::WTRegion(TsRegionData* region, int32_t, int32_t flags, int32_t value,
                           ProgressCallback* progress) {
    static constexpr const char* kLocation = "RIFile::WTRegion";
    if (!region) return makeError(kLocation, -1, "No region data specified");
    if (progress) {
        progress->setTotal(region->channelCount());
        progress->setProgress(0);
    }
    // The alpha channel is handed to the colour callbacks next to the colour rows. A region
    // without one is fine: alpha stays null and the callbacks get no alpha row.
    const int32_t alphaIndex = region->findChannelByAlias(kAliasAlphaChannel);
    const RegionChannel* alphaChannel = region->channel(alphaIndex);
    MBVTable* alpha = alphaChannel ? alphaChannel->storage : nullptr;
    int32_t counter = 0;
    for (int32_t i = 0; i < region->channelCount(); ++i) {
        const RegionChannel* c = region->channel(i);
        if (!c->storage || (c->flags & kChannelHidden)) {
            // A listed channel without data still uses up a number, because WTChannelInfo gave it
            // a record. With a stored channel, an unlisted empty one, a listed empty one and
            // another stored one, the data tags get numbers 0 and 3 - 1 = 2.
            if (c->flags & kNoStorageListed) ++counter;
            continue;
        }
        const int32_t channelFlags = regionChannelFlags(region, i, flags);
        ErrorCode error =
            WTChan(c->storage, counter++, c->alias, c->type, region->x0(), region->y0(), region->width(),
                   region->height(), region->userValue, channelFlags, value, alpha);
        // Reports the position in the region, not the counter, because the total was set to the
        // number of channels including skipped ones.
        if (progress) progress->setProgress(i + 1);
        // A failed channel ends the whole file: the stream is closed, and more tags need a new
        // Create or OpenForUpdate. The result of Close is dropped so that the caller gets the
        // channel's own error.
        if (error.isError()) {
            (void)Close();
            return wrapError(error, kLocation, -1, "Error writing channel buffer.");
        }
    }
    return ErrorCode();
}

// Sends a channel's elements to target, which is the file or WTChan's scratch stream, either
// straight from the table or row by row through the colour callbacks. WTChan compares the byte
// count returned in written with the size it expects.
ErrorCode RIFile::writeChannelBuffer(MBVTable* table, int32_t alias, int32_t x, int32_t y, int32_t width,
                                     int32_t height, int32_t flags, PStream* target, int64_t* written,
                                     MBVTable* alphaTable) {
    static constexpr const char* kLocation = "RIFile::writeChannelBuffer";
    *written = 0;
    // Multiplied in 64 bits, as 50000 by 50000 would overflow 32. Once the count is within the
    // table's capacity, the narrowing cast below loses nothing.
    const int64_t count = width < 0 || height < 0 ? -1 : int64_t(width) * height;
    if (count < 0 || count > table->capacity())
        return makeError(kLocation, -1, "Channel holds %i elements, %lld asked", table->capacity(),
                         (long long)count);
    // The row path works on three floats per element. WTChan keeps other channels away from it by
    // clearing the low four flags unless the type is kRegionColor.
    if (!(m_colorData.active() && (flags & 1) && correctedAlias(alias))) {
        int32_t done = 0;
        ErrorCode error = table->write(target, 0, int32_t(count), &done);
        *written = int64_t(done) * table->elementSize();
        return error;
    }
    const int32_t mode = alias == kAliasColorChannel && (flags & 2) ? 4 : 1;
    const int64_t rowBytes = int64_t(width) * 12;
    // The zeroing matters with flag 8: nothing fills the row from the table then, so the callbacks
    // see zeros in the first row and, after that, what they left in the row before.
    std::unique_ptr<float[]> row(new (std::nothrow) float[size_t(width) * 3]());
    std::unique_ptr<float[]> alphaRow;
    // Alpha is used only if its elements are three floats and cover the whole area; otherwise the
    // callbacks get a null alpha pointer and the write goes on.
    const bool withAlpha = alphaTable && alphaTable->elementSize() == 12 && alphaTable->capacity() >= count;
    if (withAlpha) alphaRow.reset(new (std::nothrow) float[size_t(width) * 3]);
    if (!row || (withAlpha && !alphaRow)) return makeError(kLocation, -1, "Out of memory");
    for (int32_t r = 0; r < height; ++r) {
        const int32_t start = r * width;
        if (flags & 4)
            std::memset(row.get(), 0, size_t(rowBytes));
        else if (!(flags & 8))
            table->copyRange(row.get(), start, width);
        if (withAlpha) alphaTable->copyRange(alphaRow.get(), start, width);
        // The callbacks run in array order on the same row, so each one receives the result of the
        // one before. Reordering them can change the pixels.
        for (int32_t k = 0; k < m_colorData.count; ++k)
            if (ChannelColorCallback* c = m_colorData.corrections[k])
                c->process(row.get(), alphaRow.get(), width, x, y + r, mode);
        int32_t done = 0;
        ErrorCode error = target->Write(row.get(), int32_t(rowBytes), done);
        if (error.isError()) return error;
        *written += done;
        if (done != rowBytes)
            return makeError(kLocation, -1, "Could not write %i bytes (only %i written)", int32_t(rowBytes),
                             done);
    }
    return ErrorCode();
}

// A colour channel with active corrections is written twice, first corrected and then as stored,
// under the tag channelTagOf gives for the uncorrected pass. Other channels get one plain pass.
// WriteHeader has to come first, since it decides whether the data is compressed.
ErrorCode RIFile::WTChan(MBVTable* table, int32_t channel, int32_t alias, int32_t type, int32_t x, int32_t y,
                         int32_t width, int32_t height, int32_t userValue, int32_t flags, int32_t value,
                         MBVTable* alphaTable) {
    static constexpr const char* kLocation = "RIFile::WTChan";
    if (!table || table->capacity() == 0) return makeError(kLocation, -1, "No channel buffer.");
    if (!m_stream) return noStream(kLocation);
    EndCorrections corrections(m_colorData);
    const bool twoPasses =
        type == kRegionColor && m_colorData.active() && (flags & 1) && correctedAlias(alias);
    // The low four bits steer the corrections and are also stored in the tag, so a pass without
    // corrections must clear them. Flags of 7 are stored as 7 in the first of two passes and as 0
    // in the second.
    int32_t passFlags = flags;
    if (twoPasses)
        corrections.begin(userValue);
    else
        passFlags &= ~0xF;
    for (int32_t pass = 0; pass < (twoPasses ? 2 : 1); ++pass) {
        int32_t tag = 0;
        int64_t bytes = 0;
        if (ErrorCode e = channelTagFor(kLocation, type, pass == 1, width, height, tag, bytes); e.isError())
            return e;
        if (m_header.compressed()) {
            (void)m_scratch.Seek(0);
            int64_t written = 0;
            ErrorCode error = writeChannelBuffer(table, alias, x, y, width, height, passFlags, &m_scratch,
                                                 &written, alphaTable);
            // The count is checked as well as the error, because bytes follows from the tag's
            // element size and written from the table's own; a mismatch would give a tag whose
            // content does not fit its type.
            if (error.isError() || written != bytes) {
                if (error.isError()) {
                    addError(error, kLocation, -1, "Error writing data into memory stream for tag %i", tag);
                    return error;
                }
                return makeError(kLocation, -1, "Error writing data into memory stream for tag %i", tag);
            }
            if (!growBuffer(m_uncompressed, m_uncompressedCapacity, bytes))
                return makeError(kLocation, -1, "Error reading data buffer for compression.");
            (void)m_scratch.Seek(0);
            error = m_scratch.ReadBuffer(m_uncompressed.get(), int32_t(bytes));
            if (error.isError())
                return wrapError(error, kLocation, -1, "Error reading data buffer for compression.");
            // Room for data that does not shrink: 1000 bytes reserve 1022. compress2 takes length
            // as the space available and replaces it with the size it used.
            const int64_t bound = int64_t(double(bytes) * 1.01 + 12);
            uLongf length = uLongf(bound);
            if (!growBuffer(m_compressed, m_compressedCapacity, bound) ||
                compress2(m_compressed.get(), &length, m_uncompressed.get(), uLong(bytes),
                          Z_DEFAULT_COMPRESSION) != Z_OK)
                return makeError(kLocation, -1, "Error compressing data buffer for tag %i.", tag);
            if (length > uLongf(INT32_MAX - kTagHeaderBytes))
                return makeError(kLocation, -1, "Error compressing data buffer for tag %i.", tag);
            // The header can go out only after compression, because the compressed size is not
            // known earlier. An error up to this point leaves the file itself without a partial
            // tag.
            error =
                WriteTagHeader(tag, int32_t(length), type, x, y, width, height, passFlags, value, channel);
            if (error.isError())
                return wrapError(error, kLocation, -1, "Error writing tag header for tag %i.", tag);
            error = m_stream->WriteBuffer(m_compressed.get(), int32_t(length));
            if (error.isError()) return wrapError(error, kLocation, -1, "Error writing data buffer.");
        } else {
            // Without compression the size is known in advance, so the header goes first and the
            // data streams directly to the file, with no scratch copy.
            ErrorCode error =
                WriteTagHeader(tag, int32_t(bytes), type, x, y, width, height, passFlags, value, channel);
            if (error.isError())
                return wrapError(error, kLocation, -1, "Error writing tag header for tag %i.", tag);
            int64_t written = 0;
            error = writeChannelBuffer(table, alias, x, y, width, height, passFlags, m_stream, &written,
                                       alphaTable);
            if (error.isOk() && written != bytes)
                error = makeError(kLocation, -1, "Could not write %lld bytes (only %lld written)",
                                  (long long)bytes, (long long)written);
            if (error.isError()) return wrapError(error, kLocation, -1, "Error writing data buffer.");
        }
        passFlags &= ~0xF;
    }
    return ErrorCode();
}

ErrorCode RIFile::_WT3Float(const void* buffer, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
                            int32_t p6, int32_t p7, int32_t p8) {
    static constexpr const char* kLocation = "RIFile::_WT3Float";
    if (!m_stream) return noStream(kLocation);
    if (!buffer) return makeError(kLocation, -1, "No data buffer.");
    // p4 and p5 are the width and height, in the same places as in WTChan's tags. A 64 by 64 tile
    // holds 49,152 bytes. The buffer is written as given, without compression or colour callbacks,
    // even if the header asks for compressed channels.
    const int64_t bytes = int64_t(p4) * p5 * 12;
    if (p4 < 0 || p5 < 0 || bytes > INT32_MAX - kTagHeaderBytes)
        return makeError(kLocation, -1, "Tile of %lld bytes does not fit a tag", (long long)bytes);
    ErrorCode error = WriteTagHeader(kTagChannel3Float, int32_t(bytes), p1, p2, p3, p4, p5, p6, p7, p8);
    if (error.isError()) return wrapError(error, kLocation, -1, "Error writing tag header.");
    error = m_stream->WriteBuffer(buffer, int32_t(bytes));
    if (error.isError()) addError(error, kLocation, -1, "Error writing data buffer.");
    return error;
}

// Only the pointer is kept. It must point to an array of count ChannelColorCallback pointers that
// stays alive for as long as channels are written; null entries are allowed.
ErrorCode RIFile::setColorCorrections(int32_t enabled, int32_t count, void* corrections) {
    m_colorData.enabled = enabled;
    m_colorData.count = count;
    m_colorData.corrections = static_cast<ChannelColorCallback**>(corrections);
    return ErrorCode();
}

// Finishes a written file by appending the tag table and storing its position in the header. Each
// step runs only if the one before succeeded, so the header does not point at a table that failed
// to write. The stream is closed in either case, including one the caller passed in.
ErrorCode RIFile::Close() {
    static constexpr const char* kLocation = "RIFile::Close";
    if (!m_stream) return makeError(kLocation, -1, "No file stream.");
    ErrorCode result;
    if (m_stream->IsOpen() && m_writing) {
        (void)m_stream->SeekEnd(0);
        const int64_t tableOffset = m_stream->Tell();
        // Taken before WriteTagHeader, which adds an entry for the table tag itself. That entry is
        // therefore left out of both the count and the written table.
        const int32_t n = m_tagTable.count();
        if (int64_t(n) * kTagEntryBytes > INT32_MAX - kTagHeaderBytes) {
            result = makeError(kLocation, -1, "Error writing info tags buffer.");
        } else {
            result = WriteTagHeader(kTagTable, n * kTagEntryBytes, n);
            if (result.isOk()) {
                result = m_stream->WriteBuffer(m_tagTable.begin(), n * kTagEntryBytes);
                if (result.isError()) addError(result, kLocation, -1, "Error writing info tags buffer.");
            }
            if (result.isOk()) {
                // The 8-byte table offset sits at byte 12 of the file header, so the header must
                // have been written at the start of the stream.
                result = m_stream->Seek(12);
                if (result.isError()) addError(result, kLocation, -1, "Error seeking for info tags offset.");
            }
            if (result.isOk()) {
                result = m_stream->WriteBuffer(&tableOffset, 8);
                if (result.isError())
                    addError(result, kLocation, -1, "Error writing info tags offset.");
                else
                    m_header.setTableOffset(tableOffset);
            }
        }
    }
    if (m_stream->IsOpen()) {
        ErrorCode closed = m_stream->Close();
        if (closed.isError()) ErrorCode::prependCopy(result, closed);
    }
    // Further writes and a second Close now return the missing stream error until Create or
    // OpenForUpdate sets a stream again.
    m_stream = nullptr;
    m_tagTable.clear();
    return result;
}

}  // namespace TsUtils
