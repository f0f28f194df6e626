// The sections of the scene-changes file, each with its writer and its reader, in the order
// ConfigSaveImpl and ConfigLoadImpl call them. A section keeps the state its own reader
// carries from one call to the next; what sections share is the save or load context.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "src/scene_changes/config_document.h"

class QObject;
class QPixmap;

namespace nebx {

// "camera" (the viewport camera), "cameras" (with the older "camera_slot0" to
// "camera_slot11") and "camera_groups".
class CamerasSection {
public:
    void writeViewport(ConfigSaveContext& doc, const CameraSettings& viewport, const Transform& transform, float roll,
                       bool withoutDof, const QPixmap& thumbnail);
    void writeCameras(ConfigSaveContext& doc, const std::vector<CameraConfig*>& cameras);
    void writeGroups(ConfigSaveContext& doc, const std::vector<CameraGroupRecord>& groups);
    void readViewport(ConfigLoadContext& doc, CameraSettings& viewport, Transform& transform, float& roll);
    void readCameras(ConfigLoadContext& doc, std::vector<CameraConfig*>& out, const CameraSettings& viewport,
                     QObject* parent);
    void readGroups(ConfigLoadContext& doc, SceneChangesApp& app);
};

// "options", "post_process" and "additional_options", and the older "image_options" and
// "denoiser".
class OptionsSection {
public:
    void write(ConfigSaveContext& doc, const RendererOptions& renderer, const PostProcessOptions& post,
               const AdditionalOptions& additional);
    void readOptions(ConfigLoadContext& doc, RendererOptions& renderer, PostProcessOptions& post);
    void readAdditional(ConfigLoadContext& doc, AdditionalOptions& additional);
};

// "changes"."imports", "new_objects" and "scene_graph": what the user added to the loaded
// scene. The reader keeps the objects "new_objects" made for the scene graph that follows.
class NewObjectsSection {
public:
    void writeImports(ConfigSaveContext& doc, const std::vector<AppendedFileRecord>& imports);
    void writeNewObjects(ConfigSaveContext& doc);
    void writeSceneGraph(ConfigSaveContext& doc);
    void readImports(ConfigLoadContext& doc, std::vector<AppendedFileRecord>& imports);
    void readNewObjects(ConfigLoadContext& doc, TsUtils::Table<int32_t>& out);
    void readSceneGraph(ConfigLoadContext& doc);

    // The name of each new object saved without an id, to its index.
    const TsUtils::StringHashMap<int32_t>& newObjectNames() const { return m_newObjectNameMap; }

private:
    TsUtils::StringHashMap<int32_t> m_newObjectNameMap{10, 0.8f, 0.25f};
    // The objects "new_objects" made, in file order: the scene graph gives them their links.
    TsUtils::Table<int32_t> m_createdObjects{-1};
    TsUtils::Table<TsUtils::CharString> m_createdNames{-1};  // as the file names them
};

// The object changes of "changes": "transforms", "pivots", "visibility", "lights" and
// "deleted".
class ObjectChangesSection {
public:
    void writeTransforms(ConfigSaveContext& doc, const ObjectTransformTable& transforms, const ObjectPivotTable& pivots);
    void writeVisibility(ConfigSaveContext& doc, const ObjectVisibilityTable& visibility);
    int32_t writeLights(ConfigSaveContext& doc);
    void writeDeleted(ConfigSaveContext& doc, const DeletedObjectTable& deleted);
    void readTransforms(ConfigLoadContext& doc, ObjectTransformTable& transforms, ObjectPivotTable& pivots);
    void readVisibility(ConfigLoadContext& doc, ObjectVisibilityTable& visibility);
    int32_t readLights(ConfigLoadContext& doc);
    void readDeleted(ConfigLoadContext& doc, DeletedObjectTable& deleted);
};

// "material_names" and "materials".
class MaterialsSection {
public:
    void write(ConfigSaveContext& doc, const TableOfModifiedMaterialAssignment& assignments,
               const std::set<int32_t>* namedMaterials);
    void read(ConfigLoadContext& doc, int32_t mainSceneFile, const std::vector<AppendedFileRecord>& imports,
              TableOfModifiedMaterialAssignment& assignments);
};

// The timeline: playback resolution, frame rate, trims and the three tracks with their items.
class AnimationSection {
public:
    void write(ConfigSaveContext& doc, const AppTimeline& timeline, int32_t playbackWidth, int32_t playbackHeight,
               const SceneChangesApp& app);
    void read(ConfigLoadContext& doc, AppTimeline& timeline, SceneChangesApp& app);
};

// "scene_states": every sub-state kind by name, the states and the current names.
class SceneStatesSection {
public:
    void write(ConfigSaveContext& doc, const SceneStateManager& manager);
    void read(ConfigLoadContext& doc, PostProcessOptions& post, RendererOptions& renderer, SceneStateManager& manager);
};

// One of each section, for a writer or a reader.
struct ConfigSections {
    CamerasSection cameras;
    OptionsSection options;
    NewObjectsSection newObjects;
    ObjectChangesSection objectChanges;
    MaterialsSection materials;
    AnimationSection animation;
    SceneStatesSection sceneStates;
};

}  // namespace nebx
