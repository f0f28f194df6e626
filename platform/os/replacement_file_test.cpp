#include "platform/os/replacement_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"

namespace kxos {
namespace {

namespace fs = std::filesystem;

// A process that saves name: it writes its temporary, then waits, before the rename, for the
// signal that ends it. tmp is the temporary's name.
pid_t startSave(const std::string& name, bool hidden, std::string& tmp) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ReplacementFile file;
        const bool ok = file.create(name.c_str(), hidden) && std::fputs("half of it", file.file()) >= 0 &&
                        std::fflush(file.file()) == 0;
        const std::string written = ok ? std::string(file.temporaryName()) : std::string();
        (void)!::write(ready[1], written.c_str(), written.size() + 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    tmp.clear();
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c) tmp += c;
    ::close(ready[0]);
    return pid;
}

void killOutright(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// The saves still waiting are ended with the test, whatever its outcome.
struct Saves {
    ~Saves() {
        for (pid_t& pid : pids) killOutright(pid);
    }
    pid_t pids[4] = {-1, -1, -1, -1};
};

// A save killed outright between its write and its rename (SIGKILL, the OOM killer) leaves the
// file as it was, and its temporary beside it: the next save of that name removes that, hidden
// or not, and leaves alone what a running save writes and what a killed save of another name
// left (its own next save removes that).
TEST(ReplacementFiles, TheNextSaveRemovesWhatASaveKilledOutrightLeft) {
    const ScratchHome home;
    const std::string dir = home.path("tmp");
    const std::string scene = dir + "/scene.kestrix";
    std::ofstream(scene) << "the saved scene";

    std::string killedTmp, hiddenTmp, otherTmp, runningTmp;
    Saves saves;
    pid_t& killed = saves.pids[0] = startSave(scene, false, killedTmp);
    pid_t& hidden = saves.pids[1] = startSave(scene, true, hiddenTmp);
    pid_t& other = saves.pids[2] = startSave(dir + "/other.kestrix", false, otherTmp);
    pid_t& running = saves.pids[3] = startSave(scene, false, runningTmp);
    ASSERT_GT(killed, 0);
    ASSERT_GT(hidden, 0);
    ASSERT_GT(other, 0);
    ASSERT_GT(running, 0);
    for (const std::string* tmp : {&killedTmp, &hiddenTmp, &otherTmp, &runningTmp})
        ASSERT_FALSE(tmp->empty()) << "a save could not write its temporary";
    killOutright(killed);
    killOutright(hidden);
    killOutright(other);
    EXPECT_EQ(folderEntries(dir).size(), 5u);
    EXPECT_EQ(fileContent(scene), "the saved scene");

    ReplacementFile save;
    ASSERT_TRUE(save.create(scene.c_str()));
    const std::set<std::string> expected = {"scene.kestrix", fs::path(otherTmp).filename().string(),
                                            fs::path(runningTmp).filename().string(),
                                            fs::path(save.temporaryName()).filename().string()};
    EXPECT_EQ(folderEntries(dir), expected);
    ASSERT_GE(std::fputs("the new scene", save.file()), 0);
    int err = 0;
    const char* what = nullptr;
    ASSERT_TRUE(save.finish(err, what)) << err;
    ASSERT_EQ(::rename(save.temporaryName(), scene.c_str()), 0);
    save.renamed();
    EXPECT_EQ(fileContent(scene), "the new scene");

    killOutright(running);
    EXPECT_EQ(fileContent(runningTmp), "half of it");
}

// A save of the same file on another machine sharing the folder, or in another process-id
// namespace, names its temporary with an id this process may find ended (here: that of a child
// that has exited). While that save writes, its temporary stays.
TEST(ReplacementFiles, ATemporaryStillWrittenStaysWhateverTheIdInItsName) {
    const ScratchHome home;
    const std::string dir = home.path("tmp");
    const std::string scene = dir + "/scene.kestrix";
    std::ofstream(scene) << "the saved scene";

    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    std::string tmp;
    Saves saves;
    pid_t& elsewhere = saves.pids[0] = startSave(scene, false, tmp);
    ASSERT_GT(elsewhere, 0);
    ASSERT_FALSE(tmp.empty()) << "the save could not write its temporary";
    const std::string named = dir + "/scene.kestrix." + std::to_string(ended) + ".0.tmp";
    ASSERT_EQ(::rename(tmp.c_str(), named.c_str()), 0);

    ReplacementFile save;
    ASSERT_TRUE(save.create(scene.c_str()));
    EXPECT_EQ(fileContent(named), "half of it");
    save.abandon();
    // Once that save has ended, the next save removes what it left.
    killOutright(elsewhere);
    ASSERT_TRUE(save.create(scene.c_str()));
    EXPECT_FALSE(fs::exists(named));
}

}  // namespace
}  // namespace kxos
