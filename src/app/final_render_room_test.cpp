// A final render on the real renderer with the render sample while the viewport's room changes
// (a panel pinned, the animation editor opened), or the user picks another resolution filter or
// asks for another size: the still keeps its size, its elements and its mattes to its last
// sample and is saved at its size with its element channels, which the image tool reads; after
// it the viewport renders the interactive request (the one asked for meanwhile, if any) fitted
// into the room and filter it has then. And a still of the viewport's size and samples is the
// image the viewport showed, whatever look the user gave it there.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/app/testdata/real_core_app_test.h"

#include <QColor>
#include <QSize>
#include <QVariant>
#include <string>
#include <utility>
#include <vector>

#include "sdkutils/bitmaps/test_support.h"
#include "src/app/offline_job_controller.h"
#include "src/app/render_settings_controller.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {
namespace {

class FinalRenderRoom : public testing::RealCoreAppTest {
protected:
    QSize rendered() const {
        return QSize(app->core()->tamiroCore()->renderWidth(), app->core()->tamiroCore()->renderHeight());
    }
    int option(const char* name) const { return app->core()->rendererOption(name).toInt(); }
    bool jobRuns() {
        return !app->tasks().records().empty() ||
               app->offlineJobs().currentOfflineJob().state != kOfflineNone ||
               app->offlineJobs().offlineSettingsActive();
    }
    // The real application on a sample scene in a viewport of the wrapper's size, asked for the
    // request under the full viewport filter, after its first ticks. Quick frames on the
    // software device: neither the viewport nor a still denoises.
    void openQuick(const char* sample, QSize wrapper, QSize request) {
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/" + sample));
        app->core()->setPostOption("denoiser_duration", 0.0);
        app->appProps()->setSnapshotDenoise(false);
        app->appProps()->setResolutionFilter(kResolutionViewportFull);
        machine.wrapperWidth = wrapper.width();
        machine.wrapperHeight = wrapper.height();
        app->onResolutionChange(request.width(), request.height(), false, 0, 0, nullptr);
        for (int i = 0; i < 2; ++i) app->onIdleTick();
    }
};

// What changes two samples into the still (the room, the filter, or the size the user asks
// for), the interactive request after it, its render fitted into the room and filter, and its
// render once the room is back at 800x450.
struct MidJobChange {
    const char* what;
    QSize room;
    ResolutionFilter filter;
    QSize request;
    QSize requested;
    QSize after;
    QSize back;
};

class FinalRenderRoomChanges : public FinalRenderRoom, public ::testing::WithParamInterface<MidJobChange> {};

TEST_P(FinalRenderRoomChanges, AStillKeepsItsSizeAndOutputsAndTheViewportTakesTheChangeAfterIt) {
    const MidJobChange& c = GetParam();
    if (kxtest::runCommand("oiiotool --help >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "oiiotool is not installed";
    // A 4:3 request in a viewport of 800x450: rendered at its height.
    ASSERT_NO_FATAL_FAILURE(openQuick("render_sample.tsscene", QSize(804, 454), QSize(1600, 1200)));
    ASSERT_EQ(rendered(), QSize(600, 450));

    // A 16:9 still larger than the room it will get, with two elements (Z and bumped normals)
    // as channels of its EXR file and one matte.
    app->appProps()->setSnapshotRes(QSize(480, 270));
    const std::string file = home.path("room.exr");
    auto job = queueStill(file.c_str(), 8);
    job->elementMask = 0x3;
    job->multiMattes.resize(1);
    int frames = 0, elsewhere = 0;
    for (int tick = 0; tick < 200 && (tick == 0 || jobRuns()); ++tick) {
        app->onIdleTick();
        if (app->offlineJobs().currentOfflineJob().state != kOfflineRendering) continue;
        if (++frames == 2) {
            machine.wrapperWidth = c.room.width() + 4;
            machine.wrapperHeight = c.room.height() + 4;
            if (c.filter != kResolutionViewportFull) app->onResolutionFilterChanged(c.filter);
            if (!c.request.isEmpty())
                app->onResolutionChange(c.request.width(), c.request.height(), false, 0, 0, nullptr);
        }
        if (rendered() != QSize(480, 270) || option("_render_element_flags") != 3 ||
            option("_num_mattes") != 1)
            ++elsewhere;
    }
    ASSERT_FALSE(jobRuns()) << "the still did not end";
    EXPECT_GE(frames, 6);
    EXPECT_EQ(elsewhere, 0) << "frames of the still at another size or without its outputs";

    std::string info;
    ASSERT_EQ(kxtest::runCommand("oiiotool -a --info -v " + kxtest::quote(file) + " 2>&1", &info), 0) << info;
    EXPECT_NE(info.find("480 x  270"), std::string::npos) << info;
    for (const char* channel : {"Z", "Bumped Normals.X"})
        EXPECT_NE(info.find(channel), std::string::npos) << channel << "\n" << info;

    // The interactive request comes back, not the still's, fitted into the room and filter the
    // viewport has now; without the still's outputs.
    EXPECT_EQ(app->renderSettings().requestedResolution(), c.requested);
    EXPECT_EQ(app->renderSettings().viewportSize(), c.room);
    EXPECT_EQ(rendered(), c.after);
    EXPECT_EQ(app->renderSettings().renderResolution(), c.after);
    EXPECT_EQ(option("_render_element_flags"), 0);
    EXPECT_EQ(option("_num_mattes"), 0);
    // And it follows the room on.
    machine.wrapperWidth = 804;
    machine.wrapperHeight = 454;
    for (int i = 0; i < 2; ++i) app->onIdleTick();
    EXPECT_EQ(rendered(), c.back);
}

INSTANTIATE_TEST_SUITE_P(
    , FinalRenderRoomChanges,
    ::testing::Values(
        MidJobChange{"room", {400, 230}, kResolutionViewportFull, {}, {1600, 1200}, {306, 230}, {600, 450}},
        MidJobChange{"filter", {800, 450}, kResolutionViewportHalf, {}, {1600, 1200}, {300, 225}, {300, 225}},
        MidJobChange{
            "size", {800, 450}, kResolutionViewportFull, {800, 800}, {800, 800}, {450, 450}, {450, 450}}),
    [](const auto& info) { return std::string(info.param.what); });

// The viewport's image saved by File > Save Image and a still of the same size and sample
// count from the queue, on the showcase with a look the user set in the viewport: the still is
// the viewport's image (noise apart), and the look shows in both.
struct ViewportLook {
    const char* what;
    std::vector<std::pair<const char*, QVariant>> post, renderer;
    // The Camera tab's settings, if any.
    void (*camera)(SceneProps&);
};

void depthOfField(SceneProps& p) {
    p.setCamDof(true);
    p.setCamApertureSizeOverride(true);
    p.setCamApertureSizeMM(200.0);
    p.setCamFocusDistance(2.0);
}

void physicalExposure(SceneProps& p) {
    p.setCamExposureMode(1);
    p.setCamISO(400.0);
    p.setCamShutterSpeed(100.0);
    p.setCamWhiteBalance(QColor(255, 210, 160));
}

class ViewportAndStill : public FinalRenderRoom, public ::testing::WithParamInterface<ViewportLook> {
protected:
    // The viewport's image after its first 16 samples, as File > Save Image writes it.
    QImage viewportImage(const char* name) {
        app->core()->resetAccumulation();
        for (int tick = 0; tick < 40 && app->core()->tamiroCore()->sampleCount() < 16; ++tick)
            app->onIdleTick();
        EXPECT_EQ(app->core()->tamiroCore()->sampleCount(), 16);
        const std::string file = home.path(name);
        EXPECT_TRUE(app->onFileSaveImage(QString::fromStdString(file)));
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }
};

TEST_P(ViewportAndStill, TheStillIsTheViewportsImage) {
    const ViewportLook& c = GetParam();
    // Neither road denoises: the viewport's filter and the job's denoiser differ by design.
    ASSERT_NO_FATAL_FAILURE(openQuick("showcase.tsscene", QSize(260, 148), QSize(256, 144)));
    ASSERT_EQ(rendered(), QSize(256, 144));
    const QImage plain = viewportImage("plain.png");

    for (const auto& o : c.post) ASSERT_TRUE(app->core()->setPostOption(o.first, o.second)) << o.first;
    for (const auto& o : c.renderer)
        ASSERT_TRUE(app->core()->setRendererOption(o.first, o.second)) << o.first;
    if (c.camera) c.camera(*app->sceneProps());
    for (int i = 0; i < 2; ++i) app->onIdleTick();
    const QImage view = viewportImage("view.png");
    EXPECT_GT(testing::meanChannelDifference(plain, view), 2.0) << "the look does not show in the viewport";

    app->appProps()->setSnapshotRes(QSize(256, 144));
    const std::string file = home.path("still.png");
    auto job = queueStill(file.c_str(), 16);
    for (int tick = 0; tick < 200 && (tick == 0 || jobRuns()); ++tick) app->onIdleTick();
    ASSERT_FALSE(jobRuns()) << "the still did not end";
    const QImage still = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(still.size(), QSize(256, 144));
    EXPECT_LT(testing::meanChannelDifference(view, still), 1.0);
    // The viewport has its look back after the still.
    EXPECT_LT(testing::meanChannelDifference(view, viewportImage("after.png")), 1.0);
}

const QString kWarmFilm = QString(KESTRIX_SAMPLES_PATH) + "/LUT/warm_film.cube";

INSTANTIATE_TEST_SUITE_P(
    , ViewportAndStill,
    ::testing::Values(
        ViewportLook{"exposure", {{"exposure", 1.0}, {"contrast", 0.3}}, {}, nullptr},
        ViewportLook{"filmic", {{"apply_filmic", 1}}, {}, nullptr},
        ViewportLook{"lut", {{"apply_lut", 1}, {"lut_path", kWarmFilm}}, {}, nullptr},
        ViewportLook{"colour",
                     {{"hsl_correction_on", 1},
                      {"hsl_correction_H", 40.0},
                      {"color_balance_on", 1},
                      {"color_balance_midtones_b", 0.5}},
                     {},
                     nullptr},
        ViewportLook{"bloom", {{"bloom_intensity", 1.0}, {"bloom_threshold", 0.5}}, {}, nullptr},
        ViewportLook{"environment", {}, {{"env_tex_rotation", 0.3}, {"env_intensity", 2.0}}, nullptr},
        ViewportLook{"depth_of_field", {}, {}, depthOfField},
        ViewportLook{"camera_exposure", {}, {}, physicalExposure}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace kestrix
