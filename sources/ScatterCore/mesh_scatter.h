// The mesh half of the scatter core: the targets of one generation, their world-space triangles
// and the area table from which triangles are drawn. The placing passes work on these records.
#pragma once

#include <cstdint>

#include "sources/ScatterCore/scatter_misc.h"
#include "sources/ScatterCore/shading/shade_context.h"

namespace Verrin::Scatter {

// A triangle's density distribution; empty until a density map is applied.
struct TriangleDistribution {};

struct MeshTarget {
    uint64_t objectId = 0;
    OpaqueHandle nativeObject = OpaqueHandle::fromIndex(-1);
    Pos restBoundsMin, restBoundsMax;
    AffineTm restObjectToWorld;
    ShadeContext restContext;
    Pos currentBoundsMin, currentBoundsMax;
    AffineTm currentObjectToWorld;
    ShadeContext currentContext;
    bool hasCurrentGeometry = false;
    float volumeWeight = 0;
    float cumulativeVolume = 0;
    int32_t firstTriangle = 0;
    int32_t triangleCount = 0;
    ColorOrMap::Evaluator densityEvaluator;
    ColorOrMap::Evaluator diffuseEvaluator;
    float surfaceArea = 0;
};

// World space; the current values copy the rest values for a target without current geometry.
struct MeshTriangle {
    StaticArray<Pos, 3> restPositions;
    StaticArray<Dir, 3> restNormals;
    StaticArray<Dir, 3> restTangents;
    UvwChannels uvwChannels;
    int32_t materialId = 0;
    int32_t primitiveId = 0;
    StaticArray<Pos, 3> positions;
    StaticArray<Dir, 3> normals;
    StaticArray<Dir, 3> tangents;
    float weightedArea = 0;
    int32_t targetIndex = 0;
    TriangleDistribution distribution;
};

struct MeshScatter : ScatteringState {
    using ScatteringState::ScatteringState;

    // Back to the state of a new core; the records' own buffers go first.
    void clear();

    Stack<MeshTarget> targets;
    Stack<MeshTriangle> triangles;
    Stack<float> cumulativeArea;
    int32_t instanceCount = 0;
    int32_t instanceCountLimit = 0;
    float totalArea = 0;
    float totalBoxVolume = 0;
};

}  // namespace Verrin::Scatter
