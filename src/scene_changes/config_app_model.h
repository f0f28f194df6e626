// A small stand-in for the application behind SceneChangesApp, for the tests and the fuzzer of
// the scene-changes file: saved cameras owned by one object, timeline items made as the
// application makes them, the tracks' switches and the playback resolution calls written down.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/scene_changes/config_file.h"

namespace nebx::testing {

class AppModel : public SceneChangesApp {
public:
    CameraConfig* addCamera(const char* name, int keyframes = 2) {
        auto* camera = new CameraConfig(&owner);
        camera->setObjectName(QString::fromUtf8(name));
        for (int i = 0; i < keyframes; ++i) {
            CameraKeyframe k{};
            k.time = float(1000 * i);
            camera->keyframes.push_back(k);
        }
        cameras.push_back(camera);
        return camera;
    }
    CameraConfig* findCameraConfig(const QString& name) override {
        for (CameraConfig* c : cameras)
            if (c->objectName() == name) return c;
        return nullptr;
    }
    CameraAnimation* createCameraAnimation(CameraConfig* camera) override {
        return nebx::createCameraAnimation(&owner, camera, 10.0);
    }
    CameraTransitionAnimation* createCameraTransition(CameraAnimation* from) override {
        return nebx::createCameraTransition(&owner, from, nullptr, 1.0);
    }
    NullAnimation* createNullAnimation() override { return nebx::createNullAnimation(&owner, 1.0); }
    bool isTrackEnabled(int32_t track) const override { return track >= 0 && track < 3 && enabled[track]; }
    void setTrackEnabled(int32_t track, bool on) override {
        if (track >= 0 && track < 3) enabled[track] = on;
    }
    void onTimelineResolutionChange(int32_t width, int32_t height, bool) override {
        resolutionCalls.push_back(std::to_string(width) + "x" + std::to_string(height));
    }
    void restoreCameraGroups(const std::vector<CameraGroupRecord>& records) override {
        groups = records;
        ++groupRestores;
    }

    QObject owner;
    std::vector<CameraConfig*> cameras;
    bool enabled[3] = {true, true, true};
    std::vector<std::string> resolutionCalls;
    std::vector<CameraGroupRecord> groups;
    int groupRestores = 0;
};

}  // namespace nebx::testing
