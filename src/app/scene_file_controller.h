// SceneFileController: the scene files of the application. It opens, reloads and saves scenes
// and their scene-changes files, asks about unsaved changes, runs the one load flow every road
// to a scene goes through (with the fall-back to the empty scene), saves the quick images
// beside the scene, writes, reads and replays scene-changes files and the defaults file, keeps
// the bookkeeping of what the user changed on the scene's objects, closes the scene, and
// imports, appends and takes dropped files and asset-library drags. It reaches the
// application only through its host, and the flows and neighbours the scene file host stands
// for through that.
#pragma once

#include <Qt>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdkutils/base/table.h"
#include "src/app/app_import.h"
#include "src/app/app_message_box.h"
#include "src/app/host_part.h"
#include "src/app/scene_file_host.h"
#include "src/app/scene_load_stop.h"

class QWidget;

namespace TsUtils {
class CharString;
}

namespace nebx {
class CameraConfig;
class ConfigLoad;
class ConfigSave;
class SceneChangesApp;
class TamiroCore;
class TableOfModifiedMaterialAssignment;
struct AppendedFileRecord;
struct SceneLoadOptions;
struct SceneLoadResult;
struct ObjectTransformEntry;
struct ObjectPivotEntry;
struct ObjectVisibilityEntry;
using ObjectTransformTable = TsUtils::Table<ObjectTransformEntry>;
using ObjectPivotTable = TsUtils::Table<ObjectPivotEntry>;
using ObjectVisibilityTable = TsUtils::Table<ObjectVisibilityEntry>;
}  // namespace nebx

namespace kestrix {

class SceneFileAppHost;
struct AstrelImportUserParameters;
struct AstrelPackageInfo;

// The status bar's message of a load that ended stopped or failed.
struct SceneLoadEndMessage {
    QString text;
    int timeoutMs = 0;
};

class SceneFileController : private HostPart<SceneFileAppHost> {
public:
    using HostPart::HostPart;

    // Replaces the scene-changes flows, the neighbours and the clock these commands use.
    void setSceneFileHost(std::unique_ptr<SceneFileHost> host) { m_fileHost = std::move(host); }
    SceneFileHost& sceneFileHost();

    // ---- Opening (scene_file_controller.cpp)
    // True when nothing unsaved is lost or the user agrees (always in console mode).
    bool confirmDiscardUnsavedChanges();
    // True when no final render runs, or the user agrees to stop it (always in console mode:
    // a queued scene waits for the render in progress); a stopped render ends as its Abort does.
    bool stopFinalRenderForNextScene();
    // The same before the window closes: true when no final render runs, or the user agrees to
    // stop it (without asking in console mode), and then it has ended as its Abort ends it. The
    // program's end would otherwise finish its video with the frames so far under the output's
    // name, over an older one, without a word of the frames missing.
    bool stopFinalRenderToQuit();
    // At the program's end with a final render still running: the event loop ended without the
    // window's close (the desktop session's end, a quit request from outside). The render ends
    // as its Abort ends it, and the log says why, instead of the scene's close finishing its
    // video unsaid.
    void stopFinalRenderAtExit(const char* cause);
    // The empty scene, its camera looking along +y from 500 back; false when the user kept the
    // scene open before.
    bool onFileNew();
    // Opening a scene file or a scene-changes file; false when it failed.
    bool openSceneFile(const QString& path);
    bool onFileOpenConfig(const QString& fileName, bool loadMainScene);
    void onFileReloadScene();
    // The one road from a file to a loaded scene: scene path (empty: the empty scene, or a
    // live-link scene with mode 2 or 3), scene-changes path (empty: the sibling file, if any),
    // a regression test's scene, load mode, loop mode (0 the preference, 1 off, 2 on). The
    // outcome is left in the loaded scene's record; a failed load ends in the empty scene.
    void loadScene(const QString& scenePath, const QString& changesPath, bool isTestScene, int mode,
                   int loopMode);
    // Root file, scene-changes file, load mode (2 and 3 from live link); false when it failed.
    bool loadScene(const QString& rootFile, const QString& configFile, int mode);
    // A regression test run's scene, as loadScene, but a failure only ends in the empty scene
    // and the log: the run fails the test and goes on unattended, which a box would hold.
    bool loadTestRunScene(const QString& rootFile, const QString& configFile, int mode);
    // The user's stop of the scene load that runs (armed while a file's scene loads in the
    // window; a live-link scene, an import and the empty scene cannot be stopped).
    const SceneLoadStop& loadStop() const { return m_loadStop; }
    // What the status bar was told at the end of the last load, when it stopped or failed
    // (empty after a load that worked).
    const SceneLoadEndMessage& loadEndMessage() const { return m_loadEndMessage; }
    void syncSceneAnimation();
    void updateSceneCameraNames();
    void showLoadStatistics();
    // "Original Camera" and the names of the scene's cameras 1 to n-1.
    const QStringList& sceneCameraNames() const { return m_sceneCameraNames; }
    // The load report last shown.
    const QString& loadStatisticsText() const { return m_loadStatisticsText; }
    int mainSceneIndex() const { return m_mainSceneIndex; }
    nebx::CameraConfig* currentSavedCamera() const;
    // Set by the reload command, cleared by the next load.
    bool reloadRequested = false;

    // ---- Saving
    bool onFileSaveConfig();
    bool onFileSaveConfigAs(const QString& fileName);
    // The scene's folder in the desktop's file browser.
    void onFileOpenLocation();
    // failure, when given, receives why a failed save failed (empty when only the log says).
    bool onFileSaveImage(const QString& fileName, QString* failure = nullptr);
    // The quick image beside the scene file, named by the clock; file, when given, receives its
    // name.
    bool onFileSaveImageInDir(QString* file = nullptr, QString* failure = nullptr);
    // Stops the running snapshot job as aborted (save: its frame written first) and empties the
    // task queue behind it.
    void endAbortedSnapshot(bool save);
    // A running final render ended as its Abort ends it; only the batch's state and tasks when
    // its job has not begun.
    void stopFinalRender();

    // ---- Scene-changes files, the defaults file and closing a scene (scene_changes_flow.cpp)
    // Empty path: the scene's own file ("kestrix" in place of its extension). False when
    // nothing was written (statistics only writes nothing and is true).
    bool saveConfig(const TsUtils::CharString& path, bool defaultsOnly, bool statisticsOnly, bool withCamera);
    // Applies the file (with openRoot, the scene it names first); false when it was not applied.
    bool loadConfig(const QString& path, bool openRoot, bool withCameras);
    void replaySceneChanges(nebx::ConfigLoad& reader, const QString& path);
    // Re-imports the import list's records (the replay's import step); failures are counted and
    // shown.
    void replayImports();
    void loadDefaultConfig();
    bool saveDefaultConfig();
    void prepareDefaultEnvironment();
    void endScene();
    // The changed transforms, pivots and visibility of the open scene's objects.
    void collectObjectChanges(nebx::ObjectTransformTable& transforms, nebx::ObjectPivotTable& pivots,
                              nebx::ObjectVisibilityTable& visibility);
    void collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table);
    // The materials the assignments and the material sub-states use, each once, in order.
    void collectModifiedMaterialNames(TsUtils::Table<int32_t>& materials,
                                      const nebx::TableOfModifiedMaterialAssignment& table);
    void restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table);
    // What the file's sections need of the application.
    nebx::SceneChangesApp& sceneChangesApp();
    // The object's path kept for the file before a user's deletion; the materials the
    // object tree's records start with, as the scene file gave them.
    void noteDeletedObject(int object);
    void noteSceneFileMaterials(int id);
    // Replaceable for tests: the writer made for each save and the folder of the executable
    // (where "defaults.kestrix" and the sample assets are looked for first).
    using ConfigSaveFactory = std::function<std::unique_ptr<nebx::ConfigSave>(nebx::TamiroCore*)>;
    void setConfigSaveFactory(ConfigSaveFactory factory);
    void setExecutableFolder(const QString& folder);
    QString executableFolder() const;

    // ---- Importing, appending and dropping files (scene_import.cpp)
    // The import command and every file dropped on the viewport (dragDropImport true).
    void onFileImport(const std::string& path, Qt::KeyboardModifiers mods, bool dragDropImport);
    // The drag test of the viewport (allowImages true) and of the home screen.
    bool acceptDroppedFile(const std::string& path, bool allowImages);
    void beginViewportHover();
    void endViewportHover(bool dropped);
    bool beginAstrelMaterialDrag(const AstrelImportUserParameters& parameters);
    void dropAstrelAsset(const std::string& text);
    // True when the file has been dealt with, false when the caller imports it as it is.
    bool importThroughTsmesh(const std::string& path, Qt::KeyboardModifiers mods, bool dragDropImport);
    void showExperimentalFormatNotice();
    // Appends a scene file at a placement (12 floats; all zero: the file's own coordinates).
    bool appendScene(const TsUtils::CharString& path, const float placement[12], bool recordImport,
                     bool deferFinalize, nebx::AppendedFileRecord* record);
    // Appends a fetched asset-library package at a placement; its material joins the cache.
    bool appendAstrelAsset(const AstrelImportUserParameters& parameters, const AstrelPackageInfo& package,
                           const float placement[12], bool recordImport, bool deferFinalize,
                           nebx::AppendedFileRecord* record);
    // Records, places and selects what an append loaded; placement is corrected in place.
    void placeAppendedScene(const std::string& path, const AstrelImportUserParameters* astrel,
                            const nebx::SceneLoadOptions& options, const nebx::SceneLoadResult& result,
                            float placement[12], bool recordImport, nebx::AppendedFileRecord* record);

    // ---- Questions and reports of the flows (the asset-library imports ask through them too)
    // Console mode prints the text and answers consoleAnswer; otherwise the box answers.
    int ask(const QString& title, const QString& text, int buttons, int consoleAnswer, AppMessageKind kind);
    // A warning with OK; in console mode printed only when printInConsole.
    void warn(const QString& title, const QString& text, bool printInConsole);
    void status(const QString& text, int timeoutMs, bool processEvents);

    // ---- What importing and the scene-changes files keep of the open scene
    // The import state: the placement, the hover, the material drag and the dialogs.
    ImportState& imports() { return m_import; }
    // The appended files of the open scene, in order.
    std::vector<nebx::AppendedFileRecord> importList;
    // The start's warnings for the status line, which the first scene's steps take the place of
    // (behind the home window, or a scene of the command line): shown again once it has loaded.
    QString startupStatus;
    // The start's warnings as the status line showed them: the start-up's announcement of the
    // live link's servers keeps them.
    QString startupLine;
    // Raised while a scene-changes file loads.
    int32_t configLoadDepth = 0;
    // The asset-library packages the open scene holds: counted in the saved file's statistics,
    // gone with the scene.
    bool holdsAstrelPackage(const QString& key) const { return m_astrelPackages.count(key) != 0; }
    void noteAstrelPackage(const QString& key) { m_astrelPackages.insert(key); }

private:
    struct SceneChanges;
    SceneChanges& sceneChanges();
    // The viewport of a shown main window takes the focus, and a pause for its loss ends; false
    // when no main window shows.
    bool regainFocusForDrop();
    // A final render holds the scene, between a queue's jobs too, and a scene load builds it:
    // true while either runs, and the status bar says that nothing is imported (when told to and
    // a window shows it).
    bool refuseImportNow(bool tell);
    // A save over a scene-changes file that could not be read keeps a copy of it first.
    bool keepUnreadableChanges(const QString& target);
    // The replay's asset-library check of the import list's packages; true when there were any.
    bool checkAssets();
    // The steps of a scene load, in their order.
    void clearForNextScene();
    bool readSceneFile(const QString& scenePath, int mode, bool loop);
    std::vector<nebx::CameraConfig*> makeSceneCameras();
    bool applySceneChangesFile(bool changesExist, const QString& changes);
    void groupSceneCameras(const std::vector<nebx::CameraConfig*>& cameras, const QString& scenePath);
    void sendSceneStart(const QString& scenePath, int mode, bool withConfig, float loadSeconds);
    // The box names the scene and the first error its load logged, when there was one; a load
    // the user stopped gets no box, only its line in the status bar and the log.
    void fallBackToEmptyScene(QWidget* viewport, const QString& scenePath, const QString& firstError,
                              bool stopped);

    std::unique_ptr<SceneFileHost> m_fileHost;
    // What the scene-changes flows keep between calls (scene_changes_state.h), made on first use.
    std::unique_ptr<SceneChanges, void (*)(SceneChanges*)> m_sceneChanges{nullptr, nullptr};

    // ---- The open scene as its load left it
    QStringList m_sceneCameraNames;
    QString m_loadStatisticsText;
    int m_mainSceneIndex = -1;
    int m_loadDepth = 0;             // nested loads (a failed one falls back to the empty scene)
    bool m_loadingFallback = false;  // the empty scene in place of a failed one
    bool m_testRunLoad = false;      // a test run's load: no box for a failure
    SceneLoadStop m_loadStop;
    SceneLoadEndMessage m_loadEndMessage;
    QPointer<nebx::CameraConfig> m_currentSavedCamera;
    // The scene-changes file that existed beside the scene but could not be applied.
    QString m_unreadableChanges;
    // Why the last save of the scene-changes file failed, in the system's words (empty when
    // it did not, or when the host saved without this controller).
    QString m_saveFailure;
    // The last scene-changes file that could not be read, and why.
    QString m_unreadPath, m_changesReadError;
    ImportState m_import;
    std::set<QString> m_astrelPackages;
};

}  // namespace kestrix
