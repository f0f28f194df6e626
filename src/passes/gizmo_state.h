// What the viewport's gizmo logic wants drawn: the manipulation gizmo (tool, highlighted and
// dragged part, rotation angles, frame), the read-out's values, and the special gizmo.
#pragma once

#include <cstdint>

namespace nebx {

struct GizmoState {
    GizmoState();

    int32_t currentTool;  // 2 or 5 move, 3 rotate, 4 scale, anything else none
    int32_t highlightedPart;
    uint8_t shown;
    uint8_t partInDrag;
    uint8_t rotationColorByClockDirection;
    float rotationStartAngle, rotationAngle;  // radians
    float position[3];
    float rotation[9];  // the gizmo's axes, one after the other
    float orthographicWidth;
    float pointer[2];  // pixels
    float moveValues[3], rotateValues[3], scaleValues[3], translateValues[3];
    uint8_t axisDelta, allDelta;
    float unitScale;  // metres per scene unit
    int32_t specialKind;
    float specialPosition[3];
    float specialRotation[9];
};

}  // namespace nebx
