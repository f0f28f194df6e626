// Keyframed parameters of BRDF materials: the per-slot animation state that a conversion
// fills, the pooled destinations the sequences write through, and the refresh of the BRDF
// record's slots and inputs from that state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "src/keyframes/anim_sequence.h"
#include "src/materials/material_ex.h"

namespace TsUtils {
struct Color;
struct FloatTransform;
}  // namespace TsUtils

namespace nebx {

class MaterialEx;
class MaterialAnimPool;

// Where a registered parameter goes (the kinds of MaterialEx::addAnimatedInput).
enum MaterialAnimKind : int32_t {
    kAnimSlotValue = 0,
    kAnimInputValue = 1,
    kAnimUVWTransform = 2,
    kAnimBitmapEntry = 3,
};

// The destination of one registered material parameter.
class MaterialAnimDst final : public AnimIntDestination,
                              public AnimFloatDestination,
                              public AnimColorDestination,
                              public AnimTransformDestination,
                              public AnimStringDestination {
public:
    MaterialAnimDst() = default;
    ~MaterialAnimDst() override = default;
    MaterialAnimDst(const MaterialAnimDst&) = delete;
    MaterialAnimDst& operator=(const MaterialAnimDst&) = delete;

    void apply(const int32_t& value) override;
    void apply(const float& value) override;
    void apply(const TsUtils::Color& value) override;
    void apply(const TsUtils::FloatTransform& value) override;
    void apply(const TsUtils::CharString& value) override;
    // Back to the pool of the owner's manager, unchanged.
    void release() override;

    MaterialEx* owner = nullptr;
    int32_t inputSlot = 0;
    uint8_t* valuePointer = nullptr;  // inside the owner's state of the slot, or null
    int64_t offset = 0;
    MaterialAnimPool* pool = nullptr;
    MaterialAnimDst* nextFree = nullptr;
};

// The destinations of one material manager, in blocks; released ones are taken again first.
class MaterialAnimPool {
public:
    static constexpr int32_t kBlockSize = 1000;

    MaterialAnimPool() = default;
    MaterialAnimPool(const MaterialAnimPool&) = delete;
    MaterialAnimPool& operator=(const MaterialAnimPool&) = delete;

    MaterialAnimDst* allocate();
    void giveBack(MaterialAnimDst* element);
    int32_t liveCount() const { return m_live; }
    int32_t blockCount() const { return int32_t(m_blocks.size()); }

private:
    std::vector<std::unique_ptr<MaterialAnimDst[]>> m_blocks;
    int32_t m_used = kBlockSize;  // elements handed out of the last block
    MaterialAnimDst* m_free = nullptr;
    int32_t m_live = 0;
};

}  // namespace nebx
