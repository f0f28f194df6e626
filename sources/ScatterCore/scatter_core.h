// The scatter core: the engine that turns a configuration and scene inputs into instances, each
// a model index with a world transform. Hosts start the core once (reference counted), create a
// core per regeneration and reach it through IScatterCore.
//
//   Scatter::startup();
//   SharedPtr<IScatterCore> core = createScatterCore();  // empty unless started
//   core->generate(std::move(input), [] { return true; });
//   for (int32_t i = 0; i < core->getInstanceCount(); ++i) core->getInstance(i, *transforms);
//   Scatter::shutdown();
#pragma once

#include <cstdint>

#include "sources/ScatterCore/mesh_scatter.h"
#include "sources/ScatterCore/scatter_misc.h"
#include "sources/ScatterCore/spline_scatter.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/geometry/oriented_box.h"

namespace Verrin {
class Scheduler;
}

namespace Verrin::Scatter {

// The first startup starts the general-purpose library, the matching last shutdown stops it.
// Called from one thread at a time.
void startup();
void shutdown();
bool isStarted();

// What getInstance returns: the instance's id, model and world transform.
struct ScatterInstance {
    uint64_t id = 0;
    int32_t modelIndex = -1;
    AffineTm transform;
    bool overridden = false;  // the transform is the pinned one
};

// Between stages of a generation: false stops it where it is.
using KeepGoingFunction = Function<bool()>;

// The results of the accessors refer to the last generation; indices must lie within their
// lists.
class IScatterCore : public Polymorphic {
public:
    // One generation: settings, models, placement, ids, collision avoidance and the instance
    // filters, asking keepGoing between the stages (an empty callback never stops). Does nothing
    // while the core is not started.
    virtual void generate(InputData&& input, const KeepGoingFunction& keepGoing) = 0;
    // Frees the results of the last generation; keeps the settings and the instance overrides.
    virtual void clear() = 0;
    virtual Optional<int32_t> getRestPoseTime() const = 0;
    virtual int32_t getModelCount() const = 0;
    // Valid until the next generate, clear or the core's end.
    virtual const ModelData* getModel(int32_t index) const = 0;
    virtual int32_t getInstanceCount() const = 0;
    // How many the last generation placed before collision avoidance and the filters thinned
    // them: what a count, density or pattern came to under "Max. instances".
    virtual int32_t getPlacedCount() const { return getInstanceCount(); }
    // An instance with an override has the pinned transform whatever the configuration.
    virtual ScatterInstance getInstance(int32_t index, const TransformsCachedConfig& config) const = 0;
    virtual int32_t getInstanceModelIndex(int32_t index) const = 0;
    // Pins the instance with this id to the transform, or (null) releases it. A pinned instance
    // survives every filter. Overrides outlive generations and clear.
    virtual void setInstanceOverride(uint64_t id, const AffineTm* transform) = 0;
    virtual void clearInstanceOverrides() = 0;
};

// One pinned instance transform.
struct InstanceOverride {
    uint64_t id = 0;
    AffineTm transform;
};

// Flags of getInstanceTargetTrianglePoint.
enum GetInstanceTargetTrianglePointFlag : uint32_t {
    LocalTriangleIndex = 1,  // the index within the instance's target
};

// Ids of the instances in list position order: the high half hashes mode, seed and the source
// object, the low half is the position. Runs in parallel above 300000 instances.
void generateInstanceIds(ScatteringMode mode, int32_t seed, ArrayView<const uint64_t> objectIds,
                         Scheduler& scheduler, ArrayView<InstanceData> instances);
// FNV-1a over the 8 bytes of the sign-extended value, each byte spread over both halves,
// then an xorshift.
uint64_t hashInstanceIdPart(int32_t value) noexcept;

// The far cross-section of a view pyramid along -z with the full opening angle in x and the
// x-to-y ratio aspect, transformed as points; the angle is held below pi, distance and aspect
// above 1e-6.
StaticArray<Pos, 4> getPyramidOrCuboidCorners(float distance, float angle, float aspect, const AffineTm& tm);

class ScatterCore final : public IScatterCore {
public:
    // Default settings, no results.
    explicit ScatterCore(Scheduler& scheduler);
    ScatterCore();
    ~ScatterCore() override;
    ScatterCore(const ScatterCore&) = delete;
    ScatterCore& operator=(const ScatterCore&) = delete;

    void generate(InputData&& input, const KeepGoingFunction& keepGoing) override;
    void clear() override;
    Optional<int32_t> getRestPoseTime() const override;
    int32_t getModelCount() const override;
    const ModelData* getModel(int32_t index) const override;
    int32_t getInstanceCount() const override;
    int32_t getPlacedCount() const override { return placedCount; }
    ScatterInstance getInstance(int32_t index, const TransformsCachedConfig& config) const override;
    int32_t getInstanceModelIndex(int32_t index) const override;
    void setInstanceOverride(uint64_t id, const AffineTm* transform) override;
    void clearInstanceOverrides() override;

    // The pinned transform of the id, if any.
    const AffineTm* findInstanceOverride(uint64_t id) const;
    bool hasInstanceOverride(uint64_t id) const { return findInstanceOverride(id) != nullptr; }

    // The filter pass over the instances: slope limitation (surface modes), the areas (any
    // mode but splines) and camera clipping (with a camera), skipping pinned instances.
    void applyInstanceFilters(const Stack<SplineModifier>& splineModifiers,
                              const Stack<MeshModifier>& meshModifiers);

    // Target queries of the last run. The point an instance sits on (none off surfaces), with
    // LocalTriangleIndex relative to its target's first triangle.
    Optional<TrianglePoint> getInstanceTargetTrianglePoint(int32_t index, uint32_t flags) const;
    // Splines or target meshes, whichever the run had.
    int32_t getTargetCount() const;
    // Null after a run without target meshes.
    const ColorOrMap::Evaluator* getTargetDiffuseMap(int32_t target) const;
    OpaqueHandle getTargetNativeObject(int32_t target) const;
    // The target's current shading point at a point on a run triangle (global index).
    ShadeContext getTargetShadeContext(const TrianglePoint& point) const;

    // The instance's world transform under the given transform settings.
    AffineTm computeTransform(const InstanceData& instance, const TransformsCachedConfig& config) const;
    // The model's box, scaled by the collision strictness, under the instance's transform with
    // the core's own transform settings.
    OrientedBoundingBox computeCollisionBox(const InstanceData& instance) const;

    ScatterSettings settings;
    DependentConfig dependentConfig;
    Stack<ModelData> models;
    Stack<InstanceData> instances;
    int32_t placedCount = 0;
    Stack<InstanceOverride> instanceOverrides;  // sorted by id, unsigned, no duplicates
    SplineScatter splineScatter;
    MeshScatter meshScatter;
    Scheduler& scheduler;
};

// Empty while the core is not started.
SharedPtr<IScatterCore> createScatterCore();

}  // namespace Verrin::Scatter
