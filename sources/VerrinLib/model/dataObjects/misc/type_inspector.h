// Walks a type's structure without knowing it: the type reads one value from a deserializer
// that reads nothing, reports every request to the inspector and answers each with a fixed
// value, so that counts read as 1 and presence flags as true and every part is visited once.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct EntityReferenceTypeInfo;

// Offered by an inspecting deserializer: code that reads a part only some values hold (an
// optional value, one of several alternatives) brackets it with these calls and reads it as
// if it were present.
class VERRIN_API ITypeInspector {
public:
    virtual ~ITypeInspector();
    virtual void beginOptional() = 0;
    virtual void endOptional() = 0;
};

}  // namespace Verrin

namespace Verrin::DataObjects {

class TypeDefinition;

class VERRIN_API TypeInspector : public Polymorphic {
public:
    ~TypeInspector() override;

    // Makes a default value of the type, lets the type read it from the recording
    // deserializer and releases it, also when an event throws.
    void inspectType(const TypeDefinition& type);

    // A named element begins; it ends after the end of its group.
    virtual void inspectName(const char* name) = 0;
    virtual void inspectNameEnd(const char* name) = 0;
    virtual void beginValue() = 0;
    virtual void endValue() = 0;
    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginList() = 0;
    virtual void endList() = 0;
    virtual void beginOptional() = 0;
    virtual void endOptional() = 0;
    virtual void inspectBool() = 0;
    // Sizes in bytes.
    virtual void inspectChar(int32_t size) = 0;
    virtual void inspectSignedInteger(int32_t size) = 0;
    virtual void inspectUnsignedInteger(int32_t size) = 0;
    virtual void inspectFloat(int32_t size) = 0;
    virtual void inspectString() = 0;
    virtual void inspectPointer() = 0;
    virtual void inspectEnum(EnumItems items, const EnumTypeInfo& info) = 0;
    virtual void inspectEntityReference(const EntityReferenceTypeInfo& info) = 0;
    virtual void inspectTypeDefinition() = 0;

    class Impl;
};

// For an inspector that follows a few events only: every other one passes unnoticed.
class VERRIN_API SelectiveTypeInspector : public TypeInspector {
public:
    void inspectName(const char*) override {}
    void inspectNameEnd(const char*) override {}
    void beginValue() override {}
    void endValue() override {}
    void beginObject() override {}
    void endObject() override {}
    void beginList() override {}
    void endList() override {}
    void beginOptional() override {}
    void endOptional() override {}
    void inspectBool() override {}
    void inspectChar(int32_t) override {}
    void inspectSignedInteger(int32_t) override {}
    void inspectUnsignedInteger(int32_t) override {}
    void inspectFloat(int32_t) override {}
    void inspectString() override {}
    void inspectPointer() override {}
    void inspectEnum(EnumItems, const EnumTypeInfo&) override {}
    void inspectEntityReference(const EntityReferenceTypeInfo&) override {}
    void inspectTypeDefinition() override {}
};

}  // namespace Verrin::DataObjects
