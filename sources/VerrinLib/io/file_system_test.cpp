/*
 * Runs the file functions on a real scratch tree and compares their answers with what the standard
 * library or the system sees there. Paths go through path() for the library and through at() for
 * the independent setup and checks. Where an outcome depends on an error or on abilities of the
 * file system, a test replaces a single system call through fileSystemCalls() or fileCalls(). Such
 * a replacement stays in force for the following steps until it is reset, so the order of the
 * steps within a test matters.
 */
#include "sources/VerrinLib/io/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using namespace Verrin::Io;

class FileSystemTree : public kestrix::testing::ScratchTree {
protected:
    // The names below the root, in the order given.
    std::vector<std::string> names(const Verrin::Stack<Path>& paths) const {
        std::vector<std::string> out;
        for (const Path& p : paths) {
            std::string text = kestrix::testing::utf8(p.genericStr());
            // With a root of /tmp/s, /tmp/s/sub/z.png becomes sub/z.png. A path outside the root
            // is kept whole, so it shows up in the comparison instead of being cut wrongly.
            out.push_back(text.rfind(m_root + "/", 0) == 0 ? text.substr(m_root.size() + 1) : text);
        }
        return out;
    }
};

// Gives the type that names() returns. The parentheses of the call also hold the commas of a
// braced list together, which EXPECT_EQ would otherwise take for separate arguments.
std::vector<std::string> list(std::initializer_list<const char*> items) {
    return {items.begin(), items.end()};
}

TEST_F(FileSystemTree, ExistenceAndLinkAnswers) {
    put("file", "x");
    std::filesystem::create_directory(at("dir"));
    std::filesystem::create_symlink(at("file"), at("fileLink"));
    std::filesystem::create_symlink(at("dir"), at("dirLink"));
    std::filesystem::create_symlink(at("gone"), at("dangling"));
    // Longer than the 255 bytes Linux file systems commonly allow for one name, so the query
    // itself fails instead of finding nothing.
    const std::string longName(300, 'n');
    // The file and folder answers follow a link to its target, the link answer looks at the entry
    // itself. A dangling link is therefore neither file nor folder but still a link.
    struct Case {
        std::string name;
        bool file, dir, link;
    } cases[] = {
        {"file", true, false, false},           {"dir", false, true, false},
        {"fileLink", true, false, true},        {"dirLink", false, true, true},
        {"dangling", false, false, true},       {"missing", false, false, false},
        {"missing/child", false, false, false}, {"file/child", false, false, false},
        {longName, false, false, true},  // an invalid name counts as a link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        EXPECT_EQ(fileExists(path(c.name)), c.file);
        EXPECT_EQ(dirExists(path(c.name)), c.dir);
        EXPECT_EQ(pathExists(path(c.name)), c.file || c.dir);
        EXPECT_EQ(isLink(path(c.name)), c.link);
    }
    String withNul = path("file").genericStr();
    // As a C string this name would end after "file" and find the existing file. The answers below
    // show that the whole name is judged and refused.
    withNul << u'\0' << u"x";
    EXPECT_FALSE(fileExists(Path(withNul)));
    EXPECT_FALSE(dirExists(Path(withNul)));
    EXPECT_TRUE(isLink(Path(withNul)));

    // Root reads every folder, so a refused query comes through the seam: a folder, a link.
    Verrin::Linux::fileSystemCalls().statx = [](int, const char*, int, unsigned, struct statx*) {
        return errno = EACCES, -1;
    };
    EXPECT_FALSE(fileExists(path("file")));
    EXPECT_TRUE(dirExists(path("file")));
    EXPECT_TRUE(isLink(path("file")));
    EXPECT_TRUE(createDirs(path("file/below")));  // counts as existing: nothing to make
}

TEST_F(FileSystemTree, SizesAndIdentities) {
    put("empty", "");
    put("five", "12345");
    // Two names for one file on disk: the identity must be equal for both, although the paths
    // differ.
    std::filesystem::create_hard_link(at("five"), at("hard"));
    std::filesystem::create_directory(at("dir"));
    EXPECT_EQ(*fileSize(path("five")), 5);
    EXPECT_EQ(*fileSize(path("empty")), 0);
    // A folder gives an empty result like a missing path, not a size of 0, so an empty file can
    // still be told apart.
    EXPECT_FALSE(fileSize(path("dir")));
    EXPECT_FALSE(fileSize(path("missing")));
    EXPECT_TRUE(fileIsEmptyOrNonExistent(path("empty")));
    EXPECT_TRUE(fileIsEmptyOrNonExistent(path("missing")));
    EXPECT_FALSE(fileIsEmptyOrNonExistent(path("five")));
    ASSERT_TRUE(fileId(path("five")));
    EXPECT_EQ(*fileId(path("five")), *fileId(path("hard")));
    EXPECT_FALSE(*fileId(path("five")) == *fileId(path("empty")));
    EXPECT_FALSE(fileId(path("dir")));
}

// The hash written out independently, checked against the byte hash's known value first.
uint64_t referenceHash(uint64_t value) {
    uint64_t x = 0xCBF29CE484222325ull;
    // Eight rounds whatever the value, so 0 is still mixed eight times and does not hash to the
    // start value.
    for (int i = 0; i < 8; ++i) {
        // Lowest byte first: for 0x0102 the rounds take 0x02, then 0x01, then six zeros.
        const uint64_t b = (value >> (8 * i)) & 0xff;
        // The byte goes into both halves of the state, so 0x02 is mixed in as 0x0000000200000002.
        x ^= b | (b << 32);
        // Unsigned multiplication wraps modulo 2^64, and the hash relies on that.
        x *= 0x100000001B3ull;
        // The order of the three shifts is part of the formula: each works on the result of the
        // one before.
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
    }
    return x;
}

TEST(FileIdentity, HashFollowsTheFormula) {
    EXPECT_EQ(Verrin::hashBytes("abc", 3), 0x1883c496eebd2a0full);
    // The last id has bits set in the upper half of its index, which catches an implementation
    // that hashes just 32 bits.
    for (const FileId id : {FileId{0, 0}, FileId{1, 2}, FileId{0xffffffffull, 0x123456789abcdefull}}) {
        const uint64_t s = referenceHash(id.volumeId), t = referenceHash(id.fileIndex);
        // The first hash also enters through the two shifts, so the two parts of an id are not
        // interchangeable.
        EXPECT_EQ(id.getHash(), s ^ (t + 0x9E3779B9ull + (s << 6) + (s >> 2)));
    }
    const FileId container = FileId::createSystemId(7, 9);
    // The container's hash takes the place of the volume, which keeps equal numbers from different
    // containers apart. Without a container that part is 0.
    EXPECT_EQ(FileId::createPseudoId(5, container), (FileId{container.getHash(), 5}));
    EXPECT_EQ(FileId::createPseudoId(5, Verrin::nullOptional), (FileId{0, 5}));
}

TEST_F(FileSystemTree, TimeStampsAreWindowsFileTimes) {
    put("file", "x");
    std::filesystem::create_directory(at("dir"));
    // The system takes the access time first and the write time second, so the two different
    // values also catch a mix-up of the two.
    const timespec times[2] = {{1000, 700}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("file").c_str(), times, 0), 0);
    // File times count steps of 100 ns from 1601, which is 11644473600 seconds before 1970. The
    // 123456789 ns become 1234567 steps, the last 89 ns being cut off, and the 700 ns of the
    // access time become 7.
    EXPECT_EQ(getFileTimeStamp(path("file"), TimeStampType::LastWrite)->fileTime,
              (1600000000ull + 11644473600ull) * 10000000ull + 1234567);
    EXPECT_EQ(getFileTimeStamp(path("file"), TimeStampType::LastAccess)->fileTime,
              (1000ull + 11644473600ull) * 10000000ull + 7);
    EXPECT_FALSE(getFileTimeStamp(path("dir"), TimeStampType::LastWrite));
    EXPECT_FALSE(getFileTimeStamp(path("missing"), TimeStampType::LastWrite));
    // A value the function does not know throws; an empty result would look like a missing file.
    EXPECT_THROW(getFileTimeStamp(path("file"), static_cast<TimeStampType>(3)), Verrin::Exception);
}

TEST_F(FileSystemTree, ListingPatternsAndOrder) {
    put("b.PNG", "");
    put("a.png", "");
    put("c.txt", "");
    put("sub/z.png", "");
    put("sub/deeper/y.png", "");
    const String upper[] = {"PNG"}, lower[] = {"png"}, wild[] = {"*.png"};
    EXPECT_EQ(names(getFiles(path(""), {}, upper)), list({"a.png", "b.PNG"}));
    // The flag leaves the pattern as it was given, while the names are still matched in lower
    // case: b.PNG counts as "png", which is not "PNG", so an upper-case pattern finds nothing at
    // all.
    EXPECT_TRUE(getFiles(path(""), GetFiles::KeepPatternCase, upper).empty());
    EXPECT_EQ(names(getFiles(path(""), GetFiles::KeepPatternCase, lower)), list({"a.png", "b.PNG"}));
    // Patterns are bare extensions, so the star is not a wildcard here and no file has such an
    // extension.
    EXPECT_TRUE(getFiles(path(""), {}, wild).empty());
    // A folder's own files come before those of its subfolders, so sub/z.png stands ahead of
    // sub/deeper/y.png.
    EXPECT_EQ(names(getFiles(path(""), GetFiles::Recursive, lower)),
              list({"a.png", "b.PNG", "sub/z.png", "sub/deeper/y.png"}));
    EXPECT_EQ(names(getDirs(path(""), GetFiles::Recursive)), list({"sub", "sub/deeper"}));
    EXPECT_EQ(names(getFiles(path("c.txt"), {}, {})), list({}));
}

// A link to a folder is listed as one but never entered: a cycle ends, and removal and pruning
// stay inside the tree they were given.
TEST_F(FileSystemTree, LinksToFoldersAreNeverEntered) {
    put("tree/keep.txt", "1234");
    put("outside/precious.txt", "precious");
    // Points back to its own parent: a walk that entered it would meet tree/loop/loop and so on
    // without end.
    std::filesystem::create_directory_symlink(at("tree"), at("tree/loop"));
    std::filesystem::create_directory_symlink(at("outside"), at("tree/out"));
    std::filesystem::create_symlink(at("outside/precious.txt"), at("tree/fileLink.txt"));
    EXPECT_EQ(names(getDirs(path("tree"), GetFiles::Recursive)), list({"tree/loop", "tree/out"}));
    EXPECT_EQ(names(getFiles(path("tree"), GetFiles::Recursive, {})),
              list({"tree/fileLink.txt", "tree/keep.txt"}));

    // The 4 bytes of keep.txt exceed the limit of 1. The link to precious.txt is not among the
    // pruned files, although its target is larger still.
    EXPECT_TRUE(pruneDirectory(path("tree"), 1, {}, {}).size() == 1);  // keep.txt only
    EXPECT_EQ(content("outside/precious.txt"), "precious");
    EXPECT_TRUE(removeDirRecursive(path("tree")));
    EXPECT_FALSE(std::filesystem::exists(at("tree")));
    EXPECT_EQ(content("outside/precious.txt"), "precious");
    EXPECT_FALSE(removeDirRecursive(path("tree")));
}

TEST_F(FileSystemTree, WildcardsFollowWindowsRules) {
    put("Data.TXT", "");
    put("readme", "");
    put(".hidden", "");
    std::filesystem::create_directory(at("dir"));
    const auto resolve = [&](const char* pattern) {
        return names(resolvePathWildcards(path(pattern).genericStr()));
    };
    // Unlike a shell, the star also matches names with a leading dot, and the entries for the
    // folder and its parent.
    EXPECT_EQ(resolve("*"), list({".", "..", ".hidden", "Data.TXT", "dir", "readme"}));
    EXPECT_EQ(resolve("*.txt"), list({"Data.TXT"}));
    // The ending .* also accepts a name without a dot, so readme matches.
    EXPECT_EQ(resolve("read*.*"), list({"readme"}));
    // The three question marks stand for "ata", and the letter case of the name does not matter.
    EXPECT_EQ(resolve("d???.txt"), list({"Data.TXT"}));
    // Brackets are ordinary characters: read as a range they would match dir and readme.
    EXPECT_TRUE(resolve("[a-z]*").empty());
    EXPECT_TRUE(resolvePathWildcards(String()).empty());
}

struct RecordingObserver : FileSystemObserver {
    std::vector<std::string> created;
    void directoryCreated(const Path& directory) override {
        created.push_back(kestrix::testing::utf8(directory.genericStr()));
    }
};

TEST_F(FileSystemTree, CreatingFoldersTellsObserversParentFirst) {
    auto observer = Verrin::makeSharedPtr<RecordingObserver>();
    registerFileSystemObserver(observer);
    std::filesystem::create_directory(at("a"));
    EXPECT_TRUE(createDirs(path("a/b//c")));
    // Each path told is the given one up to and including a separator, so the double slash
    // survives in the second. The folder a existed before and is not told.
    EXPECT_EQ(observer->created, (std::vector<std::string>{at("a/b/"), at("a/b//c/")}));
    observer->created.clear();
    EXPECT_TRUE(createDirs(path("a/b/c")));
    EXPECT_TRUE(observer->created.empty());
    put("file", "");
    EXPECT_FALSE(createDirs(path("file/x")));
}

TEST_F(FileSystemTree, CopyingNeverLosesTheDestination) {
    put("src", "source bytes");
    put("dst", "old");
    // Without ReplaceExisting an existing destination is refused and keeps its content.
    EXPECT_FALSE(copyFile(path("src"), path("dst"), {}));
    EXPECT_EQ(content("dst"), "old");
    EXPECT_TRUE(copyFile(path("src"), path("dst"), CopyFile::ReplaceExisting));
    EXPECT_EQ(content("dst"), "source bytes");

    // The same file by another spelling or a hard link: nothing is touched.
    std::filesystem::create_hard_link(at("src"), at("hard"));
    // Opening the destination for writing would empty the source here. The hard link has a name of
    // its own, so comparing path texts is not enough to notice this.
    EXPECT_FALSE(copyFile(path("src"), path("src"), CopyFile::ReplaceExisting));
    EXPECT_FALSE(copyFile(path("src"), path("./src"), CopyFile::ReplaceExisting));
    EXPECT_FALSE(copyFile(path("hard"), path("src"), CopyFile::ReplaceExisting));
    EXPECT_EQ(content("src"), "source bytes");

    put("dst", "old");
    // Behaves like a full disk: nothing is written and the copy must fail. An existing destination
    // keeps its old bytes, and a new one is not left behind half written.
    Verrin::Linux::fileCalls().write = [](const void*, size_t, size_t, FILE*) -> size_t {
        return errno = ENOSPC, 0;
    };
    EXPECT_FALSE(copyFile(path("src"), path("dst"), CopyFile::ReplaceExisting));
    EXPECT_FALSE(copyFile(path("src"), path("new"), {}));
    // Needed before the last copy below, which must fail for its missing source and not for the
    // write.
    Verrin::Linux::resetFileCalls();
    EXPECT_EQ(content("dst"), "old");
    EXPECT_FALSE(std::filesystem::exists(at("new")));
    EXPECT_FALSE(copyFile(path("missing"), path("new"), {}));
}

TEST_F(FileSystemTree, MovingAcrossFileSystemsCopiesThenRemoves) {
    put("a", "moved");
    put("b", "kept");
    EXPECT_FALSE(moveFile(path("a"), path("b"), {}));
    // The scratch tree lies on one file system, where a rename would simply work; this error
    // forces the way by copy and removal.
    Verrin::Linux::fileSystemCalls().rename = [](const char*, const char*) { return errno = EXDEV, -1; };
    EXPECT_TRUE(moveFile(path("a"), path("b"), CopyFile::ReplaceExisting));
    EXPECT_EQ(content("b"), "moved");
    EXPECT_FALSE(std::filesystem::exists(at("a")));

    put("a", "again");
    // The rename is still refused, so the move copies again, and now the copy cannot be confirmed
    // on disk. The source must then stay and the unfinished destination must go, or the only good
    // copy would be lost.
    Verrin::Linux::fileCalls().sync = [](int) { return errno = EIO, -1; };
    EXPECT_FALSE(moveFile(path("a"), path("c"), {}));
    EXPECT_EQ(content("a"), "again");
    EXPECT_FALSE(std::filesystem::exists(at("c")));
    Verrin::Linux::resetFileSystemCalls();
    // With the real rename back, the same move succeeds, so the failed attempt left nothing in its
    // way.
    EXPECT_TRUE(moveFile(path("a"), path("c"), {}));
    EXPECT_EQ(content("c"), "again");
}

TEST_F(FileSystemTree, UniqueNamesAndWorkingDirectory) {
    put("x.txt", "");
    put("x (1).txt", "");
    put("log", "");
    // The number goes before the extension and counts up past taken names: x.txt and x (1).txt
    // exist, so 2 is the first free one.
    EXPECT_EQ(names({getUniqueFileName(path("x.txt"))}), list({"x (2).txt"}));
    // A name without extension gets its number and still the dot, which leaves a trailing one.
    EXPECT_EQ(names({getUniqueFileName(path("log"))}), list({"log (1)."}));
    EXPECT_EQ(names({getUniqueFileName(path("free.txt"))}), list({"free.txt"}));

    // The working directory belongs to the whole process, so it is put back below; later tests
    // would otherwise start inside a scratch folder.
    const Path before = workingDirectory();
    ASSERT_TRUE(setWorkingDirectory(path("")));
    // The system returns the directory with links resolved, so the root has to be resolved too
    // before comparing.
    EXPECT_EQ(workingDirectory(), Path(String::fromUtf8(std::filesystem::canonical(m_root).c_str(), '?')));
    EXPECT_TRUE(setWorkingDirectory(before));
    EXPECT_FALSE(setWorkingDirectory(path("missing")));
}

TEST(FileFilters, WildcardStrings) {
    const FileFilter lut[] = {FileFilter::LUT_FILES};
    const FileFilter two[] = {FileFilter::LUT_FILES, FileFilter::BREVIK_SETTINGS_FILE};
    const FileFilter plain[] = {FileFilter()};
    // The Windows form is label and patterns split by a bar, with semicolons between patterns. The
    // Qt form has the label alone, with spaces between patterns and two semicolons between
    // filters. No filter and a default one both give the entry for all files.
    struct Case {
        Verrin::ArrayView<const FileFilter> filters;
        FileFilterFormat format;
        const char16_t* text;
    } cases[] = {
        {lut, FileFilterFormat::Windows, u"LUT files (*.3dl, *.cube)|*.3dl;*.cube"},
        {lut, FileFilterFormat::Qt, u"LUT files (*.3dl *.cube)"},
        {two, FileFilterFormat::Qt, u"LUT files (*.3dl *.cube);;Brevik settings file (*.conf)"},
        {two, FileFilterFormat::Windows,
         u"LUT files (*.3dl, *.cube)|*.3dl;*.cube|Brevik settings file (*.conf)|*.conf"},
        {{}, FileFilterFormat::Windows, u"All files (*.*)|*.*"},
        {{}, FileFilterFormat::Qt, u"All files (*.*)"},
        {plain, FileFilterFormat::Windows, u"All files (*.*)|*.*"},
    };
    for (const Case& c : cases) EXPECT_EQ(units(FileFilter::getWildcardString(c.filters, c.format)), c.text);
    EXPECT_THROW(FileFilter::getWildcardString({}, static_cast<FileFilterFormat>(2)), Verrin::Exception);
}

TEST_F(FileSystemTree, PruningOldestFirstKeepsTheNewest) {
    const char* files[] = {"new.log", "old.log", "mid.log", "other.txt"};
    // The ages do not follow the order of creation, so pruning in that order would remove new.log
    // first and fail the test.
    const time_t ages[] = {3000, 1000, 2000, 500};
    for (int i = 0; i < 4; ++i) {
        put(files[i], std::string(10, 'x'));
        const timespec t[2] = {{ages[i], 0}, {ages[i], 0}};
        ::utimensat(AT_FDCWD, at(files[i]).c_str(), t, 0);
    }
    PruneSubset subset;
    subset.extensions.add("log");
    // The three logs hold 30 bytes, which is within 31. With other.txt the sum would be 40, so an
    // empty result also shows that files outside the subset are not counted.
    EXPECT_TRUE(pruneDirectory(path(""), 31, subset, {}).empty());
    // Without birth times the write times order the candidates; the newest stays.
    Verrin::Linux::fileSystemCalls().statx = [](int fd, const char* p, int flags, unsigned mask,
                                                struct statx* out) {
        const int r = ::statx(fd, p, flags, mask, out);
        // The system sets the birth time itself and utimensat cannot change it, so it would not
        // show the ages given above. Clearing the bit marks it as not provided.
        out->stx_mask &= ~STATX_BTIME;
        return r;
    };
    const auto flags = Verrin::Flags<PruneDirectory>(PruneDirectory::OldestFirst) | PruneDirectory::KeepLast;
    // Removing old.log leaves 20 bytes and mid.log leaves 10, still above 5, but KeepLast stops
    // before the last candidate.
    EXPECT_EQ(names(pruneDirectory(path(""), 5, subset, flags)), list({"old.log", "mid.log"}));
    EXPECT_TRUE(std::filesystem::exists(at("new.log")));
    // The oldest file of the four, spared because its extension is not in the subset.
    EXPECT_TRUE(std::filesystem::exists(at("other.txt")));
}

}  // namespace
