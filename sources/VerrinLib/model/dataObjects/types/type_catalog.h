// The set of type definitions that a stored model uses, with the unique name under which each
// is written. Writing inserts every type met (dependencies first); reading resolves written
// names through it.
#pragma once

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/serializer_declarations.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/task_progress.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

class TypeDefinition;

class VERRIN_API TypeCatalog : public Noncopyable {
public:
    TypeCatalog();
    ~TypeCatalog();

    // The definition's catalog name, inserting it with the definitions it depends on first. A
    // taken name gets the first free "$1", "$2" ... suffix. The view lives as long as the entry.
    StringView insertTypeDefinition(const SharedPtr<TypeDefinition>& definition);
    // Exact catalog names; empty when none.
    SharedPtr<TypeDefinition> lookupTypeDefinition(StringView name) const;
    Optional<StringView> lookupTypeDefinitionName(const SharedPtr<TypeDefinition>& definition) const;
    // The stored signature of an opaque type in the catalog.
    Optional<String> lookupTypeSignature(const SharedPtr<TypeDefinition>& definition) const;
    // In catalog order: every definition after the ones it depends on.
    Stack<SharedPtr<TypeDefinition>> getTypeDefinitions() const;

    static constexpr int32_t kFormatVersion = 20220202;
    // The definitions stream: the format version, then one "type" object per definition in
    // catalog order, so that a reader meets every dependency before its user. Takes no lock.
    void serializeDefinitions(ISerializer& s, TaskProgress progress) const;
    // The metadata stream: the user data of the definitions and of groups' own properties
    // ("Type:property"), where not empty. Reading applies it only to the catalog's foreign
    // definitions: registered types take theirs from their registration.
    // Replaces the contents by the definitions read. Stored definitions that agree with a
    // registered type become that type; the others are rebuilt as foreign definitions that live
    // only here, or, when they cannot be, dropped with a development-log line.
    void deserializeDefinitions(IDeserializer& d, TaskProgress progress);
    void serializeMetadata(ISerializer& s, TaskProgress progress) const;
    void deserializeMetadata(IDeserializer& d, TaskProgress progress);

    // Development-log lines for dropped definitions: -1 as the environment says, 0 off, 1 on.
    static void overrideDevelopmentLog(int32_t mode) noexcept;

    class Impl;

private:
    Impl* m_impl;
};

}  // namespace Verrin::DataObjects
