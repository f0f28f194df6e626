// The copy bandwidth between the nodes of a linked adapter, measured once at start-up when
// NEBX_BENCH_NODE_LINKS asks for it: the outputs cross between nodes every frame.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os/environment.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/query_heap.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/tamiro_hub.h"

namespace nebx {

namespace {

constexpr uint32_t kSide = 1024;
constexpr double kTextureBytes = double(kSide) * kSide * 16;
constexpr const char* kLocation = "nebx::TamiroHub::benchmarkNodeLink";

softgpu::Ref<softgpu::Resource> linkTexture(Device& d, softgpu::ResourceStates state) {
    softgpu::HeapProperties heap;
    heap.type = softgpu::HeapType::Default;
    heap.creationNodeMask = d.nodeMask;
    heap.visibleNodeMask = d.allNodesMask;
    return createTexture2D(d, kSide, kSide, uint32_t(softgpu::Format::R32G32B32A32Float),
                           softgpu::ResourceFlags::None, state, heap, 1);
}

void executeAndWait(Device& d) { d.directWrapper->waitForFence(d.directWrapper->execute()); }

int32_t nodeIndex(uint32_t mask) { return mask ? int32_t(std::log2(double(mask))) : 0; }

}  // namespace

void TamiroHub::benchmarkNodeLink(Device& a, Device& b) {
    using softgpu::ResourceStates;
    softgpu::Ref<softgpu::Resource> textureB = linkTexture(b, ResourceStates::CopyDest);
    executeAndWait(b);
    softgpu::Ref<softgpu::Resource> textureA = linkTexture(a, ResourceStates::CopySource);

    CommandWrapper& wrapper = *a.directWrapper;
    uint64_t frequency = 0;
    softgpu::Result hr = wrapper.queue->getTimestampFrequency(&frequency);
    if (softgpu::failed(hr)) reportD3DError(hr, kLocation, __LINE__);
    if (frequency == 0) {
        // Ticks cannot be turned into time: nothing to measure.
        logWarning("Node link for device '%s': no timestamp frequency, not measured", a.name.c_str());
        return;
    }
    softgpu::QueryHeapDesc desc;
    desc.type = softgpu::QueryHeapType::Timestamp;
    desc.count = 4;
    desc.nodeMask = a.nodeMask;
    softgpu::Ref<softgpu::QueryHeap> queries;
    hr = a.device->createQueryHeap(desc, queries);
    if (softgpu::failed(hr)) reportD3DError(hr, kLocation, __LINE__);
    softgpu::Ref<softgpu::Resource> readback =
        createBuffer(a, 32, softgpu::ResourceFlags::None, ResourceStates::CopyDest,
                     heapOf(a, softgpu::HeapType::Readback));
    if (!textureA || !textureB || !queries || !readback) {
        logWarning("Node link for device '%s': the copy resources could not be made", a.name.c_str());
        return;
    }

    softgpu::CommandList& list = *wrapper.list;
    list.endQuery(queries.get(), softgpu::QueryType::Timestamp, 0);
    list.copyResource(textureB.get(), textureA.get());
    wrapper.transition(textureB, ResourceStates::CopyDest, ResourceStates::CopySource);
    list.endQuery(queries.get(), softgpu::QueryType::Timestamp, 1);
    wrapper.transition(textureA, ResourceStates::CopySource, ResourceStates::CopyDest);
    list.endQuery(queries.get(), softgpu::QueryType::Timestamp, 2);
    list.copyResource(textureA.get(), textureB.get());
    wrapper.transition(textureA, ResourceStates::CopyDest, ResourceStates::CopySource);
    list.endQuery(queries.get(), softgpu::QueryType::Timestamp, 3);
    list.resolveQueryData(queries.get(), softgpu::QueryType::Timestamp, 0, 4, readback.get(), 0);
    executeAndWait(a);
    uint64_t ticks[4] = {};
    readBuffer(ticks, readback, sizeof ticks);

    const uint64_t microsAB = (ticks[1] - ticks[0]) * 1000000ull / frequency;
    const uint64_t microsBA = (ticks[3] - ticks[2]) * 1000000ull / frequency;
    // Mebibytes per second over 1000, printed as GB/s; a copy below one tick reads as infinite.
    const double scale = double(1048.576f);
    const double bandwidthAB = kTextureBytes / (double(microsAB) * scale);
    const double bandwidthBA = kTextureBytes / (double(microsBA) * scale);
    const int32_t na = nodeIndex(a.nodeMask), nb = nodeIndex(b.nodeMask);
    logDev("Node link for device '%s' [%d->%d] %.2f GB/s; [%d->%d] %.2f GB/s", a.name.c_str(), na, nb,
           bandwidthAB, nb, na, bandwidthBA);
}

void TamiroHub::benchmarkNodeLinks() {
    std::string value;
    if (!kxos::getEnvironmentVariable("NEBX_BENCH_NODE_LINKS", value) || std::atoi(value.c_str()) == 0)
        return;
    TsUtils::HighResTimer timer;
    const TsUtils::Table<Device*>& devices = resources->devices;
    for (int32_t i = 0; i < devices.count(); ++i) {
        if (devices[i]->allNodesMask <= 1) continue;
        for (int32_t k = i + 1; k < devices.count(); ++k)
            if (isSameComObject(devices[i]->device.get(), devices[k]->device.get()))
                benchmarkNodeLink(*devices[i], *devices[k]);
    }
    const double ms = double(timer.elapsed(2)) / 1000.0;
    if (ms > 1.0) logDev("Benchmarking node links took %.2f ms", ms);
}

}  // namespace nebx
