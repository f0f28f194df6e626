// The material browser in the Materials tab's "Material lister": built with the window, given
// the hub and core at start-up (and none at shutdown), refilled from the application's
// material list, and reached by the application's material commands through this host.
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
#include "src/ui/window/side_panel_widgets.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_state_parts.h"

#include <QGridLayout>

namespace kestrix {

namespace {

// The application side of the browser: its material commands, the asset-library seam, the
// message box and the links of the settings editors.
class WindowMaterialBrowserApp : public MaterialBrowserApp, public LightEditorHost {
public:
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
        return showAppMessageBox(parent ? parent : m_window, title, text, buttons, AppMessageKind(kind));
    }
    PropertyUILinksManager* propertyLinks() override { return m_app ? &m_app->propertyLinks() : nullptr; }
    LightEditorHost* lightEditorHost() override { return m_app ? this : nullptr; }
    PropertyUILinksManager& linksManager() override { return m_app->propertyLinks(); }

private:
    AppWindowHost* m_app;
    QWidget* m_window;
};

}  // namespace

void TamiroQMainWindow::buildMaterialBrowser() {
    m_materialBrowserApp = std::make_unique<WindowMaterialBrowserApp>(m_app, this);
    // The preview's environment image and its scene keep recent lists of their own.
    m_materialBrowser = new TamiroMaterialBrowserWidget(m_materialBrowserApp.get(), this, recentList(kRecentEnvs),
                                                        recentList(kRecentMtlThumbnailTsscene),
                                                        sharedPropertyDescriptions());
    if (QGridLayout* lister = m_sidePanels ? m_sidePanels->materialListerLayout : nullptr)
        lister->addWidget(m_materialBrowser, lister->rowCount(), 0, 1, 2);
    // The viewport's drop target takes the material of a drag from the list.
    if (m_app) {
        QPointer<TamiroMaterialBrowserWidget> browser = m_materialBrowser;
        m_app->imports().browserDraggedMaterial = [browser]() -> void* {
            return browser ? browser->listWidget()->draggedMaterial : nullptr;
        };
    }
}

void TamiroQMainWindow::setMaterialBrowserHubAndCore(RendererHub* hub, RendererCore* core) {
    if (!m_materialBrowser) return;
    m_materialBrowser->setHub(hub ? hub->tamiroHub() : nullptr);
    m_materialBrowser->setMainCore(core ? core->tamiroCore() : nullptr);
}

void TamiroQMainWindow::clearMaterialBrowser() {
    if (!m_materialBrowser) return;
    m_materialBrowser->clearMaterialList();
    m_materialBrowser->objectSelected = false;
    m_materialBrowser->updateButtonStates();
    m_materialBrowser->rebuildFilterMenu();
}

void TamiroQMainWindow::fillMaterialBrowser(const nebx::MaterialBrowserContents& contents) {
    if (!m_materialBrowser) return;
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    nebx::MaterialManager* manager = core ? core->materialManager() : nullptr;
    m_materialBrowser->clearMaterialList();
    if (manager)
        for (const nebx::BrowserMaterial& m : contents.materials)
            m_materialBrowser->addMaterial(manager->getMaterial(m.material));
    m_materialBrowser->rebuildFilterMenu();
    m_materialBrowser->rebuildList(true);
    // The object-selected flag follows the scene's selection.
    TsUtils::Table<int32_t> selected{100};
    if (core && core->scene()) core->scene()->selection().getIds(selected);
    onSelectionAvailable(selected.count() > 0);
}

bool TamiroQMainWindow::renderPendingMaterialPreview() {
    return m_materialBrowser && m_materialBrowser->renderPendingThumbnail();
}

}  // namespace kestrix
