// The 3D mouse's navigation on the editing core's active camera, and the commands its buttons
// run as the keyboard would.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/core_camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/selection.h"
// clang-format on
#include "src/app/mouse3d_link.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstring>
#include <string>

#include "platform/navlib/navlib.h"
#include "platform/os/native_keys.h"
#include "src/animation/mouse3d_navigation.h"
#include "src/app/mouse3d_link_host.h"
#include "src/preferences/scene_props.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "tamiro.pb.h"

namespace kestrix {

class Mouse3DLink::NavigationHost final : public nebx::Mouse3DHost {
public:
    explicit NavigationHost(Mouse3DLink& link) : m_link(link) {}

    bool sceneZUp() override {
        const nebx::CameraState* camera = activeCamera();
        return camera && camera->upAxisZ == 1;
    }
    bool cameraFrame(float frame[12]) override {
        const nebx::CameraState* camera = activeCamera();
        if (!camera) return false;
        std::memcpy(frame, camera->frame, sizeof(float) * 12);
        return true;
    }
    void setCameraFrame(const float frame[12]) override {
        nebx::CameraState* camera = activeCamera();
        if (!camera) return;
        std::memcpy(camera->frame, frame, sizeof(float) * 12);
        camera->changed = 1;
        core()->resetAccumulation(false, false);
        if (FeaturesUsed* f = host().telemetry().markFeatures()) f->set_space_mouse_navigation(true);
    }
    void renderSize(int& width, int& height) override {
        width = host().renderResolution().width();
        height = host().renderResolution().height();
    }
    void clipDistances(float& nearClip, float& farClip) override {
        nearClip = host().sceneProps() ? float(host().sceneProps()->camClipNear()) : 0.0f;
        farClip = host().sceneProps() ? float(host().sceneProps()->camClipFar()) : 0.0f;
    }
    float fieldOfView() override { return host().sceneProps() ? float(host().sceneProps()->camFov()) : 0.0f; }
    void setFieldOfView(float degrees) override {
        if (host().sceneProps()) host().sceneProps()->setCamFov(degrees);
    }
    bool sceneBounds(float bounds[6]) override {
        const nebx::Scene* s = scene();
        if (!s) return false;
        std::memcpy(bounds, s->bounds(), sizeof(float) * 6);
        return bounds[0] <= bounds[3];
    }
    bool selectionBounds(float bounds[6]) override {
        const nebx::Scene* s = scene();
        if (!s || s->selection().empty()) return false;
        s->selection().getBounds(bounds);
        return bounds[0] <= bounds[3];
    }
    bool pivotShown() override { return m_pivotShown; }
    void showPivot(bool shown, const float pivot[3]) override {
        (void)pivot;
        m_pivotShown = shown;
        if (nebx::TamiroCore* c = core(); c && c->getCameraParams()) c->setCameraParams();
    }
    bool pickCentre(float point[3]) override {
        nebx::TamiroCore* c = core();
        if (!c || !scene()) return false;
        nebx::PickResult hit{};
        c->pick(host().renderResolution().width() / 2, host().renderResolution().height() / 2, hit, false);
        if (hit.nothingHit) return false;
        std::memcpy(point, hit.position, sizeof(float) * 3);
        return true;
    }
    std::string commandLabel(int command) override {
        QString name = host().commandName(command);
        return name.isEmpty() ? std::to_string(command) : name.toStdString();
    }
    int commandShortcut(int command) override { return host().commandShortcut(command); }
    void sendKey(int key, bool press) override {
        if (FeaturesUsed* f = press ? host().telemetry().markFeatures() : nullptr)
            f->set_space_mouse_shortcut(true);
        if (m_link.keySink) {
            m_link.keySink(key, press);
            return;
        }
        // As the keyboard would: the binding's code, its modifiers inside it.
        QWidget* viewport = host().viewport();
        if (!viewport) return;
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }

private:
    Mouse3DLinkHost& host() const { return m_link.m_host; }
    nebx::TamiroCore* core() const { return host().core(); }
    nebx::Scene* scene() const { return core() ? core()->scene() : nullptr; }
    nebx::CameraState* activeCamera() const {
        nebx::Scene* s = scene();
        return s && s->activeCamera() >= 0 && s->activeCamera() < s->cameras().count()
                   ? s->activeCameraState()
                   : nullptr;
    }
    Mouse3DLink& m_link;
    bool m_pivotShown = false;
};

Mouse3DLink::Mouse3DLink(Mouse3DLinkHost& host) : m_host(host) {}

Mouse3DLink::~Mouse3DLink() { reset(); }

void Mouse3DLink::reset() {
    // The navigation uses its host to the end.
    m_navigation.reset();
    m_navigationHost.reset();
}

void Mouse3DLink::writeFrameTime() {
    if (!m_navigation) return;
    m_navigation->writeFrameTime(kxos::monotonicNanoseconds());
}

bool Mouse3DLink::enable(std::shared_ptr<navlib::Nav3DLibrary> library) {
    if (!m_navigation) {
        // Only the first attempt of a session is logged: the library's absence is no news after it.
        if (m_failureLogged && !library) return false;
        m_navigationHost = std::make_unique<NavigationHost>(*this);
        m_navigation = std::make_unique<nebx::Mouse3DNavigation>(*m_navigationHost, std::move(library));
    } else {
        // A scene was loaded: the session starts again on it.
        m_navigation->close();
    }
    if (m_navigation->enable()) return true;
    m_failureLogged = true;
    reset();
    return false;
}

}  // namespace kestrix
