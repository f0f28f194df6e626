// What opening and saving scenes reach outside the application object: the scene-changes
// flows, the defaults file and the closing of a scene (the application shell's), the asset
// service's importer name, the desktop's file browser and the clock. The defaults are what
// this build has; tests put recording hosts in their place.
#pragma once

#include <QDateTime>
#include <QString>

class QUrl;

namespace kestrix {

class TamiroApp;

class SceneFileHost {
public:
    virtual ~SceneFileHost() = default;

    // ---- The scene-changes flows. Applies the file (with loadMainScene, the scene it names
    // first); false when it was not applied.
    virtual bool loadSceneChanges(TamiroApp& app, const QString& path, bool loadMainScene, bool full);
    // Writes the file (empty path: beside the current scene file); false when nothing was
    // written, the reason logged.
    virtual bool saveSceneChanges(TamiroApp& app, const QString& path, bool defaultsOnly, bool statisticsOnly,
                                  bool withCamera);
    // Applies the defaults file, when there is one.
    virtual void loadDefaultConfig(TamiroApp& app);
    // A main scene that is not a tsscene file gets the default environment.
    virtual void applyDefaultEnvironment(TamiroApp& app);
    // Closes the scene: both histories cleared, the saved cameras gone.
    virtual void endScene(TamiroApp& app);

    // ---- Neighbours
    // A file about to be opened as a scene: the one-time notice of the interchange formats.
    virtual void showFormatNotice(TamiroApp& app, const QString& path);
    // The asset service is told which scene imports into it.
    virtual void updateImporter(TamiroApp& app, const QString& name);
    // The window keeps the custom render-quality preset after a save.
    virtual void saveCustomRenderQualityPreset(TamiroApp& app) { (void)app; }
    // Shows a folder in the desktop's file browser; false when it could not.
    virtual bool openUrl(const QUrl& url);
    virtual QDateTime now() { return QDateTime::currentDateTime(); }
};

}  // namespace kestrix
