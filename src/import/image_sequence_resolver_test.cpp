// Image sequences through the import's resolver: the frame's file is looked for as the scene
// names it, in the scene's folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/import/asset_path_resolver.h"
#include "src/textures/image_sequence.h"

namespace nebx {
namespace {

namespace fs = std::filesystem;

TEST(ImageSequenceResolver, FrameFilesAreFoundInTheSceneFolders) {
    const fs::path root = kxos::freshScratchFolder("sequence");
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

TEST(ImageSequenceResolver, APercentSignOfAFolderOrFileNameIsKeptWhenTheFileIsThere) {
    const fs::path root = kxos::freshScratchFolder("percent");
    const fs::path folder = root / "100%d \xc3\xa9";
    fs::create_directories(folder);
    std::ofstream(folder / "wood%2Doak.png") << "x";
    std::ofstream(root / "seq_07.png") << "x";
    AdvancedPathResolver resolver;
    resolver.setBaseFolder((root / "main.tsscene").c_str());
    ImageSequenceParams params;
    params.frameNumber = 7;
    // The file as written, named absolutely and from the scene's folder: not a sequence.
    for (const std::string& written :
         {(folder / "wood%2Doak.png").string(), std::string("100%d \xc3\xa9/wood%2Doak.png")}) {
        TsUtils::CharString name(written.c_str());
        EXPECT_FALSE(resolveImageSequenceFrame(&resolver, name, params)) << written;
        EXPECT_EQ(std::string(name.c_str()), written);
    }
    // A counter whose frame has a file takes the frame, and so does one where neither is there.
    TsUtils::CharString name("seq_%02d.png");
    EXPECT_TRUE(resolveImageSequenceFrame(&resolver, name, params));
    EXPECT_STREQ(name.c_str(), "seq_07.png");
    name = TsUtils::CharString("gone_%02d.png");
    EXPECT_TRUE(resolveImageSequenceFrame(&resolver, name, params));
    EXPECT_STREQ(name.c_str(), "gone_07.png");
    fs::remove_all(root);
}

}  // namespace
}  // namespace nebx
