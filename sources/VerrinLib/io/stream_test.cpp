/*
 * Exercises the streams in two groups: plain tests over memory, arrays and scripted sources, and
 * fixture tests over real files in a scratch folder. Failures are checked by the exact exception
 * message, and saving is also checked by listing the folder, which exposes leftover temporaries.
 * System failures are produced by replacing entries of the fileCalls() table, a state shared by
 * the whole process, so an injected entry stays in force until it is reset.
 */
#include "sources/VerrinLib/io/stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/buffered_stream.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/platform/linux/detail/file_calls.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::String;
using namespace Verrin::Io;

// Builds the text expected from Exception::fileAccess, converting the path the same way as pathOf
// does.
std::u16string accessMessage(const std::string& path) {
    return u"Cannot open/read/write file \"" + units(String::fromUtf8(path.c_str(), '?')) + u"\"";
}

class StreamFiles : public kestrix::testing::ScratchTree {
protected:
    // A test may take the folder's own rights away.
    void TearDown() override {
        // Passing an error code selects the overload that does not throw, so a failure here cannot
        // keep the base TearDown from running.
        std::error_code ignored;
        // Must come before the base TearDown: entries cannot be removed from a folder whose owner
        // has no write right.
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, ignored);
        ScratchTree::TearDown();
    }
    static Path pathOf(const std::string& name) { return Path(String::fromUtf8(name.c_str(), '?')); }
    // Lists every name in the folder, hidden ones included, so comparing the whole set also proves
    // that no temporary was left.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_root))
            names.insert(e.path().filename().string());
        return names;
    }
};

// Hands out its bytes in full reads, then throws, or delivers nothing without ever ending.
class ScriptedInput : public BinaryInputStream {
public:
    // Two arguments (n, false) give an input that ends normally, (n, true) one that fails after n
    // bytes, and (n, false, true) one that runs dry without reporting an end.
    ScriptedInput(int64_t bytes, bool throwAtEnd, bool endless = false)
        : m_left(bytes), m_throw(throwAtEnd), m_endless(endless) {}
    int64_t readImpl(void* destination, int64_t size) override {
        // Throws only once all bytes are out, so a copy of 70000 bytes writes chunks of 65536 and
        // 4464 before the third read fails.
        if (m_left == 0 && m_throw) throw Verrin::Exception(u"source failed");
        const int64_t n = std::min(size, m_left);
        std::memset(destination, 'x', static_cast<size_t>(n));
        m_left -= n;
        return n;
    }
    // True as soon as the last byte is delivered, with no short read needed, unlike for files. A
    // failing source reports no end, which makes the copy loop come back for the read that throws.
    bool eofImpl() override { return !m_endless && !m_throw && m_left == 0; }

private:
    int64_t m_left;
    bool m_throw;
    bool m_endless;
};

// Keeps the size of each write and ignores the bytes, which shows how a copy was cut into chunks.
class RecordingOutput : public BinaryOutputStream {
public:
    void writeImpl(const void*, int64_t size) override { writes.push_back(size); }
    std::vector<int64_t> writes;
};

TEST(BinaryStreams, PutBackReturnsTheLastReadBytes) {
    const std::string bytes = "0123456789abcdefghij";
    MemoryInputStream memory(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The reads of 10 below are larger than the 4 given here.
    ForwardingBufferedInputStream in(memory, 4);
    char first[10] = {};
    ASSERT_EQ(in.read(first, 10), 10);
    in.putBack(first, 10);
    EXPECT_FALSE(in.eof());
    char again[10] = {};
    ASSERT_EQ(in.read(again, 10), 10);
    EXPECT_EQ(std::string(again, 10), "0123456789");
    // The last read delivered 10 bytes, so 11 is one too many. This has to precede the empty reads
    // below, which set the last count to 0.
    EXPECT_EQ(messageOf([&] { in.putBack(again, 11); }),
              u"Io::BinaryInputStream::putBack() - putting back more than acquired during the last read.");
    // An empty read and a read to null both deliver 0, and both count as the last read.
    EXPECT_EQ(in.read(again, 0), 0);
    EXPECT_EQ(in.read(nullptr, 5), 0);
    EXPECT_EQ(in.lastReadCount(), 0);
}

TEST(BinaryStreams, SeekablePutBackMovesThePositionBack) {
    const char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryInputStream in(bytes, 8);
    char got[6];
    ASSERT_EQ(in.read(got, 6), 6);
    // The position goes from 6 back by 4 to 2; nothing is held in a put-back block.
    in.putBack(got + 2, 4);
    EXPECT_EQ(in.tellg(), 2);
}

TEST(BinaryStreams, MemoryStreamsKeepToTheirBlock) {
    const char bytes[8] = {};
    MemoryInputStream in(bytes, 8);
    char got[10];
    // Asking for 10 of 8 bytes falls short, which is what raises the end flag.
    EXPECT_EQ(in.read(got, 10), 8);
    EXPECT_TRUE(in.eof());
    // Position 8 is just past the last byte and still valid. The seek lowers the flag although
    // nothing is left to read.
    in.seekg(8, SeekOrigin::Begin);
    EXPECT_FALSE(in.eof());
    const std::u16string inBounds = u"MemoryInputStream: seeking outside memory boundaries.";
    // The three refused targets are 9, -1 and 8 + 1 = 9.
    EXPECT_EQ(messageOf([&] { in.seekg(9, SeekOrigin::Begin); }), inBounds);
    EXPECT_EQ(messageOf([&] { in.seekg(-1, SeekOrigin::Begin); }), inBounds);
    EXPECT_EQ(messageOf([&] { in.seekg(1, SeekOrigin::End); }), inBounds);
    EXPECT_EQ(messageOf([] { MemoryInputStream().tellg(); }), u"Using uninitialized MemoryInputStream");

    char block[4] = {};
    MemoryOutputStream out(block, 4);
    EXPECT_EQ(messageOf([&] { out.write("abcdef", 6); }),
              u"MemoryOutputStream: writing outside memory boundaries.");
    // The bytes that fit were stored before the exception, and the position stands at the
    // capacity.
    EXPECT_EQ(std::string(block, 4), "abcd");
    EXPECT_EQ(out.tellp(), 4);
    EXPECT_EQ(messageOf([&] { out.seekp(5, SeekOrigin::Begin); }),
              u"MemoryOutputStream: seeking outside memory boundaries.");
    EXPECT_EQ(messageOf([] { MemoryOutputStream(nullptr, 4); }), u"Using uninitialized MemoryOutputStream");
}

TEST(BinaryStreams, ArrayOutputOverwritesAndCountsEndBackwards) {
    ArrayOutputStream out;
    EXPECT_TRUE(out.data().empty());
    out.write("abc", 3);
    out.seekp(1, SeekOrigin::Begin);
    out.write("X", 1);
    ASSERT_EQ(out.data().size(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data().data()), 3), "aXc");
    // For this stream an offset from End counts backwards: size 3 and offset 1 give 3 - 1 = 2,
    // where the memory and file streams would go forwards.
    out.seekp(1, SeekOrigin::End);
    EXPECT_EQ(out.tellp(), 2);
    // Position 5 lies past the 3 bytes present. The write fills the gap at 3 and 4 with zeros and
    // makes the size 6.
    out.seekp(5, SeekOrigin::Begin);
    out.write("z", 1);
    // The explicit length 6 is needed because a string built from the literal alone would stop at
    // the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data().data()), 6), std::string("aXc\0\0z", 6));
}

TEST(BinaryStreams, ArrayOutputRefusesToGrowPastItsCount) {
    ArrayOutputStream out;
    out.write("abc", 3);
    // The seek itself is accepted; the write is what fails, as 2147483645 + 4 passes INT32_MAX by
    // 2.
    out.seekp(INT32_MAX - 2, SeekOrigin::Begin);
    EXPECT_EQ(messageOf([&] { out.write("abcd", 4); }),
              u"ArrayOutputStream: the array cannot hold more than 2 GiB.");
    EXPECT_EQ(out.data().size(), 3);
    // A negative position is also accepted by the seek and refused by the write. The size check
    // after each failure shows that the array was not touched.
    out.seekp(-1, SeekOrigin::Begin);
    EXPECT_EQ(messageOf([&] { out.write("a", 1); }),
              u"ArrayOutputStream: writing before the start of the array.");
    EXPECT_EQ(out.data().size(), 3);
}

TEST(BinaryStreams, ForwardingCopiesInChunksWithRunningTotals) {
    ScriptedInput empty(0, false);
    RecordingOutput none;
    int calls = 0;
    EXPECT_EQ(forwardStreamTo(empty, none, [&](int64_t) { ++calls; }), 0);
    // An empty input makes no progress call, not even one with a total of 0.
    EXPECT_EQ(calls, 0);

    ScriptedInput in(150000, false);
    RecordingOutput out;
    std::vector<int64_t> totals;
    EXPECT_EQ(forwardStreamTo(in, out, [&](int64_t total) { totals.push_back(total); }), 150000);
    // 150000 is two full chunks, 131072 bytes, plus 18928. The input reports its end together with
    // the last chunk.
    EXPECT_EQ(out.writes, (std::vector<int64_t>{65536, 65536, 18928}));
    EXPECT_EQ(totals, (std::vector<int64_t>{65536, 131072, 150000}));
}

TEST(BinaryStreams, ForwardingStopsWhenAReadDeliversNothing) {
    ScriptedInput stuck(1000, false, true);
    RecordingOutput out;
    // The second read delivers 0 while eof stays false, so only the test for an empty read ends
    // the loop. That empty read is not passed on as a write.
    EXPECT_EQ(forwardStreamTo(stuck, out), 1000);
    EXPECT_EQ(out.writes, (std::vector<int64_t>{1000}));
}

TEST_F(StreamFiles, FileEndAppearsOnlyAfterAShortRead) {
    put("a", "hello");
    FileInputStream in(path("a"));
    char got[8];
    // Exactly the 5 bytes present are read, so the system has not yet run into the end.
    EXPECT_EQ(in.read(got, 5), 5);
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(in.read(got, 8), 0);
    EXPECT_TRUE(in.eof());
    in.seekg(0, SeekOrigin::End);
    EXPECT_EQ(in.tellg(), 5);
    // The target 5 + 1 = 6 is past the size taken at opening, while 5 itself was accepted above.
    EXPECT_EQ(messageOf([&] { in.seekg(1, SeekOrigin::End); }), accessMessage(at("a")));
    EXPECT_EQ(messageOf([&] { in.seekg(-1, SeekOrigin::Begin); }), accessMessage(at("a")));
    in.close();
    EXPECT_EQ(messageOf([&] { in.close(); }), u"FileStream has not been opened.");
    // Reading a closed input has its own message, different from the one close() gives.
    EXPECT_EQ(messageOf([&] { in.read(got, 1); }), u"FileInputStream has not been opened.");
}

TEST_F(StreamFiles, OpeningRefusesMissingFilesFoldersAndASecondOpen) {
    EXPECT_EQ(messageOf([&] { FileInputStream in(path("missing")); }), accessMessage(at("missing")));
    // On Linux the C library can open a folder for reading, so this refusal does not follow from
    // the one for a missing file.
    EXPECT_EQ(messageOf([&] { FileInputStream in(pathOf(m_root)); }), accessMessage(m_root));
    EXPECT_EQ(messageOf([&] { FileOutputStream out(pathOf(m_root)); }), accessMessage(m_root));
    // A plain blocking open of a FIFO for reading waits for a writer; here it would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(messageOf([&] { FileInputStream in(path("fifo")); }), accessMessage(at("fifo")));
    put("a", "x");
    put("b", "y");
    FileInputStream in(path("a"));
    const std::u16string both =
        u"Opening an instance of FileStream that has already been opened. Current file name: " +
        units(String::fromUtf8(at("a").c_str(), '?')) + u" Requested file name: " +
        units(String::fromUtf8(at("b").c_str(), '?'));
    // The stream is still open on "a", and the message names both files.
    EXPECT_EQ(messageOf([&] { in.open(path("b")); }), both);
}

TEST_F(StreamFiles, WritingTruncatesOrAppendsAndKeepsTheMode) {
    put("a", std::string(100, 'a'));
    ASSERT_EQ(chmod(at("a").c_str(), 0640), 0);
    {
        FileOutputStream out(path("a"), FileOutputStream::Open::Append);
        // Append starts at the end of the 100 bytes present, not at 0.
        EXPECT_EQ(out.tellp(), 100);
        out.write("b", 1);
    }
    EXPECT_EQ(content("a"), std::string(100, 'a') + "b");
    {
        FileOutputStream out(path("a"), FileOutputStream::Open::Overwrite);
        // Overwriting empties the file itself and starts at 0. The file is not replaced by a new
        // one, so the mode set above must survive.
        EXPECT_EQ(out.tellp(), 0);
        out.write("new", 3);
        out.close();
    }
    EXPECT_EQ(content("a"), "new");
    struct stat st;
    ASSERT_EQ(stat(at("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    FileOutputStream moved(FileOutputStream(path("c")));
    EXPECT_TRUE(moved.isOpen());
}

TEST_F(StreamFiles, AReadErrorIsNotTheEndOfTheData) {
    // Far longer than the reads below, so a read that delivers nothing cannot be taken for the end
    // of the file.
    put("a", std::string(200000, 'a'));
    FileInputStream in(path("a"));
    char got[16];
    ASSERT_EQ(in.read(got, 16), 16);
    // Both entries are needed: readImpl throws only when a short count comes with a raised error
    // flag.
    Verrin::Linux::fileCalls().read = [](void*, size_t, size_t, FILE*) -> size_t {
        errno = EIO;
        return 0;
    };
    Verrin::Linux::fileCalls().error = [](FILE*) { return 1; };
    EXPECT_EQ(messageOf([&] { in.read(got, 16); }), accessMessage(at("a")));
    RecordingOutput out;
    // The copy must pass the exception on; returning 0 would look like an empty input.
    EXPECT_EQ(messageOf([&] { forwardStreamTo(in, out); }), accessMessage(at("a")));
    EXPECT_TRUE(out.writes.empty());
}

TEST_F(StreamFiles, SavingToAFileReplacesItOnlyWhenComplete) {
    ScriptedInput whole(70000, false);
    EXPECT_EQ(forwardStreamToFile(whole, path("new")), 70000);
    EXPECT_EQ(content("new"), std::string(70000, 'x'));

    // All 70000 bytes reach the temporary before the source fails, so this covers a save that
    // breaks off at the very end.
    ScriptedInput failing(70000, true);
    EXPECT_EQ(messageOf([&] { forwardStreamToFile(failing, path("none")); }), u"source failed");
    put("old", "older content");
    ASSERT_EQ(chmod(at("old").c_str(), 0604), 0);
    ScriptedInput failingAgain(70000, true);
    EXPECT_EQ(messageOf([&] { forwardStreamToFile(failingAgain, path("old")); }), u"source failed");
    EXPECT_EQ(content("old"), "older content");
    // Neither "none" nor a temporary of the two failed saves may appear.
    EXPECT_EQ(entries(), (std::set<std::string>{"new", "old"}));

    ScriptedInput replacing(10, false);
    forwardStreamToFile(replacing, path("old"));
    EXPECT_EQ(content("old"), std::string(10, 'x'));
    struct stat st;
    ASSERT_EQ(stat(at("old").c_str(), &st), 0);
    // The new content arrives in a different file that takes over the name, so the mode 0604 has
    // to be carried over from the old one.
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST_F(StreamFiles, SavingLeavesTheTargetWhenTheSystemFails) {
    using Verrin::Linux::fileCalls;
    // Each row breaks one system call. The lambdas capture nothing, so they convert to the plain
    // function pointers of the table, and a comma expression sets errno before giving the failure
    // result.
    const struct {
        const char* name;
        void (*inject)();
    } failures[] = {
        {"short write",
         [] { fileCalls().write = [](const void*, size_t, size_t, FILE*) -> size_t { return 0; }; }},
        {"flush", [] { fileCalls().flush = [](FILE*) { return errno = ENOSPC, EOF; }; }},
        {"error flag", [] { fileCalls().error = [](FILE*) { return 1; }; }},
        {"sync", [] { fileCalls().sync = [](int) { return errno = EIO, -1; }; }},
        // A stop just before the rename.
        {"rename", [] { fileCalls().rename = [](const char*, const char*) { return errno = EXDEV, -1; }; }},
    };
    for (const auto& failure : failures) {
        put("target", "kept");
        // Injected after put() so that the target is prepared with the real calls.
        failure.inject();
        ScriptedInput in(1000, false);
        EXPECT_EQ(messageOf([&] { forwardStreamToFile(in, path("target")); }), accessMessage(at("target")))
            << failure.name;
        // Restores the real calls before the next row, so each round has a single fault.
        Verrin::Linux::resetFileCalls();
        EXPECT_EQ(content("target"), "kept") << failure.name;
        // The failed save must also have removed its temporary.
        EXPECT_EQ(entries(), (std::set<std::string>{"target"})) << failure.name;
    }
}

TEST_F(StreamFiles, APreparedCommitSyncsFirstAndOnlyRenamesLater) {
    put("target", "kept");
    // Static because the replacement must be a plain function pointer, and a lambda that captures
    // a local would not convert to one. It is set to 0 separately so that a repeated run starts
    // afresh.
    static int syncs;
    syncs = 0;
    Verrin::Linux::fileCalls().sync = [](int fd) { return ++syncs, ::fdatasync(fd); };
    {
        Verrin::Io::ReplacingFileOutputStream out(path("target"));
        out.write("new", 3);
        out.prepareCommit();
        EXPECT_EQ(syncs, 1);
        EXPECT_EQ(content("target"), "kept");
        // prepareCommit closed the temporary, so a late write throws instead of changing what was
        // synced.
        EXPECT_NE(messageOf([&] { out.write("more", 4); }), u"");
        out.commit();
        // Still 1: the commit did not sync a second time.
        EXPECT_EQ(syncs, 1);
    }
    EXPECT_EQ(content("target"), "new");
    // A sync that fails throws at once and removes the temporary; so does an abandoned one.
    Verrin::Linux::fileCalls().sync = [](int) { return errno = EIO, -1; };
    Verrin::Io::ReplacingFileOutputStream failing(path("target"));
    EXPECT_EQ(messageOf([&] { failing.prepareCommit(); }), accessMessage(at("target")));
    Verrin::Linux::resetFileCalls();
    // The failure dropped the helper, so the stream counts as closed.
    EXPECT_FALSE(failing.isOpen());
    {
        Verrin::Io::ReplacingFileOutputStream abandoned(path("target"));
        // Leaving the block without commit must remove the temporary even though it was complete
        // and synced.
        abandoned.prepareCommit();
    }
    EXPECT_EQ(content("target"), "new");
    EXPECT_EQ(entries(), (std::set<std::string>{"target"}));
}

TEST_F(StreamFiles, SavingThroughALinkKeepsTheLinkAndRefusesFolders) {
    put("real", "old");
    ASSERT_EQ(symlink(at("real").c_str(), at("link").c_str()), 0);
    ScriptedInput in(3, false);
    forwardStreamToFile(in, path("link"));
    struct stat st;
    // lstat describes the link itself; stat would follow it and hide whether the link had been
    // replaced by a file.
    ASSERT_EQ(lstat(at("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The content went to the file behind the link.
    EXPECT_EQ(content("real"), "xxx");
    ASSERT_EQ(mkdir(at("folder").c_str(), 0700), 0);
    ScriptedInput again(3, false);
    EXPECT_EQ(messageOf([&] { forwardStreamToFile(again, path("folder")); }), accessMessage(at("folder")));
}

TEST_F(StreamFiles, SavingIntoAReadOnlyFolderCreatesNothing) {
    // Permission bits do not stop the superuser, so the folder used below would not refuse the
    // save.
    if (geteuid() == 0) {
        // The superuser writes into read-only folders, but not into the kernel's own.
        ScriptedInput in(3, false);
        EXPECT_EQ(messageOf([&] { forwardStreamToFile(in, pathOf("/proc/self/verrin_saved")); }),
                  accessMessage("/proc/self/verrin_saved"));
        EXPECT_NE(access("/proc/self/verrin_saved", F_OK), 0);
        return;
    }
    put("kept", "kept");
    // Without the write right no temporary can be created, so the save fails before it writes
    // anything. TearDown gives the right back.
    ASSERT_EQ(chmod(m_root.c_str(), 0500), 0);
    ScriptedInput in(3, false);
    EXPECT_EQ(messageOf([&] { forwardStreamToFile(in, path("new")); }), accessMessage(at("new")));
    EXPECT_EQ(entries(), (std::set<std::string>{"kept"}));
}

}  // namespace
