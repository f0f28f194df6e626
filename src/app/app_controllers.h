// The application's controllers, each with the adapter through which it reaches the
// application: private to the application's own sources. Declared in the order they are made:
// every host before its controller, the controllers in the order they depend on each other; they
// go in the reverse order.
#pragma once

#include <memory>

#include "src/app/app_window_host.h"
#include "src/app/asset_library_controller.h"
#include "src/app/asset_library_host.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/editing_controller.h"
#include "src/app/editing_controller_host.h"
#include "src/app/live_link_controller.h"
#include "src/app/live_link_host.h"
#include "src/app/mouse3d_link.h"
#include "src/app/mouse3d_link_host.h"
#include "src/app/offline_job_controller.h"
#include "src/app/offline_job_host.h"
#include "src/app/preference_wiring.h"
#include "src/app/preference_wiring_host.h"
#include "src/app/render_settings_controller.h"
#include "src/app/render_settings_host.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/scene_states_controller.h"
#include "src/app/scene_states_controller_host.h"
#include "src/app/shortcut_keys.h"
#include "src/app/shortcut_keys_host.h"
#include "src/app/timeline_controller.h"
#include "src/app/timeline_controller_host.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/app/usage_wiring.h"
#include "src/app/usage_wiring_host.h"
#include "src/app/video_capture.h"

namespace kestrix {

class TamiroApp;
class TamiroCommandServer;

struct AppControllers {
    // The adapters (app_controllers.cpp, the window's in app_window_adapter.cpp).
    template <class Host>
    class HoldingsAdapter;
    class AppShortcutKeysHost;
    class AppLiveLinkHost;
    class AppAssetLibraryHost;
    class AppMouse3DLinkHost;
    class AppSceneStatesHost;
    class AppTimelineHost;
    class AppJobHost;
    class AppEditingControllerHost;
    class AppRenderSettingsHost;
    class AppSceneFileHost;
    class AppUsageWiringHost;
    class AppPreferenceWiringHost;
    class AppCameraHost;
    class AppWindowAdapter;

    explicit AppControllers(TamiroApp& app);
    ~AppControllers();
    AppControllers(const AppControllers&) = delete;
    AppControllers& operator=(const AppControllers&) = delete;

    // What the main window reaches of the application; made on first use.
    AppWindowHost& window(TamiroApp& app);

    // What the session records while usage statistics are enabled; the controllers fill it.
    TamiroTelemetry telemetry;
    // Made with the application, a child of it: listening from start-up until the first step of
    // shutdown.
    TamiroCommandServer* commandServer = nullptr;

    std::unique_ptr<ShortcutKeysHost> shortcutKeysHost;
    ShortcutKeys shortcutKeys{*shortcutKeysHost};
    // The live-link servers' control and the connection as the idle tick last saw it.
    std::unique_ptr<LiveLinkHost> liveLinkHost;
    LiveLinkController liveLink{*liveLinkHost};
    std::unique_ptr<AssetLibraryHost> assetLibraryHost;
    AssetLibraryController assetLibrary{*assetLibraryHost};
    std::unique_ptr<Mouse3DLinkHost> mouse3DLinkHost;
    Mouse3DLink mouse3DLink{*mouse3DLinkHost};
    // Gone (reset by the shutdown) after the property objects.
    std::unique_ptr<SceneStatesControllerHost> sceneStatesHost;
    std::unique_ptr<SceneStatesController> sceneStates{
        std::make_unique<SceneStatesController>(*sceneStatesHost)};
    std::unique_ptr<TimelineControllerHost> timelineHost;
    TimelineController timeline{*timelineHost};
    // The offline jobs and the video capture share their host.
    std::unique_ptr<OfflineJobHost> jobHost;
    OfflineJobController offlineJobs{*jobHost};
    kestrix::VideoCapture videoCapture{*jobHost};
    // Its commands go before the core.
    std::unique_ptr<EditingControllerHost> editingHost;
    EditingController editing{*editingHost};
    std::unique_ptr<RenderSettingsHost> renderSettingsHost;
    RenderSettingsController renderSettings{*renderSettingsHost};
    std::unique_ptr<SceneFileAppHost> sceneFileHost;
    SceneFileController sceneFiles{*sceneFileHost};
    std::unique_ptr<UsageWiringHost> usageWiringHost;
    UsageWiring usageWiring{*usageWiringHost};
    std::unique_ptr<PreferenceWiringHost> preferenceWiringHost;
    PreferenceWiring preferenceWiring{*preferenceWiringHost};
    std::unique_ptr<CameraHost> cameraHost;
    CameraController camera{*cameraHost};
    std::unique_ptr<AppWindowHost> windowHost;
};

}  // namespace kestrix
