// The scene's ray dispatch (ray_dispatch.cpp): each device's shader identifiers and ray
// pipeline as the core sets them, the shader tables mapped from them, and the dispatches of
// ray-generation records with the control blocks they read. The scene owns one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/softgpu/object.h"
#include "sdkutils/base/table.h"
#include "src/scene/scene_part.h"

namespace nebx {

class Scene;
class ShaderBindingTable;
struct RayDispatchRequest;
struct SceneControlBlock;

class SceneRayDispatch : private ScenePart {
public:
    // The scene's devices, per-device records, top-level structure and broken state.
    using ScenePart::ScenePart;

    // Fills every device's shader table from its identifier block and rewrites the dispatch
    // templates; after every heap rebuild and whenever the pipelines change.
    void mapShaderTables();
    // One dispatch of a ray-generation record (mode) on the request's devices; rows holds one
    // row count per request device, or null.
    void dispatchRays(const RayDispatchRequest& request, int32_t mode, bool timestamps, const uint32_t* rows);
    // The frame's path-tracing dispatch: deals the rows by the shares (one per device, in
    // device order), writes each device's control block and dispatches.
    void dispatchPathTracing(const RayDispatchRequest& request, const int32_t* shares, int32_t shareCount,
                             int32_t mode);
    void initControlData(SceneControlBlock& block) const;
    // Writes the block into "Control Data CPU AUX" and copies it to "Control Data GPU".
    void uploadControlData(const SceneControlBlock& block, bool firstDeviceOnly);
    // Copies "Control Data CPU" (the path-tracing block) back to "Control Data GPU".
    void restoreControlData(bool firstDeviceOnly);

    // Set by the core from its pipelines: each device's identifier block (its identifier
    // addresses in shader-table order, one block after the other) and state object, and
    // the callable count of the pipelines.
    TsUtils::Table<const void*>& shaderIdentifiers() { return m_shaderIdentifiers; }
    TsUtils::Table<softgpu::Ref<softgpu::Object>>& rayPipelines() { return m_rayPipelines; }
    uint32_t shaderCallableCount() const { return m_shaderCallableCount; }
    void setShaderCallableCount(uint32_t count) { m_shaderCallableCount = count; }
    // The shader tables of the devices; null before the first mapping.
    ShaderBindingTable* shaderTable() const { return m_shaderTable.get(); }
    // The heap build the shader tables were last mapped for (-1: never).
    int32_t shaderTablesHeapBuild() const { return m_shaderTablesHeapBuild; }
    // The core's overlay-update flag for the frame.
    void setOverlayUpdatePending(bool pending) { m_overlayUpdatePending = pending ? 1 : 0; }
    uint8_t overlayUpdatePending() const { return m_overlayUpdatePending; }

private:
    std::shared_ptr<ShaderBindingTable> m_shaderTable;
    TsUtils::Table<const void*> m_shaderIdentifiers{-1};
    TsUtils::Table<softgpu::Ref<softgpu::Object>> m_rayPipelines{-1};
    uint32_t m_shaderCallableCount = 0;
    uint8_t m_overlayUpdatePending = 0;
    int32_t m_shaderTablesHeapBuild = -1;
};

}  // namespace nebx
