// The colour look-up table's records that parameters hold: its loading options.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flags.h"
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

}  // namespace Verrin
