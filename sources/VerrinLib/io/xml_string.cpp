/*
 * Keeps a table of entries as nothing but its text. Look-ups parse m_text into a reader tree and
 * search it, while changes copy the surviving entries into a new writer root and store its text
 * back. Look-ups go through tableRoot and so need exactly one top-level element; changes also
 * accept the first "root" among several.
 */
#include "sources/VerrinLib/io/xml_string.h"

#include "sources/VerrinLib/io/xml_parser.h"

namespace Verrin {

namespace {

const String& rootName() {
    static const String name(u"root");
    return name;
}

// The table's root element when the document is whole: it parsed and holds exactly one
// top-level element.
const XmlReaderNode* tableRoot(const XmlReaderNode& document) {
    if (document.isEmpty() || document.getNumChildren() != 1) return nullptr;
    // Case is ignored, so "<ROOT>" serves as well. The node belongs to the document, which callers
    // keep as a local while they use the result.
    return document.getChild(rootName());
}

}  // namespace

XmlString::XmlString() : m_text(u"<root/>") {}

XmlString::XmlString(const String& name, const String& value) {
    XmlWriterNode root(rootName(), String());
    root.addChild(name, value);
    m_text = root.toString(false);
}

XmlString XmlString::fromString(const String& text) {
    XmlString result;
    result.m_text = text;
    return result;
}

bool XmlString::isValid() const {
    const XmlReaderNode document(m_text);
    return !document.isEmpty() && document.getNumChildren() == 1;
}

Optional<String> XmlString::getChild(const String& name) const {
    const XmlReaderNode document(m_text);
    const XmlReaderNode* root = tableRoot(document);
    const XmlReaderNode* entry = root ? root->getChild(name) : nullptr;
    if (!entry) return nullOptional;
    return entry->getValue();
}

bool XmlString::contains(const String& name, const String& value) const {
    const Optional<String> found = getChild(name);
    // Only the first entry of the name is compared, and exactly: with a=3 followed by A=4, asking
    // for A with 4 gives false.
    return found && found->view() == value.view();
}

void XmlString::addChild(const String& name, const String& value) {
    const XmlReaderNode document(m_text);
    // A fresh root takes over entries only, so attributes and loose text of the old root are
    // dropped.
    XmlWriterNode root(rootName(), String());
    // A text with several top-level elements still gives up the entries of its first "root".
    if (const XmlReaderNode* old = document.getChild(rootName()))
        old->enumerateChildren([&](const XmlReaderNode& entry) {
            // Compared exactly, unlike look-ups: adding "A" beside "a" keeps both.
            if (entry.getName().view() != name.view()) root.addTree(entry);
        });
    root.addChild(name, value);
    m_text = root.toString(false);
}

void XmlString::addTree(const XmlString& other) {
    // Both texts are parsed before m_text changes, so a table can be merged with itself.
    const XmlReaderNode document(m_text);
    const XmlReaderNode otherDocument(other.m_text);
    // What other.getChild sees, parsed once instead of once per entry.
    const XmlReaderNode* otherTable = tableRoot(otherDocument);
    XmlWriterNode root(rootName(), String());
    if (const XmlReaderNode* own = document.getChild(rootName()))
        own->enumerateChildren([&](const XmlReaderNode& entry) {
            // Drops each own entry whose name the other table has: a=1, a=2 and b merged with A=3
            // leave b, then A=3.
            if (!otherTable || !otherTable->getChild(entry.getName())) root.addTree(entry);
        });
    if (const XmlReaderNode* theirs = otherDocument.getChild(rootName()))
        theirs->enumerateChildren([&](const XmlReaderNode& entry) { root.addTree(entry); });
    m_text = root.toString(false);
}

}  // namespace Verrin
