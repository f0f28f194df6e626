// A colour look-up table read from a .cube or .3dl file, applied forwards and (through inverse
// tables) backwards, and the operator of the colour-mapping chain that applies one. Loaded
// tables are shared through one process-wide cache, keyed by the file's identity, size and
// modification time and by the preparation asked for, so an edited file is read again and two
// owners with different gammas never share prepared tables.
#pragma once

#include <cstdint>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/colorMappingOperators/inverse_luts.h"
#include "sources/Tintwork/colorMappingOperators/lut_tables.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class CacheStorage;
namespace Io {
class IVirtualFileSystem;
}

// A value: copies are deep. Loaded while its owner prepares, then mapped from many threads.
class TINTWORK_API Lut {
public:
    enum class Params : uint32_t {
        Enabled = 1,
        ConvertToLog = 2,
        ApplyGamma = 4,
        BuildInverse = 8,
        ParallelizeParsing = 16,
    };
    enum class Result : int32_t {
        Success = 0,
        CannotOpen = 1,
        UnsupportedFormat = 2,
        InvalidFormat = 3,
        ReadError = 4,
        TooLarge = 6,
    };
    // The largest 3D table that gets an inverse.
    static constexpr int32_t kMaxInversePoints = 850;

    // Loads the file (or takes it from the cache) when Enabled is asked for and the path is not
    // empty; an empty file system means the system's. Never throws for a bad file: every failure
    // is a result, and leaves Enabled clear.
    Result initialize(const Io::Path& path, float opacity, Flags<Params> flags, float gamma,
                      SharedPtr<Io::IVirtualFileSystem> fileSystem);
    Rgb map(const Rgb& color) const;
    // Like map, the identity while Enabled is clear: a table that is not applied is not undone.
    Rgb unmap(const Rgb& color) const;
    void disable() { flags.unset(Params::Enabled); }
    // Flags, opacity and path; tables, title and gamma are not compared.
    bool operator==(const Lut& o) const;

    // The log encoding of ConvertToLog, per channel, and its inverse.
    static Rgb encodeLog(const Rgb& c);
    static Rgb decodeLog(const Rgb& y);
    // The process-wide table cache (50 MiB).
    static CacheStorage& cache();
    // Tests: another bound than kMaxInversePoints, which no small file reaches.
    static void setMaxInversePointsForTests(int32_t points);

    Optional<Lut1D> table1D;
    Optional<Lut3D> table3D;
    Optional<InverseLut1D> inverse1D;
    Optional<InverseLut3D> inverse3D;
    String title;
    Io::Path path;
    float opacity = 1.0f;
    float gamma = 2.2f;
    Flags<Params> flags =
        Flags<Params>(Params::ApplyGamma) | Params::BuildInverse | Params::ParallelizeParsing;

private:
    Result initializeImpl(const Io::Path& path, float opacity, Flags<Params> flags, float gamma,
                          Io::IVirtualFileSystem& fileSystem);
    void applyGamma(float exponent);
};

// "File not found or cannot be opened." and the others; throws for a value that names none.
TINTWORK_API const String& lutResultText(Lut::Result result);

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

    // The constructor sets "path" to the default table, after its id.
    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(LutOperator)

    struct Loaded {
        Io::Path path;
        float opacity;
        Flags<Lut::Params> flags;
        float gamma;
    };

    Lut m_lut;
    Optional<Loaded> m_loaded;
};

}  // namespace Verrin
