/*
 * Turns saved output channels into what the image writer's raw settings accept, in two steps.
 * Building copies layout and pixels into one shared region and moves pixel ownership there;
 * describing then passes the writer pointers into that same object. The caller therefore keeps the
 * returned object alive across both.
 */
#include "src/outputs/multi_channel_region.h"

#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"
#include "sdkutils/render_output/mbv_table.h"
#include "src/outputs/raw_output_elements.h"

namespace nebx {

namespace {

constexpr int32_t kFileChannelFlag = 0x4000;

}  // namespace

std::shared_ptr<MultiChannelRegion> makeMultiChannelRegion(OutputRegionData& data) {
    auto channels = std::make_shared<MultiChannelRegion>();
    TsUtils::TsRegionData& region = channels->region;
    TsUtils::RegionRect rect;
    rect.x1 = rect.width = data.width();
    rect.y1 = rect.height = data.height();
    region.setRegion(rect);
    region.setNumChannels(data.channelCount());
    const int64_t pixels = int64_t(data.width()) * data.height();
    for (int32_t i = 0; i < data.channelCount(); ++i) {
        const OutputRegionData::Channel& c = *data.channel(i);
        region.setChannel(i, c.type, c.alias, c.name.c_str(), c.flags);
        // Added before the size check below, so description i belongs to region channel i even
        // when that channel ends up without storage.
        channels->descriptions.push_back(std::make_unique<TsUtils::RegionChannelInfoContainer>(
            c.type, c.alias, TsUtils::CharString(c.name.c_str()), c.flags | kFileChannelFlag));
        const int32_t components = regionChannelComponents(c.type);
        // The pixel vector counts components: a 4 x 2 image with 3 components needs 24 entries.
        // With any other size the channel keeps its description and data keeps its pixels.
        if (components == 0 || int64_t(c.pixels.size()) != pixels * components) continue;
        region.allocChannelStorage(i);
        if (TsUtils::MBVTable* storage = region.channel(i)->storage) {
            storage->copyIn(c.pixels.data(), 0, int32_t(pixels));
            // One copy of each channel at a time: the file's region now holds it.
            data.handOver(i, storage);
        }
    }
    return channels;
}

void describeMultiChannelRegion(MultiChannelRegion& channels, TsUtils::RawImageSettingsInterface& raw) {
    // The table carries borrowed pointers; channels.descriptions stays the owner.
    TsUtils::Table<TsUtils::RegionChannelInfoContainer*> list(100);
    for (const auto& d : channels.descriptions) list.add(d.get());
    raw.setChannels(list);
    raw.setRegionData(&channels.region);
}

}  // namespace nebx
