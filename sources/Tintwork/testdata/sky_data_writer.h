// Tests: sky data of a test's own making in the sky data folder's formats, one writer of each:
// the text tables (sky_data_files.h) and the PRG sky and sun data files (prg_sky_model_data.h,
// prg_sun_model_data.h). The PRG files are sparse at their full size: only the blocks a test
// writes, at the offsets the format gives them, hold data, so they cost no disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sources/Tintwork/SkyMap/sky_data_files.h"

namespace tintwork::testing {

// Empty scratch folders, name + "_data" and name + "_workspace", as the sky data folder and the
// development workspace through the environment while the object lives: no table and no PRG
// file until a test writes one.
struct ScratchSkyFolders {
    explicit ScratchSkyFolders(const std::string& name)
        : folder(kxos::freshScratchFolder(name + "_data")),
          workspace(kxos::freshScratchFolder(name + "_workspace")) {}

    std::string folder;
    std::string workspace;
    kxos::ScopedEnv skyData{Verrin::kSkyDataVariable, folder.c_str()};
    kxos::ScopedEnv workspaceDir{"VERRIN_WORKSPACE_DIR", workspace.c_str()};
};

// The text as the file's content; false when it cannot be written.
bool writeSkyText(const std::string& path, const std::string& text);
// Numbers in the text tables' format: a comment line, then eight numbers a line with nine
// significant digits.
std::string skyTableText(const std::vector<double>& values, const char* comment);
bool writeHosekDatasetFile(const std::string& path, const Verrin::HosekDatasets& datasets);
bool writeHosekSpectralFile(const std::string& path, const Verrin::HosekSpectralDatasets& datasets);
bool writePrgSunRadianceFile(const std::string& path, const std::vector<float>& values);

// The nearest binary16 of a float (values of the half range; ties to even).
uint16_t floatToHalf(float value);

inline constexpr int64_t kPrgSunFileBytes = 36759360;
inline constexpr int64_t kPrgSkyFileBytes = 237076928;

// A file of the given size whose bytes are zero except where written.
class SparseFile {
public:
    // Makes the file, or empties an existing one, at size bytes.
    SparseFile(const std::string& path, int64_t size);
    ~SparseFile();
    SparseFile(const SparseFile&) = delete;
    SparseFile& operator=(const SparseFile&) = delete;

    bool ok() const { return m_fd >= 0 && m_ok; }
    void write(int64_t offset, const void* bytes, size_t count);

private:
    int m_fd = -1;
    bool m_ok = true;
};

// The sun file: the 12 factors of every cell (angle cell k, altitude cell j, term n) of one
// altitude, and the 12 coefficients of every bin of one visibility and altitude.
void writePrgSunFactors(SparseFile& file, int altitude,
                        const std::function<float(int k, int j, int n)>& value);
void writePrgSunCoefficients(SparseFile& file, int visibility, int altitude,
                             const std::function<float(int bin, int n)>& value);

// One record of the sky file as it lies there: U over gamma, the scales, V times its term's
// scale over alpha, Z over theta (the binary16 values are the nearest to these floats).
struct PrgSkyRecord {
    float u[275][9];
    double scale[9];
    float storedV[205][9];
    float z[118];
};
void writePrgSkyRecord(SparseFile& file, int channel, int albedo, int visibility, int altitude, int elevation,
                       const PrgSkyRecord& record);
// The transmittance factors of one altitude (angle cell k, altitude cell j, term n) and the
// coefficients of one visibility and altitude (channel c, term n).
void writePrgSkyFactors(SparseFile& file, int altitude,
                        const std::function<float(int k, int j, int n)>& value);
void writePrgSkyCoefficients(SparseFile& file, int visibility, int altitude,
                             const std::function<float(int channel, int n)>& value);

}  // namespace tintwork::testing
