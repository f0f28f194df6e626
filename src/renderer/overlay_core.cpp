#include "src/renderer/overlay_core.h"

#include <cstring>

#include "Data/records/per_frame.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/device.h"
#include "src/renderer/overlay_composite.h"
#include "src/scene/raster_gizmos.h"
#include "src/scene/scene.h"
#include "src/scene/scene_objects.h"

namespace nebx {

CoreOverlay::CoreOverlay(RenderPassHelper* helper, Device* device) : passes(helper, device), m_helper(helper) {}

CoreOverlay::~CoreOverlay() = default;

void CoreOverlay::render(Scene* scene, int32_t width, int32_t height, int32_t slot, bool showLightGizmos) {
    m_drawn = false;
    if (!m_helper || !scene || width <= 0 || height <= 0) return;
    const GizmoManager* manager = scene->gizmos();
    SceneRasterGizmosManager* lights = scene->rasterGizmoManager();
    const bool manipulation = manager && manager->manipulationShown;
    const bool lightGizmos = showLightGizmos && lights && lights->drawItems.count() > 0;
    if (!manipulation && !lightGizmos && !passes.grid.shown && gizmoState.specialKind == 0) return;
    if (!passes.setDisplaySize(width, height, slot) || !passes.gizmos.colorLayer) return;
    if (lights && lights->idTexture != passes.gizmos.idLayer.resource) passes.connectPicking(*lights);
    passes.gizmos.gizmoState = gizmoState;
    passes.gizmos.gizmoState.shown = manipulation ? 1 : 0;
    HLSLPerFrameData frame;
    std::memcpy(&frame, scene->perFrameData(), sizeof frame);
    passes.render(frame.cam, lights, lightGizmos, manipulation, scene->renderScale());
    m_drawn = true;
}

void CoreOverlay::draw(softgpu::CommandList* list, TrackedResource& target, softgpu::CpuDescriptorHandle view) {
    TrackedResource& layer = passes.gizmos.colorLayer;
    if (!m_drawn || !list || !layer || layer.width != target.width || layer.height != target.height) return;
    m_drawn = false;
    if (!m_composite || m_compositeFormat != target.format) {
        m_composite = std::make_unique<OverlayComposite>(m_helper->device()->device, target.format);
        m_compositeFormat = target.format;
    }
    const softgpu::ResourceStates state = layer.state;
    m_helper->transition(layer, softgpu::ResourceStates::PixelShaderResource);
    m_composite->draw(list, layer.resource.get(), view, target.width, target.height);
    m_helper->transition(layer, state);
}

}  // namespace nebx
