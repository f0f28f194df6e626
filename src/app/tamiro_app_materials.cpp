// The material browser's commands on the application: select by and assign a material from
// its record, the duplicate-name warning, the material of the selection, the scene's
// materials for the refill, and asset-library texts dropped on the material list.
#include <algorithm>
#include <string>
#include <vector>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/editing/editing_host.h"
#include "src/editing/object_records.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// Qt's keyword macros after the renderer's containers.
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/tamiro_app.h"

namespace kestrix {

void TamiroApp::onMaterialSelectBy(nebx::MaterialEx* material) {
    if (material) onMaterialSelectBy(int(material->index));
}

void TamiroApp::onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren) {
    if (material) onMaterialAssignToSelection(int(material->index), withChildren, material->duplicateName);
}

void TamiroApp::showDuplicateMaterialNameWarning() {
    // The refusal of an assignment is the one place that words the warning.
    onMaterialAssignToSelection(int(nebx::kNoMaterial), false, true);
}

nebx::MaterialEx* TamiroApp::selectedObjectMaterial() {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::MaterialManager* materials = core ? core->materialManager() : nullptr;
    if (!scene || !materials) return nullptr;
    TsUtils::Table<int32_t> selected{100};
    scene->selection().getIds(selected);
    if (selected.count() == 0) return nullptr;
    const nebx::ObjectRecord* record = objectRecords().find(selected[0]);
    return record ? materials->getMaterial(record->directMaterial) : nullptr;
}

void TamiroApp::collectSceneMaterials(std::vector<nebx::BrowserMaterial>& out) {
    out.clear();
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    nebx::MaterialManager* manager = core ? core->materialManager() : nullptr;
    if (!manager || !core->scene()) return;
    const uint32_t at = manager->sceneNames.find(uint32_t(core->scene()->sceneId()));
    if (at == manager->sceneNames.capacity()) return;
    std::vector<const nebx::MaterialEx*> named;
    for (auto e : manager->sceneNames.valueAt(at)->serials)
        if (e.value && e.value->index != nebx::kNoMaterial) named.push_back(e.value);
    std::sort(named.begin(), named.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    for (const nebx::MaterialEx* m : named) out.push_back(nebx::BrowserMaterial{m->index, int32_t(m->kind)});
}

void TamiroApp::importDroppedAstrelAsset(const QByteArray& text) {
    AstrelImportUserParameters request;
    if (parseAstrelImportRequest(text.toStdString(), request)) {
        onImportAstrelPackage(request);
        return;
    }
    // The list let it in by its first characters; what follows is not a request.
    const QString id = QString::fromUtf8(text).mid(7, 36);
    logError("A text dropped on the material list is not an asset-library request (package %s).",
             id.toUtf8().constData());
    if (consoleMode) return;
    showAppMessageBox(m_mainWindow ? m_mainWindow->window() : nullptr, "Failed to import Astrel asset",
                      "Failed to import Astrel asset!\nLook for more information in the log.\n\nID: " + id, kButtonOk,
                      AppMessageKind::Warning);
}

}  // namespace kestrix
