/*
 * Checks how an entity's name property is found, cached, read and written, and what is shown when
 * there is no usable name. Tests build group types on the spot and wrap them in entities through
 * entityOf, while cachedPath looks directly into a type's user data to show what a search left
 * there. Cache and provider outlive a single call, so the tests depend on order: a type starts
 * without an entry, and the provider test removes what it installed.
 */
#include "sources/VerrinLib/model/entities/entity_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/utility/any.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_names_test {

using kestrix::testing::makeTestGroup;
using kestrix::testing::registerTestEntities;
using kestrix::testing::TestLayerEntity;
using kestrix::testing::testProperty;
using kestrix::testing::testTypes;
using kestrix::testing::units;
using Verrin::AutoPtr;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::GenericProperty;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::StringView;
using Verrin::DataObjects::GroupTypeDefinition;

// An entity of whatever data group a test gives it.
class NamedEntity : public kestrix::testing::TestEntity<NamedEntity> {
public:
    // Static, because dataConstructor is static too and takes no argument. entityOf therefore sets
    // the group before it calls make, and the next call replaces it.
    static inline SharedPtr<GroupTypeDefinition> group;
    static Entity::DataConstructor dataConstructor() { return kestrix::testing::testDataOf(group); }
};

EntityHolder<Entity> entityOf(const SharedPtr<GroupTypeDefinition>& group) {
    NamedEntity::group = group;
    return EntityHolder<Entity>(NamedEntity::make());
}

std::u16string cachedPath(const GroupTypeDefinition& group) {
    const auto& values = group.getUserData().getNativeValues();
    const auto found = values.find(String(u"Morvek.EntityNameProperty"));
    if (found == values.end()) return u"<none>";
    const String* path = found->second.get<String>();
    return path ? units(path->view()) : u"<not a string>";
}

std::u16string errorOf(const Verrin::Expected<String, String>& result) {
    return result ? u"<no error>" : units(result.error().view());
}

class EntityNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerTestEntities();
        NamedEntity::className = StringView(u"NamedEntity");
    }
};

TEST_F(EntityNamesTest, TheNamePropertyIsFoundBreadthFirst) {
    const auto& t = testTypes();
    const auto nameGroup = [&](const char16_t* group) {
        return makeTestGroup(group, {testProperty(u"name", t.string)});
    };
    // An empty path means that the search must find nothing.
    struct Case {
        const char* what;
        SharedPtr<GroupTypeDefinition> group;
        std::u16string path;
    };
    // In "not a string" the root's own "name" is an int32 and is passed over, so the search goes
    // on to settings and finds "settings.name". In the last case the only group sits in a list
    // property, which is not queued, and the search ends empty.
    const Case cases[] = {
        {"direct",
         makeTestGroup(u"Direct", {testProperty(u"color", t.int32), testProperty(u"name", t.string)}),
         u"name"},
        {"nested", makeTestGroup(u"Nested", {testProperty(u"settings", nameGroup(u"Settings"))}),
         u"settings.name"},
        // Declared first, but one level deeper.
        {"shallower wins",
         makeTestGroup(
             u"Order",
             {testProperty(u"deep", makeTestGroup(u"Deep", {testProperty(u"inner", nameGroup(u"Inner"))})),
              testProperty(u"shallow", nameGroup(u"Shallow"))}),
         u"shallow.name"},
        {"not a string",
         makeTestGroup(u"IntName",
                       {testProperty(u"name", t.int32), testProperty(u"settings", nameGroup(u"S2"))}),
         u"settings.name"},
        {"lists are not searched",
         makeTestGroup(u"Listed", {testProperty(u"items", nameGroup(u"Item"), true)}), u""},
    };
    for (const Case& c : cases) {
        const EntityHolder<Entity> entity = entityOf(c.group);
        // Has to come before the look into the cache, because this call runs the search that fills
        // it.
        EXPECT_EQ(hasEntityInstanceName(entity), !c.path.empty()) << c.what;
        EXPECT_EQ(cachedPath(*c.group), c.path) << c.what;
        if (c.path.empty()) {
            EXPECT_EQ(errorOf(getEntityInstanceName(entity)), u"Entity does not have instance name.")
                << c.what;
            continue;
        }
        ASSERT_TRUE(setEntityInstanceName(entity, StringView(u"given"))) << c.what;
        String read;
        // Reads through the expected path rather than through the name functions, so a name
        // written to the wrong property would show; the check after it covers the way back.
        entity->getData()->visitProperty(String(c.path.c_str()),
                                         [&](const GenericProperty& p) { read = p.getValueAs<String>(); });
        EXPECT_EQ(units(read.view()), u"given") << c.what;
        EXPECT_EQ(units(getEntityInstanceName(entity).value().view()), u"given") << c.what;
    }
}

TEST_F(EntityNamesTest, ACachedPathIsUsedWithoutSearching) {
    const auto& t = testTypes();
    const auto group =
        makeTestGroup(u"Preset", {testProperty(u"name", t.string), testProperty(u"title", t.string)});
    // Stored before anything asks for the name, since a later insert would not replace the entry.
    // The path points to title on purpose: a search of this group would find "name".
    group->getMutableUserData().getMutableNativeValues().insert(String(u"Morvek.EntityNameProperty"),
                                                                Verrin::Any(String(u"title")));
    const EntityHolder<Entity> entity = entityOf(group);
    // Only title is set, so reading "T" shows that the cached path was followed.
    entity->getData()->mutateProperty(String(u"title"), [](GenericProperty& p) { p.setValue(String(u"T")); });
    EXPECT_EQ(units(getEntityInstanceName(entity).value().view()), u"T");
}

TEST_F(EntityNamesTest, FailuresAndUiNameFallbacks) {
    const EntityHolder<Entity> none;
    EXPECT_EQ(errorOf(getEntityInstanceName(none)), u"Null entity.");
    // The fallback "(null)" holds only while no provider is installed; the same goes for the class
    // and serial number below.
    EXPECT_EQ(units(getEntityInstanceUiName(none).view()), u"(null)");
    EXPECT_FALSE(setEntityInstanceName(none, StringView(u"x")));
    const EntityHolder<Entity> plain(kestrix::testing::TestPlainEntity::make());
    EXPECT_EQ(errorOf(getEntityInstanceName(plain)), u"Entity has no data object.");

    const EntityHolder<Entity> layer(TestLayerEntity::make());
    const std::string serial = std::to_string(layer->serialNumber);
    // The serial number consists of ASCII digits, so widening it char by char gives the right
    // UTF-16 text.
    const std::u16string fallback =
        units(layer->getClassName()) + u" #" + std::u16string(serial.begin(), serial.end());
    // Setting blanks succeeds and they are kept as the name, but they trim to nothing, so the UI
    // name falls back.
    ASSERT_TRUE(setEntityInstanceName(layer, StringView(u"   ")));
    EXPECT_EQ(units(getEntityInstanceUiName(layer).view()), fallback);
    // Blanks, tab and line end are cut from both sides; the space inside "Layer one" stays.
    ASSERT_TRUE(setEntityInstanceName(layer, StringView(u" \tLayer one\r\n")));
    EXPECT_EQ(units(getEntityInstanceUiName(layer).view()), u"Layer one");
    EXPECT_EQ(units(getEntityClassUiName(*layer).view()), units(layer->getClassName()));
}

// Its instance names carry outer blanks, to show that the caller trims them: "  some entity " must
// arrive as "some entity". The two answers also reveal whether a null entity was passed on.
class Provider final : public Verrin::IEntityUiNameProvider {
public:
    String getClassUiName(StringView className) override { return String(u"UI ") + className; }
    String getInstanceUiName(const EntityHolder<const Entity>& entity) override {
        return String(entity ? u"  some entity " : u" nothing ");
    }
};

TEST_F(EntityNamesTest, TheProviderIsInstalledAndRemoved) {
    const EntityHolder<Entity> layer(TestLayerEntity::make());
    // With a name set, the provider would not be asked for the instance.
    ASSERT_TRUE(setEntityInstanceName(layer, StringView(u"")));
    AutoPtr<Verrin::IEntityUiNameProvider> previous = Verrin::setEntityUiNameProvider(
        AutoPtr<Verrin::IEntityUiNameProvider>(Verrin::makeAutoPtr<Provider>().release()));
    // Holds only if no earlier test left a provider behind.
    EXPECT_FALSE(previous);
    EXPECT_EQ(units(getEntityInstanceUiName(layer).view()), u"some entity");
    EXPECT_EQ(units(getEntityInstanceUiName(EntityHolder<Entity>()).view()), u"nothing");
    // Asks through the class info, so no entity is involved in this name.
    EXPECT_EQ(units(getEntityClassUiName(Verrin::EntityClassInfo::of<TestLayerEntity>()).view()),
              u"UI " + units(layer->getClassName()));
    // The empty pointer removes the provider and hands it back, so previous now owns it. Without
    // this step, the fallbacks expected by other tests would depend on their order.
    previous = Verrin::setEntityUiNameProvider(AutoPtr<Verrin::IEntityUiNameProvider>());
    EXPECT_NE(dynamic_cast<Provider*>(previous.get()), nullptr);
    EXPECT_EQ(units(getEntityInstanceUiName(EntityHolder<Entity>()).view()), u"(null)");
}

TEST_F(EntityNamesTest, TwoThreadsAskForOneEntitysNameAtOnce) {
    const auto& t = testTypes();
    // A fresh type, so that both threads may search and store its path.
    const auto group = makeTestGroup(u"Threaded", {testProperty(u"name", t.string)});
    const EntityHolder<Entity> entity = entityOf(group);
    // Without this, an entry already present would let both threads pass by the search and the
    // test would show nothing.
    ASSERT_EQ(cachedPath(*group), u"<none>");
    // A gate: a thread counts itself in and waits until the count is 2, which brings the two first
    // lookups close together.
    std::atomic<int> ready{0};
    // One slot per thread, read after both joins, so the strings need no lock.
    std::u16string names[2];
    const auto ask = [&](int i) {
        ready.fetch_add(1);
        // Both start together; the other thread is already running, so the wait is short.
        while (ready.load() < 2) std::this_thread::yield();
        names[i] = units(getEntityInstanceUiName(entity).view());
    };
    std::thread first(ask, 0), second(ask, 1);
    first.join();
    second.join();
    EXPECT_EQ(names[0], names[1]);
    // Whether one thread searched or both did, a single valid path must remain.
    EXPECT_EQ(cachedPath(*group), u"name");
}

}  // namespace entity_names_test
