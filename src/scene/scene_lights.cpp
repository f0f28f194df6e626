// The scene's lights: the light table and the scene's operations on it, and the unit light
// shapes.
#include "src/scene/scene_lights.h"

#include <cstring>

#include "src/scene/blas_wrapper.h"
#include "src/scene/light_object.h"
#include "src/scene/light_shapes.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

// ---- SceneLights

SceneLights::~SceneLights() { deleteAll(); }

int32_t SceneLights::alloc(Scene* owner, bool resetProperties) {
    ++m_liveCount;
    int32_t i;
    if (m_freeSlots.count() > 0) {
        i = m_freeSlots[m_freeSlots.count() - 1];
        m_freeSlots.setCount(m_freeSlots.count() - 1);
        if (i > m_highestIndex) m_highestIndex = i;
    } else {
        i = m_nextIndex++;
        m_highestIndex = i;
    }
    while (m_objects.count() <= i) {
        auto* light = new LightEx(owner, resetProperties);
        light->slot = m_objects.count();
        m_objects.add(light);
    }
    m_objects[i]->removed = 0;
    return i;
}

void SceneLights::free(int32_t index) {
    m_freeSlots.add(index);
    --m_liveCount;
}

void SceneLights::deleteAll() {
    for (LightEx* l : m_objects) delete l;
    m_objects.clear();
    m_liveCount = 0;
    m_nextIndex = 0;
    m_highestIndex = -1;
    m_freeSlots.clear();
    m_animatedProjectors.clear();
    m_animatedTextureMaterials.clear();
    m_lightTextures.reset();
    m_envSun = nullptr;
}

bool SceneLights::setLightLevel(float multiplier, const float* colour) {
    // The colour compares bytewise, as the options store it.
    if (multiplier == m_multiplier && (!colour || std::memcmp(colour, m_colour, sizeof m_colour) == 0))
        return false;
    m_multiplier = multiplier;
    if (colour) std::memcpy(m_colour, colour, sizeof m_colour);
    m_lightsDirty = 1;
    return true;
}

BLASWrapper* SceneLights::unitSphere(int32_t segments) const {
    const uint32_t slot = m_unitSpheres.find(uint32_t(segments));
    return slot != m_unitSpheres.capacity() ? m_unitSpheres.valueAt(slot) : nullptr;
}

void SceneLights::resetForClear() {
    m_unitLightRect = nullptr;
    m_unitSpheres.clear();
    m_multiplier = 1.0f;
    m_colour[0] = m_colour[1] = m_colour[2] = 1.0f;
    m_environment = SceneEnvironment{};
}

// ---- The scene's light table

// A light made while a live-link instancer converts belongs to its group.
int32_t SceneLights::allocLight(bool resetProperties) {
    const int32_t index = alloc(&m_scene, resetProperties);
    m_scene.liveSync().addToExistingGroup(-1, index);
    return index;
}

void SceneLights::removeLight(int32_t i) {
    const TsUtils::Table<LightEx*>& objects = m_objects;
    if (i < 0 || i >= objects.count()) return;
    LightEx* light = objects[i];
    // A slot already free stays on the free list once, so no two allocations share it.
    if (light->removed) return;
    if (light->instanceId >= 0 && m_scene.tlas()) m_scene.tlas()->removeInstance(light->instanceId);
    SceneObjectTree& tree = m_scene.objectTree();
    if (light->objectIndex >= 0 && light->objectIndex < tree.count() &&
        tree.objects[light->objectIndex].movable == light)
        tree.objects[light->objectIndex].movable = nullptr;
    if (envSun() == light) setEnvSun(nullptr);
    releaseLightMaterial(*light);
    // The reset also gives back the light's animation destinations and texture references.
    light->reset();
    light->objectIndex = -1;
    light->removed = 1;
    animatedProjectorLights().erase(light);
    free(i);
}

void SceneLights::clearLights() {
    for (LightEx* l : m_objects)
        if (l->slot >= 0 && !l->removed) removeLight(l->slot);
    deleteAll();
}

void SceneLights::releaseLightMaterial(LightEx& light) {
    const int32_t id = light.lightTextureMaterial;
    if (id == INVALID_MATERIAL) return;
    light.lightTextureMaterial = INVALID_MATERIAL;
    int32_t before = 0;
    SceneMaterialServices* materials = m_scene.materials();
    if (materials && materials->addUses(id, -1, before)) {
        if (before > 1) return;
        materials->materialsChanged = 1;
    }
    // Its last user gone, the material's baked textures go, and it no longer stands for an
    // animated light texture.
    if (m_lightTextures) m_lightTextures->erase(id);
    animatedLightTextureMaterials().erase(uint32_t(id));
}

void SceneLights::linkLightToObjectTree(LightEx& light) {
    SceneObjectTree& tree = m_scene.objectTree();
    if (light.objectIndex >= 0 && light.objectIndex < tree.count())
        tree.objects[light.objectIndex].movable = &light;
}

// ---- The unit light shapes

BLASWrapper* SceneLights::createUnitLightRect(TsUtils::Table<BLASWrapper*>& blases) {
    if (BLASWrapper* rect = unitLightRect()) return rect;
    BLASWrapper* rect = m_scene.tlas()->addBLAS("UnitLightRect", nullptr);
    setUnitLightRect(rect);
    createRectangleLightShape(rect, 1.0f, 1.0f);
    blases.add(rect);
    return rect;
}

BLASWrapper* SceneLights::createUnitSphere(TsUtils::Table<BLASWrapper*>& blases, int32_t segments) {
    if (BLASWrapper* sphere = unitSphere(segments)) return sphere;
    BLASWrapper* sphere = m_scene.tlas()->addBLAS("UnitSphere", nullptr);
    createSphereLightShape(sphere, 1.0f, segments);
    addUnitSphere(segments, sphere);
    blases.add(sphere);
    return sphere;
}

}  // namespace nebx
