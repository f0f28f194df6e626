// The objects of other parts of the renderer that the scene holds and clears: the object
// tree with its movable objects (lights and scatter objects), the gizmo manager's render
// size and pick state, and the object-id read-back. Only what the scene reads and writes
// is here.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene/light_object.h"
#include "src/scene/movable_object.h"

namespace nebx {

struct Transform;

// An object's world record is a Transform's twelve floats: three columns, then the offset.
Transform fromWorld(const float w[12]);
void toWorld(const Transform& t, float w[12]);

// A procedural scatter object; it belongs to its object.
class MorvekScatterEx : public MovableObject {
public:
    MorvekScatterEx() : MovableObject(2) {}
};

struct SceneObjectRecord {
    int32_t parent = -1;
    int32_t instanceId = -1;
    MovableObject* movable = nullptr;
    TsUtils::CharString name;
    uint8_t flags = 0;
    float world[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float pivot[3] = {0, 0, 0};
    uint8_t removed = 0;  // deleted: the index stays taken so that later ids keep their meaning
};

class SceneObjectTree {
public:
    // Appends a top-level or child object; returns its index.
    int32_t addObject(const float world[12], const char* name, int32_t parent, int32_t instanceId,
                      uint8_t flags) {
        SceneObjectRecord r;
        if (world)
            for (int i = 0; i < 12; ++i) r.world[i] = world[i];
        r.name = name;
        r.parent = parent;
        r.instanceId = instanceId;
        r.flags = flags;
        return objects.add(std::move(r));
    }
    int32_t addObject(const float world[12], const float pivot[3], const char* name, int32_t parent,
                      int32_t instanceId, uint8_t flags) {
        const int32_t id = addObject(world, name, parent, instanceId, flags);
        if (pivot)
            for (int i = 0; i < 3; ++i) objects[id].pivot[i] = pivot[i];
        return id;
    }
    // Overwrites an object's world transform and pivot; links the instance unless it is -1.
    void updateObject(int32_t id, const float world[12], const float pivot[3], int32_t instanceId);
    // Moves the object to a new world transform; its descendants keep their place relative to
    // it. Ids out of range change nothing.
    void setWorldTransform(int32_t id, const float world[12]);
    // Appends the object and its descendants not yet marked (marks sized to count()), each
    // once; with skipEmpty, objects with neither instance nor movable object are walked
    // through but not appended. Removed objects and indices out of range add nothing.
    void collectSubtree(int32_t id, std::vector<uint8_t>& marks, TsUtils::Table<int32_t>& out,
                        bool skipEmpty) const;
    // The name itself when no child of the parent bears it or a numbered form of it, else
    // the name with the suffix format filled with one more than the highest number found
    // (the plain name counts as 1).
    TsUtils::CharString makeUniqueChildName(int32_t parent, const char* name, const char* suffixFormat) const;
    void clear() {
        objects.clear();
        selection.clear();
        lastSelected = -1;
    }
    int32_t count() const { return objects.count(); }

    TsUtils::Table<SceneObjectRecord> objects{-1};
    TsUtils::IntHashSet selection{10, 0.8f, 0.25f};
    int32_t lastSelected = -1;
};

struct SelectionRectangle {
    int32_t width = 0, height = 0;
    int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};

struct GizmoManager {
    float renderScale = 1;
    int32_t renderWidth = 0, renderHeight = 0;
    SelectionRectangle selectionRects[2];
    std::vector<int32_t> pickTable;
    TsUtils::IntHashSet pickSet{10, 0.8f, 0.25f};
    int32_t pickIndices[3] = {-1, -1, -1};
    uint8_t changed = 0;
    // The manipulation gizmo: shown, being dragged, its transform to follow the selection
    // (set when animation moved the scene) and a redraw request.
    uint8_t manipulationShown = 0, manipulationActive = 0, transformStale = 0, redraw = 0;
};

struct PickBuffer {
    int32_t width = 0, height = 0;
    TsUtils::IntHashSet ids{10, 0.8f, 0.25f};
};

}  // namespace nebx
