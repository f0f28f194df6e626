// What the scene-changes flows and the asset-library imports keep between calls, and what the
// file's sections need of the application. Private to tamiro_app_scene_changes.cpp and
// tamiro_app_astrel.cpp.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "src/app/app_message_box.h"
#include "src/app/astrel_client.h"
#include "src/app/tamiro_app.h"
#include "src/scene_changes/config_file.h"

namespace kestrix {

struct TamiroApp::SceneChangesState final : nebx::SceneChangesApp {
    explicit SceneChangesState(TamiroApp& owner) : app(owner) {}

    // ---- SceneChangesApp
    nebx::CameraConfig* findCameraConfig(const QString& name) override;
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override;
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* from) override;
    nebx::NullAnimation* createNullAnimation() override;
    bool isTrackEnabled(int32_t track) const override { return track >= 0 && track < 3 && tracks[track]; }
    void setTrackEnabled(int32_t track, bool enabled) override {
        if (track >= 0 && track < 3) tracks[track] = enabled;
    }
    void onTimelineResolutionChange(int32_t width, int32_t height, bool fromFile) override;
    void restoreCameraGroups(const std::vector<nebx::CameraGroupRecord>& groups) override;

    // ---- The flows' helpers
    // Console mode prints the text and answers consoleAnswer; otherwise the box answers.
    int ask(const QString& title, const QString& text, int buttons, int consoleAnswer, AppMessageKind kind);
    // A warning with OK; in console mode printed only when printInConsole.
    void warn(const QString& title, const QString& text, bool printInConsole);
    void status(const QString& text, int timeoutMs, bool processEvents);
    // A file of that name in the folder: the exact name, else the one name that matches it
    // letter case ignored; "" when none or several do.
    static QString localFile(const QString& folder, const QString& name);
    // The open scene closed and an empty one made in its place.
    void newScene();
    bool appendScene(const QString& file, const float transform[12], bool batch,
                     nebx::AppendedFileRecord* record = nullptr);
    // The editor and navigation values the file keeps, from and back to the settings; after
    // the replay also the editor's time and playback.
    nebx::AdditionalOptions additionalOptions() const;
    void applyAdditionalOptions(const nebx::AdditionalOptions& options, bool afterReplay);
    // Puts an imported package's files into the scene: models appended at the transform,
    // HDR images as the environment, materials kept in the library.
    // Appends or applies an imported package's files; a package appended here is recorded by
    // the append itself (recorded set), the rest by the caller.
    bool placeAstrelAsset(const AstrelImportUserParameters& request, const AstrelImportResult& result,
                          const float transform[12], bool recordImport, nebx::AppendedFileRecord* record,
                          bool& recorded);
    // The replay's asset-library check of importList's packages; true when there were any.
    bool checkAssets();

    TamiroApp& app;
    bool tracks[3] = {true, true, true};
    std::vector<nebx::CameraGroupRecord> cameraGroups;
    nebx::DeletedObjectTable deleted{100};
    // Object index -> the material the scene file gave it, for restoring assignments.
    std::map<int32_t, int32_t> loadedMaterials;
    std::set<QString> importedPackages;
    QString replayFolder;
    // The animation editor panel's settings as the file last gave them.
    nebx::AnimationEditorState editor;

    ConfigSaveFactory saveFactory;
    std::function<std::unique_ptr<nebx::ConfigLoad>(nebx::TamiroCore*)> loadFactory;
    QString executableFolder;
    std::shared_ptr<AstrelClient> astrel;
    std::function<void(const QString&)> openUrl;
    int64_t downloadStallMs = 60000;
};

}  // namespace kestrix
