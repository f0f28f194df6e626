// The render elements dialog's matte lists: the object and material items, fetched by the
// render setup dialog before it shows the elements dialog.
//
// The scene's containers come before Qt's keyword macros.
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"

#include <QListWidgetItem>
#include <algorithm>
#include <QStringList>
#include <vector>

#include "src/app/app_window_host.h"
#include "src/app/app_services.h"
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/tamiro_main_window.h"

namespace kestrix {

namespace {

// Builds list items from the current scene and hands them to the render elements dialog.
// onFetchMatteLists() runs one collector for objects and one for materials, each appending to a
// vector it is given, then passes both vectors on in one call. Items carry their id or identity in
// data roles, so a selection need not be traced back through the displayed name. They are created
// without a parent list, and the collectors keep no pointer to them.
QString textOf(const TsUtils::CharString& text) {
    return QString::fromUtf8(text.view().data(), int(text.view().size()));
}

}  // namespace

// Leaves items untouched when there is no application, core or scene.
void RenderSetupCompanion::collectMatteObjectItems(std::vector<QListWidgetItem*>& items) {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    const nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!m_app || !scene) return;
    const nebx::SceneObjectTree& tree = scene->objectTree();
    // Every object of the scene graph, named by its path from the root for the tool tip.
    QStringList path;
    // The first callback pushes a name and the second pops one, so path works as a stack that
    // follows the walk. An object "door" under "house" gets the tool tip "house >> door", and the
    // pop after it leaves "house" for the next sibling.
    m_app->visitObjectTree(
        [&](int32_t id) {
            const QString name = textOf(tree.objectName(id));
            path << name;
            auto* item = new QListWidgetItem(name);
            item->setToolTip(path.join(QStringLiteral(" >> ")));
            item->setData(kMatteObjectIdRole, id);
            item->setData(kMatteObjectInstancerRole, false);
            items.push_back(item);
            return true;
        },
        [&](int32_t) {
            // removeLast() must not be called on an empty list.
            if (!path.isEmpty()) path.removeLast();
            return true;
        },
        -1, true);
}

void RenderSetupCompanion::collectMatteMaterialItems(std::vector<QListWidgetItem*>& items) {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    const nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::MaterialManager* materials = core ? core->materialManager() : nullptr;
    if (!scene || !materials) return;
    // The scene's own materials, in creation order.
    std::vector<nebx::MaterialEx*> own;
    // Skips empty slots, entries without a material index and materials that belong to another
    // scene.
    for (const auto* table : {&materials->materials, &materials->brdfMaterials})
        for (nebx::MaterialEx* m : *table)
            if (m && m->index != nebx::kNoMaterial && m->sceneId == scene->sceneId()) own.push_back(m);
    // The loop above gathers one table after the other, so serials 1, 5 and then 3 need this sort
    // to become 1, 3, 5.
    std::sort(own.begin(), own.end(), [](const nebx::MaterialEx* a, const nebx::MaterialEx* b) { return a->serial < b->serial; });
    for (const nebx::MaterialEx* m : own) {
        const QString name = textOf(m->identity.name);
        // A material without a name shows its plugin name, so no row is blank for lack of a
        // material name alone.
        auto* item = new QListWidgetItem(name.isEmpty() ? textOf(m->identity.pluginName) : name);
        item->setData(kMatteMaterialIdRole, QVariant::fromValue(m->identity));
        item->setData(kMatteMaterialKindRole, int(m->kind));
        items.push_back(item);
    }
}

void RenderSetupCompanion::onFetchMatteLists() {
    TamiroRenderElementsDialog* dialog = m_renderSetup ? m_renderSetup->renderElementsDialog : nullptr;
    // Checked before any item is allocated, so leaving here leaks nothing.
    if (!dialog) return;
    std::vector<QListWidgetItem*> objects, materials;
    collectMatteObjectItems(objects);
    // A collectMatteMaterials that is set replaces the scene's material list entirely; the two are
    // not merged.
    if (collectMatteMaterials)
        collectMatteMaterials(materials);
    else
        collectMatteMaterialItems(materials);
    dialog->setMatteLists(std::move(objects), std::move(materials));
}

}  // namespace kestrix
