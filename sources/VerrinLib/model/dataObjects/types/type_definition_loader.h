// The serialization contexts that write type references as catalog names and read them back:
// the saver inserts every referenced definition into its catalog, the loader resolves names in
// its catalog.
#pragma once

#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

class TypeCatalog;

class VERRIN_API TypeDefinitionSaver : public DecoratorWrapperContext<ITypeDefinitionSaver>,
                                       public ITypeDefinitionSaver {
public:
    explicit TypeDefinitionSaver(SharedPtr<TypeCatalog> catalog);
    ~TypeDefinitionSaver() override;

    // An empty definition writes an empty name.
    void serializeTypeDefinition(ISerializer& s, const SharedPtr<TypeDefinition>& definition) override;

private:
    SharedPtr<TypeCatalog> m_catalog;
};

class VERRIN_API TypeDefinitionLoader : public DecoratorWrapperContext<ITypeDefinitionLoader>,
                                        public ITypeDefinitionLoader {
public:
    explicit TypeDefinitionLoader(SharedPtr<TypeCatalog> catalog);
    ~TypeDefinitionLoader() override;

    // An empty name gives an empty definition; a name the catalog does not know throws.
    SharedPtr<TypeDefinition> deserializeTypeDefinition(IDeserializer& d) override;

private:
    SharedPtr<TypeCatalog> m_catalog;
};

}  // namespace Verrin::DataObjects
