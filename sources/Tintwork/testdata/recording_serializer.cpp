/*
 * Turns serializer calls into a flat sequence of events and plays such a sequence back. Each
 * writing call appends one event, and lines() renders them as text for comparison. On the reading
 * side every consuming call goes through take(), which checks the event at the current position
 * and moves on by one, so a reader must ask for things in exactly the order they were written.
 * Groups are not tracked as a tree: their nesting exists only in the order of enter and end
 * events.
 */
#include "sources/Tintwork/testdata/recording_serializer.h"

#include <sstream>

#include "sources/VerrinLib/common/exception.h"

namespace tintwork::testing {

namespace {
// A std::string cannot be built from a null pointer, so a missing name becomes the word "null";
// the reader uses the same word to match it.
std::string nameOf(const char* name) { return name ? name : "null"; }
const char* groupName(Verrin::GroupType type) {
    return type == Verrin::GroupType::Value ? "Value" : type == Verrin::GroupType::List ? "List" : "Object";
}
// A number, unnamed, in its own field of the event, with its size in bytes.
template <class T>
void pushNumber(std::vector<SerialEvent>& events, SerialEvent::Kind kind, T SerialEvent::*field, T value,
                int size) {
    // The member pointer picks which of the event's number fields receives the value; the other
    // number fields stay 0.
    SerialEvent e{kind, "null"};
    e.*field = value;
    e.size = size;
    events.push_back(e);
}
}  // namespace

std::vector<std::string> RecordingSerializer::lines() const {
    std::vector<std::string> out;
    for (const SerialEvent& e : events) {
        std::ostringstream s;
        switch (e.kind) {
            case SerialEvent::EnterValue:
                s << "enterValue " << e.name;
                break;
            case SerialEvent::EnterObject:
                s << "enterObject " << e.name;
                break;
            case SerialEvent::EnterList:
                s << "enterList " << e.name << " " << e.integer;
                break;
            case SerialEvent::End:
                // An end event has no byte size, so endGroup keeps the group type in that field
                // and it is turned back here.
                s << "endGroup " << e.name << " " << groupName(static_cast<Verrin::GroupType>(e.size));
                break;
            case SerialEvent::Int:
                s << "int " << e.integer << "/" << e.size;
                break;
            case SerialEvent::Unsigned:
                s << "unsigned " << e.unsignedValue << "/" << e.size;
                break;
            case SerialEvent::Float:
                // The stream prints six significant digits by default: 0.1234567 appears as
                // 0.123457. The event itself keeps the whole double, so playback loses nothing.
                s << "float " << e.floating << "/" << e.size;
                break;
            case SerialEvent::Text:
                s << "string " << Verrin::String(e.text.c_str()).toUtf8().text();
                break;
        }
        out.push_back(s.str());
    }
    return out;
}

void RecordingSerializer::enterValue(const char* name) {
    events.push_back({SerialEvent::EnterValue, nameOf(name)});
}
void RecordingSerializer::enterObject(const char* name) {
    events.push_back({SerialEvent::EnterObject, nameOf(name)});
}
void RecordingSerializer::enterList(const char* name, int64_t size) {
    SerialEvent e{SerialEvent::EnterList, nameOf(name)};
    // The item count travels in the integer field, from which the reader's enterList returns it.
    e.integer = size;
    events.push_back(e);
}
void RecordingSerializer::endGroup(const char* name, Verrin::GroupType type) {
    SerialEvent e{SerialEvent::End, nameOf(name)};
    e.size = static_cast<int>(type);
    events.push_back(e);
}
void RecordingSerializer::serializeInt(int64_t value, int size) {
    pushNumber(events, SerialEvent::Int, &SerialEvent::integer, value, size);
}
void RecordingSerializer::serializeUnsigned(uint64_t value, int size) {
    pushNumber(events, SerialEvent::Unsigned, &SerialEvent::unsignedValue, value, size);
}
void RecordingSerializer::serializeFloat(double value, int size) {
    pushNumber(events, SerialEvent::Float, &SerialEvent::floating, value, size);
}
void RecordingSerializer::serializeString(const char16_t* text, int64_t length) {
    // A null text is recorded as an empty one, so the two look alike afterwards. A negative length
    // means the text ends at its zero terminator; otherwise exactly length units are taken.
    SerialEvent e{SerialEvent::Text, "null"};
    if (text)
        e.text = length < 0 ? std::u16string(text) : std::u16string(text, static_cast<std::size_t>(length));
    events.push_back(e);
}

const SerialEvent& RecordedDeserializer::take(SerialEvent::Kind kind, const char* name) {
    // The bounds test comes first so that reading past the last event throws instead of indexing
    // outside the vector. A null name skips the name check, which is how numbers and strings are
    // read.
    if (m_at >= m_events.size() || m_events[m_at].kind != kind || (name && m_events[m_at].name != name))
        throw Verrin::Exception(
            Verrin::String::fromAscii(("unexpected recorded event for " + nameOf(name)).c_str()));
    // The position advances only on a match; after an exception the same event is still next.
    return m_events[m_at++];
}
void RecordedDeserializer::enterValue(const char* name) {
    // Null is replaced by the recorded word here, because passing null on would switch the name
    // check off. The other group calls do the same.
    take(SerialEvent::EnterValue, name ? name : "null");
}
void RecordedDeserializer::enterObject(const char* name) {
    take(SerialEvent::EnterObject, name ? name : "null");
}
int64_t RecordedDeserializer::enterList(const char* name) {
    return take(SerialEvent::EnterList, name ? name : "null").integer;
}
void RecordedDeserializer::endGroup(const char* name, Verrin::GroupType) {
    // Only the name is checked; the group type passed by the reader is ignored.
    take(SerialEvent::End, name ? name : "null");
}
bool RecordedDeserializer::isEndOfList(const char*) {
    // Looks without consuming, so endGroup must still be called to take the event. With no events
    // left it answers false, and the next read then throws.
    return m_at < m_events.size() && m_events[m_at].kind == SerialEvent::End;
}
// The requested size is not compared with the recorded one, but the kind is: a value written as
// unsigned cannot be read as a signed integer.
int64_t RecordedDeserializer::deserializeInt(int) { return take(SerialEvent::Int, nullptr).integer; }
uint64_t RecordedDeserializer::deserializeUnsigned(int) {
    return take(SerialEvent::Unsigned, nullptr).unsignedValue;
}
double RecordedDeserializer::deserializeFloat(int) { return take(SerialEvent::Float, nullptr).floating; }
void RecordedDeserializer::deserializeString(Verrin::String& out) {
    out = Verrin::String(take(SerialEvent::Text, nullptr).text.c_str());
}

}  // namespace tintwork::testing
