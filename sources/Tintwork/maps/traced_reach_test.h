// The reach parameters that the occlusion and the curvature maps register alike, as their tests
// read them back.
#pragma once

#include <gtest/gtest.h>

#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace tintwork::testing {

using namespace Verrin;

// The definition of the data's parameter name; null when it has none.
inline const DataObjects::PropertyDefinition* parameterDefinition(const GenericDataObject& data,
                                                                  const char16_t* name) {
    const DataObjects::PropertyDefinition* found = nullptr;
    data.visitProperty(String(name), [&](const GenericProperty& p) { found = p.getDefinition().get(); });
    return found;
}

// The distance map takes maps only, and the distance multiplier is a length.
inline void expectTracedReachMetadata(const GenericDataObject& data) {
    const UiColorOrMapMode* mode = getTypedUserData<UiColorOrMapMode>(
        parameterDefinition(data, u"distanceMap")->getUserData(), MetadataKey::kUiColorOrMapFlags);
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, UiColorOrMapMode::MapOnly);
    EXPECT_TRUE(getRuntimeUserData<Quantity>(parameterDefinition(data, u"distanceMultiplier")->getUserData(),
                                             MetadataKey::kQuantity));
}

}  // namespace tintwork::testing
