/*
 * Runs the editor's gizmos: it takes over settings and camera, tracks what lies under the
 * selection rectangle, changes the selection on a click and finds surface points for placing
 * objects. updateFrame() brings settings and camera up to date, and updateHover() then turns the
 * ids read from the image into a hover set, which clickSelect() hands to the selection. Changes
 * that affect shading end in updateGizmoGlobals(), which builds one record and sends it to the
 * devices. The pick set, the rectangles, the pivot and the drag state are shared between these
 * steps, and dirty marks that the gizmos need drawing again.
 */
#include "src/scene/gizmo_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Data/records/camera.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/camera_state.h"
#include "src/scene/gizmo_math.h"
#include "src/scene/raster_gizmos.h"
#include "src/scene/scene.h"
#include "src/scene/scene_queries.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

using namespace gizmo_math;

// An area in pixels, as much as 200 x 200. From here on an overlapping rectangle is read by its
// new strips instead of as a whole.
constexpr int32_t kLargeRectangle = 40000;

// The rotation taking unit a onto unit b (by column); a half turn about a perpendicular axis
// for opposite directions.
void rotationBetween(const double a[3], const double b[3], double out[3][3]) {
    const double d = dot(a, b);
    // For unit vectors the sum is 1 + cos of the angle, which approaches 0 when they point in
    // opposite directions. Their cross product then gives no usable axis, so a perpendicular one
    // is made up.
    if (length(a) * length(b) + d < 1e-4) {
        double p[3];
        // Crosses a with the x axis unless a lies close to it, and with the y axis otherwise, so
        // the product can't vanish.
        const double other[3] = {std::fabs(a[0]) < 0.9 ? 1.0 : 0.0, std::fabs(a[0]) < 0.9 ? 0.0 : 1.0, 0};
        cross(a, other, p);
        normalise(p);
        rotationAbout(p, kPi, out);
        return;
    }
    double axis[3];
    cross(a, b, axis);
    const double s = length(axis);
    // Opposite directions have been dealt with above, so a vanishing sine means the vectors
    // already agree.
    if (s < 1e-12) {
        identity3(out);
        return;
    }
    for (double& v : axis) v /= s;
    rotationAbout(axis, std::atan2(s, d), out);
}

// Writes the record into an upload buffer, bytes 24 to 31 left as they are.
bool writeGlobals(const softgpu::Ref<softgpu::Resource>& buffer, const GizmoGlobals& g) {
    void* data = nullptr;
    // An empty read range tells the map call that the CPU won't read the old contents.
    softgpu::Range nothingRead{0, 0};
    // A missing buffer takes the same error path as a failed map, with the pointer error as its
    // code.
    softgpu::Result hr = buffer ? buffer->map(0, &nothingRead, &data) : softgpu::kErrorPointer;
    // The mapping has succeeded at this point, so it must be undone before the size error is
    // reported.
    if (softgpu::succeeded(hr) && buffer->dataSize() < sizeof g) {
        buffer->unmap(0, &nothingRead);
        hr = softgpu::kErrorInvalidArg;
    }
    if (softgpu::failed(hr) || !data) {
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorPointer, "nebx::fillBuffer", __LINE__);
        return false;
    }
    const uint8_t* src = reinterpret_cast<const uint8_t*>(&g);
    uint8_t* dst = static_cast<uint8_t*>(data);
    // Copies in two pieces around the reserved bytes: 24 bytes from the start, then everything
    // from highlightColor on.
    std::memcpy(dst, src, offsetof(GizmoGlobals, reserved));
    std::memcpy(dst + offsetof(GizmoGlobals, highlightColor), src + offsetof(GizmoGlobals, highlightColor),
                sizeof g - offsetof(GizmoGlobals, highlightColor));
    buffer->unmap(0, nullptr);
    return true;
}

// The parts of a that b does not cover, as at most four rectangles.
int32_t subtract(const PixelRect& a, const PixelRect& b, PixelRect out[4]) {
    // Edges are inclusive. Taking 5..14 x 5..14 from 0..9 x 0..9 leaves the band y 0..4 across the
    // full width (50 pixels) and x 0..4 at y 5..9 (25 pixels), which is 100 less the 25 shared.
    // The pieces don't overlap, so no pixel is read or counted twice.
    int32_t n = 0;
    if (a.area() == 0) return 0;
    const bool overlap = b.area() > 0 && a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
    if (!overlap) {
        out[n++] = a;
        return n;
    }
    auto add = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        // An edge where b reaches past a gives a reversed range, which is dropped here.
        if (x0 > x1 || y0 > y1) return;
        // Starts from a copy of a, so the piece keeps the image size that belongs to the
        // rectangle.
        PixelRect r = a;
        r.x0 = x0, r.x1 = x1, r.y0 = y0, r.y1 = y1;
        out[n++] = r;
    };
    add(a.x0, a.x1, a.y0, b.y0 - 1);
    add(a.x0, a.x1, b.y1 + 1, a.y1);
    // The side pieces are limited to the rows both share, as the bands above and below already
    // cover the rest.
    const int32_t y0 = std::max(a.y0, b.y0), y1 = std::min(a.y1, b.y1);
    add(a.x0, b.x0 - 1, y0, y1);
    add(b.x1 + 1, a.x1, y0, y1);
    return n;
}

}  // namespace

bool PixelRect::set(int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t lx = std::min(a, b), hx = std::max(a, b), ly = std::min(c, d), hy = std::max(c, d);
    const bool overlaps = hx >= 0 && lx < width && hy >= 0 && ly < height;
    x0 = std::clamp(lx, 0, std::max(width - 1, 0));
    x1 = std::clamp(hx, 0, std::max(width - 1, 0));
    y0 = std::clamp(ly, 0, std::max(height - 1, 0));
    y1 = std::clamp(hy, 0, std::max(height - 1, 0));
    return overlaps;
}

// Compares exactly, without a tolerance: a matrix that is off by a rounding error does not count
// as identity.
bool GizmoTransform::isIdentity() const {
    for (int c = 0; c < 3; ++c) {
        if (offset[c] != 0) return false;
        for (int r = 0; r < 3; ++r)
            if (m[c][r] != (c == r ? 1 : 0)) return false;
    }
    return true;
}

GizmoManager::GizmoManager(Scene* owner) : scene(owner) {
    settings.selectionOutlining = 1;
    settings.selectionInnerContours = 1;
    settings.selectionHighlighting = 0;
    settings.selectionShadowing = 1;
}

// ---- Settings and the frame

void GizmoManager::applySettings(const GizmoSettings& s) {
    // Equal settings are skipped unless dirtySecond is set, which asks for one more pass over
    // unchanged settings.
    if (std::memcmp(&s, &settings, sizeof s) == 0 && !dirtySecond) return;
    // The old tool and space are kept because the members are overwritten before the comparisons
    // further down.
    const int32_t oldTool = tool;
    const uint8_t oldLocal = localSpace;
    tool = s.tool;
    localSpace = s.useLocalSpace ? 1 : 0;
    settings = s;
    // Bit 1 is translation, 2 rotation, 4 scale and 8 vertex. The first three also need a positive
    // step, so a step of 0 turns that snapping off even when it is enabled.
    snapFlags = (s.snapTranslationEnabled && s.snapTranslationValue > 0 ? 1u : 0u) |
                (s.snapRotationEnabled && s.snapRotationValue > 0 ? 2u : 0u) |
                (s.snapScaleEnabled && s.snapScaleValue > 0 ? 4u : 0u) | (s.snapVertexEnabled ? 8u : 0u);
    snapSteps[0] = s.snapTranslationValue;
    snapSteps[1] = s.snapRotationValue;
    snapSteps[2] = s.snapScaleValue;
    // A forced update reads no ids and so empties the hover set left by the old tool. It must come
    // after the settings are stored, because it rebuilds the globals from them.
    if (tool != oldTool && tool != 0) updateHover(true, kSelectReplace);
    // Tools 1 and 6 ignore a change between local and world space; a change of tool resets the
    // active handle in any case.
    if (tool != oldTool || (localSpace != oldLocal && tool != 1 && tool != 6)) {
        if (activeHandle != 0) dirty = 1;
        activeHandle = 0;
        updateGizmoTransform();
    }
    dirty = dirtySecond = 1;
    updateGizmoGlobals();
}

// Settings go first, so that a change of tool has moved the origin before the scale is computed
// from it.
void GizmoManager::updateFrame(const GizmoSettings& s) {
    applySettings(s);
    if (scene) {
        if (const CameraState* c = scene->activeCameraState()) {
            GizmoCamera next;
            next.fov = double(c->fov) * kPi / 180.0;
            for (int k = 0; k < 3; ++k) {
                next.right[k] = c->frame[0][k];
                next.up[k] = c->frame[1][k];
                next.back[k] = c->frame[2][k];
                next.position[k] = c->frame[3][k];
            }
            // The axes are brought to unit length because screenScale() projects onto back and
            // would otherwise scale with its length.
            normalise(next.right);
            normalise(next.up);
            normalise(next.back);
            // A width of 0 stands for a perspective camera; pixelSize() and screenScale() choose
            // their formula by it.
            next.orthoWidth =
                (c->lensFlags & kCameraTypeMask) == kCameraOrthographic ? c->orthographicWidth : 0;
            next.upAxisZ = c->upAxisZ;
            // An unchanged camera keeps the current scale and does not by itself ask for a redraw.
            if (!(next == camera)) {
                camera = next;
                scale = screenScale(origin);
                dirty = 1;
            }
        }
    }
    if (tool != 0 || settings.navigationState == 1 || settings.navigationState == 2 || surfacePicking)
        dirty = 1;
}

// The world width of a pixel: constant for an orthographic camera, and at distance 1 for a
// perspective one. A field of view of 90 degrees over 1000 pixels gives tan(45) / 500 = 0.002. The
// width is held at 1 or more, so a view without a size does not divide by zero.
double GizmoManager::pixelSize() const {
    const int32_t w = std::max(renderWidth, 1);
    if (camera.orthoWidth > 0) return camera.orthoWidth / w;
    return std::tan(camera.fov / 2) / double(std::max(w / 2, 1));
}

// The world length of one pixel at p, times the pixel ratio. It uses the depth along the view
// direction and not the straight distance: at a depth of 10 and 0.002 per pixel the result is
// 0.02. A perspective camera gives a negative value for a point behind it.
double GizmoManager::screenScale(const double p[3]) const {
    const double ratio = pixelRatio > 0 ? double(pixelRatio) : 1.0;
    if (camera.orthoWidth > 0) return camera.orthoWidth / std::max(renderWidth, 1) * ratio;
    const double rel[3] = {p[0] - camera.position[0], p[1] - camera.position[1], p[2] - camera.position[2]};
    return -dot(rel, camera.back) * pixelSize() * ratio;
}

// For changes of the origin or view size that updateFrame() would not notice, since it compares
// just the camera.
void GizmoManager::refreshScale() {
    scale = screenScale(origin);
    dirty = 1;
}

// Builds the record from the current state and also updates the angles in drag that the read-out
// shows, so calling it is not free of side effects. Repeated calls give the same result, as the
// angles are computed afresh from their inputs.
GizmoGlobals GizmoManager::buildGlobals() {
    GizmoGlobals g{};
    uint32_t flags = (settings.selectionOutlining ? 1u : 0u) | (settings.selectionInnerContours ? 2u : 0u) |
                     (settings.selectionHighlighting ? 4u : 0u) | (settings.selectionShadowing ? 8u : 0u) |
                     (tool == 6 ? 16u : 0u);
    // Clears every highlight bit at once, whatever the settings ask for.
    if (drag.hideHighlights || (tool == 0 && settings.navigationState != -1)) flags = 0;
    g.highlightFlags = flags;
    g.hoveredInstance = -1;
    // A hover set from outside wins over the pick set. The pick set counts just when it holds a
    // single object, as the record has room for one instance.
    if (externalHover >= 0) {
        g.hoveredInstance = externalHover;
    } else if (pickSet.count() == 1 && scene) {
        const int32_t id = int32_t((*pickSet.begin()).key);
        g.hoveredInstance = scene->objectTree().instanceOf(id);
    }
    const PixelRect& r = selectionRects[0];
    // A rectangle of one pixel is a plain cursor position and not a drawn selection, so it is
    // passed on as -1.
    if (r.area() < 2) {
        for (int32_t& v : g.rect) v = -1;
    } else {
        g.rect[0] = r.x0, g.rect[1] = r.x1, g.rect[2] = r.y0, g.rect[3] = r.y1;
    }
    std::memcpy(g.highlightColor, settings.highlightColor, sizeof g.highlightColor);
    std::memcpy(g.selectionColor, settings.selectionColor, sizeof g.selectionColor);
    const float constant[4] = {1, 1, 1, 0.5f};
    std::memcpy(g.constant, constant, sizeof constant);
    // The rotation read-out: the snapped steps in the user's unit plus the current drag.
    if (snapFlags & 2u) {
        // drag.snappedAngle is counted in steps of 15 degrees and converted to the user's step. At
        // 30 degrees and a user step of 5, two steps show as 10 degrees, to which the rest of the
        // drag is added.
        double shown = drag.snappedAngle / (15 * kPi / 180) * (snapSteps[1] * kPi / 180) + drag.angle;
        while (shown < 0) shown += 2 * kPi;
        while (shown >= 2 * kPi) shown -= 2 * kPi;
        drag.displayAngle = shown;
    } else {
        drag.displayAngle = drag.startAngle + drag.angle;
    }
    // The read-out's arc. In local space the drawn gizmo turns with the objects, so the arc is
    // turned back by the same amount to stay where the drag put it (the view-axis ring does
    // not turn with them).
    const auto wrapped = [](double a) {
        // fmod keeps the sign of its argument, so a negative angle is moved up by one turn: -30
        // degrees becomes 330.
        a = std::fmod(a, 2 * kPi);
        return a < 0 ? a + 2 * kPi : a;
    };
    double start = drag.startAngle, current = drag.displayAngle;
    if (localSpace && drag.handle != 11) {
        // With a start of 30 and a display angle of 50 degrees the shift is -20, and the arc runs
        // from 10 to 30: as long as before, but ending where it used to start.
        const double shift = drag.startAngle - drag.displayAngle;
        start += shift;
        current += shift;
    }
    drag.shownStartAngle = wrapped(start);
    drag.shownAngle = wrapped(current);
    return g;
}

// Remembers the record even without a scene, then writes it to each device's upload buffer and
// records the copy to the GPU block. The new values arrive there when that device's direct list
// runs.
void GizmoManager::updateGizmoGlobals() {
    const GizmoGlobals g = buildGlobals();
    lastGlobals = g;
    if (!scene) return;
    TsUtils::Table<SceneDeviceData>& data = scene->deviceData();
    const TsUtils::Table<Device*>& devices = scene->devices();
    for (int32_t d = 0; d < data.count() && d < devices.count(); ++d) {
        ConstantBlockBuffers& pair = data[d].gpu.blocks[kGizmoGlobalsBlock];
        // A device whose upload fails keeps its previous GPU constants, and the others go on.
        if (!writeGlobals(pair.cpu, g)) continue;
        if (pair.gpu && devices[d] && devices[d]->directWrapper)
            devices[d]->directWrapper->copyResource(pair.gpu, pair.cpu);
    }
}

// ---- Hover, highlight and selection

bool GizmoManager::isSelected(int32_t id) const { return scene && scene->selection().contains(id); }

// Returns the object whose frame the gizmo takes, or -1 for none. In world space with a group
// pivot and several objects it returns -1 too, but has then moved origin to the centre of the
// selection's bounds, so -1 does not mean that nothing happened.
int32_t GizmoManager::pivotObject() {
    if (!scene) return -1;
    const SceneObjectTree& tree = scene->objectTree();
    auto firstSelected = [&] {
        // lastSelected may name an object that has since left the selection, so it is used only if
        // still found there. Otherwise the first one in the set's order is taken.
        if (tree.lastSelected >= 0 &&
            tree.selection.find(uint32_t(tree.lastSelected)) != tree.selection.capacity())
            return tree.lastSelected;
        for (auto e : tree.selection) return int32_t(e.key);
        return -1;
    };
    if (!settings.groupPivot) return firstSelected();
    if (localSpace) return pivot >= 0 ? pivot : firstSelected();
    if (tree.selection.count() > 1) {
        float b[6];
        scene->selection().getBounds(b);
        // Bounds with minimum above maximum are empty, and origin then keeps its old value.
        if (b[0] <= b[3])
            for (int k = 0; k < 3; ++k) origin[k] = 0.5 * (double(b[k]) + b[k + 3]);
        return -1;
    }
    return firstSelected();
}

// State 1 shows the object highlighted and 2 takes that away. An object can have an instance, be a
// light or be both, so the two parts are handled independently.
void GizmoManager::setHighlight(int32_t object, int32_t state) {
    if (!scene) return;
    const SceneObjectTree& tree = scene->objectTree();
    if (!tree.inRange(object)) return;
    const SceneObjectRecord& r = tree.objects[object];
    // An object without an instance, such as one drawn as an icon, skips the mask.
    if (r.instanceId >= 0 && scene->tlas()) scene->tlas()->updateInstanceMask(r.instanceId, 0x80, state);
    if (r.movable && r.movable->movableKind() == 1) {
        if (SceneRasterGizmosManager* lights = scene->rasterGizmoManager()) {
            // The gizmo pass draws an icon highlighted by bit 1 of its flag word; setting it
            // here shows the change at once, before the next light update rebuilds the list
            // from the set.
            if (state <= 1 || state == 2) {
                // The set and the draw list are changed together, so the icon keeps its look when
                // the list is next rebuilt from the set.
                const bool on = state <= 1;
                if (on)
                    lights->selectedLights.insert(uint32_t(object));
                else
                    lights->selectedLights.erase(uint32_t(object));
                for (GizmoDrawItem& item : lights->drawItems)
                    if (item.lightId == object) item.code = on ? item.code | 2 : item.code & ~2;
            }
        }
    }
}

// Selected objects under the cursor lose their highlight here unless force is set, because
// hovering shows them in the opposite state.
void GizmoManager::refreshSelectionHighlight(bool force) {
    if (!scene) return;
    for (auto e : scene->selection().ids) {
        const int32_t id = int32_t(e.key);
        const bool hovered = pickSet.find(uint32_t(id)) != pickSet.capacity();
        setHighlight(id, force || !hovered ? 1 : 2);
        dirty = 1;
    }
}

// Collects the ids under the current rectangle. A true result means that entering is the complete
// set and replaces the old one; false means that entering and leaving are changes to it.
bool GizmoManager::readRectangleIds(TsUtils::Table<int32_t>& entering, TsUtils::Table<int32_t>& leaving) {
    entering.clear();
    leaving.clear();
    const PixelRect& now = selectionRects[0];
    const PixelRect& before = selectionRects[1];
    const int32_t w = renderWidth, h = renderHeight;
    // Returns true with both tables empty, which makes updateHover() drop the old hover set.
    if (!scene || w <= 0 || h <= 0 || now.area() == 0) return true;
    // The image keeps ids between calls, so a changed size has to start again from background.
    if (m_idImage.count() != w * h) {
        m_idImage.setCount(w * h);
        for (int32_t& v : m_idImage) v = -1;
    }
    // Ids of a region, row by row; a run of one id counts once and the background not at all.
    auto collect = [&](const PixelRect& r, TsUtils::IntHashSet& set) {
        for (int32_t y = r.y0; y <= r.y1; ++y) {
            int32_t last = -1;
            for (int32_t x = r.x0; x <= r.x1; ++x) {
                const int32_t id = m_idImage[y * w + x];
                // Skipping runs saves set insertions. An id met again after another one is
                // inserted twice, which the set absorbs.
                if (id == last || id < 0) continue;
                last = id;
                set.insert(uint32_t(id));
            }
        }
    };
    auto read = [&](const PixelRect& r) {
        pixelsRead += r.area();
        if (!scene->readObjectAndGizmoIds(m_idImage, r.x0, r.x1, r.y0, r.y1, w)) {
            // After a failed read the region becomes background, so ids from an earlier frame
            // can't be collected as if they were current.
            for (int32_t y = r.y0; y <= r.y1; ++y)
                for (int32_t x = r.x0; x <= r.x1; ++x) m_idImage[y * w + x] = -1;
        }
    };
    TsUtils::IntHashSet in{10, 0.8f, 0.25f}, out{10, 0.8f, 0.25f}, kept{10, 0.8f, 0.25f};
    const bool overlap = before.area() > 0 && now.x0 <= before.x1 && before.x0 <= now.x1 &&
                         now.y0 <= before.y1 && before.y0 <= now.y1;
    // Small rectangles are cheap enough to read afresh, and without an overlap there is nothing to
    // reuse.
    const bool whole = now.area() < kLargeRectangle || !overlap;
    if (whole) {
        read(now);
        collect(now, in);
    } else {
        // When 0..299 x 0..199 grows to 0..309 x 0..199, the area of 62000 is over the limit, and
        // just the new strip of 10 x 200 = 2000 pixels is read.
        PixelRect parts[4];
        const int32_t grown = subtract(now, before, parts);
        for (int32_t i = 0; i < grown; ++i) {
            read(parts[i]);
            collect(parts[i], in);
        }
        // The strips given up were read before; the overlap keeps what it showed.
        const int32_t shrunk = subtract(before, now, parts);
        for (int32_t i = 0; i < shrunk; ++i) collect(parts[i], out);
        PixelRect common = now;
        common.x0 = std::max(now.x0, before.x0), common.x1 = std::min(now.x1, before.x1);
        common.y0 = std::max(now.y0, before.y0), common.y1 = std::min(now.y1, before.y1);
        // An object can reach from a dropped strip into the part that remains. It leaves only if
        // neither the overlap nor the new strips show it.
        collect(common, kept);
        for (auto e : in) kept.insert(e.key);
        for (auto e : out)
            if (kept.find(e.key) == kept.capacity()) leaving.add(int32_t(e.key));
    }
    for (auto e : in) entering.add(int32_t(e.key));
    return whole;
}

// Brings the pick set and the highlights in line with the rectangle and returns whether any object
// changed. A complete read replaces the set, a partial one adjusts it. With force no ids are read,
// so the set is simply emptied.
bool GizmoManager::updateHover(bool force, int32_t mode) {
    TsUtils::Table<int32_t> entering, leaving;
    bool whole = true;
    if (!force) whole = readRectangleIds(entering, leaving);
    bool processed = false;
    if (force || whole) {
        // Equal counts and every entering id already present mean the same set. The highlights are
        // then not reset, which avoids needless changes.
        bool differs = int32_t(pickSet.count()) != entering.count();
        for (int32_t id : entering)
            if (pickSet.find(uint32_t(id)) == pickSet.capacity()) differs = true;
        if (differs) {
            for (auto e : pickSet) {
                const int32_t id = int32_t(e.key);
                // Puts back the look from before the hover. A selected object needs this just for
                // toggle and remove, the modes in which hovering had switched its highlight off.
                if (!isSelected(id))
                    setHighlight(id, 2);
                else if (mode == kSelectToggle || mode == kSelectRemove)
                    setHighlight(id, 1);
            }
            processed = pickSet.count() > 0;
            pickSet.clear();
            pickIndices[0] = -1;
            dirty = 1;
        }
    }
    for (int32_t id : entering) {
        pickSet.insert(uint32_t(id));
        // After the loop this holds the last id entered, which clickSelect() treats as the main
        // one.
        pickIndices[0] = id;
        const bool selected = isSelected(id);
        // Shows what a click would do: toggling a selected object would drop it, so its highlight
        // goes off, and an unselected one lights up.
        if (mode == kSelectToggle)
            setHighlight(id, selected ? 2 : 1);
        else if (mode == kSelectRemove)
            setHighlight(id, 2);
        else
            setHighlight(id, 1);
        processed = true;
    }
    // Filled only by a partial read, so these ids were not handled by the reset above.
    for (int32_t id : leaving) {
        pickSet.erase(uint32_t(id));
        if (pickIndices[0] == id) pickIndices[0] = -1;
        setHighlight(id, isSelected(id) ? 1 : 2);
        processed = true;
    }
    const PixelRect& r = selectionRects[0];
    // Pointing at a single selected object makes it the pivot. The gizmo moves just when that can
    // matter: several objects, a group pivot and local space, with a tool other than 1.
    if (r.area() == 1 && pickIndices[0] >= 0 && isSelected(pickIndices[0])) {
        const int32_t before = pivot;
        pivot = pickIndices[0];
        if (pivot != before && tool != 1 && scene && scene->objectTree().selection.count() > 1 &&
            settings.groupPivot && localSpace)
            updateGizmoTransform();
    }
    updateGizmoGlobals();
    dirty = 1;
    return processed;
}

// Applies the hover set to the selection in the given mode and appends the changes to removed and
// added, which may already hold entries. Returns whether this call added any.
bool GizmoManager::clickSelect(int32_t mode, TsUtils::Table<int32_t>& removed,
                               TsUtils::Table<int32_t>& added) {
    if (!scene) return false;
    TsUtils::Table<int32_t> hover, hovered;
    // Puts the main id last, so that among several picked objects it is the last one handed to the
    // selection.
    for (auto e : pickSet)
        if (int32_t(e.key) != pickIndices[0]) hover.add(int32_t(e.key));
    if (pickIndices[0] >= 0 && pickSet.find(uint32_t(pickIndices[0])) != pickSet.capacity())
        hover.add(pickIndices[0]);
    for (int32_t id : hover) hovered.add(id);
    const int32_t removedBefore = removed.count(), addedBefore = added.count();
    // Fresh tables separate the ids of this call from those the caller passed in; the highlights
    // below need just the former.
    TsUtils::Table<int32_t> r, a;
    scene->selectObjects(hover, mode, &r, &a);
    for (int32_t id : r) removed.add(id);
    for (int32_t id : a) added.add(id);
    const bool changed = removed.count() > removedBefore || added.count() > addedBefore;
    if (changed) {
        // The gizmo follows the object selected last, so the pivot is set before its transform is
        // updated.
        pivot = scene->objectTree().lastSelected;
        pickSet.clear();
        pickIndices[0] = -1;
        // What the hover showed goes back to the selection's look.
        for (int32_t id : hovered) setHighlight(id, isSelected(id) ? 1 : 2);
        for (int32_t id : r) setHighlight(id, isSelected(id) ? 1 : 2);
        updateGizmoTransform();
    }
    return changed;
}

// Moves point to the nearest corner among the triangles hit on one instance, measured in world
// space. It reads the CPU-visible upload copies of device 0. If no usable vertex turns up, point
// stays as it was.
void GizmoManager::snapToVertex(const TsUtils::Table<HitRecord>& hits, int32_t instanceId,
                                double point[3]) const {
    TLASWrapper* tlas = scene->tlas();
    const TLASInstance* instance = tlas ? tlas->findInstance(instanceId) : nullptr;
    BLASWrapper* blas = tlas ? tlas->getInstanceBLAS(instanceId) : nullptr;
    if (!instance || !blas) return;
    TsUtils::Table<BLASGeometry*> geometries;
    // Hit records number the geometries in build order, so the table must be in that order for
    // geometryId to index it.
    blas->geometriesInBuildOrder(geometries);
    const Transform& t = instance->transform;
    double best = -1, found[3] = {0, 0, 0};
    for (const HitRecord& h : hits) {
        if (h.instanceId != instanceId || h.geometryId < 0 || h.geometryId >= geometries.count()) continue;
        const BLASGeometry* g = geometries[h.geometryId];
        const GeometryBuffer& vb = g->buffers[kBufferVertices];
        const GeometryBuffer& tb = g->buffers[kBufferTriangles];
        if (vb.devices.count() == 0 || tb.devices.count() == 0) continue;
        const softgpu::Resource* vr = vb.devices[0].upload.resource();
        const softgpu::Resource* tr = tb.devices[0].upload.resource();
        // The stride is in bytes and the vertex buffer counts floats; 12 bytes make 3 floats, the
        // least that holds a position.
        const int32_t floatsPerVertex = g->vertexStride / 4;
        // Triangle 7 uses the indices 21 to 23, so the buffer needs at least 24 of them.
        if (!vr || !tr || floatsPerVertex < 3 || int64_t(h.triangleIndex) * 3 + 2 >= tb.count) continue;
        const float* vertices =
            reinterpret_cast<const float*>(vr->hostData() + vb.devices[0].upload.offset());
        const uint32_t* triangles =
            reinterpret_cast<const uint32_t*>(tr->hostData() + tb.devices[0].upload.offset());
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = triangles[int64_t(h.triangleIndex) * 3 + c];
            // An index past the end of the vertex buffer skips that corner and leaves the other
            // two in play.
            if (int64_t(v) * floatsPerVertex + 2 >= vb.count) continue;
            const float* q = vertices + int64_t(v) * floatsPerVertex;
            // The geometry's own transform, then the instance's.
            const Transform& gt = g->transform;
            const float l[3] = {
                gt.m.col[0].x * q[0] + gt.m.col[1].x * q[1] + gt.m.col[2].x * q[2] + gt.offs.x,
                gt.m.col[0].y * q[0] + gt.m.col[1].y * q[1] + gt.m.col[2].y * q[2] + gt.offs.y,
                gt.m.col[0].z * q[0] + gt.m.col[1].z * q[1] + gt.m.col[2].z * q[2] + gt.offs.z};
            const double w[3] = {double(t.m.col[0].x) * l[0] + double(t.m.col[1].x) * l[1] +
                                     double(t.m.col[2].x) * l[2] + t.offs.x,
                                 double(t.m.col[0].y) * l[0] + double(t.m.col[1].y) * l[1] +
                                     double(t.m.col[2].y) * l[2] + t.offs.y,
                                 double(t.m.col[0].z) * l[0] + double(t.m.col[1].z) * l[1] +
                                     double(t.m.col[2].z) * l[2] + t.offs.z};
            // Squared distances order the same way as distances, so no root is taken. A negative
            // best means that nothing has been found yet.
            const double d = (w[0] - point[0]) * (w[0] - point[0]) + (w[1] - point[1]) * (w[1] - point[1]) +
                             (w[2] - point[2]) * (w[2] - point[2]);
            if (best < 0 || d < best) {
                best = d;
                copy3(found, w);
            }
        }
    }
    if (best >= 0) copy3(point, found);
}

// Finds the surface point under a pixel and, if asked to, an orientation along its normal. Returns
// false without touching point or orient when the pixel is outside the view or hits nothing.
bool GizmoManager::pickSurface(int32_t x, int32_t y, double orient[3][3], double point[3]) {
    if (!scene || x < 0 || y < 0 || x >= renderWidth || y >= renderHeight) return false;
    // Takes two pixels to each side, up to 5 x 5. The neighbours supply normals to average and
    // more triangles to snap to.
    const int32_t x0 = std::max(x - 2, 0), x1 = std::min(x + 2, renderWidth - 1);
    const int32_t y0 = std::max(y - 2, 0), y1 = std::min(y + 2, renderHeight - 1);
    TsUtils::Table<HitRecord> hits;
    if (!scene->findClosestHits(hits, x0, x1, y0, y1, 0)) return false;
    const int32_t stride = x1 - x0 + 1;
    // The window is cut off at the edges, so the centre is not a fixed index. At x = 1, y = 10 in
    // a wide view it covers x 0..3 and starts at y 8, which gives 2 * 4 + 1 = 9.
    const int32_t centre = (y - y0) * stride + (x - x0);
    if (centre >= hits.count()) return false;
    const HitRecord& c = hits[centre];
    if (c.instanceId < 0) return false;
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = camera.position[k] + double(c.rayDirection[k]) * c.distance;
    // Snapping comes before the comparison with origin, so that staying at the same vertex counts
    // as not having moved.
    if (snapFlags & 8u) snapToVertex(hits, c.instanceId, p);
    const bool moved = p[0] != origin[0] || p[1] != origin[1] || p[2] != origin[2];
    if (alignToSurface && moved) {
        double n[3] = {0, 0, 0};
        // Sums the normals of the same instance to even out small bumps; hits on other objects
        // would tilt the result.
        for (const HitRecord& h : hits)
            if (h.instanceId == c.instanceId)
                for (int k = 0; k < 3; ++k) n[k] += h.normal[k];
        // Normals that cancel out leave no direction, and orient then keeps what the caller passed
        // in.
        if (normalise(n)) {
            const double up[3] = {0, camera.upAxisZ ? 0.0 : 1.0, camera.upAxisZ ? 1.0 : 0.0};
            double rot[3][3];
            rotationBetween(up, n, rot);
            // Rows of orient are axes: each axis turns with the rotation.
            for (int a = 0; a < 3; ++a) mulVector(rot, orient[a], orient[a]);
            orthonormalise(orient);
            // Stored for the next call: while the point stays on the same vertex, that orientation
            // is reused instead of being worked out again from other hits.
            std::memcpy(placementOrientation, orient, sizeof placementOrientation);
        }
    } else if (!moved && (snapFlags & 8u)) {
        std::memcpy(orient, placementOrientation, sizeof placementOrientation);
    }
    copy3(point, p);
    return true;
}

// The result says whether surface picking is on, not whether a surface was hit. Outside the view
// it returns true and leaves out unchanged.
bool GizmoManager::hoverSurface(int32_t x, int32_t y, GizmoTransform& out) {
    if (!surfacePicking) return false;
    if (x < 0 || y < 0 || x >= renderWidth || y >= renderHeight) return true;
    double orient[3][3];
    identity3(orient);
    double p[3];
    if (pickSurface(x, y, orient, p)) {
        // The rows of orient are axes and become the columns of the transform.
        for (int c = 0; c < 3; ++c) copy3(out.m[c], orient[c]);
        copy3(out.offset, p);
        surfaceFrame = out;
        dirty = 1;
    } else {
        // Over empty space the last surface frame holds, as the drop preview shows it.
        out = surfaceFrame;
    }
    return true;
}

}  // namespace nebx
