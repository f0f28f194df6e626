// A map's parameters read through its own group struct: a Data instance whose storage shares the
// entity's data object, so that preparation reads typed members instead of names.
#pragma once

#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

// The entity must hold a data object of the group Data.
template <class Data>
Data dataOf(const Entity& entity) {
    Data data;
    static_cast<DataObjects::ValueStorage&>(data.group) = *entity.getData();
    return data;
}

}  // namespace Verrin
