// The tsscene loading driver: has the SDK parse a file into a ZelkScene (or reuses the one its
// asset still holds), then walks the parsed plugins in a fixed order and hands each kind to its
// converter: settings, cameras, lights, materials, nodes, instancers, nested scenes,
// environment, animation. It also decides the coordinate fix-up of left-handed files, the up
// axis of merged files, the bounds of what was loaded and the parsed scene's fate.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/zelk/value_types.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/import/scene_settings.h"
#include "src/scene/scene.h"
#include "src/scene_types/transform.h"

namespace TsUtils {
class PluginManager;
class ZelkPlugin;
}  // namespace TsUtils

namespace nebx {

class BLASWrapper;
struct LightInstancingParent;
class RendererOptions;
class ZelkPluginMap;

// One instance added by a load, placed in the bounds at its end.
struct PendingInstance {
    BLASWrapper* blas = nullptr;
    Transform transform;
    int32_t objectIndex = -1;
};

class TssceneMaterialConverter;
struct TssceneLoad;

// The converters of the plugin kinds the driver hands on. Whoever runs the import owns its
// table and passes it to importTssceneFile; each load keeps a copy. A table starts with the
// defaults: the node and camera conversions, and for the kinds not converted yet a default
// that logs the plugins and skips them.
struct TssceneConverters {
    TssceneConverters();
    void (*loadCameras)(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load, bool mainScene);
    // True when a light was created; parent (null for a light of the file itself) places an
    // instanced light.
    bool (*loadLight)(Scene& scene, TsUtils::ZelkPlugin* light, TssceneLoad& load,
                      const LightInstancingParent* parent);
    void (*loadNodes)(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load);
    void (*loadInstancers)(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load);
    void (*loadNestedScenes)(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load);
    void (*loadEnvironment)(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load);
    void (*loadAnimation)(Scene& scene, TssceneLoad& load);
    // Where material and light-mesh plugins go; never null (the default keeps the requests).
    TssceneMaterialConverter* materials;
};

// Where the material plugins of a file go. Without a material manager the names of the
// material requests are kept in the load; whoever runs the import with one (the hub)
// overrides both.
class TssceneMaterialConverter {
public:
    virtual ~TssceneMaterialConverter() = default;
    // The material index, or 0x7FFFFFFF for none.
    virtual int32_t convertMaterial(Scene& scene, TsUtils::ZelkPlugin* material, TssceneLoad& load);
    // The light material of a "LightMesh" instance: the built-in material's index (not yet
    // complemented), or 0x7FFFFFFF for none.
    virtual int32_t convertLightMeshMaterial(Scene& scene, TsUtils::ZelkPlugin* lightMesh, TssceneLoad& load);
    // The material that evaluates the texture connected to a light's parameter: the
    // material index (complemented for a built-in one), or 0x7FFFFFFF for none.
    virtual int32_t convertLightTextureMaterial(Scene& scene, TsUtils::ZelkPlugin* light, const char* name,
                                                TssceneLoad& load);
    // Whether the material changes over the animation.
    virtual bool isAnimatedMaterial(Scene& scene, int32_t material);
    // Names a material converted from a file's own material (an interchange file's) as the
    // file calls it, so that the material lists show it: a bare BRDF plugin, which such a
    // file's material becomes, is converted without a name. The default names nothing.
    virtual void nameImportedMaterial(Scene& scene, int32_t material, const char* name, TssceneLoad& load);
    // The fog of the environment settings plugin into the options (loadEnvironmentFog);
    // its texture inputs become graphs in the scene's fog slots where the converter has a
    // graph manager. The default sets the options alone: the fog renders untextured.
    virtual void convertEnvironmentFog(Scene& scene, TsUtils::ZelkPlugin* settings, float metersScale,
                                       bool force, RendererOptions& options, TssceneLoad& load);
};

// The working record of one tsscene load, beside the scene's load context (which holds the
// asset, the load flags, the group name and object, the bounds, the up-axis byte, the load
// time, the materials and the progress callback).
struct TssceneLoad {
    explicit TssceneLoad(Scene::LoadTempData& context,
                         const TssceneConverters& converterTable = TssceneConverters())
        : ctx(context), converters(converterTable) {}
    TssceneLoad(const TssceneLoad&) = delete;
    TssceneLoad& operator=(const TssceneLoad&) = delete;

    int32_t mode() const { return ctx.loadFlags; }

    Scene::LoadTempData& ctx;
    TssceneConverters converters;
    uint8_t skipPluginSummary = 0;
    TsUtils::Table<void*> createdNodes{-1};
    TsUtils::Table<PendingInstance> pendingInstances{-1};
    TsUtils::CharString rootPath;
    Transform rootTransform;
    uint8_t leftHanded = 0;
    uint8_t applyUnitsScale = 1;
    int32_t upAxisMode = 1;  // 0 none, 1 automatic, 2 +90 degrees about X, 3 -90 degrees
    FrameSettings frameSettings;
    // Names of the material plugins handed to the material conversion, in order (the plugins
    // themselves may go with the parsed scene at the end of the load).
    TsUtils::Table<TsUtils::CharString> materialRequests{-1};
    // The material plugins a material-only load converted, by name, in order.
    std::vector<std::pair<std::string, int32_t>> convertedMaterials;
    // Parsed scenes of nested loads below this one.
    TsUtils::PtrHashSet parsedScenes{10, 0.8f, 0.25f};
    // The records of nested files loaded below this one: they hold the parsed scenes that
    // the background mesh tasks read, so they stay until the outermost load has waited.
    std::vector<LoadedAssetRef> nestedAssets;
    // Nested files below this one that could not be read, each with a plugin that placed it:
    // tried once and reported once per plugin, so that an instancer placing one a million
    // times does not open it a million times.
    std::vector<std::pair<std::string, std::string>> unreadableFiles;
};

// Loads a tsscene file into the scene with the converters given (the scene's services call it).
TsUtils::ErrorCode importTssceneFile(Scene& scene, Scene::LoadTempData& ctx, const char* path,
                                     const TssceneConverters& converters);

TsUtils::ErrorCode parseTssceneFile(Scene& scene, TssceneLoad& load, const char* path, bool keepParsedScene,
                                    TssceneLoad* parent, const Transform* parentTransform);
void loadTsscene(Scene& scene, TssceneLoad& load, TsUtils::PluginManager& plugins, const char* sceneName,
                 TssceneLoad* parent, const Transform* parentTransform);

// The file name without folder and without its last 8 characters ("" for 8 or fewer).
TsUtils::CharString sceneNameFromPath(const char* path);
bool isLeftHandedScene(const ZelkPluginMap& map);
TsUtils::Matrix makeUpAxisMatrix(int32_t upAxisMode, const TsUtils::Vector& rendererUp,
                                 const TsUtils::Vector& sceneUp, bool mirror);
// Whole percentages of the parse, each once, never 0; the last one again on request.
class ParsingProgress {
public:
    ParsingProgress(void (*fn)(void*, const char*, int, int), void* user, const char* path)
        : m_fn(fn), m_user(user), m_path(path ? path : "") {}
    void setProgress(int32_t value, int32_t total);
    // The last percentage again (0 before the first).
    void tellAgain();

private:
    void (*m_fn)(void*, const char*, int, int);
    void* m_user;
    TsUtils::CharString m_path;
    int32_t m_lastPercent = 0;
};

}  // namespace nebx
