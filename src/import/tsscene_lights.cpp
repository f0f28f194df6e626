/*
 * Turns one light plugin, or the domes, sky and settings of a load, into scene lights by building
 * a context from the load's temporary data and passing it to the shared light import. That import
 * calls back through the context's overrides for parents, mesh placement and materials. The
 * context holds references to the scene and the load, so it must not outlive the call that made
 * it. Both entry points look for keyed parameters first, because the constructor decides from that
 * whether to link the scene's animation.
 */
#include "src/import/tsscene_lights.h"

#include <cmath>
#include <memory>

#include "platform/zelk/zelk_plugin.h"
#include "src/import/node_conversion.h"
#include "src/import/scene_settings.h"
#include "src/import/tsscene_loader.h"
#include "src/import/zelk_plugin_map.h"
#include "src/lights/environment_import.h"
#include "src/lights/light_import.h"
#include "src/lights/light_import_context.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/scene.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

bool hasAnimatedParams(ZelkPlugin* plugin) {
    // The declarations end at the first index that gives none, so a plugin without parameters
    // counts as not animated.
    for (int32_t i = 0; pluginParamDeclaration(plugin, i); ++i)
        if (isPluginParamAnimated(plugin, i)) return true;
    return false;
}

// The import context of one light or environment of a load. The node conversion, whose
// start walks the object tree, is made only when a light needs it.
class TssceneLightContext final : public LightImportContext {
public:
    TssceneLightContext(Scene& scene, TssceneLoad& load, bool animated) : m_scene(scene), m_load(load) {
        Scene::LoadTempData& ctx = load.ctx;
        importTransform = load.rootTransform;
        bounds = ctx.bounds;
        time = ctx.time;
        // Rounds to the nearest frame, halves away from zero: a time of 2.5 gives frame 3, while
        // time itself keeps the fraction.
        currentFrame = int32_t(std::lround(ctx.time));
        liveLink = ctx.asset && !ctx.asset->notLiveLink;
        upAxisY = ctx.upAxisY != 0;
        mirrorX = load.leftHanded != 0;
        createDefaultSun = ctx.createDefaultSun != 0;
        assetImport = ctx.assetImport != 0;
        sourceNumber = ctx.asset ? ctx.asset->assetId : -1;
        resolver = ctx.asset ? ctx.asset->paths.get() : nullptr;
        // A texture manager of another type gives null here, just as a scene without a hub does.
        textures = scene.hub() ? dynamic_cast<TextureRequests*>(scene.hub()->textures) : nullptr;
        blases = &ctx.blases;
        animation.liveLink = liveLink;
        // Only a light with keys makes the scene's animation.
        AnimationLinks links;
        if (animated && prepareAnimationLinks(scene, load, links)) {
            animation.sequences = scene.animationState().sharedAnimation();
            animation.params = links.params;
            animation.settings = links.settings;
        }
    }

    void objectPlacement(ZelkPlugin* plugin, TsUtils::CharString& name, int32_t& parent) override {
        // Outside hierarchy mode the base class answers, so no node conversion is made for the
        // sake of a name.
        if (!m_scene.hierarchyMode()) return LightImportContext::objectPlacement(plugin, name, parent);
        conversion().resolveNodeParent(plugin, name, parent);
    }

    int32_t placeMeshLight(ZelkPlugin* plugin, int32_t existing, int32_t& objectIndex, BLASWrapper*& mesh,
                           TsUtils::CharString& error) override {
        MeshLightPlacement placement;
        placement.existing = existing;
        const int32_t id = conversion().placeMeshLight(plugin, placement);
        // The outputs are copied whatever the id is, so the caller also gets the error text of a
        // placement that failed.
        objectIndex = placement.objectId;
        mesh = placement.blas;
        error = placement.error;
        return id;
    }

    int32_t lightTextureMaterial(ZelkPlugin* plugin, const char* name) override {
        return m_load.converters.materials->convertLightTextureMaterial(m_scene, plugin, name, m_load);
    }
    bool isAnimatedMaterial(int32_t material) override {
        return m_load.converters.materials->isAnimatedMaterial(m_scene, material);
    }

private:
    NodeConversion& conversion() {
        if (!m_conversion) m_conversion = std::make_unique<NodeConversion>(m_scene, m_load);
        return *m_conversion;
    }

    Scene& m_scene;
    TssceneLoad& m_load;
    std::unique_ptr<NodeConversion> m_conversion;
};

}  // namespace

bool loadTssceneLight(Scene& scene, ZelkPlugin* light, TssceneLoad& load,
                      const LightInstancingParent* parent) {
    TssceneLightContext context(scene, load, hasAnimatedParams(light));
    return loadLights(scene, -1, light, parent, context);
}

void loadTssceneEnvironment(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load) {
    EnvironmentImportInput input;
    if (const PluginTable* domes = map.find("LightDome"))
        for (ZelkPlugin* d : *domes) input.domes.add(d);
    input.settings = map.first("SettingsEnvironment");
    input.force = load.mode() == kLoadNewScene;
    // With Y up, components 1 and 2 become 1 and 0; otherwise the input keeps its default up
    // vector.
    if (load.ctx.upAxisY) input.up[1] = 1, input.up[2] = 0;
    bool animated = false;
    if (const PluginTable* skies = map.find("TexSky"))
        for (ZelkPlugin* sky : *skies) animated = animated || hasAnimatedParams(sky);
    TssceneLightContext context(scene, load, animated);
    // Has to be set before loadEnvironment reads the context; without such a plugin the context's
    // default host kind stays.
    if (ZelkPlugin* info = map.first("InfoRenderEngine"))
        context.hostKind = hostCodeFromName(getPluginParamString(info, findPluginParamIndex(info, "host")));
    loadEnvironment(scene, input, context);
}

}  // namespace nebx
