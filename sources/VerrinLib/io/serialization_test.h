// Test support for the serialization protocol: a serializer that records every call, and an
// in-memory structured writer and reader pair that keep names, groups and scalars on a tape.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/string.h"

namespace kestrix::testing {

inline const char* groupTypeName(Verrin::GroupType type) {
    switch (type) {
        case Verrin::GroupType::Value:
            return "Value";
        case Verrin::GroupType::List:
            return "List";
        case Verrin::GroupType::Object:
            return "Object";
    }
    // Reached only for a value outside the three enumerators, so the log still gets a readable
    // mark instead of the function running off its end.
    return "?";
}

// Gives a null name a printable form, which the tape reader also relies on: a group entered
// without a name must be stored as "null" to match.
inline std::string nameOrNull(const char* name) { return name ? name : "null"; }

// A value of two named members, for sequences and texts of structures.
template <class A, class B>
struct Duo {
    // Only the pointers are kept, so the names must outlive the Duo; string literals do.
    const char* names[2];
    A first;
    B second;
};
// Takes the names from the object itself, so one template serves any pair of member types and a
// test picks the names that show up in the output.
template <class A, class B>
void defineSerialization(Verrin::SerializationVisitor v, Duo<A, B>& duo) {
    v.visit(duo.names[0], duo.first);
    v.visit(duo.names[1], duo.second);
}

// Logs "enterValue a", "endGroup a Value", "int 1/4", "string text" ...; throwOn makes the call
// whose log line equals it throw after logging.
class RecordingSerializer : public Verrin::ISerializer {
public:
    std::vector<std::string> log;
    // Empty means that nothing throws. Otherwise it must equal a whole line, size included: "int
    // 2/4" matches a four-byte 2, but not a two-byte one.
    std::string throwOn;

    void enterValue(const char* name) override { record("enterValue " + nameOrNull(name)); }
    void enterObject(const char* name) override { record("enterObject " + nameOrNull(name)); }
    void enterList(const char* name, int64_t size) override {
        record("enterList " + nameOrNull(name) + " " + std::to_string(size));
    }
    void endGroup(const char* name, Verrin::GroupType type) override {
        record("endGroup " + nameOrNull(name) + " " + groupTypeName(type));
    }
    // Logged apart from endGroup so that tests can tell a group closed normally from one left by
    // an exception.
    void leaveGroup(const char* name, Verrin::GroupType type) override {
        record("leaveGroup " + nameOrNull(name) + " " + groupTypeName(type));
    }
    void serializeInt(int64_t value, int size) override {
        record("int " + std::to_string(value) + "/" + std::to_string(size));
    }
    void serializeUnsigned(uint64_t value, int size) override {
        record("unsigned " + std::to_string(value) + "/" + std::to_string(size));
    }
    void serializeFloat(double value, int size) override {
        record("float " + std::to_string(value) + "/" + std::to_string(size));
    }
    // A negative length means that the text ends at its terminating zero, and a null text is then
    // taken as empty. Otherwise exactly length units are used.
    void serializeString(const char16_t* text, int64_t length) override {
        const Verrin::String s = length < 0
                                     ? Verrin::String(text ? text : u"")
                                     : Verrin::String(Verrin::StringView(text, static_cast<int>(length)));
        record("string " + std::string(s.toUtf8().text()));
    }

private:
    // The line is stored before the comparison, so a call that throws is still the last thing seen
    // in the log.
    void record(std::string line) {
        log.push_back(line);
        if (!throwOn.empty() && line == throwOn)
            throw Verrin::Exception(Verrin::String::fromAscii(line.c_str()));
    }
};

// One entry of the structured tape.
struct TapeEntry {
    // The order matters: take() treats every kind up to End as a group entry with a name to check.
    // A new group kind belongs before End and a new scalar kind after it.
    enum Kind { EnterValue, EnterObject, EnterList, End, Int, Unsigned, Float, Text, Attribute };
    TapeEntry(Kind k, std::string n = {}) : kind(k), name(std::move(n)) {}

    Kind kind;
    std::string name;
    int64_t integer = 0;  // list count, int value or size
    uint64_t unsignedValue = 0;
    double floating = 0;
    int size = 0;
    std::u16string text;
};

// Writes the tape; with statedCounts false, lists record -1 as their count.
class StructuredSerializer : public Verrin::ISerializer {
public:
    std::vector<TapeEntry> tape;
    // Tests switch this off to make the reader find the end of each list by itself.
    bool statedCounts = true;
    // serializeObjectType writes an attribute entry rather than a named value (see the branch below).
    bool attributes = false;

    void enterValue(const char* name) override { push({TapeEntry::EnterValue, nameOrNull(name)}); }
    void enterObject(const char* name) override { push({TapeEntry::EnterObject, nameOrNull(name)}); }
    void enterList(const char* name, int64_t size) override {
        TapeEntry e{TapeEntry::EnterList, nameOrNull(name)};
        e.integer = statedCounts ? size : -1;
        push(e);
    }
    // The group type is not stored, so an End entry closes a value, an object or a list alike and
    // only its name can be checked.
    void endGroup(const char* name, Verrin::GroupType) override { push({TapeEntry::End, nameOrNull(name)}); }
    void serializeInt(int64_t value, int size) override {
        // Scalar entries keep an empty name; the name is in the EnterValue entry before them.
        TapeEntry e{TapeEntry::Int};
        e.integer = value;
        e.size = size;
        push(e);
    }
    void serializeUnsigned(uint64_t value, int size) override {
        TapeEntry e{TapeEntry::Unsigned};
        e.unsignedValue = value;
        e.size = size;
        push(e);
    }
    void serializeFloat(double value, int size) override {
        TapeEntry e{TapeEntry::Float};
        e.floating = value;
        e.size = size;
        push(e);
    }
    // A null text gives an entry with empty text, so the reader still finds one Text entry for
    // each string written.
    void serializeString(const char16_t* text, int64_t length) override {
        TapeEntry e{TapeEntry::Text};
        if (text)
            e.text =
                length < 0 ? std::u16string(text) : std::u16string(text, static_cast<std::size_t>(length));
        push(e);
    }
    // Public because the attribute branch below adds its entry from outside the class.
    void push(TapeEntry e) { tape.push_back(std::move(e)); }
};

// Reads a tape back, checking every name and kind; a mismatch throws.
class StructuredDeserializer : public Verrin::IDeserializer {
public:
    explicit StructuredDeserializer(std::vector<TapeEntry> entries) : tape(std::move(entries)) {}
    std::vector<TapeEntry> tape;
    // Index of the next entry to take. Tests compare it with 0 or with the tape size to see
    // whether nothing or everything was read.
    std::size_t at = 0;
    bool attributes = false;

    void enterValue(const char* name) override { take(TapeEntry::EnterValue, name); }
    void enterObject(const char* name) override { take(TapeEntry::EnterObject, name); }
    // The count comes back as written, so a tape made without stated counts hands the caller -1
    // and makes it ask isEndOfList.
    int64_t enterList(const char* name) override { return take(TapeEntry::EnterList, name).integer; }
    void endGroup(const char* name, Verrin::GroupType) override { take(TapeEntry::End, name); }
    // Nothing to undo: after an exception the position stays where the failed read left it.
    void leaveGroup(const char*, Verrin::GroupType) override {}
    // Only peeks, since endGroup takes the End entry afterwards. Elements are complete when this
    // is asked, so the next End can only be the list's own. Past the last entry it answers false,
    // and the next take() then throws instead of the list ending quietly.
    bool isEndOfList(const char*) override { return at < tape.size() && tape[at].kind == TapeEntry::End; }
    int64_t deserializeInt(int) override { return take(TapeEntry::Int, nullptr).integer; }
    uint64_t deserializeUnsigned(int) override { return take(TapeEntry::Unsigned, nullptr).unsignedValue; }
    double deserializeFloat(int) override { return take(TapeEntry::Float, nullptr).floating; }
    void deserializeString(Verrin::String& out) override {
        const std::u16string& text = take(TapeEntry::Text, nullptr).text;
        out = Verrin::String(Verrin::StringView(text.data(), static_cast<int>(text.size())));
    }
    // The position moves only on a match, so a mismatch leaves the entry in place. With a name,
    // the entry must carry the same one. Without a name, a group entry must say "null", while a
    // scalar goes unchecked because its stored name is empty. The returned reference points into
    // the tape and holds until the tape is changed.
    const TapeEntry& take(TapeEntry::Kind kind, const char* name) {
        if (at >= tape.size() || tape[at].kind != kind || (name && tape[at].name != name) ||
            (!name && kind <= TapeEntry::End && tape[at].name != "null"))
            throw Verrin::Exception(
                Verrin::String::fromAscii(("unexpected tape entry for " + nameOrNull(name)).c_str()));
        return tape[at++];
    }
};

// The attribute form of the object type for the structured pair, while installed.
class ScopedAttributeBranch {
public:
    // Constructor and destructor each build the record anew through branch(), so adding and
    // removing are given the same order and the same two functions.
    ScopedAttributeBranch() { Verrin::addSerializationBranch(branch()); }
    ~ScopedAttributeBranch() { Verrin::removeSerializationBranch(branch()); }
    // A copy would remove the branch a second time when it is destroyed.
    ScopedAttributeBranch(const ScopedAttributeBranch&) = delete;
    ScopedAttributeBranch& operator=(const ScopedAttributeBranch&) = delete;

private:
    static Verrin::SerializationBranch branch() {
        Verrin::SerializationBranch b{};
        b.order = 100;
        b.writeObjectType = [](Verrin::ISerializer& s, Verrin::StringView type, const char* name) {
            auto* structured = dynamic_cast<StructuredSerializer*>(&s);
            // Returning false declines the call, so serializers of other types, and structured
            // ones with attributes off, keep the plain named-value form.
            if (!structured || !structured->attributes) return false;
            if (type.empty()) return true;  // an empty type writes no attribute
            TapeEntry e{TapeEntry::Attribute, name};
            e.text.assign(type.begin(), type.end());
            structured->push(e);
            return true;
        };
        b.readObjectType = [](Verrin::IDeserializer& d, const char* name, Verrin::String& type) {
            auto* structured = dynamic_cast<StructuredDeserializer*>(&d);
            if (!structured || !structured->attributes) return false;
            const auto& tape = structured->tape;
            // The attribute is taken only if it is the very next entry and has the wanted name.
            // Otherwise nothing is consumed and type is not assigned, but the call still counts as
            // handled, which is how a skipped empty type reads back.
            if (structured->at < tape.size() && tape[structured->at].kind == TapeEntry::Attribute &&
                tape[structured->at].name == name) {
                const std::u16string& text = tape[structured->at++].text;
                type = Verrin::String(Verrin::StringView(text.data(), static_cast<int>(text.size())));
            }
            return true;
        };
        return b;
    }
};

}  // namespace kestrix::testing
