#include "src/telemetry/tamiro_telemetry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <limits>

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
      m_sceneStart(std::make_unique<EventSceneStart>()) {
    sessionClock.start();
    setOptIn(isOptedIn());
    m_worker->moveToThread(m_workerThread.get());
    m_workerThread->start();
    connect(this, &TamiroTelemetry::message, m_worker.get(), &detail::TelemetryWorker::send,
            Qt::QueuedConnection);
}

TamiroTelemetry::~TamiroTelemetry() {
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
    if (m_messageLog.isOpen()) m_messageLog.write(packed.text.data(), qint64(packed.text.size()));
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
    e.fps_min = s.maxFrameTimeUs != 0 ? 1000000.0f / float(s.maxFrameTimeUs) : 0.0f;
    e.fps_max = s.minFrameTimeUs != 0 ? 1000000.0f / float(s.minFrameTimeUs) : 0.0f;
    e.fps_avg =
        s.frameTimeSumUs != 0 ? float(double(s.frameCount) * 1000000.0 / double(s.frameTimeSumUs)) : 0.0f;
    e.fps_median = 0.0f;
    if (!s.chunkMedians.empty()) {
        std::vector<int32_t> medians = s.chunkMedians;
        std::sort(medians.begin(), medians.end());
        const int32_t median = medians[medians.size() / 2];
        if (median != 0) e.fps_median = 1000000.0f / float(median);
    }
    e.vram_gb_max = s.maxVramGb;
    e.dominant_res = DominantResolution();
    int32_t most = 0;
    // Ascending keys: among equal counts the smaller width, then height, wins.
    for (const auto& [key, count] : s.framesPerResolution) {
        if (count <= most) continue;
        most = count;
        e.dominant_res.width = uint32_t(key >> 32);
        e.dominant_res.height = uint32_t(key & 0xffffffffu);
    }
    if (s.frameCount > 0) e.dominant_res.relative_time = float(most) / float(s.frameCount);
    e.failed_broken_flag = s.brokenFrame;
}

void TamiroTelemetry::recordImportedAsset(const QString& fileName, bool assetLibrary) {
    if (optIn)
        m_importedAssetFormats.push_back(assetLibrary ? QStringLiteral("astrel")
                                                      : importedAssetFormat(fileName));
}

void TamiroTelemetry::recordSceneEnd() {
    std::vector<QString> imported = std::exchange(m_importedAssetFormats, {});
    if (!optIn || (!m_sceneEndPending && imported.empty())) return;
    m_sceneEndPending = false;
    EventSceneEnd e;
    e.imported_asset_format = std::move(imported);
    e.session_id = QString::fromStdString(m_sessionStart->session_id());
    e.scene_id = sceneId;
    e.duration_sec = uint32_t(sceneClock.elapsed(1) / 1000 + 1);
    fillSceneEndFrames(sceneStats, e);
    // What the scene rendered: the session's entries since the previous scene end.
    e.snapshots.assign(m_snapshots.begin() + std::ptrdiff_t(std::min(m_snapshotsEnded, m_snapshots.size())),
                       m_snapshots.end());
    e.walkthroughs.assign(
        m_walkthroughs.begin() + std::ptrdiff_t(std::min(m_walkthroughsEnded, m_walkthroughs.size())),
        m_walkthroughs.end());
    e.batch_render_count.assign(
        batch_render_count.begin() + std::ptrdiff_t(std::min(m_batchesEnded, batch_render_count.size())),
        batch_render_count.end());
    m_snapshotsEnded = m_snapshots.size();
    m_walkthroughsEnded = m_walkthroughs.size();
    m_batchesEnded = batch_render_count.size();
    e.livelink_duration_sec = uint32_t(std::max<int64_t>(0, liveLinkTimeSec));
    liveLinkTimeSec = 0;
    m_sceneEnds.push_back(std::move(e));
    sendSceneEnd(m_sceneEnds.back());
}

void TamiroTelemetry::recordSnapshot(const Snapshot& snapshot) {
    if (optIn) m_snapshots.push_back(snapshot);
}

int TamiroTelemetry::recordWalkthrough(float fps, float durationSec) {
    if (!optIn) return -1;
    Walkthrough w;
    w.fps = fps;
    w.duration_sec = durationSec;
    m_walkthroughs.push_back(w);
    return static_cast<int>(m_walkthroughs.size()) - 1;
}

Walkthrough* TamiroTelemetry::walkthrough(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_walkthroughs.size()) return nullptr;
    return &m_walkthroughs[static_cast<size_t>(index)];
}

}  // namespace kestrix
