// What the library sets up while it is loaded, item by item in the order of load_time.cpp, seen
// before the first start-up (ctest runs every test in a process of its own); then the modules
// registered there started and stopped. Items that only release something at unload leave
// nothing to see inside the process and are checked through what uses them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/scratch_home_for_tests.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/resource_manager.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/data_source.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/model/io/model_container_features.h"
#include "sources/VerrinLib/model/sample_interpolation_with_paths.h"
#include "sources/VerrinLib/net/http_client.h"
#include "sources/VerrinLib/net/socket_address.h"
#include "sources/VerrinLib/net/sockets.h"
#include "sources/VerrinLib/platform/windows/registry.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/utility/base64.h"
#include "sources/VerrinLib/utility/command_line_parser.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/utility/parsers/detail/preprocessor_expression.h"
#include "sources/VerrinLib/utility/profiling.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using kestrix::testing::utf8;
using Verrin::String;
using Verrin::StringView;
using Verrin::TypeIndex;
using Verrin::DataObjects::TypeDatabase;

// Gives each test a library that has not been started, since the checks here are about the state
// left by loading alone. A test that needs the started library calls startup itself.
class LoadTime : public ::testing::Test {
protected:
    // A skip raised here keeps the test body from running, but gtest still calls TearDown.
    void SetUp() override {
        if (Verrin::Lib::isStarted()) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
    }
    void TearDown() override {
        // Shuts down until isStarted answers false, so a body may leave the library started,
        // however many starts it made, or leave early through a failed ASSERT. After a body that
        // never started it, the loop does nothing.
        if (IsSkipped()) return;  // the start belongs to the test that made it
        while (Verrin::Lib::isStarted()) Verrin::Lib::shutdown();
    }
};

// The whole #if chain: the precedences decide the grouping, the operations the value.
Verrin::Expected<unsigned long long, String> evaluateCondition(const char16_t* expression) {
    // Text becomes tokens, tokens become postfix order, and postfix is evaluated. An error in
    // either of the first two steps is returned at once, so evaluation never sees a half-made
    // list. The callback given to the last step ignores its text.
    const auto tokens = Verrin::tokenize(String(expression));
    if (!tokens) return Verrin::makeUnexpected(tokens.error());
    const auto postfix = Verrin::toPostfix(tokens.value());
    if (!postfix) return Verrin::makeUnexpected(postfix.error());
    return Verrin::evaluatePostfix(postfix.value(), [](StringView) {});
}

// Each block has its own trace, which names the item in a failure message and ends with the block.
// A failed ASSERT leaves the whole test, so the blocks after it do not run, while a failed EXPECT
// lets them go on.
TEST_F(LoadTime, TablesTextsAndFiltersAreFilledBeforeStartup) {
    {
        SCOPED_TRACE("1, 2: the #if operators");
        const Verrin::PreprocessorPrecedence* orOperator =
            Verrin::findPreprocessorPrecedence(Verrin::TokenKind::LogicalOr);
        const Verrin::PreprocessorPrecedence* notOperator =
            Verrin::findPreprocessorPrecedence(Verrin::TokenKind::Not);
        // The lookups return pointers, so both must be non-null before the lines below read
        // through them.
        ASSERT_TRUE(orOperator && notOperator);
        EXPECT_EQ(orOperator->precedence, 3);
        EXPECT_FALSE(orOperator->rightAssociative);
        EXPECT_EQ(notOperator->precedence, 15);
        EXPECT_TRUE(notOperator->rightAssociative);
        const Verrin::PreprocessorOperation* equal =
            Verrin::findPreprocessorOperation(Verrin::TokenKind::Equal);
        ASSERT_TRUE(equal);
        EXPECT_TRUE(equal->resultIsBool && equal->binary);
        // By precedence 2 * 3 is 6, plus 1 is 7, and 7 == 7 gives 1; !0 gives 1. Grouped from the
        // left, 8 - 2 - 1 is 5, and 5 % 3 == 2 gives 1, so the whole is 1. Grouped from the right
        // it would be 8 - 1 = 7, and 7 % 3 is 1, which would turn the result into 0.
        const auto value = evaluateCondition(u"1 + 2 * 3 == 7 && !0 && (8 - 2 - 1) % 3 == 2");
        ASSERT_TRUE(value.hasValue()) << utf8(value.error());
        EXPECT_EQ(value.value(), 1u);
    }
    {
        SCOPED_TRACE("8: the curves' basis matrices");
        const Verrin::Vector2 points[] = {{0, 0}, {0.5f, 1}, {1, 0}};
        const Verrin::Curve hermite(points, Verrin::CurveInterpolation::PiecewiseCubicUniform);
        // 0.25 lies halfway between the first two points, where a straight line would give 0.5, so
        // 0.6875 can only come from the cubic blend.
        EXPECT_NEAR(hermite(0.25f), 0.6875f, 1e-5f);
        const Verrin::Vector2 line[] = {{0, 0}, {1, 1}};
        const Verrin::Curve bezier(line, Verrin::CurveInterpolation::BezierCubic);
        // Both points lie on y = x, so the middle of the curve must be 0.5. The tolerance is far
        // wider than the one for the curve above.
        EXPECT_NEAR(bezier(0.5f), 0.5f, 1e-2f);
    }
    {
        SCOPED_TRACE("10, 31: the XYZ-to-sRGB matrix and the colour-matching table");
        // The rows are 5 nm apart starting at 360: row 39 is 360 + 39 * 5 = 555 and row 94 is 360
        // + 94 * 5 = 830. Checking the first row, the last and one between them would show a table
        // that is shifted or cut short.
        EXPECT_NEAR(Verrin::Detail::colourMatchingRow(0).x, 0.0001299f, 1e-6f);     // 360 nm
        EXPECT_NEAR(Verrin::Detail::colourMatchingRow(39).y, 1.f, 1e-4f);           // 555 nm
        EXPECT_NEAR(Verrin::Detail::colourMatchingRow(94).x, 0.000001251f, 1e-7f);  // 830 nm
        EXPECT_EQ(Verrin::Detail::colourMatchingRow(39).w, 0.f);
        // Going from 6500 to 3000 must raise the first channel above 1 and lower the third below
        // 1; swapped arguments or an unfilled matrix would not give this pair.
        const Verrin::Rgb gains = Verrin::colorAdaptation(6500, 3000);
        EXPECT_NEAR(gains.x, 1.807f, 2e-3f);
        EXPECT_NEAR(gains.z, 0.280f, 2e-3f);
    }
    {
        SCOPED_TRACE("15: the socket messages");
        Verrin::Net::TcpSocket socket;
        // The address is a default-made one, so the call fails with a known text and the check
        // needs no peer to connect to.
        EXPECT_EQ(utf8(socket.connect(Verrin::Net::SocketAddress()).error()), "Socket address is invalid");
    }
    {
        SCOPED_TRACE("17: the default HTTP headers");
        const Verrin::HttpHeaderPack& headers = Verrin::defaultHttpHeaders();
        ASSERT_EQ(headers.size(), 1);
        EXPECT_EQ(utf8(headers[0].first), "User-Agent");
        EXPECT_EQ(utf8(headers[0].second), "MorvekBrevik");
    }
    {
        SCOPED_TRACE("24: the base-64 alphabet, every symbol in its place");
        const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The 64 symbols carry 6 bits each, 384 bits in all, which is exactly 48 bytes. No padding
        // is involved, so encoding the bytes again must give the same 64 characters, with each
        // symbol used once.
        const Verrin::Array<uint8_t> bytes = Verrin::decodeBase64(String::fromAscii(alphabet));
        ASSERT_EQ(bytes.size(), 48);
        EXPECT_EQ(utf8(Verrin::encodeBase64(bytes.data(), bytes.size())), alphabet);
    }
    {
        SCOPED_TRACE("28: the file filters");
        using Verrin::Io::FileFilter;
        // The rows refer to the filters themselves and copy nothing from them. The extensions are
        // compared as vectors, so their order counts too: "3dl" must come before "cube".
        const struct {
            const FileFilter& filter;
            const char* description;
            std::vector<std::string> extensions;
        } rows[] = {{FileFilter::ANY, "All files", {"*"}},
                    {FileFilter::BREVIK_SETTINGS_FILE, "Brevik settings file", {"conf"}},
                    {FileFilter::LUT_FILES, "LUT files", {"3dl", "cube"}}};
        for (const auto& row : rows) {
            EXPECT_EQ(utf8(row.filter.description), row.description);
            std::vector<std::string> extensions;
            for (const String& e : row.filter.extensions) extensions.push_back(utf8(e));
            EXPECT_EQ(extensions, row.extensions) << row.description;
        }
    }
}

// Counts the folders reported as created, so a test can tell one notification from none or
// several.
struct CreatedFolders : Verrin::Io::FileSystemObserver {
    int created = 0;
    void directoryCreated(const Verrin::Io::Path&) override { ++created; }
};

// Counts created keys only; the other notifications are accepted and ignored.
struct CreatedKeys : Verrin::WinApi::Registry::Observer {
    int created = 0;
    void onKeyCreated(const String&) override { ++created; }
    void onKeyDeleted(const String&) override {}
    void onValueSet(const String&, const String&) override {}
    void onValueDeleted(const String&, const String&) override {}
};

// Gives one fixed class name that differs from the default one, so the test can tell which
// provider answered.
struct FixedUiNames : Verrin::IEntityUiNameProvider {
    String getClassUiName(StringView) override { return String(u"provided"); }
    String getInstanceUiName(const Verrin::EntityHolder<const Verrin::Entity>&) override { return String(); }
};

TEST_F(LoadTime, RecordsRegistriesAndListsServeBeforeStartup) {
    {
        SCOPED_TRACE("7: the flame-graph records");
        Verrin::Detail::TraceElapsedTime scope("load_time_test.cpp", "f", nullptr, 1000000);
        // The begin is recorded on this thread, and the label is then looked up under this same
        // thread's id.
        Verrin::Detail::recordBeginFlameGraphTraceForTests(scope);
        EXPECT_EQ(utf8(Verrin::Detail::flameGraphThreadLabel(Verrin::Detail::currentLinuxThreadId())),
                  "MAIN");
    }
    {
        SCOPED_TRACE("11: the main thread");
        // Nothing has called startup yet, so the main thread must already be known from loading.
        EXPECT_TRUE(Verrin::isMainThread());
    }
    {
        SCOPED_TRACE("13: the registry observers");
        kxos::ScratchHome home;
        // The registry is handed only a weak pointer, so this shared pointer is what keeps the
        // observer alive until the block ends.
        const auto observer = Verrin::makeSharedPtr<CreatedKeys>();
        Verrin::WinApi::Registry::registerObserver(
            Verrin::WeakPtr<Verrin::WinApi::Registry::Observer>(observer));
        EXPECT_TRUE(Verrin::WinApi::Registry::createKey(String(u"HKEY_CURRENT_USER/LoadTime")).hasValue());
        EXPECT_EQ(observer->created, 1);
    }
    {
        SCOPED_TRACE("19: the entity UI names");
        const Verrin::EntityClassInfo source = Verrin::EntityClassInfo::of<Verrin::IDataSource>();
        EXPECT_EQ(utf8(Verrin::getEntityClassUiName(source)), "Morvek.IDataSource");
        // The setter hands back the provider it replaces. It is kept here and put back at the end
        // of the block, so the fixed name does not leak into later checks. The release passes
        // ownership from the pointer to the derived class on to one of the interface type.
        Verrin::AutoPtr<Verrin::IEntityUiNameProvider> previous = Verrin::setEntityUiNameProvider(
            Verrin::AutoPtr<Verrin::IEntityUiNameProvider>(Verrin::makeAutoPtr<FixedUiNames>().release()));
        EXPECT_EQ(utf8(Verrin::getEntityClassUiName(source)), "provided");
        Verrin::setEntityUiNameProvider(std::move(previous));
    }
    {
        SCOPED_TRACE("22, 23: the data-source classes and the shared empty user data");
        using Verrin::EntityDatabase;
        // Compared as an Optional, so an empty answer equals neither true nor false and fails both
        // this check and the ones in the loop.
        EXPECT_EQ(EntityDatabase::isEntityAbstract(Verrin::EntityClassInfo::of<Verrin::IDataSource>()),
                  Verrin::Optional<bool>(true));
        for (const char16_t* name : {u"Morvek.FileDataSource", u"Morvek.MemoryDataSource"}) {
            const Verrin::Optional<Verrin::EntityClassInfo> info = EntityDatabase::getEntityClassInfo(name);
            // Must hold before info is dereferenced on the next line.
            ASSERT_TRUE(info) << utf8(String(name));
            EXPECT_EQ(EntityDatabase::isEntityAbstract(*info), Verrin::Optional<bool>(false));
        }
        const Verrin::DataObjects::UserData* data =
            EntityDatabase::getEntityUserData(Verrin::EntityClassInfo::of<Verrin::IDataSource>());
        ASSERT_TRUE(data);
        // Compares addresses: both classes must return the very same object, not two equal ones.
        EXPECT_EQ(data, EntityDatabase::getEntityUserData(
                            *EntityDatabase::getEntityClassInfo(u"Morvek.FileDataSource")));
    }
    {
        SCOPED_TRACE("25: no resource manager yet");
        // A non-empty message means the call failed. The modules test below uses the same probe
        // the other way round, taking an empty message as proof that the instance is there.
        EXPECT_FALSE(kestrix::testing::messageOf([] { Verrin::ResourceManager::getInstance(); }).empty());
    }
    {
        SCOPED_TRACE("27: the file-system observers");
        const auto observer = Verrin::makeSharedPtr<CreatedFolders>();
        Verrin::Io::registerFileSystemObserver(Verrin::WeakPtr<Verrin::Io::FileSystemObserver>(observer));
        // The process id keeps test processes that run side by side out of each other's folder.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("load_time_" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left. If the folder were
        // already there, nothing would be created and the count below would stay 0.
        std::filesystem::remove_all(folder);
        EXPECT_TRUE(Verrin::Io::createDirs(Verrin::Io::Path(String::fromUtf8(folder.c_str(), '_'))));
        EXPECT_EQ(observer->created, 1);
        std::filesystem::remove_all(folder);
    }
    {
        SCOPED_TRACE("29: the emergency reserve");
        // Checked after all the blocks above, so the reserve must still hold its 128 blocks once
        // their work is done.
        EXPECT_EQ(Verrin::Detail::emergencyReserveBlocksLeft(), 128);
    }
}

// The type database does not exist until startup, as the modules test shows, so groups named
// during loading can be looked up only after it. One group is found by its C++ type, the other two
// definitions by name.
TEST_F(LoadTime, TheQueuedGroupsAreRegisteredAtStartup) {
    Verrin::Lib::startup();
    EXPECT_TRUE(
        TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<Verrin::SampleInterpolationWithPaths>()));
    for (const char16_t* name : {u"Morvek.FileDataSource.Data", u"Morvek.MemoryDataSource.Data"})
        EXPECT_TRUE(TypeDatabase::lookupTypeDefinition(String(name))) << utf8(String(name));
}

TEST_F(LoadTime, TheNineModulesStartInTheirOrderAndStop) {
    // The getter reports an error while there is no scheduler, so an empty message means it is up.
    // managerUp works the same way.
    const auto schedulerUp = [] {
        return kestrix::testing::messageOf([] { Verrin::Scheduler::highPriorityInstance(); }).empty();
    };
    const auto managerUp = [] {
        return kestrix::testing::messageOf([] { Verrin::ResourceManager::getInstance(); }).empty();
    };
    // The expected modules in order of registration, each with whether it has a start and a stop
    // function. "Translation table" has only a stop and "Windows" has neither, yet both keep their
    // place in the order.
    const struct {
        const char16_t* name;
        bool start, stop;
    } modules[] = {
        {u"Translation table", false, true}, {u"Timed Callbacks", true, true},  {u"ThreadUtils", true, true},
        {u"Scheduler", true, true},          {u"Windows", false, false},        {u"Sockets", true, true},
        {u"TypeDatabase", true, true},       {u"Resource Manager", true, true}, {u"Asserts", true, true}};
    // More modules may follow these nine, but fewer would make the indexing below run past the
    // end.
    ASSERT_GE(Verrin::Lib::Detail::moduleCount(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        const Verrin::Lib::Module& module = Verrin::Lib::Detail::module(i);
        EXPECT_EQ(units(module.name), modules[i].name);
        // Tests only whether a function is set; nothing is called here.
        EXPECT_EQ(bool(module.start), modules[i].start) << i;
        EXPECT_EQ(bool(module.stop), modules[i].stop) << i;
    }
    // With || under EXPECT_FALSE all four must be down, and with && under the EXPECT_TRUE after
    // startup all four must be up.
    EXPECT_FALSE(schedulerUp() || managerUp() || TypeDatabase::exists() ||
                 Verrin::getExecuteInMainThreadImplWindow());
    Verrin::Lib::startup();
    EXPECT_TRUE(schedulerUp() && managerUp() && TypeDatabase::exists() &&
                Verrin::getExecuteInMainThreadImplWindow());
    Verrin::Lib::shutdown();
    // One shutdown must undo the one startup and bring back the state seen before it. TearDown
    // then finds nothing left to stop.
    EXPECT_FALSE(schedulerUp() || managerUp() || TypeDatabase::exists() ||
                 Verrin::getExecuteInMainThreadImplWindow());
}

// ---- Items other work is filling now: their checks wait for it.

TEST_F(LoadTime, TheCommandLineCustomParserIsAnAbstractClass) {
    const Verrin::EntityClassInfo info = Verrin::EntityClassInfo::of<Verrin::CommandLineCustomParser>();
    // The class is looked up by name first, which shows that the database knows it before its
    // abstract flag is asked for.
    ASSERT_TRUE(Verrin::EntityDatabase::getEntityClassInfo(info.getClassName()));
    EXPECT_EQ(Verrin::EntityDatabase::isEntityAbstract(info), Verrin::Optional<bool>(true));
}

TEST_F(LoadTime, TheModelStreamNamesAreMade) {
    const char* const expected[][2] = {{".entity-data", "application/vnd.morvek.entity-data"},
                                       {".type-definitions", "application/vnd.morvek.type-definitions"},
                                       {".type-metadata", "application/vnd.morvek.type-metadata"},
                                       {".model-descriptor", "application/vnd.morvek.model-descriptor"}};
    // Read without any call to startup, so the names must be there from loading alone.
    const Verrin::Detail::ModelStreamNames& names = Verrin::Detail::modelStreamNames();
    // Listed in the same order as the expected rows, because the loop below pairs the two by
    // index.
    const std::vector<std::pair<std::string, std::string>> made = {
        {utf8(names.entityDataPath.genericStr()), utf8(names.entityDataType.str())},
        {utf8(names.typeDefinitionsPath.genericStr()), utf8(names.typeDefinitionsType.str())},
        {utf8(names.typeMetadataPath.genericStr()), utf8(names.typeMetadataType.str())},
        {utf8(names.modelDescriptorPath.genericStr()), utf8(names.modelDescriptorType.str())}};
    ASSERT_EQ(made.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(made[i].first, expected[i][0]);
        EXPECT_EQ(made[i].second, expected[i][1]);
    }
}

TEST_F(LoadTime, TheBuiltInValueTypesAreRegisteredAtStartup) {
    Verrin::Lib::startup();
    // Sizes and alignments are in bytes, and each size is a multiple of its alignment. matrix33
    // takes 48 bytes, three rows of 16, and not the 36 of nine packed floats; pos3 is packed to 12
    // with alignment 4, while pos4 takes 16 with alignment 16.
    const struct {
        const char16_t* name;
        size_t size, alignment;
    } types[] = {
        {u"affine_tm", 48, 16}, {u"bool", 1, 1},          {u"content_type", 16, 8}, {u"dir4", 16, 16},
        {u"flt32", 4, 4},       {u"flt64", 8, 8},         {u"handle", 16, 8},       {u"int8", 1, 1},
        {u"int16", 2, 2},       {u"int32", 4, 4},         {u"int64", 8, 8},         {u"matrix33", 48, 16},
        {u"object", 64, 8},     {u"packed_normal", 8, 4}, {u"path", 16, 8},         {u"pixel", 8, 4},
        {u"pos3", 12, 4},       {u"pos4", 16, 16},        {u"prs_tm", 96, 16},      {u"region", 16, 4},
        {u"rgb4", 16, 16},      {u"string", 16, 8},       {u"uint8", 1, 1},         {u"uint16", 2, 2},
        {u"uint32", 4, 4},      {u"uint64", 8, 8},        {u"vec2", 8, 4},          {u"vec4", 16, 16}};
    for (const auto& type : types) {
        SCOPED_TRACE(utf8(String(type.name)));
        const auto definition = TypeDatabase::lookupTypeDefinition(String(type.name));
        // Stops at the first type that is not registered, since the lines below read through the
        // result; the trace gives its name.
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->getSize(), type.size);
        EXPECT_EQ(definition->getAlignment(), type.alignment);
    }
}

}  // namespace
