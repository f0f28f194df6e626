// Writes the tests' own sky tables (sky_data_test.h) into a folder, for the end-to-end tests
// that render with a sky data folder. Usage: kestrix_sky_data_writer FOLDER [--no-prg]
// (--no-prg leaves out the PRG clear-sky block and its sun radiance).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "src/lights/sky_data_test.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--no-prg") != 0)) {
        std::fprintf(stderr, "usage: %s FOLDER [--no-prg]\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    nebx::testing::SyntheticSkyFiles which;
    if (argc == 3) which.prg = which.prgSun = false;
    nebx::testing::writeSyntheticSkyData(argv[1], which);
    for (const char* name : {nebx::kSolarSpectrumFile, nebx::kHosekDatasetFile, nebx::kPrgBlockFile,
                             nebx::kPrgSunRadianceFile}) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / name;
        if (std::filesystem::exists(path)) std::printf("%s\n", path.c_str());
    }
    return 0;
}
