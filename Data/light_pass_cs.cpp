// The light pass after a GPU light update: the emitting triangles of the mesh lights in world
// space, and the weights of the light-sampling texture.
//
// Triangle lights: one group per triangle. The mesh-light offsets (t45) say which light-mesh
// geometry a triangle comes from; that geometry's constants, vertices and indices are
// element `slot` of the arrays in spaces 20, 21 and 22; its light record (t16) gives the
// frame that places it and the radiance it emits. The triangle goes to u44.
//
// Light sampling: 64 lights or triangles per group; texel i (row by row) of level 0 of u77
// holds the power of light i, the lights first and the triangles after them.
#include <algorithm>
#include <cmath>

#include "Data/compute_kernels.h"
#include "Data/hlsl_shared_base.h"
#include "Data/texture_sampling.h"
#include "platform/math/vector_math.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/shader_registry.h"

namespace nebx::kernels {

namespace {

using kxmath::float3;

float3 place(const HLSLLightData& r, float3 p) {
    const float* f = r.frame;
    return {f[0] * p.x + f[3] * p.y + f[6] * p.z + r.position[0],
            f[1] * p.x + f[4] * p.y + f[7] * p.z + r.position[1],
            f[2] * p.x + f[5] * p.y + f[8] * p.z + r.position[2]};
}

void triangleLights(const softgpu::ComputeGroup& g) {
    const softgpu::Bindings& b = *g.bindings;
    const uint32_t t = g.groupId.x + g.groupId.y * g.groupCount.x;
    const softgpu::RWStructuredBuffer<HLSLTriangleLight> out =
        b.rwStructured<HLSLTriangleLight>(kRegTriangleLightsOut.index);
    if (t >= out.size()) return;
    HLSLTriangleLight light{};
    light.instanceID = -1;
    const softgpu::StructuredBuffer<HLSLMeshLightOffset> offsets =
        b.structured<HLSLMeshLightOffset>(kRegMeshLightOffsets.index);
    // The last entry that starts at or before the triangle.
    uint32_t lo = 0, hi = offsets.size();
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (offsets[mid].firstTriangle <= int32_t(t))
            lo = mid;
        else
            hi = mid;
    }
    const HLSLMeshLightOffset e = offsets[lo];
    const softgpu::StructuredBuffer<HLSLLightData> records = b.structured<HLSLLightData>(kRegLights.index);
    const HLSLLightData* record = e.lightIndex >= 0 ? records.pointer(uint32_t(e.lightIndex)) : nullptr;
    if (!record || e.geometrySlot < 0 || e.firstTriangle > int32_t(t)) {
        out.store(t, light);
        return;
    }
    const uint32_t slot = uint32_t(e.geometrySlot), local = t - uint32_t(e.firstTriangle);
    const HLSLConstGeometryData c = b.cbuffer<HLSLConstGeometryData>(slot, kMeshLightConstantSpace);
    const softgpu::TypedBuffer<float> vertices = b.typed<float>(slot, kMeshLightVertexSpace);
    const softgpu::TypedBuffer<int32_t> indices = b.typed<int32_t>(slot, kMeshLightIndexSpace);
    const uint32_t stride = c.numFloatsPerVertex;
    if (stride < 3 || local >= c.numTris) {
        out.store(t, light);
        return;
    }
    float3 p[3];
    float uv[3][2] = {};
    const uint32_t uvAt = c.hasNormals != 0 && stride >= 6 ? 6 : 3;
    const bool textured = (record->flags & kLightFlagTextured) && record->textureIndex >= 0 &&
                          c.hasDefaultUVs && stride >= uvAt + 2;
    for (uint32_t k = 0; k < 3; ++k) {
        const int32_t v = indices[3 * local + k];
        const uint32_t at = v >= 0 ? uint32_t(v) * stride : 0;
        p[k] = place(*record, {vertices[at], vertices[at + 1], vertices[at + 2]});
        if (textured) {
            uv[k][0] = vertices[at + uvAt];
            uv[k][1] = vertices[at + uvAt + 1];
        }
    }
    // A textured mesh light emits its texture by UV: the triangle is sampled as a whole, so
    // it carries the texture's mean over its corner of UV space (its centre and the points
    // halfway to its corners).
    float tint[3] = {1, 1, 1};
    if (textured) {
        const SceneTextures textures(b);
        const float cu = (uv[0][0] + uv[1][0] + uv[2][0]) / 3, cv = (uv[0][1] + uv[1][1] + uv[2][1]) / 3;
        float sum[3] = {};
        for (int k = -1; k < 3; ++k) {
            const float u = k < 0 ? cu : 0.5f * (cu + uv[k][0]), v = k < 0 ? cv : 0.5f * (cv + uv[k][1]);
            const softgpu::float4 t = textures.sample(record->textureIndex, u, v);
            sum[0] += t.x;
            sum[1] += t.y;
            sum[2] += t.z;
        }
        for (int k = 0; k < 3; ++k) tint[k] = sum[k] / 4;
    }
    const float3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const float pos[3] = {p[0].x, p[0].y, p[0].z}, a[3] = {e1.x, e1.y, e1.z}, bb[3] = {e2.x, e2.y, e2.z};
    for (int k = 0; k < 3; ++k) {
        light.v0[k] = pos[k];
        light.edge1[k] = a[k];
        light.edge2[k] = bb[k];
        light.emission[k] = record->radiance[k] * tint[k];
    }
    light.area = 0.5f * length(cross(e1, e2));
    light.instanceID = e.lightIndex;
    light.flags = (record->flags & kLightFlagDoubleSided) ? kTriangleLightTwoSided : 0u;
    out.store(t, light);
}

float luminance(const float c[3]) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// What a light gives off, up to a common factor: its radiance over its emitting area.
float recordPower(const HLSLLightData& r) {
    float area = 1;
    switch (r.type()) {
        case kLightRectangle:
            area = 4 * r.params[lightParam(132)] * r.params[lightParam(136)];
            break;
        case kLightSphere:
            area = 4 * 3.14159265f * r.params[lightParam(132)] * r.params[lightParam(132)];
            break;
        case kLightMesh:
            area = 0;  // its triangles carry it
            break;
        default:
            break;
    }
    return std::max(luminance(r.radiance), 0.0f) * area;
}

void lightSampling(const softgpu::ComputeGroup& g) {
    const softgpu::Bindings& b = *g.bindings;
    const softgpu::RWTexture2D out = b.rwTexture2D(kRegLightSampling.index);
    if (!out.valid()) return;
    const softgpu::StructuredBuffer<HLSLLightData> records = b.structured<HLSLLightData>(kRegLights.index);
    const softgpu::StructuredBuffer<HLSLTriangleLight> triangles =
        b.structured<HLSLTriangleLight>(kRegTriangleLights.index);
    const uint32_t lights = records.size(), total = lights + triangles.size();
    for (uint32_t k = 0; k < g.threads.x; ++k) {
        const uint32_t i = g.groupId.x * g.threads.x + k;
        if (i >= out.width() * out.height()) return;
        float w = 0;
        if (i < lights) {
            w = recordPower(*records.pointer(i));
        } else if (i < total) {
            const HLSLTriangleLight* t = triangles.pointer(i - lights);
            w = std::max(luminance(t->emission), 0.0f) * t->area;
        }
        out.store(int32_t(i % out.width()), int32_t(i / out.width()), {w, 0, 0, 0});
    }
}

void registerLightPass() {
    softgpu::registerComputeKernel("CSMain_TriangleLights", triangleLights, 1, 1, 1);
    softgpu::registerComputeKernel("CSMain_LightSampling", lightSampling, 64, 1, 1);
}

}  // namespace

const softgpu::KernelBlob kTriangleLightsCS =
    softgpu::computeKernelBlob("CSMain_TriangleLights", 1, 1, 1, registerLightPass);
const softgpu::KernelBlob kLightSamplingCS =
    softgpu::computeKernelBlob("CSMain_LightSampling", 64, 1, 1, registerLightPass);

}  // namespace nebx::kernels
