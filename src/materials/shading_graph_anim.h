// Animated node parameters: a destination per animated parameter, fed by its sequence, that
// writes each sampled value into the node (or the graph constant the parameter reads) and
// marks the node and every graph up to the manager changed, so the next upload rewrites it.
// Destinations come from a pool of the graph, which reuses released ones.
#pragma once

#include <cstdint>

#include "src/keyframes/anim_sequence.h"

namespace nebx {

class ShadingGraphAnimDstPool;
class ShadingNode;
struct ShadingNodeParam;
struct ImageSequenceParams;

// The fields of a bitmap node's image-sequence record that animation writes, by their byte
// offsets in the record (the current frame at 0 is the per-frame update's).
enum ImageSequenceField : int64_t {
    kSequenceFrameSequence = 4,
    kSequenceFrameNumber = 8,
    kSequenceFrameOffset = 12,
    kSequenceStartFrame = 16,
};
// Writes the int of an animated field; other offsets change nothing.
void writeSequenceField(ImageSequenceParams& sequence, int64_t offset, int32_t value);

class ShadingGraphAnimDst final : public AnimIntDestination,
                                  public AnimFloatDestination,
                                  public AnimVectorDestination,
                                  public AnimColorDestination,
                                  public AnimAColorDestination,
                                  public AnimMatrixDestination,
                                  public AnimTransformDestination,
                                  public AnimStringDestination,
                                  public AnimFloatArrayDestination {
public:
    ShadingGraphAnimDst() = default;
    ~ShadingGraphAnimDst() override = default;
    ShadingGraphAnimDst(const ShadingGraphAnimDst&) = delete;
    ShadingGraphAnimDst& operator=(const ShadingGraphAnimDst&) = delete;

    void apply(const int32_t& value) override;
    void apply(const float& value) override;
    void apply(const TsUtils::Vector& value) override;
    void apply(const TsUtils::Color& value) override;
    void apply(const TsUtils::AColor& value) override;
    void apply(const TsUtils::Matrix& value) override;
    void apply(const TsUtils::FloatTransform& value) override;
    void apply(const TsUtils::CharString& value) override;
    void apply(const TsUtils::SharedArray<float>& value) override;
    // Back to the pool's free list, unchanged.
    void release() override;

    // The node's parameter value, or null for a destination that writes a member of the node.
    ShadingNodeParam* param = nullptr;
    ShadingNode* node = nullptr;
    // -1 for parameter destinations, else the byte offset of an int field of the node's
    // image-sequence record.
    int64_t offset = -1;
    ShadingGraphAnimDstPool* pool = nullptr;
    ShadingGraphAnimDst* nextFree = nullptr;

private:
    // The node, its graph, every enclosing graph and the manager.
    void markChanged();
    // The constant a texture parameter reads, when its link names one; null otherwise.
    float* constant();
};

class ShadingGraphAnimDstPool {
public:
    static constexpr int32_t kBlockSize = 10;
    // What a block is counted as in the pool's byte total.
    static constexpr int64_t kElementBytes = 184;
    static constexpr int64_t kBlockHeaderBytes = 32;

    explicit ShadingGraphAnimDstPool(int32_t blockSize = kBlockSize)
        : m_blockSize(blockSize < 1 ? 1 : blockSize) {}
    ~ShadingGraphAnimDstPool() { clear(); }
    ShadingGraphAnimDstPool(const ShadingGraphAnimDstPool&) = delete;
    ShadingGraphAnimDstPool& operator=(const ShadingGraphAnimDstPool&) = delete;

    // A destination: a released one first, else one of a block with room, else of a new block.
    ShadingGraphAnimDst* allocate();
    // Takes a destination back onto the free list.
    void giveBack(ShadingGraphAnimDst* element);
    // Destroys every element of every block and frees the blocks.
    void clear();

    int32_t liveCount() const { return m_live; }
    int32_t blockCount() const { return m_blockCount; }
    int64_t bytes() const { return m_bytes; }

private:
    struct Block {
        ShadingGraphAnimDst* elements = nullptr;
        int32_t capacity = 0;
        int32_t used = 0;
        Block* next = nullptr;
    };
    Block* buildBlock(int32_t n);
    // Destroys and frees one chain of blocks.
    void freeBlocks(Block* chain);

    int32_t m_blockSize;
    ShadingGraphAnimDst* m_free = nullptr;
    int32_t m_live = 0;
    Block* m_current = nullptr;
    Block* m_blocks = nullptr;
    int32_t m_blockCount = 0;
    int64_t m_bytes = 0;
};

}  // namespace nebx
