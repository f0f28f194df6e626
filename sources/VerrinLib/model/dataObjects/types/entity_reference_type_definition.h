// Value types that hold references to entities: strong holders (values are
// EntityHolder<Entity>) and weak ones (WeakEntityHolder<Entity>), 16 bytes at alignment 8.
#pragma once

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"

namespace Verrin::DataObjects {

class VERRIN_API EntityReferenceTypeDefinition : public NontrivialTypeDefinition {
public:
    class VERRIN_API ITypeOperators : public NontrivialTypeDefinition::ITypeOperators {
    public:
        ~ITypeOperators() override;
        virtual const EntityReferenceTypeInfo& getTypeInfo() const = 0;
    };

    // The default is the empty reference.
    EntityReferenceTypeDefinition(String name, uint64_t size, uint64_t alignment,
                                  AutoPtr<ITypeOperators> operators);
    ~EntityReferenceTypeDefinition() override;

    TypeKind getKind() const override;
    // Another reference type of the same strength whose class is this one's or the root class.
    bool canCastTo(const SharedPtr<TypeDefinition>& target) const override;

    const EntityReferenceTypeInfo& getTypeInfo() const;
    const EntityClassInfo& getEntityClass() const { return getTypeInfo().entityClass; }
    bool isWeakReference() const { return getTypeInfo().referenceKind == 1; }

    // Strength 0 and 1 only.
    static std::pair<uint64_t, uint64_t> getSizeAndAlignment(const EntityReferenceTypeInfo& info);
    static AutoPtr<ITypeOperators> makeTypeOperators(const EntityReferenceTypeInfo& info);
};

namespace Detail {
// Registers the reference type of the holder unless it is known: the definition under the
// generated name, the alias type, the canonical name. False when a step is refused.
VERRIN_API bool autoRegisterEntityReference(const EntityReferenceTypeInfo& info);
}  // namespace Detail

}  // namespace Verrin::DataObjects
