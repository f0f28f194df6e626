// A flag that one step of the scene raises and a later step consumes.
#pragma once

#include <cstdint>

namespace nebx {

// Returns whether the flag was set and clears it.
inline bool takeFlag(uint8_t& flag) {
    const bool was = flag != 0;
    flag = 0;
    return was;
}

}  // namespace nebx
