// Reference image of the colour-correct map over a texture (a hue wheel along u, dark to bright
// along v), one tile per stage switched on alone, in the chain's order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/verrin_image/testdata/test_decoders.h"
#include "sources/Tintwork/color_conversion.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/color_correct_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"

namespace color_correct_map_golden {

using namespace tintwork::testing;

class ColorCorrectMapGolden : public ::testing::Test {
protected:
    void SetUp() override {
        Tintwork::startup();
        // The decoders have to be registered before a picture from wheelPicture is loaded, because
        // its bytes are in the raw test format that they read.
        kestrix::testing::registerTestImageDecoders();
    }
    void TearDown() override {
        // The name stays empty until the test has chosen a path, so a run that stops earlier
        // removes nothing.
        if (!lutFile.empty()) std::remove(lutFile.c_str());
        Tintwork::shutdown();
    }
    std::string lutFile;
};

// 16 x 16: eight hues twice round along u, value from 0.1 up to 1 along v.
EntityHolder<IDataSource> wheelPicture() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Hue steps by 45 degrees, from 0 to 315, and starts again at x = 8. Value runs from
            // 0.1 in row 0 to 0.1 + 0.06 * 15 = 1 in row 15.
            const Rgb c = hsvToRgb(float(x % 8) * 45.0f, 0.7f, 0.1f + 0.06f * float(y));
            // Adding 0.5 before the cast rounds to the nearest byte instead of cutting off: 0.7
            // gives 178.5 + 0.5 = 179.
            for (float v : {c.x, c.y, c.z}) rgb.push_back(uint8_t(v * 255.0f + 0.5f));
        }
    return tintwork::testing::memorySource(
        kestrix::testing::rawTestImage(16, 16, Image::PixelFormat::Rgb8, rgb),
        kestrix::testing::rawTestImageType());
}

// Copies the tile into the sheet at column, row.
void place(MapImage& sheet, const MapImage& tile, int column, int row) {
    // Rows are copied one at a time because the sheet is wider than the tile. The offsets come
    // from the tile's own size, so the tiles of one sheet must share the same size.
    for (int y = 0; y < tile.height; ++y)
        std::memcpy(sheet.pixel(column * tile.width, row * tile.height + y),
                    &tile.rgba[std::size_t(y) * std::size_t(tile.width) * 4],
                    std::size_t(tile.width) * 4 * sizeof(float));
}

TEST_F(ColorCorrectMapGolden, EachStageAloneOverATexture) {
    // A 2-point table that rotates the channels: red from green, green from blue, blue from red.
    lutFile = ::testing::TempDir() + "color_correct_golden_" + std::to_string(::getpid()) + ".cube";
    {
        // The inner block closes the stream, so the whole table is on disk before a map reads it.
        std::ofstream cube(lutFile);
        cube << "LUT_3D_SIZE 2\n";
        // Red varies fastest, as the .cube format requires. The entry for (r, g, b) holds g, b, r,
        // so pure green (0, 1, 0) is stored as 1 0 0 and comes out red.
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r) cube << g << " " << b << " " << r << "\n";
    }
    ColorCurve sCurve;
    const Vector2 points[] = {{0, 0}, {0.3f, 0.15f}, {0.7f, 0.9f}, {1, 1}};
    sCurve.curves[CurveChannel::All] =
        Curve(ArrayView<const Vector2>(points), CurveInterpolation::PiecewiseCubic);

    using Set = std::function<void(GenericDataObject&)>;
    // The position in this array decides the tile's place in the sheet, so inserting or moving a
    // stage changes the reference image. The last two lambdas refer to lutFile and sCurve, which
    // must outlive the loop below.
    const Set stages[] = {
        [](GenericDataObject&) {},  // the texture as it is
        [](GenericDataObject& d) { writeProperty(d, u"linearAdjustments_exposure", 1.5f); },
        [](GenericDataObject& d) {
            writeProperty(d, u"linearAdjustments_tint", ColorOrMap{Rgb{1, 0.6f, 0.3f, 0}, {}, true});
        },
        [](GenericDataObject& d) { writeProperty(d, u"toneMapping_invertColors", true); },
        [](GenericDataObject& d) { writeProperty(d, u"toneMapping_brightness", 0.6f); },
        [](GenericDataObject& d) { writeProperty(d, u"toneMapping_hueShift", 120.0f); },
        [](GenericDataObject& d) { writeProperty(d, u"toneMapping_saturation", -0.8f); },
        [](GenericDataObject& d) { writeProperty(d, u"toneMapping_greenMagentaTint", 0.6f); },
        [](GenericDataObject& d) { writeProperty(d, u"toneMapping_temperature", 3000.0f); },
        [](GenericDataObject& d) { writeProperty(d, u"toneMapping_contrast", 3.0f); },
        [](GenericDataObject& d) { writeProperty(d, u"toneMapping_gamma", 2.2f); },
        [this](GenericDataObject& d) {
            writeProperty(d, u"lut_enable", true);
            writeProperty(d, u"lut_fileName", Io::Path(String::fromUtf8(lutFile.c_str(), '?')));
        },
        [&sCurve](GenericDataObject& d) {
            writeProperty(d, u"curves_enable", true);
            writeProperty(d, u"curves_colorCurve", sCurve);
        },
    };
    // Four columns and four rows give 16 places in a sheet of 192 x 192 pixels. The 13 stages
    // leave the last three places at the zeros filled in below.
    constexpr int kTile = 48, kColumns = 4;
    MapImage sheet;
    sheet.width = sheet.height = kTile * kColumns;
    sheet.rgba.assign(std::size_t(sheet.width) * std::size_t(sheet.height) * 4, 0.0f);
    // Each stage gets a new texture and a new map, so no setting carries over from the stage
    // before and a tile shows one change against the defaults.
    for (std::size_t i = 0; i < std::size(stages); ++i) {
        const EntityHolder<IMap> texture =
            Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TextureMap"));
        writeProperty(*texture->getData(), u"imageSource", wheelPicture());
        const EntityHolder<IMap> map =
            Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.ColorCorrectMap"));
        writeProperty(*map->getData(), u"inputMap", ColorOrMap{Rgb{}, texture, true});
        stages[i](*map->getData());
        const MapImage tile = renderMap(*map, EvalKind::Color, nullptr, Camera{}, kTile, kTile);
        // Tiles fill the sheet row by row: stage 6 lands in column 2, row 1, and stage 12 in
        // column 0, row 3.
        place(sheet, tile, int(i) % kColumns, int(i) / kColumns);
    }
    expectMatchesGolden(sheet, "color_correct_stages", 2e-3f);
}

}  // namespace color_correct_map_golden
