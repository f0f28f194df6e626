// TsRegionData: the render output of one rectangular region as a table of typed channels
// (colour, alpha, depth, normals, velocity, render ids ...) whose pixels live in chunked
// storage. The renderer core fills one for a whole frame when it saves multi-channel output,
// the tile converter one per tile; the image writers read channels through its pixel-source
// side (conversion into writer pixel formats: channel_extraction.h). A region also
// serialises itself as a flat region message, and hands out and filters the per-sample
// fragments of a sampling renderer.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"

namespace TsUtils {

class ChannelColorCallback;
class GetChannelPixelsCb;
class MBVTable;
class ThreadManager;
class TsRegionData;
struct RegionFragment;

// Channel data types and their element sizes (0, 4, 12, 8, 4, 12, 16 bytes).
enum RegionChannelType : int32_t {
    kRegionNone = 0,
    kRegionFloat = 1,
    kRegionColor = 2,  // three floats
    kRegionFloat2 = 3,
    kRegionInt = 4,
    kRegionVector = 5,  // three signed floats
    kRegionColorAlpha = 6,
};
// Bytes of one element of a data type; 0 for type 0 and for types outside 0..6.
int32_t getChannelElementSize(int32_t type);

// Channel flags the region itself reads; the writers read others.
inline constexpr int32_t kChannelNoFragmentValue = 0x1;
inline constexpr int32_t kChannelNoStorage = 0x2;
inline constexpr int32_t kChannelNoColorCallbacks = 0x10;
inline constexpr int32_t kChannelExternalStorage = 0x80;
inline constexpr int32_t kChannelNoStorageWhenFlagged = 0x10000;

// Aliases with a meaning to the region.
inline constexpr int32_t kAliasAlphaChannel = 125;
inline constexpr int32_t kAliasColorChannel = 126;
inline constexpr int32_t kAliasHostStamp = 134;
inline constexpr int32_t kAliasUnmarked153 = 153;

inline constexpr uint64_t kPixelBufferInterfaceID = 2005120901;
inline constexpr uint64_t kStampAlignmentInterfaceID = 2010110401;
inline constexpr int32_t kRegionMessageMagic = 0x0F000002;
inline constexpr int32_t kRegionMessageHeaderBytes = 56;

// x0, y0, x1, y1 (exclusive), width, height, then a flag and a value no caller sets.
struct RegionRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, width = 0, height = 0;
    uint8_t flag = 0;
    int32_t value = 0;
};

// The description and behaviour of one channel, as a writer or the tile buffer gives it.
class RegionChannelCallback : public PluginBase {
public:
    // n elements at dst, when storage is made or cleared; zero bytes unless overridden.
    virtual void initElements(void* dst, int32_t n);
    // The channel's value of fragment template j.
    virtual void writeTemplate(void* dst, int32_t j);
    // One pixel from the fragments of (x, y); dst is null for a channel without storage.
    virtual void storeFromFragments(int32_t x, int32_t y, void* dst, RegionFragment* best,
                                    RegionFragment* background, float weight, int32_t channel);
    virtual int32_t getDataType() = 0;
    virtual int32_t getAlias() = 0;
    // Null for none.
    virtual const char* getName() = 0;
    virtual int32_t getFlags() = 0;
};

// The optional interface of a stamp channel's callback: how the host stamp is aligned
// (1 right, 3 left and wrapped to the region, anything else left).
class StampAlignmentInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kStampAlignmentInterfaceID; }
    virtual int32_t getStampAlignment() = 0;
};

struct RegionChannel {
    int32_t type = kRegionFloat;
    CharString name;
    int32_t alias = -1;
    MBVTable* storage = nullptr;
    RegionChannelCallback* callback = nullptr;
    int32_t fragmentOffset = 0;
    int32_t fragmentSize = 0;
    int32_t flags = 0;
};

// ---- Fragments (region_fragments.cpp)

inline constexpr int32_t kFragmentBackground = -2;
inline constexpr int32_t kFragmentNeverBest = -3;

struct RegionFragment {
    RegionFragment* next;
    int32_t fragmentId;
    int32_t flags;  // bits 1 and 2: the template index + 1 the data was last filled from
    TsRegionData* owner;
    int32_t shading[9];
    float colourA[3];
    float colourB[3];
    int32_t objectId;
    float normal[3];
    float depth;
    float weight;
    int32_t reserved[3];
    uint8_t* data;
    RegionFragment* nextFree;

    // Refills the channel data from template j when it was filled from another one, then
    // sets the record to the template's defaults.
    static void reset(RegionFragment* fragment, int32_t j);
};

class FragmentManager;

// The fragments of one pixel.
struct FragmentList {
    FragmentManager* manager = nullptr;
    RegionFragment* first = nullptr;

    // The first fragment with that id, else a new one appended; null without a manager.
    static RegionFragment* findOrCreate(FragmentList* list, int32_t fragmentId);
};

class FragmentManager : public PluginBase {
public:
    virtual RegionFragment* newFragment() = 0;
    virtual void deleteFragment(RegionFragment* fragment) = 0;
};

class OutputRegion : public FragmentManager {
public:
    virtual void getRegion(int32_t out[6]) = 0;
    virtual void setRegion(const RegionRect& rect) = 0;
    virtual void filterFragments(int32_t x, int32_t y, FragmentList* list) = 0;
    virtual void clear() = 0;
    virtual void resetFragments() = 0;
    virtual int32_t fragmentsDiffer(FragmentList* a, void* unusedA, FragmentList* b, void* unusedB,
                                    float weight);
    // Null buffer: the bytes needed. Otherwise 1 when written, 0 when it is too small.
    virtual int64_t getBuffer(void* buffer, int64_t size);
    // False when the message was refused (see TsRegionData::setBuffer).
    virtual bool setBuffer(const void* message, int64_t length);
};

// The interface a region answers under kPixelBufferInterfaceID: its pixel-source side.
class RegionPixelBufferInterface : public PluginInterface {
public:
    explicit RegionPixelBufferInterface(TsRegionData* region) : m_region(region) {}
    uint64_t getInterfaceID() override { return kPixelBufferInterfaceID; }
    PluginBase* getPlugin() override;
    const char* getInterfaceName() override { return "EXT_PIXEL_BUFFER_INTERFACE"; }
    PixelBufferInterface* pixels();

private:
    TsRegionData* m_region;
};

struct alignas(64) CacheLineAligned {};

class TsRegionData : public OutputRegion, public PixelBufferInterface, public CacheLineAligned {
public:
    TsRegionData();
    ~TsRegionData() override;
    TsRegionData(const TsRegionData&) = delete;
    TsRegionData& operator=(const TsRegionData&) = delete;

    PluginInterface* newInterface(uint64_t id) override;

    // ---- Construction and reset
    void resetDefaults();
    // Frees all owned storage (external storage is only let go) and the lookup tables.
    void freeStorage();
    // freeStorage, the fragment memory and templates, then resetDefaults; the channel
    // table stays.
    void freeAll();

    // ---- Channel table
    void setNumChannels(int32_t n);
    void setChannel(int32_t index, int32_t type, int32_t alias, const char* name, int32_t flags);
    // -1 for a null callback, else the new channel's index.
    int32_t addChannel(RegionChannelCallback* callback);
    void allocChannelStorage(int32_t index);
    void initBuffers();
    void buildChannelLookup();
    // Hands the channel storage owned by someone else (flag 0x80 channels).
    void setExternalStorage(int32_t index, MBVTable* storage);

    // ---- Geometry and content (OutputRegion)
    void getRegion(int32_t out[6]) override;
    void setRegion(const RegionRect& rect) override;
    void clear() override;

    // ---- Queries
    int32_t channelCount() const { return m_channels.count(); }
    const RegionChannel* channel(int32_t index) const {
        return index >= 0 && index < m_channels.count() ? &m_channels[index] : nullptr;
    }
    int32_t findChannelByAlias(int32_t alias);
    int32_t findChannelByName(const char* name);
    bool hasUnmarkedChannel153();
    // The channels with that alias (bucket 0: aliases outside 1..197) that keep a value in
    // fragments, highest index first, as the lookup built by buildChannelLookup lists them.
    void fragmentChannels(int32_t alias, Table<int32_t>& out) const;
    // The answer of the optional channel source-mode interface; 0 without one.
    int32_t getChannelSourceMode(int32_t channel);
    int32_t x0() const { return m_x0; }
    int32_t y0() const { return m_y0; }
    int32_t x1() const { return m_x1; }
    int32_t y1() const { return m_y1; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    const char* hostName() const { return m_hostName; }
    int32_t regionFlags = 0;  // bit 0: channels flagged 0x10000 get no storage
    int32_t userValue = 0;    // handed to colour callbacks, stored by the file writers
    int32_t allocatedPixels() const { return m_allocatedPixels; }

    // ---- Region message (region_message.cpp)
    int64_t getBuffer(void* buffer, int64_t size) override;
    // The message must be exactly what its header and the region's channels say it holds:
    // a short message, a wrong magic, sizes beyond 32-bit storage, or more pixels than the
    // message has bytes, are refused before anything is allocated or changed.
    bool setBuffer(const void* message, int64_t length) override;

    // ---- Pixel source (channel_extraction.cpp)
    PluginBase* getOwningPlugin() override { return this; }
    int32_t getWidth() override { return m_width; }
    int32_t getHeight() override { return m_height; }
    // Row by row through the request (getChannelPixelsMT).
    void getChannelPixels(ErrorCode& error, GetChannelPixelsCb* request) override;
    int32_t getNumChannels() override { return m_channels.count(); }
    bool getChannelInfo(int32_t index, ChannelInfo* info) override;
    int32_t getChannelFlags(int32_t index) override;
    int32_t getSelectedChannel() override { return -1; }
    int32_t findChannelByType(int32_t alias) override { return findChannelByAlias(alias); }
    // The short form without colour callbacks; part is the alpha channel index.
    bool readChannel(int32_t index, int32_t part, const PixelRect& rect,
                     const PixelDestination& destination) override;
    // The full conversion of a rectangle of one channel into a caller buffer.
    void getChannelPixels(ErrorCode& error, int32_t index, int32_t alphaIndex, const RegionRect& rect,
                          int32_t format, int64_t bufferSize, void* dst, int32_t bgr, int32_t callbackCount,
                          ChannelColorCallback* const* callbacks, int32_t mode, ThreadManager* threads,
                          bool beginAndEnd, const void* ditherTable);
    // The same with no thread manager, begin and end called and no dither table.
    bool getChannelPixels(int32_t index, int32_t alphaIndex, const RegionRect& rect, int32_t format,
                          int64_t bufferSize, void* dst, int32_t bgr, int32_t callbackCount,
                          ChannelColorCallback* const* callbacks, int32_t mode);
    void getChannelPixelsMT(ErrorCode& error, GetChannelPixelsCb* request);

    // ---- Fragments (region_fragments.cpp)
    RegionFragment* newFragment() override;
    void deleteFragment(RegionFragment* fragment) override;
    void filterFragments(int32_t x, int32_t y, FragmentList* list) override;
    void resetFragments() override;
    int32_t fragmentsDiffer(FragmentList* a, void* unusedA, FragmentList* b, void* unusedB,
                            float weight) override;
    int32_t fragmentDataSize() const { return m_fragmentDataSize; }
    const uint8_t* fragmentTemplate(int32_t j) const { return j >= 0 && j < 3 ? m_templates[j] : nullptr; }
    int32_t liveFragments() const { return m_liveFragments; }
    int32_t fragmentDataBlocks() const;
    int32_t fragmentRecordBlocks() const;
    int32_t compareObjectIds = 0;
    int32_t compareNormals = 0;
    int32_t compareDepth = 0;
    float normalThreshold = 0.1f;
    float depthThreshold = 10.0f;
    float furtherThreshold = 0.15f;
    int32_t useWeightRatio = 0;

private:
    friend struct RegionFragment;
    struct AliasNode {
        int32_t index;
        AliasNode* next;
    };
    struct RecordBlock;

    void releaseChannelStorage(RegionChannel& c);
    void initChunks(RegionChannel& c, int32_t pixels);
    void buildFragmentLayout();
    void freeFragmentMemory();
    uint8_t* newFragmentData();
    void drawHostStamp(int32_t channel, const char* name);

    Table<RegionChannel> m_channels{100};
    int32_t m_allocatedPixels = 0;
    char m_hostName[32] = {};
    Table<AliasNode*> m_aliasBuckets{100};
    Table<AliasNode> m_aliasNodes{100};
    int32_t m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0, m_width = 0, m_height = 0;
    RegionPixelBufferInterface m_pixelInterface{this};

    // Fragment pools.
    RegionFragment* m_freeFragments = nullptr;
    int32_t m_liveFragments = 0;
    RecordBlock* m_records = nullptr;  // blocks in use, first to current
    RecordBlock* m_currentRecords = nullptr;
    RecordBlock* m_spareRecords = nullptr;
    uint8_t* m_dataBlocks = nullptr;
    uint8_t* m_dataCurrent = nullptr;
    int32_t m_dataIndex = 2147483647;
    int32_t m_dataElementSize = 0;
    int32_t m_dataPerBlock = 0;
    uint8_t* m_dataFree = nullptr;
    uint8_t* m_templates[3] = {nullptr, nullptr, nullptr};
    int32_t m_fragmentDataSize = 0;
};

// The background colour of a machine's host stamp.
void regionNameColor(const char* name, float rgb[3]);

// The machine's name in lower case into buffer (at most *size bytes); 0, or -1 with *size 0.
int getMachineName(char* buffer, uint32_t* size);

}  // namespace TsUtils
