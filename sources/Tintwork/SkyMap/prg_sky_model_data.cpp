/*
 * Loads the part of the data file that one configuration needs into float tables, and evaluates
 * sky radiance and transmittance from them. load() picks the chosen entry and its successor on
 * each grid, and decodeRecord() unpacks the records. PrgSkyModel::setup() turns albedo, sun,
 * turbidity and altitude into grid positions, fetches the shared tables through a process-wide
 * cache, and keeps 16 record pointers with four blend weights per channel. The evaluation methods
 * turn a view into table positions and blend those corners. setup() has to run first; until then
 * they return zero.
 */
#include "sources/Tintwork/SkyMap/prg_sky_model_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "sources/Tintwork/SkyMap/prg_data_loading.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

static_assert(std::endian::native == std::endian::little, "the data files' floats are read as they lie");

namespace {

using Data = PrgSkyModelData;

// The file's layout.
constexpr int64_t kRecordBytes =
    Data::kTerms * ((Data::kGammaRows + Data::kAlphaRows) * 2 + 8) + Data::kThetaRows * 2;
// Nine terms of 480 halves and an 8-byte scale take 9 * 968 = 8,712 bytes; the 118 halves of Z add
// 236.
static_assert(kRecordBytes == 8948);
constexpr int64_t kAltitudeBytes = Data::kElevations * kRecordBytes;      // 268,440
constexpr int64_t kVisibilityBytes = Data::kAltitudes * kAltitudeBytes;   // 5,905,680
constexpr int64_t kAlbedoBytes = Data::kVisibilities * kVisibilityBytes;  // 35,434,080
constexpr int64_t kChannelBytes = Data::kAlbedos * kAlbedoBytes;
constexpr int64_t kRadianceBytes = Data::kChannels * kChannelBytes;
constexpr int64_t kFactorAltitudeBytes = int64_t(Data::kAltitudeFactors) * 4;  // 1,111,808
constexpr int64_t kFactorBytes = Data::kAltitudes * kFactorAltitudeBytes;
constexpr int64_t kCoefficientAltitudeBytes = Data::kChannels * Data::kTransmittanceTerms * 4;  // 96
constexpr int64_t kCoefficientVisibilityBytes = Data::kAltitudes * kCoefficientAltitudeBytes;   // 2,112
// 212,604,480 bytes of radiance, 24,459,776 of factors and 12,672 of coefficients make
// 237,076,928. A grid count changed without the file size stops the build here.
static_assert(kRadianceBytes + kFactorBytes + Data::kVisibilities * kCoefficientVisibilityBytes ==
              Data::kFileSize);

// Radians. kHighestElevation lies slightly below kHalfPi, so a sun at the zenith is held to it
// before the grid lookup.
constexpr float kHalfPi = 1.57079637f;
constexpr float kLowestElevation = -0.073304f;
constexpr float kHighestElevation = 1.570796f;

std::atomic<bool> g_missingReported{false};
// Built while the library loads.
Detail::PrgDataCache<PrgSkyModelData> g_cache;

uint16_t half(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One record of the file into U[275][9], V[205][9], Z[118].
void decodeRecord(const uint8_t* p, float* out) {
    // The file runs term by term, memory row by row: the nine terms of one row end up side by
    // side, which is how cornerRadiance sums them.
    for (int c = 0; c < Data::kTerms; ++c) {
        for (int r = 0; r < Data::kGammaRows; ++r, p += 2) out[r * Data::kTerms + c] = halfToFloat(half(p));
        double scale;
        std::memcpy(&scale, p, 8);  // unaligned in the record
        p += 8;
        // The scale is a divisor below. A record of zero bytes has scale 0 and is caught here too.
        if (scale == 0.0 || !std::isfinite(scale))
            throw Exception(u"PRG sky data holds a scale that is 0 or not finite.");
        for (int r = 0; r < Data::kAlphaRows; ++r, p += 2)
            out[Data::kVOffset + r * Data::kTerms + c] = float(double(halfToFloat(half(p))) / scale);
    }
    for (int r = 0; r < Data::kThetaRows; ++r, p += 2) out[Data::kZOffset + r] = halfToFloat(half(p));
}

float held(float v, float low, float high) {
    // The negated test is also true for NaN, so NaN becomes low. acosHeld therefore turns a NaN
    // cosine into the angle of -1, a half turn.
    if (!(v >= low)) return low;
    return v > high ? high : v;
}

// A zero vector comes back unchanged instead of being divided by its zero length.
Dir normalised(const Dir& d) { return dot(d, d) > 0.0f ? normaliseByDivision(d) : d; }

// From a towards b by p times the angle between them (p beyond 1 goes past b); a unit.
Dir rotateTowards(const Dir& a, const Dir& b, float p) {
    // Rounding can push the dot product of two units just past 1, where acos gives NaN.
    const float c = held(dot(a, b), -1.0f, 1.0f);
    const float angle = std::acos(c);
    Dir across = b - a * c;
    float length = std::sqrt(dot(across, across));
    // With no usable perpendicular part the division by length would blow up. The axis is chosen
    // by a.x so that it is never nearly parallel to a, which would make the cross product vanish
    // as well.
    if (length < 1e-6f) {
        // b is a or its opposite: any direction across a.
        across = std::fabs(a.x) < 0.9f ? cross(a, Dir{1, 0, 0, 0}) : cross(a, Dir{0, 1, 0, 0});
        length = std::sqrt(dot(across, across));
    }
    across = across * (1.0f / length);
    Dir d = a * std::cos(p * angle) + across * std::sin(p * angle);
    d.w = 0;
    return d;
}

float acosHeld(float c) { return std::acos(held(c, -1.0f, 1.0f)); }

// One corner record at the gamma, alpha and theta positions; the last entry of a table is
// used alone (its weight is 0).
float cornerRadiance(const float* record, const PrgGridPosition (&at)[3]) {
    const PrgGridPosition &g = at[0], &a = at[1], &t = at[2];
    // The lerps read the upper entry even at weight 0. Past the last row that would be the first
    // value of the next table, or of the next record after Z.
    const int g1 = std::min(g.index + 1, Data::kGammaRows - 1);
    const int a1 = std::min(a.index + 1, Data::kAlphaRows - 1);
    const int t1 = std::min(t.index + 1, Data::kThetaRows - 1);
    const float* u = record;
    const float* v = record + Data::kVOffset;
    const float* z = record + Data::kZOffset;
    float sum = 0;
    for (int c = 0; c < Data::kTerms; ++c)
        sum += prgLerp(u[g.index * Data::kTerms + c], u[g1 * Data::kTerms + c], g.weight) *
               prgLerp(v[a.index * Data::kTerms + c], v[a1 * Data::kTerms + c], a.weight);
    // The blended product sum can come out negative; radiance is cut at 0.
    return std::max(prgLerp(z[t.index], z[t1], t.weight) * sum, 0.0f);
}

}  // namespace

PrgSkyModelData::PrgSkyModelData(const Configuration& configuration)
    : PrgSkyModelData(configuration, Io::Path()) {}

PrgSkyModelData::PrgSkyModelData(const Configuration& configuration, const Io::Path& file)
    : m_configuration(configuration),
      m_records(size_t(kChannels) * 2 * 2 * 2 * kElevations * kRecordValues),
      m_factors(size_t(2) * kAltitudeFactors),
      m_coefficients(size_t(2) * 2 * kChannels * kTransmittanceTerms) {
    // The tables start at zero, and after a successful load the slots past the end of a grid stay
    // zero. An exception thrown by load() does not leave the constructor: the tables are then
    // filled with 1.0 and m_loaded is false.
    const auto loader = [this](const Io::Path& path) { load(path); };
    m_loaded = Detail::loadPrgData(
        file, findPrgSkyModelDataFile, loader,
        {u"Tintwork/SkyMap/PrgSkyModelData", 170, u"Verrin::PrgSkyModelData::PrgSkyModelData"},
        {&m_records, &m_factors, &m_coefficients});
}

void PrgSkyModelData::load(const Io::Path& file) {
    const Configuration& c = m_configuration;
    // Checked before the file is opened, since the indices go straight into byte offsets and slot
    // numbers.
    for (int32_t a : c.albedoIndex)
        if (a < 0 || a >= kAlbedos) throw Exception(u"PRG sky configuration out of range.");
    if (c.visibilityIndex < 0 || c.visibilityIndex >= kVisibilities || c.altitudeIndex < 0 ||
        c.altitudeIndex >= kAltitudes)
        throw Exception(u"PRG sky configuration out of range.");
    const int visibilities = c.visibilityIndex + 1 < kVisibilities ? 2 : 1;
    const int altitudes = c.altitudeIndex + 1 < kAltitudes ? 2 : 1;
    Detail::PrgBlockReader in(file);

    // All 30 elevations of each (channel, albedo, visibility, altitude) in one read.
    std::vector<uint8_t> block(static_cast<size_t>(kAltitudeBytes));
    // The nesting follows the file's order, so the offsets passed to skipTo only grow. For albedo
    // 1, visibility 5, altitude 21 of channel 0 the offset is 35,434,080 + 29,528,400 + 5,637,240
    // = 70,599,720, and one block of 268,440 ends exactly where channel 1 starts.
    for (int channel = 0; channel < kChannels; ++channel)
        for (int albedo = c.albedoIndex[channel]; albedo < kAlbedos; ++albedo)
            for (int v = 0; v < visibilities; ++v)
                for (int h = 0; h < altitudes; ++h) {
                    in.skipTo(channel * kChannelBytes + albedo * kAlbedoBytes +
                              (c.visibilityIndex + v) * kVisibilityBytes +
                              (c.altitudeIndex + h) * kAltitudeBytes);
                    in.read(block.data(), kAltitudeBytes);
                    // Elevation is the innermost index of recordIndex, so the 30 decoded records
                    // follow one another from here.
                    float* out = &m_records[recordIndex(channel, albedo - c.albedoIndex[channel], v, h, 0) *
                                            kRecordValues];
                    for (int e = 0; e < kElevations; ++e)
                        decodeRecord(block.data() + e * kRecordBytes, out + size_t(e) * kRecordValues);
                }

    // Factors and coefficients lie behind all radiance records, so the same reader carries on
    // forward.
    Detail::readPrgTransmittance(in,
                                 {kRadianceBytes, kFactorAltitudeBytes, kRadianceBytes + kFactorBytes,
                                  kCoefficientAltitudeBytes, kAltitudes},
                                 c.visibilityIndex, visibilities, c.altitudeIndex, altitudes,
                                 m_factors.data(), m_coefficients.data());
}

Expected<Io::Path, String> findPrgSkyModelDataFile() {
    return Detail::findPrgDataFile(
        u"PrgSkyModelData.dat", PrgSkyModelData::kFileSize,
        u"PRG Sky Model Data file not found in installation nor in resources directory.", g_missingReported);
}

SharedPtr<const PrgSkyModelData> getPrgSkyModelData(const PrgSkyModelData::Configuration& configuration) {
    return g_cache.get(configuration);
}

void PrgSkyModel::setup(const float (&albedo)[3], const Dir& sunDirection, const Dir& zenithDirection,
                        float turbidity, float altitude) {
    m_sunDirection = sunDirection;
    m_zenithDirection = zenithDirection;
    m_altitude = prgHeldAltitude(altitude);
    m_horizonAngle = prgHorizonAngle(m_altitude);

    // Below the data's lowest elevation the sun is raised to it; below the horizon the radiance
    // is measured from a reference a quarter turn above the sun.
    const float elevation = kHalfPi - acosHeld(dot(sunDirection, zenithDirection));
    // Cleared so that a second setup() with a higher sun keeps no reference from the first.
    m_twilightDirection = Dir{};
    if (elevation < 0.0f) {
        float e = elevation;
        // For a sun at -0.2 the fraction is 0.1267 / 1.7708 = 0.0715 of the angle to the zenith, a
        // turn of 0.1267 up to -0.0733.
        if (e < kLowestElevation) {
            m_sunDirection =
                rotateTowards(sunDirection, zenithDirection, (kLowestElevation - e) / (kHalfPi - e));
            e = kLowestElevation;
        }
        // kHalfPi - e is the angle from the possibly raised sun to the zenith, so this fraction of
        // it is a quarter turn.
        m_twilightDirection =
            normalised(rotateTowards(m_sunDirection, zenithDirection, kHalfPi / (kHalfPi - e)));
    }

    const float visibility = prgVisibilityOfTurbidity(turbidity);
    int32_t albedoIndex[3];
    float albedoWeight[3];
    for (int c = 0; c < 3; ++c) {
        // After holding, floor gives 1 for albedo 1 and 0 for anything less. Albedo 0.5 gets
        // weight 0.03715 + 0.4254 + 0.0003 = 0.46285; albedo 1 has no next entry and gets 0.
        const float x = held(albedo[c], 0.0f, 1.0f);
        const float whole = std::floor(x);
        const float f = x - whole;
        albedoIndex[c] = int32_t(whole);
        albedoWeight[c] = albedoIndex[c] == 1 ? 0.0f : 0.1486f * f * f + 0.8508f * f + 0.0003f;
    }
    const PrgGridPosition e = kPrgElevationGrid.locate(held(elevation, kLowestElevation, kHighestElevation));
    // From elevation cell 9 upwards evalRadiance uses theta for alpha and ignores
    // m_twilightDirection.
    m_sunAboveHorizon = e.index >= 9;
    m_visibilityPosition = kPrgVisibilityGrid.locate(visibility);
    m_altitudePosition = kPrgAltitudeGrid.locate(m_altitude);

    // The corner pointers set below point into these tables. m_data keeps them alive, so replacing
    // it requires refilling every corner.
    m_data = getPrgSkyModelData({{albedoIndex[0], albedoIndex[1], albedoIndex[2]},
                                 m_visibilityPosition.index,
                                 m_altitudePosition.index});
    const int32_t v = m_visibilityPosition.index, h = m_altitudePosition.index;
    for (int c = 0; c < 3; ++c) {
        Channel& channel = m_channels[c];
        for (int corner = 0; corner < 16; ++corner) {
            // At the end of a grid the upper corner falls back to slot 0, because slot 1 was not
            // loaded. Altitude index 21 gives min(22, 21) - 21 = 0. Elevation is a file index, not
            // a slot, since all 30 are in memory.
            const int hSlot = std::min(h + (corner & 1), Data::kAltitudes - 1) - h;
            const int vSlot = std::min(v + (corner >> 1 & 1), Data::kVisibilities - 1) - v;
            const int elevationIndex = std::min(e.index + (corner >> 2 & 1), Data::kElevations - 1);
            const int aSlot =
                std::min(albedoIndex[c] + (corner >> 3 & 1), Data::kAlbedos - 1) - albedoIndex[c];
            channel.corners[corner] = m_data->record(c, aSlot, vSlot, hSlot, elevationIndex);
        }
        channel.albedoWeight = albedoWeight[c];
        channel.elevationWeight = e.weight;
        channel.visibilityWeight = m_visibilityPosition.weight;
        channel.altitudeWeight = m_altitudePosition.weight;
    }
    m_ready = true;
}

float PrgSkyModel::channelRadiance(const Channel& channel, const PrgGridPosition (&angles)[3]) const {
    const float weights[3] = {channel.altitudeWeight, channel.visibilityWeight, channel.elevationWeight};
    // Over altitude (bit 0), visibility (bit 1), elevation (bit 2); a dimension of weight below
    // 1e-6 is not interpolated and its upper corners are not evaluated.
    const auto blend = [&](int corner, int dimension, auto&& self) -> float {
        if (dimension < 0) return cornerRadiance(channel.corners[corner], angles);
        // The low side keeps the dimension's bit clear, the high side sets it. The lambda receives
        // itself as self because it cannot name itself; at most eight corners are evaluated per
        // albedo.
        const float low = self(corner, dimension - 1, self);
        if (weights[dimension] < 1e-6f) return low;
        return prgLerp(low, self(corner | 1 << dimension, dimension - 1, self), weights[dimension]);
    };
    const float lower = blend(0, 2, blend);
    // Corner 8 has the albedo bit set and starts the same blend on the next albedo's records.
    if (channel.albedoWeight < 1e-6f) return lower;
    return prgLerp(lower, blend(8, 2, blend), channel.albedoWeight);
}

XYZ PrgSkyModel::evalRadiance(float viewZenith, const Dir& view) const {
    if (!m_ready) return XYZ{};
    // Near the ground, views at or beyond the horizon get no radiance. From 2 m up they are
    // evaluated, down to straight below.
    if (m_altitude < 2.0f && viewZenith >= m_horizonAngle) return XYZ{};
    Dir adjusted = view;
    if (m_altitude > 0.0f) {
        // lift is the sine of the horizon's dip. A view along the horizon has the cosine -lift to
        // the zenith, so adding lift brings its theta to a quarter turn at any altitude. Doubles
        // keep the small difference of the two large squares.
        const double r = kPrgPlanetRadius + double(m_altitude);
        const float lift = float(std::sqrt(r * r - kPrgPlanetRadius * kPrgPlanetRadius) / r);
        adjusted = normalised(view + m_zenithDirection * lift);
    }
    // The angle to the sun uses the view as given; theta and the twilight alpha use the lifted
    // one.
    const float gamma = acosHeld(dot(view, m_sunDirection));
    const float theta = acosHeld(dot(adjusted, m_zenithDirection));
    const float alpha = m_sunAboveHorizon ? theta : acosHeld(dot(adjusted, m_twilightDirection));
    const PrgGridPosition angles[3] = {kPrgGammaGrid.locate(gamma), kPrgAlphaGrid.locate(alpha),
                                       kPrgThetaGrid.locate(theta)};
    return XYZ{channelRadiance(m_channels[0], angles), channelRadiance(m_channels[1], angles),
               channelRadiance(m_channels[2], angles), 0};
}

XYZ PrgSkyModel::evalTransmittance(float viewZenith, float distanceLimit) const {
    if (!m_ready) return XYZ{};
    // A NaN angle fails this comparison, goes on to the grid and ends at the invalid check below.
    if (m_altitude < 2.0f && viewZenith >= m_horizonAngle) return XYZ{1.0058254f, 1.0f, 1.015046f, 0};
    const PrgTransmittanceGrid grid = PrgTransmittanceGrid::at(viewZenith, distanceLimit, m_altitude);
    if (!grid.valid) return XYZ{};
    float out[3];
    for (int c = 0; c < 3; ++c) {
        const float t =
            grid.blended(*m_data, c, Data::kTransmittanceTerms, m_altitudePosition, m_visibilityPosition);
        // The blended sum is the square root of the transmittance, so it is squared after
        // blending, not before.
        out[c] = t * t;
    }
    return XYZ{out[0], out[1], out[2], 0};
}

}  // namespace Verrin
