#include "src/renderer/overlay_composite.h"

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/raster.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/root_signature.h"
#include "platform/softgpu/shader_bytecode.h"
#include "src/gpu/d3d_error.h"

namespace nebx {

namespace {

using softgpu::float4;
using softgpu::Ref;

// The triangle (-1, -1), (3, -1), (-1, 3) covers the screen. The layer has the target's size,
// so each pixel reads its own texel by position: nothing is interpolated.
void compositeVertex(const softgpu::VertexContext&, const softgpu::VertexInput& in, softgpu::VertexOutput& out) {
    const float x = in.vertexId == 1 ? 3.0f : -1.0f, y = in.vertexId == 2 ? 3.0f : -1.0f;
    out.position = {x, y, 0.0f, 1.0f};
}

struct CompositePixel {
    explicit CompositePixel(const softgpu::Bindings& b) : layer(b.texture2D(0)) {
        // Four bytes a texel with alpha last: an empty texel is told by one byte.
        if (layer.format() == softgpu::Format::R8G8B8A8Unorm) bytes = layer.level(0);
    }
    void shade(softgpu::PixelQuad& q) const {
        // Most of the layer is empty: a quad none of whose texels has alpha is done at once.
        if (bytes.data && uint32_t(q.x) + 1 < bytes.width && uint32_t(q.y) + 1 < bytes.height) {
            const uint8_t* top = bytes.data + uint64_t(q.y) * bytes.rowPitch + uint64_t(q.x) * 4;
            const uint8_t* bottom = top + bytes.rowPitch;
            if ((top[3] | top[7] | bottom[3] | bottom[7]) == 0) {
                q.discarded = 0xF;
                return;
            }
        }
        for (int l = 0; l < 4; ++l) {
            if (!q.covered(l)) continue;
            const float4 c = layer.load(q.x + (l & 1), q.y + (l >> 1));
            if (!(c.w > 0.0f)) {
                q.discard(l);  // the frame stays exactly as it was
                continue;
            }
            // The guides' pixels (the grid pass writes alpha 0.7) cover the frame whole.
            q.target[0][l] = c.w > 0.6f && c.w < 0.8f ? float4{c.x, c.y, c.z, 1.0f} : c;
        }
    }
    softgpu::Texture2D layer;
    softgpu::MipLevel bytes;
};

void registerKernels() {
    softgpu::registerVertexShader("nebx_overlay_composite_vs", compositeVertex, 0);
    softgpu::registerPixelShader("nebx_overlay_composite_ps", softgpu::quadKernel<CompositePixel>);
}

const softgpu::KernelBlob kCompositeVS = softgpu::vertexShaderBlob("nebx_overlay_composite_vs", registerKernels);
const softgpu::KernelBlob kCompositePS = softgpu::pixelShaderBlob("nebx_overlay_composite_ps", registerKernels);

const char* const kWhere = "nebx::OverlayComposite";

}  // namespace

OverlayComposite::OverlayComposite(const Ref<softgpu::Device>& d, softgpu::Format format) : device(d) {
    if (!device) return;
    softgpu::DescriptorRange range;
    range.rangeType = softgpu::DescriptorRangeType::Srv;
    range.offsetInDescriptorsFromTableStart = 0;
    softgpu::RootParameter table;
    table.parameterType = softgpu::RootParameterType::DescriptorTable;
    table.descriptorTable.numDescriptorRanges = 1;
    table.descriptorTable.descriptorRanges = &range;
    table.shaderVisibility = softgpu::ShaderVisibility::Pixel;
    softgpu::StaticSamplerDesc point;
    point.filter = softgpu::Filter::MinMagMipPoint;
    point.shaderVisibility = softgpu::ShaderVisibility::Pixel;
    softgpu::RootSignatureDesc desc;
    desc.numParameters = 1;
    desc.parameters = &table;
    desc.numStaticSamplers = 1;
    desc.staticSamplers = &point;
    Ref<softgpu::Blob> blob, errors;
    softgpu::Result hr = softgpu::serializeRootSignature(&desc, softgpu::RootSignatureVersion::V1_0, blob, &errors);
    if (softgpu::succeeded(hr))
        hr = device->createRootSignature(0, blob->getBufferPointer(), blob->getBufferSize(), rootSignature);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, kWhere, __LINE__);
        rootSignature.reset();
        return;
    }
    softgpu::GraphicsPipelineStateDesc p;
    p.rootSignature = rootSignature.get();
    p.vs = {&kCompositeVS, sizeof kCompositeVS};
    p.ps = {&kCompositePS, sizeof kCompositePS};
    softgpu::RenderTargetBlendDesc& b = p.blendState.renderTarget[0];
    b.blendEnable = true;
    b.srcBlend = softgpu::Blend::SrcAlpha;
    b.destBlend = softgpu::Blend::InvSrcAlpha;
    b.srcBlendAlpha = softgpu::Blend::One;
    b.destBlendAlpha = softgpu::Blend::InvSrcAlpha;
    p.rasterizerState.cullMode = softgpu::CullMode::None;
    p.primitiveTopologyType = softgpu::PrimitiveTopologyType::Triangle;
    p.numRenderTargets = 1;
    p.rtvFormats[0] = format;
    hr = device->createGraphicsPipelineState(p, pipelineState);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, kWhere, __LINE__);
        pipelineState.reset();
        return;
    }
    softgpu::DescriptorHeapDesc heap;
    heap.type = softgpu::DescriptorHeapType::CbvSrvUav;
    heap.numDescriptors = 1;
    heap.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    hr = device->createDescriptorHeap(heap, srvHeap);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, kWhere, __LINE__);
        srvHeap.reset();
    }
}

void OverlayComposite::draw(softgpu::CommandList* list, softgpu::Resource* layer, softgpu::CpuDescriptorHandle view,
                            uint32_t width, uint32_t height) {
    if (!list || !layer || !pipelineState || !srvHeap || width == 0 || height == 0) return;
    device->createShaderResourceView(layer, nullptr, srvHeap->getCpuDescriptorHandleForHeapStart());
    list->setPipelineState(pipelineState.get());
    list->setGraphicsRootSignature(rootSignature.get());
    softgpu::DescriptorHeap* heaps[] = {srvHeap.get()};
    list->setDescriptorHeaps(1, heaps);
    list->setGraphicsRootDescriptorTable(0, srvHeap->getGpuDescriptorHandleForHeapStart());
    const softgpu::Viewport vp{0, 0, float(width), float(height), 0, 1};
    list->rsSetViewports(1, &vp);
    const softgpu::Rect all{0, 0, int32_t(width), int32_t(height)};
    list->rsSetScissorRects(1, &all);
    list->omSetRenderTargets(1, &view, false, nullptr);
    list->iaSetPrimitiveTopology(softgpu::PrimitiveTopology::TriangleList);
    list->drawInstanced(3, 1, 0, 0);
}

}  // namespace nebx
