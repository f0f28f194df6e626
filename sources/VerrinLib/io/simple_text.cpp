/*
 * Writes values as plain text in which a separator stands between elements and braces surround
 * lists, and reads such text back from left to right. The writer decides before each element
 * whether a separator or padding is due, using one flag and the stack of open groups. The reader
 * keeps a position in its own string and skips white space before each item. Group calls must come
 * in matching pairs on both sides, although only lists leave a mark in the text that is read. Two
 * small conversions between int32_t and text are built on the pair.
 */
#include "sources/VerrinLib/io/simple_text.h"

#include <bit>
#include <cstring>
#include <limits>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/text_parse.h"
#include "sources/VerrinLib/string/string_builder.h"

namespace Verrin {

namespace {

using GroupStack = Stack<GroupType, HybridAllocator<GroupType, 4>>;

// Marked as not returning, so functions that must give back a value can end with a call to it.
[[noreturn]] void fail(const char16_t* message) { throw Exception(message); }

// Whether the value's significant bits fit a signed or unsigned integer of size bytes.
int highestBit(uint64_t m) { return m == 0 ? -1 : 63 - std::countl_zero(m); }

// One number after white space; a failed extraction fails the reader for good.
template <class T, class S, class Read>
T extract(S& s, Read read, const char16_t* failure) {
    s.skipWhiteSpace();
    T value = 0;
    if (s.failed || !read(s.view(), s.pos, value)) {
        s.failed = true;
        fail(failure);
    }
    return value;
}

}  // namespace

// ---- Writing

struct SimpleTextSerializer::State {
    GroupStack groups;
    String separator;
    // Either empty or a single space, put inside the braces of a list that has elements.
    String bracePadding;
    bool writeNames = false;
    StringBuilder text;
    // True when an element has just been completed at the current level, so that whatever comes
    // next needs a separator first.
    bool elementWritten = false;
};

SimpleTextSerializer::SimpleTextSerializer(const char16_t* separator, VariableNames names)
    : m_state(makeAutoPtr<State>()) {
    m_state->separator = String(separator ? separator : u"");
    // However many spaces the separator holds, the padding is one. The separator ", " gives "{ 1,
    // 2 }", while "," gives "{1,2}".
    for (char16_t c : m_state->separator.view())
        if (c == u' ') m_state->bracePadding = String(u" ");
    m_state->writeNames = names == VariableNames::Include;
}

SimpleTextSerializer::~SimpleTextSerializer() = default;

// Returns the text so far without clearing it, so later elements are added to the same text.
String SimpleTextSerializer::getResult() const { return m_state->text.str(); }

// Must run before anything of an element is appended. It clears the flag when it writes a
// separator, so the scalar inside a value group does not write a second one. Padding is due only
// for the first element directly inside a list: for 1, 2 with separator ", " the first call adds "
// " and the second adds ", ".
void SimpleTextSerializer::beforeElement() {
    State& s = *m_state;
    if (s.elementWritten) {
        s.text.append(s.separator.view());
        s.elementWritten = false;
    } else if (!s.groups.empty() && s.groups.last() == GroupType::List) {
        s.text.append(s.bracePadding.view());
    }
}

void SimpleTextSerializer::enterGroup(const char* name, GroupType type) {
    beforeElement();
    State& s = *m_state;
    // With names on, a value named x that holds 5 comes out as "x(5)". The bracket depends on the
    // same test in endGroup, so both calls must be given a name or both null.
    if (s.writeNames && name) {
        s.text.appendAscii(name, std::strlen(name));
        s.text.append(u'(');
    }
    if (type == GroupType::List) s.text.append(u'{');
    s.groups.add(type);
}

void SimpleTextSerializer::enterValue(const char* name) { enterGroup(name, GroupType::Value); }
void SimpleTextSerializer::enterObject(const char* name) { enterGroup(name, GroupType::Object); }
void SimpleTextSerializer::enterList(const char* name, int64_t) { enterGroup(name, GroupType::List); }

void SimpleTextSerializer::endGroup(const char* name, GroupType type) {
    State& s = *m_state;
    if (type == GroupType::List) {
        // The flag is still clear if the list had no element, so an empty list is "{}" without
        // padding.
        if (s.elementWritten) s.text.append(s.bracePadding.view());
        s.text.append(u'}');
    }
    if (s.writeNames && name) s.text.append(u')');
    // The finished group counts as one element of the group around it, even when it wrote nothing
    // itself.
    s.elementWritten = true;
    if (!s.groups.empty()) s.groups.removeLast();
}

// Used when an exception passes through the group: the stack is popped, but no closing mark is
// written and the text stays cut off.
void SimpleTextSerializer::leaveGroup(const char*, GroupType) {
    if (!m_state->groups.empty()) m_state->groups.removeLast();
}

void SimpleTextSerializer::serializeBool(bool value) {
    beforeElement();
    static const char16_t trueText[] = u"true";
    static const char16_t falseText[] = u"false";
    m_state->text.appendView(value ? StringView(trueText, 4) : StringView(falseText, 5));
    m_state->elementWritten = true;
}

void SimpleTextSerializer::serializeChar(char16_t c, int size) {
    beforeElement();
    // A narrow character is its low byte as a signed value: only 0 to 127 keep their meaning.
    const char16_t unit =
        size == 2 ? c
                  : static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(c))));
    m_state->text.append(unit);
    m_state->elementWritten = true;
}

void SimpleTextSerializer::serializeInt(int64_t value, int) {
    beforeElement();
    m_state->text.append(value);
    m_state->elementWritten = true;
}

void SimpleTextSerializer::serializeUnsigned(uint64_t value, int) {
    beforeElement();
    m_state->text.append(value);
    m_state->elementWritten = true;
}

void SimpleTextSerializer::serializeFloat(double value, int size) {
    beforeElement();
    // The value arrives widened to double. Narrowing it selects the float form of append, so 0.1f
    // is not written with the extra digits of its double value.
    if (size == 4)
        m_state->text.append(static_cast<float>(value));
    else
        m_state->text.append(value);
    m_state->elementWritten = true;
}

void SimpleTextSerializer::serializeString(const char16_t* text, int64_t length) {
    beforeElement();
    // A null text appends nothing but still counts as an element, so the separators around it
    // remain.
    if (text) {
        if (length < 0)
            m_state->text.append(text);
        else
            m_state->text.append(StringView(text, static_cast<int>(length)));
    }
    m_state->elementWritten = true;
}

void SimpleTextSerializer::serializePtr(const void* pointer) {
    beforeElement();
    m_state->text.append(pointer);
    m_state->elementWritten = true;
}

// ---- Reading

struct SimpleTextDeserializer::State {
    GroupStack groups;
    String text;
    // Index of the next unread unit, from 0 to the length of the text.
    int32_t pos = 0;
    // A failed extraction fails every later one, as a stream's failure state does.
    bool failed = false;

    StringView view() const { return text.view(); }
    bool atEnd() const { return pos >= text.length(); }
    void skipWhiteSpace() { pos = TextParse::skipWhiteSpace(view(), pos); }
};

SimpleTextDeserializer::SimpleTextDeserializer(const String& text) : m_state(makeAutoPtr<State>()) {
    m_state->text = text;
}

SimpleTextDeserializer::~SimpleTextDeserializer() = default;

// The rest starts right at the position, with any leading white space included. After a failed
// extraction it is empty, whatever is left.
String SimpleTextDeserializer::getRemainingData() {
    const State& s = *m_state;
    if (s.failed || s.atEnd()) return String();
    return String(StringView(s.text.text() + s.pos, s.text.length() - s.pos));
}

// Looks past white space without moving the position, so text that ends in blanks has no more
// data.
bool SimpleTextDeserializer::hasMoreData() const {
    const State& s = *m_state;
    return !s.failed && TextParse::skipWhiteSpace(s.view(), s.pos) < s.text.length();
}

void SimpleTextDeserializer::enterValue(const char*) { m_state->groups.add(GroupType::Value); }
void SimpleTextDeserializer::enterObject(const char*) { m_state->groups.add(GroupType::Object); }

int64_t SimpleTextDeserializer::enterList(const char*) {
    State& s = *m_state;
    s.skipWhiteSpace();
    if (s.failed || s.atEnd() || s.text[s.pos] != u'{')
        fail(u"Unsuccessfully tried to deserialize start-of-list mark");
    ++s.pos;
    s.groups.add(GroupType::List);
    // The text holds no element count. The negative result tells the caller to ask isEndOfList
    // before each element.
    return -1;
}

void SimpleTextDeserializer::endGroup(const char*, GroupType type) {
    State& s = *m_state;
    if (type == GroupType::List) {
        s.skipWhiteSpace();
        if (s.failed || s.atEnd() || s.text[s.pos] != u'}')
            fail(u"Unsuccessfully tried to deserialize end-of-list mark");
        ++s.pos;
    }
    // Value and object groups have no mark in the text, so ending them only pops the stack.
    if (!s.groups.empty()) s.groups.removeLast();
}

void SimpleTextDeserializer::leaveGroup(const char*, GroupType) {
    if (!m_state->groups.empty()) m_state->groups.removeLast();
}

// Skips white space but leaves the brace for endGroup to take. At the end of the text it answers
// false, so a list without a closing brace runs into a failing element read instead of looking
// complete.
bool SimpleTextDeserializer::isEndOfList(const char*) {
    State& s = *m_state;
    s.skipWhiteSpace();
    return !s.failed && !s.atEnd() && s.text[s.pos] == u'}';
}

bool SimpleTextDeserializer::deserializeBool() {
    State& s = *m_state;
    s.skipWhiteSpace();
    const int32_t start = s.pos;
    // At most six units are looked at, one more than "false" needs. That leaves room for a
    // touching brace, as in "false}", and makes a longer word such as "falsehood" differ as
    // "falseh".
    int32_t end = start;
    while (end < s.text.length() && end - start < 6 && !TextParse::isWhiteSpace(s.text[end])) ++end;
    if (s.failed || end == start) {
        s.failed = true;
        fail(u"Unsuccessfully tried to deserialize bool");
    }
    // Trailing marks such as "}" are not part of the word.
    const auto isAlphanumeric = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    while (end > start && !isAlphanumeric(s.text[end - 1])) --end;
    String token(StringView(s.text.text() + start, end - start));
    String lower = token;
    lower.toLowerCase();
    if (lower == u"true" || lower == u"1") {
        s.pos = end;
        return true;
    }
    if (lower == u"false" || lower == u"0") {
        s.pos = end;
        return false;
    }
    // A wrong word puts the position back and does not set failed, so the same text can still be
    // read as another type.
    s.pos = start;
    throw Exception(String(u"Tried to deserialize bool: got ") + token.view() +
                    StringView(u", but allowed values are true/false/0/1"));
}

char16_t SimpleTextDeserializer::deserializeChar(int size) {
    State& s = *m_state;
    s.skipWhiteSpace();
    if (s.failed || s.atEnd()) {
        s.failed = true;
        fail(u"Unsuccessfully tried to deserialize char");
    }
    const char16_t c = s.text[s.pos++];
    // The character is already consumed when this throws. Only 0 to 127 pass for size 1, the range
    // in which the writer keeps a narrow character's meaning.
    if (size == 1 && c >= 128) fail(u"The char value is out of range");
    return c;
}

int64_t SimpleTextDeserializer::deserializeInt(int size) {
    const int64_t value =
        extract<int64_t>(*m_state, TextParse::readInt64, u"Unsuccessfully tried to deserialize int");
    // Complementing a negative value makes both signs comparable by their highest bit, with one
    // bit reserved for the sign. For size 1, -128 becomes 127 with highest bit 6, and 7 is below
    // 8, so it fits. 128 has highest bit 7, and 8 is not below 8, so it throws.
    const uint64_t m = value < 0 ? ~static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (highestBit(m) + 1 >= 8 * size) fail(u"The int value is out of range");
    return value;
}

uint64_t SimpleTextDeserializer::deserializeUnsigned(int size) {
    const uint64_t value = extract<uint64_t>(*m_state, TextParse::readUInt64,
                                             u"Unsuccessfully tried to deserialize unsigned int");
    // No sign bit is needed here: for size 1, 255 has highest bit 7 and fits, while 256 has bit 8
    // and throws. Zero gives -1 and fits any size.
    if (highestBit(value) >= 8 * size) fail(u"The unsigned int value is out of range");
    return value;
}

double SimpleTextDeserializer::deserializeFloat(int) {
    State& s = *m_state;
    s.skipWhiteSpace();
    const int32_t start = s.pos;
    double value = 0;
    if (s.failed) fail(u"Unsuccessfully tried to deserialize floating point");
    if (TextParse::readDouble(s.view(), s.pos, value)) return value;
    // The decimal reader refuses the words; they are read here, case-sensitively.
    s.pos = start;
    bool negative = false;
    if (!s.atEnd() && s.text[s.pos] == u'-') {
        negative = true;
        ++s.pos;
    }
    // Cut to what is left of the text, so a short remainder is compared as it is and nothing is
    // read beyond the end.
    const StringView rest(s.text.text() + s.pos, s.text.length() - s.pos < 3 ? s.text.length() - s.pos : 3);
    if (rest == StringView(u"nan", 3)) {
        s.pos += 3;
        return std::bit_cast<double>(uint64_t{0x7FF8000000000001});
    }
    if (rest == StringView(u"inf", 3)) {
        s.pos += 3;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    s.pos = start;
    fail(u"Unsuccessfully tried to deserialize floating point");
}

// A string is one word up to the next white space. Text with blanks comes back in pieces, and a
// brace touching the word becomes part of it, so strings in lists need the padding that a
// separator with a space gives.
void SimpleTextDeserializer::deserializeString(String& out) {
    State& s = *m_state;
    s.skipWhiteSpace();
    const int32_t start = s.pos;
    while (s.pos < s.text.length() && !TextParse::isWhiteSpace(s.text[s.pos])) ++s.pos;
    if (s.failed || s.pos == start) {
        s.failed = true;
        fail(u"Unsuccessfully tried to deserialize string");
    }
    out = StringView(s.text.text() + start, s.pos - start);
}

void* SimpleTextDeserializer::deserializePtr() {
    // The digits are read as hexadecimal, so "10" gives the address 16.
    const uint64_t value =
        extract<uint64_t>(*m_state, TextParse::readHex, u"Unsuccessfully tried to deserialize pointer");
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

// ---- Conversions

String int32ToText(int32_t value) {
    SimpleTextSerializer s(u" ", SimpleTextSerializer::VariableNames::Omit);
    s.serialize(nullptr, value);
    return s.getResult();
}

bool textToInt32(const String& text, int32_t& value) {
    SimpleTextDeserializer d(text);
    // Read into a local first, so the caller's value is unchanged when the result is false, be it
    // for text without a number or for one beyond 32 bits such as 2147483648.
    int32_t read = 0;
    try {
        d.deserialize(nullptr, read);
    } catch (const Exception&) {
        return false;
    }
    value = read;
    return true;
}

}  // namespace Verrin
