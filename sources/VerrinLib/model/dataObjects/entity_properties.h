// Entity references held by properties, directly or as the one reference inside a composite
// value: which class a property can reference, which entity it holds, and replacing it. The
// values describe themselves to an entity visitor or mutator, so no value layout is assumed.
#pragma once

#include <type_traits>

#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class GenericProperty;

// A list property answers for its items. The answer is cached in the type definition.
VERRIN_API Optional<EntityClassInfo> getEntityClassAcceptedByProperty(const GenericProperty& property);
// An empty holder when the reference is empty.
VERRIN_API Expected<EntityHolder<Entity>, String> getEntityFromProperty(const GenericProperty& property);
// An empty holder clears the reference; observers of the property are told.
VERRIN_API Expected<std::integral_constant<bool, true>, String> setEntityToProperty(
    GenericProperty property, const EntityHolder<Entity>& entity);

}  // namespace Verrin
