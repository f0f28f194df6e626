/*
 * Decides which channels a raw save contains and holds their pixels for the code that writes them.
 * rawOutputChannelLayout turns the output flags into an ordered list of channel specs, and small
 * helpers convert values, names and coordinates. OutputRegionData then stores the channels: the
 * region and channel count are set first, then each channel's type, and only then its pixels,
 * allocated here or handed over as a table. Both reading calls clip the requested rectangle to the
 * region and fetch pixels through pixelRGBA, which hides where the values are stored.
 */
#include "src/outputs/raw_output_elements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/softgpu/kernel_math.h"
#include "sdkutils/bitmaps/writers/writer_callbacks.h"
#include "sdkutils/render_output/mbv_table.h"
#include "src/outputs/output_kinds.h"

namespace nebx {

namespace {

// One render element that a flag bit can switch on. Rows may share a kind, as Self-Illumination
// and Background do, and the bit then tells the reader which part of the records is wanted.
struct ElementRow {
    const char* name;
    int32_t type;
    // The id that getChannelInfo reports and findChannelByType searches for, once it has been set
    // on a region channel.
    int32_t alias;
    int32_t flags;
    uint32_t bit;
    int32_t kind;
    // Whether the colour scale applies, and below it whether the sRGB curve does. The masks are
    // encoded but not scaled; depth, normals and velocity are neither.
    bool scale;
    bool srgb;
};

// In the order the channels are appended.
constexpr ElementRow kElements[] = {
    {"Z", kChannelFloat1, 1002, 64, 0x2, 0, false, false},
    {"Bumped Normals", kChannelVector3, 1003, 64, 0x1, 0, false, false},
    {"Velocity", kChannelFloat2, 1005, 64, 0x4, 2, false, false},
    {"Self-Illumination", kChannelColor3, 1006, 0, 0x100, 5, true, true},
    {"Background", kChannelColor3, 1007, 0, 0x400, 5, true, true},
    {"Lighting", kChannelColor3, 1008, 0, 0x8, 13, true, true},
    {"GI", kChannelColor3, 1009, 0, 0x20, 14, true, true},
    {"Reflection", kChannelColor3, 1010, 0, 0x40, 15, true, true},
    {"Specular", kChannelColor3, 1011, 0, 0x10, 16, true, true},
    {"Refraction", kChannelColor3, 1012, 0, 0x80, 17, true, true},
    {"Atmosphere", kChannelColor3, 1013, 0, 0x200, 18, true, true},
    {"Diffuse Filter", kChannelColor3, 1014, 0, 0x800, 19, true, true},
    {"Object Mask", kChannelColor3, 1015, 0, 0x1000, 20, false, true},
    {"Material Mask", kChannelColor3, 1016, 0, 0x2000, 21, false, true},
    {"Raw RGBA", kChannelColor4, kAliasRawRGBA, 0, kElementRawRGBA, kBeautyOutput, true, false},
};

// Indexed by debug channel number, so the order matters. Entry 0 doubles as the name for numbers
// out of range.
const char* const kDebugChannelNames[] = {
    "DBG_TEX_NONE",
    "DBG_TEX_RGB_CURR_COLOR",
    "DBG_TEX_RGB_COLOR_HIST",
    "DBG_TEX_RGB_HIST_COUNT",
    "DBG_TEX_RGB_COL_FILTERED",
    "DBG_TEX_RGB_VARIANCE",
    "DBG_TEX_RGB_NORMAL",
    "DBG_TEX_RGB_DEPTH",
    "DBG_TEX_RGB_ID",
    "DBG_TEX_RGB_CHECKER",
    "DBG_TEX_RGB_VELOCITY",
    "DBG_TEX_CHECKER_CURR_COLOR",
    "DBG_TEX_CHECKER_COLOR_HIST",
    "DBG_TEX_CHECKER_HIST_COUNT",
    "DBG_TEX_CHECKER_COL_FILTD",
    "DBG_TEX_CHECKER_VARIANCE",
    "DBG_TEX_CHECKER_NORMAL",
    "DBG_TEX_CHECKER_DEPTH",
    "DBG_TEX_CHECKER_ID",
    "DBG_TEX_CHECKER_CHECKER",
    "DBG_TEX_CHECKER_VELOCITY",
    "DBG_TEX_ALBEDO",
    "DBG_TEX_ADDITIONAL",
    "DBG_TEX_ALPHA",
    "DBG_TEX_NOISE_LEVEL",
    "DBG_TEX_RGB_WORLD_POS",
    "DBG_TEX_MTL_VARS",
};
// Ties the table to the constant that debugChannelName checks against; a name added on one side
// only stops the build.
static_assert(sizeof kDebugChannelNames / sizeof kDebugChannelNames[0] == kDebugChannelCount);

// A channel of the layout by its name, pixel type and alias; the rest as defaults.
RawChannelSpec channelSpec(std::string name, int32_t type, int32_t alias) {
    RawChannelSpec c;
    c.name = std::move(name);
    c.type = type;
    c.alias = alias;
    return c;
}

}  // namespace

// Floats per pixel. An unknown type gives 0, and such a channel gets no storage, adds no bytes and
// reads as opaque black.
int32_t regionChannelComponents(int32_t type) {
    switch (type) {
        case kChannelFloat1:
            return 1;
        case kChannelFloat2:
            return 2;
        case kChannelColor3:
        case kChannelVector3:
            return 3;
        case kChannelColor4:
            return 4;
        default:
            return 0;
    }
}

// The order is fixed: colour at index 0, then alpha, elements, albedo and mattes. With no element
// bits, alpha and albedo on and two mattes left after clamping, Alpha is 1, Albedo 2 and the
// mattes 3 and 4.
std::vector<RawChannelSpec> rawOutputChannelLayout(uint32_t outputFlags, bool alpha, bool albedo,
                                                   int32_t mattes,
                                                   const TsUtils::Table<TsUtils::CharString>& names) {
    std::vector<RawChannelSpec> layout;
    layout.push_back(channelSpec("", kChannelColor4, kAliasColor));
    if (alpha) layout.push_back(channelSpec("Alpha", kChannelFloat1, kAliasAlpha));
    const uint32_t bits = outputFlags & kRenderElementMask;
    for (const ElementRow& row : kElements) {
        if (!(bits & row.bit)) continue;
        RawChannelSpec c = channelSpec(row.name, row.type, row.alias);
        c.flags = row.flags;
        c.kind = row.kind;
        c.bit = row.bit;
        c.scale = row.scale;
        c.srgb = row.srgb;
        layout.push_back(c);
    }
    if (albedo) {
        RawChannelSpec c = channelSpec("Albedo", kChannelColor3, kAliasAlbedo);
        c.kind = 3;
        c.srgb = true;
        layout.push_back(c);
    }
    const int32_t count = clampMatteCount(mattes);
    for (int32_t m = 0; m < count; ++m) {
        // The count is tested first, so a names table shorter than the matte count is not indexed
        // past its end. A matte without a name gets a number starting at 1.
        const bool named = m < names.count() && !names[m].empty();
        RawChannelSpec c =
            channelSpec(named ? std::string(names[m].c_str()) : "MultiMatte #" + std::to_string(m + 1),
                        kChannelColor4, kAliasMultiMatte);
        // Mattes share one alias, so this index is what tells them apart.
        c.matte = m;
        layout.push_back(c);
    }
    return layout;
}

bool albedoChannelRequested() {
    const char* text = std::getenv("NEBX_EXR_ALBEDO");
    int value = 0;
    // The %i format also accepts hexadecimal and octal, so "0x10" reads as 16 and switches the
    // channel on. Text that is not a number, such as "yes", counts as off, and so does an unset
    // variable.
    if (text && std::sscanf(text, "%i", &value) != 1) value = 0;
    return value != 0;
}

float halfToFloat(uint16_t h) {
    // Subnormals widened too: a dim light's pixels lie below the smallest normal half.
    return softgpu::halfBitsToFloat(h);
}

// The standard sRGB curve with its linear piece near black, which also takes the negatives that
// pow could not. Nothing is clamped, so values above 1 stay above 1.
float encodeSRGB(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

int32_t outputCoordinate(int32_t renderCoordinate, int32_t renderSize, int32_t outputSize, int32_t offset) {
    if (outputSize <= 0) return 0;
    // With equal sizes the offset is ignored and the coordinate is only clamped.
    if (renderSize == outputSize || renderSize <= 0) return std::clamp(renderCoordinate, 0, outputSize - 1);
    // The product is formed in 64 bits so that large sizes do not overflow. Coordinate 100 of a
    // render 960 wide lands on 200 in an output 1920 wide, before the offset.
    const int64_t scaled = int64_t(renderCoordinate) * outputSize / renderSize + offset;
    return int32_t(std::clamp<int64_t>(scaled, 0, outputSize - 1));
}

TsUtils::CharString debugChannelName(int32_t channel) {
    if (channel < 1 || channel >= kDebugChannelCount) return TsUtils::CharString(kDebugChannelNames[0]);
    return TsUtils::CharString(kDebugChannelNames[channel]);
}

// ---- Region data

OutputRegionData::OutputRegionData() = default;
OutputRegionData::~OutputRegionData() = default;

// Also discards the existing channels, so it has to come before setChannel and allocateChannel.
void OutputRegionData::setRegion(int32_t width, int32_t height, int32_t channels) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    setChannelCount(channels);
}

void OutputRegionData::setChannelCount(int32_t n) {
    // Clearing first matters: resize alone would keep the old channels and their pixels.
    m_channels.clear();
    m_channels.resize(size_t(std::max(n, 0)));
}

void OutputRegionData::setChannel(int32_t index, int32_t type, int32_t alias, const char* name,
                                  int32_t flags) {
    Channel* c = channel(index);
    if (!c) return;
    c->type = type;
    c->alias = alias;
    c->name = name ? name : "";
    c->flags = flags;
    // Old pixels were laid out for the previous type, so both kinds of storage are dropped and the
    // channel reads as opaque black until it is filled again.
    c->pixels.clear();
    c->handedOver = nullptr;
}

// Zero-fills on the first call and does nothing once pixels exist, so repeating it does not wipe
// data. Type and region must be set by then, as they determine the size.
void OutputRegionData::allocateChannel(int32_t index) {
    Channel* c = channel(index);
    if (!c || !c->pixels.empty()) return;
    c->pixels.assign(size_t(regionChannelComponents(c->type)) * size_t(m_width) * size_t(m_height), 0.0f);
}

void OutputRegionData::handOver(int32_t index, const TsUtils::MBVTable* storage) {
    Channel* c = channel(index);
    if (!c || !storage) return;
    // Swapping with an empty vector releases the memory, which clear() need not do. It also lets
    // the table take effect, because pixelRGBA prefers the channel's own pixels.
    std::vector<float>().swap(c->pixels);
    c->handedOver = storage;
}

OutputRegionData::Channel* OutputRegionData::channel(int32_t index) {
    return index >= 0 && index < channelCount() ? &m_channels[size_t(index)] : nullptr;
}

// Four bytes per float component: a four-component colour, a one-component alpha and a normal make
// 8 components, so 32 bytes.
int64_t OutputRegionData::bytesPerPixel() const {
    int64_t bytes = 0;
    for (const Channel& c : m_channels) bytes += 4 * regionChannelComponents(c.type);
    return bytes;
}

TsUtils::PluginBase* OutputRegionData::getOwningPlugin() { return &m_plugin; }

bool OutputRegionData::getChannelInfo(int32_t index, TsUtils::ChannelInfo* info) {
    const Channel* c = channel(index);
    if (!c || !info) return false;
    info->dataType = 0;
    info->name = c->name.c_str();
    info->channelId = c->alias;
    return true;
}

int32_t OutputRegionData::getChannelFlags(int32_t index) {
    const Channel* c = channel(index);
    return c ? c->flags : 0;
}

// Despite its name, type is compared with the alias, not the pixel type. The search runs
// backwards, so among channels sharing an alias the last one is found; -1 means there is none.
int32_t OutputRegionData::findChannelByType(int32_t type) {
    for (int32_t i = channelCount() - 1; i >= 0; --i)
        if (m_channels[size_t(i)].alias == type) return i;
    return -1;
}

// Widens a channel to four values, starting from opaque black. One component is spread as grey,
// two fill red and green, three leave alpha at 1. The index is not checked against the channel's
// own pixels, so callers clip to the region first.
void OutputRegionData::pixelRGBA(const Channel& c, int64_t index, float out[4]) const {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    const int32_t n = regionChannelComponents(c.type);
    if (n == 0) return;
    float held[4];
    const float* p = nullptr;
    if (!c.pixels.empty()) {
        p = &c.pixels[size_t(index) * size_t(n)];
    } else if (c.handedOver && index < c.handedOver->capacity()) {
        std::memcpy(held, c.handedOver->element(int32_t(index)), size_t(n) * sizeof(float));
        p = held;
    } else {
        return;
    }
    if (n == 1) {
        out[0] = out[1] = out[2] = p[0];
        return;
    }
    for (int32_t k = 0; k < n; ++k) out[k] = p[k];
}

// Delivers only the first component, as packed rows of the clipped rectangle. Clipped to 3 x 2
// pixels, the request needs 24 bytes; a negative byteSize skips that check.
bool OutputRegionData::readChannel(int32_t index, int32_t, const TsUtils::PixelRect& rect,
                                   const TsUtils::PixelDestination& destination) {
    const Channel* c = channel(index);
    if (!c || destination.pixelFormat != TsUtils::kPixelMonoFloat || !destination.buffer) return false;
    const int32_t x0 = std::max(rect.x0, 0), y0 = std::max(rect.y0, 0);
    const int32_t x1 = std::min(rect.x1, m_width), y1 = std::min(rect.y1, m_height);
    if (x1 <= x0 || y1 <= y0) return false;
    if (destination.byteSize >= 0 && destination.byteSize < int64_t(x1 - x0) * (y1 - y0) * 4) return false;
    auto* out = static_cast<float*>(destination.buffer);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            float v[4];
            pixelRGBA(*c, int64_t(y) * m_width + x, v);
            *out++ = v[0];
        }
    return true;
}

void OutputRegionData::getChannelPixels(TsUtils::ErrorCode& error, TsUtils::GetChannelPixelsCb* cb) {
    error = TsUtils::ErrorCode();
    if (!cb) return;
    const Channel* color = channel(cb->colorChannel);
    if (!color) {
        error =
            TsUtils::makeError("OutputRegionData::getChannelPixels", 2, "No channel %d", cb->colorChannel);
        return;
    }
    // A missing alpha channel is no error: the fourth value then stays the colour channel's own.
    const Channel* alpha = channel(cb->alphaChannel);
    const int32_t x0 = std::max(cb->region[0], 0), y0 = std::max(cb->region[1], 0);
    const int32_t x1 = std::min(cb->region[2], m_width), y1 = std::min(cb->region[3], m_height);
    if (x1 <= x0 || y1 <= y0) return;
    // The sink collects errors raised during delivery. It lives on this stack frame, so it must be
    // removed from the callback before returning.
    TsUtils::ChannelPixelsErrorSink sink(cb);
    cb->addInterface(&sink, 0);
    const TsUtils::ErrorCode allocation = cb->allocateBuffers(x1 - x0, 1);
    const int32_t format = cb->pixelFormat;
    // The hundreds digit selects the component count and the rest the sample type: 302 would mean
    // four components written as halves.
    const int32_t components = format / 100 == 3 ? 4 : format / 100 == 2 ? 3 : 1;
    const int32_t sample = format % 100;
    const bool blueFirst = cb->componentOrder == 1 && sample <= 1;
    const int32_t flags = cb->getFlags();
    // Bottom-up delivery needs both flags. Rows 2 to 4 then arrive as 4, 3, 2.
    const bool lastFirst = (flags & TsUtils::kDeliverInOrder) && (flags & TsUtils::kDeliverLastFirst);
    if (allocation.isOk()) {
        for (int32_t i = 0; i < y1 - y0 && !sink.hasError(); ++i) {
            const int32_t y = lastFirst ? y1 - 1 - i : y0 + i;
            void* out = cb->getBuffer(0);
            for (int32_t x = x0; x < x1; ++x) {
                const int64_t index = int64_t(y) * m_width + x;
                float v[4];
                pixelRGBA(*color, index, v);
                if (alpha) {
                    float a[4];
                    pixelRGBA(*alpha, index, a);
                    v[3] = a[0];
                }
                if (blueFirst) std::swap(v[0], v[2]);
                for (int32_t k = 0; k < components; ++k) {
                    const size_t at = size_t(x - x0) * size_t(components) + size_t(k);
                    // Only the 8-bit and 16-bit samples use the clamped value, rounded to nearest,
                    // so 0.5 becomes 128 as a byte. Halves and floats keep their full range.
                    const float clamped = std::clamp(v[k], 0.0f, 1.0f);
                    if (format == TsUtils::kPixelMonoInt32)
                        static_cast<uint32_t*>(out)[at] = uint32_t(std::max(v[k], 0.0f));
                    else if (sample == 0)
                        static_cast<uint8_t*>(out)[at] = uint8_t(clamped * 255.0f + 0.5f);
                    else if (sample == 1)
                        static_cast<uint16_t*>(out)[at] = uint16_t(clamped * 65535.0f + 0.5f);
                    else if (sample == 2)
                        static_cast<uint16_t*>(out)[at] = softgpu::floatToHalfBits(v[k]);
                    else
                        static_cast<float*>(out)[at] = v[k];
                }
            }
            cb->bufferReady(x0, x1, y, out, nullptr, 0, 0);
        }
    }
    // Reached after a failed allocation as well, so cleanup is the same on both paths; an
    // allocation error takes precedence over one from the sink.
    cb->freeBuffers();
    cb->removeInterface(&sink);
    error = allocation.isError() ? allocation : sink.error();
}

}  // namespace nebx
