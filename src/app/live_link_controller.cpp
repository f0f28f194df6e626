// Live-link control: starting and stopping the live-link servers and changing their port from
// the main window. Every change happens under the live-link lock, which the servers' threads
// share, with the changing mark set so that they know a restart is under way.
#include "src/app/live_link_controller.h"

#include <QInputDialog>
#include <QWidget>

#include "src/app/app_services.h"
#include "src/app/live_link_host.h"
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

int LiveLinkController::port() const {
    const AppProps& props = *m_host.appProps();
    return props.liveLinkPortOverride() > 0 ? props.liveLinkPortOverride() : props.liveLinkPort();
}

void LiveLinkController::startServersOn(int port, const LiveLinkReadings& readings) {
    // A connected client keeps its servers, and servers already on the port stay as they are.
    if (readings.clientConnected || (readings.running && readings.port == port)) return;
    m_host.startServers(port);
}

void LiveLinkController::startServers() {
    const LiveLinkChange change(m_host.monitor());
    startServersOn(port(), change.read());
}

void LiveLinkController::stopServers() {
    const LiveLinkChange change(m_host.monitor());
    const LiveLinkReadings readings = change.read();
    if (!readings.running || readings.clientConnected) return;
    m_host.stopServers();
}

void LiveLinkController::changePort() {
    AppProps& props = *m_host.appProps();
    const int preset = props.liveLinkPort();
    bool ok = false;
    int port = preset;
    if (m_portQuestion) {
        port = m_portQuestion(preset, ok);
    } else {
        AppMainWindow* window = m_host.mainWindow();
        QWidget* parent = window ? window->window() : nullptr;
        port = QInputDialog::getInt(parent, "Enter Live Link Port", "Port", preset, 1024, 65535, 1, &ok);
    }
    // A cancelled dialog answers the preset; the dialog's range holds for any answer.
    if (!ok || port < 1024 || port > 65535) port = preset;
    props.setLiveLinkPort(port);
    props.setLiveLinkPortOverride(0);

    const LiveLinkChange change(m_host.monitor());
    const LiveLinkReadings readings = change.read();
    if (readings.running) startServersOn(port, readings);
}

}  // namespace kestrix
