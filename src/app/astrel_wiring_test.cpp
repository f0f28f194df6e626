// The asset-library client as the program's services make it: at the addresses of the settings
// file, and with the service's import requests served on the GUI thread.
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

// Records each import and the thread it ran on.
class RecordingAstrelClient : public testing::OnlineAstrelClient {
public:
    int packageCategory(const QString&) override { return 0; }
    bool importPackage(bool, const QString& id, int revision, AstrelImportResult& result) override {
        std::lock_guard<std::mutex> lock(mutex);
        imports.push_back(id.toStdString() + ":" + std::to_string(revision));
        threads.push_back(QThread::currentThread());
        // A document with nothing in it: nothing to append to the scene.
        result.tsmatText = "<tsmat>\n</tsmat>";
        return true;
    }
    bool startDownloads(std::vector<AstrelDownloadInfo>&) override { return false; }

    size_t importCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return imports.size();
    }

    std::mutex mutex;
    std::vector<std::string> imports;
    std::vector<QThread*> threads;
};

class AstrelWiring : public testing::AppLoopTest {
protected:
    void TearDown() override {
        AppLoopTest::TearDown();
        qunsetenv("KESTRIX_ASTREL_SERVICE");
        setAstrelSettings(readAstrelSettings(nullptr));
    }
};

TEST_F(AstrelWiring, TheServicesClientServesTheServicesRequestsOnTheGuiThread) {
    const auto client = std::make_shared<RecordingAstrelClient>();
    AppServices services = testing::fakeAppServices(machine);
    services.idleTick = nullptr;
    services.createAstrelClient = [client] { return client; };
    app = std::make_unique<TamiroApp>(services);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    EXPECT_EQ(&app->assetLibrary().client(), client.get());

    AstrelImportUserParameters request;
    request.packageId = "pkg";
    request.revision = 3;
    std::thread worker([&] { Q_EMIT client->requestImport(request); });
    worker.join();
    // A guard against a request that never arrives, not a time limit of the flow.
    QElapsedTimer guard;
    guard.start();
    while (client->importCount() == 0 && guard.elapsed() < 10000) QCoreApplication::processEvents();

    ASSERT_EQ(client->imports, std::vector<std::string>{"pkg:3"});
    EXPECT_EQ(client->threads[0], app->thread());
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
