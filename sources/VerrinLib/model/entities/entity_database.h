// The process-wide registry of entity classes: each class under its name, with the factory that
// makes an instance (none for an abstract class) and user metadata. Entities are created by class
// name from here; the database also hands out entity serial numbers and counts live entities.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

template <class T, class A>
class Stack;
struct HeapAllocator;

namespace DataObjects {
class UserData;
}

struct EntityClassInfo::ClassKey {
    StringView name;
    uint64_t nameHash = 0;
};

class VERRIN_API EntityDatabase {
public:
    // Alias: a further name of a class (a retired class made through its replacement); found by
    // name and by its own key, never by type.
    enum class ClassKind : int32_t { Primary = 0, Alias = 1 };
    using Factory = Function<EntityHolder<Entity>()>;

    EntityDatabase() = delete;

    // The name as the database keeps it, valid until exit. The same class under the same name
    // as Primary again changes nothing.
    static StringView registerClass(StringView name, ClassKind kind, const EntityClassInfo& info,
                                    Factory factory);
    // Exact, case-sensitive names.
    static Optional<EntityClassInfo> getEntityClassInfo(StringView name);
    // The factory runs after the database's lock is released, so that it and the constructors it
    // runs may look classes up (and complete class infos) freely.
    static EntityHolder<Entity> makeEntityByClassName(const String& name);
    // In name order; makes and drops one instance of every concrete class on the first call for
    // a base (cached until the next registration).
    static Stack<EntityClassInfo, HeapAllocator> getNonAbstractClasses(const EntityClassInfo& base);
    static Optional<bool> isEntityAbstract(const EntityClassInfo& info);
    // Null when the class has no record; the shared empty user data when none was set.
    static const DataObjects::UserData* getEntityUserData(const EntityClassInfo& info);
    // Created empty when missing; used without the lock.
    static DataObjects::UserData* getMutableEntityUserData(const EntityClassInfo& info);
    // Empty data removes the user data; false without a record.
    static bool setEntityUserData(const EntityClassInfo& info, DataObjects::UserData data);
    static uint64_t getNumberOfInstances() noexcept;
    // Alias names and the base class included.
    static uint64_t getNumberOfRegisteredClasses();

    // The entity base's bookkeeping. The first serial number of a process is 1,000,001.
    static uint64_t takeEntitySerialNumber() noexcept;
    static void countEntityCreated() noexcept;
    static void countEntityDestroyed() noexcept;

    // FNV-1a style hash of the name's UTF-8 bytes with extra mixing.
    static uint64_t hashClassName(StringView name);

    class Impl;

private:
    friend class EntityClassInfo;
    static EntityClassInfo getCompleteClassInfo(const EntityClassInfo& info);
};

}  // namespace Verrin
