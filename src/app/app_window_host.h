// The application as the main window sees it: every part the window's code calls, so that a
// panel can be handed only the part it needs. The window holds it in place of the application
// object, whose header it does not include; the application implements it with an adapter
// (tamiro_app_slots.cpp) whose methods forward to its own of the same names.
#pragma once

#include "src/app/app_camera_commands.h"
#include "src/app/app_editing_commands.h"
#include "src/app/app_file_commands.h"
#include "src/app/app_material_commands.h"
#include "src/app/app_settings_commands.h"
#include "src/app/app_viewport_commands.h"

class QObject;

namespace kestrix {

class TamiroApp;

class AppWindowHost : public AppFileCommands,
                      public AppEditingCommands,
                      public AppCameraCommands,
                      public AppMaterialCommands,
                      public AppSettingsCommands,
                      public AppViewportCommands {
public:
    // The application's object: the context of the window's connections that run its
    // commands, which end with it.
    virtual QObject& connectionContext() = 0;
    // The application itself, only to hand on to the home window and the dialogs that still
    // take it whole.
    virtual TamiroApp* application() = 0;

protected:
    AppWindowHost(int32_t* shortcutKeys, int32_t* defaultShortcutKeys, GridOverlaySettings& gridOverlay)
        : AppSettingsCommands(shortcutKeys, defaultShortcutKeys), AppViewportCommands(gridOverlay) {}
};

// The application behind the host, for the home window and the dialogs; null without a host.
inline TamiroApp* applicationOf(AppWindowHost* host) { return host ? host->application() : nullptr; }

}  // namespace kestrix
