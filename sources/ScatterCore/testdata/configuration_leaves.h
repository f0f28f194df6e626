// Tests: the leaves of a configuration value by dotted key ("common.cameraClipping.extendView"),
// in layout order, with nested groups walked and lists left out; each with its definition and a
// pointer to its value, valid while the value is not written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"

namespace kestrix::testing {

struct ConfigurationLeaf {
    std::string key;
    Verrin::SharedPtr<Verrin::DataObjects::PropertyDefinition> definition;
    const void* value = nullptr;
};

inline void forEachConfigurationLeaf(const Verrin::DataObjects::ValueStorage& group,
                                     const std::function<void(const ConfigurationLeaf&)>& visit,
                                     const std::string& prefix = "") {
    using namespace Verrin::DataObjects;
    const TypeDefinition* type = group.getType().get();
    if (!type || type->getKind() != TypeKind::Group || !group.getData()) return;
    const auto& layout = static_cast<const GroupTypeDefinition&>(*type).getLayout();
    for (const auto& definition :
         layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
        if (definition->getKind() != PropertyKind::Simple) continue;
        const std::string key = prefix + definition->getName().toUtf8().text();
        const void* value = static_cast<const unsigned char*>(group.getData()) + definition->getValueOffset();
        const Verrin::SharedPtr<TypeDefinition>& valueType = definition->getType();
        if (valueType && valueType->getKind() == TypeKind::Group)
            forEachConfigurationLeaf(ValueStorage(valueType, group.getBackingStore(), value), visit,
                                     key + ".");
        else
            visit(ConfigurationLeaf{key, definition, value});
    }
}

inline std::vector<ConfigurationLeaf> configurationLeaves(const Verrin::DataObjects::ValueStorage& group) {
    std::vector<ConfigurationLeaf> leaves;
    forEachConfigurationLeaf(group, [&](const ConfigurationLeaf& leaf) { leaves.push_back(leaf); });
    return leaves;
}

// Whether the leaf's value type is the native type T.
template <class T>
bool isOfType(const ConfigurationLeaf& leaf) {
    return Verrin::Scatter::hasNativeValueType(*leaf.definition, Verrin::TypeIndex::of<T>());
}

}  // namespace kestrix::testing
