// Small buffers of the scene's meshes as ranges of shared blocks. A buffer of its own takes at
// least 64 KiB of its heap (placed buffers keep that alignment), and every mesh has several
// (upload copies, group buffers, its structure): a mesh of a few triangles held some 450 KiB.
// Ranges of 1 MiB blocks, at 256-byte steps, hold it in a few KiB; a block goes back to the
// memory manager when its last range does.
#pragma once

#include <cstdint>
#include <vector>

#include "src/gpu/memory_report.h"
#include "src/gpu/resource_ref.h"

namespace softgpu {
class Device;
template <class T>
class Ref;
struct ResourceBarrier;
}  // namespace softgpu

namespace nebx {

class CommandWrapper;
class Device;

enum class MeshBufferKind : int32_t {
    // On the upload heap in the generic read state: the copies' source and the CPU's copy.
    UploadCopy = 0,
    // On the default heap: copied into, then read by builds and kernels. A block stays in the
    // common state between batches of copies (see openForCopies).
    GroupBuffer = 1,
    // On the default heap for unordered access, always in the acceleration-structure state:
    // bottom-level structures. The software GPU keeps a structure whose range went back until
    // another is built over it or its block goes.
    Structure = 2,
};

inline constexpr uint64_t kMeshBlockBytes = 1u << 20;
inline constexpr uint64_t kLargestMeshRange = 32768;
inline constexpr uint64_t kMeshRangeAlignment = 256;

// A buffer of at least size bytes for a mesh: a range of a shared block when it is no larger
// than kLargestMeshRange, starting at a multiple of alignment (itself a multiple of 256);
// else a buffer of its own from the device's memory manager in the tier (ranges last), in the
// generic read state for an upload copy and in the copy-destination state for a group buffer.
// Null when no memory could be had (the memory manager has logged it) or for size 0.
ResourceRef newMeshBuffer(Device& device, MeshBufferKind kind, uint64_t size,
                          uint64_t alignment = kMeshRangeAlignment, uint32_t tier = 0);

// Copies size bytes of data to the start of an upload copy.
void fillMeshBuffer(const ResourceRef& buffer, const void* data, uint64_t size);

// Lets the copies recorded next write a group buffer and appends the barrier that ends the
// batch's copies into it to barriers, the batch's list for that device, which the caller
// records after them. A buffer of its own is turned from generic read to copy destination and
// back; a range's block, in the common state between batches, is promoted by the copies and
// turned back to common once for all copies of the batch.
void openForCopies(CommandWrapper& wrapper, const ResourceRef& buffer,
                   std::vector<softgpu::ResourceBarrier>& barriers);

// What a mesh buffer takes of the device: for a range, its share of the block.
MemoryUsage meshBufferUsage(const softgpu::Ref<softgpu::Device>& device, const ResourceRef& buffer);

// The bytes of the blocks a device holds for meshes, and how many ranges are handed out.
struct MeshBlockFigures {
    int64_t blockBytes = 0;
    int32_t ranges = 0;
};
MeshBlockFigures meshBlockFigures(const Device& device, MeshBufferKind kind);

}  // namespace nebx
