// The renderer's side of the copy thread: with several devices each renders bands of rows
// into its own outputs; this part fills the copy job of a frame parity, hands the outputs
// from the direct queues to the copy queues and back, gathers them on the main device and
// broadcasts device 0's auto-exposure value to the other devices.
#pragma once

#include <cstdint>

#include "platform/softgpu/object.h"
#include "sdkutils/base/table.h"

namespace softgpu {
class Fence;
class Resource;
}  // namespace softgpu

namespace TsUtils {
class ThreadManager;
}

namespace nebx {

class Device;
class RenderOutputs;
struct CopyOutputsJob;

// What a copy reads of the frame besides the outputs.
struct OutputCopyFrame {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t outputFlags = 0;
    int32_t parity = 0;
    // The rows per band of every device.
    TsUtils::Table<int32_t> rows{100};
    // Every device's MultiMatte sample-count buffer (null where it has none); no table
    // without a scene.
    bool hasMatteCounters = false;
    TsUtils::Table<softgpu::Resource*> matteCounters{100};
};

class OutputCopy {
public:
    // Borrows the devices and the outputs for its lifetime; threads may be null.
    OutputCopy(const TsUtils::Table<Device*>& devices, const RenderOutputs& outputs,
               TsUtils::ThreadManager* threads);
    ~OutputCopy();
    OutputCopy(const OutputCopy&) = delete;
    OutputCopy& operator=(const OutputCopy&) = delete;

    // With two or more devices: a shared fence on device 0 per secondary device, opened there.
    void createExposureFences();
    // Fills job for the frame's parity, without mattes or sample counts.
    void fillJob(CopyOutputsJob& job, const OutputCopyFrame& frame) const;
    // The MultiMatte buffers and their sample counts, which only the final gather copies.
    void fillJobMattes(CopyOutputsJob& job, const OutputCopyFrame& frame) const;
    // Hands the frame parity's outputs (with extras: the mattes and sample counts) from the
    // direct queues to the copy thread, and takes them back afterwards.
    void releaseOutputs(const OutputCopyFrame& frame, bool withExtras);
    void acquireOutputs(const OutputCopyFrame& frame, bool withExtras);
    // Copies device 0's auto-exposure value to every other device.
    void broadcastExposure();
    // With several devices: gathers the outputs of the frame's parity on device 0 (the first
    // time only creates the copy fences). The copy runs until finish.
    void start(const OutputCopyFrame& frame, bool autoExposure);
    // Waits for a started copy and takes the outputs back; nothing when none is running.
    void finish();
    // The whole latest frame on the main device, mattes and sample counts included, before
    // returning; nothing before the copy fences exist.
    void gather(const OutputCopyFrame& frame);
    // Drops the job and the copy fences (they hold the devices).
    void release();

    bool running() const { return m_running; }
    uint64_t exposureBroadcasts() const { return m_exposureBroadcasts; }
    // Two per secondary device j (device j + 1): 2j on device 0, 2j + 1 the same fence
    // opened on that device.
    const TsUtils::Table<softgpu::Ref<softgpu::Fence>>& exposureFences() const { return m_exposureFences; }

private:
    void waitIdle();

    const TsUtils::Table<Device*>& m_devices;
    const RenderOutputs& m_outputs;
    TsUtils::ThreadManager* m_threads = nullptr;
    // The per-frame job, whether a copy of it is running and the parity handed over.
    CopyOutputsJob* m_job = nullptr;
    bool m_running = false;
    int32_t m_parity = 0;
    uint64_t m_exposureBroadcasts = 0;
    TsUtils::Table<softgpu::Ref<softgpu::Fence>> m_exposureFences{100};
};

}  // namespace nebx
