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

// The table file a new LUT operator starts with: the first .cube or .3dl file of the installed
// LUT folder, looked up once per process. Without one it is "Error-Missing-Default-LUTs.cube" in
// that folder, which need not exist: loading it then reports the missing file.
TINTWORK_API const Io::Path& getDefaultLutPath();
// What getDefaultLutPath picks from one folder.
TINTWORK_API Io::Path findDefaultLut(const Io::Path& folder);

// Applies a table file, blended by its opacity. Off by default: a table changes the look, so
// the user switches it on. Until tables are read it applies none, and maps and unmaps colours
// unchanged, as after a failed load.
class TINTWORK_API LutOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<Io::Path> path;
        DataObjects::Property<float> opacity;
        DataObjects::Property<bool> logarithmic;
        Data();
    };

    // Its "path" is the default table, set after its id.
    LutOperator();
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    Rgb mapImpl(const Rgb& color, Pixel pixel) const override;
    Rgb unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const override;
    void prepareForApplicationImpl(const ColorMappingContext& context) override;
};

}  // namespace Verrin
