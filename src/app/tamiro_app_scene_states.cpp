// The application's slots of the sun keys and of the batch bracket, over the timeline's sun
// animation and the application's scene states.
#include "src/animation/sun_keys.h"
#include "src/app/app_scene_states.h"

#include "src/animation/app_timeline.h"
#include "src/app/tamiro_app.h"

namespace kestrix {

namespace {

constexpr int kSunKeyMessageMs = 10000;

}  // namespace

nebx::SceneStateManager& TamiroApp::sceneStates() const { return m_sceneStates->manager(); }

void TamiroApp::selectSceneState(int index) {
    if (index < 0 || index >= int(sceneStates().states.size())) return;
    m_sceneStates->followScene();
    sceneStates().selectState(index);
}

void TamiroApp::onSunGeoAnimationToggled(nebx::MovableUID sunUid, bool enabled) {
    nebx::Scene* scene = m_core ? m_core->scene() : nullptr;
    nebx::toggleSunKey(*m_timeline, sunUid, enabled, [scene](int32_t uid, nebx::Property** date, nebx::Property** time) {
        return nebx::sceneSunLight(scene, uid, date, time);
    });
}

void TamiroApp::onSunGeoAnimationUpdated(nebx::MovableUID sunUid, bool startKeyframe) {
    nebx::Scene* scene = m_core ? m_core->scene() : nullptr;
    const bool set =
        nebx::updateSunKey(*m_timeline, sunUid, startKeyframe, [scene](int32_t uid, nebx::Property** date, nebx::Property** time) {
            return nebx::sceneSunLight(scene, uid, date, time);
        });
    if (set && m_mainWindow) m_mainWindow->showStatusMessage(tr("Sun keyframe set"), kSunKeyMessageMs);
}

void TamiroApp::onStartBatchOfflineRendering() {
    // A second start keeps the first capture: that is the scene the batch must return to.
    if (m_batchAction) return;
    m_batchAction = sceneEditing().captureCurrentState();
}

void TamiroApp::onEndBatchOfflineRendering() {
    if (!m_batchAction) return;
    std::unique_ptr<AppAction> batch = std::move(m_batchAction);
    batch->undo();
}

}  // namespace kestrix
