// The change handlers and editor setters of the "Light" descriptions: they show the
// properties that apply to a light's kind and options, keep paired values apart and rescale
// the intensity when the IES intensity mode changes.
#pragma once

#include "src/lights/photometric_file_manager.h"
#include "src/properties/variant.h"

namespace nebx {

class LightEx;
class PathResolver;
class Property;

// The light that owns the property, or null for a property of another owner.
LightEx* lightOfProperty(const Property& property);

// What a light reads from its IES profile; all zero without a profile.
using LightIesInfo = PhotometricFileInfo;
// The values of the light's profile: those of its entry in its scene's photometric file
// manager (all zero for a failed file, without a profile or without a manager), unless a
// source is installed, which then answers for every light.
LightIesInfo lightIesInfo(const LightEx& light);
using LightIesInfoSource = LightIesInfo (*)(const LightEx& light);
void setLightIesInfoSource(LightIesInfoSource source);

// The photometric file manager of the light's scene, null without one.
PhotometricFileManager* photometricFilesOf(const LightEx& light);
// Where the light's scene places relative file names, null without one.
const PathResolver* pathResolverOf(const LightEx& light);
// Gives back the light's profile and loads the file through the scene's manager; an empty
// path, or a light without a manager, leaves it without a profile (every value zero).
void loadLightIesProfile(LightEx& light, const char* path);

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
