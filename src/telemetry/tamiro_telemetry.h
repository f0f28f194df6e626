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
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "src/telemetry/usage_mappings.h"

class QThread;

namespace morvekgroup::telemetrics::tamiro {
class EventSessionEnd;
class EventSessionStart;
class EventSceneStart;
class FeaturesUsed;
}  // namespace morvekgroup::telemetrics::tamiro

namespace kestrix {

// The generated records the application fills; "tamiro.pb.h" defines them for the sources that
// fill or read them.
using EventSessionEnd = morvekgroup::telemetrics::tamiro::EventSessionEnd;
using EventSessionStart = morvekgroup::telemetrics::tamiro::EventSessionStart;
using EventSceneStart = morvekgroup::telemetrics::tamiro::EventSceneStart;
using FeaturesUsed = morvekgroup::telemetrics::tamiro::FeaturesUsed;

namespace detail {
class TelemetryWorker;
}
struct PackedTelemetry;

// The present renderer and post-processing options, as far as a render is described by them.
struct RenderSettingsUsage {
    // 0 another texture, 1 a colour, 2 an "hdr" texture, 3 an "exr" texture, 4 a "jpeg", "jpg"
    // or "png" texture, 5 the sky.
    int32_t env_type = 0;
    // Any of the camera's tilts or shifts is not 0.
    bool non_default_tilt_shift = false;
    // The options the record names (kRenderSettingsRendererOptions, kRenderSettingsPostOptions)
    // by name, as read; one that could not be read is absent and leaves its field at 0.
    std::map<std::string, QVariant> rendererOptions;
    std::map<std::string, QVariant> postOptions;
    // The scene camera's switches and the preferences the record names.
    bool dof_on = false;
    bool dof_polygonal = false;
    bool cam_use_fov = true;
    bool cam_auto_vert_tilt = false;
    bool pause_on_samples_reached = false;
    int32_t denoiser_switch_samples = 0;
    bool denoiser_offline_temporal = false;
    bool cam_clipping = false;  // the renderer camera's clipping switch
    // The denoiser in use (RenderSettings.DenoiserMode): the interactive or snapshot preference
    // as the machine's denoisers allow it.
    int32_t denoiser_mode = 0;
};

// The option names the render-settings record reads, each list ending with a null.
extern const char* const kRenderSettingsRendererOptions[];
extern const char* const kRenderSettingsPostOptions[];

// One finished still, or the settings of a sequence.
struct Snapshot {
    int32_t initiated_from = 0;
    int32_t output_format = kUsageOutputOther;
    int32_t width = 0;
    int32_t height = 0;
    int32_t samples_max = 0;
    int32_t samples_reached = 0;
    double time_sec = 0.0;  // rendering plus writing
    int32_t cam_type = 0;
    bool png_alpha = false;
    bool denoise_final_only = false;
    RenderSettingsUsage render_settings;
    RenderElementsUsage render_elements;
};

// One offline sequence: recorded when it starts, completed when it ends.
struct Walkthrough {
    float fps = 0.0f;
    float duration_sec = 0.0f;  // of the animation rendered, not of the rendering
    int32_t video_format = kUsageVideoNone;
    bool completed = false;
    Snapshot snapshot;
};

// A scene-changes save (or, with no_save, the counts a closing scene would have saved).
struct SceneSaveUsage {
    bool no_save = false;
    RenderSettingsUsage render_settings;
    int32_t changed_positions = 0;
    int32_t changed_visibility = 0;
    int32_t changed_materials = 0;
    int32_t changed_lights = 0;
    int32_t merged_scenes = 0;
    int32_t saved_cameras = 0;
    int32_t changed_pivots = 0;
    int32_t deleted_objects = 0;
    int32_t astrel_packages = 0;
};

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

struct DominantResolution {
    uint32_t width = 0;  // 0 without sampled frames
    uint32_t height = 0;
    float relative_time = 1.0f;  // its share of the sampled frames; 1 without any
};

// A closed scene: how long it was open and how the viewport ran.
struct EventSceneEnd {
    QString session_id;
    QString scene_id;
    uint32_t duration_sec = 0;
    float fps_min = 0.0f;
    float fps_max = 0.0f;
    float fps_avg = 0.0f;
    float fps_median = 0.0f;
    float vram_gb_max = 0.0f;
    std::vector<Snapshot> snapshots;
    std::vector<Walkthrough> walkthroughs;
    std::vector<int32_t> batch_render_count;
    DominantResolution dominant_res;
    uint32_t livelink_duration_sec = 0;
    bool failed_broken_flag = false;
    // One entry per recorded import, in order: "astrel" for an asset-library package, else the
    // file's lower-case extension (empty for a name without a dot).
    std::vector<QString> imported_asset_format;
};

// The frame figures of the event from a scene's samples (the rest is the sender's).
void fillSceneEndFrames(const SceneUsageStats& stats, EventSceneEnd& event);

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
    // Whole seconds from the scene's start to the live-link connection, plus one; 0 none.
    int64_t liveLinkTimeSec = 0;
    // ---- Scenes and the File menu's saves
    QString sceneId;                          // of the scene loaded last
    std::vector<int32_t> batch_render_count;  // of the scene-end event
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
    // The scene-end event of the closing scene: once per started scene, or for a scene that had
    // imports recorded without a start of its own; its identity, duration, frame figures, what
    // the scene rendered and what was imported into it. The import list is emptied either way.
    void recordSceneEnd();
    // A scene has started and not yet ended: its close has a statistics-only save to send.
    bool sceneStarted() const { return m_sceneEndPending; }
    // A recorded import into the open scene, while agreed: its kind by the file name (or
    // "astrel" for a package).
    void recordImportedAsset(const QString& fileName, bool assetLibrary);
    const std::vector<QString>& importedAssetFormats() const { return m_importedAssetFormats; }
    const std::vector<EventSceneEnd>& sceneEnds() const { return m_sceneEnds; }

    void recordSnapshot(const Snapshot& snapshot);
    // The new walkthrough's index, -1 when disabled.
    int recordWalkthrough(float fps, float durationSec);
    // Null for an index that was not recorded.
    Walkthrough* walkthrough(int index);

    // The event the start-up fills once it knows its outcome (machine_identity.cpp); its session
    // id is every event's.
    EventSessionStart& sessionStart() { return *m_sessionStart; }

    const std::vector<Snapshot>& snapshots() const { return m_snapshots; }

    // ---- Scene saves and the asset library
    void recordSceneSave(const SceneSaveUsage& event) {
        if (!optIn) return;
        m_sceneSaves.push_back(event);
        sendSceneSave(event);
    }
    const std::vector<SceneSaveUsage>& sceneSaves() const { return m_sceneSaves; }
    // A download of missing packages was started since the previous scene start.
    bool astrelDownloadsHappened = false;
    bool astrelBrowserUsed = false;
    int32_t astrelBrowserArea = 0;
    const std::vector<Walkthrough>& walkthroughs() const { return m_walkthroughs; }

    int lastMessageId() const { return m_lastMessageId; }

Q_SIGNALS:
    void message(int msgId, QByteArray data);

private:
    int sendSceneSave(const SceneSaveUsage& save);
    int sendSceneEnd(const EventSceneEnd& end);
    // Logs the event's text, then emits its bytes under the next id.
    int send(const PackedTelemetry& packed);
    // One more scene start sent in the session.
    void countLoadedScene();

    std::unique_ptr<detail::TelemetryWorker> m_worker;
    std::unique_ptr<QThread> m_workerThread;
    std::unique_ptr<EventSessionStart> m_sessionStart;
    std::unique_ptr<EventSessionEnd> m_sessionEnd;
    std::unique_ptr<EventSceneStart> m_sceneStart;
    int m_lastMessageId = -1;
    QFile m_messageLog;
    bool m_logTried = false;
    std::vector<Snapshot> m_snapshots;
    std::vector<Walkthrough> m_walkthroughs;
    std::vector<SceneSaveUsage> m_sceneSaves;
    std::vector<EventSceneEnd> m_sceneEnds;
    std::vector<QString> m_importedAssetFormats;  // of the open scene
    bool m_sceneEndPending = false;
    // How much of the session's lists earlier scene ends took.
    size_t m_snapshotsEnded = 0;
    size_t m_walkthroughsEnded = 0;
    size_t m_batchesEnded = 0;
};

// The present value of a renderer option by its name; an invalid value when it cannot be read.
using RendererOptionReader = std::function<QVariant(const char* name)>;

}  // namespace kestrix
