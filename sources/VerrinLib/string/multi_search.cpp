/*
 * Finds which of a set of patterns occur in a text by walking a trie from each start position.
 * Adding a pattern records it in the ordered set and marks its end node as terminal; searching
 * follows the trie and, for findAll, maps each hit back to the stored pattern. Set and trie must
 * describe the same patterns, so copying rebuilds the trie from the set.
 */
#include "sources/VerrinLib/string/multi_search.h"

namespace Verrin {

MultiSearch::Node::~Node() {
    // Each node owns its children, so deletion recurses as deep as the longest pattern below it.
    for (Node* child : children) delete child;
}

MultiSearch::MultiSearch(const MultiSearch& o) {
    for (const String& pattern : o.m_patterns) add(pattern);
}

MultiSearch& MultiSearch::operator=(const MultiSearch& o) {
    // Without this check, clearing would empty the very set that is about to be copied.
    if (this == &o) return *this;
    clearTrie();
    m_patterns.clear();
    for (const String& pattern : o.m_patterns) add(pattern);
    return *this;
}

MultiSearch::~MultiSearch() = default;

void MultiSearch::clearTrie() {
    for (Node*& child : m_root.children) {
        delete child;
        // A pointer left behind would be followed by the next add.
        child = nullptr;
    }
    m_root.terminal = false;
}

bool MultiSearch::add(StringView pattern) {
    // The whole pattern is checked before set or trie is touched, so a refusal leaves no
    // half-built path.
    for (char16_t unit : pattern)
        if (unit >= 128) return false;
    if (!m_patterns.contains(pattern)) m_patterns.insert(String(pattern));
    Node* node = &m_root;
    for (char16_t unit : pattern) {
        Node*& child = node->children[unit];
        if (!child) child = new Node;
        node = child;
    }
    node->terminal = true;
    return true;
}

void MultiSearch::remove(StringView pattern) {
    m_patterns.erase(pattern);
    Node* node = &m_root;
    for (char16_t unit : pattern) {
        // The bound check keeps a wide unit from indexing past the 128 children.
        node = unit < 128 ? node->children[unit] : nullptr;
        if (!node) return;
    }
    // The nodes stay, because longer patterns may pass through them: removing "ab" leaves "abc"
    // findable.
    node->terminal = false;
}

template <class F>
void MultiSearch::walk(StringView text, int start, F&& found) const {
    const Node* node = &m_root;
    for (int i = start; i < text.length(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 128) return;
        node = node->children[unit];
        if (!node) return;
        // A length here is at least 1 and the root is not tested, so an empty pattern is not
        // reported. Returning true from found ends the walk.
        if (node->terminal && found(i + 1 - start)) return;
    }
}

bool MultiSearch::containsAny(StringView text) const {
    bool any = false;
    // The lambda's assignment yields true, which stops both the walk and the outer loop at the
    // first hit.
    for (int s = 0; s < text.length() && !any; ++s) walk(text, s, [&](int) { return any = true; });
    return any;
}

Stack<StringView, HybridAllocator<StringView, 1>> MultiSearch::findAll(StringView text) const {
    Stack<StringView, HybridAllocator<StringView, 1>> result;
    for (int s = 0; s < text.length(); ++s) {
        walk(text, s, [&](int length) {
            const StringView matched = text.sub(s, length);
            for (const StringView& known : result)
                if (known == matched) return false;
            // The match is looked up to return a view of the stored pattern, which outlives the
            // searched text but not the removal of that pattern.
            const auto it = m_patterns.find(matched);
            if (it != m_patterns.end()) result.add(it->view());
            return false;
        });
    }
    return result;
}

}  // namespace Verrin
