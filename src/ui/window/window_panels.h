// The panels the main window builds and owns, each made once (some on first use) and kept
// until the window goes; the window hands them out through panels().
#pragma once

#include <QPointer>
#include <memory>

class QPushButton;
class QWidget;

namespace kestrix {

class AboutDialog;
class AnimationBar;
class CameraOptionsPanel;
class HomeScreenLink;
class LightListerPanel;
class LiveLinkLayout;
class MaterialBrowserPanel;
class MenuBar;
class ObjectTreePanel;
class RenderSettingsPanel;
class RenderSetupCompanion;
class SceneStatesTab;
class SettingsPopupsCompanion;
class ShortcutsDialog;
class SideTabs;
class TamiroSplashScreen;
class ToolBars;
class ToolOptionPanels;
class WindowDialogs;

// Null until made. All but the side tabs are children of the window; the file that destroys
// this sees the side tabs' class.
struct WindowPanels {
    // The start-up splash (window_companions.h): shown while the window is made, until the
    // first window is on screen; it deletes itself on closing.
    QPointer<TamiroSplashScreen> splash;
    // The top bar with the menu bar (menu_bar.h), the home and the pin buttons.
    QWidget* topBar = nullptr;
    MenuBar* menu = nullptr;
    QPushButton* homeButton = nullptr;
    QPushButton* pinButton = nullptr;
    // The row of tool bars (tool_bars.h), the settings pop-ups (settings_popups_companion.h),
    // and the tool option, transform and grid overlay panels (tool_panels.h), made with them.
    ToolBars* toolBars = nullptr;
    SettingsPopupsCompanion* settingsPopupsCompanion = nullptr;
    ToolOptionPanels* toolPanels = nullptr;
    // The animation bar under the viewport with the timeline (animation_bar.h).
    AnimationBar* animationBar = nullptr;
    // The two side panels with their tabs (side_tabs.h), and what the tabs hold: the camera
    // options (camera_options_panel.h), the States tab (scene_states_tab.h), the outliner
    // (object_tree_panel.h), the light lister (made with the option panels), the material
    // browser (material_browser_panel.h).
    std::unique_ptr<SideTabs> sideTabs;
    CameraOptionsPanel* cameraOptionsPanel = nullptr;
    SceneStatesTab* sceneStatesTab = nullptr;
    ObjectTreePanel* objectTreePanel = nullptr;
    LightListerPanel* lightListerPanel = nullptr;
    MaterialBrowserPanel* materialPanel = nullptr;
    // The option tabs and the render-quality presets (render_settings_panel.h).
    RenderSettingsPanel* renderSettingsPanel = nullptr;
    // The render setup, progress and render elements dialogs (render_setup_companion.h).
    RenderSetupCompanion* renderSetup = nullptr;
    // The command shortcuts' dialog (shortcuts_dialog.h).
    ShortcutsDialog* shortcuts = nullptr;
    // Preferences, video capture and render devices (window_dialogs.h).
    WindowDialogs* dialogs = nullptr;
    // The layout while a live-link host is connected (live_link_layout.h).
    LiveLinkLayout* liveLinkLayout = nullptr;
    // The home screen and the update notices (home_screen_link.h) and the About dialog: made
    // on first use.
    HomeScreenLink* homeLink = nullptr;
    AboutDialog* about = nullptr;
};

}  // namespace kestrix
