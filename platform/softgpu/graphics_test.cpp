#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/softgpu/detail/pipeline_fixture.h"
#include "platform/softgpu/raster.h"

using namespace softgpu;
using softgpu::testing::range;
using softgpu::testing::RootLayout;

namespace {

// ---- Kernels ------------------------------------------------------------------------

// The triangle that covers the screen, from the vertex id alone: uv (0, 0) at the top left.
void fullScreenTriangle(const VertexContext&, const VertexInput& in, VertexOutput& out) {
    const float u = float((in.vertexId << 1) & 2), v = float(in.vertexId & 2);
    out.position = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, 0.0f, 1.0f};
    out.varying[0] = {u, v, 0.0f, 0.0f};
}

// Position (x, y) and uv from the input layout, w from the third position component.
void layoutVertex(const VertexContext&, const VertexInput& in, VertexOutput& out) {
    const float w = in.element[0].z == 0.0f ? 1.0f : in.element[0].z;
    out.position = {in.element[0].x * w, in.element[0].y * w, 0.5f * w, w};
    out.varying[0] = in.element[1];
}

// Counts the writes of every pixel in u0 (width in b0) and writes uv, its derivatives, the
// pixel and a constant colour into four targets of four formats.
struct CountConstants {
    uint32_t width;
};
struct CountView {
    explicit CountView(const Bindings& b)
        : counts(b.rwStructured<uint32_t>(0)), c(b.rootConstants<CountConstants>(0)) {}
    void shade(PixelQuad& q) const {
        float u[4], v[4];
        for (int l = 0; l < 4; ++l) {
            u[l] = q.varying[0][l].x;
            v[l] = q.varying[0][l].y;
        }
        for (int l = 0; l < 4; ++l) {
            q.target[0][l] = {u[l], v[l], q.frontFace ? 1.0f : -1.0f, 1.0f};
            q.target[1][l] = {ddxFine(u, l), ddyFine(v, l), 0.0f, 0.0f};
            q.target[2][l] = {q.position[l].x, 0.0f, 0.0f, 0.0f};
            q.target[3][l] = {0.25f, 0.5f, 0.75f, 1.0f};
            if (q.covered(l)) {
                const uint32_t x = uint32_t(q.position[l].x), y = uint32_t(q.position[l].y);
                counts.interlockedAdd(y * c.width + x, 1);
            }
        }
    }
    RWStructuredBuffer<uint32_t> counts;
    CountConstants c;
};

// Samples t0 at uv with the point sampler s0 into target 0 and the linear one s1 into
// target 1; discards the lanes left of the column in b0.
struct SampleConstants {
    float scale;
    uint32_t discardBelowX;
};
struct SampleView {
    explicit SampleView(const Bindings& b)
        : tex(b.texture2D(0)),
          point(b.sampler(0)),
          linear(b.sampler(1)),
          c(b.rootConstants<SampleConstants>(0)) {}
    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) {
            const float u = q.varying[0][l].x, v = q.varying[0][l].y;
            q.target[0][l] = tex.sampleLevel(point, u, v, 0.0f) * c.scale;
            q.target[1][l] = tex.sampleLevel(linear, u, v, 0.0f) * c.scale;
            if (q.position[l].x < float(c.discardBelowX)) q.discard(l);
        }
    }
    Texture2D tex;
    Sampler point, linear;
    SampleConstants c;
};

// Writes the interpolated varying as it is.
struct VaryingView {
    explicit VaryingView(const Bindings&) {}
    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = q.varying[0][l];
    }
};

// Position (x, y, z) as given with w 1, colour from the second element.
void depthVertex(const VertexContext&, const VertexInput& in, VertexOutput& out) {
    out.position = {in.element[0].x, in.element[0].y, in.element[0].z, 1.0f};
    out.varying[0] = in.element[1];
}

// Colour from the varying into target 0 and its x as an id into target 1; lanes whose
// alpha is below 0 are discarded.
struct IdView {
    explicit IdView(const Bindings&) {}
    void shade(PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) {
            q.target[0][l] = q.varying[0][l];
            q.target[1][l] = {q.varying[0][l].x * 100.0f + 0.5f, 0, 0, 0};
            if (q.varying[0][l].w < 0.0f) q.discard(l);
        }
    }
};

void registerGraphicsKernels() {
    registerVertexShader("softgpu_test_depth_vertex", depthVertex, 1);
    registerPixelShader("softgpu_test_id", quadKernel<IdView>);
    registerVertexShader("softgpu_test_full_screen", fullScreenTriangle, 1);
    registerVertexShader("softgpu_test_layout_vertex", layoutVertex, 1);
    registerPixelShader("softgpu_test_count", quadKernel<CountView>);
    registerPixelShader("softgpu_test_sample", quadKernel<SampleView>);
    registerPixelShader("softgpu_test_varying", quadKernel<VaryingView>);
}

constexpr KernelBlob kFullScreen = vertexShaderBlob("softgpu_test_full_screen", registerGraphicsKernels);
constexpr KernelBlob kLayoutVertex = vertexShaderBlob("softgpu_test_layout_vertex", registerGraphicsKernels);
constexpr KernelBlob kCount = pixelShaderBlob("softgpu_test_count", registerGraphicsKernels);
constexpr KernelBlob kSample = pixelShaderBlob("softgpu_test_sample", registerGraphicsKernels);
constexpr KernelBlob kVarying = pixelShaderBlob("softgpu_test_varying", registerGraphicsKernels);
constexpr KernelBlob kDepthVertex = vertexShaderBlob("softgpu_test_depth_vertex", registerGraphicsKernels);
constexpr KernelBlob kId = pixelShaderBlob("softgpu_test_id", registerGraphicsKernels);

const Format kFourFormats[] = {Format::R16G16B16A16Float, Format::R16G16Float, Format::R16Float,
                               Format::R8G8B8A8Unorm};

}  // namespace

class Graphics : public softgpu::testing::PipelineTest {
protected:
    Ref<PipelineState> graphicsPipeline(RootSignature* rs, const KernelBlob& vs, const KernelBlob& ps,
                                        std::vector<Format> formats, CullMode cull = CullMode::Back,
                                        const InputLayoutDesc& layout = {}) {
        GraphicsPipelineStateDesc d;
        d.rootSignature = rs;
        d.vs = {&vs, sizeof vs};
        d.ps = {&ps, sizeof ps};
        d.rasterizerState.cullMode = cull;
        d.inputLayout = layout;
        d.numRenderTargets = uint32_t(formats.size());
        for (size_t i = 0; i < formats.size(); ++i) d.rtvFormats[i] = formats[i];
        Ref<PipelineState> pso;
        EXPECT_EQ(device->createGraphicsPipelineState(d, pso), kOk);
        return pso;
    }
    Ref<Resource> target(Format f, uint32_t w, uint32_t h) {
        HeapProperties p;
        p.type = HeapType::Default;
        Ref<Resource> r;
        EXPECT_EQ(
            device->createCommittedResource(
                p, HeapFlags::None, ResourceDesc::texture2D(f, w, h, 1, 1, ResourceFlags::AllowRenderTarget),
                ResourceStates::RenderTarget, r),
            kOk);
        return r;
    }
    // Render-target views of the targets in a heap of their own, bound in order.
    void bindTargets(const std::vector<Resource*>& targets) {
        DescriptorHeapDesc d;
        d.type = DescriptorHeapType::Rtv;
        d.numDescriptors = uint32_t(targets.size());
        ASSERT_EQ(device->createDescriptorHeap(d, rtvHeap), kOk);
        for (size_t i = 0; i < targets.size(); ++i)
            device->createRenderTargetView(targets[i], nullptr, cpuSlot(rtvHeap.get(), uint32_t(i)));
        CpuDescriptorHandle first = rtvHeap->getCpuDescriptorHandleForHeapStart();
        list->omSetRenderTargets(uint32_t(targets.size()), &first, true, nullptr);
    }
    void viewport(uint32_t w, uint32_t h, Rect scissor = {}) {
        Viewport vp{0, 0, float(w), float(h), 0, 1};
        list->rsSetViewports(1, &vp);
        if (scissor.right == 0) scissor = {0, 0, int32_t(w), int32_t(h)};
        list->rsSetScissorRects(1, &scissor);
    }
    // Texel (x, y) of a render target, decoded.
    static float4 texelAt(Resource* r, uint32_t x, uint32_t y) {
        const SubresourceLayout& l = r->layout(0);
        const TexelCodec c = texelCodec(r->getDesc().format);
        return c.decode(r->hostData() + l.offset + uint64_t(y) * l.rowPitch + uint64_t(x) * c.bytes);
    }
    // Draws kSample over w x h into targets a and b of one format, sampling a 4 x 2 float
    // texture (texel (x, y) is texel(x, y)) through s0 with the first filter, s1 with the second.
    template <class TexelOf>
    void drawSampled(TexelOf texel, Filter first, Filter second, Format format, uint32_t w, uint32_t h,
                     SampleConstants c, PrimitiveTopology topology, Ref<Resource>& a, Ref<Resource>& b) {
        Ref<Resource> tex;
        HeapProperties p;
        p.type = HeapType::Default;
        ASSERT_EQ(device->createCommittedResource(p, HeapFlags::None,
                                                  ResourceDesc::texture2D(Format::R32G32B32A32Float, 4, 2),
                                                  ResourceStates::PixelShaderResource, tex),
                  kOk);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const float4 v = texel(x, y);
                std::memcpy(tex->hostData() + tex->layout(0).offset + y * tex->layout(0).rowPitch + x * 16,
                            &v, 16);
            }
        StaticSamplerDesc s0, s1;
        s0.filter = first;
        s0.shaderRegister = 0;
        s1.filter = second;
        s1.shaderRegister = 1;
        Ref<RootSignature> rs = rootSignature(RootLayout()
                                                  .table({range(DescriptorRangeType::Srv, 1, 0)})
                                                  .constants(0, 0, 2)
                                                  .sampler(s0)
                                                  .sampler(s1));
        Ref<PipelineState> pso = graphicsPipeline(rs.get(), kFullScreen, kSample, {format, format});
        ASSERT_TRUE(pso);
        a = target(format, w, h);
        b = target(format, w, h);
        views = heap(DescriptorHeapType::CbvSrvUav, 1);
        device->createShaderResourceView(tex.get(), nullptr, cpuSlot(views.get(), 0));
        list->setPipelineState(pso.get());
        list->setGraphicsRootSignature(rs.get());
        DescriptorHeap* heaps[] = {views.get()};
        list->setDescriptorHeaps(1, heaps);
        list->setGraphicsRootDescriptorTable(0, gpuSlot(views.get(), 0));
        list->setGraphicsRoot32BitConstants(1, 2, &c, 0);
        bindTargets({a.get(), b.get()});
        viewport(w, h);
        list->iaSetPrimitiveTopology(topology);
        list->drawInstanced(3, 1, 0, 0);
        submitAndWait();
    }
    // The count table and its root signature: u0 table, b0 constants (one word).
    Ref<RootSignature> countSignature() {
        return rootSignature(RootLayout().table({range(DescriptorRangeType::Uav, 1, 0)}).constants(0, 0, 1));
    }
    void bindCounts(RootSignature* rs, Resource* counts, uint32_t pixels, uint32_t width) {
        views = heap(DescriptorHeapType::CbvSrvUav, 1);
        structuredUav(views.get(), 0, counts, pixels, 4);
        list->setGraphicsRootSignature(rs);
        DescriptorHeap* heaps[] = {views.get()};
        list->setDescriptorHeaps(1, heaps);
        list->setGraphicsRootDescriptorTable(0, gpuSlot(views.get(), 0));
        list->setGraphicsRoot32BitConstant(1, width, 0);
    }
    // Targets of the formats (kFourFormats unless given) over w x h and a count per pixel in pixelCounts, bound with `pso`
    // and the viewport, ready to draw.
    std::vector<Resource*> bindCountedTargets(RootSignature* rs, PipelineState* pso, uint32_t w, uint32_t h,
                                              std::vector<Format> formats = {std::begin(kFourFormats),
                                                                             std::end(kFourFormats)}) {
        std::vector<Resource*> raw;
        for (Format f : formats) {
            countedTargets.push_back(target(f, w, h));
            raw.push_back(countedTargets.back().get());
        }
        pixelCounts = uavBuffer(w * h * 4);
        list->setPipelineState(pso);
        bindCounts(rs, pixelCounts.get(), w * h, w);
        bindTargets(raw);
        viewport(w, h);
        return raw;
    }

    // One triangle list of three vertices drawn as bound, then the counts of the first
    // `pixels` pixels.
    std::vector<uint32_t> drawCounted(Resource* counts, uint32_t pixels) {
        list->iaSetPrimitiveTopology(PrimitiveTopology::TriangleList);
        list->drawInstanced(3, 1, 0, 0);
        submitAndWait();
        return contents<uint32_t>(counts, pixels);
    }

    Ref<DescriptorHeap> rtvHeap, views;
    std::vector<Ref<Resource>> countedTargets;
    Ref<Resource> pixelCounts;
};

TEST_F(Graphics, AFullScreenTriangleWritesEveryPixelOnceIntoFourFormats) {
    const uint32_t w = 37, h = 21;  // odd: quads straddle the right and bottom edges
    Ref<RootSignature> rs = countSignature();
    std::vector<Format> formats(std::begin(kFourFormats), std::end(kFourFormats));
    Ref<PipelineState> pso = graphicsPipeline(rs.get(), kFullScreen, kCount, formats);
    ASSERT_TRUE(pso);
    EXPECT_TRUE(pso->isGraphics());
    std::vector<Resource*> raw = bindCountedTargets(rs.get(), pso.get(), w, h);
    std::vector<uint32_t> n = drawCounted(pixelCounts.get(), w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            ASSERT_EQ(n[y * w + x], 1u) << x << "," << y;
            const float4 uv = texelAt(raw[0], x, y);
            EXPECT_NEAR(uv.x, (x + 0.5f) / w, 1e-3f) << x << "," << y;
            EXPECT_NEAR(uv.y, (y + 0.5f) / h, 1e-3f) << x << "," << y;
            EXPECT_EQ(uv.z, 1.0f);  // front facing
            // Derivatives across the quad, also where its other lanes lie outside the target.
            const float4 d = texelAt(raw[1], x, y);
            EXPECT_NEAR(d.x, 1.0f / w, 1e-4f) << x << "," << y;
            EXPECT_NEAR(d.y, 1.0f / h, 1e-4f) << x << "," << y;
            EXPECT_EQ(texelAt(raw[2], x, y).x, x + 0.5f);
            const float4 c = texelAt(raw[3], x, y);
            EXPECT_NEAR(c.x, 0.25f, 0.51f / 255);  // within half a step of 8 bits
            EXPECT_NEAR(c.y, 0.5f, 0.51f / 255);
            EXPECT_NEAR(c.z, 0.75f, 0.51f / 255);
            EXPECT_EQ(c.w, 1.0f);
        }
}

// Two triangles sharing a diagonal: the top-left rule gives the pixels on shared edges to
// one of them, across the tiles of a large target drawn in parallel.
TEST_F(Graphics, AQuadOfTwoIndexedTrianglesWritesEveryPixelOnceAcrossTiles) {
    const uint32_t w = 517, h = 300;
    Ref<RootSignature> rs = countSignature();
    const InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32B32Float, 0, kAppendAlignedElement},
        {"TEXCOORD", 0, Format::R32G32Float, 0, kAppendAlignedElement},
    };
    Ref<PipelineState> pso = graphicsPipeline(
        rs.get(), kLayoutVertex, kCount,
        {Format::R16G16B16A16Float, Format::R16G16Float, Format::R16Float, Format::R8G8B8A8Unorm},
        CullMode::Back, {elements, 2});
    ASSERT_TRUE(pso);
    // Corners clockwise on the screen from the top left; the diagonal from top right to bottom left.
    const float vertices[] = {-1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1, 1, -1, -1, 1, 0, 1};
    const uint16_t indices[] = {0, 1, 3, 1, 2, 3};
    Ref<Resource> vb = uploadBuffer(vertices, sizeof vertices);
    Ref<Resource> ib = uploadBuffer(indices, sizeof indices);
    std::vector<Resource*> raw = bindCountedTargets(rs.get(), pso.get(), w, h);
    const VertexBufferView vbv{vb->getGpuVirtualAddress(), sizeof vertices, 5 * sizeof(float)};
    const IndexBufferView ibv{ib->getGpuVirtualAddress(), sizeof indices, Format::R16Uint};
    list->iaSetVertexBuffers(0, 1, &vbv);
    list->iaSetIndexBuffer(&ibv);
    list->iaSetPrimitiveTopology(PrimitiveTopology::TriangleList);
    list->drawIndexedInstanced(6, 1, 0, 0, 0);
    submitAndWait();
    std::vector<uint32_t> n = contents<uint32_t>(pixelCounts.get(), w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(n[y * w + x], 1u) << x << "," << y;
    EXPECT_NEAR(texelAt(raw[0], 0, 0).x, 0.5f / w, 1e-3f);
    EXPECT_NEAR(texelAt(raw[0], w - 1, h - 1).y, 1.0f - 0.5f / h, 1e-3f);
}

TEST_F(Graphics, ScissorAndViewportBoundTheWritesAndClearsFillTheRest) {
    const uint32_t w = 40, h = 30;
    Ref<RootSignature> rs = countSignature();
    Ref<PipelineState> pso = graphicsPipeline(rs.get(), kFullScreen, kCount, {Format::R16G16B16A16Float});
    ASSERT_TRUE(pso);
    Resource* t = bindCountedTargets(rs.get(), pso.get(), w, h, {Format::R16G16B16A16Float})[0];
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    list->clearRenderTargetView(rtvHeap->getCpuDescriptorHandleForHeapStart(), grey, 0, nullptr);
    // A viewport over the right half, a scissor over the lower two thirds.
    Viewport vp{20, 0, 20, 30, 0, 1};
    list->rsSetViewports(1, &vp);
    const Rect scissor{0, 10, 40, 30};
    list->rsSetScissorRects(1, &scissor);
    std::vector<uint32_t> n = drawCounted(pixelCounts.get(), w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool inside = x >= 20 && y >= 10;
            ASSERT_EQ(n[y * w + x], inside ? 1u : 0u) << x << "," << y;
            const float4 c = texelAt(t, x, y);
            if (inside) {
                EXPECT_NEAR(c.x, (x - 20 + 0.5f) / 20, 1e-3f);  // uv over the viewport
                EXPECT_NEAR(c.y, (y + 0.5f) / 30, 1e-3f);
            } else {
                EXPECT_EQ(c.x, 0.5f);
                EXPECT_EQ(c.w, 1.0f);
            }
        }
}

TEST_F(Graphics, ClearsOfRectanglesTouchOnlyThem) {
    Ref<Resource> t = target(Format::R8G8B8A8Unorm, 8, 8);
    bindTargets({t.get()});
    const float white[4] = {1, 1, 1, 1};
    const Rect rects[] = {{1, 1, 3, 2}, {6, 6, 20, 20}};
    list->clearRenderTargetView(rtvHeap->getCpuDescriptorHandleForHeapStart(), white, 2, rects);
    submitAndWait();
    queue->waitIdle();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = (x >= 1 && x < 3 && y == 1) || (x >= 6 && y >= 6);
            EXPECT_EQ(texelAt(t.get(), x, y).x, inside ? 1.0f : 0.0f) << x << "," << y;
        }
}

TEST_F(Graphics, BackFacesAreCulledUnlessCullingIsOff) {
    const uint32_t w = 8, h = 8;
    Ref<RootSignature> rs = countSignature();
    const InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32B32Float, 0, 0},
        {"TEXCOORD", 0, Format::R32G32Float, 0, 12},
    };
    // Counter-clockwise on the screen: a back face.
    const float vertices[] = {-1, 1, 1, 0, 0, -1, -3, 1, 0, 2, 3, 1, 1, 2, 0};
    Ref<Resource> vb = uploadBuffer(vertices, sizeof vertices);
    const VertexBufferView vbv{vb->getGpuVirtualAddress(), sizeof vertices, 20};
    for (CullMode cull : {CullMode::Back, CullMode::None, CullMode::Front}) {
        Ref<PipelineState> pso = graphicsPipeline(rs.get(), kLayoutVertex, kCount,
                                                  {Format::R16G16B16A16Float}, cull, {elements, 2});
        ASSERT_TRUE(pso);
        Resource* t = bindCountedTargets(rs.get(), pso.get(), w, h, {Format::R16G16B16A16Float})[0];
        list->iaSetVertexBuffers(0, 1, &vbv);
        std::vector<uint32_t> n = drawCounted(pixelCounts.get(), w * h);
        const uint32_t expected = cull == CullMode::Back ? 0u : 1u;
        for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(n[i], expected) << int(cull) << " at " << i;
        if (expected) {
            EXPECT_EQ(texelAt(t, 3, 3).z, -1.0f);  // drawn as a back face
        }
    }
}

TEST_F(Graphics, PointAndLinearClampSamplersRootConstantsAndDiscard) {
    const uint32_t w = 8, h = 4;
    Ref<Resource> a, b;
    ASSERT_NO_FATAL_FAILURE(drawSampled(
        [](uint32_t x, uint32_t y) {
            return float4{float(x), float(y), float(x + 4 * y), 1.0f};
        },
        Filter::MinMagMipPoint, Filter::MinMagLinearMipPoint, Format::R16G16B16A16Float, w, h,
        SampleConstants{2.0f, 1}, PrimitiveTopology::TriangleStrip, a, b));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float4 pa = texelAt(a.get(), x, y), pb = texelAt(b.get(), x, y);
            if (x < 1) {  // discarded
                EXPECT_EQ(pa.w, 0.0f);
                EXPECT_EQ(pb.w, 0.0f);
                continue;
            }
            // Two pixels per texel: point sampling repeats it, linear sampling blends the
            // neighbours a quarter apart and clamps at the edges.
            EXPECT_EQ(pa.x, 2.0f * float(x / 2)) << x << "," << y;
            EXPECT_EQ(pa.y, 2.0f * float(y / 2)) << x << "," << y;
            const float fx = std::clamp((x + 0.5f) / 2 - 0.5f, 0.0f, 3.0f);
            const float fy = std::clamp((y + 0.5f) / 2 - 0.5f, 0.0f, 1.0f);
            EXPECT_NEAR(pb.x, 2.0f * fx, 1e-2f) << x << "," << y;
            EXPECT_NEAR(pb.y, 2.0f * fy, 1e-2f) << x << "," << y;
            EXPECT_EQ(pb.w, 2.0f);
        }
}

// Minimum and maximum samplers: per component, the extremum of the weighted footprint.
TEST_F(Graphics, ReductionSamplersTakeTheExtremesOfTheFootprint) {
    const uint32_t w = 8, h = 4;
    const float values[2][4] = {{1, 5, 2, 7}, {4, 0, 6, 3}};
    Ref<Resource> a, b;
    ASSERT_NO_FATAL_FAILURE(drawSampled(
        [&](uint32_t x, uint32_t y) {
            return float4{values[y][x], -values[y][x], 0, 1};
        },
        static_cast<Filter>(0x114),  // minimum reduction, linear
        static_cast<Filter>(0x194),  // maximum reduction, linear
        Format::R32G32B32A32Float, w, h, SampleConstants{1.0f, 0}, PrimitiveTopology::TriangleList, a, b));
    // Pixel (3, 1) samples between texels 1 and 2 of both rows: 5, 2, 0, 6.
    EXPECT_EQ(texelAt(a.get(), 3, 1).x, 0.0f);
    EXPECT_EQ(texelAt(b.get(), 3, 1).x, 6.0f);
    EXPECT_EQ(texelAt(a.get(), 3, 1).y, -6.0f);  // per component
    EXPECT_EQ(texelAt(b.get(), 3, 1).y, 0.0f);
    // Pixel (0, 0) clamps onto texel (0, 0) alone.
    EXPECT_EQ(texelAt(b.get(), 0, 0).x, 1.0f);
    EXPECT_EQ(texelAt(a.get(), 0, 0).x, 1.0f);
}

// A triangle deeper on one side: values interpolate linearly in the world, not on the screen.
TEST_F(Graphics, VaryingsInterpolateWithPerspective) {
    const uint32_t w = 64, h = 8;
    Ref<RootSignature> rs = rootSignature(RootLayout());
    const InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32B32Float, 0, kAppendAlignedElement},
        {"TEXCOORD", 0, Format::R32G32Float, 0, kAppendAlignedElement},
    };
    Ref<PipelineState> pso = graphicsPipeline(rs.get(), kLayoutVertex, kVarying, {Format::R32G32B32A32Float},
                                              CullMode::None, {elements, 2});
    ASSERT_TRUE(pso);
    // x from -1 (w 1, value 0) to 1 (w 3, value 1) across the screen.
    const float vertices[] = {-1, 1, 1, 0, 0, 1, 1, 3, 1, 0, -1, -1, 1, 0, 0, 1, -1, 3, 1, 0};
    Ref<Resource> vb = uploadBuffer(vertices, sizeof vertices);
    const VertexBufferView vbv{vb->getGpuVirtualAddress(), sizeof vertices, 20};
    Ref<Resource> t = target(Format::R32G32B32A32Float, w, h);
    list->setPipelineState(pso.get());
    list->setGraphicsRootSignature(rs.get());
    bindTargets({t.get()});
    viewport(w, h);
    list->iaSetVertexBuffers(0, 1, &vbv);
    list->iaSetPrimitiveTopology(PrimitiveTopology::TriangleStrip);
    list->drawInstanced(4, 1, 0, 0);
    submitAndWait();
    for (uint32_t x = 0; x < w; ++x) {
        // Screen position s in [0, 1]: value = s / w(s) / ((1 - s) / 1 + s / 3) with w linear in 1/w.
        const float s = (x + 0.5f) / w;
        const float expected = (s / 3.0f) / ((1.0f - s) + s / 3.0f);
        EXPECT_NEAR(texelAt(t.get(), x, 4).x, expected, 1e-4f) << x;
    }
}

TEST_F(Graphics, PipelinesRefuseWhatIsNotDrawnYet) {
    expectFindings = true;
    Ref<RootSignature> rs = rootSignature(RootLayout());
    auto attempt = [&](auto change) {
        GraphicsPipelineStateDesc d;
        d.rootSignature = rs.get();
        d.vs = {&kFullScreen, sizeof kFullScreen};
        d.ps = {&kVarying, sizeof kVarying};
        d.numRenderTargets = 1;
        d.rtvFormats[0] = Format::R16G16B16A16Float;
        change(d);
        Ref<PipelineState> pso;
        return device->createGraphicsPipelineState(d, pso);
    };
    EXPECT_EQ(attempt([](GraphicsPipelineStateDesc&) {}), kOk);
    EXPECT_EQ(attempt([](GraphicsPipelineStateDesc& d) { d.blendState.renderTarget[0].blendEnable = true; }),
              kOk);
    EXPECT_EQ(
        attempt([](GraphicsPipelineStateDesc& d) { d.primitiveTopologyType = PrimitiveTopologyType::Line; }),
        kOk);
    EXPECT_EQ(attempt([](GraphicsPipelineStateDesc& d) {
                  d.depthStencilState.depthEnable = true;
                  d.dsvFormat = Format::D16Unorm;
              }),
              kOk);
    // A depth test needs a depth format; stencil, logic operations and blending into
    // integers are not drawn.
    EXPECT_NE(attempt([](GraphicsPipelineStateDesc& d) { d.depthStencilState.depthEnable = true; }), kOk);
    EXPECT_NE(attempt([](GraphicsPipelineStateDesc& d) { d.depthStencilState.stencilEnable = true; }), kOk);
    EXPECT_NE(
        attempt([](GraphicsPipelineStateDesc& d) { d.blendState.renderTarget[0].logicOpEnable = true; }),
        kOk);
    EXPECT_NE(attempt([](GraphicsPipelineStateDesc& d) {
                  d.rtvFormats[0] = Format::R32Sint;
                  d.blendState.renderTarget[0].blendEnable = true;
              }),
              kOk);
    EXPECT_NE(
        attempt([](GraphicsPipelineStateDesc& d) { d.primitiveTopologyType = PrimitiveTopologyType::Point; }),
        kOk);
    EXPECT_NE(attempt([](GraphicsPipelineStateDesc& d) { d.sampleDesc.count = 4; }), kOk);
    EXPECT_NE(attempt([](GraphicsPipelineStateDesc& d) { d.vs = {&kVarying, sizeof kVarying}; }), kOk);
    EXPECT_NE(attempt([](GraphicsPipelineStateDesc& d) { d.rtvFormats[0] = Format::Unknown; }), kOk);
    EXPECT_FALSE(takeValidationMessages().empty());
}

TEST_F(Graphics, ADispatchOfAGraphicsPipelineIsAFinding) {
    expectFindings = true;
    Ref<RootSignature> rs = rootSignature(RootLayout());
    Ref<PipelineState> pso = graphicsPipeline(rs.get(), kFullScreen, kVarying, {Format::R16G16B16A16Float});
    ASSERT_TRUE(pso);
    list->setPipelineState(pso.get());
    list->setComputeRootSignature(rs.get());
    list->dispatch(1, 1, 1);
    EXPECT_NE(list->close(), kOk);  // the list records the fault
    EXPECT_FALSE(takeValidationMessages().empty());
    ASSERT_EQ(list->reset(allocator.get()), kOk);
}

// ---- Lines, depth, blending and several targets ----------------------------------------

class GraphicsOutput : public Graphics {
protected:
    // Colour and id targets over a D16 depth buffer, with the pipeline's state from `change`.
    template <class Change>
    Ref<PipelineState> outputPipeline(RootSignature* rs, Change change) {
        static const InputElementDesc elements[] = {
            {"POSITION", 0, Format::R32G32B32Float, 0, 0},
            {"COLOR", 0, Format::R32G32B32A32Float, 0, 12},
        };
        GraphicsPipelineStateDesc d;
        d.rootSignature = rs;
        d.vs = {&kDepthVertex, sizeof kDepthVertex};
        d.ps = {&kId, sizeof kId};
        d.rasterizerState.cullMode = CullMode::None;
        d.inputLayout = {elements, 2};
        d.numRenderTargets = 2;
        d.rtvFormats[0] = Format::R8G8B8A8Unorm;
        d.rtvFormats[1] = Format::R32Sint;
        d.depthStencilState.depthEnable = true;
        d.depthStencilState.depthFunc = ComparisonFunc::Less;
        d.dsvFormat = Format::D16Unorm;
        change(d);
        Ref<PipelineState> pso;
        EXPECT_EQ(device->createGraphicsPipelineState(d, pso), kOk);
        return pso;
    }
    // Colour (RGBA8 or RGBA16F), id (R32_SINT, cleared to -1) and depth (cleared to 1).
    void bindOutputs(uint32_t w, uint32_t h, Format colourFormat = Format::R8G8B8A8Unorm) {
        colour = target(colourFormat, w, h);
        ids = target(Format::R32Sint, w, h);
        HeapProperties p;
        p.type = HeapType::Default;
        ASSERT_EQ(device->createCommittedResource(
                      p, HeapFlags::None,
                      ResourceDesc::texture2D(Format::D16Unorm, w, h, 1, 1, ResourceFlags::AllowDepthStencil),
                      ResourceStates::DepthWrite, depth),
                  kOk);
        DescriptorHeapDesc rd;
        rd.type = DescriptorHeapType::Rtv;
        rd.numDescriptors = 2;
        ASSERT_EQ(device->createDescriptorHeap(rd, rtvHeap), kOk);
        device->createRenderTargetView(colour.get(), nullptr, cpuSlot(rtvHeap.get(), 0));
        device->createRenderTargetView(ids.get(), nullptr, cpuSlot(rtvHeap.get(), 1));
        DescriptorHeapDesc dd;
        dd.type = DescriptorHeapType::Dsv;
        dd.numDescriptors = 1;
        ASSERT_EQ(device->createDescriptorHeap(dd, dsvHeap), kOk);
        device->createDepthStencilView(depth.get(), nullptr, dsvHeap->getCpuDescriptorHandleForHeapStart());
        const float none[4] = {0, 0, 0, 0}, minusOne[4] = {-1, -1, -1, -1};
        list->clearRenderTargetView(cpuSlot(rtvHeap.get(), 0), none, 0, nullptr);
        list->clearRenderTargetView(cpuSlot(rtvHeap.get(), 1), minusOne, 0, nullptr);
        const CpuDescriptorHandle dsv = dsvHeap->getCpuDescriptorHandleForHeapStart();
        list->clearDepthStencilView(dsv, ClearFlags::Depth, 1.0f, 0, 0, nullptr);
        const CpuDescriptorHandle first = rtvHeap->getCpuDescriptorHandleForHeapStart();
        list->omSetRenderTargets(2, &first, true, &dsv);
        viewport(w, h);
    }
    // Vertices of {x, y, z, r, g, b, a} drawn with `topology`.
    void drawVertices(PipelineState* pso, RootSignature* rs, const std::vector<float>& v,
                      PrimitiveTopology topology) {
        Ref<Resource> vb = uploadBuffer(v.data(), v.size() * sizeof(float));
        keep.push_back(vb);
        const VertexBufferView vbv{vb->getGpuVirtualAddress(), uint32_t(v.size() * sizeof(float)), 28};
        list->setPipelineState(pso);
        list->setGraphicsRootSignature(rs);
        list->iaSetVertexBuffers(0, 1, &vbv);
        list->iaSetPrimitiveTopology(topology);
        list->drawInstanced(uint32_t(v.size() / 7), 1, 0, 0);
    }
    int32_t idAt(uint32_t x, uint32_t y) { return int32_t(texelAt(ids.get(), x, y).x); }
    float depthAt(uint32_t x, uint32_t y) { return texelAt(depth.get(), x, y).x; }

    Ref<Resource> colour, ids, depth;
    Ref<DescriptorHeap> dsvHeap;
    std::vector<Ref<Resource>> keep;
};

// A square of two triangles from (x0, y0) to (x1, y1) in clip space at depth z.
std::vector<float> square(float x0, float y0, float x1, float y1, float z, float4 c) {
    const float p[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    std::vector<float> v;
    for (auto& q : p) v.insert(v.end(), {q[0], q[1], z, c.x, c.y, c.z, c.w});
    return v;
}

TEST_F(GraphicsOutput, LessDepthKeepsTheNearerSquareInEitherOrderAndIdsKeepMinusOneElsewhere) {
    Ref<RootSignature> rs = rootSignature(RootLayout());
    Ref<PipelineState> pso = outputPipeline(rs.get(), [](GraphicsPipelineStateDesc&) {});
    ASSERT_TRUE(pso);
    bindOutputs(16, 16);
    // Far square (id 10) over the left three quarters drawn after the near one (id 20) over
    // the right three quarters; then a square at the same depth as the near one (LESS fails).
    drawVertices(pso.get(), rs.get(), square(-0.5f, -1, 1, 1, 0.25f, {0.2f, 0, 0, 1}),
                 PrimitiveTopology::TriangleList);
    drawVertices(pso.get(), rs.get(), square(-1, -1, 0.5f, 1, 0.75f, {0.1f, 0, 0, 1}),
                 PrimitiveTopology::TriangleList);
    drawVertices(pso.get(), rs.get(), square(-1, -1, 1, 1, 0.25f, {0.3f, 0, 0, 1}),
                 PrimitiveTopology::TriangleList);
    submitAndWait();
    queue->waitIdle();
    // The left quarter had only the far square, so the last one passes there.
    for (uint32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(idAt(x, 8), x < 4 ? 30 : 20) << x;
        EXPECT_NEAR(depthAt(x, 8), 0.25f, 1.0f / 65535) << x;
    }
}

TEST_F(GraphicsOutput, DepthClippingDropsWhatLiesBeyondFarUnlessOffThenClamps) {
    Ref<RootSignature> rs = rootSignature(RootLayout());
    for (bool clip : {true, false}) {
        bindOutputs(8, 8);
        // Depth 1.5: beyond the far plane. With the comparison ALWAYS its clamped depth is 1.
        Ref<PipelineState> pso = outputPipeline(rs.get(), [clip](GraphicsPipelineStateDesc& d) {
            d.rasterizerState.depthClipEnable = clip;
            d.depthStencilState.depthFunc = ComparisonFunc::Always;
        });
        drawVertices(pso.get(), rs.get(), square(-1, -1, 1, 1, 1.5f, {0.1f, 0, 0, 1}),
                     PrimitiveTopology::TriangleList);
        submitAndWait();
        queue->waitIdle();
        EXPECT_EQ(idAt(4, 4), clip ? -1 : 10) << clip;
        EXPECT_EQ(depthAt(4, 4), 1.0f);
    }
}

TEST_F(GraphicsOutput, DiscardedPixelsWriteNeitherDepthNorTargets) {
    Ref<RootSignature> rs = rootSignature(RootLayout());
    Ref<PipelineState> pso = outputPipeline(rs.get(), [](GraphicsPipelineStateDesc&) {});
    bindOutputs(8, 8);
    drawVertices(pso.get(), rs.get(), square(-1, -1, 1, 1, 0.5f, {0.1f, 0, 0, -1}),
                 PrimitiveTopology::TriangleList);
    drawVertices(pso.get(), rs.get(), square(-1, -1, 1, 1, 0.75f, {0.2f, 0, 0, 1}),
                 PrimitiveTopology::TriangleList);
    submitAndWait();
    queue->waitIdle();
    EXPECT_EQ(idAt(3, 3), 20);  // the discarded nearer square left the depth at 1
    EXPECT_NEAR(depthAt(3, 3), 0.75f, 1.0f / 65535);
}

TEST_F(GraphicsOutput, LinesWriteOnePixelPerStepAlongTheirMajorAxisHalfOpenAtTheEnd) {
    Ref<RootSignature> rs = rootSignature(RootLayout());
    Ref<PipelineState> pso = outputPipeline(rs.get(), [](GraphicsPipelineStateDesc& d) {
        d.primitiveTopologyType = PrimitiveTopologyType::Line;
        d.depthStencilState.depthEnable = false;
    });
    ASSERT_TRUE(pso);
    const uint32_t w = 32, h = 32;
    bindOutputs(w, h);
    // Pixel (px, py) in clip space: its centre.
    auto cx = [&](float px) { return px / w * 2 - 1; };
    auto cy = [&](float py) { return 1 - py / h * 2; };
    const std::vector<float> v = {
        // horizontal, id 10: pixels 2..21 of row 5
        cx(2.5f),
        cy(5.5f),
        0.5f,
        0.1f,
        0,
        0,
        1,
        cx(22.5f),
        cy(5.5f),
        0.5f,
        0.1f,
        0,
        0,
        1,
        // vertical, id 20: rows 8..27 of column 30
        cx(30.5f),
        cy(8.5f),
        0.5f,
        0.2f,
        0,
        0,
        1,
        cx(30.5f),
        cy(28.5f),
        0.5f,
        0.2f,
        0,
        0,
        1,
        // diagonal, id 30: (4, 10) to (13, 19), one pixel per column
        cx(4.5f),
        cy(10.5f),
        0.5f,
        0.3f,
        0,
        0,
        1,
        cx(14.5f),
        cy(20.5f),
        0.5f,
        0.3f,
        0,
        0,
        1,
    };
    drawVertices(pso.get(), rs.get(), v, PrimitiveTopology::LineList);
    submitAndWait();
    queue->waitIdle();
    int counts[4] = {};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int32_t id = idAt(x, y);
            if (id < 0) continue;
            ASSERT_TRUE(id == 10 || id == 20 || id == 30) << id;
            ++counts[id / 10];
            if (id == 10) {
                EXPECT_TRUE(y == 5 && x >= 2 && x < 22) << x << "," << y;
            } else if (id == 20) {
                EXPECT_TRUE(x == 30 && y >= 8 && y < 28) << x << "," << y;
            } else {
                EXPECT_EQ(int(x) - 4, int(y) - 10) << x << "," << y;
            }
        }
    EXPECT_EQ(counts[1], 20);
    EXPECT_EQ(counts[2], 20);
    EXPECT_EQ(counts[3], 10);
}

TEST_F(GraphicsOutput, AlphaBlendingOverBothColourFormats) {
    Ref<RootSignature> rs = rootSignature(RootLayout());
    for (Format f : {Format::R8G8B8A8Unorm, Format::R16G16B16A16Float}) {
        // The overlay's state: colour by source alpha, alpha by its complement.
        Ref<PipelineState> pso = outputPipeline(rs.get(), [f](GraphicsPipelineStateDesc& d) {
            d.rtvFormats[0] = f;
            d.depthStencilState.depthEnable = false;
            d.blendState.independentBlendEnable = true;  // the id target does not blend
            RenderTargetBlendDesc& b = d.blendState.renderTarget[0];
            b.blendEnable = true;
            b.srcBlend = Blend::SrcAlpha;
            b.destBlend = Blend::InvSrcAlpha;
            b.srcBlendAlpha = Blend::InvSrcAlpha;
            b.destBlendAlpha = Blend::Zero;
        });
        ASSERT_TRUE(pso);
        bindOutputs(8, 8, f);
        drawVertices(pso.get(), rs.get(), square(-1, -1, 1, 1, 0.5f, {0.2f, 0.8f, 1.0f, 1.0f}),
                     PrimitiveTopology::TriangleList);
        drawVertices(pso.get(), rs.get(), square(-1, -1, 0, 1, 0.5f, {1.0f, 0.0f, 0.5f, 0.25f}),
                     PrimitiveTopology::TriangleList);
        submitAndWait();
        queue->waitIdle();
        const float tol = f == Format::R8G8B8A8Unorm ? 1.0f / 255 : 2e-3f;
        const float4 left = texelAt(colour.get(), 1, 4), right = texelAt(colour.get(), 6, 4);
        EXPECT_NEAR(left.x, 0.25f * 1.0f + 0.75f * 0.2f, tol);
        EXPECT_NEAR(left.y, 0.75f * 0.8f, tol);
        EXPECT_NEAR(left.z, 0.25f * 0.5f + 0.75f * 1.0f, tol);
        EXPECT_NEAR(left.w, 0.25f * 0.75f, tol);  // alpha: a (1 - a)
        EXPECT_NEAR(right.x, 0.2f, tol);
        EXPECT_NEAR(right.w, 0.0f, tol);  // 1 x (1 - 1) over 0
    }
}

TEST_F(GraphicsOutput, WriteMasksKeepTheMaskedComponents) {
    Ref<RootSignature> rs = rootSignature(RootLayout());
    Ref<PipelineState> pso = outputPipeline(rs.get(), [](GraphicsPipelineStateDesc& d) {
        d.depthStencilState.depthEnable = false;
        d.blendState.renderTarget[0].renderTargetWriteMask = 0x1 | 0x8;  // red and alpha
    });
    bindOutputs(4, 4);
    drawVertices(pso.get(), rs.get(), square(-1, -1, 1, 1, 0.5f, {0.6f, 1, 1, 1}),
                 PrimitiveTopology::TriangleList);
    submitAndWait();
    queue->waitIdle();
    const float4 c = texelAt(colour.get(), 2, 2);
    EXPECT_NEAR(c.x, 0.6f, 1.0f / 255);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(c.w, 1.0f);
}
