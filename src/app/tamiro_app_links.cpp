// The application's side of its live-link controller: the host through which the controller
// reaches the application, and the slots that hand their work to the controller.
#include <QString>

#include "src/app/live_link_controller.h"
#include "src/app/live_link_host.h"
#include "src/app/tamiro_app.h"

namespace kestrix {

class TamiroApp::AppLiveLinkHost final : public LiveLinkHost {
public:
    explicit AppLiveLinkHost(TamiroApp& app) : m_app(app) {}

    AppProps* appProps() const override { return m_app.m_appProps; }
    AppMainWindow* mainWindow() const override { return m_app.m_mainWindow.get(); }

    LiveLinkMonitor* monitor() const override { return m_app.m_services.liveLink.get(); }
    void startServers(int port) override {
        if (m_app.m_services.startLiveLinkServers) m_app.m_services.startLiveLinkServers(port);
    }
    void stopServers() override {
        if (m_app.m_services.stopLiveLinkServers) m_app.m_services.stopLiveLinkServers();
    }

    bool idlePaused() const override { return (m_app.m_pauseFlags & kIdlePause) != 0; }
    void onFocusIn() override { m_app.onFocusIn(); }
    void loadLiveLinkScene(int mode) override { m_app.loadScene(QString(), QString(), mode); }
    void liveLinkToggled(const LiveLinkInfo& info) override { Q_EMIT m_app.liveLinkToggled(info); }

private:
    TamiroApp& m_app;
};

std::unique_ptr<LiveLinkHost> TamiroApp::makeLiveLinkHost() { return std::make_unique<AppLiveLinkHost>(*this); }

void TamiroApp::onStartLiveLinkServer() { m_liveLink.startServers(); }
void TamiroApp::onStopLiveLinkServer() { m_liveLink.stopServers(); }
void TamiroApp::onChangeLiveLinkPort() { m_liveLink.changePort(); }

}  // namespace kestrix
