/*
 * Exercises the asset service client and its free helper functions with GoogleTest, mostly against
 * a test service that can be told how to answer. A typical test sets the service's behaviour,
 * calls the client, then checks the result, the captured log lines and the requests the service
 * recorded. The fixtures build on one another: the base one holds a service and a client, the next
 * waits until the client's import stream is registered, and the last ones add download helpers or
 * share one service over a suite. Behaviour must be set before the call it shapes, and clients go
 * before the service they talk to. Tests that depend on stream events poll with waitFor, which
 * keeps the Qt event loop turning meanwhile.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>
#include <map>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <string>
#include <vector>

#include "platform/os/scoped_env_for_tests.h"
#include "sdkutils/log/log_capture_test.h"
#include "src/astrel/astrel_client_impl.h"
#include "src/astrel/testdata/asset_service_for_tests.h"
#include "v1beta2/import_api.pb.h"
#include "v1beta2/packages_api.pb.h"
#include "v1beta2/path_api.pb.h"

namespace kestrix {
namespace {

namespace control = kestrix::asset_service;
using kxos::ScopedEnv;
using testing::AssetServiceForTests;

// Collects the log lines of its lifetime.
class LogLines : public kestrix::testing::LogCapture {
public:
    bool has(const std::string& text) { return count(text) > 0; }
};

// The id must equal the one written in the catalogue's oak_planks/package.json, since the category
// test finds it there as text and replaces it.
const char* const kOakPlanks = "5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c";

TEST(AstrelSettings, DefaultsFileValuesAndServiceVariable) {
    // A value left in the developer's own environment would win over the built-in defaults checked
    // below.
    ScopedEnv unset("KESTRIX_ASTREL_SERVICE", nullptr);
    const AstrelSettings defaults = readAstrelSettings(nullptr);
    EXPECT_EQ("127.0.0.1:30305", defaults.serviceAddress);
    EXPECT_EQ("http://127.0.0.1:30305/api/v1/userinfo", defaults.userInfoUrl);
    EXPECT_EQ("http://localhost:30305", defaults.browserBase);
    EXPECT_EQ("https://localhost:30306", defaults.secureBrowserBase);
    EXPECT_EQ("pelmarservice.exe", defaults.imageName);
    EXPECT_EQ(2, defaults.loginUrlPrefixes.size());
    EXPECT_EQ(5000, defaults.loginLimitMs);

    QTemporaryDir folder;
    // An INI file in a temporary folder keeps the user's real settings out of the test.
    QSettings file(folder.path() + "/settings.ini", QSettings::IniFormat);
    file.setValue("astrel/imageName", "other.exe");
    file.setValue("astrel/serviceAddress", "127.0.0.1:4000");
    const AstrelSettings fromFile = readAstrelSettings(&file);
    EXPECT_EQ("other.exe", fromFile.imageName);
    EXPECT_EQ("127.0.0.1:4000", fromFile.serviceAddress);
    // An address from the file does not move the user info URL: serviceAddress now has port 4000,
    // yet this URL still has the default 30305. The environment variable below changes both.
    EXPECT_EQ(defaults.userInfoUrl, fromFile.userInfoUrl);

    // The variable wins over the file, for the address and what is made from it.
    ScopedEnv service("KESTRIX_ASTREL_SERVICE", "127.0.0.1:41234");
    const AstrelSettings pointed = readAstrelSettings(&file);
    EXPECT_EQ("127.0.0.1:41234", pointed.serviceAddress);
    EXPECT_EQ("http://127.0.0.1:41234/api/v1/userinfo", pointed.userInfoUrl);
    EXPECT_EQ("http://localhost:41234", pointed.browserBase);
    // The secure address takes the port after the service's: 41234 gives 41235, just as the
    // default 30305 goes with 30306.
    EXPECT_EQ("https://localhost:41235", pointed.secureBrowserBase);
    EXPECT_EQ("other.exe", pointed.imageName);

    // A value that is no address with a port is passed over, and the file's address applies again.
    ScopedEnv bad("KESTRIX_ASTREL_SERVICE", "no port");
    EXPECT_EQ("127.0.0.1:4000", readAstrelSettings(&file).serviceAddress);
}

// Exactly one colon separates id and revision. With none or with two, as in "a:1:2", the whole key
// becomes the id and the revision is 0. The text after a single colon must be plain decimal digits
// that fit 32 bits, otherwise the id is still cut off but the revision is 0.
TEST(SplitPackageKey, OneColonSplitsAnythingElseIsAllId) {
    struct Case {
        const char* key;
        const char* id;
        uint32_t revision;
    };
    // The boundary pair is 4294967295, the largest 32-bit value, which is kept, and 4294967296,
    // which gives 0 rather than wrapping. An empty id, as in ":7", is accepted and keeps its
    // revision.
    const Case cases[] = {
        {"id:3", "id", 3},        {"x:", "x", 0},
        {"abc", "abc", 0},        {"a:1:2", "a:1:2", 0},
        {"a:b", "a", 0},          {"a:4294967295", "a", 4294967295u},
        {"a:4294967296", "a", 0}, {"a:-1", "a", 0},
        {"a: 5", "a", 0},         {":7", "", 7},
    };
    for (const Case& c : cases) {
        // Both outputs start with stale values, so a branch that forgets to write one of them
        // fails its case.
        QString id = "old";
        uint32_t revision = 99;
        splitPackageKey(c.key, id, revision);
        EXPECT_EQ(c.id, id) << c.key;
        EXPECT_EQ(c.revision, revision) << c.key;
    }
}

// There is no SetUp here on purpose of use: a test picks startService, start or use itself,
// because some need to alter the catalogue, close the port or change the settings before a client
// exists. The client and its streams depend on the service, so both live in the fixture and are
// taken down in a set order.
class AstrelClientTest : public ::testing::Test {
protected:
    // A service of the test's own, with no client yet.
    void startService(const std::function<void(const QString&)>& setup = {}) {
        // The setup function is handed the catalogue folder, where tests add or rewrite packages
        // for the service to offer.
        ownService = std::make_unique<AssetServiceForTests>(setup);
        service = ownService.get();
        // A failed ASSERT leaves just this helper, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE or look at HasFatalFailure.
        ASSERT_TRUE(service->running());
    }
    void start(const std::function<void(const QString&)>& setup = {}) {
        // Without the wrapper a service that did not start would still be handed to use().
        ASSERT_NO_FATAL_FAILURE(startService(setup));
        use(*ownService);
    }
    // A client of a service that outlives the test.
    void use(AssetServiceForTests& running) {
        service = &running;
        ASSERT_TRUE(service->running());
        // Settings are given at construction, so a test that needs a shorter limit builds a client
        // of its own rather than changing this one.
        client = std::make_unique<AstrelClientImpl>(service->settings());
    }
    void TearDown() override {
        // The client ends first, while its service can still answer. With a shared service
        // ownService is empty and the second reset does nothing.
        client.reset();
        ownService.reset();
    }
    // Makes a behaviour in which just the login answer is set; the other fields stay at their
    // protobuf defaults, so the service acts plainly elsewhere.
    control::Behaviour userInfo(control::UserInfoAnswer answer, const std::string& body = "") {
        control::Behaviour b;
        b.set_user_info(answer);
        b.set_user_info_body(body);
        return b;
    }

    // Stays empty when the test uses a service that outlives it.
    std::unique_ptr<AssetServiceForTests> ownService;
    // Does not own: it points at ownService or at a suite's shared service, and tests reach the
    // service through it in both cases.
    AssetServiceForTests* service = nullptr;
    std::unique_ptr<AstrelClientImpl> client;
};

TEST_F(AstrelClientTest, WebAddressesCarryTheVersionAndOneImporterId) {
    ASSERT_NO_FATAL_FAILURE(startService());
    AstrelSettings settings;
    // Only the address for calls is pointed at the test's service. The browser addresses keep
    // their defaults, so the URLs below show ports 30305 and 30306 whatever port the service got.
    settings.serviceAddress = QString::fromStdString(service->address());
    client = std::make_unique<AstrelClientImpl>(settings);
    const QString id = QString::fromLatin1(client->importerId());
    // A UUID without braces has 32 hex digits and 4 hyphens, 36 characters; with braces it would
    // have 38.
    ASSERT_EQ(36, id.size());
    EXPECT_FALSE(QUuid(id).isNull());
    EXPECT_EQ(id.toLower(), id);
    const QString query =
        "/?utm_campaign=astrel&utm_source=Kestrix+2.0.1&utm_medium=Kestrix+2.0.1&importer_id=";
    EXPECT_EQ("http://localhost:30305" + query + id, client->browserUrl());
    EXPECT_EQ("https://localhost:30306" + query + id, client->secureBrowserUrl());
    // The id is made once for a client: asking again gives the same URL, while a second client
    // built from the same settings gets another id.
    EXPECT_EQ(client->browserUrl(), client->browserUrl());
    EXPECT_EQ(id, QString::fromLatin1(client->importerId()));
    EXPECT_NE(id, QString::fromLatin1(AstrelClientImpl(settings).importerId()));
}

TEST_F(AstrelClientTest, LoginAnswers) {
    start();
    const std::string login = "https://login.kestrix.invalid/sso?next=assets";
    struct Case {
        const char* what;
        control::Behaviour behaviour;
        bool signedIn;
        QString loginUrl;
    };
    // The call reports true for a 200 alone. A 401 gives a login address when its body is one the
    // client accepts; the third body looks like an address too but is not taken over.
    const Case cases[] = {
        {"200", userInfo(control::USER_INFO_SIGNED_IN), true, ""},
        {"401 with a login address", userInfo(control::USER_INFO_LOGIN_URL, login), false,
         QString::fromStdString(login)},
        {"401 with another body", userInfo(control::USER_INFO_OTHER_BODY, "https://elsewhere.invalid/sso"),
         false, ""},
    };
    // One client serves the three cases, so an answer remembered from the case before would show
    // up here.
    for (const Case& c : cases) {
        ASSERT_TRUE(service->behave(c.behaviour));
        QString loginUrl;
        EXPECT_EQ(c.signedIn, client->checkUserLogin(loginUrl)) << c.what;
        EXPECT_EQ(c.loginUrl, loginUrl) << c.what;
    }
}

// The program waits five seconds (the settings' default); a shorter limit shows the same.
TEST_F(AstrelClientTest, LoginGivesUpAfterItsLimitWithoutAnswer) {
    start();
    AstrelSettings settings = service->settings();
    settings.loginLimitMs = 400;
    client = std::make_unique<AstrelClientImpl>(settings);
    ASSERT_TRUE(service->behave(userInfo(control::USER_INFO_NO_ANSWER)));
    // The marker value shows that a check without an answer leaves the caller's string untouched.
    QString loginUrl = "kept";
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client->checkUserLogin(loginUrl));
    // Ten milliseconds of slack allow for timer granularity around the 400 ms limit. The upper
    // bound stays below the default of 5000 ms, so a client that ignored the shorter setting would
    // fail.
    EXPECT_GE(timer.elapsed(), 390);
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_EQ("kept", loginUrl);
}

TEST_F(AstrelClientTest, ProbeOfARunningService) {
    start();
    EXPECT_TRUE(client->isServiceOnline(5000));
    // A negative time asks for one probe without a waiting period; the next test bounds how long
    // that may take when the port is closed.
    EXPECT_TRUE(client->isServiceOnline(-1));
}

TEST_F(AstrelClientTest, ProbeWithThePortClosedFailsAfterTheTime) {
    ASSERT_NO_FATAL_FAILURE(startService());
    // The service process goes on running while its port refuses connections, which is the state
    // the client has to tell apart from a service that is not running.
    ASSERT_TRUE(service->setListening(false));
    // The client is built after the port has closed, so it cannot have an earlier connection to
    // fall back on.
    client = std::make_unique<AstrelClientImpl>(service->settings());
    LogLines log;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client->isServiceOnline(-1));
    EXPECT_LT(timer.elapsed(), 500);
    timer.restart();
    // With a positive time the probe keeps trying until that time is used up, hence the lower
    // bound of 590 ms for 600.
    EXPECT_FALSE(client->isServiceOnline(600));
    EXPECT_GE(timer.elapsed(), 590);
    EXPECT_TRUE(log.has("Astrel error: PelmarService is online but failed to connect"));
    // The process was found, so the message for an absent process would mislead the user.
    EXPECT_FALSE(log.has("is not online"));
}

TEST_F(AstrelClientTest, ProbeWithoutTheProcess) {
    AstrelSettings settings;
    settings.pointAt("127.0.0.1:1");
    // A random name makes sure that no process on the machine matches by chance.
    settings.imageName = "no-such-service-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".exe";
    AstrelClientImpl offline(settings);
    LogLines log;
    setAstrelSettings(settings);
    QElapsedTimer timer;
    timer.start();
    // Five seconds are allowed but the call must be back within one: when the process is absent
    // there is nothing to wait for.
    EXPECT_FALSE(offline.isServiceOnline(5000));
    EXPECT_LT(timer.elapsed(), 1000);
    // These settings outlive the test, so they are put back to what is read without a settings
    // file, for the tests that run after it.
    setAstrelSettings(readAstrelSettings(nullptr));
    EXPECT_TRUE(log.has("Astrel error: PelmarService is not online"));
}

TEST_F(AstrelClientTest, CategoryFromTheFirstLabelThatNamesOne) {
    struct Case {
        const char* id;
        const char* tags;
        int category;
    };
    // Labels are tried in their order and the first that names a category decides, so "Materials"
    // before "3D Models" gives 4 and the reverse gives 1. Labels that name none are skipped, as
    // "Wall" is before "Lighting". The match is exact in case and number: "materials", "HDRI" and
    // "Material" together give 0, while "HDRIs" gives 3.
    const Case cases[] = {
        {"00000000-0000-4000-8000-000000000001", R"("Materials", "3D Models")", 4},
        {"00000000-0000-4000-8000-000000000002", R"("3D Models", "Materials")", 1},
        {"00000000-0000-4000-8000-000000000003", R"("materials", "HDRI", "Material")", 0},
        {"00000000-0000-4000-8000-000000000004", R"("Wall", "Lighting")", 2},
        {"00000000-0000-4000-8000-000000000005", R"("HDRIs")", 3},
    };
    // Copies the oak planks package once for each case and gives the copy its own id and tags, so
    // one running service offers them together.
    start([&](const QString& catalogue) {
        QFile source(catalogue + "/oak_planks/package.json");
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(source.readAll());
        for (const Case& c : cases) {
            // The last digit of the id names the folder, so the case ending in 3 lands in case_3.
            // The ids must therefore differ in that digit.
            const QString folder = catalogue + "/case_" + QString(c.id).right(1);
            testing::AssetServiceForTests::copyTree(catalogue + "/oak_planks", folder);
            QString changed = text;
            // Both replacements work on the file's literal text, so the id and the tags line must
            // be spelled there exactly as here.
            changed.replace(kOakPlanks, c.id)
                .replace(R"("tags": ["Materials"])", QString(R"("tags": [%1])").arg(c.tags));
            QFile out(folder + "/package.json");
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(changed.toUtf8());
        }
    });
    for (const Case& c : cases) EXPECT_EQ(c.category, client->packageCategory(c.id)) << c.tags;
    EXPECT_EQ(kAstrelMaterialCategory, client->packageCategory(kOakPlanks));

    LogLines log;
    // An unknown package gives 0, the same as a package whose labels name no category; the log
    // line is what tells the two apart.
    EXPECT_EQ(0, client->packageCategory("11111111-2222-4333-8444-555555555555"));
    EXPECT_TRUE(log.has("Astrel RPC FindPackageById error #"));
}

// Whatever a package id holds (the service's own are UUIDs; a drop or a request may bring any
// text), every call names it in UTF-8, as the import's echo is matched: a Latin-1 id had "?"
// for the characters beyond it, and asked for another package than the one meant.
TEST_F(AstrelClientTest, EveryCallNamesThePackageIdInUtf8) {
    start();
    ASSERT_TRUE(service->waitForImporter());
    // The first two characters lie outside Latin-1, so a conversion through Latin-1 would lose
    // them.
    const QString id = QString::fromUtf8("\u6728\u7bb1-8f3a-4d6b-9c2e-1a4f6e8b0d3c");
    LogLines log;
    // No package has this id, so the calls fail, but the service still records the requests, and
    // those are what the test reads.
    EXPECT_EQ(0, client->packageCategory(id));
    AstrelDownloadInfo info;
    EXPECT_FALSE(client->packageDownloadInfo(id, 2, info));
    std::vector<AstrelDownloadInfo> downloads(1);
    // The download request takes its id from the key, so the part before the colon has to survive
    // the split unchanged.
    downloads[0].key = id + ":1";
    EXPECT_FALSE(client->startDownloads(downloads));
    AstrelImportResult result;
    // An announced import adds two entries to the record: the announcement and a package lookup of
    // its own.
    EXPECT_FALSE(client->importPackage(true, id, 0, result));

    std::map<std::string, int> named;
    // Passing true also empties the service's record after it is read.
    const control::GetRecordsResponse records = service->records(true);
    for (const control::Record& r : records.records()) {
        std::string asked;
        if (r.method() == "FindPackageById") {
            content::v1beta2::FindPackageByIdRequest request;
            ASSERT_TRUE(request.ParseFromString(r.request()));
            asked = request.id();
        } else if (r.method() == "DownloadPackage") {
            content::v1beta2::DownloadPackageRequest request;
            ASSERT_TRUE(request.ParseFromString(r.request()));
            asked = request.id();
        } else if (r.method() == "Import") {
            content::v1beta2::ImportRequest request;
            ASSERT_TRUE(request.ParseFromString(r.request()));
            asked = request.package_id();
        } else {
            // Other calls, such as those that open the streams, name no package and are left out.
            continue;
        }
        EXPECT_EQ(id.toStdString(), asked) << r.method();
        ++named[r.method()];
    }
    EXPECT_EQ(named["FindPackageById"], 3) << "the category's, the download's and the import's";
    EXPECT_EQ(named["DownloadPackage"], 1);
    EXPECT_EQ(named["Import"], 1);
    // The failed download's log line names the key as it is.
    EXPECT_TRUE(log.has(downloads[0].key.toStdString())) << downloads[0].errorText.toStdString();
}

TEST_F(AstrelClientTest, CallsCarryTheirMetadataAndDeadlines) {
    start();
    // The name a client has until updateImporter gives it another.
    EXPECT_EQ("empty", client->importerName());
    client->packageCategory(kOakPlanks);
    client->updateImporter("Kitchen");
    EXPECT_EQ("Kitchen", client->importerName());
    bool sawFind = false, sawUpdate = false;
    const control::GetRecordsResponse records = service->records(true);
    for (const control::Record& r : records.records()) {
        // The cache entry belongs to the package lookup; UpdateImporter and the remaining calls
        // must go without it.
        bool cache = false;
        for (const control::MetadataEntry& m : r.metadata())
            cache = cache || (m.key() == "x-cache" && m.value() == "true");
        if (r.method() == "FindPackageById") {
            sawFind = true;
            EXPECT_TRUE(cache);
        } else if (r.method() == "UpdateImporter") {
            sawUpdate = true;
            EXPECT_FALSE(cache);
            content::v1beta2::UpdateImporterRequest request;
            ASSERT_TRUE(request.ParseFromString(r.request()));
            EXPECT_EQ(client->importerId().toStdString(), request.id());
            EXPECT_EQ("Kitchen", request.name());
        } else {
            EXPECT_FALSE(cache) << r.method();
        }
    }
    // Without these two flags the loop would pass on an empty record.
    EXPECT_TRUE(sawFind);
    EXPECT_TRUE(sawUpdate);

    // UpdateImporter waits one second at most.
    control::Behaviour slow;
    control::Fault* fault = slow.add_faults();
    fault->set_method("UpdateImporter");
    // The answer is held for two seconds, twice the call's limit.
    fault->set_delay_ms(2000);
    ASSERT_TRUE(service->behave(slow));
    LogLines log;
    QElapsedTimer timer;
    timer.start();
    client->updateImporter("Slow");
    // Being back before 1900 ms shows that the call gave up instead of waiting for the delayed
    // answer.
    EXPECT_LT(timer.elapsed(), 1900);
    // Code 4 is gRPC's DEADLINE_EXCEEDED.
    EXPECT_TRUE(log.has("Astrel RPC UpdateImporter error #4: "));

    // A package's category waits the settings' limit for an answer, as an import's calls do.
    control::Behaviour slowFind;
    control::Fault* late = slowFind.add_faults();
    late->set_method("FindPackageById");
    late->set_delay_ms(1500);
    ASSERT_TRUE(service->behave(slowFind));
    AstrelSettings limited = service->settings();
    // The limit is a fifth of the 1500 ms delay, so the lookup runs out of time even on a slow
    // machine.
    limited.callLimitMs = 300;
    // This client opens its streams with its first call, so none of its own traffic comes before
    // the lookup under test.
    AstrelClientImpl impatient(limited, AstrelStreamStart::OnFirstCall);
    EXPECT_EQ(0, impatient.packageCategory(kOakPlanks)) << "the answer came after the limit";
    EXPECT_TRUE(log.has("Astrel RPC FindPackageById error #4: "));
}

// Runs the event loop until the condition holds or the time (10 s) passed.
bool waitFor(const std::function<bool()>& condition, int limitMs = 10000) {
    // The condition is tested before the clock, so one that already holds succeeds at once. The
    // limit is looked at between rounds, so a slow condition can overrun it by one round.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) return false;
        // Queued signals, such as import requests arriving for the test's thread, are delivered
        // here; a loop that just slept would wait for them in vain.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as the queue is empty, so the pause keeps the loop from
        // spinning.
        QThread::msleep(10);
    }
    return true;
}

// Brings the client to the state in which requests can be pushed to it: the signal is connected
// and the import stream is open at the service. Derived fixtures change where the service comes
// from by overriding startService.
class AstrelStreamsTest : public AstrelClientTest {
protected:
    void SetUp() override {
        startService();
        // A fatal failure in startService returns from that function alone, and the client may not
        // exist then.
        if (HasFatalFailure()) return;
        // With receiver as the context object the lambda runs in the test's thread, so the vector
        // needs no lock.
        QObject::connect(client.get(), &AstrelClient::requestImport, &receiver,
                         [this](const AstrelImportUserParameters& p) { received.push_back(p); });
        // A request pushed before the stream is open would find nobody listening.
        ASSERT_TRUE(waitFor([this] { return registered(); }));
    }
    // This hides the base's startService, which takes a setup function and is not virtual. start()
    // calls the base one, so there is no recursion.
    virtual void startService() { start(); }
    // Our importer's stream is open at the service, and no other.
    bool registered() {
        const control::GetRecordsResponse records = service->records();
        // The second flag matters with a shared service: the stream of the previous test's client
        // may still be closing, and a push could then reach it too.
        bool ours = false, others = false;
        for (const control::Importer& i : records.importers()) {
            // The service's record also keeps importers whose stream has ended.
            if (!i.connected()) continue;
            (i.importer_id() == client->importerId().toStdString() ? ours : others) = true;
        }
        return ours && !others;
    }
    // Builds the bytes of a request as the service streams it. The importer id is a stranger's,
    // because what ties a request to this program is the process id.
    static std::string request(const std::string& packageId, uint32_t pid, uint32_t revision = 0,
                               bool triplanar = false) {
        content::v1beta2::WaitForImportResponse r;
        r.mutable_importer()->set_process_id(pid);
        r.mutable_importer()->set_importer_id("someone");
        r.set_package_id(packageId);
        r.set_revision_number(revision);
        r.mutable_options()->set_triplanar_mapping(triplanar);
        return r.SerializeAsString();
    }
    // Pushes a request and lets it arrive, with a known good request after it as the marker.
    void pushAndSettle(const std::string& response) {
        const size_t before = received.size();
        ASSERT_EQ(1, service->pushImport(response));
        ASSERT_EQ(1, service->pushImport(request(kMarker, ownPid())));
        ASSERT_TRUE(waitFor([&] { return !received.empty() && received.back().packageId == kMarker; }));
        // With the marker removed, received holds just what the test's own request led to.
        received.pop_back();
        (void)before;
    }
    static uint32_t ownPid() { return uint32_t(QCoreApplication::applicationPid()); }

    // It has to be a well-formed UUID, since the client drops requests with other ids, and must
    // differ from the ids the tests push.
    static constexpr const char* kMarker = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    QObject receiver;
    // Kept in order of arrival; tests that push several requests clear it in between.
    std::vector<AstrelImportUserParameters> received;
};

TEST_F(AstrelStreamsTest, RegistersAsAnImporter) {
    const control::GetRecordsResponse records = service->records();
    content::v1beta2::WaitForImportRequest r;
    bool found = false;
    // The service keeps the registration as raw bytes, which are parsed here to see exactly what
    // the client sent.
    for (const control::Importer& i : records.importers())
        if (i.importer_id() == client->importerId().toStdString())
            found = r.ParseFromString(i.registration());
    ASSERT_TRUE(found);
    EXPECT_EQ("empty", r.importer().name());
    EXPECT_EQ(ownPid(), r.importer().process_id());
    // Plugin and host are filled with the same name and version.
    for (const content::v1beta2::SoftwareInfo& software : {r.plugin(), r.host()}) {
        EXPECT_EQ("Kestrix", software.name());
        EXPECT_EQ("2.0.1", software.version());
    }
    EXPECT_TRUE(r.supported_import_options().triplanar_mapping());
    EXPECT_FALSE(r.supported_import_options().real_world_scale());
    EXPECT_TRUE(r.supported_features().materials());
    EXPECT_TRUE(r.supported_features().ies_lights());
    EXPECT_FALSE(r.supported_features().decals());
    // The client opens an availability stream next to the import stream; downloads learn of their
    // end from it.
    EXPECT_GE(records.availability_streams(), 1u);
}

TEST_F(AstrelStreamsTest, AcceptsRequestsForThisProcessWithAPackageUuid) {
    struct Case {
        const char* what;
        std::string response;
    };
    const Case ignored[] = {
        {"other process", request(kOakPlanks, ownPid() + 1)},
        {"no UUID", request("oak-planks", ownPid())},
        {"nil UUID", request("00000000-0000-0000-0000-000000000000", ownPid())},
        {"empty id", request("", ownPid())},
        {"no importer",
         [] {
             // A response without an importer reads as process id 0, protobuf's default, which is
             // not this process.
             content::v1beta2::WaitForImportResponse r;
             r.set_package_id(kOakPlanks);
             return r.SerializeAsString();
         }()},
    };
    for (const Case& c : ignored) {
        pushAndSettle(c.response);
        // Still empty after the marker has come through, so the request was dropped and is not
        // merely late.
        EXPECT_TRUE(received.empty()) << c.what;
        received.clear();
    }

    pushAndSettle(request(kOakPlanks, ownPid(), 7, true));
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(kOakPlanks, received[0].packageId);
    // The request asked for revision 7, yet it is passed on with 0, while the triplanar option is
    // kept.
    EXPECT_EQ(0, received[0].revision);
    EXPECT_TRUE(received[0].triplanarMapping);
    EXPECT_FALSE(received[0].realWorldScale);
    received.clear();

    // The echo of our own announcement is not passed on; the next request is.
    client->announceImport(kOakPlanks);
    pushAndSettle(request(kOakPlanks, ownPid()));
    EXPECT_TRUE(received.empty());
    pushAndSettle(request(kOakPlanks, ownPid()));
    EXPECT_EQ(1u, received.size());
}

TEST_F(AstrelStreamsTest, AStreamTheServiceEndsWithOkIsOpenedAgain) {
    // Status 0 is gRPC's OK: an orderly end rather than an error, which must still lead to a new
    // stream.
    service->endImportStreams(0);
    // The closing has to be seen first, or the old stream would satisfy the wait that follows.
    ASSERT_TRUE(waitFor([this] { return !registered(); }));
    ASSERT_TRUE(waitFor([this] { return registered(); }));
    pushAndSettle(request(kOakPlanks, ownPid()));
    EXPECT_EQ(1u, received.size());
}

TEST_F(AstrelStreamsTest, ReconnectsAfterTheServiceStops) {
    LogLines log;
    // The port is remembered because the service must come back at the address the client already
    // holds.
    const int port = service->port();
    service->stop();
    ASSERT_TRUE(
        waitFor([&] { return log.has("warning: Astrel RPC channel closed. Retrying connection..."); }));
    // Either of the two streams may be the first to notice the loss, so one of the messages is
    // enough.
    EXPECT_TRUE(log.has("Astrel RPC AsyncWaitForImport response error #") ||
                log.has("Astrel RPC AsyncWaitForAvailabilityStatusChange response error #"));
    ASSERT_TRUE(service->start(port));
    ASSERT_TRUE(waitFor([this] { return registered(); }));
    pushAndSettle(request(kOakPlanks, ownPid()));
    EXPECT_EQ(1u, received.size());
    EXPECT_FALSE(log.has("unexpected tag"));
}

// The service comes back after a long absence: the client finds it again at its next attempt,
// which its reconnection bound keeps near, rather than after gRPC's own backoff, which grows
// with every failed attempt (to 21 s or more after the eighth, and up to two minutes).
TEST_F(AstrelStreamsTest, FindsTheServiceSoonAfterItWasLongAway) {
    const int port = service->port();
    service->stop();
    // Meanwhile the port takes each attempt and hangs up, as a service not yet up would refuse
    // it: the attempts are counted.
    QTcpServer away;
    ASSERT_TRUE(away.listen(QHostAddress::LocalHost, quint16(port)));
    int attempts = 0;
    QObject::connect(&away, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied and each
        // socket is counted.
        while (QTcpSocket* attempt = away.nextPendingConnection()) {
            ++attempts;
            // The abort drops the connection at once, without an orderly close. The socket is
            // deleted later, by the event loop, as this handler runs inside a signal.
            attempt->abort();
            attempt->deleteLater();
        }
    });
    // Eight failed attempts are far enough for gRPC's own growing backoff to be long. They take
    // time, hence 90 s instead of the usual 10.
    ASSERT_TRUE(waitFor([&] { return attempts >= 8; }, 90000)) << attempts << " attempts";
    // The port has to be free before the service can take it again.
    away.close();
    ASSERT_TRUE(service->start(port));
    // The wait is generous against the bound: a loaded machine starts the streams late.
    static_assert(5 * kAstrelReconnectMs <= 10000);
    // The default wait of 10 s covers at least five reconnection bounds, so a bound above 2000 ms
    // would not compile.
    EXPECT_TRUE(waitFor([this] { return registered(); }));
}

// A package of 2,500,000 bytes that is not downloaded yet, so asking for its download info gives
// true.
const char* const kNarrowSpot = "4d6f8a0c-3e5b-47d9-a1c3-5e7f9b1d3f57";
// Also not downloaded yet; its download is accepted and then ends with "Permission denied".
const char* const kLockedCrate = "e5b7c9d1-4f6a-48b2-9c3d-7e1f3a5b7c92";

class AstrelDownloadsTest : public AstrelStreamsTest {
protected:
    // Fetches the entries for packages that still need a download. The check doubles as a guard: a
    // package that is ready would give false and make the test meaningless. Revision 0 is asked
    // for, and the key that comes back names the actual revision.
    std::vector<AstrelDownloadInfo> missing(std::initializer_list<const char*> ids) {
        std::vector<AstrelDownloadInfo> list;
        for (const char* id : ids) {
            AstrelDownloadInfo info;
            EXPECT_TRUE(client->packageDownloadInfo(id, 0, info)) << id;
            list.push_back(info);
        }
        return list;
    }
    // Updates the entries until their sizes are reached. A failed download settles too, because
    // the update then sets its downloaded size to the total, so errorText has to be looked at
    // afterwards. An entry whose total is 0 never settles and ends in the timeout.
    bool settled(std::vector<AstrelDownloadInfo>& list) {
        return waitFor([&] {
            client->updateDownloadProgress(list);
            for (const AstrelDownloadInfo& d : list)
                if (d.downloadedSize < d.totalSize || d.totalSize == 0) return false;
            return true;
        });
    }
    static std::string availability(const std::string& id, int status, int error) {
        content::v1beta2::WaitForAvailabilityStatusChangeResponse r;
        r.set_package_id(id);
        // The numbers are cast unchecked, so a test can send combinations of its own choosing.
        r.set_status(content::v1beta2::Package::PackageAvailabilityStatus(status));
        r.set_error_code(content::v1beta2::WaitForAvailabilityStatusChangeResponse::ErrorCode(error));
        return r.SerializeAsString();
    }
};

TEST_F(AstrelDownloadsTest, DownloadInfoOfPackagesToDownloadAndReady) {
    AstrelDownloadInfo info;
    EXPECT_TRUE(client->packageDownloadInfo(kNarrowSpot, 0, info));
    EXPECT_EQ(QString(kNarrowSpot) + ":1", info.key);
    EXPECT_EQ("Narrow Spot", info.name);
    EXPECT_EQ(2500000, info.totalSize);
    AstrelDownloadInfo ready;
    // A package that is ready also gives false, but its key is filled in.
    EXPECT_FALSE(client->packageDownloadInfo(kOakPlanks, 0, ready));
    EXPECT_EQ(QString(kOakPlanks) + ":1", ready.key);
    AstrelDownloadInfo unknown;
    unknown.key = "kept";
    // An unknown package gives false as well and leaves the entry alone. So the return value does
    // not tell ready from unknown, but the key does.
    EXPECT_FALSE(client->packageDownloadInfo("11111111-2222-4333-8444-555555555555", 0, unknown));
    EXPECT_EQ("kept", unknown.key);
}

TEST_F(AstrelDownloadsTest, ADownloadEndsCompleteAndAFailureWithItsReason) {
    // Both downloads go out in one batch, which shows that the failure of one does not hold up the
    // other.
    std::vector<AstrelDownloadInfo> list = missing({kNarrowSpot, kLockedCrate});
    // True means that the requests were accepted; the locked package's failure comes later, with
    // its status.
    EXPECT_TRUE(client->startDownloads(list));
    ASSERT_TRUE(settled(list));
    EXPECT_EQ(list[0].totalSize, list[0].downloadedSize);
    EXPECT_TRUE(list[0].errorText.isEmpty());
    EXPECT_EQ("Permission denied", list[1].errorText);
}

TEST_F(AstrelDownloadsTest, AFailedRequestFailsAtOnceAndFinishesAtTheFirstUpdate) {
    std::vector<AstrelDownloadInfo> list = missing({kNarrowSpot});
    control::Behaviour failing;
    control::Fault* fault = failing.add_faults();
    fault->set_method("DownloadPackage");
    // Code 5 is gRPC's NOT_FOUND. The message that goes with it ends up word for word in
    // errorText.
    fault->set_code(5);
    fault->set_message("no such revision");
    ASSERT_TRUE(service->behave(failing));
    EXPECT_FALSE(client->startDownloads(list));
    EXPECT_EQ("no such revision", list[0].errorText);
    // The first update lifts the size to the total, so a caller that loops until the sizes match
    // comes to an end after a failure as well.
    client->updateDownloadProgress(list);
    EXPECT_EQ(list[0].totalSize, list[0].downloadedSize);
}

// A download's calls wait the settings' limit for their one answer, as an import's do; the
// download itself, whose end comes on the availability stream, has none.
TEST_F(AstrelDownloadsTest, ADownloadsCallsWaitTheSettingsLimitForTheirAnswer) {
    // The entries come from the fixture's client before a delay is set, so they are complete when
    // the impatient client uses them.
    const std::vector<AstrelDownloadInfo> list = missing({kNarrowSpot});
    AstrelSettings limited = service->settings();
    limited.callLimitMs = 300;
    AstrelClientImpl impatient(limited, AstrelStreamStart::OnFirstCall);
    // Pairs each service method with the client call that leads to it, so one loop can delay the
    // one and run the other.
    const struct {
        const char* method;
        std::function<void()> call;
    } calls[] = {
        {"FindPackageById",
         [&] {
             AstrelDownloadInfo info;
             impatient.packageDownloadInfo(kNarrowSpot, 0, info);
         }},
        {"DownloadPackage",
         [&] {
             // startDownloads and updateDownloadProgress write into the entries, so each works on
             // a copy of the list.
             std::vector<AstrelDownloadInfo> downloads = list;
             EXPECT_FALSE(impatient.startDownloads(downloads));
         }},
        {"GetApplicationState",
         [&] {
             std::vector<AstrelDownloadInfo> downloads = list;
             impatient.updateDownloadProgress(downloads);
         }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.method);
        control::Behaviour late;
        control::Fault* fault = late.add_faults();
        fault->set_method(c.method);
        // The answer comes after 1500 ms, five times the client's limit, which leaves room for a
        // slow machine.
        fault->set_delay_ms(1500);
        ASSERT_TRUE(service->behave(late));
        LogLines log;
        c.call();
        EXPECT_TRUE(log.has(std::string("Astrel RPC ") + c.method + " error #4: "))
            << "the answer came after the limit";
    }
}

TEST_F(AstrelDownloadsTest, AServiceGoneMidDownloadFailsTheDownloadWithTheReason) {
    control::Behaviour slow;
    // At 1000 bytes per second the 2,500,000 bytes take about 2500 s, so the download is certainly
    // under way when the service stops.
    slow.set_download_bytes_per_second(1000);
    ASSERT_TRUE(service->behave(slow));
    std::vector<AstrelDownloadInfo> list = missing({kNarrowSpot});
    ASSERT_TRUE(client->startDownloads(list));
    client->updateDownloadProgress(list);
    EXPECT_TRUE(list[0].errorText.isEmpty());
    LogLines log;
    service->stop();
    // A single update after the stop is enough to put the reason into the entry.
    client->updateDownloadProgress(list);
    EXPECT_TRUE(list[0].errorText.startsWith("the Astrel service cannot be reached: "))
        << list[0].errorText.toStdString();
    // Unlike a download the service reports as failed, this one is not moved to its full size.
    EXPECT_FALSE(astrelDownloadComplete(list[0]));
    EXPECT_TRUE(log.has("Astrel package \"Narrow Spot\" (" + std::string(kNarrowSpot) +
                        ":1) failed to download: the Astrel service cannot be reached"));
}

TEST_F(AstrelDownloadsTest, AvailabilityEventsMatchTheWholePackageId) {
    control::Behaviour slow;
    // Slow enough that the package cannot finish by itself, so the end seen below comes from the
    // pushed event.
    slow.set_download_bytes_per_second(1000);
    ASSERT_TRUE(service->behave(slow));
    std::vector<AstrelDownloadInfo> list = missing({kNarrowSpot});
    LogLines log;
    ASSERT_TRUE(client->startDownloads(list));
    // Neither an empty id nor the id's beginning names the pending package.
    ASSERT_EQ(1, service->pushAvailability(availability("", 3, 1)));
    // This sends the first eight characters of the id. Matching by prefix would take it, and the
    // empty id before it, for the pending package and mark the download as failed.
    ASSERT_EQ(1, service->pushAvailability(availability(std::string(kNarrowSpot).substr(0, 8), 3, 1)));
    // The package's own end, delivered after them on the same stream.
    ASSERT_EQ(1, service->pushAvailability(availability(kNarrowSpot, 3, 0)));
    // Its own event was sent last, so once this line is logged the two others have already been
    // dealt with.
    ASSERT_TRUE(waitFor([&] { return log.has("Astrel package \"Narrow Spot\" finished downloading"); }));
    EXPECT_FALSE(log.has("failed to download"));
}

// A job's client: nothing reaches the service until a package is needed; then the streams
// start, and the registration carries the name given before.
TEST_F(AstrelDownloadsTest, AClientStartedOnFirstCallIsSilentUntilAPackageIsNeeded) {
    AstrelClientImpl job(service->settings(), AstrelStreamStart::OnFirstCall);
    const std::string jobId = job.importerId().toStdString();
    LogLines log;
    // The name is stored in the client and can be read back, but no call goes out yet.
    job.updateImporter("showcase");
    EXPECT_EQ("showcase", job.importerName());
    EXPECT_FALSE(job.streamsStarted());
    const control::GetRecordsResponse before = service->records();
    for (const control::Record& r : before.records()) {
        content::v1beta2::UpdateImporterRequest update;
        // The fixture's own client uses the same service, so a recorded UpdateImporter counts
        // against the job only when it carries the job's id.
        EXPECT_FALSE(r.method() == "UpdateImporter" && update.ParseFromString(r.request()) &&
                     update.id() == jobId);
    }
    for (const control::Importer& i : before.importers()) EXPECT_NE(jobId, i.importer_id());
    EXPECT_EQ(0, log.count("Astrel"));

    AstrelDownloadInfo info;
    EXPECT_TRUE(job.packageDownloadInfo(kNarrowSpot, 0, info));
    EXPECT_TRUE(job.streamsStarted());
    // The first call starts the streams but does not wait for the registration, so the service's
    // record is polled.
    ASSERT_TRUE(waitFor([&] {
        const control::GetRecordsResponse records = service->records();
        for (const control::Importer& i : records.importers())
            if (i.connected() && i.importer_id() == jobId) return i.name() == "showcase";
        return false;
    }));
    std::vector<AstrelDownloadInfo> list = {info};
    EXPECT_TRUE(job.startDownloads(list));
    // The wait also ends on an error, so a failed download shows its reason below instead of a
    // plain timeout.
    ASSERT_TRUE(waitFor([&] {
        job.updateDownloadProgress(list);
        return astrelDownloadComplete(list[0]) || !list[0].errorText.isEmpty();
    }));
    EXPECT_TRUE(list[0].errorText.isEmpty()) << list[0].errorText.toStdString();
}

// Without the service every call fails; the first of a run says so in words, and the name
// alone is kept when there is no channel to tell it on.
TEST(AstrelUnreachable, TheFirstFailedCallOfARunSaysSoAndTheNameWaitsForTheChannel) {
    AstrelSettings settings;
    // Nothing is expected to listen on port 1, so connections are refused without a service being
    // involved.
    settings.pointAt("127.0.0.1:1");
    AstrelClientImpl job(settings, AstrelStreamStart::OnFirstCall);
    LogLines log;
    job.updateImporter("showcase");
    // No call was even tried: without started streams there is no channel to send the name on.
    EXPECT_EQ(0, log.count("UpdateImporter"));
    AstrelDownloadInfo info;
    EXPECT_FALSE(job.packageDownloadInfo(kNarrowSpot, 0, info));
    EXPECT_FALSE(job.packageDownloadInfo(kLockedCrate, 0, info));
    EXPECT_EQ(0, job.packageCategory(kNarrowSpot));
    // The two download queries and the category query fail one after another, but the sentence for
    // the user appears once.
    EXPECT_EQ(1, log.count("The asset service cannot be reached at 127.0.0.1:1 ("));
    // Each of the three failed calls still leaves its own line; code 14 is gRPC's UNAVAILABLE.
    EXPECT_EQ(3, log.count("Astrel RPC FindPackageById error #14: "));
}

TEST(AstrelDownloadComplete, NeedsASize) {
    AstrelDownloadInfo d;
    // A fresh entry has both sizes at 0. They are equal, but without a known size that must not
    // count as complete.
    EXPECT_FALSE(astrelDownloadComplete(d));
    d.totalSize = 10;
    d.downloadedSize = 9;
    EXPECT_FALSE(astrelDownloadComplete(d));
    d.downloadedSize = 10;
    EXPECT_TRUE(astrelDownloadComplete(d));
}

TEST_F(AstrelClientTest, DestructionEndsTheWorkerWhileItWaitsForTheChannel) {
    AstrelSettings settings;
    settings.pointAt("127.0.0.1:1");
    // With the default start mode the worker begins connecting right away, without waiting for a
    // call.
    auto waiting = std::make_unique<AstrelClientImpl>(settings);
    // Gives the worker time to get into its wait for the channel, which is the state the
    // destructor has to interrupt.
    QThread::msleep(300);
    QElapsedTimer timer;
    timer.start();
    waiting.reset();
    EXPECT_LT(timer.elapsed(), 2500);
}

TEST_F(AstrelClientTest, DestructionEndsTheWorkerWhileItStreams) {
    start();
    // The stream must be open first, or this would repeat the test before it.
    ASSERT_TRUE(waitFor([this] {
        const control::GetRecordsResponse records = service->records();
        for (const control::Importer& i : records.importers())
            if (i.connected()) return true;
        return false;
    }));
    QElapsedTimer timer;
    timer.start();
    client.reset();
    // An open stream can go on without end, so the destructor has to cut it off to be back within
    // a second.
    EXPECT_LT(timer.elapsed(), 1000);
}

// A wall model with revisions 1 and 2, a geometry file, a texture and a light file.
const char* const kOakShelf = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
// A ceiling package with a placement of its own, used to check the up axis and the origin.
const char* const kCeilingPanel = "c2a8e4f6-1d3b-4a5c-8e7f-9b0d1c2e3f46";

TEST(ChooseRepresentation, HighThenMediumThenTheFirst) {
    namespace v1 = content::v1beta2;
    using T = v1::Representation;
    struct Case {
        const char* what;
        std::vector<std::vector<v1::Representation::Target>> targets;
        int chosen;
    };
    // A representation counts as high when any of its targets is high, so the pair of medium and
    // high beats the plain medium before it. Without high the first medium is taken, and without
    // either the first entry. An empty list gives no choice, written as -1.
    const Case cases[] = {
        {"medium, then high", {{T::TARGET_3D_MEDIUM}, {T::TARGET_3D_HIGH}, {T::TARGET_3D_LOW}}, 1},
        {"all low", {{T::TARGET_3D_LOW}, {T::TARGET_3D_LOW}}, 0},
        {"low, then medium", {{T::TARGET_3D_LOW}, {T::TARGET_3D_MEDIUM}}, 1},
        {"high among others counts as high",
         {{T::TARGET_3D_MEDIUM}, {T::TARGET_3D_MEDIUM, T::TARGET_3D_HIGH}},
         1},
        {"no targets", {{}, {}}, 0},
        {"none", {}, -1},
    };
    for (const Case& c : cases) {
        // The list gets its full size before pointers into it are taken; growing it afterwards
        // could move the elements.
        std::vector<v1::Representation> list(c.targets.size());
        std::vector<const v1::Representation*> pointers;
        for (size_t i = 0; i < list.size(); ++i) {
            for (v1::Representation::Target t : c.targets[i]) list[i].add_targets(t);
            pointers.push_back(&list[i]);
        }
        const v1::Representation* chosen = chooseRepresentation(pointers);
        // The chosen pointer points into the list, so the difference to its start is the index.
        EXPECT_EQ(c.chosen, chosen ? int(chosen - list.data()) : -1) << c.what;
    }
}

TEST(ApplyResolvedPaths, EmptyEntriesKeepTheirPlaceAndAShortAnswerIsNotReadPast) {
    content::v1beta2::ResolveFilePathsResponse answer;
    for (const char* absolute : {"/abs/mat.tsmat", "/abs/wood.png"}) {
        content::v1beta2::FilePath* p = answer.add_paths();
        p->set_absolute(absolute);
        p->set_resolved(true);
    }
    // Only entries with text take a path from the answer. The first and third are skipped,
    // "\\mat.tsmat" takes the first path, "\\wood.png" the second, and for "\\bark.png" none is
    // left, so it keeps its token. The result counts the two replaced.
    std::vector<QString> files = {"", "\\mat.tsmat", "", "\\wood.png", "\\bark.png"};
    EXPECT_EQ(2, applyResolvedPaths(answer, files));
    EXPECT_EQ((std::vector<QString>{"", "/abs/mat.tsmat", "", "/abs/wood.png", "\\bark.png"}), files);
}

TEST(DebugTsmatFileName, SpacesAndReservedCharactersBecomeUnderscores) {
    EXPECT_EQ("kestrix_Oak_Wall_Shelf.tsmat", debugTsmatFileName("Oak Wall Shelf"));
    // The characters not allowed in Windows file names, both slashes among them, become one
    // underscore each, so the closing "i|" turns into "i_".
    EXPECT_EQ("kestrix_a_b_c_d_e_f_g_h_i_.tsmat", debugTsmatFileName("a/b\\c:d*e?f\"g<h>i|"));
}

// One service for the suite: each test starts from its plain behaviour and no records, and
// its client is the only importer (the previous test's stream has closed).
class AstrelImportTest : public AstrelStreamsTest {
protected:
    // The service is created once before the suite's first test and deleted after its last.
    static void SetUpTestSuite() { shared = new AssetServiceForTests(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    // The reset comes before the new client exists, so nothing that client sends is wiped from the
    // record.
    void startService() override {
        ASSERT_TRUE(shared->behave(control::Behaviour()));
        shared->records(true);
        use(*shared);
    }
    static AssetServiceForTests* shared;

    // A revision's files lie under catalogue, package folder and revision number, and resolved
    // paths are expected to begin with this.
    QString folder(const char* package, int revision) const {
        return service->catalogue() + "/" + package + "/" + QString::number(revision);
    }
    static bool contains(const QByteArray& text, const QString& part) { return text.contains(part.toUtf8()); }
};
AssetServiceForTests* AstrelImportTest::shared = nullptr;

TEST_F(AstrelImportTest, AMaterialPackageWithItsTexturesResolved) {
    AstrelImportResult result;
    // With false the service is not told of the import. Revision 0 takes the current one, which
    // shows in the key as ":1".
    ASSERT_TRUE(client->importPackage(false, kOakPlanks, 0, result));
    EXPECT_EQ(QString(kOakPlanks) + ":1", result.key);
    EXPECT_EQ("Oak Planks", result.name);
    EXPECT_EQ(kAstrelMaterialCategory, result.category);
    EXPECT_FLOAT_EQ(200, result.textureWidthCm);
    EXPECT_FLOAT_EQ(100, result.textureHeightCm);
    for (float o : result.origin) EXPECT_FLOAT_EQ(0, o);
    EXPECT_FALSE(result.wall);
    EXPECT_FALSE(result.ceiling);
    const QString maps = folder("oak_planks", 1) + "/maps";
    // The search path is the folder of the resolved textures, not the package's own folder.
    EXPECT_EQ(maps, result.searchPaths);
    // No placement: the z axis is up; no geometry: no geometry node.
    EXPECT_TRUE(result.tsmatText.startsWith("<tsmat>\n"));
    EXPECT_TRUE(result.tsmatText.endsWith("</tsmat>"));
    EXPECT_TRUE(result.tsmatText.contains("<x>0.000000</x><y>0.000000</y><z>1.000000</z>"));
    EXPECT_FALSE(result.tsmatText.contains("/geomFile"));
    EXPECT_TRUE(result.geometryToken.isEmpty());
    EXPECT_TRUE(result.geometryFile.isEmpty());
    EXPECT_TRUE(contains(result.tsmatText, "<value>" + maps + "/oak_planks_diffuse.png</value>"));
    EXPECT_TRUE(contains(result.tsmatText, "<value>" + maps + "/oak_planks_roughness.png</value>"));
    // The material file names its textures relative to the package; no such relative name may be
    // left in the document.
    EXPECT_FALSE(result.tsmatText.contains("<value>maps/"));
    // The material is copied into the document once, not once for each texture.
    EXPECT_EQ(1, result.tsmatText.count("url=\"/OakPlanks\""));
}

TEST_F(AstrelImportTest, AModelWithGeometryLightsAndTheHighRepresentation) {
    LogLines log;
    AstrelImportResult result;
    ASSERT_TRUE(client->importPackage(false, kOakShelf, 0, result));
    // This package has two revisions, and asking for 0 gives the second.
    EXPECT_EQ(QString(kOakShelf) + ":2", result.key);
    // The line shows which representation was chosen: the high one, with its own id besides the
    // package's.
    EXPECT_TRUE(log.has("Importing Astrel package \"Oak Wall Shelf\" (Oak Wall Shelf 120 cm (high), id=" +
                        std::string(kOakShelf) + " rev=2 repr=9e1f4a6c-0202-4f3e-a5c7-6d0b2e9f1a48) ..."));
    EXPECT_EQ(1, result.category);
    EXPECT_TRUE(result.wall);
    EXPECT_FALSE(result.ceiling);
    // The placement's origin is handed back here and also written into the document as the x of 40
    // checked below.
    EXPECT_FLOAT_EQ(40, result.origin[0]);
    EXPECT_FLOAT_EQ(0, result.textureWidthCm);
    const QString base = folder("oak_shelf", 2);
    EXPECT_TRUE(contains(result.tsmatText, "<value>" + base + "/geometry/oak_shelf.tsmesh</value>"));
    // The geometry the application checks before it loads the document.
    EXPECT_EQ("\\geometry\\oak_shelf.tsmesh", result.geometryToken);
    EXPECT_EQ(base + "/geometry/oak_shelf.tsmesh", result.geometryFile);
    EXPECT_TRUE(result.tsmatText.contains("<x>40.000000</x><y>0.000000</y><z>0.000000</z>"));
    // Only the texture folder is searched; the geometry's folder is not added.
    EXPECT_EQ(base + "/textures", result.searchPaths);
}

TEST_F(AstrelImportTest, ACeilingPackagePointsDown) {
    AstrelImportResult result;
    ASSERT_TRUE(client->importPackage(false, kCeilingPanel, 0, result));
    EXPECT_TRUE(result.ceiling);
    EXPECT_FALSE(result.wall);
    // The origin comes from the package's placement, which the import asks the service for. The
    // test further down shows zeros when that answer is empty.
    EXPECT_FLOAT_EQ(30, result.origin[0]);
    EXPECT_FLOAT_EQ(30, result.origin[1]);
    EXPECT_FLOAT_EQ(2, result.origin[2]);
    // An up direction without a positive z makes the y axis up.
    EXPECT_TRUE(result.tsmatText.contains("<x>0.000000</x><y>1.000000</y><z>0.000000</z>"));
}

TEST_F(AstrelImportTest, AMissingRevisionFallsBackToTheCurrentOne) {
    LogLines log;
    AstrelImportResult result;
    // Revision 5 does not exist, so the import warns and asks again without a revision, which
    // gives revision 2.
    ASSERT_TRUE(client->importPackage(false, kOakShelf, 5, result));
    EXPECT_EQ(QString(kOakShelf) + ":2", result.key);
    EXPECT_TRUE(log.has("Warning: Astrel package \"Oak Wall Shelf\" revision not available (" +
                        std::string(kOakShelf) + ":5). Retrying for any revision..."));
    AstrelImportResult first;
    // An older revision that does exist is kept as asked, so the fallback is for absent revisions
    // and not for outdated ones.
    ASSERT_TRUE(client->importPackage(false, kOakShelf, 1, first));
    EXPECT_EQ(QString(kOakShelf) + ":1", first.key);
}

TEST_F(AstrelImportTest, RefusalsEndTheImport) {
    LogLines log;
    control::Behaviour downloading;
    // The package is known but reported as not ready. The log line repeats this code so that the
    // reason can be found.
    downloading.set_availability(4);
    ASSERT_TRUE(service->behave(downloading));
    AstrelImportResult result;
    EXPECT_FALSE(client->importPackage(false, kOakPlanks, 0, result));
    EXPECT_TRUE(
        log.has("Error: Importing Astrel package \"Oak Planks\" not possible - package is not downloaded "
                "and ready to use (code=4 id=" +
                std::string(kOakPlanks) + " rev=0)"));
    // Back to plain behaviour, so the second refusal comes from the unknown id alone.
    ASSERT_TRUE(service->behave(control::Behaviour()));
    EXPECT_FALSE(client->importPackage(false, "00000000-1111-4222-8333-444444444444", 0, result));
    EXPECT_TRUE(log.has("Astrel RPC FindPackageById error #"));
}

// The import's problem names the service only when a call the import cannot do without failed:
// the placement and texture-size hints it goes on without are no such call.
TEST_F(AstrelImportTest, TheProblemComesFromACallTheImportNeeds) {
    const std::string address = service->settings().serviceAddress.toStdString();
    struct Case {
        const char* name;
        const char* method;  // fails with the code
        int code;
        control::PathAnswer paths;
        bool imported, filesResolved;
        std::string problem;
    };
    // Code 14 means unreachable and 4 too late, and each becomes a sentence of its own. A failed
    // hint leaves the problem empty, even when the files then stay unresolved because the path
    // answer is empty. A failed path call lets the import succeed but sets the problem. A failed
    // package lookup ends the import.
    const Case cases[] = {
        {"a hint the service cannot give", "FindPackageInfo", 14, control::PATH_ANSWER_EXACT, true, true, ""},
        {"a hint it gives too late, then no paths", "FindPackageInfo", 4, control::PATH_ANSWER_EMPTY, true,
         false, ""},
        {"paths it cannot give", "ResolveFilePaths", 14, control::PATH_ANSWER_EXACT, true, false,
         "The asset service cannot be reached at " + address + ": is it running?"},
        {"a package it gives too late", "FindPackageById", 4, control::PATH_ANSWER_EXACT, false, false,
         "The asset service at " + address + " did not answer within 30 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control::Behaviour b;
        control::Fault* fault = b.add_faults();
        fault->set_method(c.method);
        // The call fails with this code directly; no delay is set, so the 30 s named in the last
        // message do not pass in the test.
        fault->set_code(c.code);
        b.set_path_answer(c.paths);
        ASSERT_TRUE(service->behave(b));
        AstrelImportResult result;
        EXPECT_EQ(c.imported, client->importPackage(false, kOakPlanks, 0, result));
        // Whether files were resolved has a meaning only when there is an imported document.
        if (c.imported) EXPECT_EQ(c.filesResolved, result.filesResolved);
        EXPECT_EQ(c.problem, result.problem.toStdString());
        EXPECT_FALSE(result.cancelled);
    }
}

// A cancel made before the import's first step ends it there, and holds until it is cleared:
// the window cancels from its own thread, which may run before the import's.
TEST_F(AstrelImportTest, ACancelBeforeTheImportStartsEndsItUntilCleared) {
    const auto askedForThePackage = [this] {
        // Reading with true empties the record, so each check covers just the requests since the
        // one before.
        const control::GetRecordsResponse records = service->records(true);
        for (const control::Record& r : records.records())
            if (r.method() == "FindPackageById") return true;
        return false;
    };
    client->cancelImport();
    // The second attempt shows that the cancel is not used up by the import it ends.
    for (const char* attempt : {"first", "second"}) {
        AstrelImportResult result;
        EXPECT_FALSE(client->importPackage(false, kOakPlanks, 0, result)) << attempt;
        EXPECT_TRUE(result.cancelled) << attempt;
        // A cancelled import is the user's choice, so no problem of the service is reported with
        // it.
        EXPECT_TRUE(result.problem.isEmpty()) << attempt;
        EXPECT_FALSE(askedForThePackage()) << attempt;
    }
    client->clearImportCancel();
    AstrelImportResult result;
    EXPECT_TRUE(client->importPackage(false, kOakPlanks, 0, result));
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(askedForThePackage());
}

TEST_F(AstrelImportTest, PlacementAndTextureSizeDefaultWithoutTheirInfo) {
    control::Behaviour none;
    // The service answers the hint calls, but its answer carries no info.
    none.set_info_answer(control::INFO_ANSWER_NO_MEMBER);
    ASSERT_TRUE(service->behave(none));
    AstrelImportResult result;
    ASSERT_TRUE(client->importPackage(false, kCeilingPanel, 0, result));
    // The same package had an origin of 30, 30, 2 and the y axis up with its info; without it the
    // origin is zero and z is up.
    for (float o : result.origin) EXPECT_FLOAT_EQ(0, o);
    EXPECT_TRUE(result.tsmatText.contains("<x>0.000000</x><y>0.000000</y><z>1.000000</z>"));
    AstrelImportResult planks;
    ASSERT_TRUE(client->importPackage(false, kOakPlanks, 0, planks));
    EXPECT_FLOAT_EQ(0, planks.textureWidthCm);
    EXPECT_FLOAT_EQ(0, planks.textureHeightCm);
}

TEST_F(AstrelImportTest, PathAnswersThatAreEmptyShortOrUnresolved) {
    struct Case {
        control::PathAnswer answer;
        const char* logged;
        // The first flag stands for the diffuse texture and the second for the roughness one, in
        // the order of the package's list.
        bool replaced[2];
    };
    // An empty answer replaces nothing. One with too few paths replaces the diffuse texture and
    // leaves the roughness one with its token. Surplus paths are ignored. A path marked as
    // unresolved is still used, but a warning names its token.
    const Case cases[] = {
        {control::PATH_ANSWER_EMPTY, nullptr, {false, false}},
        {control::PATH_ANSWER_FEWER, nullptr, {true, false}},
        {control::PATH_ANSWER_MORE, nullptr, {true, true}},
        {control::PATH_ANSWER_UNRESOLVED,
         "Astrel RPC ResolveFilePaths warning: failed to resolve token \"\\maps\\oak_planks_diffuse.png\"",
         {true, true}},
    };
    const QString maps = folder("oak_planks", 1) + "/maps";
    for (const Case& c : cases) {
        LogLines log;
        control::Behaviour b;
        b.set_path_answer(c.answer);
        ASSERT_TRUE(service->behave(b));
        AstrelImportResult result;
        ASSERT_TRUE(client->importPackage(false, kOakPlanks, 0, result)) << c.answer;
        // Without paths the material file is only a token, which opens nothing.
        EXPECT_EQ(c.answer != control::PATH_ANSWER_EMPTY, result.tsmatText.contains("url=\"/OakPlanks\""))
            << c.answer;
        const char* names[] = {"diffuse", "roughness"};
        // The loop is skipped for an empty answer: the material file was not read then, so the
        // document holds neither form of the names.
        for (int i = 0; i < 2 && c.answer != control::PATH_ANSWER_EMPTY; ++i) {
            const QString resolved = "<value>" + maps + "/oak_planks_" + names[i] + ".png</value>";
            const QString token = QString("<value>maps/oak_planks_") + names[i] + ".png</value>";
            EXPECT_EQ(c.replaced[i], contains(result.tsmatText, resolved)) << c.answer << names[i];
            EXPECT_EQ(!c.replaced[i], contains(result.tsmatText, token)) << c.answer << names[i];
        }
        // The folder comes from a texture that got a path; without one there is nothing to search.
        EXPECT_EQ(c.replaced[0] ? maps : QString(), result.searchPaths) << c.answer;
        EXPECT_EQ(c.answer != control::PATH_ANSWER_EMPTY, result.filesResolved) << c.answer;
        if (c.logged) {
            EXPECT_TRUE(log.has(c.logged)) << c.answer;
        }
    }
}

TEST_F(AstrelImportTest, AnAnnouncedImportTellsTheServiceAndSwallowsItsEcho) {
    AstrelImportResult result;
    // With true the client announces the import and waits a while for the service to echo it
    // before it goes on.
    ASSERT_TRUE(client->importPackage(true, kOakPlanks, 0, result));
    bool announced = false;
    const control::GetRecordsResponse records = service->records();
    for (const control::Record& r : records.records()) {
        if (r.method() != "Import") continue;
        content::v1beta2::ImportRequest request;
        ASSERT_TRUE(request.ParseFromString(r.request()));
        EXPECT_EQ(kOakPlanks, request.package_id());
        EXPECT_EQ(client->importerId().toStdString(), request.importer().importer_id());
        EXPECT_EQ(ownPid(), request.importer().process_id());
        EXPECT_EQ("empty", request.importer().name());
        // The announcement carries no options, so its echo cannot bring them back either.
        EXPECT_FALSE(request.has_options());
        announced = true;
    }
    EXPECT_TRUE(announced);
    // Everything pushed before the marker has arrived, the echo with it.
    pushAndSettle(request(kOakPlanks, ownPid() + 1));
    // The pushed request names another process and is dropped anyway, so an entry here could only
    // be the echo.
    EXPECT_TRUE(received.empty());

    // Without an echo the import goes on after the wait.
    LogLines log;
    control::Behaviour silent;
    // The service accepts the announcement but sends nothing back on the stream.
    silent.set_no_echo(true);
    ASSERT_TRUE(service->behave(silent));
    EXPECT_TRUE(client->importPackage(true, kOakPlanks, 0, result));
    EXPECT_TRUE(log.has("Astrel 'Import' request taking too long"));
}

// A material package with five hundred textures in two folders, each named once in its file:
// every one is resolved and put in place, and the two folders are searched, each once.
TEST_F(AstrelClientTest, APackageWithManyTexturesHasThemAllResolved) {
    constexpr int kTextures = 500;
    start([](const QString& catalogue) {
        const QString planks = catalogue + "/oak_planks";
        const QString png = planks + "/1/maps/oak_planks_diffuse.png";
        // The second folder has a space in its name, so the paths with spaces are covered along
        // the way.
        ASSERT_TRUE(QDir().mkpath(planks + "/1/more maps"));
        QFile json(planks + "/package.json");
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        QByteArray description = json.readAll();
        json.close();
        QFile tsmat(planks + "/1/oak_planks.tsmat");
        ASSERT_TRUE(tsmat.open(QIODevice::ReadOnly));
        QByteArray material = tsmat.readAll();
        tsmat.close();
        QByteArray tokens, assets;
        for (int i = 0; i < kTextures; ++i) {
            // Even numbers go to one folder and odd ones to the other, 250 each; number 7 becomes
            // "more maps/t007.png".
            const QString name =
                QString(i % 2 ? "more maps" : "maps") + QString("/t%1.png").arg(i, 3, 10, QChar('0'));
            ASSERT_TRUE(QFile::copy(png, planks + "/1/" + name));
            // The package's list writes tokens with a leading backslash and backslashes between
            // the parts, doubled because they stand in JSON. The material file below names the
            // same texture with forward slashes, so the client has to match the two forms.
            tokens += ", \"\\\\" + name.toUtf8().replace("/", "\\\\") + "\"";
            assets += QString(
                          " <Asset renderer=\"zelk\" url=\"/Extra/%1\" type=\"bitmap\" layout=\"\">\n"
                          "  <plugin>\n   <zelkplugin name=\"BitmapBuffer\" type=\"BITMAP\" version=\"15\">\n"
                          "    <parameters>\n     <parameter handler=\"FileBrowserHandler\" label=\"file\" "
                          "name=\"file\" listType=\"none\" type=\"string\"><value>%2</value></parameter>\n"
                          "    </parameters>\n   </zelkplugin>\n  </plugin>\n </Asset>\n")
                          .arg(i)
                          .arg(name)
                          .toUtf8();
        }
        // The new tokens are put behind the last texture of the list, so the package's own two
        // textures keep the first places.
        const QByteArray last = "\\\\maps\\\\oak_planks_roughness.png\"";
        // Without this text the replacement would quietly do nothing, and the test would fail much
        // later with a less clear message.
        ASSERT_TRUE(description.contains(last));
        description.replace(last, last + tokens);
        material.replace("</tsmat>", assets + "</tsmat>");
        QFile out(planks + "/package.json");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(description);
        QFile outMaterial(planks + "/1/oak_planks.tsmat");
        ASSERT_TRUE(outMaterial.open(QIODevice::WriteOnly | QIODevice::Truncate));
        outMaterial.write(material);
    });
    // The assertions in the setup function leave just that function, so the test stops here by
    // itself.
    if (HasFatalFailure()) return;
    AstrelImportResult result;
    ASSERT_TRUE(client->importPackage(false, kOakPlanks, 0, result));
    const QString base = service->catalogue() + "/oak_planks/1/";
    // The folders are joined by a semicolon in the order in which the list first uses them.
    EXPECT_EQ(base + "maps;" + base + "more maps", result.searchPaths);
    ASSERT_EQ(kTextures + 2, result.textureFiles.size());
    for (int i = 0; i < kTextures; ++i) {
        const QString name =
            QString(i % 2 ? "more maps" : "maps") + QString("/t%1.png").arg(i, 3, 10, QChar('0'));
        // The two original textures come first, so texture 0 is found at index 2 and texture 499
        // at 501.
        EXPECT_EQ(base + name, result.textureFiles[2 + i]);
        EXPECT_EQ(1, result.tsmatText.count(("<value>" + base + name + "</value>").toUtf8()))
            << name.toStdString();
    }
    EXPECT_FALSE(result.tsmatText.contains("<value>maps/"));
    EXPECT_FALSE(result.tsmatText.contains("<value>more maps/"));
}

// The service echoes an announced import only after the import stopped waiting for it: the
// late echo, which names the package without options, is still not passed on as a request of
// the service (it would import a triplanar drag again as a plain one); the next request is.
TEST_F(AstrelImportTest, ALateEchoIsNotPassedOnAsARequest) {
    LogLines log;
    control::Behaviour slow;
    // Longer than the import waits for its echo, so the import is normally over when the echo is
    // sent.
    slow.set_echo_delay_ms(1000);
    ASSERT_TRUE(service->behave(slow));
    AstrelImportResult result;
    ASSERT_TRUE(client->importPackage(true, kOakPlanks, 0, result));
    // A machine so loaded that the announcement's answer came after its echo saw it in time.
    if (!log.has("Astrel 'Import' request taking too long")) GTEST_SKIP() << "the echo came in time";
    // Either outcome ends the wait, so an echo wrongly passed on fails at once in the checks
    // below.
    ASSERT_TRUE(waitFor([&] { return log.has("came late") || !received.empty(); }));
    EXPECT_TRUE(log.has("Astrel 'Import' echo of package " + std::string(kOakPlanks) +
                        " came late; not imported again"));
    EXPECT_TRUE(received.empty());
    // The late echo has used up the expectation, so an identical request now counts as a real one.
    pushAndSettle(request(kOakPlanks, ownPid()));
    EXPECT_EQ(1u, received.size());
}

// The login check's nested loop takes no user input but does run queued work: a request of the
// service then arrives and is imported inside it, and the check still ends as it should (the
// service holds the check's answer until then).
TEST_F(AstrelImportTest, ARequestImportedInsideTheLoginCheckIsHarmless) {
    // The answer is held back so that the check's nested loop is still running when the request
    // comes in.
    ASSERT_TRUE(service->behave(userInfo(control::USER_INFO_NO_ANSWER)));
    bool inside = false, imported = false;
    AstrelImportResult result;
    QObject::connect(client.get(), &AstrelClient::requestImport, &receiver,
                     [&](const AstrelImportUserParameters& p) {
                         // Requests outside the login check are left to the fixture's own handler.
                         if (!inside) return;
                         imported = client->importPackage(false, p.packageId, p.revision, result);
                         // Changing the behaviour after the import lets the service answer the
                         // waiting check, which then ends without a login address.
                         service->behave(userInfo(control::USER_INFO_OTHER_BODY));
                     });
    // A zero timer fires when an event loop next runs, which here is the one inside
    // checkUserLogin, so the push happens within the check.
    QTimer::singleShot(0, &receiver, [&] { service->pushImport(request(kOakPlanks, ownPid())); });
    inside = true;
    QString loginUrl = "kept";
    EXPECT_FALSE(client->checkUserLogin(loginUrl));
    inside = false;
    EXPECT_EQ("kept", loginUrl);
    EXPECT_TRUE(imported);
    EXPECT_EQ(QString(kOakPlanks) + ":1", result.key);
    // The fixture's handler saw the request as well, and it was delivered just once.
    ASSERT_EQ(1u, received.size());
    // The client goes on serving afterwards.
    ASSERT_TRUE(service->behave(userInfo(control::USER_INFO_SIGNED_IN)));
    EXPECT_TRUE(client->checkUserLogin(loginUrl));
}

TEST_F(AstrelClientTest, DebugCopiesOfTheDocumentArePrivate) {
    QTemporaryDir temp;
    // Sends the temporary files of this process into the test's own folder, where the copy can be
    // found and is removed afterwards.
    ScopedEnv tmp("TMPDIR", temp.path().toUtf8().constData());
    ScopedEnv debug("NEBX_DEBUG_ASTREL_TSMAT", "1");
    start();
    AstrelImportResult result;
    ASSERT_TRUE(client->importPackage(false, kOakShelf, 0, result));
    QFile copy(temp.path() + "/kestrix_Oak_Wall_Shelf.tsmat");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.tsmatText, copy.readAll());
    // Reading and writing for the owner alone. Qt reports the rights of the file's owner and of
    // the current user separately, and here they are the same person, so both pairs are expected.
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser, copy.permissions());
}

// A package whose folder and texture names hold spaces, markup characters, non-ASCII letters or
// run long: its material file writes each name as element text, escaped, and every one of them
// is replaced by its resolved path.
TEST_F(AstrelClientTest, TextureNamesWithMarkupCharactersSpacesAndAccentsAreResolved) {
    // The names cover an ampersand with an umlaut, quotes with angle brackets, a length of 184
    // characters, and a plain one for comparison.
    const QString names[] = {
        QString::fromUtf8("R&D diffuse \xc3\xbc.png"),
        "tom's <rough> \"map\".png",
        QString(180, 'l') + ".png",
        "plain.png",
    };
    const char* const id = "7a7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c";
    const QString packageFolder = QString::fromUtf8("Eiche & S\xc3\xb6hne planks");
    start([&](const QString& catalogue) {
        const QString revision = catalogue + "/" + packageFolder + "/1";
        ASSERT_TRUE(QDir().mkpath(revision + "/maps"));
        QByteArray material = "<tsmat>\n";
        QStringList tokens;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(QFile::copy(catalogue + "/oak_planks/1/maps/oak_planks_diffuse.png",
                                    revision + "/maps/" + names[i]));
            material +=
                " <Asset renderer=\"zelk\" url=\"/Odd/bitmap" + QByteArray::number(i) +
                "\" type=\"bitmap\" layout=\"\"><plugin><zelkplugin name=\"BitmapBuffer\" type=\"BITMAP\" "
                "version=\"15\"><parameters><parameter handler=\"FileBrowserHandler\" label=\"file\" "
                "name=\"file\" listType=\"none\" type=\"string\"><value>" +
                escapeTsmatText(("maps/" + names[i]).toUtf8()) +
                "</value></parameter></parameters></zelkplugin></plugin></Asset>\n";
            QString token = "\\maps\\" + names[i];
            // Backslashes are doubled before the quotes are escaped; the other way round, the
            // backslash added in front of a quote would be doubled too.
            tokens << "\"" + token.replace('\\', "\\\\").replace('"', "\\\"") + "\"";
        }
        material += "</tsmat>\n";
        QFile tsmat(revision + "/odd.tsmat");
        ASSERT_TRUE(tsmat.open(QIODevice::WriteOnly));
        tsmat.write(material);
        // The raw string leaves the backslash sequences to the JSON reader, so the umlaut in the
        // name is decoded there. Both arguments are passed to one arg call, so a percent sign in a
        // texture name would not be taken for a placeholder.
        const QString description =
            QString(R"({"id": "%1", "name": "Eiche & S\u00f6hne Planks", "tags": ["Materials"],
 "current_revision": 1, "size": 1000, "revisions": [{"number": 1, "folder": "1", "representations": [
 {"id": "7a7d2c1e-0001-4d6b-9c2e-1a4f6e8b0d3c", "name": "Odd", "targets": ["TARGET_3D_HIGH"],
  "material": "\\odd.tsmat", "textures": [%2]}]}]})")
                .arg(id, tokens.join(", "));
        QFile json(catalogue + "/" + packageFolder + "/package.json");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(description.toUtf8());
    });
    AstrelImportResult result;
    ASSERT_TRUE(client->importPackage(false, id, 0, result));
    EXPECT_EQ(QString::fromUtf8("Eiche & S\xc3\xb6hne Planks"), result.name);
    const QString maps = service->catalogue() + "/" + packageFolder + "/1/maps";
    EXPECT_EQ(maps, result.searchPaths);
    EXPECT_EQ(4, result.tsmatText.count("url=\"/Odd/bitmap"));
    // The expected value is the whole resolved path in escaped form, since the folder name also
    // contains an ampersand.
    for (const QString& name : names)
        EXPECT_TRUE(
            result.tsmatText.contains("<value>" + escapeTsmatText((maps + "/" + name).toUtf8()) + "</value>"))
            << name.toStdString() << "\n"
            << result.tsmatText.toStdString();
    EXPECT_FALSE(result.tsmatText.contains("<value>maps/"));
}

// A geometry token that leaves the package's folder resolves to no path: the geometry is left
// out, and a short answer still leaves the texture after it with its token rather than taking
// that token for a resolved path (whose folder would be the program's working folder).
TEST_F(AstrelClientTest, ATokenResolvedToNoPathDoesNotShiftTheEntriesAfterIt) {
    start([](const QString& catalogue) {
        QFile json(catalogue + "/oak_shelf/package.json");
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        QByteArray text = json.readAll();
        json.close();
        // The new token climbs to the catalogue and comes back to the same geometry file. That
        // file exists, so the token is refused for leaving the folder and not for want of a file.
        text.replace(R"("\\geometry\\oak_shelf.tsmesh")",
                     R"("\\..\\..\\oak_shelf\\2\\geometry\\oak_shelf.tsmesh")");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write(text);
    });
    struct Case {
        control::PathAnswer answer;
        bool textureResolved;
    };
    // With the exact answer the texture is resolved as usual. With one path fewer the texture has
    // none of its own and must keep its token, although the geometry's entry before it was left
    // empty.
    for (const Case c : {Case{control::PATH_ANSWER_EXACT, true}, Case{control::PATH_ANSWER_FEWER, false}}) {
        control::Behaviour b;
        b.set_path_answer(c.answer);
        ASSERT_TRUE(service->behave(b));
        LogLines log;
        AstrelImportResult result;
        ASSERT_TRUE(client->importPackage(false, kOakShelf, 0, result)) << c.answer;
        EXPECT_TRUE(
            log.has("failed to resolve token \"\\..\\..\\oak_shelf\\2\\geometry\\oak_shelf.tsmesh\""));
        EXPECT_FALSE(result.tsmatText.contains("/geomFile")) << c.answer;
        EXPECT_TRUE(result.tsmatText.contains("url=\"/OakShelf\"")) << c.answer;
        const QString textures = service->catalogue() + "/oak_shelf/2/textures";
        // An unresolved texture adds no folder to the search paths.
        EXPECT_EQ(c.textureResolved ? textures : QString(), result.searchPaths) << c.answer;
        EXPECT_EQ(c.textureResolved,
                  result.tsmatText.contains(("<value>" + textures + "/shelf_wood.png</value>").toUtf8()))
            << c.answer;
        EXPECT_EQ(!c.textureResolved, result.tsmatText.contains("<value>textures/shelf_wood.png</value>"))
            << c.answer;
    }
}

// A material file cut short and a light file that is gone add nothing to the document: the
// model still arrives with its geometry, and the log says which file was left out and why.
TEST_F(AstrelClientTest, BrokenOrMissingMaterialAndLightFilesAreNamedInTheLog) {
    start([](const QString& catalogue) {
        const QString revision = catalogue + "/oak_shelf/2";
        QFile material(revision + "/oak_shelf.tsmat");
        ASSERT_TRUE(material.open(QIODevice::ReadOnly));
        const QByteArray text = material.readAll();
        material.close();
        ASSERT_TRUE(material.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Half of the text is enough to lose the closing tag, so the file can be read but holds no
        // complete element.
        material.write(text.left(text.size() / 2));
        material.close();
        ASSERT_TRUE(QFile::remove(revision + "/oak_shelf_lights.tsmat"));
    });
    LogLines log;
    AstrelImportResult result;
    // The import still succeeds, since the geometry can be used without its materials and lights.
    ASSERT_TRUE(client->importPackage(false, kOakShelf, 0, result));
    EXPECT_TRUE(result.tsmatText.contains("/geomFile"));
    EXPECT_FALSE(result.tsmatText.contains("url=\"/OakShelf\""));
    const std::string revision = service->catalogue().toStdString() + "/oak_shelf/2";
    EXPECT_TRUE(
        log.has("Astrel package \"Oak Wall Shelf\": its material file \"" + revision +
                "/oak_shelf.tsmat\" holds no complete <tsmat> element; the import has no materials from it"));
    EXPECT_TRUE(log.has("Astrel package \"Oak Wall Shelf\": its light file \"" + revision +
                        "/oak_shelf_lights.tsmat\" cannot be opened; the import has no lights from it"));

    // A sound package says nothing of the kind.
    LogLines sound;
    ASSERT_TRUE(client->importPackage(false, kOakPlanks, 0, result));
    // This capture began after the shelf was imported, so the messages about that package cannot
    // be found in it.
    EXPECT_FALSE(sound.has("the import has no"));
}

}  // namespace
}  // namespace kestrix
