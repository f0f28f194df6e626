/*
 * Exercises FractalMap from two sides: parameters written by name and read back, and grey levels
 * evaluated at chosen UV points. Tests take the inherited map or build one with make(), change its
 * parameters, then evaluate a context from at(), whose channel 0 carries the UV under test.
 * writeProperty goes through the clamps, while storeParameter puts raw values past them to reach
 * the handling at preparation and evaluation. The worked points rest on the square being spread
 * over the plane as 4 * uv - 2, so u = 0.5 is 0 and u = 0.75 is 1.
 */
#include "sources/Tintwork/maps/fractal_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace fractal_map_test {

using namespace Verrin;
using namespace tintwork::testing;
using Type = FractalMap::Type;

// NaN compares unequal to everything, itself included, so the tests use it only as an input and
// compare what comes out.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The inherited map serves tests that need one instance; make() gives a separate instance where
// settings must not carry over from one case to the next.
class FractalMapTest : public OneMapTest<FractalMap> {
protected:
    FractalMapTest() : OneMapTest(u"Morvek.FractalMap") {}
    void SetUp() override {
        // A fatal assertion only returns from the function it sits in, so without this wrapper a
        // failure in the base would let SetUp go on and write to a map that was not set up.
        ASSERT_NO_FATAL_FAILURE(OneMapTest::SetUp());
        set(u"type", Type::Mandelbrot);
    }
    EntityHolder<FractalMap> make(Type type = Type::Mandelbrot) const {
        EntityHolder<FractalMap> m = OneMapTest::make();
        // Only the type is written here. The other parameters keep their defaults, and the
        // expected values rely on that: 100 iterations turn one bounded step into 0.01.
        writeProperty(*m->getData(), u"type", type);
        return m;
    }
    // A surface point with UVW (u, v) in channel 0; channel 1 elsewhere.
    static TestShadeContext at(float u, float v) {
        TestShadeContext context;
        // Channel 0 and channel 1 differ, so reading the wrong channel changes the result at a
        // point such as (0, 0).
        context.uvws[0] = Pos{u, v, 0, 0};
        context.uvws[1] = Pos{0.5f, 0.5f, 0, 0};
        return context;
    }
    // The alpha is dropped, so an opaque 0 and a transparent 0 look the same through this helper.
    // Tests about the outside of a "NoTiling" axis read the alpha from evalColor or evalMono
    // instead.
    static float valueAt(const FractalMap& m, float u, float v) { return m.evalMono(at(u, v), nullptr).mono; }
};

// A fresh mapper, its axes wrapped as given, held by the map.
void holdMapper(const EntityHolder<FractalMap>& map, UvMapper::WrapMode u, UvMapper::WrapMode v) {
    const EntityHolder<UvMapper> mapper =
        Entity::makeEntityByClassName<UvMapper>(StringView(u"Morvek.UvMapper"));
    // The dotted names reach into the mapper's nested mapping group. Both axes are set before the
    // map receives the mapper.
    writeProperty(*mapper->getData(), u"mapping.wrapU", u);
    writeProperty(*mapper->getData(), u"mapping.wrapV", v);
    writeProperty(*map->getData(), u"uvMapper", mapper);
}

TEST_F(FractalMapTest, TheParametersInOrderWithTheirDefaultsClampsAndConditions) {
    // This refers to the map's live data object, so the reads below see each value as it was
    // stored by the write before it.
    const GenericDataObject& data = *map->getData();
    const std::vector<std::string> names = parameterNames(data);
    // The whole vector is compared, so adding, renaming or reordering a parameter fails here.
    EXPECT_EQ(names,
              (std::vector<std::string>{"uvMapper", "type", "iterations", "mandelbrot_power", "mandelrect_s",
                                        "mandelrect_r", "mandelrect_f", "julia_constant"}));
    EXPECT_EQ(String(map->getClassName()).toUtf8().text(), std::string("Morvek.FractalMap"));
    // A new map holds no mapper of its own, yet it can be evaluated.
    EXPECT_FALSE(readProperty<EntityHolder<UvMapper>>(data, u"uvMapper"));
    EXPECT_EQ(readProperty<Type>(data, u"type"), Type::Mandelbrot);
    EXPECT_EQ(readProperty<int32_t>(data, u"iterations"), 100);
    EXPECT_EQ(readProperty<float>(data, u"mandelbrot_power"), 2.0f);
    EXPECT_EQ(readProperty<float>(data, u"mandelrect_s"), 2.0f);
    EXPECT_EQ(readProperty<float>(data, u"mandelrect_r"), 0.5f);
    EXPECT_EQ(readProperty<float>(data, u"mandelrect_f"), 1.0f);
    EXPECT_EQ(readProperty<Vector2>(data, u"julia_constant"), (Vector2{-0.74543f, -0.11301f}));

    // The rows go past one end of a range and expect that end to be stored, as 70 becomes 64 for
    // the power. The last row lies inside its range and must be stored unchanged.
    const struct FloatRow {
        const char16_t* name;
        float in, stored;
    } floats[] = {{u"mandelbrot_power", -1, 0},   {u"mandelbrot_power", 70, 64}, {u"mandelrect_s", -120, -99},
                  {u"mandelrect_s", 150, 99},     {u"mandelrect_r", 0, 0.001f},  {u"mandelrect_r", 2, 1},
                  {u"mandelrect_f", 0.01f, 0.1f}, {u"mandelrect_f", 11, 10},     {u"mandelrect_f", 3, 3}};
    for (const FloatRow& row : floats) {
        writeProperty(*map->getData(), row.name, row.in);
        EXPECT_EQ(readProperty<float>(data, row.name), row.stored) << String(row.name).toUtf8().text();
    }
    // Zero is below the range as well and becomes 1, so a budget written this way can be divided
    // by.
    for (const auto& [in, stored] :
         {std::pair{0, 1}, std::pair{-5, 1}, std::pair{5000, 999}, std::pair{7, 7}}) {
        writeProperty(*map->getData(), u"iterations", int32_t{in});
        EXPECT_EQ(readProperty<int32_t>(data, u"iterations"), stored);
    }
    // Each component is clamped by itself: 3 becomes 2 and -2.5 becomes -2, and the direction of
    // the vector is not kept.
    writeProperty(*map->getData(), u"julia_constant", Vector2{3, -2.5f});
    EXPECT_EQ(readProperty<Vector2>(data, u"julia_constant"), (Vector2{2, -2}));

    // Each kind's parameters are editable while the type is that kind; the others always.
    const struct ConditionRow {
        const char16_t* name;
        Type enabledFor;
    } conditions[] = {{u"mandelbrot_power", Type::Mandelbrot},
                      {u"mandelrect_s", Type::Mandelrect},
                      {u"mandelrect_r", Type::Mandelrect},
                      {u"mandelrect_f", Type::Mandelrect},
                      {u"julia_constant", Type::Julia}};
    for (const ConditionRow& row : conditions) {
        const UiEnabledIf* enabledIf =
            getRuntimeUserData<UiEnabledIf>(data.getPropertyDefinition(String(row.name))->getUserData(),
                                            StringView(MetadataKey::kUiEnabledIf));
        // A fatal assertion is needed because the predicate is called through this pointer in the
        // loop below.
        ASSERT_TRUE(enabledIf && enabledIf->predicate) << String(row.name).toUtf8().text();
        for (const Type type : {Type::Mandelbrot, Type::Mandelrect, Type::Julia}) {
            // The predicate reads the type from the data object it is given, so the type has to be
            // written before each call.
            writeProperty(*map->getData(), u"type", type);
            EXPECT_EQ(enabledIf->predicate(data), type == row.enabledFor) << String(row.name).toUtf8().text();
        }
    }
    // These three carry no condition at all, which is told apart here from a condition that
    // happens to be true.
    for (const char16_t* name : {u"uvMapper", u"type", u"iterations"})
        EXPECT_EQ(getRuntimeUserData<UiEnabledIf>(data.getPropertyDefinition(String(name))->getUserData(),
                                                  StringView(MetadataKey::kUiEnabledIf)),
                  nullptr);
}

TEST_F(FractalMapTest, TheStatedPointsOfEachKind) {
    const struct Row {
        Type type;
        float u, v, expected;
    } rows[] = {
        {Type::Mandelbrot, 0.5f, 0.5f, 1},       // c = 0: the main cardioid
        {Type::Mandelbrot, 0.25f, 0.5f, 1},      // c = -1: the period-2 bulb
        {Type::Mandelbrot, 0, 0, 0},             // c = (-2, -2): out after the first step
        {Type::Mandelbrot, 0.75f, 0.5f, 0.01f},  // c = 1: 1, then 2, out on the second step
        {Type::Mandelrect, 0.5f, 0.5f, 1},       // c = 0 never moves
        {Type::Julia, 1, 0.5f, 0},               // z = 2: out after the first step
    };
    // The grey level is the number of bounded steps over the budget. For c = 1 only the first step
    // stays bounded, so the default budget gives 1 / 100 = 0.01.
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << int(row.type) << " " << row.u << " " << row.v);
        const EntityHolder<FractalMap> m = make(row.type);
        const RgbAlpha c = m->evalColor(at(row.u, row.v), nullptr);
        EXPECT_EQ(c.x, row.expected);
        EXPECT_EQ(c.y, row.expected);
        EXPECT_EQ(c.z, row.expected);
        // The alpha is 1 even where the grey level is 0: black inside the square is opaque.
        EXPECT_EQ(c.w, 1.0f);
        const MonoAlpha mono = m->evalMono(at(row.u, row.v), nullptr);
        EXPECT_EQ(mono.mono, row.expected);
        EXPECT_EQ(mono.alpha, 1.0f);
    }
}

// Every kind over a grid, against testdata/fractal_values.py's single-precision values.
TEST_F(FractalMapTest, TheValuesOfTheThreeKindsMatchTheScript) {
    std::ifstream in(std::string(TINTWORK_GOLDEN_DIR) + "/fractal_values.csv");
    // Without this stop an absent file would skip the loop and show up only as a wrong row count.
    ASSERT_TRUE(in) << "no golden/fractal_values.csv";
    std::string line, lastCase;
    EntityHolder<FractalMap> m;
    int rows = 0, mismatches = 0;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::vector<std::string> f;
        // std::getline yields no field after a trailing comma, so a row whose last value is empty
        // splits into 7 fields and fails the size check. Empty columns in the middle still count.
        for (std::string s; std::getline(fields, s, ',');) f.push_back(s);
        ASSERT_EQ(f.size(), 8u) << line;
        // The first five fields identify a case, and a new map is made only when they change.
        // Since lastCase starts empty, the first row makes the first map, and m is set before it
        // is used.
        const std::string thisCase = f[0] + f[1] + f[2] + f[3] + f[4];
        if (thisCase != lastCase) {
            lastCase = thisCase;
            const Type type = f[0] == "mandelbrot"   ? Type::Mandelbrot
                              : f[0] == "mandelrect" ? Type::Mandelrect
                                                     : Type::Julia;
            m = make(type);
            writeProperty(*m->getData(), u"iterations", int32_t(std::stoi(f[1])));
            // Each kind reads the parameter columns in its own way. A Mandelbrot row writes only
            // the iterations, so it runs at the default power of 2 and its other columns are not
            // parsed.
            if (type == Type::Mandelrect) {
                writeProperty(*m->getData(), u"mandelrect_s", std::stof(f[2]));
                writeProperty(*m->getData(), u"mandelrect_r", std::stof(f[3]));
                writeProperty(*m->getData(), u"mandelrect_f", std::stof(f[4]));
            }
            if (type == Type::Julia)
                writeProperty(*m->getData(), u"julia_constant", Vector2{std::stof(f[2]), std::stof(f[3])});
        }
        // The last three fields are u, v and the expected grey level.
        const float value = valueAt(*m, std::stof(f[5]), std::stof(f[6]));
        // The comparison is exact. A change in the order of the float operations inside the map
        // can fail this test even if the picture looks the same.
        if (value != std::stof(f[7])) {
            // The failure is not fatal, so one run lists all the differing rows.
            ++mismatches;
            ADD_FAILURE() << line << ": " << value;
        }
        ++rows;
    }
    // A shortened or empty file would give no mismatches, so the number of rows is checked as
    // well.
    EXPECT_EQ(rows, 6 * 256);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(FractalMapTest, OneIterationGivesOnlyZeroAndOneAndBoundedOrbitsGiveExactlyOne) {
    for (const Type type : {Type::Mandelbrot, Type::Mandelrect, Type::Julia}) {
        SCOPED_TRACE(int(type));
        const EntityHolder<FractalMap> one = make(type);
        // With a budget of 1 the share is either 0 / 1 or 1 / 1, and no grey in between can
        // appear.
        writeProperty(*one->getData(), u"iterations", int32_t{1});
        std::set<float> values;
        for (int j = 0; j < 24; ++j)
            for (int i = 0; i < 24; ++i)
                values.insert(valueAt(*one, (float(i) + 0.5f) / 24, (float(j) + 0.5f) / 24));
        // One step of the folding kind never reaches its bound of 1000 from the square.
        EXPECT_EQ(values, (type == Type::Mandelrect ? std::set<float>{1.0f} : std::set<float>{0.0f, 1.0f}));
    }
    // c = 0 stays at 0 (general power) or in the cardioid, whatever the budget.
    for (const int32_t n : {1, 3, 7, 99, 999})
        for (const float power : {2.0f, 3.0f, 0.5f}) {
            // The power of 2 takes the shortcut, while 3 and 0.5 go through the iteration. The
            // result must be exactly 1 on both paths, so the share may not pick up rounding from
            // budgets such as 3 or 7.
            const EntityHolder<FractalMap> m = make();
            writeProperty(*m->getData(), u"iterations", n);
            writeProperty(*m->getData(), u"mandelbrot_power", power);
            EXPECT_EQ(valueAt(*m, 0.5f, 0.5f), 1.0f) << n << " " << power;
            const EntityHolder<FractalMap> rect = make(Type::Mandelrect);
            writeProperty(*rect->getData(), u"iterations", n);
            EXPECT_EQ(valueAt(*rect, 0.5f, 0.5f), 1.0f) << n;
        }
}

TEST_F(FractalMapTest, ThePowerTwoShortcutIsDecidedWithinAThousandth) {
    const struct Row {
        float power;
        bool fast;
    } rows[] = {{2, true}, {2.0005f, true}, {1.9995f, true}, {2.01f, false}, {1.99f, false}, {3, false}};
    // This reference picture uses the default power of exactly 2.
    const EntityHolder<FractalMap> square = make();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.power);
        const EntityHolder<FractalMap> m = make();
        writeProperty(*m->getData(), u"mandelbrot_power", row.power);
        // The flag and the power are separate: 2.0005 sets the flag, but the prepared power stays
        // 2.0005 and is not snapped to 2.
        EXPECT_EQ(m->prepared().powerIsTwo, row.fast);
        EXPECT_EQ(m->prepared().power, row.power);
        // The fast path ignores the small difference: the same picture as power 2, bit for bit.
        int differing = 0;
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) {
                // Sampling the centres of a 32 by 32 grid gives 1024 points. A fast row must match
                // at each of them, while for the other powers a single differing point is enough.
                const float u = (float(i) + 0.5f) / 32, v = (float(j) + 0.5f) / 32;
                differing += std::bit_cast<uint32_t>(valueAt(*m, u, v)) !=
                             std::bit_cast<uint32_t>(valueAt(*square, u, v));
            }
        if (row.fast)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 0);
    }
}

TEST_F(FractalMapTest, TheGeneralPowerRaisesInPolarForm) {
    // Power 0: every step lands on 1 + c. Power 1: z := z + c. Power 3 at c = (-2, -2): out at once.
    // The points keep clear of the bound, as the sine and cosine are approximations.
    const EntityHolder<FractalMap> zero = make();
    writeProperty(*zero->getData(), u"mandelbrot_power", 0.0f);
    EXPECT_EQ(valueAt(*zero, 0.5f, 0.5f), 1.0f);  // 1 + 0 stays at 1
    // u = 0.8 stands for c = 4 * 0.8 - 2 = 1.2, so the first step lands on 2.2.
    EXPECT_EQ(valueAt(*zero, 0.8f, 0.5f), 0.0f);  // 1 + 1.2: out on the first step
    const EntityHolder<FractalMap> linear = make();
    writeProperty(*linear->getData(), u"mandelbrot_power", 1.0f);
    // The budget of 10 makes three bounded steps 3 / 10. The tolerance below allows for rounding
    // of that share.
    writeProperty(*linear->getData(), u"iterations", int32_t{10});
    // c = 0.6: z = 0.6, 1.2, 1.8, then 2.4 is out: three steps inside.
    EXPECT_NEAR(valueAt(*linear, 0.65f, 0.5f), 0.3f, 1e-6f);
    const EntityHolder<FractalMap> cubic = make();
    writeProperty(*cubic->getData(), u"mandelbrot_power", 3.0f);
    EXPECT_EQ(valueAt(*cubic, 0, 0), 0.0f);
}

TEST_F(FractalMapTest, OutsideANoTilingAxisTheMapIsTransparentBlack) {
    holdMapper(map, UvMapper::WrapMode::NoTiling, UvMapper::WrapMode::Repeat);
    // The three inputs lie below the square, above it and nowhere. A NaN counts as outside on a
    // "NoTiling" axis, unlike on a repeating one, where it passes through and is iterated.
    for (const float u : {-0.25f, 1.5f, kNaN}) {
        SCOPED_TRACE(u);
        const RgbAlpha c = map->evalColor(at(u, 0.5f), nullptr);
        EXPECT_EQ(c.x, 0.0f);
        EXPECT_EQ(c.y, 0.0f);
        EXPECT_EQ(c.z, 0.0f);
        EXPECT_EQ(c.w, 0.0f);
        const MonoAlpha m = map->evalMono(at(u, 0.5f), nullptr);
        EXPECT_EQ(m.mono, 0.0f);
        EXPECT_EQ(m.alpha, 0.0f);
    }
    // Inside, and on the other axis, which repeats: v = 1.5 wraps to 0.5, used as it is.
    EXPECT_EQ(map->evalColor(at(0.5f, 1.5f), nullptr).w, 1.0f);
    EXPECT_EQ(valueAt(*map, 0.75f, 1.5f), valueAt(*map, 0.75f, 0.5f));
    EXPECT_EQ(valueAt(*map, 0.75f, 1.5f), 0.01f);
    const EntityHolder<FractalMap> vAxis = make();
    // The roles are swapped, which shows that v is tested on its own: the u of 0.5 is inside and v
    // = 1.01 alone makes the point transparent.
    holdMapper(vAxis, UvMapper::WrapMode::Mirror, UvMapper::WrapMode::NoTiling);
    EXPECT_EQ(vAxis->evalColor(at(0.5f, 1.01f), nullptr).w, 0.0f);
    // The mapper doubles a mirrored axis: u = 0.375 reads 0.75, and -0.375 mirrors to it.
    EXPECT_EQ(valueAt(*vAxis, 0.375f, 0.5f), 0.01f);
    EXPECT_EQ(valueAt(*vAxis, -0.375f, 0.5f), 0.01f);
}

TEST_F(FractalMapTest, ANewMapReadsChannelZeroThroughADefaultMapperAndHasNoBump) {
    // Channel 1 holds c = 0 (white); channel 0 a point outside.
    EXPECT_EQ(valueAt(*map, 0, 0), 0.0f);
    // The bump is checked for each kind at several points, since a grey level that varies over the
    // surface must still give no bump.
    for (const Type type : {Type::Mandelbrot, Type::Mandelrect, Type::Julia}) {
        const EntityHolder<FractalMap> m = make(type);
        for (const float u : {0.0f, 0.3f, 0.5f, 0.9f}) {
            const Dir d = m->evalBump(at(u, 0.4f), nullptr);
            EXPECT_EQ(d.x, 0.0f);
            EXPECT_EQ(d.y, 0.0f);
            EXPECT_EQ(d.z, 0.0f);
            EXPECT_EQ(d.w, 0.0f);
        }
    }
}

TEST_F(FractalMapTest, AnUnknownTypeStopsAtEvaluation) {
    // The stored value is one past the last enumerator, and storeParameter lets it through to the
    // evaluation.
    storeParameter(*map, u"type", Type(3));
    EXPECT_EQ(stopOf([&] { map->evalColor(at(0.3f, 0.3f), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/FractalMap(152)");
    EXPECT_EQ(stopOf([&] { map->evalMono(at(0.3f, 0.3f), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/FractalMap(152)");
    // The bump reads nothing of the type.
    EXPECT_EQ(map->evalBump(at(0.3f, 0.3f), nullptr).x, 0.0f);
}

// Data that bypassed the validators is held to their ranges at preparation: no division by zero
// iterations or by a zero radius.
TEST_F(FractalMapTest, StoredParametersOutsideTheirRangesActAsTheirBounds) {
    const EntityHolder<FractalMap> none = make(Type::Julia);
    storeParameter(*none, u"iterations", int32_t{0});
    // A budget of 0 acts as 1, the divisor of the grey level.
    EXPECT_EQ(none->prepared().iterations, 1.0f);
    const EntityHolder<FractalMap> many = make();
    // 1 << 30 is far above the range; it acts as 999, which also bounds the work done per point.
    storeParameter(*many, u"iterations", int32_t{1 << 30});
    EXPECT_EQ(many->prepared().iterations, 999.0f);
    const EntityHolder<FractalMap> rect = make(Type::Mandelrect);
    storeParameter(*rect, u"mandelrect_r", 0.0f);
    storeParameter(*rect, u"mandelrect_f", kNaN);
    storeParameter(*rect, u"mandelrect_s", -kInf);
    EXPECT_EQ(rect->prepared().r, 0.001f);
    // A NaN has no nearest bound, so it falls back to the default, here 1, whereas the infinity
    // below goes to the bound on its side.
    EXPECT_EQ(rect->prepared().f, 1.0f);
    EXPECT_EQ(rect->prepared().s, -99.0f);
    const EntityHolder<FractalMap> power = make();
    storeParameter(*power, u"mandelbrot_power", kNaN);
    EXPECT_EQ(power->prepared().power, 2.0f);
    // The flag is worked out from the repaired power: the NaN has become 2, so the shortcut
    // applies.
    EXPECT_TRUE(power->prepared().powerIsTwo);
    const EntityHolder<FractalMap> julia = make(Type::Julia);
    storeParameter(*julia, u"julia_constant", Vector2{kNaN, 9});
    // The components are repaired separately. A NaN component becomes 0, not the default of
    // -0.74543, and 9 is held to 2.
    EXPECT_EQ(julia->prepared().juliaConstant, (Vector2{0, 2}));
    for (const FractalMap* m : {none.get(), many.get(), rect.get(), power.get(), julia.get()})
        for (const float u : {0.1f, 0.5f, 0.8f}) {
            // Beyond the prepared numbers, the repaired maps must also evaluate to a share within
            // [0, 1]. A NaN result would fail both comparisons.
            const float v = valueAt(*m, u, 0.45f);
            EXPECT_TRUE(v >= 0 && v <= 1) << v;
        }
}

// A NaN coordinate repeats to NaN and its orbit never reaches the bound: the map answers 1. Huge
// and infinite coordinates wrap into the square first.
TEST_F(FractalMapTest, NanAndHugeCoordinatesGiveValuesInRange) {
    for (const Type type : {Type::Mandelbrot, Type::Mandelrect, Type::Julia}) {
        SCOPED_TRACE(int(type));
        const EntityHolder<FractalMap> m = make(type);
        EXPECT_EQ(valueAt(*m, kNaN, 0.3f), 1.0f);
        for (const float huge : {1e30f, -1e30f, 3e38f, 1e7f + 0.5f, kInf, -kInf}) {
            // v is half of u, so both axes receive a huge or infinite coordinate at once.
            const RgbAlpha c = m->evalColor(at(huge, 0.5f * huge), nullptr);
            // Neighbouring floats near 1e30 lie far more than 1 apart, so the wrapped position
            // means little there. Only the range is required, and the alpha of 1 shows that the
            // point is not taken as outside.
            EXPECT_TRUE(c.x >= 0 && c.x <= 1) << huge << " " << c.x;
            EXPECT_EQ(c.w, 1.0f);
        }
    }
}

}  // namespace fractal_map_test
