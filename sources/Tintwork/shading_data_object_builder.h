// Builds a property group at run time for a host that describes its parameters one property at
// a time (a colour, a float amount, a map, a map switch): the properties that belong together by
// their names are merged into one colour-or-map property with their defaults and presentation.
// Exported for hosts; nothing in the library makes one.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/dataObjects/data_object_utils.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/string/string_view.h"

namespace Verrin {

class TINTWORK_API ShadingDataObjectBuilder : public DataObjects::IDataObjectBuilder {
public:
    enum class Option : uint32_t {
        // A map without a colour or float partner becomes a colour-or-map property too.
        MergeLoneMaps = 1,
        // Floats are partners of a map that found no colour.
        MergeFloatProperties = 2,
    };

    explicit ShadingDataObjectBuilder(Flags<Option> options);
    ~ShadingDataObjectBuilder() override;

    // A new definition at the end of the list; the caller may still set its default, validators
    // and presentation before the layout is built.
    virtual SharedPtr<DataObjects::PropertyDefinition> addProperty(
        StringView name, const SharedPtr<DataObjects::TypeDefinition>& type, DataObjects::PropertyKind kind);
    // The added properties in order, each set of partners replaced at its place by their merged
    // property. The builder is left as it is.
    virtual DataObjects::GroupLayout buildGroupLayout() const;

protected:
    // One colour-or-map property named, kinded and placed like first, from the parts present.
    virtual SharedPtr<DataObjects::PropertyDefinition> mergeColorOrMapProperties(
        const DataObjects::PropertyDefinition& first, const SharedPtr<DataObjects::PropertyDefinition>& color,
        const SharedPtr<DataObjects::PropertyDefinition>& amount,
        const SharedPtr<DataObjects::PropertyDefinition>& map,
        const SharedPtr<DataObjects::PropertyDefinition>& enabler) const;

private:
    Stack<SharedPtr<DataObjects::PropertyDefinition>> m_properties;
    Flags<Option> m_options;
};

}  // namespace Verrin
