// What the scene-changes flows keep between calls, and what the file's sections need of the
// application. Private to the scene files controller's files.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/scene_changes/config_file.h"

namespace kestrix {

struct SceneFileController::SceneChanges final : nebx::SceneChangesApp {
    explicit SceneChanges(SceneFileAppHost& owner) : host(owner) {}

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
    // A file of that name in the folder: the exact name, else the one name that matches it
    // letter case ignored; "" when none or several do.
    static QString localFile(const QString& folder, const QString& name);
    // The editor and navigation values the file keeps, from and back to the settings; after
    // the replay also the editor's time and playback.
    nebx::AdditionalOptions additionalOptions() const;
    void applyAdditionalOptions(const nebx::AdditionalOptions& options, bool afterReplay);

    SceneFileAppHost& host;
    bool tracks[3] = {true, true, true};
    std::vector<nebx::CameraGroupRecord> cameraGroups;
    nebx::DeletedObjectTable deleted{100};
    // Object index -> the material the scene file gave it, for restoring assignments.
    std::map<int32_t, int32_t> loadedMaterials;
    QString replayFolder;
    // The animation editor panel's settings as the file last gave them.
    nebx::AnimationEditorState editor;

    ConfigSaveFactory saveFactory;
    std::function<std::unique_ptr<nebx::ConfigLoad>(nebx::TamiroCore*)> loadFactory;
    QString executableFolder;
};

}  // namespace kestrix
