/*
 * Writes small text tables and large binary data files for sky model tests. Text goes through
 * skyTableText, which flattens numbers into one list, and writeSkyText. Binary data goes into a
 * SparseFile created at its full size, where each writer computes the offset of one block from its
 * indices and fills only that block. Blocks can therefore be written in any order, and those a
 * test leaves out read as zeros. Indices are not range-checked: one too large would land in a
 * neighbouring block.
 */
#include "sources/Tintwork/testdata/sky_data_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tintwork::testing {

namespace {

// The layouts, from the files' byte counts (kept apart from the loaders' arithmetic, which the
// tests check against them).
constexpr int64_t kSunAltitudeBytes = 1667712;  // 202 x 172 x 12 float32
// The 22 altitude blocks take 36689664 bytes; the coefficients start right after them.
constexpr int64_t kSunSectionA = 22 * kSunAltitudeBytes;
constexpr int64_t kSunVisibilityBytes = 11616;  // 22 x 11 x 12 float32
constexpr int64_t kSunBinsBytes = 528;          // 11 x 12 float32

// Nine terms of 275 halves, one 8-byte scale and 205 halves, then 118 halves: 9 * (550 + 8 + 410)
// + 236 = 8948.
constexpr int64_t kSkyRecordBytes = 8948;
constexpr int64_t kSkyAltitudeBytes = 268440;     // 30 records
constexpr int64_t kSkyVisibilityBytes = 5905680;  // 22 altitudes
constexpr int64_t kSkyAlbedoBytes = 35434080;     // 6 visibilities
// Three channels of two albedos each.
constexpr int64_t kSkyRadianceBytes = 3 * 2 * kSkyAlbedoBytes;
constexpr int64_t kSkyFactorAltitudeBytes = 1111808;  // 202 x 172 x 8 float32
constexpr int64_t kSkyCoefficientsStart = kSkyRadianceBytes + 22 * kSkyFactorAltitudeBytes;
// 2112 is 22 altitudes of 96 bytes, for each of 6 visibilities. If a block size here no longer
// adds up to the declared file size, compilation stops.
static_assert(kSkyCoefficientsStart + 6 * 2112 == kPrgSkyFileBytes);
static_assert(kSunSectionA + 6 * kSunVisibilityBytes == kPrgSunFileBytes);

void putFloat(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // Shifting puts the lowest byte first whatever the machine's own order: 1.0f, 0x3f800000, is
    // written as 00 00 80 3f.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(bits >> (8 * i)));
}

void putHalf(std::vector<uint8_t>& out, float v) {
    const uint16_t h = floatToHalf(v);
    out.push_back(uint8_t(h));
    out.push_back(uint8_t(h >> 8));
}

void writeCells(SparseFile& file, int64_t offset, int terms,
                const std::function<float(int, int, int)>& value) {
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(202) * 172 * size_t(terms) * 4);
    // The last index runs fastest, so value(k, j, n) lies ((k * 172 + j) * terms + n) * 4 bytes
    // into the block. With 12 terms, value(1, 0, 0) is at 8256.
    for (int k = 0; k < 202; ++k)
        for (int j = 0; j < 172; ++j)
            for (int n = 0; n < terms; ++n) putFloat(bytes, value(k, j, n));
    file.write(offset, bytes.data(), bytes.size());
}

template <size_t Rows, size_t Count>
void append(std::vector<double>& out, const double (&rows)[Rows][Count]) {
    for (const auto& row : rows) out.insert(out.end(), row, row + Count);
}

}  // namespace

bool writeSkyText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also reports errors that appear only when buffered data is flushed.
    return std::fclose(f) == 0 && written;
}

std::string skyTableText(const std::vector<double>& values, const char* comment) {
    std::string text = std::string("# ") + comment + "\n";
    char buffer[40];
    for (size_t i = 0; i < values.size(); ++i) {
        // Nine significant digits bring a float back exactly, while a double may be rounded. Every
        // eighth value ends its line.
        std::snprintf(buffer, sizeof buffer, "%.9g%c", values[i], i % 8 == 7 ? '\n' : ' ');
        text += buffer;
    }
    return text + "\n";
}

bool writeHosekDatasetFile(const std::string& path, const Verrin::HosekDatasets& datasets) {
    std::vector<double> v;
    append(v, datasets.coefficients);
    append(v, datasets.radiance);
    return writeSkyText(path, skyTableText(v, "Hosek-Wilkie XYZ datasets of a test"));
}

bool writeHosekSpectralFile(const std::string& path, const Verrin::HosekSpectralDatasets& datasets) {
    // The text carries no marks between tables, so the order of these appends is all that
    // separates them.
    std::vector<double> v;
    append(v, datasets.coefficients);
    append(v, datasets.radiance);
    append(v, datasets.solar);
    append(v, datasets.limbDarkening);
    return writeSkyText(path, skyTableText(v, "Hosek-Wilkie spectral datasets of a test"));
}

bool writePrgSunRadianceFile(const std::string& path, const std::vector<float>& values) {
    return writeSkyText(
        path, skyTableText(std::vector<double>(values.begin(), values.end()), "sun radiance, 310 to 830 nm"));
}

uint16_t floatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // Moves the sign from bit 31 to bit 15.
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const float a = std::fabs(value);
    // Has to be tested on its own, since every comparison below is false for a NaN.
    if (std::isnan(value)) return uint16_t(sign | 0x7e00u);
    // 65520 lies halfway between the largest half, 65504, and 65536; from there on the result is
    // infinity.
    if (a >= 65520.0f) return uint16_t(sign | 0x7c00u);
    // Below 2^-14. Rounding up to 1024 steps gives the bits 0x0400, which is just the smallest
    // normal half, so no carry needs handling.
    if (a < 6.103515625e-05f) {
        // Subnormal: steps of 2^-24.
        return uint16_t(sign | uint16_t(std::nearbyint(a * 16777216.0f)));
    }
    int exponent;
    const float mantissa = std::frexp(a, &exponent);  // [0.5, 1)
    // For 1.5, frexp gives 0.75 and exponent 1, so m = 512 and e = 15, and the result is 0x3e00.
    uint32_t m = uint32_t(std::nearbyint((mantissa * 2.0f - 1.0f) * 1024.0f));
    int e = exponent - 1 + 15;
    // The fraction rounded up to a whole power of two: 1.9999 gives m = 1024, which becomes 0 with
    // the next exponent, 0x4000 or 2.0. The limit above keeps this from reaching the exponent of
    // infinity.
    if (m == 1024) {
        m = 0;
        ++e;
    }
    return uint16_t(sign | uint16_t(e << 10) | uint16_t(m));
}

SparseFile::SparseFile(const std::string& path, int64_t size) {
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Extending the emptied file sets its length without writing data; the untouched ranges read
    // as zeros.
    if (m_fd >= 0 && ::ftruncate(m_fd, off_t(size)) != 0) m_ok = false;
}

SparseFile::~SparseFile() {
    if (m_fd >= 0) ::close(m_fd);
}

void SparseFile::write(int64_t offset, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0 && m_fd >= 0) {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. The
        // explicit offset means no file position is shared between calls.
        const ssize_t n = ::pwrite(m_fd, p, count, off_t(offset));
        if (n <= 0) {
            m_ok = false;
            return;
        }
        p += n;
        offset += n;
        count -= size_t(n);
    }
}

void writePrgSunFactors(SparseFile& file, int altitude, const std::function<float(int, int, int)>& value) {
    writeCells(file, altitude * kSunAltitudeBytes, 12, value);
}

void writePrgSunCoefficients(SparseFile& file, int visibility, int altitude,
                             const std::function<float(int, int)>& value) {
    std::vector<uint8_t> bytes;
    for (int bin = 0; bin < 11; ++bin)
        for (int n = 0; n < 12; ++n) putFloat(bytes, value(bin, n));
    // Visibility 1 and altitude 2 give 36689664 + 11616 + 2 * 528 = 36702336.
    file.write(kSunSectionA + visibility * kSunVisibilityBytes + altitude * kSunBinsBytes, bytes.data(),
               bytes.size());
}

void writePrgSkyRecord(SparseFile& file, int channel, int albedo, int visibility, int altitude, int elevation,
                       const PrgSkyRecord& record) {
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(kSkyRecordBytes));
    for (int c = 0; c < 9; ++c) {
        // The record's arrays are indexed row first, but the file holds one whole term after
        // another, so the row loop is the inner one.
        for (int r = 0; r < 275; ++r) putHalf(bytes, record.u[r][c]);
        uint64_t bits;
        std::memcpy(&bits, &record.scale[c], 8);
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(bits >> (8 * i)));
        for (int r = 0; r < 205; ++r) putHalf(bytes, record.storedV[r][c]);
    }
    for (int r = 0; r < 118; ++r) putHalf(bytes, record.z[r]);
    // Channel varies slowest and elevation fastest. Channel 1, albedo 0, visibility 0, altitude 1,
    // elevation 2 gives 70868160 + 268440 + 17896 = 71154496.
    const int64_t offset = (channel * 2 + albedo) * kSkyAlbedoBytes + visibility * kSkyVisibilityBytes +
                           altitude * kSkyAltitudeBytes + elevation * kSkyRecordBytes;
    file.write(offset, bytes.data(), bytes.size());
}

void writePrgSkyFactors(SparseFile& file, int altitude, const std::function<float(int, int, int)>& value) {
    writeCells(file, kSkyRadianceBytes + altitude * kSkyFactorAltitudeBytes, 8, value);
}

void writePrgSkyCoefficients(SparseFile& file, int visibility, int altitude,
                             const std::function<float(int, int)>& value) {
    std::vector<uint8_t> bytes;
    for (int c = 0; c < 3; ++c)
        for (int n = 0; n < 8; ++n) putFloat(bytes, value(c, n));
    // 96 bytes are the 3 * 8 floats built above, and 2112 bytes are the 22 altitudes of one
    // visibility.
    file.write(kSkyCoefficientsStart + visibility * 2112 + altitude * 96, bytes.data(), bytes.size());
}

}  // namespace tintwork::testing
