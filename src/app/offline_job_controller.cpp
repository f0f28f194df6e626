// Offline render jobs: a still or a sequence rendered to disk inside the interactive frame loop,
// one sample per viewport frame, with the names and checks of its output files, the end of a job and the
// optional automatic exit once a job run is over.
#include "src/app/offline_job_controller.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSize>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/softgpu/ray_context.h"
#include "sdkutils/bitmaps/writers/image_output_file.h"
#include "platform/os/replacement_file.h"
#include "platform/os/user_folders.h"
#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/app_timeline.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/app_util.h"
#include "src/app/live_link_watch.h"
#include "src/app/native_paths.h"
#include "src/app/offline_job_host.h"
#include "src/app/offline_jobs.h"
#include "src/app/render_report.h"
#include "src/outputs/image_saving.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/raw_output_elements.h"
#include "src/scene/scene.h"
#include "src/viewport/presentation_services.h"
#include "src/properties/option_table.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace tt = morvekgroup::telemetrics::tamiro;

namespace {

// How long an interrupted job waits for the background writer's frames.
constexpr int kInterruptWriteWaitMs = 30000;
// How often a job waiting for its sample looks whether a progress line is due.
constexpr int kSampleWaitSliceMs = 100;

void printConsole(const char* text) {
    std::printf("%s", text);
    std::fflush(stdout);
}

bool endsWithNoCase(const TsUtils::CharString& text, const char* suffix) {
    return toQString(text).endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

QByteArray bytesOf(const TsUtils::CharString& text) {
    return QByteArray(text.view().data(), static_cast<int>(text.view().size()));
}

// The job's output as people read it: the image file, else the video file.
QString outputName(const OfflineRenderTaskInfo& job) {
    return pathFromBytes(bytesOf(job.outputFile.empty() ? job.videoFile : job.outputFile));
}

// Render elements go into files of their own beside the image.
bool savesElementFiles(const OfflineRenderTaskInfo& job, const AppProps& props) {
    return (job.elementMask != 0 || !job.multiMattes.empty()) && props.snapshotMultiFileElementSave();
}

// EXR and multi-file saves keep the name and carry the frame number in the options; other
// sequence frames get the number into the name.
bool keepsItsName(const OfflineRenderTaskInfo& job, bool multiFile) {
    return multiFile || endsWithNoCase(job.outputFile, ".exr");
}

// The file a save writes the image to: the writer puts the frame into the name of an EXR or
// multi-file frame itself ("shot.0012.exr" for "shot.exr"), so that file is the one to check.
TsUtils::CharString writtenFileName(const TsUtils::CharString& path, bool multiFile, int frame) {
    nebx::ImageSaveOptions options;
    options.multiChannel = multiFile ? 1 : 0;
    options.frame = frame;
    return nebx::savedImageFileName(path.c_str(), options);
}

// A path as a refusal names it. A log line holds about a thousand bytes: the middle of a longer
// path (a file name near the system's limit) gives way, so that the reason after it is kept.
QString namedPath(const QByteArray& file) {
    constexpr int kKept = 120;  // UTF-16 units each side: at most 720 bytes of UTF-8 in all
    const QString path = pathFromBytes(file);
    if (file.size() <= 6 * kKept || path.size() <= 2 * kKept) return path;
    int head = kKept, tail = kKept;
    if (path.at(head - 1).isHighSurrogate()) --head;
    if (path.at(path.size() - tail).isLowSurrogate()) --tail;
    return path.left(head) + QStringLiteral("\u2026") + path.right(tail);
}

QString cannotWrite(const QByteArray& file, const QString& reason) {
    return QString("Cannot write %1: %2").arg(namedPath(file), reason);
}

QString systemReason(int error) { return QString::fromStdString(systemErrorText(error)); }

// The output's name with its folder's links resolved, so that every job names a file alike.
QByteArray absoluteOutputName(const QByteArray& file) {
    char* real = ::realpath(folderOfPath(file).constData(), nullptr);
    if (!real) return file;
    const QByteArray folder(real);
    std::free(real);
    const int slash = file.lastIndexOf('/');
    return folder + (folder.endsWith('/') ? "" : "/") + (slash < 0 ? file : file.mid(slash + 1));
}

// What a job's claim file says: its process, "F" for one file (a still, a video) or "S" for
// an image sequence, the sequence's frames and the output's absolute name.
struct OutputClaimText {
    long pid = 0;
    char kind = 'F';
    int first = 0, last = 0;
    QByteArray name;
    QByteArray text() const {
        return QByteArray::number(qint64(pid)) + ' ' + kind + ' ' + QByteArray::number(first) + ' ' +
               QByteArray::number(last) + '\n' + name;
    }
    bool read(const QByteArray& text) {
        const int end = text.indexOf('\n');
        const QList<QByteArray> fields = text.left(end).split(' ');
        if (end < 0 || fields.size() != 4 || fields[1].size() != 1) return false;
        bool ok[3] = {};
        pid = fields[0].toLong(&ok[0]);
        kind = fields[1][0];
        first = fields[2].toInt(&ok[1]);
        last = fields[3].toInt(&ok[2]);
        name = text.mid(end + 1);
        return ok[0] && ok[1] && ok[2];
    }
    bool overlaps(const OutputClaimText& other) const {
        return name == other.name && kind == other.kind &&
               (kind == 'F' || (first <= other.last && other.first <= last));
    }
};

QByteArray readWholeFile(int fd) {
    QByteArray text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, int(n));
    return text;
}

double secondsOf(const TsUtils::HighResTimer& timer) { return static_cast<double>(timer.elapsed(2)) / 1e6; }

// A frame's render clock and its count of traced rays start together.
void restartFrameClock(TsUtils::HighResTimer& timer, JobProgress& progress) {
    timer.restart(1);
    progress.startFrame(softgpu::tracedRayCount());
}

// A terminal shows the line as it changes; a file or a pipe gets one now and then.

QString buffersRefusal(const OfflineRenderTaskInfo& job, const AppProps& props, const RendererCore* core) {
    const std::string reason = core ? core->sizeRefusal() : std::string();
    if (!reason.empty())
        return QString("Cannot render %1: %2").arg(outputName(job), QString::fromStdString(reason));
    const QSize size = props.snapshotRes();
    // One arg() for all: a '%2' of the file's name is no place for the width.
    return QString("Cannot render %1: the output buffers for %2 x %3 pixels cannot be allocated")
        .arg(outputName(job), QString::number(size.width()), QString::number(size.height()));
}

// Releases the application lock around a call that writes files or ends a job, and takes it again.
class LockRelease {
public:
    explicit LockRelease(std::unique_lock<std::recursive_mutex>& lock) : m_lock(lock) { m_lock.unlock(); }
    ~LockRelease() { m_lock.lock(); }

private:
    std::unique_lock<std::recursive_mutex>& m_lock;
};

// After a job's summary: what the scene's loads dropped or changed, which warnings told of.
// True when the job failed for it: an Alembic cache that could not be read at all leaves a
// picture without the geometry the job was for.
bool showSceneDamage(JobProgress& progress, RendererCore* core) {
    const nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!scene) return false;
    const std::string line = sceneDamageLine(scene->stats().droppedObjects, scene->stats().changedObjects);
    if (!line.empty()) progress.showSummary(line);
    const int64_t unreadable = scene->stats().unreadableAlembicFiles;
    if (unreadable <= 0) return false;
    progress.showSummary("kestrix: the job failed: " + std::to_string(unreadable) +
                         (unreadable == 1 ? " Alembic file of the scene could not be read"
                                          : " Alembic files of the scene could not be read") +
                         ": see the warnings above");
    return true;
}

// After a job's summary: the textures its frames were rendered without, which the errors above
// name. True when there were any: the image is not the one the job asked for.
bool showRefusedTextures(JobProgress& progress, int64_t refused) {
    if (refused <= 0) return false;
    progress.showSummary("kestrix: the job failed: " + std::to_string(refused) +
                         (refused == 1 ? " texture of the scene did not fit in the device's memory and the "
                                         "image lacks it"
                                       : " textures of the scene did not fit in the device's memory and the "
                                         "image lacks them") +
                         ": see the errors above");
    return true;
}

// The usage record of a finished still, or the settings part of a sequence's.
void fillSnapshotUsage(const OfflineJobController& jobs, const AppProps& props,
                       const OfflineRenderTaskInfo& job, int samplesMax, int samplesReached, double seconds,
                       Snapshot& s) {
    s.set_initiated_from(tt::Snapshot::InitiatedFrom(job.initiatedFrom));
    s.set_output_format(tt::Snapshot::OutputFormat(outputUsageFormat(toQString(job.outputFile))));
    s.set_width(uint32_t(props.snapshotRes().width()));
    s.set_height(uint32_t(props.snapshotRes().height()));
    s.set_samples_max(uint32_t(samplesMax));
    s.set_samples_reached(uint32_t(samplesReached));
    s.set_render_time_sec(float(seconds));
    s.set_cam_type(tt::Snapshot::CameraType(snapshotCameraType(job.cameraType.toInt())));
    s.set_png_alpha(props.snapshotPngSaveAlpha());
    s.set_denoise_only_final_pass(!props.snapshotDenoiseIntermediate());
    jobs.fillRenderSettingsUsage(*s.mutable_settings(), true);
    fillRenderElements(job.elementMask, static_cast<int32_t>(job.multiMattes.size()), s);
}

// A debug view whose pass this build lacks: its dispatches have no body, so the job's image
// would be black. Empty when the options choose none, or one that is built.
QString unbuiltDebugViewRefusal(RendererCore* core) {
    const int32_t mode = core ? core->rendererOption("debug_mode").toInt() : 0;
    if (mode != 1 && mode != 2) return QString();
    // The view's name as the option's own items give it.
    const nebx::PropertyList* options = core->rendererOptionList();
    const nebx::Property* property = options ? options->findProperty("debug_mode") : nullptr;
    const nebx::EnumValue* item = property ? property->description().findEnumValue(mode) : nullptr;
    const QString view = item ? QString::fromUtf8(item->label.c_str()) : QString::number(mode);
    return QString(
               "Cannot render the debug view '%1' (debug_mode %2): this build has no pass for it, so the "
               "image would be black")
        .arg(view)
        .arg(mode);
}

// Renderer options this build keeps but has no pass for, turned on where they are off by
// default: the image is rendered without them, and naming them keeps it from looking like a
// fault of the scene.
void warnOfOptionsWithoutPass(RendererCore* core) {
    if (!core) return;
    const nebx::OptionTable table = nebx::rendererOptionTable();
    for (int32_t i = 0; i < table.count; ++i) {
        const nebx::OptionSpec& row = table.rows[i];
        if (!row.withoutPass || nebx::optionDefault(row).asBool() || !core->rendererOption(row.name).toBool())
            continue;
        logWarning("%s (%s) has no effect yet: this build has no %s, so the image is rendered without it",
                   row.label, row.name, row.withoutPass);
    }
}

// What a command-line job whose render elements go into files of their own does not do as
// asked: a video holds none of them, and a PNG's alpha is written as the Alpha element's file.
void warnOfElementFilesLimits(const OfflineRenderTaskInfo& job, const AppProps& props) {
    if (job.initiatedFrom != kInitiatedFromCommandLine || !savesElementFiles(job, props)) return;
    if (job.outputFile.empty()) {
        logWarning(
            "The render elements of the settings file (snapshotElementMask) are not saved: a video "
            "holds the image alone");
    } else if (props.snapshotPngSaveAlpha() && endsWithNoCase(job.outputFile, ".png")) {
        logWarning(
            "-pngAlpha=1 keeps no alpha in %s: with the render elements in files of their own "
            "(snapshotMultiFileElementSave) the alpha is saved as the Alpha element's file",
            job.outputFile.c_str());
    }
}

// The pixels a panorama's sides hold whole: each column on one cube face, each pixel in one
// eye's half of a stereo pair (camera types as the render setup numbers them).
struct PanoramaUnit {
    QSize pixels{1, 1};
    const char* name = "";
    const char* views = "";
};

PanoramaUnit panoramaUnit(int cameraType, bool topBottom) {
    const int eyesAcross = topBottom ? 1 : 2, eyesDown = topBottom ? 2 : 1;
    switch (cameraType) {
        case 1:
            return {{6, 1}, "Cube 6x1", "faces"};
        case 2:
            return {{6 * eyesAcross, eyesDown}, "Stereo Cube 6x1", "faces or eyes"};
        case 4:
            return {{eyesAcross, eyesDown}, "Stereo Spherical", "eyes"};
        default:
            return {};
    }
}

// A side to the nearest whole number of units within the job's sizes.
int wholeUnits(int side, int unit) {
    const int below = side / unit * unit, above = below + unit;
    if (below == side) return side;
    if (below < kJobMinSide) return above;
    if (above > kJobMaxSide) return below;
    return side - below < above - side ? below : above;
}

// A video's sides are the encoder's even ones.
QSize videoSize(const QSize& rendered) {
    return QSize(nebx::evenRecordingSide(rendered.width()), nebx::evenRecordingSide(rendered.height()));
}

// The size of the job's file: its images' where it writes them beside a video.
QSize writtenSize(const OfflineRenderTaskInfo& job, const QSize& rendered) {
    if (!job.outputFile.empty() || job.videoFile.empty()) return rendered;
    return videoSize(rendered);
}

}  // namespace

void OfflineJobController::fillRenderSettingsUsage(RenderSettings& record, bool offline) const {
    // The reader stands in for the core where a test sets one.
    const RendererOptionReader option = [this](const char* name) -> QVariant {
        if (m_rendererOptionReader) return m_rendererOptionReader(name);
        return m_host.core() ? m_host.core()->rendererOption(QByteArray(name)) : QVariant();
    };
    const RendererOptionReader post = [this](const char* name) -> QVariant {
        return m_host.core() ? m_host.core()->postOption(QByteArray(name)) : QVariant();
    };
    fillRenderSettingsOptions(option, post, record);
    const QVariant mode = option("env_use_texture");
    if (mode.isValid())
        record.set_env(tt::RenderSettings::EnvType(
            environmentUsageType(mode.toInt(), option("env_image_path").toString())));
    const SceneProps& scene = *m_host.sceneProps();
    record.set_cam_nondefault_tiltshift(scene.camVertTilt() != 0.0 || scene.camHorTilt() != 0.0 ||
                                        scene.camVertShift() != 0.0 || scene.camHorShift() != 0.0);
    record.set_dof_on(scene.camDof());
    record.mutable_adv()->set_dof_polygonal(scene.camDofPolygonal());
    record.set_cam_use_focal_length(!scene.camUseFov());
    record.set_cam_auto_vert_tilt(scene.camVertTiltCorrection());
    const AppProps& props = *m_host.appProps();
    record.set_render_pause_on_samples_reached(props.pauseOnSamplesReached());
    tt::RenderSettings::PostSettings& postSettings = *record.mutable_post();
    postSettings.set_denoiser_switch_samples(uint32_t(std::max(0, props.denoiserSwitchSamples())));
    postSettings.set_denoiser_offline_temporal(props.snapshotTemporal());
    postSettings.set_denoiser_mode(tt::RenderSettings::DenoiserMode(m_host.chooseDenoiserMode(offline)));
    record.set_cam_clipping(m_host.core() && m_host.core()->cameraClipping());
}

void moveTimelineToSequenceFrame(nebx::AnimationGroupParallel& tracks, int frame, double fps, bool force) {
    const double time = static_cast<double>(frame) / fps;
    // The timeline's trims narrow what it plays, not what a frame shows: a frame before or after
    // them is at its own time, as the scene's animation is, and not at the trim's (which held
    // the cameras and the sun there while the objects moved on). The tracks' span still bounds it.
    const bool unbounded = tracks.isUnbounded();
    tracks.setUnbounded(true);
    tracks.setTime(std::min(std::max(time, tracks.start()), tracks.end()), force);
    tracks.setUnbounded(unbounded);
}

std::string framesOutsideAnimation(int start, int end, int first, int last) {
    std::vector<std::string> runs;
    auto run = [&](int from, int to) {
        if (from <= to)
            runs.push_back(from == to ? std::to_string(from)
                                      : std::to_string(from) + "-" + std::to_string(to));
    };
    run(start, std::min(end, first - 1));
    run(std::max(start, last + 1), end);
    const bool one = runs.size() == 1 && runs[0].find('-') == std::string::npos;
    std::string text = one ? "Frame " : "Frames ";
    for (size_t i = 0; i < runs.size(); ++i) text += (i ? " and " : "") + runs[i];
    text += std::string(one ? " is" : " are") + " outside the scene's animation (frames " +
            std::to_string(first) + "-" + std::to_string(last) + ") and " + (one ? "is" : "are") +
            " not rendered";
    return text;
}

// The frames per second a sequence plays at: the job's own rate, else the application's, else
// 24 (a scene that gives none).
float sequenceRate(const AppProps& props, float jobFps = 0.0f) {
    return jobFps > 0.0f ? jobFps : props.sequenceFPS() > 0.0f ? props.sequenceFPS() : 24.0f;
}

// Saved cameras and a sun on the timeline may play past the scene file's animation: the frames
// they play (at the job's rate, as a sequence moves the timeline) are the sequence's too.
void widenToTimeline(const nebx::AppTimeline* timeline, double fps, int& first, int& last) {
    if (!timeline || !(fps > 0.0) || !(timeline->tracks.duration() > 0.0)) return;
    const double a = std::round(timeline->tracks.start() * fps), b = std::round(timeline->tracks.end() * fps);
    if (!std::isfinite(a) || !std::isfinite(b) || a < INT32_MIN || b > INT32_MAX) return;
    first = std::min(first, int(a));
    last = std::max(last, int(b));
}

bool isHostProcessName(const std::string& baseName) {
    static const char* const hosts[] = {"3dsmax.exe", "sketchup.exe", "cinema 4d.exe", "maya.exe",
                                        "rhino.exe",  "revit.exe",    "houdinifx.exe"};
    const QString name = QString::fromStdString(baseName);
    for (const char* host : hosts)
        if (name.compare(QLatin1String(host), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool OfflineJobController::startOfflineJob(OfflineRenderTaskInfo& t) {
    if (!m_host.renderingInteractive()) return false;
    std::lock_guard<std::recursive_mutex> lock(m_host.appLock());

    AppProps& props = *m_host.appProps();
    if (t.width.isValid() && t.height.isValid() && t.width.toInt() > 0 && t.height.toInt() > 0)
        props.setSnapshotRes(QSize(t.width.toInt(), t.height.toInt()));
    if (t.samples >= 1)
        props.setSnapshotSamples(t.samples);
    else
        t.samples = props.snapshotSamples();
    if (t.qualityPreset.isValid()) {
        props.setQualityPresetRenderDialog(t.qualityPreset.toInt());
        if (m_host.mainWindow()) m_host.mainWindow()->applyQualityPreset(t.qualityPreset.toInt());
    }
    if (t.autoExposure.isValid()) props.setSnapshotAutoExp(t.autoExposure.toBool());
    if (t.denoiserType.isValid()) props.setSnapshotDenoiserType(t.denoiserType.toInt());
    if (t.denoise.isValid()) props.setSnapshotDenoise(t.denoise.toBool());
    if (t.denoiseIntermediate.isValid()) props.setSnapshotDenoiseIntermediate(t.denoiseIntermediate.toBool());
    if (t.temporal.isValid()) props.setSnapshotTemporal(t.temporal.toBool());
    if (t.lightCache.isValid()) props.setSnapshotLightCache(t.lightCache.toBool());
    if (t.motionBlur.isValid()) props.setSnapshotMoblur(t.motionBlur.toBool());
    if (t.pngAlpha.isValid()) props.setSnapshotPngSaveAlpha(t.pngAlpha.toBool());
    if (t.multiFile.isValid()) props.setSnapshotMultiFileElementSave(t.multiFile.toBool());
    if (t.elementMask == 0) t.elementMask = m_host.snapshotElementMask();
    props.setSnapshotFirstFrame(t.startFrame);

    t.state = kOfflineQueued;
    m_currentOfflineJob = OfflineRenderTaskInfo();
    const bool useUiParams = t.useUiParams.isValid() && t.useUiParams.toBool();
    auto openRenderSetup = [&](int first, int last, double fps) {
        m_currentOfflineJob.state = kOfflineQueued;
        m_currentOfflineJob.useUiParams = true;
        if (m_host.mainWindow()) m_host.mainWindow()->openRenderSetup(first, last, fps, true);
    };
    // The job becomes the current one unless its output, or a debug view its options choose, is
    // refused (the job fails then).
    auto takeJob = [&] {
        QString refusal = outputRefusal(t);
        if (refusal.isEmpty()) refusal = unbuiltDebugViewRefusal(m_host.core());
        if (refusal.isEmpty()) refusal = claimOutput(t);
        if (!refusal.isEmpty()) {
            failOfflineJob(refusal);
            return false;
        }
        warnOfOptionsWithoutPass(m_host.core());
        warnOfElementFilesLimits(t, props);
        m_currentOfflineJob = t;
        return true;
    };

    if (t.isSequence()) {
        // The scene's animation and what the timeline plays: a still scene's saved cameras or
        // sun on the timeline have frames of their own too.
        int first = INT32_MAX, last = INT32_MIN;
        if (!m_host.liveLinkInfo().connected && t.frameList.isEmpty() && m_host.core()) {
            if (!m_host.core()->animationFrameRange(first, last)) first = INT32_MAX, last = INT32_MIN;
            widenToTimeline(m_host.timeline(), sequenceRate(props, t.fps), first, last);
        }
        if (first <= last) {
            if (t.startFrame > last || t.endFrame < first) {
                if (consoleMode)
                    std::printf("ERROR: Invalid frame range! (%d-%d is available)\n", first, last);
                logError("Error: Render job frame range is invalid (%d-%d)", t.startFrame, t.endFrame);
                finishJobAndMaybeClose(true);
                return true;
            }
            const int start = std::max(t.startFrame, first), end = std::min(t.endFrame, last);
            if (start != t.startFrame || end != t.endFrame) {
                if (consoleMode) std::printf("WARNING: Frame range clamped to %d-%d.\n", start, end);
                // Standard output may go elsewhere: the log, and a job's standard error, name
                // the frames asked for that will not be rendered.
                logWarning("%s", framesOutsideAnimation(t.startFrame, t.endFrame, first, last).c_str());
            }
            t.startFrame = start;
            t.endFrame = end;
            t.oneFrameLeft = start == end;
        }
        // The command line and the command server leave the count to be derived from the range
        // (in 64 bits: the range of every frame number counts one more than an int holds).
        if (t.frameList.isEmpty() && t.frameCount <= 0)
            t.frameCount = int(std::min<int64_t>(
                INT32_MAX, (int64_t(t.endFrame) - t.startFrame) / std::max(1, t.frameStep) + 1));
        if (useUiParams) {
            openRenderSetup(t.startFrame, t.endFrame, t.fps > 0.0f ? t.fps : 1.0);
        } else if ((!t.outputFile.empty() || !t.videoFile.empty()) && takeJob()) {
            startSequence();
        }
    } else if (useUiParams) {
        openRenderSetup(0, 0, 1.0);
    } else if ((!t.outputFile.empty() || !t.videoFile.empty()) && takeJob()) {
        if (!beginSnapshotRendering()) failOfflineJob(buffersRefusal(t, *m_host.appProps(), m_host.core()));
    }
    return true;
}

QString OfflineJobController::outputRefusal(const OfflineRenderTaskInfo& job) const {
    if (job.outputFile.empty()) {
        if (job.videoFile.empty()) return QString();
        // A video's file is checked as an image's is, so that its refusal gives the reason.
        if (job.isSequence()) return targetRefusal(bytesOf(job.videoFile));
        return cannotWrite(bytesOf(job.videoFile),
                           QString("a still image is not saved as a video; give an image file (%1) or a "
                                   "frame range")
                               .arg(nebx::supportedImageExtensions()));
    }
    const QByteArray file = bytesOf(job.outputFile);
    // A sequence is also written as a video: its containers are named too.
    if (!nebx::isSupportedImageFile(file.constData()))
        return cannotWrite(file, QString("no image format has this file name's extension (supported: %1%2)")
                                     .arg(nebx::supportedImageExtensions(),
                                          job.isSequence() ? "; a sequence's video: mp4, mkv" : ""));
    if (!job.isSequence()) return targetRefusal(file);
    const bool multiFile = savesElementFiles(job, *m_host.appProps());
    if (!keepsItsName(job, multiFile))
        return targetRefusal(bytesOf(frameFileName(job.outputFile, job.startFrame)));
    return targetRefusal(bytesOf(writtenFileName(job.outputFile, multiFile, job.startFrame)));
}

// Each running job of the user holds a claim file in the private temporary folder, locked
// (flock) for as long as it runs: the lock ends with its process however the process ends, and
// a file no job holds is removed by the next claim. Two jobs writing one output would each
// report success while the later one replaced, or mixed frames into, what the other wrote.
QString OfflineJobController::claimOutput(const OfflineRenderTaskInfo& job) {
    releaseOutputClaim();
    // Without its claim the job still runs, but a second job on its output is not refused.
    const auto unclaimed = [](const std::string& where, const char* why) {
        logWarning(
            "Warning: the job's output cannot be claimed in %s (%s): a second job writing it "
            "would not be refused",
            where.empty() ? "the private temporary folder" : where.c_str(), why);
        return QString();
    };
    std::string folder;
    if (kxos::privateTempFolder(folder) != 0) {
        // One that is there belongs to another user or is open to others; else the temporary
        // folder cannot take it, for the system's reason.
        struct stat there;
        if (::lstat(folder.c_str(), &there) == 0) return unclaimed(folder, "it is not a private folder");
        const std::string temp = kxos::tempFolder();
        const int error = ::stat(temp.c_str(), &there) != 0          ? errno
                          : !S_ISDIR(there.st_mode)                  ? ENOTDIR
                          : ::access(temp.c_str(), W_OK | X_OK) != 0 ? errno
                                                                     : 0;
        const std::string why = "the temporary folder " + temp + ": " +
                                (error ? systemErrorText(error) : std::string("it cannot be made there"));
        return unclaimed(folder, why.c_str());
    }
    folder += "/outputs";
    if (kxos::createFolderPath(folder) != 0) return unclaimed(folder, "it cannot be made");
    OutputClaimText mine;
    mine.pid = long(::getpid());
    mine.name = absoluteOutputName(bytesOf(job.outputFile.empty() ? job.videoFile : job.outputFile));
    if (job.isSequence() && !job.outputFile.empty()) {
        mine.kind = 'S';
        mine.first = job.startFrame;
        mine.last = job.endFrame;
    }
    // The claims are read and made under one lock, so that no claim is read half written.
    const int guard = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (guard < 0) return unclaimed(folder, std::strerror(errno));
    while (::flock(guard, LOCK_EX) != 0 && errno == EINTR) {
    }
    QString refusal;
    if (DIR* entries = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name.size() < 6 || name.compare(name.size() - 6, 6, ".claim") != 0) continue;
            const std::string path = folder + "/" + name;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            OutputClaimText other;
            if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                // Its job has ended. One that was killed outright (SIGKILL, the OOM killer, a
                // power loss) left what it was still writing beside its output: that goes too,
                // or each such end leaves another file there. Not while its process id names
                // a process again: those files may be that one's saves under way.
                if (other.read(readWholeFile(fd)) && other.pid > 0 && other.pid <= INT_MAX &&
                    !other.name.isEmpty() && ::kill(pid_t(other.pid), 0) != 0 && errno == ESRCH)
                    kxos::removeTemporariesOf(other.name.toStdString(), pid_t(other.pid));
                ::unlink(path.c_str());
            } else if (refusal.isEmpty() && other.read(readWholeFile(fd)) && other.overlaps(mine))
                refusal = cannotWrite(
                    bytesOf(job.outputFile.empty() ? job.videoFile : job.outputFile),
                    other.kind == 'S'
                        ? QString("another job (process %1) is writing frames %2-%3 of this sequence")
                              .arg(other.pid)
                              .arg(other.first)
                              .arg(other.last)
                        : QString("another job (process %1) is writing this file").arg(other.pid));
            ::close(fd);
        }
        ::closedir(entries);
    }
    if (refusal.isEmpty()) {
        static int claims = 0;
        const std::string path =
            folder + "/" + std::to_string(mine.pid) + "." + std::to_string(claims++) + ".claim";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const QByteArray text = mine.text();
        errno = 0;  // a short write sets none
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size())) {
            m_outputClaim = fd;
            m_outputClaimFile = QByteArray::fromStdString(path);
        } else {
            unclaimed(folder, errno ? std::strerror(errno) : "the claim was written short");
            if (fd >= 0) {
                ::unlink(path.c_str());
                ::close(fd);
            }
        }
    }
    ::close(guard);
    return refusal;
}

void OfflineJobController::releaseOutputClaim() {
    if (m_outputClaim < 0) return;
    ::unlink(m_outputClaimFile.constData());
    ::close(m_outputClaim);
    m_outputClaim = -1;
    m_outputClaimFile.clear();
}

void OfflineJobController::failFrame(int frame, bool video) {
    m_outcome.outputNotWritten();
    if (m_failedFrame >= 0) return;
    m_failedFrame = frame;
    m_failedFrameVideo = video;
}

bool OfflineJobController::backgroundSavesFailed() const {
    return m_host.core() && m_outcome.backgroundSavesFailed(m_host.core()->failedImageSaves());
}

QString OfflineJobController::targetRefusal(const QByteArray& file) const {
    const QString reason = unwritableReason(file);
    return reason.isEmpty() ? QString() : cannotWrite(file, reason);
}

QString OfflineJobController::unwritableReason(const QByteArray& file) const {
    PathStatus target;
    if (statPath(file, target)) {
        if (target.directory) return systemReason(EISDIR);
        if (!target.regular) return "not a regular file";
        // The scene's files, and the images its textures and environment are read from.
        std::vector<QByteArray> inputs = m_host.jobInputs();
        if (m_host.core()) {
            const std::vector<QByteArray> images = m_host.core()->textureFiles();
            inputs.insert(inputs.end(), images.begin(), images.end());
        }
        for (const QByteArray& input : inputs) {
            PathStatus read;
            if (statPath(input, read) && read.device == target.device && read.inode == target.inode)
                return QString("the job reads this file (%1)").arg(pathFromBytes(input));
        }
        // The image would take the log's place, and what the job logs after it would be lost.
        QByteArray log;
        {
            ApplicationLogSink& sink = m_host.log();
            const std::shared_lock<std::shared_mutex> reading(sink.lock);
            if (sink.file.isOpen()) log = QByteArray::fromStdString(sink.file.path());
        }
        PathStatus logged;
        if (!log.isEmpty() && statPath(log, logged) && logged.device == target.device &&
            logged.inode == target.inode)
            return QString("the job writes its log to this file (%1)").arg(pathFromBytes(log));
        if (TsUtils::isKernelFileSystem(file.constData()))
            return "a file of the kernel's virtual file system";
        if (::access(file.constData(), W_OK) != 0) return systemReason(errno);
        return QString();
    }
    if (errno != ENOENT) return systemReason(errno);
    // A link to nothing passes for a new file in its folder, but the writer refuses it only once
    // the frame is rendered, and a sequence would go on past it.
    struct stat link;
    if (::lstat(file.constData(), &link) == 0 && S_ISLNK(link.st_mode)) return "it is a link to nothing";
    const QByteArray folder = folderOfPath(file);
    PathStatus place;
    if (!statPath(folder, place)) return systemReason(errno);
    if (!place.directory) return systemReason(ENOTDIR);
    if (TsUtils::isKernelFileSystem(folder.constData()))
        return "a folder of the kernel's virtual file system";
    if (::access(folder.constData(), W_OK | X_OK) != 0) return systemReason(errno);
    return QString();
}

void OfflineJobController::failOfflineJob(const QString& reason, bool stepFailed) {
    m_progress.closeLine();
    logError("%s", pathToBytes(reason).constData());
    if (m_host.mainWindow() && !consoleMode) m_host.mainWindow()->showStatusMessage(reason, 10000);
    if (stepFailed)
        m_outcome.stepFailed();
    else
        m_outcome.outputNotWritten();
    if (m_inBatch) m_batchFailures << reason;
    if (m_currentOfflineJob.isRunning())
        endOfflineRendering(false);
    else
        finishJobAndMaybeClose(false);
}

void OfflineJobController::startSequence() {
    OfflineRenderTaskInfo& job = m_currentOfflineJob;
    if (job.fps > 0.0f && job.fps != m_host.appProps()->sequenceFPS())
        m_host.appProps()->setSequenceFPS(job.fps);
    if (m_host.core()) {
        m_savedAnimationFps = m_host.core()->animationFrameRate();
        m_host.core()->setAnimationFrameRate(m_host.appProps()->sequenceFPS());
    }
    if (m_host.timeline()) m_timeBeforeSequence = m_host.timeline()->tracks.time();
    job.currentFrame = job.startFrame;
    m_walkthroughIndex = -1;
    if (!beginSnapshotRendering()) {
        failOfflineJob(buffersRefusal(job, *m_host.appProps(), m_host.core()));
        return;
    }
    if (!job.videoFile.empty() && !m_host.startSequenceVideo(pathFromBytes(bytesOf(job.videoFile)))) {
        failOfflineJob(QString("Sequence aborted: the video file %1 cannot be written")
                           .arg(pathFromBytes(bytesOf(job.videoFile))));
        return;
    }
    // Of the video alone: images written beside it keep the size asked.
    if (const QSize asked = m_host.appProps()->snapshotRes(), written = videoSize(asked);
        !job.videoFile.empty() && written != asked)
        logWarning("The video %s is %d x %d, not %d x %d: its encoder takes even sizes only",
                   job.videoFile.c_str(), written.width(), written.height(), asked.width(), asked.height());
    primeSequenceMotion();
    m_sequenceTimer.restart(1);
    if (m_host.telemetry().optIn) {
        const float fps = m_host.appProps()->sequenceFPS();
        const float duration = fps > 0.0f ? static_cast<float>(job.frameCount - 1) / fps : 0.0f;
        m_walkthroughIndex = m_host.telemetry().recordWalkthrough(fps, duration);
    }
}

// A sequence frame's motion (velocity, motion blur) is measured from the scene as the previous
// frame left it, and the blur takes it as one frame interval's. The frame just before is
// rendered here when the sequence did not render it last: a sequence started mid-animation
// does not measure from wherever the timeline stood, nor a frame after a step or a frame list's
// gap from the frame before the gap (smearing it over all the frames between), so that each
// frame is blurred as in a sequence of every frame.
void OfflineJobController::primeSequenceMotion(int64_t renderedLast) {
    const OfflineRenderTaskInfo& job = m_currentOfflineJob;
    if (!m_host.core() || m_host.liveLinkInfo().connected) return;
    const double fps = sequenceRate(*m_host.appProps());
    // The scene file's animation and what the timeline plays (a saved camera moves a still scene).
    int first = 0, last = 0;
    if (!m_host.core()->animationFrameRange(first, last)) first = INT32_MAX, last = INT32_MIN;
    widenToTimeline(m_host.timeline(), fps, first, last);
    if (first > last || job.currentFrame <= first) return;
    const int frame = job.currentFrame - 1;
    if (frame == renderedLast) return;
    // Past the first frame only the blur and a saved Velocity read the motion: without them a
    // skipped frame costs nothing.
    if (renderedLast != INT64_MIN && !m_host.appProps()->snapshotMoblur() &&
        !(m_jobElementFlags & nebx::kElementVelocity))
        return;
    if (m_host.timeline()) moveTimelineToSequenceFrame(m_host.timeline()->tracks, frame, fps, true);
    m_host.core()->updateDynamicObjects(static_cast<double>(frame) / fps);
    m_host.core()->renderFrame(0);
    m_host.core()->resetAccumulation();
    restartFrameClock(m_jobTimer, m_progress);
}

bool OfflineJobController::beginSnapshotRendering() {
    OfflineRenderTaskInfo& job = m_currentOfflineJob;
    // Before the job's settings change the image shown: the frames a viewport recording is due
    // since its last frame (the job's set-up took their time) are of the viewport's image, and
    // the sound it captured meanwhile goes with them.
    m_host.holdViewportRecording();
    m_outcome.countSavesFrom(m_host.core() ? m_host.core()->failedImageSaves() : 0);
    if (m_host.core()) m_host.core()->takeFirstFailedSaveFrame();
    m_failedFrame = -1;
    m_failedFrameVideo = false;
    m_outcome.takeRefusedTextures();
    m_host.setRenderingOffline(false);
    job.state = kOfflineRendering;
    if (m_host.playing()) m_host.onToggleAnimation(false);
    const bool moreFrames = job.isSequence() && job.hasFrameAfterCurrent();
    if (m_host.mainWindow())
        m_host.mainWindow()->beginSnapshotSequence(moreFrames ? job.frameCount : 1, job.queueJob,
                                                   job.queueJobs);
    // A job renders: the run action shows it running.
    if (m_host.pauseFlags() != 0 && m_host.mainWindow()) m_host.mainWindow()->showPauseFlags(0);
    m_host.setPauseFlags(0);
    if (job.samples <= 0) job.samples = m_host.appProps()->snapshotSamples();
    job.samplesLeft = job.samples;
    const bool sized = applySnapshotSettings();
    applyJobMattes(job);
    m_progress.start();
    m_progressDone = -1;
    restartFrameClock(m_jobTimer, m_progress);
    return sized;
}

namespace {

// Sets an option the core has to the value when it differs, keeping the value it had in saved
// the first time (what the interactive settings put back).
void setJobOption(RendererCore& core, bool post, const char* name, const QVariant& value,
                  QList<QPair<QByteArray, QVariant>>& saved) {
    const QByteArray key(name);
    const QVariant before = post ? core.postOption(key) : core.rendererOption(key);
    if (!before.isValid()) return;
    QVariant wanted = value;
    if (!wanted.convert(before.userType()) || wanted == before) return;
    bool known = false;
    for (const auto& option : saved) known = known || option.first == key;
    if (!known) saved.append({key, before});
    if (post)
        core.setPostOption(key, wanted);
    else
        core.setRendererOption(key, wanted);
}

}  // namespace

bool OfflineJobController::applySnapshotSettings() {
    // The interactive request comes back after the job (the size the user asked for, not the one
    // the filter made of it); before any request, the size rendered.
    const QSize requested = m_host.requestedResolution();
    const QSize interactive =
        requested.width() > 0 && requested.height() > 0 ? requested : m_host.renderResolution();
    if (!m_interactive.isSetAside())
        m_interactive.setAside(interactive.width(), interactive.height(), m_host.sceneProps()->camType(),
                               m_host.sceneProps()->camOrthoWidth());
    AppProps& props = *m_host.appProps();
    if (m_host.core()) {
        RendererCore& core = *m_host.core();
        auto post = [&](const char* name, const QVariant& value) {
            setJobOption(core, true, name, value, m_jobPostOptions);
        };
        auto renderer = [&](const char* name, const QVariant& value) {
            setJobOption(core, false, name, value, m_jobRendererOptions);
        };
        // The denoiser's full blend, except for the renderer's own denoiser; none without denoising.
        if (m_host.chooseDenoiserMode(true) != 1) post("denoiser_duration", 1.0);
        post("auto_exposure", props.snapshotAutoExp());
        if (!props.snapshotDenoise()) post("denoiser_duration", 0.0);
        post("motion_blur_on", props.snapshotMoblur());
        renderer("lc_enabled", props.snapshotLightCache());
        const QVariant samples = core.rendererOption("lc_sample_limit");
        if (samples.isValid() && samples.toInt() < 1024) renderer("lc_sample_limit", 1024);
        post("hdr_on", false);
    }
    // The job's size may be below the viewport's interactive minimum.
    if (QWidget* viewport = m_host.mainWindow() ? m_host.mainWindow()->viewportWidget() : nullptr)
        viewport->setMinimumSize(0, 0);
    // A panorama whose size splits a cube face or an eye's half would blend two views in a
    // pixel: the job renders the nearest size that does not, and says so.
    const int cameraType = m_currentOfflineJob.cameraType.isValid() ? m_currentOfflineJob.cameraType.toInt()
                                                                    : m_host.sceneProps()->camType();
    const PanoramaUnit unit = panoramaUnit(cameraType, props.snapshotTopBottom());
    if (const QSize asked = props.snapshotRes(), u = unit.pixels;
        asked.width() % u.width() != 0 || asked.height() % u.height() != 0) {
        const QSize whole(wholeUnits(asked.width(), u.width()), wholeUnits(asked.height(), u.height()));
        logWarning(
            "The %s panorama is rendered %d x %d, not %d x %d: its width a multiple of %d and its "
            "height of %d, so that no pixel spans two %s",
            unit.name, whole.width(), whole.height(), asked.width(), asked.height(), u.width(), u.height(),
            unit.views);
        props.setSnapshotRes(whole);
    }
    const QSize size = props.snapshotRes();
    // The elements a job saves are rendered with it: into files of their own, or as channels
    // of the one multi-channel EXR file.
    const bool exrChannels =
        m_currentOfflineJob.elementMask != 0 && endsWithNoCase(m_currentOfflineJob.outputFile, ".exr");
    m_jobElementFlags = savesElementFiles(m_currentOfflineJob, props) || exrChannels
                            ? m_currentOfflineJob.elementMask & nebx::kRenderElementMask
                            : 0;
    // The job's own failure report says why when the buffers cannot be made: what the
    // renderer logs of it stays in the log.
    bool sized;
    {
        const LogOnlyScope refusalInLog;
        sized = m_host.changeResolution(size.width(), size.height(), true, m_jobElementFlags,
                                        int(m_currentOfflineJob.multiMattes.size()), false) ||
                !m_host.core();
    }
    // A sequence's motion (and motion blur) spans its frame interval; a still has none.
    if (m_host.core()) {
        const float fps = sequenceRate(props);
        m_host.core()->setJobMotion(m_currentOfflineJob.isSequence() ? fps : 0.0);
        m_host.core()->resetAccumulation();
    }
    // A job without a camera type renders with the present one, and with its orthographic width:
    // the job's width belongs to the type it chose.
    if (m_currentOfflineJob.cameraType.isValid()) {
        m_host.sceneProps()->setCamType(m_currentOfflineJob.cameraType.toInt());
        m_host.sceneProps()->setCamOrthoWidth(props.snapshotOrthoWidth());
    }
    if (m_host.core()) {
        constexpr float kDegrees = 3.1415927f / 180.0f;
        const double metersScale =
            m_host.sceneProps()->renderMetersScale() > 0.0 ? m_host.sceneProps()->renderMetersScale() : 1.0;
        const uint32_t flags = (props.snapshotRotFocus() ? 1u : 0u) | (props.snapshotTopBottom() ? 2u : 0u);
        m_host.core()->setStereoCamera(props.snapshotFovX() * kDegrees, props.snapshotFovY() * kDegrees,
                                       float(props.snapshotEyeDistMM() * (0.001 / metersScale)), flags);
    }
    return sized;
}

void OfflineJobController::restoreInteractiveSettings() {
    if (QWidget* viewport = m_host.mainWindow() ? m_host.mainWindow()->viewportWidget() : nullptr)
        viewport->setMinimumSize(1, 1);
    if (!m_interactive.isSetAside()) return;
    m_jobElementFlags = 0;
    clearJobMattes();
    // The light cache and auto exposure go back before the job's size, the denoiser blend,
    // motion blur and HDR after it.
    const auto putBack = [this](bool autoExposure) {
        for (const auto& option : m_jobPostOptions)
            if ((option.first == "auto_exposure") == autoExposure)
                m_host.core()->setPostOption(option.first, option.second);
    };
    if (m_host.core()) {
        for (const auto& option : m_jobRendererOptions)
            m_host.core()->setRendererOption(option.first, option.second);
        putBack(true);
    }
    m_jobRendererOptions.clear();
    if (m_interactive.width() > 0 && m_interactive.height() > 0)
        m_host.changeResolution(m_interactive.width(), m_interactive.height(), false, 0, 0, true);
    if (m_host.core()) putBack(false);
    m_jobPostOptions.clear();
    if (m_host.sceneProps()->camType() != m_interactive.camType())
        m_host.sceneProps()->setCamType(m_interactive.camType());
    if (m_host.sceneProps()->camOrthoWidth() != m_interactive.orthoWidth())
        m_host.sceneProps()->setCamOrthoWidth(m_interactive.orthoWidth());
    if (m_host.core()) m_host.core()->setJobMotion(-1.0);
    m_interactive.putBack();
    if (m_host.core()) m_host.core()->resetAccumulation();
}

void OfflineJobController::countOfflineFrame(int frameResult) {
    std::unique_lock<std::recursive_mutex> lock(m_host.appLock());
    OfflineRenderTaskInfo& job = m_currentOfflineJob;
    if (!job.isRunning()) return;
    // The frames counted before this one have run: the loop waited for each before the next.
    showWindowProgress();
    if (frameResult == nebx::kStructuresOutOfMemory) {
        const QString reason =
            QString("Cannot render %1: %2").arg(outputName(job), nebx::kStructureMemoryMessage);
        LockRelease unlocked(lock);
        failOfflineJob(reason, true);
        return;
    }
    if (frameResult == 3 || frameResult == 4) {
        const QString reason =
            QString("Cannot render %1: the output buffers are missing or the scene is broken")
                .arg(outputName(job));
        LockRelease unlocked(lock);
        failOfflineJob(reason);
        return;
    }
    if (job.state != kOfflineRendering) return;
    // A scene's first frame on several devices is not post-processed, so a job whose first
    // sample fell on it would save a black image: that frame only warms up, and the job's
    // samples start anew.
    if (frameResult == 0 && job.samplesLeft == job.samples && m_host.core() &&
        !m_host.core()->lastFrameShown()) {
        m_host.core()->resetAccumulation();
        restartFrameClock(m_jobTimer, m_progress);
        return;
    }
    // A scene change applied during the frame (a live-link host's edit) restarted the image:
    // the samples taken before it are gone, so the frame counts its samples anew and is saved
    // with all it asked for, of the changed scene.
    if (job.samplesLeft < job.samples && m_host.core() && m_host.core()->accumulatedSamples() == 1)
        job.samplesLeft = job.samples;
    // Adaptive sampling: every pixel reached the noise threshold, and the frame is done with
    // the samples the core took (the frame that found it traced none). The job's last frame
    // may have traced none too: the pixels hold what the core took, not the frames counted.
    int converged = m_host.core() ? m_host.core()->convergedSamples() : 0;
    if (converged <= 0) {
        if (--job.samplesLeft > 0) {
            reportJobProgress();
            return;
        }
        converged = m_host.core() ? m_host.core()->convergedSamplesAtEnd() : 0;
    }
    if (converged > 0) {
        const int taken = std::min(job.samples, converged);
        m_progress.showSummary("kestrix: every pixel reached the noise threshold after " +
                               std::to_string(taken) + " of " + std::to_string(job.samples) + " samples");
        job.samplesLeft = job.samples - taken;
    }
    {
        LockRelease unlocked(lock);
        // The save waits for the frame's last sample: the progress line keeps coming meanwhile,
        // and the window's count reaches the frame's samples only once they have run. A frame
        // whose pixels all converged is done too: its save is no render still to come.
        waitForJobSample();
        showWindowProgress(true);
        if (!job.isSequence()) {
            saveOfflineFrame(true);
        } else if (job.hasFrameAfterCurrent()) {
            const int frame = job.currentFrame;
            saveOfflineFrame(true);
            if (m_outcome.outputFailed())
                failOfflineJob(
                    QString("Sequence %1 aborted at frame %2: %3")
                        .arg(m_failedFrameVideo ? pathFromBytes(bytesOf(job.videoFile)) : outputName(job),
                             QString::number(m_failedFrame >= 0 ? m_failedFrame : frame),
                             m_failedFrameVideo ? "the video frame was not written"
                                                : "the frame's image was not written"));
            else if (job.advanceFrame())
                primeSequenceMotion(frame);
        } else {
            endOfflineRendering(true);
        }
    }
    if (m_host.core()) m_host.core()->resetAccumulation();
    restartFrameClock(m_jobTimer, m_progress);
}

void OfflineJobController::holdJobClocks(int64_t milliseconds) {
    if (!m_currentOfflineJob.isRunning() || milliseconds <= 0) return;
    for (TsUtils::HighResTimer* timer : {&m_jobTimer, &m_sequenceTimer}) {
        const int64_t ticks = milliseconds * timer->frequency / 1000;
        timer->start += ticks;
        timer->lastLap += ticks;
    }
}

void OfflineJobController::saveOfflineFrame(bool save) {
    std::unique_lock<std::recursive_mutex> lock(m_host.appLock());
    OfflineRenderTaskInfo& job = m_currentOfflineJob;
    const bool multiFile = savesElementFiles(job, *m_host.appProps());
    const double renderSeconds = static_cast<double>(m_jobTimer.elapsed(1)) / 1000.0;
    RenderFigures figures;
    const QSize written = writtenSize(job, m_host.appProps()->snapshotRes());
    figures.width = written.width();
    figures.height = written.height();
    figures.samples = job.samples - job.samplesLeft;
    figures.renderSeconds = secondsOf(m_jobTimer);
    m_frameRenderSeconds = figures.renderSeconds;
    figures.rays = m_progress.frameRays(softgpu::tracedRayCount());
    if (job.isRunning() && save && m_host.core())
        m_outcome.noteRefusedTextures(m_host.core()->refusedTextures());

    if (job.isRunning() && job.isSequence()) {
        // A frame written (an image, or a video's frame in a video-only job) is counted and summed
        // up: its summary line, the sequence's total and the checks that follow it (what the
        // scene's loads dropped).
        const auto sumUp = [&](const TsUtils::HighResTimer& writeTimer) {
            figures.saveSeconds = secondsOf(writeTimer);
            m_progress.countFrame(figures);
            m_progress.showSummary(
                frameSummaryLine(job.currentFrame, job.frameIndex, job.frameCount, figures));
        };
        if (save && !job.outputFile.empty()) {
            const TsUtils::CharString file = keepsItsName(job, multiFile)
                                                 ? job.outputFile
                                                 : frameFileName(job.outputFile, job.currentFrame);
            const TsUtils::HighResTimer saveTimer;
            {
                LockRelease unlocked(lock);
                if (!saveOutput(file, true, multiFile)) failFrame(job.currentFrame);
            }
            if (!m_outcome.outputFailed()) sumUp(saveTimer);
        }
        if (save && !job.videoFile.empty()) {
            const TsUtils::HighResTimer encodeTimer;
            if (!m_host.recordVideoFrame())
                failFrame(job.currentFrame, true);
            else if (job.outputFile.empty())
                sumUp(encodeTimer);
        }
        // Earlier frames that the background writer could not write end the sequence too; the
        // writer tells which frame failed, which may be one before this.
        if (backgroundSavesFailed()) {
            const int32_t failed = m_host.core()->takeFirstFailedSaveFrame();
            failFrame(failed >= 0 ? failed : job.currentFrame);
        }
        job.samplesLeft = job.samples;
        if (m_host.mainWindow())
            m_host.mainWindow()->endSnapshot(QString(), renderSeconds, 0.0, job.frameIndex, job.frameCount,
                                             !save, true, QString());
        restartFrameClock(m_jobTimer, m_progress);
        if (!job.continuous) job.state = kOfflineAwaitingUpdate;
        return;
    }

    QString fileName;
    bool saved = false;
    QString failure;  // why the image was not saved, when the writer said
    if (save && !job.outputFile.empty()) {
        // A denoiser that runs only at the end: one more frame, denoised, so that the saved
        // image is (a still stopped early renders one more sample; one at its limit, or whose
        // pixels all reached the noise threshold, is processed again, unless the Intel
        // denoiser of the chain already denoised its last sample, which would only be
        // denoised once more the same way).
        const bool atLimit = job.samplesLeft <= 0 || (m_host.core() && m_host.core()->convergedSamples() > 0);
        // The frame loop makes a job's image only of the frames it shows (five times a second):
        // a still stopped early holds the image of an earlier sample than the summary counts.
        // The frame below makes it afresh: the final denoise's, or one at the samples rendered.
        const bool stale = job.isRunning() && !atLimit && m_host.core();
        if (stale) m_host.core()->setPresentFrames(true);
        if (!m_host.appProps()->snapshotDenoiseIntermediate() && m_host.appProps()->snapshotDenoise() &&
            m_host.core() && !(atLimit && m_host.core()->lastFrameIntelDenoised())) {
            const bool finalDenoise = m_host.core()->setFinalDenoise(true);
            if (!atLimit || finalDenoise) {
                m_host.core()->setPostOption("skip_denoising", false);
                m_host.core()->renderFrame(atLimit ? job.samples : 0);
            }
            if (finalDenoise) {
                // The image is still saved, undenoised, but the job does not end as a success.
                if (m_host.core()->finalDenoiseFailed()) {
                    logError("The denoiser failed: %s is saved without denoising.", job.outputFile.c_str());
                    if (consoleMode)
                        printConsole("ERROR: The denoiser failed: the image is saved without denoising.\n");
                    m_outcome.stepFailed();
                }
                m_host.core()->setFinalDenoise(false);
            }
        } else if (stale) {
            // At the limit of the samples taken: the accumulation composed again, tracing none.
            m_host.core()->renderFrame(1);
        }
        fileName = pathFromBytes(bytesOf(job.outputFile));
        const TsUtils::CharString file = job.outputFile;
        const TsUtils::HighResTimer saveTimer;
        // Frames that traced no sample leave the cleared buffers: their black image must not
        // take the file's place as if it were the render.
        const bool nothingTraced =
            job.isRunning() && m_host.core() && m_host.core()->accumulatedSamples() == 0;
        if (nothingTraced) {
            logError("Nothing was rendered (no sample was traced): %s is not saved.", job.outputFile.c_str());
            if (consoleMode) printConsole("ERROR: Nothing was rendered: the image is not saved.\n");
            m_outcome.outputNotWritten();
        } else {
            LockRelease unlocked(lock);
            saved = saveOutput(file, false, multiFile, &failure);
            if (!saved) {
                m_outcome.outputNotWritten();
                // The status bar holds it only until the next job: a batch's end tells it too.
                if (m_inBatch)
                    m_batchFailures
                        << (failure.isEmpty()
                                ? QString("Failed to save image %1 (the Debug Log says why)").arg(fileName)
                                : QString("Failed to save image %1: %2").arg(fileName, failure));
            }
        }
        figures.saveSeconds = secondsOf(saveTimer);
        figures.loadSeconds = m_host.loadSeconds();
        if (job.isRunning() && !m_outcome.outputFailed()) {
            // The warnings' repeats come before the summary that points up at them.
            m_progress.closeLine();
            writeRepeatedWarnings(m_host.log());
            m_progress.showSummary(stillSummaryLine(figures));
            if (showSceneDamage(m_progress, m_host.core())) m_outcome.stepFailed();
            if (showRefusedTextures(m_progress, m_outcome.takeRefusedTextures()))
                m_outcome.outputNotWritten();
        }
    }
    const double writeSeconds = static_cast<double>(m_jobTimer.elapsed(1)) / 1000.0 - renderSeconds;
    restoreInteractiveSettings();
    if (m_host.mainWindow())
        m_host.mainWindow()->endSnapshot(fileName, renderSeconds, writeSeconds, 1, 1, !save,
                                         fileName.isEmpty() || saved, failure);
    // Only a job that ran is recorded, not an abort with nothing running.
    if (m_host.telemetry().optIn && job.isRunning())
        fillSnapshotUsage(*this, *m_host.appProps(), job, job.samples, job.samples - job.samplesLeft,
                          renderSeconds + writeSeconds, *m_host.telemetry().recordSnapshot());
    m_host.setRenderingInteractive();
    m_currentOfflineJob = OfflineRenderTaskInfo();
    finishJobAndMaybeClose(false);
}

void OfflineJobController::cancelRunningJob() {
    if (m_currentOfflineJob.isRunning()) endOfflineRendering(false);
}

void OfflineJobController::removeInterruptedJobFiles(const char* name) {
    // Not under the application lock: a thread that holds it must not stop the program's end.
    const OfflineRenderTaskInfo& job = m_currentOfflineJob;
    // The background writer goes on with the frames it was handed: one it is starting would
    // make its temporary file again after the removal (and leave it), so they are finished
    // first. Its queue is bounded, and so is the wait: a write that hangs (a lost network
    // folder) must not keep the program alive after a hangup, when no second signal comes.
    // A second signal still ends the program at once.
    bool writesPending = false;
    if (!job.outputFile.empty() && m_host.core()) {
        QElapsedTimer waited;
        waited.start();
        while ((writesPending = m_host.core()->hasPendingImageWrites()) &&
               waited.elapsed() < kInterruptWriteWaitMs)
            QThread::msleep(10);
    }
    int removed = 0;
    for (const TsUtils::CharString* path : {&job.outputFile, &job.videoFile})
        if (!path->empty()) removed += kxos::removeTemporariesOf(path->c_str(), ::getpid());
    // Its claim goes too: the program ends by the signal, without the destructor that removes it.
    releaseOutputClaim();
    if (job.outputFile.empty() && job.videoFile.empty()) return;
    logWarning("Job interrupted by %s: %d unfinished file(s) removed, finished ones kept", name, removed);
    // A video is finished only at its end: none of its frames is kept, which the line above
    // does not say.
    if (!job.videoFile.empty()) {
        const bool older = ::access(job.videoFile.c_str(), F_OK) == 0;
        logWarning("Job interrupted by %s: the video %s is not written (%d of %d frames rendered)%s", name,
                   job.videoFile.c_str(), m_progress.framesCounted(), job.frameCount,
                   older ? "; the video of that name from before is kept unchanged" : "");
    }
    // Nor is a still before its last sample: the samples it took are lost with it.
    if (!job.isSequence() && job.videoFile.empty() && job.state == kOfflineRendering) {
        const bool older = ::access(job.outputFile.c_str(), F_OK) == 0;
        logWarning("Job interrupted by %s: the image %s is not written (%d of %d samples rendered)%s", name,
                   job.outputFile.c_str(), samplesTraced(), job.samples,
                   older ? "; the image of that name from before is kept unchanged" : "");
    }
    if (writesPending)
        logWarning(
            "The background writer had not finished its frames after %d s; what it still writes may be left unfinished",
            kInterruptWriteWaitMs / 1000);
}

void OfflineJobController::endOfflineRendering(bool completed) {
    m_progress.closeLine();
    std::unique_lock<std::recursive_mutex> lock(m_host.appLock());
    // The last frame goes into the video before the file is closed.
    saveOfflineFrame(completed);
    if (!m_host.finishVideo()) m_outcome.outputNotWritten();
    OfflineRenderTaskInfo& job = m_currentOfflineJob;
    if (job.isRunning() && job.isSequence()) {
        m_lastSequenceTime = static_cast<float>(m_sequenceTimer.elapsed(1)) / 1000.0f;
        if (m_progress.framesCounted() > 0) {
            RenderFigures total = m_progress.sums();
            const QSize written = writtenSize(job, m_host.appProps()->snapshotRes());
            total.width = written.width();
            total.height = written.height();
            total.loadSeconds = m_host.loadSeconds();
            writeRepeatedWarnings(m_host.log());
            // A last frame that was not written leaves the sequence short of it.
            const bool whole = completed && m_progress.framesCounted() >= job.frameCount;
            m_progress.showSummary(
                sequenceSummaryLine(m_progress.framesCounted(), job.frameCount, whole, total));
            if (showSceneDamage(m_progress, m_host.core())) m_outcome.stepFailed();
            if (showRefusedTextures(m_progress, m_outcome.takeRefusedTextures()))
                m_outcome.outputNotWritten();
        }
        if (m_host.mainWindow())
            m_host.mainWindow()->endSequence(m_lastSequenceTime, job.frameIndex, job.frameCount, !completed);
        restoreInteractiveSettings();
        Walkthrough* walkthrough =
            m_host.telemetry().optIn ? m_host.telemetry().walkthrough(m_walkthroughIndex) : nullptr;
        if (walkthrough) {
            walkthrough->set_video_format(
                tt::Walkthrough::VideoFormat(videoUsageFormat(toQString(job.videoFile))));
            // The output description is known once the sequence has ended.
            const int samples = m_host.appProps()->snapshotSamples();
            fillSnapshotUsage(*this, *m_host.appProps(), job, samples, samples, m_lastSequenceTime,
                              *walkthrough->mutable_snapshot_settings());
        }
        m_walkthroughIndex = -1;
        if (m_host.core()) m_host.core()->setAnimationFrameRate(m_savedAnimationFps);
        // Back to the time the user left the timeline at, so that what renders next (a still of
        // the same batch, the viewport) is not the sequence's last frame. The job still runs
        // here, so the animated geometry follows the time too.
        if (m_host.timeline()) m_host.timeline()->tracks.setTime(m_timeBeforeSequence, true);
    }
    m_host.setRenderingInteractive();
    m_currentOfflineJob = OfflineRenderTaskInfo();
    finishJobAndMaybeClose(false);
}

void OfflineJobController::reportJobProgress() {
    const OfflineRenderTaskInfo& job = m_currentOfflineJob;
    if (!m_host.appProps()->consoleStatusEnabled() || !job.isRunning()) return;
    RenderProgress progress;
    const bool sequence = job.isSequence();
    progress.frameIndex = sequence ? job.frameIndex : 1;
    progress.frameCount = sequence ? std::max(1, job.frameCount) : 1;
    progress.samplesDone = samplesTraced();
    progress.samples = job.samples;
    progress.elapsedSeconds = secondsOf(sequence ? m_sequenceTimer : m_jobTimer);
    // Every report looks, also those without a line: the estimate runs from when the count moved.
    const int64_t done = int64_t(progress.frameIndex - 1) * job.samples + progress.samplesDone;
    if (done != m_progressDone) {
        m_progressDone = done;
        m_progressSeconds = progress.elapsedSeconds;
    }
    if (!m_progress.lineDue()) return;
    progress.progressSeconds = m_progressSeconds;
    m_progress.showLine(renderProgressLine(progress));
}

void OfflineJobController::showWindowProgress(bool frameDone) {
    const OfflineRenderTaskInfo& job = m_currentOfflineJob;
    if (m_host.mainWindow())
        m_host.mainWindow()->showSnapshotProgress(job.isSequence() ? job.frameIndex : 1,
                                                  frameDone ? job.samples : job.samples - job.samplesLeft,
                                                  job.samples);
}

int OfflineJobController::samplesTraced() const {
    const OfflineRenderTaskInfo& job = m_currentOfflineJob;
    // A frame is counted as it is handed to the devices: until it has run, its sample is not done.
    const bool traced = !m_host.core() || m_host.core()->waitForPreviousFrame(0);
    return std::max(0, job.samples - job.samplesLeft - (traced ? 0 : 1));
}

void OfflineJobController::waitForJobSample() {
    if (!m_host.core()) return;
    while (m_currentOfflineJob.isRunning() && !m_host.core()->waitForPreviousFrame(kSampleWaitSliceMs))
        reportJobProgress();
}

void OfflineJobController::finishJobAndMaybeClose(bool error) {
    bool outputFailed = m_outcome.takeOutputFailed();
    if (m_outcome.takeCannotFinish()) error = true;
    if (m_outcome.takeStepFailed()) error = true;
    // A job that could not write its output ends a console or auto-closing run; in the window
    // the rest of a render batch still runs (and its end restores the scene).
    if (error || (outputFailed && (consoleMode || m_host.appProps()->snapshotAutoClose())))
        m_host.clearTasks();
    if (!m_host.appProps()->snapshotAutoClose()) {
        releaseOutputClaim();
        m_outcome.stopCountingSaves();
        return;
    }
    // A still ends its job and then the job's end again: the event loop ends once.
    if (!m_outcome.beginClosing()) return;
    m_host.stopIdleTick();
    if (m_host.core() && m_host.core()->hasPendingImageWrites()) {
        if (m_host.mainWindow()) m_host.mainWindow()->showStatusMessage("Writing files...", 10000);
        while (m_host.core()->hasPendingImageWrites()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(20);
        }
    }
    // The last frames of a sequence are written in the background: their failures count here.
    if (backgroundSavesFailed()) {
        logError("Not every image of the job was written.");
        outputFailed = true;
    }
    m_outcome.stopCountingSaves();
    releaseOutputClaim();
    logInfo("Auto-closing...");
    QCoreApplication::exit(outputFailed ? kExitOutputNotWritten : error ? 1 : 0);
}

bool OfflineJobController::saveOutput(const TsUtils::CharString& path, bool async, bool multiFile,
                                      QString* failure) {
    if (!m_host.core()) return false;
    OutputSaveOptions options;
    options.saveAlpha = m_host.appProps()->pngQuickSaveAlpha();
    options.multiFile = multiFile;
    if (m_interactive.isSetAside()) {
        options.saveAlpha = m_host.appProps()->snapshotPngSaveAlpha();
        if (m_currentOfflineJob.isRunning() && m_currentOfflineJob.isSequence())
            options.frame = m_currentOfflineJob.currentFrame;
        if (m_currentOfflineJob.isRunning()) options.renderSeconds = m_frameRenderSeconds;
    }
    const std::string file(path.view());
    const QByteArray written = bytesOf(writtenFileName(path, multiFile, options.frame));
    const QString refusal = unwritableReason(written);
    if (!refusal.isEmpty()) {
        logError("%s", pathToBytes(cannotWrite(written, refusal)).constData());
        logError("Failed to save output to file %s", path.c_str());
        if (failure) *failure = refusal;
        return false;
    }
    if (async) {
        m_host.core()->saveOutputAsync(file, options);
        return true;
    }
    std::string reason;
    if (m_host.core()->saveOutput(file, options, &reason)) return true;
    logError("Failed to save output to file %s", path.c_str());
    if (failure) *failure = QString::fromStdString(reason);
    return false;
}

bool OfflineJobController::continueLiveLinkSequence() {
    OfflineRenderTaskInfo& job = m_currentOfflineJob;
    if (!(job.isRunning() && job.isSequence())) return true;
    // The servers as the live-link controller reads them: the services hold a monitor only
    // where one was given, and without it a connected host reads as gone.
    LiveLinkReadings live;
    if (LiveLinkMonitor* monitor = m_host.liveLinkMonitor()) {
        monitor->lock();
        live = monitor->read();
        monitor->unlock();
    }
    if (live.running && live.clientConnected) {
        // The frame takes the host's changes only before its first sample: those that have
        // reached the servers and are still on their way to the receiver go into it first,
        // since a host sends its frame's edits before its "continue" (on another connection,
        // which may come in ahead of them).
        if (live.changesIncomplete || live.changesWaiting) {
            if (m_host.mainWindow())
                m_host.mainWindow()->showStatusMessage("Waiting for next frame data transfer...", 10000);
            return false;
        }
        std::lock_guard<std::recursive_mutex> lock(m_host.appLock());
        if (m_host.mainWindow()) m_host.mainWindow()->showStatusMessage(QString(), 0);
        m_host.setRenderingOffline((m_host.pauseFlags() & OfflineJobHost::kUserPause) != 0);
        job.state = kOfflineRendering;
        restartFrameClock(m_jobTimer, m_progress);
        return true;
    }
    // The sequence cannot finish: the job run ends as failed, with the reason in the log too,
    // before anyone is told, so that the job's end (its status, an automatic close) never waits
    // for the answer to a box.
    m_outcome.cannotFinish();
    logError("Live link was disconnected while waiting for the next frame update: sequence aborted.");
    endOfflineRendering(false);
    // Nobody answers a box in a console or headless run, nor on a platform without a screen,
    // nor for the host: the modal box would hold the program for good.
    if (nobodyReadsReports() || platformHasNoScreen())
        printConsole("ERROR: Live link disconnected.\n");
    else
        showAppMessageBox(
            m_host.mainWindow() ? m_host.mainWindow()->window() : nullptr, "Error",
            "Live link was disconnected while waiting for next frame update.\n\nAborting sequence.",
            kButtonOk, AppMessageKind::Alert);
    return true;
}

bool OfflineJobController::isHostProcessRunning() {
    if (!m_host.liveLinkInfo().connected) return false;
    std::vector<std::string> names;
    if (!m_host.services().listProcesses || !m_host.services().listProcesses(names)) return true;
    for (const std::string& name : names)
        if (isHostProcessName(name)) return true;
    return false;
}

}  // namespace kestrix
