// The scene-changes file (.kestrix) and the defaults file: one JSON document written through
// ConfigSave and read through ConfigLoad, one operation per section. The application makes a
// writer or a reader for each file operation and calls the operations in the order in which
// they are declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <QString>

class QObject;
class QPixmap;

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"
#include "src/editing/appended_file_record.h"
#include "src/properties/json_fwd.h"
#include "src/renderer/camera_parameters.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx {

struct AppTimeline;
class MaterialManager;
class SceneStateManager;
class TableOfModifiedMaterialAssignment;
class CameraAnimation;
class CameraConfig;
class CameraTransitionAnimation;
class NullAnimation;
class PostProcessOptions;
class RendererOptions;
class Scene;
class TamiroCore;
struct Transform;

// The version this program writes; a file of a higher one was made by a newer program.
constexpr int32_t kSceneChangesVersion = 9;

// The playback speeds the animation bar offers.
constexpr double kMinPlaybackSpeed = 0.01, kMaxPlaybackSpeed = 10.0;

// The timeline editor's state, filled by the application before a save or load and applied
// back after a full load.
struct AnimationEditorState {
    double currentTime = 0.0;
    double playbackSpeed = 1.0;
    double frameRate = 0.0;  // 0: unset
    bool shotMode = false;
    bool autoTransition = false;
    int32_t timeDisplay = 0;
    int32_t snapFrames = 0;
};

// "additional_options": the editor state and the navigation and test settings of the scene's
// and the application's settings objects, copied in and out by the application.
struct AdditionalOptions {
    AnimationEditorState editor;
    bool autoUpdateDynamicObjects = false;
    float camMoveSpeed = 1.0f;
    bool camCollisionsUI = false;
    float camAvatarHeight = 1.7f;
    float camStepHeightRatio = 0.25f;
    int32_t numTestAASamples = 0;
};

// The per-object records of the object change sections, as the application builds them for
// the writer and takes them back from the reader. The object is named by its index; the name
// of the first three stays empty. A deleted entry's path is the object's full path when it
// was deleted (empty when read from a file).
struct ObjectTransformEntry {
    TsUtils::CharString name;
    int32_t objectIndex = -1;
    Transform transform;
};
struct ObjectPivotEntry {
    TsUtils::CharString name;
    int32_t objectIndex = -1;
    PivotValue pivot{};
};
struct ObjectVisibilityEntry {
    TsUtils::CharString name;
    int32_t objectIndex = -1;
    bool visible = true;
};
struct DeletedObjectEntry {
    TsUtils::CharString path;
    int32_t objectIndex = -1;
};
using ObjectTransformTable = TsUtils::Table<ObjectTransformEntry>;
using ObjectPivotTable = TsUtils::Table<ObjectPivotEntry>;
using ObjectVisibilityTable = TsUtils::Table<ObjectVisibilityEntry>;
using DeletedObjectTable = TsUtils::Table<DeletedObjectEntry>;

// The most saved cameras a file may bring; the rest are left out with a warning.
constexpr int32_t kMaxSavedCameras = 100;

// A camera's settings as the file holds them: the viewport camera's (the application copies
// them from and to its scene settings) or a saved camera's. Lens lengths in millimetres, the
// field of view in degrees; params.metersScale is the scene's meters per unit.
struct CameraSettings {
    int32_t cameraType = 0;
    CameraParams params{};
};

// A group of the camera panel.
struct CameraGroupRecord {
    QString name;
    bool visible = true;
    int32_t sceneStateIndex = -1;
    int32_t firstCameraIndex = -1;  // older files: the group's cameras follow this one
    int32_t groupIndex = -1;        // -2: laid out from firstCameraIndex
    int32_t cameraCount = 0;
};

// What the file's sections need of the application: saved cameras by name, the timeline's
// items made as the application makes them, the tracks' switches and the playback
// resolution. The application implements it; the file code never reaches the application
// otherwise.
class SceneChangesApp {
public:
    virtual ~SceneChangesApp() = default;
    // The saved camera of that object name, or null.
    virtual CameraConfig* findCameraConfig(const QString& name) = 0;
    // Timeline items, owned by the application; null when the item cannot be made.
    virtual CameraAnimation* createCameraAnimation(CameraConfig* camera) = 0;
    virtual CameraTransitionAnimation* createCameraTransition(CameraAnimation* from) = 0;
    virtual NullAnimation* createNullAnimation() = 0;
    // Whether the timeline track (0 scene, 1 camera, 2 sun) plays.
    virtual bool isTrackEnabled(int32_t track) const = 0;
    virtual void setTrackEnabled(int32_t track, bool enabled) = 0;
    virtual void onTimelineResolutionChange(int32_t width, int32_t height, bool fromFile) = 0;
    // The camera panel's groups, as read from the file, in order.
    virtual void restoreCameraGroups(const std::vector<CameraGroupRecord>& groups) = 0;
};

class ConfigSave {
public:
    virtual ~ConfigSave() = default;
    // The file the document is for, told before the sections: the files it names in that
    // file's folder, or below it, are named from there. Without it every path is kept whole.
    virtual void setFileName(const char* /*path*/) {}
    // "root_filename" (UTF-8) and "root_loop_animation".
    virtual void addRootFile(const char* fileName, bool loopAnimation) = 0;
    // "camera": the viewport camera (without "dof" for the defaults file) and its thumbnail
    // when the picture is not null.
    virtual void addCamera(const CameraSettings& viewport, const Transform& transform, float roll,
                           bool withoutDof, const QPixmap& thumbnail) = 0;
    // "cameras", also when empty; cameras without keyframes are left out.
    virtual void addCameras(const std::vector<CameraConfig*>& cameras) = 0;
    // "camera_groups", when there is a group.
    virtual void addCameraGroups(const std::vector<CameraGroupRecord>& groups) = 0;
    // "options", "post_process" and "additional_options", all three always.
    virtual void addOptions(const RendererOptions& renderer, const PostProcessOptions& post,
                            const AdditionalOptions& additional) = 0;
    // "imports" into "changes", when the application appended a file.
    virtual void addImports(const std::vector<AppendedFileRecord>& imports) = 0;
    // "new_objects", also when empty: the objects the graph lists as made in the application.
    virtual void addNewObjects() = 0;
    // "scene_graph": the saved links between the scene's objects.
    virtual void addSceneGraph() = 0;
    // Object changes, each section into "changes" when its table is not empty.
    // "transforms" and "pivots".
    virtual void addTransforms(const ObjectTransformTable& transforms, const ObjectPivotTable& pivots) = 0;
    virtual void addVisibility(const ObjectVisibilityTable& visibility) = 0;
    // "lights" for a scene with lights (empty when none was changed); the records written.
    virtual int32_t addLights() = 0;
    // "material_names" for the named materials (manager indices) when given and not empty,
    // then "materials" when the table is not empty.
    virtual void addMaterials(const TableOfModifiedMaterialAssignment& assignments,
                              const std::set<int32_t>* namedMaterials) = 0;
    // "deleted"; an entry whose path a live object has taken since is left out.
    virtual void addDeleted(const DeletedObjectTable& deleted) = 0;
    // The timeline members, when the timeline lasts longer than 0.
    virtual void addAnimation(const AppTimeline& timeline, int32_t playbackWidth, int32_t playbackHeight,
                              const SceneChangesApp& app) = 0;
    // "scene_states", when the manager has a state or a sub-state name.
    virtual void addSceneStates(const SceneStateManager& manager) = 0;
    // Adds "changes" when it holds anything, then "version", and writes the file.
    virtual TsUtils::ErrorCode save(const char* path) = 0;
};

class ConfigLoad {
public:
    virtual ~ConfigLoad() = default;
    // Reads and parses the whole file and its "version"; a failure applies nothing, is
    // logged and returned.
    virtual TsUtils::ErrorCode load(const char* path) = 0;
    // True when the file was written by a newer version of the format.
    virtual bool isNewerVersion() const = 0;
    // The root file's name (kept without "root_filename") and its loop flag.
    virtual void loadRootFile(TsUtils::CharString& fileName, bool& loopAnimation) = 0;
    // Applies "camera" to the viewport settings; transform and roll keep the caller's values
    // when the file has none.
    virtual void loadCamera(CameraSettings& viewport, Transform& transform, float& roll) = 0;
    // New saved cameras (children of parent) from the older slots and "cameras", with the
    // viewport's settings as defaults; at most kMaxSavedCameras.
    virtual void loadCameras(std::vector<CameraConfig*>& out, const CameraSettings& viewport,
                             QObject* parent) = 0;
    virtual void loadCameraGroups(SceneChangesApp& app) = 0;
    virtual void loadOptions(RendererOptions& renderer, PostProcessOptions& post) = 0;
    // Members that are absent leave their targets as they are.
    virtual void loadAdditionalOptions(AdditionalOptions& additional) = 0;
    // Appends a record per import that names a file; the application appends them again.
    virtual void loadImports(std::vector<AppendedFileRecord>& imports) = 0;
    // Makes the objects of "new_objects"; their indices, in file order, are appended to out.
    virtual void loadNewObjects(TsUtils::Table<int32_t>& out) = 0;
    // Restores the saved links of "scene_graph" and completes the new objects from them;
    // links that would loop are dropped.
    virtual void loadSceneGraph() = 0;
    // Object changes: the records whose object is found are appended to the tables.
    virtual void loadTransforms(ObjectTransformTable& transforms, ObjectPivotTable& pivots) = 0;
    virtual void loadVisibility(ObjectVisibilityTable& visibility) = 0;
    // Applies "lights" to the scene's lights; the number of lights that took a value.
    virtual int32_t loadLights() = 0;
    // Finds the materials of "material_names" again (mainSceneFile: the loaded-file id of the
    // main scene, or -1; imports: the application's records, with their new scene indices),
    // then fills the table from "materials".
    virtual void loadMaterials(int32_t mainSceneFile, const std::vector<AppendedFileRecord>& imports,
                               TableOfModifiedMaterialAssignment& assignments) = 0;
    virtual void loadDeleted(DeletedObjectTable& deleted) = 0;
    // Rebuilds the three tracks and applies the timeline members.
    virtual void loadAnimation(AppTimeline& timeline, SceneChangesApp& app) = 0;
    // Empties the manager and rebuilds it from "scene_states", or captures the original
    // scene when the file has none.
    virtual void loadSceneStates(PostProcessOptions& post, RendererOptions& renderer,
                                 SceneStateManager& manager) = 0;
};

class ConfigSaveContext;
class ConfigLoadContext;
struct ConfigSections;

// Writes each operation through the section that holds it, into the context they share.
class ConfigSaveImpl : public ConfigSave {
public:
    explicit ConfigSaveImpl(TamiroCore* core);
    ~ConfigSaveImpl() override;
    ConfigSaveImpl(const ConfigSaveImpl&) = delete;
    ConfigSaveImpl& operator=(const ConfigSaveImpl&) = delete;

    void setFileName(const char* path) override;
    void addRootFile(const char* fileName, bool loopAnimation) override;
    void addCamera(const CameraSettings& viewport, const Transform& transform, float roll, bool withoutDof,
                   const QPixmap& thumbnail) override;
    void addCameras(const std::vector<CameraConfig*>& cameras) override;
    void addCameraGroups(const std::vector<CameraGroupRecord>& groups) override;
    void addOptions(const RendererOptions& renderer, const PostProcessOptions& post,
                    const AdditionalOptions& additional) override;
    void addImports(const std::vector<AppendedFileRecord>& imports) override;
    void addNewObjects() override;
    void addSceneGraph() override;
    void addTransforms(const ObjectTransformTable& transforms, const ObjectPivotTable& pivots) override;
    void addVisibility(const ObjectVisibilityTable& visibility) override;
    int32_t addLights() override;
    void addMaterials(const TableOfModifiedMaterialAssignment& assignments,
                      const std::set<int32_t>* namedMaterials) override;
    void addDeleted(const DeletedObjectTable& deleted) override;
    void addAnimation(const AppTimeline& timeline, int32_t playbackWidth, int32_t playbackHeight,
                      const SceneChangesApp& app) override;
    void addSceneStates(const SceneStateManager& manager) override;
    TsUtils::ErrorCode save(const char* path) override;

    // The scene whose objects the records name: the core's, or the one given (tests and the
    // fuzzer hold a scene without a core).
    Scene* scene() const;
    void setScene(Scene* scene);
    // The material manager whose records "material_names" describes.
    void setMaterials(MaterialManager* materials);

    // The document as save writes it (after save, with "changes" and "version").
    TsUtils::CharString text() const;

    // The document and what the sections share; see config_document.h.
    ConfigSaveContext& context() { return *m_context; }

private:
    std::unique_ptr<ConfigSaveContext> m_context;
    std::unique_ptr<ConfigSections> m_sections;
};

// Reads the file once and each operation through the section that holds it.
class ConfigLoadImpl : public ConfigLoad {
public:
    explicit ConfigLoadImpl(TamiroCore* core);
    ~ConfigLoadImpl() override;
    ConfigLoadImpl(const ConfigLoadImpl&) = delete;
    ConfigLoadImpl& operator=(const ConfigLoadImpl&) = delete;

    TsUtils::ErrorCode load(const char* path) override;
    // The same over bytes in memory, name standing for the path in messages.
    TsUtils::ErrorCode loadFromMemory(const char* data, size_t size, const char* name);
    bool isNewerVersion() const override;
    void loadRootFile(TsUtils::CharString& fileName, bool& loopAnimation) override;
    void loadCamera(CameraSettings& viewport, Transform& transform, float& roll) override;
    void loadCameras(std::vector<CameraConfig*>& out, const CameraSettings& viewport,
                     QObject* parent) override;
    void loadCameraGroups(SceneChangesApp& app) override;
    void loadOptions(RendererOptions& renderer, PostProcessOptions& post) override;
    void loadAdditionalOptions(AdditionalOptions& additional) override;
    void loadImports(std::vector<AppendedFileRecord>& imports) override;
    void loadNewObjects(TsUtils::Table<int32_t>& out) override;
    void loadSceneGraph() override;
    void loadTransforms(ObjectTransformTable& transforms, ObjectPivotTable& pivots) override;
    void loadVisibility(ObjectVisibilityTable& visibility) override;
    int32_t loadLights() override;
    void loadMaterials(int32_t mainSceneFile, const std::vector<AppendedFileRecord>& imports,
                       TableOfModifiedMaterialAssignment& assignments) override;
    void loadDeleted(DeletedObjectTable& deleted) override;
    void loadAnimation(AppTimeline& timeline, SceneChangesApp& app) override;
    void loadSceneStates(PostProcessOptions& post, RendererOptions& renderer,
                         SceneStateManager& manager) override;

    Scene* scene() const;
    void setScene(Scene* scene);
    // The material manager in which "material_names" are found again.
    void setMaterials(MaterialManager* materials);
    // Ties a saved id of "new_objects" to the object made for it.
    void mapSavedId(int32_t savedId, int32_t index);
    // Ties a saved "mtl_index" to the material it stands for in this session.
    void mapMaterial(int32_t savedIndex, int32_t material);

    // The file's version; 0 for a file without one.
    int32_t version() const;

    // The document and what the sections share; see config_document.h.
    ConfigLoadContext& context() { return *m_context; }
    // The sections, with what their readers keep between calls; see config_sections.h.
    ConfigSections& sections() { return *m_sections; }

private:
    TsUtils::ErrorCode finishLoad(TsUtils::ErrorCode result, const char* name);

    std::unique_ptr<ConfigLoadContext> m_context;
    std::unique_ptr<ConfigSections> m_sections;
};

std::unique_ptr<ConfigLoad> createConfigLoad(TamiroCore* core);

}  // namespace nebx
