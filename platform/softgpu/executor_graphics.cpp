// Draws on the executor: the input assembler and the vertex kernel on the queue's thread,
// clipping and triangle set-up, then the screen in tiles on the shared worker pool. Each
// tile runs the triangles that touch it in draw order, quad by quad: the pixel kernel gets
// batches of 2x2 quads (lanes outside the triangle run as helpers for derivatives) and the
// covered lanes are written into the render targets in their formats.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/softgpu/detail/executor.h"
#include "platform/softgpu/detail/graphics_commands.h"
#include "platform/softgpu/detail/worker_pool.h"
#include "platform/softgpu/format.h"
#include "platform/softgpu/half4.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/raster.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/texel_format.h"
#include "platform/softgpu/validation.h"
#include "platform/softgpu/work_observer.h"

namespace softgpu::detail {

namespace {

// Vertex positions snap to 1/256 pixel, as on the GPU; edge functions are exact integers.
constexpr int kSubPixelBits = 8;
constexpr int64_t kSubPixel = int64_t(1) << kSubPixelBits;
// Screen tiles of the binning: a multiple of the quad, large enough that a tile's set-up
// vanishes beside its pixels. A draw over a small area takes smaller tiles until every
// worker has a few dozen: the draw ends with its slowest worker's last tile, and a
// full-screen pass of a small target has only a few dozen of the large ones. They lose
// height first, down to kLowestTile rows, keeping their width: targets are stored by rows,
// and the filters that take a tile's rows of quads as runs work across the longer rows. A
// draw too narrow or too low for enough of those (a line's band) takes square tiles, down to
// kSmallestTile.
constexpr int32_t kTileSize = 64;
constexpr int32_t kLowestTile = 4;
constexpr int32_t kSmallestTile = 16;
constexpr uint64_t kTilesPerWorker = 24;
// Clip space beyond the viewport that is rasterised without clipping (in multiples of w):
// keeps screen coordinates far inside the fixed-point range.
constexpr float kGuardBand = 64.0f;
// The most vertices a clipped triangle can have (3 + one per plane).
constexpr int kMaxClipVertices = 10;

struct ClipVertex {
    float4 position;
    float4 varying[kMaxVaryings];
};

// A plane of clip space: inside where dot(p, position) >= 0.
struct ClipPlane {
    float x, y, z, w;
    float distance(const float4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
};

// A triangle set up for the tiles: edge functions in fixed point, attribute planes in pixels.
struct SetUpTriangle {
    int64_t a[3], b[3], c[3];        // edge i: a * X + b * Y + c > 0 inside (X, Y fixed point; bias in c)
    int32_t minX, minY, maxX, maxY;  // pixels covered lie in [min, max)
    float originX, originY;          // the attribute planes' reference point (pixels)
    // Planes of z, 1/w and every varying component over w: value + dx * (x - origin) + ...
    float plane[2 + kMaxVaryings * 4][3];
    bool perspective;  // 1/w varies: varyings are divided by the interpolated 1/w
    bool frontFace;
};

// One render target (or the depth buffer) as the tiles write it.
struct TargetView {
    uint8_t* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t texelBytes = 0;
    uint32_t width = 0, height = 0;
    TexelEncode encode = nullptr;
    TexelDecode decode = nullptr;
    bool halfRgba = false;  // four half floats: the post-processing chain's targets, written inline
    uint8_t* at(uint32_t x, uint32_t y) const {
        return data + uint64_t(y) * rowPitch + uint64_t(x) * texelBytes;
    }
};

// The subresource a render-target, depth or clear view names, or an empty view.
TargetView targetOf(const Descriptor& d, DescriptorKind kind = DescriptorKind::RenderTarget) {
    TargetView t;
    Resource* r = d.resource;
    if (!r || d.kind != kind) return t;
    const ResourceDesc& rd = r->getDesc();
    if (rd.dimension != ResourceDimension::Texture2D) return t;
    const uint32_t mips = mipLevelCount(rd);
    const uint32_t sub = d.firstSlice * mips + d.firstMip;
    if (d.firstMip >= mips || sub >= r->subresourceCount()) return t;
    const TexelCodec codec = texelCodec(d.format);
    if (!codec.encode) return t;
    const SubresourceLayout& l = r->layout(sub);
    t.data = r->hostData() + l.offset;
    t.rowPitch = l.rowPitch;
    t.texelBytes = codec.bytes;
    t.width = l.width;
    t.height = l.height;
    t.encode = codec.encode;
    t.decode = codec.decode;
    t.halfRgba = d.format == Format::R16G16B16A16Float;
    return t;
}

// Formats whose values are fractions in [0, 1]: a blend's inputs are clamped to it first.
bool unormFormat(Format f) {
    switch (f) {
        case Format::R8G8B8A8Unorm:
        case Format::B8G8R8A8Unorm:
        case Format::R8G8Unorm:
        case Format::R8Unorm:
        case Format::R16G16B16A16Unorm:
        case Format::R16G16Unorm:
        case Format::R16Unorm:
        case Format::R10G10B10A2Unorm:
            return true;
        default:
            return false;
    }
}

float blendFactor(Blend b, float src, float srcAlpha, float dst, float dstAlpha) {
    switch (b) {
        case Blend::Zero:
            return 0.0f;
        case Blend::One:
            return 1.0f;
        case Blend::SrcColor:
            return src;
        case Blend::InvSrcColor:
            return 1.0f - src;
        case Blend::SrcAlpha:
            return srcAlpha;
        case Blend::InvSrcAlpha:
            return 1.0f - srcAlpha;
        case Blend::DestAlpha:
            return dstAlpha;
        case Blend::InvDestAlpha:
            return 1.0f - dstAlpha;
        case Blend::DestColor:
            return dst;
        case Blend::InvDestColor:
            return 1.0f - dst;
    }
    return 0.0f;
}

float blendOp(BlendOp op, float s, float d) {
    switch (op) {
        case BlendOp::Add:
            return s + d;
        case BlendOp::Subtract:
            return s - d;
        case BlendOp::RevSubtract:
            return d - s;
        case BlendOp::Min:
            return std::min(s, d);
        case BlendOp::Max:
            return std::max(s, d);
    }
    return s;
}

// The output merger's colour for one lane: src blended over dst by the target's state.
float4 blend(const RenderTargetBlendDesc& b, float4 src, float4 dst, bool unorm) {
    if (unorm) {
        for (int i = 0; i < 4; ++i) {
            src[i] = std::clamp(src[i], 0.0f, 1.0f);
            dst[i] = std::clamp(dst[i], 0.0f, 1.0f);
        }
    }
    float4 out;
    for (int i = 0; i < 3; ++i) {
        const float fs = blendFactor(b.srcBlend, src[i], src.w, dst[i], dst.w);
        const float fd = blendFactor(b.destBlend, src[i], src.w, dst[i], dst.w);
        out[i] = b.blendOp == BlendOp::Min || b.blendOp == BlendOp::Max
                     ? blendOp(b.blendOp, src[i], dst[i])
                     : blendOp(b.blendOp, src[i] * fs, dst[i] * fd);
    }
    // The alpha factors name colours by their alpha.
    const float fs = blendFactor(b.srcBlendAlpha, src.w, src.w, dst.w, dst.w);
    const float fd = blendFactor(b.destBlendAlpha, src.w, src.w, dst.w, dst.w);
    out.w = b.blendOpAlpha == BlendOp::Min || b.blendOpAlpha == BlendOp::Max
                ? blendOp(b.blendOpAlpha, src.w, dst.w)
                : blendOp(b.blendOpAlpha, src.w * fs, dst.w * fd);
    return out;
}

bool compare(ComparisonFunc f, float a, float b) {
    switch (f) {
        case ComparisonFunc::Never:
            return false;
        case ComparisonFunc::Less:
            return a < b;
        case ComparisonFunc::Equal:
            return a == b;
        case ComparisonFunc::LessEqual:
            return a <= b;
        case ComparisonFunc::Greater:
            return a > b;
        case ComparisonFunc::NotEqual:
            return a != b;
        case ComparisonFunc::GreaterEqual:
            return a >= b;
        case ComparisonFunc::Always:
            return true;
    }
    return true;
}

int64_t snap(float v) { return static_cast<int64_t>(std::llround(double(v) * double(kSubPixel))); }

// Clips a polygon against one plane (Sutherland-Hodgman); returns the new vertex count.
int clipAgainst(const ClipPlane& plane, const ClipVertex* in, int count, ClipVertex* out, uint32_t varyings) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const ClipVertex& p = in[i];
        const ClipVertex& q = in[(i + 1) % count];
        const float dp = plane.distance(p.position), dq = plane.distance(q.position);
        if (dp >= 0) out[n++] = p;
        if ((dp >= 0) != (dq >= 0)) {
            const float t = dp / (dp - dq);
            ClipVertex& v = out[n++];
            v.position = lerp(p.position, q.position, t);
            for (uint32_t k = 0; k < varyings; ++k) v.varying[k] = lerp(p.varying[k], q.varying[k], t);
        }
    }
    return n;
}

struct ScreenVertex {
    float x, y, z, invW;
    float values[kMaxVaryings * 4];  // varyings over w
};

struct DrawJob {
    const PipelineState::Graphics* graphics;
    const Bindings* bindings;
    const std::vector<SetUpTriangle>* triangles;
    const std::vector<std::vector<uint32_t>>* bins;
    int32_t tileX0, tileY0, tilesX;
    int32_t tileWidth, tileHeight;  // pixels, even
    uint32_t tileCount;
    Rect clip;  // scissor and viewport and targets
    TargetView targets[kSimultaneousRenderTargetCount];
    uint32_t targetCount;
    // Output merger: the blend state per target (read-modify-write when blending or masking),
    // and the depth test against `depth` (no data: no test).
    const RenderTargetBlendDesc* blendOf[kSimultaneousRenderTargetCount];
    bool readModifyWrite[kSimultaneousRenderTargetCount];
    bool unorm[kSimultaneousRenderTargetCount];
    TargetView depth;
    ComparisonFunc depthFunc = ComparisonFunc::Always;
    bool depthWrite = false;
    float minDepth = 0, maxDepth = 1;
    uint32_t valueCount;  // varying components interpolated
    std::atomic<uint32_t> next{0};
};

// The output merger: the depth test (in the depth buffer's own precision) and then the
// targets, blended or masked where their state says so. Tiles own their pixels, so the
// reads and writes here need no synchronisation.
void writeQuads(const DrawJob& job, const PixelQuad* quads, uint32_t count) {
    for (uint32_t q = 0; q < count; ++q) {
        const PixelQuad& quad = quads[q];
        uint32_t lanes = quad.coverage & ~quad.discarded;
        if (!lanes) continue;
        if (job.depth.data) {
            for (int lane = 0; lane < 4; ++lane) {
                if (!((lanes >> lane) & 1u)) continue;
                const uint32_t x = uint32_t(quad.x + (lane & 1)), y = uint32_t(quad.y + (lane >> 1));
                uint8_t* at = job.depth.at(x, y);
                const float z = std::clamp(quad.position[lane].z, job.minDepth, job.maxDepth);
                uint8_t encoded[4];
                job.depth.encode(encoded, {z, 0, 0, 0});
                const float incoming = job.depth.decode(encoded).x, stored = job.depth.decode(at).x;
                if (!compare(job.depthFunc, incoming, stored)) {
                    lanes &= ~(1u << lane);
                    continue;
                }
                if (job.depthWrite) std::memcpy(at, encoded, job.depth.texelBytes);
            }
            if (!lanes) continue;
        }
        for (uint32_t rt = 0; rt < job.targetCount; ++rt) {
            const TargetView& t = job.targets[rt];
            if (!t.data) continue;
            const RenderTargetBlendDesc& b = *job.blendOf[rt];
            // A whole quad into half floats, the full-screen passes' case: each row's two texels
            // at once.
            if (lanes == 0xFu && t.halfRgba && !job.readModifyWrite[rt]) {
                const uint32_t x = uint32_t(quad.x), y = uint32_t(quad.y);
                encodeHalfTexelPair(t.at(x, y), &quad.target[rt][0].x);
                encodeHalfTexelPair(t.at(x, y + 1), &quad.target[rt][2].x);
                continue;
            }
            for (int lane = 0; lane < 4; ++lane) {
                if (!((lanes >> lane) & 1u)) continue;
                const uint32_t x = uint32_t(quad.x + (lane & 1)), y = uint32_t(quad.y + (lane >> 1));
                uint8_t* at = t.at(x, y);
                if (!job.readModifyWrite[rt]) {
                    // Half floats, the most common targets: the codec's encoding, without its call.
                    if (t.halfRgba)
                        encodeHalfTexel(at, &quad.target[rt][lane].x);
                    else
                        t.encode(at, quad.target[rt][lane]);
                    continue;
                }
                const float4 dst = t.decode(at);
                float4 out = b.blendEnable ? blend(b, quad.target[rt][lane], dst, job.unorm[rt])
                                           : quad.target[rt][lane];
                for (int i = 0; i < 4; ++i)
                    if (!((b.renderTargetWriteMask >> i) & 1u)) out[i] = dst[i];
                t.encode(at, out);
            }
        }
    }
}

// The quads of one triangle inside one tile, shaded in batches. kValues: the count of varying
// floats when it is known here (four: the one float4 varying every full-screen pass has), so
// that their interpolation unrolls; 0 for job.valueCount.
template <uint32_t kValues>
void rasteriseWith(const DrawJob& job, const SetUpTriangle& tri, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, PixelQuad* batch) {
    const PixelContext context{job.bindings, job.targetCount};
    const PixelKernel kernel = job.graphics->pixelKernel;
    // The pixels this triangle may write in this tile, then the quads around them.
    const int32_t px0 = std::max({x0, tri.minX, job.clip.left}),
                  px1 = std::min({x1, tri.maxX, job.clip.right});
    const int32_t py0 = std::max({y0, tri.minY, job.clip.top}),
                  py1 = std::min({y1, tri.maxY, job.clip.bottom});
    if (px0 >= px1 || py0 >= py1) return;
    const int32_t qx0 = px0 & ~1, qy0 = py0 & ~1;
    const uint32_t values = kValues ? kValues : job.valueCount;
    const int planes = 2 + int(values);
    uint32_t n = 0;
    auto flush = [&] {
        if (n == 0) return;
        if (kernel) kernel(context, batch, n);
        writeQuads(job, batch, n);
        n = 0;
    };
    // Edge values at lane 0 of the first quad of a row, and their steps per pixel.
    int64_t rowE[3], stepX[3], stepY[3];
    for (int e = 0; e < 3; ++e) {
        const int64_t X = int64_t(qx0) * kSubPixel + kSubPixel / 2,
                      Y = int64_t(qy0) * kSubPixel + kSubPixel / 2;
        rowE[e] = tri.a[e] * X + tri.b[e] * Y + tri.c[e];
        stepX[e] = tri.a[e] * kSubPixel;
        stepY[e] = tri.b[e] * kSubPixel;
    }
    // Whether the triangle holds every pixel centre of the rectangle, as a full-screen pass's
    // does: each edge's value is linear, lowest at a corner, so the corners tell. Its quads
    // then need only the rectangle's bounds.
    bool holdsAll = true;
    for (int e = 0; e < 3; ++e)
        for (const int32_t x : {px0, px1 - 1})
            for (const int32_t y : {py0, py1 - 1})
                holdsAll = holdsAll && tri.a[e] * (int64_t(x) * kSubPixel + kSubPixel / 2) +
                                               tri.b[e] * (int64_t(y) * kSubPixel + kSubPixel / 2) +
                                               tri.c[e] >
                                           0;
    // The same step planes of the four varying floats side by side (see below).
    typedef float Values4 __attribute__((vector_size(16)));
    Values4 stepX4 = {}, stepY4 = {};
    if constexpr (kValues == 4)
        for (int k = 0; k < 4; ++k) {
            stepX4[k] = tri.plane[2 + k][1];
            stepY4[k] = tri.plane[2 + k][2];
        }
    for (int32_t qy = qy0; qy < py1; qy += 2) {
        int64_t e0[3] = {rowE[0], rowE[1], rowE[2]};
        for (int32_t qx = qx0; qx < px1; qx += 2) {
            uint32_t coverage = 0;
            for (int lane = 0; lane < 4; ++lane) {
                const int dx = lane & 1, dy = lane >> 1;
                const int32_t x = qx + dx, y = qy + dy;
                if (x < px0 || x >= px1 || y < py0 || y >= py1) continue;
                bool inside = true;
                if (!holdsAll)
                    for (int e = 0; e < 3 && inside; ++e) inside = e0[e] + dx * stepX[e] + dy * stepY[e] > 0;
                if (inside) coverage |= 1u << lane;
            }
            if (coverage) {
                PixelQuad& q = batch[n];
                q.x = qx;
                q.y = qy;
                q.coverage = coverage;
                q.discarded = 0;
                q.frontFace = tri.frontFace;
                // Attribute values at the quad's lane 0 centre, then one step per lane.
                const float cx = float(qx) + 0.5f - tri.originX, cy = float(qy) + 0.5f - tri.originY;
                float base[2 + kMaxVaryings * 4];
                for (int p = 0; p < planes; ++p)
                    base[p] = tri.plane[p][0] + tri.plane[p][1] * cx + tri.plane[p][2] * cy;
                for (int lane = 0; lane < 4; ++lane) {
                    const float dx = float(lane & 1), dy = float(lane >> 1);
                    const float invW = base[1] + tri.plane[1][1] * dx + tri.plane[1][2] * dy;
                    const float w = tri.perspective ? 1.0f / invW : 1.0f;
                    q.position[lane] = {float(qx) + dx + 0.5f, float(qy) + dy + 0.5f,
                                        base[0] + tri.plane[0][1] * dx + tri.plane[0][2] * dy, invW};
                    if constexpr (kValues == 4) {
                        // The loop's operations below, four floats at once.
                        const Values4 base4 = {base[2], base[3], base[4], base[5]};
                        const Values4 v = (base4 + stepX4 * dx + stepY4 * dy) * w;
                        std::memcpy(&q.varying[0][lane].x, &v, sizeof v);
                    } else {
                        float* out = &q.varying[0][0].x;
                        for (uint32_t k = 0; k < values; ++k) {
                            const int p = 2 + int(k);
                            const float v = (base[p] + tri.plane[p][1] * dx + tri.plane[p][2] * dy) * w;
                            // varying[k / 4][lane][k % 4]
                            out[(k / 4) * 16 + lane * 4 + (k % 4)] = v;
                        }
                    }
                }
                if (++n == kPixelQuadBatch) flush();
            }
            for (int e = 0; e < 3; ++e) e0[e] += 2 * stepX[e];
        }
        for (int e = 0; e < 3; ++e) rowE[e] += 2 * stepY[e];
    }
    flush();
}

void rasterise(const DrawJob& job, const SetUpTriangle& tri, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               PixelQuad* batch) {
    if (job.valueCount == 4)
        rasteriseWith<4>(job, tri, x0, y0, x1, y1, batch);
    else
        rasteriseWith<0>(job, tri, x0, y0, x1, y1, batch);
}

void runTiles(DrawJob& job) {
    thread_local PixelQuad batch[kPixelQuadBatch];
    for (;;) {
        const uint32_t t = job.next.fetch_add(1, std::memory_order_relaxed);
        if (t >= job.tileCount) return;
        const std::vector<uint32_t>& bin = (*job.bins)[t];
        if (bin.empty()) continue;
        const int32_t x0 = (job.tileX0 + int32_t(t % uint32_t(job.tilesX))) * job.tileWidth;
        const int32_t y0 = (job.tileY0 + int32_t(t / uint32_t(job.tilesX))) * job.tileHeight;
        for (uint32_t i : bin)
            rasterise(job, (*job.triangles)[i], x0, y0, x0 + job.tileWidth, y0 + job.tileHeight, batch);
    }
}

// Decodes the elements of the input layout for one vertex and instance; reads outside a
// vertex buffer give zero.
void fetchVertex(const PipelineState::Graphics& g, const VertexBufferView* buffers, uint32_t vertex,
                 uint32_t instance, VertexInput& in) {
    for (size_t e = 0; e < g.inputLayout.size(); ++e) {
        const PipelineState::InputElement& el = g.inputLayout[e];
        const VertexBufferView& vb = buffers[el.slot];
        const uint32_t index = el.perInstance ? (el.stepRate ? instance / el.stepRate : 0) : vertex;
        const TexelCodec codec = texelCodec(el.format);
        const uint64_t at = uint64_t(index) * vb.strideInBytes + el.offset;
        if (!vb.bufferLocation || at + codec.bytes > vb.sizeInBytes) {
            in.element[e] = {};
            continue;
        }
        in.element[e] = codec.decode(reinterpret_cast<const uint8_t*>(vb.bufferLocation) + at);
    }
}

// The vertex of every index in the draw: read from the index buffer (zero past its end) plus
// the base vertex, or counted up from the start.
void fetchIndices(const DrawCmd& cmd, const IndexBufferView& ib, std::vector<uint32_t>& indices) {
    indices.resize(cmd.count);
    if (cmd.indexed) {
        const uint32_t size = ib.format == Format::R16Uint ? 2 : 4;
        const auto* data = reinterpret_cast<const uint8_t*>(ib.bufferLocation);
        for (uint32_t i = 0; i < cmd.count; ++i) {
            const uint64_t at = (uint64_t(cmd.start) + i) * size;
            uint32_t v = 0;
            if (data && at + size <= ib.sizeInBytes) {
                if (size == 2) {
                    uint16_t s;
                    std::memcpy(&s, data + at, 2);
                    v = s;
                } else {
                    std::memcpy(&v, data + at, 4);
                }
            }
            indices[i] = uint32_t(int64_t(v) + cmd.baseVertex);
        }
    } else {
        for (uint32_t i = 0; i < cmd.count; ++i) indices[i] = cmd.start + i;
    }
}

// Clip planes: in front of the eye and inside the guard band, and before the far plane unless
// depth clipping is off. Returns how many were written.
int clipPlanes(bool depthClip, ClipPlane planes[7]) {
    int planeCount = 0;
    planes[planeCount++] = {0, 0, 1, 0};
    planes[planeCount++] = {0, 0, 0, 1};
    if (depthClip) planes[planeCount++] = {0, 0, -1, 1};
    planes[planeCount++] = {1, 0, 0, kGuardBand};
    planes[planeCount++] = {-1, 0, 0, kGuardBand};
    planes[planeCount++] = {0, 1, 0, kGuardBand};
    planes[planeCount++] = {0, -1, 0, kGuardBand};
    return planeCount;
}

// A clip-space vertex on the screen: position through the viewport, depth into its range,
// and the varyings over w for perspective-correct interpolation.
void viewportVertex(const Viewport& vp, uint32_t varyings, const ClipVertex& c, ScreenVertex& s) {
    const float invW = 1.0f / c.position.w;
    s.x = (c.position.x * invW + 1.0f) * 0.5f * vp.width + vp.topLeftX;
    s.y = (1.0f - c.position.y * invW) * 0.5f * vp.height + vp.topLeftY;
    s.z = vp.minDepth + c.position.z * invW * (vp.maxDepth - vp.minDepth);
    s.invW = invW;
    for (uint32_t k = 0; k < varyings; ++k)
        for (int j = 0; j < 4; ++j) s.values[k * 4 + j] = c.varying[k][j] * invW;
}

// The parallelogram of a screen line from s0 to s1, one pixel across its minor axis; false
// for a line of no length.
bool lineQuad(const ScreenVertex& s0, const ScreenVertex& s1, ScreenVertex q[4]) {
    const float dx = s1.x - s0.x, dy = s1.y - s0.y;
    if (dx == 0.0f && dy == 0.0f) return false;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float ox = xMajor ? 0.0f : 0.5f, oy = xMajor ? 0.5f : 0.0f;
    q[0] = q[1] = s0;
    q[2] = q[3] = s1;
    q[0].x -= ox, q[0].y -= oy;
    q[1].x += ox, q[1].y += oy;
    q[2].x += ox, q[2].y += oy;
    q[3].x -= ox, q[3].y -= oy;
    return true;
}

// Sets up one screen-space triangle unless culled or empty (a line's parallelogram halves are
// never culled), with its edge functions, its pixel bounds inside clip and its attribute planes.
void setUpTriangle(const ScreenVertex* v, bool line, CullMode cull, bool ccwFront, const Rect& clip,
                   uint32_t valueCount, std::vector<SetUpTriangle>& triangles) {
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = snap(v[i].x);
        Y[i] = snap(v[i].y);
    }
    // Positive for a triangle that runs clockwise on the screen (y down).
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    const bool clockwise = area > 0;
    const bool front = line || clockwise != ccwFront;
    if (!line && ((cull == CullMode::Back && !front) || (cull == CullMode::Front && front))) return;
    int order[3] = {0, 1, 2};
    if (!clockwise) std::swap(order[1], order[2]);
    SetUpTriangle t;
    t.frontFace = front;
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int e = 0; e < 3; ++e) {
        const int i = order[e], j = order[(e + 1) % 3];
        const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        // Inside where the edge function is positive; a top or left edge owns the pixels on it.
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        t.a[e] = -dy;
        t.b[e] = dx;
        t.c[e] = dy * X[i] - dx * Y[i] + (topLeft ? 1 : 0);
        minX = std::min(minX, X[i]);
        maxX = std::max(maxX, X[i]);
        minY = std::min(minY, Y[i]);
        maxY = std::max(maxY, Y[i]);
    }
    // Pixels whose centres may lie inside: centre (p + 1/2) between min and max.
    auto firstPixel = [](int64_t f) { return int32_t((f - kSubPixel / 2 + kSubPixel - 1) >> kSubPixelBits); };
    t.minX = std::max(firstPixel(minX), clip.left);
    t.minY = std::max(firstPixel(minY), clip.top);
    t.maxX = std::min(int32_t(((maxX - kSubPixel / 2) >> kSubPixelBits) + 1), clip.right);
    t.maxY = std::min(int32_t(((maxY - kSubPixel / 2) >> kSubPixelBits) + 1), clip.bottom);
    if (t.minX >= t.maxX || t.minY >= t.maxY) return;
    // Attribute planes through the three vertices, from the first one.
    const double x0 = double(X[0]) / kSubPixel, y0 = double(Y[0]) / kSubPixel;
    const double x1 = double(X[1]) / kSubPixel - x0, y1 = double(Y[1]) / kSubPixel - y0;
    const double x2 = double(X[2]) / kSubPixel - x0, y2 = double(Y[2]) / kSubPixel - y0;
    const double det = x1 * y2 - x2 * y1;
    t.originX = float(x0);
    t.originY = float(y0);
    auto plane = [&](float* out, float v0, float v1, float v2) {
        const double d1 = double(v1) - v0, d2 = double(v2) - v0;
        out[0] = v0;
        out[1] = float((d1 * y2 - d2 * y1) / det);
        out[2] = float((d2 * x1 - d1 * x2) / det);
    };
    plane(t.plane[0], v[0].z, v[1].z, v[2].z);
    plane(t.plane[1], v[0].invW, v[1].invW, v[2].invW);
    t.perspective = v[0].invW != v[1].invW || v[0].invW != v[2].invW;
    for (uint32_t k = 0; k < valueCount; ++k) {
        const float s = t.perspective ? 1.0f : 1.0f / v[0].invW;  // affine: the values themselves
        plane(t.plane[2 + k], v[0].values[k] * s, v[1].values[k] * s, v[2].values[k] * s);
    }
    triangles.push_back(t);
}

// Binning: the tile size for the workers (smaller tiles until each worker has several) and
// each tile's list of the triangles that touch it, in draw order.
void binTriangles(const std::vector<SetUpTriangle>& triangles, uint32_t workers, DrawJob& job,
                  std::vector<std::vector<uint32_t>>& bins) {
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (const SetUpTriangle& t : triangles) {
        minX = std::min(minX, t.minX);
        minY = std::min(minY, t.minY);
        maxX = std::max(maxX, t.maxX);
        maxY = std::max(maxY, t.maxY);
    }
    int32_t width = kTileSize, height = kTileSize;
    auto tilesAlong = [](int32_t lo, int32_t hi, int32_t size) { return (hi + size - 1) / size - lo / size; };
    auto tiles = [&](int32_t w, int32_t h) {
        return uint64_t(tilesAlong(minX, maxX, w)) * uint64_t(tilesAlong(minY, maxY, h));
    };
    if (workers > 1) {
        const uint64_t wanted = workers * kTilesPerWorker;
        while (height > kLowestTile && tiles(width, height) < wanted) height /= 2;
        if (tiles(width, height) < wanted) {
            while (width > kSmallestTile && tiles(width, width) < wanted) width /= 2;
            height = width;
        }
    }
    job.tileWidth = width;
    job.tileHeight = height;
    job.tileX0 = minX / width;
    job.tileY0 = minY / height;
    job.tilesX = tilesAlong(minX, maxX, width);
    const int32_t tilesY = tilesAlong(minY, maxY, height);
    job.tileCount = uint32_t(job.tilesX) * uint32_t(tilesY);
    if (bins.size() < job.tileCount) bins.resize(job.tileCount);
    for (uint32_t t = 0; t < job.tileCount; ++t) bins[t].clear();
    for (uint32_t i = 0; i < triangles.size(); ++i) {
        const SetUpTriangle& t = triangles[i];
        const int32_t tx0 = t.minX / width - job.tileX0, tx1 = (t.maxX - 1) / width - job.tileX0;
        const int32_t ty0 = t.minY / height - job.tileY0, ty1 = (t.maxY - 1) / height - job.tileY0;
        for (int32_t ty = ty0; ty <= ty1; ++ty)
            for (int32_t tx = tx0; tx <= tx1; ++tx) bins[uint32_t(ty * job.tilesX + tx)].push_back(i);
    }
    job.triangles = &triangles;
    job.bins = &bins;
}

}  // namespace

struct Executor::DrawScratch {
    std::vector<VertexOutput> vertices;
    std::vector<uint32_t> indices;
    std::vector<SetUpTriangle> triangles;
    std::vector<std::vector<uint32_t>> bins;
};

Executor::~Executor() { delete m_drawScratch; }

bool Executor::runGraphics(const uint64_t* at) {
    const auto* header = reinterpret_cast<const CommandHeader*>(at);
    switch (header->op) {
        case Op::SetGraphicsRootSignature:
            setRootSignature(m_graphicsRoot,
                             reinterpret_cast<const SetComputeRootSignatureCmd*>(at)->rootSignature);
            return true;
        case Op::SetGraphicsRootConstants: {
            const auto* cmd = reinterpret_cast<const SetComputeRootConstantsCmd*>(at);
            setRootConstants(m_graphicsRoot, cmd->parameter, cmd->offset, cmd->count, cmd->values());
            return true;
        }
        case Op::SetGraphicsRootArgument: {
            const auto* cmd = reinterpret_cast<const SetComputeRootArgumentCmd*>(at);
            setRootArgument(m_graphicsRoot, cmd->parameter, cmd->value);
            return true;
        }
        case Op::SetPrimitiveTopology:
            m_graphics.topology = reinterpret_cast<const SetPrimitiveTopologyCmd*>(at)->topology;
            return true;
        case Op::SetVertexBuffers: {
            const auto* cmd = reinterpret_cast<const SetVertexBuffersCmd*>(at);
            for (uint32_t i = 0; i < cmd->count; ++i)
                m_graphics.vertexBuffers[cmd->startSlot + i] = cmd->views()[i];
            return true;
        }
        case Op::SetIndexBuffer:
            m_graphics.indexBuffer = reinterpret_cast<const SetIndexBufferCmd*>(at)->view;
            return true;
        case Op::SetViewports: {
            const auto* cmd = reinterpret_cast<const SetViewportsCmd*>(at);
            m_graphics.viewportCount = cmd->count;
            std::memcpy(m_graphics.viewports, cmd->viewports, sizeof cmd->viewports);
            return true;
        }
        case Op::SetScissorRects: {
            const auto* cmd = reinterpret_cast<const SetScissorRectsCmd*>(at);
            m_graphics.scissorCount = cmd->count;
            std::memcpy(m_graphics.scissors, cmd->rects, sizeof cmd->rects);
            return true;
        }
        case Op::SetRenderTargets:
            setRenderTargets(*reinterpret_cast<const SetRenderTargetsCmd*>(at));
            return true;
        case Op::ClearRenderTarget:
            clearRenderTarget(*reinterpret_cast<const ClearRenderTargetCmd*>(at));
            return true;
        case Op::ClearDepthStencil:
            clearDepthStencil(*reinterpret_cast<const ClearDepthStencilCmd*>(at));
            return true;
        case Op::Draw:
            draw(*reinterpret_cast<const DrawCmd*>(at));
            return true;
        default:
            return false;
    }
}

void Executor::setRenderTargets(const SetRenderTargetsCmd& cmd) {
    m_graphics.targetCount = cmd.count;
    for (uint32_t i = 0; i < cmd.count; ++i) m_graphics.targets[i] = cmd.targets[i];
    m_graphics.hasDepth = cmd.hasDepth != 0;
    m_graphics.depth = cmd.hasDepth ? cmd.depth : Descriptor{};
}

void Executor::clearDepthStencil(const ClearDepthStencilCmd& cmd) {
    if (cut()) return;
    if (!(cmd.flags & static_cast<uint32_t>(ClearFlags::Depth))) return;
    const TargetView t = targetOf(cmd.target, DescriptorKind::DepthStencil);
    if (!t.data) return;
    if (m_validate) {
        const ResourceDesc& rd = cmd.target.resource->getDesc();
        use(cmd.target.resource, cmd.target.firstSlice * mipLevelCount(rd) + cmd.target.firstMip,
            ResourceStates::DepthWrite, "clearDepthStencilView");
    }
    uint8_t texel[4] = {};
    t.encode(texel, {cmd.depth, 0, 0, 0});
    const uint32_t rects = cmd.rectCount ? cmd.rectCount : 1;
    for (uint32_t r = 0; r < rects; ++r) {
        Rect box = cmd.rectCount ? cmd.rects()[r] : Rect{0, 0, int32_t(t.width), int32_t(t.height)};
        box.left = std::max(box.left, 0);
        box.top = std::max(box.top, 0);
        box.right = std::min(box.right, int32_t(t.width));
        box.bottom = std::min(box.bottom, int32_t(t.height));
        for (int32_t y = box.top; y < box.bottom; ++y)
            for (int32_t x = box.left; x < box.right; ++x)
                std::memcpy(t.at(uint32_t(x), uint32_t(y)), texel, t.texelBytes);
    }
}

void Executor::clearRenderTarget(const ClearRenderTargetCmd& cmd) {
    if (cut()) return;
    const TargetView t = targetOf(cmd.target);
    if (!t.data) return;
    if (m_validate) {
        const ResourceDesc& rd = cmd.target.resource->getDesc();
        use(cmd.target.resource, cmd.target.firstSlice * mipLevelCount(rd) + cmd.target.firstMip,
            ResourceStates::RenderTarget, "clearRenderTargetView");
    }
    uint8_t texel[16] = {};
    t.encode(texel, {cmd.color[0], cmd.color[1], cmd.color[2], cmd.color[3]});
    const Rect whole{0, 0, int32_t(t.width), int32_t(t.height)};
    const uint32_t rects = cmd.rectCount ? cmd.rectCount : 1;
    for (uint32_t r = 0; r < rects; ++r) {
        Rect box = cmd.rectCount ? cmd.rects()[r] : whole;
        box.left = std::max(box.left, 0);
        box.top = std::max(box.top, 0);
        box.right = std::min(box.right, whole.right);
        box.bottom = std::min(box.bottom, whole.bottom);
        if (box.left >= box.right || box.top >= box.bottom) continue;
        const uint32_t rows = uint32_t(box.bottom - box.top);
        const uint64_t rowBytes = uint64_t(box.right - box.left) * t.texelBytes;
        // The first row from the texel, every other row from the first.
        uint8_t* first = t.data + uint64_t(box.top) * t.rowPitch + uint64_t(box.left) * t.texelBytes;
        for (uint64_t b = 0; b < rowBytes; b += t.texelBytes) std::memcpy(first + b, texel, t.texelBytes);
        auto fill = [&](uint32_t begin, uint32_t end) {
            for (uint32_t y = std::max(begin, 1u); y < end; ++y)
                std::memcpy(first + uint64_t(y) * t.rowPitch, first, rowBytes);
        };
        constexpr uint64_t kParallelBytes = 1u << 20;
        if (rowBytes * rows < kParallelBytes) {
            fill(0, rows);
            continue;
        }
        const uint32_t parts = std::min<uint32_t>(WorkerPool::instance().concurrency(), rows);
        WorkerPool::instance().parallelFor(parts, [&](uint32_t i) {
            fill(uint32_t(uint64_t(rows) * i / parts), uint32_t(uint64_t(rows) * (i + 1) / parts));
        });
    }
}

void Executor::draw(const DrawCmd& cmd) {
    if (cut()) return;
    if (!m_pipeline || !m_pipeline->isGraphics() || !m_graphicsRoot.signature) return;
    const PipelineState::Graphics& g = *m_pipeline->graphics();
    notifyWork({ExecutedWork::Draw, g.pixelName.c_str(), {cmd.count, cmd.instanceCount, 0}, nullptr});
    if (cmd.count == 0 || cmd.instanceCount == 0) return;
    const PrimitiveTopology topology = m_graphics.topology;
    const bool lines = topology == PrimitiveTopology::LineList || topology == PrimitiveTopology::LineStrip;
    const bool trianglesTopology =
        topology == PrimitiveTopology::TriangleList || topology == PrimitiveTopology::TriangleStrip;
    if (!(lines && g.topologyType == PrimitiveTopologyType::Line) &&
        !(trianglesTopology && g.topologyType == PrimitiveTopologyType::Triangle)) {
        reportValidationError(
            "draw of '%s' with topology %u, which its pipeline's topology type %u does not draw",
            g.pixelName.c_str(), static_cast<unsigned>(topology), static_cast<unsigned>(g.topologyType));
        return;
    }
    if (g.renderTargetCount != m_graphics.targetCount)
        reportValidationError("draw of '%s' into %u targets; its pipeline writes %u", g.pixelName.c_str(),
                              m_graphics.targetCount, g.renderTargetCount);
    const bool depthTest = g.depthStencil.depthEnable && m_graphics.hasDepth;
    if ((!g.pixelKernel && !depthTest) || m_graphics.viewportCount == 0 || m_graphics.scissorCount == 0)
        return;
    if (!bindRoot(m_graphicsRoot, "draw")) return;
    if (!m_drawScratch) m_drawScratch = new DrawScratch;
    DrawScratch& scratch = *m_drawScratch;

    // The targets, and the pixels every one of them has.
    DrawJob job;
    job.graphics = &g;
    job.bindings = &m_bindings;
    job.targetCount = std::min(m_graphics.targetCount, g.renderTargetCount);
    int32_t targetW = INT32_MAX, targetH = INT32_MAX;
    for (uint32_t i = 0; i < job.targetCount; ++i) {
        const Descriptor& d = m_graphics.targets[i];
        job.targets[i] = targetOf(d);
        if (!job.targets[i].data) continue;
        if (d.format != g.renderTargetFormats[i])
            reportValidationError("draw of '%s': target %u has format %u, the pipeline writes %u",
                                  g.pixelName.c_str(), i, static_cast<unsigned>(d.format),
                                  static_cast<unsigned>(g.renderTargetFormats[i]));
        if (m_validate)
            use(d.resource, d.firstSlice * mipLevelCount(d.resource->getDesc()) + d.firstMip,
                ResourceStates::RenderTarget, "draw render target");
        targetW = std::min(targetW, int32_t(job.targets[i].width));
        targetH = std::min(targetH, int32_t(job.targets[i].height));
        const RenderTargetBlendDesc& b = g.blend.renderTarget[g.blend.independentBlendEnable ? i : 0];
        job.blendOf[i] = &b;
        job.readModifyWrite[i] = b.blendEnable || (b.renderTargetWriteMask & 0xF) != 0xF;
        job.unorm[i] = unormFormat(d.format);
    }
    if (g.depthStencil.depthEnable && !m_graphics.hasDepth)
        reportValidationError("draw of '%s' with depth testing but no depth view bound", g.pixelName.c_str());
    if (depthTest) {
        const Descriptor& d = m_graphics.depth;
        job.depth = targetOf(d, DescriptorKind::DepthStencil);
        if (job.depth.data) {
            if (d.format != g.depthFormat)
                reportValidationError("draw of '%s': the depth view has format %u, the pipeline tests %u",
                                      g.pixelName.c_str(), static_cast<unsigned>(d.format),
                                      static_cast<unsigned>(g.depthFormat));
            if (m_validate)
                use(d.resource, d.firstSlice * mipLevelCount(d.resource->getDesc()) + d.firstMip,
                    ResourceStates::DepthWrite, "draw depth buffer");
            job.depthFunc = g.depthStencil.depthFunc;
            job.depthWrite = g.depthStencil.depthWriteMask == DepthWriteMask::All;
            targetW = std::min(targetW, int32_t(job.depth.width));
            targetH = std::min(targetH, int32_t(job.depth.height));
        }
    }
    if (targetW == INT32_MAX) return;  // no target to write

    const Viewport& vp = m_graphics.viewports[0];
    const Rect& sc = m_graphics.scissors[0];
    job.clip.left = std::max({sc.left, int32_t(std::ceil(vp.topLeftX)), 0});
    job.clip.top = std::max({sc.top, int32_t(std::ceil(vp.topLeftY)), 0});
    job.clip.right = std::min({sc.right, int32_t(std::ceil(vp.topLeftX + vp.width)), targetW});
    job.clip.bottom = std::min({sc.bottom, int32_t(std::ceil(vp.topLeftY + vp.height)), targetH});
    if (job.clip.left >= job.clip.right || job.clip.top >= job.clip.bottom) return;
    job.minDepth = std::min(vp.minDepth, vp.maxDepth);
    job.maxDepth = std::max(vp.minDepth, vp.maxDepth);

    // Vertices: the input assembler and the vertex kernel, once per index in the draw.
    const VertexContext vertexContext{&m_bindings};
    const uint32_t varyings = g.varyingCount;
    job.valueCount = varyings * 4;
    std::vector<uint32_t>& indices = scratch.indices;
    fetchIndices(cmd, m_graphics.indexBuffer, indices);

    // Clip planes: in front of the eye and inside the guard band, and before the far plane
    // unless depth clipping is off.
    ClipPlane planes[7];
    const int planeCount = clipPlanes(g.rasterizer.depthClipEnable, planes);

    std::vector<SetUpTriangle>& triangles = scratch.triangles;
    triangles.clear();
    std::vector<VertexOutput>& shaded = scratch.vertices;
    const CullMode cull = g.rasterizer.cullMode;
    const bool ccwFront = g.rasterizer.frontCounterClockwise;

    auto setUp = [&](const ScreenVertex* v, bool line) {
        setUpTriangle(v, line, cull, ccwFront, job.clip, job.valueCount, triangles);
    };

    auto toScreen = [&](const ClipVertex& c, ScreenVertex& s) { viewportVertex(vp, varyings, c, s); };

    auto assemble = [&](const VertexOutput& a, const VertexOutput& b, const VertexOutput& c) {
        ClipVertex poly[2][kMaxClipVertices];
        const VertexOutput* in[3] = {&a, &b, &c};
        bool outside = false;
        for (int i = 0; i < 3; ++i) {
            poly[0][i].position = in[i]->position;
            for (uint32_t k = 0; k < varyings; ++k) poly[0][i].varying[k] = in[i]->varying[k];
            for (int p = 0; p < planeCount; ++p) outside |= planes[p].distance(in[i]->position) < 0;
        }
        int count = 3, cur = 0;
        if (outside) {
            for (int p = 0; p < planeCount && count >= 3; ++p) {
                count = clipAgainst(planes[p], poly[cur], count, poly[cur ^ 1], varyings);
                cur ^= 1;
            }
            if (count < 3) return;
        }
        ScreenVertex s[kMaxClipVertices];
        for (int i = 0; i < count; ++i) toScreen(poly[cur][i], s[i]);
        for (int i = 1; i + 1 < count; ++i) {
            const ScreenVertex tri[3] = {s[0], s[i], s[i + 1]};
            setUp(tri, false);
        }
    };

    // A line is clipped in clip space, then drawn as the parallelogram one pixel across its
    // minor axis: one pixel per column (or row) along the major axis, half-open at the end,
    // with the attributes of the line's point beside it.
    auto assembleLine = [&](const VertexOutput& a, const VertexOutput& b) {
        float t0 = 0.0f, t1 = 1.0f;
        for (int p = 0; p < planeCount; ++p) {
            const float da = planes[p].distance(a.position), db = planes[p].distance(b.position);
            if (da < 0 && db < 0) return;
            if (da < 0)
                t0 = std::max(t0, da / (da - db));
            else if (db < 0)
                t1 = std::min(t1, da / (da - db));
        }
        if (t0 >= t1) return;
        ClipVertex ends[2];
        for (int e = 0; e < 2; ++e) {
            const float t = e == 0 ? t0 : t1;
            ends[e].position = lerp(a.position, b.position, t);
            for (uint32_t k = 0; k < varyings; ++k) ends[e].varying[k] = lerp(a.varying[k], b.varying[k], t);
        }
        ScreenVertex s0, s1;
        toScreen(ends[0], s0);
        toScreen(ends[1], s1);
        ScreenVertex q[4];
        if (!lineQuad(s0, s1, q)) return;
        const ScreenVertex first[3] = {q[0], q[1], q[2]};
        const ScreenVertex second[3] = {q[0], q[2], q[3]};
        setUp(first, true);
        setUp(second, true);
    };

    for (uint32_t instance = 0; instance < cmd.instanceCount; ++instance) {
        shaded.resize(cmd.count);
        for (uint32_t i = 0; i < cmd.count; ++i) {
            VertexInput in;
            in.vertexId = indices[i];
            in.instanceId = instance;
            fetchVertex(g, m_graphics.vertexBuffers, indices[i], cmd.startInstance + instance, in);
            shaded[i] = VertexOutput{};
            g.vertexKernel(vertexContext, in, shaded[i]);
        }
        if (topology == PrimitiveTopology::LineList) {
            for (uint32_t i = 0; i + 1 < cmd.count; i += 2) assembleLine(shaded[i], shaded[i + 1]);
        } else if (topology == PrimitiveTopology::LineStrip) {
            for (uint32_t i = 0; i + 1 < cmd.count; ++i) assembleLine(shaded[i], shaded[i + 1]);
        } else if (topology == PrimitiveTopology::TriangleList) {
            for (uint32_t i = 0; i + 2 < cmd.count; i += 3) assemble(shaded[i], shaded[i + 1], shaded[i + 2]);
        } else {
            for (uint32_t i = 0; i + 2 < cmd.count; ++i) {
                if (i & 1)
                    assemble(shaded[i + 1], shaded[i], shaded[i + 2]);
                else
                    assemble(shaded[i], shaded[i + 1], shaded[i + 2]);
            }
        }
    }
    if (triangles.empty()) return;

    if (!m_workers) m_workers = std::max(1u, WorkerPool::instance().concurrency());
    binTriangles(triangles, m_workers, job, scratch.bins);
    const uint32_t workers = std::min<uint32_t>(m_workers, job.tileCount);
    runEstimated(m_pipeline->workEstimate(), job.tileCount, workers, [&job] { runTiles(job); });
}

}  // namespace softgpu::detail
