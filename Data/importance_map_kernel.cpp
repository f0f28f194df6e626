// rayGenCreateImportanceMap: builds the importance map of a texture (layout in
// environment_importance_map.h) in six stages that the scene dispatches one after another,
// ping-ponging between the two s_tmpSAT slots:
//   0  (w x h)      cell weights into slot dstTexIdx;
//   1  (w x h)      one doubling step of the row prefix sums, srcTexIdx to dstTexIdx;
//   2  (w x h)      each row's total into columns w and w + 3;
//   3  (1 x h)      one doubling step of the prefix sums of the row totals, between columns
//                   w and w + 1; the last step leaves the average weight in s_impMapInfoResult;
//   4  (1 x h)      the rows' cumulative distribution into column w + 2;
//   5  (32 x h + 1) the rows' own cumulative distributions, and the total into row h.
// Stages 2 to 5 work in place in the slot that holds the sums; no thread reads what another
// thread of the same dispatch writes.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Data/environment_importance_map.h"
#include "Data/hlsl_shared_base.h"
#include "Data/one_off_kernels.h"
#include "Data/path_tracing_math.h"
#include "Data/texture_sampling.h"

namespace nebx::kernels {

namespace {

using softgpu::RayContext;

// How many doubling steps a prefix sum over n values takes.
uint32_t doublingSteps(uint32_t n) {
    uint32_t steps = 0;
    for (uint32_t j = 1; j < n; j *= 2) ++steps;
    return steps;
}

class ImportanceMapStage {
public:
    explicit ImportanceMapStage(RayContext& ctx) {
        const softgpu::Bindings& g = ctx.bindings();
        m_c = g.cbuffer<HLSLControlData>(kRegControl.index).createImpMap;
        for (uint32_t i = 0; i < 2; ++i) m_slots[i] = g.rwTexture2D(kRegTmpSAT.index, kSceneRegisterSpace, i);
        m_info = g.rwStructured<HLSLImportanceMapInfo>(kRegImportanceMapInfo.index);
        if (m_c.stage == 0) {
            m_textures = SceneTextures(g);
            m_view = m_textures.view(int32_t(m_c.texID));
            m_textures.dimensions(int32_t(m_c.texID), m_texWidth, m_texHeight);
        }
    }

    void operator()(RayContext& ctx) const {
        const softgpu::uint3 li = ctx.dispatchRaysIndex();
        const uint32_t w = m_c.resX, h = m_c.resY;
        if (w == 0 || h == 0) return;
        const softgpu::RWTexture2D& src = m_slots[m_c.srcTexIdx & 1];
        const softgpu::RWTexture2D& dst = m_slots[m_c.dstTexIdx & 1];
        const uint32_t x = li.x, y = li.y;
        switch (m_c.stage) {
            case 0:
                if (x < w && y < h) put(dst, x, y, weight(x, y, w, h));
                break;
            case 1:
                if (x < w && y < h) {
                    const uint32_t step = 1u << (m_c.currPass & 31);
                    put(dst, x, y, get(src, x, y) + (x >= step ? get(src, x - step, y) : 0.0f));
                }
                break;
            case 2:
                if (x == w - 1 && y < h) {
                    const float total = get(dst, x, y);
                    put(dst, w, y, total);
                    put(dst, importanceMapRowTotalColumn(w), y, total);
                    // One row: no stage 3 pass follows to leave the average.
                    if (h == 1) average(total, w, h);
                }
                break;
            case 3:
                if (y < h) {
                    const uint32_t step = 1u << (m_c.currPass & 31);
                    const uint32_t in = w + (m_c.currPass & 1), out = w + ((m_c.currPass + 1) & 1);
                    const float v = get(dst, in, y) + (y >= step ? get(dst, in, y - step) : 0.0f);
                    put(dst, out, y, v);
                    if (m_c.isLastPass && y == h - 1) average(v, w, h);
                }
                break;
            case 4:
                if (y < h) {
                    const uint32_t sums = w + (doublingSteps(h) & 1);
                    const float total = get(dst, sums, h - 1);
                    float c = total > 0 ? get(dst, sums, y) / total : float(y + 1) / float(h);
                    if (y == h - 1) c = 1.0f;
                    put(dst, importanceMapMarginalColumn(w), y, c);
                }
                break;
            case 5:
                if (y < h && x < kImportanceMapExtraColumns) {
                    const float total = get(dst, importanceMapRowTotalColumn(w), y);
                    const uint32_t chunk = (w + kImportanceMapExtraColumns - 1) / kImportanceMapExtraColumns;
                    const uint32_t end = std::min(w, (x + 1) * chunk);
                    for (uint32_t i = x * chunk; i < end; ++i) {
                        float c = total > 0 ? get(dst, i, y) / total : float(i + 1) / float(w);
                        if (i == w - 1) c = 1.0f;
                        put(dst, i, y, c);
                    }
                } else if (y == h && x == 0) {
                    put(dst, 0, h, get(dst, w + (doublingSteps(h) & 1), h - 1));
                    put(dst, 1, h, float(w));
                    put(dst, 2, h, float(h));
                }
                break;
            default:
                break;
        }
    }

private:
    static float get(const softgpu::RWTexture2D& t, uint32_t x, uint32_t y) {
        return t.load(int32_t(x), int32_t(y)).x;
    }
    static void put(const softgpu::RWTexture2D& t, uint32_t x, uint32_t y, float v) {
        t.store(int32_t(x), int32_t(y), {v, 0, 0, 0});
    }
    // A cell's luminance: the largest of nine points over the cell (corners, edges, centre),
    // so that a bright texel's filtered fringe falling into a cell gives that cell weight too.
    // An environment (mode 0) weighs it by the cosine of the cell's latitude, the share of
    // the sphere it covers. Channels count as the environment lights with them: one that reads
    // infinite, NaN or negative (a broken pixel of a rendered panorama) weighs nothing (capped
    // to the largest weight, an infinite one would draw nearly every sample to light the path
    // tracer cannot count), while the channels beside it still draw their light.
    float weight(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        float l = 0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const float u = (float(x) + 0.5f * float(i)) / float(w),
                            v = (float(y) + 0.5f * float(j)) / float(h);
                l = maxf(l, light(m_textures.sample(int32_t(m_c.texID), u, v)));
            }
        // A map more than twice coarser than its texture (a panorama past twice the map's
        // largest size): the nine points, a texel or less apart up to twice, then skip texels,
        // and a sun one texel wide between them would never be drawn. Every texel under the
        // cell counts then. Up to twice the nine points alone weigh the cell, as they always
        // did, so that a 4096-wide panorama renders as before.
        if (m_texWidth > 2 * uint64_t(w) || m_texHeight > 2 * uint64_t(h)) {
            const uint32_t c0 = texelBegin(x, w, m_texWidth), c1 = texelEnd(x, w, m_texWidth);
            const uint32_t r0 = texelBegin(y, h, m_texHeight), r1 = texelEnd(y, h, m_texHeight);
            for (uint32_t r = r0; r < r1; ++r)
                for (uint32_t c = c0; c < c1; ++c)
                    l = maxf(l, light(m_textures.sample(m_view, (float(c) + 0.5f) / float(m_texWidth),
                                                        (float(r) + 0.5f) / float(m_texHeight),
                                                        TextureLookUp::kNearest)));
        }
        if (m_c.currPass == 0) l *= std::cos(((float(y) + 0.5f) / float(h) - 0.5f) * kPi);
        // No negative weight reaches the sums, nor one whose sum could overflow.
        return l > 0 ? minf(l, 1e30f) : 0.0f;
    }
    // The luminance of the light a texture read gives, as the environment counts it.
    static float light(const softgpu::float4& c) {
        return luminance(Vec3{lightTexel(c.x), lightTexel(c.y), lightTexel(c.z)});
    }
    // The texels [begin, end) of n under cell i of m (at least one).
    static uint32_t texelBegin(uint32_t i, uint32_t m, uint32_t n) {
        return uint32_t(std::min<uint64_t>(uint64_t(i) * n / m, n - 1));
    }
    static uint32_t texelEnd(uint32_t i, uint32_t m, uint32_t n) {
        const uint64_t end = (uint64_t(i + 1) * n + m - 1) / m;
        return uint32_t(std::max<uint64_t>(std::min<uint64_t>(end, n), texelBegin(i, m, n) + 1));
    }
    void average(float total, uint32_t w, uint32_t h) const {
        if (m_info.valid()) m_info.store(0, HLSLImportanceMapInfo{total / (float(w) * float(h))});
    }

    HLSLCreateImportanceMapControlData m_c{};
    softgpu::RWTexture2D m_slots[2];
    softgpu::RWStructuredBuffer<HLSLImportanceMapInfo> m_info;
    SceneTextures m_textures;
    softgpu::Texture2D m_view;  // the texture analysed (stage 0)
    uint32_t m_texWidth = 0, m_texHeight = 0;
};

}  // namespace

void runImportanceMapTile(RayContext& ctx, const softgpu::LaunchTile& tile) {
    softgpu::runRayGenerationTile<ImportanceMapStage>(ctx, tile);
}

}  // namespace nebx::kernels
