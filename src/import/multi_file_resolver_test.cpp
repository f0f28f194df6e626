// Multi-file texture sets through the import's resolver: a set named as a scene made on
// Windows names it is read from the files that lie in the scene's folders here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/bitmap_manager_test.h"
#include "sdkutils/bitmaps/multi_buffer.h"
#include "sdkutils/bitmaps/test_support.h"
#include "src/import/asset_path_resolver.h"

namespace nebx {
namespace {

namespace fs = std::filesystem;

void makePng(const fs::path& path, const char* color) {
    std::string log;
    ASSERT_EQ(
        kxtest::runCommand("oiiotool --nosoftwareattrib --pattern constant:color=" + std::string(color) +
                               " 4x4 3 -d uint8 -o " + kxtest::quote(path.string()),
                           &log),
        0)
        << log;
}

TEST(MultiFileResolver, UdimSetsNamedByWindowsPathsReadTheFilesOfTheSceneFolders) {
    const fs::path root = kxos::scratchPath("udim_" + std::to_string(getpid()));
    fs::create_directories(root / "textures");
    // The files lie in the textures folder, in lower case; the scene names them by an
    // absolute Windows path in mixed case.
    makePng(root / "textures" / "wall.1001.png", "1,0,0");
    makePng(root / "textures" / "wall.1002.png", "0,1,0");
    makePng(root / "textures" / "wall.1011.png", "0,0,1");
    AdvancedPathResolver resolver;
    resolver.setBaseFolder((root / "main.tsscene").c_str());
    TsUtils::DefaultBmpManager* manager = resolver.bitmapManager();
    ASSERT_NE(manager, nullptr);

    const std::string name = "C:\\projects\\tex\\Wall.<UDIM>.PNG";
    TsUtils::BitmapRequest request;
    request.fileName = name.c_str();
    TsUtils::BmpHandle* set = manager->getBitmapHandle(&request);
    ASSERT_NE(set, nullptr);
    kxtest::SharedLog log;
    ASSERT_TRUE(manager->loadBitmap(set, nullptr, nullptr, nullptr, &log).isOk());
    EXPECT_EQ(manager->getTagFlags(set), TsUtils::kTileKindUdim);
    auto* multi = dynamic_cast<TsUtils::DefMultiBuffer*>(manager->getBuffer(set));
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->getWidth(), 4) << "the 1001 file's";

    struct Case {
        float u, v;
        TsUtils::AColor want;
    } cases[] = {{0.5f, 0.5f, {1, 0, 0, 1}}, {1.5f, 0.25f, {0, 1, 0, 1}}, {0.75f, 1.5f, {0, 0, 1, 1}}};
    for (const Case& c : cases) {
        kxtest::PointContext point;
        point.uv[0] = c.u, point.uv[1] = c.v;
        TsUtils::AColor got;
        multi->lookupBilinearInContext(got, point.uv, &point);
        const std::string what = "uv " + std::to_string(c.u) + "," + std::to_string(c.v);
        EXPECT_NEAR(got.r, c.want.r, 1e-6f) << what;
        EXPECT_NEAR(got.g, c.want.g, 1e-6f) << what;
        EXPECT_NEAR(got.b, c.want.b, 1e-6f) << what;
        EXPECT_EQ(point.notFound, 0) << what;
    }
    // A tile the set has no file for answers zero and says so.
    kxtest::PointContext missing;
    missing.uv[0] = 3.5f, missing.uv[1] = 0.5f;
    TsUtils::AColor got;
    multi->lookupNearestInContext(got, missing.uv, &missing);
    EXPECT_EQ(got.r + got.g + got.b + got.a, 0.0f);
    EXPECT_EQ(missing.notFound, 1);

    manager->releaseBitmapHandle(set);
    fs::remove_all(root);
}

}  // namespace
}  // namespace nebx
