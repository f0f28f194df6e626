// The application's neighbours as the application shell reaches them: the presentation
// renderer and its device enumeration, the renderer hub and core, the main window, the update
// checker, the live-link servers, the idle tick and the networking library. Each interface
// holds only what start-up, shutdown, the command line and the settings file ask of it, so the
// real subsystems plug in behind it; defaultAppServices() gives what this build has.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdkutils/base/table.h"
#include "src/app/manipulator_values.h"
#include "src/outputs/render_statistics.h"

class QAbstractButton;
class QByteArray;
class QScreen;
class QSize;
class QVariant;
class QWidget;
template <typename T>
class QVector;

namespace nebx {
struct AnimationEditorState;
class CameraConfig;
struct CameraGroupRecord;
struct MaterialBrowserContents;
class TamiroCore;
class TamiroHub;
class PropertyDescription;
class PropertyDescriptionsManager;
class PropertyList;
class PropertyObserver;
class Property;
class Scene;
}  // namespace nebx

namespace kestrix {

class AstrelClient;
class TamiroApp;
struct SceneGeometryStats;

enum DeviceVendor : int32_t { kVendorOther = 0, kVendorIntel = 1, kVendorAmd = 2, kVendorNvidia = 3 };

// One adapter as the enumeration sees it.
struct DeviceInfo {
    int32_t vendor = kVendorOther;
    std::string name;  // UTF-8
    float memoryGB = 0.0f;
    int32_t nodeCount = 0;  // 0 when unknown
    bool compatible = false;
    bool used = false;
    bool requested = false;
    bool hiddenFromCuda = false;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t uuid[4] = {0, 0, 0, 0};  // the adapter's 128-bit identifier, lowest word first
};

// Adapter enumeration without opening devices: the command line's device list and the
// settings file's matching of stored devices.
struct DeviceEnumeration {
    // Every adapter in adapter order; false when the enumeration could not start (it reports
    // that itself).
    std::function<bool(std::vector<DeviceInfo>& devices)> listDevices;
    // The index of the first present adapter with the stored identity, -1 when none has it.
    std::function<int(const DeviceInfo& stored)> deviceIndex;
};

// The presentation renderer: opens the selected devices on the viewport's window.
class PresentationRenderer {
public:
    virtual ~PresentationRenderer() = default;
    // Empty when the renderer is usable, else the reason it is not.
    virtual QString errorMessage() const = 0;
    virtual const std::vector<DeviceInfo>& deviceInfos() const = 0;
    virtual bool hdrOutput() const = 0;
    // Empty when no device of that vendor is present.
    virtual QString nvidiaDriverVersion() = 0;
    virtual QString amdDriverVersion() = 0;
    // The immediate-mode overlay drawn over the viewport.
    virtual void createOverlay(int width, int height) = 0;
    virtual void destroyOverlay() = 0;
    // The viewport's drawable size in device pixels changed: the swap chain follows.
    virtual void resizeViewport(int width, int height) { (void)width, (void)height; }
    // The swap chain's size as the viewport stores it, then the resize in its fixed order
    // (a dimension of 0 keeps the swap chain's own). Renderers without one ignore both.
    virtual void setSwapChainSize(int width, int height) { (void)width, (void)height; }
    virtual void updateSwapChain() {}
    // A viewport recording runs and holds frames.
    virtual bool videoCaptureRunning() const { return false; }
    // The overlay exists, and its display size in pixels.
    virtual bool hasOverlay() const { return false; }
    virtual void setOverlayDisplaySize(int width, int height) { (void)width, (void)height; }
    // The display's device pixels per logical pixel: the overlay's text and widgets keep their
    // size in logical pixels.
    virtual void setOverlayPixelRatio(float ratio) { (void)ratio; }
    virtual QSize overlayDisplaySize() const;
    // Releases the devices and the swap chain; called before the object is deleted.
    virtual void release() = 0;

    // ---- Video recording into file (".mkv": Matroska, else MP4) at width x height, preset
    // 0 to 2, frameRateMilli frames per 1000 seconds. False with the reason in error.
    virtual bool startVideoRecording(const QString& file, int width, int height, int preset,
                                     int frameRateMilli, bool audio, QString& error) {
        (void)file, (void)width, (void)height, (void)preset, (void)frameRateMilli, (void)audio;
        error = "no video encoder in this build";
        return false;
    }
    // One frame of B, G, R, A bytes (rows of width * 4 bytes), recorded `repeat` times;
    // false with the encoder's reason when it was not recorded.
    virtual bool recordVideoFrame(const uint8_t* bgra, int width, int height, int repeat, QString& error) {
        (void)bgra, (void)width, (void)height, (void)repeat;
        error = "no video recording runs";
        return false;
    }
    // Ends a recording (also without one); false with the reason in error when the encoder
    // did not end cleanly or the file was not written whole.
    virtual bool endVideoRecording(QString& error) {
        (void)error;
        return true;
    }
    virtual bool videoRecording() const { return false; }
    // The size a viewport recording started now records at; empty without a renderer that
    // records.
    virtual QSize viewportRecordingSize() const;
    // While held, the running recording's sound leaves out what is captured: its picture leaves
    // out a pause of rendering, and the two stay together.
    virtual void holdVideoSound(bool held) { (void)held; }
    // Why the last recording failed, also one the renderer ended itself (empty: it did not).
    virtual QString lastVideoError() const { return QString(); }

    // ---- The HDR display output. The swap chain takes format 10 (on) or 28 (off) and is
    // rebuilt when that changed; true when it did. Without an HDR display nothing happens.
    virtual bool switchHdrOutput(bool on) {
        (void)on;
        return false;
    }
    // The overlay's pipeline made again for the back buffer's present format.
    virtual void rebuildOverlayPipeline() {}
    // ---- The viewport's input and frame; the defaults take nothing.
    // The overlay is offered every viewport event first; true when it took it. Keys: Qt key,
    // text, modifiers, press; mouse: code (left 1 press / 2 release, middle 3 / 4, right 5 / 6)
    // and position; wheel: position and steps (angle delta / 120).
    virtual bool overlayTakesKey(int key, const QString& text, int modifiers, bool press) {
        (void)key, (void)text, (void)modifiers, (void)press;
        return false;
    }
    virtual bool overlayTakesMouse(int code, int x, int y) {
        (void)code, (void)x, (void)y;
        return false;
    }
    virtual bool overlayTakesWheel(int x, int y, float stepsX, float stepsY) {
        (void)x, (void)y, (void)stepsX, (void)stepsY;
        return false;
    }
    // The swap chain was made or resized and not presented since; the answer clears it.
    virtual bool takeSwapChainResized() { return false; }
    // Whether the overlay takes the viewport's input at all (off during free look when the
    // overlay is unlocked for debugging).
    virtual void setOverlayInputEnabled(bool enabled) { (void)enabled; }
    virtual bool overlayInputEnabled() const { return false; }
    // Whether the overlay (its debug window) is drawn over the viewport's frames; a hidden
    // overlay takes no input.
    virtual void setOverlayShown(bool shown) { (void)shown; }
    virtual bool overlayShown() const { return false; }
    // A paused viewport's frame: the last image again, with the overlay (when shown) drawn
    // afresh over it, presented.
    virtual void presentLastImage() {}
};

// Options of one image save.
struct OutputSaveOptions {
    bool saveAlpha = false;       // an alpha channel in PNG files
    bool multiFile = false;       // each render element into a file of its own
    int32_t frame = -1;           // a sequence frame's number, -1 for none
    double renderSeconds = -1.0;  // the render's seconds for an EXR header, negative for none
};

// The renderer core, as start-up wires it and shutdown takes it apart.
class RendererCore {
public:
    virtual ~RendererCore() = default;
    virtual void setViewportSize(int width, int height) = 0;
    // The viewport's device pixels per logical pixel, for the size of the gizmos.
    virtual void setDisplayPixelRatio(float ratio) { (void)ratio; }
    // No scene, or the scene's data is ready: the viewport may resize the core.
    virtual bool sceneAbsentOrReady() { return true; }
    // Non-zero from the callback asks the load that reported to stop.
    using ProgressCallback = int (*)(void* userData, const char* text, int64_t done, int64_t total);
    virtual void setProgressCallback(ProgressCallback callback, void* userData) = 0;
    // Bit 0 of the flags of the post-processing option "hdr_on": the display can show HDR.
    virtual void setHdrCapable(bool capable) = 0;
    // The seven cloud buffers in the order cloud shape, curl, weather, cirrus,
    // transmittance, in-scatter, irradiance; the core copies what it needs.
    virtual void setCloudTextures(const QByteArray* buffers, int count) = 0;
    virtual void setFontTexture(const unsigned char* pixels, qsizetype bytes, int width, int height) = 0;
    // Watching the renderer option list and the post-processing option list; adding twice
    // keeps one entry.
    virtual void addOptionObserver(nebx::PropertyObserver* observer) = 0;
    virtual void removeOptionObserver(nebx::PropertyObserver* observer) = 0;
    // The renderer options and the post-processing options, for editors bound to them; null
    // for a core without them.
    virtual nebx::PropertyList* rendererOptionList() { return nullptr; }
    virtual nebx::PropertyList* postOptionList() { return nullptr; }
    virtual bool nvidiaDenoiserAvailable() = 0;
    // The Intel denoiser passed its availability check and was not marked as failed.
    virtual bool intelDenoiserAvailable() = 0;
    // The figures the application copies and shows: video memory and the device names.
    virtual nebx::RenderStatistics statistics() = 0;
    // The renderer core the editing commands work on; null for a core without scenes.
    virtual nebx::TamiroCore* tamiroCore() { return nullptr; }
    // Blocks until everything submitted to the devices' queues has run: their render workers
    // are idle after it. Nothing for a core without devices.
    virtual void finishDeviceWork() {}
    // Whether the frame submitted last has run, waiting at most that long for it (0 only asks):
    // the next frame then starts without a wait. True for a core without devices.
    virtual bool waitForPreviousFrame(int milliseconds) {
        (void)milliseconds;
        return true;
    }
    // The clipping switch of the camera the renderer renders through; off without a scene.
    virtual bool cameraClipping() { return false; }

    // ---- Scenes, frames and image files. The defaults stand for a core that has none of it.
    // A new main scene from the file (live-link mode 2 or 3 without a file), its animation
    // looped or not; false when it failed.
    virtual bool loadScene(const QString& path, int liveLinkMode, bool loopAnimation) {
        (void)path, (void)liveLinkMode, (void)loopAnimation;
        return false;
    }
    // One frame: a RenderFrameResult (0 rendered, 1 limit reached and stable, 2 re-processed at
    // the limit, 3 outputs missing or scene broken, 4 scene data not ready). sampleLimit below
    // 1 means none.
    virtual int renderFrame(int sampleLimit) {
        (void)sampleLimit;
        return 3;
    }
    virtual void resetAccumulation() {}
    // Whether the frames rendered from now on are presented in the viewport (they are by
    // default); frames not presented still accumulate and post-process.
    virtual void setPresentFrames(bool present) { (void)present; }
    // The viewport's manipulation tool (the application's current tool, 2 to 5 move, rotate or
    // scale) and whether it works in the object's own axes: from the next frame the selection
    // carries that tool's gizmo.
    virtual void setManipulationTool(int tool, bool localSpace) { (void)tool, (void)localSpace; }
    // The viewport's composition guide: shown or not, which of the five (0 rule of thirds to 4
    // diagonals), mirrored, its line colour (red, green, blue, 0 to 1) and its line width in
    // pixels (odd, 1 to 15; an even width draws one pixel narrower).
    virtual void setGridOverlay(bool shown, int guide, bool flipHorizontal, bool flipVertical,
                                const float colour[3], int lineWidth) {
        (void)shown, (void)guide, (void)flipHorizontal, (void)flipVertical, (void)colour, (void)lineWidth;
    }
    // Selects (in place of the selection) the scene's objects of that name; false when none.
    virtual bool selectObjectsNamed(const QString& name) {
        (void)name;
        return false;
    }
    // Whether the frames shown from now on are denoised as a final image; false when no
    // denoiser can.
    virtual bool setFinalDenoise(bool on) { return !on; }
    // Whether the last frame processed with the final denoise on was saved undenoised.
    virtual bool finalDenoiseFailed() { return false; }
    // Whether the last frame's image is already the one a final denoise makes: the Intel
    // denoiser of its mode denoised it.
    virtual bool lastFrameIntelDenoised() { return false; }
    // Whether the last frame's image went through post-processing; a scene's first frame on
    // several devices does not.
    virtual bool lastFrameShown() { return true; }
    // Adaptive sampling: the samples the frames had taken when every pixel reached the noise
    // threshold (the frames after trace nothing until the accumulation restarts); 0 while
    // pixels still refine.
    virtual int convergedSamples() { return 0; }
    // The same once a job's frames are done: its last frame may have traced nothing, which
    // only the frame after would find out.
    virtual int convergedSamplesAtEnd() { return convergedSamples(); }
    // The samples the accumulation holds since it last restarted; -1 when not known (a debug
    // view draws without counting them).
    virtual int accumulatedSamples() { return -1; }
    // The size frames are rendered at; false when the buffers could not be made.
    virtual bool setRenderSize(int width, int height) {
        (void)width, (void)height;
        return false;
    }
    // The same with the render elements an offline job saves (bits 0 to 14 of the element
    // flags; 0 drops them again); a core without elements takes the size alone.
    virtual bool setRenderSizeWithElements(int width, int height, uint32_t elementFlags) {
        (void)elementFlags;
        return setRenderSize(width, height);
    }
    // The whole resolution request of the render settings: the size with upscaling, the
    // offline switches, the denoiser mode and the render elements; false when the buffers could
    // not be made. A core without render settings takes the size (and the elements) alone.
    struct ResolutionRequest {
        int width = 0, height = 0;
        bool upscale = false, offline = false, denoiserDisabled = false, temporalDenoising = false,
             lightCacheDisabled = false;
        int denoiserMode = 1;
        uint32_t elementFlags = 0;
        int matteCount = 0;
    };
    virtual bool changeResolution(const ResolutionRequest& r) {
        return r.elementFlags ? setRenderSizeWithElements(r.width, r.height, r.elementFlags)
                              : setRenderSize(r.width, r.height);
    }
    // Why the device's memory refused the last size, for the user (what the buffers need, what
    // is free, what to do); empty when no budget refused it.
    virtual std::string sizeRefusal() const { return {}; }
    // Whether the frames are rendered below the display size and upscaled.
    virtual bool upscaling() { return false; }
    // The Intel denoiser may run while rendering interactively (the hub can bar it there).
    virtual bool intelDenoiserInteractive() { return true; }
    // An offline job's stereo and panorama camera: fields of view in radians, the eye distance in
    // scene units and the rotate-about-focus (bit 0) and top-bottom (bit 1) flags; nothing for a
    // core without a camera.
    virtual void setStereoCamera(float fovX, float fovY, float eyeDistance, uint32_t flags) {
        (void)fovX, (void)fovY, (void)eyeDistance, (void)flags;
    }
    // Writes the present image now, the format by the extension; false on failure.
    // The post-processed image as B, G, R, A bytes at width x height (the render size);
    // false when it could not be read.
    virtual bool copyFinalImage(uint8_t* bgra, int width, int height) {
        (void)bgra, (void)width, (void)height;
        return false;
    }
    // failure, when given, receives why a failed save failed, in a few words for the user
    // (empty when only the log says it).
    virtual bool saveOutput(const std::string& path, const OutputSaveOptions& options,
                            std::string* failure = nullptr) {
        (void)path, (void)options, (void)failure;
        return false;
    }
    // Hands the present image to the background writer and returns at once.
    virtual void saveOutputAsync(const std::string& path, const OutputSaveOptions& options) {
        (void)path, (void)options;
    }
    // A write task runs or writes are queued.
    virtual bool hasPendingImageWrites() { return false; }
    // Saves that wrote nothing or failed while writing so far (each one logged), queued ones
    // included once they ran.
    virtual int64_t failedImageSaves() { return 0; }
    // The sequence frame of the first save that failed since the last call; -1 when none
    // failed or that save was of no frame.
    virtual int32_t takeFirstFailedSaveFrame() { return -1; }
    // The image files the scene's textures and environment are read from: a job's output
    // must not replace one.
    virtual std::vector<QByteArray> textureFiles() { return {}; }
    // Textures of the scene the devices could not hold so far, each counted once: the render
    // went on without them.
    virtual int64_t refusedTextures() { return 0; }
    // The texture files the scene's paths did not find since the last call, each once.
    virtual QStringList takeMissingTextures() { return {}; }
    // The first renderer option (post-processing option) with that name takes the value,
    // converted to the option's type; false when there is no such option.
    virtual bool setRendererOption(const QByteArray& name, const QVariant& value) {
        (void)name, (void)value;
        return false;
    }
    // The value of the first renderer option with that name; invalid when there is none.
    virtual QVariant rendererOption(const QByteArray& name);
    // Makes the image file the environment texture, as a dropped HDR file does (the texture
    // used), reading it once; false, with the reader's reason in why and the options as they
    // were, when it cannot be read.
    virtual bool useEnvironmentImage(const QString& file, QString& why) {
        (void)file;
        why = "the renderer reads no images";
        return false;
    }
    virtual bool setPostOption(const QByteArray& name, const QVariant& value) {
        (void)name, (void)value;
        return false;
    }
    // The value of the post-processing option with that name; invalid when there is none.
    virtual QVariant postOption(const QByteArray& name);
    // The scene animation: its frame range (false when the scene has no animation), its frame
    // rate and the time the animated objects are shown at.
    virtual bool animationFrameRange(int& first, int& last) {
        (void)first, (void)last;
        return false;
    }
    virtual double animationFrameRate() { return 0.0; }
    virtual void setAnimationFrameRate(double fps) { (void)fps; }
    virtual void updateDynamicObjects(double seconds) { (void)seconds; }
    // The motion an offline job's velocity output measures: each frame's motion over the
    // interval of a sequence at fps > 0 frames per second, none for a still (0); a negative
    // value goes back to the interactive rule (since the last rendered frame).
    virtual void setJobMotion(double fps) { (void)fps; }

    // ---- Scene states and sun keys: the loaded scene whose objects they reach; null when
    // there is none.
    virtual nebx::Scene* scene() { return nullptr; }

    // ---- The HDR display output: the core's flag and post-processing's final output follow
    // (waiting for the devices first); nothing when the flag already has that value. False
    // when the output could not take the new format and kept the old one.
    virtual bool setHdrOutput(bool on) {
        (void)on;
        return true;
    }
    // Whether the property is the post-processing option of that name.
    virtual bool isPostOption(const nebx::Property& property, const char* name) {
        (void)property, (void)name;
        return false;
    }
    // Whether the property is the renderer option of that name.
    virtual bool isRendererOption(const nebx::Property& property, const char* name) {
        (void)property, (void)name;
        return false;
    }
};

// The renderer hub: devices, queues, plug-ins and pipelines. Built on the start-up thread.
class RendererHub {
public:
    virtual ~RendererHub() = default;
    virtual RendererCore* createCore(int width, int height, int flags) = 0;
    // The renderer's hub, on which panels make cores of their own; null for a stand-in.
    virtual nebx::TamiroHub* tamiroHub() { return nullptr; }
};

// The main window, as far as the application's start-up and shutdown reach it.
class AppMainWindow {
public:
    virtual ~AppMainWindow() = default;
    virtual QWidget* window() = 0;
    virtual QWidget* viewportWidget() = 0;
    // The present target the viewport shows (a softgpu window handle); 0 when the viewport
    // shows nothing and the renderer makes a target of its own.
    virtual qulonglong viewportPresentTarget() { return 0; }
    // Both null at shutdown.
    virtual void setHubAndCore(RendererHub* hub, RendererCore* core) = 0;
    // The first window is about to be shown.
    virtual void completeStartup(const std::vector<DeviceInfo>& devices, QWidget* firstWindow) = 0;
    virtual void setCameraResetValues() = 0;
    virtual void setDeviceNames(const QStringList& names) = 0;
    // 0 ms: until replaced.
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
    // The status bar's message now (empty when none, or for a window without one).
    virtual QString statusMessage() const { return QString(); }
    // That message no longer holds: it leaves the status bar, and a lasting warning of that
    // text comes back after a passing message no more.
    virtual void withdrawStatusMessage(const QString& text) { (void)text; }
    // The lasting warning the status bar keeps under passing messages is kept no more: the next
    // message takes its place for good.
    virtual void dropLastingStatusMessage() {}
    // A small busy note with the text centred over the viewport while the caller works on the
    // GUI thread, until closed (closing without one shown does nothing).
    virtual void showWorkInProgress(const QString& text) { (void)text; }
    virtual void closeWorkInProgress() {}
    // 0 to 1000, or below 0 for a busy bar (a step without a count); shows the bar.
    virtual void setProgress(int value) = 0;
    // At a load's end or failure: the bar goes away.
    virtual void hideProgress() {}
    // The button beside the bar that stops a scene load, hidden but while one runs; null for a
    // window without one.
    virtual QAbstractButton* loadStopButton() { return nullptr; }
    virtual void updateRenderStatistics(const nebx::RenderStatistics& statistics) = 0;

    // ---- Offline jobs, live link and the frame loop; the defaults show nothing.
    // The progress display of a job of that many frames, job queueJob of a render queue's
    // queueJobs (0 of 0: no queue's).
    virtual void beginSnapshotSequence(int frames, int queueJob, int queueJobs) {
        (void)frames, (void)queueJob, (void)queueJobs;
    }
    // Frame position, samples done and samples of the running job.
    virtual void showSnapshotProgress(int frame, int samplesDone, int samples) {
        (void)frame, (void)samplesDone, (void)samples;
    }
    // A finished still (with its file name) or sequence frame (without); saved is false for a
    // still whose file could not be written, failure then why (empty when only the log says).
    virtual void endSnapshot(const QString& fileName, double renderSeconds, double writeSeconds,
                             int frameIndex, int frameCount, bool aborted, bool saved,
                             const QString& failure) {
        (void)fileName, (void)renderSeconds, (void)writeSeconds, (void)frameIndex, (void)frameCount,
            (void)aborted, (void)saved, (void)failure;
    }
    virtual void endSequence(double seconds, int framesDone, int frameCount, bool aborted) {
        (void)seconds, (void)framesDone, (void)frameCount, (void)aborted;
    }
    // The animation editor's settings controls (shot mode, time display, snap step, auto
    // transition) into state; false, state untouched, without the editor.
    virtual bool readAnimationEditorSettings(nebx::AnimationEditorState& state) const {
        (void)state;
        return false;
    }
    // Sets those controls, which drives the timeline editor as the user's change would.
    virtual void showAnimationEditorSettings(const nebx::AnimationEditorState& state) { (void)state; }
    // The render set-up dialog for a frame range and frame rate, with the queue flag.
    virtual void openRenderSetup(int startFrame, int endFrame, double fps, bool queue) {
        (void)startFrame, (void)endFrame, (void)fps, (void)queue;
    }
    // The scene closes: the render set-up dialog's queue goes with it.
    virtual void clearRenderQueue() {}
    virtual void applyQualityPreset(int index) { (void)index; }
    // The render-quality preset the window shows (0 Low to 4 Custom); -1 for a window without
    // presets.
    virtual int renderQualityPreset() { return -1; }
    // Makes the preset current and shows it on the window's quality slider, applying nothing.
    virtual void showRenderQualityPreset(int preset) { (void)preset; }
    // The resolution controls show a requested render size (their signals blocked).
    virtual void showResolutionRequest(int width, int height) { (void)width, (void)height; }
    // The size rendered now: the viewport's limits, aspect and the status tag follow.
    virtual void setRenderResolution(int width, int height) { (void)width, (void)height; }
    virtual void hideForLiveLink() {}
    virtual void showAfterLiveLink() {}
    virtual void updateLiveLinkState(int state) { (void)state; }
    // The home screen still exists; closing it shows the main window.
    virtual bool homeWindowExists() { return false; }
    virtual void closeHomeAndShowMainWindow() {}
    // The home screen as the first window: made (null for a window without one), then, once the
    // window finished its start-up onto it, built and shown.
    virtual QWidget* createHomeWindow() { return nullptr; }
    virtual void showHomeWindow(bool startMaximized) { (void)startMaximized; }
    // The material browser has a preview renderer and rendered a pending preview just now.
    virtual bool renderPendingMaterialPreview() { return false; }

    // ---- The panels the editing commands refresh; the defaults show nothing.
    // The Undo and Redo captions (empty: disabled).
    virtual void setUndoRedoCaptions(const QString& undo, const QString& redo) { (void)undo, (void)redo; }
    // The camera history's Undo and Redo captions (empty: disabled).
    virtual void setCameraUndoRedoCaptions(const QString& undo, const QString& redo) {
        (void)undo, (void)redo;
    }
    // Both captions of one history after a push (kind 0), an undo (1) or a redo (2); the
    // window may announce the step. By default the captions above.
    virtual void updateUndoRedoActions(int kind, bool camera, const QString& undo, const QString& redo) {
        (void)kind;
        if (camera)
            setCameraUndoRedoCaptions(undo, redo);
        else
            setUndoRedoCaptions(undo, redo);
    }
    // The transform panel filled with the manipulator of that many selected objects; by default
    // the panel refreshes itself.
    virtual void showManipulator(int selected, const ManipulatorValues& values, bool localSpace) {
        (void)selected, (void)values, (void)localSpace;
        updateTransformPanel();
    }
    // The object tree takes picked objects (cross cursor, no selection) or goes back to
    // selecting; a tree held by another mode of its own is left alone.
    virtual void setObjectTreePicking(bool picking) { (void)picking; }
    // The scene-states chooser refreshed; a saved camera's card shows its linked state's name.
    virtual void refreshSceneStates() {}
    virtual void showCameraSceneState(nebx::CameraConfig* camera, const QString& name) {
        (void)camera, (void)name;
    }
    // A scene state went in at index (delta 1) or out of it (delta -1): the camera groups'
    // linked states follow.
    virtual void moveCameraGroupSceneStates(int index, int delta) { (void)index, (void)delta; }
    // The groups (by position) linked to the state at index; a group linked to it again.
    virtual std::vector<int32_t> cameraGroupsLinkedTo(int index) {
        (void)index;
        return {};
    }
    virtual void linkCameraGroupSceneState(int group, int index) { (void)group, (void)index; }
    virtual void activateMainWindow() {}
    // Camera panel: a card for the saved camera in its group (-1 ungrouped) as the current
    // card; the saved cameras in the panel's display order (left as given by default).
    virtual void addCameraCard(nebx::CameraConfig* camera, int group) { (void)camera, (void)group; }
    virtual void removeCameraCard(nebx::CameraConfig* camera) { (void)camera; }
    // A camera's card put back: beside reference (above or below it) in the list that holds it,
    // else at the end of the group; the current card when current.
    virtual void insertCameraCard(nebx::CameraConfig* camera, int group, const nebx::CameraConfig* reference,
                                  bool above, bool current) {
        (void)reference, (void)above, (void)current;
        addCameraCard(camera, group);
    }
    // The camera's card moved there, as insertCameraCard places one.
    virtual void moveCameraCard(nebx::CameraConfig* camera, int group, const nebx::CameraConfig* reference,
                                bool above) {
        (void)camera, (void)group, (void)reference, (void)above;
    }
    virtual void setCurrentCameraCard(nebx::CameraConfig* camera) { (void)camera; }
    virtual void orderCamerasAsPanel(QVector<nebx::CameraConfig*>& cameras) { (void)cameras; }
    // The camera panel's groups by position, as the history takes them out and puts them back.
    virtual bool cameraGroupState(int group, QString& name, int& sceneState, bool& expanded) {
        (void)group, (void)name, (void)sceneState, (void)expanded;
        return false;
    }
    virtual void insertCameraGroup(int group, const QString& name, int sceneState, bool expanded) {
        (void)group, (void)name, (void)sceneState, (void)expanded;
    }
    virtual void removeCameraGroup(int group) { (void)group; }
    virtual void renameCameraGroup(int group, const QString& name) { (void)group, (void)name; }
    // The scene state linked to a camera group, -1 none.
    virtual int cameraGroupSceneState(int group) {
        (void)group;
        return -1;
    }
    // The camera panel's groups for the scene-changes file, and back from it once the file's
    // cameras are in; false for a window without the panel. Clearing empties the panel (the
    // scene closed).
    virtual bool cameraGroupRecords(std::vector<nebx::CameraGroupRecord>& records) {
        (void)records;
        return false;
    }
    virtual bool restoreCameraGroups(const std::vector<nebx::CameraGroupRecord>& records) {
        (void)records;
        return false;
    }
    virtual void clearCameraGroups() {}
    // Switches the record action off (walkthrough recording stops).
    virtual void stopCameraRecording() {}
    // Unchecks the video recording action and stops the viewport recording.
    virtual void stopRecordingVideo() {}
    // The light-type chooser shows the type (negative: a disc) without emitting its signals.
    virtual void setLightTypeChooser(int type) { (void)type; }
    virtual void updateTransformPanel() {}
    // The object tree panel's items for the subtree of id (count objects).
    virtual void addObjectTreeItems(int id, int count) { (void)id, (void)count; }
    virtual void rebuildLightPanels() {}
    // The selection changed: the object tree and the light panels follow (nothing is recorded).
    virtual void updateSelectedObjects(const TsUtils::Table<int32_t>& deselected,
                                       const TsUtils::Table<int32_t>& selected) {
        (void)deselected, (void)selected;
    }
    // Objects were shown or hidden (ids null: the selected ones): their eye boxes follow.
    virtual void updateObjectVisibility(const TsUtils::Table<int32_t>* ids, bool visible) {
        (void)ids, (void)visible;
    }
    // A scene closes: its panels let go of its objects before they go.
    virtual void clearScenePanels() {}
    virtual void clearMaterialBrowser() {}
    virtual void fillMaterialBrowser(const nebx::MaterialBrowserContents& contents) { (void)contents; }
    // The scene's selection changed: whether anything is selected now.
    virtual void selectionAvailable(bool any) { (void)any; }
    // Appended scenes: their new saved cameras grouped under that name (nothing when the group
    // exists).
    // The name the window shows for a viewport command (1 to 55); empty when it has none.
    virtual QString commandName(int command) {
        (void)command;
        return QString();
    }
    virtual void groupSavedCameras(const QString& group, const std::vector<nebx::CameraConfig*>& cameras) {
        (void)group, (void)cameras;
    }

    // ---- Navigation settings; the defaults show nothing.
    // The shortcut tables show the application's keys again.
    virtual void refillShortcutTables() {}
    // The window's action of a command takes the key (a Qt key code with modifiers, 0 none).
    virtual void applyCommandShortcut(int command, int key) { (void)command, (void)key; }
    // The preset the navigation-preset box shows, -1 for a window without one; showing one
    // there sends no signal.
    virtual int navigationPresetShown() { return -1; }
    virtual void showNavigationPreset(int preset) { (void)preset; }
    // The orbit-pivot tool button's default action becomes that of pivot type 0, 1 or 2.
    virtual void setPivotToolDefault(int pivotType) { (void)pivotType; }

    // ---- Viewport input and the viewport frame; the defaults do nothing.
    // A command the window carries out: 9 and 10 (full screen), 11 (up axis), 17 (collisions),
    // 21 (camera recording), 22 (video recording), 28 (viewport overlay), 36 (render setup).
    virtual void runViewportCommand(int command) { (void)command; }
    // Deletes the selected objects (with their children).
    virtual void deleteSelectedObjects(bool withChildren) { (void)withChildren; }
    // The interface around the viewport.
    virtual bool interfaceHidden() { return false; }
    virtual void setInterfaceHidden(bool hidden) { (void)hidden; }
    // Whether the tool-bar button of a tool command (23 to 29) is enabled.
    virtual bool toolCommandEnabled(int command) {
        (void)command;
        return true;
    }
    // The light-type list of the placing tool.
    virtual int lightTypeCount() { return 0; }
    virtual void selectLightType(int index) { (void)index; }
    // The saved-camera index of the camera panel's current card, -1 none.
    virtual int currentCameraCardIndex() { return -1; }
    // The picture's room inside the viewport's frame, in device pixels; false when there is no
    // viewport.
    virtual bool viewportRoom(int& width, int& height) {
        (void)width, (void)height;
        return false;
    }
    // The pause action shows the pause flags (checked at 0).
    virtual void showPauseFlags(uint32_t flags) { (void)flags; }
    // ---- Render settings and navigation modes; the defaults show nothing.
    // The resolution-filter tool button shows the filter in force.
    virtual void updateResolutionFilterButton() {}
    // The timeline's resolution controls without their signals: a size of 0 x 0 clears the
    // override box.
    virtual void showTimelineResolution(int width, int height) { (void)width, (void)height; }
    // The animation controls follow the scene animation's playing state.
    virtual void updateAnimationControls(bool playing) { (void)playing; }
    // The tool widgets are suspended (playback, free look, walking) or shown again.
    virtual void suspendToolWidgets(bool suspend) { (void)suspend; }
    // The tool group's actions, or only the live-link-sensitive one, enabled or disabled.
    virtual void setToolActionsEnabled(bool enabled, bool liveLinkSensitiveOnly) {
        (void)enabled, (void)liveLinkSensitiveOnly;
    }
    // Walk navigation's keys of the navigation pop-up.
    virtual void setWalkNavigationShown(bool on) { (void)on; }
    // The record action's state without running it again.
    virtual void showCameraRecording(bool on) { (void)on; }
    // The viewport's state flags (32: idle at the sample limit).
    virtual void setViewportStateFlag(uint32_t flag, bool on) { (void)flag, (void)on; }
    // ---- Opening scenes; the default shows nothing.
    // The last load's report in the load-information label.
    virtual void showLoadInformation(const QString& text) { (void)text; }
    // The scene-states panel and the cameras' scene-state labels follow the scene states.
    virtual void refreshSceneStateViews() {}
    // The scene's geometry figures (after a load and on every viewport frame).
    virtual void showGeometryStats(const SceneGeometryStats& stats) { (void)stats; }
    // ---- Preference wiring; the defaults show nothing.
    virtual void onAutoUpdateAnimChange(bool enabled) { (void)enabled; }
    virtual void onAlwaysOnTop(bool on) { (void)on; }
    virtual void onRenderMetersScaleChanged(double scale) { (void)scale; }
    // The denoiser-dependent controls for the preference (the interactive denoiser's own only
    // for choice 1).
    virtual void showDenoiserControls(int choice) { (void)choice; }
    // The fixed width of the four side panels.
    virtual void setSidePanelWidth(int width) { (void)width; }
};

// What the application reads of the live-link servers, under their lock.
struct LiveLinkReadings {
    bool running = false;          // the first server runs
    int port = 0;                  // the first server's port
    bool clientConnected = false;  // the distributed renderer is active
    bool secondSession = false;    // a session of the second server runs
    int secondPort = 0;
    // A main scene newer than the loaded one arrived, "AC_SCENE_SENT" and "AC_CHANGE_COMPLETE"
    // were seen.
    bool newSceneReady = false;
    // Changes arrived whose batch is not complete yet.
    bool changesIncomplete = false;
    // Messages of the host reached the servers and are not yet in the receiver.
    bool changesWaiting = false;
    // The end index of the last change buffer the host sent that the receiver holds.
    int64_t changesReceived = 0;
    // Files the host appended that could not be read, counted since the servers were made, and
    // the last one with why.
    int appendFailures = 0;
    std::string lastAppendFailure;
};

class LiveLinkMonitor {
public:
    virtual ~LiveLinkMonitor() = default;
    // The lock of the live-link distributed renderer, shared with the network threads.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Marks the servers as being read by the GUI thread.
    virtual void setGuiReading(bool reading) = 0;
    virtual LiveLinkReadings read() = 0;
    // Set while the application restarts or stops the servers.
    virtual void setChanging(bool changing) { (void)changing; }
};

// An undoable change kept by the application (a render queue's captured scene state).
class AppAction {
public:
    virtual ~AppAction() = default;
    virtual void undo() = 0;
};

// Saved cameras and scene states as the task queue reaches them; the defaults have none.
class SceneEditing {
public:
    virtual ~SceneEditing() = default;
    // The index of the saved camera with that object name, -1 when none has it.
    virtual int findCameraConfig(const QString& name) {
        (void)name;
        return -1;
    }
    // Moves the view to the saved camera at once.
    virtual void loadCamera(int index) { (void)index; }
    virtual int indexOfSceneState(const QString& name) {
        (void)name;
        return -1;
    }
    virtual void selectSceneState(const QString& name) { (void)name; }
    // A scene state named "CURRENT" at the end of the list capturing the present scene, kept off
    // the undo stack; its undo selects that state again, which brings the scene back, and
    // removes it. Null when states cannot be made.
    virtual std::unique_ptr<AppAction> captureCurrentState() { return nullptr; }
    // Appends a scene file at a placement transform (3x3 matrix and translation).
    virtual bool appendScene(const QString& path, const float transform[12]) {
        (void)path, (void)transform;
        return false;
    }
};

// The maker's version and driver documents.
class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    virtual void startDriversDownload() = 0;
    virtual bool driversDocumentReceived() = 0;
    enum DriverCheck {
        kDriverOk = 0,
        kBelowMinimum = 1,
        kNotSupported = 2,
        kNewerThanTested = 3,
        kInternalError = 4
    };
    virtual int checkDriver(const QString& platform, const QString& installed, QString& recommended,
                            QString& latestTested) = 0;
    virtual void checkVersion() = 0;
};

// The networking library's process initialisation.
struct NetworkingLibrary {
    // False with the library's error text.
    std::function<bool(const std::string& resourceFolder, std::string& error)> initializeDefault;
    std::function<void(bool endOfProcess)> deinitialize;
};

struct AppServices {
    std::function<std::unique_ptr<AppMainWindow>(TamiroApp& app)> createMainWindow;
    std::function<std::unique_ptr<PresentationRenderer>(qulonglong nativeWindow, int width, int height,
                                                        const TsUtils::Table<int32_t>& requested)>
        createRenderer;
    // Runs on the start-up thread.
    std::function<std::unique_ptr<RendererHub>(nebx::PropertyDescriptionsManager& descriptions,
                                               PresentationRenderer& renderer, int flags)>
        createHub;
    DeviceEnumeration devices;
    std::function<std::unique_ptr<UpdateChecker>()> createUpdateChecker;
    // Starts or restarts both live-link servers, called without the live-link lock; null: the
    // core's own servers (on every interface when allInterfaces).
    std::function<void(int port)> startLiveLinkServers;
    // Stops both live-link servers, called without the lock; null: the core's own.
    std::function<void()> stopLiveLinkServers;
    // The local HTTP command server's port (0: an ephemeral one); negative: no command server.
    int commandServerPort = -1;
    // Null: no live-link servers.
    std::shared_ptr<LiveLinkMonitor> liveLink;
    // Null: the application's own scene states (and no saved cameras yet).
    std::shared_ptr<SceneEditing> sceneEditing;
    // The base names of the executables of the running processes; false when they cannot be
    // listed.
    std::function<bool(std::vector<std::string>& names)> listProcesses;
    // When set, replaces the application's own turn of the frame loop run by the idle timer.
    std::function<void(TamiroApp& app)> idleTick;
    NetworkingLibrary networking;
    // What the application's teardown may take after a crash before the process ends with -1
    // (a lock the crashed code held is never released).
    int teardownAfterCrashMs = 10000;
    // The asset-library client, made once at start-up; null: a stand-in that finds no service.
    std::function<std::shared_ptr<AstrelClient>()> createAstrelClient;
};

// What this build has: a plain main window with its viewport widget, the renderer over the GPU
// device layer (app_renderer_services.h), the GPU device layer's adapters, the update checker on
// the maker's configuration server (update_check_downloader.h), no live-link servers, no saved cameras or scene states, the processes of /proc,
// the application's own idle tick, a networking start that succeeds and the asset-library
// client of the local service, at the addresses of the settings file.
AppServices defaultAppServices();

}  // namespace kestrix
