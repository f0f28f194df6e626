// The change handlers and editor setters of the "Light" descriptions: they show the
// properties that apply to a light's kind and options, keep paired values apart and rescale
// the intensity when the IES intensity mode changes.
#pragma once

#include "src/properties/variant.h"

namespace nebx {

class LightEx;
class Property;

// The light that owns the property, or null for a property of another owner.
LightEx* lightOfProperty(const Property& property);

// What a light reads from its IES profile; all zero without a profile.
struct LightIesInfo {
    int32_t shape = 0;
    float width = 0, length = 0, height = 0, diameter = 0;
    float prescribedPower = 0, integratedPower = 0, maxIntensity = 0;
};
// The values of the light's profile, through the installed source; without one every
// profile counts as failed (all values zero).
LightIesInfo lightIesInfo(const LightEx& light);
using LightIesInfoSource = LightIesInfo (*)(const LightEx& light);
void setLightIesInfoSource(LightIesInfoSource source);

void onShadowOptionsChanged(Property& property);
void onQuantityChanged(Property& property);
void onAffectDiffuseChanged(Property& property);
void onAffectSpecularChanged(Property& property);
void onTextureRulesChanged(Property& property);
void onSunPositionModeChanged(Property& property);
void onSkyModelChanged(Property& property);
void onDecayTypeChanged(Property& property);
void onNearAttenuationChanged(Property& property);
void onFarAttenuationChanged(Property& property);
void onShapeTypeChanged(Property& property);
void onBarnDoorChanged(Property& property);
void onDecayRegionsChanged(Property& property);
void onIesFileChanged(Property& property);
void onIesIntensityModeChanged(Property& property);
void onIesShapeChanged(Property& property);
void onDiscChanged(Property& property);
void onPortalChanged(Property& property);

void setNearStart(Property& property, const Variant& value);
void setNearEnd(Property& property, const Variant& value);
void setFarStart(Property& property, const Variant& value);
void setFarEnd(Property& property, const Variant& value);
void setHotspotSpot(Property& property, const Variant& value);
void setFallsizeSpot(Property& property, const Variant& value);
void setHotspotDirect(Property& property, const Variant& value);
void setFallsizeDirect(Property& property, const Variant& value);
void setIesIntensityMode(Property& property, const Variant& value);

}  // namespace nebx
