// Ids from a free list, reused last released first: the scene's acceleration-structure and
// instance ids, and the material manager's material and BRDF slots.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"

namespace nebx {

class SlotAllocator {
public:
    // The last released id first, else the next never-used one.
    int32_t allocate();
    void release(int32_t id);
    void reset();

    TsUtils::Table<int32_t> freeList{-1};
    int32_t liveCount = 0;
    int32_t nextId = 0;
    int32_t highestId = -1;
};

}  // namespace nebx
