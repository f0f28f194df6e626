// Configurations for tests: a configuration data object with values set by dotted key, read as
// the native UserConfigData.
#pragma once

#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace kestrix::testing {

// Holds one data object of the group type registered for UserConfigData, so the type database must
// know that type before construction. Calls to set() chain, and native() reads what they have left
// in the object.
class ConfigurationValues {
public:
    ConfigurationValues()
        : m_object(Verrin::GenericDataObject::construct(
              Verrin::DataObjects::TypeDatabase::lookupNativeGroupDefinition(
                  Verrin::TypeIndex::of<Verrin::Scatter::UserConfigData>()))) {}

    template <class T>
    ConfigurationValues& set(const char16_t* key, const T& value) {
        m_object.mutateProperty(Verrin::String(key), [&](Verrin::GenericProperty& p) {
            Verrin::DataObjects::setValidatedValue<T>(*p.getDefinition(), p.getStorage(), value);
        });
        return *this;
    }
    // Each call fills a new UserConfigData from the object as it stands, so values have to be set
    // before it.
    Verrin::Scatter::UserConfigData native() const {
        Verrin::Scatter::UserConfigData config;
        config.group.assign(m_object, false);
        return config;
    }

private:
    Verrin::GenericDataObject m_object;
};

}  // namespace kestrix::testing
