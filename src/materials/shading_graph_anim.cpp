/*
 * Puts sampled animation values where a shading node reads them, and recycles the destination
 * objects that do the writing. An apply() overload picks its place from param, or from node for
 * strings and for ints without a param, writes there if the place exists, and then marks the node
 * and its graph changed whether or not anything was written. Texture parameters of float, vector
 * and four-component colour type are redirected through constant() to a value held by the graph.
 * The pool builds destinations in blocks and chains released ones through nextFree.
 */
#include "src/materials/shading_graph_anim.h"

#include <cstring>

#include "platform/zelk/value_types.h"
#include "src/materials/shading_graph.h"

namespace nebx {

void ShadingGraphAnimDst::markChanged() {
    if (!node) return;
    node->changed = 1;
    if (node->graph) node->graph->markChanged();
}

float* ShadingGraphAnimDst::constant() {
    // A link to another node gives null here, so callers must test the result. node->graph has to
    // be set whenever param and node both are.
    return param && node ? node->graph->constantValue(param->link) : nullptr;
}

void writeSequenceField(ImageSequenceParams& sequence, int64_t offset, int32_t value) {
    switch (offset) {
        case kSequenceFrameSequence: sequence.frameSequence = value != 0; break;
        case kSequenceFrameNumber: sequence.frameNumber = value; break;
        case kSequenceFrameOffset: sequence.frameOffset = value; break;
        case kSequenceStartFrame: sequence.listStartFrame = value; break;
        default: break;
    }
}

void ShadingGraphAnimDst::apply(const int32_t& value) {
    if (param) {
        // Any non-zero int becomes true: 5 is stored as 1, while an int parameter keeps 5.
        if (param->type == kValueBool)
            param->v.b = value != 0;
        else
            param->v.i = value;
    }
    else if (node)
        writeSequenceField(node->sequence, offset, value);
    markChanged();
}

void ShadingGraphAnimDst::apply(const float& value) {
    if (param) {
        if (param->type == kValueFloatTexture) {
            // Without a constant the value is dropped; writing v.f instead would change a
            // parameter whose value comes from its link.
            if (float* c = constant()) c[0] = value;
        } else {
            param->v.f[0] = value;
        }
    }
    markChanged();
}

void ShadingGraphAnimDst::apply(const TsUtils::Vector& value) {
    const float v[3] = {value.x, value.y, value.z};
    if (param) {
        float* at = param->type == kValueVectorTexture ? constant() : param->v.f;
        if (at) std::memcpy(at, v, sizeof v);
    }
    markChanged();
}

void ShadingGraphAnimDst::apply(const TsUtils::Color& value) {
    if (param) {
        param->v.f[0] = value.r;
        param->v.f[1] = value.g;
        param->v.f[2] = value.b;
    }
    markChanged();
}

void ShadingGraphAnimDst::apply(const TsUtils::AColor& value) {
    const float v[4] = {value.r, value.g, value.b, value.a};
    if (param) {
        float* at = param->type == kValueAColorTexture ? constant() : param->v.f;
        if (at) std::memcpy(at, v, sizeof v);
    }
    markChanged();
}

void ShadingGraphAnimDst::apply(const TsUtils::Matrix& value) {
    // Nine floats of 4 bytes, 36 in all: the 3x3 part alone.
    if (param && param->matrix()) std::memcpy(param->matrix(), &value, 36);
    markChanged();
}

void ShadingGraphAnimDst::apply(const TsUtils::FloatTransform& value) {
    static_assert(sizeof(TsUtils::FloatTransform) == 48, "nine matrix floats and three offset floats");
    // The type test matters because these 48 bytes are twelve floats, three more than a plain
    // matrix parameter holds.
    if (param && param->matrix() && param->type == kValueTransform) std::memcpy(param->matrix(), &value, 48);
    markChanged();
}

void ShadingGraphAnimDst::apply(const TsUtils::CharString& value) {
    if (node) node->fileName = value;
    markChanged();
}

void ShadingGraphAnimDst::apply(const TsUtils::SharedArray<float>& value) {
    if (param && param->type == kValueFloatList) param->assignElements(value.data(), value.count());
    markChanged();
}

void ShadingGraphAnimDst::release() {
    if (pool) pool->giveBack(this);
}

ShadingGraphAnimDstPool::Block* ShadingGraphAnimDstPool::buildBlock(int32_t n) {
    auto* block = new Block;
    block->elements = new ShadingGraphAnimDst[size_t(n)];
    block->capacity = n;
    // Set once per element and left alone by allocate() and giveBack(), so release() still finds
    // its pool after any number of reuses.
    for (int32_t i = 0; i < n; ++i) block->elements[i].pool = this;
    ++m_blockCount;
    m_bytes += n * kElementBytes + kBlockHeaderBytes;
    return block;
}

ShadingGraphAnimDst* ShadingGraphAnimDstPool::allocate() {
    ++m_live;
    ShadingGraphAnimDst* element = nullptr;
    if (m_free) {
        // A reused element still has its former param, node and offset; the caller must set the
        // ones it needs.
        element = m_free;
        m_free = element->nextFree;
    } else {
        if (!m_current || m_current->used >= m_current->capacity) {
            m_current = nullptr;
            for (Block* b = m_blocks; b; b = b->next)
                if (b->used < b->capacity) {
                    m_current = b;
                    break;
                }
        }
        if (!m_current) {
            m_current = buildBlock(m_blockSize);
            m_current->next = m_blocks;
            m_blocks = m_current;
        }
        element = &m_current->elements[m_current->used++];
    }
    element->nextFree = nullptr;
    return element;
}

// Hand each element back once per allocate(): a second return would make the free list loop and
// count m_live down twice.
void ShadingGraphAnimDstPool::giveBack(ShadingGraphAnimDst* element) {
    if (!element) return;
    element->nextFree = m_free;
    m_free = element;
    --m_live;
}

void ShadingGraphAnimDstPool::freeBlocks(Block* chain) {
    while (Block* b = chain) {
        // The next pointer is read before the block that holds it is deleted.
        chain = b->next;
        delete[] b->elements;
        m_bytes -= b->capacity * kElementBytes + kBlockHeaderBytes;
        --m_blockCount;
        delete b;
    }
}

void ShadingGraphAnimDstPool::clear() {
    freeBlocks(m_blocks);
    m_blocks = m_current = nullptr;
    // Free elements live inside the blocks just deleted, so the list is dropped, not walked.
    // Pointers still held by callers dangle from here on.
    m_free = nullptr;
    m_live = 0;
    m_blockCount = 0;
    m_bytes = 0;
}

}  // namespace nebx
