#include "sdkutils/base/plugin_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/plugin_fixture_test.h"
#include "sdkutils/base/progress_callback.h"

namespace TsUtils {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::pair<int, std::string>>;

// The messages with their levels, and the summaries ended.
class PluginMessages : public kxtest::MessageLog {
public:
    void onMessage(int level, const char* text) override { leveled.emplace_back(level, text); }
    void endSummary() override { ++summaries; }
    bool has(int level, const std::string& text) const {
        for (const auto& l : leveled)
            if (l.first == level && l.second == text) return true;
        return false;
    }
    int countStarting(int level, const std::string& prefix) const {
        int n = 0;
        for (const auto& l : leveled) n += l.first == level && l.second.rfind(prefix, 0) == 0;
        return n;
    }
    Lines leveled;
    int summaries = 0;
};

class Host : public HostVersionInterface {
public:
    explicit Host(int version) : m_version(version) {}
    int getMajorVersion() override { return m_version; }

private:
    int m_version;
};

using kxtest::Counters;

// Descriptors the tests add to the system library.
class LocalDesc : public kxtest::NamedDesc {
public:
    using NamedDesc::NamedDesc;
    Plugin* createPlugin(uint64_t argument) override;
    int destroyPlugin(Plugin* plugin) override;
    void attach(HostVersionInterface* host) override {
        events.push_back(std::string("attach ") + (host ? "host" : "none"));
    }
    void detach(HostVersionInterface* host) override {
        events.push_back(std::string("detach ") + (host ? "host" : "none"));
    }
    std::vector<std::string> events;
    std::vector<uint64_t> arguments;
    int live = 0;
    bool refuse = false;
};

using LocalPlugin = kxtest::DescribedPlugin;

Plugin* LocalDesc::createPlugin(uint64_t argument) {
    if (refuse) return nullptr;
    arguments.push_back(argument);
    ++live;
    return new LocalPlugin(this);
}

int LocalDesc::destroyPlugin(Plugin* plugin) {
    --live;
    delete plugin;
    return 1;
}

// A folder of its own for each test, holding copies of the built plug-ins it names.
class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = kxos::freshScratchFolder(std::string("plugin_manager/") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Copies the named files into folder (under the test's root) and returns the folder.
    std::string folderWith(const std::string& folder, std::vector<std::string> files) {
        fs::path dir = root / folder;
        fs::create_directories(dir);
        for (const auto& f : files) fs::copy_file(fs::path(KESTRIX_TEST_PLUGIN_DIR) / f, dir / f);
        return dir.string();
    }
    std::string mask(const std::string& folder, const char* pattern = "*.*") {
        return folder + "/" + pattern;
    }
    Counters* counters(const char* file) {
        using Get = Counters* (*)();
        auto get = reinterpret_cast<Get>(manager.getLibraryProcAddress(file, "testCounters"));
        return get ? get() : nullptr;
    }

    fs::path root;
    LocalDesc node{77, "Node"};  // outlives the manager, which detaches it when destroyed
    DefaultPluginManager manager;
    PluginMessages progress;
};

TEST_F(PluginManagerTest, AValidLibraryBesideATextFileLoadsAlone) {
    std::string dir = folderWith("plugins", {"two.so", "not_a_plugin.txt"});
    std::string m = mask(dir);
    PluginLibDesc* lib = manager.loadLibrary(m.c_str(), nullptr, &progress);
    ASSERT_NE(lib, nullptr);
    EXPECT_STREQ(lib->getName(), "Test plug-ins");
    ASSERT_FALSE(progress.leveled.empty());
    EXPECT_EQ(progress.leveled.front(),
              (std::pair<int, std::string>{kProgressInfo, "loadLibrary(" + m + ")"}));
    std::string text = dir + "/not_a_plugin.txt";
    EXPECT_EQ(progress.countStarting(kProgressError, "Error loading plugin library \"" + text +
                                                         "\": [loadLibEx] 193: LoadLibrary failed (193): "),
              1);
    // The folder entries of the search are tried as well, and fail.
    EXPECT_EQ(progress.countStarting(kProgressError, "Error loading plugin library \"" + dir + "/.\": "), 1);
    EXPECT_EQ(progress.countStarting(kProgressError, "Error loading plugin library \"" + dir + "/..\": "), 1);
    EXPECT_TRUE(progress.has(kProgressInfo, "Loading plugin \"" + dir + "/two.so\""));
    EXPECT_TRUE(progress.has(kProgressInfo, "Found plugin \"Alpha\""));
    EXPECT_TRUE(progress.has(kProgressInfo, "Found plugin \"Beta\""));
    EXPECT_TRUE(progress.has(kProgressInfo, "Plugin library \"" + dir + "/two.so\" loaded"));
    EXPECT_EQ(progress.leveled.back(),
              (std::pair<int, std::string>{kProgressSummary, "1 plugin(s) loaded successfully"}));
    EXPECT_EQ(progress.summaries, 1);

    PluginDesc* alpha = manager.findPluginDesc("Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(manager.findPluginDesc("A"), alpha);  // aliases are names too
    EXPECT_EQ(manager.findPluginDesc("First"), alpha);
    EXPECT_EQ(manager.findPluginDesc(uint64_t{0x1001}), alpha);
    EXPECT_STREQ(manager.findPluginDesc(uint64_t{0x1002})->getTypeName(), "Beta");
    EXPECT_EQ(manager.findPluginDesc("alpha"), nullptr);
    EXPECT_EQ(manager.findPluginDesc(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(manager.enumPluginDescs(nullptr), 2);
    EXPECT_EQ(manager.enumLibraries(nullptr), 2);
    EXPECT_EQ(counters("two.so")->attached, 2);
}

TEST_F(PluginManagerTest, AMaskThatMatchesNothingSaysNothingMore) {
    std::string dir = folderWith("plugins", {"two.so"});
    for (std::string m : {mask(dir, "*.dll"), mask(dir + "/missing"), mask(dir, "tw?.so.1")}) {
        progress.leveled.clear();
        EXPECT_EQ(manager.loadLibrary(m.c_str(), nullptr, &progress), nullptr);
        EXPECT_EQ(progress.leveled, (Lines{{kProgressInfo, "loadLibrary(" + m + ")"}}));
    }
    progress.leveled.clear();
    EXPECT_EQ(manager.loadLibrary(nullptr, nullptr, &progress), nullptr);
    EXPECT_EQ(manager.loadLibrary((dir + "/").c_str(), nullptr, &progress), nullptr);  // no file-name part
    EXPECT_TRUE(progress.leveled.empty());
    EXPECT_EQ(manager.enumLibraries(nullptr), 1);
}

TEST_F(PluginManagerTest, ARelativeMaskIsTakenFromTheCurrentFolder) {
    std::string dir = folderWith("plugins", {"two.so"});
    fs::path saved = fs::current_path();
    fs::current_path(root);
    PluginLibDesc* lib = manager.loadLibrary("plugins/t*.so", nullptr, &progress);
    fs::current_path(saved);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(std::string(manager.libraries()[1].path), dir + "/two.so");
}

TEST_F(PluginManagerTest, LibrariesThatCannotBeUsedAreSkippedWithTheirMessage) {
    struct Case {
        const char* file;
        int level;
        std::string message;  // %s stands for the library's path
    } cases[] = {
        {"no_lib_desc.so", kProgressError, "Error getting library description \"%s\""},
        {"no_version.so", kProgressWarning,
         "Error getting API version information from library description for library \"%s\". Probably the "
         "library "
         "is built against an old SDK! Skipping library!"},
        {"throws.so", kProgressError, "Error loading plugin library \"%s\""},
    };
    for (const auto& c : cases) {
        std::string dir = folderWith(c.file, {c.file});
        std::string path = dir + "/" + c.file;
        progress.leveled.clear();
        EXPECT_EQ(manager.loadLibrary(mask(dir, c.file).c_str(), nullptr, &progress), nullptr) << c.file;
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_TRUE(progress.has(c.level, expected)) << c.file;
        EXPECT_TRUE(progress.has(kProgressSummary, "0 plugin(s) loaded successfully")) << c.file;
        EXPECT_FALSE(progress.has(kProgressInfo, "Plugin library \"" + path + "\" loaded")) << c.file;
    }
    EXPECT_EQ(manager.enumLibraries(nullptr), 1);  // only the system library has a record
    EXPECT_EQ(manager.findPluginDesc("Old"), nullptr);
}

TEST_F(PluginManagerTest, TheHostsMajorVersionMustMatchTheLibrarys) {
    std::string dir = folderWith("plugins", {"two.so"});
    Host newer(7);
    EXPECT_EQ(manager.loadLibrary(mask(dir).c_str(), &newer, &progress), nullptr);
    EXPECT_TRUE(progress.has(kProgressWarning, "Major API version mismatch expected 7 got 6 for library \"" +
                                                   dir + "/two.so\". Skipping library!\n"));
    EXPECT_EQ(manager.findPluginDesc("Alpha"), nullptr);
    Host same(6);
    EXPECT_NE(manager.loadLibrary(mask(dir).c_str(), &same, &progress), nullptr);
    EXPECT_NE(manager.findPluginDesc("Alpha"), nullptr);
}

TEST_F(PluginManagerTest, ADuplicateTypeIdKeepsTheFirstDescriptor) {
    std::string first = folderWith("first", {"two.so"});
    std::string second = folderWith("second", {"id_taken.so"});
    ASSERT_NE(manager.loadLibrary(mask(first).c_str(), nullptr, &progress), nullptr);
    PluginDesc* alpha = manager.findPluginDesc(uint64_t{0x1001});
    PluginDesc* beta = manager.findPluginDesc("Beta");
    ASSERT_NE(manager.loadLibrary(mask(second).c_str(), nullptr, &progress), nullptr);
    EXPECT_TRUE(progress.has(kProgressWarning, "Duplicate plugin IDs: Alpha and AlphaCopy"));
    EXPECT_EQ(manager.findPluginDesc(uint64_t{0x1001}), alpha);
    EXPECT_EQ(manager.findPluginDesc("AlphaCopy"), nullptr);
    // Epsilon is registered, but the name Beta it also claims stays with the first owner.
    ASSERT_NE(manager.findPluginDesc("Epsilon"), nullptr);
    EXPECT_EQ(manager.findPluginDesc("Beta"), beta);
    EXPECT_EQ(manager.enumPluginDescs(nullptr), 4);  // listed descriptors, duplicates included

    // Unloading the second library takes away only what it registered itself.
    PluginLibDesc* secondLib = manager.libraries()[2].desc;
    EXPECT_TRUE(manager.unloadLibrary(secondLib, nullptr));
    EXPECT_EQ(manager.findPluginDesc(uint64_t{0x1001}), alpha);
    EXPECT_EQ(manager.findPluginDesc("Beta"), beta);
    EXPECT_EQ(manager.findPluginDesc("Epsilon"), nullptr);
    EXPECT_EQ(manager.findPluginDesc(uint64_t{0x3001}), nullptr);
}

TEST_F(PluginManagerTest, TwoDescriptorsWithOneIdInOneLibraryBothStayUnregistered) {
    std::string dir = folderWith("plugins", {"same_id.so"});
    ASSERT_NE(manager.loadLibrary(mask(dir).c_str(), nullptr, &progress), nullptr);
    EXPECT_TRUE(progress.has(kProgressWarning, "Duplicate plugin IDs: Gamma and Delta"));
    EXPECT_TRUE(progress.has(kProgressWarning, "Duplicate plugin IDs: Delta and Gamma"));
    EXPECT_EQ(manager.findPluginDesc(uint64_t{0x2001}), nullptr);
    EXPECT_EQ(manager.findPluginDesc("Gamma"), nullptr);
    EXPECT_EQ(manager.findPluginDesc("Delta"), nullptr);
    EXPECT_EQ(counters("same_id.so")->attached, 0);
}

TEST_F(PluginManagerTest, ProcAddressesAreFoundByExactFileName) {
    // Loaded as the renderer hub loads its folder: no host, no progress, judged by the count.
    std::string dir = folderWith("plugins", {"two.so", "not_a_plugin.txt"});
    ASSERT_NE(manager.loadLibrary(mask(dir).c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(manager.enumPluginDescs(nullptr), 2);
    EXPECT_NE(manager.getLibraryProcAddress("two.so", "testCounters"), nullptr);
    EXPECT_NE(manager.getLibraryProcAddress("two.so", "getLibDesc"), nullptr);
    EXPECT_EQ(manager.getLibraryProcAddress("TWO.so", "testCounters"), nullptr);
    EXPECT_EQ(manager.getLibraryProcAddress("two", "testCounters"), nullptr);
    EXPECT_EQ(manager.getLibraryProcAddress("two.so", "noSuchExport"), nullptr);
    EXPECT_EQ(manager.getLibraryProcAddress("", "testCounters"),
              nullptr);  // the system library has no module
    EXPECT_EQ(manager.getLibraryProcAddress(nullptr, "testCounters"), nullptr);
    EXPECT_EQ(manager.getLibraryProcAddress("two.so", nullptr), nullptr);
}

TEST_F(PluginManagerTest, UnloadMovesTheLastRecordIntoTheFreedSlot) {
    for (const char* f : {"two.so", "same_id.so", "id_taken.so"})
        ASSERT_NE(manager.loadLibrary(mask(folderWith(f, {f}), f).c_str(), nullptr, nullptr), nullptr);
    ASSERT_EQ(manager.libraries().count(), 4);
    PluginLibDesc* first = manager.libraries()[1].desc;
    EXPECT_FALSE(manager.unloadLibrary(manager.systemLibrary(), nullptr));
    EXPECT_FALSE(manager.unloadLibrary(nullptr, nullptr));
    EXPECT_TRUE(manager.unloadLibrary(first, nullptr));
    ASSERT_EQ(manager.libraries().count(), 3);
    EXPECT_EQ(fs::path(manager.libraries()[1].path).filename(), "id_taken.so");
    EXPECT_EQ(fs::path(manager.libraries()[2].path).filename(), "same_id.so");
    EXPECT_EQ(manager.findPluginDesc("Alpha"), nullptr);
    // With Alpha gone its id is free, but AlphaCopy was never registered.
    EXPECT_EQ(manager.findPluginDesc(uint64_t{0x1001}), nullptr);

    class Names : public EnumLibDescCallback {
    public:
        int visit(PluginLibDesc* lib) override {
            names.push_back(lib->getName());
            return 1;
        }
        std::vector<std::string> names;
    } names;
    EXPECT_EQ(manager.enumLibraries(&names), 3);
    EXPECT_EQ(names.names.back(), "SystemLib");
    EXPECT_TRUE(manager.unloadAllLibraries(nullptr));
    EXPECT_EQ(manager.libraries().count(), 1);
    EXPECT_EQ(manager.findPluginDesc("Epsilon"), nullptr);
}

TEST_F(PluginManagerTest, PluginIdsAreHandedOutInTurnOrAsRequested) {
    manager.addSystemPluginDesc(&node, nullptr);
    Plugin* p1 = manager.newPlugin(uint64_t{77}, 5, 0);
    Plugin* p2 = manager.newPlugin("Node", 6, 0);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p1->getPluginID(), 1u);
    EXPECT_EQ(p2->getPluginID(), 2u);
    EXPECT_EQ(node.arguments, (std::vector<uint64_t>{5, 6}));
    Plugin* p10 = manager.newPlugin(uint64_t{77}, 0, 10);
    ASSERT_NE(p10, nullptr);
    EXPECT_EQ(p10->getPluginID(), 10u);
    EXPECT_EQ(manager.newPlugin(uint64_t{77}, 0, 0)->getPluginID(), 11u);
    EXPECT_EQ(manager.newPlugin(uint64_t{77}, 0, 10), nullptr);  // in use
    EXPECT_EQ(manager.newPlugin(uint64_t{999}, 0, 0), nullptr);  // no such type, yet 12 is used up
    EXPECT_EQ(manager.newPlugin("Nothing", 0, 0), nullptr);      // no descriptor: no id taken
    EXPECT_EQ(manager.newPlugin(uint64_t{77}, 0, 0)->getPluginID(), 13u);
    // A requested id that is negative as a signed number does not move the counter.
    EXPECT_EQ(manager.newPlugin(uint64_t{77}, 0, ~uint64_t{0})->getPluginID(), ~uint64_t{0});
    EXPECT_EQ(manager.newPlugin(uint64_t{77}, 0, 0)->getPluginID(), 14u);
    node.refuse = true;
    EXPECT_EQ(manager.newPlugin(uint64_t{77}, 0, 0), nullptr);
    node.refuse = false;

    EXPECT_EQ(manager.findPlugin(10), p10);
    EXPECT_EQ(manager.findPlugin(12), nullptr);
    EXPECT_STREQ(getPluginTypeName(p10), "Node");
    class Ids : public EnumPluginCallback {
    public:
        int visit(Plugin* p) override {
            ids.push_back(p->getPluginID());
            return ids.size() < 3;
        }
        std::vector<uint64_t> ids;
    } ids;
    EXPECT_EQ(manager.enumPlugins(&ids), 7);
    EXPECT_EQ(ids.ids, (std::vector<uint64_t>{1, 2, 10}));

    manager.setPluginID(p2, 50);
    EXPECT_EQ(manager.findPlugin(2), nullptr);
    EXPECT_EQ(manager.findPlugin(50), p2);
    EXPECT_EQ(p2->getPluginID(), 50u);
    EXPECT_EQ(manager.newPlugin(uint64_t{77}, 0, 0)->getPluginID(),
              16u);  // 15 was refused; the counter is unchanged

    EXPECT_EQ(manager.deletePlugin(p1), 1);
    EXPECT_EQ(manager.findPlugin(1), nullptr);
    LocalPlugin orphan(nullptr);
    EXPECT_EQ(manager.deletePlugin(&orphan), 0);
    EXPECT_EQ(manager.deletePlugin(nullptr), 0);
    manager.deleteAllPlugins();
    EXPECT_EQ(node.live, 0);
    EXPECT_EQ(manager.enumPlugins(nullptr), 0);
    EXPECT_EQ(manager.newPlugin(uint64_t{77}, 0, 0)->getPluginID(), 1u);
    manager.deleteAllPlugins();
}

TEST_F(PluginManagerTest, StateRoundTripsTheLastPluginId) {
    manager.addSystemPluginDesc(&node, nullptr);
    manager.setLastPluginID(41);
    unsigned char bytes[12] = {0};
    PBufStream stream;
    stream.SetBuffer(bytes, sizeof bytes);
    ASSERT_TRUE(stream.Open().isOk());
    EXPECT_TRUE(manager.saveState(stream));
    const unsigned char expected[12] = {0, 1, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

    DefaultPluginManager other;
    LocalDesc otherNode(77, "Node");
    other.addSystemPluginDesc(&otherNode, nullptr);
    ASSERT_TRUE(stream.Seek(0).isOk());
    EXPECT_TRUE(other.loadState(stream));
    EXPECT_EQ(other.lastPluginID(), 41u);
    EXPECT_EQ(other.newPlugin(uint64_t{77}, 0, 0)->getPluginID(), 42u);
    other.deleteAllPlugins();
    other.removeSystemPluginDesc(&otherNode, nullptr);

    struct Case {
        std::vector<unsigned char> data;
    } bad[] = {
        {{1, 1, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0}},  // another marker
        {{0, 1, 0}},                              // cut inside the marker
        {{0, 1, 0, 0, 41, 0}},                    // cut inside the id
        {{}},
    };
    for (auto& c : bad) {
        DefaultPluginManager fresh;
        fresh.setLastPluginID(3);
        PBufStream in;
        in.SetBuffer(c.data.data(), static_cast<int64_t>(c.data.size()));
        ASSERT_TRUE(in.Open().isOk());
        EXPECT_FALSE(fresh.loadState(in));
        EXPECT_EQ(fresh.lastPluginID(), 3u);
    }
}

TEST_F(PluginManagerTest, SystemDescriptorsAreAttachedDetachedAndListed) {
    Host host(6);
    {
        LocalDesc a(1, "A"), b(2, "B"), c(3, "C");
        DefaultPluginManager local;
        EXPECT_EQ(local.addSystemPluginDesc(&a, &host), 1);
        local.addSystemPluginDesc(&b, nullptr);
        local.addSystemPluginDesc(&c, nullptr);
        EXPECT_EQ(local.addSystemPluginDesc(&a, nullptr),
                  1);  // again: taken out first, then added at the end
        EXPECT_EQ(a.events, (std::vector<std::string>{"attach host", "detach none", "attach none"}));
        EXPECT_EQ(local.enumPluginDescs(nullptr), 3);
        EXPECT_EQ(local.findPluginDesc("A"), &a);

        class StopAtB : public EnumPluginDescCallback {
        public:
            int visit(PluginDesc* d) override {
                seen.push_back(d->getTypeName());
                return std::string(d->getTypeName()) != "B";
            }
            std::vector<std::string> seen;
        } stop;
        EXPECT_EQ(local.enumPluginDescs(&stop), 2);

        EXPECT_EQ(local.removeSystemPluginDesc(&b, &host), 1);
        EXPECT_EQ(b.events.back(), "detach host");
        EXPECT_EQ(local.findPluginDesc("B"), nullptr);
        EXPECT_EQ(local.removeSystemPluginDesc(&b, &host), 1);  // not there: nothing happens
        EXPECT_EQ(b.events.size(), 2u);

        Plugin* plugin = local.newPlugin("C", 0, 0);
        char path[16] = "untouched";
        EXPECT_TRUE(local.getPluginFileName(plugin, path, sizeof path));
        EXPECT_STREQ(path, "");  // a system descriptor's library has no path
        local.deleteAllPlugins();
        c.events.clear();
        a.events.clear();
        local.removeAllSystemPluginDescs(nullptr);
        EXPECT_EQ(c.events, (std::vector<std::string>{"detach none"}));
        EXPECT_EQ(a.events, (std::vector<std::string>{"detach none"}));
        EXPECT_EQ(local.enumPluginDescs(nullptr), 0);
        local.addSystemPluginDesc(&b, nullptr);
    }
}

TEST_F(PluginManagerTest, DestructionDetachesTheSystemDescriptors) {
    LocalDesc a(1, "A");
    auto* local = newDefaultPluginManager();
    local->addSystemPluginDesc(&a, nullptr);
    deletePluginManager(local);
    EXPECT_EQ(a.events, (std::vector<std::string>{"attach none", "detach none"}));
    deletePluginManager(nullptr);
}

TEST_F(PluginManagerTest, PluginFileNameIsThePathOfTheListingLibrary) {
    std::string dir = folderWith("plugins", {"two.so"});
    ASSERT_NE(manager.loadLibrary(mask(dir).c_str(), nullptr, nullptr), nullptr);
    Plugin* beta = manager.newPlugin("Beta", 9, 0);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(counters("two.so")->lastArgument, 9u);
    char path[512];
    EXPECT_TRUE(manager.getPluginFileName(beta, path, sizeof path));
    EXPECT_EQ(std::string(path), dir + "/two.so");
    char tiny[5] = "xxxx";
    EXPECT_TRUE(manager.getPluginFileName(beta, tiny, sizeof tiny));
    EXPECT_EQ(std::string(tiny), dir.substr(0, 4));
    EXPECT_TRUE(manager.getPluginFileName(beta, tiny, 0));
    LocalPlugin orphan(nullptr);
    EXPECT_FALSE(manager.getPluginFileName(&orphan, path, sizeof path));
    EXPECT_FALSE(manager.getPluginFileName(nullptr, path, sizeof path));
    EXPECT_EQ(manager.deletePlugin(beta), 1);
    EXPECT_EQ(counters("two.so")->destroyed, 1);
}

TEST_F(PluginManagerTest, ALocalManagerSharesDescriptorsButNumbersItsOwnPlugins) {
    std::string dir = folderWith("plugins", {"two.so"});
    ASSERT_NE(manager.loadLibrary(mask(dir).c_str(), nullptr, nullptr), nullptr);
    LocalPluginManager* local = newLocalPluginManager(&manager);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->getParentManager(), &manager);
    EXPECT_EQ(manager.getParentManager(), nullptr);
    EXPECT_EQ(local->findPluginDesc("Alpha"), manager.findPluginDesc("Alpha"));
    EXPECT_EQ(local->findPluginDesc(uint64_t{0x1002}), manager.findPluginDesc(uint64_t{0x1002}));
    EXPECT_EQ(local->enumLibraries(nullptr), 2);
    EXPECT_EQ(local->enumPluginDescs(nullptr), 2);
    EXPECT_NE(local->getLibraryProcAddress("two.so", "testCounters"), nullptr);

    Plugin* mine = local->newPlugin("Alpha", 0, 0);
    Plugin* theirs = manager.newPlugin("Alpha", 0, 0);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(mine->getPluginID(), 1u);
    EXPECT_EQ(theirs->getPluginID(), 1u);
    EXPECT_EQ(local->findPlugin(1), mine);
    EXPECT_EQ(manager.findPlugin(1), theirs);
    char path[512];
    EXPECT_TRUE(local->getPluginFileName(mine, path, sizeof path));
    EXPECT_EQ(std::string(path), dir + "/two.so");

    EXPECT_FALSE(local->unloadAllLibraries(nullptr));  // a local manager never unloads them all
    EXPECT_EQ(manager.enumLibraries(nullptr), 2);
    local->deleteAllPlugins();
    EXPECT_EQ(manager.findPlugin(1), theirs);
    deletePluginManager(local);
    manager.deleteAllPlugins();
}

TEST(LoadLibExTest, FailureCarriesTheCodeAndTheSystemsText) {
    ErrorCode error;
    EXPECT_EQ(loadLibEx("/nonexistent/plugin.so", kLoadLibrarySearchDefaultDirs, error), nullptr);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->location, "loadLibEx");
    EXPECT_EQ(error.getCode(), 2);
    EXPECT_EQ(std::string(error.first()->message).rfind("LoadLibrary failed (2): ", 0), 0u)
        << error.first()->message;
    ErrorCode ok;
    void* module = loadLibEx((std::string(KESTRIX_TEST_PLUGIN_DIR) + "/two.so").c_str(), 0, ok);
    EXPECT_NE(module, nullptr);
    EXPECT_TRUE(ok.isOk());
    EXPECT_TRUE(kxos::freeLibrary(module));
}

}  // namespace
}  // namespace TsUtils
