/*
 * Checks the sky map from outside: its parameters, sun, ground, four models, fallbacks between
 * them, entry points and rendered images. Expected colours come from a daylight formula worked out
 * here in double, or from the model classes set up directly on synthetic data with the map's
 * inputs. A test records parameter edits in the fixture, prepare() replays them on a new map, and
 * sky() then reads that map, so edits come first and reads last. Data files are written to the
 * fixture's folder before the map that needs them is prepared, and tests that walk through the
 * fallbacks start with no data and add to it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/Tintwork/SkyMap/color_space_transform.h"
#include "sources/Tintwork/SkyMap/hosek_sky_model_state.h"
#include "sources/Tintwork/SkyMap/prg_sky_model_data.h"
#include "sources/Tintwork/SkyMap/sky_data_files.h"
#include "sources/Tintwork/SkyMap/sky_debug_records_test.h"
#include "sources/Tintwork/maps/sky_map.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/sky_data_writer.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/verrin_test.h"

namespace sky_map_model_tests {

using namespace Verrin;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using kestrix::testing::utf8;
using Model = SkyMap::Model;
using tintwork::testing::DebugRecords;
using tintwork::testing::PrgSkyRecord;
using tintwork::testing::SparseFile;
using tintwork::testing::TestShadeContext;

constexpr double kPi = 3.14159265358979;
constexpr float kHalfPi = 1.57079637f;

// CIE XYZ to linear sRGB, as the sky's colours are given.
constexpr double kM[3][3] = {
    {3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};

// Works in double and narrows to float only at the end, so that the reference adds little rounding
// of its own. The result may be negative: XYZ (0, 1, 0) gives (-1.5372, 1.8758, -0.2040). Nothing
// is clamped here, because only some of the models clamp; clampedRgb does it for those.
Rgb fromXyz(double X, double Y, double Z) {
    const auto row = [&](int r) { return float(kM[r][0] * X + kM[r][1] * Y + kM[r][2] * Z); };
    return Rgb{row(0), row(1), row(2), 0};
}

// Both angles are in radians; elevation counts up from the horizon about +z, azimuth from +x
// toward +y. Elevation 0 with azimuth 0 is (1, 0, 0), and a negative elevation points below the
// horizon. At kHalfPi the horizontal part is not exactly 0 but about 4e-8, so tests that need the
// exact zenith write Dir{0, 0, 1, 0} instead.
Dir atElevation(float elevation, float azimuth) {
    return Dir{std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
               std::sin(elevation), 0};
}
// The length must not be 0, or the division gives NaN.
Dir unit(const Dir& d) {
    const float l = std::sqrt(dot(d, d));
    return Dir{d.x / l, d.y / l, d.z / l, 0};
}

void expectNear(const Rgb& got, const Rgb& expected, float relative, float absolute = 1e-6f) {
    EXPECT_NEAR(got.x, expected.x, relative * std::fabs(expected.x) + absolute);
    EXPECT_NEAR(got.y, expected.y, relative * std::fabs(expected.y) + absolute);
    EXPECT_NEAR(got.z, expected.z, relative * std::fabs(expected.z) + absolute);
}
// Exact equality, for colours that must come out of the same computation or be passed through
// untouched. A NaN fails it even against another NaN.
void expectSame(const Rgb& a, const Rgb& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}
bool finite(const Rgb& c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z); }
float mean(const Rgb& c) { return (c.x + c.y + c.z) / 3.0f; }

// Preetham, Shirley and Smits' daylight, worked out again in double from the published
// coefficients, independently of the map.
struct PreethamReference {
    // Index 0 is the chromaticity x, 1 the chromaticity y and 2 the luminance Y, in the
    // coefficients as in zenith. The zenith entries are already divided by F toward the zenith, so
    // they are factors for F and not colours.
    double A[3], B[3], C[3], D[3], E[3], zenith[3];

    // Each coefficient is a line in the turbidity T, slope first: A[0] at T 2.5 is -0.0193 * 2.5 -
    // 0.2592 = -0.30745. thetaS is the sun's angle from the zenith in radians, not its elevation.
    PreethamReference(double T, double thetaS) {
        const double a[3][2] = {{-0.0193, -0.2592}, {-0.0167, -0.2608}, {0.1787, -1.4630}};
        const double b[3][2] = {{-0.0665, 0.0008}, {-0.0950, 0.0092}, {-0.3554, 0.4275}};
        const double c[3][2] = {{-0.0004, 0.2125}, {-0.0079, 0.2102}, {-0.0227, 5.3251}};
        const double d[3][2] = {{-0.0641, -0.8989}, {-0.0441, -1.6537}, {0.1206, -2.5771}};
        const double e[3][2] = {{-0.0033, 0.0452}, {-0.0109, 0.0529}, {-0.0670, 0.3703}};
        for (int i = 0; i < 3; ++i) {
            A[i] = a[i][0] * T + a[i][1];
            B[i] = b[i][0] * T + b[i][1];
            C[i] = c[i][0] * T + c[i][1];
            D[i] = d[i][0] * T + d[i][1];
            E[i] = e[i][0] * T + e[i][1];
        }
        // With the sun at the zenith and T 2.5, chi is (0.44444 - 0.02083) * pi = 1.3308, its
        // tangent is about 4.087, and Yz comes to about 22.9.
        const double t = thetaS, chi = (4.0 / 9.0 - T / 120.0) * (kPi - 2 * t);
        // With the sun on the horizon chi is 0 and 2.4192 - 0.2155 T remains, which drops below 0
        // once T passes about 11.2; the max keeps the luminance from going negative there.
        const double Yz = std::max(0.0, (4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192);
        const double xz = T * T * (0.00166 * t * t * t - 0.00375 * t * t + 0.00209 * t) +
                          T * (-0.02903 * t * t * t + 0.06377 * t * t - 0.03202 * t + 0.00394) +
                          (0.11693 * t * t * t - 0.21196 * t * t + 0.06052 * t + 0.25886);
        const double yz = T * T * (0.00275 * t * t * t - 0.00610 * t * t + 0.00317 * t) +
                          T * (-0.04214 * t * t * t + 0.08970 * t * t - 0.04153 * t + 0.00516) +
                          (0.15346 * t * t * t - 0.26756 * t * t + 0.06670 * t + 0.26688);
        const double z[3] = {xz, yz, Yz};
        // Dividing by F at cosTheta 1 and gamma thetaS makes color() return exactly these zenith
        // values when it is asked for the zenith, where the same F cancels out. The floor of 1e-6
        // matches the one in color(), so that the two still cancel when F is tiny.
        for (int i = 0; i < 3; ++i) zenith[i] = z[i] / std::max(1e-6, F(i, 1.0, thetaS));
    }
    // cosTheta must be above 0. For the turbidities used here every B is negative, so B / cosTheta
    // runs to minus infinity toward the horizon and the exponential fades to 0; a negative
    // cosTheta would make it grow instead. Directions at or below the horizon therefore have to be
    // lifted by the caller first.
    double F(int i, double cosTheta, double gamma) const {
        const double cg = std::cos(gamma);
        return (1 + A[i] * std::exp(B[i] / cosTheta)) * (1 + C[i] * std::exp(D[i] * gamma) + E[i] * cg * cg);
    }
    // Scales the three zenith factors by F and turns the x, y, Y result into XYZ: X is x * Y / y
    // and Z is (1 - x - y) * Y / y. The map's multiplier is not included, so callers apply it to
    // the result.
    Rgb color(double cosTheta, double gamma) const {
        double v[3];
        for (int i = 0; i < 3; ++i) v[i] = zenith[i] * std::max(1e-6, F(i, cosTheta, gamma));
        const double x = v[0], y = v[1], Y = v[2];
        return fromXyz(x * Y / y, Y, (1 - x - y) * Y / y);
    }
};

// Hosek-Wilkie datasets that give a sky brighter toward the sun and near the horizon, the same at
// every turbidity and control point; the zenith radiance factor depends on the albedo, so that
// the albedo the map passes shows.
std::unique_ptr<HosekDatasets> syntheticHosekDatasets() {
    auto data = std::make_unique<HosekDatasets>();
    // The same nine values go to each channel, albedo, turbidity and control point, so that
    // whatever the state interpolates between, it finds the same shape. Only the radiance factors
    // tell channels and albedos apart.
    const double config[9] = {-1.0, -0.3, 1.0, 2.0, -3.0, 0.3, 0.5, 0.6, 0.3};
    const double radiance[3] = {10.0, 10.5, 13.0};
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 2; ++a)
            for (int t = 0; t < 10; ++t)
                for (int p = 0; p < 6; ++p) {
                    // The flat index runs over albedo, turbidity, control point and coefficient,
                    // the last one fastest. For a 1, t 2, p 3, k 4 it is ((1 * 10 + 2) * 6 + 3) *
                    // 9 + 4 = 679; the largest is 1079. The order has to match the one in which
                    // the state reads the tables.
                    for (int k = 0; k < 9; ++k)
                        data->coefficients[c][((a * 10 + t) * 6 + p) * 9 + k] = config[k];
                    // Same order without the coefficient, so 120 entries a channel. Albedo 1 gives
                    // one and a half times the factor of albedo 0: 15 instead of 10 in the first
                    // channel.
                    data->radiance[c][(a * 10 + t) * 6 + p] = radiance[c] * (1.0 + 0.5 * a);
                }
    return data;
}

// A PRG sky record brighter toward the sun (U falls over gamma) and toward the horizon (Z rises
// over theta), bluish in XYZ.
void syntheticPrgRecord(PrgSkyRecord& r, int channel, int albedo, int, int, int elevation) {
    // The two unnamed parameters are visibility and altitude. The record ignores them, so
    // interpolating between the two visibilities or the two altitudes written returns the same
    // values, and a test needs no weights of its own.
    const float tint[3] = {0.9f, 1.0f, 1.3f};
    // Only the first of the nine terms is set; the others stay 0 and add nothing. Row 0 holds 4.5,
    // row 12 holds 0.5 + 4 / e, about 1.97, and the last rows settle at 0.5.
    for (int row = 0; row < 275; ++row)
        for (int t = 0; t < 9; ++t) r.u[row][t] = t == 0 ? 0.5f + 4.0f * std::exp(-float(row) / 12.0f) : 0.0f;
    for (int t = 0; t < 9; ++t) r.scale[t] = 1.0;
    for (int row = 0; row < 205; ++row)
        for (int t = 0; t < 9; ++t) r.storedV[row][t] = t == 0 ? 1.0f : 0.0f;
    // Grows over the rows, with the albedo index and with the sun elevation index, so that mixing
    // up any of them changes the colour. Channel 1 at row 0, albedo 0 and elevation 0 gives 1 * 2
    // * 1 * 0.5 = 1; row 117 at elevation 29 gives 6.68 * 1.4667, about 9.8, and albedo 1 makes
    // that a fifth larger.
    for (int row = 0; row < 118; ++row)
        r.z[row] = tint[channel] * (2.0f + 0.04f * float(row)) * (1.0f + 0.2f * float(albedo)) *
                   (0.5f + float(elevation) / 30.0f);
}

// The PRG sky file for turbidity 2.5 at the ground: visibilities 3 and 4, altitudes 0 and 1.
void writePrgSkyFile(const std::string& path) {
    // The file gets its full size at once, because availability depends on the size: one byte less
    // and the map no longer finds it. Only the 3 * 2 * 2 * 2 * 30 = 720 records below are filled
    // in, which limits tests to turbidity 2.5 and low altitudes if they are to see meaningful
    // colours.
    SparseFile file(path, tintwork::testing::kPrgSkyFileBytes);
    // One record serves all 720 writes; syntheticPrgRecord sets the same entries on each call, so
    // nothing of the previous one is left in them.
    auto record = std::make_unique<PrgSkyRecord>();
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 2; ++a)
            for (int v : {3, 4})
                for (int h : {0, 1})
                    for (int e = 0; e < 30; ++e) {
                        syntheticPrgRecord(*record, c, a, v, h, e);
                        tintwork::testing::writePrgSkyRecord(file, c, a, v, h, e, *record);
                    }
    for (int h : {0, 1}) {
        // As in the records, only the first term carries a value. The transmittance coefficients
        // below differ by channel, 0.8, 0.85 and 0.9, so that swapped channels would show.
        tintwork::testing::writePrgSkyFactors(file, h, [](int, int, int n) { return n == 0 ? 1.0f : 0.0f; });
        for (int v : {3, 4})
            tintwork::testing::writePrgSkyCoefficients(
                file, v, h, [](int c, int n) { return n == 0 ? 0.8f + 0.05f * c : 0.0f; });
    }
    // A failed ASSERT leaves only this function, which has to return void for it. The calling test
    // is marked as failed but runs on, so later failures in it may be mere consequences of this
    // one.
    ASSERT_TRUE(file.ok());
}

// "groundColor" as the XYZ albedo of the working space, worked out here.
void albedoOf(const Rgb& g, float (&albedo)[3]) {
    // Takes linear sRGB to the working space, scales by that space's white there, and only then
    // goes to XYZ. The scale is per working space channel, so applying it before the first matrix
    // or after the second would give another albedo. The space is read at the time of the call and
    // has to be the one the map was prepared under.
    const ColorSpaceTransform& space = ColorSpaceTransform::current();
    const Rgb w = applyRows(space.fromSrgb, g);
    const Rgb xyz = applyRows(
        space.toXyz, Rgb{w.x * space.whiteScale.x, w.y * space.whiteScale.y, w.z * space.whiteScale.z, 0});
    albedo[0] = xyz.x, albedo[1] = xyz.y, albedo[2] = xyz.z;
}

// Empty sky data folders: no table and no PRG file until a test writes one. The sky maps take
// the Hosek-Wilkie datasets of the test's folder, not the process's.
class SkyMapTest : public tintwork::testing::StartedLibraryTest,
                   protected tintwork::testing::ScratchSkyFolders {
protected:
    // The folder base is constructed before the members, so `folder` is already valid when the
    // initialiser of hosek below uses it.
    SkyMapTest() : ScratchSkyFolders("sky_map") {}
    // Declared before map and so destroyed after it: no map of this fixture outlives the datasets
    // it was prepared with.
    std::unique_ptr<SkyMap::ScopedHosekDatasetsForTests> hosek =
        std::make_unique<SkyMap::ScopedHosekDatasetsForTests>(folder);
    // Starts unprepared. Tests of defaults, validators and interface conditions use it as it is;
    // the others replace it through prepare().
    EntityHolder<IMap> map = tintwork::testing::makeMapByName(u"Morvek.SkyMap");

    // The cast holds because map is made by the name of this class in each place that assigns it.
    // Ask again after prepare(), which puts another map in place: a reference kept from before
    // belongs to the old one.
    const SkyMap& sky() const { return static_cast<const SkyMap&>(*map); }
    // Each edit is kept: a map prepares once, so each preparation is a fresh map given them all.
    template <class T>
    void set(const char16_t* name, const T& value) {
        // Captures by value, since the edit runs again at each later prepare(). The name is kept
        // as a pointer, so it has to be a string that lives as long as the fixture, such as a
        // literal.
        edit([=](const IMap& m) { tintwork::testing::setParameter(m, name, value); });
    }
    // Directions and colours have no ==: through the members.
    void set(DataObjects::Property<Dir> SkyMap::Data::*member, const Dir& value) {
        edit([=](const IMap& m) { tintwork::testing::setMember(m, member, value); });
    }
    void set(DataObjects::Property<Rgb> SkyMap::Data::*member, const Rgb& value) {
        edit([=](const IMap& m) { tintwork::testing::setMember(m, member, value); });
    }
    // Applies the edit to the current map at once, so that get() and the interface conditions see
    // it without a preparation, and stores it for the maps to come. Replaying keeps the order, so
    // the last edit of a parameter wins: blur 0.5 followed by 0 ends at 0.
    void edit(const std::function<void(const IMap&)>& e) {
        edits.push_back(e);
        e(*map);
    }
    template <class T>
    T get(const char16_t* name) {
        return tintwork::testing::getParameter<T>(*map, name);
    }
    void withHosekTables() {
        // The file has to be in place before the new scope below is built on the folder.
        ASSERT_TRUE(tintwork::testing::writeHosekDatasetFile(folder + "/" + kHosekDatasetFile,
                                                             *syntheticHosekDatasets()));
        // Ends the old scope before the new one begins. A plain assignment would construct the new
        // object first and destroy the old one afterwards, and the old one's clean-up would then
        // run on top of the new scope.
        hosek.reset();
        hosek = std::make_unique<SkyMap::ScopedHosekDatasetsForTests>(folder);
        ASSERT_TRUE(hosek->datasets());
    }
    void withPrgFile() { writePrgSkyFile(folder + "/PrgSkyModelData.dat"); }
    // A fresh map of the parameters set so far, prepared.
    void prepare() {
        // The new map is stored before the edits and the preparation run. If preparation throws,
        // map is therefore the new, unprepared one with all edits applied, which the test of
        // invalid models relies on.
        map = tintwork::testing::makeMapByName(u"Morvek.SkyMap");
        for (const auto& e : edits) e(*map);
        map->callPrepareForRendering();
    }
    // Grows over the whole test and is not cleared, so a parameter set in one loop pass still
    // holds in the next unless it is set again.
    std::vector<std::function<void(const IMap&)>> edits;
    // Sets only the mode and ignores the recorded edits; all other parameters keep their defaults.
    // It leaves map and edits alone, so a test can look at another model in between.
    EntityHolder<IMap> freshMap(Model mode) {
        EntityHolder<IMap> m = tintwork::testing::makeMapByName(u"Morvek.SkyMap");
        tintwork::testing::setParameter(*m, u"mode", mode);
        m->callPrepareForRendering();
        return m;
    }
};

// ---- The entity and its parameters

TEST_F(SkyMapTest, TheClassRegistersWithItsGroupMembersInOrderDefaultsAndConditions) {
    EXPECT_EQ(units(map->getClassName()), u"Morvek.SkyMap");
    EXPECT_EQ(units(map->getData()->getName()), u"Morvek.SkyMap.Data");
    EXPECT_EQ(units(map->createInstance()->getClassName()), u"Morvek.SkyMap");

    // Looks the group up by the native type and not through the map, so that this checks the
    // registration itself.
    const auto group = DataObjects::TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<SkyMap::Data>());
    ASSERT_TRUE(group);
    std::vector<std::string> names;
    for (const auto& p : group->getLayout().getProperties(DataObjects::GroupLayout::Usage::Declaration,
                                                          DataObjects::GroupLayout::Scope::All))
        names.push_back(utf8(p->getName()));
    // Pins both the names and their order, 17 in all; a reordered, renamed or added member fails
    // here. The table further down has a row for each of them and should change along with this
    // list.
    EXPECT_EQ(names, (std::vector<std::string>{"dirUp", "name", "sun_dirTo", "sun_totalFlux", "mode",
                                               "multiplier", "horizonBlur", "groundColor", "skyAffectGround",
                                               "turbidity", "prg_altitude", "prg_enableVolumeShader",
                                               "prg_volumeShaderScale", "rawafake_zenith", "rawafake_horizon",
                                               "rawafake_sunGlow", "rawafake_sunSideGlow"}));

    const auto mode = DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Model>());
    ASSERT_TRUE(mode);
    EXPECT_EQ(utf8(mode->getName()), "Morvek.SkyMap.Model");
    const auto& items = static_cast<const DataObjects::EnumTypeDefinition&>(*mode).getItems();
    // The loop over modes below casts 0 to 3 to Model and indexes shownIn with them, so four items
    // are a precondition for the rest.
    ASSERT_EQ(items.size(), 4);

    // Which members are hidden, and under which mode each one is shown.
    struct Row {
        const char* name;
        bool hidden;
        std::vector<bool> shownIn;  // preetham, rawafake, hosek, prg; empty: no condition
    };
    const std::vector<Row> rows = {
        {"dirUp", true, {}},
        {"name", false, {}},
        {"sun_dirTo", true, {}},
        {"sun_totalFlux", true, {}},
        {"mode", false, {}},
        {"multiplier", false, {}},
        {"horizonBlur", false, {}},
        {"groundColor", false, {}},
        {"skyAffectGround", false, {}},
        {"turbidity", false, {true, false, true, true}},
        {"prg_altitude", false, {false, false, false, true}},
        {"prg_enableVolumeShader", false, {false, false, false, true}},
        {"prg_volumeShaderScale", false, {false, false, false, true}},
        {"rawafake_zenith", false, {false, true, false, false}},
        {"rawafake_horizon", false, {false, true, false, false}},
        {"rawafake_sunGlow", false, {false, true, false, false}},
        {"rawafake_sunSideGlow", false, {false, true, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto property = group->lookupProperty(String::fromUtf8(row.name, '?'));
        ASSERT_TRUE(property);
        const DataObjects::UserData& data = property->getUserData();
        // A member counts as hidden when it carries a visibility entry whose predicate is empty; a
        // member without the entry is shown. The sun's parameters and dirUp are of the first kind.
        const UiVisibleIf* hidden = getRuntimeUserData<UiVisibleIf>(data, MetadataKey::kUiVisibleIf);
        EXPECT_EQ(hidden != nullptr, row.hidden);
        if (hidden) {
            EXPECT_FALSE(hidden->predicate);
        }
        const UiEnabledIf* enabled = getRuntimeUserData<UiEnabledIf>(data, MetadataKey::kUiEnabledIf);
        // An ASSERT, because the loop reads shownIn[m]: a condition on a member whose row lists
        // none would index an empty vector. The loop also tests `enabled`, so it does not run for
        // members without a condition.
        ASSERT_EQ(enabled != nullptr, !row.shownIn.empty());
        for (int m = 0; enabled && m < 4; ++m) {
            set(u"mode", Model(m));
            // The predicate gets the data of the live map, which set() has just changed, so no
            // preparation is needed. For turbidity the answers over modes 0 to 3 are true, false,
            // true, true.
            EXPECT_EQ(enabled->predicate(*map->getData()), row.shownIn[size_t(m)]) << "mode " << m;
        }
        // Only the altitude is a length in scene units.
        const Quantity* quantity = getRuntimeUserData<Quantity>(data, MetadataKey::kQuantity);
        EXPECT_EQ(quantity != nullptr, std::string(row.name) == "prg_altitude");
        if (quantity) {
            // The kind is checked before its unit is read: a length whose unit is None counts in
            // scene units rather than in a fixed unit such as metres.
            EXPECT_EQ(quantity->index(), static_cast<int>(Quantity::Kind::Length));
            ASSERT_TRUE(quantity->getIf<LengthUnit::Kind>());
            EXPECT_EQ(*quantity->getIf<LengthUnit::Kind>(), LengthUnit::Kind::None);
        }
    }

    // A data object made directly, without a map, so that the edits made by the loop above cannot
    // colour the defaults.
    const SkyMap::Data d;
    EXPECT_EQ(d.dirUp.get()->z, 1.0f);
    EXPECT_TRUE(d.name.get()->empty());
    EXPECT_EQ(d.sunDirTo.get()->z, 1.0f);
    expectSame(*d.sunTotalFlux.get(), Rgb{});
    EXPECT_EQ(*d.mode.get(), Model::Prg);
    EXPECT_EQ(*d.multiplier.get(), 1.0f);
    EXPECT_EQ(*d.horizonBlur.get(), 0.0f);
    expectSame(*d.groundColor.get(), Rgb{0.2f, 0.2f, 0.2f, 0});
    EXPECT_TRUE(*d.skyAffectGround.get());
    EXPECT_EQ(*d.turbidity.get(), 2.5f);
    EXPECT_EQ(*d.prgAltitude.get(), 0.0f);
    EXPECT_FALSE(*d.prgEnableVolumeShader.get());
    EXPECT_EQ(*d.prgVolumeShaderScale.get(), 1.0f);
    // Default colours are written as bytes over 255 and compared exactly; the same division has to
    // stand behind the default for the floats to be equal.
    expectSame(*d.rawafakeZenith.get(), Rgb{16 / 255.0f, 59 / 255.0f, 132 / 255.0f, 0});
    expectSame(*d.rawafakeHorizon.get(), Rgb{73 / 255.0f, 115 / 255.0f, 139 / 255.0f, 0});
    EXPECT_EQ(*d.rawafakeSunGlow.get(), 1.0f);
    EXPECT_FLOAT_EQ(*d.rawafakeSunSideGlow.get(), 0.2f);
}

TEST_F(SkyMapTest, TheValidatorsCorrectValuesBeforeTheyAreStored) {
    struct Row {
        const char16_t* name;
        float set, stored;
    };
    // Values beyond a range land on its nearer end, for instance turbidity 0.5 on 1.7 and 12 on
    // 10. The multiplier has only a lower end, which the 1e6 that passes unchanged shows.
    for (const Row& row :
         {Row{u"horizonBlur", 3.0f, 1.0f}, Row{u"horizonBlur", -1.0f, 0.0f}, Row{u"turbidity", 0.5f, 1.7f},
          Row{u"turbidity", 12.0f, 10.0f}, Row{u"multiplier", -1.0f, 0.0f}, Row{u"multiplier", 1e6f, 1e6f},
          Row{u"prg_altitude", 20000.0f, 15000.0f}, Row{u"prg_altitude", -3.0f, 0.0f},
          Row{u"rawafake_sunGlow", 2.0f, 1.0f}, Row{u"rawafake_sunSideGlow", -1.0f, 0.0f}}) {
        SCOPED_TRACE(utf8(String(row.name)) + " " + std::to_string(row.set));
        set(row.name, row.set);
        // Reads the value back without a preparation: the correction happens on storing, so a map
        // cannot hold an out-of-range value even for a moment.
        EXPECT_EQ(get<float>(row.name), row.stored);
    }
}

// ---- The effective model, the sun and the ground

TEST_F(SkyMapTest, EachModelWithoutItsDataGivesWayToTheNext) {
    struct Row {
        const char* what;
        bool hosekTables, prgFile;
        Model mode, effective;
    };
    // Tables are only ever added, so the rows go from none to all.
    const Row rows[] = {
        {"no data", false, false, Model::Prg, Model::Preetham},
        {"no data", false, false, Model::Hosek, Model::Preetham},
        {"no data", false, false, Model::Rawafake, Model::Rawafake},
        {"Hosek tables", true, false, Model::Prg, Model::Hosek},
        {"Hosek tables", true, false, Model::Hosek, Model::Hosek},
        {"Hosek tables", true, false, Model::Preetham, Model::Preetham},
        {"both", true, true, Model::Prg, Model::Prg},
    };
    // prg falls back to hosek and hosek to preetham, so prg without any data goes down two steps.
    // preetham and rawafake need no data and stay themselves, also when tables are there.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + " mode " + std::to_string(int(row.mode)));
        // Data is written only where it is missing, since what one row adds stays for the
        // following rows.
        if (row.hosekTables && !hosek->datasets()) withHosekTables();
        if (row.prgFile && !SkyMap::isPrgSkyAvailable()) withPrgFile();
        // Asked before the map is made, so that a wrong model can be told from a file that was not
        // found.
        EXPECT_EQ(SkyMap::isPrgSkyAvailable(), row.prgFile);
        // The map is a temporary that lives to the end of this statement, long enough for
        // effectiveModel() to answer.
        EXPECT_EQ(static_cast<const SkyMap&>(*freshMap(row.mode)).effectiveModel(), row.effective);
    }
    // A PRG file one byte short is not found: the default map is hosek again.
    { SparseFile shortFile(folder + "/PrgSkyModelData.dat", tintwork::testing::kPrgSkyFileBytes - 1); }
    // The answer turns from true to false within one test, so availability follows the file as it
    // is now and is not remembered from the first success.
    EXPECT_FALSE(SkyMap::isPrgSkyAvailable());
    // freshMap records no edits, so this map is all defaults: its mode is prg, and with the Hosek
    // tables still loaded it stops at the first step down.
    prepare();
    EXPECT_EQ(sky().effectiveModel(), Model::Hosek);
}

TEST_F(SkyMapTest, TheDefaultMapHasTheSunAtTheZenithAndNoBlur) {
    withHosekTables();
    prepare();
    EXPECT_EQ(sky().effectiveModel(), Model::Hosek);
    // Compared exactly below: a sun along the default zenith must pass through preparation without
    // rounding.
    const Dir sun = sky().shadingSunDirection();
    EXPECT_EQ(sun.x, 0.0f);
    EXPECT_EQ(sun.y, 0.0f);
    EXPECT_EQ(sun.z, 1.0f);
    // No blur: straight below the horizon is the ground, just above it the sky.
    expectSame(sky().eval(Dir{1, 0, 0, 0}), sky().groundColor());
    // Sine 0.0005 is hardly above the horizon, yet the sky there has to be more than twice as
    // bright as the ground. With any blending across the horizon the two sides would be nearly
    // alike.
    EXPECT_GT(mean(sky().eval(unit(Dir{1, 0, 0.0005f, 0}))), 2 * mean(sky().groundColor()));
}

TEST_F(SkyMapTest, WithoutHosekTablesTheMapDrawsPreethamWithOneDebugRecord) {
    // The order of these three steps matters: the old scope ends before recording starts, and the
    // new one begins after it, so the records hold what looking for the table in this folder
    // produces and nothing from earlier.
    hosek.reset();
    DebugRecords records;
    hosek = std::make_unique<SkyMap::ScopedHosekDatasetsForTests>(folder);
    set(u"mode", Model::Hosek);
    set(&SkyMap::Data::sunDirTo, atElevation(0.5f, 1.0f));
    prepare();
    // The second preparation and the third map below are there to provoke repeated records; three
    // maps must still leave a single one.
    prepare();
    const EntityHolder<IMap> other = freshMap(Model::Prg);
    // One record for the missing table, however many maps prepare; beside it at most the PRG
    // file's own, the first time a process misses it.
    std::vector<std::string> hosekRecords;
    // Sorts the lines by how they begin. Anything that is neither the Hosek record nor the one on
    // the PRG file fails, with the line itself printed.
    for (const std::string& line : records.lines()) {
        if (line.find("Verrin::loadHosekXyzData|") == 0)
            hosekRecords.push_back(line);
        else
            EXPECT_EQ(line.find("Verrin::Detail::findPrgDataFile|settings|PRG Sky Model Data file not found"),
                      0u)
                << line;
    }
    // An ASSERT, since the next statement reads element 0.
    ASSERT_EQ(hosekRecords.size(), 1u);
    EXPECT_EQ(hosekRecords[0], "Verrin::loadHosekXyzData|settings|Sky data file \"" + folder +
                                   "/hosek_xyz.txt\" not found: the Hosek-Wilkie XYZ sky is unavailable");
    EXPECT_EQ(sky().effectiveModel(), Model::Preetham);
    EXPECT_EQ(static_cast<const SkyMap&>(*other).effectiveModel(), Model::Preetham);
    // The same sky a preetham map of these parameters draws.
    const EntityHolder<IMap> preetham = tintwork::testing::makeMapByName(u"Morvek.SkyMap");
    // Built by hand because prepare() would replay the recorded mode hosek. It repeats the sun
    // direction, the only other parameter this test has set, and the colours must then be equal to
    // the last bit.
    tintwork::testing::setParameter(*preetham, u"mode", Model::Preetham);
    tintwork::testing::setMember(*preetham, &SkyMap::Data::sunDirTo, atElevation(0.5f, 1.0f));
    preetham->callPrepareForRendering();
    for (const Dir& d : {atElevation(0.3f, 1.0f), atElevation(1.2f, -2.0f), atElevation(-0.4f, 0.0f)})
        expectSame(sky().eval(d), static_cast<const SkyMap&>(*preetham).eval(d));
    // Neither PRG query answers for a map that is not prg.
    const XYZ radiance = sky().evalRadiance(0.5f, atElevation(1.07f, 0.0f));
    // The neutral answers are radiance 0, which adds nothing, and transmittance 1, which takes
    // nothing away, so a caller can use them without asking for the model first.
    EXPECT_EQ(radiance.x + radiance.y + radiance.z, 0.0f);
    const XYZ t = sky().evalTransmittance(0.5f, 1000.0f);
    EXPECT_EQ(t.x, 1.0f);
    EXPECT_EQ(t.y, 1.0f);
    EXPECT_EQ(t.z, 1.0f);
}

TEST_F(SkyMapTest, ASunBelowTheHorizonMovesOntoItAlongItsAzimuth) {
    set(u"mode", Model::Preetham);
    set(&SkyMap::Data::sunDirTo, atElevation(-0.4f, 0.7f));
    prepare();
    // Only the height is dropped: the azimuth stays 0.7 and the length is brought back to 1.
    // Setting z to 0 without normalising would leave a length of cos 0.4, about 0.92.
    const Dir onHorizon = sky().shadingSunDirection();
    EXPECT_NEAR(onHorizon.z, 0.0f, 1e-7f);
    EXPECT_NEAR(std::atan2(onHorizon.y, onHorizon.x), 0.7f, 1e-6f);
    EXPECT_NEAR(dot(onHorizon, onHorizon), 1.0f, 1e-6f);
    // Straight down: the frame's first axis, up x (1, 0, 0).
    set(&SkyMap::Data::sunDirTo, Dir{0, 0, -1, 0});
    prepare();
    // A sun straight down has no azimuth to keep, and normalising its horizontal part would divide
    // by 0. The frame's axis stands in for it: (0, 0, 1) x (1, 0, 0) = (0, 1, 0), with no
    // rounding, hence the exact comparison.
    const Dir axis = sky().shadingSunDirection();
    EXPECT_EQ(axis.x, 0.0f);
    EXPECT_EQ(axis.y, 1.0f);
    EXPECT_EQ(axis.z, 0.0f);
    // Another zenith: the frame turns with it.
    set(&SkyMap::Data::dirUp, Dir{0, 1, 0, 0});
    set(&SkyMap::Data::sunDirTo, Dir{0, -1, 0, 0});
    prepare();
    // Again the sun is exactly opposite the zenith, now (0, 1, 0). The expected (1, 0, 0) is
    // perpendicular to it, so it lies on the tilted horizon.
    const Dir tilted = sky().shadingSunDirection();
    EXPECT_NEAR(tilted.x, 1.0f, 1e-7f);
    EXPECT_NEAR(tilted.y, 0.0f, 1e-7f);
    EXPECT_NEAR(tilted.z, 0.0f, 1e-7f);
}

// The mean of eval over the 44 x 88 stratified cosine-weighted directions about +z.
Rgb meanOverUpperHemisphere(const SkyMap& sky) {
    // Sums in double, because 3872 float additions would come close to the 1e-5 the callers allow.
    double sum[3] = {};
    for (int i = 0; i < 44; ++i)
        for (int j = 0; j < 88; ++j) {
            // Equal steps of u with a horizontal radius of sqrt(u) and a height of sqrt(1 - u)
            // place the samples in proportion to the cosine, so a plain average is the
            // cosine-weighted mean. Heights run from about 0.994 at i 0 to 0.107 at i 43; no
            // sample reaches the horizon. The half steps and the grid have to agree with the map's
            // own integration for the tight tolerance to hold.
            const double u = (i + 0.5) / 44, phi = (j + 0.5) * 2 * kPi / 88;
            // up (0, 0, 1): the frame's axes are (0, 1, 0) and (1, 0, 0).
            const Dir d{float(std::sqrt(u) * std::sin(phi)), float(std::sqrt(u) * std::cos(phi)),
                        float(std::sqrt(1 - u)), 0};
            const Rgb c = sky.eval(d);
            sum[0] += c.x, sum[1] += c.y, sum[2] += c.z;
        }
    return Rgb{float(sum[0] / 3872), float(sum[1] / 3872), float(sum[2] / 3872), 0};
}

TEST_F(SkyMapTest, TheGroundIsTheAlbedoUnderTheSkyAndTheSunOrThePlainAlbedo) {
    withHosekTables();
    const Rgb ground{0.3f, 0.2f, 0.1f, 0};
    set(&SkyMap::Data::groundColor, ground);
    for (Model mode : {Model::Preetham, Model::Rawafake, Model::Hosek}) {
        SCOPED_TRACE(int(mode));
        set(u"mode", mode);
        set(u"multiplier", 2.0f);
        set(&SkyMap::Data::sunDirTo, atElevation(0.6f, 0.3f));
        set(u"skyAffectGround", false);
        set(&SkyMap::Data::sunTotalFlux, Rgb{3, 2, 1, 0});
        prepare();
        // Without the sky's effect the ground is the albedo times 20 times the multiplier, here
        // 40. The flux set just before must not enter, and the comparison is exact.
        expectSame(sky().groundColor(), Rgb{40 * 0.3f, 40 * 0.2f, 40 * 0.1f, 0});

        set(u"skyAffectGround", true);
        set(&SkyMap::Data::sunTotalFlux, Rgb{});
        prepare();
        // Measured through eval, so it already contains the multiplier. With the flux at 0 the
        // ground is just albedo times this mean, as for a matte surface under the sky.
        const Rgb skyMean = meanOverUpperHemisphere(sky());
        expectNear(sky().groundColor(), ground * skyMean, 1e-5f);
        // The integration sees no blur, whatever the blur is.
        set(u"horizonBlur", 0.5f);
        prepare();
        // skyMean was taken without blur and is used again on purpose. Measured anew it would
        // differ, since the lowest samples, at height 0.107, lie inside a band that reaches up to
        // 0.5.
        expectNear(sky().groundColor(), ground * skyMean, 1e-5f);
        set(u"horizonBlur", 0.0f);
        // The sun adds its flux times its height over pi.
        const Rgb flux{300, 200, 100, 0};
        set(&SkyMap::Data::sunTotalFlux, flux);
        prepare();
        // Measured again rather than reusing skyMean, because the flux also tints the rawafake
        // sky. The blur had to go back to 0 before this, or eval would mix ground into the lowest
        // samples.
        const Rgb withSun = meanOverUpperHemisphere(sky());
        // For red, 300 * sin(0.6) / pi is about 53.9, and albedo 0.3 leaves about 16.2 of it. The
        // multiplier of 2 scales the sky but not this part.
        expectNear(sky().groundColor(), ground * (withSun + flux * float(std::sin(0.6) / kPi)), 1e-5f);
        set(&SkyMap::Data::sunTotalFlux, Rgb{});
    }
}

// ---- The models

TEST_F(SkyMapTest, PreethamFollowsThePerezFormulasAndItsZenithValues) {
    set(u"mode", Model::Preetham);
    set(u"multiplier", 1.5f);
    struct Row {
        float turbidity, sunElevation;
    };
    // Covers both ends of the turbidity range and a sun from the zenith down to 0.05 rad. Each row
    // sets both parameters, so no value carries over from the row before.
    for (const Row& row : {Row{2.5f, kHalfPi}, Row{1.7f, 0.3f}, Row{10.0f, 0.9f}, Row{4.0f, 0.05f}}) {
        SCOPED_TRACE(std::to_string(row.turbidity) + " " + std::to_string(row.sunElevation));
        set(u"turbidity", row.turbidity);
        set(&SkyMap::Data::sunDirTo, atElevation(row.sunElevation, 0.4f));
        prepare();
        // Taken from the direction the map uses and not from the row, so both sides work with the
        // same rounded sun. The min guards acos against a z slightly above 1.
        const double thetaS = std::acos(std::min(1.0, double(sky().shadingSunDirection().z)));
        const PreethamReference reference(row.turbidity, thetaS);
        for (const Dir& d :
             {Dir{0, 0, 1, 0}, atElevation(0.4f, 0.4f), atElevation(0.1f, 2.5f), atElevation(1.0f, -1.0f)}) {
            const double gamma =
                std::acos(std::clamp(double(dot(d, sky().shadingSunDirection())), -1.0, 1.0));
            // All four view directions are at least 0.1 rad above the horizon, where the map
            // evaluates the direction itself; nearer the horizon the formula alone would not be
            // what it returns.
            expectNear(sky().eval(d), reference.color(d.z, gamma) * 1.5f, 2e-4f);
        }
    }
    // The sun at the zenith, T 2.5: at the zenith M XYZ of the zenith values, times the
    // multiplier.
    set(u"turbidity", 2.5f);
    set(&SkyMap::Data::sunDirTo, Dir{0, 0, 1, 0});
    prepare();
    // For this sun the terms in thetaS vanish and each polynomial shrinks to its constants: x is
    // 2.5 * 0.00394 + 0.25886 = 0.26871 and y is 0.27978. View and sun coincide with the zenith,
    // so F cancels and these values are the colour. This checks the map without going through
    // PreethamReference.
    const double T = 2.5, chi = (4.0 / 9.0 - T / 120.0) * kPi;
    const double Y = (4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192;
    const double x = T * 0.00394 + 0.25886, y = T * 0.00516 + 0.26688;
    expectNear(sky().eval(Dir{0, 0, 1, 0}), fromXyz(x * Y / y, Y, (1 - x - y) * Y / y) * 1.5f, 1e-5f);
}

TEST_F(SkyMapTest, AcrossTheHorizonTheSkyIsLiftedAndBlendedWithTheGround) {
    set(u"mode", Model::Preetham);
    set(&SkyMap::Data::sunDirTo, atElevation(0.5f, 0.0f));
    set(u"multiplier", 2.0f);
    prepare();
    // The reference takes the angle from the zenith, so elevation 0.5 becomes pi / 2 - 0.5.
    // Turbidity is not set in this test and stays at its default of 2.5.
    const PreethamReference reference(2.5, kPi / 2 - 0.5);
    const Dir sun = sky().shadingSunDirection();
    // The sky of d held at elevation 0.001 (cos theta of the lifted direction), gamma from d.
    const auto lifted = [&](const Dir& d) {
        // Goes level first, then up to the fixed height, so the azimuth survives whatever the
        // height of d was. Straight up or down has no level part and must not be passed. The
        // trailing 2 is the multiplier set above.
        const Dir horizontal = unit(Dir{d.x, d.y, 0, 0});
        const Dir l = unit(Dir{horizontal.x, horizontal.y, 0.001f, 0});
        return reference.color(l.z, std::acos(std::clamp(double(dot(d, sun)), -1.0, 1.0))) * 2.0f;
    };
    const Rgb ground = sky().groundColor();
    // No blur: just above the horizon, the lifted sky at full weight; at or below it, the ground.
    const Dir justAbove = unit(Dir{0.6f, 0.8f, 0.0005f, 0});
    // 0.0005 is positive but below the lift height of 0.001, so this direction is sky and still
    // evaluated as lifted.
    expectNear(sky().eval(justAbove), lifted(justAbove), 2e-4f);
    expectSame(sky().eval(Dir{0.6f, 0.8f, 0, 0}), ground);
    expectSame(sky().eval(atElevation(-0.3f, 1.0f)), ground);
    // Blur 0.5: half and half on the horizon, the ground at -0.5 and below, a quarter sky at -0.25.
    set(u"horizonBlur", 0.5f);
    prepare();
    const Dir level{0.6f, 0.8f, 0, 0};
    // The sky's weight is (height + blur) / (2 * blur). With blur 0.5 that makes 0.5 at height 0,
    // 0.25 at -0.25 and 0 at -0.5; the ground takes the rest.
    expectNear(sky().eval(level), lifted(level) * 0.5f + ground * 0.5f, 2e-4f);
    // The third component is chosen for after normalising: 0.2581989 / sqrt(1 + 0.0666667) = 0.25.
    // In the same way 0.5773503 ends at 0.5 further down.
    const Dir quarter = unit(Dir{0.6f, 0.8f, -0.2581989f, 0});  // d.up = -0.25
    expectNear(sky().eval(quarter), lifted(quarter) * 0.25f + ground * 0.75f, 2e-4f);
    expectSame(sky().eval(unit(Dir{0.6f, 0.8f, -0.5773503f, 0})), ground);  // d.up = -0.5
    // Above the horizon but inside the band the weight is below 1 too.
    const Dir above = atElevation(std::asin(0.25f), 0.9f);
    const double gamma = std::acos(std::clamp(double(dot(above, sun)), -1.0, 1.0));
    // Height 0.25 gives weight 0.75 and needs no lift, so the reference is asked for cosine 0.25
    // directly.
    expectNear(sky().eval(above), reference.color(0.25, gamma) * (2.0f * 0.75f) + ground * 0.25f, 2e-4f);
}

TEST_F(SkyMapTest, RawafakeIsAGradientTintedByTheSunGlow) {
    set(u"mode", Model::Rawafake);
    set(u"multiplier", 0.5f);
    set(u"rawafake_sunGlow", 0.8f);
    set(u"rawafake_sunSideGlow", 0.3f);
    const Rgb zenith{0.1f, 0.2f, 0.6f, 0}, horizon{0.3f, 0.4f, 0.5f, 0};
    set(&SkyMap::Data::rawafakeZenith, zenith);
    set(&SkyMap::Data::rawafakeHorizon, horizon);
    set(&SkyMap::Data::sunTotalFlux, Rgb{3, 2, 1, 0});  // normalised to mean 1: (1.5, 1, 0.5)
    prepare();
    // The flux (3, 2, 1) has a mean of 2, and dividing by it keeps the hue while dropping the
    // brightness: doubling the flux would leave this sky as it is.
    const Rgb sunColor{1.5f, 1.0f, 0.5f, 0};
    // The sun at the zenith, seen at the zenith: c = 1, glow 1, g = 1.
    const float m = 5 * 0.8f + 0.3f;
    // m is 5 * 0.8 + 0.3 = 4.3. Red comes to (1 + 1.5 * 4.3) * 0.1 * 6 = 4.47, where 6 is the
    // model's factor 12 times the multiplier 0.5.
    expectNear(sky().eval(Dir{0, 0, 1, 0}), (Rgb{1, 1, 1, 0} + sunColor * m) * zenith * (12 * 0.5f), 1e-6f);
    // Low down, away from the sun: the horizon colour with a faint glow, no side glow.
    const Dir low = atElevation(std::asin(0.2f), 0.0f);
    // The sun is at the default zenith, so its angle to this view is acos(0.2), about 1.369. The
    // exponential leaves about 0.045, times 4 is 0.179, and the second term adds 0.3 times the
    // squared cosine 0.04, which is 0.012.
    const float glow = std::exp(-2.27f * std::acos(0.2f)) * 5 * 0.8f + 0.3f * 0.04f;
    expectNear(sky().eval(low), (Rgb{1, 1, 1, 0} + sunColor * glow) * horizon * 6.0f, 1e-5f);
    // No flux: the gradient alone.
    set(&SkyMap::Data::sunTotalFlux, Rgb{0, 0, 0, 0});
    prepare();
    // The gradient starts at height 0.29 and is full at 1, as 0.71 * 1.4084506 = 1. At height 0.6
    // g is about 0.437, so red is (0.3 * 0.563 + 0.1 * 0.437) * 6, about 1.28. The low direction
    // above, at 0.2, lies under the start and shows the horizon colour alone.
    const float g = (0.6f - 0.29f) * 1.4084506f;
    expectNear(sky().eval(atElevation(std::asin(0.6f), 2.0f)), (horizon * (1 - g) + zenith * g) * 6.0f,
               1e-5f);
    expectSame(sky().eval(atElevation(-0.1f, 0.0f)), sky().groundColor());
    // A flux whose channels cancel: no colour either, rather than a division by zero.
    set(&SkyMap::Data::sunTotalFlux, Rgb{1, -1, 0, 0});
    prepare();
    // The channels 1, -1 and 0 have a mean of 0, which cannot be divided by. The expected result
    // is the same as for no flux at all.
    expectNear(sky().eval(atElevation(std::asin(0.6f), 2.0f)), (horizon * (1 - g) + zenith * g) * 6.0f,
               1e-5f);
}

TEST_F(SkyMapTest, HosekIsTheXyzStateOfTheWorkingSpaceAlbedoClampedAtZero) {
    withHosekTables();
    set(u"mode", Model::Hosek);
    set(u"turbidity", 3.5f);
    set(u"multiplier", 1.25f);
    const Rgb ground{0.7f, 0.1f, 0.4f, 0};
    set(&SkyMap::Data::groundColor, ground);
    set(&SkyMap::Data::sunDirTo, atElevation(0.4f, 1.0f));
    prepare();
    // Computed here and not read from the map, so a map that passed the sRGB ground colour
    // straight to the state would fail; the channels are unequal to make that visible.
    float albedo[3];
    albedoOf(ground, albedo);
    HosekSkyModelState state;
    // The state takes the sun's elevation, 0.4, where PreethamReference takes the angle from the
    // zenith. It reads the same datasets the map was prepared with.
    state.initXyz(*hosek->datasets(), 3.5f, albedo, 0.4f);
    const Dir sun = sky().shadingSunDirection();
    for (const Dir& d : {atElevation(0.2f, 1.0f), atElevation(1.3f, 0.0f), atElevation(0.05f, -2.0f)}) {
        const float gamma = std::acos(std::clamp(dot(d, sun), -1.0f, 1.0f));
        // The order is XYZ to RGB, then the multiplier, then the clamp at 0. Clamping XYZ instead
        // would not do, as positive XYZ can still give a negative channel.
        const Rgb expected = fromXyz(state.radiance(d.z, gamma, 0), state.radiance(d.z, gamma, 1),
                                     state.radiance(d.z, gamma, 2)) *
                             1.25f;
        expectNear(sky().eval(d),
                   Rgb{std::max(expected.x, 0.0f), std::max(expected.y, 0.0f), std::max(expected.z, 0.0f), 0},
                   1e-5f);
    }
    // The albedo reaches the state: another ground colour, another sky.
    set(&SkyMap::Data::groundColor, Rgb{0.05f, 0.05f, 0.05f, 0});
    prepare();
    // state still holds the first, lighter ground. Its brightness, taken without the 1.25
    // multiplier, serves as a ceiling that the sky over the darker ground has to stay under.
    EXPECT_LT(mean(sky().eval(atElevation(1.3f, 0.0f))),
              mean(fromXyz(state.radiance(0.9636f, 0.7f, 0), state.radiance(0.9636f, 0.7f, 1),
                           state.radiance(0.9636f, 0.7f, 2))));
}

class PrgSkyMapTest : public SkyMapTest {
protected:
    // Runs after construction, so sunDirection and groundColor, although declared further down,
    // are ready. The values go in as edits and reach a map at the next prepare(); a test may
    // override them by setting them again.
    void SetUp() override {
        withPrgFile();
        set(u"mode", Model::Prg);
        set(&SkyMap::Data::sunDirTo, sunDirection);
        set(&SkyMap::Data::groundColor, groundColor);
        set(u"multiplier", 1.5f);
    }
    // The evaluator the map should hold.
    PrgSkyModel reference() const {
        float albedo[3];
        albedoOf(groundColor, albedo);
        PrgSkyModel model;
        model.setup(albedo, sunDirection, Dir{0, 0, 1, 0}, 2.5f, 0.0f);
        return model;
    }
    const Dir sunDirection = atElevation(0.35f, 0.5f);
    const Rgb groundColor{0.3f, 0.25f, 0.2f, 0};
};

// The inverse of fromXyz, up to rounding, as long as the colour was not clamped.
XYZ toXyz(const Rgb& c) {
    // The inverse of kM, in double.
    const double det = kM[0][0] * (kM[1][1] * kM[2][2] - kM[1][2] * kM[2][1]) -
                       kM[0][1] * (kM[1][0] * kM[2][2] - kM[1][2] * kM[2][0]) +
                       kM[0][2] * (kM[1][0] * kM[2][1] - kM[1][1] * kM[2][0]);
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            // The cyclic indices give each cofactor its sign without a separate factor, and
            // swapping r and k does the transposing. For r 0, k 1 this is (kM[2][1] * kM[0][2] -
            // kM[2][2] * kM[0][1]) / det.
            const int r1 = (k + 1) % 3, r2 = (k + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][k] = (kM[r1][c1] * kM[r2][c2] - kM[r1][c2] * kM[r2][c1]) / det;
        }
    const auto row = [&](int r) { return float(inv[r][0] * c.x + inv[r][1] * c.y + inv[r][2] * c.z); };
    return XYZ{row(0), row(1), row(2), 0};
}
// Converts first and clamps after, which is the order the hosek and prg skies follow. The
// multiplier has to be in v already.
Rgb clampedRgb(const XYZ& v) {
    const Rgb c = fromXyz(v.x, v.y, v.z);
    return Rgb{std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f), 0};
}

TEST_F(PrgSkyMapTest, WithoutBlurTheSkyEndsAtTheHorizonAngleAndTheGroundIsSeenThroughTheAir) {
    prepare();
    ASSERT_EQ(sky().effectiveModel(), Model::Prg);
    const PrgSkyModel model = reference();
    // Guards against a comparison of two empty models, which would agree without showing anything.
    ASSERT_TRUE(model.data()->loaded());
    for (const Dir& d : {atElevation(0.01f, 0.5f), atElevation(0.35f, 0.6f), atElevation(1.2f, 3.0f)}) {
        const float theta = std::acos(d.z);
        // The evaluator takes the angle from the zenith along with the direction, and the two have
        // to describe the same view; with the zenith at +z the angle is acos(d.z).
        expectNear(sky().eval(d), clampedRgb(model.evalRadiance(theta, d) * 1.5f), 1e-5f);
    }
    // Below: the ground through the atmosphere (from the ground: the largest transmittance).
    const XYZ through = toXyz(sky().groundColor()) * SkyMap::getMaximumTransmittance();
    for (const Dir& d : {atElevation(-0.01f, 0.5f), Dir{0, 0, -1, 0}})
        expectNear(sky().eval(d), clampedRgb(through), 1e-5f);
    // Not through it: the ground colour itself.
    set(u"skyAffectGround", false);
    prepare();
    expectNear(sky().eval(atElevation(-0.2f, 1.0f)), sky().groundColor(), 1e-5f);
    // Again 20 times the multiplier, here 20 * 1.5 = 30.
    expectNear(sky().groundColor(), groundColor * 30.0f, 1e-6f);
    // The queries answer with the evaluator.
    const XYZ t = sky().evalTransmittance(0.4f, 5000.0f), expected = model.evalTransmittance(0.4f, 5000.0f);
    EXPECT_FLOAT_EQ(t.y, expected.y);
    EXPECT_FLOAT_EQ(t.z, expected.z);
}

TEST_F(PrgSkyMapTest, BlurSmoothsTheHorizonThroughFiveNodes) {
    set(u"horizonBlur", 1.0f);
    prepare();
    const PrgSkyModel model = reference();
    // An angle from the zenith. Subtracting from it moves up into the sky, so H - 0.8 is a view
    // 0.8 rad above the horizon, and kHalfPi minus that is its elevation.
    const float H = model.horizonAngle();
    // Blur 1: c = 0.0175 and delta about pi/4. Outside the band, the plain values.
    const Dir far = atElevation(kHalfPi - (H - 0.8f), 0.2f);
    const XYZ plain = model.evalRadiance(std::acos(far.z), far);
    // The map's evalRadiance is compared with the evaluator directly, since the multiplier enters
    // only in eval. The 0.8 rad chosen is just beyond the band's reach of pi / 4, about 0.785.
    const XYZ radiance = sky().evalRadiance(std::acos(far.z), far);
    EXPECT_NEAR(radiance.x, plain.x, 1e-6f * plain.x);
    // Inside, half a radian above the horizon: the quartic, not the plain value.
    const Dir inside = atElevation(kHalfPi - (H - 0.5f), 0.2f);
    const float insidePlain = model.evalRadiance(std::acos(inside.z), inside).y;
    // Only asks for a visible difference of more than a thousandth; the exact values are pinned on
    // a node, where the curve must meet the evaluator.
    EXPECT_GT(std::fabs(sky().evalRadiance(std::acos(inside.z), inside).y - insidePlain),
              1e-3f * insidePlain);
    // On a node the quartic passes through the node's value: alpha2 = H - c.
    const float alpha2 = H - 0.0175f;
    const Dir node = atElevation(kHalfPi - alpha2, 0.2f);
    const XYZ atNode = sky().evalRadiance(alpha2, node), expected = model.evalRadiance(alpha2, node);
    EXPECT_NEAR(atNode.x, expected.x, 1e-4f * expected.x);
    EXPECT_NEAR(atNode.z, expected.z, 1e-4f * expected.z);
    expectNear(sky().eval(node), clampedRgb(model.evalRadiance(alpha2, node) * 1.5f), 1e-4f);
    // Inside the band, no step: the colour changes little between neighbouring directions
    // either side of the horizon, where without blur sky meets ground.
    const Rgb below = sky().eval(atElevation(-0.002f, 0.2f)), above = sky().eval(atElevation(0.002f, 0.2f));
    // Over a step of 0.004 rad the blurred brightness may change by 1 percent at most. Without
    // blur the same two directions must differ by more than 10 percent, which shows that the first
    // check is not met by chance.
    EXPECT_NEAR(mean(below), mean(above), 0.01f * mean(above));
    set(u"horizonBlur", 0.0f);
    prepare();
    const Rgb belowSharp = sky().eval(atElevation(-0.002f, 0.2f)),
              aboveSharp = sky().eval(atElevation(0.002f, 0.2f));
    EXPECT_GT(std::fabs(mean(belowSharp) - mean(aboveSharp)), 0.1f * mean(aboveSharp));
}

TEST_F(PrgSkyMapTest, WithoutThePrgFileTheMapIsHosekAndTheQueriesAreNeutral) {
    withHosekTables();
    // SetUp has already written the file, so it is removed again before any map of this test is
    // prepared.
    std::filesystem::remove(folder + "/PrgSkyModelData.dat");
    EXPECT_FALSE(SkyMap::isPrgSkyAvailable());
    prepare();
    EXPECT_EQ(sky().effectiveModel(), Model::Hosek);
    const XYZ r = sky().evalRadiance(0.5f, atElevation(1.07f, 0.0f));
    EXPECT_EQ(r.x + r.y + r.z, 0.0f);
    const XYZ t = sky().evalTransmittance(0.5f, 100.0f);
    // With the map on hosek each component is 1, hence the sum of 3.
    EXPECT_EQ(t.x + t.y + t.z, 3.0f);
    // A static query: it gives its constants although no PRG file is there. Two of them lie
    // slightly above 1, so the ground seen through the air may be a little brighter than the
    // ground itself.
    const XYZ m = SkyMap::getMaximumTransmittance();
    EXPECT_EQ(m.x, 1.0058254f);
    EXPECT_EQ(m.y, 1.0f);
    EXPECT_EQ(m.z, 1.015046f);
}

// ---- The map's entry points

TEST_F(SkyMapTest, AMaterialPreviewShowsTheUpperHemisphereInTheDiscAndTheGroundInTheCorners) {
    set(u"mode", Model::Preetham);
    set(&SkyMap::Data::sunDirTo, atElevation(0.7f, 0.0f));
    TestShadeContext c;
    c.materialPreview = true;
    // The texture square is mapped onto a disc about (0.5, 0.5) with radius 0.5, looked at from
    // above, so its centre is the zenith.
    c.uvws[0] = Pos{0.5f, 0.5f, 0, 0};
    const RgbAlpha centre = map->evalColor(c, nullptr);
    // A preview scales the colour by 0.2. It goes through the same eval, so the comparison can be
    // exact.
    const Rgb zenith = sky().eval(Dir{0, 0, 1, 0}) * 0.2f;
    EXPECT_EQ(centre.x, zenith.x);
    EXPECT_EQ(centre.y, zenith.y);
    EXPECT_EQ(centre.z, zenith.z);
    EXPECT_EQ(centre.w, 1.0f);
    // The offset of (0, 0) from the centre is 0.707 long and so outside the disc. The last one is
    // far outside the unit square and still gets the ground.
    for (const Pos& corner : {Pos{0, 0, 0, 0}, Pos{1, 1, 0, 0}, Pos{-3, 4, 0, 0}}) {
        c.uvws[0] = corner;
        const RgbAlpha v = map->evalColor(c, nullptr);
        expectSame(Rgb{v.x, v.y, v.z, 0}, sky().groundColor() * 0.2f);
    }
    // On the disc's rim, the horizon, half way out the elevation 30 degrees (r = cos 60).
    c.uvws[0] = Pos{0.75f, 0.5f, 0, 0};
    // The offset 0.25 over the radius 0.5 is a horizontal part of 0.5, which leaves sqrt(1 - 0.25)
    // for the height.
    const RgbAlpha half = map->evalColor(c, nullptr);
    expectSame(Rgb{half.x, half.y, half.z, 0}, sky().eval(Dir{0.5f, 0, std::sqrt(0.75f), 0}) * 0.2f);
    // Outside a preview: the ray's direction.
    c.materialPreview = false;
    // The texture coordinates keep their last value here and must no longer matter; the factor 0.2
    // is gone as well.
    c.ray = Ray{PrecisePos{}, atElevation(0.3f, 2.0f)};
    const RgbAlpha rayColor = map->evalColor(c, nullptr);
    expectSame(Rgb{rayColor.x, rayColor.y, rayColor.z, 0}, sky().eval(atElevation(0.3f, 2.0f)));
    const MonoAlpha mono = map->evalMono(c, nullptr);
    // The mono value is the plain mean of the channels, not a weighted luminance.
    EXPECT_FLOAT_EQ(mono.mono, (rayColor.x + rayColor.y + rayColor.z) / 3);
    EXPECT_EQ(mono.alpha, 1.0f);
    const Dir bump = map->evalBump(c, nullptr);
    EXPECT_EQ(dot(bump, bump), 0.0f);
}

TEST_F(SkyMapTest, AModelOutsideItsItemsStopsInPreparationAndInEvaluation) {
    set(u"mode", Model(7));
    // The exception comes out of prepare() after it has stored the new map, so the checks below
    // look at the map whose preparation stopped.
    EXPECT_EQ(messageOf([&] { prepare(); }), u"VERRIN_STOP @ Tintwork/maps/SkyMap(707)");
    EXPECT_FALSE(map->isPrepared());
    // The unfinished preparation left the model in place: evaluation refuses it too.
    EXPECT_EQ(messageOf([&] { sky().eval(Dir{0, 0, 1, 0}); }), u"VERRIN_STOP @ Tintwork/maps/SkyMap(615)");
    set(u"mode", Model(-1));
    // The edit of 7 is still replayed first and then overwritten with -1, so this shows that
    // values below the range stop as well.
    EXPECT_EQ(messageOf([&] { prepare(); }), u"VERRIN_STOP @ Tintwork/maps/SkyMap(707)");
}

TEST_F(SkyMapTest, CosinesJustOutsideTheirRangeGiveFiniteColoursInEveryModel) {
    withHosekTables();
    withPrgFile();
    // Unit vectors as rounding leaves them: a little longer than 1.
    const Dir longUp{0, 0, 1.0000001f, 0}, longDown{0, 0, -1.0000001f, 0};
    // The models are set explicitly and all the data is present, so that each one really runs. The
    // effectiveModel check guards against a fallback quietly taking its place and being tested
    // twice.
    for (Model mode : {Model::Preetham, Model::Rawafake, Model::Hosek, Model::Prg}) {
        for (float blur : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::to_string(int(mode)) + " blur " + std::to_string(blur));
            set(u"mode", mode);
            set(u"horizonBlur", blur);
            set(&SkyMap::Data::sunDirTo, longUp);
            set(&SkyMap::Data::dirUp, longUp);
            prepare();
            EXPECT_EQ(sky().effectiveModel(), mode);
            EXPECT_TRUE(finite(sky().groundColor()));
            // acos of anything above 1 is NaN, and a NaN in one direction would spread through the
            // ground's average to the whole lower half. The zenith and the sun are overlong too,
            // so their dot product exceeds 1 even more.
            for (const Dir& d : {longUp, longDown, Dir{1.0000001f, 0, 0, 0}, atElevation(0.3f, 0.2f)})
                EXPECT_TRUE(finite(sky().eval(d)));
            // For the models other than prg this is the neutral 0; for prg it takes the radiance
            // at angle 0 with an overlong direction.
            const XYZ r = sky().evalRadiance(0.0f, longUp);
            EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
        }
    }
}

TEST_F(SkyMapTest, APreparedMapGivesManyThreadsTheColoursOfOne) {
    withHosekTables();
    withPrgFile();
    std::vector<Dir> views;
    // Elevations run from -0.6 to 1.3 rad, through the ground, the blend band and the sky.
    for (int i = 0; i < 96; ++i) views.push_back(atElevation(-0.6f + 0.02f * float(i), 0.37f * float(i)));
    for (Model mode : {Model::Preetham, Model::Rawafake, Model::Hosek, Model::Prg}) {
        SCOPED_TRACE(int(mode));
        set(u"mode", mode);
        set(u"horizonBlur", 0.3f);
        set(&SkyMap::Data::sunDirTo, atElevation(0.25f, 1.0f));
        set(&SkyMap::Data::sunTotalFlux, Rgb{2, 2, 1, 0});
        // Preparation is complete before the first thread starts; after it the threads only read.
        prepare();
        std::vector<Rgb> expected;
        for (const Dir& v : views) expected.push_back(sky().eval(v));
        // Sized before the threads start, so the elements do not move while threads hold
        // references to them.
        std::vector<std::vector<Rgb>> results(8);
        std::vector<std::thread> threads;
        for (auto& r : results)
            threads.emplace_back([&] {
                // Each thread fills its own vector ten times over to make overlaps likely; only
                // the last round is kept for the comparison.
                for (int repeat = 0; repeat < 10; ++repeat) {
                    r.clear();
                    for (const Dir& v : views) r.push_back(sky().eval(v));
                }
            });
        // The comparison waits until all threads are joined, so no result is read while it is
        // being written.
        for (std::thread& t : threads) t.join();
        for (const auto& r : results)
            for (size_t i = 0; i < views.size(); ++i) expectSame(r[i], expected[i]);
    }
}

// ---- A look at the sky: each model as a latitude-longitude image, checked with oiiotool

constexpr int kLookWidth = 128, kLookHeight = 64;
// Measured like the map's horizonBlur, in the height of the direction: the band runs from -0.25 to
// 0.25 in the sine of the elevation, not in radians.
constexpr float kLookBlur = 0.25f;
constexpr float kSunAzimuth = 1.5707964f;  // column 32
constexpr float kSunElevation = 0.35f;

// The elevation at the middle of row y, falling from top to bottom. Row 0 is at 1.546, rows 31 and
// 32 at 0.0245 and -0.0245, so the horizon runs between two rows and no pixel lies exactly on it.
float rowElevation(int y) { return kHalfPi - float(kPi) * (float(y) + 0.5f) / float(kLookHeight); }

tintwork::testing::MapImage renderLatLong(const SkyMap& sky) {
    tintwork::testing::MapImage image;
    image.width = kLookWidth;
    image.height = kLookHeight;
    image.rgba.resize(size_t(kLookWidth) * kLookHeight * 4);
    for (int y = 0; y < kLookHeight; ++y)
        for (int x = 0; x < kLookWidth; ++x) {
            // Pixel centres again; the azimuth grows with x and starts at +x on the left edge.
            const float azimuth = 2.0f * float(kPi) * (float(x) + 0.5f) / float(kLookWidth);
            const Rgb c = sky.eval(atElevation(rowElevation(y), azimuth));
            float* p = image.pixel(x, y);
            p[0] = c.x, p[1] = c.y, p[2] = c.z, p[3] = 1;
        }
    return image;
}

// What oiiotool's statistics say of one region of an image.
struct Stats {
    // The counts start at -1 for "not reported", so a missing line in the output fails the check
    // for 0 instead of passing it.
    float min[3] = {}, max[3] = {}, avg[3] = {};
    int nan = -1, inf = -1;
    float avgMean() const { return (avg[0] + avg[1] + avg[2]) / 3; }
};
// The statistics of the whole image (geometry empty) or of regions of it (WxH+X+Y), in order,
// from one oiiotool run; fewer than asked when oiiotool fails.
std::vector<Stats> oiioStats(const std::string& path, const std::vector<std::string>& geometries) {
    // Loads the image once more for each region, cuts it if a region is given, and prints the
    // statistics, so the output has one block per region in the order asked.
    std::string command = "oiiotool";
    for (const std::string& g : geometries)
        command += " '" + path + "'" + (g.empty() ? "" : " --cut " + g) + " --printstats";
    command += " 2>&1";
    std::vector<Stats> all;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return all;
    char line[512];
    // Returns the text behind the key, or null when the line lacks it.
    const auto after = [](const char* text, const char* key) {
        const char* at = std::strstr(text, key);
        return at ? at + std::strlen(key) : nullptr;
    };
    while (std::fgets(line, sizeof line, pipe)) {
        // The minimum opens a region's block, so it starts a new entry, and the lines that follow
        // belong to the last one. Only the first three channels are read; alpha is left out.
        if (const char* v = after(line, "Stats Min:")) {
            all.emplace_back();
            std::sscanf(v, "%f %f %f", &all.back().min[0], &all.back().min[1], &all.back().min[2]);
        }
        // Lines before the first block have no entry to go to, and back() on an empty vector is
        // undefined.
        if (all.empty()) continue;
        Stats& s = all.back();
        if (const char* v = after(line, "Stats Max:"))
            std::sscanf(v, "%f %f %f", &s.max[0], &s.max[1], &s.max[2]);
        if (const char* v = after(line, "Stats Avg:"))
            std::sscanf(v, "%f %f %f", &s.avg[0], &s.avg[1], &s.avg[2]);
        // A count is taken over only when all three numbers were read; otherwise it stays at -1.
        int a = 0, b = 0, c = 0;
        if (const char* v = after(line, "NanCount:"); v && std::sscanf(v, "%d %d %d", &a, &b, &c) == 3)
            s.nan = a + b + c;
        if (const char* v = after(line, "InfCount:"); v && std::sscanf(v, "%d %d %d", &a, &b, &c) == 3)
            s.inf = a + b + c;
    }
    // A run that failed may have printed some regions. Dropping them all makes the caller's check
    // on the number of regions fail rather than compare half a result.
    if (pclose(pipe) != 0) all.clear();
    return all;
}
// Rows [y0, y1) across the whole width.
std::string rows(int y0, int y1) {
    // rows(32, 64) gives "128x32+0+32": the size first, then the offset.
    return std::to_string(kLookWidth) + "x" + std::to_string(y1 - y0) + "+0+" + std::to_string(y0);
}
std::string box(int x0, int y0, int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x0) + "+" + std::to_string(y0);
}
// The first row whose elevation's sine is at most s.
int firstRowAtOrBelow(float s) {
    // The sine falls steadily from row to row, so the first hit is the border. For -0.25 it is row
    // 37, at a sine of -0.267, as row 36 is still at -0.219. If no row qualifies the result is
    // kLookHeight, one past the last.
    int y = 0;
    while (y < kLookHeight && std::sin(rowElevation(y)) > s) ++y;
    return y;
}

// Where the images go: TINTWORK_SKY_LOOK_DIR keeps them for a person to look at.
std::string lookFolder() {
    // The folder named by the variable is created if needed and keeps its other contents; files
    // with the same names are overwritten. Otherwise a scratch folder is used.
    if (const char* kept = std::getenv("TINTWORK_SKY_LOOK_DIR")) {
        std::filesystem::create_directories(kept);
        return kept;
    }
    return kxos::freshScratchFolder("sky_map_look");
}

TEST_F(SkyMapTest, EachModelLooksLikeASkyOverItsGround) {
    // The statistics come from the external tool, so the test is skipped where it cannot be run.
    if (std::system("oiiotool --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no oiiotool";
    const std::string out = lookFolder();
    struct Look {
        const char* name;
        Model mode, effective;
        bool hosekTables, prgFile, clamped;
    };
    // The data only grows, so the fallbacks come first.
    const Look looks[] = {
        {"sky_preetham", Model::Preetham, Model::Preetham, false, false, false},
        {"sky_rawafake", Model::Rawafake, Model::Rawafake, false, false, false},
        {"sky_hosek_without_tables", Model::Hosek, Model::Preetham, false, false, false},
        {"sky_prg_without_data", Model::Prg, Model::Preetham, false, false, false},
        {"sky_hosek", Model::Hosek, Model::Hosek, true, false, true},
        {"sky_prg_without_file", Model::Prg, Model::Hosek, true, false, true},
        {"sky_prg", Model::Prg, Model::Prg, true, true, true},
    };
    // Kept over the loop for comparison with the fallbacks. Each model's own row comes before the
    // rows that fall back to it with the same data.
    tintwork::testing::MapImage preethamImage, hosekImage;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        if (look.hosekTables && !hosek->datasets()) withHosekTables();
        if (look.prgFile && !SkyMap::isPrgSkyAvailable()) withPrgFile();
        set(u"mode", look.mode);
        set(&SkyMap::Data::sunDirTo, atElevation(kSunElevation, kSunAzimuth));
        set(&SkyMap::Data::sunTotalFlux, Rgb{20, 18, 15, 0});
        set(u"horizonBlur", kLookBlur);
        set(&SkyMap::Data::groundColor, Rgb{0.25f, 0.2f, 0.15f, 0});
        prepare();
        // Stops at the wrong model, because the expectations below are chosen by look.effective.
        ASSERT_EQ(sky().effectiveModel(), look.effective);
        const tintwork::testing::MapImage image = renderLatLong(sky());
        const std::string path = out + "/" + look.name + ".exr";
        ASSERT_TRUE(tintwork::testing::writeExr(path, image));
        if (look.effective == Model::Preetham) {
            if (preethamImage.rgba.empty()) preethamImage = image;
            // Compares the pixels in memory exactly, before the EXR's rounding: a fallback must be
            // the very sky of the model it falls back to.
            EXPECT_EQ(image.rgba, preethamImage.rgba) << "a fallback draws another sky than preetham's";
        }
        if (look.effective == Model::Hosek && look.mode != Model::Hosek) {
            EXPECT_EQ(image.rgba, hosekImage.rgba);
        }
        if (look.mode == Model::Hosek && look.effective == Model::Hosek) hosekImage = image;

        // Toward the sun (column 32) and opposite it (column 96), over elevations of about 10 to
        // 50 degrees; below the blend band; in the band's middle; at its upper edge.
        const int y0 = firstRowAtOrBelow(std::sin(0.87f)), y1 = firstRowAtOrBelow(std::sin(0.17f));
        // Row 37, the first with a sine of -0.25 or less, where the sky's weight has reached 0.
        const int groundRow = firstRowAtOrBelow(-kLookBlur);
        // (The band of prg spans about 0.19 rad about its horizon at this blur: its middle is the
        // first row below the horizon.)
        const int bandRow = firstRowAtOrBelow(look.effective == Model::Prg ? 0.0f : -kLookBlur / 2);
        // Row 26, at a sine of 0.267: the last one still above the band, so pure sky.
        const int skyRow = firstRowAtOrBelow(kLookBlur) - 1;
        // The order of the regions here is the order in which stats is read below.
        const std::vector<Stats> stats = oiioStats(
            path, {"", box(24, y0, 17, y1 - y0), box(88, y0, 17, y1 - y0), rows(groundRow, kLookHeight),
                   rows(bandRow, bandRow + 1), rows(skyRow, skyRow + 1)});
        ASSERT_EQ(stats.size(), 6u) << "oiiotool on " << path;
        const Stats &all = stats[0], &sunSide = stats[1], &opposite = stats[2], &ground = stats[3],
                    &band = stats[4], &skyEdge = stats[5];
        EXPECT_EQ(all.nan, 0);
        EXPECT_EQ(all.inf, 0);
        // Only the hosek and prg skies are cut off at 0; the other two may have slightly negative
        // channels and are not checked for it.
        if (look.clamped) {
            for (float m : all.min) EXPECT_GE(m, 0.0f);
        }
        EXPECT_GT(sunSide.avgMean(), 1.2f * opposite.avgMean());
        // Below the band: the ground's colour in every pixel (the EXR holds halves).
        const Rgb g = look.effective == Model::Prg
                          ? clampedRgb(toXyz(sky().groundColor()) * SkyMap::getMaximumTransmittance())
                          : sky().groundColor();
        const float expected[3] = {g.x, g.y, g.z};
        for (int c = 0; c < 3; ++c) {
            // Minimum and maximum together bound every pixel of the region, which an average would
            // not. The 0.002 leaves room for half floats, whose rounding error is at most about
            // 0.0005 of the value.
            EXPECT_NEAR(ground.min[c], expected[c], 2e-3f * expected[c] + 1e-6f) << c;
            EXPECT_NEAR(ground.max[c], expected[c], 2e-3f * expected[c] + 1e-6f) << c;
        }
        // In the band: not yet the ground. The linear blend of the other models lies between the
        // ground and the sky at the band's upper edge; the quartic of prg may pass beyond.
        const float low = std::min(ground.avgMean(), skyEdge.avgMean());
        const float high = std::max(ground.avgMean(), skyEdge.avgMean());
        const float margin = 0.05f * (high - low);
        // Applies to all models: the blend must still show some sky. For the linear blend, row 35
        // has a sine of -0.171 and a weight of (0.25 - 0.171) / 0.5, about 0.16, well clear of the
        // 5 percent margin.
        EXPECT_GT(std::fabs(band.avgMean() - ground.avgMean()), margin);
        if (look.effective != Model::Prg) {
            EXPECT_GT(band.avgMean(), low + margin);
            EXPECT_LT(band.avgMean(), high - margin);
        }
    }
}

}  // namespace sky_map_model_tests
