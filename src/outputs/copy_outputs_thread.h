// The copy-outputs thread: when several GPUs render one image, each writes its own bands
// of rows into its own output buffers; one run gathers the secondary devices' bands into
// the main device's buffers of one frame parity on the copy queues, ordered by shared
// fences, and signals its event when the main device holds the whole image.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/events.h"
#include "platform/softgpu/object.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/thread_manager.h"
#include "src/outputs/output_kinds.h"

namespace softgpu {
class Fence;
class Resource;
}  // namespace softgpu

namespace nebx {

class CommandWrapper;

// What one device contributes to a copy; resources are borrowed.
struct CopyOutputsDeviceJob {
    int32_t rows = 0;  // rows per band
    CommandWrapper* copyCommands = nullptr;
    softgpu::Resource* elements[kOutputKindCount] = {};  // null for the main device
    softgpu::Resource* sharedElements[kOutputKindCount] = {};
    softgpu::Resource* mattes[kMaxMattes] = {};
    softgpu::Resource* sharedMattes[kMaxMattes] = {};
    softgpu::Resource* counter = nullptr;
    softgpu::Resource* sharedCounter = nullptr;
};

// One copy: sizes, the main device's destinations and a record per device. The caller
// keeps it alive until the run's event is set.
struct CopyOutputsJob {
    CopyOutputsJob() = default;
    ~CopyOutputsJob();
    CopyOutputsJob(const CopyOutputsJob&) = delete;
    CopyOutputsJob& operator=(const CopyOutputsJob&) = delete;

    // Grows the device records to at least count, keeping the existing ones.
    void reserve(int32_t count);

    int32_t width = 0;
    int32_t height = 0;
    uint32_t outputFlags = 0;
    int32_t mattes = 0;  // read clamped to 0..kMaxMattes
    softgpu::Resource* mainElements[kOutputKindCount] = {};
    softgpu::Resource* mainMattes[kMaxMattes] = {};
    softgpu::Resource* mainCounter = nullptr;  // null: no sample-count copy
    int32_t deviceCount = 0;
    int32_t capacity = 0;
    CopyOutputsDeviceJob* devices = nullptr;
};

class CopyOutputsThread : public TsUtils::ThreadProcedure {
public:
    CopyOutputsThread() = default;
    ~CopyOutputsThread() override;
    CopyOutputsThread(const CopyOutputsThread&) = delete;
    CopyOutputsThread& operator=(const CopyOutputsThread&) = delete;

    // Performs one copy of the CopyOutputsJob the argument points to.
    void run(uint64_t argument) override;
    const char* getThreadName() override { return name(); }
    static const char* name() { return "nebx Copy Outputs Thread"; }

    // Creates the two fences per device of the job's devices; nothing while they exist.
    void init(const CopyOutputsJob& job);
    // Drops the fences (they hold the devices); the next init creates new ones.
    void releaseFences();
    // Starts a run on a worker of the thread manager (on the calling thread when there is
    // no manager or no thread could be started).
    void start(TsUtils::ThreadManager* threads, CopyOutputsJob* job);
    // Blocks until the run that was started last has set the event.
    void wait();

    // Auto-reset; set at the end of every run.
    kxos::Event event{false, false};
    // Read by the frame loop while the next run may be going on.
    std::atomic<uint64_t> lastCopyMicroseconds{0};
    uint64_t fenceValue = 1;
    // 2d: the fence as the main device sees it, 2d + 1: as device d sees it.
    TsUtils::Table<softgpu::Ref<softgpu::Fence>> fences{100};
};

// The process's one copy thread.
CopyOutputsThread& copyOutputsThread();

}  // namespace nebx
