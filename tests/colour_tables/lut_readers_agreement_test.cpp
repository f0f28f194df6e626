// The renderer's post-processing reader (src/lights/color_lut) and the shading library's readers
// take the same .cube and .3dl files by rules of their own. Where both accept a file, its table
// entries must agree, so that a grade looks the same in the viewport and in the scene's maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sources/Tintwork/colorMappingOperators/lut_readers.h"
#include "sources/Tintwork/testdata/lut_test_files.h"
#include "src/lights/color_lut.h"

namespace {

using namespace lut_testing;

struct Fixture {
    const char* name;
    std::string text;
    bool cube;
};

FILE* fileOf(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    return f;
}

TEST(LutReadersAgreement, BothReadTheSameEntriesFromValidFiles) {
    std::string curves = "LUT_1D_SIZE 5\n";
    for (int i = 0; i < 5; ++i)
        curves += std::to_string(i * i / 16.0) + " " + std::to_string(i / 4.0) + " 0.5\n";
    std::string graded = "TITLE \"graded\"\nLUT_3D_SIZE 3\n";
    for (int k = 0; k < 27; ++k)
        graded += std::to_string((k % 3) * 0.4 + 0.05) + " " + std::to_string((k / 3 % 3) * 0.3) + " " +
                  std::to_string((k / 9) * 0.45 + 0.01) + "\n";
    const Fixture fixtures[] = {
        {"identity 2", identityCube(2), true},
        {"identity 17", identityCube(17), true},
        {"graded 3", graded, true},
        {"curves", curves, true},
        {"3dl identity 5, 12 bits", identity3dl(5, 4095, 1023), false},
        {"3dl identity 5, 16 bits", identity3dl(5, 65535, 1023), false},
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        Optional<Verrin::Lut1D> table1D;
        Optional<Verrin::Lut3D> table3D;
        Verrin::String title;
        Verrin::CubeReaderState state;
        const int32_t ours = fixture.cube
                                 ? readCubeFile(*streamOf(fixture.text), state, table1D, table3D, title)
                                 : read3dlFile(*streamOf(fixture.text), table1D, table3D);
        nebx::ColorLUT theirs;
        FILE* f = fileOf(fixture.text);
        if (fixture.cube)
            nebx::ColorLUT::readCube(theirs, f);
        else
            nebx::ColorLUT::read3dl(theirs, f);
        std::fclose(f);
        ASSERT_EQ(ours, 0);
        const Verrin::LutBase& table = table3D ? static_cast<const Verrin::LutBase&>(*table3D) : *table1D;
        ASSERT_EQ(theirs.threeDimensional, table3D.hasValue());
        ASSERT_EQ(theirs.size, table.pointsPerSide);
        ASSERT_EQ(int64_t(theirs.entries.count()), int64_t(table.entries.size()));
        // .3dl integers: the renderer divides by the steps of their depth (4096 for 12 bits), the
        // shading library by the largest value of that depth (4095); they differ by at most
        // one part in the depth, which the comparison allows for.
        const float tolerance = fixture.cube ? 1e-6f : 3e-4f;
        for (int32_t i = 0; i < table.entries.size(); ++i) {
            const nebx::LutColor& t = theirs.entries[i];
            const Verrin::Rgb& o = table.entries[i];
            ASSERT_NEAR(t.r, o.x, tolerance) << "entry " << i;
            ASSERT_NEAR(t.g, o.y, tolerance) << "entry " << i;
            ASSERT_NEAR(t.b, o.z, tolerance) << "entry " << i;
        }
    }
}

}  // namespace
