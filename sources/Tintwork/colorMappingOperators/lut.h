// The colour look-up table's records that parameters hold: its loading options, and the group of
// the operator that applies a table file.
#pragma once

#include <cstdint>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class Lut {
public:
    enum class Params : uint32_t {
        Enabled = 1,
        ConvertToLog = 2,
        ApplyGamma = 4,
        BuildInverse = 8,
        ParallelizeParsing = 16,
    };
};

TINTWORK_API EnumItems getEnumItems(Lut::Params);

// A list of "flag" entries, one per set option by its name, in the order of the items; bits
// that name no option are not written. Reading ORs the entries into an empty set.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, Flags<Lut::Params>& flags);

// Off by default: a table changes the look, so the user switches it on.
class TINTWORK_API LutOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<Io::Path> path;
        DataObjects::Property<float> opacity;
        DataObjects::Property<bool> logarithmic;
        Data();
    };
};

}  // namespace Verrin
