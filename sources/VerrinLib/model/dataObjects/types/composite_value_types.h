// The library's composite value types (optionals, boxes, curves, gradients, interpolations,
// triangles, memory buffers), named by their canonical names. Their registrations are queued
// together at load, in one order, rather than each from a static object of its own file.
#pragma once

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects::Detail {

// Each registers its type when the type database runs it; defined in the file that knows the
// type's operations. False while a type its name is built from is not registered yet.
bool registerOptionalInt32ValueType();
bool registerOptionalFloatValueType();
bool registerOptionalStringValueType();
bool registerBoundingBox2ValueType();
bool registerBoundingBox3ValueType();
bool registerCurveValueType();
bool registerColorCurveValueType();
bool registerControlPointValueType();
bool registerColorGradientValueType();
bool registerFloatToColorMappingValueType();
bool registerSampleInterpolationValueType();
bool registerTriangleGeometryValueType();
bool registerMemoryBufferValueType();

// Hands each registration with its native type to queue (null: the type database's queue of
// types, the load-time set-up), in order; true only when every call answered true (the later
// ones are still made after a refusal). The box of two floats is handed twice: queues take one
// registration per type.
using QueueTypeRegistration = bool (*)(const Function<bool()>& registration, TypeIndex type);
VERRIN_API bool queueCompositeValueTypes(QueueTypeRegistration queue);

}  // namespace Verrin::DataObjects::Detail
