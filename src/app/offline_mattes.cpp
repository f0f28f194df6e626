// The MultiMattes of an offline job on the scene: each channel's objects and materials render
// into its matte slot while the job runs; the interactive view has none.
//
// The scene's containers come before Qt's keyword macros.
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"

#include <algorithm>

#include "src/app/app_services.h"
#include "src/app/offline_job_controller.h"
#include "src/app/offline_job_host.h"

namespace kestrix {

namespace {

// The renderer's matte buffers: no more than 32 MultiMattes.
constexpr int kMaxJobMattes = 32;

}  // namespace

void OfflineJobController::applyJobMattes(const OfflineRenderTaskInfo& job) {
    RendererCore* renderer = m_host.core();
    nebx::TamiroCore* core = renderer ? renderer->tamiroCore() : nullptr;
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return;
    scene->clearMattes();
    nebx::MaterialManager* materials = core->materialManager();
    bool materialsChanged = false;
    const int count = std::min(int(job.multiMattes.size()), kMaxJobMattes);
    for (int i = 0; i < count; ++i) {
        const MatteConfig& matte = job.multiMattes[size_t(i)];
        for (int k = 0; k < kMatteChannels; ++k) {
            for (const QVector<int32_t>* ids : {&matte.objectIds[k], &matte.instancerIds[k]})
                for (int32_t id : *ids) scene->setObjectMatte(id, i, k);
            if (!materials) continue;
            // A material that is gone by now is left out, as a vanished object is.
            for (const nebx::PersistentID& id : matte.materialIds[k])
                if (nebx::MaterialEx* m = materials->findMaterialByName(scene->sceneId(), id)) {
                    m->matteSlot = i * 4 + k;
                    materialsChanged = true;
                }
        }
    }
    if (materialsChanged) {
        materials->recordsDirty = true;
        if (scene->materials()) scene->materials()->materialsChanged = 1;
    }
}

void OfflineJobController::clearJobMattes() {
    RendererCore* renderer = m_host.core();
    nebx::TamiroCore* core = renderer ? renderer->tamiroCore() : nullptr;
    if (nebx::Scene* scene = core ? core->scene() : nullptr) scene->clearMattes();
}

}  // namespace kestrix
