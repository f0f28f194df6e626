/*
 * Maps a plugin's type name to a table entry and holds the conversion routines those entries point
 * to. findLightType returns the entry; its convert function takes a LightConversion record, reads
 * the plugin's parameters and writes them to the light's properties, by name through copy or by
 * slot through set. Related types share a routine, so the entry and not the routine tells them
 * apart. Several routines read back properties they have just written, or rely on a change handler
 * having run, so the order of the steps inside them matters.
 */
#include "src/lights/light_types.h"

#include <algorithm>
#include <cstring>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/lights/light_import_context.h"
#include "src/lights/light_param_conversion.h"
#include "src/lights/light_property_handlers.h"
#include "src/lights/light_property_reads.h"
#include "src/lights/light_util.h"
#include "src/lights/sun_geometry.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/properties/property.h"
#include "src/scene/light_object.h"
#include "src/scene/material_services.h"
#include "src/scene_types/path_resolver.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

constexpr int32_t kMaxTextureResolution = 8192;  // the limits of "tex_resolution"

// The parameter name is given only where the plugin spells it differently from the property, as
// with "areaSpeculars" for "area_speculars".
void copy(LightConversion& c, const char* property, const char* parameter = nullptr) {
    copyLightParam(c.binding, c.light, property, c.plugin, parameter);
}
template <class T>
void set(LightConversion& c, int32_t slot, T value) {
    if (Property* p = c.light.prop(slot)) p->setValue(Variant(value));
}
using light_util::paramFloat;
using light_util::paramInt;

// A texture resolution from the file stays within what the light textures are baked at.
void copyTextureResolution(LightConversion& c) {
    copy(c, "tex_resolution");
    if (Property* p = c.light.prop(kLightTexResolution)) {
        // Reads back what the copy has just stored, so the limits apply to the light's value and
        // not to the plugin's. A value of 0 becomes 1 and 10000 becomes 8192; one already in range
        // is not written a second time.
        const int32_t r = p->getInt();
        if (r < 1 || r > kMaxTextureResolution) p->setValue(Variant(std::clamp(r, 1, kMaxTextureResolution)));
    }
}

void convertOmni(LightConversion& c) {
    // As a spot's: a radius of 0 keeps the shadows sharp.
    set(c, kLightSoftShadows, true);
    copy(c, "shadowRadius");
    copy(c, "area_speculars", "areaSpeculars");
    copy(c, "decay");
}

void convertSpot(LightConversion& c) {
    set(c, kLightSoftShadows, true);
    copy(c, "shadowRadius");
    copy(c, "area_speculars", "areaSpeculars");
    for (const char* name :
         {"falloffType", "decay", "coneAngle", "penumbraAngle", "dropOff", "barnDoor", "barnDoorLeft",
          "barnDoorRight", "barnDoorTop", "barnDoorBottom", "useDecayRegions", "startDistance1",
          "endDistance1", "startDistance2", "endDistance2", "startDistance3", "endDistance3"})
        copy(c, name);
}

// Nothing to convert beyond the common parameters, but the routine must exist so that the direct
// light types can have a table entry with their kind.
void convertDirect(LightConversion&) {}

void convertOmniMax(LightConversion& c) { convertMaxLightParams(c.light, c.plugin, c.binding, c.context); }

void convertSpotDirectMax(LightConversion& c) {
    convertMaxLightParams(c.light, c.plugin, c.binding, c.context);
    convertMaxSpotDirectParams(c.light, c.plugin, c.binding);
}

void convertIes(LightConversion& c) {
    LightEx& light = c.light;
    // The profile is loaded by the change handler of "ies_file".
    const char* file = getPluginParamString(c.plugin, findPluginParamIndex(c.plugin, "ies_file"));
    // Without a resolver the file name is used just as the plugin gives it.
    const TsUtils::CharString path =
        c.context.resolver ? c.context.resolver->resolvePath(file) : TsUtils::CharString(file);
    set(c, kLightIesFile, path);
    // Must come after the file property is set, because that is what loads the profile these
    // values describe.
    const LightIesInfo info = lightIesInfo(light);
    const float maxIntensity = info.maxIntensity, power = info.integratedPower;

    // One parameter drives two properties: 0 turns both off, 2 turns both on, and other values
    // give soft shadows without soft illumination.
    const int32_t soft = paramInt(c.plugin, "soft_shadows");
    set(c, kLightSoftShadows, soft != 0);
    set(c, kLightSoftIllumination, soft == 2);
    copy(c, "area_speculars");

    // The sizes are copied before the shape is examined, since the test for missing sizes below
    // reads them from the light.
    for (const char* name : {"ies_light_width", "ies_light_length", "ies_light_height", "ies_light_diameter"})
        copy(c, name);
    // A shape of -1 leaves the file's own shape in force. If none of the four sizes holds a usable
    // value, all of them become 0.1 so that the light keeps some extent; a single usable size is
    // enough to leave them as they are.
    if (paramInt(c.plugin, "ies_light_shape") == -1) {
        set(c, kLightIesOverrideFileShape, false);
        set(c, kLightIesLightShape, int32_t(1));
        bool allZero = true;
        // Counting up from the width slot reaches the length, height and diameter only while the
        // four slots stay consecutive.
        for (int32_t i = 0; i < 4; ++i) allZero = allZero && floatAt(light, kLightIesLightWidth + i) < 1e-12f;
        if (allZero)
            for (int32_t i = 0; i < 4; ++i) set(c, kLightIesLightWidth + i, 0.1f);
    } else {
        set(c, kLightIesOverrideFileShape, true);
        copy(c, "ies_light_shape");
    }

    const float requested = paramFloat(c.plugin, "power");
    const bool overridePrescribed = paramInt(c.plugin, "override_prescribed_power") != 0;
    const bool rescale = paramInt(c.plugin, "rescale_max_intensty") != 0;
    const float newMax = paramFloat(c.plugin, "new_max_intensity");
    // The mode records where the intensity came from: 0 for the profile's integrated power, 1 for
    // a requested power, 2 for a requested power that overrides the prescribed one, 3 for a new
    // maximum alone. A requested power takes precedence over rescaling.
    int32_t mode = 0;
    if (requested > 0) {
        copy(c, "intensity", "power");
        mode = overridePrescribed ? 2 : 1;
    } else if (rescale) {
        copy(c, "intensity", "new_max_intensity");
        mode = 3;
    } else {
        set(c, kLightIntensity, power);
    }
    // With both given, the requested power is scaled by the ratio of the maxima and the mode stays
    // 1 or 2. A power of 1000, a file maximum of 500 and a new maximum of 250 give 250 / 500 *
    // 1000 = 500. A file maximum of 0 skips the scaling, which would divide by it.
    if (requested > 0 && rescale && maxIntensity > 0)
        set(c, kLightIntensity, newMax / maxIntensity * floatAt(light, kLightIntensity));
    set(c, kLightIesIntensityMode, mode);

    // The colour filter keeps the colour's hue at a mean of 1; a black colour stays black
    // instead of dividing by nothing.
    if (Property* colour = light.prop(kLightColor); colour && colour->getFloats()) {
        const float* v = colour->getFloats();
        // For example (0.2, 0.4, 0.6) has a mean of 0.4 and becomes (0.5, 1, 1.5) before the
        // filter colour multiplies it.
        const float mean = (v[0] + v[1] + v[2]) / 3.0f;
        const TsUtils::Color filter =
            getPluginParamColor(c.plugin, findPluginParamIndex(c.plugin, "filter_color"));
        if (mean > 1e-12f)
            colour->setValue(
                Variant::color(v[0] / mean * filter.r, v[1] / mean * filter.g, v[2] / mean * filter.b));
        else
            colour->setValue(Variant::color(0, 0, 0));
    }
}

void convertRectangle(LightConversion& c) {
    convertLightPortalParams(c.light, c.plugin, c.binding);
    for (const char* name : {"is_disc", "u_size", "v_size", "directional", "ignoreLightNormals"})
        copy(c, name);
    copy(c, "use_texture", "use_rect_tex");
    copyTextureResolution(c);
    convertLightTexture(c.scene, c.light, c.plugin, "rect_tex", c.binding, c.context);
    // A disc with its texture off or without a texture material gets 512 whatever resolution the
    // file asked for. This stays last because it tests the results of the steps above and replaces
    // the resolution they stored.
    if (boolAt(c.light, kLightIsDisc) &&
        (!boolAt(c.light, kLightUseTexture) || c.light.lightTextureMaterial == INVALID_MATERIAL))
        set(c, kLightTexResolution, int32_t(512));
}

void convertSphere(LightConversion& c) {
    convertLightPortalParams(c.light, c.plugin, c.binding);
    copy(c, "radius");
}

void convertMesh(LightConversion& c) {
    convertLightPortalParams(c.light, c.plugin, c.binding);
    copy(c, "use_texture", "use_tex");
    copyTextureResolution(c);
    convertLightTexture(c.scene, c.light, c.plugin, "tex", c.binding, c.context);
}

void convertSun(LightConversion& c) {
    LightEx& light = c.light;
    convertSunParams(c.scene, light, c.plugin, c.binding);
    // The rows of the sun's matrix are the columns of the light's transform.
    SunMatrix m;
    for (int r = 0; r < 3; ++r)
        m.row[r] =
            kxmath::float3{light.transform[3 * r], light.transform[3 * r + 1], light.transform[3 * r + 2]};
    float altitude = 0, azimuth = 0;
    // Both angles are derived from the light's transform and up vector, so those must hold their
    // final values by now.
    directionToAltitudeAzimuth(m, kxmath::float3(light.upVector), altitude, azimuth);
    set(c, kLightAltitude, altitude);
    set(c, kLightAzimuth, azimuth);
}

// In the order the types are tested; the next light kinds go here.
const LightTypeInfo kLightTypes[] = {
    {"LightOmni", 0, 0, LightShape::None, convertOmni},
    {"LightSpot", 1, 0, LightShape::None, convertSpot},
    {"LightDirect", 2, 0, LightShape::None, convertDirect},
    {"MayaLightDirect", 2, 0, LightShape::None, convertDirect},
    {"LightDirectModo", 2, 0, LightShape::None, convertDirect},
    {"LightOmniMax", 3, 0, LightShape::None, convertOmniMax},
    {"LightSpotMax", 4, 0, LightShape::None, convertSpotDirectMax},
    {"LightDirectMax", 5, 0, LightShape::None, convertSpotDirectMax},
    {"LightIES", 6, kLightTypeIes, LightShape::None, convertIes},
    {"LightIESMax", 6, kLightTypeIes, LightShape::None, convertIes},
    {"LightRectangle", 7, 0, LightShape::UnitRectangle, convertRectangle},
    {"LightSphere", 8, 0, LightShape::UnitSphere, convertSphere},
    {"SunLight", 10, kLightTypeSun, LightShape::None, convertSun},
    {"LightMesh", 11, 0, LightShape::OwnMesh, convertMesh},
};

}  // namespace

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid and the caller must not free it; a null name gives null like an unknown one.
const LightTypeInfo* findLightType(const char* typeName) {
    if (!typeName) return nullptr;
    for (const LightTypeInfo& t : kLightTypes)
        if (std::strcmp(t.typeName, typeName) == 0) return &t;
    return nullptr;
}

// Only a count that is too high is reported: 1000 gives 256 with a warning, while 0 or a negative
// count is raised to 3 silently.
int32_t sphereLightSegments(ZelkPlugin* plugin) {
    const int32_t n = paramInt(plugin, "sphere_segments");
    if (n > kMaxSphereSegments)
        logWarning("Sphere light '%s' asks for %d segments; it is built with %d.",
                   plugin && plugin->getPluginName() ? plugin->getPluginName() : "", n, kMaxSphereSegments);
    return std::clamp(n, 3, kMaxSphereSegments);
}

}  // namespace nebx
