/*
 * Runs the open and read helpers against real files, links, FIFOs, sockets and pipes, and checks
 * the descriptor, errno and the bytes involved. The refused writes are followed by a look at the
 * target's content, since a truncation made before the checks would not show in the return value.
 * The chunk tests pass a Chunks object through the sink's context pointer: collect fills it and
 * joined puts the pieces back together. The interruption test needs no scratch home, only a pipe
 * and a signal handler, which holds for the whole process and is put back before the test ends.
 */
#include "platform/os/safe_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/watchdog_for_tests.h"

namespace kxos {
namespace {

TEST(SafeOpen, CreatesWithMode0600AndTruncatesOnlyWhenAsked) {
    ScratchHome home;
    const std::string path = home.path("tmp") + "/file.txt";
    int fd = openPrivateFileForWriting(path.c_str(), false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    ::close(fd);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Opened again without truncate and with nothing written, the file must keep its five bytes.
    fd = openPrivateFileForWriting(path.c_str(), false);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fileContent(path), "hello");

    // The looser mode is set on an existing file, where the mode given to open has no effect, so
    // only the fchmod after the checks can bring back 0600.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    fd = openPrivateFileForWriting(path.c_str(), true);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fileContent(path), "");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SafeOpen, PlantedLinksAndSpecialFilesAreRefusedAndLeftAlone) {
    ScratchHome home;
    const std::string victim = home.path("data") + "/victim.txt";
    std::ofstream(victim) << "precious";
    const std::string symlinkPath = home.path("tmp") + "/sym";
    const std::string hardlinkPath = home.path("data") + "/hard";
    const std::string fifoPath = home.path("tmp") + "/fifo";
    ASSERT_EQ(::symlink(victim.c_str(), symlinkPath.c_str()), 0);
    // A hard link cannot cross file systems, so it sits in the victim's own folder. It raises the
    // link count to 2, which the st_nlink check refuses.
    ASSERT_EQ(::link(victim.c_str(), hardlinkPath.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
    // These fail at different points: O_NOFOLLOW stops the symlink in the open, the hard link
    // opens and fails the link count, a FIFO without a reader gives ENXIO to a non-blocking open
    // for writing, and a folder cannot be opened for writing.
    for (const std::string& path : {symlinkPath, hardlinkPath, fifoPath, home.path("tmp")}) {
        // Cleared so that a nonzero errno afterwards must come from this call and not from an
        // earlier one.
        errno = 0;
        EXPECT_EQ(openPrivateFileForWriting(path.c_str(), true), -1) << path;
        EXPECT_NE(errno, 0);
    }
    EXPECT_EQ(fileContent(victim), "precious");
    EXPECT_EQ(openPrivateFileForWriting("", true), -1);
    EXPECT_EQ(openPrivateFileForWriting(nullptr, true), -1);
}

TEST(SafeOpen, OnlyRegularFilesOpenForReadingAndNothingBlocks) {
    ScratchHome home;
    const std::string dir = home.path("tmp");
    const std::string file = dir + "/plain.txt";
    std::ofstream(file) << "text";
    const std::string link = dir + "/link";
    const std::string fifo = dir + "/fifo";
    const std::string socketPath = dir + "/sock";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes the terminating zero as well.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string path;
        int accessMode;
        int err;  // 0: opens
    };
    // The link opens here because reading, unlike private writing, does not use O_NOFOLLOW: what
    // counts is the file it leads to. A FIFO opened for reading with O_NONBLOCK succeeds at once,
    // so its ENXIO comes from the check on the opened descriptor.
    const Case cases[] = {
        {file, O_RDONLY, 0},           {file, O_RDWR, 0},       {link, O_RDONLY, 0},
        {fifo, O_RDONLY, ENXIO},       {fifo, O_RDWR, ENXIO},   {"/dev/null", O_RDONLY, ENXIO},
        {socketPath, O_RDONLY, ENXIO}, {dir, O_RDONLY, EISDIR}, {dir + "/missing", O_RDONLY, ENOENT},
        {"", O_RDONLY, ENOENT},
    };
    // A regression that blocks on a FIFO fails the run instead of hanging it.
    kxos::TestWatchdog watchdog(20, "an open blocked");
    for (const Case& c : cases) {
        errno = 0;
        const int fd = openRegularFile(c.path.c_str(), c.accessMode);
        if (c.err == 0) {
            ASSERT_GE(fd, 0) << c.path << ": " << std::strerror(errno);
            // The open itself was made with O_NONBLOCK, so this shows that the flag was cleared
            // before the descriptor was handed out.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.path;
            char buf[8];
            // Four is the length of "text", which both the plain path and the link lead to.
            EXPECT_EQ(::read(fd, buf, sizeof buf), 4) << c.path;
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1) << c.path;
            EXPECT_EQ(errno, c.err) << c.path;
            // ENOENT is the one error in the table that says nothing about the kind of file, so
            // callers can tell a missing file from a refused one.
            EXPECT_EQ(isNotRegularFileError(errno), c.err != ENOENT) << c.path;
        }
    }
    EXPECT_EQ(openRegularFile(nullptr, O_RDONLY), -1);
    ::close(sock);
}

// stopAfter is the number of chunks at which collect asks for the end; the default is too large to
// be reached.
struct Chunks {
    std::vector<std::string> seen;
    size_t stopAfter = SIZE_MAX;
};

// Copies the bytes, because readAllBytes reuses its buffer for the next chunk. The chunk that
// reaches the limit is still kept: with stopAfter 1 the first is stored, then 1 < 1 is false and
// the reading stops.
bool collect(void* context, const char* data, size_t size) {
    auto* chunks = static_cast<Chunks*>(context);
    chunks->seen.emplace_back(data, size);
    return chunks->seen.size() < chunks->stopAfter;
}

std::string joined(const Chunks& chunks) {
    std::string all;
    for (const std::string& c : chunks.seen) all += c;
    return all;
}

TEST(ReadAllBytes, HandsOverEverythingInOrderUntilTheEnd) {
    ScratchHome home;
    const std::string path = home.path("tmp") + "/long.txt";
    std::string content;
    // The pattern repeats every 26 bytes, which does not divide 4096, so full chunks lost or
    // swapped would shift the letters and show in the comparison.
    for (int i = 0; i < 10000; ++i) content += static_cast<char>('a' + i % 26);
    std::ofstream(path) << content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Chunks chunks;
    EXPECT_TRUE(readAllBytes(fd, collect, &chunks));
    EXPECT_EQ(joined(chunks), content);
    // 10000 bytes in chunks of at most 4096 take at least three: 4096, 4096 and 1808.
    EXPECT_GE(chunks.seen.size(), 3u);
    for (const std::string& c : chunks.seen) EXPECT_LE(c.size(), 4096u);

    // At the end already: no chunk, and done.
    Chunks none;
    EXPECT_TRUE(readAllBytes(fd, collect, &none));
    EXPECT_TRUE(none.seen.empty());

    // Into a string: appended after what it held.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    std::string text = "<";
    EXPECT_TRUE(readAllBytes(fd, text));
    EXPECT_EQ(text, "<" + content);
    ::close(fd);
    // Reading the closed descriptor returns -1, which the string form must report as false rather
    // than as the end of the file.
    EXPECT_FALSE(readAllBytes(fd, text));
}

TEST(ReadAllBytes, StopsWhenTheSinkDoesAndFailsOnAFailedRead) {
    ScratchHome home;
    const std::string path = home.path("tmp") + "/long.txt";
    // 9000 bytes need at least three chunks, so seeing a single one proves that the sink ended the
    // reading, not the end of the file.
    std::ofstream(path) << std::string(9000, 'x');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Chunks chunks;
    chunks.stopAfter = 1;
    EXPECT_FALSE(readAllBytes(fd, collect, &chunks));
    EXPECT_EQ(chunks.seen.size(), 1u);
    ::close(fd);

    Chunks none;
    errno = 0;
    EXPECT_FALSE(readAllBytes(-1, collect, &none));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(none.seen.empty());
}

// At namespace scope because the handler is a lambda turned into a plain function pointer, which
// can capture nothing.
std::atomic<int> g_interruptions{0};

TEST(ReadAllBytes, GoesOnAfterAnInterruptedRead) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = [](int) { ++g_interruptions; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked read returns EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    // The signal is aimed at this thread: one sent to the process could be delivered to the writer
    // and leave the read undisturbed.
    const pthread_t reader = ::pthread_self();
    std::thread writer([&] {
        // The first pause lets the reader block in read before the signal. The second keeps the
        // pipe empty meanwhile, so the read ends with EINTR instead of data. Closing the write end
        // afterwards gives the reader its end of file.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(::write(pipeFds[1], "after", 5), 5);
        ::close(pipeFds[1]);
    });
    Chunks chunks;
    EXPECT_TRUE(readAllBytes(pipeFds[0], collect, &chunks));
    // The handler is put back only after the join, since the default action of SIGUSR1 would end
    // the process if the signal came later.
    writer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    ::close(pipeFds[0]);
    EXPECT_EQ(g_interruptions.load(), 1);
    EXPECT_EQ(joined(chunks), "after");
}

}  // namespace
}  // namespace kxos
