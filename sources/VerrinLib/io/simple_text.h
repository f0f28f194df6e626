// The simple text format: any value the serialization protocol describes as short text
// ("{ 1 2 3 }", "a(1) b(2.5)"), and the reader of such text. Also the small conversions between
// 32-bit integers and their text.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

class VERRIN_API SimpleTextSerializer : public ISerializer {
public:
    enum class VariableNames : int32_t { Include = 0, Omit = 1 };

    explicit SimpleTextSerializer(const char16_t* separator = u" ",
                                  VariableNames names = VariableNames::Omit);
    ~SimpleTextSerializer() override;

    // The text so far; open groups stay open.
    String getResult() const;

    void enterValue(const char* name) override;
    void enterObject(const char* name) override;
    void enterList(const char* name, int64_t size) override;
    void endGroup(const char* name, GroupType type) override;
    void leaveGroup(const char* name, GroupType type) override;
    void serializeBool(bool value) override;
    void serializeChar(char16_t c, int size) override;
    void serializeInt(int64_t value, int size) override;
    void serializeUnsigned(uint64_t value, int size) override;
    void serializeFloat(double value, int size) override;
    void serializeString(const char16_t* text, int64_t length) override;
    void serializePtr(const void* pointer) override;

private:
    struct State;
    VERRIN_PRIVATE void beforeElement();
    VERRIN_PRIVATE void enterGroup(const char* name, GroupType type);
    AutoPtr<State> m_state;
};

class VERRIN_API SimpleTextDeserializer : public IDeserializer {
public:
    explicit SimpleTextDeserializer(const String& text);
    ~SimpleTextDeserializer() override;

    // The unread rest; empty once an extraction failed.
    String getRemainingData();
    // Whether anything but white space is left.
    bool hasMoreData() const;

    void enterValue(const char* name) override;
    void enterObject(const char* name) override;
    int64_t enterList(const char* name) override;
    void endGroup(const char* name, GroupType type) override;
    void leaveGroup(const char* name, GroupType type) override;
    bool isEndOfList(const char* name) override;
    bool deserializeBool() override;
    char16_t deserializeChar(int size) override;
    int64_t deserializeInt(int size) override;
    uint64_t deserializeUnsigned(int size) override;
    double deserializeFloat(int size) override;
    void deserializeString(String& out) override;
    void* deserializePtr() override;

private:
    struct State;
    AutoPtr<State> m_state;
};

// Decimal text of the number.
VERRIN_API String int32ToText(int32_t value);
// False, and the value unchanged, when the text holds no 32-bit decimal number.
VERRIN_API bool textToInt32(const String& text, int32_t& value);

}  // namespace Verrin
