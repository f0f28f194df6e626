// The render setup's application port over the real application object.
#pragma once

#include "src/ui/dialogs/render_setup/render_setup_ports.h"

namespace kestrix {

// A forward declaration is enough, because the header only names a reference to it.
class TamiroApp;

class TamiroAppRenderSetup : public RenderSetupApp {
public:
    // Binds the reference and calls nothing on the application yet.
    explicit TamiroAppRenderSetup(TamiroApp& app) : m_app(app) {}

    void enqueueTask(const TaskPointer& task) override;
    QStringList cameraConfigNames() override;
    nebx::CameraConfig* findCameraConfig(const QString& name) override;
    nebx::CameraConfig* createCameraConfig() override;
    QStringList sceneStateNames() override;
    QSize requestedResolution() override;
    QSize renderResolution() override;
    QSize timelineResolution() override;

private:
    // Not owned: the application must outlive this object.
    TamiroApp& m_app;
};

}  // namespace kestrix
