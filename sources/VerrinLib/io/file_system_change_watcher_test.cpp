/*
 * Checks both watchers against real files in a scratch tree, with the system's read and poll
 * replaced through changeCalls() so that failures and rare records can be produced on demand. The
 * fixture installs fakeRead and fakePoll, which pass calls through until a test sets one of the
 * atomic globals. FileSystemChangeWatcher calls back on its own thread, so Recorder stores changes
 * under a lock and the test thread polls for the expected state. To show that a file got no
 * report, a test waits for a later, visible event or for waitForPass before it compares counts.
 */
#include "sources/VerrinLib/io/file_system_change_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/platform/linux/detail/change_calls.h"
#include "sources/VerrinLib/platform/poll_until_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::pollUntil;
using Verrin::Io::DirectoryChangeWatcher;
using Verrin::Io::FileChange;
using Verrin::Io::FileSystemChangeWatcher;
using Verrin::Linux::changeCalls;

// The changes one watch was told, in order.
class Recorder {
public:
    // The function keeps a plain pointer to this recorder, so the recorder must outlive the watch.
    // The tests declare it before the CallbackLifetime, which is therefore destroyed first.
    Verrin::Function<void(FileChange)> callback() {
        return [this](FileChange change) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_changes.push_back(change);
        };
    }
    // Returns a copy made under the lock, so the caller can walk it while the watch thread goes on
    // appending.
    std::vector<FileChange> changes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes;
    }
    size_t count() const { return changes().size(); }
    bool has(FileChange change) const {
        // Walks the copy, which lives until the loop ends; the lock is not held during the search.
        for (FileChange c : changes())
            if (c == change) return true;
        return false;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<FileChange> m_changes;
};

// Injected behaviour, read by the replaced calls on the watch thread.
std::atomic<int> g_fakeReports{0};  // reports still to replace by the fake record
// Set before g_fakeReports: fakeRead looks at the mask as soon as it sees a count above zero.
std::atomic<uint32_t> g_fakeMask{0};
std::atomic<bool> g_failReads{false};
std::atomic<bool> g_failPolls{false};
std::atomic<int> g_failedPolls{0};
std::atomic<bool> g_released{false};
std::atomic<bool> g_secondPollAfterRelease{false};

// Drains what the system reported and hands back one record of the fake mask instead.
ssize_t fakeRead(int fd, void* buffer, size_t size) {
    // The real read is not made here, so the report stays in the queue and the descriptor stays
    // readable.
    if (g_failReads) return errno = EIO, -1;
    if (g_fakeReports.load() > 0) {
        char sink[4096];
        // Empties the queue, since a record left behind would be reported by the next read beside
        // the fake one. The loop ends when read returns zero or less, which needs a non-blocking
        // descriptor: a blocking one would hang here.
        while (::read(fd, sink, sizeof sink) > 0) {
        }
        g_fakeReports--;
        struct inotify_event event {};
        // The system gives an overflow record the descriptor -1, as it belongs to no watch. Other
        // records carry 1, the first number an inotify instance hands out, and each
        // DirectoryChangeWatcher has its own instance. The length field stays 0, so no name
        // follows and the header is the whole record.
        event.wd = g_fakeMask == IN_Q_OVERFLOW ? -1 : 1;
        event.mask = g_fakeMask;
        std::memcpy(buffer, &event, sizeof event);
        return static_cast<ssize_t>(sizeof event);
    }
    return ::read(fd, buffer, size);
}

int fakePoll(struct pollfd* fds, unsigned long count, int timeoutMs) {
    if (g_failPolls) {
        if (++g_failedPolls == 2) g_secondPollAfterRelease = g_released.load();
        return errno = ENOMEM, -1;
    }
    return ::poll(fds, count, timeoutMs);
}

class ChangeWatcherTest : public kestrix::testing::ScratchTree {
protected:
    void SetUp() override {
        ScratchTree::SetUp();
        // g_fakeMask needs no reset: it is read only while g_fakeReports is above zero.
        g_fakeReports = 0;
        g_failReads = false;
        g_failPolls = false;
        g_failedPolls = 0;
        g_released = false;
        g_secondPollAfterRelease = false;
        changeCalls().read = fakeRead;
        changeCalls().poll = fakePoll;
    }
    // The watchers are locals of the test body, so their threads are joined by now and none is
    // inside a call while it is swapped back.
    void TearDown() override {
        Verrin::Linux::resetChangeCalls();
        // The rest time is shared by the whole process; without this, the 1 or 60000 ms of one
        // test would carry over into the next.
        Verrin::Io::Detail::setChangeWatchBackoffMilliseconds(200);
        ScratchTree::TearDown();
    }
    // One write call: one modification report.
    void append(const std::string& name) const {
        // Without O_CREAT the file must exist already, so a missing one fails here instead of
        // adding a creation report.
        const int fd = ::open(at(name).c_str(), O_WRONLY | O_APPEND);
        // A failed ASSERT leaves this helper, not the test that called it; the test then runs into
        // its own wait.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    // The watcher's lock is held while a report is handled: taking it waits for the pass.
    static void waitForPass(FileSystemChangeWatcher& watcher) {
        const bool suspended = watcher.areNotificationsSuspended();
        watcher.suspendNotifications();
        // A watcher that was suspended before stays so, or the changes collected for it would be
        // delivered too early.
        if (!suspended) watcher.resumeNotifications();
    }
};

TEST_F(ChangeWatcherTest, ReportsWritesRemovalsAndNewFilesOfTheWatchedName) {
    put("a.txt", "a");
    put("d.txt", "d");
    FileSystemChangeWatcher watcher;
    Recorder a, d;
    const Verrin::CallbackLifetime la = watcher.watchFile(path("a.txt"), a.callback());
    const Verrin::CallbackLifetime ld = watcher.watchFile(path("d.txt"), d.callback());

    append("a.txt");
    ASSERT_TRUE(pollUntil([&] { return a.has(FileChange::Modified); }));
    std::filesystem::remove(at("a.txt"));
    ASSERT_TRUE(pollUntil([&] { return a.has(FileChange::Removed); }));
    put("a.txt", "");
    ASSERT_TRUE(pollUntil([&] { return a.has(FileChange::Added); }));
    // An Added is already recorded from the put above, so has() could not tell the rename's report
    // from it; the count can.
    const size_t before = a.count();
    put("b.tmp", "");
    // Renaming over an existing a.txt is reported as Added, not as Modified: for the directory, a
    // new file has taken the name.
    std::filesystem::rename(at("b.tmp"), at("a.txt"));
    ASSERT_TRUE(pollUntil([&] { return a.count() > before; }));
    EXPECT_EQ(a.changes().back(), FileChange::Added);

    // Other files and subfolders of the folder: nothing for a; d's report comes after them.
    const size_t settled = a.count();
    put("c.txt", "c");
    std::filesystem::create_directory(at("sub"));
    append("d.txt");
    ASSERT_TRUE(pollUntil([&] { return d.has(FileChange::Modified); }));
    EXPECT_EQ(a.count(), settled);
}

TEST_F(ChangeWatcherTest, SuspendedChangesAreDeliveredInOrderOnResumption) {
    put("a.txt", "a");
    put("b.txt", "b");
    // Each change is taken and stored before the next is made.
    static std::atomic<int> s_reads;
    // The replacement lambda below captures nothing, so its counter is static. It is initialised
    // once per process and must be set back by hand when the test is repeated.
    s_reads = 0;
    std::atomic<int>& reads = s_reads;
    // Installed before the watcher exists, because its constructor starts the thread that makes
    // these calls.
    changeCalls().read = [](int fd, void* buffer, size_t size) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n > 0) ++s_reads;
        return n;
    };
    FileSystemChangeWatcher watcher;
    Recorder a, b;
    const Verrin::CallbackLifetime la = watcher.watchFile(path("a.txt"), a.callback());
    Verrin::CallbackLifetime lb = watcher.watchFile(path("b.txt"), b.callback());
    watcher.suspendNotifications();
    EXPECT_TRUE(watcher.areNotificationsSuspended());
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"write", [&] { append("a.txt"); }},
        {"remove", [&] { std::filesystem::remove(at("a.txt")); }},
        {"create", [&] { put("a.txt", ""); }},
        {"other", [&] { append("b.txt"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.first);
        const int seen = reads;
        step.second();
        ASSERT_TRUE(pollUntil([&] { return reads > seen; }));
        // The count rises inside the read, before the report has been stored. Taking the lock
        // waits for the rest of that pass, so the next step cannot overtake this one.
        waitForPass(watcher);
    }
    EXPECT_EQ(a.count(), 0u);
    lb.reset();  // b's file is dropped before what was stored for it is delivered
    watcher.resumeNotifications();
    ASSERT_TRUE(pollUntil([&] { return a.count() >= 3; }));
    EXPECT_EQ(a.changes(),
              (std::vector<FileChange>{FileChange::Modified, FileChange::Removed, FileChange::Added}));
    EXPECT_EQ(b.count(), 0u);
}

TEST_F(ChangeWatcherTest, TwoWatchesOfOneFileBothFireUntilOneEnds) {
    put("a.txt", "a");
    FileSystemChangeWatcher watcher;
    Recorder first, second;
    Verrin::CallbackLifetime l1 = watcher.watchFile(path("a.txt"), first.callback());
    const Verrin::CallbackLifetime l2 = watcher.watchFile(path("A.TXT"), second.callback());  // any case
    append("a.txt");
    ASSERT_TRUE(pollUntil([&] { return first.count() >= 1 && second.count() >= 1; }));
    l1.reset();
    waitForPass(watcher);
    // The counts are taken after the pass that may still have been running when l1 ended, so a
    // late call for the first watch is not mistaken for a new one.
    const size_t ended = first.count(), going = second.count();
    append("a.txt");
    ASSERT_TRUE(pollUntil([&] { return second.count() > going; }));
    EXPECT_EQ(first.count(), ended);

    // The watch thread's system name is its name cut to 15 bytes.
    bool named = false;
    // The system lists one folder per thread here. The watcher is still alive, so its thread is
    // among them.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        // The prefix _VERRIN_ takes 8 bytes and FileSys the other 7; Linux keeps 16 bytes per
        // name, the last for the terminator.
        named = named || comm == "_VERRIN_FileSys";
    }
    EXPECT_TRUE(named);
}

TEST_F(ChangeWatcherTest, ACallbackThatThrowsEndsThePassButNotTheWatch) {
    put("a.txt", "a");
    put("b.txt", "b");
    Verrin::Io::Detail::setChangeWatchBackoffMilliseconds(1);  // each throw ends a pass
    FileSystemChangeWatcher watcher;
    std::atomic<int> thrown{0};
    const Verrin::CallbackLifetime la = watcher.watchFile(path("a.txt"), [&](FileChange) {
        ++thrown;
        throw std::runtime_error("callback failed");
    });
    Recorder b;
    const Verrin::CallbackLifetime lb = watcher.watchFile(path("b.txt"), b.callback());
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        append("a.txt");
        // One append per round: reaching round 3 shows that the watch outlived the two throws
        // before it.
        ASSERT_TRUE(pollUntil([&] { return thrown >= round; }));
    }
    append("b.txt");
    ASSERT_TRUE(pollUntil([&] { return b.count() >= 1; }));
    // One write gives exactly one Modified, so the failures of a's callback neither lost nor
    // repeated b's report.
    EXPECT_EQ(b.changes(), std::vector<FileChange>{FileChange::Modified});
}

// The directory and the system's reason, in its words.
TEST_F(ChangeWatcherTest, AMissingDirectoryCannotBeWatched) {
    put("plain.txt", "x");
    const struct {
        const char* file;
        const char* folder;
        const char16_t* reason;
    } cases[] = {
        {"missing/a.txt", "missing", u"No such file or directory"},
        {"plain.txt/a.txt", "plain.txt", u"Not a directory"},
    };
    for (const auto& c : cases) {
        FileSystemChangeWatcher watcher;
        Recorder r;
        // The call throws before a lifetime is returned, so there is nothing to keep. The message
        // names the folder, not the file that was asked for.
        const std::u16string message = messageOf([&] { watcher.watchFile(path(c.file), r.callback()); });
        EXPECT_EQ(message, u"Failed to create a handle for directory '" +
                               kestrix::testing::units(path(c.folder).genericStr().view()) + u"': " +
                               c.reason);
    }
}

TEST_F(ChangeWatcherTest, ADirectoryWatcherReportsOnRequestAndAWaitConsumesTheReport) {
    put("a.txt", "a");
    DirectoryChangeWatcher watcher(path(""));
    // The file was made before the watcher, so nothing is pending, and a time-out of 0 returns at
    // once.
    EXPECT_FALSE(Verrin::Io::waitForChange(watcher, 0));
    std::filesystem::create_directory(at("sub"));  // folders are not reported...
    append("a.txt");                               // ...files are
    ASSERT_TRUE(Verrin::Io::waitForChange(watcher, 5000));
    // The record is still unread here, yet the second wait is false: readiness is signalled once
    // per report, and processChanges below still finds it.
    EXPECT_FALSE(Verrin::Io::waitForChange(watcher, 0));
    std::vector<std::pair<FileChange, std::u16string>> seen;
    EXPECT_TRUE(watcher.processChanges([&](FileChange change, const Verrin::String& name) {
        seen.push_back({change, kestrix::testing::units(name.view())});
    }));
    EXPECT_EQ(seen, (std::vector<std::pair<FileChange, std::u16string>>{{FileChange::Modified, u"a.txt"}}));
    // The queue was emptied by the call before, and a call with nothing ready throws instead of
    // returning false.
    EXPECT_NE(messageOf([&] { watcher.processChanges([](FileChange, const Verrin::String&) {}); }), u"");

    // A dropped queue calls nothing; what comes later is reported again.
    g_fakeMask = IN_Q_OVERFLOW;
    g_fakeReports = 1;
    // The fake record needs a real one first: this write makes the descriptor readable, then
    // fakeRead swallows it and returns the overflow.
    append("a.txt");
    ASSERT_TRUE(Verrin::Io::waitForChange(watcher, 5000));
    seen.clear();
    const auto record = [&](FileChange change, const Verrin::String& name) {
        seen.push_back({change, kestrix::testing::units(name.view())});
    };
    EXPECT_TRUE(watcher.processChanges(record));
    EXPECT_TRUE(seen.empty());
    append("a.txt");
    ASSERT_TRUE(Verrin::Io::waitForChange(watcher, 5000));
    EXPECT_TRUE(watcher.processChanges(record));
    EXPECT_EQ(seen, (std::vector<std::pair<FileChange, std::u16string>>{{FileChange::Modified, u"a.txt"}}));
}

TEST_F(ChangeWatcherTest, ABrokenOrFailingWatchIsDroppedAndItsFilesRemoved) {
    const struct {
        const char* name;
        bool failReads;
        uint32_t fakeMask;
    } rows[] = {{"the system ended the watch", false, IN_IGNORED},
                {"the folder was deleted", false, IN_DELETE_SELF},
                {"reading keeps failing", true, 0}};
    Verrin::Io::Detail::setChangeWatchBackoffMilliseconds(1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        put("a.txt", "a");
        FileSystemChangeWatcher watcher;
        Recorder r;
        const Verrin::CallbackLifetime l = watcher.watchFile(path("a.txt"), r.callback());
        g_fakeMask = row.fakeMask;
        // A row with a mask replaces one report; the row without one relies on failing reads
        // instead. Both are set before the append, since that write is what makes the thread read.
        g_fakeReports = row.fakeMask ? 1 : 0;
        g_failReads = row.failReads;
        append("a.txt");
        // a.txt is still on disk. Removed here means that the watch on its directory was lost,
        // which is how the owner of the watch learns of it.
        ASSERT_TRUE(pollUntil([&] { return r.has(FileChange::Removed); }));
        g_failReads = false;
        // The folder can be watched anew.
        Recorder again;
        // The first lifetime is still held, so a dropped watch must not stand in the way of a new
        // one for the same file.
        const Verrin::CallbackLifetime l2 = watcher.watchFile(path("a.txt"), again.callback());
        waitForPass(watcher);
        append("a.txt");
        ASSERT_TRUE(pollUntil([&] { return again.has(FileChange::Modified); }));
    }
}

TEST_F(ChangeWatcherTest, AFailedWaitRestsBeforeTheNextPass) {
    Verrin::Io::Detail::setChangeWatchBackoffMilliseconds(60000);  // ended by the wake below
    // Set before the watcher is made, since its thread may poll as soon as the constructor has
    // started it.
    g_failPolls = true;
    FileSystemChangeWatcher watcher;
    ASSERT_TRUE(pollUntil([] { return g_failedPolls >= 1; }));
    // Set before the wake, so that a poll caused by it finds the flag raised.
    g_released = true;
    watcher.resumeNotifications();  // wakes the thread from its rest
    ASSERT_TRUE(pollUntil([] { return g_failedPolls >= 2; }));
    EXPECT_TRUE(g_secondPollAfterRelease);
    g_failPolls = false;
}

}  // namespace
