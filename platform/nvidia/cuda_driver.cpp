/*
 * Implements the CUDA driver's entry points on top of the software GPU, and cudaDriverProc hands
 * them out by export name. A caller goes through cuInit, retains a device's primary context and
 * pushes it on its thread; after that it can create streams, allocate memory and import shared
 * resources or fences. Asynchronous calls only queue a function on a stream, whose own thread runs
 * it later and keeps the first error until a synchronisation collects it. Contexts, allocations
 * and imports share g_cudaMutex, which is released before a stream's own mutex is taken, and the
 * test switches and event log have a separate mutex.
 */
#include "platform/nvidia/cuda_driver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/nvidia/driver_config.h"
#include "platform/os/threads.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/event.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/resource.h"

namespace kxnv {

struct CuStreamTag;

// A device's primary context: the same handle on every retain.
struct CuContextTag {
    CuDevice device = -1;
    // Zero means the context is not in use: cuCtxPushCurrent then refuses it and d3d is empty, but
    // the object itself stays in g_primaryContexts.
    int retains = 0;
    // The software-GPU device through which shared handles are opened on the adapter.
    softgpu::Ref<softgpu::Device> d3d;
    // Guarded by g_cudaMutex. A stream is listed from cuStreamCreate until the start of
    // cuStreamDestroy, and cuCtxSynchronize waits for the streams listed here.
    std::vector<CuStreamTag*> streams;
};

// A stream's wait for a fence value; the destruction of the stream ends it.
struct FenceWaiter final : softgpu::EventTarget {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    void set() override {
        std::lock_guard<std::mutex> lock(mutex);
        reached = true;
        // Notifying with the mutex held matters: waitForFence deletes this object once it sees
        // reached, and it cannot return from its wait before the lock is released.
        changed.notify_all();
    }
};

// A stream runs its work in order on a thread of its own.
struct CuStreamTag {
    CuContextTag* context = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<CuResult()>> work;
    // Set in the same locked step that takes the work off the queue, so an empty queue with
    // running false really means that nothing is left to do.
    bool running = false;  // a piece of work is executing
    // Guarded by mutex. Once set, enqueue refuses new work, and the thread ends when the queue is
    // empty.
    bool stop = false;
    // Atomic because the stream thread reads it under g_testMutex or the waiter's mutex, while
    // cuStreamDestroy sets it holding neither.
    std::atomic<bool> abort{false};
    // Guarded by the stream's mutex, and null except during a wait that has to block.
    // cuStreamDestroy uses it to find the wait it must end.
    FenceWaiter* waiter = nullptr;  // of the wait under way
    // The first failure since the last synchronisation; later ones do not replace it.
    CuResult error = kCuSuccess;
};

struct CuExternalMemoryTag {
    softgpu::Ref<softgpu::Resource> resource;
    uint64_t size = 0;
    int mappings = 0;
};

// Queued signals and waits capture their own reference to the fence, so they do not depend on this
// object once they are enqueued.
struct CuExternalSemaphoreTag {
    softgpu::Ref<softgpu::Fence> fence;
};

namespace {
std::atomic<bool> g_initialized{false};

// Contexts, allocations and imports.
std::mutex g_cudaMutex;
std::map<CuDevice, CuContextTag*> g_primaryContexts;
// Each thread has its own stack, so it needs no lock, and a new thread must push a context before
// it can create streams or allocate. The pointers own nothing and do not count as retains; they
// stay usable because context objects are not deleted on release.
thread_local std::vector<CuContextTag*> t_contextStack;
struct Allocation {
    void* block = nullptr;                   // owned memory (cuMemAlloc_v2), else null
    CuExternalMemoryTag* mapping = nullptr;  // the import a mapped buffer belongs to
    uint64_t bytes = 0;
};
// Keyed by the start address handed to the caller. A pointer into the middle of a buffer is
// therefore not found, and cuMemFree rejects it.
std::unordered_map<CuDevicePtr, Allocation> g_allocations;
// Sum of the sizes asked for in cuMemAlloc, without the rounding; mapped buffers do not count.
uint64_t g_allocatedBytes = 0;
// Counts external memories and external semaphores together.
int g_liveImports = 0;

// Test switches and the stream log.
std::mutex g_testMutex;
std::condition_variable g_holdChanged;
bool g_hold = false;
std::vector<StreamEvent> g_events;

void logEvent(StreamEvent::Kind kind, uint64_t value, bool reached) {
    std::lock_guard<std::mutex> lock(g_testMutex);
    g_events.push_back({kind, value, reached});
}

// The name passed here is the exported one, so cuMemAlloc asks about "cuMemAlloc_v2".
bool failing(const char* name) { return driverCallFails(name); }

CuResult enqueue(CuStream stream, std::function<CuResult()> work) {
    if (!stream) return kCuErrorInvalidValue;
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        // The check shares the lock with the push, so nothing can join the queue after
        // cuStreamDestroy has set stop.
        if (stream->stop) return kCuErrorInvalidHandle;
        stream->work.push_back(std::move(work));
    }
    stream->wake.notify_all();
    return kCuSuccess;
}

CuContextTag* currentContext() { return t_contextStack.empty() ? nullptr : t_contextStack.back(); }

// Body of a stream's thread. It takes one piece of work at a time and runs it with no lock held,
// so that other threads can enqueue meanwhile and the work itself can lock the stream or the event
// log.
void streamLoop(CuStreamTag* s) {
    kxos::setCurrentThreadName("kx CUDA Stream");
    for (;;) {
        std::function<CuResult()> job;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            // stop alone does not end the loop: work still queued is taken first, and the thread
            // returns only when the queue is empty.
            s->wake.wait(lock, [&] { return s->stop || !s->work.empty(); });
            if (s->work.empty()) return;  // stopping with nothing left
            job = std::move(s->work.front());
            s->work.pop_front();
            s->running = true;
        }
        {
            // A hold stops the stream between taking the work and running it, so running is
            // already true and a synchronisation keeps waiting. The lock ends with this block
            // because the work may call logEvent, which takes the same mutex.
            std::unique_lock<std::mutex> lock(g_testMutex);
            g_holdChanged.wait(lock, [&] { return !g_hold || s->abort.load(); });
        }
        // After a failure the stream skips its work until the next synchronisation.
        CuResult before;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            before = s->error;
        }
        // Skipped work still leaves the queue and passes the old error on. If the first of three
        // pieces returns 719, the other two are dropped without running, synchronize returns 719
        // and clears it, and work enqueued after that runs again.
        const CuResult r = before != kCuSuccess ? before : job();
        std::lock_guard<std::mutex> lock(s->mutex);
        if (r != kCuSuccess && s->error == kCuSuccess) s->error = r;
        s->running = false;
        // Notified only when the queue has run dry, which is the condition synchronize waits for.
        if (s->work.empty()) s->idle.notify_all();
    }
}

// Blocks the stream's thread until the fence reaches value, and returns false if the stream is
// being destroyed first. A value already reached returns at once without creating a waiter. The
// waiter is on the heap because an abandoned wait can end before the fence is done with it.
bool waitForFence(CuStreamTag* s, softgpu::Fence& fence, uint64_t value) {
    if (fence.getCompletedValue() >= value) return true;
    auto* waiter = new FenceWaiter;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // Published before the wait begins, so that cuStreamDestroy can find and wake it. If
        // destruction looked before this point, abort is already set and the wait below ends on
        // its first check.
        s->waiter = waiter;
    }
    fence.setEventOnCompletion(value, waiter);
    bool reached;
    {
        std::unique_lock<std::mutex> lock(waiter->mutex);
        waiter->changed.wait(lock, [&] { return waiter->reached || s->abort.load(); });
        // Read under the waiter's mutex, so it tells which side ended the wait; if both happened,
        // the reached value wins and the wait succeeds.
        reached = waiter->reached;
    }
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // Cleared under the stream's mutex before the waiter may be deleted, since cuStreamDestroy
        // uses the pointer while holding that mutex.
        s->waiter = nullptr;
    }
    // An abandoned wait leaves its waiter to the fence, which may still set it.
    if (reached) delete waiter;
    return reached;
}

// Waits until the stream has run everything enqueued; its error, which is then cleared.
CuResult synchronize(CuStreamTag* s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    // Work that other threads enqueue during the wait prolongs it, because the queue has to be
    // empty at the moment of the check.
    s->idle.wait(lock, [&] { return s->work.empty() && !s->running; });
    const CuResult r = s->error;
    s->error = kCuSuccess;
    return r;
}

// The adapters with a CUDA device, in adapter order.
std::vector<softgpu::Ref<softgpu::Adapter>> cudaAdapters() {
    // The list is built anew on each call, and a CUDA ordinal is a position in the result, not an
    // adapter index. With NVIDIA adapters at 0 and 2 and another vendor's at 1, the ordinals 0 and
    // 1 mean adapters 0 and 2; if adapter 0 is listed in adaptersWithoutCuda, ordinal 0 means
    // adapter 2.
    DriverConfig c = driverConfig();
    std::vector<softgpu::Ref<softgpu::Adapter>> all = softgpu::adapters(), out;
    for (uint32_t i = 0; i < all.size(); ++i) {
        if (all[i]->config().vendorId != 0x10DE) continue;
        if (std::find(c.adaptersWithoutCuda.begin(), c.adaptersWithoutCuda.end(), i) !=
            c.adaptersWithoutCuda.end())
            continue;
        out.push_back(all[i]);
    }
    return out;
}

// Builds the 16 bytes from four groups of four: a fixed tag, the low and the high part of the
// adapter's identity, and the ordinal plus one. The same adapter at the same ordinal thus gets the
// same UUID each time, and ordinal 0 stores 1 in the last group.
CuUuid uuidOf(const softgpu::Luid& luid, int ordinal) {
    CuUuid u{};
    const uint8_t tag[4] = {0x4B, 0x58, 0x43, 0x55};
    std::memcpy(u.bytes, tag, 4);
    std::memcpy(u.bytes + 4, &luid.lowPart, 4);
    std::memcpy(u.bytes + 8, &luid.highPart, 4);
    uint32_t n = static_cast<uint32_t>(ordinal) + 1;
    std::memcpy(u.bytes + 12, &n, 4);
    return u;
}

CuResult cuInit(unsigned int flags) {
    if (flags != 0) return kCuErrorInvalidValue;
    if (failing("cuInit")) return kCuErrorUnknown;
    // Set before the devices are looked for, so after kCuErrorNoDevice the other calls still work
    // and cuDeviceGetCount reports 0 with success.
    g_initialized = true;
    return cudaAdapters().empty() ? kCuErrorNoDevice : kCuSuccess;
}

CuResult cuDeviceGetCount(int* count) {
    if (!g_initialized) return kCuErrorNotInitialized;
    if (!count) return kCuErrorInvalidValue;
    *count = static_cast<int>(cudaAdapters().size());
    return kCuSuccess;
}

CuResult cuDeviceGet(CuDevice* device, int ordinal) {
    if (!g_initialized) return kCuErrorNotInitialized;
    if (!device) return kCuErrorInvalidValue;
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= cudaAdapters().size()) return kCuErrorInvalidDevice;
    *device = ordinal;
    return kCuSuccess;
}

CuResult cuDeviceGetLuid(char* luid, unsigned int* nodeMask, CuDevice device) {
    if (!g_initialized) return kCuErrorNotInitialized;
    if (!luid || !nodeMask) return kCuErrorInvalidValue;
    std::vector<softgpu::Ref<softgpu::Adapter>> list = cudaAdapters();
    if (device < 0 || static_cast<size_t>(device) >= list.size()) return kCuErrorInvalidDevice;
    // The caller's buffer must hold 8 bytes: the low part goes to bytes 0 to 3 and the high part
    // to bytes 4 to 7.
    softgpu::Luid l = list[static_cast<size_t>(device)]->luid();
    std::memcpy(luid, &l.lowPart, 4);
    std::memcpy(luid + 4, &l.highPart, 4);
    *nodeMask = 1;
    return kCuSuccess;
}

CuResult cuDeviceGetUuid(CuUuid* uuid, CuDevice device) {
    if (!g_initialized) return kCuErrorNotInitialized;
    if (!uuid) return kCuErrorInvalidValue;
    std::vector<softgpu::Ref<softgpu::Adapter>> list = cudaAdapters();
    if (device < 0 || static_cast<size_t>(device) >= list.size()) return kCuErrorInvalidDevice;
    *uuid = uuidOf(list[static_cast<size_t>(device)]->luid(), device);
    return kCuSuccess;
}

// ---- Contexts

CuResult cuDevicePrimaryCtxRetain(CuContext* context, CuDevice device) {
    if (!g_initialized) return kCuErrorNotInitialized;
    if (!context) return kCuErrorInvalidValue;
    if (failing("cuDevicePrimaryCtxRetain")) return kCuErrorUnknown;
    std::vector<softgpu::Ref<softgpu::Adapter>> list = cudaAdapters();
    if (device < 0 || static_cast<size_t>(device) >= list.size()) return kCuErrorInvalidDevice;
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    // A reference to the map's slot, which starts as null on a device's first retain; assigning to
    // c therefore also stores the new context in the map.
    CuContextTag*& c = g_primaryContexts[device];
    if (!c) {
        c = new CuContextTag;
        c->device = device;
    }
    // Runs on the first retain and again after a full release has dropped the device. The count
    // goes up only after this succeeds, so a failed retain needs no release, and the next one
    // tries again.
    if (!c->d3d && softgpu::failed(softgpu::createDevice(list[static_cast<size_t>(device)].get(),
                                                         softgpu::FeatureLevel::Level12_0, c->d3d)))
        return kCuErrorUnknown;
    ++c->retains;
    *context = c;
    return kCuSuccess;
}

// A release without a matching retain returns kCuErrorInvalidContext, so the count cannot fall
// below zero.
CuResult cuDevicePrimaryCtxRelease(CuDevice device) {
    if (!g_initialized) return kCuErrorNotInitialized;
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    auto it = g_primaryContexts.find(device);
    if (it == g_primaryContexts.end() || it->second->retains == 0) return kCuErrorInvalidContext;
    // The handle stays valid for the next retain; its device goes with the last release.
    if (--it->second->retains == 0) it->second->d3d.reset();
    return kCuSuccess;
}

CuResult cuCtxPushCurrent(CuContext context) {
    if (!g_initialized) return kCuErrorNotInitialized;
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    if (!context || context->retains == 0) return kCuErrorInvalidContext;
    t_contextStack.push_back(context);
    return kCuSuccess;
}

CuResult cuCtxPopCurrent(CuContext* context) {
    if (!g_initialized) return kCuErrorNotInitialized;
    if (t_contextStack.empty()) return kCuErrorInvalidContext;
    // The out pointer is optional; with null the context is popped and not reported.
    if (context) *context = t_contextStack.back();
    t_contextStack.pop_back();
    return kCuSuccess;
}

CuResult cuCtxSynchronize() {
    CuContextTag* c = currentContext();
    if (!c) return kCuErrorInvalidContext;
    std::vector<CuStreamTag*> streams;
    {
        std::lock_guard<std::mutex> lock(g_cudaMutex);
        // Copies the list so that the waits below run without g_cudaMutex; holding it would block
        // allocations, imports and stream creation for as long as the streams are busy.
        streams = c->streams;
    }
    CuResult result = kCuSuccess;
    for (CuStreamTag* s : streams) {
        const CuResult r = synchronize(s);
        // The loop goes on after a failure, so every listed stream is waited for and has its error
        // cleared; the caller gets the first error in creation order.
        if (result == kCuSuccess) result = r;
    }
    return result;
}

// ---- Streams

CuResult cuStreamCreate(CuStream* stream, unsigned int flags) {
    if (!stream) return kCuErrorInvalidValue;
    CuContextTag* c = currentContext();
    if (!c) return kCuErrorInvalidContext;
    if (flags != 0) return kCuErrorInvalidValue;
    if (failing("cuStreamCreate")) return kCuErrorUnknown;
    auto* s = new CuStreamTag;
    // Set before the thread starts, so the stream is complete by the time streamLoop can see it.
    s->context = c;
    s->thread = std::thread(streamLoop, s);
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    c->streams.push_back(s);
    *stream = s;
    return kCuSuccess;
}

// Ends the stream and blocks until its thread has finished. The order is to unlist it, refuse new
// work, abort, wake the thread wherever it may be waiting, join, and delete.
CuResult cuStreamDestroy(CuStream stream) {
    if (!stream) return kCuErrorInvalidHandle;
    {
        std::lock_guard<std::mutex> lock(g_cudaMutex);
        std::vector<CuStreamTag*>& list = stream->context->streams;
        auto it = std::find(list.begin(), list.end(), stream);
        if (it == list.end()) return kCuErrorInvalidHandle;
        list.erase(it);
    }
    // Work already enqueued still runs, except that a wait for a fence value not yet reached
    // fails (and with it the work after it); then the thread ends.
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        stream->stop = true;
    }
    // abort must be set before the locks below are taken. The thread checks it under those same
    // mutexes, so it either sees the new value or is already waiting when the notification
    // arrives; otherwise the wake-up could fall between its check and its sleep.
    stream->abort = true;
    {
        std::lock_guard<std::mutex> lock(g_testMutex);  // wakes a held stream
    }
    g_holdChanged.notify_all();
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        // The stream's mutex keeps the waiter alive here, since waitForFence needs that mutex to
        // clear the pointer before deleting it.
        if (stream->waiter) {
            std::lock_guard<std::mutex> waiterLock(stream->waiter->mutex);
            stream->waiter->changed.notify_all();
        }
    }
    stream->wake.notify_all();
    // The thread uses the stream object until it returns, so the join has to come before the
    // delete.
    stream->thread.join();
    delete stream;
    return kCuSuccess;
}

// ---- Memory

CuResult cuMemAlloc(CuDevicePtr* pointer, size_t bytes) {
    if (!pointer) return kCuErrorInvalidValue;
    *pointer = 0;
    if (!currentContext()) return kCuErrorInvalidContext;
    if (bytes == 0) return kCuErrorInvalidValue;
    if (failing("cuMemAlloc_v2")) return kCuErrorOutOfMemory;
    // Device memory is host memory, aligned as the driver aligns allocations.
    void* block = std::aligned_alloc(256, (bytes + 255) / 256 * 256);
    // The size was rounded up to a multiple of the 256-byte alignment, as std::aligned_alloc
    // expects: 1 byte takes 256, 256 stays 256, and 257 takes 512. The table below records the
    // size asked for.
    if (!block) return kCuErrorOutOfMemory;
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    *pointer = reinterpret_cast<CuDevicePtr>(block);
    g_allocations[*pointer] = Allocation{block, nullptr, bytes};
    g_allocatedBytes += bytes;
    return kCuSuccess;
}

// Frees an owned block or just forgets a mapping, whose bytes belong to the imported resource. A
// null pointer succeeds, while an unknown or already freed one gives kCuErrorInvalidValue. A
// context must be current even for null.
CuResult cuMemFree(CuDevicePtr pointer) {
    if (!currentContext()) return kCuErrorInvalidContext;
    if (pointer == 0) return kCuSuccess;
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    auto it = g_allocations.find(pointer);
    if (it == g_allocations.end()) return kCuErrorInvalidValue;
    if (it->second.block) {
        std::free(it->second.block);
        g_allocatedBytes -= it->second.bytes;
    } else {
        --it->second.mapping->mappings;
    }
    g_allocations.erase(it);
    return kCuSuccess;
}

// ---- External memory and semaphores

CuResult cuImportExternalMemory(CuExternalMemory* memory, const CuExternalMemoryHandleDesc* desc) {
    if (!memory || !desc) return kCuErrorInvalidValue;
    *memory = nullptr;
    CuContextTag* c = currentContext();
    if (!c) return kCuErrorInvalidContext;
    if (desc->type != kCuExternalMemoryD3D12Resource || !(desc->flags & kCuExternalMemoryDedicated) ||
        desc->size == 0)
        return kCuErrorInvalidValue;
    if (failing("cuImportExternalMemory")) return kCuErrorUnknown;
    softgpu::Ref<softgpu::Resource> resource;
    // The handle is opened through the context's device, so importing needs a context that is
    // still retained.
    if (!c->d3d ||
        softgpu::failed(c->d3d->openSharedHandle(static_cast<softgpu::SharedHandle>(desc->handle), resource)))
        return kCuErrorInvalidHandle;
    const softgpu::ResourceDesc rd = resource->getDesc();
    // The upper limit is the size of the resource's allocation, which may exceed its data; mapping
    // a buffer later also checks against dataSize().
    if (desc->size > c->d3d->getResourceAllocationInfo(0, 1, &rd).sizeInBytes) return kCuErrorInvalidValue;
    auto* m = new CuExternalMemoryTag;
    // This reference keeps the resource, and so the bytes behind mapped pointers, while the import
    // exists.
    m->resource = resource;
    m->size = desc->size;
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    ++g_liveImports;
    *memory = m;
    return kCuSuccess;
}

// Hands out a pointer straight into the resource's bytes. The offset is compared with the import's
// size first, so the subtraction after it cannot wrap, and the sum of offset and size then stays
// within that size. With an import of 65536 bytes, 10000 of them data, offset 4096 leaves room for
// at most 5904.
CuResult cuExternalMemoryGetMappedBuffer(CuDevicePtr* pointer, CuExternalMemory memory,
                                         const CuExternalMemoryBufferDesc* desc) {
    if (!pointer || !memory || !desc) return kCuErrorInvalidValue;
    *pointer = 0;
    if (!currentContext()) return kCuErrorInvalidContext;
    // The mapping may reach past the resource's bytes only as far as its allocation does; the
    // bytes beyond them are not the resource's.
    if (desc->flags != 0 || desc->size == 0 || desc->offset > memory->size ||
        desc->size > memory->size - desc->offset || desc->offset + desc->size > memory->resource->dataSize())
        return kCuErrorInvalidValue;
    if (failing("cuExternalMemoryGetMappedBuffer")) return kCuErrorUnknown;
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    *pointer = reinterpret_cast<CuDevicePtr>(memory->resource->hostData() + desc->offset);
    // The table holds one entry per start address, so a second mapping at the same address is
    // refused until the first is freed. Mappings at different offsets may overlap.
    if (g_allocations.count(*pointer)) {
        *pointer = 0;
        return kCuErrorIllegalState;  // mapped already
    }
    g_allocations[*pointer] = Allocation{nullptr, memory, desc->size};
    ++memory->mappings;
    return kCuSuccess;
}

// Drops the import and its mapped buffers. A later cuMemFree of such a pointer finds no entry and
// returns kCuErrorInvalidValue, and g_allocatedBytes does not change because mappings were never
// added to it.
CuResult cuDestroyExternalMemory(CuExternalMemory memory) {
    if (!memory) return kCuErrorInvalidHandle;
    {
        std::lock_guard<std::mutex> lock(g_cudaMutex);
        // Buffers still mapped go with it.
        for (auto it = g_allocations.begin(); it != g_allocations.end();)
            it = it->second.mapping == memory ? g_allocations.erase(it) : std::next(it);
        --g_liveImports;
    }
    delete memory;
    return kCuSuccess;
}

// Works like the memory import, but opens the shared handle as a fence. The out pointer is cleared
// once the arguments are known not to be null, so later failures leave it null.
CuResult cuImportExternalSemaphore(CuExternalSemaphore* semaphore,
                                   const CuExternalSemaphoreHandleDesc* desc) {
    if (!semaphore || !desc) return kCuErrorInvalidValue;
    *semaphore = nullptr;
    CuContextTag* c = currentContext();
    if (!c) return kCuErrorInvalidContext;
    if (desc->type != kCuExternalSemaphoreD3D12Fence) return kCuErrorInvalidValue;
    if (failing("cuImportExternalSemaphore")) return kCuErrorUnknown;
    softgpu::Ref<softgpu::Fence> fence;
    if (!c->d3d ||
        softgpu::failed(c->d3d->openSharedHandle(static_cast<softgpu::SharedHandle>(desc->handle), fence)))
        return kCuErrorInvalidHandle;
    auto* s = new CuExternalSemaphoreTag;
    s->fence = fence;
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    ++g_liveImports;
    *semaphore = s;
    return kCuSuccess;
}

CuResult cuDestroyExternalSemaphore(CuExternalSemaphore semaphore) {
    if (!semaphore) return kCuErrorInvalidHandle;
    {
        std::lock_guard<std::mutex> lock(g_cudaMutex);
        --g_liveImports;
    }
    delete semaphore;
    return kCuSuccess;
}

// The argument checks both semaphore calls make, then one piece of stream work per semaphore,
// made by work(fence, value).
template <class MakeWork>
CuResult enqueueSemaphoreWork(const char* call, const CuExternalSemaphore* semaphores,
                              const CuExternalSemaphoreParams* params, unsigned int count, CuStream stream,
                              MakeWork work) {
    // With a count of 0 both arrays may be null; the call then succeeds and queues nothing, but it
    // still needs a stream.
    if ((count && (!semaphores || !params)) || !stream) return kCuErrorInvalidValue;
    if (failing(call)) return kCuErrorUnknown;
    for (unsigned int i = 0; i < count; ++i) {
        // Fence and value are copied into the work here, so the caller may reuse its arrays after
        // the return. If enqueue fails partway, the pieces queued before it stay queued.
        const CuResult r = enqueue(stream, work(semaphores[i]->fence, params[i].fenceValue));
        if (r != kCuSuccess) return r;
    }
    return kCuSuccess;
}

CuResult cuSignalExternalSemaphoresAsync(const CuExternalSemaphore* semaphores,
                                         const CuExternalSemaphoreParams* params, unsigned int count,
                                         CuStream stream) {
    return enqueueSemaphoreWork("cuSignalExternalSemaphoresAsync", semaphores, params, count, stream,
                                [](softgpu::Ref<softgpu::Fence> fence, uint64_t value) {
                                    return [fence, value] {
                                        // Logged before the signal, so a thread woken by the fence
                                        // finds the event already in the log.
                                        logEvent(StreamEvent::kSignal, value, true);
                                        return softgpu::failed(fence->signal(value)) ? kCuErrorUnknown
                                                                                     : kCuSuccess;
                                    };
                                });
}

CuResult cuWaitExternalSemaphoresAsync(const CuExternalSemaphore* semaphores,
                                       const CuExternalSemaphoreParams* params, unsigned int count,
                                       CuStream stream) {
    return enqueueSemaphoreWork(
        "cuWaitExternalSemaphoresAsync", semaphores, params, count, stream,
        [stream](softgpu::Ref<softgpu::Fence> fence, uint64_t value) {
            return [fence, value, stream] {
                // Records whether the value had been reached when the wait began; a wait that
                // blocks and later succeeds is still logged as false.
                logEvent(StreamEvent::kWait, value, fence->getCompletedValue() >= value);
                // The captured stream pointer is valid here because cuStreamDestroy joins the
                // thread before deleting the stream. A false result becomes the stream's error and
                // makes it skip the work that follows.
                return waitForFence(stream, *fence, value) ? kCuSuccess : kCuErrorLaunchFailed;
            };
        });
}
}  // namespace

// Needs no cuInit, and returns an all-zero UUID for an ordinal without a device.
CuUuid cudaDeviceUuid(int ordinal) {
    std::vector<softgpu::Ref<softgpu::Adapter>> list = cudaAdapters();
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= list.size()) return CuUuid{};
    return uuidOf(list[static_cast<size_t>(ordinal)]->luid(), ordinal);
}

void* cudaDriverProc(const char* name) {
    struct Export {
        const char* name;
        void* proc;
    };
    // The static_cast to the declared function type makes the build fail if an entry point's
    // signature drifts from the header, which the cast to void* alone would hide. Names must match
    // exactly, version suffix included: "cuMemAlloc_v2" is found, "cuMemAlloc" gives null.
    static const Export exports[] = {
        {"cuInit", reinterpret_cast<void*>(static_cast<CuInitFn>(&cuInit))},
        {"cuDeviceGetCount", reinterpret_cast<void*>(static_cast<CuDeviceGetCountFn>(&cuDeviceGetCount))},
        {"cuDeviceGet", reinterpret_cast<void*>(static_cast<CuDeviceGetFn>(&cuDeviceGet))},
        {"cuDeviceGetLuid", reinterpret_cast<void*>(static_cast<CuDeviceGetLuidFn>(&cuDeviceGetLuid))},
        {"cuDeviceGetUuid", reinterpret_cast<void*>(static_cast<CuDeviceGetUuidFn>(&cuDeviceGetUuid))},
        {"cuDevicePrimaryCtxRetain",
         reinterpret_cast<void*>(static_cast<CuDevicePrimaryCtxRetainFn>(&cuDevicePrimaryCtxRetain))},
        {"cuDevicePrimaryCtxRelease",
         reinterpret_cast<void*>(static_cast<CuDevicePrimaryCtxReleaseFn>(&cuDevicePrimaryCtxRelease))},
        {"cuCtxPushCurrent_v2", reinterpret_cast<void*>(static_cast<CuCtxPushCurrentFn>(&cuCtxPushCurrent))},
        {"cuCtxPopCurrent_v2", reinterpret_cast<void*>(static_cast<CuCtxPopCurrentFn>(&cuCtxPopCurrent))},
        {"cuCtxSynchronize", reinterpret_cast<void*>(static_cast<CuCtxSynchronizeFn>(&cuCtxSynchronize))},
        {"cuStreamCreate", reinterpret_cast<void*>(static_cast<CuStreamCreateFn>(&cuStreamCreate))},
        {"cuStreamDestroy_v2", reinterpret_cast<void*>(static_cast<CuStreamDestroyFn>(&cuStreamDestroy))},
        {"cuMemAlloc_v2", reinterpret_cast<void*>(static_cast<CuMemAllocFn>(&cuMemAlloc))},
        {"cuMemFree_v2", reinterpret_cast<void*>(static_cast<CuMemFreeFn>(&cuMemFree))},
        {"cuImportExternalMemory",
         reinterpret_cast<void*>(static_cast<CuImportExternalMemoryFn>(&cuImportExternalMemory))},
        {"cuExternalMemoryGetMappedBuffer",
         reinterpret_cast<void*>(
             static_cast<CuExternalMemoryGetMappedBufferFn>(&cuExternalMemoryGetMappedBuffer))},
        {"cuDestroyExternalMemory",
         reinterpret_cast<void*>(static_cast<CuDestroyExternalMemoryFn>(&cuDestroyExternalMemory))},
        {"cuImportExternalSemaphore",
         reinterpret_cast<void*>(static_cast<CuImportExternalSemaphoreFn>(&cuImportExternalSemaphore))},
        {"cuDestroyExternalSemaphore",
         reinterpret_cast<void*>(static_cast<CuDestroyExternalSemaphoreFn>(&cuDestroyExternalSemaphore))},
        {"cuSignalExternalSemaphoresAsync",
         reinterpret_cast<void*>(static_cast<CuExternalSemaphoresAsyncFn>(&cuSignalExternalSemaphoresAsync))},
        {"cuWaitExternalSemaphoresAsync",
         reinterpret_cast<void*>(static_cast<CuExternalSemaphoresAsyncFn>(&cuWaitExternalSemaphoresAsync))},
    };
    for (const Export& e : exports)
        if (!std::strcmp(e.name, name)) return e.proc;
    return nullptr;
}

// Clears only the flag; contexts, streams, allocations and imports stay as they are.
void resetCudaForTesting() { g_initialized = false; }

CuResult enqueueStreamWork(CuStream stream, std::function<CuResult()> work) {
    // An empty function is refused here because calling it would throw on the stream's thread. A
    // null stream is caught by enqueue.
    if (!work) return kCuErrorInvalidValue;
    return enqueue(stream, [work = std::move(work)] {
        logEvent(StreamEvent::kWork, 0, true);
        return work();
    });
}

std::vector<StreamEvent> streamEventsForTesting() {
    std::lock_guard<std::mutex> lock(g_testMutex);
    return g_events;
}

void clearStreamEventsForTesting() {
    std::lock_guard<std::mutex> lock(g_testMutex);
    g_events.clear();
}

void holdStreamsForTesting(bool hold) {
    {
        std::lock_guard<std::mutex> lock(g_testMutex);
        // A piece of work already past the hold check runs to its end; the hold takes effect at
        // the next piece.
        g_hold = hold;
    }
    g_holdChanged.notify_all();
}

uint64_t cudaAllocatedBytesForTesting() {
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    return g_allocatedBytes;
}

int cudaLiveImportsForTesting() {
    std::lock_guard<std::mutex> lock(g_cudaMutex);
    return g_liveImports;
}

// Returns string literals, so the caller has nothing to free.
const char* cudaResultName(CuResult result) {
    switch (result) {
        case kCuSuccess:
            return "CUDA_SUCCESS";
        case kCuErrorInvalidValue:
            return "CUDA_ERROR_INVALID_VALUE";
        case kCuErrorOutOfMemory:
            return "CUDA_ERROR_OUT_OF_MEMORY";
        case kCuErrorNotInitialized:
            return "CUDA_ERROR_NOT_INITIALIZED";
        case kCuErrorNoDevice:
            return "CUDA_ERROR_NO_DEVICE";
        case kCuErrorInvalidDevice:
            return "CUDA_ERROR_INVALID_DEVICE";
        case kCuErrorInvalidContext:
            return "CUDA_ERROR_INVALID_CONTEXT";
        case kCuErrorInvalidHandle:
            return "CUDA_ERROR_INVALID_HANDLE";
        case kCuErrorIllegalState:
            return "CUDA_ERROR_ILLEGAL_STATE";
        case kCuErrorLaunchFailed:
            return "CUDA_ERROR_LAUNCH_FAILED";
        default:
            return "CUDA_ERROR_UNKNOWN";
    }
}

}  // namespace kxnv
