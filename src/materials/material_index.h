// Material indices of the material manager: scene materials count up from 0, BRDF slot s is
// index ~s (so every negative index is a real material), and one value stands for none.
#pragma once

#include <cstdint>

namespace nebx {

// The material index of no material, and of no slot.
inline constexpr int32_t kNoMaterial = 0x7FFFFFFF;

// BRDF slot s is material index ~s; no slot stays no material, and back.
constexpr int32_t brdfSlotToIndex(int32_t slot) { return slot == kNoMaterial ? kNoMaterial : ~slot; }
constexpr int32_t indexToBRDFSlot(int32_t index) { return index == kNoMaterial ? kNoMaterial : ~index; }

}  // namespace nebx
