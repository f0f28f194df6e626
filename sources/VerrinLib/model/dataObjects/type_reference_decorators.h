// How a value's reference to a type definition is written and read depends on where the data
// goes (a model with its own type catalog, a type inspection), so the code that meets one asks
// its serializer or deserializer for one of these decorations and falls back to its own
// behaviour when none is installed.
#pragma once

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/serializer_declarations.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

class TypeDefinition;

class VERRIN_API ITypeDefinitionSaver : public Polymorphic {
public:
    ~ITypeDefinitionSaver() override;
    // An empty definition stands for no type.
    virtual void serializeTypeDefinition(ISerializer& s, const SharedPtr<TypeDefinition>& definition) = 0;
};

class VERRIN_API ITypeDefinitionLoader : public Polymorphic {
public:
    ~ITypeDefinitionLoader() override;
    // Empty for no type.
    virtual SharedPtr<TypeDefinition> deserializeTypeDefinition(IDeserializer& d) = 0;
};

}  // namespace Verrin::DataObjects
