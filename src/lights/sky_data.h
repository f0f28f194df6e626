// The measured and fitted tables the physical sky reads but does not carry: the solar
// spectrum, the Hosek-Wilkie CIE XYZ datasets, the PRG clear-sky block and the PRG sun
// radiance. They are loaded from the folder the variable KESTRIX_SKY_DATA names; a table
// whose file is missing or unreadable is left out, and the sky falls back without it (see
// SkyData). The tables the shading library's sky reads as well (hosek_xyz.txt,
// prg_sun_radiance.txt) are read by its readers, and the text format is its parser's
// (sources/Tintwork/SkyMap/sky_data_files.h describes both); the renderer's own:
//
//   solar_spectrum.txt    text, pairs "wavenumber value": cm^-1 (positive) and the
//                         extraterrestrial spectral irradiance in W/m^2 per cm^-1, one row per
//                         20 cm^-1 band (any order, 1 to 100,000 rows)
//
// Binary file "prg_clear_sky.bin", little-endian: the 8 bytes "KXPRGSKY", the uint32 version
// 1, five uint32 counts (275, 205, 292, 1,460,448 and 285,344), then as many float32 in that
// order: the gamma, alpha and zero breakpoints (radians, ascending), the radiance segments
// (144 blocks of 5,071 {slope, intercept} pairs; the block of channel c, albedo level a and
// elevation index e starts at pair c * 243,408 + (e + 24 a) * 5,071) and the transmittance
// records (8,697 used records of 32 floats, then 220 unused ones).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/Tintwork/SkyMap/sky_data_files.h"

namespace nebx {

// The folder's file names and variable, the shared tables and their readers.
using Verrin::HosekDatasets;
using Verrin::kHosekDatasetFile;
using Verrin::kPrgSunRadianceCount;
using Verrin::kPrgSunRadianceFile;
using Verrin::kSkyDataVariable;
using Verrin::readHosekDatasets;
using Verrin::readPrgSunRadiance;
inline constexpr char kSolarSpectrumFile[] = "solar_spectrum.txt";
inline constexpr char kPrgBlockFile[] = "prg_clear_sky.bin";

struct SolarSpectrumRow {
    float wavenumber;  // cm^-1
    float value;
};

// One piecewise-linear segment of the PRG radiance model: slope * t + intercept at an offset t
// past its breakpoint.
struct PrgSegment {
    float slope;
    float intercept;
};

struct PrgBlock {
    static constexpr int kGammaBreaks = 275;
    static constexpr int kAlphaBreaks = 205;
    static constexpr int kZeroBreaks = 292;
    static constexpr int kBlockSegments = 5071;
    static constexpr int kRankStride = 478;  // 274 gamma then 204 alpha segments per rank
    static constexpr int kRanks = 10;
    static constexpr int kZeroOffset = 4780;
    static constexpr int kElevations = 24;
    static constexpr int kChannelSegments = 2 * kElevations * kBlockSegments;  // 243,408
    static constexpr int kSegmentCount = 3 * kChannelSegments;                 // 730,224
    static constexpr int kTransmittanceCount = 285344;
    static constexpr int kAltitudes = 86;
    static constexpr int kDistances = 101;
    static constexpr int kBasisRecord = 8686;  // the 11 wavelength bands' basis rows follow the grid
    static constexpr int kBands = 11;

    std::vector<float> gammaBreaks, alphaBreaks, zeroBreaks;
    std::vector<PrgSegment> segments;
    std::vector<float> transmittance;
};

// The tables of one folder. A missing table is empty (null): the solar spectrum is then a
// 5778 K black body at the Earth's distance (solarSpectrumMeasured false), the Hosek sky
// (model 3) and the PRG sky (model 4) fall back to the Preetham sky, and without the PRG sun
// radiance (or the PRG block) the PRG sun's colour is computed from the solar spectrum as for
// the other models.
struct SkyData {
    std::vector<SolarSpectrumRow> solarSpectrum;
    bool solarSpectrumMeasured = false;
    std::unique_ptr<HosekDatasets> hosek;
    std::unique_ptr<PrgBlock> prg;
    std::vector<float> prgSunRadiance;  // kPrgSunRadianceCount values, or empty

    bool hasPrgSun() const { return prg && prgSunRadiance.size() == size_t(kPrgSunRadianceCount); }
};

// The renderer's own readers: false with the reason in error when the file cannot be read or
// does not follow its format (out is then unchanged or empty).
bool readSolarSpectrum(const char* path, std::vector<SolarSpectrumRow>& out, std::string& error);
bool readPrgBlock(const char* path, PrgBlock& out, std::string& error);

// The 2,496 rows (60 to 49,960 cm^-1 in steps of 20) of a 5778 K black body's irradiance at
// one astronomical unit, in the solar spectrum's units.
std::vector<SolarSpectrumRow> blackBodySolarSpectrum();

// The tables, as bits of a set.
inline constexpr uint32_t kSolarSpectrumTable = 1, kHosekTable = 2, kPrgTable = 4, kPrgSunTable = 8;
inline constexpr uint32_t kAllSkyTables = 15;

// What a load left out: the line that tells it, and the tables it concerns. A folder that is
// not set has one line for each fallback: the skies drawn as the Preetham sky warn, as they
// change what the user chose; the black body for the solar spectrum, a close stand-in for data
// nobody asked for, is a note in the log.
struct SkyDataNote {
    uint32_t tables = 0;
    bool error = false;  // a broken file; else a warning, or a note with info
    std::string text;
    bool info = false;
};

// The tables of a folder (null or empty: none), each missing or broken file told once with
// what falls back: logged, or kept in notes when given.
std::unique_ptr<SkyData> loadSkyData(const char* folder, std::vector<SkyDataNote>* notes = nullptr);
// The process's tables, from the folder of KESTRIX_SKY_DATA, loaded on the first call; safe
// to call from any thread. What they lack is told by noteSkyTablesUsed, not here: a scene
// without a sun that lights it or a sky shown reads none of them.
const SkyData& skyData();
// The tables a sun of the sky model reads for its colour, and with sky for the sky it bakes.
uint32_t skyTablesUsed(const SkyData& data, int32_t skyModel, bool sky);
// Logs, once per run, what the process's tables lack of those given: for the scene that uses
// them. Safe to call from any thread, and cheap once everything is told.
void noteSkyTablesUsed(uint32_t tables);

}  // namespace nebx
