// The road a host takes through the shading library: the library started, a map created by its
// class name through the entity database, a parameter set through its data object, the map held
// by a colour-or-map value and evaluated through its evaluator after its preparation, the
// library stopped. The map is a class of this program's own, registered the library's way.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/verrin_test.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin::Testing {

// mono = gain * u of the UVW of channel 0, alpha 1; the colour is its grey.
class HostGainMap : public IMap {
public:
    struct Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<float> gain{u"gain", 1.0f};
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override { return EntityRegistration<HostGainMap>::make(); }

    mutable int prepareCount = 0;

private:
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override {
        const float v = evalMonoImpl(context, cache).mono;
        return RgbAlpha{v, v, v, 1};
    }
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache*) const override {
        return MonoAlpha{m_gain * context.getUvw(0).x, 1};
    }
    Dir evalBumpImpl(const IShadeContext&, MapCache*) const override { return Dir{}; }
    // The parameter copied once; later edits do not reach this map object.
    void prepareForRendering() const override {
        getData()->visitProperty(String(u"gain"),
                                 [&](const GenericProperty& p) { m_gain = p.getValueAs<float>(); });
        ++prepareCount;
    }

    mutable float m_gain = NAN;
};

namespace {
const EntityRegistration<HostGainMap> s_hostGainMapClass;
}  // namespace

StringView HostGainMap::getClassName() const { return s_hostGainMapClass.className(); }

}  // namespace Verrin::Testing

namespace {

using namespace Verrin;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using tintwork::testing::TestShadeContext;

const char16_t* const kGainMapName = u"Morvek.Testing.HostGainMap";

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
                                                EntityClassInfo::of<Testing::HostGainMap>(), nullptr);
              }),
              u"Attempting to register different class as entity under name \"Morvek.IMap\".\n"
              u"Previously registered class: \"Verrin::IMap\"; new class: \"Verrin::Testing::HostGainMap\".");
    EXPECT_EQ(EntityDatabase::getNumberOfRegisteredClasses(), classes);
    EXPECT_EQ(EntityDatabase::getEntityClassInfo(StringView(u"Morvek.IMap"))->getNativeType(),
              TypeIndex::of<IMap>());
}

TEST(TintworkHost, BeforeStartupAMapClassIsKnownButCannotBeMade) {
    if (DataObjects::TypeDatabase::exists()) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
    const Optional<EntityClassInfo> info = EntityDatabase::getEntityClassInfo(StringView(kGainMapName));
    ASSERT_TRUE(info);
    EXPECT_EQ(EntityDatabase::isEntityAbstract(*info), Optional<bool>(false));
    EXPECT_EQ(
        messageOf([] { EntityDatabase::makeEntityByClassName(String(kGainMapName)); }),
        u"Trying to instantiate property group of type \"DataObject<Verrin::Testing::HostGainMap::Data>\" "
        u"without type registration!");
}

TEST(TintworkHost, AHostCreatesSetsPreparesAndEvaluatesAMapByClassName) {
    Tintwork::startup();
    ASSERT_TRUE(Tintwork::isStarted());
    {
        const EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(kGainMapName));
        ASSERT_TRUE(map);
        EXPECT_EQ(units(map->getClassName()), kGainMapName);
        map->getData()->mutateProperty(String(u"gain"), [](GenericProperty& p) { p.setValue(0.5f); });

        const ColorOrMap value{Rgb{1, 0, 0, 0}, map, true};
        const ColorOrMap::Evaluator evaluator(value);
        EXPECT_EQ(evaluator.map.get(), map.get());
        map->callPrepareForRendering();
        EXPECT_TRUE(map->isPrepared());

        TestShadeContext context;
        context.uvws[0] = Pos{0.8f, 0.25f, 0, 0};
        const MonoAlpha mono = evaluator.evalMono(context, nullptr);
        EXPECT_FLOAT_EQ(mono.mono, 0.4f);
        EXPECT_EQ(mono.alpha, 1.0f);
        const RgbAlpha color = evaluator.evalColor(context, nullptr);
        EXPECT_FLOAT_EQ(color.x, 0.4f);
        EXPECT_FLOAT_EQ(color.z, 0.4f);
        EXPECT_EQ(color.w, 1.0f);
        // Prepared once; an edit afterwards does not reach the prepared map.
        map->getData()->mutateProperty(String(u"gain"), [](GenericProperty& p) { p.setValue(2.0f); });
        EXPECT_FLOAT_EQ(evaluator.evalMono(context, nullptr).mono, 0.4f);
        EXPECT_EQ(static_cast<const Testing::HostGainMap&>(*map).prepareCount, 1);

        // Switched off, the value is its constant colour.
        const ColorOrMap::Evaluator constant(ColorOrMap{Rgb{1, 0, 0, 0}, map, false});
        EXPECT_FALSE(constant.map);
        EXPECT_EQ(constant.evalColor(context, nullptr).x, 1.0f);
    }
    Tintwork::shutdown();
    EXPECT_FALSE(Tintwork::isStarted());
}

}  // namespace
