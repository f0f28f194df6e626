#include "src/telemetry/tamiro_telemetry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <limits>
#include <utility>

#include "src/telemetry/detail/telemetry_worker.h"
#include "src/telemetry/telemetry_envelope.h"
#include "src/telemetry/usage_opt_in.h"
#include "tamiro.pb.h"

namespace kestrix {

TamiroTelemetry::TamiroTelemetry()
    : m_worker(std::make_unique<detail::TelemetryWorker>()),
      m_workerThread(std::make_unique<QThread>()),
      m_sessionStart(std::make_unique<EventSessionStart>()),
      m_sessionEnd(std::make_unique<EventSessionEnd>()),
      m_sceneStart(std::make_unique<EventSceneStart>()),
      m_sceneSave(std::make_unique<EventSceneSave>()),
      m_sceneEnd(std::make_unique<EventSceneEnd>()) {
    sessionClock.start();
    setOptIn(isOptedIn());
    m_worker->moveToThread(m_workerThread.get());
    m_workerThread->start();
    connect(this, &TamiroTelemetry::message, m_worker.get(), &detail::TelemetryWorker::send,
            Qt::QueuedConnection);
}

TamiroTelemetry::~TamiroTelemetry() { endUploads(); }

void TamiroTelemetry::endUploads() {
    if (std::exchange(m_uploadsEnded, true)) return;
    // The worker ends on its own thread: the uploads in flight finish or are aborted there, then
    // it is handed back to this thread, so that it and its network objects are deleted here, and
    // the thread's loop ends.
    detail::TelemetryWorker* worker = m_worker.get();
    QThread* home = thread();
    QMetaObject::invokeMethod(
        worker,
        [worker, home] {
            worker->finish(int(kUploadEndMs), [worker, home] {
                worker->moveToThread(home);
                QThread::currentThread()->quit();
            });
        },
        Qt::QueuedConnection);
    if (!m_workerThread->wait(kUploadEndMs + kWorkerEndMs)) {
        // Killing a thread inside the network or TLS code could leave its locks held: the
        // thread and what it uses are left to the process's exit instead.
        (void)m_worker.release();
        (void)m_workerThread.release();
    }
}

bool TamiroTelemetry::isOptedIn() { return readUsageStatisticsOptIn(); }

void TamiroTelemetry::setOptIn(bool on) {
    optIn = on;
    setUsageStatisticsOptIn(on);
}

FeaturesUsed* TamiroTelemetry::markFeatures() { return optIn ? m_sessionEnd->mutable_features() : nullptr; }

void TamiroTelemetry::countLoadedScene() {
    m_sessionEnd->set_loaded_scenes(m_sessionEnd->loaded_scenes() + 1);
}

const QMetaObject& TamiroTelemetry::workerMetaObject() { return detail::TelemetryWorker::staticMetaObject; }

QString TamiroTelemetry::statisticsFolder() { return QString::fromStdString(usageStatisticsFolder()); }

int TamiroTelemetry::send(const PackedTelemetry& packed) {
    // The run's first message truncates the log; a log that cannot be opened is not tried again.
    if (!m_logTried) {
        m_logTried = true;
        const QByteArray path =
            QFile::encodeName(statisticsFolder() + QStringLiteral("/kestrix.message.log"));
        // The user's own reading: made 0600, and an earlier run's file is narrowed to it.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0 && (::fchmod(fd, 0600) != 0 ||
                        !m_messageLog.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)))
            ::close(fd);
    }
    // Out at once: the user reads the log while the program runs, and a run that crashes or is
    // killed kept none of its buffered messages.
    if (m_messageLog.isOpen() && m_messageLog.write(packed.text.data(), qint64(packed.text.size())) >= 0)
        m_messageLog.flush();
    Q_EMIT message(++m_lastMessageId, QByteArray(packed.body.data(), int(packed.body.size())));
    return m_lastMessageId;
}

SceneUsageStats::SceneUsageStats() {
    chunkFrameTimes.reserve(kChunkFrames);
    // An hour of chunks before the list grows (once a second at most).
    chunkMedians.reserve(3600);
}

void SceneUsageStats::reset() {
    lastVramGb = maxVramGb = 0.0f;
    lastFrameTimeUs = 0;
    minFrameTimeUs = kNoFrameTimeUs;
    maxFrameTimeUs = 0;
    frameTimeSumUs = 0;
    frameCount = 0;
    chunkTimeUs = 0;
    chunkFrameTimes.clear();
    chunkMedians.clear();
    framesPerResolution.clear();
    brokenFrame = false;
    m_lastKey = ~uint64_t(0);
    m_lastCount = nullptr;
}

void SceneUsageStats::sample(int64_t frameTimeUs, int width, int height, uint64_t vramBytes, bool broken) {
    const int32_t us = int32_t(std::clamp<int64_t>(frameTimeUs, 0, std::numeric_limits<int32_t>::max()));
    lastVramGb = float(double(vramBytes) / double(uint64_t(1) << 30));
    maxVramGb = std::max(maxVramGb, lastVramGb);
    lastFrameTimeUs = us;
    minFrameTimeUs = std::min(minFrameTimeUs, us);
    maxFrameTimeUs = std::max(maxFrameTimeUs, us);
    frameTimeSumUs += us;
    ++frameCount;
    if (broken) brokenFrame = true;

    chunkFrameTimes.push_back(us);
    chunkTimeUs = int32_t(std::min<int64_t>(int64_t(chunkTimeUs) + us, std::numeric_limits<int32_t>::max()));
    if (chunkTimeUs > kChunkUs || chunkFrameTimes.size() >= kChunkFrames) {
        const auto middle = chunkFrameTimes.begin() + std::ptrdiff_t(chunkFrameTimes.size() / 2);
        std::nth_element(chunkFrameTimes.begin(), middle, chunkFrameTimes.end());
        chunkMedians.push_back(*middle);
        chunkFrameTimes.clear();
        chunkTimeUs = 0;
    }

    const uint64_t key = (uint64_t(uint32_t(std::max(0, width))) << 32) | uint32_t(std::max(0, height));
    if (key != m_lastKey || !m_lastCount) {
        // Map nodes stay put, so the counter is kept until the render size changes.
        m_lastCount = &framesPerResolution[key];
        m_lastKey = key;
    }
    ++*m_lastCount;
}

void fillSceneEndFrames(const SceneUsageStats& s, EventSceneEnd& e) {
    e.set_fps_min(s.maxFrameTimeUs != 0 ? 1000000.0f / float(s.maxFrameTimeUs) : 0.0f);
    e.set_fps_max(s.minFrameTimeUs != 0 ? 1000000.0f / float(s.minFrameTimeUs) : 0.0f);
    e.set_fps_avg(s.frameTimeSumUs != 0 ? float(double(s.frameCount) * 1000000.0 / double(s.frameTimeSumUs))
                                        : 0.0f);
    e.set_fps_median(0.0f);
    if (!s.chunkMedians.empty()) {
        std::vector<int32_t> medians = s.chunkMedians;
        std::sort(medians.begin(), medians.end());
        const int32_t median = medians[medians.size() / 2];
        if (median != 0) e.set_fps_median(1000000.0f / float(median));
    }
    e.set_vram_gb_max(s.maxVramGb);
    uint32_t width = 0, height = 0;  // none without sampled frames
    int32_t most = 0;
    // Ascending keys: among equal counts the smaller width, then height, wins.
    for (const auto& [key, count] : s.framesPerResolution) {
        if (count <= most) continue;
        most = count;
        width = uint32_t(key >> 32);
        height = uint32_t(key & 0xffffffffu);
    }
    EventSceneEnd::DominantResolution& res = *e.mutable_dominant_res();
    res.set_width(width);
    res.set_height(height);
    // Its share of the sampled frames; 1 without any.
    res.set_relative_time(s.frameCount > 0 ? float(most) / float(s.frameCount) : 1.0f);
    e.set_failed_broken_flag(s.brokenFrame);
}

void TamiroTelemetry::recordImportedAsset(const QString& fileName, bool assetLibrary) {
    if (optIn)
        m_sceneEnd->add_imported_asset_format(assetLibrary ? std::string("astrel")
                                                           : importedAssetFormat(fileName).toStdString());
}

void TamiroTelemetry::recordSceneEnd() {
    EventSceneEnd& e = *m_sceneEnd;
    if (!optIn || (!m_sceneEndPending && e.imported_asset_format_size() == 0)) {
        // The next scene starts without this one's imports.
        e.clear_imported_asset_format();
        return;
    }
    m_sceneEndPending = false;
    e.set_session_id(m_sessionStart->session_id());
    e.set_scene_id(sceneId.toStdString());
    e.set_duration_sec(uint32_t(sceneClock.elapsed(1) / 1000 + 1));
    fillSceneEndFrames(sceneStats, e);
    sendSceneEnd();
}

Snapshot* TamiroTelemetry::recordSnapshot() { return optIn ? m_sceneEnd->add_snapshots() : nullptr; }

int TamiroTelemetry::recordWalkthrough(float fps, float durationSec) {
    if (!optIn) return -1;
    Walkthrough& w = *m_sceneEnd->add_walkthroughs();
    w.set_fps(fps);
    w.set_duration_sec(durationSec);
    return m_sceneEnd->walkthroughs_size() - 1;
}

Walkthrough* TamiroTelemetry::walkthrough(int index) {
    if (index < 0 || index >= m_sceneEnd->walkthroughs_size()) return nullptr;
    return m_sceneEnd->mutable_walkthroughs(index);
}

}  // namespace kestrix
