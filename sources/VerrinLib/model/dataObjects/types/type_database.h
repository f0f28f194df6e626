// The process-wide registry of value and group types: native types by TypeIndex, the canonical
// names given to native types, and foreign definitions read from data. It exists while the
// library module "TypeDatabase" is started. Libraries and programs queue their registrations
// from static initialisers; the start-up runs them in passes (types, then groups, then group
// options) until every one succeeded, so that registrations may need each other in any order.
// A callback queued after start-up is released unrun: a module opened with dlopen after
// Lib::startup cannot register types.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
template <class T>
class Array;
}  // namespace Verrin

namespace Verrin::DataObjects {

class TypeDefinition;
class GroupTypeDefinition;
class GroupLayoutRegistrar;
class ValueStorage;
class PropertyLocator;
enum class PropertyKind : int32_t;
template <class T>
class TypeRegistration;
template <class T>
class GroupRegistration;
template <class T>
class GroupOptions;

namespace Detail {
struct TypeDatabaseTestPeer;
struct GroupMemberSupport;
}  // namespace Detail

class VERRIN_API TypeDatabase {
public:
    enum class RegistrationType : int32_t { Types = 0, Groups = 1, GroupOptions = 2 };

    // Each thread's view of the group instance under construction.
    struct ThreadContext {
        GroupLayoutRegistrar* registrar = nullptr;
        TypeIndex currentGroupType = TypeIndex::of<void>();
        ValueStorage* currentGroupStorage = nullptr;

        static ThreadContext& get();
    };

    TypeDatabase() = delete;

    // True when the type is (now) registered with a compatible definition: a second
    // registration under the same name is accepted when both agree on the default value.
    static bool registerNativeType(const SharedPtr<TypeDefinition>& definition, TypeIndex type);
    // False when type has no definition or alias has one already.
    static bool registerNativeTypeAlias(TypeIndex type, TypeIndex alias);
    // False when a registered definition has the name already; marks the definition foreign.
    static bool registerForeignType(const SharedPtr<TypeDefinition>& definition);
    // False for an empty name and when another canonical name was given before.
    static bool registerCanonicalTypeName(TypeIndex type, const String& canonicalName);
    // Drops the queued callbacks; the types stay known as queued.
    static void deleteStaticRegistrationCallbacks();

    static SharedPtr<TypeDefinition> lookupNativeTypeDefinition(TypeIndex type);
    // Empty unless the native type is registered as a group.
    static SharedPtr<GroupTypeDefinition> lookupNativeGroupDefinition(TypeIndex type);
    // The group of this exact name and version, searched like lookupTypeDefinition.
    static SharedPtr<GroupTypeDefinition> lookupGroupDefinition(const String& name, int32_t version);
    // Exact names; native types first, then the foreign ones in registration order.
    static SharedPtr<TypeDefinition> lookupTypeDefinition(const String& name);
    static Optional<TypeIndex> lookupTypeIndexByDefinition(const SharedPtr<TypeDefinition>& definition);
    // Also before start-up (empty then).
    static Optional<String> lookupCanonicalTypeName(const String& readableName);
    // One entry per native key (an alias lists its definition again), then the foreign types.
    static Array<SharedPtr<TypeDefinition>> getTypeDefinitions();

    // Whether the database exists (between the module's start and stop).
    static bool exists() noexcept;

private:
    template <class T>
    friend class TypeRegistration;
    template <class T>
    friend class GroupRegistration;
    template <class T>
    friend class GroupOptions;
    friend class GroupLayoutRegistrar;
    friend struct Detail::GroupMemberSupport;
    friend struct Detail::TypeDatabaseTestPeer;

    // Before start-up queues the callback once per type (Types and Groups share one set);
    // afterwards releases it unrun and answers whether the type had been queued.
    static bool addDelayedRegistrationCallback(const Function<bool()>& callback, TypeIndex type,
                                               RegistrationType kind);
    // Tests: the development log on (1), off (0) or as the environment says (-1).
    static void overrideDevelopmentLog(int32_t mode) noexcept;
    static GroupLayoutRegistrar* installGroupLayoutRegistrar(GroupLayoutRegistrar* registrar);
    static void checkGroupDefinition(const SharedPtr<GroupTypeDefinition>& definition, TypeIndex groupType);
    // Refuses a property member that the group's layout left unbound.
    static void checkGroupProperty(const SharedPtr<GroupTypeDefinition>& definition,
                                   const PropertyLocator& locator, TypeIndex valueType, PropertyKind kind);

public:
    // The module's steps, and the queues' release at unload.
    static void startModule();
    static void stopModule() noexcept;
    static void prepareRegistrationQueues();
    class Impl;
};

namespace Detail {
// The readable name of a native type, the key of the canonical names.
VERRIN_API String nativeTypeName(TypeIndex type);
}  // namespace Detail

}  // namespace Verrin::DataObjects
