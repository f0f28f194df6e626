// The light descriptions the light tests create their lights from: one registry for the test
// process, as the hub keeps one.
#pragma once

#include "src/lights/light_property_descs.h"
#include "src/properties/property_descriptions_manager.h"

namespace nebx::testing {

inline PropertyDescriptionsManager& lightRegistry() {
    static PropertyDescriptionsManager* manager = [] {
        auto* m = new PropertyDescriptionsManager;
        createLightPropertyDescs(*m);
        return m;
    }();
    return *manager;
}

}  // namespace nebx::testing
