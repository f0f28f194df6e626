#include "platform/os/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/win_errors.h"

namespace kxos {
namespace {

TEST(SingleInstance, SecondBlockOfTheKeyFindsTheFirstUntilItIsReleased) {
    ScratchHome home;
    SingleInstanceBlock first, second;
    ASSERT_EQ(first.create("kestrix_shmem", 1), SingleInstanceBlock::kCreated);
    EXPECT_TRUE(first.holds());
    EXPECT_EQ(first.lockPath(), home.path("run") + "/kestrix_shmem.lock");
    EXPECT_EQ(second.create("kestrix_shmem", 1), SingleInstanceBlock::kAlreadyExists);
    EXPECT_EQ(second.error(), kErrorAlreadyExists);
    EXPECT_FALSE(second.holds());

    SingleInstanceBlock other;
    EXPECT_EQ(other.create("another_key", 1), SingleInstanceBlock::kCreated);

    first.release();
    EXPECT_EQ(second.create("kestrix_shmem", 1), SingleInstanceBlock::kCreated);
    EXPECT_EQ(second.error(), kErrorSuccess);
}

TEST(SingleInstance, WithoutARuntimeFolderTheLockLivesInThePrivateTempFolder) {
    ScratchHome home;
    ::unsetenv("XDG_RUNTIME_DIR");
    SingleInstanceBlock block;
    ASSERT_EQ(block.create("kestrix_shmem", 1), SingleInstanceBlock::kCreated);
    EXPECT_EQ(block.lockPath(),
              home.path("tmp") + "/kestrix-" + std::to_string(::geteuid()) + "/kestrix_shmem.lock");
    struct stat st;
    ASSERT_EQ(::stat(block.lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A private temporary folder that cannot be used is named with the system's words for why.
TEST(SingleInstance, AnUnusableTempFolderGivesTheSystemsReason) {
    struct Case {
        const char* tmp;   // TMPDIR under the scratch home
        bool fileInPlace;  // the private folder's name taken by a file
        int32_t error;
        std::string reason;
    } const cases[] = {
        {"missing/tmp", false, kErrorPathNotFound, std::strerror(ENOENT)},
        {"tmp", true, kErrorAccessDenied, "it is not a folder"},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", home.path(c.tmp).c_str(), 1);
        const std::string folder = home.path(c.tmp) + "/kestrix-" + std::to_string(::geteuid());
        if (c.fileInPlace) std::ofstream(folder) << "not a folder";
        SingleInstanceBlock block;
        EXPECT_EQ(block.create("kestrix_shmem", 1), SingleInstanceBlock::kFailed) << c.tmp;
        EXPECT_EQ(block.error(), c.error) << c.tmp;
        EXPECT_EQ(block.reason(), c.reason) << c.tmp;
        EXPECT_EQ(block.lockPath(), folder + "/kestrix_shmem.lock") << c.tmp;
    }
}

TEST(SingleInstance, AKilledHolderLeavesNoStaleBlock) {
    ScratchHome home;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstanceBlock block;
        char c = block.create("kestrix_shmem", 1) == SingleInstanceBlock::kCreated ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    SingleInstanceBlock block;
    EXPECT_EQ(block.create("kestrix_shmem", 1), SingleInstanceBlock::kAlreadyExists);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(block.create("kestrix_shmem", 1), SingleInstanceBlock::kCreated);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(SingleInstance, ProgramsStartedByTheHolderDoNotKeepTheBlock) {
    ScratchHome home;
    SingleInstanceBlock block;
    ASSERT_EQ(block.create("kestrix_shmem", 1), SingleInstanceBlock::kCreated);
    ChildProcess cat;
    ASSERT_TRUE(cat.start("/bin/cat", {"cat"}));
    block.release();
    SingleInstanceBlock next;
    EXPECT_EQ(next.create("kestrix_shmem", 1), SingleInstanceBlock::kCreated);  // cat still runs
    cat.finish();
}

TEST(SingleInstance, APlantedLinkIsNotFollowed) {
    ScratchHome home;
    const std::string victim = home.path("data") + "/victim";
    ASSERT_EQ(::symlink(victim.c_str(), (home.path("run") + "/kestrix_shmem.lock").c_str()), 0);
    SingleInstanceBlock block;
    EXPECT_EQ(block.create("kestrix_shmem", 1), SingleInstanceBlock::kFailed);
    EXPECT_NE(block.error(), kErrorAlreadyExists);
    struct stat st;
    EXPECT_NE(::lstat(victim.c_str(), &st), 0);  // not created through the link
    EXPECT_EQ(block.create("", 1), SingleInstanceBlock::kFailed);
}

}  // namespace
}  // namespace kxos
