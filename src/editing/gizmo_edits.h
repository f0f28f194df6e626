// Between the viewport's mouse and the gizmo and undo machinery: what the gizmo manager did
// with a mouse event becomes a placement, move, pivot move or selection entry on the scene
// history; and the light-placing tool keeps its preview light on the surface under the cursor.
#pragma once

#include <QtCore/qnamespace.h>
#include <cstdint>
#include <memory>

#include "src/editing/action.h"
#include "src/scene_types/transform.h"

namespace nebx {

class EditingHost;
class LightEx;
class ObjectChangeRecorder;
class TamiroCore;

// The preferences (AppProps) the gizmo edits and the light placement read.
struct GizmoEditSettings {
    int32_t navigationPreset = 0;  // 0 3ds Max, 1 Maya, 2 SketchUp
    int32_t currentTool = 0;       // 2 move, 5 move pivot
    bool useLocalSpace = false;
    bool toolGroupSelect = false;
    int32_t placeLightsOrientMode = 0;  // 0 up, 1 down, 2 normal, 3 against the normal, 4 mirrored ray
    double placeLightsRotation = 0;     // degrees
    bool placeLightsSnapOn = false;
    double placeLightsSnapDistance = 0;
    double placeLightsDistance = 0;
};

// The selection mode of a click or rectangle: 0 none, 1 replace, 2 toggle, 3 add, 4 remove.
int32_t gizmoSelectionMode(Qt::KeyboardModifiers modifiers, int32_t navigationPreset);

// Where the placing tool puts a light for a surface hit: p the point, n its normal, v the
// viewing ray's direction, up the scene's up axis. snapOrigin is the last committed point
// (moved to p when commit); sphereRadius lifts a sphere light onto the surface (0 others).
Transform lightPlacementTransform(const float p[3], const float n[3], const float v[3], const float up[3],
                                  const GizmoEditSettings& settings, double sphereRadius, float snapOrigin[3],
                                  bool commit);

class GizmoEdits {
public:
    GizmoEdits(TamiroCore* core, EditingHost& host, ObjectChangeRecorder* objects);
    ~GizmoEdits();

    // A viewport mouse event that is not a camera drag, at a pixel of the render resolution.
    void onGizmoMouse(int32_t x, int32_t y, Qt::KeyboardModifiers modifiers, const GizmoEditSettings& settings);
    // The light-placing tool (tool 7): keeps light on the surface under the pixel. False when
    // nothing was hit (the light stays where it is) or there is no light.
    bool placeLightAtCursor(int32_t x, int32_t y, Qt::KeyboardModifiers modifiers, bool commit,
                            const GizmoEditSettings& settings, LightEx* light);
    // The scene closed.
    void reset();

    // The left button is held in the viewport; a file is dragged over it.
    bool buttonHeld = false;
    bool fileHover = false;
    // The drop placement during a file drag: the surface frame under the cursor.
    Transform placementTransform;
    float snapOrigin[3] = {0, 0, 0};
    struct Cursor {
        bool valid = false;
        int32_t x = 0, y = 0;
        Qt::KeyboardModifiers modifiers;
    } lastPlacementCursor;
    // The placement begun by a press on the place handle, until that drag ends.
    std::unique_ptr<Action> pending;

private:
    TamiroCore* m_core;
    EditingHost& m_host;
    ObjectChangeRecorder* m_objects;
};

}  // namespace nebx
