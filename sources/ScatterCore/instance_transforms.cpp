/*
 * Turns an instance's stored random and map numbers into its matrix, using settings flattened once
 * into a plain cache. computeInstanceTransform evaluates scale, rotation and translation in that
 * order, each through evaluateTransformValue, which draws its values from quantizeTransformValue
 * and pickStepIndex. It then carries the result into a frame built from the normal and tangent.
 * Nothing here keeps state between calls, so the same instance, model and cache give the same
 * matrix. Input that is not finite is cleared while caching or right after a map answers, because
 * the later arithmetic relies on that.
 */
#include "sources/ScatterCore/instance_transforms.h"

#include <algorithm>
#include <cmath>

#include "sources/ScatterCore/scatter_misc.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin::Scatter {

namespace {

// The largest float below 1. It keeps a map value of 1 or more inside the half-open range [0, 1)
// that random numbers have.
constexpr float kBelowOne = 0.99999994f;

// Relies on x, y, z and w lying next to each other in that order; i is not checked.
template <class V>
float lane(const V& v, int i) noexcept {
    return (&v.x)[i];
}
float& lane(Dir& v, int i) noexcept { return (&v.x)[i]; }
bool lane(const Int4& v, int i) noexcept { return (&v.x)[i] != 0; }

// An axis without a value counts as off, like one set to false.
Int4 axisMask(const TransformAxesData& axes) {
    const auto m = [](const bool* on) { return on && *on ? int32_t(-1) : int32_t(0); };
    return {m(axes.x.get()), m(axes.y.get()), m(axes.z.get()), 0};
}

// The vectors and the step have no validator: a value that is not finite counts as 0, so no
// transform becomes NaN.
float finiteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }
Dir finiteOrZero(const Dir& v) noexcept {
    return {finiteOrZero(v.x), finiteOrZero(v.y), finiteOrZero(v.z), 0};
}

template <class Group>
TransformTypeCache cacheOf(const Group& group) {
    TransformTypeCache cache;
    cache.from = finiteOrZero(*group.from.get());
    // The difference is cleared again because two finite ends can overflow: from -3e38 to 3e38
    // gives infinity, so the range becomes 0 and the axis stays at from.
    cache.range = finiteOrZero(finiteOrZero(*group.to.get()) - cache.from);
    cache.stepSize = finiteOrZero(*group.stepSize.get());
    cache.stepAxisMask = axisMask(group.stepAxes.getRecord());
    cache.mapAxisMask = axisMask(group.mapAxes.getRecord());
    cache.mapMode = *group.mapMode.get();
    return cache;
}

// NaN would pass through both comparisons, so callers clear it first.
Dir clamped(const Dir& v, float lo, float hi) noexcept {
    const auto c = [&](float x) { return std::min(std::max(x, lo), hi); };
    return {c(v.x), c(v.y), c(v.z), 0};
}

// A unit vector perpendicular to n, as the tangent of a triangle without texture coordinates.
Dir perpendicular(const Dir& n) noexcept {
    // Uses the larger of y and z, so for a unit n the root is at least sqrt(1/2) and the division
    // is well defined. For n = (0, 0, 1) the result is (-1, 0, 0).
    if (n.z * n.z + n.x * n.x > n.y * n.y + n.x * n.x)
        return Dir{-n.z, 0, n.x, 0} * (1.0f / std::sqrt(n.x * n.x + n.z * n.z));
    return Dir{n.y, -n.x, 0, 0} * (1.0f / std::sqrt(n.x * n.x + n.y * n.y));
}

Float4 combine(float a, const Float4& p, float b, const Float4& q) noexcept { return p * a + q * b; }

}  // namespace

TransformsCachedConfig buildTransformsCachedConfig(const TransformsData& transforms) {
    const RotationData rotation = transforms.rotation.getRecord();
    const ScaleData scale = transforms.scale.getRecord();
    TransformsCachedConfig config;
    config.translation = cacheOf(transforms.translation.getRecord());
    config.rotation = cacheOf(rotation);
    config.normalAlignment = *rotation.normalAlignment.get();
    config.scale = cacheOf(scale);
    config.uniform = *scale.uniform.get();
    return config;
}

// Builds a new snapshot on each call; later changes to the settings need another call.
SharedPtr<const TransformsCachedConfig> getTransformsCachedConfig(const TransformsData& transforms) {
    return makeSharedPtr<TransformsCachedConfig>(buildTransformsCachedConfig(transforms));
}

int32_t pickStepIndex(float r, int32_t count) noexcept {
    // The count of k in 1..count with k <= count * r; a product rounded up to count stays inside.
    const float scaled = std::floor(static_cast<float>(count) * r);
    // The negated test also sends NaN to index 0, before the conversion to int.
    if (!(scaled > 0)) return 0;
    return scaled >= static_cast<float>(count) ? count - 1 : static_cast<int32_t>(scaled);
}

Dir quantizeTransformValue(const TransformTypeCache& cache, const Dir& r) noexcept {
    Dir v = cache.from + cache.range * r;
    v.w = 0;
    if (!(cache.stepSize > 0)) return v;
    for (int i = 0; i < 3; ++i) {
        if (!lane(cache.stepAxisMask, i)) continue;
        // Truncated towards zero in float; a step so small that n overflows int counts as none.
        const float steps = std::trunc(lane(cache.range, i) / cache.stepSize);
        // The bound is the largest float below 2^31, so neither the conversion nor the n + 1 below
        // can overflow.
        if (!(std::fabs(steps) < 2147483520.0f)) continue;
        int32_t n = static_cast<int32_t>(steps);
        float step = cache.stepSize;
        if (n < 0) {
            step = -step;
            n = -n;
        }
        // Both ends count, hence n + 1 choices. From 10 to 4 with step 2, n is 3 and step -2; r =
        // 0.8 gives index floor(3.2) = 3 and the value 4. With n = 0 the range is shorter than one
        // step and only from remains.
        lane(v, i) = n == 0
                         ? lane(cache.from, i)
                         : lane(cache.from, i) + static_cast<float>(pickStepIndex(lane(r, i), n + 1)) * step;
    }
    return v;
}

Dir evaluateTransformValue(const TransformTypeCache& cache, const Dir& random, const Optional<Dir>& mapValue,
                           const Dir& base, bool uniform) {
    Dir c = quantizeTransformValue(cache, random);
    if (mapValue) {
        // Maps may answer NaN or infinity (a falloff at its own centre); such a component
        // counts as 0 like a configuration value, so the transform stays finite.
        const Dir m = finiteOrZero(*mapValue);
        Dir e;
        switch (cache.mapMode) {
            case TransformMapMode::MapFixed:
                e = quantizeTransformValue(cache, clamped(m, 0, kBelowOne));
                break;
            case TransformMapMode::RandomAmount:
                e = base + clamped(m, 0, 1) * (c - base);
                break;
            case TransformMapMode::Legacy:
                e = m * c;
                break;
            default:
                // Reached for an unknown mode whenever a map value is present, even if no axis
                // takes the map.
                Verrin::Detail::throwStopException("ScatterCore/ScatterCore", 237);
        }
        for (int i = 0; i < 3; ++i)
            if (lane(cache.mapAxisMask, i)) lane(c, i) = lane(e, i);
    }
    // Uniform is applied last, so a map that decides only y or z has no effect then.
    return uniform ? Dir{c.x, c.x, c.x, 0} : Dir{c.x, c.y, c.z, 0};
}

AffineTm computeInstanceTransform(const InstanceData& instance, const ModelData& model,
                                  const TransformsCachedConfig& config) {
    AffineTm m = model.transform;
    Float4* row = m.rows;

    // The base of 1 means a RandomAmount map value of 0 leaves the size unscaled. The multiplier
    // comes after uniform and can still differ per axis.
    const Dir s = evaluateTransformValue(config.scale, instance.scaleRandom, instance.scaleMapValue,
                                         Dir{1, 1, 1, 0}, config.uniform) *
                  instance.scaleMultiplier;
    for (int i = 0; i < 3; ++i) row[i] = row[i] * lane(s, i);

    const Dir a = evaluateTransformValue(config.rotation, instance.rotationRandom, instance.rotationMapValue,
                                         Dir{}, false);
    const auto [sines, cosines] = sincos(Float4{a.x, a.y, a.z, 0});
    // Each turn mixes two rows, so the old rows are kept aside and refreshed between turns. The
    // order x, y, z matters.
    Float4 r0 = row[0], r1 = row[1], r2 = row[2];
    row[1] = combine(cosines.x, r1, sines.x, r2);
    row[2] = combine(-sines.x, r1, cosines.x, r2);
    r2 = row[2];
    row[0] = combine(cosines.y, r0, -sines.y, r2);
    row[2] = combine(sines.y, r0, cosines.y, r2);
    r0 = row[0];
    r1 = row[1];
    row[0] = combine(cosines.z, r0, sines.z, r1);
    row[1] = combine(-sines.z, r0, cosines.z, r1);

    // Added after scale and rotation but before the frame, so the offset is not scaled and its z
    // runs along the blended normal.
    const Dir t = evaluateTransformValue(config.translation, instance.translationRandom,
                                         instance.translationMapValue, Dir{}, false);
    for (int i = 0; i < 3; ++i) row[i].w += lane(t, i);

    const float k = config.normalAlignment;
    Dir v = instance.normal * (1 - std::fabs(k)) + Dir{0, 0, k, 0};
    v.w = 0;
    // With k = 0.5 and a normal of (0, 0, -1) the blend is zero; world +z takes over. Only the
    // direction of the replacement counts, as it is normalized next.
    if (!(dot(v, v) > 1e-4f)) v = Dir{0, 0, 0.001f, 0};
    v = normalized(v);
    Dir side = cross(v, instance.tangent);
    // A tangent along v (or none) spans no frame: take a perpendicular of v instead.
    if (!(dot(side, side) > 1e-12f)) side = cross(v, perpendicular(v));
    const Dir aAxis = normalized(side);
    const Dir bAxis = normalized(cross(aAxis, v));
    r0 = row[0];
    r1 = row[1];
    r2 = row[2];
    for (int i = 0; i < 3; ++i) {
        // The model's x goes to the tangent's part perpendicular to v, y to aAxis and z to v. The
        // w lanes turn along, so the position is added only afterwards.
        row[i] = r0 * lane(bAxis, i) + r1 * lane(aAxis, i) + r2 * lane(v, i);
        row[i].w += lane(instance.position, i);
    }
    return m;
}

BoundingBox<Pos> scaleCollisionBounds(const BoundingBox<Pos>& bounds,
                                      const Optional<float>& strictness) noexcept {
    if (!strictness || *strictness == 1.0f) return bounds;
    const float x = *strictness;
    const Pos c{(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                (bounds.min.z + bounds.max.z) * 0.5f, 0};
    const Dir h{bounds.max.x - c.x, bounds.max.y - c.y, bounds.max.z - c.z, 0};
    const float m = std::max({h.x, h.y, h.z});
    // Growing adds the longest side's margin to every side; shrinking scales each side, so a thin
    // side does not turn negative for a strictness of 0 or more. Half sizes 0.5, 0.5, 5 become
    // 5.5, 5.5, 10 at strictness 2 and 0.25, 0.25, 2.5 at 0.5.
    const auto grown = [&](float hi) { return std::max(x * hi, hi + m * (x - 1)); };
    const Dir g{grown(h.x), grown(h.y), grown(h.z), 0};
    return {Pos{c.x - g.x, c.y - g.y, c.z - g.z, 0}, Pos{c.x + g.x, c.y + g.y, c.z + g.z, 0}};
}

Dir normalized(const Dir& v) noexcept {
    const float length = std::sqrt(dot(v, v));
    return length > 0 ? v * (1.0f / length) : v;
}

}  // namespace Verrin::Scatter
