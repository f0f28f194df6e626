// Subdivision of triangles into a regular pattern, level by level. A triangle at level L
// has N = 2^L segments per edge; its vertex (a, b), a + b <= N, sits at the barycentric
// weights ((N - a - b), a, b) / N of its corners 0, 1 and 2, and is stored at position
// a (2N + 3 - a) / 2 + b of the triangle's VT(L) = (N + 1)(N + 2) / 2 vertices.
//
// A vertex has n = 4 or 6 floats: the position, the shading normal packed into one float
// (two 16-bit octahedral components; 0 until known), and with default UVs the first two
// UV components. Level 1 reads the base mesh; every later level takes its even vertices
// from the level below and puts each odd one halfway between its two parents, so that
// both triangles of an edge make bit-identical vertices along it. The last level writes
// the triangle list, and the normals pass gives vertices without a normal the face's.
#include "Data/subdivision_cs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/shader_registry.h"

namespace nebx::kernels {

namespace {

constexpr uint32_t kMaxFloats = 6;

uint32_t vertexIndex(uint32_t n, uint32_t a, uint32_t b) { return a * (2 * n + 3 - a) / 2 + b; }

int16_t toSnorm16(float v) { return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

float packNormal(float x, float y, float z) {
    float len = std::fabs(x) + std::fabs(y) + std::fabs(z);
    if (!(len > 0)) return 0.0f;
    float u = x / len, v = y / len;
    if (z < 0) {
        float pu = (1.0f - std::fabs(v)) * (u >= 0 ? 1.0f : -1.0f);
        float pv = (1.0f - std::fabs(u)) * (v >= 0 ? 1.0f : -1.0f);
        u = pu;
        v = pv;
    }
    uint32_t bits = uint32_t(uint16_t(toSnorm16(u))) | uint32_t(uint16_t(toSnorm16(v))) << 16;
    if (bits == 0) bits = 1;  // 0 stands for "no normal yet"
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void unpackNormal(float packed, float out[3]) {
    uint32_t bits;
    std::memcpy(&bits, &packed, 4);
    float u = float(int16_t(bits & 0xFFFF)) / 32767.0f, v = float(int16_t(bits >> 16)) / 32767.0f;
    float z = 1.0f - std::fabs(u) - std::fabs(v);
    if (z < 0) {
        float pu = (1.0f - std::fabs(v)) * (u >= 0 ? 1.0f : -1.0f);
        float pv = (1.0f - std::fabs(u)) * (v >= 0 ? 1.0f : -1.0f);
        u = pu;
        v = pv;
    }
    float len = std::sqrt(u * u + v * v + z * z);
    out[0] = u / len;
    out[1] = v / len;
    out[2] = z / len;
}

bool hasNormal(float packed) {
    uint32_t bits;
    std::memcpy(&bits, &packed, 4);
    return bits != 0;
}

// The normal halfway between two packed ones (0 when either has none).
float blendNormals(float p, float q) {
    if (!hasNormal(p) || !hasNormal(q)) return 0.0f;
    float a[3], b[3];
    unpackNormal(p, a);
    unpackNormal(q, b);
    return packNormal(a[0] + b[0], a[1] + b[1], a[2] + b[2]);
}

struct Pass {
    const softgpu::Bindings& b;
    SubdivisionConstants c;
    softgpu::StructuredBuffer<float> baseVertices, vertInput;
    softgpu::StructuredBuffer<int32_t> baseTris;
    softgpu::RWStructuredBuffer<int32_t> indexOutput;
    softgpu::RWStructuredBuffer<float> vertOutput;

    explicit Pass(const softgpu::Bindings& bindings) : b(bindings) {
        c = b.rootConstants<SubdivisionConstants>(kSubdivisionRegisters[kSubdivConstants].index);
        baseVertices = b.structured<float>(kSubdivisionRegisters[kSubdivBaseVertices].index);
        baseTris = b.structured<int32_t>(kSubdivisionRegisters[kSubdivBaseTriangles].index);
        vertInput = b.structured<float>(kSubdivisionRegisters[kSubdivPreviousVertices].index);
        indexOutput = b.rwStructured<int32_t>(kSubdivisionRegisters[kSubdivIndexOutput].index);
        vertOutput = b.rwStructured<float>(kSubdivisionRegisters[kSubdivVertexOutput].index);
    }

    void store(uint32_t t, uint32_t local, const float* v) const {
        const uint32_t n = c.numFloatsPerOutputVertex;
        const uint64_t base = (uint64_t(t) * c.vertsPerTriangleOutput + local) * n;
        for (uint32_t k = 0; k < n; ++k) vertOutput.store(uint32_t(base + k), v[k]);
    }

    // Level 1 from the base triangle.
    void fromBase(uint32_t t) const {
        const uint32_t n = c.numFloatsPerOutputVertex, stride = c.numFloatsPerBaseVertex;
        const bool normals =
            stride >= 6 && (c.uvOffsetInBaseMesh == 0 ? stride >= 6 : c.uvOffsetInBaseMesh >= 6);
        float corner[3][kMaxFloats] = {};
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = uint32_t(baseTris[3 * t + k]);
            const uint64_t at = uint64_t(v) * stride;
            for (uint32_t i = 0; i < 3; ++i) corner[k][i] = baseVertices[uint32_t(at + i)];
            if (normals)
                corner[k][3] = packNormal(baseVertices[uint32_t(at + 3)], baseVertices[uint32_t(at + 4)],
                                          baseVertices[uint32_t(at + 5)]);
            if (n == 6)
                for (uint32_t i = 0; i < 2; ++i)
                    corner[k][4 + i] = baseVertices[uint32_t(at + c.uvOffsetInBaseMesh + i)];
        }
        auto mid = [&](const float* p, const float* q, float* out) {
            for (uint32_t i = 0; i < n; ++i) out[i] = (p[i] + q[i]) * 0.5f;
            out[3] = blendNormals(p[3], q[3]);
        };
        float v[kMaxFloats];
        store(t, vertexIndex(2, 0, 0), corner[0]);
        store(t, vertexIndex(2, 2, 0), corner[1]);
        store(t, vertexIndex(2, 0, 2), corner[2]);
        mid(corner[0], corner[1], v);
        store(t, vertexIndex(2, 1, 0), v);
        mid(corner[0], corner[2], v);
        store(t, vertexIndex(2, 0, 1), v);
        mid(corner[1], corner[2], v);
        store(t, vertexIndex(2, 1, 1), v);
    }

    // Level m = baseLevel + 1 > 1 from level m - 1.
    void fromLevel(uint32_t t) const {
        const uint32_t n = c.numFloatsPerOutputVertex;
        const uint32_t N = 1u << (c.baseLevel + 1), P = N / 2;
        const uint64_t inBase = uint64_t(t) * c.vertsPerTriangleInput * n;
        auto parent = [&](uint32_t a, uint32_t b, float* out) {
            const uint64_t at = inBase + uint64_t(vertexIndex(P, a, b)) * n;
            for (uint32_t i = 0; i < n; ++i) out[i] = vertInput[uint32_t(at + i)];
        };
        float p[kMaxFloats], q[kMaxFloats], v[kMaxFloats];
        for (uint32_t a = 0; a <= N; ++a)
            for (uint32_t b = 0; a + b <= N; ++b) {
                if (a % 2 == 0 && b % 2 == 0) {
                    parent(a / 2, b / 2, v);
                } else {
                    if (a % 2 == 1 && b % 2 == 0) {
                        parent(a / 2, b / 2, p);
                        parent(a / 2 + 1, b / 2, q);
                    } else if (a % 2 == 0) {
                        parent(a / 2, b / 2, p);
                        parent(a / 2, b / 2 + 1, q);
                    } else {
                        parent(a / 2, b / 2 + 1, p);
                        parent(a / 2 + 1, b / 2, q);
                    }
                    for (uint32_t i = 0; i < n; ++i) v[i] = (p[i] + q[i]) * 0.5f;
                    v[3] = blendNormals(p[3], q[3]);
                }
                store(t, vertexIndex(N, a, b), v);
            }
    }

    // The final level's triangles (written with its vertices, baseLevel = L - 1).
    void triangles(uint32_t t) const {
        const uint32_t N = 1u << (c.baseLevel + 1);
        const uint32_t first = t * c.vertsPerTriangleOutput;
        uint32_t at = t * 3 * N * N;
        auto put = [&](uint32_t a0, uint32_t b0, uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) {
            indexOutput.store(at++, int32_t(first + vertexIndex(N, a0, b0)));
            indexOutput.store(at++, int32_t(first + vertexIndex(N, a1, b1)));
            indexOutput.store(at++, int32_t(first + vertexIndex(N, a2, b2)));
        };
        for (uint32_t a = 0; a < N; ++a)
            for (uint32_t b = 0; a + b < N; ++b) {
                put(a, b, a + 1, b, a, b + 1);
                if (a + b + 1 < N) put(a + 1, b, a + 1, b + 1, a, b + 1);
            }
    }

    // Vertices still without a normal take the face normal of the base triangle.
    void normals(uint32_t t) const {
        const uint32_t n = c.numFloatsPerOutputVertex, N = 1u << c.baseLevel;
        const uint64_t base = uint64_t(t) * c.vertsPerTriangleOutput * n;
        float corner[3][3];
        const uint32_t corners[3] = {vertexIndex(N, 0, 0), vertexIndex(N, N, 0), vertexIndex(N, 0, N)};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                corner[k][i] = vertOutput[uint32_t(base + uint64_t(corners[k]) * n + i)];
        float e1[3], e2[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = corner[1][i] - corner[0][i];
            e2[i] = corner[2][i] - corner[0][i];
        }
        const float face = packNormal(e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                      e1[0] * e2[1] - e1[1] * e2[0]);
        for (uint32_t v = 0; v < c.vertsPerTriangleOutput; ++v) {
            const uint32_t at = uint32_t(base + uint64_t(v) * n + 3);
            if (!hasNormal(vertOutput[at])) vertOutput.store(at, face);
        }
    }
};

void subdivide(const softgpu::ComputeGroup& g) {
    const Pass pass(*g.bindings);
    const SubdivisionConstants& c = pass.c;
    if (c.numFloatsPerOutputVertex < 4 || c.numFloatsPerOutputVertex > kMaxFloats) return;
    const uint32_t first = g.groupId.x * kSubdivisionThreadsPerGroup;
    for (uint32_t i = 0; i < kSubdivisionThreadsPerGroup; ++i) {
        const uint32_t t = first + i;
        if (t >= c.origTriangleCount) break;
        if (c.isNormalsPass) {
            pass.normals(t);
            continue;
        }
        if (c.baseLevel == 0)
            pass.fromBase(t);
        else
            pass.fromLevel(t);
        if (c.isFinalLevel) pass.triangles(t);
    }
}

void registerSubdivision() {
    softgpu::registerComputeKernel("CSMain_Subdivision", subdivide, kSubdivisionThreadsPerGroup, 1, 1);
}

}  // namespace

const softgpu::KernelBlob kSubdivisionCS =
    softgpu::computeKernelBlob("CSMain_Subdivision", kSubdivisionThreadsPerGroup, 1, 1, registerSubdivision);

}  // namespace nebx::kernels
