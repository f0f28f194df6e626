// Fuzzes VerrinLib's XML node trees: the bytes as UTF-8 text parsed into a reader tree (never a
// crash, even for deeply nested text), every accessor over the whole tree, then the tree copied
// into a writer node and printed both ways. The parser accepts some texts (an element without a
// name) whose printed copy does not parse again, so the printed text is parsed but not required
// to give a tree.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/io/xml_parser.h"

namespace {

using Verrin::String;
using Verrin::XmlReaderNode;

void require(bool condition) {
    if (!condition) std::abort();
}

int64_t walk(const XmlReaderNode& node, const XmlReaderNode* parent) {
    int64_t count = 1;
    require(node.getParent() == parent);
    const String name = node.getName();
    (void)node.getValue();
    node.enumerateAttributes(
        [&](const String& key, const String&) { require(static_cast<bool>(node.tryGetAttribute(key))); });
    int32_t children = 0;
    for (const XmlReaderNode* c = node.getFirstChild(); c; c = c->getNextSibling()) {
        ++children;
        require(node.getChild(c->getName()) != nullptr);
        for (const XmlReaderNode& same : node.getAllChildren(c->getName())) (void)same.getNumAttributes();
        count += walk(*c, &node);
    }
    require(children == node.getNumChildren());
    int32_t enumerated = 0;
    node.enumerateChildren([&](const XmlReaderNode&) { ++enumerated; });
    require(enumerated == children);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const XmlReaderNode document(
        String::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size), '?'));
    if (document.isEmpty()) return 0;
    walk(document, nullptr);
    Verrin::XmlWriterNode out(String(u"fuzz"), String());
    document.enumerateChildren([&](const XmlReaderNode& top) { out.addTree(top); });
    const String printed = out.toString(false);
    (void)out.toString(true);
    (void)XmlReaderNode(printed).getNumChildren();
    return 0;
}
