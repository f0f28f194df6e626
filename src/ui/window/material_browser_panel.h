// The Materials tab's "Material lister": the material browser, given the hub and core at
// start-up (and none at shutdown), refilled from the application's material list, and reached
// by the application's material commands through its host.
#pragma once

#include <QGroupBox>
#include <memory>

namespace nebx {
class TamiroCore;
struct MaterialBrowserContents;
}  // namespace nebx

namespace kestrix {

class MaterialBrowserApp;
class RecentFileList;
class RendererCore;
class RendererHub;
class AppWindowHost;
class TamiroMaterialBrowserWidget;

class MaterialBrowserPanel : public QGroupBox {
    Q_OBJECT

public:
    // window: the parent of the browser's questions.
    MaterialBrowserPanel(AppWindowHost* app, QWidget* window);
    // The browser goes before its host.
    ~MaterialBrowserPanel() override;

    // Made once the recent lists exist: the preview's environment image and its scene keep
    // lists of their own.
    void buildBrowser(RecentFileList* environments, RecentFileList* thumbnailScenes);
    TamiroMaterialBrowserWidget* browser() const { return m_browser; }
    void setHubAndCore(RendererHub* hub, RendererCore* core);
    // Emptied at scene end; refilled with the application's list of the scene's materials.
    void clear();
    // Answers whether an object is selected (the browser's buttons follow it).
    bool fill(const nebx::MaterialBrowserContents& contents, nebx::TamiroCore* core);
    // The idle tick's thumbnail in place of a viewport frame: true when one was rendered.
    bool renderPendingPreview();

private:
    AppWindowHost* m_app;
    QWidget* m_window;
    std::unique_ptr<MaterialBrowserApp> m_browserApp;
    TamiroMaterialBrowserWidget* m_browser = nullptr;
};

}  // namespace kestrix
