// The file of a frame for names with tile and frame tags.
#include "src/textures/image_sequence.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "src/scene_types/path_resolver.h"

namespace nebx {
namespace {

// Files in one folder, found through a bitmap manager whose base is that folder.
class FolderResolver final : public PathResolver {
public:
    explicit FolderResolver(const std::string& folder) : m_folder(folder) {
        m_bitmaps->setSceneBasePath(TsUtils::CharString(folder.c_str()));
    }
    TsUtils::CharString resolve(const char* path, bool* found) const override {
        if (found) *found = false;
        return TsUtils::CharString(path);
    }
    void setSceneFile(const char*) override {}
    void pushSearchFolder(const char*) override {}
    void popSearchFolders(int32_t) override {}
    int32_t extraSearchFolderCount() const override { return 0; }
    TsUtils::BmpManager* getBitmapManager() const override { return m_bitmaps.get(); }

private:
    std::string m_folder;
    std::unique_ptr<TsUtils::DefaultBmpManager> m_bitmaps{TsUtils::newDefaultBmpManager(nullptr, 0, nullptr)};
};

void touch(const std::string& path) { std::ofstream(path) << "x"; }

struct Case {
    bool sequence;
    const char* in;
    const char* out;
    bool animated;
};

void expectFrames(const PathResolver* resolver, const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        ImageSequenceParams p;
        p.frameSequence = c.sequence;
        p.frameNumber = 5;
        p.frameOffset = 2;
        TsUtils::CharString name(c.in);
        EXPECT_EQ(resolveImageSequenceFrame(resolver, name, p), c.animated) << c.in;
        EXPECT_STREQ(name.c_str(), c.out) << c.in;
    }
}

// A set of tiles stays one name, which the texture manager loads as one texture.
TEST(ImageSequenceTags, TileTagsStayForTheTextureManager) {
    const Case cases[] = {
        {false, "tex/wood.<UDIM>.png", "tex/wood.<UDIM>.png", false},
        {false, "tex/wood.<udim>.png", "tex/wood.<udim>.png", false},
        {false, "tex/wood<UVTILE>.png", "tex/wood<UVTILE>.png", false},
        {false, "tex/wood_$2U.png", "tex/wood_$2U.png", false},
        {false, "tex/shot<FRAMENUM>.<UDIM>.png", "tex/shot7.<UDIM>.png", true},
        // No point to take attribute texts from: the name stays as it is.
        {false, "tex/wall_<paint>.png", "tex/wall_<paint>.png", false},
    };
    expectFrames(nullptr, cases, std::size(cases));
}

TEST(ImageSequenceTags, TheFrameTakesTheFormOfTheFileThatExists) {
    const std::string folder = kxos::scratchBase();
    touch(folder + "/shot7.png");
    touch(folder + "/seq.0007.png");
    touch(folder + "/clip.exr.07");
    FolderResolver resolver(folder);
    const Case cases[] = {
        // shot7.png exists: its form wins over the number's own width.
        {true, "shot0012.png", "shot7.png", true},
        {false, "seq.<frameNum>.png", "seq.0007.png", true},
        {false, "clip.exr.<frameNum>", "clip.exr.07", true},
        // No file of that frame: the number as wide as the one it replaced.
        {true, "none0012.png", "none0007.png", true},
        {false, "none<frameNum>.png", "none7.png", true},
        {false, "still.png", "still.png", false},
    };
    expectFrames(&resolver, cases, std::size(cases));
}

// The offset shifts the frame shown whether the number is given or follows the current frame.
TEST(ImageSequenceFrame, TheOffsetShiftsTheNumberOrTheCurrentFrame) {
    struct Row {
        int32_t number, offset, current, shown;
    } rows[] = {
        {INT_MIN, 0, 3, 3}, {INT_MIN, 2, 3, 5}, {INT_MIN, -1, 3, 2}, {5, 2, 3, 7}, {5, 0, 9, 5},
    };
    for (const Row& r : rows) {
        ImageSequenceParams p;
        p.frameNumber = r.number, p.frameOffset = r.offset, p.currentFrame = r.current;
        EXPECT_EQ(imageSequenceFrame(p), r.shown) << r.number << " + " << r.offset << " at " << r.current;
    }
    // The file of the frame, as a sequence bitmap of frame 0's file names it.
    ImageSequenceParams p;
    p.frameSequence = true, p.frameNumber = INT_MIN, p.frameOffset = 1, p.currentFrame = 1;
    TsUtils::CharString name("shot_0.png");
    EXPECT_TRUE(resolveImageSequenceFrame(nullptr, name, p));
    EXPECT_STREQ(name.c_str(), "shot_2.png");
}

}  // namespace
}  // namespace nebx
