#include "sources/ScatterCore/scatter_core.h"

#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace Verrin::Scatter {

namespace {

int32_t startCount = 0;

}  // namespace

void startup() {
    if (startCount == 0) Lib::startup();
    ++startCount;
}

void shutdown() {
    if (startCount-- == 1) Lib::shutdown();
}

bool isStarted() { return startCount > 0; }

void MeshScatter::clear() {
    triangles = {};
    targets = {};
    cumulativeArea = {};
    instanceCountLimit = 0;
    totalArea = 0;
    totalBoxVolume = 0;
}

void SplineScatter::clear() {
    splines = {};
    segments = {};
    instanceCountLimit = 0;
}

ScatterCore::ScatterCore(Scheduler& scheduler)
    : settings(buildScatterSettings(UserConfigData())),
      splineScatter(*this, settings, dependentConfig),
      meshScatter(*this, settings, dependentConfig),
      scheduler(scheduler) {}

ScatterCore::ScatterCore() : ScatterCore(Scheduler::highPriorityInstance()) {}

ScatterCore::~ScatterCore() = default;

void ScatterCore::clear() {
    models = {};
    instances = {};
    splineScatter.clear();
    meshScatter.clear();
}

AffineTm ScatterCore::computeTransform(const InstanceData& instance,
                                       const TransformsCachedConfig& config) const {
    return computeInstanceTransform(instance, models[instance.modelIndex], config);
}

OrientedBoundingBox ScatterCore::computeCollisionBox(const InstanceData& instance) const {
    const ModelData& model = models[instance.modelIndex];
    return OrientedBoundingBox(scaleCollisionBounds(model.bounds, settings.collision),
                               computeInstanceTransform(instance, model, settings.transforms));
}

SharedPtr<IScatterCore> createScatterCore() {
    if (!isStarted()) return {};
    return makeSharedPtr<ScatterCore>(Scheduler::highPriorityInstance());
}

}  // namespace Verrin::Scatter
