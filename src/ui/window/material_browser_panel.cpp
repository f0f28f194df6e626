// The material lister: the browser and its way to the application.
#include "src/editing/editing_host.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// Qt's keyword macros after the renderer's containers.
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/app_window_host.h"
#include "src/app/app_import.h"
#include "src/app/property_descriptions.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_browser_app.h"
#include "src/ui/browser/material_list_widget.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/window/material_browser_panel.h"
#include "src/ui/window/window_util.h"

#include <QGridLayout>
#include <QPointer>

namespace kestrix {

namespace {

// The application side of the browser: its material commands, the asset-library seam, the
// message box and the links of the settings editors.
class WindowMaterialBrowserApp : public MaterialBrowserApp, public LightEditorHost {
public:
    // Both pointers are borrowed. A null app is allowed: commands then do nothing, and queries
    // answer false or null.
    WindowMaterialBrowserApp(AppWindowHost* app, QWidget* window) : m_app(app), m_window(window) {}

    void onMaterialSelectBy(nebx::MaterialEx* material) override {
        if (m_app) m_app->onMaterialSelectBy(material);
    }
    void onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren) override {
        if (m_app) m_app->onMaterialAssignToSelection(material, withChildren);
    }
    void showDuplicateMaterialNameWarning() override {
        if (m_app) m_app->showDuplicateMaterialNameWarning();
    }
    void onMaterialDeleteUnusedAstrel() override {
        if (m_app) m_app->onMaterialDeleteUnusedAstrel();
    }
    bool isAstrelMaterialPackage(const QString& packageId) override {
        return m_app && m_app->isAstrelMaterialPackage(packageId);
    }
    void importDroppedAstrelAsset(const QByteArray& text) override {
        if (m_app) m_app->importDroppedAstrelAsset(text);
    }
    nebx::MaterialEx* selectedObjectMaterial() override { return m_app ? m_app->selectedObjectMaterial() : nullptr; }
    int showMessageBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                       BrowserMessageKind kind) override {
        // The cast carries the number over unchanged, so the two kind enums must keep matching
        // values. A caller without a parent gets the window as the box's parent.
        return showAppMessageBox(parent ? parent : m_window, title, text, buttons, AppMessageKind(kind));
    }
    PropertyUILinksManager* propertyLinks() override { return m_app ? &m_app->propertyLinks() : nullptr; }
    // The host is handed out only when there is an application, because linksManager() returns a
    // reference and dereferences m_app without a check.
    LightEditorHost* lightEditorHost() override { return m_app ? this : nullptr; }
    PropertyUILinksManager& linksManager() override { return m_app->propertyLinks(); }

private:
    AppWindowHost* m_app;
    QWidget* m_window;
};

}  // namespace

MaterialBrowserPanel::MaterialBrowserPanel(AppWindowHost* app, QWidget* window)
    : QGroupBox(trw("Material lister")), m_app(app), m_window(window) {
    // buildBrowser() casts this layout to QGridLayout, so whatever replaces it must also be a
    // grid.
    auto* layout = new TamiroGroupBoxLayout(this);
    layout->setContentsMargins(10, 35, 10, 10);
}

// The browser holds a raw pointer to m_browserApp. Members are destroyed before QWidget deletes
// its children, so leaving the browser to Qt's parent ownership would let it outlive that object.
// Deleting null is harmless if buildBrowser() never ran.
MaterialBrowserPanel::~MaterialBrowserPanel() { delete m_browser; }

// Meant to run once: a second call would free the application object that the first browser still
// points to.
void MaterialBrowserPanel::buildBrowser(RecentFileList* environments, RecentFileList* thumbnailScenes) {
    m_browserApp = std::make_unique<WindowMaterialBrowserApp>(m_app, m_window);
    m_browser = new TamiroMaterialBrowserWidget(m_browserApp.get(), m_window, environments, thumbnailScenes,
                                                sharedPropertyDescriptions());
    auto* lister = static_cast<QGridLayout*>(layout());
    // rowCount() is one past the last row index, so the browser lands beneath whatever the grid
    // already holds and spans two columns.
    lister->addWidget(m_browser, lister->rowCount(), 0, 1, 2);
    // The viewport's drop target takes the material of a drag from the list.
    if (m_app) {
        // The callback is stored in the application and can outlast this panel. QPointer turns
        // null when the browser is deleted, so a late call answers null.
        QPointer<TamiroMaterialBrowserWidget> browser = m_browser;
        m_app->imports().browserDraggedMaterial = [browser]() -> void* {
            return browser ? browser->listWidget()->draggedMaterial : nullptr;
        };
    }
}

// Either argument may be null, and the null is passed on so that the browser lets go of what it
// held.
void MaterialBrowserPanel::setHubAndCore(RendererHub* hub, RendererCore* core) {
    if (!m_browser) return;
    m_browser->setHub(hub ? hub->tamiroHub() : nullptr);
    m_browser->setMainCore(core ? core->tamiroCore() : nullptr);
}

void MaterialBrowserPanel::clear() {
    if (!m_browser) return;
    m_browser->clearMaterialList();
    // The flag drops before the buttons are updated, so that they are set for a scene with nothing
    // selected.
    m_browser->objectSelected = false;
    m_browser->updateButtonStates();
    m_browser->rebuildFilterMenu();
}

// Requires buildBrowser() to have run. A null core, or one without a material manager, leaves an
// empty list. The result is only returned; objectSelected is left for the caller to set.
bool MaterialBrowserPanel::fill(const nebx::MaterialBrowserContents& contents, nebx::TamiroCore* core) {
    nebx::MaterialManager* manager = core ? core->materialManager() : nullptr;
    m_browser->clearMaterialList();
    if (manager)
        for (const nebx::BrowserMaterial& m : contents.materials) m_browser->addMaterial(manager->getMaterial(m.material));
    m_browser->rebuildFilterMenu();
    m_browser->rebuildList(true);
    // The object-selected flag follows the scene's selection.
    TsUtils::Table<int32_t> selected{100};
    // Without a scene the table stays empty and the answer is false.
    if (core && core->scene()) core->scene()->selection().getIds(selected);
    return selected.count() > 0;
}

// Before the browser exists this answers false, which tells the tick that no thumbnail took the
// frame's place.
bool MaterialBrowserPanel::renderPendingPreview() { return m_browser && m_browser->renderPendingThumbnail(); }

}  // namespace kestrix
