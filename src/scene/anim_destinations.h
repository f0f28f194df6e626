// Where the scene's animation writes its sampled values: instance transforms and visibility
// in the top-level structure (with the object tree following), camera frames and camera
// parameters. Also the scene's bookkeeping of what each instance is driven by, and the
// registry of instances whose geometry changes with time.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "src/keyframes/anim_sequence.h"

namespace nebx {

class CameraState;
class LightEx;
class Property;
class Scene;
struct LoadedAsset;

// The sequence lists of the scene's animated content.
struct SceneAnimDestinations {
    using List = AnimSequenceManager::Cell*;
    // Per instance id, the sequences that drive it.
    std::unordered_map<int32_t, List> byInstance;
    // Group objects without an instance of their own.
    List objects = nullptr;
    List cameras = nullptr;
    int32_t cameraCount = 0;
    // Instances whose transform is animated (the load statistics).
    int32_t animatedTransforms = 0;
    // Key times are in output frames: the animation time in seconds times this rate.
    double framesPerSecond = 24.0;
    // The main file the sequences were made for: once the scene holds another (or none after
    // a clear) the sequences drive content that is gone.
    std::weak_ptr<const LoadedAsset> mainAsset;
    bool hadMainAsset = false;
    // Gives a list's sequences back to the manager; set by the code that links them (the
    // sequences live above the scene).
    void (*releaseList)(AnimSequenceManager& sequences, List& list) = nullptr;
};

// One instance whose geometry is loaded again for every frame.
struct AnimatedGeometryEntry {
    int32_t instanceId = -1;
    void* geometry = nullptr;  // the SDK plugin of the instance's geometry
    int32_t assetId = -1;
    uint8_t remap = 0;
    float speed = 1.0f;
    int32_t animationType = 0;
    float offset = 0.0f;
    int32_t start = 0;
    int32_t length = 0;
};
// Keyed by instance id.
struct AnimatedGeometryRegistry {
    std::unordered_map<int32_t, AnimatedGeometryEntry> entries;
};

// Moves an instance (when known) and the object (when its id is 0 or more) to the sampled
// transform; the object's children follow.
class AnimDstBLASInstanceTransform final : public AnimTransformDestination {
public:
    AnimDstBLASInstanceTransform(Scene& scene, int32_t objectId, int32_t instanceId = -1)
        : m_scene(scene), m_objectId(objectId), m_instanceId(instanceId) {}
    void apply(const TsUtils::FloatTransform& value) override;
    void release() override { delete this; }
    int32_t objectId() const { return m_objectId; }
    int32_t instanceId() const { return m_instanceId; }

private:
    Scene& m_scene;
    int32_t m_objectId;
    int32_t m_instanceId;
};

// Shows (non-zero) or hides (0) an instance: its mask bits 0x7F, the other bits left alone.
class AnimDstBLASInstanceVisible final : public AnimIntDestination {
public:
    AnimDstBLASInstanceVisible(Scene& scene, int32_t instanceId) : m_scene(scene), m_instanceId(instanceId) {}
    void apply(const int32_t& value) override;
    void release() override { delete this; }

private:
    Scene& m_scene;
    int32_t m_instanceId;
};

// The camera's frame from the sampled transform.
class AnimDstRenderViewTransform final : public AnimTransformDestination {
public:
    AnimDstRenderViewTransform(Scene& scene, CameraState& camera) : m_scene(scene), m_camera(camera) {}
    void apply(const TsUtils::FloatTransform& value) override;
    void release() override { delete this; }

private:
    Scene& m_scene;
    CameraState& m_camera;
};

// A light moved by its animated transform: the light takes the sampled transform, the scene
// learns that its lights changed, a sun asks for a new sky and the light's object (when it
// has one) moves with its children.
class AnimDstLightTransform final : public AnimTransformDestination {
public:
    explicit AnimDstLightTransform(LightEx& light) : m_light(light) {}
    void apply(const TsUtils::FloatTransform& value) override;
    void release() override { delete this; }

private:
    LightEx& m_light;
};

// The sampled value assigned to one property (through its change handler), converted to the
// property's type: bool, int, float, colour, four floats or vector. Other types take nothing.
class AnimDstProperty final : public AnimIntDestination,
                              public AnimFloatDestination,
                              public AnimVectorDestination,
                              public AnimColorDestination,
                              public AnimAColorDestination {
public:
    explicit AnimDstProperty(Property& property) : m_property(property) {}
    void apply(const int32_t& value) override;
    void apply(const float& value) override;
    void apply(const TsUtils::Vector& value) override;
    void apply(const TsUtils::Color& value) override;
    void apply(const TsUtils::AColor& value) override;
    void release() override { delete this; }

private:
    void assign(const float* v, int32_t n);
    Property& m_property;
};

// factor times the sampled value into one float member of a camera.
class AnimDstCameraFloatParam final : public AnimFloatDestination {
public:
    AnimDstCameraFloatParam(Scene& scene, CameraState& camera, float* member, float factor)
        : m_scene(scene), m_camera(camera), m_member(member), m_factor(factor) {}
    void apply(const float& value) override;
    void release() override { delete this; }

private:
    Scene& m_scene;
    CameraState& m_camera;
    float* m_member;
    float m_factor;
};

}  // namespace nebx
