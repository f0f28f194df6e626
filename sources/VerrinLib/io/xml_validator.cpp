/*
 * Checks XML nodes against lists of allowed attributes and children and throws an Exception at the
 * first mismatch, giving the file and the path down to the node. Both list checks count names in
 * an AllowedTable while walking the node, refuse an unknown name at once, and compare the counts
 * with the limits after the walk. Values are judged by valueMismatch, which returns the failed
 * expectation for the message. The checks do not go deeper than the direct children, so a caller
 * has to repeat them for each level.
 */
#include "sources/VerrinLib/io/xml_validator.h"

#include <algorithm>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/xml_parser.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/utility/regexp.h"

namespace Verrin {

namespace {

// One number is \d+\.?\d*, written without the overlap of \d+ and \d*: the same texts match, but a
// long run of digits takes linear time instead of quadratic.
constexpr const char16_t* kNumber = u"[+-]?\\d+(?:\\.\\d*)?([eE][-+]?\\d+)?";

// `count` numbers separated by spaces, and nothing else.
RegExp numbersPattern(int count) {
    // The anchors tie the pattern to the whole value. For two numbers, "1 2" and "1   2" pass,
    // while "1,2" and "1 2 3" do not.
    String pattern(u"^");
    for (int i = 0; i < count; ++i) {
        if (i > 0) pattern << u"[ ]+";
        pattern << kNumber;
    }
    pattern << u'$';
    return RegExp(pattern);
}

// Takes digits only: "12" passes, "-12" and "+12" do not. The pattern is built once, on first use,
// and then shared.
const RegExp& integerPattern() {
    static const RegExp pattern(String(u"^\\d+$"));
    return pattern;
}
// A digit must come before the point: "5.", "-0.5" and "1e-3" pass, ".5" does not.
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
    // Works on a trimmed, lower-case copy, so " TRUE " passes as a bool. Callers still hold the
    // raw value and quote that in their messages.
    String value(raw.view().getTrimmed(StringView::Trim::Both));
    value.toLowerCase();
    // The trimmed text decides, so a value of nothing but white space counts as empty.
    if (flags.has(XmlValidatorFlag::Empty) && !value.empty()) return String(u"empty");
    if (flags.has(XmlValidatorFlag::NonEmpty) && value.empty()) return String(u"non-empty");
    struct Check {
        XmlValidatorFlag flag;
        const RegExp* pattern;  // null: the four words of a boolean
        const char16_t* expectation;
    };
    // A value must pass the check of every flag that is set, and the first failure in this order
    // names the expectation. An empty value fails each of these six checks; with no flag set, any
    // value is accepted.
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

// The allowed names ordered ignoring case, each with a count of what was found of it; the first
// of two equal names counts.
template <class Entry>
class AllowedTable {
public:
    // The table stores pointers to the caller's entries, so the list must outlive the table and
    // stay unchanged meanwhile.
    explicit AllowedTable(const Stack<Entry>& allowed) {
        m_entries.reserve(allowed.size());
        for (const Entry& entry : allowed) m_entries.add(&entry);
        // Stable, so equal names keep the order of the list; that is what lets the first of them
        // win below. Sorting also brings equal names together, which the comparison with the last
        // kept entry relies on.
        std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry* a, const Entry* b) {
            return StringView::compareCi(a->name, b->name) < 0;
        });
        // Closes the gaps in place. From "b", "A", "a" the sort gives "A", "a", "b"; "a" equals
        // the kept "A" and is skipped, "b" moves to index 1, and the leftover last slot is
        // removed.
        int32_t kept = 0;
        for (int32_t i = 0; i < m_entries.size(); ++i)
            if (kept == 0 || !StringView::equalsCi(m_entries[kept - 1]->name, m_entries[i]->name))
                m_entries[kept++] = m_entries[i];
        while (m_entries.size() > kept) m_entries.removeLast();
        // A count shares its index with its entry, so the counts are made only once the final size
        // is known.
        for (int32_t i = 0; i < kept; ++i) m_counts.add(0);
    }

    int32_t size() const { return m_entries.size(); }
    const Entry& operator[](int32_t i) const { return *m_entries[i]; }
    int32_t count(int32_t i) const { return m_counts[i]; }

    // Counts one more of the name; null when it is not allowed.
    const Entry* add(const String& name) {
        // The binary search must use the same case-ignoring order as the sort in the constructor,
        // or it would miss entries.
        const auto* at = std::lower_bound(
            m_entries.begin(), m_entries.end(), name,
            [](const Entry* e, const String& n) { return StringView::compareCi(e->name, n) < 0; });
        // The search gives the first entry not below the name, which may be a different, later
        // one; hence the test for equality.
        if (at == m_entries.end() || !StringView::equalsCi((*at)->name, name)) return nullptr;
        ++m_counts[static_cast<int32_t>(at - m_entries.begin())];
        return *at;
    }

    // "Unknown <what>: '<name>', allowed <which>: 'a', 'b'".
    String unknown(const char16_t* what, const String& name, const char16_t* which) const {
        String message(u"Unknown ");
        message << what << u": '" << name << u"', allowed " << which << u": ";
        // Names are listed in sorted order and without the dropped duplicates, not as the caller
        // gave them.
        for (int32_t i = 0; i < m_entries.size(); ++i) {
            if (i > 0) message << u", ";
            message << u'\'' << m_entries[i]->name << u'\'';
        }
        return message;
    }

private:
    Stack<const Entry*> m_entries;
    Stack<int32_t> m_counts;
};

// Zero takes the plural as well: "0 elements".
String plural(int32_t count) { return count == 1 ? String() : String(u"s"); }

}  // namespace

// Gives the start tag for display in messages, such as <item id="2">[2]; attribute values are put
// in as they are, without escaping.
String nodeErrorPrint(const XmlReaderNode& node) {
    String text(u"<");
    text << node.getName();
    node.enumerateAttributes(
        [&](const String& name, const String& value) { text << u' ' << name << u"=\"" << value << u'"'; });
    text << u'>';
    if (const XmlReaderNode* parent = node.getParent()) {
        // Counts the siblings of the same name, ignoring case, up to and including the node. Among
        // a, b, a the last gets [2]; the first gets no number even though another follows.
        int32_t position = 0;
        for (const XmlReaderNode* sibling = parent->getFirstChild(); sibling;
             sibling = sibling->getNextSibling()) {
            if (StringView::equalsCi(sibling->getName(), node.getName())) ++position;
            if (sibling == &node) break;
        }
        if (position > 1) text << u'[' << Str::toDecimal(position) << u']';
    }
    return text;
}

// Always throws. Callers depend on that: they use an entry right after the null check that calls
// this.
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
        // The path is built from the node upwards. Each round shifts the lines below the first by
        // three spaces and puts the parent above, so for root, a, b the line of "a" ends up
        // indented by three and that of "b" by six.
        path.replaceAll(u"\n", u"\n   ");
        String above = nodeErrorPrint(*parent);
        above << u"\n   " << path;
        path = std::move(above);
    }
    fail(message, path);
}

// Children are checked first, then attributes, then the value, so a node with several problems
// reports them in that order. Mandatory has no effect here.
void XmlValidator::validateNode(const XmlReaderNode& node, Flags<XmlValidatorFlag> flags) const {
    if (flags.has(XmlValidatorFlag::Leaf) && node.getNumChildren() > 0)
        fail(node, String(u"Element expected to be leaf, instead it has ") +
                       Str::toDecimal(node.getNumChildren()) + u" children");
    if (flags.has(XmlValidatorFlag::NoAttributes) && node.getNumAttributes() > 0)
        fail(node, String(u"Element cannot have attributes, instead it has ") +
                       Str::toDecimal(node.getNumAttributes()));
    const String value = node.getValue();
    if (const Optional<String> expected = valueMismatch(value, flags)) {
        String message(u"Element value mismatch. Expected ");
        message << *expected << u", got: '" << value << u'\'';
        fail(node, message);
    }
}

void XmlValidator::validateAttributes(const XmlReaderNode& node,
                                      const Stack<AllowedAttribute>& allowed) const {
    AllowedTable<AllowedAttribute> table(allowed);
    // An exception from fail leaves through the enumeration, so an unknown name or a bad value is
    // reported before missing or repeated attributes.
    node.enumerateAttributes([&](const String& name, const String& value) {
        const AllowedAttribute* entry = table.add(name);
        if (!entry) fail(node, table.unknown(u"atrribute", name, u"attributes"));
        if (const Optional<String> expected = valueMismatch(value, entry->flags)) {
            String message(u"Atribute '");
            message << name << u"' value mismatch. Expected " << *expected << u", got: '" << value << u'\'';
            fail(node, message);
        }
    });
    // Has to wait for the end of the walk, when the counts are final. Problems are found in the
    // sorted order of the names, not in document order.
    for (int32_t i = 0; i < table.size(); ++i) {
        const String& name = table[i].name;
        // For children, minCount plays the part that Mandatory plays here.
        if (table[i].flags.has(XmlValidatorFlag::Mandatory) && table.count(i) == 0)
            fail(node, String(u"Missing mandatory attribute: '") + name + u"'");
        // Counting ignores case, so "id" and "ID" on one element are two of the same attribute.
        if (table.count(i) > 1) {
            String message(u"There is more than 1 attribute of type '");
            message << name << u"': " << Str::toDecimal(table.count(i)) << u" are present";
            fail(node, message);
        }
    }
}

void XmlValidator::validateChildren(const XmlReaderNode& node, const Stack<AllowedChild>& allowed) const {
    AllowedTable<AllowedChild> table(allowed);
    for (const XmlReaderNode* child = node.getFirstChild(); child; child = child->getNextSibling()) {
        const String name = child->getName();
        const AllowedChild* entry = table.add(name);
        // An unknown child is reported with the path of its parent, and the message names the
        // child; a bad value below is reported with the child's own path.
        if (!entry) fail(node, table.unknown(u"child element", name, u"children"));
        validateNode(*child, entry->flags);
    }
    for (int32_t i = 0; i < table.size(); ++i) {
        const AllowedChild& entry = table[i];
        const int32_t count = table.count(i);
        // With minCount 1 and no such child, the text reads "required at least 1 element, but only
        // 0 are present". A minCount of 0 makes the child optional.
        if (count < entry.minCount) {
            String message(u"Missing mandatory child element(s) '");
            message << entry.name << u"': required at least " << Str::toDecimal(entry.minCount) << u" element"
                    << plural(entry.minCount) << u", but only " << Str::toDecimal(count) << u" are present";
            fail(node, message);
        }
        // An entry with maxCount 0 gets through the name check but fails here as soon as one such
        // child is present.
        if (count > entry.maxCount) {
            String message(u"Too many child elements of type '");
            message << entry.name << u"': required at most " << Str::toDecimal(entry.maxCount) << u" element"
                    << plural(entry.maxCount) << u", but " << Str::toDecimal(count) << u" are present";
            fail(node, message);
        }
    }
}

}  // namespace Verrin
