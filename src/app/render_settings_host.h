// What the render settings need of the application: the property objects they read, the object
// their connections live as long as, the core the sizes go to, the window that shows them, the
// navigation host and command keys the navigation preset reaches, the offline job in force, and
// the frame pacing a size change restarts. The application implements it.
#pragma once

#include <cstdint>

#include "src/app/app_holdings.h"

class AppProps;
class QObject;
class SceneProps;

namespace nebx {
class NavigationHost;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
class RendererCore;
class ShortcutKeys;
struct OfflineRenderTaskInfo;

class RenderSettingsHost : public AppHoldings {
public:
    // ---- What the application holds besides its AppHoldings.
    virtual QObject& connectionContext() = 0;
    virtual nebx::NavigationHost& navigationHost() = 0;
    virtual ShortcutKeys& shortcutKeys() = 0;

    // ---- The offline job: its settings in force, the running job and its render elements.
    virtual bool offlineSettingsActive() const = 0;
    // While a job's settings are in force: an interactive size kept for the job's end; false
    // when no job holds them.
    virtual bool keepInteractiveSize(int width, int height) = 0;
    virtual const OfflineRenderTaskInfo& currentOfflineJob() const = 0;
    virtual uint32_t jobElementFlags() const = 0;

    // Time since the last viewport frame restarts from now.
    virtual void restartFrameTimer() = 0;
};

}  // namespace kestrix
