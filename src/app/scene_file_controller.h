// SceneFileController: the scene files of the application. It opens, reloads and saves scenes
// and their scene-changes files, asks about unsaved changes, runs the one load flow every road
// to a scene goes through (with the fall-back to the empty scene) and saves the quick images
// beside the scene. It reaches the application only through its host, and the flows and
// neighbours the scene file host stands for through that.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "src/app/scene_file_host.h"

namespace nebx {
class CameraConfig;
}

namespace kestrix {

class SceneFileAppHost;

class SceneFileController {
public:
    explicit SceneFileController(SceneFileAppHost& host) : m_host(host) {}
    SceneFileController(const SceneFileController&) = delete;
    SceneFileController& operator=(const SceneFileController&) = delete;

    // Replaces the scene-changes flows, the neighbours and the clock these commands use.
    void setSceneFileHost(std::unique_ptr<SceneFileHost> host) { m_fileHost = std::move(host); }
    SceneFileHost& sceneFileHost();

    // ---- Opening (scene_file_controller.cpp)
    // True when nothing unsaved is lost or the user agrees (always in console mode).
    bool confirmDiscardUnsavedChanges();
    // The empty scene, its camera looking along +y from 500 back.
    void onFileNew();
    // Opening a scene file or a scene-changes file; false when it failed.
    bool openSceneFile(const QString& path);
    bool onFileOpenConfig(const QString& fileName, bool loadMainScene);
    void onFileReloadScene();
    // The one road from a file to a loaded scene: scene path (empty: the empty scene, or a
    // live-link scene with mode 2 or 3), scene-changes path (empty: the sibling file, if any),
    // a regression test's scene, load mode, loop mode (0 the preference, 1 off, 2 on). The
    // outcome is left in the loaded scene's record; a failed load ends in the empty scene.
    void loadScene(const QString& scenePath, const QString& changesPath, bool isTestScene, int mode, int loopMode);
    // Root file, scene-changes file, load mode (2 and 3 from live link); false when it failed.
    bool loadScene(const QString& rootFile, const QString& configFile, int mode);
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
    bool onFileSaveImage(const QString& fileName);
    // The quick image beside the scene file, named by the clock.
    bool onFileSaveImageInDir();

private:
    // A save over a scene-changes file that could not be read keeps a copy of it first.
    bool keepUnreadableChanges(const QString& target);

    SceneFileAppHost& m_host;
    std::unique_ptr<SceneFileHost> m_fileHost;

    // ---- The open scene as its load left it
    QStringList m_sceneCameraNames;
    QString m_loadStatisticsText;
    int m_mainSceneIndex = -1;
    int m_loadDepth = 0;  // nested loads (a failed one falls back to the empty scene)
    bool m_loadingFallback = false;  // the empty scene in place of a failed one
    QPointer<nebx::CameraConfig> m_currentSavedCamera;
    // The scene-changes file that existed beside the scene but could not be applied.
    QString m_unreadableChanges;
};

}  // namespace kestrix
