// The five categories of sub-states, their flag bits and the reserved state names.
#pragma once

#include <cstdint>

namespace nebx {

enum class SubStateCategory : int32_t {
    Lights = 0,
    Objects = 1,
    Materials = 2,
    Post = 3,
    Environment = 4,
};
inline constexpr int32_t kSubStateCategoryCount = 5;

// Bits of a category's flags word.
inline constexpr int32_t kSubStateModified = 1;  // live values changed since the last apply, capture or store
inline constexpr int32_t kSubStateNone = 2;      // the category's last selection was "NONE"

// Five-name arrays (states, the panels, the file) list the categories as lights,
// environment, materials, objects, post, which is not their numeric order: every
// conversion goes through these two.
inline constexpr SubStateCategory kCategoryAtPosition[kSubStateCategoryCount] = {
    SubStateCategory::Lights, SubStateCategory::Environment, SubStateCategory::Materials,
    SubStateCategory::Objects, SubStateCategory::Post};

constexpr SubStateCategory categoryAtPosition(int32_t position) { return kCategoryAtPosition[position]; }

constexpr int32_t positionOfCategory(SubStateCategory category) {
    for (int32_t i = 0; i < kSubStateCategoryCount; ++i)
        if (kCategoryAtPosition[i] == category) return i;
    return -1;
}

constexpr int32_t categoryIndex(SubStateCategory category) { return int32_t(category); }

// Names with a fixed meaning, compared exactly.
inline constexpr char kOriginalSceneName[] = "ORIGINAL SCENE";
inline constexpr char kSavedSceneName[] = "SAVED SCENE";
inline constexpr char kNoneSubStateName[] = "NONE";
inline constexpr char kCurrentStateName[] = "CURRENT";

}  // namespace nebx
