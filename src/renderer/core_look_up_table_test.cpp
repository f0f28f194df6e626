// The colour look-up table on the real core: the presented frame and the image an offline job
// saves show every pixel mapped through the table, in the amount asked for, and the plain
// image again once it is switched off; a table named as a scene names its files is found
// beside the scene; one that cannot be read is said so in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/outputs/image_saving.h"
#include "src/outputs/image_tool_test.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/renderer/presented_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/scene.h"

namespace nebx {
namespace {

namespace fs = std::filesystem;

// The table's mapping: (r, g, b) to (1 - g, b, r). Linear in each channel, so a table of two
// entries per axis holds it exactly; a wrong axis order or a lost inversion shows at once.
std::array<float, 3> graded(float r, float g, float b) { return {1.0f - g, b, r}; }

std::string gradeCube() {
    std::string text = "# test grade\nLUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) {
                const std::array<float, 3> v = graded(float(r), float(g), float(b));
                text += std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
            }
    return text;
}

class LookUpTableOnTheCore : public testing::PresentedCoreTest {
protected:
    static constexpr int32_t kSamples = 4;

    void SetUp() override {
        PresentedCoreTest::SetUp();
        folder = fs::path(testing::scratchFile("core_look_up_table." + std::to_string(::getpid())));
        fs::create_directories(folder / "looks");
        std::ofstream(folder / "looks" / "grade.cube") << gradeCube();
        fs::copy_file("../../samples/render_sample.tsscene", folder / "render_sample.tsscene",
                      fs::copy_options::overwrite_existing);
        coreWidth = 96;
        coreHeight = 64;
        loadWithBackBuffer((folder / "render_sample.tsscene").c_str());
    }
    void TearDown() override {
        PresentedCoreTest::TearDown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    PostProcessOptions& post() { return *core->postProcessOptions(); }
    std::string lutError() { return post().lut_path_error->value().string().c_str(); }
    void setPath(const std::string& path) {
        post().lut_path->setValue(Variant(TsUtils::CharString(path.c_str())));
    }

    // Renders until the image stands still at the sample limit: the presented pixels and
    // those the offline save writes, both RGBA.
    void settle(std::vector<uint8_t>& shown, std::vector<uint8_t>& saved) {
        int32_t result = kFrameRendered;
        for (int i = 0; i < 100 && result != kSampleLimitStable; ++i)
            result = core->renderFrame(kSamples, backBuffer, nullptr);
        ASSERT_EQ(result, kSampleLimitStable);
        core->waitForDevices();
        shown = pixels(backBuffer);
        saved.assign(size_t(coreWidth) * size_t(coreHeight) * 4, 0);
        ASSERT_TRUE(core->grabFrame(saved.data(), false, ImageSaveOptions{}));
    }

    // The pixels of after that are not before mapped through the table in the amount given
    // (each channel within two steps of 8 bits); the first is described in where.
    static size_t unmapped(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                           float amount, std::string& where) {
        size_t wrong = 0;
        for (size_t i = 0; i + 3 < before.size() && i + 3 < after.size(); i += 4) {
            const float in[3] = {before[i] / 255.0f, before[i + 1] / 255.0f, before[i + 2] / 255.0f};
            const std::array<float, 3> mapped = graded(in[0], in[1], in[2]);
            bool ok = true;
            for (int c = 0; c < 3; ++c) {
                const float want = (in[c] + (mapped[size_t(c)] - in[c]) * amount) * 255.0f;
                ok = ok && std::fabs(float(after[i + size_t(c)]) - want) <= 2.0f;
            }
            if (!ok && wrong++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "pixel %zu: (%d, %d, %d) became (%d, %d, %d)", i / 4,
                              before[i], before[i + 1], before[i + 2], after[i], after[i + 1], after[i + 2]);
                where = text;
            }
        }
        return wrong;
    }

    fs::path folder;
};

TEST_F(LookUpTableOnTheCore, PresentedAndSavedImagesAreMappedThroughTheTable) {
    std::vector<uint8_t> plainShown, plainSaved;
    settle(plainShown, plainSaved);
    if (HasFatalFailure()) return;
    // The sky, the ground and the red cube: the table moves most pixels far (its one fixed
    // point is mid grey), so an image left as it was cannot pass for a mapped one.
    size_t moved = 0;
    for (size_t i = 0; i + 3 < plainSaved.size(); i += 4) {
        const std::array<float, 3> m =
            graded(plainSaved[i] / 255.0f, plainSaved[i + 1] / 255.0f, plainSaved[i + 2] / 255.0f);
        moved += std::fabs(m[0] * 255.0f - plainSaved[i]) > 40 ? 1 : 0;
    }
    ASSERT_GT(moved, plainSaved.size() / 4 / 2);

    setPath((folder / "looks" / "grade.cube").string());
    ASSERT_EQ(lutError(), "");
    struct Case {
        bool apply;
        float amount;
        float mapped;  // the share of the table's colour in the image
    };
    for (const Case c : {Case{true, 1.0f, 1.0f}, Case{true, 0.5f, 0.5f}, Case{false, 1.0f, 0.0f}}) {
        SCOPED_TRACE(std::to_string(c.apply) + " " + std::to_string(c.amount));
        post().apply_lut->setValue(Variant(c.apply));
        post().lut_amount->setValue(Variant(c.amount));
        std::vector<uint8_t> shown, saved;
        settle(shown, saved);
        if (HasFatalFailure()) return;
        std::string where;
        EXPECT_EQ(unmapped(plainShown, shown, c.mapped, where), 0u) << "presented, " << where;
        EXPECT_EQ(unmapped(plainSaved, saved, c.mapped, where), 0u) << "saved, " << where;
    }
}

// Scenes and their changes files name tables as they name their other files: relative to
// the scene, or by a path of the machine they were made on.
TEST_F(LookUpTableOnTheCore, ATableNamedByTheSceneIsFoundBesideIt) {
    for (const char* named : {"looks/grade.cube", "C:\\Grading\\looks\\grade.cube"}) {
        SCOPED_TRACE(named);
        setPath("");
        setPath(named);
        EXPECT_EQ(lutError(), "");
        EXPECT_EQ(internals(core).exposure().lutSize, 2);
        EXPECT_EQ(internals(core).exposure().lutKind, kLutThreeD);
        ASSERT_EQ(core->scene()->resources().lutEntries.count(), 8);
        EXPECT_FLOAT_EQ(core->scene()->resources().lutEntries[0].value[0], 1.0f);
    }
    EXPECT_EQ(log.count("look-up table"), 0);

    // Another scene in another folder: its own table of that name, a 1D one of three entries.
    const fs::path other = folder / "other";
    fs::create_directories(other / "looks");
    std::ofstream(other / "looks" / "grade.cube") << "LUT_1D_SIZE 3\n0 0 0\n0.25 0.25 0.25\n1 1 1\n";
    fs::copy_file(folder / "render_sample.tsscene", other / "render_sample.tsscene");
    SceneLoadOptions options;
    ASSERT_TRUE(core->loadScene((other / "render_sample.tsscene").c_str(), -1, options, nullptr));
    EXPECT_EQ(lutError(), "");
    EXPECT_EQ(internals(core).exposure().lutSize, 3);
    EXPECT_EQ(internals(core).exposure().lutKind, kLutOneD);
    EXPECT_EQ(core->scene()->resources().lutEntries.count(), 3);
}

TEST_F(LookUpTableOnTheCore, ATableThatCannotBeReadIsReportedInTheLog) {
    setPath("looks/missing.cube");
    EXPECT_EQ(lutError(),
              "The colour look-up table looks/missing.cube could not be read (there is no such file)");
    EXPECT_EQ(internals(core).exposure().lutKind, kLutNone);
    EXPECT_EQ(log.count("The colour look-up table looks/missing.cube could not be read"), 1);
    // The warning says why, as it does for a table cut short.
    EXPECT_EQ(log.count("looks/missing.cube could not be read (there is no such file)"), 1);
    const fs::path cut = folder / "looks" / "cut.cube";
    std::ofstream(cut) << "LUT_3D_SIZE 17\n0 0 0\n1 1 1\n";
    setPath(cut.string());
    EXPECT_EQ(lutError(), "The colour look-up table " + cut.string() +
                              " could not be read (the file holds 2 entries where a size of 17 needs 4913)");
    EXPECT_EQ(log.count("could not be read (the file holds 2 entries where a size of 17 needs 4913)"), 1);
}

// The option's error names the table and why it was not read: a file missing, a folder, a
// pipe, a name of no table format, a table cut short, and the line that began as an entry but was none.
TEST_F(LookUpTableOnTheCore, TheErrorNamesTheTableAndWhy) {
    const fs::path looks = folder / "looks";
    fs::create_directories(looks / "folder.cube");
    ASSERT_EQ(::mkfifo((looks / "pipe.cube").c_str(), 0600), 0);
    std::ofstream(looks / "grade.txt") << gradeCube();
    std::ofstream(looks / "short.cube") << "LUT_3D_SIZE 2\n0 0 0\n";
    std::ofstream(looks / "stray.cube") << "TITLE \"x\"\nLUT_3D_SIZE 2\n0 0 0\n1 x 1\n1 1 1\n";
    std::ofstream(looks / "stray.3dl") << "0 512 1023\n0 0 0\n0 0 1023\n0 1023\n";
    std::ofstream(looks / "reversed.cube") << "LUT_3D_SIZE 2\nDOMAIN_MIN 1 1 1\nDOMAIN_MAX 0 0 0\n1 x 1\n"
                                           << "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";
    const std::pair<const char*, const char*> cases[] = {
        {"gone.cube", "there is no such file"},
        {"folder.cube", "it is a folder"},
        {"pipe.cube", "it is not a regular file"},
        {"grade.txt", "it is not a .cube, .3dl or .look file"},
        {"short.cube", "the file holds 1 entries where a size of 2 needs 8"},
        {"stray.cube", "the file holds 2 entries where a size of 2 needs 8; line 4 is not an entry"},
        {"stray.3dl", "the file holds 2 entries where a size of 3 needs 27; line 4 is not an entry"},
        // A line that was no entry explains only a count that falls short.
        {"reversed.cube", "its domain does not rise in every channel"},
    };
    for (const auto& [name, why] : cases) {
        const std::string path = (looks / name).string();
        setPath(path);
        EXPECT_EQ(lutError(), "The colour look-up table " + path + " could not be read (" + why + ")")
            << name;
        EXPECT_EQ(log.count(path + " could not be read (" + why + "); the image is shown without it"), 1)
            << name;
        setPath("");
        EXPECT_EQ(lutError(), "") << name;
    }
}

// A table saved again under the same name (a broken file mended, a grade exported over the
// last) is read anew when it is chosen again, not kept as it was first read.
TEST_F(LookUpTableOnTheCore, ATableSavedAgainIsReadAnewWhenChosenAgain) {
    const fs::path file = folder / "looks" / "edited.cube";
    std::ofstream(file) << "LUT_3D_SIZE 2\n0 0 0\n";
    setPath(file.string());
    EXPECT_EQ(lutError(), "The colour look-up table " + file.string() +
                              " could not be read (the file holds 1 entries where a size of 2 needs 8)");
    EXPECT_EQ(internals(core).exposure().lutKind, kLutNone);

    std::ofstream(file) << gradeCube();
    setPath(file.string());
    EXPECT_EQ(lutError(), "");
    EXPECT_EQ(internals(core).exposure().lutKind, kLutThreeD);
    ASSERT_EQ(core->scene()->resources().lutEntries.count(), 8);
    EXPECT_FLOAT_EQ(core->scene()->resources().lutEntries[0].value[0], 1.0f);

    // Exported over again: a 1D table of three entries takes its place.
    std::ofstream(file) << "LUT_1D_SIZE 3\n0 0 0\n0.25 0.25 0.25\n1 1 1\n";
    setPath(file.string());
    EXPECT_EQ(internals(core).exposure().lutKind, kLutOneD);
    EXPECT_EQ(internals(core).exposure().lutSize, 3);
}

// A new scene keeps the table the options name: its frames are mapped as the last one's.
TEST_F(LookUpTableOnTheCore, ANewSceneKeepsTheTable) {
    setPath((folder / "looks" / "grade.cube").string());
    post().apply_lut->setValue(Variant(true));
    std::vector<uint8_t> gradedShown, gradedSaved;
    settle(gradedShown, gradedSaved);
    if (HasFatalFailure()) return;
    SceneLoadOptions options;
    ASSERT_TRUE(core->loadScene((folder / "render_sample.tsscene").c_str(), -1, options, nullptr));
    std::vector<uint8_t> shown, saved;
    settle(shown, saved);
    if (HasFatalFailure()) return;
    size_t differing = 0;
    for (size_t i = 0; i < saved.size(); ++i) differing += std::abs(int(saved[i]) - int(gradedSaved[i])) > 2;
    EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace nebx
