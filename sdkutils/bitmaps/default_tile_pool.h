// DefaultTilePool: the bitmap manager's memory for the texel blocks of tiles. Tiled buffers
// take and give back blocks of a few sizes all the time while rendering, so each size has a
// slab allocator of its own: slabs of a few mebibytes cut into equal slots, with a free list
// in each slab. A block then costs a few steps, and the general allocator is called only
// when a slab is added or emptied.
//
// Name kept here for a thing that goes by two names elsewhere: freeTile = freeBlock.
#pragma once

#include <cstdint>
#include <mutex>

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/texbuf/texture_tile_pool.h"

namespace TsUtils {

class DefaultTilePool : public TextureTilePool {
public:
    DefaultTilePool() = default;
    // Frees every slab; blocks still handed out become invalid.
    ~DefaultTilePool() override;
    DefaultTilePool(const DefaultTilePool&) = delete;
    DefaultTilePool& operator=(const DefaultTilePool&) = delete;

    // A block of that many bytes (aligned to 4 bytes); null for a size outside 1 to
    // 2^31 - 5 or when no slab can be had.
    void* allocTile(int64_t bytes) override;
    // bytes must be the size the block was taken with; a size never taken is ignored.
    void freeTile(void* block, int64_t bytes) override;

    // How the slabs of blocks of one size are laid out.
    struct SlabLayout {
        int32_t slotBytes;  // the block and its 4-byte slot header
        int64_t slabBytes;
        int32_t capacity;  // slots a slab holds
    };
    static SlabLayout layoutFor(int32_t tileBytes);
    // Slabs held for blocks of that size now.
    int32_t slabCount(int64_t bytes);

private:
    struct Slab;
    struct SlotAllocator;
    SlotAllocator* sizeClass(int64_t bytes, bool make);

    std::recursive_mutex m_lock;  // every operation of every size
    IntHashMap<SlotAllocator*> m_sizes{10, 0.8f, 0.25f};
};

}  // namespace TsUtils
