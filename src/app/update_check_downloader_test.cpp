/*
 * Runs the update checker against a fixture HTTP server and judges it by its signals, its failure
 * counter and the captured log. The fixture points KESTRIX_CONFIG_SERVER at that server; a case
 * puts a body under /kestrix/, starts the request and lets the event loop turn until the reply is
 * in. Version checks and driver judgements take that route, while the pattern and range cases call
 * static functions and need no server. One checker serves a whole table of rows, so the rows look
 * at fresh signal spies, cleared log lines or a difference of counters.
 */
#include "src/app/update_check_downloader.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include "sdkutils/log/log.h"
#include "src/ui/samples/home_log_capture_test.h"
#include "platform/os/testdata/fixture_server.h"

namespace kestrix {
namespace {

// The build's version and ones a step away from it, so that no case names a fixed number.
QString versionText(int extraMajor = 0, int extraMinor = 0, int extraPatch = 0) {
    // The offsets are added part by part, with no carry, and may be negative: for a build 2.3.4,
    // (0, 1, -4) gives "2.4.0".
    const QVersionNumber v = UpdateCheckDownloader::applicationVersion();
    return QStringLiteral("%1.%2.%3")
        .arg(v.majorVersion() + extraMajor)
        .arg(v.minorVersion() + extraMinor)
        .arg(v.microVersion() + extraPatch);
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // QSignalSpy stores signal arguments as QVariant, so the pointer type that finished()
        // carries has to be registered before a spy listens to it.
        qRegisterMetaType<QNetworkReply*>();
        // The log handler outlives a single test; the one replaced here is kept for TearDown to
        // put back.
        previous = setLogHandler({collectLog, nullptr});
        logLines.clear();
        ASSERT_TRUE(server.start());
        // The checker is a member and already built when SetUp runs, so the tests rely on the
        // address being read when a request starts, not at construction.
        qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
    }
    void TearDown() override {
        setLogHandler(previous);
        qunsetenv("KESTRIX_CONFIG_SERVER");
    }
    // Runs one version check to its end.
    void checkVersion() {
        // The spy has to exist before the request starts. The manager emits finished() for failed
        // replies too, so this helper also serves the error cases. A failing ASSERT leaves only
        // the helper: the calling test goes on to its own expectations.
        QSignalSpy finished(checker.networkAccess(), &QNetworkAccessManager::finished);
        checker.checkVersion();
        ASSERT_TRUE(finished.wait(10000));
    }
    // Polls in steps of 10 ms, about ten seconds at most; qWait runs the event loop, without which
    // the reply could not arrive. The flag tells that the request is over, not that its document
    // is usable.
    void loadDrivers(const std::string& json, int status = 200) {
        server.setJson("/kestrix/drivers.json", json, status);
        checker.startDriversDownload();
        for (int i = 0; i < 1000 && !checker.driversDocumentReceived(); ++i) QTest::qWait(10);
        ASSERT_TRUE(checker.driversDocumentReceived());
    }
    kxtest::FixtureServer server;
    // Declared after the server and so destroyed before it: the server outlasts the checker's
    // requests.
    UpdateCheckDownloader checker;
    LogHandler previous;
};

// The texts go in unescaped, so they must not hold quotes or backslashes. The three are replaced
// in one pass, which keeps a "%1" inside a value from being filled in again.
std::string versionJson(const QString& name, const QString& last,
                        const QString& url = "https://www.morvek.example/get") {
    return QStringLiteral(
               "{\"VersionChecker\": {\"Name\": \"%1\", \"LastVersion\": \"%2\", \"DownloadURL\": \"%3\"}}")
        .arg(name, last, url)
        .toStdString();
}

TEST_F(UpdateCheck, LastVersionDecidesBetweenAvailableAndNotAvailable) {
    const QVersionNumber ours = UpdateCheckDownloader::applicationVersion();
    const struct {
        QString last;
        bool available;
    } cases[] = {
        {versionText(), false},
        {versionText() + ".1", true},
        {versionText() + ".0", false},
        {versionText() + ".0.0", false},
        {versionText(0, 1, -ours.microVersion()), true},
        {QStringLiteral("%1.%2").arg(ours.majorVersion()).arg(ours.minorVersion()), ours.microVersion() < 0},
        {versionText(1), true},
        {QStringLiteral("0.1"), false},
    };
    for (const auto& c : cases) {
        server.setJson("/kestrix/version.json", versionJson("Kestrix Next", c.last));
        QSignalSpy available(&checker, &UpdateCheckDownloader::updateAvailable);
        QSignalSpy notAvailable(&checker, &UpdateCheckDownloader::updateNotAvailable);
        QSignalSpy checked(&checker, &UpdateCheckDownloader::versionChecked);
        checkVersion();
        EXPECT_EQ(available.count(), c.available ? 1 : 0) << c.last.toStdString();
        EXPECT_EQ(notAvailable.count(), c.available ? 0 : 1) << c.last.toStdString();
        // Emitted once for a completed check, whichever way it was decided.
        EXPECT_EQ(checked.count(), 1);
        // The EXPECT above does not stop the test, so the count is tested again before the spy is
        // indexed. The announced number has to keep its trailing zeros: QVersionNumber holds 2.4
        // and 2.4.0 to be unequal.
        if (c.available && available.count() == 1) {
            EXPECT_EQ(available[0][0].value<QVersionNumber>(), QVersionNumber::fromString(c.last));
            EXPECT_EQ(available[0][1].toString(), "Kestrix Next");
            EXPECT_EQ(available[0][2].toString(), "https://www.morvek.example/get");
        }
    }
}

// Bad answers of every kind: each counts as a failed check, nothing is announced, and each
// leaves its log line.
TEST_F(UpdateCheck, BadVersionDocumentsAreOnlyCountedAsFailures) {
    const struct {
        std::string body;
        int status;
        const char* logLine;  // null: nothing particular
    } cases[] = {
        {"{\"VersionChecker\": {\"LastVersion\": \"99.0\", \"DownloadURL\": \"x\"}}", 200, nullptr},
        {"{\"VersionChecker\": {\"Name\": \"N\", \"DownloadURL\": \"x\"}}", 200, nullptr},
        {"{\"VersionChecker\": {\"Name\": 7, \"LastVersion\": \"99.0\"}}", 200, nullptr},
        {"{\"VersionChecker\": {\"Name\": \"N\", \"LastVersion\": [99]}}", 200, nullptr},
        {"{\"VersionChecker\": \"99.0\"}", 200, nullptr},
        {"[1, 2, 3]", 200, nullptr},
        {"<html>not json</html>", 200, "[Version check Error] version.json parse error at "},
        {"<html>gone</html>", 404, "[Version check Error] version.json parse error at "},
        {"{}", 500, "[Version check Error] "},
        // Not a number: no claim either way about this build.
        {versionJson("N", "not a version"), 200,
         "[Version check Error] version.json names no version number: "},
        {versionJson("N", "v99.0"), 200,
         "[Version check Error] version.json names no version number: \"v99.0\""},
    };
    for (const auto& c : cases) {
        logLines.clear();
        server.setJson("/kestrix/version.json", c.body, c.status);
        QSignalSpy available(&checker, &UpdateCheckDownloader::updateAvailable);
        QSignalSpy notAvailable(&checker, &UpdateCheckDownloader::updateNotAvailable);
        QSignalSpy checked(&checker, &UpdateCheckDownloader::versionChecked);
        // The counter runs on through the table, so each row is measured by its own increase.
        const int failedBefore = checker.failedChecks();
        checkVersion();
        EXPECT_EQ(available.count() + notAvailable.count() + checked.count(), 0) << c.body;
        EXPECT_EQ(checker.failedChecks() - failedBefore, 1) << c.body;
        if (c.logLine) {
            EXPECT_TRUE(logged(c.logLine)) << c.body;
        }
    }
}

// A 404 answer is parsed like any other: a JSON body there still counts.
TEST_F(UpdateCheck, ANotFoundAnswerGoesOnToTheParser) {
    server.setJson("/kestrix/version.json", versionJson("Kestrix Next", versionText(1)), 404);
    QSignalSpy available(&checker, &UpdateCheckDownloader::updateAvailable);
    checkVersion();
    EXPECT_EQ(available.count(), 1);
}

TEST_F(UpdateCheck, AVersionOfAbsurdLengthIsHandled) {
    // The parts of a QVersionNumber are ints, at most 2147483647, so 200000 nines cannot become
    // one.
    server.setJson("/kestrix/version.json", versionJson("Huge", QString(200000, '9') + ".1"));
    QSignalSpy checked(&checker, &UpdateCheckDownloader::versionChecked);
    checkVersion();
    // Past any version number: not one, so the check failed (taken as 0, it said "latest").
    EXPECT_EQ(checked.count(), 0);
    EXPECT_EQ(checker.failedChecks(), 1);
    EXPECT_TRUE(logged("[Version check Error] version.json names no version number: \"9999"));
}

// A server that takes the request and stays silent: given up after the wait, as a failed check
// (before, the request waited as long as the program ran, and a user who asked heard nothing).
TEST_F(UpdateCheck, ASilentServerIsAFailedCheckAfterTheWait) {
    kxtest::FixtureResponse silent;
    // Longer than the 200 ms the checker is told to wait, yet shorter than the helper's ten
    // seconds: a checker that ignored its limit would receive this newer version and fail on the
    // counts below.
    silent.delayMs = 8000;
    silent.contentType = "application/json";
    silent.body = versionJson("Kestrix Next", versionText(1));
    server.set("/kestrix/version.json", silent);
    checker.setReplyWaitMs(200);
    QSignalSpy available(&checker, &UpdateCheckDownloader::updateAvailable);
    checkVersion();
    EXPECT_EQ(checker.failedChecks(), 1);
    EXPECT_EQ(available.count(), 0);
    EXPECT_TRUE(logged("[Version check Error] "));
}

// No server where the address points: the check fails, and says so.
TEST_F(UpdateCheck, NoServerAtAllIsAFailedCheck) {
    kxtest::ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    // Replaces the address SetUp stored; TearDown removes the variable in either case.
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(closed.url()));
    QSignalSpy notAvailable(&checker, &UpdateCheckDownloader::updateNotAvailable);
    checkVersion();
    EXPECT_EQ(checker.failedChecks(), 1);
    EXPECT_EQ(notAvailable.count(), 0);
    EXPECT_TRUE(logged("[Version check Error] "));
}

// A document far past the limit is given up while it arrives, whether it says its length, is
// chunked or never ends: held until its end, it grew in memory without bound.
TEST_F(UpdateCheck, AnAnswerPastTheLimitIsGivenUpWhileItArrives) {
    for (const kxtest::OversizedAnswer& c : kxtest::oversizedAnswers()) {
        // Cleared for each row, or the line left by an earlier answer would satisfy the check
        // below.
        logLines.clear();
        server.set("/kestrix/version.json", kxtest::oversizedJson(c));
        QSignalSpy checked(&checker, &UpdateCheckDownloader::versionChecked);
        // For an answer that never ends, finished() can come in time only if the checker itself
        // breaks off the transfer.
        checkVersion();
        EXPECT_EQ(checked.count(), 0) << c.name;
        EXPECT_TRUE(logged("[Version check Error] version.json is larger than 1048576 bytes")) << c.name;
    }
}

TEST(UpdateCheckPatterns, WildcardsExactPartsAndOverflowingText) {
    const struct {
        const char* pattern;
        const char* version;
        // 0: equal; 1: within the span of an "x"; 2: the version is below the pattern; 3: above
        // it. Each "x" stands for one digit, so "53x" spans 530 to 539: 529.0 gives 2, 531.79
        // gives 1, 540.1 gives 3. Parts after a matched wildcard do not matter ("5xx" takes
        // 599.9), but without one a longer version is above: "531" against 531.79 gives 3. Text
        // without a number, or with one too large, compares as 0.
        int answer;
    } cases[] = {
        {"53x", "531.79", 1},
        {"53x", "529.0", 2},
        {"53x", "540.1", 3},
        {"531.79", "531.79", 0},
        {"531.79", "531.80", 3},
        {"531.79", "531.78", 2},
        {"x", "1.2.3", 1},
        {"5xx", "499", 2},
        {"5xx", "599.9", 1},
        {"531.7x", "531.79", 1},
        {"531.7x", "531.80", 3},
        {"531", "531.79", 3},
        {"abc", "0.0.0", 0},
        // Long runs of "x" and numbers that do not fit: no overflow, and the range reads sensibly.
        {"5xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "531", 1},
        {"2147483647xxxxxxxxx", "531", 2},
        {"99999999999999999999x", "531", 3},
        {"99999999999999999999", "0", 0},
        {"1xxxxxxxxx", "2147483647", 3},
        {"1xxxxxxxxx", "1500000000", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            UpdateCheckDownloader::compareVersionPattern(c.pattern, QVersionNumber::fromString(c.version)),
            c.answer)
            << c.pattern << " vs " << c.version;
}

TEST(UpdateCheckPatterns, RangesIncludeTheirLowEndAndExcludeTheirHighEnd) {
    const struct {
        // Either one pattern or "low:high". A plain high end is outside (530.0 for "510:530"),
        // whereas a wildcard there takes in its span, so 531.2 lies within "52x:53x". Empty ends
        // or a second colon match nothing.
        const char* spec;
        const char* version;
        bool inside;
    } cases[] = {
        {"510:530", "510.00", true},  {"510:530", "529.99", true}, {"510:530", "530.0", false},
        {"510:530", "509.99", false}, {"52x:53x", "531.2", true},  {"52x", "529.1", true},
        {"531.79", "531.79", true},   {"1:2:3", "1.5", false},     {":", "1.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheckDownloader::matchesVersionRange(c.spec, QVersionNumber::fromString(c.version)),
                  c.inside)
            << c.spec << " vs " << c.version;
}

// drivers.json with an older entry and the entry for this version; only the latter's
// "nvidia-win" judges the driver.
std::string driversJson(const QString& minimumVersion) {
    // The odd entries must be passed over without spoiling the good one: a bare string, a numeric
    // minimum_version, a number in the denylist, another vendor's stricter minimum, and a last
    // entry for the same version with no vendors.
    return QStringLiteral(R"({"tamiro": [
        {"minimum_version": "0.0.1", "for_vendor_and_os": [{"name": "nvidia-win", "recommended": "1.0",
            "minimum": "1.0", "denylist": [], "latest_checked": "1.0"}]},
        "not an object",
        {"minimum_version": 7},
        {"minimum_version": "%1", "for_vendor_and_os": [
            {"name": "amd-win", "recommended": "9", "minimum": "999"},
            {"name": "nvidia-win", "recommended": "537.58", "minimum": "516.94",
             "denylist": ["531.18", "528.4x", "520:525", 7], "latest_checked": "545.84"}]},
        {"minimum_version": "%1", "for_vendor_and_os": []}]})")
        .arg(minimumVersion)
        .toStdString();
}

TEST_F(UpdateCheck, TheDriversDocumentGivesEveryAnswer) {
    loadDrivers(driversJson(versionText()));
    const struct {
        const char* driver;
        // 0: accepted; 1: below the minimum; 2: on the denylist; 3: newer than the latest checked.
        // Both limits are themselves accepted (516.94 and 545.84). 522.06 falls in "520:525" while
        // 525.0, its open end, does not; 528.41 matches "528.4x" and 528.5 does not.
        int answer;
    } cases[] = {
        {"537.58", 0}, {"516.94", 0}, {"516.93", 1}, {"400.1", 1}, {"531.18", 2}, {"531.41", 0},
        {"522.06", 2}, {"528.41", 2}, {"528.5", 0},  {"525.0", 0}, {"546.0", 3},  {"545.84", 0},
    };
    for (const auto& c : cases) {
        QString recommended, latest;
        EXPECT_EQ(checker.checkDriver("nvidia-win", c.driver, recommended, latest), c.answer) << c.driver;
        // The recommendation is filled in for rejected drivers too, so the user can be told what
        // to install.
        EXPECT_EQ(recommended, "537.58");
        if (c.answer == 0 || c.answer == 3) {
            EXPECT_EQ(latest, "545.84");
        }
    }
    QString recommended, latest;
    logLines.clear();
    // 4 means no judgement: no entry names this system. The document then goes to the log,
    // indented.
    EXPECT_EQ(checker.checkDriver("nvidia-linux", "537.58", recommended, latest), 4);
    EXPECT_TRUE(
        logged("Failed driver check for nvidia-linux 537.58 with json contents: {\n    \"tamiro\": ["));
}

TEST_F(UpdateCheck, EntriesForLaterVersionsOnlyGiveNoJudgement) {
    // One entry is a minor version ahead of the build, the other a major one. Driver 537.58 would
    // meet their minimum of 1, so an answer of 4 shows that neither was used.
    loadDrivers(QStringLiteral(R"({"tamiro": [
        {"minimum_version": "%1", "for_vendor_and_os": [{"name": "nvidia-win", "minimum": "1"}]},
        {"minimum_version": "%2", "for_vendor_and_os": [{"name": "nvidia-win", "minimum": "1"}]}]})")
                    .arg(versionText(0, 1), versionText(1))
                    .toStdString());
    QString recommended, latest;
    EXPECT_EQ(checker.checkDriver("nvidia-win", "537.58", recommended, latest), 4);
}

TEST_F(UpdateCheck, WithoutADocumentEveryDriverGetsNoJudgement) {
    // The request fails (500), the flag is set all the same and the document stays null.
    loadDrivers("{}", 500);
    QString recommended, latest;
    EXPECT_EQ(checker.checkDriver("nvidia-win", "537.58", recommended, latest), 4);
    // "null" rather than an empty object: the body of the failed reply was not taken as the
    // document.
    EXPECT_TRUE(logged("Failed driver check for nvidia-win 537.58 with json contents: null"));
    EXPECT_TRUE(logged("[Version check Error] "));
}

TEST_F(UpdateCheck, NonJsonAndMistypedDriverDocuments) {
    for (const char* body : {"<html/>", "{\"tamiro\": {}}",
                             "{\"tamiro\": [{\"minimum_version\": \"0.1\", "
                             "\"for_vendor_and_os\": {\"name\": \"nvidia-win\"}}]}"}) {
        // A new checker for each body, so that neither the flag nor the document of the round
        // before can count.
        UpdateCheckDownloader fresh;
        server.setJson("/kestrix/drivers.json", body);
        fresh.startDriversDownload();
        for (int i = 0; i < 1000 && !fresh.driversDocumentReceived(); ++i) QTest::qWait(10);
        QString recommended, latest;
        EXPECT_EQ(fresh.checkDriver("nvidia-win", "537.58", recommended, latest), 4) << body;
    }
}

}  // namespace
}  // namespace kestrix
