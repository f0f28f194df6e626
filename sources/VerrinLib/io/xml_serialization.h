// The XML encoding of the serialization framework: every named group is one element, the
// values inside it its text, spelled as the simple text format spells them.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/io/serialization.h"

namespace Verrin {

namespace Io {
class BinaryOutputStream;
}

// Writes straight to the stream as the operations arrive; no tree is built.
class VERRIN_API XmlSerializer : public ISerializer {
public:
    // The values are passed as plain numbers by callers.
    enum class Option : uint32_t { WriteDeclaration = 1, Indent = 2, KeepEmptyValueTags = 4 };

    // Starts the root element. The stream must outlive the serializer.
    XmlSerializer(Io::BinaryOutputStream& output, const String& rootName, Flags<Option> options = {});
    // Ends the root element unless finalized or unwinding; an error doing so is discarded.
    ~XmlSerializer() override;

    // Ends the root element and flushes the stream; nothing may follow.
    void finalize();
    // No line breaks or indentation inside the innermost open element.
    void markElementAsInline();

    template <class T>
    void serializeAttribute(const T& value, const char* name) {
        startAttribute(name);
        try {
            serialize(nullptr, value);
        } catch (...) {
            try {
                closeAttribute(name);
            } catch (...) {
            }
            throw;
        }
        closeAttribute(name);
    }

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
    void startAttribute(const char* name);
    void closeAttribute(const char* name);
    template <class F>
    void toPending(F&& write);

    State* m_state = nullptr;
};

}  // namespace Verrin
