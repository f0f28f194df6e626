// Video capture control: names, checks, the display's HDR around a viewport recording and the
// pacing of captured frames; one recording on the real encoder is checked with ffprobe.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDateTime>
#include <QProcess>
#include <cmath>
#include <filesystem>
#include <limits>

#include "sdkutils/base/timers_locks.h"
#include "src/app/app_renderer_services.h"
#include "src/app/app_controllers.h"
#include "src/app/interrupt_signals.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

// What the recorder was asked for.
struct Recording {
    QString file;
    int width = -1, height = -1, preset = -1, frameRateMilli = -1;
    bool audio = false;
    bool running = false;
    int started = 0, ended = 0;
    QString refusal;  // non-empty: the encoder refuses with it
    QString lost;     // non-empty: the file is not written, for this reason
    QString failure;  // non-empty: the frames are not recorded, for this reason
    int frames = 0;   // video frames recorded
};

class RecordingRenderer : public testing::FakeRenderer {
public:
    RecordingRenderer(testing::FakeMachine& m, const TsUtils::Table<int32_t>& requested, Recording& r)
        : FakeRenderer(m, requested), m_recording(r) {}
    bool startVideoRecording(const QString& file, int width, int height, int preset, int frameRateMilli,
                             bool audio, QString& error) override {
        Recording& r = m_recording;
        r.file = file, r.width = width, r.height = height, r.preset = preset,
        r.frameRateMilli = frameRateMilli, r.audio = audio;
        ++r.started;
        error = r.refusal;
        r.running = r.refusal.isEmpty();
        return r.running;
    }
    bool endVideoRecording(QString& error) override {
        ++m_recording.ended;
        m_recording.running = false;
        error = m_recording.lost;
        return m_recording.lost.isEmpty();
    }
    bool videoRecording() const override { return m_recording.running; }
    QString lastVideoError() const override { return m_recording.lost; }
    bool recordVideoFrame(const uint8_t*, int, int, int repeat, QString& error) override {
        error = m_recording.failure;
        if (m_recording.failure.isEmpty()) m_recording.frames += repeat;
        return m_recording.failure.isEmpty();
    }

private:
    Recording& m_recording;
};

// A core with the post option "hdr_on".
class HdrCore : public testing::FakeCore {
public:
    HdrCore(testing::FakeMachine& m, bool& hdr) : FakeCore(m), m_hdr(hdr) {}
    QVariant postOption(const QByteArray& name) override {
        return name == "hdr_on" ? QVariant(m_hdr) : QVariant();
    }
    bool setPostOption(const QByteArray& name, const QVariant& value) override {
        if (name == "hdr_on") m_hdr = value.toBool();
        return FakeCore::setPostOption(name, value);
    }

private:
    bool& m_hdr;
};

class HdrHub : public RendererHub {
public:
    HdrHub(testing::FakeMachine& m, bool& hdr) : m_machine(m), m_hdr(hdr) {}
    RendererCore* createCore(int, int, int) override { return new HdrCore(m_machine, m_hdr); }

private:
    testing::FakeMachine& m_machine;
    bool& m_hdr;
};

int64_t g_microseconds = 0;
bool microsecondFrequency(int64_t* f) {
    *f = 1000000;
    return true;
}
bool microsecondCounter(int64_t* c) {
    *c = g_microseconds;
    return true;
}

class VideoCapture : public testing::AppLoopTest {
protected:
    // The clock the paced recordings run on goes with the test, even one that failed early, and
    // after the application that reads it.
    void TearDown() override {
        app.reset();
        TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
        AppLoopTest::TearDown();
    }
    TamiroApp& startRecorder() {
        AppServices services = testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        services.createRenderer = [this](qulonglong, int, int, const TsUtils::Table<int32_t>& requested) {
            return std::make_unique<RecordingRenderer>(machine, requested, recording);
        };
        services.createHub = [this](nebx::PropertyDescriptionsManager&, PresentationRenderer&, int) {
            return std::make_unique<HdrHub>(machine, hdr);
        };
        return startOn(services);
    }
    std::string file(const char* name) const { return home.path("tmp") + "/" + name; }
    // The recorder again, on a fresh machine of one adapter and a fresh recording that fails
    // for that reason where one is given.
    void restartRecorder(const QString& failure = {}) {
        machine = testing::FakeMachine();
        machine.adapters = {testing::fakeAdapter("nv")};
        recording = Recording();
        recording.failure = failure;
        startRecorder();
    }
    // A sequence of frames 0 to 3 at one sample into the video at fps, its frames' images beside
    // it where images names them, queued and taken by a tick.
    void queueSequence(const char* video, float fps, const char* images = nullptr) {
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        job->startFrame = 0, job->endFrame = 3, job->samples = 1, job->fps = fps;
        job->videoFile = file(video).c_str();
        if (images) job->outputFile = file(images).c_str();
        app->enqueueTask(job);
        ticks(1);
    }
    // The recorder on a clock of its own from 5 s on, recording the viewport into the file at
    // fps.
    void startPacedRecording(const char* name, int fps) {
        g_microseconds = 5000000;
        TsUtils::setPerformanceCounterForTesting(microsecondFrequency, microsecondCounter);
        startRecorder();
        app->appProps()->setCaptureVideoFramerate(fps);
        ASSERT_TRUE(app->startEncoding(false, QString::fromStdString(file(name)), false));
    }
    size_t hdrSwitches() const { return entries("post option hdr_on").size(); }
    // The application on the real renderer, its idle loop stopped.
    void startOnTheRealRenderer() {
        AppServices services = testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        services.createRenderer = createAppRenderer;
        app = std::make_unique<TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
    }
    // The application on the real encoder recording frames of growing grey into the file at
    // 25 fps; the recording is left running.
    void recordOnTheRealEncoder(const std::string& video, int frames, int step) {
        ASSERT_NO_FATAL_FAILURE(startOnTheRealRenderer());
        app->appProps()->setCaptureVideoFramerate(25);
        ASSERT_TRUE(app->startEncoding(true, QString::fromStdString(video), false));
        const QSize size = app->renderSettings().renderResolution();
        std::vector<uint8_t> bgra(static_cast<size_t>(size.width()) * size.height() * 4);
        QString error;
        for (int frame = 0; frame < frames; ++frame) {
            std::fill(bgra.begin(), bgra.end(), static_cast<uint8_t>(step * frame));
            ASSERT_TRUE(app->renderer()->recordVideoFrame(bgra.data(), size.width(), size.height(), 1, error))
                << error.toStdString();
        }
    }

    Recording recording;
    bool hdr = false;
};

TEST(VideoNames, AutomaticNamesFollowTheScene) {
    const QDateTime when(QDate(2024, 3, 3), QTime(14, 5, 9, 250));
    const std::pair<const char*, const char*> rows[] = {
        {"C:/scenes/house.TSSCENE", "C:/scenes/house_24-03-03_14-05-09-250.mp4"},
        {"/work/house.tsscene", "/work/house_24-03-03_14-05-09-250.mp4"},
        {"/work/house.kestrix", "/work/house.kestrix_24-03-03_14-05-09-250.mp4"},
        {"", "Kestrix_24-03-03_14-05-09-250.mp4"},
        {".tsscene", "Kestrix_24-03-03_14-05-09-250.mp4"},
    };
    for (const auto& [scene, name] : rows)
        EXPECT_EQ(kestrix::VideoCapture::automaticVideoName(scene, when).toStdString(), name);
}

TEST(VideoNames, FrameRatesBelowOnePerThousandSecondsAreRefused) {
    const std::pair<double, int32_t> rows[] = {
        {30.0, 30000}, {29.97f, 29970},   {24.0, 24000},
        {0.001, 1},    {0.0004, 0},       {0.0, 0},
        {-5.0, 0},     {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& [fps, milli] : rows)
        EXPECT_EQ(kestrix::VideoCapture::videoFrameRateMilli(fps), milli) << fps;
}

TEST_F(VideoCapture, AViewportRecordingSwitchesHdrOffAndBackOn) {
    startRecorder();
    hdr = true;
    app->appProps()->setCaptureVideoFramerate(30);
    app->appProps()->setCaptureVideoPreset(2);
    app->appProps()->setCaptureAudio(true);
    app->telemetry().optIn = true;
    ASSERT_TRUE(app->startEncoding(false, QString::fromStdString(file("walk.mp4")), false));
    EXPECT_FALSE(hdr);
    EXPECT_TRUE(app->controllers().videoCapture.hdrSwitchedOffForVideo());
    EXPECT_EQ(recording.width, 0);
    EXPECT_EQ(recording.height, 0);
    EXPECT_EQ(recording.frameRateMilli, 30000);
    EXPECT_EQ(recording.preset, 2);
    EXPECT_TRUE(recording.audio);
    EXPECT_EQ(app->controllers().videoCapture.videoFrameInterval(), 33333);
    EXPECT_TRUE(app->telemetry().sessionEnd().features().record_video());
    EXPECT_TRUE(app->telemetry().sessionEnd().features().record_audio());
    app->endEncoding();
    EXPECT_TRUE(hdr);
    EXPECT_FALSE(app->controllers().videoCapture.hdrSwitchedOffForVideo());
    EXPECT_EQ(recording.ended, 1);

    // Without HDR nothing is switched either way.
    hdr = false;
    machine.journal.clear();
    ASSERT_TRUE(app->startEncoding(false, QString::fromStdString(file("walk2.mp4")), false));
    app->endEncoding();
    EXPECT_EQ(hdrSwitches(), 0u);
    EXPECT_FALSE(hdr);
}

TEST_F(VideoCapture, AFailedStartGivesHdrBackAndKeepsFiles) {
    startRecorder();
    hdr = true;
    recording.refusal = "Failed to initailize";
    const std::string fresh = file("fresh.mp4"), old = file("old.mp4");
    testing::writeFile(old, "the user's older video");
    for (const std::string& f : {fresh, old}) {
        testing::recordedBoxes().clear();
        EXPECT_FALSE(app->startEncoding(false, QString::fromStdString(f), false));
        EXPECT_TRUE(hdr) << f;
        ASSERT_EQ(testing::recordedBoxes().size(), 1u);
        EXPECT_EQ(testing::recordedBoxes()[0].title, "Video Encoding Error");
        EXPECT_EQ(testing::recordedBoxes()[0].text, "Failed to initailize");
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(testing::readFile(old), "the user's older video");
}

TEST_F(VideoCapture, UnwritableLocationsAndZeroRatesAreRefusedBeforeTheEncoder) {
    startRecorder();
    hdr = true;
    struct Row {
        const char* name;
        std::string file;
        int fps;
        const char* text;
    };
    // The place is named, and why it cannot be written.
    const std::string missing =
        "Cannot write the video file " + file("none/walk.mp4") + ": No such file or directory";
    const std::string folder = "Cannot write the video file " + home.path("tmp") + ": Is a directory";
    const Row rows[] = {
        {"missing folder", file("none/walk.mp4"), 30, missing.c_str()},
        {"folder", home.path("tmp"), 30, folder.c_str()},
        {"zero rate", file("zero.mp4"), 0,
         "The video frame rate must be at least 0.001 frames per second (it is 0)."},
    };
    for (const Row& row : rows) {
        testing::recordedBoxes().clear();
        app->appProps()->setCaptureVideoFramerate(row.fps);
        EXPECT_FALSE(app->startEncoding(false, QString::fromStdString(row.file), false)) << row.name;
        ASSERT_EQ(testing::recordedBoxes().size(), 1u) << row.name;
        EXPECT_EQ(testing::recordedBoxes()[0].title, "Video Encoding Error") << row.name;
        EXPECT_EQ(testing::recordedBoxes()[0].text.toStdString(), row.text) << row.name;
        EXPECT_TRUE(hdr) << row.name;
    }
    EXPECT_EQ(recording.started, 0);
    EXPECT_FALSE(fs::exists(file("zero.mp4")));
}

// The recorder writes beside the name: the check of the name leaves nothing there, and a file
// that was not written at the end is shown like a refused start.
TEST_F(VideoCapture, AVideoNotWrittenAtTheEndIsShownAndTheEndSaysSo) {
    startRecorder();
    hdr = true;
    const std::string walk = file("walk.mp4");
    ASSERT_TRUE(app->startEncoding(false, QString::fromStdString(walk), false));
    EXPECT_FALSE(fs::exists(walk));
    recording.lost =
        QString::fromStdString("Cannot write video file " + walk + ": a write failed (File too large)");
    testing::recordedBoxes().clear();
    EXPECT_FALSE(app->controllers().videoCapture.finishEncoding());
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, "Video Encoding Error");
    EXPECT_EQ(testing::recordedBoxes()[0].text, recording.lost);
    EXPECT_TRUE(hdr);
    // Nothing records any more: a second end has nothing to lose.
    EXPECT_TRUE(app->controllers().videoCapture.finishEncoding());
    EXPECT_EQ(recording.ended, 1);
}

TEST_F(VideoCapture, AutomaticNamesGoBesideTheSceneAndEndingWithoutARecordingDoesNothing) {
    startRecorder();
    const std::string scene = file("house.TSSCENE");
    app->sceneProps()->setFilenameScene(QString::fromStdString(scene));
    ASSERT_TRUE(app->startEncoding(false, QString(), true));
    const std::string name = recording.file.toStdString();
    EXPECT_EQ(name.rfind(file("house_"), 0), 0u) << name;
    EXPECT_EQ(name.size(), file("house_24-03-03_14-05-09-250.mp4").size()) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
    app->endEncoding();
    app->endEncoding();
    EXPECT_EQ(recording.ended, 1);
    app.reset();
    const std::string log = testing::readFile(logPath());
    const size_t ending = log.find("Ending video capture");
    ASSERT_NE(ending, std::string::npos);
    EXPECT_EQ(log.find("Ending video capture", ending + 1), std::string::npos);
    EXPECT_NE(log.find("Starting video capture: " + name), std::string::npos);
}

// A sequence's video: at the job's size and the sequence's rate and preset, without sound and
// without touching the display's HDR; a rate it cannot pace stops the job before the encoder.
TEST_F(VideoCapture, ASequencesVideoTakesTheSequenceSettings) {
    struct Row {
        const char* name;
        float fps;
        bool starts;
        int frameRateMilli;
    };
    const Row rows[] = {{"24 fps", 24.0f, true, 24000},
                        {"29.97 fps", 29.97f, true, 29970},
                        {"below the limit", 0.0004f, false, 0}};
    for (const Row& row : rows) {
        restartRecorder();
        hdr = true;
        app->appProps()->setSnapshotRes(QSize(320, 180));
        app->appProps()->setSequenceVideoPreset(2);
        app->appProps()->setCaptureAudio(true);
        testing::recordedBoxes().clear();
        queueSequence("seq.mp4", row.fps);
        // The video leaves the display's HDR alone; the job's own settings render without it
        // until the job ends.
        EXPECT_FALSE(app->controllers().videoCapture.hdrSwitchedOffForVideo()) << row.name;
        EXPECT_EQ(hdr, !row.starts) << row.name;
        if (row.starts) {
            EXPECT_EQ(recording.started, 1) << row.name;
            EXPECT_EQ(recording.width, 320) << row.name;
            EXPECT_EQ(recording.height, 180) << row.name;
            EXPECT_EQ(recording.frameRateMilli, row.frameRateMilli) << row.name;
            EXPECT_EQ(recording.preset, 2) << row.name;
            EXPECT_FALSE(recording.audio) << row.name;
        } else {
            EXPECT_EQ(recording.started, 0) << row.name;
            EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone) << row.name;
            ASSERT_FALSE(testing::recordedBoxes().empty()) << row.name;
            EXPECT_EQ(testing::recordedBoxes()[0].title, "Video Encoding Error") << row.name;
            EXPECT_FALSE(fs::exists(file("seq.mp4"))) << row.name;
        }
        app.reset();
        fs::remove(file("seq.mp4"));
    }
}

// A sequence's video of an odd size is encoded at the even size below it, and the log says so
// once, also when the job writes its frames' images beside the video at the size asked.
TEST_F(VideoCapture, AnOddSizedSequenceVideoIsWarnedOfWithImagesBesideItOrNot) {
    for (const bool images : {false, true}) {
        restartRecorder();
        app->appProps()->setSnapshotRes(QSize(321, 181));
        queueSequence("odd.mp4", 24, images ? "odd.png" : nullptr);
        EXPECT_EQ(recording.started, 1) << images;
        app.reset();
        const std::string log = testing::readFile(logPath());
        const std::string warning = "The video " + file("odd.mp4") +
                                    " is 320 x 180, not 321 x 181: its encoder takes even sizes only";
        const size_t first = log.find(warning);
        EXPECT_NE(first, std::string::npos) << images << "\n" << log;
        EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << images << "\n" << log;
        fs::remove(file("odd.mp4"));
        fs::remove(logPath());
    }
}

// A video frame the encoder refuses ends the sequence with a line that says so, whether the
// job writes the frames' images beside the video or not.
TEST_F(VideoCapture, ASequenceEndsSayingWhichVideoFrameWasNotWritten) {
    for (const bool images : {false, true}) {
        restartRecorder("Error getting encoded result");
        app->appProps()->setSnapshotRes(QSize(320, 180));
        queueSequence("refused.mp4", 24, images ? "refused.png" : nullptr);
        for (int i = 0; i < 200 && app->offlineJobs().currentOfflineJob().state != kOfflineNone; ++i)
            ticks(1);
        EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone) << images;
        app.reset();
        const std::string log = testing::readFile(logPath());
        EXPECT_NE(log.find("Sequence " + file("refused.mp4") +
                           " aborted at frame 0: the video frame was not written"),
                  std::string::npos)
            << images << "\n"
            << log;
        EXPECT_EQ(log.find("the frame's image was not written"), std::string::npos) << images << "\n" << log;
        fs::remove(file("refused.mp4"));
        fs::remove(logPath());
    }
}

TEST_F(VideoCapture, A30FpsVideoOverA10FpsViewportTakesAboutThreeFramesEach) {
    ASSERT_NO_FATAL_FAILURE(startPacedRecording("paced.mp4", 30));
    int total = 0;
    for (int frame = 0; frame < 10; ++frame) {
        g_microseconds += 100000;
        const int due = app->controllers().videoCapture.videoFramesDue();
        if (frame > 0) {
            EXPECT_EQ(due, 3) << frame;
        }
        total += due;
    }
    EXPECT_GE(total, 30);
    EXPECT_LE(total, 31);
    // A viewport faster than the video emits nothing for some of its frames.
    int empty = 0;
    for (int frame = 0; frame < 10; ++frame) {
        g_microseconds += 10000;
        if (app->controllers().videoCapture.videoFramesDue() == 0) ++empty;
    }
    EXPECT_GE(empty, 6);
    app->endEncoding();
}

std::string run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
}

// The viewport recording on the real encoder: a file ffprobe reads as the frames given.
TEST_F(VideoCapture, AViewportRecordingOnTheRealEncoderIsAValidVideo) {
    const std::string video = file("viewport.mp4");
    ASSERT_NO_FATAL_FAILURE(recordOnTheRealEncoder(video, 10, 20));
    const QSize size = app->renderSettings().renderResolution();
    app->endEncoding();
    ASSERT_TRUE(fs::exists(video));
    const std::string info = run("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                             "stream=codec_name,nb_read_frames,width,height:format=duration",
                                             "-of", "flat", QString::fromStdString(video)});
    EXPECT_NE(info.find("codec_name=\"h264\""), std::string::npos) << info;
    EXPECT_NE(info.find("nb_read_frames=\"10\""), std::string::npos) << info;
    EXPECT_NE(info.find("width=" + std::to_string(size.width())), std::string::npos) << info;
    const size_t at = info.find("format.duration=\"");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_NEAR(std::atof(info.c_str() + at + 17), 10 / 25.0, 0.02) << info;
}

// A shutdown while the viewport records ends the recording first: the file is a whole video.
TEST_F(VideoCapture, AShutdownDuringAViewportRecordingLeavesAValidVideo) {
    const std::string video = file("shutdown.mp4");
    ASSERT_NO_FATAL_FAILURE(recordOnTheRealEncoder(video, 5, 40));
    app.reset();
    const std::string log = testing::readFile(logPath());
    const size_t ending = log.find("Ending video capture");
    ASSERT_NE(ending, std::string::npos);
    EXPECT_EQ(log.find("Ending video capture", ending + 1), std::string::npos);
    EXPECT_LT(ending, log.find("Closing core...")) << "ended while the renderer still existed";
    ASSERT_TRUE(fs::exists(video));
    const std::string info =
        run("ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames",
                        "-of", "flat", QString::fromStdString(video)});
    EXPECT_NE(info.find("codec_name=\"h264\""), std::string::npos) << info;
    EXPECT_NE(info.find("nb_read_frames=\"5\""), std::string::npos) << info;
}

// SIGINT, SIGTERM or SIGHUP while the viewport records: the recording ends as at a stop, into a
// whole video under its name that replaces an older one, nothing of it stays beside it, and the
// log names the signal.
TEST_F(VideoCapture, AnInterruptedViewportRecordingIsFinishedAndLeavesNoTemporary) {
    struct Case {
        int signal;
        const char* name;
        const char* file;
        bool older;
    };
    const Case cases[] = {{SIGINT, "SIGINT", "interrupted.mp4", true},
                          {SIGTERM, "SIGTERM", "terminated.mkv", false},
                          {SIGHUP, "SIGHUP", "hungup.mp4", false}};
    for (const Case& c : cases) {
        const std::string video = file(c.file);
        if (c.older) testing::writeFile(video, "an older video");
        ASSERT_NO_FATAL_FAILURE(recordOnTheRealEncoder(video, 5, 40));
        auto besides = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(fs::path(video).parent_path()))
                if (entry.path().filename().string().find(c.file) != std::string::npos)
                    names.push_back(entry.path().filename().string());
            return names;
        };
        ASSERT_EQ(besides().size(), c.older ? 2u : 1u)
            << c.file << ": the video is written under a temporary name";
        app->frameLoop().recordVideoFramesUntilNow();
        app->controllers().videoCapture.finishInterruptedRecording(signalName(c.signal));
        EXPECT_FALSE(app->renderer()->videoRecording()) << c.file;
        EXPECT_EQ(besides(), std::vector<std::string>{c.file}) << c.file;
        const std::string info = run(
            "ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames",
                        "-of", "flat", QString::fromStdString(video)});
        EXPECT_NE(info.find("codec_name=\"h264\""), std::string::npos) << info;
        EXPECT_NE(info.find("nb_read_frames=\"5\""), std::string::npos) << info;
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        // Nothing is left to end.
        app->controllers().videoCapture.finishInterruptedRecording(signalName(c.signal));
        app->endEncoding();
        EXPECT_EQ(besides(), std::vector<std::string>{c.file}) << c.file;
        app.reset();
        const std::string log = testing::readFile(logPath());
        EXPECT_NE(log.find(std::string("Viewport recording interrupted by ") + c.name + ": the video " +
                           video + " was finished"),
                  std::string::npos)
            << log;
    }
}

// The renderer ends a recording itself when its encoder fails: the stop that follows still
// gives the display's HDR back.
TEST_F(VideoCapture, HdrComesBackAfterARecordingTheRendererEnded) {
    TamiroApp& a = startRecorder();
    hdr = true;
    ASSERT_TRUE(a.startEncoding(false, QString::fromStdString(file("resized.mp4")), false));
    EXPECT_FALSE(hdr);
    recording.running = false;
    a.endEncoding();
    EXPECT_TRUE(hdr);
    EXPECT_EQ(recording.ended, 0);
}

// A recording the renderer ended itself whose file was not written (a full disk at its end):
// the stop that follows shows the reason instead of losing the video silently; one written
// whole shows nothing.
TEST_F(VideoCapture, ARecordingTheRendererEndedUnwrittenIsShownAtTheStop) {
    TamiroApp& a = startRecorder();
    for (const char* lost :
         {"Cannot write video file resized.mp4: the trailer was not written (File too large)", ""}) {
        ASSERT_TRUE(a.startEncoding(false, QString::fromStdString(file("resized.mp4")), false));
        recording.running = false;
        recording.lost = lost;
        testing::recordedBoxes().clear();
        a.endEncoding();
        if (*lost) {
            ASSERT_EQ(testing::recordedBoxes().size(), 1u);
            EXPECT_EQ(testing::recordedBoxes()[0].title, "Video Encoding Error");
            EXPECT_EQ(testing::recordedBoxes()[0].text, lost);
        } else {
            EXPECT_TRUE(testing::recordedBoxes().empty());
        }
        // Shown once: a second stop has no recording to tell of.
        testing::recordedBoxes().clear();
        a.endEncoding();
        EXPECT_TRUE(testing::recordedBoxes().empty()) << lost;
    }
}

// A frame the encoder refuses during a viewport recording (its failure): the reason is shown
// once and the recording ends with the frames it holds, instead of a message for every frame.
TEST_F(VideoCapture, AFrameTheEncoderRefusesIsShownOnceAndEndsTheRecording) {
    ASSERT_NO_FATAL_FAILURE(startPacedRecording("failing.mp4", 25));
    app->frameLoop().renderFrame();
    EXPECT_EQ(recording.frames, 1);
    testing::recordedBoxes().clear();
    recording.failure = "Error getting encoded result";
    for (int frame = 0; frame < 5; ++frame) {
        g_microseconds += 100000;
        app->frameLoop().renderFrame();
    }
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, "Video Encoding Error");
    EXPECT_EQ(testing::recordedBoxes()[0].text, "Error getting encoded result");
    EXPECT_EQ(recording.ended, 1);
    EXPECT_FALSE(recording.running);
    EXPECT_TRUE(app->controllers().videoCapture.viewportVideoFile().isEmpty());
}

// While a scene loads its image cannot be read: the frames due wait for the next image shown
// instead of failing the recording, which goes on.
TEST_F(VideoCapture, FramesDueWhileASceneLoadsWaitForTheNextImage) {
    ASSERT_NO_FATAL_FAILURE(startPacedRecording("loading.mp4", 25));
    app->frameLoop().renderFrame();
    EXPECT_EQ(recording.frames, 1);
    testing::recordedBoxes().clear();
    const int32_t state = app->state();
    app->setState(kStateLoadingScene);
    for (int frame = 0; frame < 3; ++frame) {
        g_microseconds += 100000;
        app->frameLoop().renderFrame();
    }
    EXPECT_EQ(recording.frames, 1);
    app->setState(state);
    app->frameLoop().renderFrame();
    EXPECT_TRUE(testing::recordedBoxes().empty());
    EXPECT_TRUE(recording.running);
    // 300 ms at 25 frames per second after the first.
    EXPECT_EQ(recording.frames, 1 + 7);
    app->endEncoding();
}

// An interrupted recording whose file cannot be finished (a full disk): the reason goes to the
// log, not to a message box that would hold the program's end by the signal.
TEST_F(VideoCapture, AnInterruptedRecordingThatCannotBeFinishedIsLoggedWithoutAMessage) {
    startRecorder();
    const std::string video = file("full.mp4");
    ASSERT_TRUE(app->startEncoding(false, QString::fromStdString(video), false));
    recording.lost =
        QString::fromStdString("Cannot write video file " + video + ": a write failed (File too large)");
    testing::recordedBoxes().clear();
    app->controllers().videoCapture.finishInterruptedRecording(signalName(SIGTERM));
    EXPECT_EQ(recording.ended, 1);
    EXPECT_TRUE(testing::recordedBoxes().empty());
    app.reset();
    const std::string log = testing::readFile(logPath());
    EXPECT_NE(log.find("Viewport recording interrupted by SIGTERM: " + recording.lost.toStdString()),
              std::string::npos)
        << log;
}

// A sequence's video aborted in the progress dialog, on the real encoder: with no frame
// recorded yet, the file the job made goes and a file the name held before keeps what it held;
// with frames, the partial video stays, whole and playable. Nothing is left beside it.
TEST_F(VideoCapture, AnAbortedSequenceLeavesNoEmptyVideoAndKeepsAPlayablePartialOne) {
    struct Case {
        const char* file;
        int frames;  // recorded before the abort
        bool older;  // a file had the name before the job
    };
    const Case cases[] = {
        {"none.mp4", 0, false}, {"older.mkv", 0, true}, {"partial.mp4", 2, false}, {"over.mp4", 3, true}};
    for (const Case& c : cases) {
        const std::string video = file(c.file);
        fs::remove(video);
        if (c.older) testing::writeFile(video, "an older video");
        ASSERT_NO_FATAL_FAILURE(startOnTheRealRenderer());
        app->appProps()->setSnapshotRes(QSize(96, 64));
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        // Without frames to record, the first frame's samples outlast the test.
        job->startFrame = 0, job->endFrame = 40, job->samples = c.frames ? 1 : 100000, job->fps = 24;
        job->videoFile = video.c_str();
        app->enqueueTask(job);
        ticks(2);
        ASSERT_TRUE(app->renderer()->videoRecording()) << c.file;
        for (int i = 0; i < 400 && app->controllers().videoCapture.sequenceVideoFrames() < c.frames; ++i)
            ticks(1);
        ASSERT_EQ(app->controllers().videoCapture.sequenceVideoFrames(), c.frames) << c.file;
        app->onFileAbortSnapshot();
        EXPECT_FALSE(app->renderer()->videoRecording()) << c.file;
        EXPECT_EQ(app->offlineJobs().currentOfflineJob().state, kOfflineNone) << c.file;
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(fs::path(video).parent_path()))
            if (entry.path().filename().string().find(c.file) != std::string::npos)
                beside.push_back(entry.path().filename().string());
        if (c.frames == 0 && !c.older) {
            EXPECT_TRUE(beside.empty()) << c.file << ": " << beside.front();
        } else {
            EXPECT_EQ(beside, std::vector<std::string>{c.file});
        }
        if (c.frames == 0) {
            if (c.older) {
                EXPECT_TRUE(testing::readFile(video) == "an older video") << c.file << " changed";
            }
        } else {
            const std::string info = run("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                                     "stream=codec_name,nb_read_frames:format=duration",
                                                     "-of", "flat", QString::fromStdString(video)});
            EXPECT_NE(info.find("codec_name=\"h264\""), std::string::npos) << info;
            EXPECT_NE(info.find("nb_read_frames=\"" + std::to_string(c.frames) + "\""), std::string::npos)
                << info;
            EXPECT_EQ(info.find("rror"), std::string::npos) << info;
            const size_t at = info.find("format.duration=\"");
            ASSERT_NE(at, std::string::npos) << info;
            EXPECT_NEAR(std::atof(info.c_str() + at + 17), c.frames / 24.0, 0.02) << info;
        }
        app.reset();
        fs::remove(video);
    }
}

}  // namespace
}  // namespace kestrix
