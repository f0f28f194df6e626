// Mip chains of loaded textures: level 0 goes to the first GPU, the compute pass writes
// levels 1 and up into a texture of their own, and those are read back into mipData. The
// GPU copies are temporary; the residency pass uploads whichever levels are needed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/lights/texture_manager.h"
#include "src/passes/generate_mips_pass.h"

namespace nebx {

namespace {

constexpr uint32_t kRgb32Float = 6;
constexpr uint32_t kRgba32Float = 2;
constexpr uint32_t kStreamWidthLimit = 64;

// A texture with mipCount 1 is valid everywhere: any failure leaves exactly that.
bool keepLevelZeroOnly(TextureData& data) {
    // Always returns false, so that a failing step of buildMipMaps can undo its work and report in
    // one statement.
    data.releaseGpuTextures();
    data.mipData.reset();
    data.mipCount = 1;
    data.streamLastMip = 0;
    for (int level = 1; level < kMaxTextureLevels; ++level) {
        data.width[level] = 0;
        data.height[level] = 0;
        data.rowPitch[level] = 0;
        data.mipOffset[level] = 0;
    }
    return false;
}

// Three-channel float levels come back with four floats per texel; they are kept with three.
bool repackRgbLevels(TextureData& data) {
    // Sizes are summed and memory is taken before anything in the texture changes. Rows are padded
    // to 256 bytes: a level 100 texels wide has 1200 bytes per row and a pitch of 1280.
    uint64_t total = 0;
    uint32_t pitch[kMaxTextureLevels] = {};
    for (int32_t i = 1; i < data.mipCount; ++i) {
        pitch[i] = uint32_t((uint64_t(data.width[i]) * 12 + 255) / 256 * 256);
        total += uint64_t(pitch[i]) * data.height[i];
    }
    TsUtils::SharedArray<uint8_t> packed;
    if (total > uint64_t(INT32_MAX) || !packed.allocate(int32_t(total))) return false;
    uint64_t offset = 0;
    for (int32_t i = 1; i < data.mipCount; ++i) {
        const uint8_t* in = data.mipData.data() + data.mipOffset[i];
        uint8_t* out = packed.data() + offset;
        for (uint32_t y = 0; y < data.height[i]; ++y)
            for (uint32_t x = 0; x < data.width[i]; ++x)
                std::memcpy(out + uint64_t(y) * pitch[i] + x * 12,
                            in + uint64_t(y) * data.rowPitch[i] + x * 16, 12);
        // Replaced only after the level is copied, since the copy reads with the old pitch and
        // offset.
        data.rowPitch[i] = pitch[i];
        data.mipOffset[i] = offset;
        offset += uint64_t(pitch[i]) * data.height[i];
    }
    data.mipData = packed;
    return true;
}

}  // namespace

// True when the chain was built or none is wanted or possible; false when a step failed, and then
// the texture is back to level 0 alone. It blocks until the GPU has finished.
bool TextureManager::buildMipMaps(TextureData& data, int32_t threadIndex,
                                  const TextureColorSettings& settings, GenerateMipsPassInstance* mips) {
    if (settings.fullResolutionOnly) return true;
    const uint32_t w = data.width[0], h = data.height[0];
    if (!data.hasPixels() || w == 0 || h == 0) return true;
    // The number of levels below level 0. For 1000 x 300, log2 of 1000 is about 9.97, giving 9
    // levels unless the cap is lower; a 1 x 1 texture gives 0.
    const int32_t levels =
        int32_t(std::min(std::floor(std::log2(float(std::max(w, h)))), float(kMaxGeneratedLevels)));
    if (levels <= 0) return true;
    // Without a GPU, or a pass to build with, the texture keeps level 0.
    if (!mips || !loadContexts || deviceCount() == 0 || data.depth > 1) return true;
    // Puts level 0 on the first GPU as the source the pass reads from.
    if (!uploadWith(loadContexts, threadIndex, data, 0, true, true)) return keepLevelZeroOnly(data);

    Device& device = *devices[0].device;
    // The context is picked by thread index, as the mip instance is, so loads on different threads
    // do not record into the same one.
    CommandWrapper* context = loadContexts->get(0, uint32_t(threadIndex));
    softgpu::HeapProperties heap = heapOf(device, softgpu::HeapType::Default);
    heap.creationNodeMask = heap.visibleNodeMask = device.nodeMask;
    // Three-channel floats are written with a fourth channel, which repackRgbLevels drops after
    // the read-back.
    const uint32_t outFormat = data.format == kRgb32Float ? kRgba32Float : data.format;
    // Starts at half size, so its subresource 0 is level 1 of the texture; this is why i - 1
    // appears below.
    softgpu::Ref<softgpu::Resource> output =
        createTexture2D(device, std::max(w / 2, 1u), std::max(h / 2, 1u), outFormat,
                        softgpu::ResourceFlags::AllowUnorderedAccess,
                        softgpu::ResourceStates::UnorderedAccess, heap, uint32_t(levels));
    if (!output) return keepLevelZeroOnly(data);
    setResourceName(output, "Mip map generator - output texture");
    softgpu::Ref<softgpu::Resource> source = data.gpuTextures[0].getD3D12Resource();
    if (!source) return keepLevelZeroOnly(data);

    int32_t mode = settings.colorSpace;
    // Mode 3 leaves the choice to the texture: 2 when it is flagged sRGB, otherwise 0.
    if (mode == 3) mode = (data.flags & kTextureSrgb) ? 2 : 0;
    TextureRecord record;
    record.resource = source;
    record.format = data.format;
    record.state = softgpu::ResourceStates::GenericRead;
    record.width = w;
    record.height = h;
    record.bytesPerPixel = getFormatSize(data.format);
    mips->generate(context, record, output, mode, settings.gamma);
    context->transition(output, softgpu::ResourceStates::UnorderedAccess,
                        softgpu::ResourceStates::CopySource);
    // One more than the generated levels, to count level 0.
    data.mipCount = std::min(levels + 1, kMaxTextureLevels);

    softgpu::PlacedSubresourceFootprint footprints[kMaxTextureLevels];
    uint32_t rows[kMaxTextureLevels];
    uint64_t rowSizes[kMaxTextureLevels];
    uint64_t total = 0;
    const uint32_t subresources = std::min<uint32_t>(output->getDesc().mipLevels, kMaxTextureLevels);
    device.device->getCopyableFootprints(output->getDesc(), 0, subresources, 0, footprints, rows, rowSizes,
                                         &total);
    // UINT64_MAX is how the footprint query reports failure; the other bound is there because the
    // CPU copy is allocated with a 32-bit size.
    softgpu::Ref<softgpu::Resource> readback =
        total == UINT64_MAX || total > uint64_t(INT32_MAX)
            ? nullptr
            : createBuffer(device, total, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                           heapOf(device, softgpu::HeapType::Readback));
    if (!readback) {
        // The mip commands are already recorded and use both textures, so they are run and waited
        // for before anything is released.
        context->execute();
        context->waitIdle();
        return keepLevelZeroOnly(data);
    }
    setResourceName(readback, "Mip map generator - read back buffer");
    // Records the read-back buffer's own pitches and offsets, so its contents can later be copied
    // to mipData in one piece.
    for (int32_t i = 1; i < data.mipCount; ++i) {
        const softgpu::PlacedSubresourceFootprint& f = footprints[i - 1];
        data.width[i] = f.footprint.width;
        data.height[i] = f.footprint.height;
        data.rowPitch[i] = f.footprint.rowPitch;
        data.mipOffset[i] = f.offset;
        // Ends at the first level at most 64 wide: from 1024 the widths go 512, 256, 128, 64,
        // which gives 4. Height plays no part, and a texture already that narrow stays at 0.
        if (data.width[i - 1] > kStreamWidthLimit) data.streamLastMip = i;
        softgpu::TextureCopyLocation dst = softgpu::TextureCopyLocation::footprint(readback.get(), f);
        softgpu::TextureCopyLocation src =
            softgpu::TextureCopyLocation::subresource(output.get(), uint32_t(i - 1));
        context->list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    // Both have to outlive this function's references while the GPU may still use them.
    context->keepAliveObject(output, 0);
    context->keepAliveObject(readback, 0);
    context->execute();
    // The instance's heap is free again once the context is idle.
    mips->batchesRecorded = 0;
    mips->firstFreeSlot = 0;
    // The buffer holds the levels only once the GPU is done, so mapping has to come after this.
    context->waitIdle();

    void* mapped = nullptr;
    softgpu::Result hr = readback->map(0, nullptr, &mapped);
    if (softgpu::failed(hr) || !mapped) {
        // A map that succeeds but yields a null pointer is reported as a pointer error.
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorPointer,
                       "nebx::TextureManagerLoadThread::buildMipMaps", 699);
        return keepLevelZeroOnly(data);
    }
    TsUtils::SharedArray<uint8_t> levelsData;
    const bool allocated = levelsData.allocate(int32_t(total));
    if (allocated) std::memcpy(levelsData.data(), mapped, size_t(total));
    // An empty range says that the CPU changed nothing in the buffer.
    softgpu::Range nothingWritten{0, 0};
    readback->unmap(0, &nothingWritten);
    // Checked after unmapping, so that a failed allocation does not leave the buffer mapped.
    if (!allocated) return keepLevelZeroOnly(data);
    data.mipData = levelsData;
    if (data.format == kRgb32Float && !repackRgbLevels(data)) return keepLevelZeroOnly(data);
    // Also marks the texture as not resident, since the level 0 copy served only as the source for
    // the pass.
    data.releaseGpuTextures();
    return true;
}

}  // namespace nebx
