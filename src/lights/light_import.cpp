#include "src/lights/light_import.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/lights/light_import_context.h"
#include "src/lights/light_param_conversion.h"
#include "src/lights/light_property_reads.h"
#include "src/lights/light_types.h"
#include "src/lights/light_util.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/projector_texture.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

using light_util::nameOf;
using light_util::set;
using light_util::typeOf;

// a after b.
Transform compose(const Transform& a, const Transform& b) {
    Transform r;
    r.m = mul(a.m, b.m);
    const TsUtils::Vector o = mul(a.m, b.offs);
    r.offs = TsUtils::Vector{o.x + a.offs.x, o.y + a.offs.y, o.z + a.offs.z};
    return r;
}

// Holds the colour's components finite, with a warning naming the light and the parameter.
void holdColourFinite(LightEx& light, const char* param) {
    Property* colour = light.prop(kLightColor);
    const float* v = colour ? colour->getFloats() : nullptr;
    if (!v || (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))) return;
    const float held[3] = {heldFinite(v[0]), heldFinite(v[1]), heldFinite(v[2])};
    logWarning("Light '%s': %s (%g, %g, %g) is not a finite colour, using (%g, %g, %g).", light.name.c_str(),
               param, double(v[0]), double(v[1]), double(v[2]), double(held[0]), double(held[1]),
               double(held[2]));
    colour->setValue(Variant::color(held[0], held[1], held[2]));
}

// Holds the intensity finite (it may have been multiplied by a projector's multiplier or the
// colour's largest component), with a warning naming the light and the parameter.
void holdIntensityFinite(LightEx& light, const char* param) {
    Property* intensity = light.prop(kLightIntensity);
    if (!intensity || std::isfinite(intensity->getFloat())) return;
    const float held = heldFinite(intensity->getFloat());
    logWarning("Light '%s': %s %g is not a finite number, using %g.", light.name.c_str(), param,
               double(intensity->getFloat()), double(held));
    intensity->setValue(Variant(held));
}

// A map on a light's colour or intensity is not sampled by the lights: the light renders with
// its plain colour and intensity, and a warning names it rather than leave the map unseen.
void warnUnappliedMaps(const LightEx& light, ZelkPlugin* plugin) {
    static const struct {
        const char* map;
        const char* plain;
    } kMaps[] = {{"color_tex", "colour"}, {"intensity_tex", "intensity"}};
    for (const auto& m : kMaps)
        if (getPluginParamPluginByName(plugin, m.map))
            logWarning("Light '%s': its %s map is not applied; it renders with its plain %s.",
                       light.name.c_str(), m.map, m.plain);
}

// Colours above 1 are brought to 1 at their largest component; the intensity takes the
// factor where the units allow it.
void normaliseColour(LightEx& light, bool sun, bool ies, float maxIntensity) {
    Property* colour = light.prop(kLightColor);
    if (!colour || !colour->getFloats()) return;
    const float* v = colour->getFloats();
    const float m = std::fmax(v[0], std::fmax(v[1], v[2]));
    if (!(m > 1.0f) || !std::isfinite(m)) return;
    bool scaleIntensity = false;
    if (ies) {
        const int32_t mode = intAt(light, kLightIesIntensityMode);
        if (!(mode == 1 || mode == 2 || (mode == 3 && maxIntensity > 0))) return;
        scaleIntensity = true;
    } else {
        scaleIntensity = sun || intAt(light, kLightQuantity) == 0;
    }
    colour->setValue(Variant::color(v[0] / m, v[1] / m, v[2] / m));
    if (scaleIntensity) set(light, kLightIntensity, floatAt(light, kLightIntensity) * m);
}

// The instance of an area light of a unit shape: a new one without transform, or the
// light's own given the shape again. Hidden from rays until the GPU light records give it
// its ray mask.
int32_t placeUnitShape(Scene& scene, LightEx& light, bool isNew, LightShape shape, ZelkPlugin* plugin,
                       LightImportContext& context) {
    if (!scene.tlas()) return -1;
    TsUtils::Table<BLASWrapper*> local{-1};
    TsUtils::Table<BLASWrapper*>& build = context.blases ? *context.blases : local;
    BLASWrapper* mesh = shape == LightShape::UnitRectangle
                            ? scene.lights().createUnitLightRect(build)
                            : scene.lights().createUnitSphere(build, sphereLightSegments(plugin));
    if (!isNew && light.instanceId >= 0 && scene.tlas()->findInstance(light.instanceId)) {
        scene.tlas()->updateInstance(light.instanceId, mesh, Transform::identity(), kInitialLightReference,
                                     false);
        return light.instanceId;
    }
    const int32_t id = scene.tlas()->addInstance(mesh, nullptr, kInitialLightReference, nullptr);
    if (id >= 0) scene.tlas()->updateInstanceMask(id, 0x7F, 2);
    return id;
}

// The sun keeps the local date and time of its import.
void stampLocalTime(LightEx& light) {
    static std::mutex clock;
    std::tm local{};
    {
        std::lock_guard<std::mutex> lock(clock);
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &local);
    }
    if (Property* date = light.prop(kLightDate)) {
        date->setValue(Variant::date(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900));
        date->setFlags(date->flags() | Property::PropModified);
    }
    if (Property* time = light.prop(kLightTime)) {
        time->setValue(Variant::time(local.tm_hour, local.tm_min, local.tm_sec));
        time->setFlags(time->flags() | Property::PropModified);
    }
}

void growBounds(float* bounds, const LightEx& light, float scale) {
    const float p[3] = {light.transform[9] * scale, light.transform[10] * scale, light.transform[11] * scale};
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p[k])) return;
    for (int k = 0; k < 3; ++k) {
        bounds[k] = std::fmin(bounds[k], p[k]);
        bounds[k + 3] = std::fmax(bounds[k + 3], p[k]);
    }
}

}  // namespace

bool loadLights(Scene& scene, int32_t index, ZelkPlugin* plugin, const LightInstancingParent* parent,
                LightImportContext& context) {
    // Domes, complex portals and removed slots are not loaded here.
    if (!plugin) return false;
    const char* type = typeOf(plugin);
    if (std::strcmp(type, "LightDome") == 0) return false;
    if (std::strcmp(type, "LightRectangle") == 0 &&
        getPluginParamInt(plugin, findPluginParamIndex(plugin, "lightPortal")) == 1) {
        logWarning("Skipping unsupported non-simple portal light %s !", nameOf(plugin));
        return false;
    }
    if (index >= scene.lightObjects().count() || (index >= 0 && scene.lightObjects()[index]->removed))
        return false;
    // A new light takes a fresh slot.
    const bool isNew = index < 0;
    if (isNew) index = scene.allocLight(false);
    LightEx& light = *scene.lightObjects()[index];
    // The profile and the projector texture stay held until the end, so that the same
    // files asked for again find them loaded (the reset below already lets go of the profile).
    const RefCountedID heldProfile = light.iesProfile;
    if (!isNew) light.destroySunData();
    light.properties().resetToDefaults();
    logDev("Loading light %s (%s).", nameOf(plugin), type);
    // Start from a clean light.
    TextureRef heldProjector;
    if (light.links) std::swap(heldProjector, light.links->projector);
    light.sourceNumber = context.sourceNumber;
    light.name = nameOf(plugin);
    light.gpuLightIndex = -1;
    light.iesProfile.reset();
    light.projectorTexture = -1;
    scene.lights().releaseLightMaterial(light);
    const LightAnimBinding& binding = context.animation;
    // Its type.
    const LightTypeInfo* lightType = findLightType(type);
    const bool sun = lightType && (lightType->flags & kLightTypeSun);
    const bool ies = lightType && (lightType->flags & kLightTypeIes);
    // Its world transform, under an instancer's when instanced.
    Transform t =
        getPluginParamTransform(plugin, findPluginParamIndex(plugin, "transform"), nullptr, context.time);
    if (parent) {
        set(light, kLightEnabled, true);
        t = compose(parent->transform, t);
    } else {
        copyLightParam(binding, light, "enabled", plugin);
    }
    t = compose(context.importTransform, t);
    toWorld(t, light.transform);
    // Colour, intensity and units; the sun's and IES lights' are their own.
    copyLightParam(binding, light, "color", plugin, sun ? "filter_color" : "color");
    if (ies)
        set(light, kLightIntensity, 1.0f);
    else
        copyLightParam(binding, light, "intensity", plugin, sun ? "intensity_multiplier" : "intensity");
    if (sun || ies)
        set(light, kLightQuantity, int32_t(0));
    else
        copyLightParam(binding, light, "quantity", plugin, "units");
    // Contributions, global light level and shadows.
    for (const char* name :
         {"diffuse_contribution", "specular_contribution", "affectDiffuse", "affectSpecular"})
        copyLightParam(binding, light, name, plugin);
    const int32_t globalLevel = findPluginParamIndex(plugin, "use_global_light_level");
    set(light, kLightUseGlobalLightLevel,
        !sun && globalLevel >= 0 && getPluginParamInt(plugin, globalLevel) != 0);
    copyLightParam(binding, light, "shadows", plugin);
    copyLightParam(binding, light, "shadowBias", plugin);
    // The type's own parameters and shape.
    LightConversion conversion{scene, light, plugin, context, binding};
    if (lightType) {
        set(light, kLightType, lightType->kind);
        lightType->convert(conversion);
    } else {
        logWarning("Found unsupported light with type %s (%s) !", type, nameOf(plugin));
    }
    holdWithinRange(light);
    const LightShape shape = lightType ? lightType->shape : LightShape::None;
    int32_t candidate = -1, meshObject = -1;
    if (shape == LightShape::OwnMesh) {
        BLASWrapper* mesh = nullptr;
        TsUtils::CharString error;
        candidate = context.placeMeshLight(plugin, isNew ? -1 : light.instanceId, meshObject, mesh, error);
        if (candidate < 0) {
            logWarning("LightMesh '%s' is missing its geometry or it cannot be loaded, skipping it! (%s)",
                       nameOf(plugin), error.length() > 0 ? error.c_str() : "(null)");
            releaseTextureRef(heldProjector);
            return false;
        }
        // The emitter kind: 2 for a power unit (lm or W), 1 otherwise.
        const int32_t quantity = intAt(light, kLightQuantity);
        if (scene.tlas() && mesh)
            scene.tlas()->registerLightBLAS(mesh, quantity == 1 || quantity == 3 ? 1 : 0);
    } else if (shape != LightShape::None) {
        candidate = placeUnitShape(scene, light, isNew, shape, plugin, context);
    }
    // The projector texture.
    light.projectorSequence.currentFrame = context.currentFrame;
    loadProjectorTexture(light, context.textures, context.resolver, projectorTextureOf);
    // Colour and intensity held finite.
    holdColourFinite(light, sun ? "filter_color" : "color");
    normaliseColour(light, sun, ies, floatAt(light, kLightIesMaxIntensity));
    holdIntensityFinite(light, sun ? "intensity_multiplier" : "intensity");
    warnUnappliedMaps(light, plugin);
    // The shape's instance: taken by a new light or one without, removed when the shape is gone.
    if (isNew) {
        light.instanceId = candidate;
    } else if (candidate < 0 && light.instanceId >= 0) {
        if (scene.tlas()) scene.tlas()->removeInstance(light.instanceId);
        light.instanceId = -1;
    } else if (light.instanceId < 0) {
        light.instanceId = candidate;
    }
    // A light neither from the live link nor instanced follows its animated transform.
    if (!context.liveLink && !parent)
        binding.link(light, plugin, "transform", kAnimTransform, &context.importTransform,
                     new AnimDstLightTransform(light));
    // Its object's name and parent.
    const TsUtils::Vector pivot = getPluginParamVector(plugin, findPluginParamIndex(plugin, "pivot_offset"));
    TsUtils::CharString objectName;
    int32_t objectParent = -1;
    if (parent) {
        objectName = parent->name;
        objectParent = parent->objectIndex;
    } else {
        context.objectPlacement(plugin, objectName, objectParent);
    }
    // A mesh light's object is the one its mesh was placed with.
    if (isNew) {
        if (meshObject >= 0) {
            light.objectIndex = meshObject;
            scene.linkLightToObjectTree(light);
        } else if (scene.hierarchyMode()) {
            const float pivotOffset[3] = {pivot.x, pivot.y, pivot.z};
            light.objectIndex = scene.objectTree().addObject(light.transform, objectName.c_str(),
                                                             objectParent, light.instanceId,
                                                             context.upAxisY ? kObjectUpIsY : 0, pivotOffset);
            scene.linkLightToObjectTree(light);
        }
        light.assetFlag = context.assetImport ? 1 : 0;
    }
    // Lights without a shape still count in the import's bounds.
    if (light.instanceId < 0 && context.bounds)
        growBounds(context.bounds, light, context.importTransform.m.col[0].x);
    // A sun takes the local date and time of the import.
    if (sun) stampLocalTime(light);
    // Only now let go of the old projector texture.
    releaseTextureRef(heldProjector);
    return true;
}

}  // namespace nebx
