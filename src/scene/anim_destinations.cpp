/*
 * Turns sampled animation values into changes of instances, objects, cameras, lights and
 * properties. The apply functions write their target directly and then raise the flags by which
 * the scene notices the change. Transform destinations for instances and lights pass through
 * moveObject last, so the object tree follows the same value. Property values of every kind but
 * int into int funnel through assign, which converts by the property's declared type.
 */
#include "src/scene/anim_destinations.h"

#include <cstring>

#include "platform/zelk/value_types.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_objects.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

Transform toTransform(const TsUtils::FloatTransform& v) {
    Transform t;
    t.m = v.matrix;
    t.offs = v.offset;
    return t;
}

// The index is checked against both ends before use, as it may be negative when no camera is
// active. The match is by address, so an equal copy of the active camera does not count.
bool isActiveCamera(const Scene& scene, const CameraState& camera) {
    const int32_t a = scene.activeCamera();
    return a >= 0 && a < scene.cameras().count() && scene.cameras()[a].get() == &camera;
}

// One object to its new world transform, its children following; no callback.
void moveObject(SceneObjectTree& tree, int32_t index, const Transform& world) {
    if (!tree.inRange(index)) return;
    TsUtils::Table<int32_t> ids;
    ids.add(index);
    tree.setWorldTransforms(&ids, world, TransformCallback(), true);
}

}  // namespace

void AnimDstBLASInstanceTransform::apply(const TsUtils::FloatTransform& value) {
    const Transform t = toTransform(value);
    if (m_instanceId != -1 && m_scene.tlas()) {
        TLASWrapper& tlas = *m_scene.tlas();
        // The inner call runs first: it stores the transform, and its result tells
        // markInstanceDirty what changed. A repeated value thus leaves nothing pending.
        tlas.markInstanceDirty(m_instanceId,
                               tlas.setInstanceTransform(tlas.findInstance(m_instanceId), m_instanceId, t));
    }
    if (m_objectId >= 0) moveObject(m_scene.objectTree(), m_objectId, t);
}

void AnimDstBLASInstanceVisible::apply(const int32_t& value) {
    if (m_instanceId == -1 || !m_scene.tlas()) return;
    // Operation 1 sets the masked bits and 2 clears them: from 0xFF, value 0 leaves 0x80.
    m_scene.tlas()->updateInstanceMask(m_instanceId, 0x7F, value != 0 ? 1 : 2);
}

void AnimDstRenderViewTransform::apply(const TsUtils::FloatTransform& value) {
    m_camera.changed = 1;
    const TsUtils::Vector* axes[4] = {&value.matrix.col[0], &value.matrix.col[1], &value.matrix.col[2],
                                      &value.offset};
    // Rows 0 to 2 take the matrix columns and row 3 the offset, so frame[3][1] is the offset's y.
    for (int i = 0; i < 4; ++i) {
        m_camera.frame[i][0] = axes[i]->x;
        m_camera.frame[i][1] = axes[i]->y;
        m_camera.frame[i][2] = axes[i]->z;
    }
    if (isActiveCamera(m_scene, m_camera)) m_scene.markCurrentCameraChanged(false);
}

void AnimDstLightTransform::apply(const TsUtils::FloatTransform& value) {
    toWorld(toTransform(value), m_light.transform);
    Scene* scene = m_light.scene;
    if (scene) scene->lights().markLightsDirty();
    m_light.markSunDataDirty();
    if (scene && m_light.objectIndex >= 0) moveObject(scene->objectTree(), m_light.objectIndex, toTransform(value));
}

void AnimDstProperty::assign(const float* v, int32_t n) {
    // Missing components read as 0, except the fourth, which reads as 1: a lone 0.5 becomes (0.5,
    // 0, 0, 1) in a four-float property.
    const auto c = [&](int32_t i) { return i < n ? v[i] : (i == 3 ? 1.0f : 0.0f); };
    switch (m_property.description().type) {
        case VariantType::Bool:
            m_property.setValue(Variant(c(0) != 0.0f));
            break;
        case VariantType::Int:
            m_property.setValue(Variant(int32_t(c(0))));
            break;
        case VariantType::Float:
            m_property.setValue(Variant(c(0)));
            break;
        case VariantType::Color:
            m_property.setValue(Variant::color(c(0), c(1), c(2)));
            break;
        case VariantType::Float4:
            m_property.setValue(Variant::float4(c(0), c(1), c(2), c(3)));
            break;
        case VariantType::Vector3:
            m_property.setValue(Variant::vector3(c(0), c(1), c(2)));
            break;
        default:
            break;
    }
}

void AnimDstProperty::apply(const int32_t& value) {
    // An int keeps its exact value in an int property.
    if (m_property.description().type == VariantType::Int) {
        m_property.setValue(Variant(value));
        return;
    }
    // The detour through float is exact only up to 2^24 in magnitude; 16777217 would arrive as
    // 16777216, hence the separate int branch above.
    const float f = float(value);
    assign(&f, 1);
}
void AnimDstProperty::apply(const float& value) { assign(&value, 1); }
void AnimDstProperty::apply(const TsUtils::Vector& value) {
    const float v[3] = {value.x, value.y, value.z};
    assign(v, 3);
}
void AnimDstProperty::apply(const TsUtils::Color& value) {
    const float v[3] = {value.r, value.g, value.b};
    assign(v, 3);
}
void AnimDstProperty::apply(const TsUtils::AColor& value) {
    const float v[4] = {value.r, value.g, value.b, value.a};
    assign(v, 4);
}

void AnimDstCameraFloatParam::apply(const float& value) {
    // A null member skips the write, yet the active camera is still marked below. An inactive
    // camera keeps the new value without touching the scene's flags.
    if (m_member) *m_member = m_factor * value;
    if (!isActiveCamera(m_scene, m_camera)) return;
    m_camera.copiedFromPrevious = 0;
    m_scene.markCurrentCameraChanged(true);
}

}  // namespace nebx
