/*
 * Moves the active camera in three steps per input: selectMode matches it to a mode and begins or
 * ends drags, writeNavigationState gives the core mode and pivot, and applyMotion edits the camera
 * by the cursor's travel since m_lastCursor. Pan moves m_lastCursor along with the cursor; other
 * button drags put the cursor back there on a local desktop. beginDrag saves the camera only when
 * no mode was active, so changing modes stays one navigation, which selectMode reports to the
 * host. Frame rows 0 to 2 are the camera's axes, row 3 its position; the view looks along minus
 * row 2.
 */
#include "src/animation/viewport_navigation_controller.h"

// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_lens.h"
#include "src/scene/scene.h"
// clang-format on
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/math/vector_math.h"

#include "src/animation/navigation_host.h"
#include "src/animation/qt_cursor_control.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace nebx {

namespace {

constexpr float kPi = 3.14159265f;
constexpr int32_t kOrthographicType = 5;
constexpr float kFineWheel = 1.15f;

float distance3(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return kxmath::length(kxmath::float3(d));
}

CameraTransform transformOf(const CameraState& camera) {
    CameraTransform t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.basis[i][j] = camera.frame[i][j];
    for (int j = 0; j < 3; ++j) t.translation[j] = camera.frame[3][j];
    return t;
}

}  // namespace

ViewportNavigationController::ViewportNavigationController(NavigationHost* app, TamiroCore* core,
                                                           QWidget* viewport, SceneProps* sceneProps,
                                                           AppProps* appProps,
                                                           std::unique_ptr<CursorControl> cursor)
    : m_core(core),
      m_viewport(viewport),
      m_sceneProps(sceneProps),
      m_appProps(appProps),
      m_app(app),
      m_cursor(cursor ? std::move(cursor) : std::make_unique<QtCursorControl>(viewport)) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m_savedCamera.basis[i][j] = i == j ? 1.0f : 0.0f;
        m_savedCamera.translation[i] = 0.0f;
        // FLT_MAX in all three parts means no pivot yet; updatePivot tests for it when a pick
        // finds nothing.
        m_pivot[i] = FLT_MAX;
    }
    if (m_appProps) {
        m_userPreset = m_preset = m_appProps->navigationPreset();
        m_pivotType = m_appProps->navigationPivotType();
    }
    // Read once, so a session that turns remote later keeps the local cursor handling until a new
    // controller is made.
    m_remoteDesktop = remoteDesktopSession();
}

// Defined here because the header only declares CursorControl, and unique_ptr needs the full type
// to delete it.
ViewportNavigationController::~ViewportNavigationController() = default;

// With 0 in force and 0 chosen, setting 1 changes both. With 3 forced over 0, setting 1 changes
// only the user's choice, and endDrag puts 1 in force.
void ViewportNavigationController::setUserPreset(int32_t preset) {
    // A forced free look stays until its drag ends.
    if (m_preset == m_userPreset) m_preset = preset;
    m_userPreset = preset;
}

CameraState* ViewportNavigationController::camera() const {
    return m_core && m_core->scene() ? m_core->scene()->activeCameraState() : nullptr;
}

// For edits made directly in the camera's frame. The field of view, the orthographic width and the
// wheel go through the host, the properties or the core instead and skip this.
void ViewportNavigationController::cameraChanged() {
    if (CameraState* c = camera()) c->changed = 1;
    if (m_core) m_core->resetAccumulation(false, false);
}

// ---- Input

void ViewportNavigationController::handleInput(int32_t code, const QWheelEvent* wheel) {
    if (!m_core || !m_viewport || !m_app) return;
    // The order matters: selectMode may set a new mode and pivot, and the core gets both before
    // the camera moves.
    selectMode(code, wheel);
    writeNavigationState();
    applyMotion();
}

void ViewportNavigationController::writeNavigationState() {
    if (!m_core) return;
    CameraParams* params = m_core->getCameraParams();
    params->gizmo.value = m_mode;
    for (int i = 0; i < 3; ++i) params->gizmo.values[8 + i] = m_pivot[i];
    // Only the navigation state goes back: the block's lens lengths are the camera panel's
    // millimetre inputs, which would overwrite the camera's lens when the panel never set them.
    params->cameraEnabled = 0;
    m_core->setCameraParams();
}

void ViewportNavigationController::resetForScene(float focusDistance) {
    m_focusDistance = focusDistance;
    for (float& p : m_pivot) p = FLT_MAX;
    // Before the write, so that the core gets mode none. endDrag reports nothing to the host, so a
    // drag cut off by a load leaves no move.
    endDrag();
    writeNavigationState();
}

void ViewportNavigationController::mouseMoved(const QMouseEvent& event) {
    // Qt gives the common buttons low bits and the modifiers high ones, so the two do not mix: Alt
    // with the middle button is 0x8000004.
    handleInput(int32_t(event.modifiers()) | int32_t(event.buttons()), nullptr);
}

void ViewportNavigationController::wheelTurned(const QWheelEvent& event) {
    handleInput(int32_t(event.modifiers()), &event);
}

void ViewportNavigationController::buttonPressed(const QPoint& globalPosition) {
    m_pressedAt = globalPosition;
}

void ViewportNavigationController::buttonsReleased() { m_pressedAt.reset(); }

void ViewportNavigationController::selectMode(int32_t code, const QWheelEvent* wheel) {
    if (m_preset == -1) return;
    int32_t mode = kNavigationNone;
    if (wheel) {
        const int32_t modifiers = code & (kNavShift | kNavCtrl | kNavAlt);
        float factor = 1.5f;
        // The modifiers must match exactly: Ctrl with Shift falls back to 1.5. Alt takes its
        // direction from x.
        if (modifiers == kNavCtrl)
            factor = 3.0f;
        else if (modifiers == kNavAlt)
            factor = wheel->angleDelta().x() < 0 ? 1.0f / kFineWheel : kFineWheel;
        // Only the sign counts, so a turn of -240 with Ctrl gives 1/3, the same as -120.
        if (wheel->angleDelta().y() / 120.0 < 0) factor = 1.0f / factor;
        m_wheelFactor = factor;
        mode = kNavigationWheel;
    } else {
        for (int i = 0; i < kNavigationModeCount; ++i)
            if (navigationBinding(m_preset, i) == code) {
                mode = i;
                break;
            }
    }
    if (mode == kNavigationNone) {
        // Free look falls back to looking around instead of ending, so a field-of-view drag made
        // from it does not reach the report below.
        if (m_preset == 3) {
            if (m_mode != kNavigationLook) {
                beginDrag(kNavigationLook);
                hideCursor();
            }
        } else if (m_mode != kNavigationNone) {
            endDrag();
            // endDrag leaves the saved camera and roll as they were, so they still hold the start
            // here.
            if (m_app) m_app->recordMouseCameraMove(m_savedCamera, m_savedRoll);
        }
    } else if (mode != m_mode) {
        // Runs only when the mode changes: further wheel steps or moves in one mode keep the pivot
        // found here.
        beginDrag(mode);
        if (mode == kNavigationPan) {
            wrapCursor();
            showCursor();
            if (!(m_cursorFlags & kClosedHandSet)) {
                m_cursor->setShape(Qt::ClosedHandCursor);
                m_cursorFlags |= kClosedHandSet;
            }
        } else if (mode == kNavigationRoll) {
            wrapCursor();
            showCursor();
            if (!(m_cursorFlags & kRollCursorSet)) {
                m_cursor->setShape(m_preset == 1 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
                m_cursorFlags |= kRollCursorSet;
            }
        } else if (mode != kNavigationWheel) {
            // First the saved shape, then the blank one; the other way round the cursor would
            // show.
            restoreShape();
            hideCursor();
        }
    }
    // Before applyMotion, so a roll in this same input already uses the present snap angle.
    if (CameraState* c = camera()) c->rollThreshold = m_rollSnapAngle;
}

void ViewportNavigationController::beginDrag(int32_t mode) {
    if (!m_viewport || !m_app || !m_core) return;
    CameraState* c = camera();
    // Going from orbit to pan keeps the shape and camera saved at the orbit's start, which is
    // where undo returns to.
    if (m_mode == kNavigationNone) {
        m_savedShape = m_cursor->shape();
        if (c) {
            m_savedCamera = transformOf(*c);
            m_savedRoll = c->rollAngle;
        }
    }
    m_mode = mode;
    m_screen = m_cursor->screen();
    // A button drag starts where its button went down; the wheel works where the cursor is.
    if (m_pressedAt && mode != kNavigationWheel) {
        m_lastCursor = *m_pressedAt;
        m_pressedAt.reset();
    } else {
        m_lastCursor = m_cursor->position(m_screen);
    }
    // After the cursor position is set, because pivot type 0 picks the scene there.
    updatePivot();
    if (mode == kNavigationZoom && c)
        for (int i = 0; i < 3; ++i) {
            // The zoom runs along the line between these two points, so its direction does not
            // flip when the camera passes the pivot.
            m_zoomStartPosition[i] = c->frame[3][i];
            m_zoomStartPivot[i] = m_pivot[i];
        }
}

void ViewportNavigationController::endDrag() {
    m_preset = m_userPreset;
    // A zoom past the focus point leaves the distance negative, which would put the next pivot
    // behind the camera, so the scene's own value replaces it.
    if (m_mode == kNavigationZoom && m_focusDistance < 0 && m_sceneProps)
        m_focusDistance = float(m_sceneProps->camFocusDistance());
    m_mode = kNavigationNone;
    if (m_cursorFlags) m_cursor->setShape(m_savedShape);
    m_cursorFlags = 0;
}

// ---- The pivot

void ViewportNavigationController::pivotAtFocusDistance() {
    CameraState* c = camera();
    if (!c) return;
    for (int i = 0; i < 3; ++i) m_pivot[i] = c->frame[3][i] - c->frame[2][i] * m_focusDistance;
}

// Runs as a drag begins. Type 0 picks under the cursor, 1 uses the focus distance, 2 the
// selection's centre, and other types the world origin.
void ViewportNavigationController::updatePivot() {
    CameraState* c = camera();
    switch (m_pivotType) {
        case 0: {
            if (!c || !m_viewport || !m_core) return;
            const QPoint local = m_viewport->mapFromGlobal(m_lastCursor);
            const int w = std::max(1, m_viewport->width()), h = std::max(1, m_viewport->height());
            const int x = int(float(local.x()) * float(m_core->renderWidth()) / float(w));
            const int y = int(float(local.y()) * float(m_core->renderHeight()) / float(h));
            PickResult hit{};
            m_core->pick(x, y, hit, false);
            if (!hit.nothingHit) {
                for (int i = 0; i < 3; ++i) m_pivot[i] = hit.position[i];
                return;
            }
            // On a miss the pick's direction gives the cursor's ray; one without length is
            // replaced by the view axis.
            float ray[3] = {hit.direction[0], hit.direction[1], hit.direction[2]};
            float rayLength = kxmath::length(kxmath::float3(ray));
            if (!(rayLength > 0)) {
                for (int i = 0; i < 3; ++i) ray[i] = -c->frame[2][i];
                rayLength = kxmath::length(kxmath::float3(ray));
            }
            // The distance to an unset pivot would overflow, so the first miss takes the scene's
            // focus distance, or 10 without scene properties.
            const bool noPivotYet = m_pivot[0] == FLT_MAX && m_pivot[1] == FLT_MAX && m_pivot[2] == FLT_MAX;
            // A later miss keeps the old pivot's distance from the eye but moves it onto the new
            // ray.
            const float along = noPivotYet ? (m_sceneProps ? float(m_sceneProps->camFocusDistance()) : 10.0f)
                                           : distance3(m_pivot, c->frame[3]);
            for (int i = 0; i < 3; ++i) m_pivot[i] = c->frame[3][i] + ray[i] / rayLength * along;
            return;
        }
        case 1:
            pivotAtFocusDistance();
            return;
        case 2: {
            const int tool = m_appProps ? m_appProps->currentTool() : 0;
            Scene* scene = m_core ? m_core->scene() : nullptr;
            // Tools 0 and 8, an empty selection and a centre that cannot be projected all end at
            // the focus distance.
            if (scene && c && tool != 0 && tool != 8 && !scene->selection().empty()) {
                float box[6];
                scene->selection().getBounds(box);
                const float centre[3] = {0.5f * (box[0] + box[3]), 0.5f * (box[1] + box[4]),
                                         0.5f * (box[2] + box[5])};
                float pixel[2];
                uint8_t onScreen = 0;
                const bool ortho = (c->lensFlags & 0xF) == kOrthographicType;
                if (ortho ? c->projectOrthographic(centre, pixel, onScreen)
                          : c->projectPerspective(centre, pixel, onScreen)) {
                    std::copy(centre, centre + 3, m_pivot);
                    return;
                }
            }
            pivotAtFocusDistance();
            return;
        }
        default:
            m_pivot[0] = m_pivot[1] = m_pivot[2] = 0.0f;
    }
}

// ---- Motion

float ViewportNavigationController::dragDistance(const QPoint& c) const {
    const int dx = c.x() - m_lastCursor.x(), dy = c.y() - m_lastCursor.y();
    const float manhattan = float(std::abs(dx) + std::abs(dy));
    if (dx >= 0 && dy >= 0) return manhattan;
    if (dx <= 0 && dy <= 0) return -manhattan;
    return 0.0f;
}

void ViewportNavigationController::adjustFocusDistance(bool toward, const float from[3]) {
    // These types can take their pivot from the focus distance. 40 units towards it turn 400 into
    // 360, so the next drag finds the same point.
    if (m_pivotType != 1 && m_pivotType != 2) return;
    CameraState* c = camera();
    if (!c) return;
    const float moved = distance3(c->frame[3], from);
    m_focusDistance += toward ? -moved : moved;
}

void ViewportNavigationController::applyMotion() {
    CameraState* cam = camera();
    if (!cam || !m_viewport || !m_app || m_mode == kNavigationNone) return;
    const float s = m_sensitivity * m_fineFactor;
    const QPoint c = m_cursor->position(m_screen);
    const QPoint l = m_lastCursor;
    const float width = float(std::max(1, m_viewport->width()));
    const float height = float(std::max(1, m_viewport->height()));
    float* p = cam->frame[3];
    const float* c0 = cam->frame[0];
    const float* c1 = cam->frame[1];
    const float* c2 = cam->frame[2];

    switch (m_mode) {
        case kNavigationPan: {
            float depth = 0;
            // The pivot's depth along the view axis, not its straight distance, since the view's
            // width depends on depth.
            for (int i = 0; i < 3; ++i) depth += (m_pivot[i] - p[i]) * -c2[i];
            // The field of view spans the width; pixels are square, so a pixel up or down moves
            // as far as one across. An orthographic view spans its width at every depth.
            const float fov = cam->fov * kPi / 180.0f;
            const bool ortho = m_sceneProps && m_sceneProps->camType() == kOrthographicType;
            const float span = float(ortho ? m_sceneProps->camOrthoWidth() : viewWidthAtDistance(fov, depth));
            const float perPixel = span / width * s;
            const float u = perPixel * float(c.x() - l.x());
            const float v = perPixel * float(c.y() - l.y());
            for (int i = 0; i < 3; ++i) p[i] = p[i] - c0[i] * u + c1[i] * v;
            m_lastCursor = c;
            cameraChanged();
            return;
        }
        case kNavigationOrbit: {
            // After pinning, the cursor is back at the last position; a move reported there must
            // not count as travel.
            if (c == l) return;
            std::copy(m_pivot, m_pivot + 3, cam->orbitPoint);
            // The orbit measures from the eye: the frame's own position, also before the next render.
            std::copy(p, p + 3, cam->eye);
            const float yaw = 0.5f * s * float(c.x() - l.x());
            const float pitch = 0.5f * s * float(c.y() - l.y());
            if (yaw != 0 || pitch != 0) {
                cam->orbit(yaw, pitch);
                cameraChanged();
            }
            pinCursor();
            return;
        }
        case kNavigationZoom: {
            float a = m_preset == 1 ? dragDistance(c) : float(l.y() - c.y());
            a *= width / height;
            if (m_sceneProps && m_sceneProps->camType() == kOrthographicType) {
                const double w = m_sceneProps->camOrthoWidth() + a;
                // A width of 0 or less is dropped, not clamped, so the last valid one stays.
                if (w > 0) m_sceneProps->setCamOrthoWidth(w);
            } else {
                const float d = s * a;
                float dir[3];
                for (int i = 0; i < 3; ++i) dir[i] = m_zoomStartPivot[i] - m_zoomStartPosition[i];
                const float dirLength = kxmath::length(kxmath::float3(dir));
                // With the camera on the pivot the direction stays zero and the camera stays put,
                // instead of dividing by zero.
                if (dirLength > 0)
                    for (float& v : dir) v /= dirLength;
                const float before[3] = {p[0], p[1], p[2]};
                // d is a percentage of the distance to the pivot: 14.4 at 400 units moves 57.6.
                const float step = distance3(m_zoomStartPivot, p) / 100.0f * d;
                for (int i = 0; i < 3; ++i) p[i] += dir[i] * step;
                // Zooming in pushes the target ahead by d, so steps do not shrink to nothing as
                // the camera nears it.
                if (d > 0)
                    for (int i = 0; i < 3; ++i) m_zoomStartPivot[i] += dir[i] * d;
                adjustFocusDistance(a > 0, before);
                cameraChanged();
            }
            pinCursor();
            return;
        }
        case kNavigationFieldOfView: {
            if (m_sceneProps) {
                const double f =
                    std::clamp(m_sceneProps->camFov() + double(l.x() - c.x()) / 10.0, 0.01, 140.0);
                m_app->setPropertyWithUndo("camFov", f);
            }
            pinCursor();
            return;
        }
        case kNavigationLook: {
            if (c == l) return;
            const float fov = m_sceneProps ? float(m_sceneProps->camFov()) : cam->fov;
            // From a field of view of 50 up the 0.05 cap holds, about 0.081 per pixel at
            // sensitivity 1; at 20 degrees it is 0.02, so narrow views turn more slowly.
            const float k = s * 1.618f * std::min(0.05f, fov / 1000.0f);
            cam->rotate(float(c.x() - l.x()) * k, float(c.y() - l.y()) * k);
            cameraChanged();
            pinCursor();
            return;
        }
        case kNavigationWheel: {
            if (m_sceneProps && m_sceneProps->camType() == kOrthographicType) {
                const double w = m_sceneProps->camOrthoWidth() / std::sqrt(double(m_wheelFactor));
                if (w > 0.0001) m_sceneProps->setCamOrthoWidth(w);
                return;
            }
            const float before[3] = {p[0], p[1], p[2]};
            m_core->zoomCamera(m_wheelFactor, m_pivot);
            adjustFocusDistance(m_wheelFactor > 1.0f, before);
            return;
        }
        case kNavigationRoll: {
            if (c == l) return;
            const float b = m_preset == 1 ? dragDistance(c) : float(l.y() - c.y());
            cam->roll(s * (width / height) * 0.5f * b);
            cameraChanged();
            pinCursor();
            return;
        }
        default:
            return;
    }
}

// ---- The cursor

void ViewportNavigationController::hideCursor() {
    if (m_remoteDesktop || (m_cursorFlags & kCursorHidden)) return;
    m_cursor->setShape(Qt::BlankCursor);
    m_cursorFlags |= kCursorHidden;
}

void ViewportNavigationController::showCursor() {
    if (!(m_cursorFlags & kCursorHidden)) return;
    m_cursor->setShape(m_savedShape);
    m_cursorFlags &= ~uint32_t(kCursorHidden);
}

void ViewportNavigationController::restoreShape() {
    if (!(m_cursorFlags & (kClosedHandSet | kRollCursorSet))) return;
    m_cursor->setShape(m_savedShape);
    m_cursorFlags &= ~uint32_t(kClosedHandSet | kRollCursorSet);
}

void ViewportNavigationController::pinCursor() {
    // A remote cursor is not moved; the start of the next travel follows it instead.
    if (m_remoteDesktop)
        m_lastCursor = m_cursor->position(m_screen);
    else
        m_cursor->setPosition(m_screen, m_lastCursor);
}

void ViewportNavigationController::wrapCursor() {
    const QPoint at = m_cursor->position(m_screen);
    const QRect g = m_cursor->screenGeometry(m_screen);
    const int left = g.left(), top = g.top(), right = g.right(), bottom = g.bottom();
    // On a screen 1920 wide from 0, x 0 goes to 1919 and back; in a corner both axes wrap.
    QPoint wrapped = at;
    if (at.x() <= left)
        wrapped.rx() += right - left;
    else if (at.x() >= right)
        wrapped.rx() -= right - left;
    if (at.y() <= top)
        wrapped.ry() += bottom - top;
    else if (at.y() >= bottom)
        wrapped.ry() -= bottom - top;
    if (wrapped == at) return;
    // A remote desktop keeps the cursor where it is: the drag goes on from there, not from a
    // wrapped place a screen's width away.
    if (m_remoteDesktop) {
        m_lastCursor = at;
        return;
    }
    m_cursor->setPosition(m_screen, wrapped);
    // Otherwise the jump would count as a screen's width of pan.
    m_lastCursor = wrapped;
}

}  // namespace nebx
