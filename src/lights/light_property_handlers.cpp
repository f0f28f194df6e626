/*
 * Keeps a light's properties consistent after one of them changes. A handler goes from the changed
 * property to its light through lightOfProperty, then works out from the light's current values
 * which other properties are enabled; for a property of another owner it does nothing. The setters
 * assign their own value first, so that still happens without a light, and then move the partner
 * value or the intensity. Photometric data comes through lightIesInfo, which answers from an
 * installed process-wide source or else from the manager of the light's scene, so a profile has to
 * be loaded before its values are copied into properties.
 */
#include "src/lights/light_property_handlers.h"

#include <algorithm>
#include <initializer_list>

#include "src/lights/light_property_reads.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

// Radians in one degree: dividing by it turns a stored cone angle into degrees, multiplying turns
// it back.
constexpr float kDegree = 3.14159265358979323846f / 180.0f;
constexpr float kDefaultPower = 39.47842f;  // 4 pi^2: what a missing power is taken as

// A slot the light lacks is skipped, so the rules below can name slots without first checking the
// kind. The stored value stays as it was; just the enabled state changes.
void show(LightEx& l, int32_t slot, bool visible) {
    if (Property* p = l.prop(slot)) p->setEnabled(visible);
}
// Assigns with setValue and not through the paired setters, so moving one end of a pair does not
// start an adjustment back the other way.
void setFloatAt(LightEx& l, int32_t slot, float value) {
    if (Property* p = l.prop(slot)) p->setValue(Variant(value));
}
void setIntAt(LightEx& l, int32_t slot, int32_t value) {
    if (Property* p = l.prop(slot)) p->setValue(Variant(value));
}

// The flag counts on kinds 7 and 11 alone; left on for a light of another kind, it has no effect.
bool isPortal(const LightEx& l) {
    const int32_t k = l.kind();
    return (k == 7 || k == 11) && boolAt(l, kLightSimpleLightPortal);
}

// A portal hides the colour on kinds 7 and 11, a texture in use on kind 7 alone. Kind 11 with both
// texture flags on and the portal flag off therefore still shows it.
void colourRule(LightEx& l) {
    const int32_t k = l.kind();
    const bool textured = k == 7 && boolAt(l, kLightRectHasTexture) && boolAt(l, kLightUseTexture);
    show(l, kLightColor, !((k == 7 || k == 11) && (boolAt(l, kLightSimpleLightPortal) || textured)));
}

// A disc shows the resolution even without a texture; otherwise both texture flags must be on.
void textureResolutionRule(LightEx& l) {
    show(l, kLightTexResolution,
         boolAt(l, kLightIsDisc) || (boolAt(l, kLightRectHasTexture) && boolAt(l, kLightUseTexture)));
}

// On kind 6 in mode 0 the intensity is written from the profile's integrated power, so it is not
// offered for editing.
void intensityRule(LightEx& l) {
    show(l, kLightIntensity, !((l.kind() == 6 && intAt(l, kLightIesIntensityMode) == 0) || isPortal(l)));
}

// Shows the slots exactly while the property that owns the rule is on.
void showWhile(Property& property, std::initializer_list<int32_t> slots, bool on) {
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    for (int32_t s : slots) show(*l, s, on);
}

// The value is assigned first; then the other end of the pair follows.
template <class Adjust>
void setPaired(Property& property, const Variant& value, Adjust adjust) {
    // The adjustment gets the value read back from the property, not the variant passed in, so it
    // compares what was really stored.
    property.setValue(value);
    if (LightEx* l = lightOfProperty(property)) adjust(*l, property.getFloat());
}

// The intensity that counts as full strength in a mode. Modes 1 and 2 never return zero, because a
// power that is not positive is replaced by the default; the maximum intensity comes back
// unchecked, so a caller must test it before dividing by it.
float iesReference(int32_t mode, const LightIesInfo& info) {
    if (mode == 1) return info.prescribedPower > 0 ? info.prescribedPower : kDefaultPower;
    if (mode == 2) return info.integratedPower > 0 ? info.integratedPower : kDefaultPower;
    return info.maxIntensity;
}

}  // namespace

LightEx* lightOfProperty(const Property& property) {
    PropertyOwner* owner = property.owner();
    // The group comparison is what makes the downcast below valid: an owner in the light group is
    // taken to be a LightEx.
    if (!owner || owner->group() != lightPropertyGroup()) return nullptr;
    return static_cast<LightEx*>(owner);
}

namespace {
// Null means that the scene's manager answers. It is shared by all lights in the process and set
// without locking.
LightIesInfoSource g_iesInfoSource = nullptr;
}  // namespace

void setLightIesInfoSource(LightIesInfoSource source) { g_iesInfoSource = source; }

PhotometricFileManager* photometricFilesOf(const LightEx& light) {
    return light.scene && light.scene->hub() ? light.scene->hub()->photometricFiles : nullptr;
}

const PathResolver* pathResolverOf(const LightEx& light) {
    return light.scene ? light.scene->assets().resolver().get() : nullptr;
}

LightIesInfo lightIesInfo(const LightEx& light) {
    if (g_iesInfoSource) return g_iesInfoSource(light);
    const PhotometricFileManager* files = photometricFilesOf(light);
    // A profile is looked up just in the manager that owns it; one from another manager, or none,
    // gives zeros.
    if (!files || light.iesProfile.owner() != files) return LightIesInfo{};
    return *files->getFileInfo(light.iesProfile);
}

void loadLightIesProfile(LightEx& light, const char* path) {
    // Released before anything can end the load early, so the old profile never stays behind under
    // a new path.
    light.iesProfile.reset();
    PhotometricFileManager* files = photometricFilesOf(light);
    // An emptied file name only lets go of the profile: there is nothing to read.
    if (files && path && *path) light.iesProfile = files->loadIESFile(path, pathResolverOf(light));
}

// Everything is worked out again from the light, whichever option changed. Kind 6 with soft
// shadows on and shape 0 shows all three radii; with shape 1 it keeps the first alone. Kind 7
// shows none of the soft rows, whatever its flag says.
void onShadowOptionsChanged(Property& property) {
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    const int32_t k = l->kind();
    const bool pointLike = k >= 0 && k <= 6;
    const bool softOn = pointLike && boolAt(*l, kLightSoftShadows);
    show(*l, kLightShadowBias, boolAt(*l, kLightShadows) && !isPortal(*l));
    show(*l, kLightSoftShadows, pointLike);
    show(*l, kLightSoftIllumination, softOn && k == 6);
    show(*l, kLightAreaSpeculars, softOn);
    show(*l, kLightShadowShape, softOn);
    show(*l, kLightShadowRadius0, softOn);
    const bool box = softOn && intAt(*l, kLightShadowShape) == 0;
    show(*l, kLightShadowRadius1, box);
    show(*l, kLightShadowRadius2, box);
}

void onQuantityChanged(Property& property) {
    if (LightEx* l = lightOfProperty(property)) l->updateIntensityDisplayMode();
}

void onAffectDiffuseChanged(Property& p) { showWhile(p, {kLightDiffuseContribution}, p.getBool()); }
void onAffectSpecularChanged(Property& p) { showWhile(p, {kLightSpecularContribution}, p.getBool()); }

// Both rules read the same two texture flags, so they have to run together.
void onTextureRulesChanged(Property& property) {
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    colourRule(*l);
    textureResolutionRule(*l);
}

void onSunPositionModeChanged(Property& property) {
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    // Mode 1 shows the two angles, modes 2 and 3 the place and time rows; any other mode, such as
    // 0, hides both sets.
    const int32_t mode = property.getInt();
    for (int32_t s : {kLightNorthOffset, kLightGeoCoordinates, kLightDate, kLightTime, kLightTimeZone,
                      kLightDaylightSavingTime})
        show(*l, s, mode == 2 || mode == 3);
    show(*l, kLightAltitude, mode == 1);
    show(*l, kLightAzimuth, mode == 1);
}

void onSkyModelChanged(Property& property) {
    if (LightEx* l = lightOfProperty(property)) l->updateSkyVisibility();
}

void onDecayTypeChanged(Property& p) { showWhile(p, {kLightDecayStart}, p.getInt() != 0); }
void onNearAttenuationChanged(Property& p) {
    showWhile(p, {kLightNearAttenuationStart, kLightNearAttenuationEnd}, p.getBool());
}
void onFarAttenuationChanged(Property& p) {
    showWhile(p, {kLightFarAttenuationStart, kLightFarAttenuationEnd}, p.getBool());
}
void onShapeTypeChanged(Property& p) { showWhile(p, {kLightRectAspect}, p.getInt() != 0); }
// Counts on the four door slots being consecutive; renumbering them would switch unrelated
// properties.
void onBarnDoorChanged(Property& p) {
    showWhile(p, {kLightBarnDoorLeft, kLightBarnDoorLeft + 1, kLightBarnDoorLeft + 2, kLightBarnDoorLeft + 3},
              p.getBool());
}
void onDecayRegionsChanged(Property& p) {
    // Six consecutive slots, taken as three start and end pairs would be, must follow this one.
    const int32_t s = kLightStartDistance1;
    showWhile(p, {s, s + 1, s + 2, s + 3, s + 4, s + 5}, p.getBool());
}

void onIesFileChanged(Property& property) {
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    const TsUtils::CharString path = property.value().string();
    // With no profile held and none asked for, this leaves before the wait and before any value is
    // overwritten.
    if (!l->iesProfile.valid() && path.length() == 0) return;
    // The renderer may still read the old profile.
    if (l->scene) l->scene->waitIdleAll();
    loadLightIesProfile(*l, path.c_str());
    // Read after the load. An emptied path or a failed file gives zeros here, and the writes below
    // then clear the values of the previous profile.
    const LightIesInfo info = lightIesInfo(*l);
    // The other modes keep the intensity the light already had.
    if (l->kind() == 6 && intAt(*l, kLightIesIntensityMode) == 0)
        setFloatAt(*l, kLightIntensity, info.integratedPower);
    setIntAt(*l, kLightIesLightShapeFile, info.shape);
    setFloatAt(*l, kLightIesLightWidthFile, info.width);
    setFloatAt(*l, kLightIesLightWidthFile + 1, info.length);
    setFloatAt(*l, kLightIesLightWidthFile + 2, info.height);
    setFloatAt(*l, kLightIesLightWidthFile + 3, info.diameter);
    setFloatAt(*l, kLightIesPrescribedPower, info.prescribedPower);
    setFloatAt(*l, kLightIesIntegratedPower, info.integratedPower);
    setFloatAt(*l, kLightIesMaxIntensity, info.maxIntensity);
    l->updateIesShapeVisibility();
}

// Updates the display alone; the rescaling happens in setIesIntensityMode, so a mode assigned
// directly with setValue leaves the intensity number as it was.
void onIesIntensityModeChanged(Property& property) {
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    intensityRule(*l);
    l->updateIntensityDisplayMode();
}

void onIesShapeChanged(Property& property) {
    if (LightEx* l = lightOfProperty(property)) l->updateIesShapeVisibility();
}

void onDiscChanged(Property& property) {
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    show(*l, kLightVSize, !property.getBool());
    // A disc needs the resolution even untextured, so that rule depends on this flag too.
    textureResolutionRule(*l);
}

void onPortalChanged(Property& property) {
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    const bool portal = isPortal(*l);
    intensityRule(*l);
    colourRule(*l);
    show(*l, kLightInvisible, !portal);
    show(*l, kLightDoubleSided, !portal);
    show(*l, kLightShadows, !portal);
    show(*l, kLightUseGlobalLightLevel, !portal);
    // Hiding the shadow switch leaves its value on, so the portal has to be tested here as well.
    // The condition matches the one in onShadowOptionsChanged and must stay equal to it.
    show(*l, kLightShadowBias, boolAt(*l, kLightShadows) && !portal);
}

// The end is pushed along, not the new start held back: start 50 against end 40 moves the end to
// 50. Equal ends are allowed.
void setNearStart(Property& p, const Variant& v) {
    setPaired(p, v, [](LightEx& l, float start) {
        if (start > floatAt(l, kLightNearAttenuationEnd)) setFloatAt(l, kLightNearAttenuationEnd, start);
    });
}
// Here the start gives way: end 30 against start 50 moves the start to 30.
void setNearEnd(Property& p, const Variant& v) {
    setPaired(p, v, [](LightEx& l, float end) {
        if (floatAt(l, kLightNearAttenuationStart) > end) setFloatAt(l, kLightNearAttenuationStart, end);
    });
}
// Compared with its own end alone; the near range is not consulted.
void setFarStart(Property& p, const Variant& v) {
    setPaired(p, v, [](LightEx& l, float start) {
        if (start > floatAt(l, kLightFarAttenuationEnd)) setFloatAt(l, kLightFarAttenuationEnd, start);
    });
}
void setFarEnd(Property& p, const Variant& v) {
    setPaired(p, v, [](LightEx& l, float end) {
        if (floatAt(l, kLightFarAttenuationStart) > end) setFloatAt(l, kLightFarAttenuationStart, end);
    });
}

// The cone keeps 3 degrees between hotspot and falloff, within 0..180 degrees.
void setHotspotSpot(Property& p, const Variant& v) {
    setPaired(p, v, [](LightEx& l, float hotspot) {
        const float h = hotspot / kDegree, f = floatAt(l, kLightFallsizeSpot) / kDegree;
        // A hotspot of 45 degrees with the falloff at 46 moves the falloff to 48. The range limit
        // wins over the gap: hotspot 179 gives 180, not 182.
        if (f - h < 3.0f) setFloatAt(l, kLightFallsizeSpot, std::clamp(h + 3.0f, 0.0f, 180.0f) * kDegree);
    });
}
void setFallsizeSpot(Property& p, const Variant& v) {
    setPaired(p, v, [](LightEx& l, float falloff) {
        const float f = falloff / kDegree, h = floatAt(l, kLightHotspotSpot) / kDegree;
        if (f - h < 3.0f) setFloatAt(l, kLightHotspotSpot, std::clamp(f - 3.0f, 0.0f, 180.0f) * kDegree);
    });
}
// These values are compared as stored, without a degree conversion, and have no upper limit:
// hotspot 10 with falloff 11 moves the falloff to 13.
void setHotspotDirect(Property& p, const Variant& v) {
    setPaired(p, v, [](LightEx& l, float hotspot) {
        if (floatAt(l, kLightFallsizeDirect) - hotspot < 3.0f)
            setFloatAt(l, kLightFallsizeDirect, std::max(hotspot + 3.0f, 0.0f));
    });
}
void setFallsizeDirect(Property& p, const Variant& v) {
    setPaired(p, v, [](LightEx& l, float falloff) {
        // Falloff 2 would put the hotspot at -1, so it stops at 0.
        if (falloff - floatAt(l, kLightHotspotDirect) < 3.0f)
            setFloatAt(l, kLightHotspotDirect, std::max(falloff - 3.0f, 0.0f));
    });
}

void setIesIntensityMode(Property& property, const Variant& value) {
    // Read before the assignment, since the rescaling needs the mode the intensity was expressed
    // in.
    const int32_t oldMode = property.getInt();
    const int32_t newMode = value.asInt();
    if (newMode == oldMode) return;
    property.setValue(Variant(newMode));
    LightEx* l = lightOfProperty(property);
    if (!l) return;
    const LightIesInfo info = lightIesInfo(*l);
    if (newMode == 0) {
        setFloatAt(*l, kLightIntensity, info.integratedPower);
        return;
    }
    // Without a maximum there is nothing to scale to: the new mode stays assigned and the
    // intensity keeps its number.
    if (newMode == 3 && !(info.maxIntensity > 0)) return;
    // The share of full strength carried over between modes. Coming from mode 0, or from mode 3
    // without a maximum, it stays 1, which also avoids a division by zero.
    float factor = 1.0f;
    if (oldMode == 1 || oldMode == 2 || (oldMode == 3 && info.maxIntensity > 0))
        factor = floatAt(*l, kLightIntensity) / iesReference(oldMode, info);
    // With a prescribed power of 100 and an integrated power of 200, intensity 50 in mode 1 is a
    // factor of 0.5 and becomes 100 in mode 2.
    setFloatAt(*l, kLightIntensity, factor * iesReference(newMode, info));
}

}  // namespace nebx
