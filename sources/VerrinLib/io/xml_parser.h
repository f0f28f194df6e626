// Small in-memory XML trees for short documents handled whole: XmlReaderNode parses a text into
// a read-only tree of elements, XmlWriterNode builds one and prints it. Names are looked up
// without regard to case.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// A node that failed to parse, a default-constructed one and a moved-from one are empty: they
// answer empty texts, zero counts, null nodes and empty optionals.
class VERRIN_API XmlReaderNode {
public:
    struct Impl;

    class VERRIN_API NodeIteratorHolder {
    public:
        class VERRIN_API NodeIterator {
        public:
            explicit NodeIterator(const XmlReaderNode* node) : m_node(node) {}
            const XmlReaderNode& operator*() const { return *m_node; }
            const XmlReaderNode* operator->() const { return m_node; }
            NodeIterator& operator++();
            bool operator==(const NodeIterator& o) const { return m_node == o.m_node; }
            bool operator!=(const NodeIterator& o) const { return m_node != o.m_node; }

        private:
            const XmlReaderNode* m_node;
        };

        NodeIteratorHolder(const XmlReaderNode* parent, String name)
            : m_parent(parent), m_name(std::move(name)) {}
        NodeIterator begin() const;
        NodeIterator end() const { return NodeIterator(nullptr); }

    private:
        const XmlReaderNode* m_parent;
        String m_name;
    };

    XmlReaderNode() = default;
    // A text that does not parse, or nests deeper than the parser may recurse, leaves the node
    // empty; nothing is thrown.
    explicit XmlReaderNode(const String& text);
    XmlReaderNode(XmlReaderNode&& o) noexcept;
    XmlReaderNode& operator=(XmlReaderNode&& o) noexcept;
    XmlReaderNode(const XmlReaderNode&) = delete;
    XmlReaderNode& operator=(const XmlReaderNode&) = delete;
    ~XmlReaderNode();

    bool isEmpty() const { return m_impl == nullptr; }
    String getName() const;
    // The first run of text directly inside the element, white space kept.
    String getValue() const;
    const XmlReaderNode* getChild(const String& name) const;
    const XmlReaderNode* getFirstChild() const;
    const XmlReaderNode* getNextSibling() const;
    const XmlReaderNode* getParent() const;
    int32_t getNumChildren() const;
    int32_t getNumAttributes() const;
    void enumerateChildren(const Function<void(const XmlReaderNode&)>& callback) const;
    void enumerateChildren(const String& name, const Function<void(const XmlReaderNode&)>& callback) const;
    void enumerateAttributes(const Function<void(const String&, const String&)>& callback) const;
    Optional<String> tryGetAttribute(const String& name) const;
    NodeIteratorHolder getAllChildren(const String& name) const { return NodeIteratorHolder(this, name); }

private:
    Impl* m_impl = nullptr;
};

class VERRIN_API XmlWriterNode {
public:
    struct Impl;

    XmlWriterNode(const String& name, const String& value);
    XmlWriterNode(XmlWriterNode&& o) noexcept;
    XmlWriterNode& operator=(XmlWriterNode&& o) noexcept;
    XmlWriterNode(const XmlWriterNode&) = delete;
    XmlWriterNode& operator=(const XmlWriterNode&) = delete;
    ~XmlWriterNode();

    XmlWriterNode& addAttribute(const String& name, const String& value);
    // The returned child stays where it is while its parent lives.
    XmlWriterNode& addChild(XmlWriterNode&& child);
    XmlWriterNode& addChild(const String& name, const String& value);
    // Copies the element with its attributes and children; only the value of an element without
    // children is kept.
    void addTree(const XmlReaderNode& node);
    Optional<String> getAttribute(const String& name) const;
    void setValue(const String& value);
    String getName() const;
    String getValue() const;
    int32_t getNumAttributes() const;
    int32_t getNumChildren() const;
    // Indented: one tab per level, a line feed after every node and one more at the end.
    String toString(bool indent) const;

private:
    Impl* m_impl = nullptr;
};

}  // namespace Verrin
