/*
 * Checks the file functions against real folders on disk and the frame name builders against
 * tables of inputs and results. Tests that touch the disk use ScratchTree, which makes a root
 * before the test body and removes it afterwards, with at, write and read working relative to it.
 * Refused operations are collected as Refusal records, whose calls run while the list is built,
 * and expectRefusals then compares code, location, message and system reason. Some of these cases
 * lean on Linux itself: /proc refuses changes, and FullDisk mounts a tiny tmpfs.
 */
#include "sdkutils/base/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/watchdog_for_tests.h"
#include "sdkutils/base/system_reason.h"

namespace TsUtils {
namespace {

namespace fs = std::filesystem;

// A fresh folder under TMPDIR for each test.
class ScratchTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = kxos::uniqueScratchFolder("kx_files_");
        // With an empty root, at() would give paths directly under "/". A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
        // This overload reports through ec instead of throwing, so a file that cannot be removed
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string at(const std::string& rel) const { return root + "/" + rel; }
    void write(const std::string& rel, const std::string& content) const {
        // The temporary stream is closed at the end of this statement, so the content can be read
        // by the next line of the test.
        std::ofstream(at(rel), std::ios::binary) << content;
    }
    std::string read(const std::string& rel) const { return kxos::fileContent(at(rel)); }
    std::string root;
};

// first() can be null, hence the guard. For a wrapped error it gives the outer record, the one
// with the path in its message, and not the system's reason beneath it.
std::string messageOf(const ErrorCode& e) { return e.first() ? e.first()->message : ""; }
std::string locationOf(const ErrorCode& e) {
    return e.first() && e.first()->location ? e.first()->location : "";
}

TEST_F(ScratchTree, QueriesTakeBackslashesAsSeparators) {
    ASSERT_EQ(::mkdir(at("d").c_str(), 0777), 0);
    write("d/f.bin", "12345");
    // Only the joints after root are backslashes. Taken literally they would be part of one long
    // name that does not exist, so each success below shows that they were converted.
    const std::string file = root + "\\d\\f.bin";
    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_TRUE(fileExists(at("d").c_str()));
    EXPECT_FALSE(isDirectory(file.c_str()));
    EXPECT_TRUE(isDirectory((root + "\\d").c_str()));
    EXPECT_EQ(getFileSize(file.c_str()), 5);
    // A bound far above the 0 that stands for failure, and one that a present clock passes when
    // counting in seconds.
    EXPECT_GT(getFileModificationTime(file.c_str()), 1000000000);

    FileStatInfo info{};
    ASSERT_EQ(fileStat(&info, file.c_str()), 0);
    EXPECT_EQ(info.size, 5);
    EXPECT_GT(info.accessTime, 0);
    EXPECT_GT(info.creationTime, 0);

    FILE* f = fopenUtf8(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Zeroed and longer than the five bytes of the file, so the text is still NUL-terminated after
    // the read.
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);
    std::fclose(f);
    EXPECT_STREQ(text, "12345");
}

TEST_F(ScratchTree, QueriesOfMissingOrEmptyPaths) {
    const std::string missing = at("nope");
    EXPECT_FALSE(fileExists(missing.c_str()));
    EXPECT_FALSE(isDirectory(missing.c_str()));
    EXPECT_FALSE(fileExists(nullptr));
    EXPECT_FALSE(fileExists(""));
    FileStatInfo info{};
    // fileStat hands out the errno value itself, while the two shorthands below fold each failure
    // into -1 or 0.
    EXPECT_EQ(fileStat(&info, missing.c_str()), ENOENT);
    EXPECT_EQ(getFileSize(missing.c_str()), -1);
    EXPECT_EQ(getFileSize(""), -1);
    EXPECT_EQ(getFileSize(nullptr), -1);
    EXPECT_EQ(getFileModificationTime(missing.c_str()), 0);
    EXPECT_EQ(getFileModificationTime(nullptr), 0);
    EXPECT_EQ(fopenUtf8(missing.c_str(), "rb"), nullptr);
    EXPECT_EQ(fopenUtf8(nullptr, "rb"), nullptr);
}

TEST_F(ScratchTree, ReadOpensTakeOnlyRegularFilesAndNeverBlock) {
    // Paths are bytes: a name that is not UTF-8 opens like any other.
    const std::string odd = "caf\xE9\xFF.bin";
    write(odd, "abc");
    const std::string fifo = at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A regression blocks on the FIFO: the watchdog then ends the run instead of hanging it.
    const kxos::TestWatchdog watchdog(20, "a read open blocked on a FIFO");
    // Each of these modes starts with 'r' and so takes the regular-file route. "r+b" also covers
    // the O_RDWR choice, with the '+' in the middle of the mode.
    for (const char* mode : {"rb", "r", "r+b"}) {
        // Cleared so that the value checked next comes from this open and not from an earlier one.
        errno = 0;
        EXPECT_EQ(fopenUtf8(fifo.c_str(), mode), nullptr) << mode;
        // A FIFO gives ENXIO and a folder EISDIR, so a caller can tell from errno what stood at
        // the path.
        EXPECT_EQ(errno, ENXIO) << mode;
        errno = 0;
        EXPECT_EQ(fopenUtf8(root.c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EISDIR) << mode;
        FILE* f = fopenUtf8(at(odd).c_str(), mode);
        ASSERT_NE(f, nullptr) << mode;
        char text[4] = {};
        EXPECT_EQ(std::fread(text, 1, 3, f), 3u);
        EXPECT_STREQ(text, "abc");
        std::fclose(f);
    }
    // Writing is not a read from outside: it creates as before.
    FILE* w = fopenUtf8(at("new.txt").c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fclose(w);
    EXPECT_TRUE(fileExists(at("new.txt").c_str()));
}

TEST_F(ScratchTree, CreatePathMakesEveryMissingFolder) {
    // Both kinds of separator in one path: three folders are missing, and each must be made before
    // the next.
    const std::string path = root + "\\a\\b/c";
    EXPECT_TRUE(createPath(path.c_str()).isOk());
    EXPECT_TRUE(isDirectory(at("a/b/c").c_str()));
    // With the slash at the end, "c" is completed at a separator. stat finds it there, so no mkdir
    // is tried.
    EXPECT_TRUE(createPath((path + "/").c_str()).isOk());  // all there already

    // With the last component a file name, that one is left alone.
    EXPECT_TRUE(createPathImpl(at("x/y/name.txt").c_str(), false).isOk());
    EXPECT_TRUE(isDirectory(at("x/y").c_str()));
    EXPECT_FALSE(fileExists(at("x/y/name.txt").c_str()));
}

TEST_F(ScratchTree, CreatePathOverAFileIsCode183) {
    write("file.txt", "x");
    // Here the file is the last component, reached at the final character, so the path in the
    // message has no slash at its end.
    ErrorCode e = createPath(at("file.txt").c_str());
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.getCode(), 183);
    EXPECT_EQ(locationOf(e), "createPathImpl");
    EXPECT_EQ(messageOf(e), at("file.txt") + " already exists, but is not a valid directory");

    // Here the file is a middle component. The prefix runs up to and including the separator,
    // which is why the message shows "file.txt/".
    e = createPath(at("file.txt/sub").c_str());
    EXPECT_EQ(e.getCode(), 183);
    EXPECT_EQ(messageOf(e), at("file.txt/") + " already exists, but is not a valid directory");
}

// What the system refused, in its own words: the code callers branch on, the path in the message
// and the system's reason as a record of its own.
struct Refusal {
    // Names the case in the output when a check fails.
    const char* what;
    // The call is made while the list of cases is built, so whatever it needs on disk must be
    // prepared before the list.
    ErrorCode error;
    // The Windows-style number that pathErrorCode gives, not the errno value: a missing folder is
    // 3 here while err is ENOENT.
    int32_t code;
    const char* location;
    // The message without its end; expectRefusals adds ": " and the strerror text of err.
    std::string message;
    // The errno value expected from the system, checked both as a number and by its text.
    int err;
};

void expectRefusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        // A fatal check: a case that did not fail has no record to look at, and the cases after it
        // are not checked either.
        ASSERT_TRUE(c.error.isError()) << c.what;
        EXPECT_EQ(c.error.getCode(), c.code) << c.what;
        EXPECT_EQ(locationOf(c.error), c.location) << c.what;
        EXPECT_EQ(messageOf(c.error), c.message + ": " + std::strerror(c.err)) << c.what;
        EXPECT_EQ(systemReasonNumber(c.error), c.err) << c.what;
        EXPECT_STREQ(systemReasonOf(c.error).c_str(), std::strerror(c.err)) << c.what;
        // The whole text is searched, nested reason included. The mapped code is for callers to
        // branch on, so neither Windows wording nor a bracketed 3 or 5 may show up in what a
        // person reads.
        const std::string text = c.error.toString().c_str();
        for (const char* windows : {"The system cannot", "Access is denied", "The directory", "(3)", "(5)"})
            EXPECT_EQ(text.find(windows), std::string::npos) << c.what << ": " << text;
    }
}

// A small tmpfs that really fills up, its blocks and its inodes; it needs the right to mount (root here).
class FullDisk {
public:
    explicit FullDisk(const std::string& dir) : m_dir(dir) {
        // mount runs only if the folder was made, and the flag is true only if both worked. The
        // size has room for four blocks of 4096 bytes. Of the two inodes the root folder takes one
        // and "fill" the other, so none is left for a new folder.
        m_mounted = ::mkdir(dir.c_str(), 0777) == 0 &&
                    ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k,nr_inodes=2") == 0;
        if (!m_mounted) return;
        std::ofstream fill(dir + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        // write returns the stream, which tests false once the disk takes no more, so the loop
        // ends at the first failed write.
        while (fill.write(block.data(), block.size())) {
        }
    }
    ~FullDisk() {
        // MNT_DETACH takes the mount out of the tree even if something in it is still in use. The
        // object is a local of the test body, so this happens before TearDown removes the scratch
        // folder that holds the mount point.
        if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    std::string m_dir;
    bool m_mounted = false;
};

// Under /proc the first folder is refused, and the two below it fail because of that. The report
// must name the first one, with the slash that ends its prefix. On the full disk "full" exists
// already, so "a" is the first to fail.
TEST_F(ScratchTree, CreatePathReportsTheFirstFolderThatCannotBeMadeWithTheSystemsReason) {
    // The process file system takes no new folders, whoever runs the test.
    std::vector<Refusal> cases = {
        {"under /proc", createPath("/proc/kestrix_no_such_folder/sub/deeper"), 2, "createPathImpl",
         "Cannot create the folder /proc/kestrix_no_such_folder/", ENOENT},
    };
    // Must be filled before the createPath call below and stay mounted during it.
    FullDisk full(at("full"));
    if (full.mounted())
        cases.push_back({"on a full disk", createPath(at("full/a/b").c_str()), 112, "createPathImpl",
                         "Cannot create the folder " + at("full/a/"), ENOSPC});
    // Runs ahead of the skip, so the /proc case is checked even where nothing can be mounted.
    expectRefusals(cases);
    if (!full.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here for the full disk";
}

TEST_F(ScratchTree, CreatePathRejectsLongAndEmptyPathsBeforeTouchingTheDisk) {
    std::string longPath = at("first");
    while (longPath.size() < 300) longPath += "/abcdefghij";
    // The loop above adds 11 characters at a time and may overshoot. The cut makes the length
    // exactly 300, over the limit of 260 but still within createPathImpl's buffer of 1024.
    longPath.resize(300);
    ErrorCode e = createPath(longPath.c_str());
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_EQ(messageOf(e), "Path length exceeds MAX_PATH");
    // Not even the first folder is there, which shows that the length is checked ahead of the
    // walk.
    EXPECT_FALSE(fileExists(at("first").c_str()));

    e = createPath("");
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_EQ(messageOf(e), "Empty string argument");
    EXPECT_EQ(createPath(nullptr).getCode(), -1);
}

TEST_F(ScratchTree, DeleteFile) {
    write("f", "x");
    EXPECT_TRUE(deleteFile(at("f").c_str()).isOk());
    EXPECT_FALSE(fileExists(at("f").c_str()));
    EXPECT_TRUE(deleteFile(at("f").c_str()).isOk()) << "a missing file is no failure";
    // An empty name is a wrong argument and not a missing file, so ignoring missing files does not
    // cover it.
    EXPECT_TRUE(deleteFile("").isError());

    write("file.txt", "x");
    ASSERT_EQ(::mkdir(at("d").c_str(), 0777), 0);
    const std::string dir = at("d");
    // The first two cases share ENOENT and differ only in the folder: it exists for code 2 and is
    // missing for code 3. A file in the place of a folder (ENOTDIR) also gives 3, while EISDIR and
    // EPERM both give 5. The first case calls deleteFileImpl directly, because deleteFile would
    // report success for it.
    expectRefusals({
        {"missing", deleteFileImpl(at("f").c_str(), false), 2, "deleteFileImpl", "Cannot delete " + at("f"),
         ENOENT},
        {"in a missing folder", deleteFile(at("missing_folder/f").c_str()), 3, "deleteFileImpl",
         "Cannot delete " + at("missing_folder/f"), ENOENT},
        {"under a file", deleteFile(at("file.txt/f").c_str()), 3, "deleteFileImpl",
         "Cannot delete " + at("file.txt/f"), ENOTDIR},
        {"a folder", deleteFile(dir.c_str()), 5, "deleteFileImpl", "Cannot delete " + dir, EISDIR},
        {"a /proc file", deleteFile("/proc/self/status"), 5, "deleteFileImpl",
         "Cannot delete /proc/self/status", EPERM},
    });
}

TEST_F(ScratchTree, MoveFileReplacesTheTarget) {
    write("from", "new");
    write("to", "old content");
    // The target exists and is written with a backslash, so this covers the replacement and the
    // conversion in one call.
    EXPECT_TRUE(moveFile(at("from").c_str(), (root + "\\to").c_str()).isOk());
    EXPECT_FALSE(fileExists(at("from").c_str()));
    EXPECT_EQ(read("to"), "new");

    write("file.txt", "x");
    const std::string to = at("to");
    // The missing source and the missing target folder both come back from rename as ENOENT.
    // moveFile checks whether the source is there and picks the path to judge by, hence 2 and 3. A
    // move between file systems is reported as 17, since moveFile does not fall back to copying.
    expectRefusals({
        {"missing source", moveFile(at("from").c_str(), at("other").c_str()), 2, "TsUtils::moveFile",
         "Cannot move " + at("from") + " to " + at("other"), ENOENT},
        {"into a missing folder", moveFile(to.c_str(), at("no/such/folder/x").c_str()), 3,
         "TsUtils::moveFile", "Cannot move " + to + " to " + at("no/such/folder/x"), ENOENT},
        {"under a file", moveFile(to.c_str(), at("file.txt/x").c_str()), 3, "TsUtils::moveFile",
         "Cannot move " + to + " to " + at("file.txt/x"), ENOTDIR},
        {"to another disk", moveFile("/proc/self/status", to.c_str()), 17, "TsUtils::moveFile",
         "Cannot move /proc/self/status to " + to, EXDEV},
    });
    // "to" was the source of two refused moves and the target of another, and it must have come
    // through all of them unchanged.
    EXPECT_EQ(read("to"), "new");
}

TEST_F(ScratchTree, FileListSkipsDotEntriesAndSortsByBytes) {
    // The name with bytes above 0x7F sorts last when compared as unsigned char; as signed char it
    // would come first. "..x" and ".hidden" check that only the exact names "." and ".." are left
    // out.
    for (const char* name : {"b.txt", "a.txt", "..x", ".hidden", "\xC3\xA9.txt", "noext"}) write(name, "");
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0777), 0);

    FileList list((root + "/*.*").c_str());
    EXPECT_TRUE(list.listed());
    // Six files and one folder: "noext" and "sub" match "*.*" although they have no dot.
    ASSERT_EQ(list.count(), 7);
    list.sort();
    const std::vector<std::string> expected = {at("..x"),   at(".hidden"), at("a.txt"),       at("b.txt"),
                                               at("noext"), at("sub"),     at("\xC3\xA9.txt")};
    for (const std::string& path : expected) {
        const char* p = list.next();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, path);
    }
    EXPECT_EQ(list.next(), nullptr);
    // Only the cursor goes back. The directory is not read again, so the sorted order holds and
    // at(0) is still the first path.
    list.rewind();
    ASSERT_NE(list.next(), nullptr);
    EXPECT_EQ(std::string(list.at(0)), at("..x"));
}

TEST_F(ScratchTree, FileListPatternsAndFailures) {
    for (const char* name : {"a.txt", "b.txt", "c.png", "ab.txt"}) write(name, "");
    FileList txt((root + "\\?.txt").c_str());
    // '?' stands for exactly one character, so "ab.txt" is not matched.
    ASSERT_EQ(txt.count(), 2);
    txt.sort();
    EXPECT_EQ(std::string(txt.at(0)), at("a.txt"));
    EXPECT_EQ(std::string(txt.at(1)), at("b.txt"));

    // A pattern without wildcards matches just the entry of that name.
    FileList one((root + "/c.png").c_str());
    EXPECT_EQ(one.count(), 1);

    FileList none((root + "/*.none").c_str());
    EXPECT_FALSE(none.listed());
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(none.next(), nullptr);

    // A folder that cannot be opened looks the same to the caller as a pattern without a match:
    // not listed and empty.
    FileList missing(at("no_folder/*.*").c_str());
    EXPECT_FALSE(missing.listed());
    EXPECT_EQ(missing.count(), 0);

    FileList null(nullptr);
    EXPECT_FALSE(null.listed());
}

TEST(ExpandFrameNumber, Table) {
    struct Row {
        const char* pattern;
        int32_t frame;
        const char* expected;
    };
    // The rows cover the cut to the low digits, the place of the sign, the width limit of 12 and
    // text that only resembles a field. For "%5u" at -1 the unsigned value is 4294967295, of which
    // the last five digits remain. "%011d" at the lowest int32_t has ten digits and one place
    // over, which the sign takes.
    const Row rows[] = {
        {"out_<frame04>.png", 7, "out_0007.png"},
        {"out_<frame4>.png", 7, "out_   7.png"},
        {"a%03d.exr", 12, "a012.exr"},
        {"a%d%%", 5, "a5%%"},
        {"<frame2>", 123, "23"},
        {"<frame05>", -3, "-0003"},
        {"<frame5>", -3, "   -3"},
        {"<frame3>", -12, "-12"},
        {"<frame2>", -12, "12"},  // the digits fill the field: no sign
        {"<frame03>", -1234, "234"},
        {"<frame99>", 7, "           7"},
        {"<frame099>", 7, "000000000007"},
        {"<frame99999999999999999999>", 5, "           5"},
        {"<frame>", -42, "-42"},
        {"<frame0>", 42, "42"},
        {"%d", -2147483647 - 1, "-2147483648"},
        {"%011d", -2147483647 - 1, "-2147483648"},
        {"%4i|%4D|%04I", -5, "  -5|  -5|-005"},
        {"%5u", -1, "67295"},
        {"%012U", 7, "000000000007"},
        {"%u", -1, "4294967295"},
        {"%x %s 100%", 3, "%x %s 100%"},
        {"%%d", 4, "%%d"},
        {"<fram> <frame4 <frameX> <FRAME4>", 1, "<fram> <frame4 <frameX> <FRAME4>"},
        {"f<frame4>_%d", 12, "f  12_12"},
        {"", 1, ""},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(expandFrameNumber(row.pattern, row.frame).c_str(), row.expected) << row.pattern;
    EXPECT_STREQ(expandFrameNumber(nullptr, 1).c_str(), "");
}

TEST(ExpandFrameNumber, WithText) {
    // Each of the four fields takes the text as it is, without regard to its width or zero flag.
    // The "%%" keeps both signs.
    EXPECT_STREQ(expandFrameNumber("a<frame04>b%03dc%%<frame>%u", 7, "##").c_str(), "a##b##c%%####");
    // An empty text removes the field; it does not bring the number back.
    EXPECT_STREQ(expandFrameNumber("a%d", 7, "").c_str(), "a");
    EXPECT_STREQ(expandFrameNumber(nullptr, 7, "x").c_str(), "");
}

TEST(MakeFrameFileName, Table) {
    struct Row {
        const char* name;
        int digits;
        int32_t frame;
        bool addDot;
        int outputSize;
        const char* expected;
    };
    // In "img_%d_#.png" the counter takes the frame and the '#' stays, because a successful
    // expansion ends the work. The capital D of "a%2Dfinal.png" is no output counter, so the
    // number goes before the extension. The 100000 digits are cut to a width of 4096, of which an
    // output of 8 shows seven characters.
    const Row rows[] = {
        {"img_#.png", 4, 7, true, 64, "img_0007.png"},
        {"img.png", 4, 7, true, 64, "img.0007.png"},
        {"img.png", 4, 7, false, 64, "img0007.png"},
        {"img", 4, 7, true, 64, "img0007"},
        {"i##.png", 2, 3, true, 64, "i0303.png"},
        {"img.%04d.png", 2, 3, true, 64, "img.0003.png"},
        {"img_%d_#.png", 4, 12, true, 64, "img_12_#.png"},
        {"100%d/img.png", 4, 7, true, 64, "100%d/img.0007.png"},
        {"img.%04d.png", 0, 3, true, 64, "img.%04d.png"},
        {"a%2Dfinal.png", 4, 3, true, 64, "a%2Dfinal.0003.png"},
        {"img_#.png", 4, -7, true, 64, "img_-007.png"},
        {"img_#.png", 2, 12345, true, 64, "img_12345.png"},
        {"dir#/img_#.png", 3, 5, true, 64, "dir#/img_005.png"},
        {"dir#\\im.g.png", 3, 5, true, 64, "dir#\\im.g.005.png"},
        {"a#/i#m#g.png", 0, 5, true, 64, "a#/img.png"},
        {"a#/i#m#g.png", -1, 5, true, 64, "a#/img.png"},
        {"img_#.png", 4, 7, true, 6, "img_0"},
        {"#", 100000, 7, true, 8, "0000000"},
        {"#", 100000, -7, true, 8, "-000000"},
    };
    for (const Row& row : rows) {
        char out[64];
        // Filled with a visible letter, so that a missing NUL is not hidden by memory that happens
        // to be zero.
        std::memset(out, 'Z', sizeof out);
        makeFrameFileName(row.name, row.digits, row.frame, out, row.outputSize, row.addDot);
        EXPECT_STREQ(out, row.expected) << row.name << " digits " << row.digits;
    }
    // Starts with text in it, so the empty result shows that a null name still writes to the
    // output.
    char out[8] = "zzz";
    makeFrameFileName(nullptr, 4, 1, out, sizeof out, true);
    EXPECT_STREQ(out, "");
    makeFrameFileName("a#", 4, 1, nullptr, 8, true);  // nothing to write into
}

TEST(InsertBeforeExtension, Table) {
    struct Row {
        const char* name;
        const char* text;
        bool addDot;
        int outputSize;
        const char* expected;
    };
    // An existing dot before the extension is not doubled, but a null text counts as empty and
    // still gets its dot: "a.b" becomes "a..b". With a size of 8, seven characters and the NUL
    // fit, which leaves "image.0".
    const Row rows[] = {
        {"image.png", "0007", true, 64, "image.0007.png"},
        {"image.png", "0007", false, 64, "image0007.png"},
        {"image..png", "0007", true, 64, "image.0007.png"},
        {"a.b.c", "X", true, 64, "a.b.X.c"},
        {".profile", "X", true, 64, ".profileX"},
        {"dir/.cfg", "X", true, 64, "dir/.cfgX"},
        {"dir.v2/file", "X", true, 64, "dir.v2/fileX"},
        {"dir.v2\\file.tif", "X", true, 64, "dir.v2\\file.X.tif"},
        {"image.png", "0007", true, 8, "image.0"},
        {nullptr, "X", true, 64, "X"},
        {"a.b", nullptr, true, 64, "a..b"},
    };
    for (const Row& row : rows) {
        char out[64];
        insertBeforeExtension(row.name, row.text, out, row.outputSize, row.addDot);
        EXPECT_STREQ(out, row.expected) << (row.name ? row.name : "(null)");
    }
}

TEST_F(ScratchTree, ListFilesByPatternGivesFullPathsWithoutDotEntries) {
    ASSERT_EQ(::mkdir(at("d").c_str(), 0777), 0);
    write("d/a.txt", "1");
    write("d/b.bin", "2");
    ASSERT_EQ(::mkdir(at("d/sub").c_str(), 0777), 0);
    struct Case {
        const char* pattern;
        bool result;
        // Written in byte order, because the paths found are sorted before the two lists are
        // compared.
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"d/*.*", true, {"a.txt", "b.bin", "sub"}},
        {"d/*.txt", true, {"a.txt"}},
        {"d/?.bin", true, {"b.bin"}},
        {"d/*.png", false, {}},
        {"missing/*.*", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A new table for each case, since listFilesByPattern adds to what the table already
        // holds.
        Table<CharString> out;
        EXPECT_EQ(listFilesByPattern(at(c.pattern).c_str(), out), c.result);
        std::vector<std::string> got;
        for (const CharString& path : out) got.push_back(path.c_str());
        // readdir promises no order, so the result has to be sorted before it can be compared.
        std::sort(got.begin(), got.end());
        std::vector<std::string> want;
        // The folder is fixed to "d/", so a case that expects names must have its pattern in that
        // folder.
        for (const std::string& name : c.names) want.push_back(at("d/" + name));
        EXPECT_EQ(got, want);
    }
    // An empty folder still matches its own dot entries, which are not listed.
    Table<CharString> out;
    EXPECT_TRUE(listFilesByPattern(at("d/sub/*.*").c_str(), out));
    EXPECT_EQ(out.count(), 0);
}

TEST(GetModuleFolder, IsTheTestProgramsFolderWithItsSlash) {
    char buffer[4096];
    ASSERT_TRUE(getModuleFolder(buffer, sizeof(buffer)));
    // The function is linked into the test program, so its module is the executable. canonical
    // resolves links just as realpath does in getModuleFolder, which makes the two paths
    // comparable.
    const std::string exe = fs::canonical("/proc/self/exe").string();
    EXPECT_EQ(std::string(buffer), exe.substr(0, exe.rfind('/') + 1));
    // Too small for the folder with its slash and NUL. The array is left unset, so the empty
    // string checked below must have been written by the failing call.
    char tiny[4];
    EXPECT_FALSE(getModuleFolder(tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "");
    EXPECT_FALSE(getModuleFolder(nullptr, 10));
}

}  // namespace
}  // namespace TsUtils
