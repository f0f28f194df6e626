/*
 * Tests the entity class registry through its public calls: registration rules, aliases, lookup by
 * name, user data, listing of concrete classes, use from several threads and name hashing.
 * Registrations last as long as the process, so the tests take separate DbEntity numbers and
 * separate names to keep out of each other's way. Tests that could not register their classes a
 * second time are skipped when repeated in one process.
 */
#include "sources/VerrinLib/model/entities/entity_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/utility/any.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_database_test {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::Entity;
using Verrin::EntityClassInfo;
using Verrin::EntityDatabase;
using Verrin::EntityHolder;
using Verrin::String;
using Verrin::StringView;
using ClassKind = EntityDatabase::ClassKind;

// Each N makes a distinct class with its own counter, so a test gets unregistered classes just by
// choosing unused numbers.
template <int N>
class DbEntity : public Entity {
public:
    // Counts calls of make() for this N. Derived classes built directly through construct() are
    // not counted.
    static inline std::atomic<int> made{0};
    static EntityHolder<DbEntity> make() {
        ++made;
        return construct<DbEntity>(nullptr);
    }
    // The same text for every N; the names the tests look up are those passed to registerName.
    StringView getClassName() const override { return StringView(u"db"); }
    EntityHolder<Entity> createInstance() const override { return make(); }
};

// Gives the listing test a class that an info of DbEntity<N> must recognise as derived.
template <int N>
class DbDerived : public DbEntity<N> {};

// Registered under an alias name only, unlike the other classes derived from DbEntity<11>.
class DbRetired : public DbEntity<11> {};

template <int N>
EntityDatabase::Factory factoryOf() {
    return [] { return EntityHolder<Entity>(DbEntity<N>::make()); };
}

std::u16string readable(Verrin::TypeIndex type) { return units(type.getName().view()); }

// Leaving out the factory registers the class as abstract.
StringView registerName(const char16_t* name, ClassKind kind, const EntityClassInfo& info,
                        EntityDatabase::Factory factory = {}) {
    return EntityDatabase::registerClass(StringView(name), kind, info, std::move(factory));
}

// The accepted repeat and each refusal are checked against one Primary record, with the full
// message text.
TEST(EntityDatabase, RegistrationRulesForNamesAndClasses) {
    const EntityClassInfo one = EntityClassInfo::of<DbEntity<1>>();
    const StringView first = registerName(u"db.One", ClassKind::Primary, one, factoryOf<1>());
    // Taken after the first registration, so the comparisons also hold when the test is repeated
    // in one process.
    const uint64_t count = EntityDatabase::getNumberOfRegisteredClasses();
    // Again as Primary: the first registration's own view, nothing changes.
    const StringView again = registerName(u"db.One", ClassKind::Primary, one, factoryOf<1>());
    EXPECT_EQ(again.data(), first.data());
    EXPECT_EQ(EntityDatabase::getNumberOfRegisteredClasses(), count);
    // The common start of both messages below; they differ only in the new class named at the end.
    const std::u16string different =
        u"Attempting to register different class as entity under name \"db.One\".\n"
        u"Previously registered class: \"" +
        readable(Verrin::TypeIndex::of<DbEntity<1>>()) + u"\"; new class: \"";
    // Repeating a name is accepted for Primary only. As an alias it is refused even for the same
    // class, so the message names DbEntity<1> on both sides.
    EXPECT_EQ(messageOf([&] { registerName(u"db.One", ClassKind::Alias, one); }),
              different + readable(Verrin::TypeIndex::of<DbEntity<1>>()) + u"\".");
    EXPECT_EQ(
        messageOf([] { registerName(u"db.One", ClassKind::Primary, EntityClassInfo::of<DbEntity<2>>()); }),
        different + readable(Verrin::TypeIndex::of<DbEntity<2>>()) + u"\".");
    // The class already has a Primary record, found by type, so a second name is refused for
    // either kind.
    for (const ClassKind kind : {ClassKind::Primary, ClassKind::Alias})
        EXPECT_EQ(
            messageOf([&] { registerName(u"db.OneAgain", kind, one); }),
            u"Attempting to register the same class \"" + readable(Verrin::TypeIndex::of<DbEntity<1>>()) +
                u"\" as entity under different name.\nPreviously registered name: \"db.One\"; new name: "
                u"\"db.OneAgain\".");
    // ofDeclared gives an info without the base-class test, which registration requires.
    EXPECT_EQ(messageOf([] {
                  registerName(u"db.Declared", ClassKind::Primary,
                               EntityClassInfo::ofDeclared<DbEntity<3>>());
              }),
              u"Attempting to register entity class \"db.Declared\" using an incomplete type.");
    // None of the refused registrations left a record behind.
    EXPECT_EQ(EntityDatabase::getNumberOfRegisteredClasses(), count);
    EXPECT_EQ(units(one.getClassName()), u"db.One");
    // An info built from the declared type alone gets its name by completion from the record.
    EXPECT_EQ(units(EntityClassInfo::ofDeclared<DbEntity<1>>().getClassName()), u"db.One");
}

TEST(EntityDatabase, AliasOnlyClassesCannotBeCompleted) {
    // On a second run the alias names would already be taken, and registering an alias under a
    // used name throws.
    KX_SKIP_WHEN_RUN_BEFORE_IN_THIS_PROCESS();
    const EntityClassInfo four = EntityClassInfo::of<DbEntity<4>>();
    // Both aliases are accepted because aliases are not entered by type, so the second does not
    // find the first.
    registerName(u"db.FourOld", ClassKind::Alias, four, factoryOf<4>());
    registerName(u"db.FourOlder", ClassKind::Alias, four, factoryOf<4>());
    // The text quotes the pointer type DbEntity<4>*, not the class itself.
    const std::u16string completion = u"Unable to complete entity class information for \"" +
                                      readable(Verrin::TypeIndex::of<DbEntity<4>*>()) + u"\".";
    EXPECT_EQ(messageOf([&] { (void)four.getClassName(); }), completion);
    // A declared type does not know its native type, so even this call needs completion and fails
    // the same way.
    EXPECT_EQ(messageOf([] { (void)EntityClassInfo::ofDeclared<DbEntity<4>>().getNativeType(); }),
              completion);
    // An info from the database finds exactly its record, alias or not.
    const auto old = EntityDatabase::getEntityClassInfo(StringView(u"db.FourOld"));
    // Asserted, because the lines below dereference it.
    ASSERT_TRUE(old);
    EXPECT_EQ(units(old->getClassName()), u"db.FourOld");
    // Both infos have the same pointer type; the different keys of the two records make them
    // unequal.
    EXPECT_FALSE(*old == *EntityDatabase::getEntityClassInfo(StringView(u"db.FourOlder")));
    EXPECT_FALSE(*EntityDatabase::isEntityAbstract(*old));
    // A Primary registration after the aliases succeeds.
    registerName(u"db.Four", ClassKind::Primary, four, factoryOf<4>());
    // The same info object failed to complete above. The failure left it without a key, so this
    // call tries again and now finds the Primary record.
    EXPECT_EQ(units(four.getClassName()), u"db.Four");
    // By now both sides have keys: one of the alias record, the other of the Primary record.
    EXPECT_FALSE(*old == four);
}

// Two classes whose names differ only in case must stay separate, both in lookup and in creation.
TEST(EntityDatabase, NamesAreExactAndCaseSensitive) {
    registerName(u"db.Case", ClassKind::Primary, EntityClassInfo::of<DbEntity<5>>(), factoryOf<5>());
    registerName(u"db.case", ClassKind::Primary, EntityClassInfo::of<DbEntity<6>>(), factoryOf<6>());
    EXPECT_EQ(EntityDatabase::getEntityClassInfo(StringView(u"db.Case"))->getNativeType(),
              Verrin::TypeIndex::of<DbEntity<5>>());
    EXPECT_EQ(EntityDatabase::getEntityClassInfo(StringView(u"db.case"))->getNativeType(),
              Verrin::TypeIndex::of<DbEntity<6>>());
    EXPECT_FALSE(EntityDatabase::getEntityClassInfo(StringView(u"DB.CASE")));
    // A mere prefix of a registered name does not match.
    EXPECT_FALSE(EntityDatabase::getEntityClassInfo(StringView(u"db.Cas")));
    const EntityHolder<Entity> made = EntityDatabase::makeEntityByClassName(String(u"db.case"));
    EXPECT_TRUE(EntityClassInfo::of<DbEntity<6>>().isExactClassOf(made.get()));
    EXPECT_FALSE(EntityClassInfo::of<DbEntity<5>>().isBaseClassOf(made.get()));
    // Null belongs to no class, not even to one that is registered.
    EXPECT_FALSE(EntityClassInfo::of<DbEntity<6>>().isBaseClassOf(nullptr));
    EXPECT_FALSE(EntityClassInfo::of<DbEntity<6>>().isExactClassOf(nullptr));
    // The root class accepts every entity, here one created by name.
    EXPECT_TRUE(EntityClassInfo::of<Entity>().isBaseClassOf(made.get()));
}

// Numbers 7 and 8 must stay unregistered in this program; registering either would change what
// these calls return.
TEST(EntityDatabase, InfosNeverCompletedCompareByPointerType) {
    // Never registered: equal without the database, unequal across classes.
    EXPECT_TRUE(EntityClassInfo::of<DbEntity<7>>() == EntityClassInfo::ofDeclared<DbEntity<7>>());
    EXPECT_FALSE(EntityClassInfo::of<DbEntity<7>>() == EntityClassInfo::of<DbEntity<8>>());
    // This info comes from a complete type, so the error can name the class itself and not its
    // pointer type.
    EXPECT_EQ(messageOf([] { (void)EntityClassInfo::of<DbEntity<7>>().isAbstractEntity(); }),
              u"Entity class \"" + readable(Verrin::TypeIndex::of<DbEntity<7>>()) +
                  u"\" has not been registered to entity database.");
    // Checks that the result is empty; a registered concrete class would give a result holding
    // false.
    EXPECT_FALSE(EntityDatabase::isEntityAbstract(EntityClassInfo::of<DbEntity<7>>()));
    EXPECT_EQ(EntityDatabase::getEntityUserData(EntityClassInfo::of<DbEntity<7>>()), nullptr);
    EXPECT_FALSE(EntityDatabase::setEntityUserData(EntityClassInfo::of<DbEntity<7>>(), {}));
}

TEST(EntityDatabase, TheRootClassIsAbstract) {
    const EntityClassInfo root = EntityClassInfo::of<Entity>();
    EXPECT_TRUE(root.isAbstractEntity());
    // The name is taken from the info, so the test does not depend on how the root class is
    // spelled in the registry.
    EXPECT_EQ(messageOf([&] { EntityDatabase::makeEntityByClassName(String(root.getClassName())); }),
              u"Unable to create entity instance -- abstract class \"" + units(root.getClassName()) + u"\".");
}

TEST(EntityDatabase, KeepsUserDataPerClass) {
    const EntityClassInfo info = EntityClassInfo::of<DbEntity<9>>();
    registerName(u"db.Nine", ClassKind::Primary, info, factoryOf<9>());
    ASSERT_NE(EntityDatabase::getEntityUserData(info), nullptr);
    // Not null although nothing was set: a registered class without user data gives an empty
    // object.
    EXPECT_TRUE(EntityDatabase::getEntityUserData(info)->empty());
    Verrin::DataObjects::UserData* data = EntityDatabase::getMutableEntityUserData(info);
    ASSERT_NE(data, nullptr);
    // Written through the pointer straight into the record, with no call to store it back.
    data->getMutableNativeValues().insert(String(u"Morvek.Ui.Name"), Verrin::Any(int32_t(9)));
    // A fresh info without a key reaches the same record by type and sees the change.
    EXPECT_FALSE(EntityDatabase::getEntityUserData(EntityClassInfo::ofDeclared<DbEntity<9>>())->empty());
    // Besides testing removal, this leaves the record empty again, as the start of the test
    // expects on a repeated run.
    EXPECT_TRUE(EntityDatabase::setEntityUserData(info, Verrin::DataObjects::UserData()));
    EXPECT_TRUE(EntityDatabase::getEntityUserData(info)->empty());
}

TEST(EntityDatabase, ListsConcreteClassesInNameOrder) {
    // The alias registered further down would throw on a second run, and the classes expected in
    // the first list would no longer be the same.
    KX_SKIP_WHEN_RUN_BEFORE_IN_THIS_PROCESS();
    // Listing makes one instance of every class with a factory, the library's among them, and
    // those take their groups from the started type database.
    kestrix::testing::testTypes();
    // Registered before db.list.a, so the order checked below can only come from the names.
    registerName(u"db.list.b", ClassKind::Primary, EntityClassInfo::of<DbEntity<11>>(), factoryOf<11>());
    registerName(u"db.list.a", ClassKind::Primary, EntityClassInfo::of<DbDerived<11>>(),
                 [] { return EntityHolder<Entity>(Entity::construct<DbDerived<11>>(nullptr)); });
    registerName(u"db.list.abstract", ClassKind::Primary, EntityClassInfo::of<DbDerived<12>>());
    const EntityClassInfo base = EntityClassInfo::of<DbEntity<11>>();
    // Serial numbers drawn before and after the listing show how many entities were made in
    // between.
    const uint64_t before = EntityDatabase::takeEntitySerialNumber();
    const auto classes = EntityDatabase::getNonAbstractClasses(base);
    ASSERT_EQ(classes.size(), 2);
    EXPECT_EQ(units(classes[0].getClassName()), u"db.list.a");
    EXPECT_EQ(units(classes[1].getClassName()), u"db.list.b");
    // One instance of every concrete class was made to test it.
    const uint64_t after = EntityDatabase::takeEntitySerialNumber();
    // If before is 1,000,010 and two entities take 11 and 12, after is 1,000,013 and the
    // difference less one is 2. At least, not exactly, because classes not derived from the base
    // are instantiated too.
    EXPECT_GE(after - before - 1, static_cast<uint64_t>(classes.size()));
    // Cached: no instances; a registration empties the cache.
    const int made = DbEntity<11>::made;
    EXPECT_EQ(EntityDatabase::getNonAbstractClasses(base).size(), 2);
    EXPECT_EQ(DbEntity<11>::made, made);
    // A class known by alias names only is listed under each.
    registerName(u"db.list.old", ClassKind::Alias, EntityClassInfo::of<DbRetired>(),
                 [] { return EntityHolder<Entity>(Entity::construct<DbRetired>(nullptr)); });
    // The registration above emptied the cache, so this call runs the factories again, which the
    // counter confirms below.
    const auto withAlias = EntityDatabase::getNonAbstractClasses(base);
    ASSERT_EQ(withAlias.size(), 3);
    EXPECT_EQ(units(withAlias[2].getClassName()), u"db.list.old");
    EXPECT_GT(DbEntity<11>::made, made);
    // The root class lists every class with a factory.
    const auto all = EntityDatabase::getNonAbstractClasses(EntityClassInfo::of<Entity>());
    EXPECT_GE(all.size(), 3);
    // Comparing neighbours strictly proves both the order and that no name occurs twice.
    for (int32_t i = 1; i < all.size(); ++i)
        EXPECT_LT(units(all[i - 1].getClassName()), units(all[i].getClassName()));
}

// Done within the bound, else the test fails instead of hanging.
bool finishedWithin(const std::atomic<int>& done, int expected) {
    // The steady clock keeps the bound right when the system time is changed during the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done.load() < expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Gives the processor to the threads being waited for.
        std::this_thread::yield();
    }
    return true;
}

// For N = 1 this registers DbEntity<101> as db.thread.1. The offset of 100 keeps these classes
// apart from the numbers used by the other tests.
template <int N>
void registerThreadClass() {
    // The text lives only for this call; the database keeps its own copy of the name.
    const String name = String(u"db.thread.") + String::fromUtf8(std::to_string(N).c_str(), '?');
    registerName(name.text(), ClassKind::Primary, EntityClassInfo::of<DbEntity<100 + N>>(),
                 factoryOf<100 + N>());
}

TEST(EntityDatabase, RegistersAndCreatesOnSeveralThreads) {
    // The factory looks classes up while it runs, as constructors completing class infos do.
    registerName(u"db.thread.lookup", ClassKind::Primary, EntityClassInfo::of<DbEntity<99>>(), [] {
        (void)EntityClassInfo::ofDeclared<DbEntity<99>>().getClassName();
        (void)EntityDatabase::getEntityClassInfo(StringView(u"db.thread.lookup"));
        return EntityHolder<Entity>(DbEntity<99>::make());
    });
    // Counts finished threads, so the wait can be bounded, which a plain join cannot be.
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    // Four threads make 200 instances each, 800 in all, while the registrations below compete for
    // the write lock.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (!EntityDatabase::makeEntityByClassName(String(u"db.thread.lookup"))) failed = true;
            ++done;
        });
    // The fifth thread is the writer; its registrations must neither block the creating threads
    // for good nor be lost.
    threads.emplace_back([&] {
        registerThreadClass<1>();
        registerThreadClass<2>();
        registerThreadClass<3>();
        registerThreadClass<4>();
        ++done;
    });
    // Five is the four creating threads and the one registering thread.
    const bool finished = finishedWithin(done, 5);
    EXPECT_TRUE(finished);
    for (auto& thread : threads) finished ? thread.join() : thread.detach();
    EXPECT_FALSE(failed);
    // Each class registered beside the running factories must be found afterwards.
    for (const char16_t* name : {u"db.thread.1", u"db.thread.2", u"db.thread.3", u"db.thread.4"})
        EXPECT_TRUE(EntityDatabase::getEntityClassInfo(StringView(name)));
}

TEST(EntityDatabase, HashesClassNames) {
    // The empty name keeps the seed; every byte mixes it.
    EXPECT_EQ(EntityDatabase::hashClassName(StringView(u"")), 0xcbf29ce484222325ull);
    // Different bytes must give different hashes.
    EXPECT_NE(EntityDatabase::hashClassName(StringView(u"a")),
              EntityDatabase::hashClassName(StringView(u"b")));
    // The same bytes in another order must differ too, which a plain sum of the bytes would not
    // achieve.
    EXPECT_NE(EntityDatabase::hashClassName(StringView(u"ab")),
              EntityDatabase::hashClassName(StringView(u"ba")));
}

}  // namespace entity_database_test
