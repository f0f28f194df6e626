// The scene's pool of small list nodes: per-object lists (such as a scatter object's generated
// instances) take their nodes here and give them back, so that regenerating every frame does not
// reach the heap once the pool has grown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace nebx {

struct SceneListNode {
    int32_t first = -1;
    int32_t second = -1;
    SceneListNode* next = nullptr;
};

class SceneNodePool {
public:
    SceneNodePool() = default;
    SceneNodePool(const SceneNodePool&) = delete;
    SceneNodePool& operator=(const SceneNodePool&) = delete;

    // A node with both words -1 and no next: from the free list, else from the current block.
    SceneListNode* allocate() {
        SceneListNode* node = m_free;
        if (node) {
            m_free = node->next;
        } else {
            if (m_blocks.empty() || m_used == kBlockSize) {
                m_blocks.push_back(std::make_unique<SceneListNode[]>(kBlockSize));
                m_used = 0;
            }
            node = &m_blocks.back()[m_used++];
        }
        *node = SceneListNode{};
        ++m_count;
        return node;
    }
    void release(SceneListNode* node) {
        if (!node) return;
        node->next = m_free;
        m_free = node;
        --m_count;
    }
    // Nodes handed out and not given back.
    int32_t count() const { return m_count; }

private:
    static constexpr int32_t kBlockSize = 256;
    std::vector<std::unique_ptr<SceneListNode[]>> m_blocks;
    int32_t m_used = 0;
    SceneListNode* m_free = nullptr;
    int32_t m_count = 0;
};

}  // namespace nebx
