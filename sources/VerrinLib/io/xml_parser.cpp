/*
 * Turns text into a tree of heap records laid over rapidxml nodes, and turns a tree of owned
 * strings back into text through a rapidxml document built for that one call. When reading, the
 * node made from text owns both the bytes and the parsed document, and its descendants point into
 * them, so a node obtained from it must not be used after it is destroyed. Links between reader
 * nodes go through the records rather than the node objects, so a move has one back pointer to
 * correct. When writing, rapidxml is not involved until toString runs.
 */
#include "sources/VerrinLib/io/xml_parser.h"

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/process_utils.h"

namespace Verrin {

namespace {

// The parser recurses once per level: deeper texts are refused before parsing, so that no
// input can exhaust the stack.
constexpr int kMaxXmlDepth = 256;

String utf8Text(const char* text, size_t size) { return String::fromUtf8(text, static_cast<int>(size), '?'); }

std::string utf8Of(const String& text) {
    const auto utf8 = text.toUtf8();
    return std::string(utf8.text(), static_cast<size_t>(utf8.length()));
}

// Counts start tags against end tags; markup inside comments or quotes can only make the count
// larger, which at worst refuses a text that is nearly too deep anyway.
bool nestsTooDeep(const std::string& text) {
    // An element a holding one self-closing b takes the depth through 1, 2, 1 and 0. A start tag
    // that brings it to 257 ends the scan at once.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>') {
            --depth;
        } else if (text[i] == '<' && i + 1 < text.size()) {
            // Markup whose second character is an exclamation or question mark has no end tag, so
            // it leaves the depth alone.
            const char next = text[i + 1];
            if (next == '/')
                --depth;
            else if (next != '!' && next != '?' && ++depth > kMaxXmlDepth)
                return true;
        }
    }
    return false;
}

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

struct XmlReaderNode::Impl {
    // Both strings start out with the same bytes. Parsing writes into text but keeps its length,
    // so the offset of a name in text is also its offset in original. The parsed nodes point into
    // text, so it must not be changed or replaced afterwards.
    struct Document {
        std::string text;      // parsed in place
        std::string original;  // the same bytes untouched, for text the parser does not keep
        rapidxml::xml_document<char> xml;
    };

    Stack<XmlReaderNode> children;
    std::unique_ptr<Document> document;  // only in the node made from text
    // Borrowed from the document that the top node owns.
    const Document* root = nullptr;
    rapidxml::xml_node<char>* node = nullptr;
    // The parent's record, not its node object, so that moving the top node keeps the links.
    Impl* parent = nullptr;
    XmlReaderNode* owner = nullptr;  // kept current by every move
    int32_t index = 0;

    // Makes one record for each child element, passing over nodes of other kinds such as text, and
    // then descends. The recursion goes as deep as the elements nest, which the check made before
    // parsing has limited.
    void build() {
        int32_t count = 0;
        for (auto* c = node->first_node(); c; c = c->next_sibling())
            if (c->type() == rapidxml::node_element) ++count;
        children.reserve(count);
        for (auto* c = node->first_node(); c; c = c->next_sibling()) {
            if (c->type() != rapidxml::node_element) continue;
            XmlReaderNode child;
            child.m_impl = new Impl;
            // Holds for this round only: moving the child into the list runs the move constructor,
            // which sets owner to the new place.
            child.m_impl->owner = &child;
            child.m_impl->root = root;
            child.m_impl->node = c;
            // Taken before the add, so it is the position the child is about to get;
            // getNextSibling counts on that.
            child.m_impl->index = children.size();
            children.add(std::move(child));
        }
        // Done once the list has stopped growing. The parent link is this record, whose address
        // stays the same when node objects move.
        for (int32_t i = 0; i < children.size(); ++i) {
            children[i].m_impl->parent = this;
            children[i].m_impl->build();
        }
    }
};

// The record is attached last, so an early return leaves the node empty and frees the local
// objects. The finished node stands for the document and not for its top element: its name is
// empty and its children are the top-level elements. A text of white space alone therefore gives a
// node that is not empty but has no children.
XmlReaderNode::XmlReaderNode(const String& text) {
    auto document = std::make_unique<Impl::Document>();
    document->text = utf8Of(text);
    if (nestsTooDeep(document->text)) return;
    // Must be copied before parsing, which overwrites parts of text with terminators and expanded
    // references.
    document->original = document->text;
    auto impl = std::make_unique<Impl>();
    impl->owner = this;
    impl->root = document.get();
    try {
        document->xml.parse<0>(document->text.data());
    } catch (const rapidxml::parse_error& e) {
        // The error position points into the text, which is still alive here because document was
        // declared outside the try block.
        if (isDevelopmentEnviro())
            DebugLogger(String(u"io\\XmlParser"), 209, String(u"Verrin::XmlReaderNode::XmlReaderNode"),
                        String(u"error"))
                << u"rapidxml error at" << String::fromUtf8(e.where<char>(), '?') << u":"
                << exceptionToString(e);
        return;
    }
    impl->node = &document->xml;
    // Handing over ownership does not move the document object itself, so root and node stay
    // valid.
    impl->document = std::move(document);
    impl->build();
    m_impl = impl.release();
}

// The children live in the record and stay where they are, so pointers to them survive the move.
// The owner has to follow, since getParent of a top-level element returns it.
XmlReaderNode::XmlReaderNode(XmlReaderNode&& o) noexcept : m_impl(std::exchange(o.m_impl, nullptr)) {
    if (m_impl) m_impl->owner = this;
}

XmlReaderNode& XmlReaderNode::operator=(XmlReaderNode&& o) noexcept {
    // Without this test a self-assignment would delete the record and then put the dead pointer
    // back.
    if (this == &o) return *this;
    delete m_impl;
    m_impl = std::exchange(o.m_impl, nullptr);
    if (m_impl) m_impl->owner = this;
    return *this;
}

XmlReaderNode::~XmlReaderNode() { delete m_impl; }

String XmlReaderNode::getName() const {
    if (!m_impl) return String();
    return utf8Text(m_impl->node->name(), m_impl->node->name_size());
}

// Looks first for a blank run right behind the start tag and otherwise uses the value kept by
// rapidxml. If element a holds a line feed, a tab, child b and then the word tail, the run from
// offset 3 up to 5 is returned, whereas the kept value would be tail. The document node gives an
// empty text.
String XmlReaderNode::getValue() const {
    if (!m_impl || m_impl->node->type() != rapidxml::node_element) return String();
    const auto* node = m_impl->node;
    // The parser drops text that is only white space before a child; the untouched copy has it.
    const std::string& original = m_impl->root->original;
    // Parsing does not shift names, so the distance from the start of text locates the name in
    // original too. Adding its size gives the first character behind it.
    size_t at = static_cast<size_t>(node->name() - m_impl->root->text.data()) + node->name_size();
    // Steps over the attributes to the end of the start tag. A closing bracket or the other kind
    // of quote inside a quoted value must not end the scan or the value.
    char quote = 0;
    for (; at < original.size(); ++at) {
        const char c = original[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    // A self-closing element has no content; blanks behind it belong to its parent.
    if (at < original.size() && original[at - 1] != '/') {
        size_t end = at + 1;
        while (end < original.size() && isXmlBlank(original[end])) ++end;
        // The run counts if it is not empty and reaches up to markup. Blanks followed by other
        // characters are left to rapidxml, whose value then begins with them.
        if (end > at + 1 && end < original.size() && original[end] == '<')
            return utf8Text(original.data() + at + 1, end - at - 1);
    }
    return utf8Text(node->value(), node->value_size());
}

// Looks at direct children in document order and returns the first match. The pointer stays good
// while the tree lives, even if the top node is moved.
const XmlReaderNode* XmlReaderNode::getChild(const String& name) const {
    if (!m_impl) return nullptr;
    for (int32_t i = 0; i < m_impl->children.size(); ++i)
        if (StringView::equalsCi(m_impl->children[i].getName(), name)) return &m_impl->children[i];
    return nullptr;
}

const XmlReaderNode* XmlReaderNode::getFirstChild() const {
    if (!m_impl || m_impl->children.size() == 0) return nullptr;
    return &m_impl->children[0];
}

const XmlReaderNode* XmlReaderNode::getNextSibling() const {
    if (!m_impl || !m_impl->parent) return nullptr;
    const auto& siblings = m_impl->parent->children;
    return m_impl->index + 1 < siblings.size() ? &siblings[m_impl->index + 1] : nullptr;
}

// Goes through the parent's owner pointer, which gives the present address of a node that has been
// moved.
const XmlReaderNode* XmlReaderNode::getParent() const {
    return m_impl && m_impl->parent ? m_impl->parent->owner : nullptr;
}

int32_t XmlReaderNode::getNumChildren() const { return m_impl ? m_impl->children.size() : 0; }

int32_t XmlReaderNode::getNumAttributes() const {
    if (!m_impl) return 0;
    int32_t count = 0;
    for (auto* a = m_impl->node->first_attribute(); a; a = a->next_attribute()) ++count;
    return count;
}

void XmlReaderNode::enumerateChildren(const Function<void(const XmlReaderNode&)>& callback) const {
    if (!m_impl) return;
    for (int32_t i = 0; i < m_impl->children.size(); ++i) callback(m_impl->children[i]);
}

void XmlReaderNode::enumerateChildren(const String& name,
                                      const Function<void(const XmlReaderNode&)>& callback) const {
    if (!m_impl) return;
    for (int32_t i = 0; i < m_impl->children.size(); ++i)
        if (StringView::equalsCi(m_impl->children[i].getName(), name)) callback(m_impl->children[i]);
}

void XmlReaderNode::enumerateAttributes(const Function<void(const String&, const String&)>& callback) const {
    if (!m_impl) return;
    for (auto* a = m_impl->node->first_attribute(); a; a = a->next_attribute())
        callback(utf8Text(a->name(), a->name_size()), utf8Text(a->value(), a->value_size()));
}

// A missing attribute gives no value, while one that is present but empty gives an empty text.
Optional<String> XmlReaderNode::tryGetAttribute(const String& name) const {
    if (!m_impl) return nullOptional;
    const std::string key = utf8Of(name);
    // The last argument asks rapidxml to ignore case, which it does for ASCII letters.
    const auto* a = m_impl->node->first_attribute(key.data(), key.size(), false);
    if (!a) return nullOptional;
    return utf8Text(a->value(), a->value_size());
}

// Without a match getChild returns null, which equals end, so a loop over an absent name runs zero
// times.
XmlReaderNode::NodeIteratorHolder::NodeIterator XmlReaderNode::NodeIteratorHolder::begin() const {
    return NodeIterator(m_parent->getChild(m_name));
}

// Compares with the name of the node it leaves, which has already matched the wanted one. Among
// children b, c and B it goes from b over c to B, and then to null. It must not be applied to the
// end iterator, which has no node to read.
XmlReaderNode::NodeIteratorHolder::NodeIterator&
XmlReaderNode::NodeIteratorHolder::NodeIterator::operator++() {
    const String name = m_node->getName();
    do m_node = m_node->getNextSibling();
    while (m_node && !StringView::equalsCi(m_node->getName(), name));
    return *this;
}

// The strings are kept as unescaped UTF-8; escaping happens while printing.
struct XmlWriterNode::Impl {
    std::string name;
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::list<XmlWriterNode> children;  // never moves its elements

    // The rapidxml nodes point at these strings instead of copying them, so this record and its
    // descendants must stay unchanged until the document has been printed. The nodes come from the
    // document's pool and go away with it.
    rapidxml::xml_node<char>* build(rapidxml::xml_document<char>& document) const {
        auto* element = document.allocate_node(rapidxml::node_element, name.data(), nullptr, name.size());
        for (const auto& [key, text] : attributes)
            element->append_attribute(
                document.allocate_attribute(key.data(), text.data(), key.size(), text.size()));
        // The printer uses an element's own value when there are no child nodes. With children,
        // the value has to become a text node placed before them, or it would not be printed.
        if (children.empty()) {
            element->value(value.data(), value.size());
            return element;
        }
        if (!value.empty())
            element->append_node(
                document.allocate_node(rapidxml::node_data, nullptr, value.data(), 0, value.size()));
        for (const XmlWriterNode& child : children) element->append_node(child.m_impl->build(document));
        return element;
    }
};

XmlWriterNode::XmlWriterNode(const String& name, const String& value)
    : m_impl(new Impl{utf8Of(name), utf8Of(value), {}, {}}) {}

XmlWriterNode::XmlWriterNode(XmlWriterNode&& o) noexcept : m_impl(std::exchange(o.m_impl, nullptr)) {}

XmlWriterNode& XmlWriterNode::operator=(XmlWriterNode&& o) noexcept {
    if (this == &o) return *this;
    delete m_impl;
    m_impl = std::exchange(o.m_impl, nullptr);
    return *this;
}

XmlWriterNode::~XmlWriterNode() { delete m_impl; }

XmlWriterNode& XmlWriterNode::addAttribute(const String& name, const String& value) {
    m_impl->attributes.emplace_back(utf8Of(name), utf8Of(value));
    return *this;
}

// Takes over the child's record. The argument is left without one and may then be assigned to or
// destroyed, but not queried.
XmlWriterNode& XmlWriterNode::addChild(XmlWriterNode&& child) {
    m_impl->children.push_back(std::move(child));
    return m_impl->children.back();
}

XmlWriterNode& XmlWriterNode::addChild(const String& name, const String& value) {
    return addChild(XmlWriterNode(name, value));
}

// The reference to the copy stays valid through the recursion because list elements do not move.
void XmlWriterNode::addTree(const XmlReaderNode& node) {
    XmlWriterNode& copy = addChild(node.getName(), node.getNumChildren() == 0 ? node.getValue() : String());
    node.enumerateAttributes(
        [&](const String& name, const String& value) { copy.addAttribute(name, value); });
    node.enumerateChildren([&](const XmlReaderNode& child) { copy.addTree(child); });
}

// Returns the text as it was given, unescaped. If several names match, the one added first wins.
Optional<String> XmlWriterNode::getAttribute(const String& name) const {
    for (const auto& [key, text] : m_impl->attributes)
        if (StringView::equalsCi(utf8Text(key.data(), key.size()), name))
            return utf8Text(text.data(), text.size());
    return nullOptional;
}

void XmlWriterNode::setValue(const String& value) { m_impl->value = utf8Of(value); }

String XmlWriterNode::getName() const { return utf8Text(m_impl->name.data(), m_impl->name.size()); }

String XmlWriterNode::getValue() const { return utf8Text(m_impl->value.data(), m_impl->value.size()); }

int32_t XmlWriterNode::getNumAttributes() const { return static_cast<int32_t>(m_impl->attributes.size()); }

int32_t XmlWriterNode::getNumChildren() const { return static_cast<int32_t>(m_impl->children.size()); }

// Builds a new document for each call and leaves the tree unchanged. The document goes on the heap
// because rapidxml keeps a large memory pool inside the object.
String XmlWriterNode::toString(bool indent) const {
    auto document = std::make_unique<rapidxml::xml_document<char>>();
    document->append_node(m_impl->build(*document));
    std::string out;
    rapidxml::print(std::back_inserter(out), *document, indent ? 0 : rapidxml::print_no_indenting);
    return utf8Text(out.data(), out.size());
}

}  // namespace Verrin
