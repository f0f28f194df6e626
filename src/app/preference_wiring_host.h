// What the preference wiring needs of the application: the property objects it ties, the
// object its connections live as long as, the core, the editing core and the window their
// effects reach, the render size in force and asked for, the running job, the timeline's scene
// time, and the changes a preference starts (the camera properties' wiring, a resolution
// change, a light placed again). The application implements it; the wiring reaches nothing
// else of it.
#pragma once

#include <QSize>
#include <Qt>

#include "src/app/app_holdings.h"

class AppProps;
class QObject;
class SceneProps;

namespace nebx {
class TamiroCore;
struct AppTimeline;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
class RendererCore;
struct OfflineRenderTaskInfo;

class PreferenceWiringHost : public AppHoldings {
public:
    // ---- What the application holds besides its AppHoldings; the editing core may be null.
    virtual QObject& connectionContext() = 0;
    virtual nebx::TamiroCore* editingCore() = 0;
    virtual nebx::AppTimeline& timeline() const = 0;
    virtual OfflineRenderTaskInfo& currentOfflineJob() = 0;

    // ---- The render size: rendered now (0 x 0 before the first), and asked for (invalid
    // before the first request); a job's settings in force.
    virtual QSize renderResolution() const = 0;
    virtual QSize requestedResolution() const = 0;
    virtual bool offlineSettingsActive() const = 0;
    virtual int chooseDenoiserMode(bool offline) const = 0;

    // ---- What a preference starts
    // The scene properties' camera values carried to the core's camera.
    virtual void connectCameraProps() = 0;
    // The pending resolution request again.
    virtual void onResolutionChange() = 0;
    virtual void placeLightAtCursor(int x, int y, Qt::KeyboardModifiers modifiers, bool commit) = 0;
    // The light that follows the cursor, taken away when the placing tool ends.
    virtual void cancelLightPlacement() = 0;
};

}  // namespace kestrix
