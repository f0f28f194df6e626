// An HDR environment package of the asset service imported into the application on the real
// renderer: its image is read once, by the renderer, however it is checked.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/app/testdata/real_core_app_test.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <memory>
#include <string>

#include "src/app/asset_library_controller.h"
#include "src/app/scene_file_controller.h"
#include "src/astrel/astrel_client_impl.h"
#include "src/astrel/testdata/asset_service_for_tests.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "v1beta2/import_api.pb.h"

namespace kestrix {
namespace {

// Counts the opens of one file from its construction on (the kernel's record of them). The
// closes are watched too: the kernel folds an event into an unread one just like it, and two
// opens in a row would count once.
class FileOpens {
public:
    explicit FileOpens(const QString& file) : m_fd(inotify_init1(IN_NONBLOCK)) {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(file).constData(), IN_OPEN | IN_CLOSE);
    }
    ~FileOpens() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    bool watching() const { return m_fd >= 0 && m_watch >= 0; }
    // The opens since the last call.
    int take() {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return opens;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

class HdriImport : public testing::RealCoreAppTest {
protected:
    void SetUp() override {
        RealCoreAppTest::SetUp();
        service = std::make_unique<testing::AssetServiceForTests>();
        ASSERT_TRUE(service->running());
        const AstrelSettings settings = service->settings();
        ASSERT_NO_FATAL_FAILURE(testing::startOnRealCore(machine, app, [settings](AppServices& services) {
            services.createAstrelClient = [settings] { return std::make_shared<AstrelClientImpl>(settings); };
        }));
        ASSERT_TRUE(
            app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
        ASSERT_TRUE(service->waitForImporter());
    }
    void TearDown() override {
        app.reset();
        service.reset();
        RealCoreAppTest::TearDown();
    }
    // Frames enough for the environment to take its image.
    void frames() {
        for (int i = 0; i < 3; ++i) app->frameLoop().renderFrame();
    }

    std::unique_ptr<testing::AssetServiceForTests> service;
};

// The package's image is opened as often as the same image chosen as the environment by hand:
// the import's check that it reads is the renderer's own reading of it (it was read a second
// time, whole, before the renderer read it).
TEST_F(HdriImport, ThePackagesImageIsReadOnce) {
    const QString image = service->catalogue() + "/studio_sky/1/studio_sky.hdr";
    const QString chosen = service->catalogue() + "/chosen_sky.hdr";
    ASSERT_TRUE(QFile::copy(image, chosen));
    FileOpens byHand(chosen);
    ASSERT_TRUE(byHand.watching());
    ASSERT_TRUE(app->core()->setRendererOption("env_use_texture", 1));
    ASSERT_TRUE(app->core()->setRendererOption("env_image_path", chosen));
    frames();
    const int once = byHand.take();
    ASSERT_GE(once, 1);

    FileOpens imported(image);
    ASSERT_TRUE(imported.watching());
    content::v1beta2::WaitForImportResponse request;
    request.mutable_importer()->set_process_id(uint32_t(QCoreApplication::applicationPid()));
    request.set_package_id("7a3e5c1b-9d2f-4e6a-b8c0-2f4e6a8c0e13");
    ASSERT_EQ(service->pushImport(request.SerializeAsString()), 1);
    ASSERT_TRUE(kestrix::testing::runEventsUntil([&] { return !app->sceneFiles().importList.empty(); }));
    frames();
    EXPECT_EQ(app->core()->rendererOption("env_image_path").toString(), image);
    EXPECT_EQ(imported.take(), once);
    const nebx::TextureRef shown = nebx::internals(app->core()->tamiroCore()).environmentTexture();
    EXPECT_GE(shown.index, 0) << "the sky shows";
}

}  // namespace
}  // namespace kestrix
