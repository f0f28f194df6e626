// The spline half of the scatter core: the splines of one generation as world-space segments.
#pragma once

#include <cstdint>

#include "sources/ScatterCore/scatter_misc.h"
#include "sources/VerrinLib/geometry/oriented_box.h"

namespace Verrin::Scatter {

struct SplineRecord {
    uint64_t objectId = 0;  // hashed into the ids of its instances
    OpaqueHandle nativeObject = OpaqueHandle::empty();
    bool hasCurrentGeometry = false;
    int32_t firstSegment = 0;
    int32_t segmentCount = 0;
    float length = 0;  // world length
    Stack<float> segmentLengths;
};

// World space; the current points copy the rest points for a spline without current geometry.
struct SplineSegment {
    Pos restStart, restEnd;
    Pos start, end;
    Dir up;            // unit
    Int4 splineIndex;  // in x
};

struct SplineScatter : ScatteringState {
    using ScatteringState::ScatteringState;

    void clear();

    // Instances along the splines at the configured spacing, up to the limit.
    void generate(const Stack<SplineObjectInput>& inputs, int32_t limit, Stack<InstanceData>& instances,
                  Stack<OrientedBoundingBox>& boxes);
    void addSpline(const SplineObjectInput& input);
    void scatterOnSplines(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);

    int32_t instanceCountLimit = 0;
    Stack<SplineSegment> segments;
    Stack<SplineRecord> splines;
    float totalLength = 0;
};

}  // namespace Verrin::Scatter
