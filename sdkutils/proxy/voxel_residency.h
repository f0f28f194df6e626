// How a proxy source shares its built voxels between threads: a 32-bit state word per voxel
// beside the pointer to its mesh. Bit 31: the mesh exists; bit 30: it is live (ready for
// users); bits 0-29: the users. 0 is not built, 0x80000000 built and kept without users,
// 0xC0000000 + n live with n users. Builds are serialised by the source's build lock; the
// word is the only synchronisation on the fast path.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace TsUtils {

class MeshVoxel;

struct VoxelSlot {
    static constexpr uint32_t kExists = 0x80000000u;
    static constexpr uint32_t kLive = 0x40000000u;
    static constexpr uint32_t kUsers = 0x3FFFFFFFu;

    std::atomic<uint32_t> state{0};
    std::atomic<MeshVoxel*> voxel{nullptr};
};

// Builds the mesh of a slot under the build lock; null when it cannot.
class VoxelBuilder {
public:
    virtual ~VoxelBuilder() = default;
    virtual MeshVoxel* buildVoxel() = 0;
};

// The slot's mesh for one more user: an existing live mesh as it is, a kept mesh revived, or a
// new one built under the lock. memory (may be null) receives the bytes this call made
// resident. A failed build takes its user back out of the word.
MeshVoxel* acquireVoxel(VoxelSlot& slot, std::recursive_mutex& buildLock, uint64_t tag, int64_t* memory,
                        VoxelBuilder& builder);
// One user fewer: the last one keeps the mesh (keep set) or frees it. memory (may be null)
// receives the bytes freed, or 0.
void releaseVoxelSlot(VoxelSlot& slot, bool keep, int64_t* memory);
// Frees a slot's mesh whatever its users (the source's teardown).
void freeVoxelSlot(VoxelSlot& slot);

}  // namespace TsUtils
