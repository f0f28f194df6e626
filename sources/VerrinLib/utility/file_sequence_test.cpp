/*
 * Tests how numbered file lists are built and searched. SequenceDir puts real files into a
 * temporary directory and removes them when it goes out of scope; entries turns a list into
 * strings such as "10:frame_10.exr", so one comparison covers numbers, names and order.
 */
#include "sources/VerrinLib/utility/file_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sources/VerrinLib/utility/regexp.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::FileSequence;
using Verrin::String;
using Verrin::Io::Path;

// A fresh directory holding files of the given names and a folder named like a frame.
struct SequenceDir {
    std::filesystem::path dir;
    explicit SequenceDir(const std::string& name, const std::vector<std::string>& files) {
        dir = std::filesystem::path(testing::TempDir()) / name;
        // Leftovers of an interrupted run would be found by the directory scan.
        std::filesystem::remove_all(dir);
        // By its name this folder would give entry 3 for the pattern frame_0001.exr; the expected
        // lists lack it, so folders must be left out.
        std::filesystem::create_directories(dir / "frame_0003.exr");
        for (const std::string& f : files) std::ofstream(dir / f).put('x');
    }
    ~SequenceDir() { std::filesystem::remove_all(dir); }
    Path path(const std::string& file) const { return Path(String::fromUtf8((dir / file).c_str(), '?')); }
};

// Each entry as "number:file name".
std::vector<std::string> entries(const FileSequence& s) {
    std::vector<std::string> out;
    for (const auto& e : s.entries()) {
        const auto name = e.path.fileName();
        // Copies the name unit by unit into chars, which suits the ASCII names used here.
        out.push_back(std::to_string(e.number) + ":" + std::string(name.begin(), name.end()));
    }
    return out;
}

TEST(FileSequence, FromPatternTable) {
    struct Case {
        std::vector<std::string> files;
        const char* pattern;
        std::vector<std::string> result;
    };
    // For shot7 the suffix is empty, so shot9.png leaves "9.png", which is no integer, and
    // shot99999999999 does not fit 32 bits. The pattern's file need not exist: a_5.exr only gives
    // the shape of the name.
    const Case cases[] = {
        {{"frame_0001.exr", "frame_0002.exr", "frame_10.exr", "frame_x.exr", "frame_.exr", "other_3.exr"},
         "frame_0001.exr",
         {"1:frame_0001.exr", "2:frame_0002.exr", "10:frame_10.exr"}},
        {{"frame_0001.exr", "frame_-3.exr"}, "frame_0001.exr", {"-3:frame_-3.exr", "1:frame_0001.exr"}},
        {{"frame_1.exr", "frame_01.exr"}, "frame_1.exr", {"1:frame_01.exr"}},
        {{"shot7", "shot8", "shot9.png", "shot99999999999"}, "shot7", {"7:shot7", "8:shot8"}},
        {{"a_2.png", "a_1.exr"}, "a_5.exr", {"1:a_1.exr"}},
    };
    const Verrin::RegExp digits(String(u"\\d+"));
    int n = 0;
    for (const Case& c : cases) {
        const SequenceDir dir("kx_file_sequence_" + std::to_string(n++), c.files);
        const auto s = FileSequence::fromPattern(dir.path(c.pattern), digits);
        ASSERT_TRUE(s) << c.pattern;
        EXPECT_EQ(entries(s.value()), c.result) << c.pattern;
    }
    const SequenceDir dir("kx_file_sequence_none", {"frame.exr"});
    const auto none = FileSequence::fromPattern(dir.path("frame.exr"), digits);
    ASSERT_FALSE(none);
    EXPECT_EQ(kestrix::testing::units(none.error()), u"No sequence number found in filename");
}

TEST(FileSequence, BoundsAndPaths) {
    // Out of order on purpose: the searches below work only if the constructor sorts.
    const FileSequence::Entry list[] = {
        {Path(String(u"c")), 10}, {Path(String(u"a")), 1}, {Path(String(u"b")), 2}};
    const FileSequence s{Verrin::ArrayView<const FileSequence::Entry>(list)};
    const auto number = [](const Verrin::Optional<FileSequence::Iterator>& i) {
        // -99 stands for an absent result and is no number in the list.
        return i ? (*i)->number : -99;
    };
    EXPECT_EQ(number(s.lowerBound(2)), 2);
    EXPECT_EQ(number(s.upperBound(2)), 10);
    EXPECT_EQ(number(s.lowerBound(11)), -99);
    EXPECT_EQ(number(s.upperBound(10)), -99);
    EXPECT_EQ(number(s.lowerBound(-5)), 1);

    const Path paths[] = {Path(String(u"b")), Path(String(u"a"))};
    EXPECT_EQ(entries(FileSequence(Verrin::ArrayView<const Path>(paths))),
              (std::vector<std::string>{"0:a", "1:b"}));
    // Without arguments the path constructor runs with its default empty view.
    EXPECT_TRUE(FileSequence().entries().empty());
}

}  // namespace
