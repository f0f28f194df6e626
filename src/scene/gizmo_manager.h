// The scene's gizmo manager: the CPU side of the viewport's manipulation gizmo and of the
// selection feedback. It keeps the gizmo settings the core hands over each frame, the viewing
// camera, the gizmo's frame in the world, the objects under the cursor or inside a selection
// rectangle (the hover set), and the drag state of a handle; each frame it uploads the small
// GizmoGlobals record that the gizmo and overlay passes read, and it keeps the selection
// highlight in the instance masks and light gizmos. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"

namespace nebx {

class Scene;
struct HitRecord;

// The gizmo settings as the core's camera parameters carry them (the application fills them
// from its AppProps); the same 76-byte layout as the core's gizmo block.
struct GizmoSettings {
    int32_t tool = 0;              // 0 none, 1 select, 2 move, 3 rotate, 4 scale, 5 move pivot, 6, 7
    int32_t navigationState = -1;  // the navigation controller's drag mode, -1 idle
    uint8_t useLocalSpace = 0;
    uint8_t selectionOutlining = 1, selectionInnerContours = 1, selectionHighlighting = 0,
            selectionShadowing = 1, selectionHighlightMoves = 0;
    uint8_t groupPivot = 0;
    uint8_t snapVertexEnabled = 0;
    uint8_t snapTranslationEnabled = 0, snapRotationEnabled = 0, snapScaleEnabled = 0;
    uint8_t reserved = 0;
    float snapTranslationValue = 0, snapRotationValue = 0, snapScaleValue = 0;
    float highlightColor[4] = {0, 0, 0, 0};  // RGB and the opacity / 100
    float selectionColor[4] = {0, 0, 0, 0};
    float navigationPoint[3] = {0, 0, 0};  // kept for the passes that draw it
};
static_assert(sizeof(GizmoSettings) == 76);
static_assert(offsetof(GizmoSettings, useLocalSpace) == 8 &&
              offsetof(GizmoSettings, snapVertexEnabled) == 15 &&
              offsetof(GizmoSettings, snapTranslationEnabled) == 16 &&
              offsetof(GizmoSettings, snapTranslationValue) == 20 &&
              offsetof(GizmoSettings, highlightColor) == 32 &&
              offsetof(GizmoSettings, selectionColor) == 48 &&
              offsetof(GizmoSettings, navigationPoint) == 64);

// The record the gizmo and overlay passes read from "Gizmo Globals GPU"; bytes 24 to 31 are
// never written.
struct GizmoGlobals {
    uint32_t highlightFlags;  // outlining, inner contours, highlighting, shadowing, hover-only tool
    int32_t hoveredInstance;  // TLAS instance or -1
    int32_t rect[4];          // x0, x1, y0, y1, or four -1 below 2 pixels
    uint8_t reserved[8];
    float highlightColor[4];
    float selectionColor[4];
    float constant[4];  // (1, 1, 1, 0.5)
};
static_assert(sizeof(GizmoGlobals) == 80);
static_assert(offsetof(GizmoGlobals, highlightFlags) == 0 && offsetof(GizmoGlobals, hoveredInstance) == 4 &&
              offsetof(GizmoGlobals, rect) == 8 && offsetof(GizmoGlobals, reserved) == 24 &&
              offsetof(GizmoGlobals, highlightColor) == 32 && offsetof(GizmoGlobals, selectionColor) == 48 &&
              offsetof(GizmoGlobals, constant) == 64);

// A pixel rectangle of the viewport, corners inclusive.
struct PixelRect {
    int32_t width = 0, height = 0;
    int32_t x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    // Orders each pair and clamps to the viewport; whether the unclamped rectangle overlaps it.
    bool set(int32_t a, int32_t b, int32_t c, int32_t d);
    int64_t area() const { return x0 < 0 || y0 < 0 ? 0 : int64_t(x1 - x0 + 1) * (y1 - y0 + 1); }
    bool contains(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The 3x4 transform a drag reports: three columns, then the offset.
struct GizmoTransform {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // m[column][row]
    double offset[3] = {0, 0, 0};
    bool isIdentity() const;
};

// The world axes of the viewing camera, as the manager copies them each frame.
struct GizmoCamera {
    double fov = 0;         // horizontal, radians
    double orthoWidth = 0;  // 0 for a perspective camera
    double right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, back[3] = {0, 0, 1}, position[3] = {0, 0, 0};
    int32_t upAxisZ = 1;
    bool operator==(const GizmoCamera&) const = default;
};

class GizmoManager {
public:
    explicit GizmoManager(Scene* scene = nullptr);

    // ---- Settings and the frame
    // Nothing when the block equals the stored copy and the second dirty byte is clear.
    void applySettings(const GizmoSettings& settings);
    // Once per frame before rendering: settings, camera, dirty flag, constants.
    void updateFrame(const GizmoSettings& settings);
    // Fills GizmoGlobals and writes it into every device's "Gizmo Globals CPU", copied to the
    // device's "Gizmo Globals GPU" by its command list.
    void updateGizmoGlobals();
    GizmoGlobals buildGlobals();
    // diag(s, s, s): s is the world size of one logical pixel (pixelRatio render pixels) at
    // the point, so that the gizmo keeps its size on the user's screen at any display scale.
    double screenScale(const double point[3]) const;
    void refreshScale();

    // ---- Hover, highlight and selection
    int32_t pivotObject();
    void setHighlight(int32_t object, int32_t state);
    void refreshSelectionHighlight(bool force);
    // Entering and leaving ids of the rectangle against the previous one; true when the whole
    // rectangle was read.
    bool readRectangleIds(TsUtils::Table<int32_t>& entering, TsUtils::Table<int32_t>& leaving);
    bool updateHover(bool force, int32_t mode);
    bool clickSelect(int32_t mode, TsUtils::Table<int32_t>& removed, TsUtils::Table<int32_t>& added);
    bool pickSurface(int32_t x, int32_t y, double orientation[3][3], double point[3]);
    // With surface picking on, takes the event: out is the surface frame under the cursor, or
    // over empty space the last one found; false with surface picking off.
    bool hoverSurface(int32_t x, int32_t y, GizmoTransform& out);

    // ---- Manipulation
    // True when objects or pivots were changed by this event.
    bool onMouse(int32_t x, int32_t y, bool button, int32_t mode, GizmoTransform& total, bool& worldAxes,
                 TsUtils::Table<int32_t>& removed, TsUtils::Table<int32_t>& added);
    void updateGizmoTransform();
    bool rayPlaneHit(int32_t x, int32_t y, const double normal[3], double out[3]) const;
    bool handleConstraint(double axis[3], double second[3], double normal[3]) const;

    // ---- State the scene and the core read and write
    Scene* scene;
    // The render size, the selection rectangles (0 current, 1 previous) and the id image.
    float renderScale = 1;
    int32_t renderWidth = 0, renderHeight = 0;
    // The display's device pixels per logical pixel (1 without a window).
    float pixelRatio = 1;
    PixelRect selectionRects[2];
    std::vector<int32_t> pickTable;
    // The hover set: its ids and the last added (-1 none).
    TsUtils::IntHashSet pickSet{10, 0.8f, 0.25f};
    int32_t pickIndices[3] = {-1, -1, -1};
    uint8_t changed = 0;
    // The manipulation gizmo: shown, being dragged, its transform to follow the selection
    // (set when animation moved the scene) and a redraw request.
    uint8_t manipulationShown = 0, manipulationActive = 0, transformStale = 0, redraw = 0;

    int32_t tool = 0, activeHandle = 0;
    uint8_t localSpace = 0;
    GizmoSettings settings;
    uint8_t dirty = 0, dirtySecond = 0;
    uint8_t surfacePicking = 0, alignToSurface = 0;
    // The handle id the overlay's id read-back found under the cursor (0 none).
    int32_t handleUnderCursor = 0;
    int32_t cursorX = -1, cursorY = -1;
    // The gizmo's frame: orientation (axes as rows), uniform scale, origin.
    double orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double scale = 1;
    double origin[3] = {0, 0, 0};
    double placementOrientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The surface frame a drag hover last found under the cursor: the drop's placement, drawn
    // as its preview; identity until the hover finds a surface.
    GizmoTransform surfaceFrame;
    GizmoCamera camera;
    float pixelScale = 1.0f;
    int32_t externalHover = -1;
    int32_t pivot = -1;
    GizmoGlobals lastGlobals{};
    // Pixels the rectangle reads asked for, counted for the benchmark.
    int64_t pixelsRead = 0;
    uint32_t snapFlags = 0;  // 1 translation, 2 rotation, 4 scale, 8 vertex
    double snapSteps[3] = {0, 0, 0};

    // The drag of a handle.
    struct Drag {
        int32_t startX = -1, startY = -1;
        double startOrigin[3] = {0, 0, 0};
        double startOrientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        double dragPoint[3] = {0, 0, 0};
        double grabOffset[3] = {0, 0, 0};
        double startHit[3] = {0, 0, 0};
        GizmoTransform accumulated;
        double axisScales[3] = {1, 1, 1};
        double snappedScale = 1;
        double snappedAngle = 0;  // radians, a whole number of 15-degree steps
        int32_t turns = 0;
        int32_t snapCounts[3] = {0, 0, 0};
        double startAngle = 0, angle = 0, lastAngle = 0, displayAngle = 0;
        // The arc the rotation read-out draws, from and to, in the drawn gizmo's frame, in
        // [0, 2 pi).
        double shownStartAngle = 0, shownAngle = 0;
        uint8_t arcFlipped = 0;
        uint8_t hideHighlights = 0;
        uint8_t button = 0;
        uint8_t worldAxes = 0;
        int32_t handle = 0;
    } drag;

private:
    bool dragMove(const double hit[3], const double axis[3], const double second[3], bool isAxis);
    bool dragRotate(int32_t x, int32_t y, GizmoTransform& t);
    bool dragScale(int32_t x, int32_t y, GizmoTransform& t);
    double screenTravel(int32_t x, int32_t y, const double direction[3]) const;
    double snapAngle(double angle);
    bool placeOnSurface(int32_t x, int32_t y);
    // The vertex nearest the point among the triangles the window's pixels hit on the instance.
    void snapToVertex(const TsUtils::Table<HitRecord>& hits, int32_t instanceId, double point[3]) const;
    void applyIncrement(const GizmoTransform& t);
    bool isSelected(int32_t id) const;
    double pixelSize() const;
    TsUtils::Table<int32_t> m_idImage{100};
};

}  // namespace nebx
