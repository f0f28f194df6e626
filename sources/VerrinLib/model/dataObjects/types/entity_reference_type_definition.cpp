/*
 * Implements value types whose values are strong or weak holders of an entity, behind one set of
 * untyped operators. makeTypeOperators picks the operators by reference kind, the definition takes
 * ownership of them, and later questions about class and strength are answered from the info those
 * operators keep. autoRegisterEntityReference ties this together: it builds the definition for a
 * holder type not yet known and enters it in the type database. Comparisons first obtain a strong
 * holder, so one body of code serves both strengths.
 */
#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"

#include <cstdint>
#include <new>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"

namespace Verrin::DataObjects {

namespace {

constexpr const char* kReferenceDefinitionFile =
    "sources/VerrinLib/model/dataObjects/types/EntityReferenceTypeDefinition";

// Kinds other than 0 and 1 end in a stop exception. The line comes from the caller as a literal,
// so it does not move with this source.
void checkStrength(const EntityReferenceTypeInfo& info, int32_t line) {
    if (info.referenceKind != 0 && info.referenceKind != 1)
        Verrin::Detail::throwStopException(kReferenceDefinitionFile, line);
}

using Strong = EntityHolder<Entity>;
using Weak = WeakEntityHolder<Entity>;

template <class H>
class ReferenceOperators final : public EntityReferenceTypeDefinition::ITypeOperators {
    static constexpr bool strong = std::is_same_v<H, Strong>;

public:
    explicit ReferenceOperators(const EntityReferenceTypeInfo& info) : m_info(info) {}

    void serializeValue(const void* value, ISerializer& s) const override {
        Verrin::Detail::serializeEntityReference(s, EntityHolder<const Entity>(strongOf(value)), m_info);
    }
    void deserializeValue(void* value, IDeserializer& d) const override {
        *static_cast<H*>(value) = H(Verrin::Detail::deserializeEntityReference(d, m_info));
    }
    bool areValuesEqual(const void* a, const void* b) const override {
        // Compares identity, not content: equal means the same entity or both null. The temporary
        // holders live to the end of the expression, past the comparison of their addresses.
        return strongOf(a).get() == strongOf(b).get();
    }
    TypeDefinition::Operations getSupportedOperations() const override {
        if constexpr (strong)
            return TypeDefinition::Operation::Less;
        else
            return {};
    }
    void performOperation(TypeDefinition::Operation op, void* result, const void* a, const void* b,
                          const void*) const override {
        switch (op) {
            case TypeDefinition::Operation::Less:
                // A weak reference throws before result is written. A strong one orders by
                // address, as integers because < on unrelated pointers is unspecified; the order
                // says nothing about the entities and can change from run to run.
                if constexpr (!strong) Detail::throwLessNotSupported();
                *static_cast<bool*>(result) = reinterpret_cast<uintptr_t>(strongOf(a).get()) <
                                              reinterpret_cast<uintptr_t>(strongOf(b).get());
                return;
            case TypeDefinition::Operation::Interpolate:
                Detail::throwInterpolationNotSupported();
        }
        Detail::throwUnknownOperation();
    }
    // The storage belongs to the caller; null storage gives null and constructs nothing.
    void* constructDefaultValue(void* value) const override { return value ? new (value) H() : nullptr; }
    void* constructCopyValue(void* value, const void* source) const override {
        return value ? new (value) H(*static_cast<const H*>(source)) : nullptr;
    }
    // Ends the life of the holder but leaves its memory to the caller.
    void destructValue(void* value) const override {
        if (value) static_cast<H*>(value)->~H();
    }
    const EntityReferenceTypeInfo& getTypeInfo() const override { return m_info; }

private:
    // Returns a holder by value, so that a weak reference is locked into a strong one lasting for
    // the caller's expression.
    static Strong strongOf(const void* value) {
        if constexpr (strong)
            return *static_cast<const Strong*>(value);
        else
            return static_cast<const Weak*>(value)->lock();
    }

    // A copy, because getTypeInfo hands out a reference to it that has to stay valid as long as
    // the operators live.
    EntityReferenceTypeInfo m_info;
};

}  // namespace

EntityReferenceTypeDefinition::ITypeOperators::~ITypeOperators() = default;

EntityReferenceTypeDefinition::EntityReferenceTypeDefinition(String name, uint64_t size, uint64_t alignment,
                                                             AutoPtr<ITypeOperators> operators)
    : NontrivialTypeDefinition(std::move(name), size, alignment,
                               AutoPtr<NontrivialTypeDefinition::ITypeOperators>(operators.release()),
                               nullptr) {}

EntityReferenceTypeDefinition::~EntityReferenceTypeDefinition() = default;

TypeKind EntityReferenceTypeDefinition::getKind() const { return TypeKind::EntityReference; }

const EntityReferenceTypeInfo& EntityReferenceTypeDefinition::getTypeInfo() const {
    // The downcast holds because the constructor accepts only this class's ITypeOperators.
    return static_cast<const ITypeOperators&>(getOperators()).getTypeInfo();
}

bool EntityReferenceTypeDefinition::canCastTo(const SharedPtr<TypeDefinition>& target) const {
    // A null target cannot equal this, so it falls through to the next line and is refused. The
    // kind has to be checked there before the cast to a reference type.
    if (target.get() == this) return true;
    if (!target || target->getKind() != TypeKind::EntityReference) return false;
    const auto& other = static_cast<const EntityReferenceTypeDefinition&>(*target);
    // Any reference may be taken as one to the root class; other derived-to-base casts are not.
    return other.isWeakReference() == isWeakReference() &&
           (other.getEntityClass() == getEntityClass() ||
            other.getEntityClass() == EntityClassInfo::ofDeclared<Entity>());
}

std::pair<uint64_t, uint64_t> EntityReferenceTypeDefinition::getSizeAndAlignment(
    const EntityReferenceTypeInfo& info) {
    checkStrength(info, 150);
    return {16, 8};
}

AutoPtr<EntityReferenceTypeDefinition::ITypeOperators> EntityReferenceTypeDefinition::makeTypeOperators(
    const EntityReferenceTypeInfo& info) {
    checkStrength(info, 138);
    if (info.referenceKind == 0)
        return AutoPtr<ITypeOperators>(makeAutoPtr<ReferenceOperators<Strong>>(info).release());
    return AutoPtr<ITypeOperators>(makeAutoPtr<ReferenceOperators<Weak>>(info).release());
}

namespace Detail {

bool autoRegisterEntityReference(const EntityReferenceTypeInfo& info) {
    // A known holder type counts as success, so the call can be repeated.
    if (TypeDatabase::lookupNativeTypeDefinition(info.holderType)) return true;
    const String name = info.generateTypeName();
    const auto [size, alignment] = EntityReferenceTypeDefinition::getSizeAndAlignment(info);
    const SharedPtr<TypeDefinition> definition = makeSharedPtr<EntityReferenceTypeDefinition>(
        name, size, alignment, EntityReferenceTypeDefinition::makeTypeOperators(info));
    // The && stops at the first refusal: the alias and the canonical name are entered only once
    // the holder type itself is registered.
    return TypeDatabase::registerNativeType(definition, info.holderType) &&
           TypeDatabase::registerNativeTypeAlias(info.holderType, info.aliasType) &&
           TypeDatabase::registerCanonicalTypeName(info.holderType, definition->getName());
}

}  // namespace Detail

}  // namespace Verrin::DataObjects
