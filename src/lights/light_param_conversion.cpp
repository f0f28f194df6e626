/*
 * Copies the parameters of a Zelk light plugin into the properties of a light.
 * copyPluginParamToProperty does the basic step: it finds the parameter, converts it by the type
 * of the property and links it if it is animated; most converters are lists of names run through
 * it. A parameter the plugin lacks leaves the property as it was unless a converter sets a
 * default. The texture converters follow linked plugins and may change colour, intensity and
 * texture properties together. Some converters also write to the scene, such as material uses,
 * dirty marks and the environment's cloud settings.
 */
#include "src/lights/light_param_conversion.h"

#include <cmath>
#include <cstring>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/log/log.h"
#include "src/lights/light_import_context.h"
#include "src/lights/light_property_reads.h"
#include "src/lights/light_util.h"
#include "src/lights/light_utilities.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/light_object.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/image_sequence.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

using light_util::isType;
using light_util::paramColor;
using light_util::paramFloat;
using light_util::paramInt;
using light_util::typeOf;

// Gives null for an unknown name; copyPluginParamToProperty takes that and answers false.
Property* propertyOf(LightEx& light, const char* name) { return light.properties().findProperty(name); }

// A slot without a property is passed over. The value goes in through setValue, so no editor
// setter moves another property during an import.
void setBool(LightEx& light, int32_t slot, bool value) {
    if (Property* p = light.prop(slot)) p->setValue(Variant(value));
}
void setInt(LightEx& light, int32_t slot, int32_t value) {
    if (Property* p = light.prop(slot)) p->setValue(Variant(value));
}

// The colour property times c, component by component.
void multiplyColor(LightEx& light, const TsUtils::Color& c) {
    Property* p = light.prop(kLightColor);
    // Without a colour property, or without floats behind it, there is nothing to multiply. The
    // three products are worked out before setValue runs, so v may point into the property itself.
    if (!p || !p->getFloats()) return;
    const float* v = p->getFloats();
    p->setValue(Variant::color(v[0] * c.r, v[1] * c.g, v[2] * c.b));
}

// srgbToLinear converts three channels in place, so a single number is passed as a grey and read
// back from the first channel.
float srgbToLinearValue(float m) {
    float rgb[3] = {m, m, m};
    srgbToLinear(rgb);
    return rgb[0];
}

// Both the gamma texture and the bitmap buffer name sRGB as colour space 2, or as an inverse
// gamma of 2.2 (1 with 1/2.2).
bool namesSrgb(int32_t colorSpace, float gamma) {
    // The gamma counts only with colour space 1. The tolerance lets a rounded 0.4545 pass, which
    // is about 0.00005 away, but not 0.45.
    return colorSpace == 2 || (colorSpace == 1 && std::fabs(gamma - 0.4545454f) < 0.0001f);
}

}  // namespace

// True means that the value was written. False leaves the property untouched, whether the
// property, the plugin or the parameter is missing or the type is not handled, so callers can use
// it to fall back to a default.
bool copyPluginParamToProperty(const LightAnimBinding& binding, LightEx& light, Property* property,
                               ZelkPlugin* plugin, const char* name) {
    if (!property) return false;
    // Without a name of its own, the parameter is looked up under the name of the property.
    if (!name) name = property->description().name.c_str();
    if (!plugin || !name) return false;
    const int32_t index = findPluginParamIndex(plugin, name);
    if (index < 0) return false;
    // Stays -1 for types that are not linked to animation: a double or a string is copied once and
    // does not follow later frames.
    int32_t kind = -1;
    switch (property->description().type) {
        case VariantType::Bool:
            property->setValue(Variant(getPluginParamInt(plugin, index) != 0));
            kind = kAnimInt;
            break;
        case VariantType::Int:
            property->setValue(Variant(getPluginParamInt(plugin, index)));
            kind = kAnimInt;
            break;
        case VariantType::Float:
            property->setValue(Variant(getPluginParamFloat(plugin, index)));
            kind = kAnimFloat;
            break;
        case VariantType::Double:
            property->setValue(Variant(getPluginParamDouble(plugin, index)));
            break;
        case VariantType::Color: {
            const TsUtils::Color c = getPluginParamColor(plugin, index);
            property->setValue(Variant::color(c.r, c.g, c.b));
            kind = kAnimColor;
            break;
        }
        case VariantType::Float4: {
            const TsUtils::AColor c = getPluginParamAColor(plugin, index);
            property->setValue(Variant::float4(c.r, c.g, c.b, c.a));
            kind = kAnimAColor;
            break;
        }
        case VariantType::Vector3: {
            const TsUtils::Vector v = getPluginParamVector(plugin, index);
            property->setValue(Variant::vector3(v.x, v.y, v.z));
            kind = kAnimVector;
            break;
        }
        case VariantType::String:
            property->setValue(Variant::string(getPluginParamString(plugin, index)));
            break;
        default:
            // Light properties hold no matrices or transforms; dates, times and places are
            // never read from a plugin.
            return false;
    }
    // The link is made in addition to the value written above, and needs three things: a type that
    // can be animated, a binding that records, and a parameter that is animated in the plugin.
    if (kind >= 0 && binding.records() && isPluginParamAnimated(plugin, index))
        binding.link(light, plugin, name, kind, nullptr, new AnimDstProperty(*property));
    return true;
}

// A null parameter means that plugin and property use the same name; the name is needed only where
// the two differ.
bool copyLightParam(const LightAnimBinding& binding, LightEx& light, const char* property, ZelkPlugin* plugin,
                    const char* parameter) {
    return copyPluginParamToProperty(binding, light, propertyOf(light, property), plugin,
                                     parameter ? parameter : property);
}

// A negative radius would render as its absolute size, a negative ozone or water vapour made the
// air brighten the sun past its light above the atmosphere, and the sky takes a turbidity below
// 2 as 2 and one above 20 as 20: each is told rather than changed unseen.
void holdWithinRange(LightEx& light) {
    for (const int32_t slot : {kLightRadius, kLightConeAngle, kLightPenumbraAngle, kLightTurbidity,
                               kLightOzone, kLightWaterVapour, kLightSizeMultiplier}) {
        Property* p = light.prop(slot);
        if (!p || p->description().type != VariantType::Float) continue;
        double low, high;
        // The limits are in stored units, like the value from getFloat, so the two can be compared
        // without conversion.
        p->description().storedRange(low, high);
        const float v = p->getFloat();
        // A value equal to a limit is kept. With a range of 2 to 20, a value of 25 is held at 20
        // with the warning 'above the largest', and 1 becomes 2.
        const bool below = double(v) < low;
        if (!below && !(double(v) > high)) continue;
        const double held = below ? low : high;
        logWarning("Light '%s': %s %g is %s it takes, using %g.", light.name.c_str(),
                   p->description().name.c_str(), double(v),
                   below ? "below the smallest" : "above the largest", held);
        p->setValue(Variant(float(held)));
    }
}

void convertLightPortalParams(LightEx& light, ZelkPlugin* plugin, const LightAnimBinding& binding) {
    copyLightParam(binding, light, "invisible", plugin);
    copyLightParam(binding, light, "affectReflections", plugin);
    // A plugin without this parameter switches the property off, and doubleSided works the same
    // way. The two copies above have no such fallback and leave the light's own value.
    if (!copyLightParam(binding, light, "noDecay", plugin)) setBool(light, kLightNoDecay, false);
    if (!copyLightParam(binding, light, "doubleSided", plugin)) setBool(light, kLightDoubleSided, false);
    // Only the value 2 marks a simple portal. The flag is written in either case, so a light
    // converted again loses a mark that no longer applies.
    const bool portal =
        findPluginParamIndex(plugin, "lightPortal") >= 0 && paramInt(plugin, "lightPortal") == 2;
    setBool(light, kLightSimpleLightPortal, portal);
}

// Ends in one of three ways: a constant texture becomes the light's colour, another texture
// becomes a light texture material, and without a texture the parameter itself is taken as the
// colour.
void convertLightTexture(Scene& scene, LightEx& light, ZelkPlugin* plugin, const char* name,
                         const LightAnimBinding& binding, LightImportContext& context) {
    const char* output = nullptr;
    // The output name is set if the link picks one output of the texture rather than the texture
    // as a whole.
    ZelkPlugin* texture = plugin && name && findPluginParamIndex(plugin, name) >= 0
                              ? getPluginParamPluginByName(plugin, name, &output)
                              : nullptr;
    if (texture) {
        // The shortcut for a constant needs an alpha of 1 and no chosen output; otherwise the
        // texture goes on to become a material.
        if (isType(texture, "TexAColor") && !output) {
            const TsUtils::AColor c = getPluginParamAColor(texture, findPluginParamIndex(texture, "texture"));
            if (std::fabs(c.a - 1.0f) < 0.0001f) {
                // A constant: the light's colour, and no texture.
                if (boolAt(light, kLightUseTexture))
                    copyLightParam(binding, light, "color", texture, "texture");
                setBool(light, kLightUseTexture, false);
                return;
            }
        }
        const int32_t material = context.lightTextureMaterial(plugin, name);
        // Stored before the test, so a failed conversion also replaces the material of an earlier
        // one.
        light.lightTextureMaterial = material;
        if (material == INVALID_MATERIAL) return;
        // Says that a texture is there. Whether it is used is left to use_texture, which this path
        // does not change.
        setBool(light, kLightRectHasTexture, true);
        int32_t before = 0;
        // The count before this use comes back in 'before'. The materials are marked as changed
        // only when the material had no use until now; further lights sharing it do not repeat the
        // mark.
        if (scene.materials() && scene.materials()->addUses(material, 1, before) && before <= 0)
            scene.materials()->materialsChanged = 1;
        // Without a live link, animated materials are noted in the scene.
        if (!binding.liveLink && context.isAnimatedMaterial(material))
            scene.lights().animatedLightTextureMaterials().insert(uint32_t(material));
        scene.lights().markLightTexturesDirty();
        return;
    }
    // No texture is linked, so the parameter may hold a plain colour. As above, it is taken only
    // if use_texture was on, which is why the flag is cleared last.
    if (boolAt(light, kLightUseTexture) && isPluginParamValid(plugin, findPluginParamIndex(plugin, name)))
        copyLightParam(binding, light, "color", plugin, name);
    setBool(light, kLightUseTexture, false);
}

// Follows the links from projector_map through gamma and output textures until a bitmap is
// reached. The intensity, the file path and use_texture are written only once the bitmap and its
// path are known.
void convertProjectorMap(LightEx& light, ZelkPlugin* plugin, const LightAnimBinding&,
                         LightImportContext& context) {
    ZelkPlugin* texture = getPluginParamPluginByName(plugin, "projector_map");
    if (!texture) return;
    // 0 means that no colour space has been decided yet. The loop and the bitmap buffer test for
    // it, so it has to be reset before the walk.
    setInt(light, kLightProjectorTexGamma, 0);
    float factor = 1.0f;
    // Each texture is passed once: a chain that comes back to one is not a bitmap.
    TsUtils::PtrHashSet passed{16, 0.8f, 0.25f};
    for (;;) {
        const char* type = typeOf(texture);
        // find answers capacity() for a texture that is not in the set. The count limit also ends
        // a chain that is merely too long.
        if (passed.find(texture) != passed.capacity() ||
            passed.count() >= uint32_t(kLightTextureChainLimit)) {
            logWarning(
                "Unsupported texture with type '%s' used as a light texture! Only bitmaps (TexBitmap) "
                "are supported !",
                type);
            return;
        }
        passed.insert(texture);
        const char* next = nullptr;
        if (std::strcmp(type, "TexBitmap") == 0) break;
        if (std::strcmp(type, "TexMaxGamma") == 0) {
            float m = paramFloat(texture, "multiplier");
            // Only the first sRGB gamma texture decides the colour space and has its multiplier
            // made linear. A second one further down finds the property at 1 and multiplies with
            // its value as it is.
            if (intAt(light, kLightProjectorTexGamma) == 0 &&
                namesSrgb(paramInt(texture, "color_space"), paramFloat(texture, "gamma"))) {
                setInt(light, kLightProjectorTexGamma, 1);
                m = srgbToLinearValue(m);
            }
            factor *= m;
            next = "input";
        } else if (std::strcmp(type, "TexOutput") == 0) {
            // The colour is changed at once, while the gamma multipliers are gathered in factor
            // until the end.
            multiplyColor(light, paramColor(texture, "color_mult"));
            next = "texmap";
        } else {
            logWarning(
                "Unsupported texture with type '%s' used as a light texture! Only bitmaps (TexBitmap) "
                "are supported !",
                type);
            return;
        }
        texture = getPluginParamPluginByName(texture, next);
        // A gamma or output texture with nothing linked ends the walk without a warning, and
        // without a texture.
        if (!texture) return;
    }
    ZelkPlugin* buffer = getPluginParamPluginByName(texture, "bitmap");
    if (!buffer) {
        logWarning("Missing bitmap buffer for light texture !");
        return;
    }
    if (!isType(buffer, "BitmapBuffer")) {
        logWarning("Unsupported bitmap buffer plug-in type (%s) for light texture ! ", typeOf(buffer));
        return;
    }
    // Without a resolver the name from the plugin is used as it stands. The test for an empty path
    // comes after resolving, so it covers both cases.
    const char* file = getPluginParamString(buffer, findPluginParamIndex(buffer, "file"));
    const TsUtils::CharString path =
        context.resolver ? context.resolver->resolvePath(file) : TsUtils::CharString(file);
    if (path.length() == 0) {
        logWarning("Missing file path in light texture bitmap buffer plug-in !");
        return;
    }
    readImageSequenceParams(light.projectorSequence, buffer);
    // The buffer's own colour space counts only if no gamma texture on the way has decided it.
    // sRGB gives 1, space 3 gives 2, and others leave 0.
    if (intAt(light, kLightProjectorTexGamma) == 0) {
        const int32_t space = paramInt(buffer, "color_space");
        if (namesSrgb(space, paramFloat(buffer, "gamma")))
            setInt(light, kLightProjectorTexGamma, 1);
        else if (space == 3)
            setInt(light, kLightProjectorTexGamma, 2);
    }
    // The gathered multipliers go into the intensity once: with an intensity of 2 and plain
    // multipliers of 0.5 and 3, the factor is 1.5 and the result 3.
    if (Property* intensity = light.prop(kLightIntensity))
        intensity->setValue(Variant(intensity->getFloat() * factor));
    // The loop ended on the bitmap texture, so this is the bitmap's own multiplier, applied on top
    // of those of the output textures.
    multiplyColor(light, paramColor(texture, "color_mult"));
    setBool(light, kLightUseTexture, true);
    if (Property* p = light.prop(kLightProjectorTexFilepath)) p->setValue(Variant(path));
}

void convertMaxLightParams(LightEx& light, ZelkPlugin* plugin, const LightAnimBinding& binding,
                           LightImportContext& context) {
    // This multiplies the intensity and colour the light already has, so both must have been
    // copied from the plugin before; copying them afterwards would wipe out the texture's share.
    convertProjectorMap(light, plugin, binding, context);
    for (const char* name :
         {"decay_type", "decay_start", "near_attenuation", "near_attenuation_start", "near_attenuation_end",
          "far_attenuation", "far_attenuation_start", "far_attenuation_end", "shadowShape"})
        copyLightParam(binding, light, name, plugin);
    // The plugin calls the first radius shadowRadius, without a number, while the other two have
    // the same names on both sides.
    copyLightParam(binding, light, "shadowRadius0", plugin, "shadowRadius");
    copyLightParam(binding, light, "shadowRadius1", plugin);
    copyLightParam(binding, light, "shadowRadius2", plugin);
    // Not read from the plugin: these lights get soft shadows in every case.
    setBool(light, kLightSoftShadows, true);
    copyLightParam(binding, light, "area_speculars", plugin, "areaSpeculars");
}

void convertMaxSpotDirectParams(LightEx& light, ZelkPlugin* plugin, const LightAnimBinding& binding) {
    copyLightParam(binding, light, "overshoot", plugin);
    // The values are copied as they are, in the plugin's units.
    if (isType(plugin, "LightSpotMax")) {
        copyLightParam(binding, light, "hotspot_spot", plugin, "hotspot");
        copyLightParam(binding, light, "fallsize_spot", plugin, "fallsize");
    } else {
        copyLightParam(binding, light, "hotspot_direct", plugin, "hotspot");
        copyLightParam(binding, light, "fallsize_direct", plugin, "fallsize");
    }
    copyLightParam(binding, light, "shape_type", plugin);
    copyLightParam(binding, light, "rect_aspect", plugin);
}

void convertSunParams(Scene& scene, LightEx& light, ZelkPlugin* plugin, const LightAnimBinding& binding) {
    for (const char* name : {"turbidity", "ozone", "size_multiplier", "sky_model", "horiz_illum",
                             "color_mode", "ground_albedo", "blend_angle", "horizon_offset", "water_vapour"})
        copyLightParam(binding, light, name, plugin);
    // The up vector is a field of the light and not a property, so it is read directly and gets no
    // animation link.
    const TsUtils::Vector up = getPluginParamVector(plugin, findPluginParamIndex(plugin, "up_vector"));
    light.upVector[0] = up.x, light.upVector[1] = up.y, light.upVector[2] = up.z;
    copyLightParam(binding, light, "invisible", plugin);
    // Which sky properties are shown depends on the sky model, so this comes after the copies
    // above.
    light.updateSkyVisibility();
    // The renderer's cloud options, in the order of SunCloudSetting.
    static const char* const kCloudParams[kCloudSettingCount] = {
        "clouds_on",       "clouds_ground_shadows", "clouds_density",
        "clouds_variety",  "clouds_cirrus_amount",  "clouds_offset_x",
        "clouds_offset_y", "clouds_height",         "clouds_thickness",
        "clouds_phase_x",  "clouds_phase_y"};
    // The clouds belong to the scene's environment and not to the light, so a sun converted later
    // writes over the settings of an earlier one.
    SunCloudSettings& clouds = scene.lights().environment().clouds;
    for (int32_t i = 0; i < kCloudSettingCount; ++i) {
        const int32_t index = findPluginParamIndex(plugin, kCloudParams[i]);
        // A missing option keeps its present mark and value as they were, so the environment can
        // tell options that were given from those that were not.
        if (index < 0) continue;
        clouds.present[i] = 1;
        // The entries up to kCloudShadowEnable are switches, stored as 1 or 0; the rest are plain
        // numbers. This relies on the names standing in the order of the enum.
        clouds.values[i] = i <= kCloudShadowEnable ? float(getPluginParamInt(plugin, index) != 0)
                                                   : getPluginParamFloat(plugin, index);
    }
}

}  // namespace nebx
