/*
 * Turns a configuration, models and scene objects into a list of placed instances and answers
 * queries about them. generate() works in a fixed order: reset, settings, models, placement, ids,
 * collision avoidance, filters. Ids come before anything is removed because they hold the list
 * position, and the overrides are keyed by them. Both scatterers refer to the core's own settings
 * and dependentConfig, so generate() writes those in place before it calls one. A run uses a
 * single scatterer, and the target queries tell the kind of run by which list is filled.
 */
#include "sources/ScatterCore/scatter_core.h"

#include <algorithm>
#include <cmath>

#include "sources/ScatterCore/instanceFiltering/camera_clipping_filter.h"
#include "sources/ScatterCore/instanceFiltering/include_exclude_filter.h"
#include "sources/ScatterCore/instanceFiltering/instance_filtering.h"
#include "sources/ScatterCore/instanceFiltering/slope_limitation_filter.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin::Scatter {

namespace {

// A plain counter without a lock, which is why startup and shutdown must not overlap on different
// threads.
int32_t startCount = 0;

// Above this many instances the ids are computed in parallel, in ranges of this many.
constexpr int32_t kParallelIdGrain = 300000;

// Depends on the order of its arguments, and unsigned arithmetic wraps on overflow. For example,
// seed 0 with value 1 gives 0x9e3779ba.
uint64_t combineHash(uint64_t seed, uint64_t value) noexcept {
    return seed ^ (value + 0x9e3779b9ull + (seed << 6) + (seed >> 2));
}

}  // namespace

void startup() {
    if (startCount == 0) Lib::startup();
    ++startCount;
}

// Tests the count as it was before the decrement: after two startups the first call sees 2 and
// only counts down, the second sees 1 and stops the library.
void shutdown() {
    if (startCount-- == 1) Lib::shutdown();
}

bool isStarted() { return startCount > 0; }

// Assigning fresh containers gives their memory back instead of only setting the size to zero.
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

// The scatterers receive references to this core and to two of its members, so settings and
// dependentConfig must stay declared before them, and copying a core would leave the references on
// the old one. The scheduler is held by reference too and must outlive the core.
ScatterCore::ScatterCore(Scheduler& scheduler)
    : settings(buildScatterSettings(UserConfigData())),
      splineScatter(*this, settings, dependentConfig),
      meshScatter(*this, settings, dependentConfig),
      scheduler(scheduler) {}

ScatterCore::ScatterCore() : ScatterCore(Scheduler::highPriorityInstance()) {}

ScatterCore::~ScatterCore() = default;

// Leaves dependentConfig alone as well, so getRestPoseTime() still answers from the last
// generation.
void ScatterCore::clear() {
    models = {};
    instances = {};
    placedCount = 0;
    splineScatter.clear();
    meshScatter.clear();
}

// Does not look at overrides; getInstance() checks for one before it comes here. The instance's
// modelIndex must lie within models.
AffineTm ScatterCore::computeTransform(const InstanceData& instance,
                                       const TransformsCachedConfig& config) const {
    return computeInstanceTransform(instance, models[instance.modelIndex], config);
}

OrientedBoundingBox ScatterCore::computeCollisionBox(const InstanceData& instance) const {
    const ModelData& model = models[instance.modelIndex];
    return OrientedBoundingBox(scaleCollisionBounds(model.bounds, settings.collision),
                               computeInstanceTransform(instance, model, settings.transforms));
}

// ---- Generation.

uint64_t hashInstanceIdPart(int32_t value) noexcept {
    // Widened through the signed 64-bit type, so -1 becomes eight 0xff bytes and not four followed
    // by zeros.
    const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(value));
    uint64_t h = 0xcbf29ce484222325ull;
    for (int k = 0; k < 8; ++k) {
        const uint64_t b = (v >> (8 * k)) & 0xff;
        h ^= b + (b << 32);
        h *= 0x100000001b3ull;
    }
    h ^= h >> 12;
    h ^= h << 25;
    h ^= h >> 27;
    return h;
}

// Mode and seed are the same for the whole list, so their hash is computed once and each instance
// only mixes in the id of its source object. Iteration i writes nothing but items[i].id, which
// lets the ranges run in parallel without locks.
void generateInstanceIds(ScatteringMode mode, int32_t seed, ArrayView<const uint64_t> objectIds,
                         Scheduler& scheduler, ArrayView<InstanceData> instances) {
    Verrin::Detail::TraceElapsedTime trace("ScatterCore/ScatterCore", "Verrin::Scatter::generateInstanceIds",
                                           "Scatter: Instance IDs", 0);
    const uint64_t m = hashInstanceIdPart(static_cast<int32_t>(mode));
    const uint64_t c = combineHash(m, hashInstanceIdPart(seed));
    InstanceData* items = instances.data();
    const Function<void(int32_t)> body = [&](int32_t i) {
        const uint64_t x = combineHash(c, objectIds[items[i].targetIndex]);
        // Folds the 64-bit hash to 32 bits and puts it above the index: a fold of 0xabcd at
        // position 5 gives 0x0000abcd00000005. The index keeps ids distinct even when instances
        // share a target.
        items[i].id = ((x & 0xffffffffull) ^ (x >> 32)) << 32 | uint32_t(i);
    };
    Verrin::Detail::parallelFor(0, int32_t(instances.size()), kParallelIdGrain, TaskPriority::Highest,
                                scheduler, {}, body);
}

void ScatterCore::generate(InputData&& input, const KeepGoingFunction& keepGoing) {
    Verrin::Detail::TraceElapsedTime trace("ScatterCore/ScatterCore",
                                           "Verrin::Scatter::ScatterCore::generate", nullptr, 0);
    const auto stop = [&] { return keepGoing && !keepGoing(); };
    // Returns before clear(), so a generation refused here leaves the previous results in place.
    if (!isStarted() || stop()) return;
    clear();
    settings = buildScatterSettings(input.config);
    // Without a dependent configuration the defaults replace the old one, so a camera or rest pose
    // time from an earlier run does not linger.
    dependentConfig = input.dependentConfig ? *input.dependentConfig : DependentConfig{};
    models = std::move(input.models);
    // Written as a negated comparison so that a NaN total ends the run too. The models stay
    // loaded, but there are no instances.
    if (models.empty() || !(accumulateModelWeights(models) > 1e-6f)) return;
    if (stop()) return;

    Stack<OrientedBoundingBox> boxes;
    // One entry per target in target order, because generateInstanceIds() indexes this list with
    // each instance's targetIndex.
    Stack<uint64_t> objectIds;
    switch (settings.mode) {
        case ScatteringMode::Spline:
            splineScatter.generate(input.splines, settings.instanceCountLimit, instances, boxes);
            for (const SplineRecord& r : splineScatter.splines) objectIds.add(r.objectId);
            break;
        case ScatteringMode::SurfaceRandom:
        case ScatteringMode::VolumeRandom:
            meshScatter.generateRandom(input.distributionObjects, settings.instanceCountLimit, instances,
                                       boxes);
            for (const MeshTarget& t : meshScatter.targets) objectIds.add(t.objectId);
            break;
        case ScatteringMode::SurfaceUvGrid:
            meshScatter.generateUvGrid(input.distributionObjects, settings.instanceCountLimit, instances,
                                       boxes);
            for (const MeshTarget& t : meshScatter.targets) objectIds.add(t.objectId);
            break;
        default:
            Verrin::Detail::throwStopException("ScatterCore/ScatterCore", 479);
    }
    // Taken before the first thinning step, since instances only shrinks from here on.
    placedCount = instances.size();
    if (stop()) return;

    // Has to precede collision avoidance and the filters: ids contain the position in the full
    // placed list, so numbering the survivors instead would change ids whenever a filter setting
    // changed, and overrides would lose their instances.
    generateInstanceIds(settings.mode, settings.seed,
                        ArrayView<const uint64_t>(objectIds.data(), objectIds.size()), scheduler,
                        ArrayView<InstanceData>(instances.data(), instances.size()));
    if (stop()) return;

    // Works on the boxes gathered during placement. Instances that a later filter would remove
    // still take part here.
    if (settings.collision) {
        CollisionAvoidanceFilter collision;
        applyCollisionAvoidance(*this, collision, instances, boxes);
    }
    if (stop()) return;

    applyInstanceFilters(input.splineModifiers, input.meshModifiers);
}

// Collects just the filters the settings call for and hands them over in one pass, with a
// predicate that recognises pinned instances by id. Ids must therefore be assigned already.
void ScatterCore::applyInstanceFilters(const Stack<SplineModifier>& splineModifiers,
                                       const Stack<MeshModifier>& meshModifiers) {
    Verrin::Detail::TraceElapsedTime trace("ScatterCore/ScatterCore",
                                           "Verrin::Scatter::ScatterCore::applyInstanceFilters",
                                           "Scatter: Instance filtering", 0);
    Stack<AutoPtr<IInstanceFilter>> filters;
    if (settings.slope)
        filters.emplace(
            new SlopeLimitationFilter(meshScatter.targets, meshScatter.triangles, *settings.slope));
    if (settings.mode != ScatteringMode::Spline && (!splineModifiers.empty() || !meshModifiers.empty()))
        filters.emplace(new IncludeExcludeFilter(meshScatter.triangles, splineModifiers, meshModifiers));
    // Needs both the setting and a camera; with either one absent no clipping takes place. The
    // filter gets a callback because an instance's world position is known only once its transform
    // is computed.
    if (settings.cameraClipping && dependentConfig.camera)
        filters.emplace(new CameraClippingFilter(
            *settings.cameraClipping, *dependentConfig.camera, [this](const InstanceData& instance) {
                const AffineTm tm = computeTransform(instance, settings.transforms);
                // The translation sits in the w column of the three rows.
                return Pos{tm.rows[0].w, tm.rows[1].w, tm.rows[2].w, 1};
            }));
    parallelApplyInstanceFilters(
        [this](const InstanceData& instance) { return hasInstanceOverride(instance.id); },
        ArrayView<const AutoPtr<IInstanceFilter>>(filters.data(), filters.size()), scheduler, instances);
}

// ---- Access and overrides.

Optional<int32_t> ScatterCore::getRestPoseTime() const { return dependentConfig.restPoseTime; }
int32_t ScatterCore::getModelCount() const { return models.size(); }
const ModelData* ScatterCore::getModel(int32_t index) const { return &models[index]; }
int32_t ScatterCore::getInstanceCount() const { return instances.size(); }
int32_t ScatterCore::getInstanceModelIndex(int32_t index) const { return instances[index].modelIndex; }

ScatterInstance ScatterCore::getInstance(int32_t index, const TransformsCachedConfig& config) const {
    const InstanceData& instance = instances[index];
    ScatterInstance out;
    out.id = instance.id;
    out.modelIndex = instance.modelIndex;
    // An override wins outright, so config has no effect on a pinned instance.
    if (const AffineTm* pinned = findInstanceOverride(instance.id)) {
        out.transform = *pinned;
        out.overridden = true;
    } else {
        out.transform = computeTransform(instance, config);
    }
    return out;
}

namespace {

// The first override whose id is not below the given one, ids compared unsigned.
int32_t overrideLowerBound(const Stack<InstanceOverride>& overrides, uint64_t id) {
    return int32_t(std::lower_bound(overrides.begin(), overrides.end(), id,
                                    [](const InstanceOverride& o, uint64_t key) { return o.id < key; }) -
                   overrides.begin());
}

}  // namespace

const AffineTm* ScatterCore::findInstanceOverride(uint64_t id) const {
    // With ids 10, 20 and 30, looking for 25 stops at 30 and finds no match, while looking for 40
    // yields the size, so the bound must be tested before the element is read. The returned
    // pointer reaches into instanceOverrides and may dangle after the next change to it.
    const int32_t k = overrideLowerBound(instanceOverrides, id);
    return k < instanceOverrides.size() && instanceOverrides[k].id == id ? &instanceOverrides[k].transform
                                                                         : nullptr;
}

// Inserting at the lower bound keeps the list sorted, which the binary search depends on: 25 goes
// between 20 and 30. Releasing an id that is not pinned does nothing. getInstance() sees a change
// at once, but an instance the filters have already removed returns only with a new generation.
void ScatterCore::setInstanceOverride(uint64_t id, const AffineTm* transform) {
    const int32_t k = overrideLowerBound(instanceOverrides, id);
    const bool found = k < instanceOverrides.size() && instanceOverrides[k].id == id;
    if (!transform) {
        if (found) instanceOverrides.removeAt(k);
    } else if (found) {
        instanceOverrides[k].transform = *transform;
    } else {
        instanceOverrides.insert(k, InstanceOverride{id, *transform});
    }
}

void ScatterCore::clearInstanceOverrides() { instanceOverrides.clear(); }

// ---- Target queries.

Optional<TrianglePoint> ScatterCore::getInstanceTargetTrianglePoint(int32_t index, uint32_t flags) const {
    const InstanceData& instance = instances[index];
    if (!instance.trianglePoint) return {};
    TrianglePoint point = *instance.trianglePoint;
    // Global triangle 130 in a target whose first triangle is 100 becomes 30.
    // getTargetShadeContext() expects the global index, so pass it points fetched without this
    // flag.
    if (flags & LocalTriangleIndex) point.triangle -= meshScatter.targets[instance.targetIndex].firstTriangle;
    return point;
}

int32_t ScatterCore::getTargetCount() const {
    // The larger size is the right one because a run leaves one of the two lists empty.
    return std::max(splineScatter.splines.size(), meshScatter.targets.size());
}

const ColorOrMap::Evaluator* ScatterCore::getTargetDiffuseMap(int32_t target) const {
    return meshScatter.targets.empty() ? nullptr : &meshScatter.targets[target].diffuseEvaluator;
}

OpaqueHandle ScatterCore::getTargetNativeObject(int32_t target) const {
    return meshScatter.targets.empty() ? splineScatter.splines[target].nativeObject
                                       : meshScatter.targets[target].nativeObject;
}

// Fills a copy of the target's context, so the stored one stays unchanged. The copy's triangle
// pointer refers into meshScatter.triangles and is good until the next clear or generation.
ShadeContext ScatterCore::getTargetShadeContext(const TrianglePoint& point) const {
    const MeshTriangle& t = meshScatter.triangles[point.triangle];
    ShadeContext c = meshScatter.targets[t.targetIndex].currentContext;
    c.triangle = &t;
    // Barycentric weights: u belongs to corner 1, v to corner 2 and the rest to corner 0, so u = v
    // = 0.25 leaves w = 0.5.
    const float u = point.u, v = point.v, w = 1 - u - v;
    c.position =
        t.positions[0] + (t.positions[1] - t.positions[0]) * u + (t.positions[2] - t.positions[0]) * v;
    // A blend of unit vectors is shorter than one unless they agree, hence the normalization.
    c.normal = normalized(t.normals[0] * w + t.normals[1] * u + t.normals[2] * v);
    // The copied context may already hold coordinates, and the loop below appends.
    c.uvws.clear();
    for (const TriangleUvw& channel : t.uvwChannels) {
        const Pos p = channel[0] * w + channel[1] * u + channel[2] * v;
        c.uvws.add(Float4{p.x, p.y, p.z, p.w});
    }
    return c;
}

// Neighbouring results share an edge of the rectangle. With distance 2, a right angle and aspect
// 2, w is 2 and h is 1, so before the transform the corners are (2, 1), (2, -1), (-2, -1) and (-2,
// 1) at z = -2.
StaticArray<Pos, 4> getPyramidOrCuboidCorners(float distance, float angle, float aspect, const AffineTm& tm) {
    // Four single-precision steps below pi keep the tangent finite.
    const float opening = std::min(std::max(angle, 1e-6f), 3.1415918f);
    const float a = std::max(distance, 1e-6f);
    const float w = std::tan(opening / 2) * a;
    const float h = w / std::max(aspect, 1e-6f);
    return {transformPoint(tm, Pos{w, h, -a, 0}), transformPoint(tm, Pos{w, -h, -a, 0}),
            transformPoint(tm, Pos{-w, -h, -a, 0}), transformPoint(tm, Pos{-w, h, -a, 0})};
}

SharedPtr<IScatterCore> createScatterCore() {
    if (!isStarted()) return {};
    return makeSharedPtr<ScatterCore>(Scheduler::highPriorityInstance());
}

}  // namespace Verrin::Scatter
