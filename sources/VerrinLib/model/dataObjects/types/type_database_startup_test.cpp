// The type database in a process whose queues hold the library's rows and this file's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_layout_registrar.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/verrin_test.h"

namespace Verrin::DataObjects::Detail {

// Opens the database's internal entry points to the tests. Most members pass straight through to a
// static function of TypeDatabase. queue is different: it puts a forwarding callback in the queue
// and keeps the test's own callback in the handler table.
struct TypeDatabaseTestPeer {
    static bool queue(Function<bool()> callback, TypeIndex type, TypeDatabase::RegistrationType kind);
    static void releaseHandlers();
    static void developmentLog(int32_t mode) { TypeDatabase::overrideDevelopmentLog(mode); }
    static GroupLayoutRegistrar* install(GroupLayoutRegistrar* registrar) {
        // Hands back the registrar that was installed before, so a caller can restore it and nest
        // installations.
        return TypeDatabase::installGroupLayoutRegistrar(registrar);
    }
    static void checkGroup(TypeIndex type) { TypeDatabase::checkGroupDefinition(nullptr, type); }
    static void checkProperty(const SharedPtr<GroupTypeDefinition>& group, const PropertyLocator& locator,
                              TypeIndex type, PropertyKind kind) {
        TypeDatabase::checkGroupProperty(group, locator, type, kind);
    }
};

namespace {

// The queues belong to the process and keep a type's first callback for good, so a test's own
// callback (holding that test's locals) must not be what is queued. The queued callback calls
// the handler the running test gave for its type, and between tests registers nothing.
std::vector<std::pair<TypeIndex, Function<bool()>>>& handlers() {
    static std::vector<std::pair<TypeIndex, Function<bool()>>> all;
    return all;
}

// Looks up the handler by type alone, whatever kind the type was queued under. With no handler it
// answers true, because a callback that keeps answering false stays in the queue's remaining count
// and ends the start-up with an exception.
bool runHandler(TypeIndex type) {
    for (const auto& [key, handler] : handlers())
        if (key == type) return handler();
    return true;
}

}  // namespace

bool TypeDatabaseTestPeer::queue(Function<bool()> callback, TypeIndex type,
                                 TypeDatabase::RegistrationType kind) {
    const bool queued =
        TypeDatabase::addDelayedRegistrationCallback([type] { return runHandler(type); }, type, kind);
    // Like the queue itself: the first callback given for a type is the one that runs.
    bool known = false;
    for (const auto& entry : handlers()) known = known || entry.first == type;
    // A handler is kept only if the queue accepted the type and no handler is known for it yet.
    // Once the table is cleared, a later test can give a new handler for the same type: the queue
    // keeps its old callback, but that one looks the handler up again at each start.
    if (queued && !known) handlers().emplace_back(type, callback);
    return queued;
}

void TypeDatabaseTestPeer::releaseHandlers() { handlers().clear(); }

}  // namespace Verrin::DataObjects::Detail

namespace {

using Verrin::String;
using Verrin::TypeIndex;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeDefinition;
using Verrin::DataObjects::Detail::TypeDatabaseTestPeer;
using Kind = TypeDatabase::RegistrationType;
using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::DataObjects::PropertyKind;

struct TagA {};
struct TagB {};
struct TagSame {};
struct TagOther {};
struct TagAlias {};
struct TagQueued {};
struct TagRace {};
struct TagGroup {};
struct TagNeverQueued {};
enum class Shade : uint16_t { Light = 7, Dark = 9 };

// Builds an unregistered definition of a 4-byte, 4-aligned integer type under the given name. A
// null default means a value of all zero bytes. A given default is copied by the constructor, so a
// pointer to a test's local is enough.
Verrin::SharedPtr<TypeDefinition> int32Definition(const char16_t* name,
                                                  const int32_t* defaultValue = nullptr) {
    auto operators = Verrin::makeAutoPtr<Verrin::DataObjects::Detail::TrivialTypeOperators<int32_t>>();
    return Verrin::makeSharedPtr<Verrin::DataObjects::TrivialTypeDefinition>(
        String(name), 4, 4,
        Verrin::AutoPtr<Verrin::DataObjects::TrivialTypeDefinition::ITypeOperators>(operators.release()),
        defaultValue);
}

// The development-log records of the data-object channel while it lives.
struct DataObjectLog {
    DataObjectLog() {
        // The handler captures this, so the object must stay where it was built until the
        // destructor puts the previous handler back. Records of other channels are dropped here,
        // not passed on to the previous handler.
        previous = Verrin::DebugLogger::setHandler([this](const Verrin::DebugLogger::Message& m) {
            if (m.channel == u"data-objects") texts.push_back(utf8(m.text));
        });
    }
    ~DataObjectLog() { Verrin::DebugLogger::setHandler(previous); }
    Verrin::DebugLogger::Handler previous;
    std::vector<std::string> texts;
};

// The queues hold the library's rows and, once queued, this file's types, whose callbacks act
// only for the test that gave them.
class TypeDatabaseStartup : public ::testing::Test {
protected:
    void TearDown() override {
        // Comes first because the handlers hold references to locals of the test body, which are
        // gone by now. Anything that still runs a queued callback after this finds no handler.
        TypeDatabaseTestPeer::releaseHandlers();
        while (Verrin::Lib::isStarted()) Verrin::Lib::shutdown();
        // Runs after every test, so it must also cope with a database that was already stopped or
        // never started.
        TypeDatabase::stopModule();  // a start that threw left it
        TypeDatabaseTestPeer::developmentLog(-1);
    }
};

// Queues A before B although A needs B, so one pass can't be enough. In pass 1 A finds no
// definition for TagB and answers false, then B registers; in pass 2 A is tried again and
// succeeds.
TEST_F(TypeDatabaseStartup, PassesRegisterWhatANeedsBeforeAAndLogEachPass) {
    std::vector<std::string> order;
    TypeDatabaseTestPeer::queue(
        [&] {
            // Returns before the name is recorded, so order holds only the attempts that went on
            // to register. The failed first attempt of A leaves no entry.
            if (!TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<TagB>())) return false;
            order.push_back("A");
            return TypeDatabase::registerNativeType(int32Definition(u"test.a"), TypeIndex::of<TagA>());
        },
        TypeIndex::of<TagA>(), Kind::Types);
    TypeDatabaseTestPeer::queue(
        [&] {
            order.push_back("B");
            return TypeDatabase::registerNativeType(int32Definition(u"test.b"), TypeIndex::of<TagB>());
        },
        TypeIndex::of<TagB>(), Kind::Types);
    // The second round also shows that the queue outlives a shutdown: nothing is queued again, yet
    // both types register once more in a new database.
    for (const int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        // Both rounds run the same two handlers, which append to this vector; without clearing it
        // the second round would see B, A, B, A.
        order.clear();
        TypeDatabaseTestPeer::developmentLog(mode);
        // Declared inside the loop so that each mode starts with no records and the previous
        // handler is back before the next mode.
        DataObjectLog log;
        Verrin::Lib::startup();
        EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));
        EXPECT_TRUE(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<TagA>()));
        if (mode == 1) {
            // Then the library's own groups, in one pass.
            ASSERT_EQ(log.texts.size(), 6u);
            EXPECT_EQ(log.texts[0], "Registering types -- pass 1");
            // The library's own rows register in pass 1 as well.
            EXPECT_NE(log.texts[1].find(" new types registered; 1 remaining"), std::string::npos)
                << log.texts[1];
            EXPECT_EQ(log.texts[2], "Registering types -- pass 2");
            // Here the whole text can be compared: A alone was left after pass 1, so the count is
            // exactly 1.
            EXPECT_EQ(log.texts[3], "1 new types registered; 0 remaining");
            EXPECT_EQ(log.texts[4], "Registering groups -- pass 1");
            EXPECT_NE(log.texts[5].find(" new groups registered; 0 remaining"), std::string::npos)
                << log.texts[5];
        } else {
            EXPECT_TRUE(log.texts.empty());
        }
        Verrin::Lib::shutdown();
        EXPECT_FALSE(TypeDatabase::exists());
    }
}

// A callback that answers false in every pass and one that throws both end the start-up with an
// exception. A thrown text is added to the fixed message after a line break, so the cause isn't
// lost.
TEST_F(TypeDatabaseStartup, ACallbackThatNeverSucceedsEndsTheStartUpWithTheFailureMessage) {
    struct Case {
        bool throws;
        std::u16string message;
    };
    for (const Case& c : {Case{false, u"The registration of data types has failed!"},
                          Case{true, u"The registration of data types has failed!\nneeds a missing part"}}) {
        // Clears what the previous case left. With its handler gone, the queued callback of
        // TagNever answers true, so the second start fails because of TagOther alone.
        TearDown();
        struct TagNever {};
        // A copy, so that the handler, which is stored beyond this statement, captures a plain
        // bool and not a reference to the case.
        const bool throws = c.throws;
        // One type per case: a type is queued once per process.
        const TypeIndex type = throws ? TypeIndex::of<TagOther>() : TypeIndex::of<TagNever>();
        TypeDatabaseTestPeer::queue(
            [throws]() -> bool {
                if (throws) throw Verrin::Exception(u"needs a missing part");
                return false;
            },
            type, Kind::Types);
        EXPECT_EQ(messageOf([] { Verrin::Lib::startup(); }), c.message);
        // A start-up that threw must not count as started, otherwise the loop in TearDown would
        // try to shut it down.
        EXPECT_FALSE(Verrin::Lib::isStarted());
    }
}

// Follows one type through the queue before, during and after a start. firstCalls counts runs of
// the callback given first, laterCalls runs of the others, which must stay at 0 throughout.
TEST_F(TypeDatabaseStartup, ATypeIsQueuedOnceAndNothingQueuedAfterStartUpRuns) {
    int firstCalls = 0;
    int laterCalls = 0;
    // The expression counts the call and answers true in one step, so the type counts as handled
    // in the first pass that reaches it.
    EXPECT_TRUE(TypeDatabaseTestPeer::queue([&] { return ++firstCalls > 0; }, TypeIndex::of<TagQueued>(),
                                            Kind::Types));
    EXPECT_TRUE(TypeDatabaseTestPeer::queue([&] { return ++laterCalls > 0; }, TypeIndex::of<TagQueued>(),
                                            Kind::Types));
    // The answer is true although the type is already queued under Types. Handlers are found by
    // type alone, so a second queued entry would run the first handler again and the count of 1
    // after the start would show it.
    EXPECT_TRUE(TypeDatabaseTestPeer::queue([&] { return ++laterCalls > 0; }, TypeIndex::of<TagQueued>(),
                                            Kind::Groups));
    // Starts the database alone, without the rest of the library; this already works through the
    // queue.
    TypeDatabase::startModule();
    EXPECT_EQ(firstCalls, 1);
    // Started: answers whether the type was queued under that kind's set, runs nothing.
    EXPECT_TRUE(TypeDatabaseTestPeer::queue([&] { return ++laterCalls > 0; }, TypeIndex::of<TagQueued>(),
                                            Kind::Types));
    // TagQueued was asked for under Types and Groups but not under GroupOptions, so a started
    // database answers false here. The type below was not queued at all and gets the same answer.
    EXPECT_FALSE(TypeDatabaseTestPeer::queue([&] { return ++laterCalls > 0; }, TypeIndex::of<TagQueued>(),
                                             Kind::GroupOptions));
    EXPECT_FALSE(TypeDatabaseTestPeer::queue([&] { return ++laterCalls > 0; },
                                             TypeIndex::of<TagNeverQueued>(), Kind::Types));
    TypeDatabase::stopModule();
    TypeDatabase::startModule();  // the queue survives: registered again in a fresh database
    // One call for each of the two starts. The requests made while the database was running added
    // none.
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(laterCalls, 0);
}

// Checks each built-in row in every direction: native type to definition, name to definition,
// native name to canonical name, and definition back to native type. The names and layouts are
// spelled out, so a changed row fails here under its own name.
TEST_F(TypeDatabaseStartup, TheScalarAndStringRowsAreRegisteredWithTheirNamesAndLayouts) {
    Verrin::Lib::startup();
    struct Row {
        TypeIndex type;
        const char16_t* name;
        uint64_t size, alignment;
        bool trivial;
    };
    for (const Row& row :
         {Row{TypeIndex::of<bool>(), u"bool", 1, 1, true}, Row{TypeIndex::of<int8_t>(), u"int8", 1, 1, true},
          Row{TypeIndex::of<uint8_t>(), u"uint8", 1, 1, true},
          Row{TypeIndex::of<int16_t>(), u"int16", 2, 2, true},
          Row{TypeIndex::of<uint16_t>(), u"uint16", 2, 2, true},
          Row{TypeIndex::of<int32_t>(), u"int32", 4, 4, true},
          Row{TypeIndex::of<uint32_t>(), u"uint32", 4, 4, true},
          Row{TypeIndex::of<int64_t>(), u"int64", 8, 8, true},
          Row{TypeIndex::of<uint64_t>(), u"uint64", 8, 8, true},
          Row{TypeIndex::of<float>(), u"flt32", 4, 4, true},
          Row{TypeIndex::of<double>(), u"flt64", 8, 8, true},
          Row{TypeIndex::of<String>(), u"string", 16, 8, false}}) {
        SCOPED_TRACE(utf8(String(row.name)));
        const auto definition = TypeDatabase::lookupNativeTypeDefinition(row.type);
        // An assertion, since the lines below dereference the definition.
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->getName(), row.name);
        EXPECT_EQ(definition->getSize(), row.size);
        EXPECT_EQ(definition->getAlignment(), row.alignment);
        EXPECT_EQ(definition->hasTrivialStorage(), row.trivial);
        // Both look-ups must give the same object, not just an equal one, because definitions are
        // compared by address elsewhere, as canCastTo does.
        EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(row.name)), definition);
        EXPECT_EQ(
            TypeDatabase::lookupCanonicalTypeName(Verrin::DataObjects::Detail::nativeTypeName(row.type)),
            String(row.name));
        EXPECT_TRUE(TypeDatabase::lookupTypeIndexByDefinition(definition) == row.type);
    }
}

// Goes through what registration accepts and refuses, in one database and in order: later steps
// rely on TagSame being registered under test.same and on TagOther still being free.
TEST_F(TypeDatabaseStartup, RegistrationRules) {
    TypeDatabase::startModule();
    const int32_t zero = 0, five = 5;
    // Gives its zero default explicitly. The next registration gives none, which also means zero
    // bytes, so the two agree; the one with 5 doesn't and is refused.
    const auto first = int32Definition(u"test.same", &zero);
    ASSERT_TRUE(TypeDatabase::registerNativeType(first, TypeIndex::of<TagSame>()));
    // The same name again: the registered definition decides whether the defaults agree.
    EXPECT_TRUE(TypeDatabase::registerNativeType(int32Definition(u"test.same"), TypeIndex::of<TagSame>()));
    EXPECT_FALSE(
        TypeDatabase::registerNativeType(int32Definition(u"test.same", &five), TypeIndex::of<TagSame>()));
    // Neither the accepted repeat nor the refused one replaced the definition: the first object
    // stays, so pointers handed out earlier remain the current ones.
    EXPECT_EQ(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<TagSame>()), first);
    // Another name for a registered type; a name another type has.
    EXPECT_FALSE(
        TypeDatabase::registerNativeType(int32Definition(u"test.renamed"), TypeIndex::of<TagSame>()));
    EXPECT_FALSE(TypeDatabase::registerNativeType(int32Definition(u"test.same"), TypeIndex::of<TagOther>()));
    // A refused registration leaves nothing behind for its type. The alias step below depends on
    // this, as it needs a type without a definition.
    EXPECT_FALSE(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<TagOther>()));

    // An empty canonical name is refused. A name can be set once and repeated unchanged, but a
    // different one is refused and the first stays in force.
    EXPECT_FALSE(TypeDatabase::registerCanonicalTypeName(TypeIndex::of<TagSame>(), String()));
    EXPECT_TRUE(TypeDatabase::registerCanonicalTypeName(TypeIndex::of<TagSame>(), String(u"Same")));
    EXPECT_TRUE(TypeDatabase::registerCanonicalTypeName(TypeIndex::of<TagSame>(), String(u"Same")));
    EXPECT_FALSE(TypeDatabase::registerCanonicalTypeName(TypeIndex::of<TagSame>(), String(u"Other")));
    EXPECT_EQ(TypeDatabase::lookupCanonicalTypeName(
                  Verrin::DataObjects::Detail::nativeTypeName(TypeIndex::of<TagSame>())),
              String(u"Same"));

    // An alias needs a registered original. Unlike a definition or a canonical name, an alias may
    // not be repeated: the same pair is refused the second time.
    EXPECT_FALSE(TypeDatabase::registerNativeTypeAlias(TypeIndex::of<TagOther>(), TypeIndex::of<TagAlias>()));
    EXPECT_TRUE(TypeDatabase::registerNativeTypeAlias(TypeIndex::of<TagSame>(), TypeIndex::of<TagAlias>()));
    EXPECT_FALSE(TypeDatabase::registerNativeTypeAlias(TypeIndex::of<TagSame>(), TypeIndex::of<TagAlias>()));
    EXPECT_EQ(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<TagAlias>()), first);
    const auto all = TypeDatabase::getTypeDefinitions();
    int listed = 0;
    for (const auto& definition : all) listed += definition == first;
    // The list has an entry for each native type and not for each definition, so the shared one
    // appears twice, for TagSame and for its alias TagAlias.
    EXPECT_EQ(listed, 2);

    const auto foreign = int32Definition(u"test.foreign");
    // Foreign and native types share one set of names: test.same already belongs to a native type,
    // so the foreign registration is refused.
    EXPECT_FALSE(TypeDatabase::registerForeignType(int32Definition(u"test.same")));
    EXPECT_TRUE(TypeDatabase::registerForeignType(foreign));
    // The definition was built without this flag, so the registration itself sets it, on the very
    // object the test holds.
    EXPECT_TRUE(foreign->getFlags().has(TypeDefinition::TypeFlag::Foreign));
    EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(u"test.foreign")), foreign);
    // A foreign type has a name but no native type, so the way back from the definition finds no
    // index.
    EXPECT_FALSE(TypeDatabase::lookupTypeIndexByDefinition(foreign));
    EXPECT_FALSE(TypeDatabase::lookupTypeDefinition(String(u"Test.Foreign")));  // case-sensitive
    EXPECT_EQ(TypeDatabase::getTypeDefinitions().last(), foreign);
}

// Two registrations of one name at once: exactly one is taken, natively or as a foreign type.
TEST_F(TypeDatabaseStartup, OfTwoRegistrationsOfOneNameAtOnceOneIsTaken) {
    TypeDatabase::startModule();
    for (int round = 0; round < 300; ++round) {
        // Gives each round its own name: the capital runs through the remainder and the small
        // letter through the quotient. Round 0 is test.raceAa, round 26 test.raceAb and round 299
        // test.raceNl.
        const std::u16string name = u"test.race" + std::u16string(1, char16_t(u'A' + round % 26)) +
                                    std::u16string(1, char16_t(u'a' + round / 26));
        std::atomic<int> ready{0}, taken{0};
        const auto registering = [&](bool native) {
            const auto definition = int32Definition(name.c_str());
            // Each thread builds its definition first, then reports ready and spins until both
            // have done so. That brings the two registrations as close together as possible;
            // without it one thread could be finished before the other starts.
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            taken += native ? TypeDatabase::registerNativeType(definition, TypeIndex::of<TagRace>())
                            : TypeDatabase::registerForeignType(definition);
        };
        // A native registration needs a type of its own each round: only the first round uses it.
        std::thread a(registering, round == 0), b(registering, false);
        // Both threads use this round's locals by reference, so they must end before the count is
        // read and the round is left.
        a.join();
        b.join();
        ASSERT_EQ(taken.load(), 1) << "round " << round;
    }
}

TEST_F(TypeDatabaseStartup, WithoutADatabaseOnlyTheCanonicalNameLookUpAnswers) {
    EXPECT_FALSE(TypeDatabase::lookupCanonicalTypeName(String(u"int")));
    // Only this prefix is compared; the message goes on after it.
    const std::u16string stop = u"VERRIN_STOP @ sources/VerrinLib/model/dataObjects/types/TypeDatabase";
    for (const std::u16string& message :
         {messageOf([] { TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<int32_t>()); }),
          messageOf([] { TypeDatabase::registerForeignType(int32Definition(u"x")); }),
          messageOf([] { TypeDatabase::getTypeDefinitions(); })})
        EXPECT_EQ(message.substr(0, stop.size()), stop);
}

// Registers an enumeration from its list of items. Dark stands first in the list although its
// value 9 is the larger, so the default must come from the order of the list, not from the values
// or the declaration.
TEST_F(TypeDatabaseStartup, EnumerationsRegisterOnFirstUseWithTheirFirstItemAsDefault) {
    TypeDatabase::startModule();
    const Verrin::EnumTypeInfo info = Verrin::enumTypeInfoOf<Shade>();
    // No items: nothing to take the default from.
    EXPECT_FALSE(Verrin::DataObjects::Detail::autoRegisterExtendedEnum(info, {}));
    const Verrin::GenericEnumItem items[] = {{9, u"dark"}, {7, u"light"}};
    ASSERT_TRUE(Verrin::DataObjects::Detail::autoRegisterExtendedEnum(info, items));
    const auto definition = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Shade>());
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->getKind(), Verrin::DataObjects::TypeKind::Enum);
    // Named as stored data names it: the canonical form of the native name.
    EXPECT_EQ(definition->getName(),
              Verrin::DataObjects::Detail::getTypeNameFromTypeIndex(
                  TypeIndex::of<Shade>(), Verrin::DataObjects::Detail::TypeNameFormat::Canonical));
    // Size and alignment both follow from the uint16_t beneath the enumeration.
    EXPECT_EQ(definition->getSize(), 2u);
    EXPECT_EQ(definition->getAlignment(), 2u);
    const Shade dark = Shade::Dark, light = Shade::Light;
    // The default is read from the first item, 9: its low two bytes are stored and compare equal
    // to Dark, while Light, 7, differs.
    EXPECT_TRUE(definition->isDefaultValue(&dark));
    EXPECT_FALSE(definition->isDefaultValue(&light));
    // Known now: answered without a second definition.
    EXPECT_TRUE(Verrin::DataObjects::Detail::autoRegisterExtendedEnum(info, items));
    EXPECT_EQ(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Shade>()), definition);
}

TEST_F(TypeDatabaseStartup, RegistrarsNestPerThreadAndAnUnregisteredGroupIsRefused) {
    using Verrin::DataObjects::GroupLayoutRegistrar;
    // A reference to this thread's own context, so the checks below see each change that install
    // makes.
    const TypeDatabase::ThreadContext& context = TypeDatabase::ThreadContext::get();
    EXPECT_EQ(context.registrar, nullptr);
    EXPECT_TRUE(context.currentGroupType == TypeIndex::of<void>());
    EXPECT_EQ(context.currentGroupStorage, nullptr);
    // Only their addresses are kept.
    int places[2];
    // Two distinct addresses serve as registrars. They are passed around and compared but must not
    // be dereferenced, as no registrar lives there.
    auto* outer = reinterpret_cast<GroupLayoutRegistrar*>(&places[0]);
    auto* inner = reinterpret_cast<GroupLayoutRegistrar*>(&places[1]);
    EXPECT_EQ(TypeDatabaseTestPeer::install(outer), nullptr);
    EXPECT_EQ(TypeDatabaseTestPeer::install(inner), outer);
    EXPECT_EQ(context.registrar, inner);
    // Starts out as inner, so the null found afterwards must have been written by the other
    // thread.
    GroupLayoutRegistrar* seenElsewhere = inner;
    std::thread([&] { seenElsewhere = TypeDatabase::ThreadContext::get().registrar; }).join();
    EXPECT_EQ(seenElsewhere, nullptr);
    // Unwinds in reverse order: each call hands back the registrar it replaces, and the last
    // leaves null, so later tests on this thread start without one.
    EXPECT_EQ(TypeDatabaseTestPeer::install(outer), inner);
    EXPECT_EQ(TypeDatabaseTestPeer::install(nullptr), outer);

    const std::u16string message = messageOf([] { TypeDatabaseTestPeer::checkGroup(TypeIndex::of<TagA>()); });
    const std::u16string name = kestrix::testing::units(TypeIndex::of<TagA>().getName());
    EXPECT_EQ(message, u"Trying to instantiate property group of type \"DataObject<" + name +
                           u">\" without type registration!");
}

// Looks groups up by native type and by name with version. Each must find the very same object,
// and must find nothing for a plain type, an unregistered type, another version or a name in other
// case.
TEST_F(TypeDatabaseStartup, GroupsAreFoundByNativeTypeAndByNameWithVersion) {
    using Verrin::DataObjects::GroupLayout;
    using Verrin::DataObjects::GroupTypeDefinition;
    TypeDatabase::startModule();
    GroupLayout layout;
    const auto member = Verrin::makeSharedPtr<Verrin::DataObjects::SimplePropertyDefinition>(
        String(u"value"), int32Definition(u"test.member"));
    layout.addProperty(member);
    // Closes the layout after its last property and before it is moved into the definition.
    layout.endLayout();
    const auto group =
        Verrin::makeSharedPtr<GroupTypeDefinition>(String(u"test.group"), 3, std::move(layout));
    ASSERT_TRUE(TypeDatabase::registerNativeType(group, TypeIndex::of<TagGroup>()));
    ASSERT_TRUE(TypeDatabase::registerNativeType(int32Definition(u"test.plain"), TypeIndex::of<TagA>()));

    EXPECT_EQ(TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<TagGroup>()), group);
    // TagA is registered, but as a plain integer, so the group look-up answers null just as it
    // does for TagB, which isn't registered at all.
    EXPECT_FALSE(TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<TagA>()));
    EXPECT_FALSE(TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<TagB>()));
    EXPECT_EQ(TypeDatabase::lookupGroupDefinition(String(u"test.group"), 3), group);
    EXPECT_FALSE(TypeDatabase::lookupGroupDefinition(String(u"test.group"), 1));
    EXPECT_FALSE(TypeDatabase::lookupGroupDefinition(String(u"test.plain"), 1));
    EXPECT_FALSE(TypeDatabase::lookupGroupDefinition(String(u"Test.Group"), 3));

    // Names no property yet, so the check throws for both kinds. The message shows the kind as
    // Property or ListProperty, followed by the native type name and the group.
    Verrin::DataObjects::PropertyLocator locator;
    const std::u16string typeName = kestrix::testing::units(TypeIndex::of<int32_t>().getName());
    const struct {
        PropertyKind kind;
        std::u16string member;
    } cases[] = {{PropertyKind::Simple, u"Property<"}, {PropertyKind::List, u"ListProperty<"}};
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] {
                      TypeDatabaseTestPeer::checkProperty(group, locator, TypeIndex::of<int32_t>(), c.kind);
                  }),
                  u"Unable to instantiate " + c.member + typeName + u"> of the group \"test.group\"!");
    locator.property = member.get();
    // Now the locator points to a simple property of int32_t and the same check must return
    // quietly; an exception would fail the test.
    TypeDatabaseTestPeer::checkProperty(group, locator, TypeIndex::of<int32_t>(), PropertyKind::Simple);
}

// Before start-up no group is registered: an instance is refused as one of an unregistered
// group, not with the stop of a missing database.
struct EarlyGroup {
    Verrin::DataObjects::DataObject<EarlyGroup> group;
};

TEST_F(TypeDatabaseStartup, AGroupInstanceBeforeStartUpIsRefusedAsUnregistered) {
    // Holds the test's premise: with a running database the refusal would say nothing about the
    // time before start-up.
    ASSERT_FALSE(TypeDatabase::exists());
    const std::u16string name = kestrix::testing::units(TypeIndex::of<EarlyGroup>().getName());
    // Building EarlyGroup builds its DataObject member, and that is where the exception comes
    // from.
    EXPECT_EQ(messageOf([] { EarlyGroup early; }),
              u"Trying to instantiate property group of type \"DataObject<" + name +
                  u">\" without type registration!");
}

// Unnamed groups take their canonical native name and version 1; options name them otherwise.
TEST_F(TypeDatabaseStartup, GroupsRegisterUnderTheirOptionsOrTheirCanonicalName) {
    using Verrin::DataObjects::GroupLayout;
    using Verrin::DataObjects::GroupOptionsHandler;
    TypeDatabase::startModule();
    ASSERT_TRUE(Verrin::DataObjects::Detail::registerGroupImpl(GroupLayout(), TypeIndex::of<TagB>()));
    const auto plain = TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<TagB>());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getName(),
              Verrin::DataObjects::Detail::getTypeNameFromTypeIndex(
                  TypeIndex::of<TagB>(), Verrin::DataObjects::Detail::TypeNameFormat::Canonical));
    EXPECT_EQ(plain->getVersion(), 1);

    // Options are set for a type before its group is registered, since the registration reads the
    // name and version from them.
    GroupOptionsHandler::setRegistrationOptions({String(u"test.named"), 4}, TypeIndex::of<TagOther>());
    ASSERT_TRUE(Verrin::DataObjects::Detail::registerGroupImpl(GroupLayout(), TypeIndex::of<TagOther>()));
    EXPECT_EQ(TypeDatabase::lookupGroupDefinition(String(u"test.named"), 4),
              TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<TagOther>()));
}

}  // namespace
