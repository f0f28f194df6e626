/*
 * Exercises the sample scene manager as a whole: a fixture server answers its requests, a scratch
 * folder receives its files, and a decoder process, the real one or a shell script, unpacks the
 * archives. A test usually registers what the server answers, obtains the configured manager,
 * fetches the list, starts a download and then reads states, error signals, requests and files.
 * The manager is a single instance, so deleting it is how a test starts over with new records and
 * with the quick timings. Downloads run on threads of their own while the test thread keeps its
 * event loop turning, and a download that has ended may have failed, so the record's state has to
 * be looked at as well.
 */
#include "src/ui/samples/sample_scene_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>
#include <functional>
#include <iostream>
#include <mutex>

#include "sdkutils/log/log.h"
#include "src/ui/samples/home_log_capture_test.h"
#include "src/ui/samples/testdata/home_screen_test.h"
#include "src/ui/samples/testdata/sample_fixtures.h"

namespace kestrix {
namespace {

using kx7z::TestEntry;
using kxtest::FixtureSample;

// Waits by running the event loop instead of sleeping, so timers and queued signals are still
// delivered meanwhile. The condition is asked before the clock, so one that already holds succeeds
// at once, and it is asked once more after the last wait before the time limit counts.
bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// A missing file and an empty one both give an empty array, so only a comparison with non-empty
// text also proves that the file exists.
QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fixture does not hold the manager: a test gets it through manager() and deletes it itself
// where it needs a new one.
class SampleScenes : public testing::HomeScreenTest {
protected:
    SampleScenes() : HomeScreenTest("samples") {}
    // A failed ASSERT here keeps the test body from running, so no test meets a server that did
    // not start.
    void SetUp() override {
        HomeScreenTest::SetUp();
        downloads = scratch + "/SampleScenes";
        ASSERT_TRUE(server.start());
        useServer(server);
    }
    // Sets the variable for the whole process, replacing the address SetUp put there. A test with
    // a server of its own calls this before it makes the manager that is to use it.
    void useServer(const kxtest::FixtureServer& s) {
        qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(s.baseUrl()));
    }
    // The one manager, set up for the test when it is new.
    TamiroSampleSceneManager* manager() {
        // Has to be asked before instance(), which makes the manager when there is none;
        // afterwards the answer would be true every time and the set-up below would be skipped.
        const bool fresh = !TamiroSampleSceneManager::exists();
        TamiroSampleSceneManager* m = TamiroSampleSceneManager::instance();
        // An existing manager keeps what the test has changed, such as its decoder or its stall
        // time. download() comes through here too and must not reset them.
        if (!fresh) return m;
        m->setDownloadFolder(downloads);
        m->setDecoderPath(KESTRIX_7ZDEC_PATH);
        // Three checks 20 ms apart limit the wait for a missing scene to about 60 ms, where the
        // defaults would take 300 s. The list wait (5000 ms) and the stall time (60000 ms) stay at
        // their defaults.
        SampleSceneTimings fast;
        fast.sleepMs = 2;
        fast.scenePolls = 3;
        fast.scenePollMs = 20;
        fast.decoderWaitMs = 20000;
        m->setTimings(fast);
        return m;
    }
    // The extra strings are raw JSON elements placed in the list after the samples, which lets a
    // test serve entries that are malformed. A failed ASSERT leaves only this helper; the test
    // itself goes on with the failure recorded.
    void serve(const std::vector<FixtureSample>& samples, const std::vector<std::string>& extra = {}) {
        ASSERT_TRUE(kxtest::serveSamples(server, samples, (scratch + "/fixtures").toStdString(), extra));
    }
    // The one sample name, its archive served slowly, listed, and its download started.
    TamiroSampleSceneManager* startSlowDownload(const char* name, int64_t bytes, int64_t bytesPerSecond) {
        // Registers the complete sample first, because the slow body set next has to replace the
        // archive that serve() put at the same path; in the other order the quick archive would
        // win.
        serve({{name, name}});
        // The two numbers decide how long the transfer lasts: 4 << 20 bytes at 400 << 10 bytes a
        // second take a little over 10 s, time enough to act while it runs.
        server.set(std::string("/scenes/") + name + ".r2.7z", kxtest::slowBody(bytes, bytesPerSecond));
        TamiroSampleSceneManager* m = manager();
        m->fetchSampleSceneList();
        m->startDownload(0, false);
        return m;
    }
    // How long the cancel of the first sample's download took, in milliseconds.
    static qint64 msToCancel(TamiroSampleSceneManager* m) {
        // The measured time includes the end of the download thread, since cancelDownload()
        // returns only after that.
        QElapsedTimer clock;
        clock.start();
        m->cancelDownload(0);
        return clock.elapsed();
    }
    // Runs one download to its end; false when it did not end in time.
    bool download(int index, bool sceneChangesOnly = false) {
        // True says only that no download is active any more, whether it succeeded, failed or was
        // never begun; the outcome is in the record's state. The count covers all samples, so
        // another running download would prolong the wait.
        TamiroSampleSceneManager* m = manager();
        m->startDownload(index, sceneChangesOnly);
        return waitFor([m] { return m->activeDownloadCount() == 0; });
    }
    // A decoder of the test's own making (a shell script).
    QString decoderScript(const QString& body) {
        // The path is the same on each call, so a later script replaces an earlier one. The bodies
        // write plain names such as S.tsscene, which works because the decoder runs with the
        // sample's folder as its working directory.
        const QString path = scratch + "/decoder.sh";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closed before anything can start it, so that the whole text has left the buffer; the
        // owner's execute permission below is needed because the script is started as a program.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    kxtest::FixtureServer server;
    // Only a path: SetUp does not create the folder, so a first download also shows that the
    // manager makes it.
    QString downloads;
};

// Covers the two pure naming functions, which need neither server nor manager. The base name ends
// at the first dot, not the last: "Atrium.r2.7z" gives "Atrium" and not "Atrium.r2".
TEST(SampleSceneNames, ArchiveBaseNameAndFolderNames) {
    SampleSceneData d;
    d.downloadURL = "http://host/scenes/Atrium.r2.7z";
    EXPECT_EQ(d.archiveBaseName(), "Atrium");
    d.downloadURL = "http://host/scenes/Sponza.7z";
    EXPECT_EQ(d.archiveBaseName(), "Sponza");
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"Atrium", "Atrium"},
        {"Old Barn 2", "Old Barn 2"},
        {"a/b", "a_b"},
        {"a\\b:c", "a_b_c"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"../..", "_"},
        {"/etc", "_etc"},
        {" .hidden. ", "hidden"},
        {"tab\there", "tab_here"},
        {"...", ""},
        {"  ", ""},
    };
    // In "../.." the separator becomes "_" and the outer dots go, which leaves "_"; ".." loses
    // everything and gives the empty name that means unusable. " .hidden. " shows that dots and
    // spaces are stripped in any mixture, not just one kind.
    for (const auto& c : cases) EXPECT_EQ(sampleFolderName(QString::fromUtf8(c.name)), c.folder) << c.name;
    // A folder name is cut to 120 characters however long the display name is.
    EXPECT_EQ(sampleFolderName(QString(500, 'n')).size(), 120);
}

TEST_F(SampleScenes, TheListKeepsCompleteEntriesAndSkipsTheRest) {
    // Three of the eight entries stay. Dropped are the one without a thumbnail, the one whose name
    // is a number, the one that is no object, the one whose name gives no folder and the one with
    // a file URL. An empty thumbnail is accepted, as Nested/Name shows: the field has to be
    // present, not filled.
    serve(
        {{"First", "First"}, {"Second", "Second"}},
        {"{\"name\": \"No thumbnail\", \"creator\": \"c\", \"size\": \"1\", \"downloadURL\": \"http://h/x.7z\"}",
         "{\"name\": 5, \"creator\": \"c\", \"size\": \"1\", \"thumbnail\": \"\", \"downloadURL\": \"http://h/x.7z\"}",
         "\"not an object\"",
         "{\"name\": \"..\", \"creator\": \"c\", \"size\": \"1\", \"thumbnail\": \"\", \"downloadURL\": \"http://h/x.7z\"}",
         "{\"name\": \"Local\", \"creator\": \"c\", \"size\": \"1\", \"thumbnail\": \"\", \"downloadURL\": \"file:///etc/passwd\"}",
         "{\"name\": \"Nested/Name\", \"creator\": \"c\", \"size\": \"1\", \"thumbnail\": \"\", "
         "\"downloadURL\": \"http://h/N.7z\"}"});
    TamiroSampleSceneManager* m = manager();
    m->fetchSampleSceneList();
    ASSERT_EQ(m->sampleCount(), 3);
    EXPECT_EQ(m->sample(0).name, "First");
    EXPECT_EQ(m->sample(1).name, "Second");
    EXPECT_EQ(m->sample(1).index, 1);
    // The display name stays; only the folder is made safe.
    EXPECT_EQ(m->sample(2).name, "Nested/Name");
    // The separator in the name must not create a second folder level: "Nested/Name" becomes the
    // one folder Nested_Name directly below the download folder.
    EXPECT_EQ(m->sceneFolder(m->sample(2)), downloads + "/Nested_Name/");
    EXPECT_EQ(m->sample(0).creator, "Morvek");
    EXPECT_EQ(m->sample(0).size, "12 MB");
    EXPECT_EQ(m->sample(0).state, kSampleNotDownloaded);
    EXPECT_TRUE(m->sample(0).scenePath.isEmpty());
    // The list has three records, so 7 lies outside it and the default record answers instead of a
    // read past the end.
    EXPECT_EQ(m->sample(7).index, -1);
    EXPECT_TRUE(logged("no usable folder name"));
    EXPECT_TRUE(logged("is not a web address"));
}

TEST_F(SampleScenes, ListFailuresAreLoggedAndLeaveTheListEmpty) {
    // A null line means that only the empty list is checked: there the JSON is well formed, but
    // scenes is an object and not an array. The long run of open brackets must end as an ordinary
    // parser error instead of exhausting the stack.
    const struct {
        std::string body;
        int status;
        const char* line;
    } cases[] = {
        {"<html>oops</html>", 200, "Couldn't fetch Sample Scenes! Parser error: 3"},
        {"{\"scenes\": [", 200, "Couldn't fetch Sample Scenes! Parser error: "},
        {"{}", 404, "Couldn't fetch Sample Scenes! Reply error: "},
        {"{}", 500, "Couldn't fetch Sample Scenes! Reply error: "},
        {"{\"scenes\": {}}", 200, nullptr},
        {std::string(100000, '['), 200, "Couldn't fetch Sample Scenes! Parser error: "},
    };
    for (const auto& c : cases) {
        // The cases share the beginnings of their messages, so a line left from the case before
        // could satisfy this one's check.
        logLines.clear();
        server.setJson("/kestrix/sample_scenes.json", c.body, c.status);
        TamiroSampleSceneManager* m = manager();
        m->fetchSampleSceneList();
        EXPECT_EQ(m->sampleCount(), 0) << c.body.substr(0, 40);
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << c.body.substr(0, 40);
        }
        // Each case then gets a new manager and cannot profit from what an earlier fetch left
        // behind.
        delete m;
    }
}

// A list far past its limit is given up as it arrives, said to be too large, whether its
// length says so or it comes chunked without end: held for the whole wait, it filled memory.
TEST_F(SampleScenes, AListPastTheLimitIsGivenUpWhileItArrives) {
    // With a length the size is known from the headers; chunked, it shows only in the bytes
    // counted as they arrive. Both ways have to end with the same message.
    for (const bool chunked : {false, true}) {
        logLines.clear();
        kxtest::FixtureResponse endless;
        endless.contentType = "application/json";
        // 64 GiB, far beyond the limit of 33554432 bytes (32 MiB), so the body cannot simply come
        // to its end within the wait. The cast comes before the shift because the result does not
        // fit into an int.
        endless.generatedBytes = int64_t(64) << 30;
        endless.chunked = chunked;
        server.set("/kestrix/sample_scenes.json", endless);
        TamiroSampleSceneManager* m = manager();
        m->fetchSampleSceneList();
        EXPECT_EQ(m->sampleCount(), 0) << chunked;
        EXPECT_TRUE(
            logged("Couldn't fetch Sample Scenes! Reply error: the list is larger than 33554432 bytes"))
            << chunked;
        delete m;
    }
}

TEST_F(SampleScenes, ASlowListIsAbandonedAfterFiveSecondsWhileOtherEventsRun) {
    serve({{"First", "First"}});
    kxtest::FixtureResponse slow;
    slow.body = "{\"scenes\": []}";
    // Later than the default list wait of 5000 ms, so the fetch has to give up before this answer
    // comes.
    slow.delayMs = 6500;
    server.set("/kestrix/sample_scenes.json", slow);
    TamiroSampleSceneManager* m = manager();
    SampleSceneTimings defaults;
    m->setTimings(defaults);
    int ticks = 0;
    QTimer timer;
    // Counts how often the event loop runs a timer during the blocking fetch; without event
    // handling inside the fetch the count would stay at 0.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    QElapsedTimer clock;
    clock.start();
    m->fetchSampleSceneList();
    const qint64 ms = clock.elapsed();
    // The upper bound lies below the 6500 ms of the answer, so a pass shows that the fetch gave up
    // and did not just receive the empty list.
    EXPECT_GE(ms, 5000);
    EXPECT_LT(ms, 6300);
    EXPECT_EQ(m->sampleCount(), 0);
    // A 100 ms timer fires about 50 times in 5 s; 30 leaves room for a busy machine.
    EXPECT_GE(ticks, 30);
    EXPECT_TRUE(logged("Couldn't fetch Sample Scenes! Reply error: "));
}

TEST_F(SampleScenes, AListSlowerThanASecondButWithinTheWaitArrives) {
    serve({{"First", "First"}});
    kxtest::FixtureResponse late;
    late.body = kxtest::FixtureResponse().body;
    TamiroSampleSceneManager* m = manager();
    // The served list, answered late.
    QByteArray list;
    {
        // The prompt fetch comes first to show that the entry itself is accepted, so a failure
        // further down can only come from the delay.
        m->fetchSampleSceneList();
        ASSERT_EQ(m->sampleCount(), 1);
        delete m;
    }
    kxtest::FixtureResponse delayed;
    // More than a second, yet well inside the 5000 ms of the list wait.
    delayed.delayMs = 1200;
    delayed.contentType = "application/json";
    // Replaces the whole list answer, so the element is wrapped in the scenes object again by
    // hand.
    delayed.body = "{\"scenes\": [" + kxtest::sampleListElement(server, {"First", "First"}) + "]}";
    server.set("/kestrix/sample_scenes.json", delayed);
    m = manager();
    m->fetchSampleSceneList();
    EXPECT_EQ(m->sampleCount(), 1);
}

TEST_F(SampleScenes, BothFilesOnDiskMakeTheSampleReadyStraightAway) {
    serve({{"Atrium", "Atrium"}});
    QDir().mkpath(downloads + "/Atrium");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    // Existence is all the check asks for; the contents play no part.
    QFile(downloads + "/Atrium/Atrium.tsscene").open(QIODevice::WriteOnly);
    TamiroSampleSceneManager* m = manager();
    m->fetchSampleSceneList();
    // The scene alone is not enough: without its scene-changes file the sample still counts as not
    // downloaded.
    EXPECT_EQ(m->sample(0).state, kSampleNotDownloaded);
    delete m;
    // Completes the pair, after which a new manager finds the sample Ready on reading the list,
    // without any download.
    QFile(downloads + "/Atrium/Atrium.kestrix").open(QIODevice::WriteOnly);
    m = manager();
    m->fetchSampleSceneList();
    EXPECT_EQ(m->sample(0).state, kSampleReady);
    EXPECT_EQ(m->sample(0).scenePath, downloads + "/Atrium/Atrium.kestrix");
}

TEST_F(SampleScenes, ADownloadGoesThroughEveryStateAndLeavesTheSceneAndItsChanges) {
    serve({{"Atrium",
            "Atrium",
            Qt::red,
            {{TestEntry::File, "Atrium.tsscene", "# the scene\n"}, {TestEntry::File, "maps/wood.png", "png"}},
            "{\"camera\": {}}"}});
    TamiroSampleSceneManager* m = manager();
    m->fetchSampleSceneList();
    std::vector<int> states;
    std::mutex statesLock;
    // The direct connection runs the handler in the thread that emits, at the moment of the
    // change. Queued, it would run later on the GUI thread, and sample() could already show a
    // later state, so short states would be missed. The lock is there because that thread need not
    // be the test's.
    QObject::connect(
        m, &TamiroSampleSceneManager::sampleSceneDataUpdated, m,
        [&, m](int index) {
            std::lock_guard<std::mutex> l(statesLock);
            const int state = m->sample(index).state;
            // Repeated signals within one state count once, so the number of progress reports does
            // not affect the expected sequence.
            if (states.empty() || states.back() != state) states.push_back(state);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(download(0));
    // Downloading appears twice: first for the archive, then for the scene-changes file, which is
    // fetched only after the archive has been unpacked and cleaned up.
    EXPECT_EQ(states, (std::vector<int>{kSampleDownloading, kSampleWritingToDisk, kSampleUnzipping,
                                        kSampleCleaningUp, kSampleDownloading, kSampleReady}));
    const SampleSceneData d = m->sample(0);
    EXPECT_EQ(d.state, kSampleReady);
    EXPECT_EQ(d.progress, 100);
    EXPECT_EQ(d.scenePath, downloads + "/Atrium/Atrium.kestrix");
    EXPECT_EQ(fileText(downloads + "/Atrium/Atrium.tsscene"), "# the scene\n");
    EXPECT_EQ(fileText(downloads + "/Atrium/maps/wood.png"), "png");
    EXPECT_EQ(fileText(d.scenePath), "{\"camera\": {}}");
    // The archive is served as Atrium.r2.7z but stored under its base name as Atrium.7z, so this
    // is the name that must be gone.
    EXPECT_FALSE(QFileInfo::exists(downloads + "/Atrium/Atrium.7z"));
    EXPECT_EQ(server.requestCount("/scenes/Atrium.r2.kestrix"), 1);
    EXPECT_EQ(m->activeDownloadCount(), 0);
}

TEST_F(SampleScenes, CancelDuringTheTransferDeletesThePartialArchive) {
    // The full transfer would take about 10 s, so neither the wait for 5 per cent (about half a
    // second) nor the cancel can run into its natural end.
    TamiroSampleSceneManager* m = startSlowDownload("Big", 4 << 20, 400 << 10);
    const QString archive = downloads + "/Big/Big.7z";
    // Waits for bytes on disk as well as for progress; otherwise there might be no partial file
    // yet and its absence afterwards would prove nothing.
    ASSERT_TRUE(waitFor([&] { return m->sample(0).progress >= 5 && QFileInfo(archive).size() > 0; }));
    EXPECT_EQ(m->sample(0).state, kSampleDownloading);
    EXPECT_LT(msToCancel(m), 2000);
    EXPECT_EQ(m->sample(0).state, kSampleNotDownloaded);
    EXPECT_EQ(m->sample(0).progress, 0);
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_EQ(m->activeDownloadCount(), 0);
}

// Every failure leaves the record in Error with the table's message, and no scene.
TEST_F(SampleScenes, FailedDownloadsReportTheirMessageAndEndInError) {
    // Gives a URL at which no server listens, for the case in which the list can be read but the
    // archive's server cannot be reached.
    kxtest::ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    // arrange runs after the sample S has been served normally, so each case changes only the part
    // that is to fail. message is the beginning of the expected text, since the rest can depend on
    // the network error.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString message;
    };
    const QString sample = downloads + "/S/";
    const std::vector<Case> cases = {
        {"connection closed mid-body",
         [&] {
             kxtest::FixtureResponse cut;
             cut.generatedBytes = 1 << 20;
             cut.closeAfterBytes = 300000;
             server.set("/scenes/S.r2.7z", cut);
         },
         "ERROR during downloading! "},
        // A failed transfer is said to be one: handed to the decoder, it was an unzipping error.
        {"archive 404",
         [&] {
             server.set("/scenes/S.r2.7z", {404, "gone"});
         },
         "ERROR during downloading! "},
        {"archive 500",
         [&] {
             server.set("/scenes/S.r2.7z", {500, "<html>busy</html>"});
         },
         "ERROR during downloading! "},
        {"archive redirect not followed",
         [&] {
             server.set("/scenes/S.r2.7z", {302, ""});
         },
         "ERROR during downloading! The server answered 302"},
        {"no server for the archive",
         [&] {
             server.setJson("/kestrix/sample_scenes.json",
                            "{\"scenes\": [{\"name\": \"S\", \"creator\": \"c\", \"size\": \"1\", "
                            "\"thumbnail\": \"\", \"downloadURL\": \"" +
                                closed.url() + "/scenes/S.r2.7z\"}]}");
         },
         "ERROR during downloading! "},
        {"hostile archive",
         [&] {
             serve({{"S",
                     "S",
                     Qt::red,
                     {{TestEntry::File, "S.tsscene", "x"}, {TestEntry::File, "../../escaped", "x"}}}});
         },
         "Error during unzipping of zip file (" + sample + "S.7z)"},
        {"no scene in the archive",
         [&] {
             serve({{"S", "S", Qt::red, {{TestEntry::File, "other.tsscene", "x"}}}});
         },
         "TSScene unzipping failed!"},
        {"scene-changes 404",
         [&] {
             server.set("/scenes/S.r2.kestrix", {404, "gone"});
         },
         "ERROR during downloading! "},
        {"scene-changes not JSON",
         [&] { server.setJson("/scenes/S.r2.kestrix", "<html>portal login</html>"); },
         "ERROR during downloading! The scene-changes file "},
        {"download folder is a file",
         [&] {
             QDir(scratch).removeRecursively();
             QDir().mkpath(scratch + "/fixtures");
             QFile(downloads).open(QIODevice::WriteOnly);
             serve({{"S", "S"}});
         },
         "Could not create download directory (" + downloads + "), probably due to access rights!"},
        {"archive path is a folder", [&] { QDir().mkpath(sample + "S.7z"); },
         "Could not write .7z file (" + sample + "S.7z) to disk!"},
        {"scene-changes path is a folder", [&] { QDir().mkpath(sample + "S.kestrix"); },
         "Could not save " + sample + "S.kestrix to disk!"},
    };
    for (const Case& c : cases) {
        // The case before may have left the download folder as a folder or, where that was the
        // point of the case, as a plain file; the first call removes the one and the second the
        // other.
        QDir(downloads).removeRecursively();
        QFile::remove(downloads);
        serve({{"S", "S"}});
        // Runs after serve(), whose answers it overrides, and before the fetch, because some cases
        // change the list itself.
        c.arrange();
        TamiroSampleSceneManager* m = manager();
        m->fetchSampleSceneList();
        ASSERT_EQ(m->sampleCount(), 1) << c.what;
        QSignalSpy errors(m, &TamiroSampleSceneManager::errorDuringDownload);
        ASSERT_TRUE(download(0)) << c.what;
        // Lets the event loop run a little longer, so that a second report arriving late would be
        // counted too and break the exact count of one.
        QTest::qWait(10);
        ASSERT_EQ(errors.count(), 1) << c.what;
        EXPECT_TRUE(errors[0][0].toString().startsWith(c.message))
            << c.what << ": " << errors[0][0].toString().toStdString();
        EXPECT_EQ(m->sample(0).state, kSampleError) << c.what;
        EXPECT_EQ(m->activeDownloadCount(), 0);
        // No part of a failed transfer stays behind to be taken for the archive.
        if (c.message.startsWith("ERROR during downloading! ") &&
            !QString(c.what).contains("scene-changes")) {
            // The scene-changes cases are left out because the archive has already been unpacked
            // when they fail, so S.tsscene is there.
            EXPECT_FALSE(QFileInfo::exists(sample + "S.7z")) << c.what;
            EXPECT_FALSE(QFileInfo::exists(sample + "S.tsscene")) << c.what;
        }
        // From the sample's folder SampleScenes/S, the entry "../../escaped" leads two levels up
        // into the scratch folder; the next check covers the level between.
        EXPECT_FALSE(QFileInfo::exists(scratch + "/escaped")) << c.what;
        EXPECT_FALSE(QFileInfo::exists(downloads + "/escaped")) << c.what;
        // Error stays: a new request for the sample does nothing.
        const int asked = static_cast<int>(server.requests().size());
        // download() succeeds here because nothing becomes active. The unchanged number of
        // requests shows that the server was not even asked.
        ASSERT_TRUE(download(0));
        EXPECT_EQ(static_cast<int>(server.requests().size()), asked) << c.what;
        delete m;
    }
}

// A server that answers nothing, or stops sending, fails the download with its reason instead
// of leaving the sample downloading for good; one that is slow but keeps sending is waited for.
TEST_F(SampleScenes, ATransferThatBringsNothingForTheStallTimeFails) {
    // A delay of 60 s is far beyond the 400 ms stall time set below, so to the download this
    // answer never comes.
    auto silent = [] {
        kxtest::FixtureResponse r{200, "{}"};
        r.delayMs = 60000;
        return r;
    };
    // The steady case sends 150 KiB at 150 KiB a second and so lasts about 1 s, more than twice
    // the stall time. It can only succeed if the stall time counts from the last bytes received
    // and not from the start of the transfer.
    const struct {
        const char* what;
        const char* path;
        kxtest::FixtureResponse response;
        bool fails;
    } cases[] = {
        {"archive never answered", "/scenes/S.r2.7z", silent(), true},
        {"scene-changes never answered", "/scenes/S.r2.kestrix", silent(), true},
        {"archive slow but steady", "/scenes/S.r2.7z", kxtest::slowBody(150 << 10, 150 << 10), false},
    };
    for (const auto& c : cases) {
        QDir(downloads).removeRecursively();
        serve({{"S", "S"}});
        server.set(c.path, c.response);
        TamiroSampleSceneManager* m = manager();
        // The slow body takes the place of the real archive, so a script provides the scene that
        // unpacking would have given.
        if (!c.fails) m->setDecoderPath(decoderScript("echo '# scene' > S.tsscene"));
        // Starts from the manager's present timings, so that the quick polls stay and only the
        // stall time changes.
        SampleSceneTimings t = m->timings();
        t.stallMs = 400;
        m->setTimings(t);
        m->fetchSampleSceneList();
        ASSERT_EQ(m->sampleCount(), 1) << c.what;
        QSignalSpy errors(m, &TamiroSampleSceneManager::errorDuringDownload);
        ASSERT_TRUE(download(0)) << c.what;
        QTest::qWait(10);
        if (c.fails) {
            ASSERT_EQ(errors.count(), 1) << c.what;
            // 400 ms are reported as 1 s: the message uses whole seconds and does not say 0.
            EXPECT_EQ(errors[0][0].toString(), "ERROR during downloading! The server sent nothing for 1 s.")
                << c.what;
            EXPECT_EQ(m->sample(0).state, kSampleError) << c.what;
            // Holds for the scene-changes case too: there the archive was unpacked and removed
            // before the second transfer began.
            EXPECT_FALSE(QFileInfo::exists(downloads + "/S/S.7z")) << c.what;
        } else {
            EXPECT_EQ(errors.count(), 0) << c.what;
            EXPECT_EQ(m->sample(0).state, kSampleReady) << c.what;
        }
        delete m;
    }
}

TEST_F(SampleScenes, ADecoderThatCannotStartOrRunsTooLongFails) {
    serve({{"S", "S"}});
    // One decoder does not exist, the other sleeps for 30 s and exceeds the 300 ms wait. Both have
    // to end with the same unzipping message.
    for (const QString& decoder : {scratch + "/no-such-decoder", decoderScript("sleep 30")}) {
        QDir(downloads).removeRecursively();
        TamiroSampleSceneManager* m = manager();
        m->setDecoderPath(decoder);
        SampleSceneTimings t = m->timings();
        t.decoderWaitMs = 300;
        m->setTimings(t);
        m->fetchSampleSceneList();
        QSignalSpy errors(m, &TamiroSampleSceneManager::errorDuringDownload);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(download(0));
        // Well below the script's 30 s, so a pass shows that the download did not wait for the
        // decoder to end by itself.
        EXPECT_LT(clock.elapsed(), 10000);
        QTest::qWait(10);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors[0][0].toString(), "Error during unzipping of zip file (" + downloads + "/S/S.7z)");
        EXPECT_EQ(m->sample(0).state, kSampleError);
        delete m;
    }
}

// The decoder writes the scene and keeps running: nothing is judged while it runs, and cancel
// ends the wait at once, killing it.
TEST_F(SampleScenes, CancelWhileTheDecoderRunsEndsAtOnce) {
    serve({{"S", "S"}});
    TamiroSampleSceneManager* m = manager();
    // The scene is written before the sleep, so the file is complete while the process still runs;
    // this is the moment the test needs.
    m->setDecoderPath(decoderScript("echo '# scene' > S.tsscene\nsleep 30"));
    m->fetchSampleSceneList();
    m->startDownload(0, false);
    ASSERT_TRUE(waitFor([&] {
        return m->sample(0).state == kSampleUnzipping && QFileInfo::exists(downloads + "/S/S.tsscene");
    }));
    // Longer than all three scene checks together (about 60 ms). If the file were accepted while
    // the decoder runs, the state would have moved on by now.
    QTest::qWait(200);
    EXPECT_EQ(m->sample(0).state, kSampleUnzipping);
    EXPECT_LT(msToCancel(m), 3000);
    EXPECT_EQ(m->sample(0).state, kSampleNotDownloaded);
    // The cancelled download never got as far as its second transfer.
    EXPECT_EQ(server.requestCount("/scenes/S.r2.kestrix"), 0);
}

// A decoder that ended without the scene leaves the thread polling for it (300 checks a second
// apart by default); cancel ends that wait at once too.
TEST_F(SampleScenes, CancelWhileWaitingForTheSceneEndsAtOnce) {
    serve({{"S", "S"}});
    TamiroSampleSceneManager* m = manager();
    m->setDecoderPath(decoderScript("exit 0"));
    SampleSceneTimings t = m->timings();
    // Sets the long default polling again, 300 s in all, so that the wait cannot end by itself
    // during the test.
    t.scenePolls = 300;
    t.scenePollMs = 1000;
    m->setTimings(t);
    m->fetchSampleSceneList();
    m->startDownload(0, false);
    ASSERT_TRUE(waitFor([&] { return m->sample(0).state == kSampleUnzipping; }));
    // Gives the script time to exit, so that the cancel meets the polling for the scene and not a
    // running decoder.
    QTest::qWait(300);
    EXPECT_LT(msToCancel(m), 1000);
    EXPECT_EQ(m->sample(0).state, kSampleNotDownloaded);
    // Cancelling at this stage removes the archive as well, although it had arrived completely.
    EXPECT_FALSE(QFileInfo::exists(downloads + "/S/S.7z"));
}

TEST_F(SampleScenes, ASecondStartOfARunningSampleDoesNothing) {
    // 1 MiB at 2 MiB a second takes about half a second, so the further requests below fall into
    // the running transfer.
    TamiroSampleSceneManager* m = startSlowDownload("S", 1 << 20, 2 << 20);
    m->startDownload(0, false);
    // A reset asked for while the archive arrives does nothing either.
    ASSERT_TRUE(waitFor([m] { return m->sample(0).progress > 0; }));
    m->startDownload(0, true);
    m->setDecoderPath(decoderScript("echo '# scene' > S.tsscene"));
    ASSERT_TRUE(waitFor([m] { return m->activeDownloadCount() == 0; }));
    EXPECT_EQ(m->sample(0).state, kSampleReady);
    // One request for each file: the second start fetched no second archive, and the single
    // scene-changes request is the running download's own, not the reset's.
    EXPECT_EQ(server.requestCount("/scenes/S.r2.7z"), 1);
    EXPECT_EQ(server.requestCount("/scenes/S.r2.kestrix"), 1);
}

// The home window sets the folder on every build, also while a download runs: the running
// download keeps the folder it started in.
TEST_F(SampleScenes, TheDownloadFolderStaysWhileASampleDownloads) {
    serve({{"S", "S"}});
    // About a quarter of a second of transfer, in which the folder is set twice.
    server.set("/scenes/S.r2.7z", kxtest::slowBody(1 << 20, 4 << 20));
    TamiroSampleSceneManager* m = manager();
    m->setDecoderPath(decoderScript("echo '# scene' > S.tsscene"));
    m->fetchSampleSceneList();
    m->startDownload(0, false);
    ASSERT_TRUE(waitFor([m] { return m->sample(0).progress > 0; }));
    // Naming the same folder again changes nothing; the different one is refused with a log line.
    m->setDownloadFolder(downloads);
    m->setDownloadFolder(scratch + "/Elsewhere");
    EXPECT_EQ(m->downloadFolder(), downloads);
    EXPECT_TRUE(logged("the download folder stays"));
    ASSERT_TRUE(waitFor([m] { return m->activeDownloadCount() == 0; }));
    EXPECT_EQ(m->sample(0).state, kSampleReady);
    EXPECT_EQ(m->sample(0).scenePath, downloads + "/S/S.kestrix");
    EXPECT_TRUE(QFileInfo::exists(downloads + "/S/S.tsscene"));
    // Nothing of the running download went to the refused folder, which was not even created.
    EXPECT_FALSE(QFileInfo::exists(scratch + "/Elsewhere"));
    // With nothing running the folder may change.
    m->setDownloadFolder(scratch + "/Elsewhere");
    EXPECT_EQ(m->downloadFolder(), scratch + "/Elsewhere");
}

TEST_F(SampleScenes, ResetFetchesOnlyTheSceneChangesFile) {
    serve({{"S", "S", Qt::red, {}, "{\"served\": true}"}});
    TamiroSampleSceneManager* m = manager();
    m->fetchSampleSceneList();
    ASSERT_TRUE(download(0));
    const QString changes = m->sample(0).scenePath;
    {
        // The block closes the file, so the edit is on disk before the reset reads or replaces
        // anything.
        QFile f(changes);
        f.open(QIODevice::WriteOnly);
        // Differs from the served text, so the comparison at the end can tell a replaced file from
        // one left alone.
        f.write("{\"edited\": true}");
    }
    const auto before = server.requests();
    ASSERT_TRUE(download(0, true));
    const auto after = server.requests();
    // Exactly one more request, and it is for the scene-changes file, so the archive was not
    // fetched again.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "/scenes/S.r2.kestrix");
    EXPECT_EQ(fileText(changes), "{\"served\": true}");
    EXPECT_EQ(m->sample(0).state, kSampleReady);
}

TEST_F(SampleScenes, DeleteFromDiskRemovesOnlyTheSamplesOwnFolder) {
    serve({{"S", "S"}, {"Linked", "Linked"}});
    TamiroSampleSceneManager* m = manager();
    m->fetchSampleSceneList();
    ASSERT_TRUE(download(0));
    EXPECT_TRUE(m->deleteFromDisk(0));
    EXPECT_FALSE(QFileInfo::exists(downloads + "/S"));
    // Only the sample's folder goes; the download folder itself remains, and the link below is
    // created in it.
    EXPECT_TRUE(QFileInfo(downloads).isDir());
    EXPECT_EQ(m->sample(0).state, kSampleNotDownloaded);
    // A sample folder that is a link elsewhere is neither followed nor removed.
    QDir().mkpath(scratch + "/precious");
    QFile(scratch + "/precious/keep.txt").open(QIODevice::WriteOnly);
    // QFile::link() is called on the target and given the link's name second. The sample's path
    // now has the right name, yet it leads to a folder outside the download folder.
    ASSERT_TRUE(QFile::link(scratch + "/precious", downloads + "/Linked"));
    EXPECT_FALSE(m->deleteFromDisk(1));
    EXPECT_TRUE(QFileInfo::exists(scratch + "/precious/keep.txt"));
    QSignalSpy errors(m, &TamiroSampleSceneManager::errorDuringDownload);
    // The same rule holds for writing: the download ends with one error, and nothing is put into
    // the folder behind the link.
    ASSERT_TRUE(download(1));
    QTest::qWait(10);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(scratch + "/precious/Linked.7z"));
    EXPECT_FALSE(QFileInfo::exists(scratch + "/precious/Linked.tsscene"));
}

TEST_F(SampleScenes, DestroyingTheManagerCancelsItsDownloads) {
    serve({{"Big", "Big"}, {"Other", "Other"}});
    // 8 MiB at 200 KiB a second take about 41 s, so both downloads are still running when the
    // manager is deleted and the limit of 3 s cannot be met by waiting for them.
    const kxtest::FixtureResponse big = kxtest::slowBody(8 << 20, 200 << 10);
    server.set("/scenes/Big.r2.7z", big);
    server.set("/scenes/Other.r2.7z", big);
    TamiroSampleSceneManager* m = manager();
    m->fetchSampleSceneList();
    m->startDownload(0, false);
    m->startDownload(1, false);
    // Both transfers must have begun, so that there are two threads to end and two partial
    // archives to remove.
    ASSERT_TRUE(waitFor([&] { return m->sample(0).progress > 0 && m->sample(1).progress > 0; }));
    QElapsedTimer clock;
    clock.start();
    delete m;
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(TamiroSampleSceneManager::exists());
    EXPECT_FALSE(QFileInfo::exists(downloads + "/Big/Big.7z"));
    EXPECT_FALSE(QFileInfo::exists(downloads + "/Other/Other.7z"));
    // The next manager is a new one: its list is empty until it is fetched, and nothing carries
    // over from the deleted one.
    EXPECT_EQ(manager()->sampleCount(), 0);
}

// An https server whose certificate comes from the test's own authority: trusted only when
// the test adds that authority, and never with verification switched off.
TEST_F(SampleScenes, HttpsWorksWithATrustedAuthorityAndFailsWithout) {
    const std::string certs = (scratch + "/certs").toStdString();
    QDir().mkpath(QString::fromStdString(certs));
    std::string error;
    ASSERT_TRUE(kxtest::makeTestCertificates(certs, error)) << error;
    kxtest::FixtureServer tls(certs + "/server.pem", certs + "/server.key");
    ASSERT_TRUE(tls.start());
    useServer(tls);
    // The samples are registered again on this server, since those of the fixture's plain server
    // are not reachable through it.
    ASSERT_TRUE(kxtest::serveSamples(tls, {{"S", "S"}}, (scratch + "/fixtures").toStdString()));

    TamiroSampleSceneManager* m = manager();
    m->fetchSampleSceneList();
    EXPECT_EQ(m->sampleCount(), 0);
    EXPECT_TRUE(logged("Couldn't fetch Sample Scenes! Reply error: "));
    delete m;

    // Trusted for this test only: the default configuration comes back when it ends.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    // Restores the configuration from its destructor, so that it also happens when an ASSERT
    // leaves the test early; otherwise later tests in the process would keep the added authority.
    // It holds a reference, which is valid because saved is declared first and so destroyed last.
    struct Restore {
        const QSslConfiguration& config;
        ~Restore() { QSslConfiguration::setDefaultConfiguration(config); }
    } restore{saved};
    // Copies the saved configuration and adds to it, so the authorities already known remain.
    QSslConfiguration config = saved;
    config.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(certs + "/ca.pem")));
    QSslConfiguration::setDefaultConfiguration(config);
    m = manager();
    m->fetchSampleSceneList();
    ASSERT_EQ(m->sampleCount(), 1);
    // Goes beyond the list: the archive and the scene-changes file are fetched on the download
    // thread and have to pass the same certificate check.
    ASSERT_TRUE(download(0));
    EXPECT_EQ(m->sample(0).state, kSampleReady);
    delete m;

    // The same authority does not vouch for another server's certificate.
    kxtest::FixtureServer other(certs + "/other.pem", certs + "/other.key");
    ASSERT_TRUE(other.start());
    useServer(other);
    ASSERT_TRUE(kxtest::serveSamples(other, {{"S", "S"}}, (scratch + "/fixtures").toStdString()));
    // The refusal at the start of the test logged the same line, which would satisfy the last
    // check without a second refusal.
    logLines.clear();
    m = manager();
    m->fetchSampleSceneList();
    EXPECT_EQ(m->sampleCount(), 0);
    EXPECT_TRUE(logged("Couldn't fetch Sample Scenes! Reply error: "));
}

}  // namespace
}  // namespace kestrix
