// The recorded form of the graphics commands of a command list.
#pragma once

#include <cstdint>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/detail/recording.h"
#include "platform/softgpu/pipeline_types.h"

namespace softgpu::detail {

struct SetPrimitiveTopologyCmd {
    CommandHeader header;
    PrimitiveTopology topology;
    uint32_t pad;
};

struct SetVertexBuffersCmd {
    CommandHeader header;
    uint32_t startSlot;
    uint32_t count;
    // followed by `count` VertexBufferView records
    const VertexBufferView* views() const { return reinterpret_cast<const VertexBufferView*>(this + 1); }
};

struct SetIndexBufferCmd {
    CommandHeader header;
    IndexBufferView view;
};

struct SetViewportsCmd {
    CommandHeader header;
    uint32_t count;
    uint32_t pad;
    Viewport viewports[kViewportAndScissorRects];
};

struct SetScissorRectsCmd {
    CommandHeader header;
    uint32_t count;
    uint32_t pad;
    Rect rects[kViewportAndScissorRects];
};

// The views as they were when set: render-target views are read at recording.
struct SetRenderTargetsCmd {
    CommandHeader header;
    uint32_t count;
    uint32_t hasDepth;
    Descriptor targets[kSimultaneousRenderTargetCount];
    Descriptor depth;
};

struct ClearRenderTargetCmd {
    CommandHeader header;
    Descriptor target;
    float color[4];
    uint32_t rectCount;
    uint32_t pad;
    // followed by `rectCount` Rect records
    const Rect* rects() const { return reinterpret_cast<const Rect*>(this + 1); }
};

struct ClearDepthStencilCmd {
    CommandHeader header;
    Descriptor target;
    float depth;
    uint32_t flags;  // ClearFlags
    uint32_t rectCount;
    uint32_t pad;
    // followed by `rectCount` Rect records
    const Rect* rects() const { return reinterpret_cast<const Rect*>(this + 1); }
};

struct DrawCmd {
    CommandHeader header;
    uint32_t count;  // vertices, or indices when indexed
    uint32_t instanceCount;
    uint32_t start;  // first vertex or first index
    int32_t baseVertex;
    uint32_t startInstance;
    uint32_t indexed;
};

}  // namespace softgpu::detail
