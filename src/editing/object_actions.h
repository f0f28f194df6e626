// The undoable edits of scene objects: selection changes, gizmo moves, pivot moves and
// placements, placements with the placing tool, visibility and material assignments. They live
// on the scene stack and never merge. After changing the scene they tell the application
// (ObjectEditHost) so that its own bookkeeping follows, and object transforms and pivots are
// recorded into the scene states' current sub-states (ObjectChangeRecorder).
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/table.h"
#include "src/editing/action.h"
#include "src/scene/scene_object_operations.h"
#include "src/scene_types/transform.h"

namespace nebx {

class TamiroCore;
// What a recorder keeps of the objects category, opaque to the edits.
struct ObjectRecordingNote;

// A material assignment as the application keeps it per object: whether the object's material
// differs from the loaded scene's, and the material an assignment with children gave the object
// and everything below it (kInvalidMaterialIndex: none). Materials are the scene's material
// indices (negative: complemented built-in indices).
struct MaterialAssignmentRecord {
    bool modified = false;
    int32_t subtreeMaterial = kInvalidMaterialIndex;
};

// What the object edits tell the application. ids null: the selected objects.
class ObjectEditHost {
public:
    virtual ~ObjectEditHost() = default;
    virtual void onSelectionChanged(const TsUtils::Table<int32_t>& deselected,
                                    const TsUtils::Table<int32_t>& selected) = 0;
    virtual void markObjectsMoved(const TsUtils::Table<int32_t>* ids) = 0;
    virtual void markPivotsMoved(const TsUtils::Table<int32_t>* ids) = 0;
    virtual void onObjectsVisibilityChanged(const TsUtils::Table<int32_t>* ids, bool visible) = 0;
    // materials: one for all objects or one per object; records: one per object.
    virtual void onMaterialsApplied(const TsUtils::Table<int32_t>& ids,
                                    const TsUtils::Table<int32_t>& materials,
                                    const TsUtils::Table<MaterialAssignmentRecord>& records) = 0;
    // Places the gizmo again after the selected objects' transforms or pivots changed.
    virtual void updateGizmoTransform() = 0;
};

// The recording of object edits into the current sub-states. ids null: the selection.
class ObjectChangeRecorder {
public:
    virtual ~ObjectChangeRecorder() = default;
    // phase 0: the objects were just moved by delta; 1: a placement is about to move them
    // (delta the identity); 2: the placement moved them and only the current values follow.
    virtual void recordObjectTransforms(const TsUtils::Table<int32_t>* ids, const Transform& delta,
                                        int32_t phase) = 0;
    // delta: how far the pivots just moved, in world space.
    virtual void recordPivotChange(const TsUtils::Table<int32_t>* ids, const float delta[3]) = 0;

    // What the recorded objects category holds now, for an undo to put back; null when the
    // recorder keeps nothing that could be put back.
    virtual std::shared_ptr<const ObjectRecordingNote> noteObjects() const { return nullptr; }
    // Puts the category back as `before` found it, but only while it stands exactly as `after`
    // (anything done to it since means it no longer describes `after`). Whether it did.
    virtual bool restoreObjects(const ObjectRecordingNote& /*before*/, const ObjectRecordingNote& /*after*/) {
        return false;
    }
};

// The objects category as an edit's recording found it and left it. An undo that finds it as
// the edit left it puts it back exactly, so that the category is no longer modified by an edit
// that is gone; otherwise the undo is recorded like any move, which keeps the sub-states true
// to what the scene shows.
class RecordedObjectEdit {
public:
    explicit RecordedObjectEdit(ObjectChangeRecorder* store) : store(store) {}
    // Notes the category as the edit's recording left it. The edits call it themselves; a
    // creator that records part of the change after making the edit calls it after that.
    void noteRecorded();

    ObjectChangeRecorder* store;

protected:
    // Before the edit's recording starts.
    void noteBefore();
    // Puts the category back as the recording found it when it stands as the recording left
    // it; the notes are spent either way.
    bool restoreRecorded();

private:
    std::shared_ptr<const ObjectRecordingNote> m_before, m_after;
};

// The inverse of a 3x4 transform: the 3x3 part by cofactors and determinant, the translation
// -(inverse . translation). A singular part gives zeros.
Transform invertDelta(const Transform& t);

// The actions edit the scene of `core`; recorder and host may be null (nothing recorded or told).
// "The selection" of the moves, pivots and placements is the tree selection (the objects the user
// picked), which the scene's edits without a list move.
class SelectObjectsAction final : public Action {
public:
    // ids are taken over (swapped out of the caller's table).
    SelectObjectsAction(TamiroCore* core, TsUtils::Table<int32_t>& ids, int32_t mode, ObjectEditHost* host);
    int redo() override;
    int undo() override;
    const char* name() const override { return "Select Objects"; }

    TamiroCore* core;
    TsUtils::Table<int32_t> ids{100};
    TsUtils::Table<int32_t> deselected{100};
    TsUtils::Table<int32_t> selected{100};
    int32_t mode;
    // Creators that changed the selection themselves set it and fill the two lists.
    bool executed = false;
    ObjectEditHost* host;
};

// Built after the gizmo moved the selection by delta.
class MoveObjectsAction final : public Action, public RecordedObjectEdit {
public:
    MoveObjectsAction(TamiroCore* core, ObjectChangeRecorder* store, const Transform& delta,
                      int32_t localSpace, ObjectEditHost* host);
    int redo() override;
    int undo() override;
    const char* name() const override { return caption; }

    // Names the entry after the tool that made the change (a static string).
    const char* caption = "Move Objects";
    TamiroCore* core;
    // Each redo and undo works on the selection of that moment, and ids stay empty.
    bool useSelection = true;
    TsUtils::Table<int32_t> ids{100};
    Transform delta;
    int32_t localSpace;
    ObjectEditHost* host;

private:
    void apply(const Transform& d, bool record);
};

// Built field by field after the gizmo moved the pivots by offset; its creator records the
// pivot change itself (and then calls noteRecorded).
class MovePivotsAction final : public Action, public RecordedObjectEdit {
public:
    MovePivotsAction(TamiroCore* core, ObjectChangeRecorder* store, const float offset[3], int32_t localSpace,
                     ObjectEditHost* host);
    int redo() override;
    int undo() override;
    const char* name() const override { return "Move Pivots"; }

    TamiroCore* core;
    bool useSelection = true;
    TsUtils::Table<int32_t> ids{100};
    float offset[3];
    int32_t localSpace;
    ObjectEditHost* host;
};

// The placing tool: made when a placing drag starts, holding the selection's world transforms;
// the creator overwrites `after` when the drag ends, records the placed transforms and calls
// noteRecorded. Redo and undo place parents before their children, each from where it is
// then, so that a child placed with its parent moves once.
class PlaceObjectsAction final : public Action, public RecordedObjectEdit {
public:
    PlaceObjectsAction(TamiroCore* core, ObjectChangeRecorder* store);
    int redo() override;
    int undo() override;
    const char* name() const override { return "Place Objects"; }
    // Overwrites after with the objects' current world transforms.
    void captureAfter();

    TamiroCore* core;
    TsUtils::Table<int32_t> ids{100};
    TsUtils::Table<Transform> before{100};
    TsUtils::Table<Transform> after{100};

private:
    void place(const TsUtils::Table<Transform>& to, bool record);
};

struct PivotPosition {
    float p[3] = {0, 0, 0};
};

// The pivot placing tool: made when the drag starts, holding the selection's world pivot
// positions; the creator overwrites `after` when the drag ends, records the pivot change and
// calls noteRecorded.
class PlacePivotsAction final : public Action, public RecordedObjectEdit {
public:
    PlacePivotsAction(TamiroCore* core, ObjectChangeRecorder* store, int32_t localSpace,
                      ObjectEditHost* host);
    int redo() override;
    int undo() override;
    const char* name() const override { return "Place Pivots"; }
    // Overwrites after with the objects' current world pivot positions.
    void captureAfter();

    TamiroCore* core;
    TsUtils::Table<int32_t> ids{100};
    TsUtils::Table<PivotPosition> before{100};
    TsUtils::Table<PivotPosition> after{100};
    int32_t localSpace;
    ObjectEditHost* host;

private:
    void move(const TsUtils::Table<PivotPosition>& from, const TsUtils::Table<PivotPosition>& to,
              bool record);
};

// Undo switches every listed object to the other visibility, including objects that already
// had the requested one before the action.
class ShowHideObjectsAction final : public Action {
public:
    // ids are taken over (swapped); useSelection: ids stay empty and the selection is used.
    ShowHideObjectsAction(TamiroCore* core, bool useSelection, TsUtils::Table<int32_t>& ids, int32_t visible,
                          ObjectEditHost* host);
    int redo() override;
    int undo() override;
    const char* name() const override { return "Objects Visibility"; }

    TamiroCore* core;
    bool useSelection;
    TsUtils::Table<int32_t> ids{100};
    int32_t visible;
    ObjectEditHost* host;

private:
    void apply(int32_t v);
};

class ApplyMaterialAction final : public Action {
public:
    ApplyMaterialAction() = default;
    // The tables are taken over (swapped). oldMaterials: one per object; newMaterials: one for
    // all or one per object; records: one per object.
    ApplyMaterialAction(TamiroCore* core, TsUtils::Table<int32_t>& ids, TsUtils::Table<int32_t>& oldMaterials,
                        TsUtils::Table<int32_t>& newMaterials,
                        TsUtils::Table<MaterialAssignmentRecord>& oldRecords,
                        TsUtils::Table<MaterialAssignmentRecord>& newRecords, ObjectEditHost* host);
    int redo() override;
    int undo() override;
    const char* name() const override { return "Apply Material"; }

    TamiroCore* core = nullptr;
    TsUtils::Table<int32_t> ids{100};
    TsUtils::Table<int32_t> oldMaterials{100};
    TsUtils::Table<int32_t> newMaterials{100};
    TsUtils::Table<MaterialAssignmentRecord> oldRecords{100};
    TsUtils::Table<MaterialAssignmentRecord> newRecords{100};
    ObjectEditHost* host = nullptr;

private:
    void apply(const TsUtils::Table<int32_t>& materials,
               const TsUtils::Table<MaterialAssignmentRecord>& records);
};

}  // namespace nebx
