/*
 * Checks, through the entity and type databases, that classes registered while the library loads
 * are known by name at once and that their data groups and display texts follow at start-up. Two
 * probe maps are registered here the way the library's classes are, and a table lists what the
 * library itself must register. The tests work in two phases: names and abstractness are asked
 * with nothing started, while making entities with data and looking up groups needs a Started
 * object in scope. Expected names are written out as full literals, so renaming a class or group
 * means changing the table too.
 */
#include "sources/Tintwork/entity_registration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/file_data_source.h"
#include "sources/VerrinLib/verrin_test.h"

namespace Verrin::Testing {

// Maps of the tests' own, registered the library's way; they evaluate to nothing.
using tintwork::testing::StubMap;

// Has one property whose default is not zero, so a test can tell a default that was applied from a
// variable that was never written. In the database it is Morvek.Testing.RegisteredProbeMap, and
// its group adds ".Data" to that.
class RegisteredProbeMap : public StubMap {
public:
    // The registration finds this type by the name Data, and makeDataObjectOf builds an entity's
    // data from the member called group, so both names have to stay as they are.
    struct Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<float> gain{u"gain", 2.0f};
    };
    StringView getClassName() const override;
    // make() is static and reads no registration object, so this body can stand inside the class.
    // getClassName needs s_probeClass and is defined after it.
    EntityHolder<Entity> createInstance() const override {
        return EntityRegistration<RegisteredProbeMap>::make();
    }
};

// Its group has a display name and no description.
class NamedProbeMap : public StubMap {
public:
    struct Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<bool> on{u"on", true};
    };
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override { return EntityRegistration<NamedProbeMap>::make(); }
};

namespace {
// The constructor with texts delegates to the default one: the class is registered and its group
// queued first, and the texts are queued after that, all during static initialisation.
const EntityRegistration<RegisteredProbeMap> s_probeClass(DataObjects::UiName(u"Probe"),
                                                          DataObjects::UiDescription(u"Answers nothing."));
const EntityRegistration<NamedProbeMap> s_namedProbeClass(DataObjects::UiName(u"Named probe"));
}  // namespace

// Hands out the view that the registration object kept, so it depends on s_probeClass having been
// constructed.
StringView RegisteredProbeMap::getClassName() const { return s_probeClass.className(); }
StringView NamedProbeMap::getClassName() const { return s_namedProbeClass.className(); }

}  // namespace Verrin::Testing

namespace {

using namespace Verrin;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using kestrix::testing::utf8;

// Every class the library registers at load: its name, whether it is abstract, and the group of
// the data that its factory's entities hold (none for an abstract class).
struct ClassRow {
    const char16_t* name;
    bool abstract;
    // Null for the abstract rows and for SphereObject, the one concrete class in the table whose
    // entities hold no data. UnaryColorMappingOperator is null here although it has a group,
    // because no factory makes it; the totals test adds that group by hand.
    const char16_t* group;
};
const ClassRow kLibraryClasses[] = {
    {u"Morvek.IMap", true, nullptr},
    {u"Morvek.ConstantColorMap", false, u"Morvek.ConstantColorMap.Data"},
    {u"Morvek.SelectMap", false, u"Morvek.SelectMap.Data"},
    {u"Morvek.ColorMathMap", false, u"Morvek.ColorMathMap.Data"},
    {u"Morvek.SlotMultiplyMap", false, u"Morvek.SlotMultiplyMap.Data"},
    {u"Morvek.FresnelMap", false, u"Morvek.FresnelMap.Data"},
    {u"Morvek.FalloffMap", false, u"Morvek.FalloffMap.Data"},
    {u"Morvek.NormalMap", false, u"Morvek.NormalMap.Data"},
    {u"Morvek.FrontBackMap", false, u"Morvek.FrontBackMap.Data"},
    {u"Morvek.TopBottomMap", false, u"Morvek.TopBottomMap.Data"},
    {u"Morvek.RaySwitcherMap", false, u"Morvek.RaySwitcherMap.Data"},
    {u"Morvek.UvMapper", false, u"Morvek.UvMapper.Data"},
    {u"Morvek.TextureMap", false, u"Morvek.TextureMap.Data"},
    {u"Morvek.IDataSource", true, nullptr},
    {u"Morvek.FileDataSource", false, u"Morvek.FileDataSource.Data"},
    {u"Morvek.MemoryDataSource", false, u"Morvek.MemoryDataSource.Data"},
    {u"Morvek.IColorMappingOperator", true, nullptr},
    {u"Morvek.UnaryColorMappingOperator", true, nullptr},
    {u"Morvek.GreenMagentaTintOperator", false, u"Morvek.GreenMagentaTintOperator.Data"},
    {u"Morvek.LinearToSrgbOperator", false, u"Morvek.LinearToSrgbOperator.Data"},
    {u"Morvek.PhotographicExposureOperator", false, u"Morvek.PhotographicExposureOperator.Data"},
    {u"Morvek.SaturationOperator", false, u"Morvek.SaturationOperator.Data"},
    {u"Morvek.SimpleExposureOperator", false, u"Morvek.SimpleExposureOperator.Data"},
    {u"Morvek.SrgbToLinearOperator", false, u"Morvek.SrgbToLinearOperator.Data"},
    {u"Morvek.TintOperator", false, u"Morvek.TintOperator.Data"},
    {u"Morvek.WhiteBalanceOperator", false, u"Morvek.WhiteBalanceOperator.Data"},
    {u"Morvek.MaxFalloffMap", false, u"Morvek.MaxFalloffMap.Data"},
    {u"Morvek.MaxParticleAgeMap", false, u"Morvek.MaxParticleAgeMap.Data"},
    {u"Morvek.BlinnToGgxMap", false, u"Morvek.BlinnToGgxMap.Data"},
    {u"Morvek.HairFurStrandColorMap", false, u"Morvek.HairFurStrandColorMap.Data"},
    {u"Morvek.HairFurStrandDataMap", false, u"Morvek.HairFurStrandDataMap.Data"},
    {u"Morvek.AdvancedFilmicOperator", false, u"Morvek.AdvancedFilmicOperator.Data"},
    {u"Morvek.ContrastOperator", false, u"Morvek.ContrastOperator.Data"},
    {u"Morvek.CurvesOperator", false, u"Morvek.CurvesOperator.Data"},
    {u"Morvek.FilmicOperator", false, u"Morvek.FilmicOperator.Data"},
    {u"Morvek.ReinhardOperator", false, u"Morvek.ReinhardOperator.Data"},
    {u"Morvek.ToneCurveOperator", false, u"Morvek.ToneCurveOperator.Data"},
    {u"Morvek.AcesOtOperator", false, u"Morvek.AcesOtOperator.Data"},
    {u"Morvek.VignetteOperator", false, u"Morvek.VignetteOperator.Data"},
    {u"Morvek.IdentityOperator", false, u"Morvek.IdentityOperator.Data"},
    {u"Morvek.RoundEdgesMap", false, u"Morvek.RoundEdgesMap.Data"},
    {u"Morvek.WireframeMap", false, u"Morvek.WireframeMap.Data"},
    {u"Morvek.Brevik.IGeometryObject", true, nullptr},
    {u"Morvek.Brevik.TriangleObject", false, u"Morvek.Brevik.TriangleObject.Data"},
    {u"Morvek.Brevik.HairObject", false, u"Morvek.Brevik.HairObject.Data"},
    {u"Morvek.Brevik.SphereObject", false, nullptr},
    {u"Morvek.Brevik.ParticleObject", false, u"Morvek.Brevik.ParticleObject.Data"},
    {u"Morvek.UvwRandomizerMap", false, u"Morvek.UvwRandomizerMap.Data"},
    {u"Morvek.MultiMap", false, u"Morvek.MultiMap.Data"},
    {u"Morvek.BumpConverterMap", false, u"Morvek.BumpConverterMap.Data"},
    {u"Morvek.CheckerMap", false, u"Morvek.CheckerMap.Data"},
    {u"Morvek.GradientMap", false, u"Morvek.GradientMap.Data"},
    {u"Morvek.CellularMap", false, u"Morvek.CellularMap.Data"},
    {u"Morvek.FractalMap", false, u"Morvek.FractalMap.Data"},
    {u"Morvek.TriplanarMap", false, u"Morvek.TriplanarMap.Data"},
    {u"Morvek.TextMap", false, u"Morvek.TextMap.Data"},
    {u"Morvek.MixMap", false, u"Morvek.MixMap.Data"},
    {u"Morvek.NoiseMap", false, u"Morvek.NoiseMap.Data"},
    {u"Morvek.CurvatureMap", false, u"Morvek.CurvatureMap.Data"},
    {u"Morvek.AoMap", false, u"Morvek.AoMap.Data"},
    {u"Morvek.SkyMap", false, u"Morvek.SkyMap.Data"},
    {u"Morvek.DebugMap", false, u"Morvek.DebugMap.Data"},
    {u"Morvek.ColorCorrectMap", false, u"Morvek.ColorCorrectMap.Data"},
    {u"Morvek.ColorMappingWithObservers", false, u"Morvek.ColorMappingWithObservers.Data"},
    {u"Morvek.TonemapControlMap", false, u"Morvek.TonemapControlMap.Data"},
    {u"Morvek.UserPropertyMap", false, u"Morvek.UserPropertyMap.Data"},
    {u"Morvek.UnsupportedMap", false, u"Morvek.UnsupportedMap.Data"},
    {u"Morvek.LutOperator", false, u"Morvek.LutOperator.Data"},
    {u"Morvek.DistanceMap", false, u"Morvek.DistanceMap.Data"},
};

// Started for one test.
struct Started {
    // Declare it ahead of any entity holder in a test: locals are destroyed in reverse order, so
    // the entities are gone before shutdown runs.
    Started() { Tintwork::startup(); }
    // Runs on early exits too, such as a failed ASSERT, so a test does not leave its start-up
    // behind for the next one.
    ~Started() { Tintwork::shutdown(); }
};

TEST(EntityRegistration, EveryClassIsKnownAtLoadUnderItsNameAsAbstractOrWithAFactory) {
    // The first pass runs with nothing started, which works because registration happened during
    // static initialisation. It makes no entities: the factory of a class with data throws until
    // the type database holds its group.
    for (const ClassRow& row : kLibraryClasses) {
        SCOPED_TRACE(utf8(String(row.name)));
        const Optional<EntityClassInfo> info = EntityDatabase::getEntityClassInfo(StringView(row.name));
        // The lines below read through info, so a missing class has to end the test here.
        ASSERT_TRUE(info);
        EXPECT_EQ(units(info->getClassName()), row.name);
        // Comparing with a filled Optional makes an empty answer fail, where a plain test for
        // false would let it pass for a concrete class.
        EXPECT_EQ(EntityDatabase::isEntityAbstract(*info), Optional<bool>(row.abstract));
    }
    const Started started;
    for (const ClassRow& row : kLibraryClasses) {
        SCOPED_TRACE(utf8(String(row.name)));
        const String name(row.name);
        if (row.abstract) {
            // An abstract class is registered without a factory, so making it by name has to
            // throw; the whole message is compared, the quoted class name included.
            EXPECT_EQ(
                messageOf([&] { EntityDatabase::makeEntityByClassName(name); }),
                u"Unable to create entity instance -- abstract class \"" + std::u16string(row.name) + u"\".");
            continue;
        }
        const EntityHolder<Entity> entity = EntityDatabase::makeEntityByClassName(name);
        ASSERT_TRUE(entity);
        // The name comes from the entity's own getClassName, so a factory registered under some
        // other class's name would show up here.
        EXPECT_EQ(units(entity->getClassName()), row.name);
        // A class without a group makes entities without a data object.
        if (!row.group) {
            EXPECT_FALSE(entity->getData());
            continue;
        }
        ASSERT_TRUE(entity->getData());
        EXPECT_EQ(units(entity->getData()->getName()), row.group);
    }
}

// The library's totals: 69 classes (5 abstract) and 76 group types, each group known after
// start-up under its canonical name.
TEST(EntityRegistration, TheLibraryRegistersSixtyNineClassesAndSeventySixGroups) {
    EXPECT_EQ(std::size(kLibraryClasses), 69u);
    int abstract = 0;
    // As a set it counts a repeated name once, so a duplicate in the table or in the list below
    // would leave the total short.
    std::set<std::u16string> groups;
    for (const ClassRow& row : kLibraryClasses) {
        abstract += row.abstract ? 1 : 0;
        // Six rows have no group, the five abstract ones and SphereObject, which leaves 69 - 6 =
        // 63 names.
        if (row.group) groups.insert(row.group);
    }
    EXPECT_EQ(abstract, 5);
    // The abstract base of the one-input operators has a group of its own, and twelve groups are
    // parts of others' parameters.
    for (const char16_t* name :
         {u"Morvek.UnaryColorMappingOperator.Data", u"Morvek.MaxParticleAgeMap.Key",
          u"Morvek.Brevik.TriangleObject.MappingChannel", u"Morvek.Brevik.TriangleObject.MbSnapshot",
          u"Morvek.Brevik.MaterialIds", u"Morvek.Brevik.HairObject.MappingChannel",
          u"Morvek.Brevik.HairObject.MbSnapshot", u"Morvek.Brevik.ParticleObject.MbSnapshot",
          u"Morvek.Randomization", u"Morvek.TriplanarMap.InputMaps", u"Morvek.GradientMap.GradientStop",
          u"Morvek.UvMapper.UvMapping", u"Morvek.Brevik.Sun"})
        groups.insert(name);
    // 63 names from the table and the 13 inserted above give 76.
    EXPECT_EQ(groups.size(), 76u);
    const Started started;
    // Looks up the very names that were counted. This has to follow the start-up, because until
    // then the groups are only queued.
    for (const std::u16string& name : groups) {
        SCOPED_TRACE(utf8(String(name.c_str())));
        const SharedPtr<DataObjects::TypeDefinition> type =
            DataObjects::TypeDatabase::lookupTypeDefinition(String(name.c_str()));
        ASSERT_TRUE(type);
        // Finding the name is not enough, as a type of another kind could hold it.
        EXPECT_EQ(type->getKind(), DataObjects::TypeKind::Group);
    }
}

// The data source classes are registered by two libraries, and the second registration must leave
// the first one's entry in place.
TEST(EntityRegistration, TheDataSourcesRegisteredAgainKeepTheGeneralPurposeLibrarysNames) {
    // The database answered the names it held already: the same text, not a copy.
    const Tintwork::Detail::DataSourceClassNames names = Tintwork::Detail::dataSourceClassNames();
    const StringView file =
        EntityDatabase::getEntityClassInfo(StringView(u"Morvek.FileDataSource"))->getClassName();
    // Compares addresses, not characters: an equal text stored a second time would fail.
    EXPECT_EQ(names.file.data(), file.data());
    EXPECT_EQ(
        names.memory.data(),
        EntityDatabase::getEntityClassInfo(StringView(u"Morvek.MemoryDataSource"))->getClassName().data());
    EXPECT_EQ(names.dataSource.data(),
              EntityDatabase::getEntityClassInfo(StringView(u"Morvek.IDataSource"))->getClassName().data());
    // The checks above need no start-up, but create() makes a real data source. Its name must
    // still be the text that was seen before the start.
    const Started started;
    EXPECT_EQ(FileDataSource::create()->getClassName().data(), file.data());
}

TEST(EntityRegistration, AClassWithDataCannotBeMadeBeforeTheGroupIsRegistered) {
    // The error can be seen only while no type database exists. If another test in the same
    // process has started the library, that state is gone and the test is skipped.
    if (DataObjects::TypeDatabase::exists()) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
    const String name(u"Morvek.Testing.RegisteredProbeMap");
    // The class itself is found, since it was registered at load; the throw comes from
    // makeDataObjectOf when it constructs Data. The message gives the C++ name with "::", not the
    // dotted name used for the lookup.
    EXPECT_EQ(
        messageOf([&] { EntityDatabase::makeEntityByClassName(name); }),
        u"Trying to instantiate property group of type \"DataObject<Verrin::Testing::RegisteredProbeMap::Data>\" "
        u"without type registration!");
}

TEST(EntityRegistration, AfterStartupTheFactoryMakesTheClassWithItsDefaults) {
    const Started started;
    const EntityHolder<IMap> map =
        Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.Testing.RegisteredProbeMap"));
    ASSERT_TRUE(map);
    // The holder is typed as IMap, so the cast is what shows that the factory made the probe class
    // itself.
    EXPECT_TRUE(dynamic_cast<const Testing::RegisteredProbeMap*>(map.get()));
    EXPECT_EQ(units(map->getClassName()), u"Morvek.Testing.RegisteredProbeMap");
    EXPECT_EQ(units(map->getData()->getName()), u"Morvek.Testing.RegisteredProbeMap.Data");
    // Starts at 0 so that a property that is not found, and so never visited, fails against the
    // expected 2.
    float gain = 0;
    map->getData()->visitProperty(String(u"gain"),
                                  [&](const GenericProperty& p) { gain = p.getValueAs<float>(); });
    EXPECT_EQ(gain, 2.0f);
    // createInstance makes a new one of the same class, its data its own.
    const EntityHolder<Entity> other = map->createInstance();
    EXPECT_NE(other.get(), map.get());
    EXPECT_EQ(units(other->getClassName()), u"Morvek.Testing.RegisteredProbeMap");
    // Different data objects, so a change to one entity's data does not reach the other's.
    EXPECT_NE(other->getData(), map->getData());
}

// The text under key in the user data of the group type, "(none)" without one.
std::u16string groupText(TypeIndex group, const char16_t* key) {
    const SharedPtr<DataObjects::GroupTypeDefinition> definition =
        DataObjects::TypeDatabase::lookupNativeGroupDefinition(group);
    // Answers differently from "(none)", so a failed check tells a group that was never registered
    // from one that lacks the text.
    if (!definition) return u"(no group)";
    const auto& metadata = definition->getUserData().getMetadata();
    const auto found = metadata.find(String(key));
    // The cast takes the stored value to be a String, so pass only keys that hold text.
    return found == metadata.end() ? u"(none)"
                                   : units(*static_cast<const String*>((*found).second.getData()));
}

TEST(EntityRegistration, TheGroupsGetTheirDisplayTextsAtStartup) {
    const Started started;
    // The two probes cover both constructors with texts: one queues a name and a description, the
    // other a name alone, which must leave no description entry at all.
    const TypeIndex probe = TypeIndex::of<Testing::RegisteredProbeMap::Data>();
    const TypeIndex named = TypeIndex::of<Testing::NamedProbeMap::Data>();
    EXPECT_EQ(groupText(probe, u"Morvek.Ui.Name"), u"Probe");
    EXPECT_EQ(groupText(probe, u"Morvek.Ui.Description"), u"Answers nothing.");
    EXPECT_EQ(groupText(named, u"Morvek.Ui.Name"), u"Named probe");
    EXPECT_EQ(groupText(named, u"Morvek.Ui.Description"), u"(none)");
}

}  // namespace
