#include "sdkutils/base/sysinfo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/debug_output.h"
#include "sdkutils/base/allocator.h"

extern char** environ;

namespace TsUtils {
namespace {

bool mixedCaseName(char* name, size_t capacity) {
    std::strncpy(name, "Render-Node7", capacity);
    return true;
}
bool noName(char*, size_t) { return false; }

class ComputerName : public ::testing::Test {
protected:
    void TearDown() override { setComputerNameSourceForTesting(nullptr); }
};

TEST_F(ComputerName, LowerCasedWithTheStoredLength) {
    setComputerNameSourceForTesting(mixedCaseName);
    char buf[64];
    uint32_t size = sizeof buf;
    EXPECT_EQ(getComputerName(buf, &size), 0);
    EXPECT_STREQ(buf, "render-node7");
    EXPECT_EQ(size, 13u);

    size = 12;  // one short of the terminator
    EXPECT_EQ(getComputerName(buf, &size), -1);
    EXPECT_EQ(size, 0u);
}

TEST_F(ComputerName, MissingNameGivesMinusOneAndSizeZero) {
    setComputerNameSourceForTesting(noName);
    char buf[64];
    uint32_t size = sizeof buf;
    EXPECT_EQ(getComputerName(buf, &size), -1);
    EXPECT_EQ(size, 0u);
}

TEST_F(ComputerName, TheMachinesNameIsLowerCase) {
    char buf[256];
    uint32_t size = sizeof buf;
    ASSERT_EQ(getComputerName(buf, &size), 0);
    EXPECT_EQ(size, std::strlen(buf) + 1);
    EXPECT_GT(std::strlen(buf), 0u);
    for (const char* p = buf; *p; ++p) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(*p))) << buf;
}

TEST(PhysicalMemory, RoundsUpToSixteen) {
    EXPECT_EQ(roundUpMemoryMB(16000), 16000u);
    EXPECT_EQ(roundUpMemoryMB(16001), 16016u);
    EXPECT_EQ(roundUpMemoryMB(15), 16u);
    EXPECT_EQ(roundUpMemoryMB(0), 0u);
    const uint64_t mb = getPhysicalMemoryMB();
    EXPECT_GT(mb, 0u);
    EXPECT_EQ(mb % 16, 0u);
}

std::string selfExe() {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(ProcessExePath, CallingProcessAndCutting) {
    char buf[PATH_MAX];
    ASSERT_TRUE(getProcessExePath(buf, sizeof buf, 0));
    EXPECT_EQ(std::string(buf), selfExe());
    EXPECT_EQ(std::string(buf).rfind("/sdkutils_base_tests"), std::string(buf).size() - 20);

    char small[5];
    ASSERT_TRUE(getProcessExePath(small, sizeof small, 0));
    EXPECT_EQ(std::string(small), selfExe().substr(0, 4));
}

TEST(ProcessExePath, AnotherProcess) {
    char* resolved = ::realpath("/bin/sleep", nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string expected = resolved;
    std::free(resolved);

    pid_t child = 0;
    char arg0[] = "sleep", arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    // The child shows its own executable once exec is through; until then it is a copy of us.
    char buf[PATH_MAX];
    bool ok = false;
    for (int i = 0; i < 100000; ++i) {
        ok = getProcessExePath(buf, sizeof buf, static_cast<uint32_t>(child));
        if (!ok || expected == buf) break;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(buf), expected);
}

TEST(ProcessExePath, ProcessThatCannotBeOpened) {
    char buf[64] = "junk";
    EXPECT_FALSE(getProcessExePath(buf, sizeof buf, 0x7FFFFFF0u));  // above any pid_max
    EXPECT_STREQ(buf, "");
}

TEST(ExeDirectory, EndsWithItsSeparator) {
    char dir[PATH_MAX], folder[PATH_MAX];
    ASSERT_TRUE(getExeDirectory(dir, sizeof dir));
    ASSERT_TRUE(getExecutableFolder(folder, sizeof folder));
    const std::string exe = selfExe();
    EXPECT_EQ(std::string(dir), exe.substr(0, exe.rfind('/') + 1));
    EXPECT_STREQ(dir, folder);
}

std::string g_debugText;
void captureDebug(const char* text) { g_debugText += text; }

TEST(DebugPrintf, FormatsAndCutsAt4095) {
    kxos::setDebugOutputSinkForTesting(captureDebug);
    g_debugText.clear();
    debugPrintf("[WinThreadManager] Terminating %i threads\n", 8);
    EXPECT_EQ(g_debugText, "[WinThreadManager] Terminating 8 threads\n");

    g_debugText.clear();
    const std::string longText(5000, 'q');
    debugPrintf("%s", longText.c_str());
    EXPECT_EQ(g_debugText, longText.substr(0, 4095));
    kxos::setDebugOutputSinkForTesting(nullptr);
}

// An allocator whose blocks start where the test says.
alignas(128) unsigned char g_arena[2048];
size_t g_offset = 0;
size_t g_requested = 0;
void* g_freed = nullptr;
bool g_failAlloc = false;
void* fakeAlloc(size_t size) {
    g_requested = size;
    return g_failAlloc ? nullptr : g_arena + g_offset;
}
void fakeFree(void* p) { g_freed = p; }

class AlignedMemory : public ::testing::Test {
protected:
    void SetUp() override {
        g_failAlloc = false;
        g_freed = nullptr;
        setAlignedAllocatorForTesting(fakeAlloc, fakeFree);
    }
    void TearDown() override { setAlignedAllocatorForTesting(nullptr, nullptr); }
};

TEST_F(AlignedMemory, FirstBoundaryWithRoomForTheStartPointer) {
    struct Row {
        size_t offsetPastBoundary;
        size_t expectedOffset;
    };
    const Row rows[] = {{120, 8}, {121, 135}, {0, 128}, {1, 127}, {127, 129}};
    for (const Row& row : rows) {
        g_offset = 128 + row.offsetPastBoundary;
        unsigned char* start = g_arena + g_offset;
        auto* p = static_cast<unsigned char*>(vmallocAligned(100));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p - start, static_cast<ptrdiff_t>(row.expectedOffset)) << row.offsetPastBoundary;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
        EXPECT_EQ(g_requested, 100u + 256u);
        void* stored;
        std::memcpy(&stored, p - 8, sizeof stored);
        EXPECT_EQ(stored, start);
        vfreeAligned(p);
        EXPECT_EQ(g_freed, start);
    }
}

TEST_F(AlignedMemory, FailuresAndNull) {
    g_failAlloc = true;
    EXPECT_EQ(vmallocAligned(10), nullptr);
    EXPECT_EQ(vmallocAligned(SIZE_MAX - 10), nullptr);
    vfreeAligned(nullptr);
    EXPECT_EQ(g_freed, nullptr);
}

TEST(AlignedMemoryReal, BlocksComeFromTheSdkAllocator) {
    const int64_t before = vmallocBytesInUse();
    auto* p = static_cast<unsigned char*>(vmallocAligned(1000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
    std::memset(p, 0xAB, 1000);
    EXPECT_GE(vmallocBytesInUse(), before + 1256);
    vfreeAligned(p);
    EXPECT_EQ(vmallocBytesInUse(), before);
}

}  // namespace
}  // namespace TsUtils
