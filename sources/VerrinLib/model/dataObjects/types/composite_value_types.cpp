/*
 * Hands the registration functions of the composite value types to a queue, each paired with the
 * TypeIndex of its native type. The functions are only wrapped as callbacks here; running them is
 * left to the queue. A caller supplies its own queue or passes null for the type database's, and
 * gets back one flag folded from the answers.
 */
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/memory_data_source.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/utility/float_to_color_mapping.h"
#include "sources/VerrinLib/utility/sample_interpolation.h"

namespace Verrin::DataObjects::Detail {

namespace {

template <class T>
bool queueRow(QueueTypeRegistration queue, bool (*registration)()) {
    const Function<bool()> callback(registration);
    if (queue) return queue(callback, TypeIndex::of<T>());
    // A temporary object makes the queue entry, and its answer is read before it is destroyed.
    return TypeRegistration<T>(callback).isQueued();
}

}  // namespace

bool queueCompositeValueTypes(QueueTypeRegistration queue) {
    bool queued = true;
    // The &= evaluates its right side even when queued is already false; && would skip the
    // remaining calls after one refusal.
    queued &= queueRow<Optional<int32_t>>(queue, registerOptionalInt32ValueType);
    queued &= queueRow<Optional<float>>(queue, registerOptionalFloatValueType);
    queued &= queueRow<Optional<String>>(queue, registerOptionalStringValueType);
    queued &= queueRow<BoundingBox<Vector2>>(queue, registerBoundingBox2ValueType);
    queued &= queueRow<BoundingBox<Pos>>(queue, registerBoundingBox3ValueType);
    queued &= queueRow<Curve>(queue, registerCurveValueType);
    queued &= queueRow<ColorCurve>(queue, registerColorCurveValueType);
    queued &= queueRow<ColorGradient::ControlPoint>(queue, registerControlPointValueType);
    queued &= queueRow<ColorGradient>(queue, registerColorGradientValueType);
    queued &= queueRow<FloatToColorMapping>(queue, registerFloatToColorMappingValueType);
    queued &= queueRow<SampleInterpolation>(queue, registerSampleInterpolationValueType);
    queued &= queueRow<TriangleGeometry>(queue, registerTriangleGeometryValueType);
    queued &= queueRow<MemoryDataSource::Buffer>(queue, registerMemoryBufferValueType);
    // The answer to this repeat counts as well: a queue that returned false for a type it already
    // has would turn the whole result false.
    queued &= queueRow<BoundingBox<Vector2>>(queue, registerBoundingBox2ValueType);
    return queued;
}

}  // namespace Verrin::DataObjects::Detail
