// The gizmo manager's drags: placing the gizmo on the selection and turning mouse drags on
// its handles into moves, rotations and scales of the selected objects or their pivots.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/scene/gizmo_manager.h"
#include "src/scene/gizmo_math.h"
#include "src/scene/raster_gizmos.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

using namespace gizmo_math;

constexpr double kStep = 15 * kPi / 180;  // the snapped rotation's step as drawn
// World length of a scale drag's unit and radius of the trackball, in logical pixels: a drag of 70
// of them away from the grab point adds 1 to the scale factor.
constexpr double kRadiusPixels = 70;
// Logical pixels of mouse travel for one step of a snapped scale.
constexpr double kSnapPixels = 50;

void sub(const double a[3], const double b[3], double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
int64_t roundHalfAway(double v) { return int64_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
// By column: out = a x b.
void mulMatrix(const double a[3][3], const double b[3][3], double out[3][3]) {
    // The product is built in a local array, so out may be the same matrix as a or b.
    double r[3][3];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r[c][row] = a[0][row] * b[c][0] + a[1][row] * b[c][1] + a[2][row] * b[c][2];
    std::memcpy(out, r, sizeof r);
}
// False for a zero or non-finite determinant, with out left as it was. The lambda reads the
// column-first storage as (row, column), so the formulas below follow the usual notation.
bool invert(const double m[3][3], double out[3][3]) {
    auto e = [&](int row, int col) { return m[col][row]; };
    const double det = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                       e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                       e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
    if (det == 0 || !std::isfinite(det)) return false;
    double r[3][3];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // The cofactor of (col, row), transposed into place.
            const int r0 = (col + 1) % 3, r1 = (col + 2) % 3, c0 = (row + 1) % 3, c1 = (row + 2) % 3;
            // The cyclic indices already carry the cofactor's sign, so no alternating plus and
            // minus is needed: for row 0, col 1 they give r0 = 2, r1 = 0, c0 = 1, c1 = 2, which is
            // -(e(0,1) e(2,2) - e(0,2) e(2,1)).
            r[col][row] = (e(r0, c0) * e(r1, c1) - e(r0, c1) * e(r1, c0)) / det;
        }
    std::memcpy(out, r, sizeof r);
    return true;
}
Transform toTransform(const GizmoTransform& t) {
    Transform r;
    for (int c = 0; c < 3; ++c) r.m.col[c] = {float(t.m[c][0]), float(t.m[c][1]), float(t.m[c][2])};
    r.offs = {float(t.offset[0]), float(t.offset[1]), float(t.offset[2])};
    return r;
}
// Handle ids run in three blocks. Moves: 1 to 3 along an axis, 4 to 6 in a plane, 7 placement on a
// surface. Rotations: 8 to 10 about a gizmo axis, 11 about the view direction, 12 the trackball.
// Scales: 13 to 15 one axis, 16 to 18 two axes, 19 all three.
bool moveHandle(int32_t h) { return h >= 1 && h <= 7; }
bool rotateHandle(int32_t h) { return h >= 8 && h <= 12; }
bool scaleHandle(int32_t h) { return h >= 13 && h <= 19; }

}  // namespace

// ---- Placing the gizmo

void GizmoManager::updateGizmoTransform() {
    transformStale = 0;
    const uint8_t wasShown = manipulationShown;
    // With nothing selected the gizmo is hidden and its frame keeps its last values; a redraw is
    // asked for only if it was visible before.
    if (!scene || scene->objectTree().selection.count() == 0) {
        manipulationShown = 0;
        if (wasShown) redraw = dirty = 1;
        return;
    }
    manipulationShown = tool >= 2 && tool <= 6 ? 1 : 0;
    const SceneObjectTree& tree = scene->objectTree();
    int32_t carrier = pivotObject();
    if (carrier >= 0) {
        // Climb while the parent, or one of its ancestors, moves with the selection.
        for (;;) {
            // The loop ends at the topmost selected ancestor. With A > B > C and both A and C
            // selected, a start at C goes to B, because A above it is selected, then to A, and
            // stops there. B is passed through although it is not selected itself. A find result
            // equal to the capacity means that the id is absent.
            const int32_t parent = tree.objects[carrier].parent;
            bool moves = false;
            for (int32_t a = parent; tree.inRange(a) && !moves; a = tree.objects[a].parent)
                moves = tree.selection.find(uint32_t(a)) != tree.selection.capacity();
            if (!moves) break;
            carrier = parent;
        }
        float w[12];
        tree.worldRecord(carrier, w);
        double axes[3][3];
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) axes[a][k] = w[a * 3 + k];
        const double* x = axes[0];
        const double* y = axes[1];
        double cz[3];
        // The handedness is read from the raw axes, before orthonormalise changes them in place; x
        // and y point into the same array. Axes (1,0,0), (0,1,0), (0,0,-2) give a dot product of
        // -2, which counts as mirrored.
        cross(x, y, cz);
        const bool mirrored = dot(cz, axes[2]) < 0;
        orthonormalise(axes);
        if (mirrored)
            for (double& v : axes[2]) v = -v;
        // The pivot is stored in the object's own space, so it goes through the raw world axes,
        // scale included, and not through the orthonormal ones. With an x axis of length 2, a
        // pivot of (3,0,0) and an offset of (10,0,0), the origin lands at x = 16.
        const float* p = tree.objects[carrier].pivot;
        for (int k = 0; k < 3; ++k)
            origin[k] = double(w[9 + k]) + w[k] * p[0] + w[3 + k] * p[1] + w[6 + k] * p[2];
        if (localSpace)
            std::memcpy(orientation, axes, sizeof orientation);
        else
            identity3(orientation);
    } else {
        identity3(orientation);
    }
    // The scale depends on the distance to the origin, so it has to follow the origin's update.
    scale = screenScale(origin);
    dirty = redraw = 1;
}

bool GizmoManager::rayPlaneHit(int32_t x, int32_t y, const double n[3], double out[3]) const {
    const double p = pixelSize();
    // Offsets from the middle of the image at unit depth. Rows count downwards, hence the swapped
    // order for v: in an image 600 high, row 100 lies 200 pixels above the middle.
    const double h = (x - std::max(renderWidth, 1) / 2) * p, v = (std::max(renderHeight, 1) / 2 - y) * p;
    double start[3], d[3];
    if (camera.orthoWidth > 0) {
        for (int k = 0; k < 3; ++k) {
            start[k] = camera.position[k] + camera.right[k] * h + camera.up[k] * v;
            d[k] = -camera.back[k];
        }
    } else {
        copy3(start, camera.position);
        for (int k = 0; k < 3; ++k) d[k] = camera.right[k] * h + camera.up[k] * v - camera.back[k];
        normalise(d);
    }
    // The plane passes through the gizmo's origin. A ray almost parallel to it is refused, and the
    // negated comparison also refuses NaN. On false, out is not written.
    const double nd = dot(n, d);
    if (!(std::fabs(nd) > 1e-6)) return false;
    const double t = (dot(n, origin) - dot(n, start)) / nd;
    // A perspective ray must meet the plane in front of the eye. An orthographic one may meet it
    // on either side of the camera position, which is no eye point there.
    if (camera.orthoWidth <= 0 && !(t > 0)) return false;
    for (int k = 0; k < 3; ++k) out[k] = start[k] + d[k] * t;
    return true;
}

bool GizmoManager::handleConstraint(double axis[3], double second[3], double normal[3]) const {
    const int32_t h = activeHandle;
    if ((h >= 1 && h <= 3) || (h >= 13 && h <= 15)) {
        // Folds the move and the scale handles onto the same axis index: 1 and 13 give 0, 3 and 15
        // give 2.
        const int32_t a = (h - 1) % 12;
        const int32_t b = (a + 1) % 3, c = (a + 2) % 3;
        copy3(axis, orientation[a]);
        // Of the two planes through the axis, the one facing the viewer more.
        const int32_t n =
            std::fabs(dot(orientation[b], camera.back)) > std::fabs(dot(orientation[c], camera.back)) ? b : c;
        // A plane seen nearly edge-on would send the hit far away for a small mouse travel, so the
        // better facing one carries the drag. The remaining axis becomes second, so the three
        // outputs are always the three gizmo axes in some order.
        copy3(normal, orientation[n]);
        copy3(second, orientation[n == b ? c : b]);
        return true;
    }
    if ((h >= 4 && h <= 6) || (h >= 16 && h <= 18)) {
        // The order must agree with the axes dragScale picks for handles 16 to 18: 16 scales X and
        // Y, 17 X and Z, 18 Y and Z.
        static const int32_t planes[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};  // XY, XZ, YZ
        const int32_t* p = planes[(h >= 16 ? h - 16 : h - 4)];
        copy3(axis, orientation[p[0]]);
        copy3(second, orientation[p[1]]);
        copy3(normal, orientation[p[2]]);
        return false;
    }
    // The other handles, such as 7, 11, 12 and 19, work in the plane facing the camera.
    copy3(normal, camera.back);
    copy3(axis, camera.right);
    copy3(second, camera.up);
    return false;
}

// ---- Moves

bool GizmoManager::dragMove(const double hit[3], const double axis[3], const double second[3], bool isAxis) {
    // The unconstrained follow of step one: along the axis, or onto the plane hit.
    auto follow = [&](double p[3]) {
        // The grab offset undoes the distance between the origin and the point that was grabbed.
        // With the origin at 10 and the grab at 12 the offset is -2; a hit at 15 gives 10 + 5 - 2
        // = 13, and a repeated event at 15 gives 13 + 2 - 2 = 13 again.
        if (isAxis) {
            double d[3];
            sub(hit, p, d);
            const double along = dot(d, axis);
            for (int k = 0; k < 3; ++k) p[k] += axis[k] * along + drag.grabOffset[k];
        } else {
            for (int k = 0; k < 3; ++k) p[k] = hit[k] + drag.grabOffset[k];
        }
    };
    if (!(snapFlags & 1u)) {
        double before[3];
        copy3(before, origin);
        follow(origin);
        return std::memcmp(before, origin, sizeof before) != 0;
    }
    // With snapping the drag point follows the mouse and the origin jumps by whole steps.
    const double s = snapSteps[0];
    follow(drag.dragPoint);
    const double* point = drag.dragPoint;
    bool jumped = false;
    if (!localSpace) {
        for (int k = 0; k < 3; ++k) {
            // Steps are counted from the origin at the press and not from the last jump, so
            // rounding does not add up. With s = 0.5 a travel of 0.8 is 1.6 steps, rounds to 2 and
            // puts the origin at start + 1.0.
            const int64_t n = roundHalfAway((point[k] - drag.startOrigin[k]) / s);
            if (n != drag.snapCounts[k]) {
                drag.snapCounts[k] = int32_t(n);
                origin[k] = drag.startOrigin[k] + double(n) * s;
                jumped = true;
            }
        }
        return jumped;
    }
    double rel[3];
    sub(point, drag.startOrigin, rel);
    const double* axes[2] = {axis, second};
    // An axis handle may snap only along its own axis; a plane handle snaps its two axes
    // separately, each with its own count.
    for (int i = 0; i < (isAxis ? 1 : 2); ++i) {
        const int64_t n = roundHalfAway(dot(rel, axes[i]) / s);
        if (n == drag.snapCounts[i]) continue;
        drag.snapCounts[i] = int32_t(n);
        // The origin's position along this axis becomes start + n steps; the others stay.
        const double now = dot(origin, axes[i]) - dot(drag.startOrigin, axes[i]);
        for (int k = 0; k < 3; ++k) origin[k] += axes[i][k] * (double(n) * s - now);
        jumped = true;
    }
    return jumped;
}

// ---- Rotations

double GizmoManager::snapAngle(double angle) {
    // Whole turns are counted from the jumps of the measured angle across the half turn.
    if (angle - drag.lastAngle > kPi) --drag.turns;
    // The measured angle stays within -180 to 180 degrees. Going from 175 to -175 is a jump of
    // -350, so a turn is added and the total reads 185 instead of falling back.
    if (angle - drag.lastAngle < -kPi) ++drag.turns;
    drag.lastAngle = angle;
    const double degrees = (angle + drag.turns * 2 * kPi) * 180 / kPi;
    // A step is taken at 80 percent of its 15 degrees and not at half: 26 degrees is 1.73 steps
    // and stays at 1, 27.5 is 1.83 and becomes 2. Negative angles behave alike, because trunc
    // works towards zero.
    double steps = std::trunc(degrees / 15);
    const double rest = degrees / 15 - steps;
    if (std::fabs(rest) >= 0.8) steps += rest > 0 ? 1 : -1;
    drag.snappedAngle = steps * kStep;
    // The drawn angle and the applied one may differ: the mouse counts steps of 15 degrees, and
    // each applies snapSteps[1] degrees. With that set to 5, turning the mouse by 30 degrees draws
    // 30 and rotates the objects by 10.
    return steps * snapSteps[1] * kPi / 180;
}

bool GizmoManager::dragRotate(int32_t x, int32_t y, GizmoTransform& t) {
    const int32_t h = drag.handle;
    double normal[3], reference[3];
    if (h >= 8 && h <= 10) {
        // The frame saved at the press is used, because onMouse turns the live orientation during
        // a local rotation. For handle 8 the X axis is the normal itself, so the zero direction is
        // taken from -Z; the other two use X.
        copy3(normal, drag.startOrientation[h - 8]);
        if (h == 8)
            for (int k = 0; k < 3; ++k) reference[k] = -drag.startOrientation[2][k];
        else
            copy3(reference, drag.startOrientation[0]);
    } else {
        copy3(normal, camera.back);
        copy3(reference, camera.right);
    }
    double a[3], b[3];
    // Both pixels are projected anew at each event, so the angle is the whole turn since the press
    // and not a step from the last event.
    if (!rayPlaneHit(drag.startX, drag.startY, normal, a) || !rayPlaneHit(x, y, normal, b)) return false;
    sub(a, origin, a);
    sub(b, origin, b);
    // Reached through onMouse's call at the press, which wants only this side effect: the angle of
    // the grabbed point from the reference direction, brought into [0, 2 pi) from atan2's signed
    // range.
    if (x == drag.startX && y == drag.startY && h != 12) {
        double c[3];
        cross(reference, a, c);
        double ang = std::atan2(dot(c, normal), dot(reference, a));
        if (ang < 0) ang += 2 * kPi;
        drag.startAngle = ang;
    }
    if (h == 12) {
        // A trackball of 70 pixels' radius in the camera's frame.
        const double radius = kRadiusPixels * scale;
        double sa[3], sb[3];
        for (int i = 0; i < 2; ++i) {
            const double* v = i ? b : a;
            double* s = i ? sb : sa;
            double u[2] = {dot(v, camera.right), dot(v, camera.up)};
            const double len = std::sqrt(u[0] * u[0] + u[1] * u[1]);
            // Points outside the ball are pulled back to its rim. The height 1 - f * f gives (0,
            // 0, 1) at the centre and a direction lying in the screen plane at the rim; normalise
            // then makes it a unit vector.
            const double f = radius > 0 ? std::min(len / radius, 1.0) : 0;
            if (len > 0) u[0] *= f / len, u[1] *= f / len;
            s[0] = u[0], s[1] = u[1], s[2] = 1 - f * f;
            normalise(s);
        }
        const double d = dot(sa, sb);
        // Below about 2.6 degrees, the arc cosine of 0.999, the cross product is too short to give
        // a steady axis. False makes onMouse apply nothing for this event.
        if (d > 0.999) {
            t = GizmoTransform{};
            return false;
        }
        const double ang = std::fabs(d) < 1e-6 ? kPi / 2 : std::acos(std::clamp(d, -1.0, 1.0));
        double axisCam[3];
        cross(sa, sb, axisCam);
        // Opposite rim points have a zero cross product and so no axis.
        if (!normalise(axisCam)) return false;
        double axis[3];
        for (int k = 0; k < 3; ++k)
            axis[k] = camera.right[k] * axisCam[0] + camera.up[k] * axisCam[1] + camera.back[k] * axisCam[2];
        rotationAbout(axis, ang, t.m);
        drag.angle = ang;
        return true;
    }
    double na[3], nb[3];
    copy3(na, a);
    copy3(nb, b);
    if (!normalise(na) || !normalise(nb)) return false;
    // acos gives only the size of the angle, from 0 to pi; the cross product against the normal
    // supplies the sign. The clamp keeps a rounding result just above 1 from turning into NaN.
    double ang = std::acos(std::clamp(dot(na, nb), -1.0, 1.0));
    double c[3];
    cross(na, nb, c);
    if (dot(c, normal) < 0) ang = -ang;
    double applied = ang;
    if (snapFlags & 2u) {
        applied = snapAngle(ang);
    } else {
        // The sign changes both at zero and at the half turn, and only the crossing near zero
        // flips the arc: 5 to -5 degrees does, 175 to -175 does not.
        if (std::fabs(ang) < kPi / 2 && (ang < 0) != (drag.angle < 0)) drag.arcFlipped ^= 1;
        drag.lastAngle = ang;
    }
    drag.angle = ang;
    // These rotations are expressed in the gizmo's own axes, so they use unit axes even if the
    // gizmo is tilted. applyIncrement passes the matching mode for local space; in world space the
    // two frames are the same.
    if (h >= 8 && h <= 10) {
        const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        rotationAbout(axes[h - 8], applied, t.m);
    } else {
        rotationAbout(camera.back, -applied, t.m);
    }
    return true;
}

// ---- Scales

double GizmoManager::screenTravel(int32_t x, int32_t y, const double direction[3]) const {
    auto project = [&](const double p[3], double out[2]) {
        double rel[3];
        sub(p, camera.position, rel);
        const double px = pixelSize();
        // Pixel size is measured at unit depth, so a perspective point is divided by its distance
        // along the view. An orthographic image does not shrink with distance, hence the constant
        // 1. A point at or behind the eye has no image, and the travel then counts as 0.
        double depth = camera.orthoWidth > 0 ? 1 : -dot(rel, camera.back);
        if (!(depth > 0)) return false;
        out[0] = std::max(renderWidth, 1) / 2 + dot(rel, camera.right) / depth / px;
        out[1] = std::max(renderHeight, 1) / 2 - dot(rel, camera.up) / depth / px;
        return true;
    };
    double end[3], a[2], b[2];
    for (int k = 0; k < 3; ++k) end[k] = origin[k] + direction[k];
    if (!project(origin, a) || !project(end, b)) return 0;
    double d[2] = {b[0] - a[0], b[1] - a[1]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (!(len > 0)) return 0;
    d[0] /= len, d[1] /= len;
    // Only the part of the mouse travel along the handle's direction on screen counts. For a
    // handle drawn to the right, a travel of (30, 40) gives 30 times pixelScale, and moving
    // straight up or down gives 0.
    return (x - drag.startX) * pixelScale * d[0] + (y - drag.startY) * pixelScale * d[1];
}

bool GizmoManager::dragScale(int32_t x, int32_t y, GizmoTransform& t) {
    const int32_t h = drag.handle;
    double axis[3], second[3], normal[3];
    const bool isAxis = handleConstraint(axis, second, normal);
    double b = 1;
    double direction[3];
    const double unit = kRadiusPixels * scale;
    // The mouse travels in render pixels; the gizmo is sized in logical ones.
    const double ratio = pixelRatio > 0 ? double(pixelRatio) : 1.0;
    if (h == 19) {
        // The uniform handle reads horizontal travel only: 70 logical pixels to the right double
        // the size. At a ratio of 2 that takes 140 render pixels.
        b = 1 + (x - drag.startX) / (kRadiusPixels * ratio);
    } else {
        double hit[3];
        if (!rayPlaneHit(x, y, normal, hit)) return false;
        double rel[3], grab[3];
        sub(hit, origin, rel);
        sub(drag.startHit, origin, grab);
        if (isAxis) {
            // A grab on the negative side flips the sign, so that pulling away from the origin
            // enlarges on both sides. With unit 70, a grab at -70 and the mouse at -105, the
            // distance is -35 * -1 = 35 and the factor 1.5.
            const double g = dot(grab, axis);
            const double dist = (dot(rel, axis) - g) * (g < 0 ? -1 : 1);
            b = 1 + dist / unit;
            copy3(direction, axis);
        } else {
            // The distance from the origin counts as negative once the mouse has crossed to the
            // side opposite the grab, which lets the factor pass through zero and mirror.
            double along = length(rel);
            if (dot(rel, grab) < 0) along = -along;
            b = 1 + (along - length(grab)) / unit;
            for (int k = 0; k < 3; ++k) direction[k] = axis[k] + second[k];
            normalise(direction);
        }
    }
    // A factor of zero would make the accumulated matrix singular, and applyIncrement could no
    // longer invert it. The sign is kept, and NaN becomes 0.001.
    if (std::fabs(b) < 0.001 || !std::isfinite(b)) b = b < 0 ? -0.001 : 0.001;
    double g = b;
    bool snapChanged = false;
    if (snapFlags & 4u) {
        const double s = snapSteps[2];
        // Counts whole stretches of 50 logical pixels. Adding 1 / s starts the count at factor 1:
        // with s = 0.25 and two stretches, 2 + 4 = 6 steps give 1.5. A result of zero is replaced
        // by one step with the sign of the last snapped factor.
        const double c = double(roundHalfAway(
            (h == 19 ? double(x - drag.startX) : screenTravel(x, y, direction)) / (kSnapPixels * ratio)));
        g = s * double(roundHalfAway(c + 1 / s));
        if (g == 0) g = drag.snappedScale < 0 ? -s : s;
        snapChanged = g != drag.snappedScale;
        drag.snappedScale = g;
        // Areas and volumes change by the snapped amount.
        if (h >= 16 && h <= 18) g = std::copysign(std::sqrt(std::fabs(g)), g);
        // A snapped factor of 8 becomes 2 on each of three axes. cbrt accepts negative values,
        // while the square root above needs the sign taken off and put back.
        if (h == 19) g = std::cbrt(g);
    }
    t = GizmoTransform{};
    const bool axes[3] = {h == 13 || h == 16 || h == 17 || h == 19, h == 14 || h == 16 || h == 18 || h == 19,
                          h == 15 || h == 17 || h == 18 || h == 19};
    for (int k = 0; k < 3; ++k) {
        if (!axes[k]) continue;
        t.m[k][k] = g;
        // The unsnapped factor is kept here while the objects receive the snapped one; the release
        // sets these back to 1.
        drag.axisScales[k] = b;
    }
    // In world space the gizmo axes are the world's; in local space the object's.
    (void)snapChanged;
    return snapChanged;
}

// ---- Placement on a surface

bool GizmoManager::placeOnSurface(int32_t x, int32_t y) {
    if (!scene) return false;
    SceneObjectTree& tree = scene->objectTree();
    const int32_t carrier = pivotObject();
    double orient[3][3];
    identity3(orient);
    // When object and scene disagree on which axis is up, the frame handed to pickSurface starts
    // with a quarter turn about X.
    if (alignToSurface && carrier >= 0) {
        const bool objectYUp = (tree.objects[carrier].flags & 2u) != 0;
        const bool sceneYUp = camera.upAxisZ == 0;
        if (objectYUp != sceneYUp) {
            const double xAxis[3] = {1, 0, 0};
            double r[3][3];
            rotationAbout(xAxis, sceneYUp ? -kPi / 2 : kPi / 2, r);
            for (int a = 0; a < 3; ++a) copy3(orient[a], r[a]);
        }
    }
    double point[3];
    if (!pickSurface(x, y, orient, point)) return false;
    // The gizmo moves to the surface even when no object carries the pivot; the false below then
    // reports that no object changed.
    copy3(origin, point);
    if (tool == 2 && alignToSurface) std::memcpy(orientation, orient, sizeof orientation);
    if (carrier < 0) return false;
    float w[12];
    tree.worldRecord(carrier, w);
    const float* pv = tree.objects[carrier].pivot;
    double pivotWorld[3];
    for (int k = 0; k < 3; ++k)
        pivotWorld[k] = double(w[9 + k]) + w[k] * pv[0] + w[3 + k] * pv[1] + w[6 + k] * pv[2];
    // The ids are copied out first, so the loops that edit the tree do not walk its selection
    // while doing so.
    TsUtils::Table<int32_t> set;
    for (auto e : tree.selection) set.add(int32_t(e.key));
    if (tool == 5) {
        // The carrier's pivot goes to the surface; the others' onto the carrier's old pivot.
        const float move[3] = {float(point[0] - pivotWorld[0]), float(point[1] - pivotWorld[1]),
                               float(point[2] - pivotWorld[2])};
        for (int32_t id : set) {
            if (id == carrier) {
                tree.movePivot(id, move, 0);
                continue;
            }
            float o[12];
            tree.worldRecord(id, o);
            const float* op = tree.objects[id].pivot;
            float to[3];
            for (int k = 0; k < 3; ++k)
                to[k] = float(pivotWorld[k] -
                              (double(o[9 + k]) + o[k] * op[0] + o[3 + k] * op[1] + o[6 + k] * op[2]));
            tree.movePivot(id, to, 0);
        }
        drag.accumulated = GizmoTransform{};
        return true;
    }
    // Every object of the set moves by the change that takes the carrier's pivot onto the
    // point (turned onto the surface when aligning): the offsets between them are kept.
    GizmoTransform change;
    // Without alignment the matrix stays the identity and the change is a pure shift.
    if (alignToSurface) {
        double current[3][3];
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) current[a][k] = w[a * 3 + k];
        orthonormalise(current);
        // R takes the carrier's axes onto the aligned ones: R = A x C^T (axes as columns).
        double cInv[3][3];
        if (invert(current, cInv)) mulMatrix(orient, cInv, change.m);
    }
    double turned[3];
    mulVector(change.m, pivotWorld, turned);
    // Chosen so that the change maps the old pivot exactly onto the point: with no turn, a pivot
    // at x = 1 and a point at x = 5 give an offset of 4.
    for (int k = 0; k < 3; ++k) change.offset[k] = point[k] - turned[k];
    const Transform delta = toTransform(change);
    for (int32_t id : set) {
        TsUtils::Table<int32_t> one;
        one.add(id);
        // The tree turns about each object's own pivot; a world change is wanted here.
        float o[12];
        tree.worldRecord(id, o);
        GizmoTransform ow;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) ow.m[c][r] = o[c * 3 + r];
        for (int k = 0; k < 3; ++k) ow.offset[k] = o[9 + k];
        GizmoTransform nw;
        // The change is applied on the left, after the object's own world transform, so it acts in
        // world axes. Each object needs its own resulting matrix, hence the table with a single
        // id.
        mulMatrix(change.m, ow.m, nw.m);
        mulVector(change.m, ow.offset, nw.offset);
        for (int k = 0; k < 3; ++k) nw.offset[k] += change.offset[k];
        float out[12];
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) out[c * 3 + r] = float(nw.m[c][r]);
        for (int k = 0; k < 3; ++k) out[9 + k] = float(nw.offset[k]);
        scene->setObjectTransform(&one, out);
    }
    (void)delta;
    // Each placement starts from the objects' present world positions, so there is no running
    // total to subtract at the next event.
    drag.accumulated = GizmoTransform{};
    return true;
}

// ---- Applying a drag's increment

void GizmoManager::applyIncrement(const GizmoTransform& t) {
    // The drag methods report the total since the press, but the objects already carry the
    // accumulated part, so only d = t x inverse(acc) is applied. A total scale of 3 after 1.5
    // gives 2; a total offset of 5 after 2 gives 3. If the inverse does not exist, nothing is
    // applied and the total stays.
    const GizmoTransform& acc = drag.accumulated;
    double inv[3][3];
    if (!invert(acc.m, inv)) return;
    GizmoTransform d;
    mulMatrix(t.m, inv, d.m);
    double shifted[3];
    mulVector(d.m, acc.offset, shifted);
    for (int k = 0; k < 3; ++k) d.offset[k] = t.offset[k] - shifted[k];
    SceneObjectTree& tree = scene->objectTree();
    if (tool == 5) {
        const float v[3] = {float(d.offset[0]), float(d.offset[1]), float(d.offset[2])};
        TsUtils::Table<int32_t> set;
        for (auto e : tree.selection) set.add(int32_t(e.key));
        for (int32_t id : set) tree.movePivot(id, v, localSpace && !drag.worldAxes ? 1 : 0);
    } else {
        // Mode 1 goes with a transform given in local axes. Handles 11 and 12 turn about camera
        // directions, so they set worldAxes and use mode 0 even in local space.
        const int32_t mode = localSpace && !drag.worldAxes ? 1 : 0;
        Scene* s = scene;
        tree.applyDeltaTransform(nullptr, toTransform(d), mode, [s](int32_t index, const Transform& world) {
            float w[12];
            toWorld(world, w);
            s->edits().onObjectTransformChanged(index, w);
        });
    }
    // Stored only after the objects were changed; the next increment is measured from here.
    drag.accumulated = t;
}

// ---- The mouse

bool GizmoManager::onMouse(int32_t x, int32_t y, bool button, int32_t mode, GizmoTransform& total,
                           bool& worldAxes, TsUtils::Table<int32_t>& removed,
                           TsUtils::Table<int32_t>& added) {
    cursorX = x, cursorY = y;
    if (surfacePicking && hoverSurface(x, y, total)) return true;
    if (tool == 0 || tool == 7 || !scene) return false;
    if ((activeHandle == 11 || activeHandle == 12) && localSpace) {
        drag.worldAxes = 1;
        worldAxes = true;
    }
    // Tool 6 treats the button as up, so its events only hover, and a drag still held when it is
    // chosen is released.
    if (tool == 6) button = false;
    const bool held = button;
    if (held != bool(drag.button)) {
        if (held) {
            // Clears the turns, snap counts, scales and the accumulated transform of the last
            // drag; what follows fills in the start of the new one.
            drag = Drag{};
            drag.button = 1;
            drag.handle = activeHandle;
            drag.worldAxes = (activeHandle == 11 || activeHandle == 12) && localSpace;
            drag.startX = x, drag.startY = y;
            copy3(drag.startOrigin, origin);
            copy3(drag.dragPoint, origin);
            std::memcpy(drag.startOrientation, orientation, sizeof orientation);
            if (activeHandle != 0) {
                manipulationActive = 1;
                if (!settings.selectionHighlightMoves) {
                    drag.hideHighlights = 1;
                    updateGizmoGlobals();
                }
                if (activeHandle == 7) scene->edits().setSelectionPlacing(true);
                // The grab is taken where the button went down, so that the point under the
                // mouse stays under it even when the first move is already elsewhere.
                double axis[3], second[3], normal[3], hit[3];
                const bool isAxis = handleConstraint(axis, second, normal);
                if (rotateHandle(activeHandle)) {
                    GizmoTransform ignored;
                    // Called only to record the start angle; the transform is dropped and the
                    // angles are zeroed because nothing has turned yet.
                    dragRotate(x, y, ignored);
                    drag.angle = drag.lastAngle = 0;
                } else if (activeHandle != 7 && activeHandle != 19 && rayPlaneHit(x, y, normal, hit)) {
                    copy3(drag.startHit, hit);
                    double d[3];
                    sub(origin, hit, d);
                    if (!moveHandle(activeHandle)) {
                    } else if (isAxis) {
                        const double along = dot(d, axis);
                        for (int k = 0; k < 3; ++k) drag.grabOffset[k] = axis[k] * along;
                    } else {
                        copy3(drag.grabOffset, d);
                    }
                }
            } else {
                // The hover is read where the button went down: taking a tool clears it, and a
                // click before the next move would select nothing and clear the selection.
                selectionRects[0].set(x, x, y, y);
                updateHover(false, mode);
                selectionRects[1] = selectionRects[0];
            }
        } else {
            // Copied before the reset at the end of this branch clears it.
            const int32_t handle = drag.handle;
            drag.hideHighlights = 0;
            if (handle == 7) scene->edits().setSelectionPlacing(false);
            bool rescale = false;
            for (double& s : drag.axisScales)
                if (s != 1) s = 1, rescale = true;
            if (rescale) refreshScale();
            if (handle != 0 && rotateHandle(handle) && tool == 3) updateGizmoTransform();
            if (handle == 0) {
                // Runs before the rectangles are set back to the single pixel under the cursor, so
                // a rubber-band selection is still whole when it is read.
                clickSelect(mode, removed, added);
                selectionRects[1] = selectionRects[0];
                selectionRects[0].set(x, x, y, y);
            }
            // The caller gets the whole drag as one transform, while the objects already hold it
            // from the increments.
            total = drag.accumulated;
            manipulationActive = 0;
            drag.angle = drag.startAngle = 0;
            drag.button = 0;
            drag.handle = 0;
        }
        dirty = 1;
        return false;
    }
    if (held && drag.handle != 0) {
        if (scene->objectTree().selection.count() == 0) return false;
        GizmoTransform t;
        bool snapped = false;
        const int32_t h = drag.handle;
        bool result = false;
        if ((tool == 2 || tool == 5) && h == 7) {
            result = placeOnSurface(x, y);
        } else {
            bool compute = true;
            if ((tool == 2 || tool == 5) && moveHandle(h)) {
                double axis[3], second[3], normal[3];
                const bool isAxis = handleConstraint(axis, second, normal);
                double hit[3];
                if (!rayPlaneHit(x, y, normal, hit)) {
                    compute = false;
                } else if (x == drag.startX && y == drag.startY) {
                    double d[3];
                    sub(origin, hit, d);
                    if (isAxis) {
                        const double along = dot(d, axis);
                        for (int k = 0; k < 3; ++k) drag.grabOffset[k] = axis[k] * along;
                    } else {
                        copy3(drag.grabOffset, d);
                    }
                    copy3(drag.startHit, hit);
                } else {
                    snapped = dragMove(hit, axis, second, isAxis) && (snapFlags & 1u);
                }
                double d[3];
                sub(origin, drag.startOrigin, d);
                // In local space the displacement is split along the axes the gizmo had at the
                // press, to match mode 1 in applyIncrement; in world space it is passed as it is.
                if (localSpace)
                    for (int k = 0; k < 3; ++k) t.offset[k] = dot(d, drag.startOrientation[k]);
                else
                    copy3(t.offset, d);
            } else if (tool == 3 && rotateHandle(h)) {
                compute = dragRotate(x, y, t);
                if (localSpace && h >= 8 && h <= 10) {
                    // The drawn gizmo turns with the objects.
                    double start[3][3], r[3][3];
                    for (int a = 0; a < 3; ++a) copy3(start[a], drag.startOrientation[a]);
                    // The turn is in the gizmo's own axes, so it multiplies the start orientation
                    // from the right. Starting from the saved frame each time keeps the total from
                    // being applied twice.
                    mulMatrix(start, t.m, r);
                    std::memcpy(orientation, r, sizeof r);
                }
            } else if (tool == 4 && scaleHandle(h)) {
                if (x == drag.startX && y == drag.startY && h != 19) {
                    double axis[3], second[3], normal[3];
                    handleConstraint(axis, second, normal);
                    double hit[3];
                    if (rayPlaneHit(x, y, normal, hit)) copy3(drag.startHit, hit);
                }
                snapped = dragScale(x, y, t);
            } else {
                compute = false;
            }
            // The last condition lets a drag return to its start: after a move of 3, a total of 0
            // is the identity, yet the 3 still has to be taken back.
            if (compute && (!t.isIdentity() || snapped || !drag.accumulated.isIdentity())) {
                const bool same = std::memcmp(&t, &drag.accumulated, sizeof t) == 0;
                if (!same) {
                    applyIncrement(t);
                    result = true;
                }
            }
        }
        if (result || (tool == 3 && (snapFlags & 2u) && h >= 8 && h <= 10) || (snapFlags & 4u))
            refreshScale();
        worldAxes = worldAxes || drag.worldAxes;
        return result;
    }
    if (held) {
        // Until the mouse leaves the pressed pixel this is a click, and the hover read at the
        // press stands.
        if (x == drag.startX && y == drag.startY) return false;
        // The old rectangle must be saved before the new one is set, because readRectangleIds
        // compares the two to find the ids entering and leaving.
        selectionRects[1] = selectionRects[0];
        selectionRects[0].set(drag.startX, x, drag.startY, y);
        if (mode == kSelectReplace && scene->selection().size() > 0) refreshSelectionHighlight(false);
        updateHover(false, mode);
        dirty = 1;
        updateGizmoGlobals();
        return false;
    }
    // With the button up, the rectangle is the single pixel under the cursor, and the hover
    // replaces whatever the mode argument says.
    selectionRects[1] = selectionRects[0];
    selectionRects[0].set(x, x, y, y);
    updateHover(false, kSelectReplace);
    // The hover read took the handle id under the cursor from the overlay's id texture; an id
    // texture the overlay did not draw into for the present frame shows no handle.
    if (const SceneRasterGizmosManager* ids = scene->rasterGizmoManager(); ids && ids->idTexture)
        handleUnderCursor = ids->idsValid ? ids->hoveredGizmo : 0;
    // Reached only with the button up, so moving over another handle during a drag does not switch
    // the active one here.
    if (activeHandle != handleUnderCursor) {
        activeHandle = handleUnderCursor;
        dirty = 1;
    }
    return false;
}

}  // namespace nebx
