// The mesh half of the scatter core: the targets of one generation, their world-space triangles
// and the area table from which triangles are drawn. The placing passes work on these records.
#pragma once

#include <cstdint>

#include "sources/ScatterCore/scatter_misc.h"
#include "sources/ScatterCore/shading/shade_context.h"
#include "sources/VerrinLib/geometry/oriented_box.h"

namespace Verrin::Scatter {

// A rectangle of a triangle's unit sample square with its mean density.
struct DensityCell {
    float uStart = 0, vStart = 0, uSize = 0, vSize = 0, density = 0;
};

// A triangle's density distribution; empty until a density map is applied.
struct TriangleDistribution {
    float tolerance = 1e-4f;
    Stack<DensityCell> cells;
    Stack<float> cumulative;  // running sum of uSize * vSize * density
    Stack<int32_t> guide;     // 4 * cells + 1 entries
    float guideScale = 0;

    // Replaces the cells by the equal-density rectangles of a rows x columns grid (row-major;
    // consumed cells are overwritten); the total weight.
    float build(float* grid, int32_t rows, int32_t columns);
    struct Draw {
        int32_t cell = 0;
        float t = 0;  // in [0, 0.99999988]
    };
    // a in [0, cumulative.last()).
    Draw draw(float a) const noexcept;
};

// A point on a triangle for a sample of the unit square, with the weights of corners 1 and 2.
struct TriangleSample {
    Pos position;
    Dir normal, tangent;
    Stack<Float4, HybridAllocator<Float4, 3>> uvws;
    float w1 = 0, w2 = 0;
};
TriangleSample sampleTrianglePoint(const StaticArray<Pos, 3>& positions, const StaticArray<Dir, 3>& normals,
                                   const StaticArray<Dir, 3>& tangents, const UvwChannels& uvws, float r1,
                                   float r2);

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

    // A target whose transform is singular keeps its place in the list but has no triangles
    // and no volume.
    void addTarget(const DistributionObjectInput& input);
    void setCurrentGeometry(int32_t target, const DistributionObjectInput::CurrentGeometry& geometry);
    bool hasScatterableContent() const;
    // Density grids over every triangle for about budget samples in all; rescales the weights.
    void updateDistributionByDensityMap(int32_t budget);

    // Random placement by count or density over the targets' surfaces or through their boxes.
    void generateRandom(const Stack<DistributionObjectInput>& inputs, int32_t limit,
                        Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);
    void scatterInstances(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);

    // The UV corners of a target triangle in the chosen channel, less the target's UV minimum.
    struct UvwSearchTriangle {
        StaticArray<Vector2, 3> corners;
        int32_t triangle = 0;  // global index
    };
    // Instances on the pattern points of every target's UV space, target after target.
    void generateUvGrid(const Stack<DistributionObjectInput>& inputs, int32_t limit,
                        Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);
    void scatterUvw(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);

private:
    // Empties the outputs, sets the limit and adds the targets; whether there is anything to
    // scatter on.
    bool addTargets(const Stack<DistributionObjectInput>& inputs, int32_t limit,
                    Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);

public:
    Stack<MeshTarget> targets;
    Stack<MeshTriangle> triangles;
    // In double: a float running sum over millions of triangles rounds each one's share to a
    // few of its last bits, which skews the density from row to row and the count of a density.
    Stack<double> cumulativeArea;
    int32_t instanceCount = 0;
    int32_t instanceCountLimit = 0;
    double totalArea = 0;
    float totalBoxVolume = 0;
};

}  // namespace Verrin::Scatter
