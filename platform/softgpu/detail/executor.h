// Interprets recorded command lists on a queue's worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/types.h"

namespace softgpu {
struct ExportKernels;
class CommandList;
class DescriptorHeap;
class PipelineState;
class Resource;
class RootSignature;
class StateObject;
}  // namespace softgpu

namespace softgpu::detail {

struct Recording;
struct ClearRenderTargetCmd;
struct ClearDepthStencilCmd;
struct DrawCmd;
struct SetRenderTargetsCmd;

// Buffer copies up to this size run in batches; larger ones fan out on their own.
inline constexpr uint64_t kLargestBatchedCopy = 1u << 20;

class Executor {
public:
    explicit Executor(CommandListType queueType) : m_queueType(queueType) {}
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Before the lists of one submission run: its serial and the queue's abandon mark, which
    // other threads may raise while it runs (CommandQueue::abandonRayWork).
    void beginSubmission(uint64_t serial, const std::atomic<uint64_t>* abandonedThrough);
    // Runs one list; the pending CPU reads of its copies carry tickets from ticketBase on.
    void run(const Recording& recording, uint64_t ticketBase);
    // The end of one executeCommandLists: states decay where the rules say so.
    void finishSubmission();
    // A submission that will never run gives up its pending reads.
    static void discard(const Recording& recording, uint64_t ticketBase);

private:
    void use(Resource* r, uint32_t subresource, ResourceStates need, const char* what);
    void transition(Resource* r, uint32_t subresource, ResourceStates before, ResourceStates after);
    void touch(Resource* r);
    // Runs the buffer copy at `at` and those after it that do not depend on one another
    // (executor_copies.cpp), taking tickets for their CPU reads; returns the record after
    // the last one run.
    const uint64_t* copyBufferRegions(const uint64_t* at, const uint64_t* end, uint64_t& ticket);

    // The root signature and arguments of one kind of work: compute and graphics keep their
    // own, as on the GPU.
    struct RootState {
        RootSignature* signature = nullptr;
        uint64_t arguments[kMaxRootCost] = {};
        uint64_t setMask = 0;  // bit p: root parameter p was given an argument
        uint32_t constants[kMaxRootCost] = {};
    };

    // ---- compute and ray dispatch (executor_dispatch.cpp)
    void resetBindings();
    static void setRootSignature(RootState& root, RootSignature* rootSignature);
    static void setRootConstants(RootState& root, uint32_t parameter, uint32_t offset, uint32_t count,
                                 const uint32_t* values);
    static void setRootArgument(RootState& root, uint32_t parameter, uint64_t value);
    // Snapshots the root arguments and tables into m_bindings; false when nothing can run.
    bool bindRoot(const RootState& root, const char* what);
    void dispatch(uint32_t x, uint32_t y, uint32_t z);
    void dispatchRays(const DispatchRaysDesc& desc);

    // ---- graphics (executor_graphics.cpp)
    // Runs the graphics record at `at`; false when it is no graphics command.
    bool runGraphics(const uint64_t* at);
    void setRenderTargets(const SetRenderTargetsCmd& cmd);
    void clearRenderTarget(const ClearRenderTargetCmd& cmd);
    void clearDepthStencil(const ClearDepthStencilCmd& cmd);
    void draw(const DrawCmd& cmd);

    CommandListType m_queueType;
    bool m_validate = false;
    std::vector<Resource*> m_touched;
    // Bindings as the list walks; later work (dispatches) snapshots them.
    DescriptorHeap* m_descriptorHeaps[2] = {nullptr, nullptr};
    PipelineState* m_pipeline = nullptr;
    StateObject* m_stateObject = nullptr;
    RootState m_computeRoot;
    RootState m_graphicsRoot;
    Bindings m_bindings;
    // The input assembler, rasteriser and output-merger state as the list walks.
    struct GraphicsState {
        PrimitiveTopology topology = PrimitiveTopology::Undefined;
        VertexBufferView vertexBuffers[kInputAssemblerVertexInputSlots] = {};
        IndexBufferView indexBuffer;
        uint32_t viewportCount = 0;
        Viewport viewports[kViewportAndScissorRects] = {};
        uint32_t scissorCount = 0;
        Rect scissors[kViewportAndScissorRects] = {};
        uint32_t targetCount = 0;
        Descriptor targets[kSimultaneousRenderTargetCount] = {};
        bool hasDepth = false;
        Descriptor depth = {};
    };
    GraphicsState m_graphics;
    // Reused from one draw to the next.
    struct DrawScratch;
    DrawScratch* m_drawScratch = nullptr;
    // The record codes of a ray dispatch's three shader tables, reused from one dispatch
    // to the next.
    std::vector<uint16_t> m_resolvedRecords;
    uint32_t m_workers = 0;  // pool threads a dispatch takes, found at the first dispatch
    bool abandoned() const {
        return m_abandonedThrough && m_abandonedThrough->load(std::memory_order_acquire) >= m_submission;
    }
    uint64_t m_submission = 0;
    const std::atomic<uint64_t>* m_abandonedThrough = nullptr;
    // The list whose abandoned ray dispatch was cut short or skipped: its dispatches, draws and
    // clears after it in abandoned submissions, which would make images of the incomplete
    // results, are skipped too. Other lists on the queue (a texture's mip levels, built by a
    // loading thread behind the frame) are not the abandoned work and run whole.
    const CommandList* m_cutList = nullptr;
    const CommandList* m_runningList = nullptr;
    bool cut() const { return m_cutList && m_cutList == m_runningList; }
};

}  // namespace softgpu::detail
