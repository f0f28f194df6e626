// Live-link control: starting and stopping the live-link servers and changing their port from
// the main window. Each change is decided under the live-link lock, which the servers' threads
// share, with the changing mark set so that they know a restart is under way; the servers are
// then started or stopped with the lock released, since stopping joins threads that may be
// waiting for it.
#include "src/app/live_link_controller.h"

#include <QInputDialog>
#include <QWidget>
#include <cstdlib>

#include "src/app/app_services.h"
#include "src/app/live_link_host.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// The changing mark for the scope, set and cleared under the live-link lock; the lock is held
// from the start until release, for the decision. Nothing without servers.
class LiveLinkChange {
public:
    explicit LiveLinkChange(LiveLinkMonitor* monitor) : m_monitor(monitor) {
        if (!m_monitor) return;
        m_monitor->lock();
        m_locked = true;
        m_monitor->setChanging(true);
    }
    ~LiveLinkChange() {
        if (!m_monitor) return;
        if (!m_locked) m_monitor->lock();
        m_monitor->setChanging(false);
        m_monitor->unlock();
    }
    LiveLinkChange(const LiveLinkChange&) = delete;
    LiveLinkChange& operator=(const LiveLinkChange&) = delete;

    LiveLinkReadings read() const { return m_monitor ? m_monitor->read() : LiveLinkReadings{}; }
    // The decision is made: the servers start or stop without the lock.
    void release() {
        if (!m_monitor || !m_locked) return;
        m_monitor->unlock();
        m_locked = false;
    }

private:
    LiveLinkMonitor* m_monitor;
    bool m_locked = false;
};

}  // namespace

int LiveLinkController::port() const {
    const AppProps& props = *m_host.appProps();
    return props.liveLinkPortOverride() > 0 ? props.liveLinkPortOverride() : props.liveLinkPort();
}

int LiveLinkController::startupPort(const AppProps& props) {
    if (!props.startLiveLinkServerWithApp()) return 0;
    if (const char* text = std::getenv("KESTRIX_LIVE_LINK_PORT")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*text && end && !*end && value >= 0 && value <= 65535) return int(value);
    }
    return props.liveLinkPortOverride() >= 1 ? props.liveLinkPortOverride() : props.liveLinkPort();
}

bool LiveLinkController::startsOn(int port, const LiveLinkReadings& readings) {
    // A connected client keeps its servers, and servers already on the port stay as they are.
    return !readings.clientConnected && !(readings.running && readings.port == port);
}

void LiveLinkController::startServers() {
    LiveLinkChange change(m_host.monitor());
    const int on = port();
    if (!startsOn(on, change.read())) return;
    change.release();
    m_host.startServers(on);
}

void LiveLinkController::stopServers() {
    LiveLinkChange change(m_host.monitor());
    const LiveLinkReadings readings = change.read();
    if (!readings.running || readings.clientConnected) return;
    change.release();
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

    LiveLinkChange change(m_host.monitor());
    const LiveLinkReadings readings = change.read();
    if (!readings.running || !startsOn(port, readings)) return;
    change.release();
    m_host.startServers(port);
}

}  // namespace kestrix
