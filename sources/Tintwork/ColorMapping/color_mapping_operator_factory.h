// The one registry of colour-mapping operator kinds: the group name of an operator's data to a
// descriptor that makes a live operator from such data, with its menu name and category.
// Filled once, on first use; afterwards only read, so lookups from any thread need no lock.
#pragma once

#include <cstdint>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

struct ColorMappingOperatorDescriptor {
    Function<EntityHolder<UnaryColorMappingOperator>(const GenericDataObject&)> create;
    String displayName;
    uint32_t category = 0;
};

class TINTWORK_API ColorMappingOperatorFactory {
public:
    using Descriptors = FlatMap<String, ColorMappingOperatorDescriptor>;

    static ColorMappingOperatorFactory& getInstance();

    // A new X taking every value of the data, "id" included, with no predecessor; the category
    // is the one X declares.
    template <class X>
    void registerDescriptor(String displayName);
    // The first registration under a key stays.
    void registerDescriptor(String key, ColorMappingOperatorDescriptor&& descriptor);
    bool containsDescriptor(const String& key) const;
    const Descriptors& getAllDescriptors() const noexcept { return m_descriptors; }
    // Empty for a group without a descriptor (unknown and retired operators).
    EntityHolder<UnaryColorMappingOperator> createOperator(const GenericDataObject& data) const;

private:
    ColorMappingOperatorFactory();
    Descriptors m_descriptors;
};

}  // namespace Verrin
