// The renderer behind the application's interfaces: the presentation renderer over the
// viewport's AppRenderer, the hub over TamiroHub and the core over TamiroCore.
#pragma once

#include <memory>

#include "src/app/app_services.h"

namespace nebx {
class AppRenderer;
}

namespace kestrix {

// Opens the selected devices; never throws (errorMessage() tells why it cannot be used).
std::unique_ptr<PresentationRenderer> createAppRenderer(qulonglong nativeWindow, int width, int height,
                                                        const TsUtils::Table<int32_t>& requested);

// Builds the hub on renderer's devices, with the presentation queue as device 0's direct
// queue, and registers the scene import with the hub's thread manager (once per process).
// renderer must come from createAppRenderer. Throws nebx::HubConstructionError.
// The viewport's renderer behind one from createAppRenderer (null for others): tests
// read its swap chain and call log and draw into its back buffers.
nebx::AppRenderer* appRendererOf(PresentationRenderer& renderer);

std::unique_ptr<RendererHub> createTamiroHub(nebx::PropertyDescriptionsManager& descriptions,
                                             PresentationRenderer& renderer, int flags);

}  // namespace kestrix
