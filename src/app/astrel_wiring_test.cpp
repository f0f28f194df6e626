// The asset-library client as the program's services make it: at the addresses of the settings
// file, and with the service's import requests taken on the GUI thread, which runs its events
// while the client's import runs beside it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/app/astrel_client.h"
#include "src/app/settings_file.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/astrel/astrel_client_impl.h"
#include "src/astrel/astrel_settings.h"
#include "src/app/testdata/online_astrel_client.h"

namespace kestrix {
namespace {

// Records each import, the thread it ran on and the thread that served a call of its own made
// meanwhile through the events of guiContext's thread; the import of "bad" fails.
class RecordingAstrelClient : public testing::OnlineAstrelClient {
public:
    int packageCategory(const QString&) override { return 0; }
    bool importPackage(bool, const QString& id, int revision, AstrelImportResult& result) override {
        QThread* served = nullptr;
        // Waits for it: an import on the GUI thread would find no event loop to serve it.
        if (QThread::currentThread() != guiContext->thread())
            QMetaObject::invokeMethod(
                guiContext, [&served] { served = QThread::currentThread(); }, Qt::BlockingQueuedConnection);
        std::lock_guard<std::mutex> lock(mutex);
        imports.push_back(id.toStdString() + ":" + std::to_string(revision));
        threads.push_back(QThread::currentThread());
        servedBy.push_back(served);
        // A document with nothing in it: nothing to append to the scene.
        result.tsmatText = "<tsmat>\n</tsmat>";
        return id != "bad";
    }
    bool startDownloads(std::vector<AstrelDownloadInfo>&) override { return false; }

    size_t importCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return imports.size();
    }

    QObject* guiContext = nullptr;
    std::mutex mutex;
    std::vector<std::string> imports;
    std::vector<QThread*> threads, servedBy;
};

// The thread of each message box.
std::vector<QThread*> g_boxThreads;
int threadNotingBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                    AppMessageKind kind) {
    g_boxThreads.push_back(QThread::currentThread());
    return testing::recordingBox(parent, title, text, buttons, kind);
}

class AstrelWiring : public testing::AppLoopTest {
protected:
    void TearDown() override {
        AppLoopTest::TearDown();
        qunsetenv("KESTRIX_ASTREL_SERVICE");
        setAstrelSettings(readAstrelSettings(nullptr));
    }
};

TEST_F(AstrelWiring, TheServicesRequestsAreTakenOnTheGuiThreadWhichRunsItsEventsDuringTheImport) {
    const auto client = std::make_shared<RecordingAstrelClient>();
    AppServices services = testing::fakeAppServices(machine);
    services.idleTick = nullptr;
    services.createAstrelClient = [client] { return client; };
    app = std::make_unique<TamiroApp>(services);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    EXPECT_EQ(&app->assetLibrary().client(), client.get());
    client->guiContext = app.get();
    g_boxThreads.clear();
    setAppMessageBoxHandler(threadNotingBox);

    for (const char* id : {"pkg", "bad"}) {
        AstrelImportUserParameters request;
        request.packageId = id;
        request.revision = 3;
        std::thread worker([&] { Q_EMIT client->requestImport(request); });
        worker.join();
        const size_t before = client->importCount();
        // A guard against a request that never arrives, not a time limit of the flow.
        QElapsedTimer guard;
        guard.start();
        while ((client->importCount() == before || app->assetLibrary().importing()) &&
               guard.elapsed() < 10000)
            QCoreApplication::processEvents();
    }

    ASSERT_EQ(client->imports, (std::vector<std::string>{"pkg:3", "bad:3"}));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(client->threads[i], app->thread()) << i;
        EXPECT_EQ(client->servedBy[i], app->thread()) << i << ": the GUI thread ran no events meanwhile";
    }
    // The failures are told where the requests were taken ("pkg" has nothing to append).
    ASSERT_FALSE(g_boxThreads.empty());
    for (QThread* thread : g_boxThreads) EXPECT_EQ(thread, app->thread());
}

TEST_F(AstrelWiring, TheDefaultServicesMakeTheRealClientAtTheSettingsFileAddresses) {
    std::filesystem::create_directories(
        std::filesystem::path(settingsFilePath().toStdString()).parent_path());
    {
        QSettings file(settingsFilePath(), QSettings::IniFormat);
        file.setValue("astrel/browserBase", "http://localhost:41234");
        file.setValue("astrel/imageName", "assetservice");
    }
    qunsetenv("KESTRIX_ASTREL_SERVICE");
    const AppServices services = defaultAppServices();
    ASSERT_TRUE(services.createAstrelClient);
    std::shared_ptr<AstrelClient> client = services.createAstrelClient();
    ASSERT_NE(dynamic_cast<AstrelClientImpl*>(client.get()), nullptr);
    EXPECT_TRUE(client->browserUrl().startsWith("http://localhost:41234/?"))
        << client->browserUrl().toStdString();
    EXPECT_EQ(astrelSettings().imageName.toStdString(), "assetservice");
    client.reset();

    // The environment's service wins over the file's addresses.
    qputenv("KESTRIX_ASTREL_SERVICE", "127.0.0.1:41240");
    client = services.createAstrelClient();
    EXPECT_TRUE(client->browserUrl().startsWith("http://localhost:41240/?"))
        << client->browserUrl().toStdString();
    EXPECT_EQ(astrelSettings().serviceAddress.toStdString(), "127.0.0.1:41240");
}

}  // namespace
}  // namespace kestrix
