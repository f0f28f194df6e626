// Turns the viewport's mouse drags and wheel steps into camera motion (pan, orbit, zoom, field
// of view, look, wheel zoom, roll) under one of four navigation presets, finds the point to
// orbit and zoom about, handles the cursor and records each finished navigation once.
#pragma once

#include <QPoint>
#include <cstdint>
#include <memory>
#include <optional>

#include "src/animation/navigation_presets.h"
#include "src/scene/camera_state.h"

class AppProps;
class QMouseEvent;
class QScreen;
class QWheelEvent;
class QWidget;
class SceneProps;

namespace nebx {

class CursorControl;
class NavigationHost;
class TamiroCore;

class ViewportNavigationController {
public:
    // The cursor is the viewport's real one unless a control is given.
    ViewportNavigationController(NavigationHost* app, TamiroCore* core, QWidget* viewport,
                                 SceneProps* sceneProps, AppProps* appProps,
                                 std::unique_ptr<CursorControl> cursor = nullptr);
    ~ViewportNavigationController();
    ViewportNavigationController(const ViewportNavigationController&) = delete;
    ViewportNavigationController& operator=(const ViewportNavigationController&) = delete;

    // code: the modifiers or-ed with the buttons held (for the wheel the modifiers alone);
    // wheel null for a mouse move.
    void handleInput(int32_t code, const QWheelEvent* wheel);
    void endDrag();
    // A scene was loaded: the focus distance is the new scene's, the orbit point is unset and no
    // drag goes on; the core's camera block learns that state.
    void resetForScene(float focusDistance);
    // The same for a viewport event: the held modifiers and buttons, the wheel's modifiers.
    void mouseMoved(const QMouseEvent& event);
    void wheelTurned(const QWheelEvent& event);
    // A button went down in the viewport at that screen position: the next drag measures from
    // there, so motion made before its first move is handled (a frame can take seconds on the
    // software GPU) still moves the camera. Forgotten when the buttons come up.
    void buttonPressed(const QPoint& globalPosition);
    void buttonsReleased();

    int32_t dragMode() const { return m_mode; }
    bool dragging() const { return m_mode != kNavigationNone; }
    // The camera and roll the present drag started from (what its undo step goes back to).
    const CameraTransform& savedCamera() const { return m_savedCamera; }
    float savedRoll() const { return m_savedRoll; }
    int32_t preset() const { return m_preset; }
    int32_t userPreset() const { return m_userPreset; }
    // The user's preset; it is in force again at the end of the next drag, and now unless
    // another preset is forced.
    void setUserPreset(int32_t preset);
    // First-person and walk navigation force free look (3) until the end of a drag.
    void setPreset(int32_t preset) { m_preset = preset; }
    int32_t pivotType() const { return m_pivotType; }
    void setPivotType(int32_t type) { m_pivotType = type; }
    void setFineFactor(float factor) { m_fineFactor = factor; }
    float fineFactor() const { return m_fineFactor; }
    void setSensitivity(float sensitivity) { m_sensitivity = sensitivity; }
    float sensitivity() const { return m_sensitivity; }
    void setRollSnapAngle(float degrees) { m_rollSnapAngle = degrees; }
    float rollSnapAngle() const { return m_rollSnapAngle; }
    bool remoteDesktop() const { return m_remoteDesktop; }

    const float* pivot() const { return m_pivot; }
    float focusDistance() const { return m_focusDistance; }
    float wheelFactor() const { return m_wheelFactor; }
    uint32_t cursorFlags() const { return m_cursorFlags; }
    QPoint lastCursorPosition() const { return m_lastCursor; }
    CursorControl& cursor() { return *m_cursor; }

    enum CursorFlags : uint32_t { kCursorHidden = 1, kClosedHandSet = 2, kRollCursorSet = 4 };

private:
    void selectMode(int32_t code, const QWheelEvent* wheel);
    // The drag mode and the orbit point into the core's camera block.
    void writeNavigationState();
    void beginDrag(int32_t mode);
    void updatePivot();
    void pivotAtFocusDistance();
    void applyMotion();
    // The Manhattan length from the last position to c: positive right-down, negative
    // left-up, 0 for a mixed move.
    float dragDistance(const QPoint& c) const;
    void adjustFocusDistance(bool toward, const float from[3]);
    void hideCursor();
    void showCursor();
    void restoreShape();
    void wrapCursor();
    void pinCursor();
    CameraState* camera() const;
    void cameraChanged();

    CameraTransform m_savedCamera{};
    float m_pivot[3];
    float m_zoomStartPosition[3] = {0, 0, 0};
    float m_zoomStartPivot[3] = {0, 0, 0};
    QPoint m_lastCursor{0, 0};
    std::optional<QPoint> m_pressedAt;
    int32_t m_preset = 0;
    int32_t m_userPreset = 0;
    int32_t m_pivotType = 0;
    int32_t m_mode = kNavigationNone;
    TamiroCore* m_core;
    QWidget* m_viewport;
    SceneProps* m_sceneProps;
    AppProps* m_appProps;
    QScreen* m_screen = nullptr;
    NavigationHost* m_app;
    int m_savedShape = 0;
    float m_fineFactor = 1.0f;
    float m_sensitivity = 1.0f;
    uint32_t m_cursorFlags = 0;
    bool m_remoteDesktop = false;
    float m_focusDistance = 400.0f;
    float m_wheelFactor = 1.0f;
    float m_rollSnapAngle = 0.0f;
    float m_savedRoll = 0.0f;
    std::unique_ptr<CursorControl> m_cursor;
};

}  // namespace nebx
