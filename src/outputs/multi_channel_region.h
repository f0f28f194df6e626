// The channels of a save as a multi-channel file (tsimg) takes them: a copy of the saved
// channels in render output region data, and one channel description per channel, handed to
// the image writer's raw-image settings.
#pragma once

#include <memory>
#include <vector>

#include "sdkutils/render_output/region_data.h"
#include "sdkutils/render_output/ri_file_interface.h"

namespace TsUtils {
class RawImageSettingsInterface;
}  // namespace TsUtils

namespace nebx {

class OutputRegionData;

struct MultiChannelRegion {
    TsUtils::TsRegionData region;
    // Name, type and alias of each channel, its flags with 0x4000 added; in channel order.
    std::vector<std::unique_ptr<TsUtils::RegionChannelInfoContainer>> descriptions;
};

// The channels of data, with their pixels, which move into the region (data reads them there
// from then on, so the region must outlive its reads); channels of an unknown type get no storage.
std::shared_ptr<MultiChannelRegion> makeMultiChannelRegion(OutputRegionData& data);
// The descriptions and the region data into the writer's settings; both must outlive the write.
void describeMultiChannelRegion(MultiChannelRegion& channels, TsUtils::RawImageSettingsInterface& raw);

}  // namespace nebx
