// The maps that ask the host: undoing the colour mapping, user properties, the unsupported map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/misc_maps.h"
#include "sources/Tintwork/maps/text_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/verrin_test.h"

namespace misc_maps_host_test {

using namespace Verrin;
using namespace tintwork::testing;
using kestrix::testing::units;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using HostMapsTest = LibraryTest;

std::vector<std::string> propertyNames(const IMap& map) { return parameterNames(*map.getData()); }

// The text has no "0x" and no leading zeros, because "%llx" prints neither, so expected keys must
// be written the same way: the hash 0x42f8fe6633bf4582 becomes "42f8fe6633bf4582". The cast is
// needed because uint64_t is not unsigned long long on every platform. The 24 bytes hold the
// longest result, 16 digits and the terminator.
std::string hex(uint64_t h) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(h));
    return text;
}
// The hashes the context was asked for, in order.
std::vector<std::string> askedKeys(const TestShadeContext& context) {
    std::vector<std::string> keys;
    // Repeated lookups are kept, not merged, so the length of the result is the number of lookups
    // since the log was last cleared.
    for (const Call& call : context.log)
        if (call.op == Op::getUserProperty) keys.push_back(call.args);
    return keys;
}

// ---- The key hash and the key text

TEST(UserPropertyKeyHash, GoldenValuesAndByteOrder) {
    const struct {
        const char* text;
        uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0x773e3ffbe83e7233ull},
        {"tinwk.wireCol", 0xe50c034da4b1b797ull},
        {"tinwk.instUser.", 0x96b2194608d86fdeull},
        {"tinwk.instUser.foo", 0x42f8fe6633bf4582ull},
    };
    for (const auto& c : cases) EXPECT_EQ(stringHash64(c.text), c.hash) << c.text;
    // Hashing the two constants against the same literals as the rows above ties their spelling
    // down too. A changed prefix would change every instance key and miss the properties stored
    // under the old one.
    EXPECT_EQ(stringHash64(kWireColorProperty), 0xe50c034da4b1b797ull);
    EXPECT_EQ(stringHash64(kInstanceUserPropertyPrefix), 0x96b2194608d86fdeull);
    // The same bytes in another order.
    EXPECT_NE(stringHash64("ab"), stringHash64("ba"));
}

// The key is the prefix followed by one byte for each 16-bit unit of the name. The limit lies
// between 127 and 128: in the row with the tilde, 0x7f is copied as it is while 0x80 turns into an
// underscore.
TEST(UserPropertyKeyText, EveryCharacterAbove127BecomesOneUnderscore) {
    const struct {
        std::u16string name;
        std::string key;
    } cases[] = {
        {u"", "tinwk.instUser."},
        {u"foo", "tinwk.instUser.foo"},
        {u"caf\u00e9", "tinwk.instUser.caf_"},
        {u"\u65e5\u672c", "tinwk.instUser.__"},
        {u"~\u007f\u0080", "tinwk.instUser.~\x7f_"},
        // A character beyond the 16-bit plane is two units of the text, each replaced.
        {u"x\U0001F600", "tinwk.instUser.x__"},
    };
    for (const auto& c : cases) {
        // This constructor gets no length, so it reads up to the terminator. None of these names
        // contains a zero; a name with one needs the constructor that takes a length.
        const String name(c.name.c_str());
        EXPECT_EQ(instanceUserPropertyKey(name.view()), c.key) << c.key;
    }
}

// ---- TonemapControlMap

using TonemapControlMapTest = HostMapsTest;

TEST_F(TonemapControlMapTest, TheParametersInOrderWithTheirDefaults) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.TonemapControlMap");
    EXPECT_EQ(units(map->getClassName()), u"Morvek.TonemapControlMap");
    EXPECT_EQ(units(map->getData()->getName()), u"Morvek.TonemapControlMap.Data");
    // Comparing whole vectors checks the order as well as the names, so a parameter that is added,
    // renamed or moved fails here.
    EXPECT_EQ(propertyNames(*map), (std::vector<std::string>{"inputMap", "exposureAffected", "lutAffected",
                                                             "toneMappingAffected"}));
    for (const char16_t* flag : {u"exposureAffected", u"lutAffected", u"toneMappingAffected"})
        EXPECT_TRUE(readProperty<bool>(*map->getData(), flag));
    const ColorOrMap input = readProperty<ColorOrMap>(*map->getData(), u"inputMap");
    EXPECT_EQ(input.color.x + input.color.y + input.color.z, 0.0f);
    EXPECT_FALSE(input.map);
    EXPECT_TRUE(input.mapOn);
}

// The rows cover all eight combinations of the three switches. Clearing exposure removes bit 0
// (0x3fff to 0x3ffe) and clearing lut removes bit 7 (0x3fff to 0x3f7f). Clearing toneMapping
// removes the rest except bit 9, which leaves 0x0281. Bit 9 stays set even with all three cleared,
// hence 0x0200 in that row.
TEST_F(TonemapControlMapTest, EachAffectedKindLeavesItsStagesOutOfTheUndoing) {
    const struct {
        bool exposure, lut, toneMapping;
        uint32_t bits;
    } rows[] = {
        {true, true, true, 0x3fff},   {false, true, true, 0x3ffe},   {true, false, true, 0x3f7f},
        {true, true, false, 0x0281},  {false, false, false, 0x0200}, {false, false, true, 0x3f7e},
        {false, true, false, 0x0280}, {true, false, false, 0x0201},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bits);
        EXPECT_EQ(TonemapControlMap::excludedStages(row.exposure, row.lut, row.toneMapping).bits(), row.bits);

        // Through the host: unmapping doubles the colour and records the stages left out.
        const EntityHolder<ProbeMap> input = ProbeMap::make();
        // Colour, mono and bump get unrelated values with alphas other than one, so an answer
        // taken from the wrong evaluation or a replaced alpha would show.
        input->color = RgbAlpha{0.1f, 0.2f, 0.3f, 0.25f};
        input->mono = MonoAlpha{0.4f, 0.75f};
        input->bump = Dir{0.5f, -0.5f, 0.25f, 0};
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.TonemapControlMap");
        // All properties are written before the first evaluation, because the map works from
        // values it copied at preparation and later writes would not reach it.
        writeProperty(*map->getData(), u"inputMap", holding(input));
        writeProperty(*map->getData(), u"exposureAffected", row.exposure);
        writeProperty(*map->getData(), u"lutAffected", row.lut);
        writeProperty(*map->getData(), u"toneMappingAffected", row.toneMapping);
        TestShadeContext context;
        context.colorMapping = [](const Rgb& c, Flags<ColorMappingExclude>) {
            return Rgb{2 * c.x, 2 * c.y, 2 * c.z, 0};
        };
        // With 0x3fff every stage is left out and nothing remains to be undone. The map then
        // returns its input unchanged without calling the host, which is why the factor is 1 and
        // the call count must be zero.
        const bool undoes = row.bits != 0x3fff;
        const float k = undoes ? 2.0f : 1.0f;
        MapCache cache;
        // Alpha is the input's in colour and mono.
        expectColor(map->evalColor(context, &cache), 0.1f * k, 0.2f * k, 0.3f * k, 0.25f);
        // The mono path sends the value through the host as a grey: 0.4 becomes (0.4, 0.4, 0.4),
        // doubles to 0.8 in each channel and averages back to 0.8.
        const MonoAlpha mono = map->evalMono(context, &cache);
        EXPECT_NEAR(mono.mono, 0.4f * k, 1e-6f);
        EXPECT_EQ(mono.alpha, 0.75f);
        // A bump is a direction, not a colour, so it passes unscaled and is compared exactly.
        const Dir bump = map->evalBump(context, &cache);
        EXPECT_EQ(bump.x, 0.5f);
        EXPECT_EQ(bump.y, -0.5f);
        EXPECT_EQ(bump.z, 0.25f);
        if (!undoes) {
            EXPECT_EQ(context.count(Op::colorUnMap), 0);
            continue;
        }
        // The two entries come from evalColor and evalMono; a third would mean that evalBump had
        // asked for an unmapping too. The assertion also keeps the loop below from passing on an
        // empty list.
        ASSERT_EQ(context.unmapFlags.size(), 2u);
        for (const Flags<ColorMappingExclude>& flags : context.unmapFlags) EXPECT_EQ(flags.bits(), row.bits);
    }
}

TEST_F(TonemapControlMapTest, TheMonoResultIsTheMeanOfTheUnmappedGrey) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.TonemapControlMap");
    writeProperty(*map->getData(), u"inputMap", constant(0.6f, 0.6f, 0.6f));
    writeProperty(*map->getData(), u"toneMappingAffected", false);
    TestShadeContext context;
    // An unmapping that does not keep greys grey.
    context.colorMapping = [](const Rgb& c, Flags<ColorMappingExclude>) { return Rgb{c.x, 0, 3 * c.z, 0}; };
    const MonoAlpha mono = map->evalMono(context, nullptr);
    // The grey 0.6 comes back as (0.6, 0, 1.8), whose mean is 0.8. Reading just one channel would
    // give 0.6, 0 or 1.8, so the uneven mapping tells the mean from any single channel.
    EXPECT_NEAR(mono.mono, (0.6f + 0 + 1.8f) / 3, 1e-6f);
    EXPECT_EQ(mono.alpha, 1.0f);
    ASSERT_EQ(context.log.size(), 1u);
    // The logged arguments are the colour and then the excluded bits in decimal: 641 is 0x281, the
    // value for undoing the tone mapping alone.
    EXPECT_EQ(context.log[0].args, "0.6,0.6,0.6 641");
}

TEST_F(TonemapControlMapTest, NotANumberReachesTheHostAsItIsAndChangesAfterPreparationWait) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.TonemapControlMap");
    writeProperty(*map->getData(), u"inputMap", constant(kNaN, 0.5f, 0.5f));
    writeProperty(*map->getData(), u"exposureAffected", false);
    TestShadeContext context;
    // The position plays no part in this map; making it not a number shows that it does not leak
    // into the finite channels.
    context.worldPosition = PrecisePos{kNaN, kNaN, kNaN};
    const RgbAlpha c = map->evalColor(context, nullptr);
    EXPECT_TRUE(std::isnan(c.x));
    EXPECT_EQ(c.y, 0.5f);
    EXPECT_EQ(c.w, 1.0f);
    // The flags were copied at preparation.
    writeProperty(*map->getData(), u"exposureAffected", true);
    writeProperty(*map->getData(), u"lutAffected", true);
    // Had the new exposure flag taken effect, all stages would be left out and the host would not
    // be called. A second recorded call, again with 0x3ffe, therefore proves that the map still
    // uses the flags from before the first evaluation.
    map->evalColor(context, nullptr);
    ASSERT_EQ(context.unmapFlags.size(), 2u);
    EXPECT_EQ(context.unmapFlags[1].bits(), 0x3ffeu);
}

// ---- UserPropertyMap

using UserPropertyMapTest = HostMapsTest;

TEST_F(UserPropertyMapTest, TheParametersInOrderWithTheirDefaults) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UserPropertyMap");
    EXPECT_EQ(units(map->getClassName()), u"Morvek.UserPropertyMap");
    EXPECT_EQ(units(map->getData()->getName()), u"Morvek.UserPropertyMap.Data");
    EXPECT_EQ(propertyNames(*map), (std::vector<std::string>{"name", "defaultColor", "defaultMono"}));
    EXPECT_TRUE(readProperty<String>(*map->getData(), u"name").empty());
    const ColorOrMap color = readProperty<ColorOrMap>(*map->getData(), u"defaultColor");
    EXPECT_EQ(color.color.x, 1.0f);
    EXPECT_EQ(color.color.y + color.color.z, 0.0f);
    const ColorOrMap mono = readProperty<ColorOrMap>(*map->getData(), u"defaultMono");
    EXPECT_EQ(mono.color.x + mono.color.y + mono.color.z, 0.0f);
    // The mono default is edited as one number.
    const UiColorMode* monoMode = nullptr;
    const UiColorMode* colorMode = nullptr;
    // The metadata belongs to the property's definition, and the callback only keeps a pointer to
    // it. The pointer stays null if the key is absent, which is how the colour default is shown
    // below to have no special editing mode.
    map->getData()->visitProperty(String(u"defaultMono"), [&](const GenericProperty& p) {
        monoMode = getTypedUserData<UiColorMode>(p.getDefinition()->getUserData(),
                                                 StringView(MetadataKey::kUiColorFlags));
    });
    map->getData()->visitProperty(String(u"defaultColor"), [&](const GenericProperty& p) {
        colorMode = getTypedUserData<UiColorMode>(p.getDefinition()->getUserData(),
                                                  StringView(MetadataKey::kUiColorFlags));
    });
    // This has to be an assertion that ends the test, since the next line dereferences the
    // pointer.
    ASSERT_TRUE(monoMode);
    EXPECT_EQ(*monoMode, UiColorMode::MonoSpinner);
    EXPECT_FALSE(colorMode);
    // The number is checked as well as the name, so inserting or reordering enumerators does not
    // change the value unnoticed.
    EXPECT_EQ(static_cast<int32_t>(UiColorMode::MonoSpinner), 2);
}

TEST_F(UserPropertyMapTest, AStoredColourWithAlphaOneElseTheDefaults) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UserPropertyMap");
    writeProperty(*map->getData(), u"name", String(u"foo"));
    // The mono default is moved away from black so that the fallback can be told from a lookup
    // that merely gave zero.
    writeProperty(*map->getData(), u"defaultMono", constant(0.7f, 0.7f, 0.7f));
    TestShadeContext stored;
    stored.setInstanceUserProperty("foo", Rgb{0.2f, 0.3f, 0.4f, 0});
    expectColor(map->evalColor(stored, nullptr), 0.2f, 0.3f, 0.4f, 1);
    const MonoAlpha mono = map->evalMono(stored, nullptr);
    // The stored colour's mean is (0.2 + 0.3 + 0.4) / 3 = 0.3. Its fourth component is 0, yet both
    // answers carry alpha 1: the alpha does not come from the stored value.
    EXPECT_NEAR(mono.mono, 0.3f, 1e-6f);
    EXPECT_EQ(mono.alpha, 1.0f);
    // Colour and mono each look the key up for themselves, so the same hash appears twice. It is
    // the hash of "tinwk.instUser.foo" in the golden table.
    EXPECT_EQ(askedKeys(stored), (std::vector<std::string>{"42f8fe6633bf4582", "42f8fe6633bf4582"}));

    // Another object's property of another name is not this one.
    TestShadeContext absent;
    absent.setInstanceUserProperty("bar", Rgb{0.2f, 0.3f, 0.4f, 0});
    expectColor(map->evalColor(absent, nullptr), 1, 0, 0, 1);
    const MonoAlpha fallback = map->evalMono(absent, nullptr);
    EXPECT_NEAR(fallback.mono, 0.7f, 1e-6f);
    EXPECT_EQ(fallback.alpha, 1.0f);
}

TEST_F(UserPropertyMapTest, TheDefaultInputsAreEvaluatedWithTheCallersContextAndBumpNeverLooksUp) {
    const EntityHolder<ProbeMap> color = ProbeMap::make();
    color->color = RgbAlpha{0.1f, 0.2f, 0.3f, 0.5f};
    color->bump = Dir{0.25f, 0, -0.25f, 0};
    const EntityHolder<ProbeMap> mono = ProbeMap::make();
    mono->mono = MonoAlpha{0.125f, 0.25f};
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UserPropertyMap");
    writeProperty(*map->getData(), u"defaultColor", holding(color));
    writeProperty(*map->getData(), u"defaultMono", holding(mono));
    TestShadeContext context;
    MapCache cache;
    // Alpha 0.5 comes through from the default input. The fixed alpha of 1 applies when a stored
    // colour is found, not when the map falls back.
    expectColor(map->evalColor(context, &cache), 0.1f, 0.2f, 0.3f, 0.5f);
    const MonoAlpha m = map->evalMono(context, &cache);
    EXPECT_EQ(m.mono, 0.125f);
    EXPECT_EQ(m.alpha, 0.25f);
    // Comparing addresses shows that the input received the caller's own context and not a copy.
    EXPECT_EQ(color->lastContext.load(), &context);
    // The evaluations above have already logged lookups. Clearing them makes the zero count after
    // evalBump and the single key at the end refer to the calls below alone.
    context.clearLog();
    // A stored value does not bend the surface: the bump is the default colour input's.
    context.setInstanceUserProperty("", Rgb{1, 1, 1, 0});
    const Dir bump = map->evalBump(context, &cache);
    EXPECT_EQ(bump.x, 0.25f);
    EXPECT_EQ(bump.z, -0.25f);
    EXPECT_EQ(context.count(Op::getUserProperty), 0);
    // An empty name still looks up the bare prefix.
    expectColor(map->evalColor(context, &cache), 1, 1, 1, 1);
    EXPECT_EQ(askedKeys(context), (std::vector<std::string>{"96b2194608d86fde"}));
}

// Each of the three last letters lies above 127 and becomes one underscore, so every name ends up
// at the key "tinwk.instUser.caf_" and finds the same stored colour. Names that must stay apart
// have to differ in their characters up to 127.
TEST_F(UserPropertyMapTest, NamesThatDifferOnlyAbove127ShareOneKey) {
    TestShadeContext context;
    context.setInstanceUserProperty("caf_", Rgb{0, 0.5f, 1, 0});
    for (const char16_t* name : {u"caf\u00e9", u"caf\u00e8", u"caf\u4e00"}) {
        // Every name needs a new map, because the key is made once at preparation.
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.UserPropertyMap");
        writeProperty(*map->getData(), u"name", String(name));
        expectColor(map->evalColor(context, nullptr), 0, 0.5f, 1, 1);
    }
    EXPECT_EQ(askedKeys(context), std::vector<std::string>(3, hex(stringHash64("tinwk.instUser.caf_"))));
}

TEST_F(UserPropertyMapTest, TheKeyIsHashedUpToItsFirstZero) {
    TestShadeContext context;
    context.setInstanceUserProperty("a", Rgb{0.5f, 0.5f, 0, 0});
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UserPropertyMap");
    // The explicit length of 3 carries the zero and the 'b' into the property; the constructor
    // without a length would already cut the name at "a". The cut checked here thus happens on the
    // way to the hash.
    const char16_t name[] = {u'a', 0, u'b'};
    writeProperty(*map->getData(), u"name", String(name, 3));
    expectColor(map->evalColor(context, nullptr), 0.5f, 0.5f, 0, 1);
    EXPECT_EQ(askedKeys(context), (std::vector<std::string>{hex(stringHash64("tinwk.instUser.a"))}));
}

TEST_F(UserPropertyMapTest, APayloadThatHoldsNoColourGivesTheDefaults) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UserPropertyMap");
    writeProperty(*map->getData(), u"name", String(u"id"));
    // A 4-byte integer under the key: reading a colour there would read past its end.
    TestShadeContext integer;
    // This setter takes the whole key with its prefix, unlike setInstanceUserProperty, which takes
    // just the user's name.
    integer.setUserPropertyUInt32("tinwk.instUser.id", 7);
    expectColor(map->evalColor(integer, nullptr), 1, 0, 0, 1);
    EXPECT_EQ(map->evalMono(integer, nullptr).mono, 0.0f);
    const uint32_t words[2] = {1, 2};
    TestShadeContext records;
    // Eight bytes in two records are still no colour. The map has to judge by the kind of payload
    // stored, not merely by whether the key is present.
    records.setUserPropertyRecords("tinwk.instUser.id", words, 4, 2);
    expectColor(map->evalColor(records, nullptr), 1, 0, 0, 1);
}

TEST_F(UserPropertyMapTest, NotANumberPositionsAndStoredValuesPassAsTheyAre) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UserPropertyMap");
    writeProperty(*map->getData(), u"name", String(u"tint"));
    TestShadeContext context;
    context.worldPosition = context.objectPosition = PrecisePos{kNaN, kNaN, kNaN};
    context.uvws[0] = Pos{kNaN, kNaN, kNaN, 0};
    // The property exists, so a channel that is not a number is returned as stored and does not
    // count as a missing value that would bring in the default.
    context.setInstanceUserProperty("tint", Rgb{0.5f, kNaN, 0.25f, 0});
    const RgbAlpha c = map->evalColor(context, nullptr);
    EXPECT_EQ(c.x, 0.5f);
    EXPECT_TRUE(std::isnan(c.y));
    EXPECT_EQ(c.w, 1.0f);
    // The key was made at preparation: a new name waits for the next one.
    writeProperty(*map->getData(), u"name", String(u"other"));
    // Nothing is stored under "other", so a key rebuilt from the new name would give the default
    // red with x = 1. Reading 0.5 shows the old key in use.
    EXPECT_EQ(map->evalColor(context, nullptr).x, 0.5f);
}

// ---- UnsupportedMap

using UnsupportedMapTest = HostMapsTest;

// A text map set up as the unsupported map sets up its own.
EntityHolder<IMap> referenceTextMap(const char16_t* text) {
    // Text, colours and size must match what the unsupported map gives its own text map, because
    // the tests below compare the two point by point and mostly exactly.
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.TextMap");
    writeProperty(*map->getData(), u"text", String(text));
    storeParameter(*map, u"textColor", Rgb{1, 1, 1, 0});
    storeParameter(*map, u"backgroundColor", Rgb{1, 0, 0, 0});
    writeProperty(*map->getData(), u"fontSize", int32_t{12});
    return map;
}
// Image-plane points over one tile of the text and beyond.
std::vector<Vector2> samplePoints() {
    // The grid has 16 rows (0 to 45 in steps of 3) and 60 columns (0 to 295 in steps of 5), 960
    // points in all.
    std::vector<Vector2> points;
    for (int y = 0; y < 48; y += 3)
        for (int x = 0; x < 300; x += 5) points.push_back(Vector2{float(x), float(y)});
    return points;
}

TEST_F(UnsupportedMapTest, TheParameterAndItsDefault) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UnsupportedMap");
    EXPECT_EQ(units(map->getClassName()), u"Morvek.UnsupportedMap");
    EXPECT_EQ(units(map->getData()->getName()), u"Morvek.UnsupportedMap.Data");
    EXPECT_EQ(propertyNames(*map), (std::vector<std::string>{"text"}));
    EXPECT_EQ(readProperty<String>(*map->getData(), u"text").toUtf8().text(), std::string("Unsupported map"));
}

TEST_F(UnsupportedMapTest, CameraReflectionAndRefractionSeeTheTextWhiteOnRedUnmapped) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UnsupportedMap");
    const EntityHolder<IMap> reference = referenceTextMap(u"Unsupported map");
    int white = 0, red = 0;
    // The value 9 names no ray type. It still has to see the text, which shows that black is the
    // answer for the one type Base and not the answer for types the map does not know.
    for (const RayType type :
         {RayType::Reflect, RayType::Refract, RayType::Direct, static_cast<RayType>(9)}) {
        for (const Vector2& point : samplePoints()) {
            TestShadeContext context;
            context.rayType = type;
            context.unprojected = point;
            // The host's unmapping halves; the map asks it to undo everything.
            context.colorMapping = [](const Rgb& c, Flags<ColorMappingExclude>) {
                return Rgb{c.x * 0.5f, c.y * 0.5f, c.z * 0.5f, 0};
            };
            // The reference runs on the same context as the map. Since exactly one unmapping is
            // recorded afterwards, it is the unsupported map that asks for it and not the text
            // map.
            const RgbAlpha expected = reference->evalColor(context, nullptr);
            const RgbAlpha c = map->evalColor(context, nullptr);
            // Halving a float in this range is exact, so equality is safe to demand here.
            ASSERT_EQ(c.x, expected.x * 0.5f);
            ASSERT_EQ(c.y, expected.y * 0.5f);
            ASSERT_EQ(c.z, expected.z * 0.5f);
            ASSERT_EQ(c.w, 1.0f);
            ASSERT_EQ(context.unmapFlags.size(), 1u);
            // No excluded bits means that every stage is to be undone.
            ASSERT_EQ(context.unmapFlags[0].bits(), 0u);
            // The counts come from the reference, not from the map under test. They guard against
            // sample points that hit only background, where the comparison would prove little.
            white += expected.x == 1 && expected.y == 1 && expected.z == 1;
            red += expected.x == 1 && expected.y == 0 && expected.z == 0;
        }
    }
    // Both colours are seen: the text and its background.
    EXPECT_GT(white, 0);
    EXPECT_GT(red, 0);
}

TEST_F(UnsupportedMapTest, GlobalIlluminationSeesBlackWhileMonoAndBumpAreTheTextMaps) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UnsupportedMap");
    const EntityHolder<IMap> reference = referenceTextMap(u"Unsupported map");
    for (const Vector2& point : samplePoints()) {
        TestShadeContext context;
        context.rayType = RayType::Base;
        context.unprojected = point;
        // Adding to red makes the call visible even on black: scaling would leave 0 as it was,
        // while here an unmapped black reads 0.25.
        context.colorMapping = [](const Rgb& c, Flags<ColorMappingExclude>) {
            return Rgb{c.x + 0.25f, c.y, c.z, 0};
        };
        // Black, still unmapped.
        expectColor(map->evalColor(context, nullptr), 0.25f, 0, 0, 1, 0);
        ASSERT_EQ(context.count(Op::colorUnMap), 1);
        ASSERT_EQ(context.log.back().args, "0,0,0 0");
        // Mono: no ray test, nothing undone.
        const MonoAlpha mono = map->evalMono(context, nullptr);
        const MonoAlpha expected = reference->evalMono(context, nullptr);
        ASSERT_EQ(mono.mono, expected.mono);
        ASSERT_EQ(mono.alpha, expected.alpha);
        const Dir bump = map->evalBump(context, nullptr);
        // A sum of squares is zero only when all three components are, so one assertion covers the
        // whole vector.
        ASSERT_EQ(bump.x * bump.x + bump.y * bump.y + bump.z * bump.z, 0.0f);
        // The count is still the one from evalColor: neither the mono nor the bump evaluation has
        // asked the host.
        ASSERT_EQ(context.count(Op::colorUnMap), 1);
    }
}

TEST_F(UnsupportedMapTest, EachMapHasItsOwnTextFixedAtPreparation) {
    const EntityHolder<IMap> first = makeMapByName(u"Morvek.UnsupportedMap");
    const EntityHolder<IMap> second = makeMapByName(u"Morvek.UnsupportedMap");
    writeProperty(*second->getData(), u"text", String(u"WWWWWWWWWWWW"));
    const EntityHolder<IMap> reference = referenceTextMap(u"Unsupported map");
    const EntityHolder<IMap> other = referenceTextMap(u"WWWWWWWWWWWW");
    const auto colorsOf = [](const IMap& map) {
        std::vector<float> reds;
        for (const Vector2& point : samplePoints()) {
            TestShadeContext context;
            context.unprojected = point;
            const RgbAlpha c = map.evalColor(context, nullptr);
            // The weights give each of the two colours its own number: red is 1 and white is 1 + 2
            // + 4 = 7.
            reds.push_back(c.x + 2 * c.y + 4 * c.z);
        }
        return reds;
    };
    // This first pass also prepares the map, so the text written further down comes too late to be
    // used.
    const std::vector<float> before = colorsOf(*first);
    EXPECT_EQ(before, colorsOf(*reference));
    EXPECT_EQ(colorsOf(*second), colorsOf(*other));
    // If both texts looked alike at the sample points, the last check would pass even after a
    // change of text. This one rules that out.
    EXPECT_NE(before, colorsOf(*other));
    // A new text after preparation leaves the prepared text map as it was.
    writeProperty(*first->getData(), u"text", String(u"WWWWWWWWWWWW"));
    EXPECT_EQ(colorsOf(*first), before);
}

TEST_F(UnsupportedMapTest, AnImagePositionThatIsNotANumberShowsTheBackground) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UnsupportedMap");
    for (const Vector2& point :
         {Vector2{kNaN, 3}, Vector2{3, kNaN}, Vector2{std::numeric_limits<float>::infinity(), 0}}) {
        TestShadeContext context;
        context.unprojected = point;
        context.worldPosition = PrecisePos{kNaN, kNaN, kNaN};
        expectColor(map->evalColor(context, nullptr), 1, 0, 0, 1, 0);
        // The mean of red is a third. The expected value is formed as a product with the rounded
        // constant so that it matches to the last bit.
        EXPECT_EQ(map->evalMono(context, nullptr).mono, 1.0f * 0.33333334f);
    }
    // An empty text renders nothing: the background everywhere.
    const EntityHolder<IMap> empty = makeMapByName(u"Morvek.UnsupportedMap");
    writeProperty(*empty->getData(), u"text", String());
    for (const Vector2& point : samplePoints()) {
        TestShadeContext context;
        context.unprojected = point;
        expectColor(empty->evalColor(context, nullptr), 1, 0, 0, 1, 0);
    }
}

}  // namespace misc_maps_host_test
