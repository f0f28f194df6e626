// The commands on scene objects and materials: show and hide, selection changes, new lights
// (through the light-placing tool) and other objects, deletion, selection by material,
// material assignment (with or without the subtrees) and the removal of unused asset-library
// materials. Each edit goes through the scene and is recorded on the scene history.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <utility>
#include <set>
#include <vector>

#include "sdkutils/base/table.h"
#include "src/editing/appended_file_record.h"
#include "src/editing/object_actions.h"

namespace nebx {

class EditingHost;
class LightEx;
class ScenePanels;
class SubStateStore;
class TamiroCore;

// Object types of onObjectsNew and the light types of the placing tool.
enum NewObjectType : int32_t { kNewLight = 1, kNewScatter = 2 };
enum PlacedLightType : int32_t {
    kPointLight = 3,
    kSpotLight = 4,
    kDirectionalLight = 5,
    kIesLight = 6,
    kRectangleLight = 7,
    kSphereLight = 8
};

// A deleted object of the loaded files (written under "deleted").
struct DeletedObject {
    QString path;
    int32_t id = -1;
};
// An imported asset-library material: its scene material (-1 none) and its material id.
struct AstrelMaterial {
    int32_t material = -1;
    int32_t materialId = -1;
};

// The tables of one material assignment, gathered before they become an ApplyMaterialAction.
struct MaterialAssignmentCollector {
    TsUtils::Table<int32_t> ids{100};
    TsUtils::Table<int32_t> oldMaterials{100};
    TsUtils::Table<int32_t> newMaterials{100};
    TsUtils::Table<MaterialAssignmentRecord> oldRecords{100};
    TsUtils::Table<MaterialAssignmentRecord> newRecords{100};
    std::set<int32_t> visited;
    std::map<int32_t, int32_t> positions;  // id -> its row
};

class ObjectCommands {
public:
    // props: the sub-state store the "enabled" changes are recorded into (may be null).
    ObjectCommands(TamiroCore* core, EditingHost& host, SubStateStore* props);

    // objects null: the selection.
    void onObjectsToggleVisibility(const TsUtils::Table<int32_t>* objects, bool visible);
    void onObjectsSelectionChanged(const TsUtils::Table<int32_t>& objects, int32_t mode);
    void onObjectsSelectionChanged(const TsUtils::Table<int32_t>& selected,
                                   const TsUtils::Table<int32_t>& deselected);
    // Lights start the placing tool (true when a preview light exists); other types are made
    // at once and selected (true when the object got an index) as one history entry, whose
    // undo switches off, hides, deselects and makes temporary what it made. loading: nothing
    // happens.
    bool onObjectsNew(int32_t type, int32_t lightType = 0, bool disc = false, bool loading = false);
    void onObjectsDelete(int32_t object, bool withChildren, bool isUserAction);
    // The objects a deletion of object takes that the scene-changes file must name, before it
    // is made: the file replays deletions one object at a time without children, so one with
    // them names its whole subtree; an appended file deleted whole is its root alone.
    TsUtils::Table<int32_t> objectsADeletionNames(int32_t object, bool withChildren) const;
    // Duplicates the selected objects with their subtrees: panels registers and lists the
    // copies, each copy takes its source's record (a copied material change marks the
    // materials of materialStore, when given, modified), and one history entry shows and
    // selects the copies, so that undo hides and deselects them and makes them temporary (a
    // save leaves them out until a redo keeps them again). tops receives the copies of
    // the top-most selected objects.
    void cloneSelection(ScenePanels& panels, SubStateStore* materialStore, TsUtils::Table<int32_t>& tops);
    void onMaterialSelectBy(int32_t material);
    // duplicateName: the material shares its name with another of its source scene (refused
    // with a warning).
    void onMaterialAssignToSelection(int32_t material, bool withChildren, bool duplicateName = false);
    // inUse: the material ids of every modified assignment and of every material sub-state.
    // Returns the material ids removed.
    std::set<int32_t> onMaterialDeleteUnusedAstrel(const std::set<int32_t>& inUse);

    // The material assignment's tables for targets (and with children their subtrees).
    void collectMaterialTargets(MaterialAssignmentCollector& c, const TsUtils::Table<int32_t>& targets,
                                int32_t material, bool withChildren);
    // The tables that put newMaterial where oldMaterial is, from object down through its
    // children: an object whose direct or subtree material is oldMaterial is collected; below
    // an object whose subtree material was oldMaterial the objects count as inherited.
    void collectMaterialReplacement(MaterialAssignmentCollector& c, int32_t object, int32_t oldMaterial,
                                    int32_t newMaterial, bool inherited);
    // What a material dragged over the viewport would do to the object under the cursor: the
    // object alone, with its children, or every object whose material is the object's. The
    // action is executed but not recorded; null when the object gets nothing.
    enum class DragTarget { Object, WithChildren, SameMaterial };
    ApplyMaterialAction* previewMaterialDrag(int32_t object, int32_t material, DragTarget target);

    // ---- The light-placing tool
    LightEx* createPlacementLight(int32_t lightType, bool disc);
    // Makes the preview light a placed light: one history entry that switches it on and
    // selects it, so undo leaves it in the scene switched off and deselected.
    void finishLightPlacement();
    void cancelLightPlacement();
    // Tool 7: the placing tool is active; currentTool is the application's tool setting.
    void leavePlacingTool(int32_t& currentTool);
    // The preview light grows by wheel steps (shrinks for negative ones) as its editor would
    // show it: a spot's falloff by 3 degrees a step, a directional light's falloff and a
    // sphere's radius by 5 cm a step, a rectangle's full width and length by 5 cm each.
    void growPreviewLight(double steps, double renderMetersScale);

    LightEx* previewLight = nullptr;
    int32_t placementLightType = kPointLight;
    bool placementDisc = false;
    std::vector<AppendedFileRecord> imports;
    std::vector<DeletedObject> deleted;
    std::map<QString, AstrelMaterial> astrelMaterials;

private:
    void collectMaterialTarget(MaterialAssignmentCollector& c, int32_t id, bool targeted, int32_t material,
                               bool withChildren, std::set<int32_t>& targets);

    TamiroCore* m_core;
    EditingHost& m_host;
    SubStateStore* m_props;
};

}  // namespace nebx
