/*
 * Runs the gizmo renderer and the composition guide as one overlay. The constructor builds and
 * uploads the meshes, setDisplaySize makes the layers, and render draws the gizmos and then the
 * guide into the same colour layer. connectPicking passes on the id layer and size of that moment,
 * so it belongs after setDisplaySize and again after a size change.
 */
#include "src/renderer/overlay_passes.h"

#include "src/renderer/gizmo_meshes.h"
#include "src/scene/raster_gizmos.h"

namespace nebx {

OverlayPasses::OverlayPasses(RenderPassHelper* helper, Device* device) {
    gizmos.helper = helper;
    gizmos.device = device;
    grid.helper = helper;
    buildGizmoMeshes(gizmos);
    grid.buildGuides();
    // Without a helper the meshes are still built, but nothing is uploaded and no pass is created.
    if (!helper) return;
    for (OverlayMesh* m : {&gizmos.lightGizmoMesh, &gizmos.manipulationMesh, &gizmos.specialMesh,
                           &gizmos.screenQuadMesh, &grid.bands})
        m->upload(*helper);
    grid.createPass();
}

bool OverlayPasses::setDisplaySize(int32_t width, int32_t height, int32_t& slot) {
    // Must be worked out before the new size overwrites the old one.
    const bool changed = width != gizmos.width || height != gizmos.height;
    gizmos.width = width;
    gizmos.height = height;
    grid.width = uint32_t(width);
    grid.height = uint32_t(height);
    grid.createPass();
    if (changed && gizmos.colorLayer) {
        // A new size makes new layers even at the same slots.
        gizmos.renderTargetBase = slot;
        const bool ok = gizmos.createResources();
        // Moves the running slot past the views just made, so that the next user does not
        // overwrite them.
        slot += RasterGizmoRenderer::kRenderTargetViews;
        return ok;
    }
    return gizmos.updateResources(false, slot);
}

void OverlayPasses::connectPicking(SceneRasterGizmosManager& picking) const {
    picking.setIdTexture(gizmos.idLayer.resource, gizmos.width, gizmos.height);
    // Picking keeps a pointer into this object, which must therefore outlive its use there.
    picking.shapeTable = &gizmos.lightTypeMap;
}

void OverlayPasses::render(const HLSLCameraData& camera, SceneRasterGizmosManager* lights,
                           bool showLightGizmos, bool manipulationActive, float renderScale) {
    TsUtils::Table<DrawRange> ranges(100);
    ResourceRef buffer;
    if (lights && showLightGizmos) {
        static_assert(sizeof(GizmoDrawItem) == sizeof(DrawRange));
        for (const GizmoDrawItem& item : lights->drawItems)
            ranges.add(DrawRange{item.second, uint32_t(item.first), item.zero,
                                 uint32_t(item.code) | kDrawRangeWritesIdentity, uint32_t(item.lightId)});
        buffer = lights->gizmoLightBuffer.buffer;
    }
    // Without lights the range table stays empty and the flag is forced to false.
    gizmos.render(camera, buffer, ranges, showLightGizmos && lights, manipulationActive, renderScale);
    if (grid.shown && gizmos.colorLayer) grid.render(gizmos.colorLayer, 0);
}

}  // namespace nebx
