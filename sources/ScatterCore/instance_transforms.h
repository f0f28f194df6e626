// Instance transforms. An instance keeps the numbers its transform is made of (position, normal,
// tangent, three random numbers and an optional map value per kind); the transform settings are
// cached once, so a host can change them and recompute every transform without generating again.
#pragma once

#include <cstdint>

#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/math/value_types.h"

namespace Verrin::Scatter {

struct InstanceData;
struct ModelData;

// The cached form of one translation, rotation or scale group.
struct TransformTypeCache {
    Dir from;
    Dir range;  // to - from
    float stepSize = 0;
    Int4 stepAxisMask;  // lane all ones where the axis steps
    Int4 mapAxisMask;   // lane all ones where the map decides
    TransformMapMode mapMode = TransformMapMode::MapFixed;
};

// Immutable once built; shared.
struct TransformsCachedConfig {
    TransformTypeCache translation;
    TransformTypeCache rotation;
    float normalAlignment = 0;
    TransformTypeCache scale;
    bool uniform = true;
};

TransformsCachedConfig buildTransformsCachedConfig(const TransformsData& transforms);
SharedPtr<const TransformsCachedConfig> getTransformsCachedConfig(const TransformsData& transforms);

// floor(count * r) for r in [0, 1), the product in single precision, never above count - 1.
int32_t pickStepIndex(float r, int32_t count) noexcept;
// from + range * r, snapped to whole steps on the stepping axes.
Dir quantizeTransformValue(const TransformTypeCache& cache, const Dir& r) noexcept;
// The value of one kind: the random value, replaced on the map's axes by what the map mode makes
// of the map value; with uniform, x on every axis.
Dir evaluateTransformValue(const TransformTypeCache& cache, const Dir& random, const Optional<Dir>& mapValue,
                           const Dir& base, bool uniform);
// The model's transform scaled, rotated and moved by the instance's values, carried into the
// instance's frame (its z along the normal blended towards world z by the normal alignment) and
// placed at its position. Never NaN for finite input: a degenerate frame falls back to a
// perpendicular.
AffineTm computeInstanceTransform(const InstanceData& instance, const ModelData& model,
                                  const TransformsCachedConfig& config);
// The model's box, grown or shrunk by the collision strictness (1: unchanged).
// Unit length; a zero-length vector stays as it is.
Dir normalized(const Dir& v) noexcept;

BoundingBox<Pos> scaleCollisionBounds(const BoundingBox<Pos>& bounds,
                                      const Optional<float>& strictness) noexcept;

}  // namespace Verrin::Scatter
