#include "src/scene/anim_destinations.h"

#include <cstring>

#include "platform/zelk/value_types.h"
#include "src/scene/camera_state.h"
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

bool isActiveCamera(const Scene& scene, const CameraState& camera) {
    const int32_t a = scene.activeCamera();
    return a >= 0 && a < scene.cameras().count() && scene.cameras()[a].get() == &camera;
}

}  // namespace

void AnimDstBLASInstanceTransform::apply(const TsUtils::FloatTransform& value) {
    const Transform t = toTransform(value);
    if (m_instanceId != -1 && m_scene.tlas()) {
        TLASWrapper& tlas = *m_scene.tlas();
        tlas.markInstanceDirty(m_instanceId,
                               tlas.setInstanceTransform(tlas.findInstance(m_instanceId), m_instanceId, t));
    }
    if (m_objectId >= 0) {
        float world[12];
        toWorld(t, world);
        m_scene.objectTree().setWorldTransform(m_objectId, world);
    }
}

void AnimDstBLASInstanceVisible::apply(const int32_t& value) {
    if (m_instanceId == -1 || !m_scene.tlas()) return;
    m_scene.tlas()->updateInstanceMask(m_instanceId, 0x7F, value != 0 ? 1 : 2);
}

void AnimDstRenderViewTransform::apply(const TsUtils::FloatTransform& value) {
    m_camera.changed = 1;
    const TsUtils::Vector* axes[4] = {&value.matrix.col[0], &value.matrix.col[1], &value.matrix.col[2],
                                      &value.offset};
    for (int i = 0; i < 4; ++i) {
        m_camera.frame[i][0] = axes[i]->x;
        m_camera.frame[i][1] = axes[i]->y;
        m_camera.frame[i][2] = axes[i]->z;
    }
    if (isActiveCamera(m_scene, m_camera)) m_scene.markCurrentCameraChanged(false);
}

void AnimDstCameraFloatParam::apply(const float& value) {
    if (m_member) *m_member = m_factor * value;
    if (!isActiveCamera(m_scene, m_camera)) return;
    m_camera.copiedFromPrevious = 0;
    m_scene.markCurrentCameraChanged(true);
}

}  // namespace nebx
