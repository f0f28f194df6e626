/*
 * Turns expat's callbacks into a reader that the caller pulls from. The handlers queue start and
 * end events and suspend the parser; pump feeds or resumes it until an event is there, and text
 * met on the way gathers in characterData. XmlDeserializer works through State: enterElement and
 * leaveElement consume events through advance, while values are read from the text pending before
 * the next event. XmlElementReader drives the same State to hand child elements to callbacks. An
 * element's attributes have to be read before its first child is entered, because entering a child
 * replaces them.
 */
#include "sources/VerrinLib/io/xml_deserialization.h"

#include <expat.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/text_parse.h"
#include "sources/VerrinLib/string/formatting.h"

namespace Verrin {

namespace {

// Blocks handed to expat, read straight into its own buffer.
constexpr int kXmlReadBlock = 16384;
// Stray text quoted in a message is cut to this many characters.
constexpr int32_t kQuotedTextLimit = 30;

enum class XmlEventKind : int32_t { Start = 0, End = 1 };

// One tag, copied out of expat because the strings passed to a handler are valid just during that
// call.
struct XmlEvent {
    XmlEventKind kind = XmlEventKind::Start;
    String name;
    FlatMap<String, String> attributes;  // a repeated name keeps its first value
};

String xmlText(const XML_Char* text) { return String::fromUtf8(text, '?'); }

// Names given by calling code take the same conversion as names in the document, so the two can be
// compared directly.
String xmlNameOf(const char* name) { return String::fromUtf8(name, '?'); }

String quotedXmlName(const char16_t* message, const String& name, const char16_t* tail) {
    String text(message);
    text.append(StringView(u"\"", 1));
    text.append(name);
    text.append(StringView(u"\"", 1));
    text.append(StringView(tail));
    return text;
}

}  // namespace

struct XmlDeserializer::State {
    // An open element. The number of entries is the current depth, which leaveElement uses to tell
    // an element's own end from that of a descendant.
    struct Entry {
        String name;
        bool skipUnread = false;
    };

    Io::BinaryInputStream& input;
    String rootName;
    XML_Parser parser = nullptr;
    Stack<Entry> elements;
    // Those of the innermost element, less the ones already entered. They are cleared when an
    // element ends, not set back to the parent's.
    FlatMap<String, String> attributes;
    // Engaged while an attribute is entered. Taking its value leaves an empty string here rather
    // than nothing, so further reads do not fall through to the element's text.
    Optional<String> selected;
    // The text that precedes events[0]. It stays untouched while an attribute is being read.
    String characterData;
    // Made on the first value read from a text and kept, so that the numbers of "1 2 3 4" come
    // from one text in turn.
    std::unique_ptr<SimpleTextDeserializer> valueReader;
    Stack<XmlEvent> events;  // oldest first; at most the two of an empty-element tag
    // What a handler could not hand back through expat's C frames.
    std::exception_ptr handlerError;
    // Set before a deliberate stop; pump reports it in place of expat's general message about an
    // aborted parse.
    const char16_t* refusal = nullptr;

    explicit State(Io::BinaryInputStream& in) : input(in) {
        parser = XML_ParserCreate(nullptr);
        if (!parser) throw std::bad_alloc();
        // expat keeps this address, so a State must stay where it was built; hence no copying, and
        // XmlDeserializer holds it by pointer.
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &State::onStart, &State::onEnd);
        XML_SetCharacterDataHandler(parser, &State::onText);
        // The internal subset is where entities are declared, the external one is a file:
        // neither is ever read.
        XML_SetStartDoctypeDeclHandler(parser, &State::onDoctype);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { XML_ParserFree(parser); }

    // ---- Handlers: they run inside expat and must not throw.

    void suspend() {
        XML_ParsingStatus status;
        XML_GetParsingStatus(parser, &status);
        // For <a/> expat calls onEnd straight after onStart, when the parser is already suspended,
        // and a second suspension would be an error. After abandon the parser is finished and must
        // not be suspended either.
        if (status.parsing == XML_PARSING) XML_StopParser(parser, XML_TRUE);
    }

    // The first error wins: when onStart fails on <a/>, onEnd may still run before expat returns.
    void abandon(std::exception_ptr error) {
        if (!handlerError) handlerError = std::move(error);
        XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(data);
        try {
            XmlEvent event{XmlEventKind::Start, xmlText(name), {}};
            // Names and values alternate in the array, and a null name ends it.
            for (; attributes[0]; attributes += 2)
                event.attributes.insert(xmlText(attributes[0]), xmlText(attributes[1]));
            s.events.add(std::move(event));
            s.suspend();
        } catch (...) {
            s.abandon(std::current_exception());
        }
    }

    static void XMLCALL onEnd(void* data, const XML_Char* name) {
        auto& s = *static_cast<State*>(data);
        try {
            s.events.add(XmlEvent{XmlEventKind::End, xmlText(name), {}});
            s.suspend();
        } catch (...) {
            s.abandon(std::current_exception());
        }
    }

    static void XMLCALL onText(void* data, const XML_Char* text, int length) {
        auto& s = *static_cast<State*>(data);
        try {
            // Appended, since expat may deliver one run of text in several calls, for instance
            // around entities and line breaks.
            s.characterData.append(String::fromUtf8(text, length, '?'));
        } catch (...) {
            s.abandon(std::current_exception());
        }
    }

    static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto& s = *static_cast<State*>(data);
        // Runs at the "[" of an internal subset, or at the closing ">" without one, so the parse
        // stops before an entity is declared.
        s.refusal = u"Document type declarations are not accepted";
        XML_StopParser(s.parser, XML_FALSE);
    }

    // ---- Reading

    [[noreturn]] void parseError(StringView message) const {
        // The position is where the parser stands, which is past the look-ahead tag. In
        // <r><j>1</j></r>, asking for "k" reports column 6, just after <j>, though <j> itself
        // starts at column 3.
        String text(u"XML parsing error: ");
        text.append(message);
        text.append(StringView(u", line ", 7));
        text.append(Str::toDecimal(XML_GetCurrentLineNumber(parser)));
        text.append(StringView(u", column ", 9));
        text.append(Str::toDecimal(XML_GetCurrentColumnNumber(parser)));
        text.append(StringView(u".", 1));
        throw Exception(text);
    }

    // Until one event is queued.
    void pump() {
        for (;;) {
            XML_ParsingStatus status;
            XML_GetParsingStatus(parser, &status);
            XML_Status result;
            // New input is accepted just before the first block or when the previous one is used
            // up. A suspended parser still holds unparsed bytes and has to be resumed first.
            if (status.parsing == XML_INITIALIZED || (status.parsing == XML_PARSING && !status.finalBuffer)) {
                void* buffer = XML_GetBuffer(parser, kXmlReadBlock);
                if (!buffer) parseError(xmlText(XML_ErrorString(XML_GetErrorCode(parser))));
                const int64_t count = input.read(buffer, kXmlReadBlock);
                // A read that delivers nothing ends the data even where the stream cannot tell.
                const bool last = count == 0 || input.eof();
                result = XML_ParseBuffer(parser, static_cast<int>(count), last ? XML_TRUE : XML_FALSE);
            } else if (status.parsing == XML_SUSPENDED || status.parsing == XML_PARSING) {
                result = XML_ResumeParser(parser);
            } else if (status.parsing == XML_FINISHED) {
                parseError(StringView(u"No more data"));
            } else {
                Detail::throwStopException("sources/VerrinLib/io/XmlDeserialization", __LINE__);
            }
            // Looked at before the status, because abandon also makes the call return an error,
            // which would hide the real cause. The exchange keeps it from being thrown twice.
            if (handlerError) std::rethrow_exception(std::exchange(handlerError, nullptr));
            if (result == XML_STATUS_ERROR) {
                if (refusal) parseError(StringView(refusal));
                parseError(xmlText(XML_ErrorString(XML_GetErrorCode(parser))));
            }
            if (result == XML_STATUS_SUSPENDED) return;
            if (result != XML_STATUS_OK)
                Detail::throwStopException("sources/VerrinLib/io/XmlDeserialization", __LINE__);
        }
    }

    // Removes the unread text from its current source: the rest of a partly read value, else the
    // entered attribute, else the element's text. peekPendingText must keep the same order.
    String takePendingText() {
        if (valueReader) {
            String rest = valueReader->getRemainingData();
            valueReader.reset();
            return rest;
        }
        if (selected) return std::exchange(*selected, String());
        return std::exchange(characterData, String());
    }

    String peekPendingText() const {
        if (valueReader) return String(valueReader->getRemainingData());
        if (selected) return *selected;
        return characterData;
    }

    // Blank text passes, which is what lets indented documents through. Other text is an error,
    // quoted up to the limit: of 40 digits the first 30 are shown, followed by "...".
    void checkText(const String& pending) const {
        const String trimmed = String(pending.view().getTrimmed(StringView::Trim::Both));
        if (trimmed.empty()) return;
        int32_t cut = trimmed.length();
        if (cut > kQuotedTextLimit) {
            cut = kQuotedTextLimit;
            // Never half of a surrogate pair.
            if (trimmed[cut - 1] >= 0xD800 && trimmed[cut - 1] <= 0xDBFF) --cut;
        }
        String quoted(StringView(trimmed.text(), cut));
        if (cut < trimmed.length()) quoted.append(StringView(u"...", 3));
        parseError(quotedXmlName(u"Unexpected text: ", quoted, u""));
    }

    SimpleTextDeserializer& values() {
        if (!valueReader) {
            // The text moves into the reader, so until the reader is dropped the unread part lives
            // there alone.
            String text =
                selected ? std::exchange(*selected, String()) : std::exchange(characterData, String());
            valueReader = std::make_unique<SimpleTextDeserializer>(text);
        }
        return *valueReader;
    }

    // Reads one value as a group of its own on the shared reader, which stays in place for a
    // following value.
    template <class T, class F>
    T readValue(F&& read) {
        SimpleTextDeserializer& reader = values();
        reader.enterValue(nullptr);
        T value = read(reader);
        reader.endGroup(nullptr, GroupType::Value);
        return value;
    }

    // Consumes one event and looks ahead to the next. The queue may be empty on entry after an
    // earlier call threw; then it is just filled.
    void advance() {
        if (events.empty()) {
            pump();
            return;
        }
        XmlEvent event = std::move(events[0]);
        events.removeAt(0);
        if (event.kind == XmlEventKind::Start) {
            // Text before a child has to be blank or taken by now, or it would be lost without
            // notice.
            checkText(takePendingText());
            elements.add(Entry{event.name, false});
            attributes = std::move(event.attributes);
        } else {
            // The element is closed before its text is checked, so the depth is right even if the
            // check throws.
            if (!elements.empty()) elements.removeLast();
            attributes.clear();
            checkText(takePendingText());
        }
        // After the root's end nothing more is read.
        if (events.empty() && !elements.empty()) pump();
    }

    bool nextStarts(const String* name = nullptr) const {
        return !events.empty() && events[0].kind == XmlEventKind::Start && (!name || events[0].name == *name);
    }

    // The next event has to start exactly this element; siblings are not searched, so elements are
    // read in document order.
    void enterElement(const String& name, bool skipUnread) {
        if (!nextStarts(&name)) parseError(quotedXmlName(u"Expected element ", name, u" not found"));
        advance();
        elements.last().skipUnread = skipUnread;
    }

    // Consumes the end tag of the innermost element. When skipping, text is dropped and
    // descendants are walked until an end event comes up at the starting depth. When not, an
    // unread child makes advance go one level deeper, and the depth test below reports it.
    void leaveElement(const String& name, bool forceSkip) {
        const int32_t depth = elements.size();
        if (forceSkip || (depth > 0 && elements.last().skipUnread)) {
            while (!events.empty()) {
                takePendingText();
                if (events[0].kind == XmlEventKind::End && elements.size() == depth) break;
                advance();
            }
        }
        advance();
        if (elements.size() != depth - 1)
            parseError(quotedXmlName(u"Expected closing element ", name, u" not found"));
    }
};

XmlDeserializer::XmlDeserializer(Io::BinaryInputStream& input) : m_uncaught(std::uncaught_exceptions()) {
    // Owned locally until the root is entered: if reading fails here, the destructor of
    // XmlDeserializer does not run, and the parser is still freed.
    auto state = std::make_unique<State>(input);
    state->pump();
    if (state->nextStarts()) state->rootName = state->events[0].name;
    state->enterElement(state->rootName, false);
    m_state = state.release();
}

XmlDeserializer::~XmlDeserializer() {
    // Compared with the count at construction, so that a deserializer created inside a destructor
    // during unwinding still finalizes when it ends normally.
    if (m_state && std::uncaught_exceptions() <= m_uncaught) {
        try {
            finalize();
        } catch (...) {
        }
    }
    delete m_state;
}

const String& XmlDeserializer::getRootElementName() const {
    static const String kNone;
    return m_state ? m_state->rootName : kNone;
}

Optional<String> XmlDeserializer::getNextElementName() {
    if (!m_state || !m_state->nextStarts()) return nullOptional;
    return m_state->events[0].name;
}

Optional<String> XmlDeserializer::getAttributeValue(StringView name) {
    if (!m_state) return nullOptional;
    if (const String* value = m_state->attributes.findValue(name)) return *value;
    return nullOptional;
}

void XmlDeserializer::finalize() {
    // The member is cleared first, so the state is freed even if leaving the root throws, and a
    // second call does nothing.
    std::unique_ptr<State> state(std::exchange(m_state, nullptr));
    if (state) state->leaveElement(state->rootName, false);
}

// Makes the attribute's value the pending text until closeAttribute. Values of the element's
// content must not be half read at this point, as a live valueReader is preferred to the
// attribute.
void XmlDeserializer::startAttribute(const char* name) {
    State& s = *m_state;
    const String n = xmlNameOf(name);
    String* value = s.attributes.findValue(n);
    if (!value) {
        s.selected.reset();
        s.parseError(quotedXmlName(u"Expected attribute ", n, u" not found"));
    }
    s.selected = std::move(*value);
    s.attributes.erase(n);  // each attribute is entered once
}

void XmlDeserializer::closeAttribute(const char*) {
    State& s = *m_state;
    const String rest = s.takePendingText();
    s.selected.reset();  // also when the rest is refused, so later text is the element's again
    s.checkText(rest);
}

void XmlDeserializer::enterValue(const char* name) {
    if (name) m_state->enterElement(xmlNameOf(name), false);
}

// Objects tolerate unread children and text, unlike values and lists, which enter with skipUnread
// off.
void XmlDeserializer::enterObject(const char* name) {
    if (name) m_state->enterElement(xmlNameOf(name), true);
}

int64_t XmlDeserializer::enterList(const char* name) {
    if (name) m_state->enterElement(xmlNameOf(name), false);
    // The document states no item count, so the end is found through isEndOfList.
    return -1;
}

// Without a name no element was entered, so there is none to leave.
void XmlDeserializer::endGroup(const char* name, GroupType) {
    if (name) m_state->leaveElement(xmlNameOf(name), false);
}

// Skips whatever is unread and discards its own error, so that it can run while another exception
// is on its way.
void XmlDeserializer::leaveGroup(const char* name, GroupType) {
    if (!name || !m_state) return;
    try {
        m_state->leaveElement(xmlNameOf(name), true);
    } catch (...) {
    }
}

// Consumes nothing. Non-blank text before the end tag keeps the list open, since items may still
// be read from it.
bool XmlDeserializer::isEndOfList(const char* name) {
    const State& s = *m_state;
    if (s.events.empty() || s.events[0].kind != XmlEventKind::End) return false;
    if (name && s.events[0].name != xmlNameOf(name)) return false;
    return s.peekPendingText().view().getTrimmed(StringView::Trim::Both).empty();
}

bool XmlDeserializer::deserializeBool() {
    return m_state->readValue<bool>([](SimpleTextDeserializer& r) { return r.deserializeBool(); });
}

char16_t XmlDeserializer::deserializeChar(int) {
    return m_state->readValue<char16_t>([](SimpleTextDeserializer& r) { return r.deserializeChar(2); });
}

// Range-checked at 64 bits: the framework cuts the value to its type.
int64_t XmlDeserializer::deserializeInt(int) {
    return m_state->readValue<int64_t>([](SimpleTextDeserializer& r) { return r.deserializeInt(8); });
}

uint64_t XmlDeserializer::deserializeUnsigned(int) {
    return m_state->readValue<uint64_t>([](SimpleTextDeserializer& r) { return r.deserializeUnsigned(8); });
}

double XmlDeserializer::deserializeFloat(int) {
    return m_state->readValue<double>([](SimpleTextDeserializer& r) { return r.deserializeFloat(8); });
}

// The whole text, unchanged: inner and outer white space belong to the string.
void XmlDeserializer::deserializeString(String& out) { out = m_state->takePendingText(); }

void* XmlDeserializer::deserializePtr() {
    return m_state->readValue<void*>([](SimpleTextDeserializer& r) { return r.deserializePtr(); });
}

// ---- The element reader

XmlElementReader::XmlElementReader() = default;
XmlElementReader::~XmlElementReader() = default;

void XmlElementReader::addElementCallback(StringView name, ElementCallback callback,
                                          ElementHandlingPolicy policy) {
    m_callbacks.insert(String(name), Entry{std::move(callback), policy});
}

void XmlElementReader::setUnhandledElementCallback(UnhandledElementCallback callback,
                                                   ElementHandlingPolicy policy) {
    m_unhandled = std::move(callback);
    m_unhandledPolicy = policy;
}

void XmlElementReader::setCharacterDataCallback(CharacterDataCallback callback) {
    m_characterData = std::move(callback);
}

// Needs callbacks to leave every element they enter, because leaveElement works on whichever
// element is innermost.
void XmlElementReader::process(XmlDeserializer& deserializer) const {
    XmlDeserializer::State& s = *deserializer.m_state;
    // White space counts as text here, so an indented document also delivers its line breaks and
    // tabs. With no callback the text stays pending, and entering or leaving an element then
    // refuses it unless blank.
    const auto deliverText = [&] {
        if (!m_characterData) return;
        const String text = s.takePendingText();
        if (!text.empty()) m_characterData(text);
    };
    deliverText();
    while (s.nextStarts()) {
        // A copy, as entering the element removes the event that holds the name.
        const String name = s.events[0].name;
        const auto found = m_callbacks.find(name);
        const bool handled = found != m_callbacks.end();
        // Copies: a callback may reconfigure this reader.
        const ElementCallback callback = handled ? found->second.callback : ElementCallback();
        const UnhandledElementCallback unhandled = m_unhandled;
        const bool skip =
            (handled ? found->second.policy : m_unhandledPolicy) == ElementHandlingPolicy::SkipUnread;
        s.enterElement(name, skip);
        try {
            if (handled)
                callback(deserializer);
            else if (unhandled)
                unhandled(deserializer, name);
        } catch (...) {
            try {
                // Moves on to the next sibling, so a caller that catches the exception can go on
                // reading. An error while skipping is dropped in favour of the callback's.
                s.leaveElement(name, true);
            } catch (...) {
            }
            throw;
        }
        s.leaveElement(name, skip);
        deliverText();
    }
}

}  // namespace Verrin
