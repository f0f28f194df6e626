// Stable, platform-independent names of native types. Models store types by name, so the name a
// build derives from a type's run-time information must come out the same from every build: the
// readable name is parsed into names and template arguments, cleaned of keywords, allocators and
// trailing voids, given the registered canonical names of its parts and the library's short
// names, and printed again.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

class TypeDefinition;

// A name that does not parse comes back unchanged.
VERRIN_API String getCanonicalTypeNameFromNativeTypeName(const String& name);

// The form a type definition keeps its name in: the name's characters limited to those of
// canonical names; a name that does not parse becomes an identifier.
VERRIN_API String sanitizeCanonicalTypeName(const String& name);

namespace Detail {

enum class TypeNameFormat : int32_t { Native = 0, Canonical = 1 };

VERRIN_API String getTypeNameFromTypeIndex(TypeIndex type, TypeNameFormat format);

// Names nested deeper than this do not parse: they come from stored data, and each level costs
// stack.
inline constexpr int32_t kMaxTypeNameDepth = 256;

}  // namespace Detail

// The structure of a type as compact text ("x{@F32},tags{*{item{@S}}}"), by which a reader
// recognises an opaque type it has met before.
class VERRIN_API TypeSignatureBuilder : public TypeInspector {
public:
    using Lookup = Function<SharedPtr<TypeDefinition>(TypeIndex)>;
    using NameOf = Function<StringView(const SharedPtr<TypeDefinition>&)>;

    // An empty lookup asks the type database; an empty name function takes the definition's
    // own name.
    TypeSignatureBuilder(Lookup lookup, NameOf nameOf);
    ~TypeSignatureBuilder() override;

    const String& getSignature() const noexcept { return m_signature; }

    void inspectName(const char* name) override;
    void inspectNameEnd(const char* name) override;
    void beginValue() override;
    void endValue() override;
    void beginObject() override;
    void endObject() override;
    void beginList() override;
    void endList() override;
    void beginOptional() override;
    void endOptional() override;
    void inspectBool() override;
    void inspectChar(int32_t size) override;
    void inspectSignedInteger(int32_t size) override;
    void inspectUnsignedInteger(int32_t size) override;
    void inspectFloat(int32_t size) override;
    void inspectString() override;
    void inspectPointer() override;
    void inspectEnum(EnumItems items, const EnumTypeInfo& info) override;
    void inspectEntityReference(const EntityReferenceTypeInfo& info) override;
    void inspectTypeDefinition() override;

private:
    VERRIN_PRIVATE void append(StringView token);
    VERRIN_PRIVATE void appendSized(const char16_t* prefix, int32_t bytes);
    VERRIN_PRIVATE void appendNamed(const SharedPtr<TypeDefinition>& definition);

    Lookup m_lookup;
    NameOf m_nameOf;
    String m_signature;
};

}  // namespace Verrin::DataObjects
