// Built while the library loads, in this order; destroyed in reverse at unload.
#include "sources/Tintwork/library_tables.h"

#include <bit>
#include <cstdint>

#include "sources/VerrinLib/io/cache_storage.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Detail {

namespace {

constexpr Float4 allLanes(float v) { return Float4{v, v, v, v}; }

// In double, rounded once: p(1) and p(2), equal in exact arithmetic, stay equal.
float cellularPoisson(int32_t i) {
    constexpr double kExp3 = 20.085537f;  // e^3 as a float
    double powerOf3 = 1, factorial = 1;
    for (int32_t k = 1; k <= i + 1; ++k) {
        powerOf3 *= 3;
        factorial *= k;
    }
    return static_cast<float>(1.0 / ((1.0 / powerOf3) * kExp3 * factorial));
}

constexpr AffineTm kXyzToLinearSrgb = {
    {{3.2406f, -1.5372f, -0.4986f, 0}, {-0.9689f, 1.8758f, 0.0415f, 0}, {0.0557f, -0.2040f, 1.0570f, 0}}};

SkyModelTables makeSkyModelTables() {
    SkyModelTables tables;
    // The inverse's translation lanes may be negative zeros; the table's fourth lanes are 0.
    const AffineTm linearSrgbToXyz = inverse(kXyzToLinearSrgb);
    for (int32_t i = 0; i < 3; ++i) {
        tables.linearSrgbToXyz[i] = linearSrgbToXyz.rows[i];
        tables.linearSrgbToXyz[i].w = 0;
    }
    // As published: A. J. Preetham, P. Shirley, B. Smits, "A Practical Analytic Model for
    // Daylight", SIGGRAPH 1999, appendix A.2 (the zenith x and y chromaticity).
    const Float4 x[3] = {{0.00166f, -0.00375f, 0.00209f, 0},
                         {-0.02903f, 0.06377f, -0.03202f, 0.00394f},
                         {0.11693f, -0.21196f, 0.06052f, 0.25886f}};
    const Float4 y[3] = {{0.00275f, -0.00610f, 0.00317f, 0},
                         {-0.04214f, 0.08970f, -0.04153f, 0.00516f},
                         {0.15346f, -0.26756f, 0.06670f, 0.26688f}};
    for (int32_t i = 0; i < 3; ++i) {
        tables.zenithChromaticityX[i] = x[i];
        tables.zenithChromaticityY[i] = y[i];
    }
    return tables;
}

// By their bits: 2.0733216 and 192.01418.
constexpr float kLutLow = std::bit_cast<float>(0x4004B14Du);
constexpr float kLutHigh = std::bit_cast<float>(0x434003A1u);

const CellularTables s_cellular = {
    {{1, 0, 0, 0},
     {0, 1, 0, 0},
     {0, 0, 1, 0},
     {0, 1, 1, 0},
     {1, 0, 1, 0},
     {1, 0, -1, 0},
     {0, 1, -1, 0},
     {1, 1, 0, 0},
     {1, -1, 0, 0},
     {1, 1, 1, 0},
     {1, 1, -1, 0},
     {1, -1, 1, 0},
     {1, -1, -1, 0}},
    {cellularPoisson(0), cellularPoisson(1), cellularPoisson(2), cellularPoisson(3), cellularPoisson(4),
     cellularPoisson(5), cellularPoisson(6), cellularPoisson(7)},
};
const SkyModelTables s_skyModel = makeSkyModelTables();
const LutDomain s_lutDomain = {allLanes(kLutLow), allLanes(kLutHigh), allLanes(kLutHigh - kLutLow)};
const String s_lutWhitespace(u" \r\t\n");
CacheStorage s_lutFileCache(52428800);
const String s_base64Alphabet(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
const Io::ContentType s_pipelineContentType(String(u"application/vnd.morvek.brevik.color-mapping"));
const Io::Path s_pipelinePath(String(u"pipeline"));

}  // namespace

const CellularTables& cellularTables() noexcept { return s_cellular; }
const SkyModelTables& skyModelTables() noexcept { return s_skyModel; }
const LutDomain& lutDomain() noexcept { return s_lutDomain; }
const String& lutWhitespace() noexcept { return s_lutWhitespace; }
CacheStorage& lutFileCache() noexcept { return s_lutFileCache; }
const String& pipelineBase64Alphabet() noexcept { return s_base64Alphabet; }
const Io::ContentType& pipelineContentType() noexcept { return s_pipelineContentType; }
const Io::Path& pipelinePath() noexcept { return s_pipelinePath; }

}  // namespace Verrin::Detail
