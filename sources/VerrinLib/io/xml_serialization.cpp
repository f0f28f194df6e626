/*
 * Streams values as XML to a binary output, with a state machine that decides when a start tag is
 * closed and which calls are legal. Entering a named group begins a start tag, which stays open
 * for attributes until a value or a child arrives; ending the group closes the element. Values are
 * first collected as plain text in a pending serializer, then escaped and written when the end of
 * the attribute, the end of the element or the next child forces them out. Calls out of order
 * throw. The end of the code registers XML handlers for format versions and object types.
 */
#include "sources/VerrinLib/io/xml_serialization.h"

#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/string/string_utils.h"

namespace Verrin {

namespace {

// Tells what was written last and so what may follow. In StartTagOpen and AfterAttribute the start
// tag still lacks its closing bracket; in InAttribute the opening quote is out but no value has
// come. In the two pending states text is being collected: PendingInStartTag owes the bracket
// before that text, PendingAfterMarkup does not.
enum class WriterState {
    Initial,
    StartTagOpen,
    AfterAttribute,
    InAttribute,
    AfterChild,
    PendingInStartTag,
    PendingAfterMarkup,
    TextWritten
};

[[noreturn]] void sequencingError(const char16_t* message, const String& name = String()) {
    String text(u"XML sequencing error: ");
    text.append(StringView(message));
    if (!name.empty()) {
        text.append(StringView(u"\"", 1));
        text.append(name);
        text.append(StringView(u"\"", 1));
    }
    text.append(StringView(u".", 1));
    throw Exception(text);
}

String nameOf(const char* name) { return String::fromUtf8(name, '?'); }

// Characters XML 1.0 cannot carry, even escaped: the reader would reject the document.
bool xmlCannotHold(char32_t c) {
    // Tab, line feed and carriage return are the control characters below 0x20 that may pass.
    // Surrogates are left to refuseUnwritable, which can see their neighbours.
    return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

// Writes four digits, highest first, which is enough for one UTF-16 unit: 0x1B gives U+001B.
String hexOf(uint32_t value) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    String text(u"U+");
    for (int shift = 12; shift >= 0; shift -= 4) {
        const char16_t digit = kDigits[(value >> shift) & 15];
        text.append(StringView(&digit, 1));
    }
    return text;
}

// Throws at the first unit that XML cannot carry, naming it and the place. A high surrogate
// followed by a low one is stepped over as a pair; either half alone is refused.
void refuseUnwritable(StringView text, const char16_t* kind, const String& name) {
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text[i];
        bool bad = xmlCannotHold(c);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.length() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
            else
                bad = true;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            bad = true;
        }
        if (!bad) continue;
        String message(u"XML cannot hold the character ");
        message.append(hexOf(c));
        message.append(StringView(kind));
        message.append(StringView(u"\"", 1));
        message.append(name);
        message.append(StringView(u"\".", 2));
        throw Exception(message);
    }
}

}  // namespace

// Holds the output by reference, so the stream must outlive the serializer.
struct XmlSerializer::State {
    struct Entry {
        String name;
        bool isInline = false;
    };

    State(Io::BinaryOutputStream& output, const String& rootName, Flags<Option> options)
        : output(output), rootName(rootName), options(options) {}

    Io::BinaryOutputStream& output;
    String rootName;
    Flags<Option> options;
    // The open elements from the root inward; their number is the depth of indentation.
    Stack<Entry> elements;
    // How many open elements are marked inline. While it is above zero, lineBreak writes nothing.
    int32_t inlineDepth = 0;
    // Names used in the latest start tag, cleared when another element starts.
    std::set<std::u16string> attributeNames;
    // Set by startAttribute and cleared by closeAttribute. While set, it also turns on the extra
    // escapes and makes endElement refuse.
    String attribute;  // the one being written, for messages
    std::unique_ptr<SimpleTextSerializer> pending;
    WriterState state = WriterState::Initial;
    bool finalized = false;
    // Number of exceptions in flight at construction, for the comparison in the destructor.
    int uncaught = 0;

    void write(const char* text) {
        output.write(text, static_cast<int64_t>(std::char_traits<char>::length(text)));
    }
    void write(const String& text) {
        const auto utf8 = text.toUtf8();
        output.write(utf8.text(), utf8.length());
    }

    // Relies on the order in its callers: startElement calls it before adding the new entry,
    // endElement after removing the old one, so both tags of an element are indented alike. A
    // depth of 20 is written as 16 tabs and then 4.
    void lineBreak() {
        if (state == WriterState::Initial || !options.has(Option::Indent) || inlineDepth > 0) return;
        static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        write("\n");
        for (int32_t left = elements.size(); left > 0; left -= 16) output.write(kTabs, left < 16 ? left : 16);
    }

    void refuse(StringView text) const {
        if (!attribute.empty())
            refuseUnwritable(text, u" in the attribute ", attribute);
        else
            refuseUnwritable(text, u" in the element ", elements.size() ? elements.last().name : rootName);
    }

    // A reader takes a carriage return in text for a line feed, and a tab or a line break in an
    // attribute value for a space; as character references they read back as written.
    String escaped(const String& text) const {
        // The references are put in after the general escaping, because their own ampersands must
        // not pass through it.
        String markup = Str::escapeXmlCharacters(text);
        markup.replaceAll(StringView(u"\r", 1), StringView(u"&#13;", 5));
        if (!attribute.empty()) {
            markup.replaceAll(StringView(u"\t", 1), StringView(u"&#9;", 4));
            markup.replaceAll(StringView(u"\n", 1), StringView(u"&#10;", 5));
        }
        return markup;
    }

    // Ends the collecting of text and writes the result. An empty text in a start tag writes
    // nothing and returns to StartTagOpen, so the element can still be self-closed, unless
    // KeepEmptyValueTags is set. An empty attribute value goes on to TextWritten, the state
    // closeAttribute expects.
    void flushPending() {
        if (!pending) return;
        const String text = pending->getResult();
        if (state == WriterState::PendingInStartTag && !options.has(Option::KeepEmptyValueTags) &&
            text.empty()) {
            pending.reset();
            state = WriterState::StartTagOpen;
            return;
        }
        // Checked before the bracket and the text go out, so a refused text leaves nothing of
        // itself in the output.
        refuse(text);
        if (state == WriterState::PendingInStartTag) write(">");
        write(escaped(text));
        pending.reset();
        state = WriterState::TextWritten;
    }

    void startElement(const String& name) {
        if (state == WriterState::InAttribute) sequencingError(u"Cannot start element ", name);
        if (state == WriterState::StartTagOpen || state == WriterState::AfterAttribute) write(">");
        // No line break may follow text, since it would become part of it: value 5 and then child
        // b come out on one line. If the collected text was empty, the start tag is still open and
        // gets its bracket here.
        if (pending) {
            flushPending();
            if (state == WriterState::StartTagOpen) write(">");
        } else {
            lineBreak();
        }
        write("<");
        write(name);
        elements.add(Entry{name, false});
        attributeNames.clear();
        state = WriterState::StartTagOpen;
    }

    // Closes the innermost open element. The name is written as given and not compared with the
    // stack, so groups must be ended in reverse order, under the names they were entered with.
    void endElement(const String& name) {
        if (!attribute.empty()) sequencingError(u"Cannot close element ", name);
        flushPending();
        const bool wasInline = elements.size() > 0 && elements.last().isInline;
        if (state == WriterState::InAttribute || state == WriterState::PendingAfterMarkup ||
            state == WriterState::Initial)
            sequencingError(u"Cannot close element ", name);
        // Removed before the line break, so that the end tag is indented like its start tag.
        if (elements.size() > 0) elements.removeLast();
        if (state == WriterState::StartTagOpen || state == WriterState::AfterAttribute) {
            write("/>");
        } else {
            // After text no break is written, as it would add to the value. The inline depth is
            // lowered further down, so the end tag of an inline element stays on its line too.
            if (state == WriterState::AfterChild) lineBreak();
            write("</");
            write(name);
            write(">");
        }
        state = WriterState::AfterChild;
        if (wasInline) --inlineDepth;
    }

    // Returns the serializer that collects the current text, starting one where needed. Successive
    // values in one element share it, so 1 and then 2 become the text 1 2. In Initial and
    // TextWritten a value has no place and the call throws.
    SimpleTextSerializer& pendingValue() {
        switch (state) {
            case WriterState::StartTagOpen:
            case WriterState::AfterAttribute:
                startPending(WriterState::PendingInStartTag);
                break;
            case WriterState::AfterChild:
            case WriterState::InAttribute:
                startPending(WriterState::PendingAfterMarkup);
                break;
            case WriterState::PendingInStartTag:
            case WriterState::PendingAfterMarkup:
                break;
            default:
                sequencingError(u"Cannot serialize value to string");
        }
        return *pending;
    }

    // A new value text, its parts separated by single spaces.
    void startPending(WriterState next) {
        pending = std::make_unique<SimpleTextSerializer>(u" ", SimpleTextSerializer::VariableNames::Omit);
        state = next;
    }
};

XmlSerializer::XmlSerializer(Io::BinaryOutputStream& output, const String& rootName, Flags<Option> options)
    : m_state(new State(output, rootName, options)) {
    m_state->uncaught = std::uncaught_exceptions();
    if (options.has(Option::WriteDeclaration)) {
        m_state->write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        // The root element gets no line break of its own, so the one behind the declaration is
        // written here.
        if (options.has(Option::Indent)) m_state->write("\n");
    }
    m_state->startElement(rootName);
}

// Completes the document unless an exception raised since construction is unwinding; in that case
// the output is flushed as it stands, with its elements left open. Comparing counts, and not
// testing for zero, lets a serializer made during an unwinding still finish. Errors are swallowed
// because a destructor must not throw; call finalize to see them.
XmlSerializer::~XmlSerializer() {
    if (m_state && std::uncaught_exceptions() <= m_state->uncaught) {
        try {
            finalize();
        } catch (...) {
        }
    }
    // Still set here only if finalize was skipped, since that call takes the state away.
    if (m_state) {
        try {
            m_state->output.flush();
        } catch (...) {
        }
        delete m_state;
    }
}

// Takes the state out first, so it is freed even if closing throws, and a second call or the
// destructor finds nothing left to do. One end tag is written, the root's, so the other groups
// must have been ended before. No values may be serialized afterwards.
void XmlSerializer::finalize() {
    std::unique_ptr<State> state(std::exchange(m_state, nullptr));
    if (!state) return;
    state->endElement(state->rootName);
    state->output.flush();
}

// Applies to the innermost open element. A second mark is ignored because ending the element
// lowers the depth just once.
void XmlSerializer::markElementAsInline() {
    if (m_state->elements.size() == 0 || m_state->elements.last().isInline) return;
    m_state->elements.last().isInline = true;
    ++m_state->inlineDepth;
}

// Legal while the start tag is open, so attributes have to come before the element's value and
// children. Names are compared exactly: id and ID count as two attributes.
void XmlSerializer::startAttribute(const char* name) {
    const String n = nameOf(name);
    if (!m_state->attributeNames.insert(std::u16string(n.text(), static_cast<size_t>(n.length()))).second)
        sequencingError(u"Duplicate attribute name ", n);
    if (m_state->state != WriterState::StartTagOpen && m_state->state != WriterState::AfterAttribute)
        sequencingError(u"Cannot start attribute ", n);
    m_state->write(" ");
    m_state->write(n);
    m_state->write("=\"");
    m_state->attribute = n;
    m_state->state = WriterState::InAttribute;
}

// Flushes before clearing the name, because the flush needs it for the escapes and the messages. A
// value must have been given, even if empty; otherwise the state is still InAttribute and the call
// throws.
void XmlSerializer::closeAttribute(const char* name) {
    const String n = nameOf(name);
    m_state->flushPending();
    m_state->attribute.clear();
    if (m_state->state != WriterState::StartTagOpen && m_state->state != WriterState::TextWritten)
        sequencingError(u"Cannot close attribute ", n);
    m_state->write("\"");
    m_state->state = WriterState::AfterAttribute;
}

// A null name opens no element, and the values inside join the text of the one already open. The
// matching endGroup must get null too, or it would close that outer element.
void XmlSerializer::enterValue(const char* name) {
    if (name) m_state->startElement(nameOf(name));
}

void XmlSerializer::enterObject(const char* name) {
    if (name) m_state->startElement(nameOf(name));
}

// The number of items is ignored and does not appear in the output.
void XmlSerializer::enterList(const char* name, int64_t) {
    if (name) m_state->startElement(nameOf(name));
}

void XmlSerializer::endGroup(const char* name, GroupType) {
    if (name) m_state->endElement(nameOf(name));
}

// Drops the innermost element without writing an end tag, discards collected text and goes on as
// if a child had just ended. After finalize it does nothing.
void XmlSerializer::leaveGroup(const char* name, GroupType) {
    if (!name || !m_state) return;
    if (m_state->elements.size() > 0) {
        if (m_state->elements.last().isInline) --m_state->inlineDepth;
        m_state->elements.removeLast();
    }
    m_state->pending.reset();
    m_state->state = WriterState::AfterChild;
}

// Formats one value through the pending serializer inside an unnamed value group. The state check
// in pendingValue comes first, so a misplaced value throws before it is formatted.
template <class F>
void XmlSerializer::toPending(F&& write) {
    SimpleTextSerializer& pending = m_state->pendingValue();
    pending.enterValue(nullptr);
    write(pending);
    pending.endGroup(nullptr, GroupType::Value);
}

void XmlSerializer::serializeBool(bool value) {
    toPending([&](SimpleTextSerializer& s) { s.serializeBool(value); });
}

// The unit is checked on its own, so half of a surrogate pair is refused; such characters have to
// go through serializeString.
void XmlSerializer::serializeChar(char16_t c, int) {
    m_state->refuse(StringView(&c, 1));
    toPending([&](SimpleTextSerializer& s) { s.serializeChar(c, 2); });
}

// The size given by the caller is ignored, and integers are passed on as 8 bytes wide.
void XmlSerializer::serializeInt(int64_t value, int) {
    toPending([&](SimpleTextSerializer& s) { s.serializeInt(value, 8); });
}

void XmlSerializer::serializeUnsigned(uint64_t value, int) {
    toPending([&](SimpleTextSerializer& s) { s.serializeUnsigned(value, 8); });
}

// A size of 4 is passed on as it is, and other sizes are treated as 8.
void XmlSerializer::serializeFloat(double value, int size) {
    toPending([&](SimpleTextSerializer& s) { s.serializeFloat(value, size == 4 ? 4 : 8); });
}

// A negative length stands for zero-terminated text. A null text skips the check and is handed on
// unchanged.
void XmlSerializer::serializeString(const char16_t* text, int64_t length) {
    // Checked before the text formatting, which would otherwise replace lone surrogates unseen.
    if (text) m_state->refuse(length < 0 ? StringView(text) : StringView(text, length));
    toPending([&](SimpleTextSerializer& s) { s.serializeString(text, length); });
}

void XmlSerializer::serializePtr(const void* pointer) {
    toPending([&](SimpleTextSerializer& s) { s.serializePtr(pointer); });
}

namespace {

// In XML the format version and the object type are attributes of the current element; an
// empty type writes nothing, and a missing type attribute reads as an empty type.
bool writeXmlFormatVersion(ISerializer& s, int32_t version) {
    // The cast gives null for another kind of serializer, and false then reports that nothing was
    // written. The three functions below follow the same pattern.
    auto* xml = dynamic_cast<XmlSerializer*>(&s);
    if (!xml) return false;
    xml->serializeAttribute(version, "version");
    return true;
}

bool writeXmlObjectType(ISerializer& s, StringView type, const char* name) {
    auto* xml = dynamic_cast<XmlSerializer*>(&s);
    if (!xml) return false;
    if (!type.empty()) xml->serializeAttribute(type, name);
    return true;
}

bool readXmlFormatVersion(IDeserializer& d, int32_t& version) {
    auto* xml = dynamic_cast<XmlDeserializer*>(&d);
    if (!xml) return false;
    xml->deserializeAttribute(version, "version");
    return true;
}

bool readXmlObjectType(IDeserializer& d, const char* name, String& type) {
    auto* xml = dynamic_cast<XmlDeserializer*>(&d);
    if (!xml) return false;
    Optional<String> value = xml->getAttributeValue(nameOf(name));
    // Assigned in both cases, so a type held from before does not survive a missing attribute.
    type = value ? std::move(*value) : String();
    return true;
}

// The constructor runs during static initialization, so the four handlers are registered without
// an explicit call.
const struct XmlBranch {
    XmlBranch() {
        addSerializationBranch(
            {10, &writeXmlFormatVersion, &readXmlFormatVersion, &writeXmlObjectType, &readXmlObjectType});
    }
} xmlBranch;

}  // namespace

}  // namespace Verrin
