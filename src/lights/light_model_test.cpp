/*
 * Checks how light properties are registered, shown, hidden and edited, how a scene hands out and
 * frees lights, how the sun is placed, and how image sequences pick a file. Tests of a single
 * light build it without a scene through newLight; tests that need light slots, the environment,
 * the object tree or IES files run on the scene fixture. Values reach a light in two ways: set and
 * setValue act like an import, while setFromEditor also runs the editor setters, which may change
 * a second property. Many tests loop over a table of cases and print the case with a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sdkutils/base/civil_date.h"
#include "sdkutils/texbuf/ies_profile_test.h"
#include "src/lights/light_preparation.h"
#include "src/lights/light_property_descs.h"
#include "src/lights/light_property_handlers.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/lights/sun_geometry.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/image_sequence.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

// Turns degrees into the radians in which the spot angles are stored; dividing by it turns an
// arcsine back into degrees.
constexpr float kDeg = 3.14159265358979323846f / 180.0f;

PropertyDescriptionsManager& registry() { return testing::lightRegistry(); }

// Builds a light that belongs to no scene. The kind is written through the type property, as an
// import would do it, so the rules that depend on the kind see it.
std::unique_ptr<LightEx> newLight(int32_t kind) {
    // The result is dropped on purpose: the call comes first so that the shared registry has been
    // obtained before the constructor runs.
    registry();
    auto light = std::make_unique<LightEx>(nullptr, true);
    light->prop(kLightType)->setValue(Variant(kind));
    return light;
}

void set(LightEx& l, const char* name, const Variant& v) { testing::setLightProperty(l, name, v); }
// The name must be one of the registered properties, since the result of the lookup is used
// without a test; a misspelt name ends the test run instead of reading as hidden.
bool shown(const LightEx& l, const char* name) { return l.properties().findProperty(name)->isEnabled(); }
float floatOf(const LightEx& l, const char* name) { return l.properties().findProperty(name)->getFloat(); }

TEST(LightPropertyDescs, GroupHoldsEveryPropertyWithSlotsAndOrder) {
    const auto light = newLight(0);
    const PropertyList& list = light->properties();
    EXPECT_EQ(list.count(), 103);
    // Slots and list positions are two numberings. Slots 38 and 39 hold no property, so code that
    // walks the slots has to expect null, while the list has no such gaps.
    EXPECT_EQ(light->prop(38), nullptr);
    EXPECT_EQ(light->prop(39), nullptr);
    // With both at -1, a missing geo_coordinates fails the comparison below, because no position
    // is smaller than -1.
    int32_t date = -1, geo = -1;
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list.at(i)->description().name == "date") date = i;
        if (list.at(i)->description().name == "geo_coordinates") geo = i;
    }
    EXPECT_LT(date, geo);
    EXPECT_EQ(light->prop(kLightDate)->description().name, "date");
    EXPECT_EQ(light->prop(kLightSimpleLightPortal)->description().name, "simpleLightPortal");
    EXPECT_EQ(light->prop(kLightTimeZone)->description().enumValues.count(), kTimeZoneCount);
    EXPECT_EQ(light->prop(kLightIntensity)->description().variantTexts.count(), 8);
}

TEST(LightPropertyDescs, SkyAndNeverSavedFlagsSitOnTheirSlotsOnly) {
    const auto light = newLight(0);
    for (int32_t s = 0; s < kLightSlotCount; ++s) {
        const Property* p = light->prop(s);
        if (!p) continue;
        // Both expected values are worked out from the slot number alone, and the comparisons go
        // both ways: a flag on a slot outside these ranges fails just as a missing one does.
        const bool sky = s == kLightColor || s == kLightIntensity || (s >= 19 && s <= 37);
        const bool neverSaved = s >= 84 && s <= 91;
        EXPECT_EQ((p->description().categories & kLightSkyCategory) != 0, sky) << s;
        EXPECT_EQ((p->description().flags & PropertyDescription::FlagTransient) != 0, neverSaved) << s;
        // The IES file's values are shown, not edited.
        EXPECT_EQ((p->description().flags & PropertyDescription::FlagReadOnly) != 0, neverSaved) << s;
    }
}

TEST(LightPropertyDescs, SecondRegistrationChangesNothing) {
    PropertyDescriptionsManager& m = registry();
    const InternedString group = m.getGroupHandle("Light");
    // The address is kept, not a copy, so the last check shows that the second registration left
    // the very same description in place and pointers to it still hold.
    const PropertyDescription* before = m.findDescription(group, "intensity");
    createLightPropertyDescs(m);
    EXPECT_EQ(m.groupDescriptions(group)->count(), 103);
    EXPECT_EQ(m.findDescription(group, "intensity"), before);
}

TEST(LightHandlers, TextureRulesOfARectangleLight) {
    auto l = newLight(7);
    set(*l, "rect_has_texture", Variant(true));
    set(*l, "use_texture", Variant(true));
    // With the texture in use the colour has no say, so it is hidden and the resolution is shown;
    // switching use_texture off swaps the two back, although rect_has_texture stays on.
    EXPECT_FALSE(shown(*l, "color"));
    EXPECT_TRUE(shown(*l, "tex_resolution"));
    set(*l, "use_texture", Variant(false));
    EXPECT_TRUE(shown(*l, "color"));
    EXPECT_FALSE(shown(*l, "tex_resolution"));
}

TEST(LightHandlers, PortalFlagHidesOnlyOnPortalKinds) {
    struct Case {
        int32_t kind;
        bool hidden;
    };
    // The flag is set on every light here, but on kind 8 it hides nothing. Kinds 7 and 11 lose the
    // whole list of names below.
    for (const Case c : {Case{8, false}, Case{7, true}, Case{11, true}}) {
        auto l = newLight(c.kind);
        set(*l, "simpleLightPortal", Variant(true));
        for (const char* name : {"intensity", "color", "invisible", "doubleSided", "shadows",
                                 "use_global_light_level", "shadowBias"})
            EXPECT_EQ(shown(*l, name), !c.hidden) << c.kind << " " << name;
    }
}

TEST(LightHandlers, PairSettersKeepTheirGap) {
    // One edit and its effect on the partner. The edited value is in the units the editor shows
    // and the partner's are in stored units, so 179 is entered in degrees while 60 degrees is
    // written as 60 * kDeg.
    struct Case {
        const char* edited;
        float entered;  // shown units
        const char* other;
        float otherBefore;  // stored units
        float otherAfter;
    };
    // A hotspot_direct of 10 lifts a fallsize_direct of 1 to 13, a gap of 3. Near the ends the
    // partner stops at the limit: a fallsize of 2 takes the hotspot down to 0, and a hotspot_spot
    // of 179 takes the fallsize to 180. The attenuation pairs have no gap: a start of 5 moves an
    // end of 2 to 5.
    const Case cases[] = {
        {"hotspot_spot", 179, "fallsize_spot", 60 * kDeg, 180 * kDeg},
        {"fallsize_spot", 2, "hotspot_spot", 1 * kDeg, 0},
        {"fallsize_direct", 2, "hotspot_direct", 1, 0},
        {"hotspot_direct", 10, "fallsize_direct", 1, 13},
        {"near_attenuation_start", 5, "near_attenuation_end", 2, 5},
        {"far_attenuation_end", 1, "far_attenuation_start", 4, 1},
    };
    for (const Case& c : cases) {
        // Kind 1 serves for the spot pairs and the direct pairs alike.
        auto l = newLight(1);
        set(*l, c.other, Variant(c.otherBefore));
        // The partner has to be in place before this line, since the setter compares the entered
        // value with it. Written with setValue, the edited property would leave the partner alone.
        l->properties().findProperty(c.edited)->setFromEditor(Variant(c.entered));
        EXPECT_NEAR(floatOf(*l, c.other), c.otherAfter, 1e-5f) << c.edited;
    }
}

TEST(LightHandlers, ImportedValuesNeverRunTheEditorSetters) {
    auto l = newLight(1);
    set(*l, "near_attenuation_end", Variant(1.0f));
    set(*l, "near_attenuation_start", Variant(5.0f));
    // The start of 5 now lies past the end of 1 and stays there: an import keeps the values as
    // they came, in whatever order they are written.
    EXPECT_EQ(floatOf(*l, "near_attenuation_end"), 1.0f);
}

// Stands in for a loaded IES file. The two numbers differ by a factor of 4, so a mode that takes
// the wrong one shows up in the result.
LightIesInfo testProfile(const LightEx&) {
    LightIesInfo info;
    info.integratedPower = 1000;
    info.maxIntensity = 250;
    return info;
}

TEST(LightHandlers, IesIntensityModeRescales) {
    struct Case {
        bool profile;
        int32_t from, to;
        float intensityBefore, intensityAfter;
    };
    // From mode 2 to mode 3 the intensity keeps its ratio to the profile: 2000 / 1000 is 2, and 2
    // * 250 gives 500. Going to mode 0 drops the 7 that was there and takes the integrated power
    // of 1000.
    const Case cases[] = {
        {false, 0, 1, 5, 39.47842f},  // no prescribed power: the fallback, factor 1 from mode 0
        {true, 2, 3, 2000, 500},
        {true, 2, 2, 2000, 2000},  // the same mode changes nothing
        {true, 3, 0, 7, 1000},
    };
    for (const Case& c : cases) {
        // The source is shared by all lights rather than held by one, so each case sets its own,
        // and the last line of the test clears it for the tests that follow.
        setLightIesInfoSource(c.profile ? testProfile : nullptr);
        auto l = newLight(6);
        Property* mode = l->prop(kLightIesIntensityMode);
        // setValue puts the starting mode in without rescaling; the intensity is written after it
        // and is then read as a value of that mode.
        mode->setValue(Variant(c.from));
        set(*l, "intensity", Variant(c.intensityBefore));
        mode->setFromEditor(Variant(c.to));
        EXPECT_NEAR(floatOf(*l, "intensity"), c.intensityAfter, 1e-3f) << c.from << "->" << c.to;
        EXPECT_EQ(mode->getInt(), c.to);
    }
    setLightIesInfoSource(nullptr);
}

TEST(LightHandlers, FailedIesProfileZeroesTheFileValues) {
    auto l = newLight(6);
    set(*l, "ies_prescribed_power", Variant(12.0f));
    set(*l, "ies_file", Variant::string("missing.ies"));
    EXPECT_FALSE(l->iesProfile.valid());  // a light without a scene has no manager
    // The 12 written above must not outlive the failed load: values that come from the file are
    // zeroed, and the intensity with them.
    EXPECT_EQ(floatOf(*l, "ies_prescribed_power"), 0.0f);
    EXPECT_EQ(floatOf(*l, "intensity"), 0.0f);
    EXPECT_TRUE(shown(*l, "ies_light_shape_file"));
    EXPECT_FALSE(shown(*l, "ies_light_shape"));
}

TEST(LightObject, IntensityDisplayModeFollowsKindAndQuantity) {
    auto l = newLight(0);
    set(*l, "quantity", Variant(int32_t(3)));
    // For kind 0 the display variant follows the quantity, 3 for 3. For kind 6 it follows the IES
    // intensity mode, where mode 3 selects variant 5, so the mode number is not used as the
    // variant as it stands.
    EXPECT_EQ(l->prop(kLightIntensity)->variant(), 3);
    auto ies = newLight(6);
    set(*ies, "ies_intensity_mode", Variant(int32_t(3)));
    EXPECT_EQ(ies->prop(kLightIntensity)->variant(), 5);
}

TEST(LightObject, SkyPropertyOfASunMarksItsSunData) {
    auto l = newLight(10);
    l->sunData = std::make_unique<LightSunData>();
    // Cleared by hand so that a mark found later can come only from the writes below. shadowBias
    // is no sky property and leaves it at 0; color is one and raises it.
    l->sunData->dirty = 0;
    set(*l, "shadowBias", Variant(0.5f));
    EXPECT_EQ(l->sunData->dirty, 0);
    set(*l, "color", Variant::color(1, 0, 0));
    EXPECT_EQ(l->sunData->dirty, 1);
}

using LightTableTest = testing::LightSceneTest;

TEST_F(LightTableTest, FreedSlotIsReusedOnce) {
    Scene& s = *scene;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.allocLight(true), i);
    s.removeLight(3);
    s.removeLight(3);  // already free: must not go on the free list twice
    s.removeLight(9);  // outside the table
    EXPECT_EQ(s.lights().liveLightCount(), 4);
    // Slot 3 is handed out again before the table grows, so the count stays at 5 and the highest
    // index at 4.
    EXPECT_EQ(s.allocLight(true), 3);
    EXPECT_EQ(s.lightObjects().count(), 5);
    EXPECT_EQ(s.lights().highestLightIndex(), 4);
    // Had the second removal put slot 3 on the free list again, this call would return 3 and two
    // owners would share one light. With the list empty the table grows to slot 5.
    EXPECT_EQ(s.allocLight(true), 5);
    EXPECT_EQ(s.lightObjects()[3]->slot, 3);
    EXPECT_EQ(s.lightObjects()[3]->removed, 0);
}

TEST_F(LightTableTest, RemovedLightIsResetAndClearDeletesAll) {
    Scene& s = *scene;
    const int32_t i = s.allocLight(true);
    // The table holds pointers, and a removed light stays allocated in its slot, so l can still be
    // read after removeLight. clearLights deletes the objects, and l must not be used after that.
    LightEx* l = s.lightObjects()[i];
    l->name = "lamp";
    l->prop(kLightIntensity)->setValue(Variant(4.0f));
    s.removeLight(i);
    EXPECT_EQ(l->name, "");
    // The intensity is back at its default of 1 rather than at 4, so the next owner of the slot
    // inherits nothing.
    EXPECT_EQ(l->prop(kLightIntensity)->getFloat(), 1.0f);
    s.lights().clearLights();
    EXPECT_EQ(s.lightObjects().count(), 0);
    EXPECT_EQ(s.lights().highestLightIndex(), -1);
    // Clearing also empties the free list: numbering starts again at 0 instead of handing out a
    // slot that is gone.
    EXPECT_EQ(s.allocLight(true), 0);
}

TEST_F(LightTableTest, DefaultSunSitsAt45DegreesAroundItsUpVector) {
    // Both rounds use the same scene, so the end of the loop takes the sun out and clears the
    // object tree before the next sun is made.
    for (const bool yUp : {false, true}) {
        Scene& s = *scene;
        const int32_t i = createDefaultSun(s, yUp, false);
        LightEx& sun = *s.lightObjects()[i];
        EXPECT_EQ(sun.name, "Kestrix Default Sun");
        EXPECT_EQ(sun.kind(), 10);
        EXPECT_FALSE(sun.prop(kLightEnabled)->getBool());
        EXPECT_FLOAT_EQ(sun.prop(kLightIntensity)->getFloat(), 0.033f);
        EXPECT_EQ(sun.prop(kLightSkyModel)->getInt(), 4);
        EXPECT_EQ(sun.prop(kLightSunPositionMode)->getInt(), 1);
        EXPECT_FLOAT_EQ(sun.prop(kLightAltitude)->getFloat(), 45.0f);
        // The direction towards the sun is the transform's third column.
        const float up = yUp ? sun.transform[7] : sun.transform[8];
        // At an altitude of 45 degrees the part of the direction along the up vector is sin 45,
        // about 0.7071, whichever axis is up.
        EXPECT_NEAR(up, std::sqrt(0.5f), 1e-5f);
        // The environment points at this sun even though the light itself is disabled.
        EXPECT_EQ(s.lights().envSun(), &sun);
        EXPECT_EQ(s.objectTree().objects[sun.objectIndex].movable, &sun);
        s.removeLight(i);
        EXPECT_EQ(s.lights().envSun(), nullptr);
        EXPECT_EQ(s.lights().envHasSun(), 0);
        // The tree entry outlives the light but no longer points at it. The sun was the first
        // object of an empty tree, hence index 0.
        EXPECT_EQ(s.objectTree().objects[0].movable, nullptr);
        s.objectTree().clear();
    }
}

TEST_F(LightTableTest, RectangleLightChangesSetTheSceneFlags) {
    struct Case {
        const char* name;
        Variant value;
        uint8_t texturesDirty;
    };
    // A size change leaves the light textures alone, while a new resolution or switching the
    // texture on asks for them to be made again.
    const Case cases[] = {{"u_size", Variant(2.0f), 0},
                          {"tex_resolution", Variant(int32_t(64)), 1},
                          {"use_texture", Variant(true), 1}};
    for (const Case& c : cases) {
        Scene& s = *scene;
        LightEx& l = testing::addLight(s, 7);
        // Adding the light may raise the flags as well, so they are cleared after it and before
        // the one write under test.
        internals(s).lightsDirty() = internals(s).lightTexturesDirty() = 0;
        set(l, c.name, c.value);
        EXPECT_EQ(s.lights().lightsDirty(), 1) << c.name;
        EXPECT_EQ(s.lights().lightTexturesDirty(), c.texturesDirty) << c.name;
    }
}

TEST_F(LightTableTest, SkyPropertiesShowWithTheSkyEnvironment) {
    Scene& s = *scene;
    LightEx& sun = *s.lightObjects()[createDefaultSun(s, false, true)];
    EXPECT_FALSE(shown(sun, "ground_albedo"));
    s.lights().setEnvUseTexture(2);
    // The test asks for the refresh itself after changing the environment. The later change of
    // sky_model needs no such call, because writing that property updates what is shown.
    sun.updateSkyVisibility();
    EXPECT_TRUE(shown(sun, "ground_albedo"));
    EXPECT_FALSE(shown(sun, "turbidity"));  // the PRG clear sky has none
    EXPECT_FALSE(shown(sun, "horiz_illum"));
    set(sun, "sky_model", Variant(int32_t(1)));
    EXPECT_TRUE(shown(sun, "turbidity"));
    EXPECT_TRUE(shown(sun, "horiz_illum"));
}

TEST_F(LightTableTest, DuplicateTakesTheTreeEntryAndCopiesTheLight) {
    Scene& s = *scene;
    // The reference stays good when duplicate adds a light, since the table stores pointers and
    // growing it does not move the lights.
    LightEx& l = testing::addLight(s, 7);
    l.prop(kLightIntensity)->setValue(Variant(6.0f));
    set(l, "rect_has_texture", Variant(true));
    set(l, "use_texture", Variant(true));
    l.transform[9] = 4;
    l.skySun = 1;
    // The tree entry has to exist first: duplicate fills its empty movable and takes the name of
    // the copy from it, not from the original.
    const int32_t entry = s.objectTree().addObject(nullptr, "lamp copy", -1, -1, 0);
    LightEx* copy = l.duplicate(entry, 12);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &l);
    EXPECT_EQ(copy->name, "lamp copy");
    EXPECT_EQ(copy->instanceId, 12);
    EXPECT_EQ(copy->transform[9], 4);
    // The skySun mark is not carried over, so the copy does not claim to be the sky's sun as the
    // original does.
    EXPECT_EQ(copy->skySun, 0);
    EXPECT_EQ(copy->kind(), 7);
    EXPECT_EQ(copy->prop(kLightIntensity)->getFloat(), 6.0f);
    // The colour is hidden on the copy too, so the state that follows from the texture properties
    // came along with the values.
    EXPECT_FALSE(copy->prop(kLightColor)->isEnabled());
    EXPECT_EQ(s.objectTree().objects[entry].movable, copy);
}

TEST(LightHandlers, ShadowOptionsFollowKindAndSoftShadows) {
    struct Case {
        int32_t kind;
        bool soft;
        int32_t shape;
        bool softShown, illuminationShown, radius1Shown;
    };
    // Kind 6 shows the three options. Kinds 0 and 1 show the soft shadow switch but, in these
    // cases, not the two options after it. Kind 7 shows none, even with soft shadows on.
    const Case cases[] = {{6, true, 0, true, true, true},
                          {1, true, 1, true, false, false},
                          {0, false, 0, true, false, false},
                          {7, true, 0, false, false, false}};
    for (const Case& c : cases) {
        auto l = newLight(c.kind);
        set(*l, "shadowShape", Variant(c.shape));
        set(*l, "soft_shadows", Variant(c.soft));
        EXPECT_EQ(shown(*l, "soft_shadows"), c.softShown) << c.kind;
        EXPECT_EQ(shown(*l, "soft_illumination"), c.illuminationShown) << c.kind;
        EXPECT_EQ(shown(*l, "shadowRadius1"), c.radius1Shown) << c.kind;
    }
}

TEST_F(LightTableTest, UnitSphereOfOneSegmentCountIsMadeOnce) {
    // Collects the wrappers that were newly made. Asking again for 20 segments returns the first
    // wrapper and adds nothing; 12 segments and the rectangle each add one, which makes three.
    TsUtils::Table<BLASWrapper*> build{-1};
    BLASWrapper* a = scene->lights().createUnitSphere(build, 20);
    EXPECT_EQ(scene->lights().createUnitSphere(build, 20), a);
    EXPECT_EQ(build.count(), 1);
    EXPECT_NE(scene->lights().createUnitSphere(build, 12), a);
    EXPECT_EQ(build.count(), 2);
    BLASWrapper* rect = scene->lights().createUnitLightRect(build);
    EXPECT_EQ(scene->lights().createUnitLightRect(build), rect);
    EXPECT_EQ(build.count(), 3);
}

TEST(SunGeometry, SolarPositionAtTheEpoch) {
    // Day numbers count from noon on 1 January 2000, so a day fraction of 0.5 on that date gives
    // exactly 0.
    EXPECT_DOUBLE_EQ(solarDayNumber(2000, 1, 1, 0.5), 0.0);
    double alt = 0, az = 0;
    // The place goes in as longitude and then latitude, and the date as year, month, day. The
    // results are in degrees, with azimuth 180 for south.
    computeSolarPosition(0, 0, 2000, 1, 1, 0.5, alt, az);
    // At n = 0 the sun's declination is about -23 degrees: the equator sees it 67 degrees
    // high around noon, to the south.
    EXPECT_NEAR(alt, 67, 1.5);
    EXPECT_NEAR(az, 180, 5);
}

TEST(SunGeometry, TheSunMovesSmoothlyThroughTheWholeDay) {
    struct Place {
        double latitude, longitude;
        int32_t year, month, day;
    };
    // Sofia's short summer night (its dawn passed 5 degrees below the horizon at 02:20:17 UTC,
    // where the sun stood 20 degrees up), the equator, a pole in its polar day and a winter.
    const Place places[] = {
        {42.65, 23.395, 2024, 6, 21}, {0, 0, 2024, 3, 20}, {89.5, 0, 2024, 6, 21}, {60, -150, 1999, 12, 31}};
    for (const Place& p : places) {
        double before = 0, az = 0;
        computeSolarPosition(p.longitude, p.latitude, p.year, p.month, p.day, 0, before, az);
        double highest = before, lowest = before;
        // Steps of one second through the whole day, up to and including fraction 1.0. A quarter
        // of a degree a minute is about 0.0042 degrees a step, so the limit of 0.01 leaves room
        // for the air's lift but not for a jump.
        for (int32_t second = 1; second <= 86400; ++second) {
            double alt = 0;
            computeSolarPosition(p.longitude, p.latitude, p.year, p.month, p.day, second / 86400.0, alt, az);
            // The sun moves a quarter of a degree a minute at most; the air's lift near the
            // horizon adds a little to it.
            ASSERT_LT(std::fabs(alt - before), 0.01)
                << p.latitude << ", " << p.longitude << " at " << second << " s: " << before << " -> " << alt;
            before = alt;
            highest = std::max(highest, alt);
            lowest = std::min(lowest, alt);
        }
        // The lift of the air must not push the sun past the zenith, nor the altitude below
        // straight down.
        EXPECT_LE(highest, 90.0) << p.latitude;
        EXPECT_GE(lowest, -90.0) << p.latitude;
    }
}

TEST(SunGeometry, GregorianCorrectionStartsOn15October1582) {
    struct Case {
        int32_t y, m, d;
        bool gregorian;
    };
    // The later dates have a day below 15 or a month below 10. They catch a comparison that tests
    // year, month and day separately instead of as one date: 1 November 1582 lies after the change
    // although its day is 1.
    const Case cases[] = {{1582, 10, 14, false}, {1582, 10, 15, true}, {1582, 11, 1, true},
                          {1582, 11, 14, true},  {1583, 1, 1, true},   {1583, 1, 14, true}};
    for (const Case& c : cases) {
        // The correction of those years is -10 days against the plain Julian count.
        int32_t year = c.m <= 2 ? c.y - 1 : c.y, month = c.m <= 2 ? c.m + 12 : c.m;
        // January and February count as months 13 and 14 of the year before. For 15 October 1582
        // this gives 577825 + 336 + 15 + 1720994.5 - 2451545 = -152374.5, and the correction makes
        // it -152384.5.
        const double julian =
            std::floor(365.25 * year) + std::floor(30.6001 * (month + 1)) + c.d + 1720994.5 - 2451545;
        // The divisions must stay whole-number ones: for 1582 they give 3 - 15 + 2 = -10.
        const double b = year / 400 - year / 100 + 2;
        EXPECT_DOUBLE_EQ(solarDayNumber(c.y, c.m, c.d, 0), julian + (c.gregorian ? b : 0))
            << c.m << "/" << c.d;
    }
}

// The dates a sun's date property takes are the sun's days one after the other, and the
// calendar's: a date it refuses (29 February 1900, 31 April, 10 October 1582) is one the sun
// would count as another day.
TEST(SunGeometry, TheDatesTheSunTakesAreItsDaysInOrder) {
    const auto sun = newLight(10);
    const PropertyDescription& date = sun->prop(kLightDate)->description();
    // The spans take in the years around zero, the change of calendar in 1582, 1900 without a leap
    // day, and 2000 and 2024 with one.
    const struct {
        int32_t first, last;
    } spans[] = {{-9, 9}, {1499, 1601}, {1899, 1901}, {1999, 2001}, {2023, 2025}};
    for (const auto& span : spans) {
        double previous = 0;
        bool first = true;
        for (int32_t year = span.first; year <= span.last; ++year)
            for (int32_t month = 1; month <= 12; ++month)
                for (int32_t day = 1; day <= 31; ++day) {
                    // Variant::date takes day, month, year, while isCalendarDate takes year,
                    // month, day.
                    const bool taken = date.accepts(Variant::date(day, month, year));
                    ASSERT_EQ(taken, TsUtils::isCalendarDate(year, month, day))
                        << day << "." << month << "." << year;
                    if (!taken) continue;
                    const double n = solarDayNumber(year, month, day, 0);
                    // The first date of a span has nothing to follow, because the spans do not
                    // touch. After that a step other than 1 means the sun skipped a day or counted
                    // one twice.
                    if (!first) ASSERT_DOUBLE_EQ(n, previous + 1) << day << "." << month << "." << year;
                    previous = n;
                    first = false;
                }
    }
    // The first Gregorian day follows the last Julian one.
    EXPECT_DOUBLE_EQ(solarDayNumber(1582, 10, 15, 0), solarDayNumber(1582, 10, 4, 0) + 1);
}

TEST(SunGeometry, FramesAndAltitudeAzimuthRoundTrip) {
    const SunMatrix f = frameFromUpVector(kxmath::float3{0, 1, 0});
    // With y up, x stays as it is and the second row becomes -z; x cross -z is y again, so the
    // frame stays right-handed.
    EXPECT_EQ(f.row[0].x, 1);
    EXPECT_NEAR(f.row[1].z, -1, 1e-6f);
    // The third vector is tilted off the axes and close to unit length: 0.09 + 0.16 + 0.75 is 1.
    for (const kxmath::float3 up :
         {kxmath::float3{0, 0, 1}, kxmath::float3{0, 1, 0}, kxmath::float3{0.3f, 0.4f, 0.866f}}) {
        const SunMatrix m = sunMatrixFromAltitudeAzimuth(30, 120, up);
        float alt = 0, az = 0;
        // The way back needs the same up vector, since altitude and azimuth are measured against
        // it.
        directionToAltitudeAzimuth(m, up, alt, az);
        EXPECT_NEAR(alt, 30, 1e-3f);
        EXPECT_NEAR(az, 120, 1e-3f);
    }
}

TEST(SunGeometry, GeolocationMatrixPointsAtTheSolarPosition) {
    double alt = 0, az = 0;
    computeSolarPosition(23.395, 42.65, 2020, 6, 21, 0.4, alt, az);
    // The date goes in as day, month, year here, the reverse of computeSolarPosition above.
    const SunMatrix m = sunMatrixFromGeolocation(true, 0, 23.395, 42.65, 21, 6, 2020, 0.4);
    // Row 2 points at the sun, so its part along the up axis is the sine of the altitude. The
    // first argument picks that axis: z for true, y for false.
    EXPECT_NEAR(std::asin(m.row[2].z) / kDeg, alt, 1e-3);
    const SunMatrix y = sunMatrixFromGeolocation(false, 0, 23.395, 42.65, 21, 6, 2020, 0.4);
    EXPECT_NEAR(std::asin(y.row[2].y) / kDeg, alt, 1e-3);
}

TEST(ImageSequence, ListFramesByEndCondition) {
    struct Case {
        int32_t end;
        int32_t entries[6];
        int32_t beforeStart;
    };
    // A list of three images read over six frames. Condition 0 starts over, so frame 3 gives entry
    // 0. Condition 1 runs back and shows the last entry twice. Condition 2 holds the last entry.
    // Before the start, condition 0 wraps round to entry 2 and the others stay at 0.
    const Case cases[] = {{0, {0, 1, 2, 0, 1, 2}, 2}, {1, {0, 1, 2, 2, 1, 0}, 0}, {2, {0, 1, 2, 2, 2, 2}, 0}};
    for (const Case& c : cases) {
        ImageSequenceParams p;
        p.listEndCondition = c.end;
        for (int32_t f = 0; f < 6; ++f) {
            p.currentFrame = f;
            EXPECT_EQ(imageListEntry(p, 3), c.entries[f]) << c.end << " frame " << f;
        }
        p.currentFrame = -1;
        EXPECT_EQ(imageListEntry(p, 3), c.beforeStart) << c.end;
    }
    ImageSequenceParams p;
    // An empty list and an unknown end condition both answer -1, so the caller has to test the
    // result before using it as an index.
    EXPECT_EQ(imageListEntry(p, 0), -1);
    p.listEndCondition = 3;
    EXPECT_EQ(imageListEntry(p, 3), -1);
}

TEST(ImageSequence, FrameOfTheSequence) {
    ImageSequenceParams p;
    p.currentFrame = 11;
    p.frameNumber = 5;
    p.frameOffset = 2;
    // A frame number that is set wins over the current frame: 5 + 2 is 7, and the 11 plays no
    // part. INT32_MIN means that none is set, and then the current frame counts.
    EXPECT_EQ(imageSequenceFrame(p), 7);
    p.frameNumber = INT32_MIN;
    p.frameOffset = 0;
    EXPECT_EQ(imageSequenceFrame(p), 11);
}

TEST(ImageSequence, ResolvesTheFrameFile) {
    struct Case {
        bool sequence;
        const char* in;
        const char* out;
        bool animated;
    };
    // With frame 5 + 2 = 7, the digits of a name are replaced only for a sequence, and keep their
    // width: 0012 becomes 0007. A frame tag is filled in even without the sequence flag, padded to
    // four digits for frame04. The list file stays unresolved here.
    const Case cases[] = {
        {false, "tex/wood.png", "tex/wood.png", false},
        {false, "tex/shot0012.png", "tex/shot0012.png", false},
        {true, "tex/shot0012.png", "tex/shot0007.png", true},
        {false, "tex/shot<frameNum>.png", "tex/shot7.png", true},
        {false, "tex/shot<frame04>.png", "tex/shot0007.png", true},
        {false, "tex/list.ifl", "tex/list.ifl", false},
    };
    for (const Case& c : cases) {
        ImageSequenceParams p;
        p.frameSequence = c.sequence;
        p.frameNumber = 5;
        p.frameOffset = 2;
        // The name is changed in place, so each case works on its own copy.
        TsUtils::CharString name(c.in);
        EXPECT_EQ(resolveImageSequenceFrame(nullptr, name, p), c.animated) << c.in;
        EXPECT_STREQ(name.c_str(), c.out) << c.in;
    }
}

TEST(ImageSequence, NullPluginReadsAsAStillImage) {
    ImageSequenceParams p;
    // A value other than zero goes in first, to show that the read resets the field instead of
    // leaving it.
    p.listPlaybackRate = 3;
    readImageSequenceParams(p, nullptr);
    EXPECT_FALSE(p.frameSequence);
    EXPECT_EQ(p.frameNumber, 0);
    EXPECT_EQ(p.listPlaybackRate, 0.0f);
}

TEST_F(LightTableTest, IesFileLoadsThroughTheScenesManager) {
    Scene& s = *scene;
    LightEx& l = testing::addLight(s, 6);
    kestrix::testing::IesFile file;
    file.header = "IESNA:LM-63-2002\n";
    // The negative width and height describe a round body 0.3 across, and the length stays an
    // ordinary size. That is why the light reports a diameter and a length below but keeps the
    // width hidden.
    file.width = -0.3f;
    file.length = 0.6f;
    file.height = -0.3f;
    const std::string path = kestrix::testing::writeFile("light.ies", file.text());
    set(l, "ies_file", Variant::string(path.c_str()));
    ASSERT_TRUE(photometricFiles.isLoaded(l.iesProfile));
    EXPECT_EQ(l.iesProfile.owner(), &photometricFiles);
    EXPECT_EQ(l.prop(kLightIesLightShapeFile)->getInt(), 5);
    EXPECT_NEAR(floatOf(l, "ies_light_length_file"), 0.6f, 1e-6f);
    EXPECT_NEAR(floatOf(l, "ies_light_diameter_file"), 0.3f, 1e-6f);
    EXPECT_EQ(floatOf(l, "ies_prescribed_power"), 1000.0f);
    EXPECT_EQ(floatOf(l, "ies_max_intensity"), 100.0f);
    // An even intensity of 100 over the whole sphere gives 100 * 4 * pi, about 1256.64.
    EXPECT_NEAR(floatOf(l, "ies_integrated_power"), 1256.64f, 0.5f);
    EXPECT_EQ(floatOf(l, "intensity"), floatOf(l, "ies_integrated_power"));  // intensity mode 0
    EXPECT_TRUE(shown(l, "ies_light_length_file"));
    EXPECT_FALSE(shown(l, "ies_light_width_file"));

    // A duplicate holds a reference of its own; a removed light gives its reference back.
    const int32_t entry = s.objectTree().addObject(nullptr, "lamp copy", -1, -1, 0);
    LightEx* copy = l.duplicate(entry, 3);
    ASSERT_NE(copy, nullptr);
    // Both lights share one entry, so the file is not held twice; the count tells how many lights
    // use it.
    EXPECT_EQ(copy->iesProfile.index(), l.iesProfile.index());
    EXPECT_EQ(photometricFiles.getEntry(l.iesProfile.index()).refCount, 2);
    s.removeLight(copy->slot);
    EXPECT_EQ(photometricFiles.getEntry(l.iesProfile.index()).refCount, 1);

    // A file that cannot be read: a failed entry, one error line, every value zero.
    set(l, "ies_file", Variant::string("no_such_profile.ies"));
    // The handle is valid here because the manager keeps an entry for the failed file as well. A
    // light without a scene ends with an invalid handle instead, so valid alone does not mean that
    // a profile was loaded.
    EXPECT_TRUE(l.iesProfile.valid());
    EXPECT_FALSE(photometricFiles.isLoaded(l.iesProfile));
    EXPECT_EQ(log.count("Error loading IES file 'no_such_profile.ies'"), 1);
    EXPECT_EQ(floatOf(l, "ies_max_intensity"), 0.0f);
    EXPECT_EQ(floatOf(l, "intensity"), 0.0f);
    EXPECT_EQ(photometricFiles.liveCount(), 1);  // the first file went with the last light using it

    // An emptied name lets go of the profile without reading anything.
    set(l, "ies_file", Variant::string(""));
    EXPECT_FALSE(l.iesProfile.valid());
    EXPECT_EQ(photometricFiles.liveCount(), 0);
    EXPECT_EQ(log.count("Error loading IES file"), 1);
}

}  // namespace
}  // namespace nebx
