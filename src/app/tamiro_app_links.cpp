// The application's side of its live-link and asset-library controllers: the hosts through
// which they reach the application, and the slots and entry points that hand their work to
// them.
#include <QString>

#include "src/app/asset_library_controller.h"
#include "src/app/asset_library_host.h"
#include "src/app/live_link_controller.h"
#include "src/app/live_link_host.h"
#include "src/app/tamiro_app.h"
#include "src/app/tamiro_app_scene_changes_state.h"

namespace kestrix {

// Connects the live-link and asset-library controllers with the application in both directions.
// Two host classes give the controllers access to the application's members, services and scene
// changes, while the slots and entry points below pass requests from outside to the controllers.
// Neither host has state of its own: both hold a reference to the application, which must
// therefore outlive them. Services, the core, the scene-changes state and the download dialog can
// be absent, and the hosts test for them where they use them directly.
class TamiroApp::AppLiveLinkHost final : public LiveLinkHost {
public:
    explicit AppLiveLinkHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }

    LiveLinkMonitor* monitor() const override { return m_app.m_services.liveLink.get(); }
    void startServers(int port) override {
        // The start function is optional: when none is set, the request ends here without any sign
        // to the caller. stopServers() does the same.
        if (m_app.m_services.startLiveLinkServers) m_app.m_services.startLiveLinkServers(port);
    }
    void stopServers() override {
        if (m_app.m_services.stopLiveLinkServers) m_app.m_services.stopLiveLinkServers();
    }

    // Tests the idle bit alone, so an application paused for another reason only does not count as
    // idle here.
    bool idlePaused() const override { return (m_app.m_pauseFlags & kIdlePause) != 0; }
    void onFocusIn() override { m_app.onFocusIn(); }
    void loadLiveLinkScene(int mode) override { m_app.loadScene(QString(), QString(), mode); }
    // The signal is the application's own, so receivers connect to the application and need not
    // know the controller.
    void liveLinkToggled(const LiveLinkInfo& info) override { Q_EMIT m_app.liveLinkToggled(info); }

private:
    TamiroApp& m_app;
};

std::unique_ptr<LiveLinkHost> TamiroApp::makeLiveLinkHost() { return std::make_unique<AppLiveLinkHost>(*this); }

void TamiroApp::onStartLiveLinkServer() { m_liveLink.startServers(); }
void TamiroApp::onStopLiveLinkServer() { m_liveLink.stopServers(); }
void TamiroApp::onChangeLiveLinkPort() { m_liveLink.changePort(); }

class TamiroApp::AppAssetLibraryHost final : public AssetLibraryHost {
public:
    explicit AppAssetLibraryHost(TamiroApp& app) : m_app(app) {}

    LiveLinkInfo liveLinkInfo() const override { return m_app.liveLinkInfo(); }
    TamiroTelemetry& telemetry() override { return m_app.m_telemetry; }
    std::vector<nebx::AppendedFileRecord>& importList() override { return m_app.importList; }
    // The scene-changes state keeps them: they are counted in the saved file's statistics and
    // go with the scene.
    bool packageImported(const QString& key) const override {
        // Reads the pointer directly, so a missing scene-changes state simply means that no
        // package has been imported.
        return m_app.m_sceneChanges && m_app.m_sceneChanges->importedPackages.count(key) != 0;
    }
    void notePackageImported(const QString& key) override { m_app.sceneChanges().importedPackages.insert(key); }

    bool setEnvironmentImage(const QString& file) override {
        // Without a core the option is not set and the answer is false, the same answer as a
        // refusal by the core.
        return m_app.m_core && m_app.m_core->setRendererOption("env_image_path", file);
    }
    bool appendSceneFile(const QString& file, const float transform[12], nebx::AppendedFileRecord* record) override {
        // The false is fixed here and the interface has no parameter for it, so the controller
        // cannot choose it. appendPackage() fixes one argument in the same way.
        return m_app.sceneChanges().appendScene(file, transform, false, record);
    }
    bool appendPackage(const AstrelImportUserParameters& request, const AstrelPackageInfo& package,
                       const float transform[12], bool recordImport, nebx::AppendedFileRecord* record) override {
        return m_app.appendAstrelAsset(request, package, transform, recordImport, false, record);
    }

    // Questions, warnings and status texts go through the scene-changes state, so the library's
    // messages take the same path as that state's own.
    int ask(const QString& title, const QString& text, int buttons, int consoleAnswer, AppMessageKind kind) override {
        return m_app.sceneChanges().ask(title, text, buttons, consoleAnswer, kind);
    }
    void warn(const QString& title, const QString& text, bool printInConsole) override {
        m_app.sceneChanges().warn(title, text, printInConsole);
    }
    void status(const QString& text, int timeoutMs, bool processEvents) override {
        m_app.sceneChanges().status(text, timeoutMs, processEvents);
    }
    std::unique_ptr<DownloadProgressView> downloadView(const std::vector<AstrelDownloadInfo>& downloads) override {
        const ImportChoosers& choosers = m_app.m_import.choosers;
        // The dialog factory is optional. Without it the result is a null view, which the caller
        // has to accept as a download with no progress shown.
        return choosers.downloadDialog ? choosers.downloadDialog(downloads) : nullptr;
    }

private:
    TamiroApp& m_app;
};

std::unique_ptr<AssetLibraryHost> TamiroApp::makeAssetLibraryHost() {
    return std::make_unique<AppAssetLibraryHost>(*this);
}

void TamiroApp::onImportAstrelPackage(const kestrix::AstrelImportUserParameters& request) {
    m_assetLibrary.onImportRequest(request);
}
void TamiroApp::onAstrelBrowser(Qt::DockWidgetArea area) { m_assetLibrary.onBrowserDocked(area); }

bool TamiroApp::isAstrelMaterialPackage(const QString& packageId) {
    return m_assetLibrary.isMaterialPackage(packageId);
}
bool TamiroApp::importAstrelAsset(const AstrelImportUserParameters& request, const float transform[12],
                                  bool recordImport, bool batch, nebx::AppendedFileRecord* record, bool tellService) {
    return m_assetLibrary.importAsset(request, transform, recordImport, batch, record, tellService);
}
// The list is passed on by non-const reference, so a caller should not rely on it being unchanged
// afterwards.
void TamiroApp::ensureAstrelPackages(std::vector<AstrelDownloadInfo>& missing, int64_t totalBytes) {
    m_assetLibrary.ensurePackages(missing, totalBytes);
}
bool TamiroApp::astrelPackageImported(const QString& key) const { return m_assetLibrary.packageImported(key); }
// Taken by value and moved on, so a caller that keeps its own pointer shares the client with the
// controller.
void TamiroApp::setAstrelClient(std::shared_ptr<AstrelClient> client) { m_assetLibrary.setClient(std::move(client)); }
AstrelClient& TamiroApp::astrelClient() { return m_assetLibrary.client(); }

}  // namespace kestrix
