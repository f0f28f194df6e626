// Where the window's saves go (save_locations.cpp): the image, video and scene-changes file
// chosen in a save dialog that starts in the folder last chosen for that kind (else the
// scene's), the saves themselves with their status lines, and the dialogs' hooks.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class SceneProps;

namespace kestrix {

class AppWindowHost;
class TamiroQMainWindow;

class SaveLocations {
public:
    // The folders are the window settings' (window_settings.h).
    SaveLocations(TamiroQMainWindow& window, AppWindowHost* app, SceneProps* sceneProps);

    QString chooseImageSavePath();
    QString chooseVideoSavePath(int kinds);
    void saveImage();
    // Into the scene's folder under a generated name; without a scene file as saveImage.
    bool saveImageInSceneFolder();
    // The scene-changes file under a chosen name, starting in the folder of the last one
    // saved so; and beside the scene (without a scene folder: as saveConfigAs).
    bool saveConfigAs();
    bool saveConfig();

    // Where a dialog whose last folder is last starts: there while it is a folder, else in the
    // scene's folder (empty without a scene file).
    QString startFolder(const QString& last) const;

    // The file dialogs File > Open and the save slots open; tests replace them.
    using FileDialog = QString(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter);
    std::function<FileDialog> saveFileDialog, openFileDialog;

private:
    // A save dialog in startFolder(last); a chosen file's folder becomes last.
    QString chooseSavePath(QString& last, const QString& caption, const QString& filter);

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    SceneProps* m_sceneProps;
};

}  // namespace kestrix
