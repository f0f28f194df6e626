/*
 * Places model instances on the triangles of target meshes, inside the targets' bounding boxes, or
 * at pattern points laid over their UV space. A run first turns the inputs into a triangle table
 * and a target table with running sums of weight; random placement then finds its triangle or
 * target by binary search in those sums. A density map reweights the triangles between these two
 * steps, so the order is fixed. Work is cut into chunks or items that advance the random streams
 * to their own first point, and results are stored or gathered in index order, whichever thread
 * finishes first.
 */
#include "sources/ScatterCore/mesh_scatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "sources/ScatterCore/pattern_iterator.h"
#include "sources/ScatterCore/random_streams.h"
#include "sources/ScatterCore/scatter_core.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/geometry/bvh.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin::Scatter {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Marks a grid cell already merged into a rectangle. It is compared exactly, so no density may
// have this value.
constexpr float kConsumed = -1e30f;

// Takes the inverse of the point transform, not the transform itself. With a scale of 2 along x,
// the normal (1, 1, 0) becomes (0.5, 1, 0) before normalizing, which keeps it perpendicular to the
// stretched surface.
Dir transformNormal(const AffineTm& inverse, const Dir& n) noexcept {
    // The transpose of the inverse's linear part.
    const Float4* r = inverse.rows;
    return normalized(Dir{r[0].x * n.x + r[1].x * n.y + r[2].x * n.z,
                          r[0].y * n.x + r[1].y * n.y + r[2].y * n.z,
                          r[0].z * n.x + r[1].z * n.y + r[2].z * n.z, 0});
}

// A NaN coordinate fails both comparisons and leaves the box as it was. The box must start with lo
// at infinity and hi at minus infinity.
void grow(Pos& lo, Pos& hi, const Pos& p) noexcept {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0};
}

template <class Geometry>
void toWorld(const AffineTm& tm, const AffineTm& inverse, const Geometry& in, MeshTriangle& t, Pos& lo,
             Pos& hi) {
    // The box grows by the untransformed positions, so the bounds are in object space while the
    // triangle receives world-space data. The second transform must be the inverse of the first.
    for (int i = 0; i < 3; ++i) {
        grow(lo, hi, in.positions[i]);
        t.positions[i] = transformPoint(tm, in.positions[i]);
        t.normals[i] = transformNormal(inverse, in.normals[i]);
        t.tangents[i] = transformNormal(inverse, in.tangents[i]);
    }
}

// Fills what is the same for every sample of a target. Callers copy the result for their samples
// and let completeContext add the point.
ShadeContext templateContext(const AffineTm& objectToWorld, const Pos& lo, const Pos& hi,
                             const DependentConfig& config) {
    ShadeContext c;
    c.worldToObject = inverse(objectToWorld);
    c.boundsMin = {lo.x, lo.y, lo.z, 0};
    c.boundsMax = {hi.x, hi.y, hi.z, 0};
    if (config.camera) c.cameraPosition = config.camera->origin;
    c.textureFiltering = true;
    return c;
}

// A singular or non-finite transform cannot carry normals to world space.
bool invertible(const AffineTm& tm) noexcept {
    const float det = determinant(tm);
    // The finite check is needed besides the comparison, because a NaN determinant also compares
    // unequal to 0.
    return det != 0 && std::isfinite(det);
}

// Stores the triangle's address, not a copy, so the context must not outlive the triangle table or
// a resize of it.
void completeContext(ShadeContext& c, const MeshTriangle& triangle, const TriangleSample& p,
                     bool hideTriangle) {
    c.triangle = hideTriangle ? nullptr : &triangle;
    c.position = p.position;
    c.normal = p.normal;
    c.uvws = p.uvws;
}

// An unset slot gives an empty optional, which stays distinct from a map that evaluates to zero.
// The fourth component of the colour is dropped.
Optional<Dir> evalSlot(const Optional<ColorOrMap::Evaluator>& slot, const ShadeContext& c) {
    if (!slot) return {};
    const RgbAlpha v = slot->evalColor(c, nullptr);
    return Dir{v.x, v.y, v.z, 0};
}

// trunc(x) within [0, limit]; 0 for NaN.
int32_t clampedCount(double x, int32_t limit) noexcept {
    // Written as a negation so that NaN, negative numbers and fractions below 1 all end here.
    if (!(x >= 1)) return 0;
    // The minimum is taken in double before the cast, so a count such as 3e12 becomes the limit
    // instead of overflowing the integer. A negative limit counts as 0.
    return static_cast<int32_t>(std::min<double>(std::max(limit, 0), std::trunc(x)));
}

// Runs body(chunk) for chunks [0, count): inline below two, else one parallel-for at priority 4.
void forEachChunk(Scheduler& scheduler, int32_t count, const Function<void(int32_t)>& body) {
    if (count < 2) {
        for (int32_t a = 0; a < count; ++a) body(a);
        return;
    }
    Verrin::Detail::parallelFor(0, count, 1, TaskPriority::Highest, scheduler, {}, body);
}

}  // namespace

TriangleSample sampleTrianglePoint(const StaticArray<Pos, 3>& p, const StaticArray<Dir, 3>& n,
                                   const StaticArray<Dir, 3>& t, const UvwChannels& uvws, float r1,
                                   float r2) {
    // Maps the unit square evenly onto the triangle. The root keeps points from crowding at corner
    // 2, where r1 = 0 leads. For r1 = 0.25 and r2 = 0.5, s is 0.5, and the weights are w1 = 0.25,
    // w2 = 0.5 and w0 = 0.25.
    const float s = std::sqrt(r1);
    const float w1 = r2 * s, w2 = 1 - s, w0 = 1 - w1 - w2;
    TriangleSample out;
    out.position = p[0] + (p[1] - p[0]) * w1 + (p[2] - p[0]) * w2;
    out.normal = normalized(n[0] * w0 + n[1] * w1 + n[2] * w2);
    out.tangent = normalized(t[0] * w0 + t[1] * w1 + t[2] * w2);
    for (const TriangleUvw& c : uvws) {
        const Pos uvw = c[0] * w0 + c[1] * w1 + c[2] * w2;
        out.uvws.add(Float4{uvw.x, uvw.y, uvw.z, uvw.w});
    }
    out.w1 = w1;
    out.w2 = w2;
    return out;
}

// ---- Density distribution

float TriangleDistribution::build(float* grid, int32_t rows, int32_t columns) {
    // Merges the grid greedily into rectangles of nearly equal density and builds the tables that
    // draw searches. The grid is used up on the way. The result is the mean density over the unit
    // square, as the rectangles' area fractions times their densities add up to it.
    cells = {};
    cumulative = {};
    guide = {};
    const auto at = [&](int32_t i, int32_t j) -> float& { return grid[int64_t(i) * columns + j]; };
    // Compares with the first cell of the rectangle rather than with the neighbour, so a slow
    // gradient cannot creep into one large rectangle.
    const auto near = [&](float x, float b) { return x != kConsumed && std::abs(x - b) <= tolerance; };
    float total = 0;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns;) {
            const float b = at(i, j);
            if (b == kConsumed) {
                ++j;
                continue;
            }
            // Extends the run to the right first; the loop below then takes whole rows of the same
            // width for as long as every cell in them matches.
            int32_t e = j + 1;
            while (e < columns && near(at(i, e), b)) ++e;
            double sum = 0;
            int32_t m = i;
            for (;;) {
                // Reads the density and marks the cell in one step, so that a later scan of these
                // rows passes over it.
                for (int32_t k = j; k < e; ++k) sum += std::exchange(at(m, k), kConsumed);
                ++m;
                if (m >= rows) break;
                bool matches = true;
                for (int32_t k = j; k < e && matches; ++k) matches = near(at(m, k), b);
                if (!matches) break;
            }
            // For a 4 by 4 grid, a rectangle of two full rows with density 0.5 has fr = 0.5, fc =
            // 1 and a weight of 0.25.
            const float fr = float(m) / rows - float(i) / rows, fc = float(e) / columns - float(j) / columns;
            const float a = float(sum / (double(e - j) * (m - i)));
            const float weight = fr * fc * a;
            total += weight;
            // A rectangle without positive weight gets no entry, so it can never be drawn and the
            // cumulative sums strictly describe what can be.
            if (weight > 0) cells.add(DensityCell{float(i) / rows, float(j) / columns, fr, fc, a});
            j = e;
        }
    }
    // With nothing to draw, one uniform cell keeps the divisor below from being an empty or zero
    // sum. The returned total is not touched by it, so the caller still sees a density of 0.
    if (cells.empty()) cells.add(DensityCell{0, 0, 1, 1, 1});
    float running = 0;
    for (const DensityCell& c : cells) cumulative.add(running += c.uSize * c.vSize * c.density);
    // The guide splits the range of the sums into four steps per cell and stores, for each step,
    // the first cell whose sum reaches it. For the sums 0.5 and 1.0 there are 9 entries and the
    // scale is 8: entry 4 (0.5) holds cell 0, entry 5 (0.625) holds cell 1.
    const int32_t g = 4 * cells.size() + 1;
    guideScale = float(g - 1) / cumulative.last();
    int32_t l = 0;
    for (int32_t k = 0; k + 1 < g; ++k) {
        while (l < cells.size() && !(float(k) / guideScale <= cumulative[l])) ++l;
        guide.add(l);
    }
    // The closing entry lets draw read guide[k + 1] for the last step.
    guide.add(cells.size());
    return total;
}

// Finds the cell for a number between 0 and the last sum and reuses the remainder as a place
// within it. With the sums 0.5 and 1.0, a = 0.6 gives step 4, a search over both cells, cell 1 and
// t = (0.6 - 0.5) / 0.5 = 0.2.
TriangleDistribution::Draw TriangleDistribution::draw(float a) const noexcept {
    const int32_t g = guide.size();
    int32_t k = std::clamp(static_cast<int32_t>(a * guideScale), 0, g - 2);
    // The window is one cell wider on either side than the guide says, which absorbs rounding in
    // the product of a and the scale.
    const int32_t from = guide[k] <= 1 ? 0 : guide[k] - 1;
    const int32_t to = std::min(guide[k + 1] + 1, cumulative.size());
    int32_t cell = static_cast<int32_t>(
        std::upper_bound(cumulative.begin() + from, cumulative.begin() + to, a) - cumulative.begin());
    // A number equal to the last sum has no greater entry, and the search ends one past the table.
    cell = std::min(cell, cumulative.size() - 1);
    const float previous = cell > 0 ? cumulative[cell - 1] : 0;
    const float t = (a - previous) / (cumulative[cell] - previous);
    return {cell, std::clamp(t, 0.0f, 0.99999988f)};
}

// Samples the density on a grid per triangle, gives each triangle its distribution and multiplies
// its weight by the mean density. The budget of samples is shared out by weighted area. Needs the
// tables filled by addTarget and rewrites cumulativeArea.
void MeshScatter::updateDistributionByDensityMap(int32_t budget) {
    double sum = 0;
    for (const MeshTriangle& t : triangles) sum += t.weightedArea;
    const float d = float(double(std::clamp(budget, 10000, 5000000)) / sum);
    Xorshift64Star generator = densityJitterGenerator(settings.seed);
    Stack<SharedPtr<Task>> tasks;
    tasks.reserve(triangles.size());
    const bool hide = dependentConfig.hideTriangleInShadeContext;
    for (MeshTriangle& triangle : triangles) {
        // With 2000 samples per unit of area, a triangle of area 1 gets a 44 by 44 grid, as the
        // root of 2000 is cut to 44. The floor of 50 gives at least 7 by 7, the cap at most 5000
        // by 5000.
        const float cellsWanted = std::max(50.0f, d * triangle.weightedArea);  // NaN and inf fall to the cap
        const int32_t n = static_cast<int32_t>(std::sqrt(std::min(cellsWanted, 25e6f)));
        // The task gets its own copy of the generator, and the loop after it skips the two numbers
        // per cell that the task will use. Sequences therefore do not overlap or depend on when a
        // task runs.
        const Xorshift64Star start = generator;
        tasks.add(asyncEval(TaskPriority::Highest, core.scheduler, [this, &triangle, n, start, hide] {
            const MeshTarget& target = targets[triangle.targetIndex];
            // Density is evaluated on the rest shape, so the distribution does not change when
            // current geometry moves the triangles.
            ShadeContext c = target.restContext;
            c.textureFiltering = false;
            Xorshift64Star g = start;
            Stack<float> grid;
            grid.reserve(n * n);
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < n; ++j) {
                    // Row i runs along the first random coordinate and column j along the second.
                    // scatterInstances relies on this when it turns a cell's u and v back into r1
                    // and r2.
                    const float gj = g.nextFloat(), hi = g.nextFloat();
                    const TriangleSample p = sampleTrianglePoint(triangle.restPositions, triangle.restNormals,
                                                                 triangle.restTangents, triangle.uvwChannels,
                                                                 (i + hi) / n, (j + gj) / n);
                    completeContext(c, triangle, p, hide);
                    grid.add(target.densityEvaluator.evalMono(c, nullptr).mono);
                }
            triangle.distribution = {};
            const float total = triangle.distribution.build(grid.data(), n, n);
            // A weighted area of 2 with a mean density of 0.25 becomes 0.5. A negative or NaN
            // total yields 0, because the comparison in std::max then keeps its first argument.
            triangle.weightedArea *= std::max(0.0f, total);
        }));
        for (int64_t k = 0; k < 2 * int64_t(n) * n; ++k) generator.next();
    }
    // The tasks write to the triangles through references, so all must be done before the weights
    // are summed and before the table may change.
    for (const SharedPtr<Task>& task : tasks) task->wait();
    double running = 0;
    // Assigns in place, which presumes one entry per triangle from addTarget.
    for (int32_t i = 0; i < triangles.size(); ++i) cumulativeArea[i] = running += triangles[i].weightedArea;
}

// ---- Targets

void MeshScatter::addTarget(const DistributionObjectInput& input) {
    // The place the target will take when it is added at the end; its triangles record this index
    // already.
    const int32_t index = targets.size();
    MeshTarget target;
    Pos lo{kInf, kInf, kInf, 0}, hi{-kInf, -kInf, -kInf, 0};
    target.nativeObject = input.nativeObject;
    // Rest and current state start out equal. setCurrentGeometry later replaces the current half
    // alone.
    target.restObjectToWorld = target.currentObjectToWorld = input.objectToWorld;
    target.firstTriangle = triangles.size();
    target.densityEvaluator = input.densityEvaluator;
    target.diffuseEvaluator = input.diffuseEvaluator;
    const bool usable = invertible(input.objectToWorld);
    // A negative or NaN weight would make the area table non-monotonic.
    const float weight = input.weight > 0 ? input.weight : 0.0f;
    const AffineTm inv = inverse(input.objectToWorld);
    // A target with an unusable transform contributes no triangles but is still added, so target
    // indices keep matching the order of the inputs.
    for (const ScatterTriangle& in : usable ? input.triangles : Stack<ScatterTriangle>()) {
        MeshTriangle& t = triangles.emplace();
        t.uvwChannels = in.uvws;
        t.materialId = in.materialId;
        t.primitiveId = in.primitiveId;
        char normals[48];
        // The 48 bytes are three normals of four floats each.
        std::memcpy(normals, in.normals.begin(), sizeof normals);
        const uint64_t h = hashBytes(normals, sizeof normals);
        // Folds the hash of each triangle's normals into the id. They are the untransformed input
        // normals, so moving the object keeps its id, while another triangle order changes it.
        target.objectId ^= h + 2654435769ull + (target.objectId << 6) + (target.objectId >> 2);
        toWorld(input.objectToWorld, inv, in, t, lo, hi);
        t.restPositions = t.positions;
        t.restNormals = t.normals;
        t.restTangents = t.tangents;
        const float area =
            0.5f * std::sqrt(dot(cross(t.positions[2] - t.positions[0], t.positions[1] - t.positions[0]),
                                 cross(t.positions[2] - t.positions[0], t.positions[1] - t.positions[0])));
        t.weightedArea = area * weight;
        t.targetIndex = index;
        // The sum runs on across targets, so one search over it finds a triangle of whichever
        // target. totalArea and surfaceArea leave the weight out.
        cumulativeArea.add((cumulativeArea.empty() ? 0.0 : cumulativeArea.last()) + t.weightedArea);
        totalArea += area;
        target.surfaceArea += area;
    }
    target.triangleCount = triangles.size() - target.firstTriangle;
    target.restBoundsMin = target.currentBoundsMin = lo;
    target.restBoundsMax = target.currentBoundsMax = hi;
    const Dir extent = hi - lo;
    // Without triangles the bounds are still reversed infinities and the product would not be a
    // usable volume.
    const float volume = target.triangleCount > 0 ? extent.x * extent.y * extent.z : 0.0f;
    const auto rowLength = [&](int i) {
        const Float4& r = input.objectToWorld.rows[i];
        return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    };
    // The row lengths carry the object-space box to world scale: a 1 by 2 by 3 box scaled by 2 on
    // each axis, with weight 1, gives 6 * 8 = 48.
    target.volumeWeight =
        usable ? std::abs(volume * weight * rowLength(0) * rowLength(1) * rowLength(2)) : 0.0f;
    target.cumulativeVolume =
        target.volumeWeight + (targets.empty() ? 0.0f : targets.last().cumulativeVolume);
    // templateContext inverts the matrix it gets, so an unusable one is replaced by a default
    // transform.
    target.restContext = target.currentContext =
        templateContext(usable ? input.objectToWorld : AffineTm(), lo, hi, dependentConfig);
    targets.add(std::move(target));
    // Neither scaled nor weighted; generateRandom uses it when the configuration asks for the
    // unscaled total.
    totalBoxVolume += volume;
    // Has to follow the add, since setCurrentGeometry reaches the target through its index.
    if (input.hasCurrentGeometry && usable) setCurrentGeometry(index, input.currentGeometry);
}

void MeshScatter::setCurrentGeometry(int32_t index,
                                     const DistributionObjectInput::CurrentGeometry& geometry) {
    MeshTarget& target = targets[index];
    // Extra triangles are ignored, and triangles without a counterpart keep their rest placement.
    // Areas, weights and ids are not recomputed, so which triangle an instance lands on does not
    // depend on the movement.
    const int32_t n = std::min(geometry.triangles.size(), target.triangleCount);
    // Leaves hasCurrentGeometry unset, so the target goes on being treated as unmoved.
    if (n < 1 || !invertible(geometry.objectToWorld)) return;
    target.currentObjectToWorld = geometry.objectToWorld;
    target.hasCurrentGeometry = true;
    Pos lo{kInf, kInf, kInf, 0}, hi{-kInf, -kInf, -kInf, 0};
    const AffineTm inv = inverse(geometry.objectToWorld);
    for (int32_t i = 0; i < n; ++i)
        toWorld(geometry.objectToWorld, inv, geometry.triangles[i], triangles[target.firstTriangle + i], lo,
                hi);
    target.currentBoundsMin = lo;
    target.currentBoundsMax = hi;
    target.currentContext = templateContext(geometry.objectToWorld, lo, hi, dependentConfig);
}

bool MeshScatter::hasScatterableContent() const {
    float models = 0;
    for (const ModelData& m : core.models) models += m.weight;
    // The negated comparison also turns away a NaN sum.
    if (!(models > 1e-6f)) return false;
    // Volume placement draws by box volume; surface and UV placement both need triangles with some
    // weighted area.
    if (settings.mode == ScatteringMode::VolumeRandom)
        return !targets.empty() && targets.last().cumulativeVolume > 1e-6f;
    return !triangles.empty() && cumulativeArea.last() > 1e-6f;
}

bool MeshScatter::addTargets(const Stack<DistributionObjectInput>& inputs, int32_t limit,
                             Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
    instances = {};
    boxes = {};
    // Resets the count and both outputs before anything can fail, so a caller that stops on false
    // leaves empty results.
    instanceCount = 0;
    instanceCountLimit = limit;
    for (const DistributionObjectInput& input : inputs) addTarget(input);
    accumulateModelWeights(core.models);
    return hasScatterableContent();
}

// ---- Random placement

void MeshScatter::generateRandom(const Stack<DistributionObjectInput>& inputs, int32_t limit,
                                 Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
    Verrin::Detail::TraceElapsedTime trace("ScatterCore/MeshScatter",
                                           "Verrin::Scatter::MeshScatter::generateRandom", nullptr, 0);
    if (!addTargets(inputs, limit, instances, boxes)) return;
    // Absent settings count as a fixed number of 0 instances.
    const RandomSettings random = settings.random ? *settings.random : RandomSettings(RandomInstanceCount{0});
    const RandomDensity* density = random.getIf<RandomDensity>();
    const RandomInstanceCount* fixed = random.getIf<RandomInstanceCount>();
    const int32_t count = fixed ? fixed->count : 0;
    const bool surface = settings.mode == ScatteringMode::SurfaceRandom;
    if (surface && !triangles.empty()) {
        // Whether a density map is in use is decided by the first target's evaluator.
        const ColorOrMap::Evaluator& evaluator = targets[0].densityEvaluator;
        if (evaluator.map) {
            const int64_t c = density ? clampedCount(double(density->density) * totalArea, limit)
                              : dependentConfig.rawCountBudget ? std::max(count, 0)
                                                               : clampedCount(count, limit);
            // Asks for 20 density samples per expected instance, so 1000 instances give 20000. The
            // product is formed in 64 bits and cut to the 32-bit range before the cast.
            updateDistributionByDensityMap(static_cast<int32_t>(std::min<int64_t>(20 * c, INT32_MAX)));
            // The weights have just been multiplied by the map; where it is zero throughout,
            // nothing is left to draw from.
            if (!(cumulativeArea.last() > 1e-6f)) return;
        } else if (evaluator.mono.mono == 0) {
            return;
        }
    }
    double n = count;
    if (density) {
        double q = 0;
        // The weighted area is read after the density update, so a map lowers the number of
        // instances too. A density of 5 over 12.5 units gives 62.5, cut to 62.
        if (surface)
            q = cumulativeArea.last();
        else if (settings.mode == ScatteringMode::VolumeRandom)
            q = dependentConfig.unscaledVolumeTotal ? totalBoxVolume : targets.last().cumulativeVolume;
        else
            Verrin::Detail::throwStopException("ScatterCore/MeshScatter", 500);
        n = double(density->density) * q;
    }
    instanceCount = clampedCount(n, limit);
    scatterInstances(instances, boxes);
}

void MeshScatter::scatterInstances(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
    Verrin::Detail::TraceElapsedTime trace("ScatterCore/MeshScatter",
                                           "Verrin::Scatter::MeshScatter::scatterInstances",
                                           "Scatter: Generating", 0);
    const bool surface = settings.mode == ScatteringMode::SurfaceRandom;
    if (!surface && settings.mode != ScatteringMode::VolumeRandom)
        Verrin::Detail::throwStopException("ScatterCore/MeshScatter", 500);
    instances = {};
    boxes = {};
    instances.reserve(instanceCount);
    // The slots exist before the parallel part, so chunks write by index and need no lock.
    for (int32_t k = 0; k < instanceCount; ++k) instances.emplace();
    const bool withBoxes = settings.collision.hasValue();
    if (withBoxes) {
        boxes.reserve(instanceCount);
        for (int32_t k = 0; k < instanceCount; ++k) boxes.emplace(BoundingBox<Pos>{}, AffineTm());
    }
    const int32_t chunks = std::max(1, core.scheduler.parallelWorkerThreadsCount());
    // Division rounded up: 10 instances in 4 chunks make 3, 3, 3 and 1. The sum is formed in 64
    // bits so that a large count cannot overflow.
    const int32_t perChunk = static_cast<int32_t>((int64_t(instanceCount) + chunks - 1) / chunks);
    const int32_t seed = settings.seed;
    const bool hide = dependentConfig.hideTriangleInShadeContext;
    forEachChunk(core.scheduler, chunks, [&](int32_t a) {
        const int32_t s = static_cast<int32_t>(int64_t(a) * perChunk);
        const int32_t n = std::min(perChunk, instanceCount - s);
        // Rounding up can leave the last chunks empty: 5 instances in 4 chunks make 2, 2 and 1,
        // and the fourth would start at 6.
        if (n <= 0) return;
        Xorshift64Star start{seedHash64(static_cast<uint32_t>(seed))};
        HaltonSampler sampler;
        // The seed gives the same offset in every chunk, and s moves on to the chunk's first
        // instance. The sequence therefore continues from one chunk to the next as if it had never
        // been cut.
        sampler.index = s + static_cast<int32_t>(start.nextFloat() * 100000) + 1;
        sampler.stream = randomSampleStream(seed);
        sampler.stream.advance(uint64_t(s));
        PcgStream transform = randomTransformStream(seed);
        // Ten numbers belong to each instance: the one dropped below and three vectors of three.
        // This factor must change together with the draws.
        transform.advance(10 * uint64_t(s));
        for (int32_t k = s; k < s + n; ++k) {
            InstanceData& instance = instances[k];
            const HaltonSample h = sampler.next();
            InstanceData rest;
            const MeshTarget* target = nullptr;
            if (surface) {
                // Picks the first triangle whose sum exceeds the limit. For the weights 1, 0 and 3
                // the sums are 1, 1 and 4; a limit of 1 gives the third triangle, and the
                // weightless one is never hit. The clamp covers a limit that reaches the total.
                const double limit = double(h.r) * cumulativeArea.last();
                const int32_t m =
                    std::min(static_cast<int32_t>(
                                 std::upper_bound(cumulativeArea.begin(), cumulativeArea.end(), limit) -
                                 cumulativeArea.begin()),
                             cumulativeArea.size() - 1);
                const MeshTriangle& t = triangles[m];
                target = &targets[t.targetIndex];
                float r1 = h.h3, r2 = h.h5;
                const TriangleDistribution& dist = t.distribution;
                if (!dist.cells.empty()) {
                    // One number chooses both the cell and the place along u, the other the place
                    // along v. The triangle's own weight already holds the mean density, so this
                    // step just distributes within it.
                    const TriangleDistribution::Draw d = dist.draw(h.h3 * dist.cumulative.last());
                    const DensityCell& cell = dist.cells[d.cell];
                    r1 = cell.uStart + cell.uSize * d.t;
                    r2 = cell.vStart + cell.vSize * h.h5;
                }
                const TriangleSample p =
                    sampleTrianglePoint(t.positions, t.normals, t.tangents, t.uvwChannels, r1, r2);
                instance.targetIndex = t.targetIndex;
                instance.trianglePoint = TrianglePoint{m, p.w1, p.w2};
                instance.position = p.position;
                instance.normal = p.normal;
                instance.tangent = p.tangent;
                // A copy, because the target's context is shared by the chunks running at the same
                // time.
                ShadeContext c = target->currentContext;
                completeContext(c, t, p, hide);
                instance.translationMapValue = evalSlot(dependentConfig.translationMap, c);
                instance.rotationMapValue = evalSlot(dependentConfig.rotationMap, c);
                instance.scaleMapValue = evalSlot(dependentConfig.scaleMap, c);
                if (withBoxes && target->hasCurrentGeometry) {
                    // The same r1 and r2 on the rest shape give the corresponding point before the
                    // movement. It is needed for the collision box alone.
                    const TriangleSample q = sampleTrianglePoint(t.restPositions, t.restNormals,
                                                                 t.restTangents, t.uvwChannels, r1, r2);
                    rest.position = q.position;
                    rest.normal = q.normal;
                    rest.tangent = q.tangent;
                }
            } else {
                const float limit = h.h3 * targets.last().cumulativeVolume;
                const MeshTarget* found =
                    std::upper_bound(targets.begin(), targets.end(), limit,
                                     [](float x, const MeshTarget& t) { return x < t.cumulativeVolume; });
                target = std::min<const MeshTarget*>(found, targets.end() - 1);
                // Called with the current and the rest box and the same random numbers, so both
                // points have the same relative place in their box. Normal and tangent are the
                // transform's third and first columns, the directions of the object's z and x
                // axes.
                const auto place = [&](const Pos& lo, const Pos& hi, const AffineTm& m, InstanceData& out) {
                    const Pos p{lo.x + (hi.x - lo.x) * h.h5, lo.y + (hi.y - lo.y) * h.r,
                                lo.z + (hi.z - lo.z) * h.h11, 0};
                    out.position = transformPoint(m, p);
                    out.normal = normalized(Dir{m.rows[0].z, m.rows[1].z, m.rows[2].z, 0});
                    out.tangent = normalized(Dir{m.rows[0].x, m.rows[1].x, m.rows[2].x, 0});
                };
                place(target->currentBoundsMin, target->currentBoundsMax, target->currentObjectToWorld,
                      instance);
                if (withBoxes && target->hasCurrentGeometry)
                    place(target->restBoundsMin, target->restBoundsMax, target->restObjectToWorld, rest);
            }
            instance.modelIndex = pickModel(core.models, h.h2);
            // The number is dropped but counted among the ten by which the stream is advanced per
            // instance.
            transform.next();
            instance.scaleRandom = transform.nextVector3();
            instance.translationRandom = transform.nextVector3();
            instance.rotationRandom = transform.nextVector3();
            if (!withBoxes) continue;
            if (target->hasCurrentGeometry) {
                // Saved first because the next line overwrites it. The box is computed with the
                // instance's model, random numbers and map values, but at the rest position and
                // orientation.
                const InstanceData moved = rest;
                rest = instance;
                rest.position = moved.position;
                rest.normal = moved.normal;
                rest.tangent = moved.tangent;
                boxes[k] = core.computeCollisionBox(rest);
            } else {
                boxes[k] = core.computeCollisionBox(instance);
            }
        }
    });
}

// ---- UV grid

namespace {

// Twice the signed area of the triangle spanned by a and b.
float cross2(const Vector2& a, const Vector2& b) noexcept { return a.x * b.y - a.y * b.x; }
Vector2 operator-(const Vector2& a, const Vector2& b) noexcept { return {a.x - b.x, a.y - b.y}; }

// The requested channel, else channel 1, else channel 0; -1 for a triangle without channels.
int32_t searchChannel(const MeshTriangle& t, int32_t requested) noexcept {
    const int32_t n = t.uvwChannels.size();
    if (requested >= 0 && requested < n) return requested;
    return n > 1 ? 1 : n - 1;
}

// Search data for one target. Corners are stored relative to min, and the tree's record numbers
// are indices into search.
struct UvTarget {
    int32_t index;
    Stack<MeshScatter::UvwSearchTriangle> search;
    Bvh<Vector2> bvh;
    Vector2 min, end, spacing;
};

// A run of count pattern points from first on, with outputs of its own so that tasks share no
// list. The flag done says that the pattern ended within or right after the run.
struct UvItem {
    int32_t count = 0;
    int64_t first = 0;
    bool done = false;
    Stack<InstanceData> instances;
    Stack<OrientedBoundingBox> boxes;
};

}  // namespace

void MeshScatter::generateUvGrid(const Stack<DistributionObjectInput>& inputs, int32_t limit,
                                 Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
    Verrin::Detail::TraceElapsedTime trace("ScatterCore/MeshScatter",
                                           "Verrin::Scatter::MeshScatter::generateUvGrid", nullptr, 0);
    if (addTargets(inputs, limit, instances, boxes) && settings.uvGrid) scatterUvw(instances, boxes);
}

void MeshScatter::scatterUvw(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
    instances = {};
    boxes = {};
    const UvGridSettings& uv = *settings.uvGrid;
    const bool withBoxes = settings.collision.hasValue();
    const bool shared = dependentConfig.sharedUvJitterValue;
    const bool hide = dependentConfig.hideTriangleInShadeContext;
    const int32_t seed = settings.seed;
    // Shared by the targets in order: earlier ones are served first, and the loop ends once the
    // limit is used up.
    int64_t remaining = instanceCountLimit;
    for (int32_t ti = 0; ti < targets.size() && remaining > 0; ++ti) {
        const MeshTarget& target = targets[ti];
        UvTarget u{ti, {}, {}, {kInf, kInf}, {}, {}};
        Vector2 max{-kInf, -kInf};
        for (int32_t i = 0; i < target.triangleCount; ++i) {
            const int32_t m = target.firstTriangle + i;
            const int32_t channel = searchChannel(triangles[m], uv.channel);
            if (channel < 0) continue;  // no texture coordinates: nothing to find in UV space
            UvwSearchTriangle& st = u.search.emplace();
            st.triangle = m;
            for (int k = 0; k < 3; ++k) {
                const Pos& p = triangles[m].uvwChannels[channel][k];
                st.corners[k] = {p.x, p.y};
                u.min = {std::min(u.min.x, p.x), std::min(u.min.y, p.y)};
                max = {std::max(max.x, p.x), std::max(max.y, p.y)};
            }
        }
        if (u.search.empty()) continue;
        Stack<BoundingBox<Vector2>> searchBoxes;
        for (UvwSearchTriangle& st : u.search) {
            BoundingBox<Vector2> b{{kInf, kInf}, {-kInf, -kInf}};
            for (Vector2& c : st.corners) {
                // A second pass is needed because the minimum is known just after all corners have
                // been seen.
                c = c - u.min;
                b = {{std::min(b.min.x, c.x), std::min(b.min.y, c.y)},
                     {std::max(b.max.x, c.x), std::max(b.max.y, c.y)}};
            }
            searchBoxes.add(b);
        }
        u.bvh.build(searchBoxes, 3);
        u.spacing = {uv.spacing.x * 0.999999f, uv.spacing.y * 0.999999f};
        if (!(u.spacing.x > 0 && u.spacing.y > 0)) continue;
        u.end = computePatternEnd(uv.pattern, u.spacing, max - u.min);
        // A degenerate pattern area has no points; the targets after it still get theirs.
        if (!(std::abs(u.end.x * u.end.y) > 1e-6f) || !std::isfinite(u.end.x * u.end.y)) continue;

        // Lower bound for a triangle's doubled UV area, in proportion to the pattern area per unit
        // of surface. It also keeps d, the divisor of the weights below, from being 0.
        const float minimumArea = u.end.x * u.end.y / target.surfaceArea * 1e-6f;
        // Adds an instance for every triangle that covers the point, so overlapping UV areas
        // receive one each.
        const auto place = [&](Vector2 uvPoint, PcgStream& points, UvItem& item) {
            float v[11];
            // All 11 numbers are drawn before the search, even if the point hits nothing. work
            // advances the stream by 11 per point and relies on it.
            for (float& x : v) x = points.next();
            auto it = u.bvh.getIntersectingRecords(uvPoint);
            Stack<int32_t, HybridAllocator<int32_t, 4>> onEdges;
            while (const Bvh<Vector2>::Node* leaf = it.next()) {
                Bvh<Vector2>::forEachRecord(u.bvh, *leaf, [&](int32_t r) {
                    const UvwSearchTriangle& st = u.search[r];
                    const Vector2 &t0 = st.corners[0], &t1 = st.corners[1], &t2 = st.corners[2];
                    const float d = std::abs(cross2(t2 - t0, t1 - t0));
                    if (!(d > minimumArea)) return;
                    // Weights from absolute areas, which add up to 1 just for points in the
                    // triangle. For the corners (0,0), (1,0), (0,1) and the point (1,1), each
                    // weight is 1 and the sum of 3 is rejected.
                    const float b[3] = {std::abs(cross2(t1 - uvPoint, t2 - uvPoint)) / d,
                                        std::abs(cross2(t2 - uvPoint, t0 - uvPoint)) / d,
                                        std::abs(cross2(t0 - uvPoint, t1 - uvPoint)) / d};
                    // The tolerance grows as triangles shrink: 1e-6 from d = 2 upwards, but 2e-4
                    // at d = 0.01. The return leaves this record and lets the search go on.
                    if (!(std::abs(b[0] + b[1] + b[2] - 1) <= (d >= 2 ? 1e-6f : 2e-6f / d))) return;
                    const MeshTriangle& t = triangles[st.triangle];
                    if (b[0] <= 1e-4f || b[1] <= 1e-4f || b[2] <= 1e-4f) {
                        // On an edge or a corner: served once through triangles sharing it in 3-D.
                        const auto same = [](const Pos& a, const Pos& c) {
                            return std::abs(a.x - c.x) <= 1e-6f && std::abs(a.y - c.y) <= 1e-6f &&
                                   std::abs(a.z - c.z) <= 1e-6f;
                        };
                        int32_t ySize = 0;
                        // Counts the corners the point depends on: 1 at a corner, 2 on an edge.
                        for (int k = 0; k < 3; ++k) ySize += b[k] > 1e-4f;
                        for (const int32_t other : onEdges) {
                            int32_t count = 0;
                            for (const Pos& p : triangles[other].positions)
                                for (int k = 0; k < 3; ++k)
                                    if (b[k] > 1e-4f && same(p, t.positions[k])) {
                                        ++count;
                                        break;
                                    }
                            // Skips the triangle when an accepted one has all those corners at the
                            // same 3-D positions. Triangles that touch in UV space but lie apart
                            // in 3-D still get an instance each.
                            if ((count == 1 || count == 2) && count == ySize) return;
                        }
                        onEdges.add(st.triangle);
                    }
                    const auto build = [&](const StaticArray<Pos, 3>& p, const StaticArray<Dir, 3>& n,
                                           const StaticArray<Dir, 3>& tg, const ShadeContext& templ,
                                           bool maps) {
                        // Recomputed from the other two so that the weights used for interpolation
                        // add up to 1 despite the tolerance above.
                        const float b2 = 1 - b[0] - b[1];
                        InstanceData in;
                        in.targetIndex = ti;
                        in.position = p[0] * b[0] + p[1] * b[1] + p[2] * b2;
                        in.position.w = 0;
                        in.normal = normalized(n[0] * b[0] + n[1] * b[1] + n[2] * b2);
                        in.tangent = normalized(tg[0] * b[0] + tg[1] * b[1] + tg[2] * b2);
                        in.trianglePoint = TrianglePoint{st.triangle, b[1], b[2]};
                        in.scaleRandom = {v[1], v[2], v[3], 0};
                        in.translationRandom = {v[4], v[5], v[6], 0};
                        in.rotationRandom = {v[7], v[8], v[9], 0};
                        in.modelIndex = pickModel(core.models, v[10]);
                        if (maps) {
                            TriangleSample sample;
                            sample.position = in.position;
                            sample.normal = in.normal;
                            for (const TriangleUvw& c : t.uvwChannels) {
                                const Pos w = c[0] * b[0] + c[1] * b[1] + c[2] * b2;
                                sample.uvws.add(Float4{w.x, w.y, w.z, w.w});
                            }
                            ShadeContext c = templ;
                            completeContext(c, t, sample, hide);
                            in.translationMapValue = evalSlot(dependentConfig.translationMap, c);
                            in.rotationMapValue = evalSlot(dependentConfig.rotationMap, c);
                            in.scaleMapValue = evalSlot(dependentConfig.scaleMap, c);
                        }
                        return in;
                    };
                    const InstanceData instance =
                        build(t.positions, t.normals, t.tangents, target.currentContext, true);
                    item.instances.add(instance);
                    if (!withBoxes) return;
                    if (!target.hasCurrentGeometry) {
                        item.boxes.add(core.computeCollisionBox(instance));
                        return;
                    }
                    // The maps are not evaluated a second time. The instance's values are copied
                    // instead, so box and instance share the same translation, rotation and scale
                    // input.
                    InstanceData rest =
                        build(t.restPositions, t.restNormals, t.restTangents, target.restContext, false);
                    rest.translationMapValue = instance.translationMapValue;
                    rest.rotationMapValue = instance.rotationMapValue;
                    rest.scaleMapValue = instance.scaleMapValue;
                    item.boxes.add(core.computeCollisionBox(rest));
                });
            }
        };
        const auto work = [&](UvItem& item) {
            std::unique_ptr<PatternIterator> pattern =
                createPatternIterator(uv.pattern, u.end, u.spacing, item.first);
            PcgStream points = uvPointStream(seed), jitter = uvJitterStream(seed);
            // Moves the stream to where the preceding points would have left it, at the 11 numbers
            // that place draws for each.
            points.advance(11 * uint64_t(item.first));
            jitter.advance(2 * uint64_t(item.first));
            Vector2 p = pattern->next();
            // Runs one step past count to look at the following point. An item that ends exactly
            // with the pattern thus still reports done, and no further round is started for it.
            for (int32_t i = 0; i <= item.count; ++i) {
                if (std::isinf(p.x)) {
                    item.done = true;
                    return;
                }
                if (i == item.count) return;
                const float ru = jitter.next(), rv = shared ? ru : jitter.next();
                place(jitterAndOffsetUv(p, {ru, rv}, uv.jitter, uv.offset, u.spacing, u.end, u.min), points,
                      item);
                p = pattern->next();
            }
        };

        const int32_t workers = std::max(1, core.scheduler.parallelWorkerThreadsCount());
        // With a shared jitter value work draws one number per point but starts two per point
        // further on, so the item length decides which numbers a point receives. Changing it
        // changes the layout; the number of workers does not.
        const int32_t perItem = shared ? 100 : 1000;
        Stack<InstanceData> found;
        Stack<OrientedBoundingBox> foundBoxes;
        // Each round covers workers * perItem points: with 8 workers and 1000 per item, 0 to 7999,
        // then from 8000 on. The pattern's length need not be known in advance.
        for (int64_t d = 0;; d += int64_t(perItem) * workers) {
            Stack<UvItem> items;
            Stack<int32_t> pending;
            for (int32_t k = 0; k < workers; ++k) {
                UvItem& item = items.emplace();
                item.count = perItem;
                item.first = d + int64_t(k) * perItem;
                // Filled backwards, as tasks take from the end: the first item is handed out
                // first.
                pending.add(workers - 1 - k);
            }
            Mutex lock;
            // Each task takes items until none is left, however many tasks the scheduler starts.
            asyncEvalMaxThreads(core.scheduler, TaskPriority::Highest, [&] {
                for (;;) {
                    int32_t k;
                    {
                        // The lock covers just the hand-out. Afterwards the item belongs to one
                        // task, and items is not resized while tasks run.
                        std::lock_guard<Mutex> hold(lock);
                        if (pending.empty()) return;
                        k = pending.last();
                        pending.removeAt(pending.size() - 1);
                    }
                    work(items[k]);
                }
            })->wait();
            bool allDone = true;
            // Gathers in item order, not in order of completion, so the cut at the limit below
            // always removes the latest pattern points.
            for (UvItem& item : items) {
                for (const InstanceData& i : item.instances) found.add(i);
                for (const OrientedBoundingBox& b : item.boxes) foundBoxes.add(b);
                allDone = allDone && item.done;
            }
            // Both lists are trimmed to the same length from the end, so box i keeps belonging to
            // instance i.
            if (found.size() >= remaining) {
                while (found.size() > remaining) found.removeAt(found.size() - 1);
                while (foundBoxes.size() > remaining) foundBoxes.removeAt(foundBoxes.size() - 1);
                break;
            }
            if (allDone) break;
        }
        remaining -= found.size();
        for (const InstanceData& i : found) instances.add(i);
        if (withBoxes)
            for (const OrientedBoundingBox& b : foundBoxes) boxes.add(b);
    }
}

}  // namespace Verrin::Scatter
