// Usage statistics: the records the application fills about what the user renders and the
// sender that, while the user agrees, logs each event to the message log and hands it to the
// upload worker's thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "src/telemetry/usage_mappings.h"

class QThread;

namespace morvekgroup::telemetrics::tamiro {
class EventSceneEnd;
class EventSceneSave;
class EventSessionEnd;
class EventSessionStart;
class EventSceneStart;
class FeaturesUsed;
class RenderSettings;
class Snapshot;
class Walkthrough;
}  // namespace morvekgroup::telemetrics::tamiro

namespace kestrix {

// The generated records the application fills; "tamiro.pb.h" defines them for the sources that
// fill or read them.
using EventSceneEnd = morvekgroup::telemetrics::tamiro::EventSceneEnd;
using EventSceneSave = morvekgroup::telemetrics::tamiro::EventSceneSave;
using EventSessionEnd = morvekgroup::telemetrics::tamiro::EventSessionEnd;
using EventSessionStart = morvekgroup::telemetrics::tamiro::EventSessionStart;
using EventSceneStart = morvekgroup::telemetrics::tamiro::EventSceneStart;
using FeaturesUsed = morvekgroup::telemetrics::tamiro::FeaturesUsed;
using RenderSettings = morvekgroup::telemetrics::tamiro::RenderSettings;
using Snapshot = morvekgroup::telemetrics::tamiro::Snapshot;
using Walkthrough = morvekgroup::telemetrics::tamiro::Walkthrough;

namespace detail {
class TelemetryWorker;
}
struct PackedTelemetry;

// The viewport frames of one scene, rendered interactively since its load. The frame loop
// samples every frame into it, so storage is fixed: the chunk buffer keeps its capacity and a
// resolution's counter is found again without a lookup while the render size stays.
struct SceneUsageStats {
    static constexpr int32_t kNoFrameTimeUs = 100000000;  // minFrameTimeUs before any frame
    static constexpr int32_t kChunkUs = 1000000;          // a chunk closes when its sum exceeds this
    // A chunk that fills this many frames before its second is up closes early.
    static constexpr size_t kChunkFrames = 4096;

    SceneUsageStats();
    SceneUsageStats(const SceneUsageStats&) = delete;
    SceneUsageStats& operator=(const SceneUsageStats&) = delete;
    void reset();
    // One frame: its time since the previous viewport frame, the render size and the video
    // memory in use; broken when the renderer found the scene broken or not ready.
    void sample(int64_t frameTimeUs, int width, int height, uint64_t vramBytes, bool broken);

    float lastVramGb = 0.0f;
    float maxVramGb = 0.0f;
    int32_t lastFrameTimeUs = 0;
    int32_t minFrameTimeUs = kNoFrameTimeUs;
    int32_t maxFrameTimeUs = 0;
    int64_t frameTimeSumUs = 0;
    int32_t frameCount = 0;
    int32_t chunkTimeUs = 0;
    std::vector<int32_t> chunkFrameTimes;
    std::vector<int32_t> chunkMedians;  // one median frame time per closed chunk
    // Key: width shifted left by 32, plus height.
    std::map<uint64_t, int32_t> framesPerResolution;
    bool brokenFrame = false;

private:
    uint64_t m_lastKey = ~uint64_t(0);
    int32_t* m_lastCount = nullptr;
};

// The frame figures of the scene-end event from a scene's samples (the rest is the sender's).
void fillSceneEndFrames(const SceneUsageStats& stats, EventSceneEnd& event);

// The render-settings record's rows that name a renderer or post-processing option, each read by
// its name; an option that cannot be read (an invalid value) leaves its row at 0. The sub-records
// are made even when nothing could be read.
using RendererOptionReader = std::function<QVariant(const char* name)>;
void fillRenderSettingsOptions(const RendererOptionReader& renderer, const RendererOptionReader& post,
                               RenderSettings& record);
// The option names those rows read, each list ending with a null.
extern const char* const kRenderSettingsRendererOptions[];
extern const char* const kRenderSettingsPostOptions[];
// The job's render elements: the mask's bits 0 to 14 and the number of mattes.
void fillRenderElements(uint32_t elementMask, int32_t matteCount, Snapshot& snapshot);

// The usage-statistics sender the application holds. While the user has not agreed nothing is
// recorded, logged or sent.
class TamiroTelemetry : public QObject {
    Q_OBJECT
public:
    TamiroTelemetry();
    ~TamiroTelemetry() override;

    static bool isOptedIn();
    // Takes effect at the next record or send; stores a changed consent, and makes the
    // statistics folder when on.
    void setOptIn(bool on);
    static QString statisticsFolder();
    // The upload worker's class, whose definition stays private to this folder.
    static const QMetaObject& workerMetaObject();

    // Each returns the message's id, or -1 while the user has not agreed.
    int sendSessionStart();
    int sendSessionEnd();
    // At destruction: how long the uploads in flight may take, and the worker's thread after
    // them; a thread still running then is left to the process's exit.
    static constexpr unsigned long kUploadEndMs = 1000;
    static constexpr unsigned long kWorkerEndMs = 1000;
    // That end, earlier: the application ends the uploads while its log still takes their
    // failures. Once only; the destructor then has nothing left to wait for.
    void endUploads();

    // The user's consent (the opt-in).
    bool optIn = false;
    // The session-end record. Its features collect what the user tried in the session, each
    // marked at its first use; they are absent while nothing was marked.
    EventSessionEnd& sessionEnd() { return *m_sessionEnd; }
    // The session's feature record, made by the first mark; null while the user has not agreed
    // (nothing is marked then).
    FeaturesUsed* markFeatures();
    // Since the application started, and the moment the last scene started on it (ms).
    QElapsedTimer sessionClock;
    int64_t sceneStartMs = 0;
    // ---- Scenes and the File menu's saves
    QString sceneId;  // of the scene loaded last
    // The home window names the sample scene it is about to open; the next scene start
    // carries the name.
    QByteArray nextSampleSceneName;
    // The record of the next scene start, filled while the scene loads; emptied when sent.
    EventSceneStart& sceneStart() { return *m_sceneStart; }
    // Sends the scene start with the session's id and the sample's name; the scene's clock
    // starts, and the session counts one more loaded scene.
    int sendSceneStart();
    // Since the scene was ready; the scene-end event's duration.
    TsUtils::HighResTimer sceneClock;
    // The open scene's viewport frames; reset after every load.
    SceneUsageStats sceneStats;
    // The record of the open scene's end: what it rendered (stills, sequences, batch sizes) and
    // the live link's connection (whole seconds from the scene's start, plus one) are set while
    // the scene is open; the rest is filled when it closes. Emptied when sent.
    EventSceneEnd& sceneEnd() { return *m_sceneEnd; }
    // The scene-end event of the closing scene: once per started scene, or for a scene that had
    // imports recorded without a start of its own; its identity, duration, frame figures, what
    // the scene rendered and what was imported into it. The import list is emptied either way.
    void recordSceneEnd();
    // A scene has started and not yet ended: its close has a statistics-only save to send.
    bool sceneStarted() const { return m_sceneEndPending; }
    // A recorded import into the open scene, while agreed: its kind by the file name (or
    // "astrel" for a package), added to the scene end's import list.
    void recordImportedAsset(const QString& fileName, bool assetLibrary);

    // A finished still of the open scene, to be filled by the caller; null while not agreed.
    Snapshot* recordSnapshot();
    // A sequence of the open scene, recorded when it starts; its index, -1 when disabled.
    int recordWalkthrough(float fps, float durationSec);
    // Null for an index that was not recorded (or whose scene has ended since).
    Walkthrough* walkthrough(int index);

    // The event the start-up fills once it knows its outcome (machine_identity.cpp); its session
    // id is every event's.
    EventSessionStart& sessionStart() { return *m_sessionStart; }

    // ---- Scene saves
    // The record of the next scene save, filled by the saver; emptied when sent.
    EventSceneSave& sceneSave() { return *m_sceneSave; }
    // Sends the scene save with the session's and the scene's ids.
    int sendSceneSave();

    int lastMessageId() const { return m_lastMessageId; }

Q_SIGNALS:
    void message(int msgId, QByteArray data);

private:
    int sendSceneEnd();
    // Logs the event's text, then emits its bytes under the next id.
    int send(const PackedTelemetry& packed);
    // One more scene start sent in the session.
    void countLoadedScene();

    std::unique_ptr<detail::TelemetryWorker> m_worker;
    std::unique_ptr<QThread> m_workerThread;
    std::unique_ptr<EventSessionStart> m_sessionStart;
    std::unique_ptr<EventSessionEnd> m_sessionEnd;
    std::unique_ptr<EventSceneStart> m_sceneStart;
    std::unique_ptr<EventSceneSave> m_sceneSave;
    std::unique_ptr<EventSceneEnd> m_sceneEnd;
    int m_lastMessageId = -1;
    QFile m_messageLog;
    bool m_logTried = false;
    bool m_uploadsEnded = false;
    bool m_sceneEndPending = false;
};

}  // namespace kestrix
