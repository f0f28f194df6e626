// The records of one scatter generation: what a host moves into the core, the native settings
// the core builds from the configuration, the models with their weights and the instances every
// scattering pass fills; with the scattering mode's choice and the weighted choice of a model.
#pragma once

#include <cstdint>

#include "sources/ScatterCore/instance_transforms.h"
#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/Tintwork/color_or_map.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/utility/opaque_handle.h"
#include "sources/VerrinLib/utility/variant.h"

namespace Verrin::Scatter {

// One mapping channel of a triangle: its three corners' (u, v, w, 0).
using TriangleUvw = StaticArray<Pos, 3>;
using UvwChannels = Stack<TriangleUvw, HybridAllocator<TriangleUvw, 3>>;

// One triangle of a target or an area.
struct ScatterTriangle {
    StaticArray<Pos, 3> positions;
    StaticArray<Dir, 3> normals;
    StaticArray<Dir, 3> tangents;
    UvwChannels uvws;
    int32_t materialId = 0;
    int32_t primitiveId = 0;  // the triangle count of the whole list
};

// A model instances may use; the host fills it.
struct ModelData {
    int32_t objectIndex = 0;
    BoundingBox<Pos> bounds{{kInf, kInf, kInf, 0}, {-kInf, -kInf, -kInf, 0}};
    AffineTm transform;
    float weight = 1.0f;
    float cumulativeWeight = 0;  // filled by the generation

    static constexpr float kInf = __builtin_huge_valf();
};

// A point on a run triangle: the weights of its second and third corner.
struct TrianglePoint {
    int32_t triangle = 0;
    float u = 0, v = 0;
};

struct InstanceData {
    uint64_t id = 0;
    int32_t modelIndex = 0;
    int32_t targetIndex = 0;
    Optional<TrianglePoint> trianglePoint;
    Pos position;
    Dir normal{0, 0, 1, 0};
    Dir tangent{1, 0, 0, 0};
    Optional<Dir> translationMapValue;
    Optional<Dir> rotationMapValue;
    Optional<Dir> scaleMapValue;
    Dir scaleMultiplier{1, 1, 1, 0};
    Dir translationRandom;  // each in [0, 1)
    Dir rotationRandom;
    Dir scaleRandom;
};

// ---- Inputs.

// The camera the camera-clipping filter reads.
enum class CameraProjection : uint32_t { Perspective = 0, Parallel = 1, Spherical = 2, Other = 3 };
struct ScatterCamera {
    Pos origin;
    Dir direction;  // unit
    CameraProjection projection = CameraProjection::Other;
    StaticArray<Pos, 4> corners = {};  // a cross-section of the view volume, in order around it
    float fieldOfView = 0;             // full opening angle (spherical)
};

// The fields every include or exclude area leads with.
struct AreaModifier {
    enum class Mode : int32_t { Include = 0, Exclude = 1 };
    Mode mode = Mode::Include;
    float nearDistance = 0;  // falloff start
    float farDistance = 0;   // falloff end and search radius
    float scale = 0;         // weight of the falloff on the instance scale
    float density = 0;       // weight of the falloff on the instance density
    uint8_t projection = 2;  // world axis the area is projected along: 0 x, 1 y, 2 z
};
struct LineSegment {
    Pos start, end;
};
struct SplineModifier : AreaModifier {
    Stack<LineSegment> segments;  // world space
};
struct MeshModifier : AreaModifier {
    Stack<ScatterTriangle> triangles;  // world-space positions only are read
};

// The scene-dependent part of the input.
struct DependentConfig {
    Optional<int32_t> restPoseTime;
    Optional<ScatterCamera> camera;
    Optional<ColorOrMap::Evaluator> translationMap;
    Optional<ColorOrMap::Evaluator> rotationMap;
    Optional<ColorOrMap::Evaluator> scaleMap;
    bool sharedUvJitterValue = false;
    bool clippedSplinePattern = false;
    bool unscaledVolumeTotal = false;
    bool hideTriangleInShadeContext = false;
    bool rawCountBudget = false;
};

// A target mesh, in its object space.
struct DistributionObjectInput {
    struct CurrentGeometry {
        struct Triangle {
            StaticArray<Pos, 3> positions;
            StaticArray<Dir, 3> normals;
            StaticArray<Dir, 3> tangents;
        };
        Stack<Triangle> triangles;
        AffineTm objectToWorld;
    };

    OpaqueHandle nativeObject = OpaqueHandle::empty();
    Stack<ScatterTriangle> triangles;
    AffineTm objectToWorld;  // rest pose
    CurrentGeometry currentGeometry;
    bool hasCurrentGeometry = false;
    ColorOrMap::Evaluator densityEvaluator;
    ColorOrMap::Evaluator diffuseEvaluator;
    float weight = 1.0f;
};

// A spline as a polyline, in its object space.
struct SplineObjectInput {
    struct Geometry {
        Stack<LineSegment> segments;
        AffineTm objectToWorld;
    };

    OpaqueHandle nativeObject = OpaqueHandle::empty();
    Dir upVector{0, 0, 1, 0};  // at the start
    Stack<LineSegment> segments;
    AffineTm objectToWorld;  // rest pose
    Geometry currentGeometry;
    bool hasCurrentGeometry = false;
};

struct InputData {
    UserConfigData config;
    Optional<DependentConfig> dependentConfig;
    Stack<ModelData> models;
    Stack<SplineObjectInput> splines;
    Stack<DistributionObjectInput> distributionObjects;
    Stack<SplineModifier> splineModifiers;
    Stack<MeshModifier> meshModifiers;
};

// ---- Settings.

struct CameraClippingSettings {
    struct NearFar {
        float nearLimit = 0;  // max(near - extend, 0)
        float farLimit = 0;   // far + extend
    };
    float extendView = 0;
    Optional<NearFar> nearFar;
};
struct SplineSettings {
    float spacing = 0, jitter = 0, offset = 0, followAmount = 0;
};
struct RandomInstanceCount {
    int32_t count = 0;
};
struct RandomDensity {
    float density = 0;  // per square (surfaces) or cube (volumes) of the configured edge
};
using RandomSettings = Variant<RandomInstanceCount, RandomDensity>;
struct UvGridSettings {
    UvPattern pattern = UvPattern::Grid;
    int32_t channel = 0;
    Vector2 spacing, jitter, offset;
};
struct SlopeSettings {
    UpVectorMode upMode = UpVectorMode::Local;
    float minimumCosine = -1;  // of the larger angle
    float maximumCosine = 1;   // of the smaller angle
};

struct ScatterSettings {
    int32_t instanceCountLimit = 0;
    int32_t seed = 0;
    ScatteringMode mode = ScatteringMode::SurfaceRandom;
    Optional<float> collision;  // the strictness, when collisions are avoided
    Optional<CameraClippingSettings> cameraClipping;
    Optional<SplineSettings> spline;
    Optional<RandomSettings> random;
    Optional<UvGridSettings> uvGrid;
    Optional<SlopeSettings> slope;
    TransformsCachedConfig transforms;
};

ScatterSettings buildScatterSettings(const UserConfigData& config);

class ScatterCore;

// What the mesh and the spline scattering states see of their core.
struct ScatteringState {
    ScatteringState(ScatterCore& core, ScatterSettings& settings, DependentConfig& dependentConfig)
        : core(core), settings(settings), dependentConfig(dependentConfig) {}

    ScatterCore& core;
    ScatterSettings& settings;
    DependentConfig& dependentConfig;
};

// The index of the first model whose cumulative weight exceeds r times the total, r in [0, 1):
// a model of weight 0 is never picked. The models must have their cumulative weights.
int32_t pickModel(const Stack<ModelData>& models, float r) noexcept;
// Fills the cumulative weights; the total.
float accumulateModelWeights(Stack<ModelData>& models) noexcept;

}  // namespace Verrin::Scatter
