// The start-up thread's way to the renderer: builds the hub and its core and turns any
// failure into a report instead of an exception that would end the process.
#pragma once

#include <cstdint>

#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"

namespace nebx {

class PropertyDescriptionsManager;
class TamiroCore;
class TamiroHub;

struct HubStartup {
    TamiroHub* hub = nullptr;  // the caller owns both; the core goes first
    TamiroCore* core = nullptr;
    TsUtils::CharString failure;  // why start-up ended, empty on success
    int32_t result = 0;           // the failed Direct3D result, 0 when there was none
};

// Never throws. False (with nothing built) when the hub or the core could not be made;
// the failure is logged and left in `out` for the requirements message.
bool startRenderer(PropertyDescriptionsManager* descriptions,
                   const TsUtils::Table<softgpu::Ref<softgpu::Device>>& deviceList,
                   softgpu::Ref<softgpu::CommandQueue> queue, int32_t width, int32_t height,
                   bool postProcessing, HubStartup& out);

}  // namespace nebx
