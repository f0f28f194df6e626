// What the window's File menu, its recent lists and its drop targets need of the application:
// scenes, scene-changes files and images opened, saved and imported, the snapshot's abort and
// the defaults file. Part of AppWindowHost (app_window_host.h).
#pragma once

#include <QString>
#include <Qt>
#include <string>

namespace kestrix {

class AppFileCommands {
public:
    virtual ~AppFileCommands() = default;

    virtual void onFileNew() = 0;
    // openSceneFile without its result.
    virtual void onFileOpen(QString fileName) = 0;
    virtual bool onFileOpenConfig(const QString& fileName, bool loadMainScene) = 0;
    virtual bool onFileSaveConfig() = 0;
    virtual bool onFileSaveConfigAs(const QString& fileName) = 0;
    // The import command and every file dropped on the viewport (dragDropImport true).
    virtual void onFileImport(const std::string& filepath, Qt::KeyboardModifiers mods,
                              bool dragDropImport) = 0;
    virtual void onFileReloadScene() = 0;
    virtual void onFileOpenLocation() = 0;
    // The present image under fileName; false when it was not written, with failure, when given,
    // set to why in a few words for the user (empty when only the log says).
    virtual bool onFileSaveImage(const QString& fileName, QString* failure) = 0;
    // The same into the scene's folder under a generated name, which file receives when given.
    virtual bool onFileSaveImageInDir(QString* file, QString* failure) = 0;
    virtual void onFileAbortSnapshot() = 0;
    virtual void onFileAbortSnapshotAndSave() = 0;
    // Before the window closes: false when a final render runs and the user keeps it running;
    // otherwise it has been stopped as its Abort stops it.
    virtual bool stopFinalRenderToQuit() = 0;
    virtual void onFileCancelSnapshotOrSequenceDialog() = 0;
    virtual bool saveDefaultConfig() = 0;
    // The drag test of the viewport (allowImages true) and of the home screen.
    virtual bool acceptDroppedFile(const std::string& path, bool allowImages) = 0;
};

}  // namespace kestrix
