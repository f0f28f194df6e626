/*
 * Folds one material's requirements into another in place, sorting and deduplicating both
 * mapping-channel lists in a stack buffer unless they already match.
 */
#include "src/scene/material_services.h"

#include <algorithm>

namespace nebx {

namespace {
bool before(const UVChannelRequirement& a, const UVChannelRequirement& b) {
    return a.byNameIndex != b.byNameIndex ? a.byNameIndex < b.byNameIndex : a.index < b.index;
}
}  // namespace

void MaterialRequirements::merge(MaterialRequirements& target, const MaterialRequirements& source,
                                 bool mergeMasks) {
    target.flags |= source.flags & 0x7f070000u;
    if (mergeMasks) target.mask |= source.mask;
    bool equal = target.uvChannelCount == source.uvChannelCount &&
                 std::equal(target.uvChannels, target.uvChannels + target.uvChannelCount, source.uvChannels);
    if (equal) return;
    // Room for both lists in full, as each count is at most 8.
    UVChannelRequirement all[16];
    int n = 0;
    for (int i = 0; i < target.uvChannelCount; ++i) all[n++] = target.uvChannels[i];
    for (int i = 0; i < source.uvChannelCount; ++i) all[n++] = source.uvChannels[i];
    std::sort(all, all + n, before);
    // Duplicates are adjacent here because the sort orders by both fields that equality compares.
    n = int(std::unique(all, all + n) - all);
    // Lists of 6 and 5 sharing one entry give 10; the last two in sort order are dropped, named
    // channels before indexed ones.
    target.uvChannelCount = std::min(n, 8);
    std::copy(all, all + target.uvChannelCount, target.uvChannels);
}

}  // namespace nebx
