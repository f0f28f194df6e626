#include "src/app/live_link_monitor.h"

#include "src/live_link/live_link2_manager.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_servers.h"

namespace kestrix {

void ReceiverLiveLinkMonitor::attach(nebx::LiveLinkServers* servers) {
    if (!m_locked) m_servers = servers;
}

void ReceiverLiveLinkMonitor::lock() {
    if (m_locked || !m_servers) return;
    m_servers->receiver().lock();
    m_locked = m_servers;
}

void ReceiverLiveLinkMonitor::unlock() {
    if (!m_locked) return;
    m_locked->receiver().unlock();
    m_locked = nullptr;
}

LiveLinkReadings ReceiverLiveLinkMonitor::read() {
    LiveLinkReadings r;
    if (!m_servers) return r;
    const nebx::LiveLinkState s = m_servers->state();
    r.clientConnected = s.active;
    // A connected client came through a server, also one fed in process.
    r.running = s.running || s.active;
    r.port = s.port;
    r.secondSession = m_servers->secondServer().isSessionActive();
    r.secondPort = m_servers->secondServer().secondPort();
    r.newSceneReady = s.newSceneReady;
    r.changesIncomplete = s.changesIncomplete;
    r.changesWaiting = s.changesWaiting;
    r.changesReceived = s.changesEnd;
    r.appendFailures = m_servers->receiver().appendFailures();
    if (r.appendFailures) r.lastAppendFailure = m_servers->receiver().lastAppendFailure();
    return r;
}

}  // namespace kestrix
