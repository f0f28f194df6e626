// A set of search patterns found in one pass over a text: a trie over 7-bit units plus the
// ordered set that owns the pattern texts.
#pragma once

#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API MultiSearch {
public:
    MultiSearch() noexcept = default;
    MultiSearch(const MultiSearch& o);
    MultiSearch& operator=(const MultiSearch& o);
    ~MultiSearch();

    // Registers the pattern; one holding a unit of 128 or above cannot be walked by the trie,
    // so it is refused (false) and nothing changes.
    bool add(StringView pattern);
    void remove(StringView pattern);
    bool containsAny(StringView text) const;
    // Each registered pattern found, once, by the start of its first occurrence then by length;
    // the views point into the patterns held here.
    Stack<StringView, HybridAllocator<StringView, 1>> findAll(StringView text) const;

private:
    struct Node {
        bool terminal = false;
        Node* children[128] = {};
        ~Node();
    };
    void clearTrie();
    // Walks the trie from start, calling found(length) at each terminal node.
    template <class F>
    void walk(StringView text, int start, F&& found) const;

    Node m_root;
    FlatSet<String> m_patterns;
};

}  // namespace Verrin
