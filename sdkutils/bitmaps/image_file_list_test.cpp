#include "sdkutils/bitmaps/image_file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/message_log_test.h"
#include "sdkutils/bitmaps/test_support.h"

namespace TsUtils {
namespace {

namespace fs = std::filesystem;

class ImageFileListTest : public ::testing::Test {
protected:
    void SetUp() override { folder = kxtest::emptyScratchFolder("lists"); }
    void TearDown() override {
        destroyImageFileList(list);
        fs::remove_all(folder);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The list's shown names, the folder left out.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list.order.count(); ++i) {
            std::string name = list.names[list.order[i]].c_str();
            if (name.rfind(folder + "/", 0) == 0) name = name.substr(folder.size() + 1);
            out.push_back(name);
        }
        return out;
    }
    std::string folder;
    ImageFileList list;
};

using Names = std::vector<std::string>;

TEST_F(ImageFileListTest, LinesCountsAndComments) {
    struct Case {
        const char* text;
        Names names;
    } cases[] = {
        {"one.png 3\ntwo.png\n", {"one.png", "one.png", "one.png", "two.png"}},
        {"frame10.png\nframe 10.png\n", {"frame10.png", "frame 10.png"}},
        {"; comment\n\n   \nshot.png ; note\n", {"shot.png"}},
        {"one.png 3 ; note\n", {"one.png 3"}},
        {"one.png 3\r\n", {"one.png", "one.png", "one.png"}},
        {"one.png\t2\nzero.png 0\n", {"one.png", "one.png"}},
        {"  spaced.png  \n", {"spaced.png"}},
        {"/abs/x.png\nsub/y.png", {"/abs/x.png", "sub/y.png"}},
    };
    for (const Case& c : cases) {
        const std::string path = write("a.ifl", c.text);
        initImageFileList(list);
        ASSERT_TRUE(loadImageFileList(list, path.c_str())) << c.text;
        EXPECT_EQ(shown(), c.names) << c.text;
    }
}

TEST_F(ImageFileListTest, FramesByEndCondition) {
    const std::string path = write("a.ifl", "a.png\nb.png\nc.png\n");
    struct Case {
        int32_t end;
        int32_t first, last;
        std::vector<int32_t> positions;
    } cases[] = {
        {0, 0, 5, {0, 1, 2, 0, 1, 2}},
        {1, 0, 5, {0, 1, 2, 2, 1, 0}},
        {2, -5, 0, {0, 0, 0, 0, 0, 0}},
        {2, 2, 7, {2, 2, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        initImageFileList(list);
        list.endCondition = c.end;
        ASSERT_TRUE(loadImageFileList(list, path.c_str()));
        std::vector<int32_t> got;
        for (int32_t f = c.first; f <= c.last; ++f) {
            int32_t at = -1;
            EXPECT_NE(getImageFileListEntry(list, f, &at), nullptr);
            got.push_back(at);
        }
        EXPECT_EQ(got, c.positions) << c.end;
    }
    list.endCondition = 3;
    EXPECT_EQ(getImageFileListEntry(list, 0), nullptr);
    // Loop over "one.png 3" and "two.png".
    const std::string repeated = write("r.ifl", "one.png 3\ntwo.png\n");
    initImageFileList(list);
    ASSERT_TRUE(loadImageFileList(list, repeated.c_str()));
    std::vector<std::string> frames;
    for (int32_t f = 0; f < 5; ++f)
        frames.push_back(fs::path(getImageFileListEntry(list, f)).filename().string());
    EXPECT_EQ(frames, (Names{"one.png", "one.png", "one.png", "two.png", "one.png"}));
}

TEST_F(ImageFileListTest, IncludesAreReadOnceAndSameFilesShareAName) {
    write("inner.ifl", "b.png\n");
    const std::string path = write(
        "outer.ifl", "a.png\ninner.ifl\nouter.ifl\nINNER.IFL\n" + folder + "/a.png\n" + folder + "//a.png\n");
    ASSERT_TRUE(loadImageFileList(list, path.c_str()));
    EXPECT_EQ(shown(), (Names{"a.png", "b.png", "a.png", "a.png"}));
    EXPECT_EQ(list.names.count(), 2);
}

// The warning of a list that cannot be read names its path whole, one of 5,000 bytes too, where the
// progress's message text was cut at 2,047 bytes.
TEST_F(ImageFileListTest, AFailedListOfAPathOf5000BytesIsNamedWhole) {
    std::string path = folder;
    while (path.size() < 5000) path += "/" + std::string(100, 'd');
    path.resize(5000 - 4);
    path += ".ifl";
    kxtest::MessageLog log;
    EXPECT_FALSE(loadImageFileList(list, path.c_str(), &log));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Image file list \"" + path + "\" failed to load: Error opening file\n");
}

TEST_F(ImageFileListTest, FailuresAndRepeatedLoads) {
    kxtest::MessageLog log;
    EXPECT_FALSE(loadImageFileList(list, (folder + "/missing.ifl").c_str(), &log));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "Image file list \"" + folder + "/missing.ifl\" failed to load: Error opening file\n");
    // The same name again answers at once.
    EXPECT_FALSE(loadImageFileList(list, (folder + "/missing.ifl").c_str(), &log));
    EXPECT_EQ(log.lines.back(), "Image file list \"" + folder + "/missing.ifl\" failed to load.");
    // An include that fails fails the list; what was read stays.
    const std::string broken = write("broken.ifl", "a.png\nnone.ifl\nb.png\n");
    EXPECT_FALSE(loadImageFileList(list, broken.c_str(), &log));
    EXPECT_EQ(log.lines.back(), "Image file list \"" + broken +
                                    "\" failed to load: Error opening included file \"" + folder +
                                    "/none.ifl\"\n");
    EXPECT_EQ(shown(), (Names{"a.png"}));
    const std::string good = write("good.ifl", "a.png\n");
    EXPECT_TRUE(loadImageFileList(list, good.c_str(), &log));
    EXPECT_EQ(log.lines.back(), "Image file list \"" + good + "\" loaded.\n");
    EXPECT_FALSE(loadImageFileList(list, nullptr));
}

TEST_F(ImageFileListTest, OutsideInputIsBounded) {
    // Counts are cut to 1000, however long their digits run.
    const std::string big = write("big.ifl", "a.png 99999999999999999999999\n");
    ASSERT_TRUE(loadImageFileList(list, big.c_str()));
    EXPECT_EQ(list.order.count(), kImageFileListMaxRepeat);
    // Long lines are cut, the rest of the line skipped.
    const std::string wide = write("wide.ifl", std::string(5000, 'x') + "\nb.png\n");
    initImageFileList(list);
    ASSERT_TRUE(loadImageFileList(list, wide.c_str()));
    ASSERT_EQ(list.names.count(), 2);
    EXPECT_EQ(fs::path(list.names[0].c_str()).filename().string().size(), 2047u);
    // Too many entries, or includes nested too deep, fail instead of growing without end.
    std::string many;
    for (int i = 0; i < kImageFileListMaxEntries / kImageFileListMaxRepeat + 1; ++i) many += "m.png 1000\n";
    const std::string huge = write("huge.ifl", many);
    initImageFileList(list);
    EXPECT_FALSE(loadImageFileList(list, huge.c_str()));
    for (int i = 0; i <= kImageFileListMaxDepth + 1; ++i)
        write("d" + std::to_string(i) + ".ifl", "d" + std::to_string(i + 1) + ".ifl\n");
    initImageFileList(list);
    EXPECT_FALSE(loadImageFileList(list, (folder + "/d0.ifl").c_str()));
    // Bytes that are no text are names like any other.
    const std::string binary = write("bin.ifl", std::string("\0\x01\xff\n\xfe 2\n", 8));
    initImageFileList(list);
    EXPECT_TRUE(loadImageFileList(list, binary.c_str()));
}

TEST_F(ImageFileListTest, TheTopLevelMayComeFromAStream) {
    const char text[] = "s.png 2\n";
    PBufStream stream;
    stream.SetBuffer(const_cast<char*>(text), sizeof text - 1);
    ASSERT_TRUE(loadImageFileList(list, (folder + "/virtual.ifl").c_str(), nullptr, &stream));
    EXPECT_EQ(shown(), (Names{"s.png", "s.png"}));
}

TEST(ImageFileListName, ByExtension) {
    EXPECT_TRUE(isImageFileListName("a.ifl"));
    EXPECT_TRUE(isImageFileListName("C:\\x\\A.IFL"));
    EXPECT_TRUE(isImageFileListName("a.iflx"));
    EXPECT_FALSE(isImageFileListName("ifl"));
    EXPECT_FALSE(isImageFileListName("a.png"));
    EXPECT_FALSE(isImageFileListName(nullptr));
}

}  // namespace
}  // namespace TsUtils
