#include "utils/morvek_networking/include/morvek_networking/utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek::Networking {
namespace {

namespace fs = std::filesystem;

TEST(MiscUtils, NumbersFromStringsStartWithADigitAndUseTheWholeText) {
    struct Case {
        const char* text;
        bool ok;
        bool written;
        int64_t value;
    };
    const Case cases[] = {
        {"42", true, true, 42},
        {"12x", false, true, 12},  // the value read so far is kept
        {"-5", false, false, 0},
        {"+5", false, false, 0},
        {" 5", false, false, 0},
        {"", false, false, 0},
        {"0", true, true, 0},
        {"9223372036854775807", true, true, INT64_MAX},
        {"9223372036854775808", false, true, INT64_MAX},  // out of range
        {"1 ", false, true, 1},
        {"0x1f", false, true, 0},
        {"7\xff", false, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t out = -77;
        EXPECT_EQ(bool(MiscUtils::int64FromString(out, c.text)), c.ok);
        EXPECT_EQ(out, c.written ? c.value : -77);
    }
    int64_t out = -77;
    EXPECT_FALSE(MiscUtils::int64FromString(out, nullptr));
    uint64_t u = 1;
    EXPECT_TRUE(MiscUtils::uint64FromString(u, "18446744073709551615"));
    EXPECT_EQ(u, UINT64_MAX);
    EXPECT_FALSE(MiscUtils::uint64FromString(u, "18446744073709551616"));
    u = 1;
    EXPECT_FALSE(MiscUtils::uint64FromString(u, "-1"));
    EXPECT_EQ(u, 1u);
}

// The Windows cases in their Linux form: '/' is the native separator and a leading '/' makes a
// path absolute; drive forms with a separator (from peers) stay absolute, and the long-path
// prefix is skipped in either spelling. A UNC form starts with a separator, so it counts as
// absolute here (ARCHITECTURE section 6).
TEST(MiscUtils, PathIsAbsoluteTable) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"/a", true},       {"C:/a", true},   {"C:\\a", true},         {"\\\\?\\C:/a", true},
        {"//?/C:/a", true}, {"//?//a", true}, {"\\\\server\\x", true}, {"a/b", false},
        {"C:a", false},     {"", false},      {"1:/a", false},         {"./a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(MiscUtils::pathIsAbsolute(c.path)), c.absolute) << c.path;
    }
    EXPECT_FALSE(MiscUtils::pathIsAbsolute(nullptr));
}

TEST(MiscUtils, PathToNativeFormUsesSlashes) {
    EXPECT_EQ(MiscUtils::pathToNativeForm("a\\b/c\\"), "a/b/c/");
    EXPECT_TRUE(MiscUtils::pathToNativeForm(nullptr).empty());
    EXPECT_TRUE(MiscUtils::pathToNativeForm("").empty());
    TsUtils::CharString native = MiscUtils::pathToNativeForm("x\\y");
    EXPECT_EQ(native.block()->freeFunction, &std::free);
}

TEST(UnescapeString, DecodesPercentEscapesAndDropsBrokenOnes) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        {"a%20b", "a b"},
        {"100%", "100"},
        {"%zz", "zz"},
        {"%2", ""},
        {"%41%4a%4A", "AJJ"},
        {"a+b", "a+b"},
        {"%2x", ""},
        {"%", ""},
        {"%%41", "%41"},
        {"ab%00cd", "ab"},
        {"%e2%82%ac", "\xe2\x82\xac"},
        // Hostile forms: runs of percent signs, a digit then a non-digit, escapes at the end.
        {"%%%", "%"},
        {"%g1", "g1"},
        {"%1g", ""},
        {"a%", "a"},
        {"a%4", "a"},
        {"%FF%fF", "\xff\xff"},
        {"%0", ""},
        {"%%%%41", "%%41"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(unescapeString(c.text).c_str()), c.decoded) << c.text;
    }
    EXPECT_TRUE(unescapeString(nullptr).empty());
    EXPECT_TRUE(unescapeString("").empty());
    // Long texts decode on the heap, the same way.
    std::string longText, longDecoded;
    for (int i = 0; i < 100; ++i) {
        longText += "x%41";
        longDecoded += "xA";
    }
    EXPECT_EQ(unescapeString(longText.c_str()), longDecoded.c_str());
    EXPECT_EQ(unescapeString("a%20b").block()->freeFunction, &std::free);
}

std::vector<int>* g_sleeps = nullptr;

TEST(BusyWait, SleepsOneMillisecondFiveTimesThenOneMoreEachStepUpTo40) {
    std::vector<int> sleeps;
    g_sleeps = &sleeps;
    setBusyWaitSleepForTesting([](int ms) { g_sleeps->push_back(ms); });
    for (int iteration = 1; iteration <= 50; ++iteration) busyWaitInternal(iteration, 0);
    // Below the spin limit a step pauses instead of sleeping.
    for (int iteration = 0; iteration < 3; ++iteration) busyWaitInternal(iteration, 3);
    setBusyWaitSleepForTesting(nullptr);
    std::vector<int> want = {1, 1, 1, 1, 1};
    for (int ms = 2; ms <= 40; ++ms) want.push_back(ms);
    while (want.size() < 50) want.push_back(40);
    EXPECT_EQ(sleeps, want);
}

// Waits with the library's back-off until done() holds, at most about limitMs; false when the
// wait expired.
template <typename Done>
bool boundedBusyWait(Done done, int limitMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (int iteration = 1; !done(); ++iteration) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        busyWaitInternal(iteration, 0);
    }
    return true;
}

TEST(BusyWait, WaitsForAnotherThread) {
    std::atomic<bool> set{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        set = true;
    });
    const bool done = boundedBusyWait([&] { return set.load(); });
    setter.join();
    EXPECT_TRUE(done) << "the flag set by another thread was not seen within 10 s";
}

TEST(NThreadRWLock, SharedSlotsExclusiveHolderAndRelease) {
    NThreadRWLock lock;
    EXPECT_TRUE(lock.tryGetLock(false, 2));
    EXPECT_TRUE(lock.tryGetLock(false, 3));
    EXPECT_FALSE(lock.tryGetLock(true, 1));
    lock.release(2);
    lock.release(3);
    EXPECT_EQ(lock.holders(), 0u);
    EXPECT_TRUE(lock.tryGetLock(true, 1));
    EXPECT_FALSE(lock.tryGetLock(false, 4));
    lock.release(1);
    EXPECT_TRUE(lock.tryGetLock(false, 4));
    // Slot 31 only gets an empty lock; slot numbers wrap at 32.
    EXPECT_FALSE(lock.tryGetLock(false, 31));
    EXPECT_TRUE(lock.tryGetLock(false, 37));
    EXPECT_EQ(lock.holders(), (1u << 4) | (1u << 5));
}

TEST(NThreadRWLock, ExclusiveWaitsUntilSharedHoldersOnOtherThreadsRelease) {
    NThreadRWLock lock;
    std::atomic<int> holding{0};
    std::atomic<bool> releaseNow{false};
    std::vector<std::thread> readers;
    for (int slot = 1; slot <= 3; ++slot) {
        readers.emplace_back([&, slot] {
            const bool taken = boundedBusyWait([&] { return bool(lock.tryGetLock(false, slot)); });
            if (!taken) return;
            ++holding;
            boundedBusyWait([&] { return releaseNow.load(); });
            lock.release(slot);
        });
    }
    const bool allHold = boundedBusyWait([&] { return holding.load() == 3; });
    EXPECT_TRUE(allHold) << "the three readers did not all take the lock within 10 s";
    EXPECT_FALSE(lock.tryGetLock(true, 0));
    releaseNow = true;
    const bool exclusive = boundedBusyWait([&] { return bool(lock.tryGetLock(true, 0)); });
    for (std::thread& t : readers) t.join();
    ASSERT_TRUE(exclusive) << "the exclusive request was still refused 10 s after the readers released";
    EXPECT_EQ(lock.holders(), 1u | NThreadRWLock::kExclusive);
}

TEST(DupString, CopiesInRuntimeMemory) {
    char* a = dupString("abc");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "abc");
    std::free(a);
    EXPECT_EQ(dupString(nullptr), nullptr);
    char* slot = dupString("old");
    EXPECT_STREQ(dupStringN(&slot, "abcdef", 3), "abc");
    EXPECT_STREQ(dupStringN(&slot, "abcdef", -1), "abcdef");
    EXPECT_STREQ(dupStringN(&slot, "ab", 10), "ab");
    EXPECT_STREQ(dupStringN(&slot, "ab", 0), "");
    EXPECT_EQ(dupStringN(&slot, nullptr, 3), nullptr);
    EXPECT_EQ(slot, nullptr);
}

class EraseContents : public ::testing::Test {
protected:
    void SetUp() override {
        root = kxos::uniqueScratchFolder("erase_");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
        setRemoveFaultForTesting(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void write(const std::string& path) const { std::ofstream(path) << "x"; }
    std::string root;
};

TEST_F(EraseContents, EmptiesTheTreeAndKeepsTheDirectory) {
    Err err;
    fs::create_directories(root + "/t/a/b");
    EXPECT_TRUE(MiscUtils::eraseSubdirectoryContents(err, (root + "/t").c_str()));  // empty but for dirs
    EXPECT_TRUE(fs::is_directory(root + "/t"));
    EXPECT_TRUE(fs::is_empty(root + "/t"));
    fs::create_directories(root + "/t/a/b");
    write(root + "/t/f.txt");
    write(root + "/t/.hidden");
    write(root + "/t/a/b/deep.bin");
    EXPECT_TRUE(MiscUtils::eraseSubdirectoryContents(err, (root + "/t/").c_str()));
    EXPECT_TRUE(fs::is_empty(root + "/t"));
    EXPECT_EQ(err.getCode(), 0);
}

TEST_F(EraseContents, ArgumentsAndAnEarlierError) {
    Err err;
    EXPECT_FALSE(MiscUtils::eraseSubdirectoryContents(err, ""));
    EXPECT_EQ(err.getCode(), -815);
    EXPECT_STREQ(err.getErrMsg(), "path cannot be empty");
    // An Err that holds an error stops the call before it touches anything.
    write(root + "/f");
    EXPECT_FALSE(MiscUtils::eraseSubdirectoryContents(err, root.c_str()));
    EXPECT_TRUE(fs::exists(root + "/f"));
    Err fresh;
    EXPECT_FALSE(MiscUtils::eraseSubdirectoryContents(fresh, nullptr));
    EXPECT_EQ(fresh.getCode(), -815);
}

// Windows refuses to delete a read-only file; Linux does not, and root may delete anything,
// so the refusal is injected.
TEST_F(EraseContents, AnEntryThatCannotBeRemovedCountsOnce) {
    fs::create_directories(root + "/t/sub");
    write(root + "/t/locked.txt");
    write(root + "/t/other.txt");
    setRemoveFaultForTesting([](const char* path) { return std::strstr(path, "locked.txt") != nullptr; });
    Err err;
    const std::string target = root + "/t";
    EXPECT_FALSE(MiscUtils::eraseSubdirectoryContents(err, target.c_str()));
    EXPECT_EQ(err.getCode(), -813);
    EXPECT_EQ(std::string(err.getErrMsg()), "Could not erase 1 items under " + target);
    EXPECT_TRUE(fs::exists(root + "/t/locked.txt"));
    EXPECT_FALSE(fs::exists(root + "/t/other.txt"));
    EXPECT_FALSE(fs::exists(root + "/t/sub"));
}

// A link inside the tree is removed itself; what it points to, outside the tree, stays.
TEST_F(EraseContents, NeverFollowsSymbolicLinks) {
    fs::create_directories(root + "/t/inner");
    fs::create_directories(root + "/outside/sub");
    write(root + "/outside/keep.txt");
    write(root + "/outside/sub/keep2.txt");
    fs::create_directory_symlink(root + "/outside", root + "/t/link");
    fs::create_directory_symlink(root + "/outside", root + "/t/inner/link2");
    fs::create_symlink(root + "/outside/keep.txt", root + "/t/filelink");
    fs::create_symlink(root + "/missing", root + "/t/dangling");
    Err err;
    EXPECT_TRUE(MiscUtils::eraseSubdirectoryContents(err, (root + "/t").c_str())) << err.getErrMsg();
    EXPECT_TRUE(fs::is_empty(root + "/t"));
    EXPECT_TRUE(fs::exists(root + "/outside/keep.txt"));
    EXPECT_TRUE(fs::exists(root + "/outside/sub/keep2.txt"));
}

// On Linux a backslash is part of a name: an entry called "..\\x" is inside the tree, and read
// as a separator it would name something outside it.
TEST_F(EraseContents, NamesWithBackslashesStayInsideTheTree) {
    fs::create_directories(root + "/t/..\\victim");
    write(root + "/t/..\\victim/inner.txt");
    write(root + "/t/..\\victim.txt");
    fs::create_directories(root + "/victim");
    write(root + "/victim/keep.txt");
    write(root + "/victim.txt");
    Err err;
    EXPECT_TRUE(MiscUtils::eraseSubdirectoryContents(err, (root + "/t").c_str())) << err.getErrMsg();
    EXPECT_TRUE(fs::is_empty(root + "/t"));
    EXPECT_TRUE(fs::exists(root + "/victim/keep.txt"));
    EXPECT_TRUE(fs::exists(root + "/victim.txt"));
}

// A directory path over the limit is never cut: the cut path may name another directory,
// whose contents would be erased instead.
TEST_F(EraseContents, APathOverTheLimitFailsAndErasesNothingElse) {
    const size_t limit = 259;
    const std::string base = root + "/";
    ASSERT_LT(base.size() + 10, limit) << "scratch folder path too long for this test";
    // The long directory's path with its '/' is over the limit; cut to the limit it names the
    // sibling whose name is the long one's beginning.
    const std::string longName(limit + 20 - base.size(), 'd');
    const std::string siblingName = longName.substr(0, limit - base.size() - 1);
    fs::create_directories(base + longName);
    fs::create_directories(base + siblingName);
    write(base + longName + "/inside.txt");
    write(base + siblingName + "/keep.txt");
    Err err;
    const std::string target = base + longName;
    EXPECT_FALSE(MiscUtils::eraseSubdirectoryContents(err, target.c_str()));
    EXPECT_EQ(err.getCode(), -813);
    EXPECT_EQ(std::string(err.getErrMsg()), "Could not erase 1 items under " + target);
    EXPECT_TRUE(fs::exists(base + siblingName + "/keep.txt"));
    EXPECT_TRUE(fs::exists(base + longName + "/inside.txt"));
    // Within the limit, a sub-directory that would go past it counts as one failure, and its
    // contents are left alone; everything else goes.
    const std::string shortRoot = base + "s";
    const std::string deep(limit - shortRoot.size() + 5, 'e');
    fs::create_directories(shortRoot + "/" + deep);
    write(shortRoot + "/" + deep + "/x.txt");
    write(shortRoot + "/y.txt");
    Err second;
    EXPECT_FALSE(MiscUtils::eraseSubdirectoryContents(second, shortRoot.c_str()));
    EXPECT_EQ(std::string(second.getErrMsg()), "Could not erase 1 items under " + shortRoot);
    EXPECT_TRUE(fs::exists(shortRoot + "/" + deep + "/x.txt"));
    EXPECT_FALSE(fs::exists(shortRoot + "/y.txt"));
}

}  // namespace
}  // namespace Morvek::Networking
