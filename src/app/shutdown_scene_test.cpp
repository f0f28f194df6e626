// Shutting down on the real renderer: the open scene is closed first, while the core still
// exists, with no scene, with the render sample open and edited, and with a walkthrough being
// recorded; nothing is written beside the scene and nothing is logged as an error.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/app/testdata/real_core_app_test.h"
// clang-format on

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <string>
#include <vector>

#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

class ShutdownWithScene : public testing::RealCoreAppTest {
protected:
    void startReal() {
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        // With usage statistics on, closing the scene also runs the statistics-only save.
        app->telemetry().optIn = true;
    }
    static QSet<QString> samplesFolder() {
        const QStringList names = QDir(KESTRIX_SAMPLES_PATH).entryList(QDir::Files);
        return QSet<QString>(names.begin(), names.end());
    }
    size_t position(const std::string& entry) const {
        const auto it = std::find(machine.journal.begin(), machine.journal.end(), entry);
        return it == machine.journal.end() ? std::string::npos : size_t(it - machine.journal.begin());
    }
};

TEST_F(ShutdownWithScene, ClosesTheSceneFirstAndWritesNothingBesideIt) {
    enum Kind { kNoScene, kEdited, kRecording };
    const struct {
        const char* name;
        Kind kind;
    } rows[] = {{"no scene", kNoScene}, {"edited scene", kEdited}, {"walkthrough recording", kRecording}};
    const QSet<QString> samples = samplesFolder();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        machine.journal.clear();
        startReal();
        if (row.kind != kNoScene) {
            ASSERT_TRUE(
                app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
            // Unsaved changes: an option and the camera.
            ASSERT_TRUE(app->core()->setRendererOption("env_intensity", 2.5));
            nebx::CameraState* camera = app->core()->tamiroCore()->scene()->activeCameraState();
            ASSERT_TRUE(camera);
            camera->frame[3][0] += 1.0f;
            camera->changed = 1;
        }
        if (row.kind == kRecording) {
            app->onRecordWalkthrough(true);
            ASSERT_TRUE(app->cameraController().walkthroughRecording());
            for (int i = 0; i < 3; ++i) app->frameLoop().renderFrame();
        }
        const size_t logged = testing::readFile(logPath()).size();
        app.reset();

        const std::string log = testing::readFile(logPath());
        ASSERT_GE(log.size(), logged);
        const std::string tail = log.substr(logged);
        EXPECT_EQ(tail.find("[ERR]"), std::string::npos) << tail;
        const size_t closing = tail.find("Closing core...");
        ASSERT_NE(closing, std::string::npos) << tail;
        EXPECT_LT(tail.find("Closing GUI..."), tail.find("Closing window...")) << tail;
        // The scene closed while the window still had the core: its histories' captions went.
        const size_t captions = position("captions '' ''");
        ASSERT_NE(captions, std::string::npos);
        EXPECT_LT(captions, position("window let go of hub and core"));
        if (row.kind == kRecording) {
            EXPECT_NE(position("camera recording stopped"), std::string::npos);
            EXPECT_LT(position("camera recording stopped"), position("window let go of hub and core"));
        }
        EXPECT_EQ(samplesFolder(), samples) << "no scene-changes file or anything else beside the scene";
    }
}

}  // namespace
}  // namespace kestrix
