// Instance names and user-interface names of entities. An instance name is data: the first String
// property "name" found breadth first through the nested single groups of the entity's data, so
// no entity type has to declare it. A UI name is what the interface shows: the instance name, or
// what an application-wide provider or the class and serial number give instead.
#pragma once

#include <type_traits>

#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class ReaderWriterLock;

class VERRIN_API IEntityUiNameProvider {
public:
    virtual ~IEntityUiNameProvider();
    virtual String getClassUiName(StringView className) = 0;
    virtual String getInstanceUiName(const EntityHolder<const Entity>& entity) = 0;
};

// Through the provider when one is installed, else the class name.
VERRIN_API String getEntityClassUiName(const Entity& entity);
VERRIN_API String getEntityClassUiName(const EntityClassInfo& info);

// The error texts: "Null entity.", "Entity has no data object.", "Invalid data object.",
// "Entity does not have instance name.".
VERRIN_API Expected<String, String> getEntityInstanceName(const EntityHolder<const Entity>& entity);
// The value is not read.
VERRIN_API bool hasEntityInstanceName(const EntityHolder<const Entity>& entity);
// Through the data object, so its observers are told.
VERRIN_API Expected<std::integral_constant<bool, true>, String> setEntityInstanceName(
    const EntityHolder<Entity>& entity, StringView name);
// The trimmed instance name; else the provider's name, or "Class #serial", or "(null)". Never
// fails.
VERRIN_API String getEntityInstanceUiName(const EntityHolder<const Entity>& entity);

// Installs the provider (an empty one removes it) and hands the previous one back. Not locked:
// install it before other threads ask for UI names.
VERRIN_API AutoPtr<IEntityUiNameProvider> setEntityUiNameProvider(AutoPtr<IEntityUiNameProvider> provider);

namespace Detail {
// The lock of the caches kept in the native user data of shared type definitions (the name
// paths, the entity-reference traits of properties), made while the library loads.
ReaderWriterLock& entityNamePathLock() noexcept;
// At unload.
void releaseEntityUiNameProvider() noexcept;
}  // namespace Detail

}  // namespace Verrin
