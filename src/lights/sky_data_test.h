// Sky tables of the tests' own making, written in the folder formats of sky_data.h. They are
// shaped, not measured: the PRG sky is brightest toward the sun and bluish, the Hosek sky
// likewise, the transmittance dims blue light over long paths, and the solar spectra follow
// a black body. The sky sample's end-to-end test writes the same folder (testdata/). The
// tables the shading library reads as well are written by its writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sources/Tintwork/testdata/sky_data_writer.h"
#include "src/lights/sky_data.h"

namespace nebx::testing {

struct SyntheticSkyFiles {
    bool solar = true, hosek = true, prg = true, prgSun = true;
};

// Hosek coefficients of every albedo, turbidity and control point, per channel: a sky that
// darkens toward the horizon and glows around the sun.
inline double syntheticHosekCoefficient(int channel, int albedo, int turbidity, int point, int k) {
    static const double base[9] = {-0.5, -0.4, 1.0, 2.0, -3.0, 0.3, 0.02, 0.1, 0.6};
    (void)channel;
    return base[k] * (1.0 + 0.01 * point) + (k == 2 ? 0.05 * albedo + 0.01 * turbidity : 0.0);
}
inline double syntheticHosekRadiance(int channel, int albedo, int turbidity, int point) {
    static const double scale[3] = {0.9, 1.0, 1.4};
    return scale[channel] * (0.5 + 0.1 * point) * (1.0 + 0.1 * albedo + 0.02 * turbidity);
}

// The PRG model's shapes: along gamma, along alpha, along zero; channel and elevation factors.
inline float syntheticPrgGamma(float gamma) { return 1.0f + 3.0f * std::exp(-3.0f * gamma); }
inline float syntheticPrgAlpha(float alpha) { return 0.6f + 0.4f * std::sin(alpha); }
inline float syntheticPrgZero(float) { return 1.5f; }
inline float syntheticPrgFactor(int channel, int albedo, int elevation) {
    static const float c[3] = {0.95f, 1.0f, 1.5f};
    return c[channel] * (0.4f + 0.6f * float(elevation) / 23.0f) * (albedo ? 1.2f : 1.0f);
}

inline std::vector<float> syntheticBreaks(int count, float first, float last) {
    std::vector<float> b(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) b[size_t(i)] = first + (last - first) * float(i) / float(count - 1);
    return b;
}

// The segments of a function over breakpoints: each the line through its two ends.
template <class F>
void appendSegments(std::vector<float>& out, const std::vector<float>& breaks, F f, float factor) {
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const float a = f(breaks[i]) * factor, b = f(breaks[i + 1]) * factor;
        out.push_back((b - a) / (breaks[i + 1] - breaks[i]));
        out.push_back(a);
    }
}

inline PrgBlock syntheticPrgBlock() {
    PrgBlock block;
    block.gammaBreaks = syntheticBreaks(PrgBlock::kGammaBreaks, -0.017453f, 3.176499f);
    block.alphaBreaks = syntheticBreaks(PrgBlock::kAlphaBreaks, -0.034907f, 3.176499f);
    block.zeroBreaks = syntheticBreaks(PrgBlock::kZeroBreaks, 0.0f, 3.1415927f);
    std::vector<float> pairs;
    pairs.reserve(size_t(2) * PrgBlock::kSegmentCount);
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 2; ++a)
            for (int e = 0; e < PrgBlock::kElevations; ++e) {
                const float f = syntheticPrgFactor(c, a, e);
                for (int r = 0; r < PrgBlock::kRanks; ++r) {
                    // Rank 0 alone carries the sky.
                    const float w = r == 0 ? 1.0f : 0.0f;
                    appendSegments(pairs, block.gammaBreaks, syntheticPrgGamma, w);
                    appendSegments(pairs, block.alphaBreaks, syntheticPrgAlpha, w * f);
                }
                appendSegments(pairs, block.zeroBreaks, syntheticPrgZero, 1.0f);
            }
    block.segments.resize(PrgBlock::kSegmentCount);
    std::memcpy(block.segments.data(), pairs.data(), pairs.size() * sizeof(float));
    // The grid: 0.95 less up to 0.4 times the path's length in blue light.
    block.transmittance.assign(PrgBlock::kTransmittanceCount, 0.0f);
    for (int d = 0; d < PrgBlock::kDistances; ++d)
        for (int a = 0; a < PrgBlock::kAltitudes; ++a) {
            float* record = &block.transmittance[size_t(d * PrgBlock::kAltitudes + a) * 32];
            record[0] = 0.95f;
            record[1] = -0.4f * float(d) / float(PrgBlock::kDistances - 1);
        }
    for (int b = 0; b < PrgBlock::kBands; ++b) {
        float* basis = &block.transmittance[size_t(PrgBlock::kBasisRecord + b) * 32];
        basis[0] = 1.0f;
        basis[1] = float(10 - b) / 10.0f;
    }
    return block;
}

inline std::vector<float> syntheticPrgSunRadiance() {
    std::vector<float> v;
    for (int i = 0; i < kPrgSunRadianceCount; ++i) {
        const double l = (310.0 + i) * 1e-9;
        // A 5778 K black body's shape, 27,000 near its peak.
        const double b = 1.0 / (std::pow(l / 500e-9, 5.0) * std::expm1(1.4387769e-2 / (l * 5778.0)));
        v.push_back(float(27000.0 * b * std::expm1(1.4387769e-2 / (500e-9 * 5778.0))));
    }
    return v;
}

inline void writeText(const std::string& path, const std::string& text) {
    tintwork::testing::writeSkyText(path, text);
}

inline void writePrgBlockFile(const std::string& path, const PrgBlock& block) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite("KXPRGSKY", 1, 8, f);
    const uint32_t header[6] = {1,
                                uint32_t(block.gammaBreaks.size()),
                                uint32_t(block.alphaBreaks.size()),
                                uint32_t(block.zeroBreaks.size()),
                                uint32_t(block.segments.size() * 2),
                                uint32_t(block.transmittance.size())};
    std::fwrite(header, 4, 6, f);  // the machines we run on are little-endian
    std::fwrite(block.gammaBreaks.data(), 4, block.gammaBreaks.size(), f);
    std::fwrite(block.alphaBreaks.data(), 4, block.alphaBreaks.size(), f);
    std::fwrite(block.zeroBreaks.data(), 4, block.zeroBreaks.size(), f);
    std::fwrite(block.segments.data(), 8, block.segments.size(), f);
    std::fwrite(block.transmittance.data(), 4, block.transmittance.size(), f);
    std::fclose(f);
}

inline std::string numberLines(const std::vector<double>& v, const char* comment) {
    return tintwork::testing::skyTableText(v, comment);
}

inline void fillSyntheticHosek(HosekDatasets& out) {
    for (int c = 0; c < 3; ++c) {
        int i = 0, j = 0;
        for (int a = 0; a < 2; ++a)
            for (int t = 1; t <= 10; ++t)
                for (int p = 0; p < 6; ++p) {
                    for (int k = 0; k < 9; ++k)
                        out.coefficients[c][i++] = syntheticHosekCoefficient(c, a, t, p, k);
                    out.radiance[c][j++] = syntheticHosekRadiance(c, a, t, p);
                }
    }
}

// The same tables in memory.
inline std::unique_ptr<SkyData> syntheticSkyData(SyntheticSkyFiles which = {}) {
    auto data = std::make_unique<SkyData>();
    data->solarSpectrum = blackBodySolarSpectrum();
    data->solarSpectrumMeasured = which.solar;
    if (which.hosek) {
        data->hosek = std::make_unique<HosekDatasets>();
        fillSyntheticHosek(*data->hosek);
    }
    if (which.prg) data->prg = std::make_unique<PrgBlock>(syntheticPrgBlock());
    if (which.prgSun) data->prgSunRadiance = syntheticPrgSunRadiance();
    return data;
}

// Every table, made once for the process: the tests only read them.
inline const SkyData& syntheticSkyTables() {
    static const std::unique_ptr<SkyData> data = syntheticSkyData();
    return *data;
}

// Writes the chosen files of the folder (which must exist).
inline void writeSyntheticSkyData(const std::string& folder, SyntheticSkyFiles which = {}) {
    if (which.solar) {
        std::vector<double> rows;
        for (const SolarSpectrumRow& r : blackBodySolarSpectrum()) {
            rows.push_back(r.wavenumber);
            rows.push_back(r.value);
        }
        writeText(folder + "/" + kSolarSpectrumFile, numberLines(rows, "wavenumber (cm^-1), value"));
    }
    if (which.hosek) {
        auto hosek = std::make_unique<HosekDatasets>();
        fillSyntheticHosek(*hosek);
        tintwork::testing::writeHosekDatasetFile(folder + "/" + kHosekDatasetFile, *hosek);
    }
    if (which.prg) writePrgBlockFile(folder + "/" + kPrgBlockFile, syntheticPrgBlock());
    if (which.prgSun)
        tintwork::testing::writePrgSunRadianceFile(folder + "/" + kPrgSunRadianceFile,
                                                   syntheticPrgSunRadiance());
}

}  // namespace nebx::testing
