// The asset-library import flows against a scripted client: dragged requests, de-duplication,
// the live-link refusal, sign-in and download questions, and a download wait that ends on
// failure or when nothing moves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sdkutils/log/process_flags.h"
#include "src/app/astrel_client.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/online_astrel_client.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using testing::recordedBoxes;

// The answer is No whatever buttons the box offers, so a test with this handler sees the
// question's text and the flow's refusal path, never a started download.
int recordAndAnswerNo(QWidget*, const QString& title, const QString& text, int buttons, AppMessageKind kind) {
    recordedBoxes().push_back({title, text, buttons, kind});
    return kButtonNo;
}
// Answers Yes where the box offers it and OK elsewhere, so one handler serves both the download
// question and the plain warning that may follow it in the same call.
int recordAndAnswerYes(QWidget*, const QString& title, const QString& text, int buttons,
                       AppMessageKind kind) {
    recordedBoxes().push_back({title, text, buttons, kind});
    return buttons & kButtonYes ? kButtonYes : kButtonOk;
}

// Packages by id: their category, whether they import, and per download the bytes each
// progress call adds (0: stalled) or a failure.
class ScriptedAstrelClient : public testing::OnlineAstrelClient {
public:
    bool serviceRunning() override { return running; }
    bool checkUserLogin(QString& url) override {
        url = signInUrl;
        return signedIn;
    }
    QString secureBrowserUrl() override { return "https://astrel.example/secure"; }
    // An id without a scripted category gives -1; the count comes first because operator[] alone
    // would add the id to the map with category 0.
    int32_t packageCategory(const QString& id) override { return categories.count(id) ? categories[id] : -1; }
    // The call is noted before its outcome is decided, so imports lists failed attempts too, as
    // "id:revision". An empty list therefore proves that the client was never asked.
    bool importPackage(bool, const QString& id, int revision, AstrelImportResult& result) override {
        imports.push_back(id.toStdString() + ":" + std::to_string(revision));
        // A document with nothing in it: these flows run without a scene to append to.
        result.tsmatText = "<tsmat>\n</tsmat>";
        return !failing.count(id);
    }
    bool startDownloads(std::vector<AstrelDownloadInfo>& d) override {
        started = int(d.size());
        return true;
    }
    // One call moves all the downloads a step further. With step 1000000, the packages of 1000000
    // and 500000 bytes are both complete after the first call.
    void updateDownloadProgress(std::vector<AstrelDownloadInfo>& downloads) override {
        ++progressCalls;
        for (AstrelDownloadInfo& d : downloads) {
            // A service that names the size only once the download runs.
            if (d.totalSize == 0 && lateSizeAfter > 0 && progressCalls >= lateSizeAfter)
                d.totalSize = lateSize;
            // Capped at the size, since a step larger than the package would otherwise overshoot
            // it and the download would never equal its total.
            d.downloadedSize = std::min(d.totalSize, d.downloadedSize + step);
            // Rewritten on each call: with failAfter 3, calls 1 and 2 leave the text empty and
            // call 3 sets it. Once failAfter is 0 again, the next call also clears an error left
            // from an earlier wait.
            d.errorText = failAfter > 0 && progressCalls >= failAfter ? "refused" : QString();
        }
    }

    bool running = true, signedIn = true;
    QString signInUrl;
    std::map<QString, int32_t> categories;
    std::set<QString> failing;
    std::vector<std::string> imports;
    // started stays -1 until startDownloads is called, which tells "never started" from "started
    // with no packages". progressCalls runs on across waits, so a test that counts a second wait
    // sets it back to 0.
    int started = -1, progressCalls = 0;
    int64_t step = 1000000;
    // Compared with progressCalls, which starts at 1 for the first call; 0 turns the failure off.
    // lateSizeAfter below works the same way.
    int failAfter = 0;
    int lateSizeAfter = 0;
    int64_t lateSize = 0;
};

class AstrelFlows : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        client = std::make_shared<ScriptedAstrelClient>();
    }
    // Starts the application and puts the scripted client and a recording browser in place. The
    // box list is emptied after the start, so tests can compare exact box counts and indices.
    TamiroApp& startWithClient() {
        start();
        recordedBoxes().clear();  // the start-up's own notices
        app->assetLibrary().setClient(client);
        app->assetLibrary().setExternalBrowser(
            [this](const QString& url) { opened.push_back(url.toStdString()); });
        return *app;
    }
    // The sizes add up to 1500000 bytes, the total the tests pass along and the question shows as
    // 1.50 MB. Neither package has a name, so messages fall back to the key.
    static std::vector<AstrelDownloadInfo> twoPackages() {
        AstrelDownloadInfo a, b;
        a.key = "a:1", a.totalSize = 1000000;
        b.key = "b:2", b.totalSize = 500000;
        return {a, b};
    }

    std::shared_ptr<ScriptedAstrelClient> client;
    std::vector<std::string> opened;
};

TEST(AstrelRequest, DraggedTextIsReadAsARequestOnlyWhenItNamesAPackage) {
    struct Case {
        const char* text;
        bool request;
        const char* id;
        bool triplanar, realWorld;
    };
    // Each row holds the text, whether it is accepted, and the fields expected afterwards. Refused
    // rows expect an empty id and both options off, even where the text itself held a valid id.
    const Case cases[] = {
        {R"({"id":"abc","options":{"triplanarMapping":true}})", true, "abc", true, false},
        // Members of other types than the library sends make the request unreadable.
        {R"({"id":"abc","options":{"realWorldScale":true,"triplanarMapping":"yes"}})", false, "", false,
         false},
        {R"({"id":"abc","options":[true]})", false, "", false, false},
        {R"({"id":"abc","options":{"realWorldScale":true}})", true, "abc", false, true},
        {R"({"options":{"triplanarMapping":true}})", false, "", false, false},
        {R"({"id":5})", false, "", false, false},
        {R"({"id":""})", false, "", false, false},
        {"{}", false, "", false, false},
        {"[\"abc\"]", false, "", false, false},
        {"not json", false, "", false, false},
    };
    for (const Case& c : cases) {
        AstrelImportUserParameters r;
        // Filled with leftovers on purpose: the parser has to clear them on refusal as well as
        // replace them on success, or an old package could be imported by a bad drag.
        r.packageId = "stale";
        r.revision = 9;
        EXPECT_EQ(parseAstrelImportRequest(c.text, r), c.request) << c.text;
        EXPECT_EQ(r.packageId.toStdString(), c.id) << c.text;
        EXPECT_EQ(r.revision, 0u) << c.text;
        EXPECT_EQ(r.triplanarMapping, c.triplanar) << c.text;
        EXPECT_EQ(r.realWorldScale, c.realWorld) << c.text;
    }
}

// Imports land in a scene: their de-duplication and records are AstrelDrags' (import_render_test).
TEST_F(AstrelFlows, APackagesCategoryTellsAMaterial) {
    startWithClient();
    client->categories["mat"] = kAstrelMaterialCategory;
    EXPECT_TRUE(app->assetLibrary().isMaterialPackage("mat"));
    // "abc" has no scripted category, so the client answers -1, which must not pass for a
    // material.
    EXPECT_FALSE(app->assetLibrary().isMaterialPackage("abc"));
}

TEST_F(AstrelFlows, TheServicesRequestIsRefusedDuringLiveLinkAndAFailureIsShown) {
    startWithClient();
    machine.live.running = true;
    machine.live.clientConnected = true;
    ticks(1);
    AstrelImportUserParameters r;
    r.packageId = "abc";
    app->onImportAstrelPackage(r);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Astrel import forbidden");
    EXPECT_EQ(recordedBoxes()[0].text, "Importing Astrel assets is not possible while in Live Link");
    // The refusal comes before the client is asked, so nothing is fetched during the live link.
    EXPECT_TRUE(client->imports.empty());

    // Only the connection is dropped while running stays true: it is a connected client that
    // forbids imports, not a live link that merely runs.
    machine.live.clientConnected = false;
    ticks(1);
    client->failing.insert("abc");
    app->onImportAstrelPackage(r);
    // The list was not cleared, so the refusal is still at index 0 and the failure is the box at
    // index 1.
    ASSERT_EQ(recordedBoxes().size(), 2u);
    EXPECT_EQ(recordedBoxes()[1].title, "Failed to import Astrel asset");
    EXPECT_EQ(recordedBoxes()[1].text,
              "Failed to import Astrel asset!\nLook for more information in the log.\n\nID: abc");
}

TEST_F(AstrelFlows, TheServicesRequestDuringASceneLoadWaitsForTheLoadsEnd) {
    startWithClient();
    ticks(1);
    client->failing.insert("abc");  // the import tells its failure: a box shows that it ran
    AstrelImportUserParameters r;
    r.packageId = "abc";
    const int32_t state = app->state();
    app->setState(kStateLoadingScene);
    app->onImportAstrelPackage(r);
    // Gives a request queued too early the chance to run, so the two checks below would catch an
    // import that ignored the load.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_TRUE(client->imports.empty());
    app->setState(state);
    // The import starts from a later event once the state is back, so events have to run here. The
    // 10 s only bound a failing test; the wait ends with the first box.
    ASSERT_TRUE(QTest::qWaitFor([] { return !recordedBoxes().empty(); }, 10000));
    EXPECT_EQ(recordedBoxes()[0].title, "Failed to import Astrel asset");
}

TEST_F(AstrelFlows, SigningInOpensTheBrowserAndTheDownloadIsAskedForInMegabytes) {
    startWithClient();
    std::vector<AstrelDownloadInfo> missing = twoPackages();
    client->signedIn = false;
    app->assetLibrary().ensurePackages(missing, 1500000);  // the box's OK stands for "Log In"
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Astrel Login Required");
    EXPECT_EQ(
        recordedBoxes()[0].text,
        "The scene uses 2 Astrel packages which are missing.\nYou need to log in first before downloading "
        "them.\n\nPress \"Log In\" to open an external browser and then press\n\"Sign In\" at the top right "
        "corner of the Astrel page.");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://astrel.example/secure"}));
    // Still -1: the sign-in path ends with the browser opened and does not go on to the download,
    // so the user has to ask again once signed in.
    EXPECT_EQ(client->started, -1);

    client->signedIn = true;
    recordedBoxes().clear();
    setAppMessageBoxHandler(recordAndAnswerNo);
    app->assetLibrary().ensurePackages(missing, 1500000);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Download missing Astrel packages?");
    EXPECT_EQ(
        recordedBoxes()[0].text,
        "The scene uses 2 Astrel packages which are missing.\n\nDownload 1.50 MB of Astrel packages now?");
    EXPECT_EQ(client->started, -1);

    // One package is named as one.
    recordedBoxes().clear();
    // A list of one checks the singular wording in both questions: "package which is missing"
    // here, and "downloading it" in the sign-in text further down.
    std::vector<AstrelDownloadInfo> one = {missing[0]};
    app->assetLibrary().ensurePackages(one, 1000000);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].text,
              "The scene uses 1 Astrel package which is missing.\n\nDownload 1.00 MB of Astrel package now?");
    client->signedIn = false;
    recordedBoxes().clear();
    app->assetLibrary().ensurePackages(one, 1000000);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_TRUE(recordedBoxes()[0].text.startsWith(
        "The scene uses 1 Astrel package which is missing.\nYou need to log in first before downloading "
        "it.\n\n"))
        << recordedBoxes()[0].text.toStdString();
    client->signedIn = true;
    opened.clear();

    setAppMessageBoxHandler(recordAndAnswerYes);
    // Set before the download, because the use of the library is counted only with usage
    // statistics on.
    app->telemetry().optIn = true;
    app->assetLibrary().ensurePackages(missing, 1500000);
    EXPECT_EQ(client->started, 2);
    // The list is passed by reference and the progress is written into it, so the caller's own
    // entries show the finished downloads.
    EXPECT_EQ(missing[0].downloadedSize, missing[0].totalSize);
    EXPECT_EQ(missing[1].downloadedSize, missing[1].totalSize);
    EXPECT_TRUE(app->telemetry().sceneStart().any_astrel_downloads()) << "the next scene start tells of it";
}

TEST_F(AstrelFlows, ConsoleModeNeedsASignInAndNeverWaitsForEver) {
    startWithClient();
    consoleMode = true;
    client->signedIn = false;
    std::vector<AstrelDownloadInfo> missing = twoPackages();
    ::testing::internal::CaptureStdout();
    app->assetLibrary().ensurePackages(missing, 1500000);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error importing Astrel assets. Login required.\n");
    EXPECT_TRUE(recordedBoxes().empty());

    // Signed in, the downloads start without a question; a failed one ends the wait.
    client->signedIn = true;
    // No bytes move, so only the error can end this wait soon: it appears on call 3, and the count
    // of exactly 3 shows that no further call follows it.
    client->step = 0;
    client->failAfter = 3;
    app->assetLibrary().ensurePackages(missing, 1500000);
    EXPECT_EQ(client->started, 2);
    EXPECT_EQ(client->progressCalls, 3);

    // Nothing moves: the wait ends after the stall time.
    client->failAfter = 0;
    client->progressCalls = 0;
    app->assetLibrary().setDownloadStallMs(300);
    app->assetLibrary().ensurePackages(missing, 1500000);
    // The count depends on timing, so it is bounded rather than exact. At least 3 calls show that
    // the wait did not give up at once; at most 20 in about 300 ms, one per 15 ms on average, show
    // that it does not spin.
    EXPECT_GE(client->progressCalls, 3);
    EXPECT_LE(client->progressCalls, 20);
    EXPECT_TRUE(recordedBoxes().empty());
}

// The download view closes with the wait: a download that failed or stood still is told of
// with its reason, which the scene's import alone would not give.
TEST_F(AstrelFlows, AFailedOrStalledDownloadIsToldWithItsReason) {
    startWithClient();
    setAppMessageBoxHandler(recordAndAnswerYes);
    std::vector<AstrelDownloadInfo> missing = twoPackages();
    // Only the first package gets a name, so the message below shows both forms: "Narrow Spot" by
    // name and "b:2" by key.
    missing[0].name = "Narrow Spot";
    client->step = 0;
    client->failAfter = 2;
    app->assetLibrary().ensurePackages(missing, 1500000);
    // Box 0 is the download question answered Yes; box 1 is the warning that follows the failed
    // wait.
    ASSERT_EQ(recordedBoxes().size(), 2u);
    EXPECT_EQ(recordedBoxes()[1].title, "Astrel package download failed");
    EXPECT_EQ(recordedBoxes()[1].text,
              "The missing Astrel packages could not be downloaded:\n\nNarrow Spot: refused\nb:2: refused");
    EXPECT_EQ(recordedBoxes()[1].kind, AppMessageKind::Warning);

    recordedBoxes().clear();
    client->failAfter = 0;
    // A whole second, since the message gives the stall time in seconds: 1000 ms reads as "1 s".
    app->assetLibrary().setDownloadStallMs(1000);
    app->assetLibrary().ensurePackages(missing, 1500000);
    ASSERT_EQ(recordedBoxes().size(), 2u);
    EXPECT_EQ(
        recordedBoxes()[1].text,
        "The missing Astrel packages could not be downloaded:\n\nThe downloads made no progress for 1 s.");

    // A complete download asks nothing more.
    recordedBoxes().clear();
    client->step = 1000000;
    // Fresh entries, so no name, error or byte count of the failed waits carries over. The first
    // progress call then completes both, well within the stall time.
    missing = twoPackages();
    app->assetLibrary().ensurePackages(missing, 1500000);
    EXPECT_EQ(recordedBoxes().size(), 1u);
}

TEST_F(AstrelFlows, APackageWithoutASizeIsWaitedForUntilItIsIn) {
    startWithClient();
    consoleMode = true;
    // Its total and downloaded sizes are both 0. Equal numbers must not count as complete here, or
    // the wait would end before the package had arrived.
    AstrelDownloadInfo sizeless;
    sizeless.key = "c:1";
    std::vector<AstrelDownloadInfo> missing = {sizeless};
    client->lateSizeAfter = 3;
    client->lateSize = 1000000;
    app->assetLibrary().ensurePackages(missing, 0);
    // Calls 1 and 2 leave the size at 0. Call 3 sets it to 1000000 and adds a step of 1000000 at
    // once, so the download is complete on that same call.
    EXPECT_EQ(client->progressCalls, 3);
    EXPECT_EQ(missing[0].downloadedSize, 1000000);
}

TEST_F(AstrelFlows, TheAssetBrowserIsCountedOnlyWithUsageStatistics) {
    startWithClient();
    app->onAstrelBrowser(Qt::RightDockWidgetArea);
    // Without consent the features message is absent altogether, not merely filled with default
    // values.
    EXPECT_FALSE(app->telemetry().sessionEnd().has_features());
    app->telemetry().optIn = true;
    app->onAstrelBrowser(Qt::RightDockWidgetArea);
    EXPECT_TRUE(app->telemetry().sessionEnd().features().astrel_browser_used());
    // The area is sent as Qt's own enum value, and Qt::RightDockWidgetArea is 2.
    EXPECT_EQ(app->telemetry().sessionEnd().features().astrel_browser_area(), 2u);
}

}  // namespace
}  // namespace kestrix
