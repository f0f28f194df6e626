#include "platform/os/shared_objects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

namespace kxos {
namespace {

std::string uniqueName(const char* what) {
    return "/kxos_test_" + std::string(what) + "_" + std::to_string(getpid());
}

bool exists(const std::string& name) {
    struct stat st {};
    return ::stat(("/dev/shm" + name).c_str(), &st) == 0;
}

TEST(SharedObjectsTest, CreatorAndOpenerShareBytesAndTheLastUnlinks) {
    const std::string name = uniqueName("segment");
    const mode_t old = umask(0);
    SharedSegment a;
    ASSERT_TRUE(a.open(name, 4096)) << a.errorText();
    umask(old);
    EXPECT_TRUE(a.created());
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SharedSegment b;
    ASSERT_TRUE(b.open(name, 4096)) << b.errorText();
    EXPECT_FALSE(b.created());
    std::strcpy(static_cast<char*>(a.data()), "frames");
    EXPECT_STREQ(static_cast<const char*>(b.data()), "frames");

    a.close();
    EXPECT_TRUE(exists(name));
    b.close();
    EXPECT_FALSE(exists(name));
}

TEST(SharedObjectsTest, SegmentLeftByADeadProcessIsSetUpAfresh) {
    const std::string name = uniqueName("stale");
    const pid_t child = fork();
    if (child == 0) {
        SharedSegment left;
        if (!left.open(name, 256)) _exit(1);
        std::memset(left.data(), 0x77, 256);
        _exit(0);  // gone without closing: the segment stays behind
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(exists(name));

    SharedSegment fresh;
    ASSERT_TRUE(fresh.open(name, 256)) << fresh.errorText();
    EXPECT_TRUE(fresh.created());
    EXPECT_EQ(static_cast<const uint8_t*>(fresh.data())[0], 0);
    fresh.close();
    EXPECT_FALSE(exists(name));
}

TEST(SharedObjectsTest, EventInitialStateOnlyFromItsCreator) {
    const std::string name = uniqueName("initial");
    NamedEvent creator;
    ASSERT_TRUE(creator.open(name, true)) << creator.errorText();
    EXPECT_TRUE(creator.created());
    NamedEvent opener;
    ASSERT_TRUE(opener.open(name, false));
    EXPECT_FALSE(opener.created());
    // The opener's "not signalled" changed nothing; the wait takes the signal and clears it.
    EXPECT_TRUE(opener.wait(0));
    EXPECT_FALSE(creator.wait(50));
    creator.set();
    creator.reset();
    EXPECT_FALSE(opener.wait(0));
}

TEST(SharedObjectsTest, EventWakesAWaiterInAnotherProcess) {
    const std::string name = uniqueName("wake");
    NamedEvent ready;
    ASSERT_TRUE(ready.open(name, false));
    const pid_t child = fork();
    if (child == 0) {
        NamedEvent theirs;
        if (!theirs.open(name, false)) _exit(2);
        _exit(theirs.wait(20000) ? 0 : 1);
    }
    ready.set();
    int status = 0;
    auto reaped = std::async(std::launch::async, [&] { return waitpid(child, &status, 0); });
    ASSERT_EQ(reaped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reaped.get(), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ready.close();
    EXPECT_FALSE(exists(name));
}

}  // namespace
}  // namespace kxos
