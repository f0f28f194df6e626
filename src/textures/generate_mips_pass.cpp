/*
 * Builds a texture's smaller levels with a compute shader. GenerateMipsPass::init makes the shared
 * root signature and pipeline and has to run before an instance is built from the pass. Each
 * instance owns a descriptor heap and a counter buffer; generate writes the views into that heap,
 * binds them, records one dispatch or one per level, and submits the work without waiting. Since
 * the GPU may still be reading the heap, a later call waits before it reuses the slots.
 */
#include "src/textures/generate_mips_pass.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Data/compute_kernels.h"
#include "Data/hlsl_shared_base.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/root_signature_desc_wrapper.h"

namespace nebx {

using softgpu::Ref;

namespace {
// A shift by 6 divides by the tile size of 64 texels.
constexpr uint32_t kTileShift = 6;
constexpr uint32_t kSingleDispatchLimit = 4096;
// Slots 0 to 2 hold the counter, the source and the extra view of level 6; the views of levels 1
// and up follow.
constexpr uint32_t kFirstLevelSlot = 3;

// Zero is excluded explicitly, as the bit test alone would accept it.
bool isPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }
}  // namespace

void GenerateMipsPass::init(Device* device_) {
    device = device_;
    RootSignatureDescWrapper layout;
    // The ranges are laid out one after another, so their order must match the order in which
    // generate writes its views: counter, source, level 6, then the level array.
    DescriptorTableDesc* table = layout.addTable(0);
    table->addRange(softgpu::DescriptorRangeType::Uav, 1, kGenerateMipsCounterRegister);
    table->addRange(softgpu::DescriptorRangeType::Srv, 1, kGenerateMipsSourceRegister);
    table->addRange(softgpu::DescriptorRangeType::Uav, 1, kGenerateMipsTileLevelRegister);
    table->addRange(softgpu::DescriptorRangeType::Uav, kMaxGeneratedLevels, kGenerateMipsLevelBase + 1);
    // One for each 32-bit field that generate fills in GenerateMipsConstants; the calls that set
    // the constants pass the same 8.
    layout.rootConstantCount = 8;
    softgpu::StaticSamplerDesc s;
    s.filter = softgpu::Filter::MinMagMipLinear;
    s.addressU = s.addressV = s.addressW = softgpu::TextureAddressMode::Clamp;
    s.mipLodBias = 0.0f;
    s.maxAnisotropy = 1;
    s.comparisonFunc = softgpu::ComparisonFunc::Always;
    s.borderColor = softgpu::StaticBorderColor::TransparentBlack;
    s.minLod = 0.0f;
    s.maxLod = FLT_MAX;
    s.shaderRegister = kGenerateMipsSamplerRegister;
    s.registerSpace = kGenerateMipsSamplerSpace;
    s.shaderVisibility = softgpu::ShaderVisibility::All;
    layout.staticSamplers.add(s);
    layout.createRootSignature(rootSignature, device->device, L"Generate Mips Root Signature",
                               softgpu::RootSignatureFlags::None);

    softgpu::ComputePipelineStateDesc desc;
    // The pipeline refers to the root signature, which therefore has to be created first.
    desc.rootSignature = rootSignature.get();
    desc.cs = {&kernels::kGenerateMipsCS, sizeof kernels::kGenerateMipsCS};
    desc.nodeMask = device->directWrapper ? device->directWrapper->nodeMask : device->nodeMask;
    pipelineState.reset();
    softgpu::Result hr = device->device->createComputePipelineState(desc, pipelineState);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::GenerateMipsPass::init", __LINE__);
}

// Only a missing interface gives null; any other failure throws, so a caller can treat null as
// "not supported".
Ref<softgpu::CommandList> queryGraphicsCommandList4(const Ref<softgpu::CommandList>& list) {
    Ref<softgpu::CommandList> out;
    softgpu::Result hr = softgpu::queryInterface(list.get(), out);
    if (hr == softgpu::kErrorNoInterface) return nullptr;
    softgpu::throwIfFailed(hr);
    return out;
}

GenerateMipsPassInstance::GenerateMipsPassInstance(GenerateMipsPass* pass_)
    : pass(pass_), device(pass_ ? pass_->device : nullptr) {
    // A null pass leaves device null in the initializer list, so this one check covers that case
    // too.
    if (!device || !device->device || !device->directWrapper || !device->directWrapper->list)
        throw softgpu::ResultError(softgpu::kErrorPointer);
    softgpu::DescriptorHeapDesc hd;
    hd.type = softgpu::DescriptorHeapType::CbvSrvUav;
    hd.numDescriptors = kGenerateMipsDescriptors;
    hd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    hd.nodeMask = 0;
    softgpu::Result hr = device->device->createDescriptorHeap(hd, heap);
    if (softgpu::failed(hr))
        reportD3DError(hr, "nebx::GenerateMipsPassInstance::GenerateMipsPassInstance", __LINE__);

    softgpu::HeapProperties hp;
    hp.type = softgpu::HeapType::Default;
    hp.creationNodeMask = device->nodeMask;
    hp.visibleNodeMask = device->nodeMask;
    // Four bytes, one 32-bit counter, created in the copy-destination state because the immediate
    // write below needs it there.
    counter = createBuffer(*device, 4, softgpu::ResourceFlags::AllowUnorderedAccess,
                           softgpu::ResourceStates::CopyDest, hp);

    CommandWrapper* direct = device->directWrapper;
    Ref<softgpu::CommandList> list4 = queryGraphicsCommandList4(direct->list);
    if (!list4) throw softgpu::ResultError(softgpu::kErrorNoInterface);
    if (counter) {
        softgpu::WriteBufferImmediateParameter zero{counter->getGpuVirtualAddress(), 0};
        // Zeroes the counter on the GPU; the transition after it makes the buffer usable as an
        // unordered-access view in later dispatches.
        list4->writeBufferImmediate(1, &zero, nullptr);
        direct->transition(counter, softgpu::ResourceStates::CopyDest,
                           softgpu::ResourceStates::UnorderedAccess);
        direct->keepAliveObject(counter, 0);
    }
    direct->execute();
    // Waiting here means the counter is zero and in its final state before the first generate
    // call.
    direct->waitIdle();
}

void GenerateMipsPassInstance::generate(CommandWrapper* wrapper, const TextureRecord& source,
                                        Ref<softgpu::Resource> destination, int32_t mode, float p) {
    if (!wrapper || !wrapper->list || !wrapper->queue) throw softgpu::ResultError(softgpu::kErrorPointer);
    uint32_t w = source.width, h = source.height;
    // A 1 x 1 texture has no smaller level, so nothing is recorded and no slots are used.
    if (w == 1 && h == 1) return;
    // With the default limit of 1, each generation after the first waits for earlier work.
    // Overwriting descriptors that the GPU still reads would give it the wrong views.
    if (batchesRecorded >= batchLimit) {
        // The heap is written again only once the previous generation has run.
        batchesRecorded = 0;
        firstFreeSlot = 0;
        wrapper->execute();
        wrapper->waitIdle();
    }
    // Rounds up to whole tiles: a width of 64 gives 1 group, 65 gives 2.
    uint32_t gx = ((w - 1) >> kTileShift) + 1, gy = ((h - 1) >> kTileShift) + 1;
    // The larger side sets the count: 300 x 200 gives floor(8.23) = 8 levels, the last being 1 x
    // 1. A side of 8192 would give 13 and is cut to 12.
    int32_t levels = static_cast<int32_t>(std::min(std::floor(std::log2(static_cast<double>(std::max(w, h)))),
                                                   static_cast<double>(kMaxGeneratedLevels)));

    const Ref<softgpu::Device>& d3d = device->device;
    uint32_t s = d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    softgpu::CpuDescriptorHandle slot{heap->getCpuDescriptorHandleForHeapStart().ptr +
                                      size_t(s) * firstFreeSlot};
    Device::createStructuredBufferUAV(d3d, slot, s, counter, 1, 4);
    Device::createTexture2DSRV(d3d, slot, s, source.resource);
    // Level k of the chain: the source's own level k, or the destination's level k - 1.
    auto levelView = [&](softgpu::CpuDescriptorHandle& at, uint32_t level) {
        if (destination)
            Device::createTextureUAV(d3d, at, s, destination, level - 1);
        else
            Device::createTextureUAV(d3d, at, s, source.resource, level);
    };
    // Level 6 is bound twice, here and again in the level array. With fewer levels the slot is
    // skipped, not omitted, so that the array still begins at slot 3.
    if (levels >= 6)
        levelView(slot, 6);
    else
        slot.ptr += s;  // slot 2 stays unwritten
    for (int32_t i = 1; i <= levels; ++i) levelView(slot, static_cast<uint32_t>(i));
    // At most 3 + 12 = 15 slots, exactly the heap's size, so one full chain leaves no room for
    // another.
    uint32_t used = kFirstLevelSlot + static_cast<uint32_t>(levels);

    GenerateMipsConstants c;
    c.levelCount = levels;
    c.tileGroupCount = static_cast<int32_t>(gx * gy);
    c.invWidth = 1.0f / static_cast<float>(w);
    c.invHeight = 1.0f / static_cast<float>(h);
    c.mode = mode;
    c.p = p;
    c.invP = 1.0f / p;
    // Stays -1 for the single dispatch; the per-level path replaces it with the index of the level
    // being made.
    c.levelSelector = -1;

    softgpu::CommandList& list = *wrapper->list;
    list.setPipelineState(pass->pipelineState.get());
    list.setComputeRootSignature(pass->rootSignature.get());
    softgpu::DescriptorHeap* heaps[] = {heap.get()};
    list.setDescriptorHeaps(1, heaps);
    list.setComputeRootDescriptorTable(
        0, {heap->getGpuDescriptorHandleForHeapStart().ptr + uint64_t(s) * firstFreeSlot});
    // At the limit of 4096 this is 64 x 64 groups and 12 levels, which still fits the level array.
    if (isPowerOfTwo(w) && isPowerOfTwo(h) && w <= kSingleDispatchLimit && h <= kSingleDispatchLimit) {
        list.setComputeRoot32BitConstants(1, 8, &c, 0);
        list.dispatch(gx, gy, 1);
    } else {
        const Ref<softgpu::Resource>& target = destination ? destination : source.resource;
        for (int32_t i = 0; i < levels; ++i) {
            // Halves with rounding down but not below 1, as mip sizes do: 300 x 200 goes to 150 x
            // 100, 75 x 50, then 37 x 25.
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
            c.levelSelector = i;
            list.setComputeRoot32BitConstants(1, 8, &c, 0);
            list.dispatch(w, h, 1);
            // Makes one level's writes complete before the next dispatch, which would otherwise be
            // free to overlap with it.
            wrapper->uavBarrier(target);
        }
    }
    // The views hold no references: what they name lives until the work has run.
    wrapper->keepAliveObject(counter, 0);
    wrapper->keepAliveObject(heap, 0);
    wrapper->keepAliveObject(source.resource, 0);
    if (destination) wrapper->keepAliveObject(destination, 0);
    wrapper->execute();
    // Counted after submission, so that the next call knows the heap's slots are in use.
    ++batchesRecorded;
    firstFreeSlot += used;
}

}  // namespace nebx
