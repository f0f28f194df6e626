// Reading the XML encoding back: a pull reader over expat with one parser event of look-ahead,
// so no document tree is built, and a dispatcher of child elements for hand-written formats.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

namespace Io {
class BinaryInputStream;
}

class XmlElementReader;

// Documents never load a document type declaration or an external entity: a DOCTYPE is
// refused as a parse error.
class VERRIN_API XmlDeserializer : public IDeserializer {
public:
    // Reads up to the first element and enters it. The stream must outlive the deserializer.
    explicit XmlDeserializer(Io::BinaryInputStream& input);
    // Leaves the root element unless finalized or unwinding; an error doing so is discarded.
    ~XmlDeserializer() override;

    const String& getRootElementName() const;
    // The name of the next element when the next event starts one; nothing is consumed.
    Optional<String> getNextElementName();
    // The innermost element's attribute of exactly that name, unless consumed; nothing is consumed.
    Optional<String> getAttributeValue(StringView name);
    // Leaves the root element strictly and releases the parser; nothing may follow. Nothing
    // after the root's end tag is ever read.
    void finalize();

    template <class T>
    void deserializeAttribute(T& value, const char* name) {
        startAttribute(name);
        try {
            deserialize(nullptr, value);
        } catch (...) {
            closeAttribute(name);  // its own error, if any, is the one that travels
            throw;
        }
        closeAttribute(name);
    }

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
    friend class XmlElementReader;
    struct State;
    void startAttribute(const char* name);
    void closeAttribute(const char* name);

    State* m_state = nullptr;
    int m_uncaught = 0;
};

// Walks the child elements of the deserializer's innermost element, handing each to the callback
// registered for its name. Configured once, it keeps no state between calls of process.
class VERRIN_API XmlElementReader {
public:
    enum class ElementHandlingPolicy : int32_t {
        ReadCompletely = 0,  // what the callback leaves unread fails leaving the element
        SkipUnread = 1       // what the callback leaves unread is skipped
    };
    using ElementCallback = Function<void(XmlDeserializer&)>;
    using UnhandledElementCallback = Function<void(XmlDeserializer&, const String&)>;
    using CharacterDataCallback = Function<void(const String&)>;

    XmlElementReader();
    ~XmlElementReader();

    // A second callback for a name is dropped: the first one registered stays.
    void addElementCallback(StringView name, ElementCallback callback, ElementHandlingPolicy policy);
    void setUnhandledElementCallback(UnhandledElementCallback callback, ElementHandlingPolicy policy);
    // Receives the non-empty text between child elements; without one such text is an error.
    void setCharacterDataCallback(CharacterDataCallback callback);

    // Returns at the end of the innermost element without consuming it.
    void process(XmlDeserializer& deserializer) const;

private:
    struct Entry {
        ElementCallback callback;
        ElementHandlingPolicy policy = ElementHandlingPolicy::SkipUnread;
    };
    FlatMap<String, Entry> m_callbacks;
    UnhandledElementCallback m_unhandled;
    ElementHandlingPolicy m_unhandledPolicy = ElementHandlingPolicy::SkipUnread;
    CharacterDataCallback m_characterData;
};

}  // namespace Verrin
