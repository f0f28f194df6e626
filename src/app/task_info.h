// Task records: what other parts of the program ask the application to do once it is ready.
// Records are plain structures passed around as shared pointers to their common head, so that
// the concrete record is destroyed correctly when the last owner lets go.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "src/ui/dialogs/render_elements/matte_config.h"

namespace kestrix {

// What a job may ask, wherever it comes from (the command line, the command server, a
// panorama's size rounded to whole faces): sides in pixels, samples a pixel.
inline constexpr int kJobMinSide = 128;
inline constexpr int kJobMaxSide = 16384;
inline constexpr int kJobMaxSamples = 100000;

enum TaskType : int32_t {
    kTaskOfflineRender = 1,
    kTaskOfflineContinue = 2,
    kTaskOfflineCancel = 3,
    kTaskOfflineWaitDone = 4,
    kTaskLoadScene = 5,
    kTaskLoadConfig = 6,
    kTaskAppendScene = 7,
    kTaskSetCamera = 8,
    kTaskSetSceneState = 9,
    kTaskSetAppProperty = 10,
    kTaskSetRenderProperty = 11,
    kTaskStartBatch = 12,
    kTaskEndBatch = 13,
};

struct BaseTaskInfo {
    int32_t type = 0;
    int32_t taskId = -1;    // -1 until the record is queued
    bool fromHost = false;  // sent through the command server: nobody at the window answers for it
};

// Who started an offline job.
enum OfflineInitiator : int32_t {
    kInitiatedFromUi = 0,
    kInitiatedFromRenderQueue = 1,
    kInitiatedFromLiveLink = 2,
    kInitiatedFromCommandLine = 3,
};

enum OfflineTaskState : int32_t {
    kOfflineNone = 0,
    kOfflineQueued = 1,
    kOfflineAwaitingUpdate = 2,
    kOfflineRendering = 3,
};

// One offline render job: a still or, when startFrame < endFrame, a sequence. An override that
// is an invalid QVariant leaves the application's own setting in force.
struct OfflineRenderTaskInfo : BaseTaskInfo {
    explicit OfflineRenderTaskInfo(int32_t id = -1) {
        type = kTaskOfflineRender;
        taskId = id;
    }
    TsUtils::CharString outputFile;
    TsUtils::CharString videoFile;
    int32_t state = kOfflineNone;
    int32_t initiatedFrom = kInitiatedFromUi;
    bool continuous = true;
    QVariant useUiParams, lightCache, autoExposure, denoise, denoiserType, denoiseIntermediate, temporal,
        motionBlur, cameraType, pngAlpha, multiFile, width, height, qualityPreset;
    int32_t samplesLeft = 0;
    int32_t samples = 0;
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    int32_t frameCount = 0;
    int32_t currentFrame = 0;
    int32_t frameIndex = 1;
    int32_t frameStep = 1;
    QString frameList;
    float fps = 0.0f;
    // Its place in a render queue's batch of more than one job: job queueJob of queueJobs (0 of
    // 0 outside such a batch).
    int32_t queueJob = 0;
    int32_t queueJobs = 0;
    uint32_t elementMask = 0;  // bit per render element; an EXR output sets 0x3fff
    // The MultiMatte render elements, each with its channels' objects, materials and instancers.
    std::vector<MatteConfig> multiMattes;

    // A sequence of one frame (a range the scene's animation cut to one frame, or a frame list
    // of one frame): written as a sequence's frame (its numbered file, a video of one frame),
    // not as a still.
    bool oneFrameLeft = false;

    // startFrame < endFrame, or a sequence of one frame.
    bool isSequence() const { return startFrame < endFrame || oneFrameLeft; }
    // AwaitingUpdate or Rendering.
    bool isRunning() const { return state == kOfflineAwaitingUpdate || state == kOfflineRendering; }
    // Moves currentFrame to the next frame of the job (frameList, else frameStep on) and counts
    // it in frameIndex; false after a bad frame list, which leaves currentFrame at endFrame.
    bool advanceFrame();
    // A frame of the job follows the current one: a step on must not pass endFrame, or a range
    // that is no whole number of steps would render a frame after its last. The step is added
    // in 64 bits: from a frame near the largest number it would wrap to a negative one.
    bool hasFrameAfterCurrent() const {
        return frameList.isEmpty() ? int64_t(currentFrame) + std::max(1, frameStep) <= endFrame
                                   : currentFrame < endFrame;
    }
};

template <int32_t Type>
struct PlainTaskInfo : BaseTaskInfo {
    PlainTaskInfo() { type = Type; }
};
// Lets a live-link sequence waiting for the host's next frame go on.
using OfflineContinueTaskInfo = PlainTaskInfo<kTaskOfflineContinue>;
using OfflineCancelTaskInfo = PlainTaskInfo<kTaskOfflineCancel>;
// Holds the queue while a job runs.
using OfflineWaitDoneTaskInfo = PlainTaskInfo<kTaskOfflineWaitDone>;
using StartBatchTaskInfo = PlainTaskInfo<kTaskStartBatch>;
using EndBatchTaskInfo = PlainTaskInfo<kTaskEndBatch>;

template <int32_t Type>
struct PathTaskInfo : BaseTaskInfo {
    explicit PathTaskInfo(QString p = {}) : path(std::move(p)) { type = Type; }
    QString path;
};
using LoadSceneTaskInfo = PathTaskInfo<kTaskLoadScene>;
using LoadConfigTaskInfo = PathTaskInfo<kTaskLoadConfig>;

// Appends a scene file at a placement transform: 3x3 matrix rows, then the translation.
struct AppendSceneTaskInfo : PathTaskInfo<kTaskAppendScene> {
    using PathTaskInfo::PathTaskInfo;
    float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

template <int32_t Type>
struct NameTaskInfo : BaseTaskInfo {
    explicit NameTaskInfo(QString n = {}) : name(std::move(n)) { type = Type; }
    QString name;
};
using SetCameraTaskInfo = NameTaskInfo<kTaskSetCamera>;
using SetSceneStateTaskInfo = NameTaskInfo<kTaskSetSceneState>;

template <int32_t Type>
struct PropertyTaskInfo : BaseTaskInfo {
    PropertyTaskInfo(QByteArray n = {}, QVariant v = {}) : name(std::move(n)), value(std::move(v)) {
        type = Type;
    }
    QByteArray name;
    QVariant value;
};
// Sets the AppProps property of that name.
using SetAppPropertyTaskInfo = PropertyTaskInfo<kTaskSetAppProperty>;
// Sets the renderer option of that name; a value the option does not take is not applied.
struct SetRenderPropertyTaskInfo : PropertyTaskInfo<kTaskSetRenderProperty> {
    using PropertyTaskInfo::PropertyTaskInfo;
    QString origin;  // where the value was read, for its warnings; empty for the program's own
};

using TaskPointer = std::shared_ptr<BaseTaskInfo>;

}  // namespace kestrix

// Records travel through queued signals from the command server's thread, known to Qt under the
// name "std::shared_ptr<BaseTaskInfo>" only.
QT_BEGIN_NAMESPACE
template <>
struct QMetaTypeId<kestrix::TaskPointer> {
    enum { Defined = 1 };
    static int qt_metatype_id();
};
QT_END_NAMESPACE

namespace kestrix {
// Registers the record pointer under that name once and returns its id; the dummy pointer makes
// this the type's own registration rather than an alias of it.
inline int registerTaskPointerMetaType() {
    static const int id = qRegisterMetaType<TaskPointer>("std::shared_ptr<BaseTaskInfo>",
                                                         reinterpret_cast<TaskPointer*>(quintptr(-1)));
    return id;
}
}  // namespace kestrix

inline int QMetaTypeId<kestrix::TaskPointer>::qt_metatype_id() {
    return kestrix::registerTaskPointerMetaType();
}
