// The application's main window: the viewport in its frame, the menu bar with the user
// commands, the status area with the viewport state, and the seams later panels fill.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <cstdint>
#include <QTimer>
#include <QVector>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QVersionNumber>

#include "src/properties/property_observer.h"
// Complete here: the window's sources use the bar as the widget it is.
#include "src/ui/window/animation_bar.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_panels.h"
#include "src/ui/dialogs/progress/scene_geometry_stats.h"

class QAction;
class QDateTime;
class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QHBoxLayout;
class QProgressBar;
class QSessionManager;
class QStatusBar;
class QToolBar;
class QToolButton;
class QPushButton;
class QVBoxLayout;
class QVersionNumber;
class QDockWidget;
class QUrl;
class QTreeWidgetItem;
class QItemSelection;
class QModelIndex;
class QPoint;
class QDoubleSpinBox;
class QTableWidgetItem;
class QListWidgetItem;
class AppProps;
class SceneProps;
namespace TsUtils {
template <class T>
class Table;
}

namespace nebx {
// An object's index in the scene's object tree.
using MovableUID = int32_t;
// The scene's geometry figures as the statistics read them.
using GeometryStats = kestrix::SceneGeometryStats;
class LightEx;
class Property;
class PropertyList;
class Scene;
class SceneObjectTree;
class TamiroCore;
struct RenderStatistics;
struct MaterialBrowserContents;
}  // namespace nebx

namespace kestrix {

class AppMainWindow;
class AspectRatioWidget;
class CameraOptionsPanel;
class TamiroCameraGroupsList;
class DebugLogWindow;
class RendererCore;
class RendererHub;
class AppWindowHost;
class RenderSetupCompanion;
class TamiroRenderStartDialog;
class MaterialBrowserPanel;
class TamiroMaterialBrowserWidget;
class TamiroResolutionComboBox;
class TamiroResolutionWidget;
class TamiroSplashScreen;
class TamiroToolDialog;
struct DeviceInfo;
class TamiroViewportWidget;
class ToolBars;
class WindowDialogs;
class TamiroHomeWindow;
class UpdateCheckDownloader;
class HomeScreenLink;
class AboutDialog;
class TamiroLightWidget;
class WindowLightEditorHost;
class RenderSettingsPanel;
class LightListerPanel;
class LiveLinkLayout;
class MenuBar;
class ObjectTreePanel;
struct SettingsPopups;
class SettingsPopupsCompanion;
class TamiroDarkDialog;
class TamiroRenderProgressDialog;
class SceneStatesTab;
class TamiroSceneStatesWidget;
class SceneStatistics;
class SideTabs;
class StatusArea;
class RecentFileList;
class RecordingActions;
enum RecentMenuFrom : int;
enum LightUIMode : int;
class AssetBrowserDock;
class ShortcutsDialog;
class ToolOptionPanels;
class WindowSettings;
class ViewportFrame;
class SaveLocations;

// The window size the second start-up stage gives a screen of that width.
QSize mainWindowSizeForScreenWidth(int screenWidth);

// The scene undo stack as the close prompt reads it.
struct UndoStackPosition {
    int position = 0;
    int savedIndex = -1;
};

// What the window reads of an undo stack: its entries' names, where it stands and where it
// was saved. The stack itself lives with the editing commands; this keeps the window free of
// them.
class UndoStackReader {
public:
    virtual ~UndoStackReader() = default;
    virtual int count() const = 0;
    // The entry the next redo runs (entries below it are undone first by undo).
    virtual int index() const = 0;
    // The last entry applied when the scene was saved (the index then, minus one); -1 when
    // that was the stack's start.
    virtual int savedIndex() const = 0;
    virtual QString name(int entry) const = 0;
};
// The names the captions show: the entry before the index (undo) and the one at it (redo);
// empty where there is none.
struct UndoNames {
    QString undo, redo;
};
UndoNames undoNamesOf(const UndoStackReader& stack);

// The scene's geometry figures as the statistics read them: mesh counts, then the four
// 64-bit counters (the second and fourth are kept, not shown).
using GeometryStats = SceneGeometryStats;
// The statistics' geometry text: the four shown counts with thousands separators.
QString geometryStatsText(const GeometryStats& stats);

// The image save dialog's filter, and the video save dialog's for a set of wanted outputs
// (1 image, 2 MP4, 4 Matroska).
QString imageSaveFilter();
QString videoSaveFilter(int kinds);
// The scene and geometry file patterns the window opens and imports, in order.
QStringList sceneFileFilters();
// The name an image saved into the scene's folder takes: the scene file's name without
// ".tsscene" (any case; "Kestrix" without one), the time as "_yy-MM-dd_HH-mm-ss-zzz", ".png".
QString sceneFolderImageName(const QString& sceneFile, const QDateTime& when);
// Whether closing asks to save: never in console mode, never while there is no stack, and
// not while the stack stands where it was saved (saved index = position - 1).
bool closeNeedsPrompt(bool consoleMode, const std::optional<UndoStackPosition>& stack);

class TamiroQMainWindow : public QMainWindow, public nebx::PropertyObserver {
    Q_OBJECT

public:
    TamiroQMainWindow(AppWindowHost* app, AppProps* appProps, SceneProps* sceneProps);
    ~TamiroQMainWindow() override;

    void setHubAndCore(RendererHub* hub, RendererCore* core);
    void completeInitialization(QWidget* splashFinishWidget);

    bool maybeSave();
    // Whether maybeSave would ask: the scene holds unsaved changes, outside console mode.
    bool sceneNeedsSavePrompt() const;
    bool openSceneFile();

    // The viewport in its frame with the resolution controls, full screen and the hidden
    // interface (viewport_frame.h).
    ViewportFrame& viewport() const { return *m_viewportFrame; }
    // The frame's resolution and state bits, which the status area shows too.
    void setRenderResolution(QSize resolution);
    void setViewportStateFlag(int bit, bool on);
    // ---- Rendering, recording and file slots
    // The pause, camera recording and viewport video actions (recording_actions.h).
    RecordingActions* recordingActions() const { return m_recording.get(); }
    // The save dialogs with their remembered folders, and the saves (save_locations.h).
    SaveLocations& saveLocations() const { return *m_saveLocations; }
    // The action of a tool id (Select Group for 1 with group selection), null for others.
    QAction* toolAction(int tool) const;

    // ---- High-quality render reports and undo captions
    // lastOperation: 0 the stack changed, 1 an undo ran, 2 a redo ran.
    void updateUndoRedoActions(int lastOperation, bool camera, const QString& undoName,
                               const QString& redoName);
    // The scene statistics dialog, made with the window (scene_statistics.h).
    SceneStatistics* sceneStatistics() const { return m_sceneStats.get(); }

    // The status bar, the state tag and the render figures under the window (status_area.h).
    StatusArea* statusArea() const { return m_statusArea; }
    // The actions that carry the commands' keys (window_commands.h).
    CommandActions& commands() const { return *m_commands; }

    // Seam until the scene undo stack exists: where it stands (no value: no stack).
    std::function<std::optional<UndoStackPosition>()> undoStackPosition;
    // The scene's undo stack, when there is one: the close prompt and the captions read it.
    void setSceneUndoStack(const UndoStackReader* stack) { m_sceneUndo = stack; }
    // Brings commands 30 to 33 in step with a stack after it changed (lastOperation as above).
    void undoStackChanged(int lastOperation, bool camera, const UndoStackReader& stack);

    // ---- The panels the window owns (window_panels.h)
    WindowPanels& panels() const { return *m_panels; }
    // The menu bar sits in the top bar, not in the window's own menu-bar slot (menu_bar.h); this
    // hides QMainWindow's, which would make a second one.
    MenuBar* menuBar() const { return m_panels->menu; }

    // ---- Top bar and tool bars
    void showObjectsTab();
    void setSnapEnabled(bool on);

    // ---- The States tab (scene_states_tab.h)
    // The panel from the scene states, and the cameras' scene-state labels.
    void refreshSceneStateViews();

    // ---- The home screen and the update notices (home_screen_link.h): made on first use.
    HomeScreenLink& homeLink() const;

    // ---- Settings pop-ups (settings_popups_companion.h): made with the tool bars.
    SettingsPopups* settingsPopups() const;
    void closeSettingsPopups();
    // Whether building the render settings pop-up fetches the presets document (tests: off).
    static bool downloadPresetsAtStart;
    // ---- Option panels (render_settings_panel.h) and panel-state slots
    // Fills the option tabs and binds the pop-ups' widgets, once the core exists; once.
    void buildOptionPanels();
    // Tests: the reservoir support level the panels are built for instead of the core's (-1).
    static int reservoirLevelOverride;
    void onPropertiesReleased(nebx::PropertyList& list) override;
    void onPropertyChanged(nebx::Property& property) override;
    // ---- The Objects tab's outliner (object_tree_panel.h)
    void clearScenePanels();
    // ---- Light lister (light_lister_panel.cpp): made with the option panels, or here in the
    // Lights tab's next free row on first use.
    LightListerPanel& lightLister();

    // ---- Tool option panels, transform panels and the grid overlay panel (tool_panels.h,
    // transform_panel.h): made with the tool bars.
    void onGridOverlayToggled(bool on);
    QSize toolBarIconSize() const { return m_toolBarIconSize; }
    // The tool panels filter the settings pop-ups' events and the grid overlay button's.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // ---- Signals and slots, in the order of the meta-object: the application and the dialogs
    // connect to them, some by name. Each slot is defined with its area's code.
Q_SIGNALS:
    // The application connects to these four at start-up; nothing raises them yet.
    void upscaleToggled(bool upscale);
    void qualityPresetChanged(int qualityPreset);
    void colorCorrectionsToggled(bool colorCorrections);
    void gridOverlayToggled(bool gridOverlay);
    void hdrToggled(bool hdr);
    void pivotAdjustedToBB();
    void cameraGroupCreated();
    void fullscreenToggled(bool fullscreen);
    void lightModeUsed(LightUIMode mode);
    void dialogAdvancedActivated();
    void dialogOptionsActivated();
    void viewportStrechingDisabled();
    void updateLinkClicked();
    void updateCheckRequested();
    // An edit made in the animation timeline, with its shot-mode flag.
    void animationEdited(bool shotMode);

public Q_SLOTS:
    void updateLoadInfo(const char* loadInfoString);
    void updateGeomInfo(const nebx::GeometryStats& newStats);
    // The selection change as the scene hands it over: the ids go to the QList form.
    void updateSelectedObjects(const TsUtils::Table<nebx::MovableUID>* removedSelection,
                               const TsUtils::Table<nebx::MovableUID>* addedSelection,
                               const TsUtils::Table<nebx::MovableUID>* removedLights,
                               const TsUtils::Table<nebx::MovableUID>* addedLights);
    void updateObjectVisibility(nebx::MovableUID uid, bool visible);
    // The progress dialog is made on the first job and kept (render_progress_window.cpp).
    void beginSnapshotSequence(int numFrames);
    void updateSnapshotProgress(int frame, int samples, int maxSamples);
    void endSnapshot(const QString& fileName, float secondsElapsedRender, float secondsElapsedWrite,
                     int frameNumber, int totalFrames, bool aborted);
    void endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted);
    void onDialogStartOffline(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest);
    // enableHover: a bool as the preference hands it over.
    void onToggleHoverTabs_internal(int enableHover);
    void onChangeIconSize_internal(int pxSize);
    void onNavigationPresetChanged();
    void onNavigationPivotTypeChanged(int navPivotType);
    void updateResolutionFilterButton();
    void onShowAllLightsChanged(bool showAll);
    void onAlwaysOnTop(bool onTop);
    void onAdvCamParamsDialogs();
    void onRenderMetersScaleChanged(double value);
    // Render > Render Setup, as from the menu.
    void onRenderSetup();
    void onRenderQualityPresetChange(int index);
    void onAutoUpdateAnimChange(bool enabled);
    void onUpdateAvailable(const QVersionNumber& version, const QString& name, const QString& url);
    void onUpdateNotAvailable();
    // A click on a key starts its capture; the capturer lives until the next key press or release.
    void modifyCommandShortcut(QTableWidgetItem* shortcut);
    void onFetchMatteLists();

private Q_SLOTS:
    void onPause_internal(uint pauseFlags);
    void onRecord_internal(bool checked);
    void onQuickRecordVideo(bool checked);
    void onRecordVideo(const QString& fileName, bool generateName);
    void onStopVideo();
    void onLightsMode_internal(LightUIMode mode);
    void onSceneFilename_internal(const QString& fileName);
    // Tool ids: 1 select, 2 move, 3 rotate, 4 scale, 5 move pivot, 7 place light, 8 pick focus.
    void onToolChoice_internal(int tool);
    void onObjectExpanded_internal(const QModelIndex& index);
    void onObjectSelectionChanged_internal(const QItemSelection& selected, const QItemSelection& deselected);
    void onObjectCurrentChanged_internal(const QModelIndex& current, const QModelIndex& previous);
    void onObjectItemChange_internal(QTreeWidgetItem* item, int column);
    // Clicks reach the tree's item slots (the tree's own signals call them).
    void onObjectTreeItemClicked(QTreeWidgetItem* item, int column);
    void onObjectTreeItemEntered(QTreeWidgetItem* item, int column);
    void onObjectTreeCustomMenu(const QPoint& pos);
    void onObjectDelete_internal(const QList<QTreeWidgetItem*>& items, bool withChildren, bool ask);
    // The play button: a playback started at the end of the play range without looping starts over.
    void onToggleAnimation_internal(bool checked);
    void onToggleAllLights_internal(bool lightsOn);
    void onExpandAllLights_internal(bool expand);
    void onUngroupSelectedLights_internal();
    void onSelectionAvailable(bool selectionAvailable);
    // Shows or hides the two settings panels under the animation bar.
    void onToggleAnimEditor(bool checked);
    void onToggleColorCorrections(bool checked);
    void onExposureModeUpdate(int value);
    void onUseFoV(bool use);
    // Leaving the Camera page closes the camera-options pop-ups (advCamParamsDialogs).
    void onOptionTabChanged(int tabIdx);

private:
    QSize m_toolBarIconSize{24, 24};

public:
    // The selection change with QList ids (the object tree's own form).
    void updateSelectedObjects(const QList<int>& removed, const QList<int>& added,
                               const QList<int>& removedLights, const QList<int>& addedLights);
    // The end of a still whose file could not be written: no word of a saved file, and why when
    // the writer said (not a slot: the slots keep their signatures).
    void endUnsavedSnapshot(const QString& fileName, float secondsElapsedRender,
                            const QString& failure = QString());
    // ---- The render setup, progress and render elements dialogs (render_setup_companion.h):
    // made with the window.

    // ---- The command shortcuts' dialog (shortcuts_dialog.h): its tables made with the window.
    // ---- The material browser in the Materials tab (material_browser_panel.h)
    // Refilled with the application's list of the scene's materials.
    void fillMaterialBrowser(const nebx::MaterialBrowserContents& contents);
    // ---- The dialogs the window keeps: preferences, video capture and render devices, made
    // with the window; filled once the renderer core and the devices are known (window_dialogs.h).
    void finishDialogs(const std::vector<DeviceInfo>& devices);

    // ---- Window state, recent files, About, Debug Log and the asset browser (window_settings.h,
    // recent_menus.cpp, about_dialog.cpp, asset_browser_dock.h)
    // The stored window state in "kestrix.ini", with the recent-file lists and the dialogs' folders.
    WindowSettings& windowSettings() const { return *m_settings; }
    void showAboutDialog();
    // The asset-browser dock and the Debug Log window (asset_browser_dock.h); null while the
    // window is made, before the dock is.
    AssetBrowserDock* assetBrowser() const { return m_assetBrowser.get(); }

private:
    // Declared first, so they go last: the dock and the settings may reach them as they go.
    std::unique_ptr<RecordingActions> m_recording;
    std::unique_ptr<SceneStatistics> m_sceneStats;
    std::unique_ptr<AssetBrowserDock> m_assetBrowser;
    std::unique_ptr<WindowSettings> m_settings;
    std::unique_ptr<SaveLocations> m_saveLocations;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    QMenu* createPopupMenu() override { return nullptr; }

private:
    void buildMenuBar();
    // The session manager's request to save, for a logout or a mere save of the session alike:
    // the scene's question where the session lets the program ask.
    void answerSessionSave(QSessionManager& manager);

    void buildTopBar();
    void buildToolBars();

    void buildSideTabs();

    // ---- Settings pop-ups, option panels, object tree and light lister
    // The settings pop-ups, and the commands their actions carry.
    void buildSettingsPopups();
    void connectObjectPanels();
    nebx::Scene* scene() const;
    nebx::TamiroCore* tamiroCore() const;

    // The outliner's way to the window (defined with the window's forwards to it).
    class ObjectTreeAdapter;
    std::unique_ptr<ObjectTreeAdapter> m_objectTreeHost;

    std::unique_ptr<WindowPanels> m_panels;

    AppWindowHost* m_app;
    AppProps* m_appProps;
    SceneProps* m_sceneProps;
    RendererCore* m_core = nullptr;

    std::unique_ptr<ViewportFrame> m_viewportFrame;
    StatusArea* m_statusArea = nullptr;

    std::unique_ptr<CommandActions> m_commands;
    const UndoStackReader* m_sceneUndo = nullptr;
};

// The window behind the application's main-window interface: the factory the executable
// hands to the application services.
std::unique_ptr<AppMainWindow> createTamiroMainWindow(AppWindowHost& app);

}  // namespace kestrix
