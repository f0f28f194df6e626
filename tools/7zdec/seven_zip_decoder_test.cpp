/*
 * Checks the decoder from two sides: the two path predicates are called directly with tables of
 * strings, and everything else runs the built program as a separate process on archives written
 * for the test. The process tests share one pattern. SetUp gives an empty target folder,
 * writeTestArchive puts an archive beside it, runDecoder returns exit code and both output
 * streams, and writtenFiles lists what is on disk afterwards. Because that listing covers the
 * target's parent folder too, it also shows files that landed outside the target and temporary
 * folders left behind.
 */
#include "tools/7zdec/seven_zip_decoder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/7zdec/testdata/test_archives.h"

namespace fs = std::filesystem;

namespace kx7z {
namespace {

// What one run left behind. The exit code starts at -1, which no process can return, so a run that
// did not end normally never passes for 0 or 1.
struct DecoderRun {
    int exitCode = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Follows links, so reading a link gives the text of the file it leads to. A file that can't be
// opened gives an empty string, the same as an empty file. Binary mode matters because whole
// archives are read with it too.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real program, started as the application starts it: in the target folder. A prefix runs
// before it in the same bash, a ulimit say.
DecoderRun runDecoder(const fs::path& folder, const std::string& arguments, const std::string& prefix = "") {
    // Both files lie beside the target, not in it, and start with "decoder_", the prefix that
    // writtenFiles skips.
    const fs::path out = folder.parent_path() / "decoder_output.txt";
    const fs::path err = folder.parent_path() / "decoder_errors.txt";
    // The inner bash gets the program's path as $0 and the arguments as $@, and exec replaces that
    // bash, so a limit set by the prefix holds for the decoder. A prefix has to end with ";" since
    // exec follows it on the same line. Prefix and paths stand inside single quotes and must not
    // contain one; arguments are pasted as they are, so callers quote the archive's path
    // themselves.
    const std::string command = "cd '" + folder.string() + "' && bash -c '" + prefix + " exec \"$0\" \"$@\"' '" +
                                KESTRIX_7ZDEC_PATH "' " + arguments + " > '" + out.string() + "' 2> '" +
                                err.string() + "'";
    const int status = std::system(command.c_str());
    DecoderRun run;
    // WEXITSTATUS only has a meaning after a normal exit, hence the test before it.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readText(out);
    run.errors = readText(err);
    return run;
}

class SevenZipDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is the same for each test of the fixture, so whatever an earlier test or run
        // left there has to go first.
        root = fs::path(::testing::TempDir()) / "decoder";
        fs::remove_all(root);
        target = root / "sample";
        fs::create_directories(target);
    }
    // Everything below root except the archives and the decoder's output, links included
    // (a link the decoder made points anywhere).
    std::vector<std::string> writtenFiles() const {
        std::vector<std::string> files;
        // By default the iterator lists a link to a folder but doesn't descend into it. Otherwise
        // a link such as maps/top, which points to "..", would lead the walk back into folders it
        // has already listed.
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            // Purely textual: fs::relative would resolve links and report the file a link leads to
            // instead of the link.
            const std::string rel = e.path().lexically_relative(root).string();
            if (rel == "sample" || rel.ends_with(".7z") || rel.starts_with("decoder_")) continue;
            files.push_back(rel);
        }
        // Directory order is unspecified, and the expected lists are compared as text.
        std::sort(files.begin(), files.end());
        return files;
    }
    fs::path root, target;
};

// One string makes a failed comparison print both lists whole. A space follows the last name as
// well, so expected texts end in one.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += n + " ";
    return text;
}

// "a..b/c" passes because only a whole component of dots counts, and "folder/" because a slash at
// the end is no empty name, while the one inside "a//b" is. Drive letters are refused in either
// case and with either slash.
TEST(SevenZipPaths, OnlyRelativePathsWithoutDotComponentsAreSafe) {
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"scene.tsscene", true}, {"textures/wood.png", true}, {"folder/", true}, {"a..b/c", true},
        {"", false}, {"/etc/passwd", false}, {"../x", false}, {"a/../../x", false}, {"a/./b", false},
        {"..\\x", false}, {"\\x", false}, {"C:\\x", false}, {"c:/x", false}, {"a//b", false}, {"..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSafeEntryPath(c.path), c.safe) << c.path;
}

// The depth starts at that of the link's own folder. For "a/b/link" it is 2, so "../../c" reaches
// 0 and stays inside; for "a/link" it is 1, and "b/../../.." goes 2, 1, 0, -1 and is refused.
TEST(SevenZipPaths, LinksMayPointAnywhereInsideButNotAbove) {
    const struct {
        const char* entry;
        const char* target;
        bool safe;
    } cases[] = {
        {"link", "scene.tsscene", true}, {"a/link", "../b", true}, {"a/b/link", "../../c", true},
        {"link", "..", false}, {"a/link", "../../x", false}, {"link", "/etc", false},
        {"link", "C:\\Windows", false}, {"link", "", false}, {"a/link", "b/../../..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSafeLinkTarget(c.entry, c.target), c.safe) << c.entry << " -> " << c.target;
}

TEST_F(SevenZipDecoder, UnpacksFilesAndFoldersIntoTheCurrentFolder) {
    const std::string archive = (root / "Atrium.7z").string();
    // The limit used below is the 10 bytes of the scene plus the 100000 of wood.png; the three
    // links add nothing to it. The last link passes through maps/top, which leads back to the
    // target folder, so it ends at Atrium.tsscene.
    ASSERT_TRUE(writeTestArchive(archive, {{TestEntry::Folder, "maps/", ""},
                                           {TestEntry::File, "Atrium.tsscene", "scene text"},
                                           {TestEntry::File, "maps/wood.png", std::string(100000, 'w')},
                                           {TestEntry::Symlink, "maps/alias.png", "wood.png"},
                                           {TestEntry::Symlink, "maps/top", ".."},
                                           {TestEntry::Symlink, "scene.tsscene", "maps/top/Atrium.tsscene"}}));
    // Exactly the archive's size is allowed.
    const DecoderRun run = runDecoder(target, "x --max-size 100010 '" + archive + "'");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "Everything is Ok\n");
    EXPECT_EQ(readText(target / "Atrium.tsscene"), "scene text");
    EXPECT_EQ(fs::file_size(target / "maps/wood.png"), 100000u);
    EXPECT_TRUE(fs::is_symlink(target / "maps/alias.png"));
    EXPECT_EQ(readText(target / "scene.tsscene"), "scene text");
    EXPECT_EQ(joined(writtenFiles()), "sample/Atrium.tsscene sample/maps sample/maps/alias.png sample/maps/top "
                                      "sample/maps/wood.png sample/scene.tsscene ");
}

// A download that is fetched again unpacks into the folder of the first: the archive's files
// replace theirs, the rest of the folder stays, and a temporary folder that a killed decoder
// left beside it is cleared.
TEST_F(SevenZipDecoder, UnpacksAgainOverAnEarlierUnpackAndKeepsTheOtherFiles) {
    // In the first archive maps/b.png is a link to a.png, in the second a plain file. Writing
    // through the old link would put "new b" into a.png, so the check that a.png still reads "old
    // a" proves the link itself was replaced.
    const std::string first = (root / "first.7z").string();
    const std::string second = (root / "second.7z").string();
    ASSERT_TRUE(writeTestArchive(first, {{TestEntry::File, "S.tsscene", "old scene"},
                                         {TestEntry::File, "maps/a.png", "old a"},
                                         {TestEntry::Symlink, "maps/b.png", "a.png"}}));
    ASSERT_TRUE(writeTestArchive(second, {{TestEntry::File, "S.tsscene", "new scene"},
                                          {TestEntry::File, "maps/b.png", "new b"},
                                          {TestEntry::Symlink, "maps/c.png", "b.png"}}));
    std::ofstream(target / "S.kestrix") << "changes";
    ASSERT_EQ(runDecoder(target, "x '" + first + "'").exitCode, 0);
    fs::create_directories(root / ".sample.7zdec-Ab12Cd/maps");
    std::ofstream(root / ".sample.7zdec-Ab12Cd/maps/half.png") << "half";

    const DecoderRun run = runDecoder(target, "x '" + second + "'");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(readText(target / "S.tsscene"), "new scene");
    EXPECT_EQ(readText(target / "maps/a.png"), "old a");
    EXPECT_FALSE(fs::is_symlink(target / "maps/b.png"));
    EXPECT_EQ(readText(target / "maps/b.png"), "new b");
    EXPECT_EQ(readText(target / "maps/c.png"), "new b");
    EXPECT_EQ(readText(target / "S.kestrix"), "changes");
    EXPECT_EQ(joined(writtenFiles()), "sample/S.kestrix sample/S.tsscene sample/maps sample/maps/a.png "
                                      "sample/maps/b.png sample/maps/c.png ");
}

// Hostile archives are refused whole: not one file is written, inside or outside the folder,
// the folder keeps what it held, and the message names the entry.
TEST_F(SevenZipDecoder, RefusesHostileArchivesWholeAndLeavesTheFolderAsItWas) {
    // With a limit of 500000, the first two files of this size reach 400000 and the third would
    // make 600000, so the refusal comes after data has been written.
    const std::string bulk(200000, 'b');
    // Several links look harmless as text and leave only when followed. "escape" points to
    // maps/up/.., which as text ends in the target folder; but maps/up is that folder already, so
    // the last ".." goes above it. Likewise x with d/.. stays inside until d becomes a link to
    // ".", and then leaves.
    const struct {
        const char* name;
        // Unpacked in this order, which matters where a later link changes where an earlier one
        // leads.
        std::vector<TestEntry> entries;
        const char* message;          // begins the error, after "ERROR: "
        const char* options = "";     // before the archive
        const char* prefix = "";      // run before the decoder in its shell
        // In the case that uses maps/x with d/../.., the target ends at the folder itself while
        // maps/d is a plain name. Once the archive makes maps/d a link to ".", the two ".." start
        // from maps and end one level above.
        const char* linkInFolder = "";  // "name>target": a link the folder holds already
    } cases[] = {
        {"absolute path",
         {{TestEntry::File, "ok.txt", "x"}, {TestEntry::File, (root / "absolute.txt").string(), "x"}},
         "Refused entry \"/"},
        {"dot-dot entry",
         {{TestEntry::File, "ok.txt", "x"}, {TestEntry::File, "a/../../escaped.txt", "x"}},
         "Refused entry \"a/../../escaped.txt\""},
        {"backslash dot-dot", {{TestEntry::File, "..\\escaped.txt", "x"}}, "Refused entry \"..\\escaped.txt\""},
        {"link to outside",
         {{TestEntry::File, "ok.txt", "x"}, {TestEntry::Folder, "maps/", ""},
          {TestEntry::Symlink, "maps/up", "../../outside"}},
         "Refused link \"maps/up\""},
        {"absolute link", {{TestEntry::Symlink, "etc", "/etc"}}, "Refused link \"etc\""},
        {"two chained links that together leave",
         {{TestEntry::Folder, "maps/", ""}, {TestEntry::Symlink, "maps/up", ".."},
          {TestEntry::Symlink, "escape", "maps/up/.."}, {TestEntry::File, "scene.tsscene", "x"}},
         "Refused link \"escape\""},
        {"a link to a link that leaves",
         {{TestEntry::Symlink, "first", "maps/second"}, {TestEntry::Folder, "maps/", ""},
          {TestEntry::Symlink, "maps/second", "../.."}},
         "Refused link \"maps/second\""},
        {"a link made to leave by a later link",
         {{TestEntry::Symlink, "x", "d/.."}, {TestEntry::File, "ok.txt", "x"}, {TestEntry::Symlink, "d", "."}},
         "Refused link \"x\""},
        {"an entry under a link that points outside",
         {{TestEntry::Symlink, "x", "d/.."}, {TestEntry::Symlink, "d", "."},
          {TestEntry::File, "x/escaped.txt", "x"}},
         "Refused entry \"x/escaped.txt\""},
        {"an entry under a link the folder holds",
         {{TestEntry::File, "ok.txt", "x"}, {TestEntry::File, "old/escaped.txt", "x"}},
         "Refused entry \"old/escaped.txt\"", "", "", "old>.."},
        {"a link that makes a link of the folder leave",
         {{TestEntry::File, "ok.txt", "x"}, {TestEntry::Folder, "maps/", ""}, {TestEntry::Symlink, "maps/d", "."}},
         "Refused archive: it would make the link \"maps/x\"", "", "", "maps/x>d/../.."},
        {"size bomb past the limit",
         {{TestEntry::File, "scene.tsscene", "x"}, {TestEntry::File, "maps/bomb.png", std::string(1 << 20, 0)}},
         "Refused entry \"maps/bomb.png\": unpacked, the archive would exceed the size limit of 65536 bytes",
         "--max-size 65536"},
        {"refused midway, after entries were written",
         {{TestEntry::File, "scene.tsscene", bulk}, {TestEntry::File, "maps/a.png", bulk},
          {TestEntry::File, "maps/b.png", bulk}},
         "Refused entry \"maps/b.png\"", "--max-size 500000"},
        // No trap: the decoder itself must live through SIGXFSZ to clean up.
        {"full disk",
         {{TestEntry::File, "scene.tsscene", "x"}, {TestEntry::File, "maps/wood.png", bulk},
          {TestEntry::File, "maps/after.png", "x"}},
         "Cannot write \"maps/wood.png\": File too large", "", "ulimit -f 64;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp ran once for the whole table, so each case clears the root itself.
        fs::remove_all(root);
        fs::create_directories(target);
        std::ofstream(target / "Sample.kestrix") << "kept";
        if (const std::string link = c.linkInFolder; !link.empty()) {
            const fs::path at = target / link.substr(0, link.find('>'));
            fs::create_directories(at.parent_path());
            // The target comes first and need not exist, so a link can be made before the archive
            // supplies what it passes through.
            fs::create_symlink(link.substr(link.find('>') + 1), at);
        }
        const std::string archive = (root / "hostile.7z").string();
        ASSERT_TRUE(writeTestArchive(archive, c.entries));
        // Taken after the folder's own link and file are in place, so the comparison below finds
        // only what the decoder added or removed, a leftover temporary folder included.
        const std::vector<std::string> before = writtenFiles();
        const DecoderRun run = runDecoder(target, std::string("x ") + c.options + " '" + archive + "'", c.prefix);
        EXPECT_EQ(run.exitCode, 1);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the error begins with the expected text.
        EXPECT_EQ(run.errors.rfind(std::string("ERROR: ") + c.message, 0), 0u) << run.errors;
        EXPECT_EQ(run.output.find("Everything is Ok"), std::string::npos) << run.output;
        EXPECT_EQ(joined(writtenFiles()), joined(before));
        EXPECT_EQ(readText(target / "Sample.kestrix"), "kept");
    }
}

TEST_F(SevenZipDecoder, BrokenArchivesAndBadCommandLinesFailWithAMessage) {
    const std::string good = (root / "good.7z").string();
    ASSERT_TRUE(writeTestArchive(good, {{TestEntry::File, "scene.tsscene", std::string(200000, 's')}}));
    const std::string bytes = readText(good);
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned.
    auto write = [&](const char* name, const std::string& data) {
        std::ofstream(root / name, std::ios::binary) << data;
        return (root / name).string();
    };
    const std::string truncated = write("truncated.7z", bytes.substr(0, bytes.size() / 2));
    std::string flipped = bytes;
    // XOR with a value other than zero changes each byte it touches, while the length and the
    // first 40 bytes stay as they were.
    for (size_t i = 40; i < flipped.size() / 2; i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    const std::string corrupt = write("corrupt.7z", flipped);
    const std::string text = write("text.7z", "this is not an archive");
    const std::string empty = write("empty.7z", "");

    // The command-line cases use the intact archive, so only the arguments can make them fail. The
    // longest number is beyond what 64 bits hold. A lone "x" is wrapped in std::string because all
    // elements of the list must have one type.
    for (const std::string& args :
         {"x '" + truncated + "'", "x '" + corrupt + "'", "x '" + text + "'", "x '" + empty + "'",
          "x '" + (root / "missing.7z").string() + "'", std::string("e '") + good + "'", std::string("x"),
          "x --max-size '" + good + "'", "x --max-size 12k '" + good + "'", "x --max-size -1 '" + good + "'",
          "x --max-size 0 '" + good + "'", "x --max-size 99999999999999999999999 '" + good + "'"}) {
        const DecoderRun run = runDecoder(target, args);
        EXPECT_EQ(run.exitCode, 1) << args;
        EXPECT_FALSE(run.errors.empty()) << args;
        EXPECT_EQ(run.output.find("Everything is Ok"), std::string::npos) << args;
    }
    // One check after the loop is enough, since nothing is cleared between runs and a leftover of
    // any of them would still be there. The archives themselves are skipped by their .7z ending.
    EXPECT_TRUE(writtenFiles().empty()) << joined(writtenFiles());
}

}  // namespace
}  // namespace kx7z
