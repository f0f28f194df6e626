// The scatter core: the engine that turns a configuration and scene inputs into instances, each
// a model index with a world transform. Hosts start the core once (reference counted), create a
// core per regeneration and reach it through IScatterCore.
//
//   Scatter::startup();
//   SharedPtr<IScatterCore> core = createScatterCore();  // empty unless started
//   ...
//   Scatter::shutdown();
#pragma once

#include <cstdint>

#include "sources/ScatterCore/mesh_scatter.h"
#include "sources/ScatterCore/scatter_misc.h"
#include "sources/ScatterCore/spline_scatter.h"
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

class IScatterCore : public Polymorphic {
public:
    // Frees the results of the last generation; keeps the settings and the instance overrides.
    virtual void clear() = 0;
};

// One pinned instance transform.
struct InstanceOverride {
    uint64_t id = 0;
    AffineTm transform;
};

class ScatterCore final : public IScatterCore {
public:
    // Default settings, no results.
    explicit ScatterCore(Scheduler& scheduler);
    ScatterCore();
    ~ScatterCore() override;
    ScatterCore(const ScatterCore&) = delete;
    ScatterCore& operator=(const ScatterCore&) = delete;

    void clear() override;

    // The instance's world transform under the given transform settings.
    AffineTm computeTransform(const InstanceData& instance, const TransformsCachedConfig& config) const;
    // The model's box, scaled by the collision strictness, under the instance's transform with
    // the core's own transform settings.
    OrientedBoundingBox computeCollisionBox(const InstanceData& instance) const;

    ScatterSettings settings;
    DependentConfig dependentConfig;
    Stack<ModelData> models;
    Stack<InstanceData> instances;
    Stack<InstanceOverride> instanceOverrides;  // sorted by id, unsigned, no duplicates
    SplineScatter splineScatter;
    MeshScatter meshScatter;
    Scheduler& scheduler;
};

// Empty while the core is not started.
SharedPtr<IScatterCore> createScatterCore();

}  // namespace Verrin::Scatter
