// LightEx: a light of the scene. Its state is the property list of the "Light" group (the
// descriptions are registered above the scene, in src/lights) plus what the import links to
// it: transform, instance, IES profile, projector texture, light-texture material and sun.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/char_string.h"
#include "src/properties/property_observer.h"
#include "src/properties/property_owner.h"
#include "src/properties/string_table.h"
#include "src/scene/movable_object.h"
#include "src/scene/ref_counted_id.h"
#include "src/scene_types/image_sequence_params.h"

namespace nebx {

class Property;
class PropertyDescriptionsManager;
class Scene;
// What a light holds of the managers above the scene (its animation destinations, its
// projector texture reference); made by the light import, which hands over its deleter, so
// that the light's reset and removal give them back without knowing what they are.
struct LightLinks;
using LightLinksRecord = std::unique_ptr<LightLinks, void (*)(LightLinks*)>;
class LightEx;
// Gives a duplicate what it shares of the record (a reference of its own of the projector
// texture); handed over by the light import with the record.
using LightLinksShare = void (*)(const LightLinks& from, LightEx& to);

// The slots of the light properties used by name in code.
enum LightSlot : int32_t {
    kLightEnabled = 0,
    kLightType = 1,
    kLightColor = 2,
    kLightIntensity = 3,
    kLightQuantity = 4,
    kLightShadows = 5,
    kLightShadowBias = 6,
    kLightSoftShadows = 7,
    kLightSoftIllumination = 8,
    kLightShadowRadius = 9,
    kLightAreaSpeculars = 10,
    kLightAffectDiffuse = 11,
    kLightAffectSpecular = 12,
    kLightDiffuseContribution = 13,
    kLightSpecularContribution = 14,
    kLightUseGlobalLightLevel = 15,
    kLightUseTexture = 16,
    kLightProjectorTexFilepath = 17,
    kLightProjectorTexGamma = 18,
    kLightTurbidity = 19,
    kLightOzone = 20,
    kLightSizeMultiplier = 21,
    kLightSkyModel = 22,
    kLightHorizIllum = 23,
    kLightColorMode = 24,
    kLightGroundAlbedo = 25,
    kLightBlendAngle = 26,
    kLightHorizonOffset = 27,
    kLightWaterVapour = 28,
    kLightSunPositionMode = 29,
    kLightAltitude = 30,
    kLightAzimuth = 31,
    kLightNorthOffset = 32,
    kLightGeoCoordinates = 33,
    kLightDate = 34,
    kLightTime = 35,
    kLightTimeZone = 36,
    kLightDaylightSavingTime = 37,
    kLightDecayType = 40,
    kLightDecayStart = 41,
    kLightNearAttenuation = 42,
    kLightNearAttenuationStart = 43,
    kLightNearAttenuationEnd = 44,
    kLightFarAttenuation = 45,
    kLightFarAttenuationStart = 46,
    kLightFarAttenuationEnd = 47,
    kLightShadowShape = 48,
    kLightShadowRadius0 = 49,
    kLightShadowRadius1 = 50,
    kLightShadowRadius2 = 51,
    kLightOvershoot = 52,
    kLightHotspotSpot = 53,
    kLightFallsizeSpot = 54,
    kLightHotspotDirect = 55,
    kLightFallsizeDirect = 56,
    kLightShapeType = 57,
    kLightRectAspect = 58,
    kLightFalloffType = 59,
    kLightDecay = 60,
    kLightConeAngle = 61,
    kLightPenumbraAngle = 62,
    kLightDropOff = 63,
    kLightBarnDoor = 64,
    kLightBarnDoorLeft = 65,
    kLightUseDecayRegions = 69,
    kLightStartDistance1 = 70,
    kLightIesFile = 76,
    kLightIesIntensityMode = 77,
    kLightIesOverrideFileShape = 78,
    kLightIesLightShape = 79,
    kLightIesLightWidth = 80,
    kLightIesLightShapeFile = 84,
    kLightIesLightWidthFile = 85,
    kLightIesPrescribedPower = 89,
    kLightIesIntegratedPower = 90,
    kLightIesMaxIntensity = 91,
    kLightIsDisc = 92,
    kLightUSize = 93,
    kLightVSize = 94,
    kLightDirectional = 95,
    kLightIgnoreLightNormals = 96,
    kLightRectHasTexture = 97,
    kLightTexResolution = 98,
    kLightRadius = 99,
    kLightInvisible = 100,
    kLightAffectReflections = 101,
    kLightNoDecay = 102,
    kLightDoubleSided = 103,
    kLightSimpleLightPortal = 104,
    kLightSlotTotal = 105,
};

// The registry and group that new lights create their properties from; set by the
// registration of the group. Without it a light has no properties. A registry that goes
// away before the process ends must be forgotten first.
void setLightPropertyGroup(PropertyDescriptionsManager* manager, const InternedString& group);
void forgetLightPropertyGroup(const PropertyDescriptionsManager* manager);
PropertyDescriptionsManager* lightPropertyManager();
const InternedString& lightPropertyGroup();

// What a sun light derives from its sun and sky properties (the sky model and the baked sky:
// SunCachedData, made by the lights code), with its request for a new sky bake. Made when
// first needed, destroyed with the light's reset.
class LightSunData {
public:
    virtual ~LightSunData() = default;
    uint8_t dirty = 1;
};

class LightEx : public MovableObject, public PropertyOwner, public PropertyObserver {
public:
    LightEx() : LightEx(nullptr, false) {}
    LightEx(Scene* scene, bool reset);
    ~LightEx() override;
    LightEx(const LightEx&) = delete;
    LightEx& operator=(const LightEx&) = delete;

    // The property of the slot, or null (an empty slot, or no registered group).
    Property* prop(int32_t slot) const {
        return slot >= 0 && slot < kLightSlotTotal ? m_slots[slot] : nullptr;
    }
    int32_t kind() const;

    // Properties to defaults, name empty, no instance, identity transform, references
    // released, no sun data, up vector +Z.
    void reset();

    // A new light of the scene at the object-tree entry, with this light's transform, links
    // and property values; null without a scene.
    LightEx* duplicate(int32_t objectTreeIndex, int32_t newInstanceId);
    MovableObject* clone(int32_t index, int32_t instanceId, int32_t flag) override {
        return duplicate(index, instanceId);
    }

    void updateIesShapeVisibility();
    void updateIntensityDisplayMode();
    void updateSkyVisibility();

    void onPropertyChanged(Property& property) override;

    Scene* scene = nullptr;
    int32_t objectIndex = -1;
    uint8_t assetFlag = 0;
    uint8_t removed = 0;  // the deleted flag: set while the slot is free
    int32_t sourceNumber = -1;
    TsUtils::CharString name;
    int32_t instanceId = -1;
    float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // three columns, then the offset
    int32_t gpuLightIndex = -1;
    int32_t slot = -1;        // the light-table index
    RefCountedID iesProfile;  // the photometric file manager's counted entry, or none
    int32_t projectorTexture = -1;
    ImageSequenceParams projectorSequence;
    // The light-texture material's id (a complemented built-in index); 0x7FFFFFFF for none.
    int32_t lightTextureMaterial = 0x7FFFFFFF;
    // Sun data: present once asked for.
    std::unique_ptr<LightSunData> sunData;
    void destroySunData() { sunData.reset(); }
    // Asks for a new sky bake when the light has sun data.
    void markSunDataDirty() {
        if (sunData) sunData->dirty = 1;
    }
    float upVector[3] = {0, 0, 1};
    uint8_t skySun = 0;
    LightLinksRecord links{nullptr, nullptr};
    LightLinksShare shareLinks = nullptr;

private:
    Property* m_slots[kLightSlotTotal] = {};
};

}  // namespace nebx
