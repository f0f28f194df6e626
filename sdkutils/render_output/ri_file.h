// RIFile: the tsimg multi-channel image file. Writing (ri_file_write.cpp) puts a header, then
// one tag per call, and on Close a table of the tags; reading (ri_file_read.cpp) hands every
// tag's content to an RIFileCallback. The reader takes files as hostile: every size, count
// and offset is checked against the file and against 32-bit ranges before it is used.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/writers/multi_channel_file.h"
#include "sdkutils/render_output/ri_file_interface.h"
#include "sdkutils/render_output/tsimg_format.h"

namespace TsUtils {

class PFileStream;

// The tag and payload bytes of one pass over a width x height channel of type; an error at
// location for an unknown type, or for data beyond a tag's 32-bit size.
ErrorCode channelTagFor(const char* location, int32_t type, bool uncorrectedPass, int32_t width,
                        int32_t height, int32_t& tag, int64_t& bytes);

class RIFile : public TsimgMultiChannelFile {
public:
    RIFile();
    ~RIFile() override;
    RIFile(const RIFile&) = delete;
    RIFile& operator=(const RIFile&) = delete;

    // ---- RIFileBase
    // Without a stream, creates (or truncates) the file at path; a given stream is used as
    // it is, opened by the caller and kept by it.
    ErrorCode Create(const char* path, PStream* stream) override;
    ErrorCode Open(const char* path, PStream* stream) override;
    // Writes the tag table when writing, then closes the stream.
    ErrorCode Close() override;
    ErrorCode ParseFile(RIFileCallback* callback) override;
    ErrorCode WriteHeader(int32_t bitsPerChannel) override;
    ErrorCode WTResolution(int32_t width, int32_t height, float pixelAspect) override;
    ErrorCode WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableSize) override;
    ErrorCode WTRegion(TsRegionData* region, int32_t channels, int32_t flags, int32_t value,
                       ProgressCallback* progress) override;
    ErrorCode WTChannelInfo(const Table<RegionChannelInfoContainer*>& channels) override;
    ErrorCode WTChannelInfoFromRegion(TsRegionData* region) override;
    ErrorCode WTCameraInfo(const CameraInfo& camera) override;
    ErrorCode WTZelkInfo(const RendererInfoMap& info) override;
    ErrorCode WTRenderRegion(const RenderRegion& region) override;
    // tsimg keeps no typed attributes.
    ErrorCode WTTypedAttributes(const RIAttributeList&) override { return ErrorCode(); }
    ErrorCode WTExtraAttributes(const char* text) override;
    ErrorCode WTSceneInfo(const SceneInfo& info) override;
    ErrorCode WTStampText(const char* text) override;
    ErrorCode WTFrameNumber(int32_t frame) override;
    ErrorCode WTZelkSettings(const void* bytes, int32_t size) override;
    ErrorCode setColorCorrections(int32_t enabled, int32_t count, void* corrections) override;
    ErrorCode WTColorCorrectionsVFB2(const void* bytes, int32_t size) override;
    // The single-threaded region write.
    ErrorCode WTRegionMT(TsRegionData* region, int32_t channels, int32_t flags, int32_t value,
                         ProgressCallback* progress) override {
        return WTRegion(region, channels, flags, value, progress);
    }

    // ---- Writing
    // Whether WriteHeader marks the channel data as zlib streams (the default) or as stored
    // bytes; files of both kinds read back the same.
    void setCompressChannels(bool compress) { m_compressChannels = compress; }
    // Opens an existing file to append tags (ReadInfoTags next, then Close writes the table).
    ErrorCode OpenForUpdate(const char* path, PStream* stream);
    // The tag's header at the stream position, recorded in the tag table.
    ErrorCode WriteTagHeader(int32_t id, int32_t payloadSize, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                             int32_t p4 = 0, int32_t p5 = 0, int32_t p6 = 0, int32_t p7 = 0, int32_t p8 = 0);
    // One channel of one rectangle.
    ErrorCode WTChan(MBVTable* table, int32_t channel, int32_t alias, int32_t type, int32_t x, int32_t y,
                     int32_t width, int32_t height, int32_t userValue, int32_t flags, int32_t value,
                     MBVTable* alphaTable);
    // A channel's elements into target, colour corrected when flags ask for it.
    ErrorCode writeChannelBuffer(MBVTable* table, int32_t alias, int32_t x, int32_t y, int32_t width,
                                 int32_t height, int32_t flags, PStream* target, int64_t* written,
                                 MBVTable* alphaTable);
    // A raw uncompressed tag 258 of param4 x param5 float triples (mip tiles).
    ErrorCode _WT3Float(const void* buffer, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
                        int32_t p6, int32_t p7, int32_t p8);

    // ---- Reading
    // Decodes the tag whose payload starts at the stream position; the header's size must
    // already have been checked against the file.
    ErrorCode ParseTag(RITagHeader header, RIFileCallback* callback);
    // The tag table from the file's table, or by walking the tags; ORs the channel-data
    // tags' data types into flags.
    ErrorCode ReadInfoTags(int32_t* flags);
    ErrorCode ParseOneTag(int32_t index, RIFileCallback* callback);
    // The stored payload of one entry into a buffer of getTagDataSize (index) bytes.
    ErrorCode ReadTag(int32_t index, void* buffer);
    int32_t findTag(int32_t id, int32_t start) const;
    int32_t nextChannelTag(int32_t index) const;
    const RITagEntry* getTag(int32_t index) const;
    int32_t getTagDataSize(int32_t index) const;
    int32_t tagCount() const { return m_tagTable.count(); }

    const RIFileHeader& header() const { return m_header; }
    PStream* stream() const { return m_stream; }
    const RIFileData& colorData() const { return m_colorData; }

protected:
    // The first check of every parse: the header, and for a closed file its table in the file.
    ErrorCode readFileHeader(const char* location, int32_t readCode, int32_t magicCode,
                             const char* magicMessage);
    // The tag header at the stream's position, the tag starting at tagStart: atEnd (and no error)
    // at the end of the file between two tags; an error for a header cut short, a size below the
    // header's or a tag running past fileSize.
    ErrorCode readTagHeader(const char* location, RITagHeader& h, int64_t tagStart, int64_t fileSize,
                            bool& atEnd);
    // Bytes the stream holds from its position on.
    int64_t bytesLeft();
    ErrorCode channelFlags(TsRegionData* region, int32_t channel, int32_t flags, int32_t* out) const;
    bool growBuffer(std::unique_ptr<uint8_t[]>& buffer, int64_t& capacity, int64_t size);

    PStream* m_stream = nullptr;
    std::unique_ptr<PFileStream> m_fileStream;
    bool m_writing = false;
    Table<RIChannelRecord> m_channelRecords{100};
    Table<RITagEntry> m_tagTable{100};
    RIFileHeader m_header;
    PMemStream m_scratch{1000};
    std::unique_ptr<uint8_t[]> m_compressed;
    int64_t m_compressedCapacity = 0;
    std::unique_ptr<uint8_t[]> m_uncompressed;
    int64_t m_uncompressedCapacity = 0;
    RIFileData m_colorData;
    bool m_compressChannels = true;

private:
    ErrorCode parseChannelData(const RITagHeader& h, RIFileCallback* callback);
    ErrorCode parseChannelList(const RITagHeader& h, RIFileCallback* callback);
    ErrorCode parseLongNames(const RITagHeader& h, RIFileCallback* callback);
    ErrorCode parseSceneInfo(const RITagHeader& h, RIFileCallback* callback);
    ErrorCode parseRendererInfo(const RITagHeader& h, RIFileCallback* callback);
    ErrorCode parseNote(const RITagHeader& h, RIFileCallback* callback);
    ErrorCode seekToEntry(const char* location, int32_t index);
};

// True when the file starts with a tsimg header.
bool isRawImageFile(const char* path);

// Channel flags of a region write: bit 0 keeps bit 1 for an unmarked channel 153 and bits 2
// and 3 for the channel's source mode.
int32_t regionChannelFlags(TsRegionData* region, int32_t channel, int32_t flags);

}  // namespace TsUtils
