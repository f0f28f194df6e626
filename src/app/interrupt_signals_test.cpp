#include "src/app/interrupt_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/os/replacement_file.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "src/app/testdata/file_text.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

// The temporaries that the savers really make (a hidden one for a video, plain ones for
// images) go; the finished files, other processes' temporaries and other outputs' stay.
TEST(InterruptedJobFiles, OnlyThisProcessesTemporariesOfTheOutputGo) {
    const kxos::ScratchHome home;
    const std::string dir = home.path("tmp");
    kxos::ReplacementFile video, frame, element;
    ASSERT_TRUE(video.create((dir + "/turn.mp4").c_str(), true));
    ASSERT_TRUE(frame.create((dir + "/turn.00012.png").c_str()));
    ASSERT_TRUE(element.create((dir + "/turn.diffuse.exr").c_str()));
    const std::string other = std::to_string(::getpid() + 1);
    const std::string own = std::to_string(::getpid());
    const char* const kept[] = {"turn.mp4",
                                "turn.00011.png",
                                "turning.png.PID.0.tmp",
                                "turn.png.OTHER.0.tmp",
                                ".turn.mp4.OTHER.3.tmp",
                                "turn.png.PID.x.tmp",
                                "turn.png.PID.0.tmp.old",
                                "other.png.PID.0.tmp"};
    std::set<std::string> expected;
    for (std::string name : kept) {
        for (auto [from, to] : {std::pair<std::string, std::string>{"PID", own}, {"OTHER", other}})
            if (size_t at = name.find(from); at != std::string::npos) name.replace(at, from.size(), to);
        testing::writeFile(dir + "/" + name, "x");
        expected.insert(name);
    }
    EXPECT_EQ(kxos::folderEntries(dir).size(), expected.size() + 3);

    EXPECT_EQ(kxos::removeTemporariesOf(dir + "/turn.mp4", ::getpid()), 3);
    EXPECT_EQ(kxos::folderEntries(dir), expected);
    // Nothing left to remove, and paths without a folder or a name remove nothing.
    EXPECT_EQ(kxos::removeTemporariesOf(dir + "/turn.png", ::getpid()), 0);
    EXPECT_EQ(kxos::removeTemporariesOf("", ::getpid()), 0);
    EXPECT_EQ(kxos::removeTemporariesOf(dir + "/missing/turn.mp4", ::getpid()), 0);
    EXPECT_EQ(kxos::folderEntries(dir), expected);
    video.abandon();
    frame.abandon();
    element.abandon();
}

// A file whose writer goes by its extension (an image's colour file before its move) keeps the
// output's extension after ".tmp": it goes too, under a name cut short at the length limit
// also; one of another extension stays.
TEST(InterruptedJobFiles, TemporariesThatKeepTheOutputsExtensionGo) {
    const kxos::ScratchHome home;
    const std::string dir = home.path("tmp");
    const std::string own = std::to_string(::getpid());
    const std::string longName = std::string(251, 'n') + ".png";
    std::string colour, cut;
    for (auto [final, name] :
         {std::pair<std::string, std::string*>{dir + "/turn.png", &colour}, {dir + "/" + longName, &cut}}) {
        const int fd = kxos::createTemporaryBeside(final, ".tmp.png", false, *name);
        ASSERT_GE(fd, 0) << final;
        ::close(fd);
    }
    EXPECT_EQ(fs::path(colour).filename().string().rfind("turn.png." + own + ".", 0), 0u) << colour;
    EXPECT_EQ(fs::path(cut).filename().string().size(), 255u) << cut;
    const std::set<std::string> expected = {"turn.png." + own + ".0.tmp.exr",
                                            "turn.png." + own + ".0.tmp.png.old"};
    for (const std::string& name : expected) testing::writeFile(dir + "/" + name, "x");

    EXPECT_EQ(kxos::removeTemporariesOf(dir + "/turn.png", ::getpid()), 1);
    EXPECT_EQ(kxos::removeTemporariesOf(dir + "/" + longName, ::getpid()), 1);
    EXPECT_EQ(kxos::folderEntries(dir), expected);
}

}  // namespace
}  // namespace kestrix
