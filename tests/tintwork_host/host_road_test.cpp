// The road a host takes through the shading library: the library started, the constant colour
// and Fresnel maps created by their class names through the entity database, their parameters
// set through their data objects, the Fresnel map held by a colour-or-map value and evaluated
// through its evaluator after its preparation, the library stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/maps/misc_maps.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/verrin_test.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace {

using namespace Verrin;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using tintwork::testing::TestShadeContext;

const char16_t* const kConstantName = u"Morvek.ConstantColorMap";
const char16_t* const kFresnelName = u"Morvek.FresnelMap";

// A colour has no equality for the checked writer: the host stores it and tells the observers.
void writeColor(GenericDataObject& data, const char16_t* name, const Rgb& color) {
    data.mutateProperty(String(name), [&](GenericProperty& p) {
        const DataObjects::ValueStorage previous = p.getStorage();
        *static_cast<Rgb*>(p.getMutableValue()) = color;
        p.notifyChanged(previous);
    });
}

TEST(TintworkHost, TheMapBaseIsOneAbstractClassForTheProgramAndTheLibrary) {
    // Registered by the library and by the program's own load-time unit: one record.
    const Optional<EntityClassInfo> info = EntityDatabase::getEntityClassInfo(StringView(u"Morvek.IMap"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->getNativeType(), TypeIndex::of<IMap>());
    EXPECT_EQ(EntityDatabase::isEntityAbstract(*info), Optional<bool>(true));
    EXPECT_EQ(EntityDatabase::isEntityAbstract(EntityClassInfo::of<IMap>()), Optional<bool>(true));
    // Once more from here: accepted, with the name the database holds.
    const uint64_t classes = EntityDatabase::getNumberOfRegisteredClasses();
    const StringView again = EntityClassRegistration<IMap>::registerAbstract();
    EXPECT_EQ(units(again), u"Morvek.IMap");
    EXPECT_EQ(again.data(), info->getClassName().data());
    EXPECT_EQ(EntityDatabase::getNumberOfRegisteredClasses(), classes);
    // Another class under that name is refused, and nothing changes.
    EXPECT_EQ(messageOf([] {
                  EntityDatabase::registerClass(StringView(u"Morvek.IMap"),
                                                EntityDatabase::ClassKind::Primary,
                                                EntityClassInfo::of<ConstantColorMap>(), nullptr);
              }),
              u"Attempting to register different class as entity under name \"Morvek.IMap\".\n"
              u"Previously registered class: \"Verrin::IMap\"; new class: \"Verrin::ConstantColorMap\".");
    EXPECT_EQ(EntityDatabase::getNumberOfRegisteredClasses(), classes);
    EXPECT_EQ(EntityDatabase::getEntityClassInfo(StringView(u"Morvek.IMap"))->getNativeType(),
              TypeIndex::of<IMap>());
}

TEST(TintworkHost, BeforeStartupAMapClassIsKnownButCannotBeMade) {
    if (DataObjects::TypeDatabase::exists()) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
    const Optional<EntityClassInfo> info = EntityDatabase::getEntityClassInfo(StringView(kConstantName));
    ASSERT_TRUE(info);
    EXPECT_EQ(EntityDatabase::isEntityAbstract(*info), Optional<bool>(false));
    EXPECT_EQ(messageOf([] { EntityDatabase::makeEntityByClassName(String(kConstantName)); }),
              u"Trying to instantiate property group of type \"DataObject<Verrin::ConstantColorMap::Data>\" "
              u"without type registration!");
}

TEST(TintworkHost, AHostCreatesSetsPreparesAndEvaluatesMapsByClassName) {
    Tintwork::startup();
    ASSERT_TRUE(Tintwork::isStarted());
    {
        const EntityHolder<IMap> constant = Entity::makeEntityByClassName<IMap>(StringView(kConstantName));
        const EntityHolder<IMap> fresnel = Entity::makeEntityByClassName<IMap>(StringView(kFresnelName));
        ASSERT_TRUE(constant && fresnel);
        EXPECT_EQ(units(constant->getClassName()), kConstantName);
        EXPECT_EQ(units(fresnel->getClassName()), kFresnelName);
        EXPECT_EQ(units(fresnel->getData()->getName()), u"Morvek.FresnelMap.Data");

        writeColor(*constant->getData(), u"color", Rgb{0.2f, 0.4f, 0.6f, 0});
        writeProperty(*constant->getData(), u"alpha", 0.5f);
        writeProperty(*fresnel->getData(), u"parallelMap", ColorOrMap{Rgb{}, constant, true});
        // The validator keeps the index of refraction in range.
        writeProperty(*fresnel->getData(), u"ior", 9.0f);
        EXPECT_EQ(readProperty<float>(*fresnel->getData(), u"ior"), 5.0f);
        writeProperty(*fresnel->getData(), u"ior", 1.52f);

        const ColorOrMap value{Rgb{1, 0, 0, 0}, fresnel, true};
        const ColorOrMap::Evaluator evaluator(value);
        EXPECT_EQ(evaluator.map.get(), fresnel.get());
        fresnel->callPrepareForRendering();
        EXPECT_TRUE(fresnel->isPrepared());

        // Head-on the Fresnel weight is ((1 - 1.52) / (1 + 1.52))^2: mostly the constant colour.
        const float f = ((1 - 1.52f) / (1 + 1.52f)) * ((1 - 1.52f) / (1 + 1.52f));
        TestShadeContext context;
        context.normals[1] = Dir{0, 0, 1, 0};
        context.ray = Ray{PrecisePos{0, 0, 1}, Dir{0, 0, -1, 0}};
        const RgbAlpha headOn = evaluator.evalColor(context, nullptr);
        EXPECT_NEAR(headOn.x, (1 - f) * 0.2f + f, 1e-5f);
        EXPECT_NEAR(headOn.y, (1 - f) * 0.4f + f, 1e-5f);
        EXPECT_NEAR(headOn.z, (1 - f) * 0.6f + f, 1e-5f);
        EXPECT_EQ(headOn.w, 1.0f);
        EXPECT_NEAR(evaluator.evalMono(context, nullptr).mono, (1 - f) * 0.4f + f, 1e-5f);
        // At grazing incidence the perpendicular input, white.
        context.ray = Ray{PrecisePos{-1, 0, 0}, Dir{1, 0, 0, 0}};
        const RgbAlpha grazing = evaluator.evalColor(context, nullptr);
        EXPECT_FLOAT_EQ(grazing.x, 1.0f);
        EXPECT_FLOAT_EQ(grazing.z, 1.0f);

        // The constant map is a constant to whoever holds it, prepared or not.
        const ColorOrMap::Evaluator folded(ColorOrMap{Rgb{}, constant, true});
        EXPECT_FALSE(folded.map);
        EXPECT_FLOAT_EQ(folded.color.y, 0.4f);
        EXPECT_EQ(folded.color.w, 0.5f);

        // Prepared once; an edit afterwards does not reach the prepared map.
        writeProperty(*fresnel->getData(), u"perpendicularMap", ColorOrMap{Rgb{}, {}, true});
        EXPECT_FLOAT_EQ(evaluator.evalColor(context, nullptr).x, 1.0f);
    }
    Tintwork::shutdown();
    EXPECT_FALSE(Tintwork::isStarted());
}

}  // namespace
