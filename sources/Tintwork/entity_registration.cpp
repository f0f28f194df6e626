#include "sources/Tintwork/entity_registration.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Detail {

// The type database's own words for a group it does not hold.
void throwGroupNotRegistered(TypeIndex group) {
    throw Exception(String(u"Trying to instantiate property group of type \"DataObject<") + group.getName() +
                    String(u">\" without type registration!").view());
}

}  // namespace Verrin::Detail
