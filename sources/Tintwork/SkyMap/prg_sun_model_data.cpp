/*
 * Picks the few blocks of the PRG data file that surround one visibility and altitude, keeps them
 * in memory shared between models, and turns them into attenuated sunlight per wavelength.
 * PrgSunModel::setup places turbidity and altitude on their grids and fetches the blocks for the
 * two indices through the cache, which on a miss leads to PrgSunModelData::load. evalTransmittance
 * then blends those blocks and scales the squared result by the process's solar table. setup has
 * to come first, since evaluation before it gives only zeros.
 */
#include "sources/Tintwork/SkyMap/prg_sun_model_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "sources/Tintwork/SkyMap/prg_data_loading.h"
#include "sources/Tintwork/SkyMap/sky_data_files.h"
#include "sources/Tintwork/SkyMap/sky_table_report.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/colour_science.h"

namespace Verrin {

static_assert(std::endian::native == std::endian::little, "the data files' floats are read as they lie");

namespace {

// The file's layout.
constexpr int64_t kCellBytes = PrgSunModelData::kTerms * 4;                         // 48
constexpr int64_t kAltitudeBytes = int64_t(PrgSunModelData::kAltitudeFactors) * 4;  // 1,667,712
constexpr int64_t kSectionABytes = PrgSunModelData::kAltitudes * kAltitudeBytes;
constexpr int64_t kBinsBytes = PrgSunModelData::kBins * kCellBytes;             // 528
constexpr int64_t kVisibilityBytes = PrgSunModelData::kAltitudes * kBinsBytes;  // 11,616
// 22 * 1,667,712 + 6 * 11,616 = 36,759,360, so a grid size that no longer matches the file stops
// the build.
static_assert(kSectionABytes + PrgSunModelData::kVisibilities * kVisibilityBytes ==
              PrgSunModelData::kFileSize);

constexpr float kBlackBodyKelvin = 5778.0f;

std::atomic<bool> g_missingReported{false};
// Built while the library loads.
Detail::PrgDataCache<PrgSunModelData> g_cache;

}  // namespace

PrgSunModelData::PrgSunModelData(const Configuration& configuration)
    : PrgSunModelData(configuration, Io::Path()) {}

PrgSunModelData::PrgSunModelData(const Configuration& configuration, const Io::Path& file)
    : m_configuration(configuration),
      m_factors(size_t(2) * kAltitudeFactors),
      m_coefficients(size_t(2) * 2 * kBins * kTerms) {
    const auto loader = [this](const Io::Path& path) { load(path); };
    m_loaded = Detail::loadPrgData(
        file, findPrgSunModelDataFile, loader,
        {u"Tintwork/SkyMap/PrgSunModelData", 71, u"Verrin::PrgSunModelData::PrgSunModelData"},
        {&m_factors, &m_coefficients});
}

void PrgSunModelData::load(const Io::Path& file) {
    const int32_t visibility = m_configuration.visibilityIndex, altitude = m_configuration.altitudeIndex;
    if (visibility < 0 || visibility >= kVisibilities || altitude < 0 || altitude >= kAltitudes)
        throw Exception(u"PRG sun configuration out of range.");
    // The last grid entry has no next one to read: altitude 21 gives one altitude, and slot 1
    // keeps the zeros its vector was created with.
    const int altitudes = altitude + 1 < kAltitudes ? 2 : 1;
    const int visibilities = visibility + 1 < kVisibilities ? 2 : 1;
    Detail::PrgBlockReader in(file);
    // As an example of the layout, the coefficients of visibility 3, altitude 0 start at
    // 36,689,664 + 3 * 11,616 = 36,724,512.
    Detail::readPrgTransmittance(in, {0, kAltitudeBytes, kSectionABytes, kBinsBytes, kAltitudes}, visibility,
                                 visibilities, altitude, altitudes, m_factors.data(), m_coefficients.data());
}

Expected<Io::Path, String> findPrgSunModelDataFile() {
    return Detail::findPrgDataFile(
        u"PrgSunModelData.dat", PrgSunModelData::kFileSize,
        u"PRG Sun Model Data file not found in installation nor in resources directory.", g_missingReported);
}

SharedPtr<const PrgSunModelData> getPrgSunModelData(const PrgSunModelData::Configuration& configuration) {
    return g_cache.get(configuration);
}

std::vector<float> loadPrgSunRadianceTable(const std::string& folder) {
    std::vector<float> table;
    if (Detail::loadSkyTable(
            folder, kPrgSunRadianceFile, u"Verrin::loadPrgSunRadianceTable",
            "the PRG sun's solar radiance is a 5778 K black body's",
            [&](const char* path, std::string& error) { return readPrgSunRadiance(path, table, error); }))
        return table;
    // Whatever an unsuccessful read left in the table is overwritten, since the loop sets each of
    // the 521 values.
    table.resize(kPrgSunRadianceCount);
    for (int i = 0; i < kPrgSunRadianceCount; ++i)
        table[size_t(i)] = Spectral::getBlackBodySpectralPower(kBlackBodyKelvin, float(310 + i)) * 1e-9f;
    return table;
}

const std::vector<float>& prgSunRadianceTable() {
    static std::once_flag once;
    static std::vector<float> table;
    // Threads that arrive during the first load wait for it. The folder is the one skyDataFolder
    // gives at that moment; a later change doesn't reach this table.
    std::call_once(once, [] { table = loadPrgSunRadianceTable(skyDataFolder()); });
    return table;
}

void PrgSunModel::setup(float turbidity, float altitude) {
    m_visibilityPosition = kPrgVisibilityGrid.locate(prgVisibilityOfTurbidity(turbidity));
    // The held altitude feeds both the grid position and the horizon angle, so it must be set
    // before them.
    m_altitude = prgHeldAltitude(altitude);
    m_altitudePosition = kPrgAltitudeGrid.locate(m_altitude);
    m_horizonAngle = prgHorizonAngle(m_altitude);
    m_data = getPrgSunModelData({m_visibilityPosition.index, m_altitudePosition.index});
    m_ready = true;
}

void PrgSunModel::evalTransmittance(float sunZenith, const float* wavelengths, float* out, int count) const {
    // Zeroing first means that each early return and each skipped wavelength leaves 0. The negated
    // test below also turns away a NaN angle.
    std::fill(out, out + std::max(count, 0), 0.0f);
    if (!m_ready || !(sunZenith < m_horizonAngle)) return;
    const PrgTransmittanceGrid grid = PrgTransmittanceGrid::at(sunZenith, 3.4028235e38f, m_altitude);
    if (!grid.valid) return;
    // T per bin, made when a wavelength first needs it.
    float transmittance[PrgSunModelData::kBins];
    bool made[PrgSunModelData::kBins] = {};
    const std::vector<float>& solar = prgSunRadianceTable();
    for (int i = 0; i < count; ++i) {
        const float lambda = wavelengths[i];
        if (!(lambda >= 310.0f && lambda < 760.0f)) continue;
        // Bins are 40 nm wide, and the cast truncates toward zero: 315 nm gives -0.125 and so bin
        // 0, which therefore reaches from 310 up to 360 nm.
        const int bin = int((lambda - 320.0f) * 0.025f);
        if (bin > PrgSunModelData::kBins - 1) continue;
        if (!made[bin]) {
            transmittance[bin] =
                grid.blended(*m_data, bin, PrgSunModelData::kTerms, m_altitudePosition, m_visibilityPosition);
            made[bin] = true;
        }
        const float s = solar[size_t(lambda - 310.0f)];
        out[i] = s * transmittance[bin] * transmittance[bin];
    }
}

}  // namespace Verrin
