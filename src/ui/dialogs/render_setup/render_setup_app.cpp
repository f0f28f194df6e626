/*
 * Passes the render setup's requests on to the application's editing, scene state and render
 * settings objects. It stores no answers, so each call reports what the application holds at that
 * moment.
 */
#include "src/ui/dialogs/render_setup/render_setup_app.h"

#include "src/app/tamiro_app.h"
#include "src/scene_states/scene_state_manager.h"

namespace kestrix {

void TamiroAppRenderSetup::enqueueTask(const TaskPointer& task) { m_app.enqueueTask(task); }

QStringList TamiroAppRenderSetup::cameraConfigNames() { return m_app.editing().cameraConfigNames(); }

nebx::CameraConfig* TamiroAppRenderSetup::findCameraConfig(const QString& name) {
    // The pointer is handed on unchecked, so callers deal with whatever the lookup returns for an
    // unknown name.
    return m_app.editing().findCameraConfig(name);
}

nebx::CameraConfig* TamiroAppRenderSetup::createCameraConfig() {
    return m_app.editing().createCameraConfig(QString(), -1, false);
}

QStringList TamiroAppRenderSetup::sceneStateNames() {
    return m_app.sceneStatesController().manager().stateNames();
}

QSize TamiroAppRenderSetup::requestedResolution() { return m_app.renderSettings().requestedResolution(); }

QSize TamiroAppRenderSetup::renderResolution() { return m_app.renderSettings().renderResolution(); }

QSize TamiroAppRenderSetup::timelineResolution() { return m_app.renderSettings().timelineResolution(); }

}  // namespace kestrix
