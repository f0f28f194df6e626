// The GPU light records, the light update with its tree and buffers, the shadow-ray budget
// and the light groups, over a scene with a real top-level structure on a test device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include <memory>

#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/ies_profile_test.h"
#include "src/gpu/device.h"
#include "src/gpu/test_devices_test.h"
#include "src/lights/gpu_light_records.h"
#include "src/lights/gpu_light_update.h"
#include "src/lights/light_property_descs.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/lights/gpu_light_sources.h"
#include "src/lights/photometric_file_manager.h"
#include "src/lights/sun_cached_data.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/geom_desc.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

// Every test gets a fresh scene over the test devices. The hub holds plain pointers to materials
// and files, which are members here, so the scene must end before they do. Most tests add lights,
// set their properties by name, and then either build one record alone with recordOf or run
// updateGpuLights and read the result through state().
class GpuLightsTest : public testing::DevicesTest {
protected:
    void SetUp() override {
        // The list of devices comes from the base class, so its set-up runs before the loop below
        // copies the pointers into the hub.
        DevicesTest::SetUp();
        testing::lightRegistry();
        hub.materials = &materials;
        hub.photometricFiles = &files;
        for (Device* d : devices) hub.devices.add(d);
        // The hub must be filled first, as the scene is made from it.
        scene = std::make_unique<Scene>(hub, services);
        // Area lights and mesh lights find their instances through scene->tlas(), so a structure
        // has to be in place before any record of those types is built.
        internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", nullptr, nullptr);
    }
    void TearDown() override {
        // The reverse of the set-up: the scene goes while the hub, the file manager, the threads
        // and the devices still exist, then the worker threads stop, and the devices end last.
        scene.reset();
        threads->terminate(0);
        DevicesTest::TearDown();
    }

    LightEx& add(int32_t type) {
        LightEx& l = testing::addLight(*scene, type);
        // Slots differ from light to light, so the indices differ too. recordOf compares this
        // value with what the record builder returns, and the group tests use it as the identity
        // of a light.
        l.objectIndex = 100 + l.slot;  // as the import gives it, outside this scene's tree
        return l;
    }
    // Shortens the calls in the tests; the name must be the property's own, since it is looked up
    // as a string.
    static void set(LightEx& l, const char* name, const Variant& v) { testing::setLightProperty(l, name, v); }
    // The unit shapes that rectangle and sphere lights take their instances from.
    void unitShapes() {
        // The tables of created structures are not needed here. Tests with rectangle or sphere
        // lights call this before they build any record.
        TsUtils::Table<BLASWrapper*> made{-1};
        scene->lights().createUnitLightRect(made);
        scene->lights().createUnitSphere(made, 20);
    }
    // One light's record, built alone.
    HLSLLightData recordOf(LightEx& l, bool force = false) {
        // The tables are new for each call, so the record lands at index 0 and the light's
        // gpuLightIndex becomes 0, whatever other lights the scene has. The default context is
        // used, not the one updateGpuLights derives from the scene.
        GpuLightTables tables;
        GpuLightContext context;
        EXPECT_EQ(buildGpuLightRecord(*scene, l, tables, context, force), l.objectIndex);
        EXPECT_EQ(tables.records.count(), 1);
        // A light that yields no record has already failed the check above; the cleared record
        // keeps the caller from indexing an empty table.
        return tables.records.count() ? tables.records[0] : clearedLightRecord();
    }
    const SceneGpuLights& state() const { return scene->gpuLights(); }
    // An instance of a registered light mesh: the unit quad in z = 0 as two triangles; -1 when
    // its geometry is refused.
    int32_t quadLightInstance() {
        // The result goes into a mesh light's instanceId, which is what ties the light to this
        // geometry. Callers set that before the record or the update is made.
        BLASWrapper* blas = scene->tlas()->addBLAS("quad", nullptr);
        scene->tlas()->registerLightBLAS(blas, 0);
        GeomDesc d;
        d.name = "quad";
        d.faceCount = 2;
        GeometryChannel p;
        p.kind = kChannelPositions;
        p.elements.allocate(4);
        p.elements[0] = {0, 0, 0};
        p.elements[1] = {1, 0, 0};
        p.elements[2] = {1, 1, 0};
        p.elements[3] = {0, 1, 0};
        p.faceIndices.allocate(6);
        // Both triangles share the diagonal from (0,0) to (1,1) and cover half a unit each. The
        // total area of 1 is what the mesh tests expect, or 4 once the light scales the quad by 2
        // along each axis.
        const int32_t corners[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i) p.faceIndices[i] = corners[i];
        d.channels.add(std::move(p));
        if (blas->addGeomDesc(d, 0) < 0) return -1;
        // The word starts as the bare light bit without an index. Building the light's record
        // later replaces it with the bit combined with gpuLightIndex, as the mesh-light test
        // checks.
        return scene->tlas()->addInstance(blas, nullptr, kLightWordBit, nullptr);
    }

    // The order of these members matters: C++ initialises them from top to bottom and destroys
    // them from bottom to top. The texture manager needs noDevices, the file manager needs threads
    // and textures, and the scene needs the hub and services, so each stands after what it uses.
    testing::TestMaterials materials;
    // An empty list, so the texture manager has no device to put textures on; the tests compare
    // texture indices alone.
    TsUtils::Table<Device*> noDevices{-1};
    std::unique_ptr<TsUtils::WinThreadManager> threads{TsUtils::newThreadManager()};
    TextureManager textures{noDevices, nullptr};
    PhotometricFileManager files{threads.get(), &textures};
    SceneHub hub;
    SceneServices services;
    std::unique_ptr<Scene> scene;
};

void expectFinite(const HLSLLightData& r, const char* what) {
    // The record is walked as 52 words of four bytes, 208 bytes in all. The params block begins at
    // byte 132, which is word 33, and ends with word 48.
    const float* words = reinterpret_cast<const float*>(&r);
    for (int i = 0; i < 52; ++i) {
        // An integer's bits can look like a bad float: the -1 of an unset index is all ones, which
        // reads as NaN and would fail the check with nothing wrong.
        if (i == 0 || i == 4 || i == 5 || (i >= 49 && i <= 51)) continue;  // integer words
        EXPECT_TRUE(std::isfinite(words[i])) << what << ": word " << i << " is " << words[i];
    }
}

// ---- Records

TEST_F(GpuLightsTest, ARecordHoldsTheTypeFlagsWeightsAndFrame) {
    LightEx& omni = add(kLightOmni);
    // Elements 9 to 11 of a light's transform are its translation and the nine before them its
    // axes, so this puts the light at (1, 2, 3).
    for (int c = 0; c < 3; ++c) omni.transform[9 + c] = float(c + 1);
    set(omni, "color", Variant::color(0.5f, 1, 2));
    set(omni, "intensity", Variant(3.0f));
    const HLSLLightData r = recordOf(omni);
    EXPECT_EQ(r.type(), uint32_t(kLightOmni));
    EXPECT_EQ(r.flags & (kLightFlagArea | kLightFlagDistant), 0u);
    EXPECT_NE(r.flags & kLightFlagDiffuse, 0u);
    EXPECT_NE(r.flags & kLightFlagSpecular, 0u);
    EXPECT_NE(r.flags & kLightFlagShadows, 0u);
    EXPECT_EQ(r.diffuseWeight, 1.0f);
    // A leaf is written only by the tree build inside updateGpuLights, so a record built alone
    // still has the unset value.
    EXPECT_EQ(r.treeLeaf, -1);
    EXPECT_EQ(r.textureIndex, -1);
    // Radiance is intensity times colour: 3 x 0.5 = 1.5 for red and 3 x 2 = 6 for blue. The
    // default quantity adds no factor of its own.
    EXPECT_FLOAT_EQ(r.radiance[0], 1.5f);
    EXPECT_FLOAT_EQ(r.radiance[2], 6.0f);
    EXPECT_FLOAT_EQ(r.position[2], 3.0f);
    // With identity axes the inverse of a move is the move negated, so the y of 2 becomes -2.
    EXPECT_FLOAT_EQ(r.inverseTranslation[1], -2.0f);
    EXPECT_EQ(r.objectIndex, omni.objectIndex);
    EXPECT_EQ(omni.gpuLightIndex, 0);
}

TEST_F(GpuLightsTest, SpotPenumbraIsClampedByTheCone) {
    LightEx& spot = add(kLightSpot);
    set(spot, "coneAngle", Variant(4.0f));
    set(spot, "penumbraAngle", Variant(-10.0f));
    // A penumbra of -10 would run past the middle of a cone of 4, so it is held at -4. The scale
    // is then 1 / 4 = 0.25.
    const HLSLLightData r = recordOf(spot);
    // p = -4: no outer widening, the edge runs inwards over four radians.
    EXPECT_FLOAT_EQ(r.spot.penumbraScale, 0.25f);
    // The edge is half the full cone angle, 4 / 2 = 2 radians, with nothing added for a penumbra
    // that runs inwards. In this linear mode the edge is an angle, not a cosine.
    EXPECT_FLOAT_EQ(r.spot.edge, 2.0f);
    EXPECT_FLOAT_EQ(r.spot.edgeScale, 0.25f);
    EXPECT_FLOAT_EQ(r.spot.decay, 2.0f);
}

TEST_F(GpuLightsTest, SmoothSpotEdgeRunsBetweenTheCosinesOfItsAngles) {
    LightEx& spot = add(kLightSpot);
    set(spot, "coneAngle", Variant(1.0f));
    set(spot, "penumbraAngle", Variant(0.2f));
    set(spot, "falloffType", Variant(int32_t(1)));
    // The cone's half angle is 0.5 and a positive penumbra widens it to 0.7. The edge is therefore
    // cos 0.7, about 0.765, and the scale 1 / (0.878 - 0.765), about 8.87. The tree reads edge as
    // a cosine when the smooth flag is set and as an angle otherwise, so flag and value must
    // change together.
    const HLSLLightData r = recordOf(spot);
    EXPECT_TRUE(r.has(kSpotFlagSmoothFalloff));
    EXPECT_FLOAT_EQ(r.spot.edge, std::cos(0.7f));
    EXPECT_NEAR(r.spot.edgeScale, 1.0f / (std::cos(0.5f) - std::cos(0.7f)), 1e-3f);
}

TEST_F(GpuLightsTest, RectangleDirectionalityAndCorners) {
    unitShapes();
    LightEx& rect = add(kLightRectangle);
    set(rect, "u_size", Variant(2.0f));
    set(rect, "v_size", Variant(0.5f));
    set(rect, "directional", Variant(1.0f));
    HLSLLightData r = recordOf(rect);
    // The sizes given to a rectangle are half extents, so u_size 2 means a light four units wide.
    // The tree's area, 4 x halfWidth x halfHeight, rests on this.
    EXPECT_FLOAT_EQ(r.rect.halfWidth, 2.0f);
    EXPECT_FLOAT_EQ(r.rect.halfHeight, 0.5f);
    EXPECT_FLOAT_EQ(r.rect.lobeShare, 1.0f);
    // Full directionality would need an infinite exponent; a huge finite one stands for it.
    EXPECT_EQ(r.rect.lobeExponent, 1e18f);
    EXPECT_FLOAT_EQ(r.rect.corners[0][0], -2.0f) << "first corner x";
    EXPECT_FLOAT_EQ(r.rect.corners[0][1], -0.5f) << "first corner y";
    EXPECT_NE(r.flags & kLightFlagArea, 0u);
    set(rect, "directional", Variant(0.5f));
    r = recordOf(rect);
    // The exponent n solves cos(30 degrees)^n = 0.5, which gives about 4.82, and the record holds
    // n - 1, about 3.82.
    EXPECT_NEAR(r.rect.lobeExponent, 3.82f, 0.01f);
    // The instance carries the light word and the rectangle's frame.
    const TLASInstance* instance = scene->tlas()->findInstance(rect.instanceId);
    ASSERT_NE(instance, nullptr);
    // The word links a hit on the rectangle back to its record, so it must carry the same index
    // that the record was given.
    EXPECT_EQ(instance->materialWord, kLightWordBit | uint32_t(rect.gpuLightIndex));
    EXPECT_EQ(instance->instanceMask, 0x37u);
    // The unit rectangle has sides of 1, so the instance is scaled by the full sizes: 2 x 2 = 4
    // and 2 x 0.5 = 1.
    EXPECT_FLOAT_EQ(instance->transform.m.col[0].x, 4.0f);
    EXPECT_FLOAT_EQ(instance->transform.m.col[1].y, 1.0f);
}

TEST_F(GpuLightsTest, ADisabledRectangleKeepsItsInstanceWithoutARecord) {
    unitShapes();
    LightEx& rect = add(kLightRectangle);
    set(rect, "enabled", Variant(false));
    GpuLightTables tables;
    // recordOf is no use here, as it expects one record and a disabled light gives none. The light
    // still gets a gizmo entry.
    buildGpuLightRecord(*scene, rect, tables, GpuLightContext{}, false);
    EXPECT_EQ(tables.records.count(), 0);
    ASSERT_EQ(tables.gizmos.count(), 1);
    EXPECT_EQ(tables.gizmos[0].type(), uint32_t(kLightRectangle));
    EXPECT_EQ(rect.gpuLightIndex, -1);
    const TLASInstance* instance = scene->tlas()->findInstance(rect.instanceId);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->materialWord, kLightWordNone);
    // With the low seven mask bits clear, a ray that asks for just those bits passes the instance
    // by, so the light is unseen without being taken out of the structure.
    EXPECT_EQ(instance->instanceMask & 0x7Fu, 0u);
}

TEST_F(GpuLightsTest, APortalHasItsFixedRadianceAndAnInvisibleLightLosesItsCameraBit) {
    unitShapes();
    LightEx& portal = add(kLightRectangle);
    set(portal, "simpleLightPortal", Variant(true));
    set(portal, "color", Variant::color(0, 0, 0));
    // The colour is black, yet the radiance is 1e9, which shows that a portal ignores its own
    // colour. That value does not distort the tree: peakIntensity returns -1 for a portal, and the
    // light then gets the mean of the others.
    const HLSLLightData r = recordOf(portal);
    EXPECT_EQ(r.radiance[0], 1e9f);
    EXPECT_NE(r.flags & kLightFlagPortal, 0u);
    EXPECT_NE(scene->tlas()->findInstance(portal.instanceId)->materialWord & kLightWordSingleSided, 0u);
    LightEx& hidden = add(kLightRectangle);
    set(hidden, "invisible", Variant(true));
    // The record itself is not looked at; building it is what updates the instance's mask.
    recordOf(hidden);
    EXPECT_EQ(scene->tlas()->findInstance(hidden.instanceId)->instanceMask & 0x7Fu, 0x10u | 0x2u | 0x8u);
}

TEST_F(GpuLightsTest, SphereRadiusFollowsTheMeanScale) {
    unitShapes();
    LightEx& sphere = add(kLightSphere);
    set(sphere, "radius", Variant(2.0f));
    sphere.transform[0] = 3;  // scales 3, 1, 2: mean 2
    sphere.transform[8] = 2;
    // The mean of the scales 3, 1 and 2 is 2, so a radius of 2 becomes 4. A sphere under an uneven
    // scale thus stays a sphere and does not turn into an ellipsoid.
    const HLSLLightData r = recordOf(sphere);
    EXPECT_FLOAT_EQ(r.sphere.radius, 4.0f);
    // The scale has moved into the radius and left the frame. The instance keeps it instead,
    // scaled by the same 4.
    EXPECT_FLOAT_EQ(r.frame[0], 1.0f) << "identity rotation";
    EXPECT_FLOAT_EQ(scene->tlas()->findInstance(sphere.instanceId)->transform.m.col[2].z, 4.0f);
}

TEST_F(GpuLightsTest, UnitFactorsOfTheQuantities) {
    LightEx& radiant = add(kLightOmni);
    set(radiant, "quantity", Variant(int32_t(4)));
    EXPECT_NEAR(recordOf(radiant).radiance[0], 683.0f * 0.001f, 1e-4f);
    // A point has no area to divide by, so only the square of the scene unit counts: 0.001 /
    // 0.0001 = 10.
    LightEx& power = add(kLightOmni);
    set(power, "quantity", Variant(int32_t(1)));
    // Divided by the meters scale squared, by no area.
    EXPECT_NEAR(recordOf(power).radiance[0], 0.001f / (0.01f * 0.01f), 1e-3f);
}

TEST_F(GpuLightsTest, IesLightsWithoutOrWithAFailedProfile) {
    LightEx& none = add(kLightIes);
    GpuLightTables tables;
    // Built directly, because no record is expected and recordOf would report that as a failure.
    buildGpuLightRecord(*scene, none, tables, GpuLightContext{}, false);
    EXPECT_EQ(tables.records.count(), 0) << "no profile id: off";
    EXPECT_EQ(tables.gizmos.count(), 1);
    // Forcing gives a record even to a light that is off. Its texture stays -1, and in that case
    // peakIntensity uses the radiance alone, without a profile's peak.
    const HLSLLightData forced = recordOf(none, true);
    EXPECT_EQ(forced.ies.profileTexture, -1);
    LightEx& failed = add(kLightIes);
    // The file does not exist, but loading still gives a valid id whose entry is marked as failed.
    // This is a different path from a light with no id at all, and it does get a record.
    failed.iesProfile = files.loadIESFile((::testing::TempDir() + "missing.ies").c_str(), nullptr);
    ASSERT_TRUE(failed.iesProfile.valid());
    set(failed, "soft_shadows", Variant(true));
    const HLSLLightData r = recordOf(failed);
    // Soft shadows were asked for, but a failed profile gives an opening of no size, so there is
    // nothing to sample and the flag is dropped.
    EXPECT_EQ(r.flags & kLightFlagSoftShadows, 0u);
    EXPECT_EQ(kIesShapeKind.get(r.flags), 0u);
    EXPECT_EQ(r.ies.extents[0], 0.0f);
    EXPECT_EQ(r.ies.profileTexture, -1);
}

TEST_F(GpuLightsTest, IesLightsTakeTheirFilesTextureShapeAndReference) {
    kestrix::testing::IesFile f;
    f.width = 0.3f;
    f.length = 0.6f;
    LightEx& l = add(kLightIes);
    // The file has to be written before it is loaded; the id that comes back is what the light
    // keeps.
    l.iesProfile = files.loadIESFile(kestrix::testing::writeFile("gpu_light.ies", f.text()).c_str(), nullptr);
    const PhotometricFileEntry& entry = files.getEntry(l.iesProfile.index());
    ASSERT_FALSE(entry.failed);
    ASSERT_GE(entry.texture.index, 0);
    set(l, "ies_intensity_mode", Variant(3));  // relative to the file's maximum intensity
    set(l, "intensity", Variant(50.0f));
    set(l, "color", Variant::color(1, 0.5f, 0.25f));
    const HLSLLightData r = recordOf(l);
    EXPECT_EQ(r.ies.profileTexture, entry.texture.index);
    EXPECT_TRUE(r.has(kIesFlagOneDimensional)) << "axial data: one row";
    // A rectangular opening of 0.3 x 0.6 m in centimetre units.
    EXPECT_EQ(kIesShapeKind.get(r.flags), 0u);
    // One scene unit is 0.01 m, so 0.3 m is 30 units and 0.6 m is 60.
    EXPECT_NEAR(r.ies.extents[0], 30.0f, 1e-3f);
    EXPECT_NEAR(r.ies.extents[1], 60.0f, 1e-3f);
    // 50 of the file's 100 cd, lumens to watts, over the square of metres per unit.
    EXPECT_NEAR(r.radiance[0], 0.5f * 0.001f / (0.01f * 0.01f), 1e-4f);
    // With 50 / 100 = 0.5 as the share of the file's maximum, the channels come to 5, 2.5 and 1.25
    // for the colour (1, 0.5, 0.25).
    EXPECT_NEAR(r.radiance[1], 0.25f * 0.001f / (0.01f * 0.01f), 1e-4f);
    EXPECT_NEAR(r.radiance[2], 0.125f * 0.001f / (0.01f * 0.01f), 1e-4f);
}

TEST_F(GpuLightsTest, SunTakesItsFrameDiscAndRadianceFromItsSky) {
    LightEx& sun = add(kLightSun);
    // Building the record has a side effect the checks below rely on: it makes the sun's sky and
    // clears its dirty mark.
    const HLSLLightData r = recordOf(sun);
    EXPECT_NE(r.flags & kLightFlagDistant, 0u);
    EXPECT_NEAR(r.sun.cosRadius, std::cos(std::asin(695000.0 / 149.6e6)), 1e-6);
    EXPECT_NEAR(r.sun.direction[2], 1.0f, 1e-6f) << "towards the sun: the third axis";
    // The record made the sun's sky, whose sun it carries: twice its radiance, and its
    // colour-corrected radiance.
    const SunCachedData* sky = sunDataOf(sun);
    ASSERT_TRUE(sky && sky->model);
    EXPECT_EQ(sky->dirty, 0);
    const SkyColor& l = sky->model->sunRadiance;
    EXPECT_GT(l.g, 0.0f);
    // The record carries two radiances: the general one is twice the sky's sun radiance, while
    // sun.radiance holds the colour-corrected value.
    EXPECT_FLOAT_EQ(r.radiance[0], 2 * l.r);
    EXPECT_FLOAT_EQ(r.radiance[1], 2 * l.g);
    EXPECT_FLOAT_EQ(r.radiance[2], 2 * l.b);
    EXPECT_FLOAT_EQ(r.sun.radiance[1], sky->sunColor.g);
    EXPECT_NEAR(r.sun.cosRadius, float(sky->model->cosAlpha), 1e-7f);
}

// The disc the sky draws is the sun light's own: the sky's angular radius is the one the light's
// geometry gives, and the sky's sun radiance over that disc is the disc term it gives the
// light. The sky sized its disc and its colour at a distance of 149,140,000 km, the light at
// 149,600,000 km: 0.3 % apart.
TEST_F(GpuLightsTest, TheSkysSunDiscIsTheSunLightsDisc) {
    for (const float size : {1.0f, 0.5f, 10.0f}) {
        LightEx& sun = add(kLightSun);
        set(sun, "size_multiplier", Variant(size));
        GpuSunTerms geometry;
        // These terms come from the light's properties alone. They are taken before recordOf makes
        // the sky, so the two sides of the comparison are found independently.
        sunTermsFromGeometry(sun, geometry);
        recordOf(sun);
        const SunCachedData* sky = sunDataOf(sun);
        ASSERT_TRUE(sky && sky->model) << size;
        // One minus the cosine is compared, not the cosine. For so small a disc the cosine is
        // almost 1, about 1 - 1.08e-5 at size 1, and a tolerance on it would hide an error in the
        // disc. A distance 0.3 % off changes this term by about 0.6 %, far beyond the tolerance of
        // 1e-8.
        const double oneMinusCos = geometry.oneMinusCos;
        EXPECT_NEAR(1.0 - sky->model->cosAlpha, oneMinusCos, 1e-8 * oneMinusCos) << size;
        const SkyColor& radiance = sky->model->sunRadiance;
        const SkyColor& disc = sky->model->discTerm;
        ASSERT_GT(disc.g, 0.0f) << size;
        EXPECT_NEAR(double(radiance.r) * oneMinusCos, disc.r, 1e-5 * disc.r) << size;
        EXPECT_NEAR(double(radiance.g) * oneMinusCos, disc.g, 1e-5 * disc.g) << size;
        EXPECT_NEAR(double(radiance.b) * oneMinusCos, disc.b, 1e-5 * disc.b) << size;
    }
}

// The sky's sun brings the same light whatever its size: its radiance times the solid angle
// its record gives the disc.
TEST_F(GpuLightsTest, ASunOfAnySizeBringsTheSameLight) {
    const auto light = [&](float size) {
        LightEx& sun = add(kLightSun);
        set(sun, "size_multiplier", Variant(size));
        const HLSLLightData r = recordOf(sun);
        // Guards the division below; it also has to hold for size 0, where one minus the cosine
        // would be 0 without a lower bound.
        EXPECT_GT(r.sun.coneScale, 0.0f) << size;
        // A cone's solid angle is 2 pi (1 - cos), and coneScale is the inverse of 1 - cos, so
        // dividing by it gives radiance times solid angle.
        return double(r.radiance[1]) * 2 * std::acos(-1.0) / r.sun.coneScale;
    };
    const double full = light(1);
    // If the full-sized sun gave no light, every comparison below would pass as 0 against 0.
    ASSERT_GT(full, 0);
    // A size of 0 is a point sun, not none.
    for (float size : {10.0f, 0.1f, 0.01f, 0.001f, 0.0f}) EXPECT_NEAR(light(size), full, 0.01 * full) << size;
}

// ---- Every light type through the named views

// A named field of a record, read through a view the kernels read, and the words it should hold.
struct ViewField {
    // The accessor returns an address, not a value, so that the test can both read the field and
    // work out which word of params it occupies. The expected list must hold exactly as many
    // numbers as the field has words.
    const char* name;
    const void* (*at)(const HLSLLightData&);
    int words;
    bool integer;
    std::vector<double> expected;
};
// Takes a field such as spot.edge and the values of its words. The lambda captures nothing, so it
// converts to the plain function pointer in ViewField. Array extents are stripped before the
// integer test, so rect.corners counts as float and as twelve words. The expected values are
// variadic because a field may have several, separated by commas.
#define VIEW_FIELD(field, ...)                                                                               \
    ViewField {                                                                                              \
#field,                                                                                              \
            [](const HLSLLightData& r)                                                                       \
                 -> const void* { return &r.field; }, int(sizeof(std::declval <HLSLLightData>().field) / 4), \
                                                   std::is_integral_v < std::remove_all_extents_t <          \
                                                       decltype(std::declval <HLSLLightData>().field)>>,     \
        {                                                                                                    \
            __VA_ARGS__                                                                                      \
        }                                                                                                    \
    }

// A field of several flag bits and the value it should hold.
struct FlagFieldValue {
    const char* name;
    LightFlagField field;
    uint32_t value;
};

struct ViewCase {
    // The text names the failing case through SCOPED_TRACE. flagsOn and flagsOff are partial and
    // say nothing of other common bits, whereas typeBits is compared whole, so a stray bit of the
    // type's own range fails the case.
    const char* what;
    int32_t type;
    std::vector<std::pair<const char*, Variant>> properties;
    std::function<void(LightEx&)> setup;  // what properties do not give
    uint32_t flagsOn, flagsOff;           // common flags
    uint32_t typeBits;                    // exactly the type's own bits: 18 to 29, fields included
    std::vector<ViewField> fields;
    std::vector<FlagFieldValue> flagFields;
};

// Bits 18 to 29 of the flags: those whose meaning the type gives.
constexpr uint32_t kTypeOwnBits = 0x3FFC0000u;

TEST_F(GpuLightsTest, EveryTypeWritesItsNamedFieldsAndLeavesTheOtherWordsZero) {
    unitShapes();
    const double pi = std::acos(-1.0);
    // From cos(30 degrees)^n = 0.5, about 4.82. The double-sided rectangle case expects n - 1 as
    // the exponent and (n - 1) / n as the share.
    const double n = std::log(0.5) / std::log(std::cos(pi / 6));  // the lobe of directional 0.5
    // For the 3ds Max spot: a full falloff angle of 1 and a hotspot of 0.5 give half angles of 0.5
    // and 0.25.
    const double spotCos = std::cos(0.5), spotHot = std::cos(0.25), spotTan = std::tan(0.5);
    // The sun's terms come from its sky, which its properties give: those of a twin.
    const std::vector<std::pair<const char*, Variant>> sunProperties = {{"blend_angle", Variant(30.0f)},
                                                                        {"horizon_offset", Variant(10.0f)}};
    GpuSunTerms sun;
    {
        // The twin has the same properties as the sun of the case below, so its terms are the
        // expected ones. It stays in the scene, which does no harm since each record is built
        // alone.
        LightEx& twin = add(kLightSun);
        for (const auto& [name, value] : sunProperties) set(twin, name, value);
        gpuLightSources().sunTerms(*scene, twin, sun);
    }
    const std::string iesPath =
        kestrix::testing::writeFile("gpu_light_views.ies", kestrix::testing::IesFile().text());
    // The case loads the same path again and must arrive at the same texture index.
    const int32_t iesTexture =
        files.getEntry(files.loadIESFile(iesPath.c_str(), nullptr).index()).texture.index;
    ASSERT_GE(iesTexture, 0);

    // Most numbers follow by hand. The first spot's edge is 1 / 2 + 0.2 = 0.7, its scale 1 / 0.2 =
    // 5, and its decay distances are squared, 1.5 to 2.25. The 3ds Max spot has 1 / (3 - 1) = 0.5
    // for near and 1 / (9 - 5) = 0.25 for far. Its shadow shares come from the pairwise products
    // of the radii 1, 2 and 3: 2, 3 and 6 with sum 11, hence 2 / 11 and 3 / 11. The 3ds Max direct
    // light's decay start of 3 grows to 6 with its doubled Z axis.
    const std::vector<ViewCase> cases = {
        {"point", kLightOmni, {{"decay", Variant(1.5f)}}, nullptr, 0, kLightFlagDistant, 0, {VIEW_FIELD(point.decay, 1.5)}, {}},
        {"point with soft shadows", kLightOmni, {{"soft_shadows", Variant(true)}, {"shadowRadius", Variant(0.3f)}},
         nullptr, kLightFlagSoftShadows, kLightFlagDistant, 0, {VIEW_FIELD(point.shadowRadius, 0.3), VIEW_FIELD(point.decay, 2)}, {}},
        {"point with soft shadows of no radius", kLightOmni, {{"soft_shadows", Variant(true)}}, nullptr, 0,
         kLightFlagSoftShadows, 0, {VIEW_FIELD(point.decay, 2)}, {}},
        {"direct", kLightDirect, {}, nullptr, kLightFlagDistant, kLightFlagArea, 0, {}, {}},
        {"dome", kLightDome, {}, nullptr, 0, kLightFlagArea, 0, {}, {}},
        {"spot with barn doors and decay regions",
         kLightSpot,
         {{"coneAngle", Variant(1.0f)},      {"penumbraAngle", Variant(0.2f)},  {"dropOff", Variant(4.0f)},
          {"decay", Variant(1.5f)},          {"shadowRadius", Variant(0.3f)},   {"barnDoor", Variant(true)},
          {"barnDoorLeft", Variant(0.1f)},   {"barnDoorRight", Variant(0.2f)},  {"barnDoorTop", Variant(0.3f)},
          {"barnDoorBottom", Variant(0.4f)}, {"useDecayRegions", Variant(true)}, {"startDistance1", Variant(1.5f)},
          {"endDistance1", Variant(2.0f)},   {"startDistance2", Variant(3.0f)},  {"endDistance2", Variant(4.0f)},
          {"startDistance3", Variant(5.0f)}, {"endDistance3", Variant(6.0f)}},
         nullptr,
         0,
         kLightFlagDistant,
         kSpotFlagBarnDoors | kSpotFlagDecayRegions,
         {VIEW_FIELD(spot.shadowRadius, 0.3), VIEW_FIELD(spot.penumbraScale, 5), VIEW_FIELD(spot.edge, 0.7),
          VIEW_FIELD(spot.edgeScale, 5), VIEW_FIELD(spot.dropOff, 2.66), VIEW_FIELD(spot.decay, 1.5),
          VIEW_FIELD(spot.barnDoors, 0.3, 0.4, 0.5, 0.6), VIEW_FIELD(spot.decayRegions, 2.25, 4, 9, 16, 25, 36)},
         {}},
        {"spot with a smooth edge, no barn doors and no decay regions",
         kLightSpot,
         {{"coneAngle", Variant(1.0f)},
          {"penumbraAngle", Variant(-0.2f)},
          {"falloffType", Variant(int32_t(1))},
          {"shadowRadius", Variant(0.0f)},
          {"barnDoorLeft", Variant(0.0f)},
          {"barnDoorRight", Variant(0.0f)},
          {"barnDoorTop", Variant(0.0f)},
          {"barnDoorBottom", Variant(0.0f)},
          {"startDistance1", Variant(0.0f)},
          {"endDistance1", Variant(0.0f)},
          {"startDistance2", Variant(0.0f)},
          {"endDistance2", Variant(0.0f)},
          {"startDistance3", Variant(0.0f)},
          {"endDistance3", Variant(0.0f)}},
         nullptr,
         0,
         kLightFlagSoftShadows,
         kSpotFlagSmoothFalloff,
         {VIEW_FIELD(spot.penumbraScale, 5), VIEW_FIELD(spot.edge, std::cos(0.5)),
          VIEW_FIELD(spot.edgeScale, 1 / (std::cos(0.3) - std::cos(0.5))), VIEW_FIELD(spot.decay, 2)},
         {}},
        {"3ds Max point",
         kLightMaxOmni,
         {{"decay_type", Variant(int32_t(1))}, {"decay_start", Variant(2.0f)}},
         nullptr,
         0,
         kLightFlagDistant,
         kMaxDecayType.put(1) | kMaxFlagProjectorGamma,
         {VIEW_FIELD(maxLight.falloff, 0), VIEW_FIELD(maxLight.falloffScale, 0), VIEW_FIELD(maxLight.scaleX, 0),
          VIEW_FIELD(maxLight.scaleY, 0), VIEW_FIELD(maxLight.hotspotShare, 0), VIEW_FIELD(maxLight.decayStart, 2)},
         {{"decay type", kMaxDecayType, 1}, {"shape type", kMaxShapeType, 0}}},
        {"3ds Max rectangular spot",
         kLightMaxSpot,
         {{"shape_type", Variant(int32_t(1))},       {"rect_aspect", Variant(4.0f)},
          {"fallsize_spot", Variant(1.0f)},          {"hotspot_spot", Variant(0.5f)},
          {"near_attenuation", Variant(true)},       {"near_attenuation_start", Variant(1.0f)},
          {"near_attenuation_end", Variant(3.0f)},   {"far_attenuation", Variant(true)},
          {"far_attenuation_start", Variant(5.0f)},  {"far_attenuation_end", Variant(9.0f)},
          {"overshoot", Variant(true)},              {"decay_type", Variant(int32_t(2))},
          {"decay_start", Variant(2.0f)},            {"shadowShape", Variant(int32_t(1))},
          {"shadowRadius0", Variant(1.0f)},          {"shadowRadius1", Variant(2.0f)},
          {"shadowRadius2", Variant(3.0f)},          {"projector_tex_gamma", Variant(int32_t(2))}},
         [](LightEx& l) { l.projectorTexture = 7; },
         0,
         kLightFlagDistant,
         kMaxDecayType.put(2) | kMaxShapeType.put(1) | kMaxFlagSphereShadow | kMaxFlagNearAttenuation |
             kMaxFlagFarAttenuation | kMaxFlagOvershoot | kMaxFlagProjectorSrgb,
         {VIEW_FIELD(textureIndex, 7), VIEW_FIELD(maxLight.falloff, spotCos),
          VIEW_FIELD(maxLight.falloffScale, 1 / (spotCos - spotHot)), VIEW_FIELD(maxLight.scaleX, 1 / (2 * spotTan)),
          VIEW_FIELD(maxLight.scaleY, 4 / (2 * spotTan)), VIEW_FIELD(maxLight.hotspotShare, 0.5), VIEW_FIELD(maxLight.nearStart, 1),
          VIEW_FIELD(maxLight.nearScale, 0.5), VIEW_FIELD(maxLight.farEnd, 9), VIEW_FIELD(maxLight.farScale, 0.25),
          VIEW_FIELD(maxLight.decayStart, 2), VIEW_FIELD(maxLight.shadowRadius, 1, 2, 3),
          VIEW_FIELD(maxLight.shadowShareXY, 4.0 / 22), VIEW_FIELD(maxLight.shadowShareXZ, 6.0 / 22)},
         {{"decay type", kMaxDecayType, 2}, {"shape type", kMaxShapeType, 1}}},
        {"3ds Max direct, its Z axis stretched",
         kLightMaxDirect,
         {{"fallsize_direct", Variant(4.0f)},
          {"hotspot_direct", Variant(1.0f)},
          {"decay_start", Variant(3.0f)},
          {"projector_tex_gamma", Variant(int32_t(1))}},
         [](LightEx& l) { l.transform[8] = 2; },
         kLightFlagDistant | kLightFlagAreaSpeculars,
         kLightFlagSoftShadows,
         kMaxFlagScaledZ | kMaxFlagProjectorGamma,
         {VIEW_FIELD(maxLight.falloff, 4), VIEW_FIELD(maxLight.falloffScale, 1.0 / 3), VIEW_FIELD(maxLight.scaleX, 0.25),
          VIEW_FIELD(maxLight.scaleY, 0.25), VIEW_FIELD(maxLight.hotspotShare, 0.25), VIEW_FIELD(maxLight.nearStart, 0),
          VIEW_FIELD(maxLight.nearScale, 0), VIEW_FIELD(maxLight.farEnd, 0), VIEW_FIELD(maxLight.farScale, 0),
          VIEW_FIELD(maxLight.decayStart, 6), VIEW_FIELD(maxLight.shadowRadius, 0, 0, 0), VIEW_FIELD(maxLight.shadowShareXY, 0),
          VIEW_FIELD(maxLight.shadowShareXZ, 0)},
         {{"decay type", kMaxDecayType, 0}, {"shape type", kMaxShapeType, 0}}},
        {"IES with its own shape",
         kLightIes,
         {{"ies_override_file_shape", Variant(true)},
          {"ies_light_shape", Variant(int32_t(13))},
          {"ies_light_width", Variant(0.2f)},
          {"ies_light_length", Variant(0.4f)},
          {"ies_light_height", Variant(0.6f)},
          {"ies_light_diameter", Variant(0.8f)}},
         [&](LightEx& l) { l.iesProfile = files.loadIESFile(iesPath.c_str(), nullptr); },
         0,
         kLightFlagDistant,
         kIesFlagOneDimensional | kIesShapeKind.put(3) | kIesShapeAxis.put(1),
         {VIEW_FIELD(ies.profileTexture, double(iesTexture)), VIEW_FIELD(ies.extents, 20, -20, -30)},
         {{"opening", kIesShapeKind, 3}, {"axis", kIesShapeAxis, 1}}},
        {"double-sided rectangle",
         kLightRectangle,
         {{"u_size", Variant(2.0f)},
          {"v_size", Variant(0.5f)},
          {"directional", Variant(0.5f)},
          {"doubleSided", Variant(true)}},
         [](LightEx& l) {
             // Centres the rectangle on (1, 2, 3). With half extents of 2 and 0.5 its corners run
             // from -1 to 3 in x and from 1.5 to 2.5 in y, at z = 3.
             for (int c = 0; c < 3; ++c) l.transform[9 + c] = float(c + 1);
         },
         kLightFlagArea | kLightFlagDoubleSided,
         kLightFlagDistant,
         0,
         {VIEW_FIELD(rect.halfWidth, 2), VIEW_FIELD(rect.halfHeight, 0.5), VIEW_FIELD(rect.lobeShare, (n - 1) / n),
          VIEW_FIELD(rect.lobeExponent, n - 1),
          VIEW_FIELD(rect.corners, -1, 1.5, 3, 3, 1.5, 3, 3, 2.5, 3, -1, 2.5, 3)},
         {}},
        {"sphere", kLightSphere, {{"radius", Variant(2.0f)}}, [](LightEx& l) { l.transform[0] = 4; },
         kLightFlagArea, kLightFlagDoubleSided, 0, {VIEW_FIELD(sphere.radius, 4)}, {}},
        {"sun",
         kLightSun,
         sunProperties,
         nullptr,
         kLightFlagDistant,
         kLightFlagInvisible,
         0,
         {VIEW_FIELD(sun.cosRadius, sun.cosAngularRadius), VIEW_FIELD(sun.coneScale, 1 / sun.oneMinusCos),
          VIEW_FIELD(sun.blendCos, 0.5), VIEW_FIELD(sun.horizonOffset, 10 * pi / 180),
          VIEW_FIELD(sun.tangent, sun.tangent[0], sun.tangent[1], sun.tangent[2]),
          VIEW_FIELD(sun.bitangent, sun.bitangent[0], sun.bitangent[1], sun.bitangent[2]),
          VIEW_FIELD(sun.direction, sun.direction[0], sun.direction[1], sun.direction[2]),
          VIEW_FIELD(sun.radiance, sun.correctedRadiance[0], sun.correctedRadiance[1], sun.correctedRadiance[2])},
         {}},
        {"mesh",
         kLightMesh,
         {},
         [this](LightEx& l) {
             // The record reads its triangles and bounds through the instance, so the instance has
             // to exist before recordOf runs.
             l.instanceId = quadLightInstance();
             // Lifts the flat quad to z = 2, so both bounds have that z, which shows that they are
             // taken after placing.
             l.transform[11] = 2;
         },
         kLightFlagArea,
         kLightFlagDistant,
         0,
         {VIEW_FIELD(mesh.area, 1), VIEW_FIELD(mesh.firstTriangle, 0), VIEW_FIELD(mesh.triangleCount, 2),
          VIEW_FIELD(mesh.boundsMin, 0, 0, 2),
          VIEW_FIELD(mesh.boundsMax, 1, 1, 2)},
         {}},
    };
    // Makes the table complete: a type added to the enumeration without a case here fails at the
    // end of the test.
    std::vector<bool> typesSeen(kLightTypeCount, false);
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.what);
        LightEx& l = add(c.type);
        for (const auto& [name, value] : c.properties) set(l, name, value);
        // Runs after the properties, for what has no property: an instance, a transform, a profile
        // or a projector texture.
        if (c.setup) c.setup(l);
        const HLSLLightData r = recordOf(l);
        typesSeen[size_t(c.type)] = true;
        EXPECT_EQ(r.type(), uint32_t(c.type));
        EXPECT_EQ(r.flags & c.flagsOn, c.flagsOn);
        EXPECT_EQ(r.flags & c.flagsOff, 0u);
        EXPECT_EQ(r.flags & kTypeOwnBits, c.typeBits) << std::hex << r.flags;
        for (const FlagFieldValue& f : c.flagFields) EXPECT_EQ(f.field.get(r.flags), f.value) << f.name;
        // Marks the words of params that the case has checked by name. The rest must be zero, so a
        // field written to the wrong place is caught even if no expectation names that place.
        bool named[16] = {};
        for (const ViewField& f : c.fields) {
            // An assertion, not an expectation, because the loop below indexes the expected list
            // by word and would run past a shorter one.
            ASSERT_EQ(size_t(f.words), f.expected.size()) << f.name;
            const auto* word = static_cast<const unsigned char*>(f.at(r));
            for (int w = 0; w < f.words; ++w, word += 4) {
                // The distance in words from the start of params. A field outside the block, such
                // as textureIndex, falls outside 0 to 15: its value is still compared, but it
                // marks nothing.
                const std::ptrdiff_t param = (word - reinterpret_cast<const unsigned char*>(r.params)) / 4;
                if (param >= 0 && param < 16) named[param] = true;
                const double want = f.expected[size_t(w)];
                if (f.integer) {
                    int32_t v;
                    // Copying the bytes reads the word as the wanted type without breaking the
                    // aliasing rules.
                    std::memcpy(&v, word, 4);
                    EXPECT_EQ(v, int32_t(want)) << f.name << "[" << w << "]";
                } else {
                    float v;
                    std::memcpy(&v, word, 4);
                    // The tolerance is absolute, 1e-5, for values up to 1 and relative above that.
                    EXPECT_NEAR(v, want, 1e-5 * std::max(1.0, std::fabs(want))) << f.name << "[" << w << "]";
                }
            }
        }
        // Every word the type does not name stays zero.
        for (int w = 0; w < 16; ++w)
            EXPECT_EQ(named[w] ? 0 : r.paramInt(w), 0) << "word at byte " << 132 + 4 * w;
    }
    for (int t = 0; t < kLightTypeCount; ++t) EXPECT_TRUE(typesSeen[size_t(t)]) << "no case of type " << t;
}

#undef VIEW_FIELD

// Fault 12: divisions by values the file gives are guarded.
TEST_F(GpuLightsTest, DegenerateValuesNeverGiveInfOrNaN) {
    unitShapes();
    // All angles, the aspect and the radii are zero, so the cone's tangent is 0, the falloff range
    // is empty and the shadow shares would be 0 / 0.
    LightEx& maxSpot = add(kLightMaxSpot);
    set(maxSpot, "fallsize_spot", Variant(0.0f));
    set(maxSpot, "hotspot_spot", Variant(0.0f));
    set(maxSpot, "shape_type", Variant(int32_t(1)));
    set(maxSpot, "rect_aspect", Variant(0.0f));
    set(maxSpot, "shadowShape", Variant(int32_t(0)));
    for (const char* r : {"shadowRadius0", "shadowRadius1", "shadowRadius2"})
        if (maxSpot.properties().findProperty(r)) set(maxSpot, r, Variant(0.0f));
    HLSLLightData r = recordOf(maxSpot);
    expectFinite(r, "Max spot");
    // The plain formula, 1 / (2 tan 0), would be infinite. Zero takes its place, and treeEmission
    // uses the scales only when both are above 0, so such a light counts as emitting all round.
    EXPECT_EQ(r.maxLight.scaleX, 0.0f);
    EXPECT_EQ(r.maxLight.hotspotShare, 0.0f);
    EXPECT_EQ(r.maxLight.shadowShareXY, 0.0f);
    LightEx& maxDirect = add(kLightMaxDirect);
    set(maxDirect, "fallsize_direct", Variant(0.0f));
    r = recordOf(maxDirect);
    expectFinite(r, "Max direct");
    // The same two guards for a width instead of an angle: 1 / 0 for the scale and 0 / 0 for the
    // hotspot's share.
    EXPECT_EQ(r.maxLight.scaleX, 0.0f);
    EXPECT_EQ(r.maxLight.hotspotShare, 0.0f);
    // Each pass sets the zero sizes of all three types, whichever the light at hand uses. The
    // quantity of 1 is there to bring in the division by the emitter's area.
    for (int32_t type : {kLightRectangle, kLightSphere, kLightSpot}) {
        LightEx& l = add(type);
        set(l, "quantity", Variant(int32_t(1)));
        set(l, "u_size", Variant(0.0f));
        set(l, "v_size", Variant(0.0f));
        set(l, "radius", Variant(0.0f));
        set(l, "coneAngle", Variant(0.0f));
        set(l, "penumbraAngle", Variant(0.0f));
        r = recordOf(l);
        // With the area counted as 1 the radiance below is 0.001 / 0.0001 = 10, where dividing by
        // the true area would give infinity.
        expectFinite(r, "zero-sized emitter");
        // A measure at or below 1e-12 counts as 1.
        EXPECT_NEAR(r.radiance[0], 0.001f / (0.01f * 0.01f), 1e-3f) << type;
    }
}

// A radiance beyond a float (an intensity set past it, or its product with a colour) is held
// at 1e30, as light texels are; infinity times a black channel, a NaN, is black.
TEST_F(GpuLightsTest, ARadianceBeyondAFloatIsHeldAt1e30) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t type;
        float intensity, colour[3];
        float radiance[3];
    };
    // In the second case 1e30 x 1e30 overflows and is held, while 1e30 x 0.5 = 5e29 fits and
    // stays. In the third, infinity times 0 is NaN and becomes 0, and infinity times 0.5 is held.
    // The last is an ordinary light, which must pass through unchanged.
    const Case cases[] = {
        {kLightOmni, inf, {1, 1, 1}, {1e30f, 1e30f, 1e30f}},
        {kLightOmni, 1e30f, {1e30f, 0.5f, 1}, {1e30f, 5e29f, 1e30f}},
        {kLightSphere, inf, {1, 0, 0.5f}, {1e30f, 0, 1e30f}},
        {kLightOmni, 3, {0.5f, 1, 2}, {1.5f, 3, 6}},
    };
    unitShapes();
    for (const Case& c : cases) {
        LightEx& l = add(c.type);
        set(l, "quantity", Variant(int32_t(0)));
        set(l, "color", Variant::color(c.colour[0], c.colour[1], c.colour[2]));
        set(l, "intensity", Variant(c.intensity));
        const HLSLLightData r = recordOf(l);
        expectFinite(r, "held radiance");
        // The tolerance scales with the expected value, so a channel expected to be black must be
        // exactly 0.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(r.radiance[ch], c.radiance[ch], c.radiance[ch] * 1e-5f)
                << c.type << " " << c.intensity;
    }
}

// ---- The update

TEST_F(GpuLightsTest, DistantLightsComeFirstAndTheTreeCoversTheRest) {
    // Added first on purpose: it must still end up behind the two distant lights.
    LightEx& omni = add(kLightOmni);
    add(kLightSun);
    add(kLightDirect);
    updateGpuLights(*scene, true);
    const SceneGpuLights& s = state();
    ASSERT_EQ(s.records.count(), 3);
    // Distant lights keep their order among themselves, because updateGpuLights walks the same
    // list twice, once for each kind.
    EXPECT_EQ(s.records[0].type(), uint32_t(kLightSun));
    EXPECT_EQ(s.records[1].type(), uint32_t(kLightDirect));
    EXPECT_EQ(s.records[2].type(), uint32_t(kLightOmni));
    EXPECT_EQ(s.distantCount, 2);
    EXPECT_EQ(s.totalCount, 3);
    EXPECT_EQ(omni.gpuLightIndex, 2);
    // One local light makes a tree of a single node that is both root and leaf.
    ASSERT_EQ(s.treeNodes.count(), 1);
    // The node holds the index into all records, not into the local ones: local 0 plus the two
    // distant lights gives 2.
    EXPECT_EQ(s.treeNodes[0].childOrLight, 2);
    EXPECT_EQ(s.treeNodes[0].parent, -1);
    EXPECT_EQ(s.records[2].treeLeaf, 0);
    EXPECT_EQ(s.records[0].treeLeaf, -1);
    // Every device has the records and the tree, and the per-frame block the counts.
    ASSERT_EQ(s.devices.count(), 1);
    EXPECT_EQ(s.devices[0].lights.elementCount, 3u);
    EXPECT_EQ(s.devices[0].tree.elementCount, 1u);
    // Three lights and no triangles: the root of 3 rounds up to 2, and 3 / 2 rounds up to 2 rows.
    EXPECT_EQ(s.devices[0].samplingWidth, 2u);
    EXPECT_EQ(s.devices[0].samplingHeight, 2u);
    int32_t counts[2];
    // Reads from the same offset that writeCounts writes to. The total comes first and the distant
    // count second; the portals and triangles after them are not checked here.
    std::memcpy(counts, scene->perFrameData() + 4, sizeof counts);
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 2);
    // One pass is owed for each device, and the fixture has one.
    EXPECT_EQ(s.pendingLightPasses.load(), 1);
}

TEST_F(GpuLightsTest, TreeLeavesAreWrittenBackAndAMaxDirectLightWithDecayIsLocal) {
    LightEx& a = add(kLightOmni);
    LightEx& b = add(kLightOmni);
    a.transform[9] = -5;
    b.transform[9] = 5;
    // Without decay this type counts as distant and would come before the others; with it, it
    // joins the tree.
    LightEx& decaying = add(kLightMaxDirect);
    set(decaying, "decay_type", Variant(int32_t(2)));
    decaying.transform[10] = 3;
    updateGpuLights(*scene, true);
    const SceneGpuLights& s = state();
    EXPECT_EQ(s.distantCount, 0);
    EXPECT_EQ(s.totalCount, 3);
    // Three leaves in a binary tree need two inner nodes, so 2 x 3 - 1 = 5.
    EXPECT_EQ(s.treeNodes.count(), 5);
    for (int32_t i = 0; i < 3; ++i) {
        // The link is followed both ways: from the record to its leaf and from the leaf back to
        // the record. With no distant lights the local and the global index are equal.
        const int32_t leaf = s.records[i].treeLeaf;
        ASSERT_GE(leaf, 0);
        EXPECT_EQ(s.treeNodes[leaf].childOrLight, i);
        EXPECT_EQ(s.treeNodes[leaf].diagonal2, 0.0f) << "a point";
    }
    // The tree build may order its nodes as it likes, so the leaf is found through the record; its
    // centre is the light's own y of 3.
    EXPECT_FLOAT_EQ(s.treeNodes[s.records[2].treeLeaf].centre[1], 3.0f);
}

// The tree weighs each light by its intensity towards its brightest direction: an omni
// light's own, a rectangle's radiance times its area, a mesh light's times its placed area;
// a light three times as bright weighs three times as much.
TEST_F(GpuLightsTest, TheTreeWeighsEachLightByItsPeakIntensity) {
    // The four lights stand apart or differ in type so that each gets a leaf of its own: 2 x 4 - 1
    // = 7 nodes.
    unitShapes();
    LightEx& dim = add(kLightOmni);
    LightEx& bright = add(kLightOmni);
    set(dim, "intensity", Variant(1.0f));
    set(bright, "intensity", Variant(3.0f));
    bright.transform[9] = 5;
    LightEx& rect = add(kLightRectangle);
    set(rect, "u_size", Variant(0.5f));
    set(rect, "v_size", Variant(0.25f));
    rect.transform[10] = 5;
    LightEx& mesh = add(kLightMesh);
    mesh.instanceId = quadLightInstance();
    ASSERT_GE(mesh.instanceId, 0);
    for (int a : {0, 4, 8}) mesh.transform[a] = 2;  // the unit quad scaled to 2 x 2
    updateGpuLights(*scene, true);
    const SceneGpuLights& s = state();
    ASSERT_EQ(s.treeNodes.count(), 7);
    auto leaf = [&](const LightEx& l) { return s.treeNodes[s.records[l.gpuLightIndex].treeLeaf].intensity; };
    // The same mean of the three channels that peakIntensity uses, so each expectation below is
    // that mean times an area.
    auto meanRadiance = [&](const LightEx& l) {
        const float* c = s.records[l.gpuLightIndex].radiance;
        return (c[0] + c[1] + c[2]) / 3;
    };
    // Rules out a pass in which all the weights are 0.
    ASSERT_GT(meanRadiance(dim), 0.0f);
    EXPECT_NEAR(leaf(dim), meanRadiance(dim), 1e-5f * leaf(dim));
    EXPECT_NEAR(leaf(bright), 3 * leaf(dim), 1e-5f * leaf(bright));
    // Half extents of 0.5 and 0.25 give an area of 4 x 0.125 = 0.5.
    EXPECT_NEAR(leaf(rect), 0.5f * meanRadiance(rect), 1e-5f * leaf(rect)) << "1 x 0.5 m";
    EXPECT_FLOAT_EQ(s.records[mesh.gpuLightIndex].mesh.area, 4.0f);
    EXPECT_NEAR(leaf(mesh), 4 * meanRadiance(mesh), 1e-5f * leaf(mesh));
    const float sum = leaf(dim) + leaf(bright) + leaf(rect) + leaf(mesh);
    // An inner node carries the sum of its children, so the root must hold the light of the whole
    // scene.
    EXPECT_NEAR(s.treeNodes[0].intensity, sum, 1e-5f * sum);
}

TEST_F(GpuLightsTest, WithoutTheTreeThereAreNoNodes) {
    add(kLightOmni);
    // The update then releases each device's tree buffer, which sets its element count to 0, and
    // no step writes treeLeaf.
    scene->gpuLights().treeOn = 0;
    updateGpuLights(*scene, true);
    EXPECT_EQ(state().treeNodes.count(), 0);
    EXPECT_EQ(state().devices[0].tree.elementCount, 0u);
    EXPECT_EQ(state().records[0].treeLeaf, -1);
}

TEST_F(GpuLightsTest, TheLightsSwitchLeavesEveryLightWithoutARecord) {
    add(kLightOmni);
    scene->gpuLights().lightsOn = 0;
    updateGpuLights(*scene, true);
    // The switch reaches the record builder through the context. No light gets a record, but each
    // still adds a gizmo entry, so it can be drawn in the editor view.
    EXPECT_EQ(state().totalCount, 0);
    EXPECT_EQ(state().gizmos.count(), 1);
}

TEST_F(GpuLightsTest, AMeshLightListsItsGeometriesTriangles) {
    LightEx& mesh = add(kLightMesh);
    mesh.instanceId = quadLightInstance();
    ASSERT_GE(mesh.instanceId, 0);
    mesh.transform[11] = 2;
    add(kLightOmni);
    updateGpuLights(*scene, true);
    const SceneGpuLights& s = state();
    ASSERT_EQ(s.totalCount, 2);
    const HLSLLightData& r = s.records[mesh.gpuLightIndex];
    EXPECT_EQ(r.type(), uint32_t(kLightMesh));
    EXPECT_EQ(r.mesh.firstTriangle, 0);
    EXPECT_EQ(r.mesh.triangleCount, 2);
    EXPECT_FLOAT_EQ(r.mesh.boundsMax[2], 2.0f) << "placed";
    EXPECT_EQ(s.triangleCount, 2);
    // There is one entry per geometry, not per triangle. The quad is a single geometry, hence one
    // entry for two triangles.
    ASSERT_EQ(s.meshOffsets.count(), 1);
    EXPECT_EQ(s.meshOffsets[0].firstTriangle, 0);
    EXPECT_EQ(s.meshOffsets[0].geometrySlot, 0);
    // The entry must name the record's index. gatherMeshOffsets finds it by walking the records
    // and the list side by side, so both have to be in the same order.
    EXPECT_EQ(s.meshOffsets[0].lightIndex, mesh.gpuLightIndex);
    EXPECT_EQ(s.devices[0].triangles.elementCount, 2u);
    EXPECT_EQ(s.devices[0].meshOffsets.elementCount, 1u);
    EXPECT_EQ(scene->tlas()->findInstance(mesh.instanceId)->materialWord,
              kLightWordBit | uint32_t(mesh.gpuLightIndex));
    // Two lights and two triangles: a 2 x 2 light-sampling texture.
    EXPECT_EQ(s.devices[0].samplingWidth, 2u);
}

TEST(LightSamplingTexture, SizeFollowsTheLightsAndTriangles) {
    // The root of 5 is 2.24, rounded up to 3 and then to the power of two 4. Five texels need two
    // rows of four. The levels are 4, 2 and 1 wide.
    LightSamplingSize s = lightSamplingTextureSize(5);
    EXPECT_EQ(s.width, 4u);
    EXPECT_EQ(s.height, 2u);
    EXPECT_EQ(s.levels, 3u) << "down to one texel along the width";
    s = lightSamplingTextureSize(1);
    EXPECT_EQ(s.width, 1u);
    EXPECT_EQ(s.height, 1u);
    EXPECT_EQ(s.levels, 1u);
    // Nothing to sample still gives a texture of one texel, so the size is valid without lights.
    s = lightSamplingTextureSize(0);
    EXPECT_EQ(s.width * s.height * s.levels, 1u);
    // The root rounds up to 5 and then to 8; 17 / 8 rounds up to 3 rows and then to 4. Height is
    // found from the rounded width, so it can be the smaller side.
    s = lightSamplingTextureSize(17);
    EXPECT_EQ(s.width, 8u);
    EXPECT_EQ(s.height, 4u);
    EXPECT_EQ(s.levels, 4u);
    s = lightSamplingTextureSize(3);
    EXPECT_EQ(s.width, 2u);
    EXPECT_EQ(s.height, 2u);
    EXPECT_EQ(s.levels, 2u);
}

// ---- Shadow rays

TEST(ShadowRays, PerIntersectionFollowTheLightsAndTheTree) {
    bool clamped = false;
    // Without the tree each of the 20 lights takes a ray, plus one: 21, cut to 17.
    EXPECT_EQ(shadowRaysPerIntersection(true, false, 1, 0, 20, &clamped), 17);
    EXPECT_TRUE(clamped);
    // With the lights off only the extra ray is left. The flag was true from the call before, so
    // this also shows that it is cleared when nothing is limited.
    EXPECT_EQ(shadowRaysPerIntersection(false, false, 1, 3, 20, &clamped), 1);
    EXPECT_FALSE(clamped);
    // Two distant lights, four tree samples and the extra one make 7. The total of 30 plays no
    // part when the tree is on.
    EXPECT_EQ(shadowRaysPerIntersection(true, true, 4, 2, 30, &clamped), 7);
    EXPECT_FALSE(clamped);
}

TEST_F(GpuLightsTest, ShadowRayBuffersAreSizedForTheScene) {
    for (int i = 0; i < 3; ++i) add(kLightOmni);
    // With the tree off, the rays per intersection follow the number of lights directly: 3 + 1 = 4
    // here and 5 after one more light.
    scene->gpuLights().treeOn = 0;
    updateGpuLights(*scene, true);
    const Device& d = *devices[0];
    // Four rays per intersection, 16 bytes' worth of each per ray slot.
    EXPECT_EQ(d.shadowRayBuffer.elementCount % 64u, 0u);
    EXPECT_GT(d.shadowRayBuffer.elementCount, 0u);
    // Copied, because d refers to the live device and the next update changes its count.
    const uint32_t four = d.shadowRayBuffer.elementCount;
    add(kLightOmni);
    updateGpuLights(*scene, true);
    // From four rays to five. Dividing first loses nothing, as the count is a multiple of 64.
    EXPECT_EQ(d.shadowRayBuffer.elementCount, four / 4 * 5);
    // updateGpuLights takes the mark itself before it resizes the buffers, so no second resize is
    // left waiting.
    EXPECT_FALSE(scene->lights().takeShadowRayBudgetDirty());
}

// ---- Light groups

TEST_F(GpuLightsTest, IdenticalLightsFormOneGroup) {
    LightEx& a = add(kLightOmni);
    LightEx& b = add(kLightOmni);
    // Placed between equal lights, so that the group has to reach over it to the last one.
    LightEx& other = add(kLightOmni);
    set(other, "intensity", Variant(2.0f));
    LightEx& c = add(kLightOmni);
    gatherLightGroupData(*scene);
    const SceneLightGroups& g = state().groups;
    ASSERT_EQ(g.groups.count(), 1);
    ASSERT_EQ(g.groups[0].count(), 3);
    // Members are listed by object index in the order of the lights, and the first of them
    // represents the group.
    EXPECT_EQ(g.groups[0][0], a.objectIndex);
    EXPECT_EQ(g.groups[0][1], b.objectIndex);
    EXPECT_EQ(g.groups[0][2], c.objectIndex);
    EXPECT_EQ(g.representatives[0], &a);
    // A failed find returns the table's capacity, so this says that the brighter light is in no
    // group.
    EXPECT_EQ(g.members.find(uint32_t(other.objectIndex)), g.members.capacity());
}

TEST_F(GpuLightsTest, OneLightIsNeverGrouped) {
    add(kLightOmni);
    gatherLightGroupData(*scene);
    EXPECT_EQ(state().groups.groups.count(), 0);
}

// Lights without an object-tree entry have no index to be grouped by.
TEST_F(GpuLightsTest, LightsWithoutATreeEntryStayUngrouped) {
    // The index is cleared after add has set it. The three lights are otherwise alike and would
    // form a group.
    for (int i = 0; i < 3; ++i) add(kLightOmni).objectIndex = -1;
    gatherLightGroupData(*scene);
    EXPECT_EQ(state().groups.groups.count(), 0);
    EXPECT_EQ(state().groups.members.count(), 0u);
}

// A copied light shares every property of its source, so the light groups gathered again
// after the copy hold both; a copy whose intensity then changes leaves the group once the
// groups are gathered again.
struct LightGroupingServices : SceneServices {
    // Passes the scene's request for new groups on to the real function, so that a scene operation
    // such as duplicating regroups the lights by itself.
    void gatherLightGroupData(Scene& scene) override { nebx::gatherLightGroupData(scene); }
};

TEST_F(GpuLightsTest, ADuplicatedLightJoinsItsSourcesGroup) {
    static LightGroupingServices grouping;  // outlives the scene, which TearDown ends
    // Replaces the fixture's scene with one that uses these services. The top-level structure
    // belonged to the old scene, so a new one has to be installed below.
    scene = std::make_unique<Scene>(hub, grouping);
    internals(*scene).tlas() = new TLASWrapper(devices, "Main TLAS", nullptr, nullptr);
    // Unlike the fixture's add, this enters the light in the object tree, so its index is a real
    // one that selecting and duplicating can work with.
    MovableObject* made = scene->createObject(1, "lamp", ObjectCreationParams{});
    ASSERT_NE(made, nullptr);
    auto& lamp = *static_cast<LightEx*>(made);
    const int32_t source = scene->objectTree().count() - 1;
    ASSERT_EQ(lamp.objectIndex, source);
    // A first gathering with one light, to show that the group found later comes from the copy.
    gatherLightGroupData(*scene);
    EXPECT_EQ(state().groups.groups.count(), 0);

    TsUtils::Table<int32_t> selected{-1};
    selected.add(source);
    scene->selectObjects(selected, kSelectReplace, nullptr, nullptr);
    TsUtils::Table<int32_t> copies{-1};
    // No gathering is called for here by the test; the groups checked below were made through the
    // services during the copy.
    scene->duplicateSelection(copies);
    ASSERT_EQ(copies.count(), 1);
    LightEx* copy = scene->getLight(copies[0]);
    ASSERT_NE(copy, nullptr);
    // The copy must be a light of its own, or the change of intensity below would alter the source
    // as well.
    ASSERT_NE(copy, &lamp);
    const SceneLightGroups& g = state().groups;
    ASSERT_EQ(g.groups.count(), 1);
    ASSERT_EQ(g.groups[0].count(), 2);
    EXPECT_EQ(g.groups[0][0], source);
    EXPECT_EQ(g.groups[0][1], copies[0]);
    EXPECT_EQ(g.representatives[0], &lamp);

    set(*copy, "intensity", Variant(7.0f));
    // Groups are not watched for changes here, so they are gathered again by hand. The two lights
    // now differ, each is alone, and no group is left.
    gatherLightGroupData(*scene);
    EXPECT_EQ(state().groups.groups.count(), 0);
}

}  // namespace
}  // namespace nebx
