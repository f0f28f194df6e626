// The importance map of an image: the table that rayGenCreateImportanceMap builds in a
// (w + 32) x (h + 4) single-channel float texture and that the path tracer samples
// directions with. Cell (x, y) of the image's w x h grid covers u in [x, x + 1) / w and v in
// [y, y + 1) / h; its weight is the largest luminance read over it (times the cosine of the
// latitude for a latitude-longitude environment, so that cells near the poles, which cover less
// of the sphere, weigh less).
//
// Layout once built: rows y < h hold the row's cumulative distribution in columns 0 to w - 1
// (inclusive, the last 1); column w + 2 holds the cumulative distribution of the rows
// (inclusive, the last 1); column w + 3 each row's total weight; row h starts with the total
// weight of the image. Columns w and w + 1 are the scratch of the row sums.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/softgpu/bindings.h"

namespace nebx::kernels {

inline constexpr uint32_t kImportanceMapExtraColumns = 32;
inline constexpr uint32_t kImportanceMapExtraRows = 4;
inline constexpr uint32_t importanceMapMarginalColumn(uint32_t w) { return w + 2; }
inline constexpr uint32_t importanceMapRowTotalColumn(uint32_t w) { return w + 3; }

// The light a channel of a texel gives: none where it is negative, infinite or NaN (a broken
// pixel of a rendered panorama). The environment's lookup and the map's weights both count
// channels so, so that whatever light a texel still gives is drawn too.
inline float lightTexel(float c) { return c > 0 && c <= 3.4028235e38f ? c : 0.0f; }

// Reads a built map in place (level 0 of an R32_FLOAT texture).
class ImportanceMap {
public:
    ImportanceMap() = default;
    // Invalid unless the level holds a map of a w x h image.
    ImportanceMap(const softgpu::MipLevel& level, uint32_t w, uint32_t h) {
        if (!level.data || w == 0 || h == 0 || level.width < w + kImportanceMapExtraColumns ||
            level.height < h + kImportanceMapExtraRows)
            return;
        m_level = level;
        m_w = w;
        m_h = h;
    }
    bool valid() const { return m_w != 0; }
    uint32_t width() const { return m_w; }
    uint32_t height() const { return m_h; }

    // A point of the image drawn by the map from two uniform numbers: its (u, v) and the
    // density over (u, v) (the image's area being 1). False when the map gives nothing.
    bool sample(float u1, float u2, float& u, float& v, float& density) const {
        const uint32_t mc = importanceMapMarginalColumn(m_w);
        float low, high;
        const uint32_t y = search(u1, m_h, low, high, [&](uint32_t i) { return at(mc, i); });
        const float py = high - low;
        if (!(py > 0)) return false;
        const float ty = (u1 - low) / py;
        const uint32_t x = search(u2, m_w, low, high, [&](uint32_t i) { return at(i, y); });
        const float px = high - low;
        if (!(px > 0)) return false;
        const float tx = (u2 - low) / px;
        u = (float(x) + clampUnit(tx)) / float(m_w);
        v = (float(y) + clampUnit(ty)) / float(m_h);
        density = px * py * float(m_w) * float(m_h);
        return true;
    }
    // The density over (u, v) at an image point (u and v in [0, 1]).
    float density(float u, float v) const {
        const uint32_t x = cell(u, m_w), y = cell(v, m_h), mc = importanceMapMarginalColumn(m_w);
        const float py = at(mc, y) - (y > 0 ? at(mc, y - 1) : 0.0f);
        const float px = at(x, y) - (x > 0 ? at(x - 1, y) : 0.0f);
        return px * py * float(m_w) * float(m_h);
    }
    // The total weight of the image (row h, column 0).
    float total() const { return at(0, m_h); }

private:
    float at(uint32_t x, uint32_t y) const {
        float f;
        std::memcpy(&f, m_level.data + uint64_t(y) * m_level.rowPitch + uint64_t(x) * 4u, 4);
        return f;
    }
    static float clampUnit(float t) { return t < 0 ? 0.0f : (t < 0.99999994f ? t : 0.99999994f); }
    static uint32_t cell(float t, uint32_t n) {
        const float c = t * float(n);
        return c <= 0 ? 0u : (c >= float(n) ? n - 1 : uint32_t(c));
    }
    // The first i < n whose cumulative value exceeds t (the last when none does), with the
    // cumulative values before and at it.
    template <class F>
    static uint32_t search(float t, uint32_t n, float& low, float& high, F value) {
        uint32_t first = 0, count = n;
        while (count > 0) {
            const uint32_t step = count / 2, mid = first + step;
            if (value(mid) <= t) {
                first = mid + 1;
                count -= step + 1;
            } else {
                count = step;
            }
        }
        // The found cell has weight (its value exceeds t, the one before does not).
        if (first >= n) first = n - 1;
        low = first > 0 ? value(first - 1) : 0.0f;
        high = value(first);
        return first;
    }

    softgpu::MipLevel m_level;
    uint32_t m_w = 0, m_h = 0;
};

}  // namespace nebx::kernels
