/*
 * Turns references to type definitions into names of a type catalog on writing, and those names
 * back into shared definitions on reading. Both directions use the "type" key, so they must change
 * together.
 */
#include "sources/VerrinLib/model/dataObjects/types/type_definition_loader.h"

#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"

namespace Verrin::DataObjects {

TypeDefinitionSaver::TypeDefinitionSaver(SharedPtr<TypeCatalog> catalog)
    : DecoratorWrapperContext<ITypeDefinitionSaver>(this), m_catalog(std::move(catalog)) {}

TypeDefinitionSaver::~TypeDefinitionSaver() = default;

void TypeDefinitionSaver::serializeTypeDefinition(ISerializer& s,
                                                  const SharedPtr<TypeDefinition>& definition) {
    // The name written is the one the insertion returns, not one read from the definition.
    const StringView name = definition ? m_catalog->insertTypeDefinition(definition) : StringView();
    serializeObjectType(s, name, "type");
}

TypeDefinitionLoader::TypeDefinitionLoader(SharedPtr<TypeCatalog> catalog)
    : DecoratorWrapperContext<ITypeDefinitionLoader>(this), m_catalog(std::move(catalog)) {}

TypeDefinitionLoader::~TypeDefinitionLoader() = default;

SharedPtr<TypeDefinition> TypeDefinitionLoader::deserializeTypeDefinition(IDeserializer& d) {
    const String name = deserializeObjectType(d, "type");
    // This test must come before the lookup: an absent definition was written as an empty name and
    // would otherwise end as an unknown type.
    if (name.empty()) return {};
    SharedPtr<TypeDefinition> definition = m_catalog->lookupTypeDefinition(name.view());
    if (!definition) throw Exception(String("Reference to an unknown type ") + name.view().quoted() + ".");
    return definition;
}

}  // namespace Verrin::DataObjects
