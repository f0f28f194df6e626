// The render elements of an EXR or multi-channel save: the channel layout chosen by the
// output flags, the region data that holds the channels and hands them to the image
// writer, and the conversions the read-back applies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"

namespace TsUtils {
class MBVTable;
}  // namespace TsUtils

namespace nebx {

// Channel types of the region data.
enum RegionChannelType : int32_t {
    kChannelFloat1 = 1,
    kChannelColor3 = 2,
    kChannelFloat2 = 3,
    kChannelVector3 = 5,
    kChannelColor4 = 6,
};
// Floats per pixel of a channel type (0 for an unknown one).
int32_t regionChannelComponents(int32_t type);

// One channel of the layout. bit is the element bit (0 for colour, alpha, albedo and mattes).
struct RawChannelSpec {
    std::string name;
    int32_t type = kChannelFloat1;
    int32_t alias = -1;
    int32_t flags = 0;
    int32_t kind = -1;  // the output kind read, -1 for the colour image and alpha
    uint32_t bit = 0;
    bool scale = false;  // times the exposure multiplier
    bool srgb = false;   // sRGB-encoded in 8-bit files
    int32_t matte = -1;  // the matte index of a MultiMatte channel
};

inline constexpr int32_t kAliasColor = 1000;
inline constexpr int32_t kAliasAlpha = 1001;
inline constexpr int32_t kAliasAlbedo = 1004;
inline constexpr int32_t kAliasRawRGBA = 1018;
inline constexpr int32_t kAliasMultiMatte = 1019;
inline constexpr uint32_t kElementZ = 0x2;
inline constexpr uint32_t kElementVelocity = 0x4;
inline constexpr uint32_t kElementSelfIllumination = 0x100;
inline constexpr uint32_t kElementBackground = 0x400;
inline constexpr uint32_t kElementRawRGBA = 0x4000;

// The channels in order: colour, alpha when asked, the element bits of outputFlags,
// albedo when asked, then one per matte (clamped to the copy's capacity), named from names
// or "MultiMatte #<m + 1>".
std::vector<RawChannelSpec> rawOutputChannelLayout(uint32_t outputFlags, bool alpha, bool albedo,
                                                   int32_t mattes,
                                                   const TsUtils::Table<TsUtils::CharString>& names);
// NEBX_EXR_ALBEDO read as an integer in any C notation; false when unset or 0.
bool albedoChannelRequested();

// IEEE half to float, exact (subnormals included).
float halfToFloat(uint16_t h);
// The sRGB encoding of one linear value (12.92 c up to 0.0031308).
float encodeSRGB(float c);

// The output pixel a channel pixel samples: one to one for equal sizes, otherwise scaled by
// the sizes' ratio, always inside the output.
int32_t outputCoordinate(int32_t renderCoordinate, int32_t renderSize, int32_t outputSize, int32_t offset);

// The name of a debug channel; "DBG_TEX_NONE" outside 1 to 26.
TsUtils::CharString debugChannelName(int32_t channel);
// Channels 0 (none) to 26.
inline constexpr int32_t kDebugChannelCount = 27;

// Render output region data: a render-size rectangle and an ordered list of channels with
// their pixel storage, served to the image writer as its pixel source.
class OutputRegionData : public TsUtils::PixelBufferInterface {
public:
    struct Channel {
        int32_t type = kChannelFloat1;
        int32_t alias = -1;
        std::string name;
        int32_t flags = 0;
        std::vector<float> pixels;  // components x width x height once allocated
        // Where the pixels went when a multi-channel file's region took them over
        // (handOver); reads follow them there. Null while the channel holds its own.
        const TsUtils::MBVTable* handedOver = nullptr;
    };

    OutputRegionData();
    ~OutputRegionData() override;

    void setRegion(int32_t width, int32_t height, int32_t channels);
    // n empty channels (type 1, alias -1, no name, no storage).
    void setChannelCount(int32_t n);
    // Defines a channel and drops its storage; an index outside the list is ignored.
    void setChannel(int32_t index, int32_t type, int32_t alias, const char* name, int32_t flags);
    // Allocates (zeroed) storage for the region unless the channel has it.
    void allocateChannel(int32_t index);
    // Frees the channel's pixels once storage (a table of one element a pixel, of the
    // channel's layout) holds a copy, so that a big image is not kept twice; storage must
    // outlive every later read of the channel.
    void handOver(int32_t index, const TsUtils::MBVTable* storage);
    Channel* channel(int32_t index);
    int32_t channelCount() const { return int32_t(m_channels.size()); }
    // Bytes per pixel over all channels, as floats.
    int64_t bytesPerPixel() const;
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

    TsUtils::PluginBase* getOwningPlugin() override;
    int32_t getWidth() override { return m_width; }
    int32_t getHeight() override { return m_height; }
    void getChannelPixels(TsUtils::ErrorCode& error, TsUtils::GetChannelPixelsCb* callback) override;
    int32_t getNumChannels() override { return channelCount(); }
    bool getChannelInfo(int32_t index, TsUtils::ChannelInfo* info) override;
    int32_t getChannelFlags(int32_t index) override;
    int32_t getSelectedChannel() override { return -1; }
    int32_t findChannelByType(int32_t type) override;
    bool readChannel(int32_t index, int32_t part, const TsUtils::PixelRect& rect,
                     const TsUtils::PixelDestination& destination) override;

private:
    // Pixel (x, y) of a channel as RGBA (a single float is grey, two floats R and G).
    void pixelRGBA(const Channel& c, int64_t index, float out[4]) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<Channel> m_channels;
    TsUtils::PluginBase m_plugin;
};

}  // namespace nebx
