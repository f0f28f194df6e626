// The measured and fitted sky tables that neither the shading library nor the renderer carries:
// published measurements and fits we did not make, read from the one folder the variable
// KESTRIX_SKY_DATA names. Here are the readers of the tables that both skies read and of those
// only the shading library's sky reads; the renderer's own tables (src/lights/sky_data.h) are
// read there, on the same parser.
//
// Text files: numbers in C notation ('.' as decimal point whatever the locale) separated by
// blanks, tabs or line ends; '#' starts a comment that runs to the end of its line; at most
// 16 MiB.
//   hosek_xyz.txt         exactly 3,600 numbers: the X, Y and Z coefficient datasets (1,080
//                         each, laid out [albedo 0..1][turbidity 1..10][control point 0..5]
//                         [coefficient 0..8]), then the X, Y and Z radiance datasets (120 each,
//                         [albedo][turbidity][control point])
//   hosek_spectral.txt    exactly 33,066 numbers: the coefficient datasets of the eleven
//                         channels 320, 360, ... 720 nm (1,080 each, laid out as above), then
//                         their radiance datasets (120 each), then the solar-radiance datasets
//                         of the same eleven bins (1,800 each, [turbidity 1..10][elevation
//                         segment 0..44][cubic coefficient 0..3]), then their limb-darkening
//                         coefficients (6 each, of d^0 .. d^5)
//   prg_sun_radiance.txt  exactly 521 numbers: the solar radiance at 310, 311, ... 830 nm
//
// The PRG sky and sun data files ("PrgSkyModelData.dat", "PrgSunModelData.dat", binary) are
// described beside their loaders (prg_sky_model_data.h, prg_sun_model_data.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/Tintwork/tintwork_api.h"

namespace Verrin {

// The folder's file names.
inline constexpr char kHosekDatasetFile[] = "hosek_xyz.txt";
inline constexpr char kHosekSpectralFile[] = "hosek_spectral.txt";
inline constexpr char kPrgSunRadianceFile[] = "prg_sun_radiance.txt";
// The variable naming the folder.
inline constexpr char kSkyDataVariable[] = "KESTRIX_SKY_DATA";
// Text tables are small; anything larger is not one of them.
inline constexpr int64_t kSkyTableMaxBytes = 16 << 20;

// The Hosek-Wilkie CIE XYZ datasets, one per channel.
struct HosekDatasets {
    static constexpr int kCoefficientCount = 1080;  // 2 x 10 x 6 x 9
    static constexpr int kRadianceCount = 120;      // 2 x 10 x 6
    double coefficients[3][kCoefficientCount];
    double radiance[3][kRadianceCount];
};

// The eleven-channel Hosek-Wilkie datasets: the sky's, then the sun's of the same 40 nm bins.
struct HosekSpectralDatasets {
    static constexpr int kChannels = 11;           // 320, 360, ... 720 nm
    static constexpr int kSolarCount = 1800;       // 10 x 45 x 4
    static constexpr int kLimbDarkeningCount = 6;  // polynomial in the disc cosine
    static constexpr int kTotalCount =
        kChannels * (HosekDatasets::kCoefficientCount + HosekDatasets::kRadianceCount + kSolarCount +
                     kLimbDarkeningCount);  // 33,066
    double coefficients[kChannels][HosekDatasets::kCoefficientCount];
    double radiance[kChannels][HosekDatasets::kRadianceCount];
    double solar[kChannels][kSolarCount];
    double limbDarkening[kChannels][kLimbDarkeningCount];
};

inline constexpr int kPrgSunRadianceCount = 521;  // 310 to 830 nm

// The value of KESTRIX_SKY_DATA; empty when it is unset. Read at each call.
TINTWORK_API std::string skyDataFolder();

// The readers: false with the reason in error when the file cannot be read or does not follow
// its format (out is then unchanged or empty).
//
// The bytes of a regular file of at most maxBytes.
TINTWORK_API bool readSkyDataFile(const char* path, int64_t maxBytes, std::string& bytes, std::string& error);
// Every number of a text table, at most maxCount of them (more is an error).
TINTWORK_API bool readSkyTableNumbers(const char* path, size_t maxCount, std::vector<double>& out,
                                      std::string& error);
TINTWORK_API bool readHosekDatasets(const char* path, HosekDatasets& out, std::string& error);
TINTWORK_API bool readHosekSpectralDatasets(const char* path, HosekSpectralDatasets& out, std::string& error);
TINTWORK_API bool readPrgSunRadiance(const char* path, std::vector<float>& out, std::string& error);

}  // namespace Verrin
