// Image sequences through the import's resolver: the frame's file is looked for as the scene
// names it, in the scene's folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/import/asset_path_resolver.h"
#include "src/textures/image_sequence.h"

namespace nebx {
namespace {

namespace fs = std::filesystem;

TEST(ImageSequenceResolver, FrameFilesAreFoundInTheSceneFolders) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("sequence_" + std::to_string(getpid()));
    fs::create_directories(root / "textures");
    std::ofstream(root / "textures" / "shot7.png") << "x";
    AdvancedPathResolver resolver;
    resolver.setBaseFolder((root / "main.tsscene").c_str());
    ASSERT_NE(resolver.getBitmapManager(), nullptr);

    ImageSequenceParams params;
    params.frameSequence = true;
    params.frameNumber = 7;
    // A Windows name of frame 12, written with four digits; the scene's frame 7 lies in the
    // textures folder with its own digits.
    TsUtils::CharString name("C:\\shots\\shot0012.png");
    EXPECT_TRUE(resolveImageSequenceFrame(&resolver, name, params));
    EXPECT_STREQ(name.c_str(), "C:\\shots\\shot7.png");
    bool found = false;
    EXPECT_EQ(fs::path(resolver.resolve(name.c_str(), &found).c_str()), root / "textures" / "shot7.png");
    EXPECT_TRUE(found);
    // Frame 8 has no file: the number keeps its width.
    params.frameNumber = 8;
    name = TsUtils::CharString("C:\\shots\\shot0012.png");
    EXPECT_TRUE(resolveImageSequenceFrame(&resolver, name, params));
    EXPECT_STREQ(name.c_str(), "C:\\shots\\shot0008.png");
    fs::remove_all(root);
}

}  // namespace
}  // namespace nebx
