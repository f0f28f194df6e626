/*
 * Loads a table file, prepares it for fast use and applies it to single colours. A load first
 * looks for already prepared tables in the shared cache; on a miss it parses the file, bakes the
 * gamma into the tables, inverts the results and stores a copy. Mapping then runs a colour through
 * the optional log encoding, the 1D table and the 3D table, while unmapping takes the inverse
 * tables in the opposite order, and both blend with the colour they were given. The Enabled flag
 * gates both directions, and a load sets it only once its tables are ready to use.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/colorMappingOperators/lut_readers.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/cache_storage.h"
#include "sources/VerrinLib/io/virtual_file_system.h"
#include "sources/VerrinLib/math/vector_math.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin {

namespace {

constexpr int64_t kTraceThresholdMs = 1000;
constexpr const char* kSource = "sources/Tintwork/colorMappingOperators/Lut";
// Bit patterns fix these floats exactly. As kLogA is a difference, the argument of the logarithm
// in encodeLog runs from kLogB at input 0 to the second pattern's value, up to rounding, at input
// 1.
const float kLogB = std::bit_cast<float>(0x4004B14Du);
const float kLogA = std::bit_cast<float>(0x434003A1u) - kLogB;
constexpr float kLogScale = 7.85f;

Float4 toFloat4(const Rgb& c) { return Float4{c.x, c.y, c.z, 0}; }
Rgb toRgb(const Float4& c) { return Rgb{c.x, c.y, c.z, 0}; }
Rgb blend(const Rgb& x, const Rgb& c, float opacity) {
    const float k = 1.0f - opacity;
    return Rgb{k * x.x + opacity * c.x, k * x.y + opacity * c.y, k * x.z + opacity * c.z, 0};
}
Rgb powRgb(const Rgb& c, float p) { return Rgb{std::pow(c.x, p), std::pow(c.y, p), std::pow(c.z, p), 0}; }
Rgb grey(float v) { return Rgb{v, v, v, 0}; }

uint64_t mix(uint64_t h, uint64_t v) {
    // The shifts feed the running hash back into the sum, so the order in which values are mixed
    // matters and callers must keep it the same.
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

// The entry counts of the four tables, as the cache charges them.
int64_t entryCount(const Lut& lut) {
    int64_t n = 0;
    if (lut.table1D) n += lut.table1D->entries.size();
    if (lut.table3D) n += lut.table3D->entries.size();
    if (lut.inverse1D) n += lut.inverse1D->entries.size();
    if (lut.inverse3D) n += lut.inverse3D->entries.size();
    return n;
}

bool hasPoints(const Lut& lut) {
    return (lut.table1D && !lut.table1D->entries.empty()) || (lut.table3D && !lut.table3D->entries.empty());
}

// A variable, so that tests can lower the bound. It is checked only while a file is being
// prepared, so a change does not affect tables already in the cache.
int32_t s_maxInversePoints = Lut::kMaxInversePoints;

}  // namespace

void Lut::setMaxInversePointsForTests(int32_t points) { s_maxInversePoints = points; }

CacheStorage& Lut::cache() {
    static CacheStorage s_cache(52428800);
    return s_cache;
}

Rgb Lut::encodeLog(const Rgb& c) {
    const Float4 l = Verrin::log(Float4{kLogA * c.x + kLogB, kLogA * c.y + kLogB, kLogA * c.z + kLogB, 1});
    return Rgb{l.x / kLogScale, l.y / kLogScale, l.z / kLogScale, 0};
}

Rgb Lut::decodeLog(const Rgb& y) {
    const Float4 e = Verrin::exp(Float4{kLogScale * y.x, kLogScale * y.y, kLogScale * y.z, 0});
    return Rgb{(e.x - kLogB) / kLogA, (e.y - kLogB) / kLogA, (e.z - kLogB) / kLogA, 0};
}

bool Lut::operator==(const Lut& o) const {
    return flags == o.flags && opacity == o.opacity && path == o.path;
}

Lut::Result Lut::initialize(const Io::Path& newPath, float newOpacity, Flags<Params> newFlags, float newGamma,
                            SharedPtr<Io::IVirtualFileSystem> fileSystem) {
    // Cleared first, so that each early return below leaves map and unmap as the identity even if
    // tables of an earlier load are still held. Success alone therefore does not mean that a table
    // is in use.
    flags.unset(Params::Enabled);
    if (newPath.empty() || !newFlags.has(Params::Enabled)) return Result::Success;
    if (!fileSystem) fileSystem = Io::getSystemVfs();
    const Optional<Io::FileId> id = fileSystem->fileId(newPath);
    if (!id) return Result::ReadError;
    // An edited file and another preparation are other entries; the same request is one.
    const Optional<int64_t> size = fileSystem->fileSize(newPath);
    const Optional<Io::TimeStamp> time = fileSystem->getFileTimeStamp(newPath, Io::TimeStampType::LastWrite);
    uint64_t key = mix(id->getHash(), size ? uint64_t(*size) : ~0ull);
    key = mix(key, time ? time->fileTime : ~0ull);
    key = mix(key, std::bit_cast<uint32_t>(newGamma));
    // Only the flags that change the prepared tables enter the key. Log encoding and opacity are
    // applied per colour, and a parallel build gives the same entries, so requests differing just
    // in those share one entry.
    key = mix(key, newFlags.bits() & (uint32_t(Params::ApplyGamma) | uint32_t(Params::BuildInverse)));
    if (Optional<Lut> cached = cache().find<Lut>(key)) {
        *this = std::move(*cached);
        // The cached copy carries the opacity and flags of the request that stored it, so the
        // present ones must replace them.
        opacity = newOpacity;
        flags = newFlags;
        if (!hasPoints(*this)) flags.unset(Params::Enabled);
        if (isDevelopmentEnviro())
            DebugLogger(String(u"sources/Tintwork/colorMappingOperators/Lut"), 547,
                        String(u"Verrin::Lut::initialize"), String())
                << u"Loaded" << String(newPath.fileName()) << u"from cache";
        return Result::Success;
    }
    if (newPath.fileName().empty()) return Result::Success;
    Result result;
    try {
        result = initializeImpl(newPath, newOpacity, newFlags, newGamma, *fileSystem);
    } catch (const std::bad_alloc&) {
        result = Result::TooLarge;
    } catch (...) {
        // A stream that fails half-way: the preparation goes on without the table.
        result = Result::ReadError;
    }
    // initializeImpl has already taken over the requested flags, Enabled among them. Without
    // clearing it again, map would go on with missing or half-prepared tables.
    if (result != Result::Success) {
        flags.unset(Params::Enabled);
        return result;
    }
    // An entry is charged at 16 bytes, the size of four floats. The product is formed in 64 bits
    // and capped: a single 512-point 3D table already comes to 2^31, one more than INT32_MAX.
    cache().insert(key, Lut(*this), int32_t(std::min<int64_t>(16 * entryCount(*this), INT32_MAX)));
    return Result::Success;
}

Lut::Result Lut::initializeImpl(const Io::Path& newPath, float newOpacity, Flags<Params> newFlags,
                                float newGamma, Io::IVirtualFileSystem& fileSystem) {
    opacity = newOpacity;
    path = newPath;
    flags = newFlags;
    gamma = newGamma;
    table1D.reset();
    table3D.reset();
    String extension(newPath.extension());
    extension.toLowerCase();
    const bool cube = extension == StringView(u"cube");
    if (!cube && extension != StringView(u"3dl")) return Result::UnsupportedFormat;
    AutoPtr<Io::SeekableBinaryInputStream> stream;
    // Caught here so that a failure to open becomes CannotOpen; an exception from reading further
    // on reaches initialize and becomes ReadError.
    try {
        stream = fileSystem.openForReading(newPath);
    } catch (...) {
        return Result::CannotOpen;
    }
    if (!stream) return Result::CannotOpen;
    int32_t read;
    if (cube) {
        const Detail::TraceElapsedTime trace(kSource, "Verrin::Lut::initializeImpl",
                                             "LUT - parsing CUBE file", kTraceThresholdMs);
        CubeReaderState state;
        read = readCubeFile(*stream, state, table1D, table3D, title);
    } else {
        const Detail::TraceElapsedTime trace(kSource, "Verrin::Lut::initializeImpl", "LUT - parsing 3DL file",
                                             kTraceThresholdMs);
        read = read3dlFile(*stream, table1D, table3D);
    }
    if (read != 0) return Result::InvalidFormat;
    // Half the gamma, because map supplies the other factor of 2 with a square root before the
    // tables and a square after them. For gamma 2.2 the baked exponent is 1.1: an input c arrives
    // as c^(1/2), is read at c^(1/2.2), and the output is raised to 1.1 and then squared, 2.2 in
    // all. This has to precede the inversion, which works on the baked tables.
    if (flags.has(Params::ApplyGamma)) applyGamma(gamma * 0.5f);
    const Detail::TraceElapsedTime trace(kSource, "Verrin::Lut::buildInverse", "LUT - building inverse",
                                         kTraceThresholdMs);
    if (flags.has(Params::BuildInverse)) {
        const bool parallel = flags.has(Params::ParallelizeParsing);
        if (table3D) {
            // This refuses the whole table, not just its inverse, since any failure leaves Enabled
            // clear. A table exactly at the bound still passes.
            if (table3D->pointsPerSide > s_maxInversePoints) return Result::TooLarge;
            inverse3D.reset();
            inverse3D.emplace(*table3D, parallel);
        }
        if (table1D) {
            inverse1D.reset();
            inverse1D.emplace(*table1D, parallel);
        }
    }
    return Result::Success;
}

void Lut::applyGamma(float p) {
    const Detail::TraceElapsedTime trace(kSource, "Verrin::Lut::applyGamma", "LUT - applying gamma",
                                         kTraceThresholdMs);
    const float q = 1.0f / p;
    const auto position = [](int32_t i, int32_t n) { return float(i) / float(n - 1); };
    if (table1D) {
        // Results go to a copy because the lookups must see the original entries. With p below 1,
        // position^q lies below the position itself, where an in-place pass would already have
        // overwritten entries.
        Lut1D out = *table1D;
        const int32_t n = table1D->pointsPerSide;
        for (int32_t i = 0; i < n; ++i) {
            const Rgb v = table1D->lookup(grey(std::pow(position(i, n), q)));
            // With both tables present the pair is treated as one chain: the input exponent goes
            // into the 1D table and the output exponent into the 3D table, so neither is applied
            // between them. A table on its own takes both.
            out.entries[i] = table3D ? v : powRgb(v, p);
        }
        table1D = std::move(out);
    }
    if (table3D) {
        Lut3D out = *table3D;
        const int32_t n = table3D->pointsPerSide;
        const bool only3D = !table1D;
        for (int32_t b = 0; b < n; ++b)
            for (int32_t g = 0; g < n; ++g)
                for (int32_t r = 0; r < n; ++r) {
                    Rgb s{position(r, n), position(g, n), position(b, n), 0};
                    if (only3D) s = powRgb(s, q);
                    out.entries[out.indexOf(r, g, b)] = powRgb(table3D->lookup(s), p);
                }
        table3D = std::move(out);
    }
}

Rgb Lut::map(const Rgb& x) const {
    if (!flags.has(Params::Enabled)) return x;
    Rgb c{std::max(x.x, 0.0f), std::max(x.y, 0.0f), std::max(x.z, 0.0f), 0};
    if (flags.has(Params::ConvertToLog)) c = encodeLog(c);
    // The root and the square are right only for tables that applyGamma has prepared, so this flag
    // must stay as it was when the tables were loaded.
    if (flags.has(Params::ApplyGamma)) {
        Rgb u{std::sqrt(c.x), std::sqrt(c.y), std::sqrt(c.z), 0};
        if (table1D) u = table1D->lookup(u);
        if (table3D) u = table3D->lookup(u);
        c = Rgb{u.x * u.x, u.y * u.y, u.z * u.z, 0};
    } else {
        if (table1D) c = table1D->lookup(c);
        if (table3D) c = table3D->lookup(c);
    }
    // The blend uses the colour as given, not the clamped one, so a negative channel still
    // contributes while opacity is below 1.
    return blend(x, c, opacity);
}

Rgb Lut::unmap(const Rgb& y) const {
    if (!flags.has(Params::Enabled) || !flags.has(Params::BuildInverse)) return y;
    Rgb c = y;
    // The forward table is tested too: a load resets both forward tables but replaces an inverse
    // only when it builds a new one, so an inverse without its forward table can be left over from
    // an earlier file.
    if (table3D && inverse3D) c = inverse3D->lookup(c);
    if (table1D && inverse1D) c = inverse1D->lookup(c);
    if (flags.has(Params::ConvertToLog)) c = decodeLog(c);
    return blend(y, c, opacity);
}

const String& lutResultText(Lut::Result result) {
    static const String texts[] = {
        String(u"File not found or cannot be opened."),
        String(u"Unsupported file format (must be either .cube or .3dl)."),
        String(u"LUT file does not have standard format."),
        String(u"Error occurred while reading the file."),
        String(u"LUT file is too large, try simplifying it."),
    };
    switch (result) {
        case Lut::Result::CannotOpen:
            return texts[0];
        case Lut::Result::UnsupportedFormat:
            return texts[1];
        case Lut::Result::InvalidFormat:
            return texts[2];
        case Lut::Result::ReadError:
            return texts[3];
        case Lut::Result::TooLarge:
            return texts[4];
        default:
            Detail::throwStopException("sources/Tintwork/colorMappingOperators/LutOperator", 44);
    }
}

}  // namespace Verrin
