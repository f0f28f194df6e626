// What the live-link controller needs of the application: the preferences with the port, the
// main window, the servers the services start and stop with the monitor that reads them, the
// focus pause, the load of a scene the servers received, and the announcement of a change.
// The application implements it; the controller reaches nothing else of it.
#pragma once

#include "src/app/app_holdings.h"

class AppProps;
class QSize;
class QString;

namespace nebx {
class CameraConfig;
class SavedCameraCommands;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
class RendererCore;
class LiveLinkMonitor;
struct LiveLinkInfo;

class LiveLinkHost : public AppHoldings {
public:
    // ---- The servers: null and nothing without them.
    virtual LiveLinkMonitor* monitor() const = 0;
    virtual void startServers(int port) = 0;
    virtual void stopServers() = 0;

    // ---- What a change of the connection sets off
    // Rendering is paused because the application lost the focus.
    virtual bool idlePaused() const = 0;
    virtual void onFocusIn() = 0;
    // The scene the servers received, loaded in that live-link mode (2 or 3).
    virtual void loadLiveLinkScene(int mode) = 0;
    // liveLinkToggled.
    virtual void liveLinkToggled(const LiveLinkInfo& info) = 0;

    // ---- The cameras a live-link batch changes (in the core)
    virtual nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex,
                                                   bool tryToUpdateExisting) = 0;
    virtual nebx::SavedCameraCommands& savedCameraCommands() = 0;
    virtual bool offlineJobRunning() const = 0;
    virtual bool offlineSettingsActive() const = 0;
    virtual QSize fitRenderResolution(int width, int height, bool offline, bool quiet) const = 0;
    virtual QSize renderResolution() const = 0;
    // A render size asked for, without elements, mattes or a denoiser mode.
    virtual void onResolutionChange(int width, int height, bool offline) = 0;
};

}  // namespace kestrix
