// The core stand-ins of the presentation's tests: a picture of tight rows copied into the back
// buffer on the presentation queue, as the core's frame would arrive there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"

namespace nebx::testing {

// As many whole rows of rowBytes as the picture and the back buffer both have.
inline void uploadToBackBuffer(CommandWrapper& w, const softgpu::Ref<softgpu::Resource>& backBuffer,
                               const std::vector<uint8_t>& tight, uint32_t rowBytes) {
    using softgpu::ResourceStates;
    const softgpu::ResourceDesc rd = backBuffer->getDesc();
    softgpu::PlacedSubresourceFootprint fp;
    uint64_t total = 0;
    w.device->getCopyableFootprints(rd, 0, 1, 0, &fp, nullptr, nullptr, &total);
    softgpu::HeapProperties heap;
    heap.type = softgpu::HeapType::Upload;
    softgpu::Ref<softgpu::Resource> upload;
    EXPECT_EQ(w.device->createCommittedResource(heap, softgpu::HeapFlags::None,
                                                softgpu::ResourceDesc::buffer(total),
                                                ResourceStates::GenericRead, upload),
              softgpu::kOk);
    void* p = nullptr;
    upload->map(0, nullptr, &p);
    for (uint32_t y = 0; y < rd.height && (y + 1) * rowBytes <= tight.size(); ++y)
        std::memcpy(static_cast<uint8_t*>(p) + y * fp.footprint.rowPitch, tight.data() + y * rowBytes,
                    rowBytes);
    upload->unmap(0, nullptr);
    w.transition(backBuffer, ResourceStates::Present, ResourceStates::CopyDest);
    const softgpu::TextureCopyLocation dst = softgpu::TextureCopyLocation::subresource(backBuffer.get(), 0);
    const softgpu::TextureCopyLocation src = softgpu::TextureCopyLocation::footprint(upload.get(), fp);
    w.list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    w.transition(backBuffer, ResourceStates::CopyDest, ResourceStates::Present);
    w.keepAliveObject(upload, 0);
    w.execute();
    w.nextAllocator();
}

}  // namespace nebx::testing
