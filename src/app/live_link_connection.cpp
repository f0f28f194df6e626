// The live-link connection as the idle tick follows it: read under the servers' lock, it
// takes the window and the tools in use aside while a client is connected.
#include "src/app/live_link_controller.h"

#include "src/app/app_services.h"
#include "src/app/live_link_host.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// The tool that stays when a live-link client connects.
constexpr int kLiveLinkKeptTool = 8;

LiveLinkInfo toInfo(const LiveLinkReadings& r) {
    LiveLinkInfo info;
    info.value = r.port;
    if (!r.running)
        info.state = 0;
    else if (!r.clientConnected)
        info.state = 1;
    else if (r.secondSession) {
        info.state = 3;
        info.value = r.secondPort;
    } else
        info.state = 2;
    info.connected = info.state == 2 || info.state == 3;
    return info;
}

}  // namespace

void LiveLinkController::followConnection() {
    LiveLinkMonitor* monitor = m_host.monitor();
    if (!monitor) return;
    LiveLinkMonitor& live = *monitor;
    live.lock();
    live.setGuiReading(true);
    const LiveLinkReadings readings = live.read();
    const LiveLinkInfo info = toInfo(readings);
    if (info.connected && m_host.mainWindow() && m_host.mainWindow()->homeWindowExists())
        m_host.mainWindow()->closeHomeAndShowMainWindow();
    if (m_watch.stateDiffers(info) && info.connected && m_host.idlePaused()) m_host.onFocusIn();
    if (readings.clientConnected && readings.newSceneReady) m_host.loadLiveLinkScene(info.state);
    if (m_watch.take(info)) {
        AppProps& props = *m_host.appProps();
        if (info.connected) {
            if (m_host.mainWindow()) m_host.mainWindow()->hideForLiveLink();
            const int32_t tool = props.currentTool();
            m_watch.setToolAside(tool);
            if (tool != kLiveLinkKeptTool) props.setCurrentTool(0);
        } else {
            const int32_t tool = m_watch.takeToolAside();
            if (tool >= 0) props.setCurrentTool(tool);
            if (m_host.mainWindow()) m_host.mainWindow()->showAfterLiveLink();
        }
        if (m_host.mainWindow()) m_host.mainWindow()->updateLiveLinkState(info.state);
        m_host.liveLinkToggled(info);
    }
    live.setGuiReading(false);
    live.unlock();
}

}  // namespace kestrix
