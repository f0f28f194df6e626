// Fuzzes VerrinLib's XML string tables and validator: the bytes as UTF-8 text taken as an
// XmlString. Its entries must be found by getChild and contains; an entry set or a table merged
// in, once the result parses, must be read back as it was given. Then the same text, parsed,
// is checked element by element against a fixed description; every violation must be the
// validator's own failure text, never another exception.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/xml_parser.h"
#include "sources/VerrinLib/io/xml_string.h"
#include "sources/VerrinLib/io/xml_validator.h"

namespace {

using Verrin::Stack;
using Verrin::String;
using Verrin::XmlReaderNode;
using Verrin::XmlString;
using Verrin::XmlValidator;
using Flag = Verrin::XmlValidatorFlag;

void require(bool condition) {
    if (!condition) std::abort();
}

bool startsWith(const String& text, const String& prefix) {
    return text.length() >= prefix.length() && text.view().sub(0, prefix.length()) == prefix.view();
}

// The table's entries when the text is a valid table: one top-level element, "root".
const XmlReaderNode* entriesOf(const XmlReaderNode& document) {
    if (document.isEmpty() || document.getNumChildren() != 1) return nullptr;
    return document.getChild(String(u"root"));
}

void checkEntries(const XmlString& table) {
    const XmlReaderNode document(table.getText());
    require(table.isValid() == (!document.isEmpty() && document.getNumChildren() == 1));
    const XmlReaderNode* root = entriesOf(document);
    if (!root) return;
    root->enumerateChildren([&](const XmlReaderNode& entry) {
        const auto value = table.getChild(entry.getName());
        require(static_cast<bool>(value));
        require(table.contains(entry.getName(), *value));
    });
}

// After `merged` took in `added`: each entry of `added` reads back with its value, unless the
// entry that getChild finds has nested elements (a copy keeps no text of those).
void checkMerged(const XmlString& merged, const XmlString& added) {
    if (!merged.isValid() || !added.isValid()) return;
    const XmlReaderNode document(added.getText());
    const XmlReaderNode* root = entriesOf(document);
    if (!root) return;
    root->enumerateChildren([&](const XmlReaderNode& entry) {
        // getChild answers the first entry of the name ignoring case, maybe another one.
        if (root->getChild(entry.getName())->getNumChildren() > 0) return;
        const auto expected = added.getChild(entry.getName());
        const auto found = merged.getChild(entry.getName());
        require(expected && found && expected->view() == found->view());
    });
}

void checkTable(const String& text) {
    const XmlString table = XmlString::fromString(text);
    require(table.getText() == text.view());
    checkEntries(table);

    const String name(u"fuzzEntry"), value(u" a<b & 'c' ");
    XmlString set = table;
    set.addChild(name, value);
    require(startsWith(set.getText(), String(u"<root")));
    checkEntries(set);
    bool caseVariant = false;
    const XmlReaderNode document(text);
    if (const XmlReaderNode* root = document.getChild(String(u"root")))
        root->enumerateChildren([&](const XmlReaderNode& entry) {
            if (Verrin::StringView::equalsCi(entry.getName(), name) && entry.getName().view() != name.view())
                caseVariant = true;
        });
    if (set.isValid() && !caseVariant) require(set.contains(name, value));

    XmlString fixed(name, String(u"1"));
    fixed.addChild(String(u"other"), String(u"2"));
    fixed.addTree(table);
    checkEntries(fixed);
    checkMerged(fixed, table);

    XmlString self = table;
    self.addTree(table);
    checkEntries(self);
    checkMerged(self, table);

    XmlString into = table;
    into.addTree(XmlString(name, value));
    checkEntries(into);
    if (into.isValid()) require(into.contains(name, value));
}

struct Description {
    Stack<XmlValidator::AllowedAttribute> attributes = {
        {String(u"id"), Flag::Integer | Flag::Mandatory},
        {String(u"name"), Flag::NonEmpty},
        {String(u"scale"), Flag::XyzVector},
        {String(u"on"), Flag::Bool},
        {String(u"ID"), Flag::Empty},
    };
    Stack<XmlValidator::AllowedChild> children = {
        {String(u"item"), 0, 4, Flag::Float},
        {String(u"group"), 0, 3, Flag::NoAttributes},
        {String(u"color"), 1, 1, Flag::RgbColor | Flag::Leaf},
        {String(u"pos"), 0, 2, Flag::XyVector},
        {String(u"none"), 0, 1, Flag::Empty},
    };
};

// `turn` picks the flag of validateNode: the next element takes the next flag.
void checkValidator(const XmlValidator& validator, const Description& description, const XmlReaderNode& node,
                    uint32_t& turn) {
    const String prefix(u"ERROR in fuzz file: ");
    auto expectFailureText = [&](auto&& call) {
        try {
            call();
        } catch (const Verrin::Exception& e) {
            const String message = e.whatString();
            require(startsWith(message, prefix));
            require(message.view()
                        .find(String(u"\nFile name: /fuzz/input.xml\nXML tree path:\n<").view())
                        .hasValue());
        }
    };
    require(startsWith(Verrin::nodeErrorPrint(node), String(u"<")));
    expectFailureText([&] { validator.validateAttributes(node, description.attributes); });
    expectFailureText([&] { validator.validateChildren(node, description.children); });
    // One flag per element rather than every flag: a document of a few elements meets them all
    // without a throw per flag and element, which is what costs here.
    const uint32_t bit = 1u << (turn++ % 11);
    expectFailureText([&] { validator.validateNode(node, Verrin::Flags<Flag>(bit, 0)); });
    node.enumerateChildren(
        [&](const XmlReaderNode& child) { checkValidator(validator, description, child, turn); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 12) return 0;
    const String text = String::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size), '?');
    checkTable(text);

    const XmlReaderNode document(text);
    if (document.isEmpty()) return 0;
    XmlValidator validator;
    validator.fileType = String(u"fuzz");
    validator.filePath = Verrin::Io::Path(String(u"/fuzz/input.xml"));
    static const Description description;
    uint32_t turn = static_cast<uint32_t>(size);
    document.enumerateChildren(
        [&](const XmlReaderNode& top) { checkValidator(validator, description, top, turn); });
    return 0;
}
