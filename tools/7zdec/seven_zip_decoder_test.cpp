#include "tools/7zdec/seven_zip_decoder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/7zdec/testdata/test_archives.h"

namespace fs = std::filesystem;

namespace kx7z {
namespace {

struct DecoderRun {
    int exitCode = -1;
    std::string output;
};

// The real program, started as the application starts it: in the target folder.
DecoderRun runDecoder(const fs::path& folder, const std::string& arguments) {
    const fs::path out = folder.parent_path() / "decoder_output.txt";
    const std::string command =
        "cd '" + folder.string() + "' && '" KESTRIX_7ZDEC_PATH "' " + arguments + " > '" + out.string() + "'";
    const int status = std::system(command.c_str());
    DecoderRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

class SevenZipDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / "decoder";
        fs::remove_all(root);
        target = root / "sample";
        fs::create_directories(target);
    }
    // Everything below root except the archives and the decoder's output.
    std::vector<std::string> writtenFiles() const {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string rel = fs::relative(e.path(), root).string();
            if (rel == "sample" || rel.ends_with(".7z") || rel == "decoder_output.txt") continue;
            files.push_back(rel);
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    fs::path root, target;
};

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
    ASSERT_TRUE(writeTestArchive(archive, {{TestEntry::Folder, "maps/", ""},
                                           {TestEntry::File, "Atrium.tsscene", "scene text"},
                                           {TestEntry::File, "maps/wood.png", std::string(100000, 'w')},
                                           {TestEntry::Symlink, "maps/alias.png", "wood.png"}}));
    const DecoderRun run = runDecoder(target, "x '" + archive + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::ifstream scene(target / "Atrium.tsscene");
    std::string text((std::istreambuf_iterator<char>(scene)), {});
    EXPECT_EQ(text, "scene text");
    EXPECT_EQ(fs::file_size(target / "maps/wood.png"), 100000u);
    EXPECT_TRUE(fs::is_symlink(target / "maps/alias.png"));
}

// Hostile archives are refused whole: not one file is written, inside or outside the folder.
TEST_F(SevenZipDecoder, RefusesEntriesThatLeaveTheFolderAndWritesNothing) {
    const std::vector<std::vector<TestEntry>> archives = {
        {{TestEntry::File, "ok.txt", "x"}, {TestEntry::File, "../escaped.txt", "x"}},
        {{TestEntry::File, "ok.txt", "x"}, {TestEntry::File, "a/../../escaped.txt", "x"}},
        {{TestEntry::File, (root / "absolute.txt").string(), "x"}},
        {{TestEntry::File, "..\\escaped.txt", "x"}},
        {{TestEntry::Symlink, "up", ".."}, {TestEntry::File, "up/escaped.txt", "x"}},
        {{TestEntry::Symlink, "etc", "/etc"}},
        {{TestEntry::Folder, "maps/", ""}, {TestEntry::Symlink, "maps/up", "../../outside"}},
    };
    int index = 0;
    for (const auto& entries : archives) {
        const std::string archive = (root / ("hostile" + std::to_string(index++) + ".7z")).string();
        ASSERT_TRUE(writeTestArchive(archive, entries)) << archive;
        const DecoderRun run = runDecoder(target, "x '" + archive + "'");
        EXPECT_EQ(run.exitCode, 1) << archive;
        EXPECT_EQ(run.output.rfind("ERROR: Refused", 0), 0u) << run.output;
        EXPECT_TRUE(writtenFiles().empty()) << archive << ": " << (writtenFiles().empty() ? "" : writtenFiles()[0]);
    }
}

TEST_F(SevenZipDecoder, BrokenArchivesAndBadCommandLinesFailWithAMessage) {
    const std::string good = (root / "good.7z").string();
    ASSERT_TRUE(writeTestArchive(good, {{TestEntry::File, "scene.tsscene", std::string(200000, 's')}}));
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto write = [&](const char* name, const std::string& data) {
        std::ofstream(root / name, std::ios::binary) << data;
        return (root / name).string();
    };
    const std::string truncated = write("truncated.7z", bytes.substr(0, bytes.size() / 2));
    std::string flipped = bytes;
    for (size_t i = 40; i < flipped.size() / 2; i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    const std::string corrupt = write("corrupt.7z", flipped);
    const std::string text = write("text.7z", "this is not an archive");
    const std::string empty = write("empty.7z", "");

    for (const std::string& args : {"x '" + truncated + "'", "x '" + corrupt + "'", "x '" + text + "'",
                                    "x '" + empty + "'", "x '" + (root / "missing.7z").string() + "'",
                                    std::string("e '") + good + "'", std::string("x")}) {
        const DecoderRun run = runDecoder(target, args);
        EXPECT_EQ(run.exitCode, 1) << args;
        EXPECT_FALSE(run.output.empty()) << args;
        EXPECT_FALSE(fs::exists(target / "scene.tsscene") && fs::file_size(target / "scene.tsscene") == 200000u &&
                     args.find("truncated") != std::string::npos)
            << "a truncated archive must not leave a complete-looking scene";
    }
    EXPECT_TRUE(writtenFiles().empty());
}

}  // namespace
}  // namespace kx7z
