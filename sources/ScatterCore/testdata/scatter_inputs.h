// Inputs for the generators' tests: flat and boxed targets, and the bytes of an instance list.
#pragma once

#include <cstring>
#include <string>

#include "sources/ScatterCore/scatter_misc.h"

namespace Verrin::Scatter::testing {

inline ScatterTriangle makeTriangle(const Pos& a, const Pos& b, const Pos& c,
                                    const Dir& normal = {0, 0, 1, 0}) {
    ScatterTriangle t;
    t.positions = {a, b, c};
    t.normals = {normal, normal, normal};
    t.tangents = {Dir{1, 0, 0, 0}, Dir{1, 0, 0, 0}, Dir{1, 0, 0, 0}};
    return t;
}

// Density 1 everywhere, as a target without a density map arrives.
inline DistributionObjectInput emptyTarget() {
    DistributionObjectInput input;
    input.densityEvaluator.mono = {1, 1};
    return input;
}

// A w x h plane at z = 0 in n x n quads of two triangles, UVs (x / w, y / h) in channel 0.
inline DistributionObjectInput planeTarget(float w, float h, int n = 1) {
    DistributionObjectInput input = emptyTarget();
    const auto at = [&](int i, int j) { return Pos{w * i / n, h * j / n, 0, 0}; };
    const auto uv = [&](const Pos& p) { return Pos{p.x / w, p.y / h, 0, 0}; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            for (const auto& c : {StaticArray<Pos, 3>{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                  StaticArray<Pos, 3>{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
                ScatterTriangle t = makeTriangle(c[0], c[1], c[2]);
                t.uvws.add(TriangleUvw{uv(c[0]), uv(c[1]), uv(c[2])});
                input.triangles.add(t);
            }
    return input;
}

// Two triangles whose object-space box is [0, 1] x [0, 2] x [0, 3].
inline DistributionObjectInput boxTarget() {
    DistributionObjectInput input = emptyTarget();
    input.triangles.add(makeTriangle({0, 0, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 0}));
    input.triangles.add(makeTriangle({0, 0, 0, 0}, {1, 2, 3, 0}, {0, 2, 3, 0}));
    return input;
}

// The values of every field, in order, without padding.
inline std::string instanceBytes(const Stack<InstanceData>& instances) {
    std::string out;
    const auto put = [&](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    const auto putOptional = [&](const Optional<Dir>& v) {
        put(v.hasValue());
        if (v) put(*v);
    };
    for (const InstanceData& i : instances) {
        put(i.id);
        put(i.modelIndex);
        put(i.targetIndex);
        put(i.trianglePoint.hasValue());
        if (i.trianglePoint) put(*i.trianglePoint);
        put(i.position);
        put(i.normal);
        put(i.tangent);
        putOptional(i.translationMapValue);
        putOptional(i.rotationMapValue);
        putOptional(i.scaleMapValue);
        put(i.scaleMultiplier);
        put(i.translationRandom);
        put(i.rotationRandom);
        put(i.scaleRandom);
    }
    return out;
}

}  // namespace Verrin::Scatter::testing
