/*
 * Checks the two strand maps through the interface a host uses: they are made by class name, given
 * a list property and evaluated against a fake shading context. A table of cases covers blending,
 * extrapolation and the red answer for hits without a usable item. Further tests cover
 * registration, the bump stop, the list fixed at preparation and the queries made of the context.
 * The golden test wraps a hair map in a helper that derives strand id and w from the square's u
 * and v.
 */
#include "sources/Tintwork/maps/internal/hair_fur_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/verrin_test.h"

namespace hair_fur_map_tests {

using namespace Verrin;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using tintwork::testing::Op;
using tintwork::testing::setListProperty;
using tintwork::testing::TestShadeContext;
using StrandColor = HairFurStrandColorMap::StrandColor;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr const char16_t* kColorClass = u"Morvek.HairFurStrandColorMap";
constexpr const char16_t* kDataClass = u"Morvek.HairFurStrandDataMap";

class HairFurMaps : public ::testing::Test {
protected:
    // Creating maps by class name needs the library started. gtest runs this pair once per test
    // suite, so the derived parameterized suite gets its own startup and shutdown.
    static void SetUpTestSuite() { Tintwork::startup(); }
    static void TearDownTestSuite() { Tintwork::shutdown(); }
};

// Made by class name, as a host makes it.
EntityHolder<IMap> create(const char16_t* className) {
    return Entity::makeEntityByClassName<IMap>(StringView(className));
}

// The list goes in before the map is first evaluated; a list set after preparation would not be
// seen.
EntityHolder<IMap> colorMap(std::initializer_list<StrandColor> items) {
    EntityHolder<IMap> map = create(kColorClass);
    setListProperty(*map->getData(), u"strandColors", items);
    return map;
}

EntityHolder<IMap> dataMap(std::initializer_list<float> items) {
    EntityHolder<IMap> map = create(kDataClass);
    setListProperty(*map->getData(), u"strandData", items);
    return map;
}

// A hit on strand id (none: no primitive id) at w along it.
TestShadeContext strandHit(std::optional<int64_t> id, float w) {
    TestShadeContext c;
    // Without an id nothing is written to ids, so the context reports no primitive id.
    if (id) c.ids[0] = *id;
    // u and v are fixed at 0.5 and 0.25, so the rows with w at 0, 1, 2 or -1 fail if a map blends
    // along another coordinate.
    c.uvws[0] = Pos{0.5f, 0.25f, w, 0};
    return c;
}

// Blue is 1 at both ends and red and green run from 0 to 1, so a finite w gives exactly (w, w, 1).
const StrandColor kBlueToWhite{Rgb{0, 0, 1, 0}, Rgb{1, 1, 1, 0}};
constexpr RgbAlpha kRed{1, 0, 0, 1};

// One row of the table below. Only the list that belongs to the chosen map is used, and the other
// stays empty. The w of color isn't compared: the test expects alpha 1 for all rows.
struct StrandCase {
    const char* name;
    bool colorMap;  // else the data map
    std::vector<StrandColor> colors;
    std::vector<float> data;
    std::optional<int64_t> id;
    float w;
    RgbAlpha color;
    float mono;
};

// Extrapolation by example: at w = 2 red is (1 - 2) * 0 + 2 * 1 = 2 and blue is (1 - 2) * 1 + 2 *
// 1 = 1. Colour rows expect mono 0 even for a valid strand. INT64_MIN is there because an id
// narrowed to 32 bits would become 0 and hit the first item.
const StrandCase kCases[] = {
    {"RootAtW0", true, {kBlueToWhite}, {}, 0, 0, {0, 0, 1, 1}, 0},
    {"HalfwayAtW05", true, {kBlueToWhite}, {}, 0, 0.5f, {0.5f, 0.5f, 1, 1}, 0},
    {"TipAtW1", true, {kBlueToWhite}, {}, 0, 1, {1, 1, 1, 1}, 0},
    {"BeyondTheTipExtrapolates", true, {kBlueToWhite}, {}, 0, 2, {2, 2, 1, 1}, 0},
    {"BeforeTheRootExtrapolates", true, {kBlueToWhite}, {}, 0, -1, {-1, -1, 1, 1}, 0},
    {"StrandBeyondTheListIsRed", true, {kBlueToWhite}, {}, 1, 0.5f, kRed, 0},
    {"ColourWithoutStrandIdIsRed", true, {kBlueToWhite}, {}, std::nullopt, 0.5f, kRed, 0},
    {"ColourNegativeIdIsRed", true, {kBlueToWhite}, {}, -1, 0.5f, kRed, 0},
    {"ColourMostNegativeIdIsRed", true, {kBlueToWhite}, {}, INT64_MIN, 0.5f, kRed, 0},
    {"ColourEmptyListIsRed", true, {}, {}, 0, 0.5f, kRed, 0},
    {"InfiniteWIsRed", true, {kBlueToWhite}, {}, 0, kInf, kRed, 0},
    {"NaNWIsRed", true, {kBlueToWhite}, {}, 0, kNaN, kRed, 0},
    {"InfiniteRootIsRed", true, {StrandColor{Rgb{kInf, 0, 0, 0}, Rgb{1, 1, 1, 0}}}, {}, 0, 0.5f, kRed, 0},
    {"DataIsGrey", false, {}, {0.25f, kInf}, 0, 0.5f, {0.25f, 0.25f, 0.25f, 1}, 0.25f},
    {"DataIgnoresW", false, {}, {0.25f, kInf}, 0, 7, {0.25f, 0.25f, 0.25f, 1}, 0.25f},
    {"InfiniteDataIsRedMono0", false, {}, {0.25f, kInf}, 1, 0.5f, kRed, 0},
    {"NaNDataIsRedMono0", false, {}, {kNaN}, 0, 0.5f, kRed, 0},
    {"DataBeyondTheListIsRed", false, {}, {0.25f, kInf}, 2, 0.5f, kRed, 0},
    {"DataWithoutStrandIdIsRed", false, {}, {0.25f}, std::nullopt, 0.5f, kRed, 0},
    {"DataNegativeIdIsRed", false, {}, {0.25f}, -1, 0.5f, kRed, 0},
    {"DataEmptyListIsRed", false, {}, {}, 0, 0.5f, kRed, 0},
};

class HairFurStrandCases : public HairFurMaps, public ::testing::WithParamInterface<StrandCase> {};

TEST_P(HairFurStrandCases, ColourAndMono) {
    const StrandCase& c = GetParam();
    EntityHolder<IMap> map = create(c.colorMap ? kColorClass : kDataClass);
    // The items come from a vector, so they are passed as pointer, item size and count; an empty
    // vector passes count 0.
    if (c.colorMap)
        tintwork::testing::setListItems(*map->getData(), u"strandColors", TypeIndex::of<StrandColor>(),
                                        c.colors.data(), sizeof(StrandColor), int64_t(c.colors.size()));
    else
        tintwork::testing::setListItems(*map->getData(), u"strandData", TypeIndex::of<float>(), c.data.data(),
                                        sizeof(float), int64_t(c.data.size()));
    const TestShadeContext context = strandHit(c.id, c.w);
    // This first evaluation also prepares the map, so the list must have been set above.
    const RgbAlpha color = map->evalColor(context, nullptr);
    EXPECT_FLOAT_EQ(color.x, c.color.x);
    EXPECT_FLOAT_EQ(color.y, c.color.y);
    EXPECT_FLOAT_EQ(color.z, c.color.z);
    EXPECT_EQ(color.w, 1.0f);
    const MonoAlpha mono = map->evalMono(context, nullptr);
    EXPECT_FLOAT_EQ(mono.mono, c.mono);
    // Alpha is 1 for the red and mono 0 answers too, so a missing strand is opaque.
    EXPECT_EQ(mono.alpha, 1.0f);
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(HairFurMaps, HairFurStrandCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StrandCase>& info) { return info.param.name; });

TEST_F(HairFurMaps, BothAreRegisteredAndTheirFactoryDataHoldsEmptyLists) {
    for (const auto& [className, list] :
         {std::pair{kColorClass, u"strandColors"}, {kDataClass, u"strandData"}}) {
        const EntityHolder<IMap> map = create(className);
        ASSERT_TRUE(map);
        EXPECT_EQ(units(map->getClassName()), className);
        EXPECT_EQ(units(map->getData()->getName()), std::u16string(className) + u".Data");
        // Starting at -1 makes the check fail if the property is missing and the visitor never
        // runs; 0 would hide that.
        int64_t size = -1;
        map->getData()->visitProperty(String(list),
                                      [&](const GenericProperty& p) { size = p.asList().getSize(); });
        EXPECT_EQ(size, 0);
        // Even an empty list, which answers red for any hit, is not folded into a constant.
        EXPECT_FALSE(map->tryToOptimize());
        // No channel is reported, although the colour map reads w from channel 0.
        EXPECT_FALSE(map->getUsedMapChannel());
    }
}

TEST_F(HairFurMaps, BumpIsNotSupported) {
    // The strand exists in both maps, so the stop comes from the query itself and not from a
    // failed lookup.
    for (const EntityHolder<IMap>& map : {colorMap({kBlueToWhite}), dataMap({0.5f})}) {
        const TestShadeContext context = strandHit(0, 0.5f);
        EXPECT_EQ(messageOf([&] { map->evalBump(context, nullptr); }),
                  u"VERRIN_STOP @ sources/Tintwork/maps/internal/HairFurMap(48)");
    }
}

TEST_F(HairFurMaps, ThePreparedListIgnoresEditsUntilAMapIsPreparedOverThem) {
    EntityHolder<IMap> map = dataMap({0.25f});
    const TestShadeContext context = strandHit(0, 0);
    // Preparing explicitly fixes the one-item list before the edit on the next line.
    map->callPrepareForRendering();
    setListProperty(*map->getData(), u"strandData", {0.75f, 0.5f});
    EXPECT_EQ(map->evalMono(context, nullptr).mono, 0.25f);
    // Id 1 exists only in the edited list, where it would answer 0.5; red's 1.0 shows that the
    // prepared list kept its length as well as its value.
    EXPECT_EQ(map->evalColor(strandHit(1, 0), nullptr).x, 1.0f);  // still one item: red
    // A map prepared over the edited data sees them.
    EntityHolder<IMap> again = create(kDataClass);
    // Assigning through the storage base hands over the edited data object's values. It has to
    // happen before the first evaluation, which prepares the new map.
    static_cast<DataObjects::ValueStorage&>(*again->getData()) = *map->getData();
    EXPECT_EQ(again->evalMono(context, nullptr).mono, 0.75f);
    EXPECT_EQ(again->evalMono(strandHit(1, 0), nullptr).mono, 0.5f);
}

// The maps have no inputs; what they read of the shading point is what they need: the strand id,
// and the position along the strand only for a colour blend of an existing item.
TEST_F(HairFurMaps, OnlyTheNeededShadingPointQueriesAreMade) {
    EntityHolder<IMap> colors = colorMap({kBlueToWhite});
    EntityHolder<IMap> data = dataMap({0.5f});
    // The ids 3 and -1 lie outside the one-item list, so the colour query must stop after the id
    // without reading w. The colour map's mono reads nothing at all, and the data map never needs
    // w.
    const struct {
        const IMap* map;
        bool color;
        std::optional<int64_t> id;
        int uvwReads;
    } rows[] = {{colors.get(), true, 0, 1},  {colors.get(), true, 3, 0}, {colors.get(), true, -1, 0},
                {colors.get(), false, 0, 0}, {data.get(), true, 0, 0},   {data.get(), false, 0, 0}};
    for (const auto& row : rows) {
        const TestShadeContext context = strandHit(row.id, 0.5f);
        if (row.color)
            row.map->evalColor(context, nullptr);
        else
            row.map->evalMono(context, nullptr);
        // The trace is set after the evaluation and before the checks, so a failing check names
        // its row.
        SCOPED_TRACE(std::string(row.map == data.get() ? "data " : "colour ") +
                     (row.color ? "colour" : "mono") + " id " + (row.id ? std::to_string(*row.id) : "none"));
        EXPECT_EQ(context.count(Op::getUvw), row.uvwReads);
        EXPECT_EQ(context.count(Op::getId), row.color || row.map == data.get() ? 1 : 0);
        // The log may hold nothing beyond the two counted kinds, so a newly added query of another
        // kind fails here.
        EXPECT_EQ(context.log.size(), std::size_t(context.count(Op::getUvw) + context.count(Op::getId)));
    }
}

// Strands side by side across u, each running from its root at v = 0 to its tip at v = 1: the
// strand id is floor(u * count), w is v.
class StrandsAcrossU : public tintwork::testing::StubMap {
public:
    // The hair map is kept as a raw pointer and must outlive this one. A count above the list's
    // size yields strands that answer red.
    StrandsAcrossU(const IMap& hair, int count) : m_hair(&hair), m_count(count) {}
    StringView getClassName() const override { return StringView(u"StrandsAcrossU"); }
    EntityHolder<Entity> createInstance() const override { return {}; }

private:
    // Stands in for the wrapped context and changes just the strand id and the coordinates.
    class Strand : public OverridableShadeContext {
    public:
        Strand(const IShadeContext& wrapped, int count) : OverridableShadeContext(wrapped), m_count(count) {}
        // For u = 0.25 and count 6 the id is floor(1.5) = 1. Only kind 0 is replaced; other kinds
        // pass through. It reads the wrapped u directly, not through the override below.
        Optional<int64_t> getId(int kind) const override {
            return kind == 0 ? Optional<int64_t>(int64_t(std::floor(wrapped().getUvw(0).x * float(m_count))))
                             : wrapped().getId(kind);
        }
        Pos getUvw(int channel) const override {
            // The third component takes v, which is what the colour map blends by; u and v
            // themselves stay as they were.
            const Pos uvw = wrapped().getUvw(channel);
            return Pos{uvw.x, uvw.y, uvw.y, 0};
        }

    private:
        int m_count;
    };
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override {
        // The temporary context lives until the call returns, so the hair map must not keep a
        // reference to it.
        return m_hair->evalColor(Strand(context, m_count), cache);
    }
    const IMap* m_hair;
    int m_count;
};

TEST_F(HairFurMaps, GoldenStrandsWithWAlongV) {
    using namespace tintwork::testing;
    // Five coloured strands and a sixth beyond the list; data strands of rising grey, an infinite
    // value and two beyond the list.
    const EntityHolder<IMap> colors =
        colorMap({kBlueToWhite, StrandColor{Rgb{0.4f, 0.2f, 0, 0}, Rgb{1, 0.9f, 0.6f, 0}},
                  StrandColor{Rgb{0, 0, 0, 0}, Rgb{0.5f, 0.5f, 0.5f, 0}},
                  StrandColor{Rgb{0.1f, 0.3f, 0.1f, 0}, Rgb{0.6f, 1, 0.4f, 0}},
                  StrandColor{Rgb{1, 1, 1, 0}, Rgb{0, 0, 0, 0}}});
    const EntityHolder<IMap> data = dataMap({0.1f, 0.3f, 0.5f, 0.7f, kInf});
    const Camera square;
    const EntityHolder<StrandsAcrossU> colorStrands = Entity::construct<StrandsAcrossU>(nullptr, *colors, 6);
    // At 60 pixels for 6 strands each strand is 10 pixels wide, so pixel 2 lies in strand 0 and
    // pixel 57 in strand 5, for which the list has no item. Row 0 has its centre at v = 1 - 0.5 /
    // 48, which is also the red of a blend from blue to white.
    MapImage colorImage = renderMap(*colorStrands, EvalKind::Color, nullptr, square, 60, 48);
    // Strand 0 at the top row: nearly its tip colour; strand 5: red.
    EXPECT_NEAR(colorImage.pixel(2, 0)[0], 1 - 0.5f / 48, 1e-5f);
    EXPECT_EQ(colorImage.pixel(57, 20)[0], 1.0f);
    EXPECT_EQ(colorImage.pixel(57, 20)[1], 0.0f);
    expectMatchesGolden(colorImage, "hair_strand_colors", 1e-3f);
    // Seven strands over 70 pixels: ids 0 to 3 are grey, id 4 is infinite, and 5 and 6 are beyond
    // the list, so the last three are red.
    const EntityHolder<StrandsAcrossU> dataStrands = Entity::construct<StrandsAcrossU>(nullptr, *data, 7);
    const MapImage dataImage = renderMap(*dataStrands, EvalKind::Color, nullptr, square, 70, 48);
    expectMatchesGolden(dataImage, "hair_strand_data", 1e-3f);
}

}  // namespace hair_fur_map_tests
