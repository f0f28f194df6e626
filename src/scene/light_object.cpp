#include "src/scene/light_object.h"

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

RegisteredPropertyGroup& lightRegistration() {
    static RegisteredPropertyGroup registration;
    return registration;
}
const InternedString& lightGroup() { return lightRegistration().group; }

bool boolOf(const LightEx& l, int32_t slot) {
    const Property* p = l.prop(slot);
    return p && p->getBool();
}
int32_t intOf(const LightEx& l, int32_t slot) {
    const Property* p = l.prop(slot);
    return p ? p->getInt() : 0;
}
void show(LightEx& l, int32_t slot, bool visible) {
    if (Property* p = l.prop(slot)) p->setEnabled(visible);
}

}  // namespace

void setLightPropertyGroup(PropertyDescriptionsManager* manager, const InternedString& group) {
    lightRegistration().set(manager, group);
}
void forgetLightPropertyGroup(const PropertyDescriptionsManager* manager) {
    lightRegistration().forget(manager);
}
PropertyDescriptionsManager* lightPropertyManager() { return lightRegistration().manager; }
const InternedString& lightPropertyGroup() { return lightGroup(); }

LightEx::LightEx(Scene* owningScene, bool resetProperties)
    : MovableObject(1), PropertyOwner(lightGroup(), nullptr), scene(owningScene) {
    if (PropertyDescriptionsManager* manager = lightPropertyManager())
        manager->createProperties(lightGroup(), properties(), m_slots);
    addObserver(this);
    if (resetProperties) properties().resetToDefaults();
}

LightEx::~LightEx() { removeObserver(this); }

int32_t LightEx::kind() const { return intOf(*this, kLightType); }

void LightEx::reset() {
    properties().resetToDefaults();
    name = TsUtils::CharString();
    instanceId = -1;
    static const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i) transform[i] = identity[i];
    iesProfile.reset();
    projectorTexture = -1;
    lightTextureMaterial = INVALID_MATERIAL;
    links.reset();
    destroySunData();
    skySun = 0;
    upVector[0] = upVector[1] = 0;
    upVector[2] = 1;
}

LightEx* LightEx::duplicate(int32_t objectTreeIndex, int32_t newInstanceId) {
    if (!scene) return nullptr;
    LightEx& copy = *scene->lightObjects()[scene->allocLight(true)];
    copy.objectIndex = objectTreeIndex;
    scene->linkLightToObjectTree(copy);
    const SceneObjectTree& tree = scene->objectTree();
    if (tree.inRange(objectTreeIndex)) copy.name = tree.objectName(objectTreeIndex);
    copy.instanceId = newInstanceId;
    for (int i = 0; i < 12; ++i) copy.transform[i] = transform[i];
    copy.iesProfile = iesProfile;
    copy.projectorTexture = projectorTexture;
    // The copy holds the projector texture itself, so that it outlives this light.
    if (links && shareLinks) shareLinks(*links, copy);
    copy.projectorSequence = projectorSequence;
    // An animated projector follows the frame in the copy too.
    TsUtils::PtrHashSet& animated = scene->lights().animatedProjectorLights();
    if (animated.find(this) != animated.capacity()) animated.insert(&copy);
    copy.lightTextureMaterial = lightTextureMaterial;
    for (int i = 0; i < 3; ++i) copy.upVector[i] = upVector[i];
    copy.skySun = 0;
    copy.properties().copyValuesFrom(properties());
    if (lightTextureMaterial != INVALID_MATERIAL) {
        int32_t before = 0;
        SceneMaterialServices* materials = scene->materials();
        if (materials && materials->addUses(lightTextureMaterial, 1, before) && before <= 0)
            materials->materialsChanged = 1;
        scene->lights().markLightTexturesDirty();
    }
    scene->lights().markLightsDirty();
    return &copy;
}

void LightEx::onPropertyChanged(Property& property) {
    const int32_t k = kind();
    if (k == 10 && (property.description().categories & 1)) markSunDataDirty();
    if (!scene) return;
    const Property* changed = &property;
    // Rectangles, discs and mesh lights bake their textures.
    if ((k == 7 || k == 11) && (changed == prop(kLightEnabled) || changed == prop(kLightIsDisc) ||
                                changed == prop(kLightUseTexture) || changed == prop(kLightTexResolution)))
        scene->lights().markLightTexturesDirty();
    scene->lights().markLightsDirty();
}

void LightEx::updateIesShapeVisibility() {
    const bool override = boolOf(*this, kLightIesOverrideFileShape);
    const int32_t s = override ? intOf(*this, kLightIesLightShape) : intOf(*this, kLightIesLightShapeFile);
    const bool has[4] = {
        s == 1 || (s >= 6 && s <= 16),                        // width
        s == 1 || s == 5 || (s >= 7 && s <= 13) || s == 16,   // length
        s == 4 || (s >= 9 && s <= 13) || s == 15 || s == 16,  // height
        s >= 2 && s <= 6,                                     // diameter
    };
    show(*this, kLightIesLightShape, override);
    show(*this, kLightIesLightShapeFile, !override);
    for (int i = 0; i < 4; ++i) {
        show(*this, kLightIesLightWidth + i, override && has[i]);
        show(*this, kLightIesLightWidthFile + i, !override && has[i]);
    }
}

void LightEx::updateIntensityDisplayMode() {
    int32_t mode = 0;
    if (kind() == 6) {
        const int32_t m = intOf(*this, kLightIesIntensityMode);
        mode = m == 0 ? 6 : m == 3 ? 5 : 7;
    } else {
        const int32_t q = intOf(*this, kLightQuantity);
        mode = q >= 1 && q <= 4 ? q : 0;
    }
    Property* intensity = prop(kLightIntensity);
    if (!intensity || intensity->variant() == mode) return;
    intensity->setVariant(mode);
    notifyObservers([&](PropertyObserver& o) { o.onPropertyVariantChanged(*intensity); });
}

void LightEx::updateSkyVisibility() {
    const bool sky = scene && scene->lights().envUseTexture() == 2;
    const int32_t model = intOf(*this, kLightSkyModel);
    show(*this, kLightSkyModel, sky);
    show(*this, kLightGroundAlbedo, sky);
    show(*this, kLightBlendAngle, sky);
    show(*this, kLightHorizonOffset, sky);
    show(*this, kLightHorizIllum, sky && (model == 1 || model == 2));
    show(*this, kLightTurbidity, sky && model != 4);
    show(*this, kLightOzone, sky && model != 4);
}

}  // namespace nebx
