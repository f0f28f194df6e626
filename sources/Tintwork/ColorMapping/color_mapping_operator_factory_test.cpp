/*
 * Checks the operator registry against the process's single instance: the full list of kinds, the
 * making of an operator from another one's data, and the refusals. The fixture starts the library
 * first, because the operators are made by class name. Nothing is removed from the registry
 * between tests, so the only registration tried here is one that must be ignored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/Tintwork/ColorMapping/color_mapping_operator_factory.h"
#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"

namespace color_mapping_operator_factory_test {

using namespace color_mapping_testing;
using kestrix::testing::utf8;

class OperatorFactory : public StartedLibrary {};

TEST_F(OperatorFactory, ListsTheEighteenKindsInKeyOrderWithTheirClassCategories) {
    struct Row {
        const char* cls;
        const char* display;
        uint32_t category;
    };
    // Compared by position with the map's key order, so a new kind needs a row at its sorted
    // place, and the count below must rise with it.
    const Row expected[] = {
        {"AcesOtOperator", "ACES Output Transform", 3},
        {"AdvancedFilmicOperator", "Advanced Filmic Mapping", 1},
        {"ContrastOperator", "Contrast", 0},
        {"CurvesOperator", "Curves", 1},
        {"FilmicOperator", "Filmic Mapping", 1},
        {"GreenMagentaTintOperator", "Green-Magenta Tint", 0},
        {"IdentityOperator", "Identity", 4},
        {"LinearToSrgbOperator", "Linear to sRGB", 4},
        {"LutOperator", "LUT", 3},
        {"PhotographicExposureOperator", "Photographic Exposure", 0},
        {"ReinhardOperator", "Reinhard Highlight Compression", 2},
        {"SaturationOperator", "Saturation", 0},
        {"SimpleExposureOperator", "Simple Exposure", 0},
        {"SrgbToLinearOperator", "sRGB to Linear", 4},
        {"TintOperator", "Tint", 0},
        {"ToneCurveOperator", "Tone Curve", 1},
        {"VignetteOperator", "Vignette", 0},
        {"WhiteBalanceOperator", "White Balance", 0},
    };
    const auto& all = ColorMappingOperatorFactory::getInstance().getAllDescriptors();
    // Has to stop the test on failure: a longer map would make expected[i++] read past the table.
    ASSERT_EQ(all.size(), 18);
    int i = 0;
    for (const auto& [key, descriptor] : all) {
        const Row& row = expected[i++];
        EXPECT_EQ(utf8(key), std::string("Morvek.") + row.cls + ".Data");
        EXPECT_EQ(utf8(descriptor.displayName), row.display);
        EXPECT_EQ(descriptor.category, row.category) << row.cls;
    }
}

TEST_F(OperatorFactory, CreatesFromDataWithItsIdAndValuesAndNoPredecessor) {
    const auto source = create<UnaryColorMappingOperator>(u"ContrastOperator");
    const auto before = create<UnaryColorMappingOperator>(u"SaturationOperator");
    set(source, u"contrast", 2.5f);
    // Gives the source data a predecessor, so that the last check shows it being dropped and not
    // merely absent.
    link(source, before);
    const auto made = ColorMappingOperatorFactory::getInstance().createOperator(*source->getData());
    ASSERT_TRUE(made);
    EXPECT_EQ(utf8(String(made->getClassName())), "Morvek.ContrastOperator");
    EXPECT_EQ(get<float>(made, u"contrast"), 2.5f);
    // Source and copy now share one id, although each is a separate operator.
    EXPECT_EQ(get<int32_t>(made, u"id"), get<int32_t>(source, u"id"));
    EXPECT_FALSE(made->getPredecessor());
}

TEST_F(OperatorFactory, UnknownAndRetiredGroupsGiveNothingAndTheFirstRegistrationStays) {
    auto& factory = ColorMappingOperatorFactory::getInstance();
    const GenericDataObject untyped;
    EXPECT_FALSE(factory.createOperator(untyped));
    // The retired class can still be made by its name, but it has no descriptor, so its data
    // yields an empty holder.
    const auto retired =
        Entity::makeEntityByClassName<IColorMappingOperator>(StringView(u"Morvek.AcesRrtOperator"));
    EXPECT_FALSE(factory.createOperator(*retired->getData()));
    const String key(u"Morvek.ContrastOperator.Data");
    // Its create function stays empty; if this descriptor replaced the stored one, the check on
    // create below would fail as well as the one on the name.
    ColorMappingOperatorDescriptor other;
    other.displayName = String(u"Other");
    factory.registerDescriptor(key, std::move(other));
    EXPECT_EQ(utf8(factory.getAllDescriptors().find(key)->second.displayName), "Contrast");
    EXPECT_TRUE(factory.getAllDescriptors().find(key)->second.create);
    EXPECT_TRUE(factory.containsDescriptor(key));
    EXPECT_FALSE(factory.containsDescriptor(String(u"Morvek.AcesRrtOperator.Data")));
}

}  // namespace color_mapping_operator_factory_test
