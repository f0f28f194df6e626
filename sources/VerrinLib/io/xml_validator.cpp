#include "sources/VerrinLib/io/xml_validator.h"

#include <algorithm>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/xml_parser.h"
#include "sources/VerrinLib/utility/regexp.h"

namespace Verrin {

namespace {

String decimal(int64_t value) { return String::fromAscii(std::to_string(value).c_str()); }

// One number is \d+\.?\d*, written without the overlap of \d+ and \d*: the same texts match, but a
// long run of digits takes linear time instead of quadratic.
constexpr const char16_t* kNumber = u"[+-]?\\d+(?:\\.\\d*)?([eE][-+]?\\d+)?";

// `count` numbers separated by spaces, and nothing else.
RegExp numbersPattern(int count) {
    String pattern(u"^");
    for (int i = 0; i < count; ++i) {
        if (i > 0) pattern << u"[ ]+";
        pattern << kNumber;
    }
    pattern << u'$';
    return RegExp(pattern);
}

const RegExp& integerPattern() {
    static const RegExp pattern(String(u"^\\d+$"));
    return pattern;
}
const RegExp& floatPattern() {
    static const RegExp pattern = numbersPattern(1);
    return pattern;
}
const RegExp& twoNumbersPattern() {
    static const RegExp pattern = numbersPattern(2);
    return pattern;
}
const RegExp& threeNumbersPattern() {
    static const RegExp pattern = numbersPattern(3);
    return pattern;
}

// The expectation a value fails, or empty when it is accepted.
Optional<String> valueMismatch(const String& raw, Flags<XmlValidatorFlag> flags) {
    String value(raw.view().getTrimmed(StringView::Trim::Both));
    value.toLowerCase();
    if (flags.has(XmlValidatorFlag::Empty) && !value.empty()) return String(u"empty");
    if (flags.has(XmlValidatorFlag::NonEmpty) && value.empty()) return String(u"non-empty");
    struct Check {
        XmlValidatorFlag flag;
        const RegExp* pattern;  // null: the four words of a boolean
        const char16_t* expectation;
    };
    const Check checks[] = {
        {XmlValidatorFlag::Integer, &integerPattern(), u"integer"},
        {XmlValidatorFlag::Float, &floatPattern(), u"float"},
        {XmlValidatorFlag::Bool, nullptr, u"bool ('true' or 'false')"},
        {XmlValidatorFlag::RgbColor, &threeNumbersPattern(), u"RGB color (3 floats)"},
        {XmlValidatorFlag::XyVector, &twoNumbersPattern(), u"XY vector (2 floats)"},
        {XmlValidatorFlag::XyzVector, &threeNumbersPattern(), u"XYZ vector (3 floats)"},
    };
    for (const Check& check : checks) {
        if (!flags.has(check.flag)) continue;
        const bool accepted = check.pattern
                                  ? static_cast<bool>(check.pattern->match(value))
                                  : value == u"1" || value == u"0" || value == u"true" || value == u"false";
        if (!accepted) return String(check.expectation);
    }
    return nullOptional;
}

// The allowed names ordered ignoring case; the first of two equal names counts.
template <class Entry>
Stack<const Entry*> allowedTable(const Stack<Entry>& allowed) {
    Stack<const Entry*> table;
    table.reserve(allowed.size());
    for (const Entry& entry : allowed) table.add(&entry);
    std::stable_sort(table.begin(), table.end(), [](const Entry* a, const Entry* b) {
        return StringView::compareCi(a->name, b->name) < 0;
    });
    int32_t kept = 0;
    for (int32_t i = 0; i < table.size(); ++i)
        if (kept == 0 || !StringView::equalsCi(table[kept - 1]->name, table[i]->name))
            table[kept++] = table[i];
    while (table.size() > kept) table.removeLast();
    return table;
}

template <class Entry>
int32_t findAllowed(const Stack<const Entry*>& table, const String& name) {
    const auto* at = std::lower_bound(table.begin(), table.end(), name, [](const Entry* e, const String& n) {
        return StringView::compareCi(e->name, n) < 0;
    });
    if (at == table.end() || !StringView::equalsCi((*at)->name, name)) return -1;
    return static_cast<int32_t>(at - table.begin());
}

template <class Entry>
String allowedNames(const Stack<const Entry*>& table) {
    String names;
    for (int32_t i = 0; i < table.size(); ++i) {
        if (i > 0) names << u", ";
        names << u'\'' << table[i]->name << u'\'';
    }
    return names;
}

String plural(int32_t count) { return count == 1 ? String() : String(u"s"); }

}  // namespace

String nodeErrorPrint(const XmlReaderNode& node) {
    String text(u"<");
    text << node.getName();
    node.enumerateAttributes(
        [&](const String& name, const String& value) { text << u' ' << name << u"=\"" << value << u'"'; });
    text << u'>';
    if (const XmlReaderNode* parent = node.getParent()) {
        int32_t position = 0;
        for (const XmlReaderNode* sibling = parent->getFirstChild(); sibling;
             sibling = sibling->getNextSibling()) {
            if (StringView::equalsCi(sibling->getName(), node.getName())) ++position;
            if (sibling == &node) break;
        }
        if (position > 1) text << u'[' << decimal(position) << u']';
    }
    return text;
}

void XmlValidator::fail(const String& message, const String& treePath) const {
    String text(u"ERROR in ");
    text << fileType << u" file: " << message << u'\n' << u"File name: " << filePath.genericStr() << u'\n';
    if (!treePath.empty()) text << u"XML tree path:\n" << treePath;
    throw Exception(text);
}

void XmlValidator::fail(const XmlReaderNode& node, const String& message) const {
    String path = nodeErrorPrint(node);
    // The document node has no parent and no name: the path starts at the top-level element.
    for (const XmlReaderNode* parent = node.getParent();
         parent && parent->getParent() && !parent->getName().empty(); parent = parent->getParent()) {
        path.replaceAll(u"\n", u"\n   ");
        String above = nodeErrorPrint(*parent);
        above << u"\n   " << path;
        path = std::move(above);
    }
    fail(message, path);
}

void XmlValidator::validateNode(const XmlReaderNode& node, Flags<XmlValidatorFlag> flags) const {
    if (flags.has(XmlValidatorFlag::Leaf) && node.getNumChildren() > 0)
        fail(node, String(u"Element expected to be leaf, instead it has ") + decimal(node.getNumChildren()) +
                       u" children");
    if (flags.has(XmlValidatorFlag::NoAttributes) && node.getNumAttributes() > 0)
        fail(node,
             String(u"Element cannot have attributes, instead it has ") + decimal(node.getNumAttributes()));
    const String value = node.getValue();
    if (const Optional<String> expected = valueMismatch(value, flags)) {
        String message(u"Element value mismatch. Expected ");
        message << *expected << u", got: '" << value << u'\'';
        fail(node, message);
    }
}

void XmlValidator::validateAttributes(const XmlReaderNode& node,
                                      const Stack<AllowedAttribute>& allowed) const {
    const Stack<const AllowedAttribute*> table = allowedTable(allowed);
    Stack<int32_t> counts;
    for (int32_t i = 0; i < table.size(); ++i) counts.add(0);
    node.enumerateAttributes([&](const String& name, const String& value) {
        const int32_t at = findAllowed(table, name);
        if (at < 0) {
            String message(u"Unknown atrribute: '");
            message << name << u"', allowed attributes: " << allowedNames(table);
            fail(node, message);
        }
        ++counts[at];
        if (const Optional<String> expected = valueMismatch(value, table[at]->flags)) {
            String message(u"Atribute '");
            message << name << u"' value mismatch. Expected " << *expected << u", got: '" << value << u'\'';
            fail(node, message);
        }
    });
    for (int32_t i = 0; i < table.size(); ++i) {
        const String& name = table[i]->name;
        if (table[i]->flags.has(XmlValidatorFlag::Mandatory) && counts[i] == 0)
            fail(node, String(u"Missing mandatory attribute: '") + name + u"'");
        if (counts[i] > 1) {
            String message(u"There is more than 1 attribute of type '");
            message << name << u"': " << decimal(counts[i]) << u" are present";
            fail(node, message);
        }
    }
}

void XmlValidator::validateChildren(const XmlReaderNode& node, const Stack<AllowedChild>& allowed) const {
    const Stack<const AllowedChild*> table = allowedTable(allowed);
    Stack<int32_t> counts;
    for (int32_t i = 0; i < table.size(); ++i) counts.add(0);
    for (const XmlReaderNode* child = node.getFirstChild(); child; child = child->getNextSibling()) {
        const String name = child->getName();
        const int32_t at = findAllowed(table, name);
        if (at < 0) {
            String message(u"Unknown child element: '");
            message << name << u"', allowed children: " << allowedNames(table);
            fail(node, message);
        }
        ++counts[at];
        validateNode(*child, table[at]->flags);
    }
    for (int32_t i = 0; i < table.size(); ++i) {
        const AllowedChild& entry = *table[i];
        if (counts[i] < entry.minCount) {
            String message(u"Missing mandatory child element(s) '");
            message << entry.name << u"': required at least " << decimal(entry.minCount) << u" element"
                    << plural(entry.minCount) << u", but only " << decimal(counts[i]) << u" are present";
            fail(node, message);
        }
        if (counts[i] > entry.maxCount) {
            String message(u"Too many child elements of type '");
            message << entry.name << u"': required at most " << decimal(entry.maxCount) << u" element"
                    << plural(entry.maxCount) << u", but " << decimal(counts[i]) << u" are present";
            fail(node, message);
        }
    }
}

}  // namespace Verrin
