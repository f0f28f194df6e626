// A serializer that records every event as a line of text ("enterValue color", "float 0.5/4",
// "endGroup color Value" ...), and a deserializer that reads the same events back, checking every
// name and kind, so that values round-trip and their event sequence can be compared with a golden.
#pragma once

#include <string>
#include <vector>

#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/string.h"

namespace tintwork::testing {

struct SerialEvent {
    enum Kind { EnterValue, EnterObject, EnterList, End, Int, Unsigned, Float, Text };
    SerialEvent(Kind k, std::string n) : kind(k), name(std::move(n)) {}
    Kind kind;
    std::string name;  // "null" for none
    int64_t integer = 0;
    uint64_t unsignedValue = 0;
    double floating = 0;
    int size = 0;
    std::u16string text;
};

class RecordingSerializer : public Verrin::ISerializer {
public:
    std::vector<SerialEvent> events;
    // One line per event.
    std::vector<std::string> lines() const;

    void enterValue(const char* name) override;
    void enterObject(const char* name) override;
    void enterList(const char* name, int64_t size) override;
    void endGroup(const char* name, Verrin::GroupType type) override;
    void serializeInt(int64_t value, int size) override;
    void serializeUnsigned(uint64_t value, int size) override;
    void serializeFloat(double value, int size) override;
    void serializeString(const char16_t* text, int64_t length) override;
};

// Throws Verrin::Exception at the first event that differs from what the reader asks for.
class RecordedDeserializer : public Verrin::IDeserializer {
public:
    explicit RecordedDeserializer(std::vector<SerialEvent> events) : m_events(std::move(events)) {}

    void enterValue(const char* name) override;
    void enterObject(const char* name) override;
    int64_t enterList(const char* name) override;
    void endGroup(const char* name, Verrin::GroupType type) override;
    void leaveGroup(const char*, Verrin::GroupType) override {}
    bool isEndOfList(const char* name) override;
    int64_t deserializeInt(int size) override;
    uint64_t deserializeUnsigned(int size) override;
    double deserializeFloat(int size) override;
    void deserializeString(Verrin::String& out) override;

private:
    const SerialEvent& take(SerialEvent::Kind kind, const char* name);
    std::vector<SerialEvent> m_events;
    std::size_t m_at = 0;
};

}  // namespace tintwork::testing
