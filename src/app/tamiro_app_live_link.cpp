// Live-link control: starting and stopping the live-link servers and changing their port from
// the main window. Every change happens under the live-link lock, which the servers' threads
// share, with the changing mark set so that they know a restart is under way.
#include <QInputDialog>
#include <QWidget>

#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// Holds the live-link lock with the changing mark for the scope; nothing without servers.
class LiveLinkChange {
public:
    explicit LiveLinkChange(LiveLinkMonitor* monitor) : m_monitor(monitor) {
        if (!m_monitor) return;
        m_monitor->lock();
        m_monitor->setChanging(true);
    }
    ~LiveLinkChange() {
        if (!m_monitor) return;
        m_monitor->setChanging(false);
        m_monitor->unlock();
    }
    LiveLinkChange(const LiveLinkChange&) = delete;
    LiveLinkChange& operator=(const LiveLinkChange&) = delete;

    LiveLinkReadings read() const { return m_monitor ? m_monitor->read() : LiveLinkReadings{}; }

private:
    LiveLinkMonitor* m_monitor;
};

}  // namespace

int TamiroApp::liveLinkPort() const {
    return m_appProps->liveLinkPortOverride() > 0 ? m_appProps->liveLinkPortOverride() : m_appProps->liveLinkPort();
}

void TamiroApp::startLiveLinkServersOn(int port, const LiveLinkReadings& readings) {
    // A connected client keeps its servers, and servers already on the port stay as they are.
    if (readings.clientConnected || (readings.running && readings.port == port)) return;
    if (m_services.startLiveLinkServers) m_services.startLiveLinkServers(port);
}

void TamiroApp::onStartLiveLinkServer() {
    const LiveLinkChange change(m_services.liveLink.get());
    startLiveLinkServersOn(liveLinkPort(), change.read());
}

void TamiroApp::onStopLiveLinkServer() {
    const LiveLinkChange change(m_services.liveLink.get());
    const LiveLinkReadings readings = change.read();
    if (!readings.running || readings.clientConnected) return;
    if (m_services.stopLiveLinkServers) m_services.stopLiveLinkServers();
}

void TamiroApp::onChangeLiveLinkPort() {
    const int preset = m_appProps->liveLinkPort();
    bool ok = false;
    int port = preset;
    if (m_liveLinkPortQuestion) {
        port = m_liveLinkPortQuestion(preset, ok);
    } else {
        QWidget* parent = m_mainWindow ? m_mainWindow->window() : nullptr;
        port = QInputDialog::getInt(parent, "Enter Live Link Port", "Port", preset, 1024, 65535, 1, &ok);
    }
    // A cancelled dialog answers the preset; the dialog's range holds for any answer.
    if (!ok || port < 1024 || port > 65535) port = preset;
    m_appProps->setLiveLinkPort(port);
    m_appProps->setLiveLinkPortOverride(0);

    const LiveLinkChange change(m_services.liveLink.get());
    const LiveLinkReadings readings = change.read();
    if (readings.running) startLiveLinkServersOn(port, readings);
}

}  // namespace kestrix
