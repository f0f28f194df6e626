// A set of object ids (indices in the SceneObjectTree) with the id picked last. The scene
// keeps two: the tree selection (what the user picked) and the scene selection (the picked
// objects with all their descendants), which drives highlighting, visibility and bounds.
#pragma once

#include <cstdint>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"

namespace nebx {

class Scene;

// An object's index in the SceneObjectTree.
using MovableUID = int32_t;
inline constexpr MovableUID kInvalidMovableUID = -1;

enum SelectionMode : int32_t {
    kSelectReplace = 1,
    kSelectToggle = 2,
    kSelectAdd = 3,
    kSelectRemove = 4,
};

class Selection {
public:
    explicit Selection(Scene* owner = nullptr) : owner(owner) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // The number of ids newly added; the last listed id becomes lastId even when present.
    int32_t add(const TsUtils::Table<int32_t>& list);
    // The number of ids removed; lastId is cleared when it is listed (selected or not).
    int32_t remove(const TsUtils::Table<int32_t>& list);
    // The ids in slot order.
    void getIds(TsUtils::Table<int32_t>& out) const;
    void clear();
    bool contains(MovableUID id) const { return ids.find(uint32_t(id)) != ids.capacity(); }
    uint32_t size() const { return ids.count(); }
    bool empty() const { return ids.count() == 0; }
    // World box of the selected objects (min xyz, max xyz; empty +1e20, -1e20): lights add
    // their position, other objects the corners of their instance's structure box.
    void getBounds(float out[6]) const;
    // Applies the change set c to this selection with a SelectionMode; removed and added
    // (either may be null) receive the ids taken out and put in. False when nothing changed
    // or the mode is unknown.
    bool apply(Selection& c, int32_t mode, TsUtils::Table<int32_t>* removed, TsUtils::Table<int32_t>* added);
    // True when the sizes differ or an id of a is missing from b.
    static bool differs(const Selection& a, const Selection& b);

    Scene* owner;
    TsUtils::IntHashSet ids{10, 0.8f, 0.25f};
    MovableUID lastId = kInvalidMovableUID;
};

}  // namespace nebx
