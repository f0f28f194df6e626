// The compact binary encoding of the serialization protocol: no names, no type tags; scalars
// raw little-endian, strings UTF-8 after a LEB128 length, lists after their count and object
// groups as size-prefixed blocks that a reader may leave partly unread. Every size read is
// checked against the bytes that may still follow before anything is allocated for it.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/serialization.h"

namespace Verrin {

namespace Io {
class BinaryInputStream;
class BinaryOutputStream;
}  // namespace Io

// Raw byte blocks stored as bytes where other encodings write text.
class VERRIN_API IBinaryDataSaver : public Polymorphic {
public:
    ~IBinaryDataSaver() override;
    // A negative size writes the unknown-size marker.
    virtual void serializeSize(int64_t size) = 0;
    virtual void serializeData(const void* data, int64_t size) = 0;
};

class VERRIN_API IBinaryDataLoader : public Polymorphic {
public:
    ~IBinaryDataLoader() override;
    // -1 for the unknown-size marker.
    virtual int64_t deserializeSize() = 0;
    // Exactly size bytes, or throws.
    virtual void deserializeData(void* data, int64_t size) = 0;
    // Throws when a size read by the caller cannot be satisfied by what may still follow.
    virtual void sanitizeSize(int64_t size) const = 0;
};

class VERRIN_API BinarySerializer : public ISerializer, public IBinaryDataSaver {
public:
    explicit BinarySerializer(Io::BinaryOutputStream& stream);
    // Flushes the stream; groups still open are dropped.
    ~BinarySerializer() override;

    void enterValue(const char* name) override;
    void enterObject(const char* name) override;
    void enterList(const char* name, int64_t size) override;
    void endGroup(const char* name, GroupType type) override;
    // Refuses a surrogate unit: the reader would refuse it.
    void serializeChar(char16_t c, int size) override;
    void serializeInt(int64_t value, int size) override;
    void serializeUnsigned(uint64_t value, int size) override;
    void serializeFloat(double value, int size) override;
    void serializeString(const char16_t* text, int64_t length) override;

    void serializeSize(int64_t size) override;
    void serializeData(const void* data, int64_t size) override;

private:
    struct State;
    VERRIN_PRIVATE void writeRaw(const void* data, int64_t size);
    AutoPtr<State> m_state;
};

class VERRIN_API BinaryDeserializer : public IDeserializer, public IBinaryDataLoader {
public:
    // limit: the bytes that may be read from the stream, normally its size.
    BinaryDeserializer(Io::BinaryInputStream& stream, int64_t limit);
    ~BinaryDeserializer() override;

    void enterValue(const char* name) override;
    void enterObject(const char* name) override;
    int64_t enterList(const char* name) override;
    void endGroup(const char* name, GroupType type) override;
    bool isEndOfList(const char* name) override;
    char16_t deserializeChar(int size) override;
    int64_t deserializeInt(int size) override;
    uint64_t deserializeUnsigned(int size) override;
    double deserializeFloat(int size) override;
    void deserializeString(String& out) override;

    int64_t deserializeSize() override;
    void deserializeData(void* data, int64_t size) override;
    void sanitizeSize(int64_t size) const override;

private:
    struct State;
    VERRIN_PRIVATE int64_t readSize();
    VERRIN_PRIVATE void readRaw(void* data, int64_t size);
    AutoPtr<State> m_state;
};

}  // namespace Verrin
