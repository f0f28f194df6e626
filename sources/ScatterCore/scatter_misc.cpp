/*
 * Turns the user's configuration into the settings of a scatter run and picks models by weight.
 * buildScatterSettings() first derives the mode, then fills only the block that mode needs:
 * spline, random or UV grid, with a slope range for the two surface modes. Collision avoidance and
 * camera clipping are set only when enabled and stay empty otherwise. accumulateModelWeights() has
 * to run before pickModel(), which searches the running sums it stores in the models.
 */
#include "sources/ScatterCore/scatter_misc.h"

#include <algorithm>
#include <cmath>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Scatter {

namespace {

// The count, or the density per edgeSize^power.
RandomSettings randomSettings(const RandomScatteringData& data, float power) {
    const int32_t count = *data.instanceCount.get();
    if (!*data.useDensity.get()) return RandomInstanceCount{count};
    // A count of 100 with an edge of 2 means 100 / 4 = 25 per unit of area, or 100 / 8 = 12.5 per
    // unit of volume. The lower limit below keeps an edge of 0 from dividing by zero.
    const float edge = std::pow(*data.edgeSize.get(), power);
    return RandomDensity{static_cast<float>(count) / std::max(edge, 1e-6f)};
}

// With the lock on, u serves both axes and v is ignored.
Vector2 locked(const float* u, const float* v, bool uvLock) { return {*u, uvLock ? *u : *v}; }

UvGridSettings uvGridSettings(const SurfaceUvScatteringData& data) {
    const bool lock = *data.uvLock.get();
    const UvSpacingData spacing = data.spacing.getRecord();
    const UvJitterData jitter = data.jitter.getRecord();
    const UvOffsetData offset = data.offset.getRecord();
    UvGridSettings s;
    s.pattern = *data.pattern.get();
    s.channel = *data.planarMapping.get() ? 0 : *data.mapChannel.get();
    s.spacing = locked(spacing.u.get(), spacing.v.get(), lock);
    s.jitter = locked(jitter.u.get(), jitter.v.get(), lock);
    s.offset = locked(offset.u.get(), offset.v.get(), lock);
    return s;
}

}  // namespace

ScatterSettings buildScatterSettings(const UserConfigData& config) {
    const CommonData common = config.common.getRecord();
    const SurfaceScatteringData surface = config.surfaceScattering.getRecord();
    ScatterSettings s;
    s.instanceCountLimit = *common.instanceCountLimit.get();
    s.seed = *common.seed.get();
    s.mode = getScatteringMode(*common.scatteringSelection.get(), *surface.mode.get());

    const CollisionDetectionData collision = common.collisionDetection.getRecord();
    if (*collision.avoidCollisions.get()) s.collision = *collision.strictness.get();

    const CameraClippingData clipping = common.cameraClipping.getRecord();
    if (*clipping.enabled.get()) {
        CameraClippingSettings c;
        c.extendView = *clipping.extendView.get();
        const NearFarClippingData nearFar = clipping.nearFarClipping.getRecord();
        // The range widens with the view: 10 to 100 extended by 5 becomes 5 to 105. The near
        // distance stops at 0.
        if (*nearFar.enabled.get())
            c.nearFar =
                CameraClippingSettings::NearFar{std::max(*nearFar.nearDistance.get() - c.extendView, 0.0f),
                                                *nearFar.farDistance.get() + c.extendView};
        s.cameraClipping = c;
    }

    if (s.mode == ScatteringMode::Spline) {
        const SplineScatteringData spline = config.splineScattering.getRecord();
        s.spline = SplineSettings{*spline.spacing.get(), *spline.jitter.get(), *spline.offset.get(),
                                  *spline.followAmount.get()};
    }
    switch (s.mode) {
        case ScatteringMode::Spline:
            break;
        case ScatteringMode::SurfaceRandom:
            s.random = randomSettings(surface.randomScattering.getRecord(), 2);
            break;
        case ScatteringMode::SurfaceUvGrid:
            s.uvGrid = uvGridSettings(surface.uvScattering.getRecord());
            break;
        case ScatteringMode::VolumeRandom:
            s.random = randomSettings(config.volumeRandomScattering.getRecord(), 3);
            break;
        default:
            Verrin::Detail::throwStopException("ScatterCore/ScatterMisc", 49);
    }
    if (s.mode == ScatteringMode::SurfaceRandom || s.mode == ScatteringMode::SurfaceUvGrid) {
        const SlopeLimitationData slope = surface.slopeLimitation.getRecord();
        // The cosine falls as the angle grows, so the larger angle gives the lower bound: 0 and
        // 0.7 become about 0.765 to 1. Either order of the two angles gives the same range.
        const float from = *slope.upToNormalAngleFrom.get(), to = *slope.upToNormalAngleTo.get();
        s.slope =
            SlopeSettings{*slope.upMode.get(), std::cos(std::max(from, to)), std::cos(std::min(from, to))};
    }
    s.transforms = buildTransformsCachedConfig(config.transforms.getRecord());
    return s;
}

int32_t pickModel(const Stack<ModelData>& models, float r) noexcept {
    if (models.empty()) return 0;
    // Weights 1 and 0.5 have the sums 1 and 1.5: r = 0.5 gives 0.75 and model 0, r = 0.8 gives 1.2
    // and model 1.
    const float limit = r * models.last().cumulativeWeight;
    const ModelData* found =
        std::upper_bound(models.begin(), models.end(), limit,
                         [](float x, const ModelData& m) { return x < m.cumulativeWeight; });
    // At r = 1 the limit equals the total and the search runs past the end; the last model is
    // taken then.
    return static_cast<int32_t>(std::min(found, models.end() - 1) - models.begin());
}

// The sums must not decrease, or the binary search in pickModel() fails, so weights may not be
// negative.
float accumulateModelWeights(Stack<ModelData>& models) noexcept {
    float total = 0;
    for (ModelData& m : models) m.cumulativeWeight = total += m.weight;
    return total;
}

}  // namespace Verrin::Scatter
