// Tests: recording stand-ins for the application's neighbours. Every call that matters for
// the order of start-up and shutdown is written to a journal; what the machine offers
// (adapters, denoisers, drivers, documents) is set in a FakeMachine.
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdkutils/bitmaps/image_loader.h"
#include "src/app/app_services.h"

namespace kestrix::testing {

// Lets the application start, render and shut down without a real renderer, hub, window or update
// server. fakeAppServices hands out factories and callbacks that all capture one FakeMachine by
// reference, and each fake object keeps that same reference. A test sets fields, the fakes read
// them at the moment of the call, and they write back journal entries, counters and remembered
// values. The journal therefore interleaves the calls of renderer, hub, core and window in the
// order they happened. Destructors record too, so the machine has to live until the last fake is
// gone. Nothing here takes a lock.
struct FakeMachine {
    int presetBox = -1;  // the window's navigation-preset box, -1 none
    // The position in this list is the device index used everywhere. A FakeRenderer copies the
    // list when it is made, so later changes reach the device listing and the statistics but not
    // an existing renderer.
    std::vector<DeviceInfo> adapters;
    QString rendererError;
    bool hdr = false;
    QString nvidiaDriver, amdDriver;
    bool nvidiaDenoiser = false;
    bool intelDenoiser = true;
    bool driversReceived = false;
    int driverResult = UpdateChecker::kDriverOk;
    QString recommendedDriver = "551.23", latestTestedDriver = "560.10";
    bool networkingFails = false;
    uint64_t videoMemory = 0;
    // After this many idle ticks the event loop ends (0: never).
    int ticksBeforeQuit = 1;
    std::function<void()> onIdle;  // run at the first tick
    std::vector<std::string> journal;
    QString workInProgress;                        // the busy note the window shows now; empty none
    qulonglong presentTarget = 0;                  // what the window's viewport offers to present into
    // The start value differs from 0 so that a test can tell "no renderer was made yet" from "a
    // renderer was made without a window".
    qulonglong rendererWindow = ~0ull;             // the window the renderer was made for (0 none)
    std::function<void(const std::string&)> echo;  // also called for every journal entry
    std::vector<int> livePorts;
    // Never set back here. A second application on the same machine goes on counting, so it gets
    // no "first idle tick" entry and no onIdle call unless the test zeroes this first.
    int idleTicks = 0;
    uint32_t viewportFlags = 0;  // the window's viewport state bits

    // Scenes, frames and files of the fake core.
    bool loadSucceeds = true;
    std::vector<bool> loadLoops;   // the loop flag of every scene load
    std::deque<int> frameResults;  // results of the next frames; 0 once they are used up
    int framesRendered = 0;
    std::vector<bool> presented;          // of every rendered frame: whether it was to be presented
    int unprocessedFrames = 0;            // the next frames are not post-processed, like a scene's first
    int framesTracingNothing = 0;         // the next frames trace no sample, as if nothing were rendered
    bool finalDenoiser = false;           // a denoiser can denoise final images
    bool finalDenoiseFails = false;       // ... but fails on the frame it is given
    bool lastFrameIntelDenoised = false;  // the last frame was denoised as a final image is
    // Compared with framesRendered, not with the accumulated samples. With 16, frames 1 to 16
    // answer 0 and from the 17th on the answer is 16; resetting the accumulation does not start
    // this over.
    int convergedAfter = 0;               // every pixel converged after so many samples (0: never)
    bool saveSucceeds = true;
    std::string saveFailure;         // why a failed save failed, as the writer tells it
    // Counts down to 0 and stays there. With 2, the first two queued saves succeed and each later
    // one fails; -1 is never counted down.
    int asyncSavesThatSucceed = -1;  // queued saves that succeed before the rest fail; -1 all
    // A queued save's failure shows only once the next save is queued, as a background write
    // that ends while the next frame renders.
    bool asyncFailuresShowLate = false;
    int lateFailures = 0;           // failed queued saves not counted yet
    int32_t firstFailedFrame = -1;  // what takeFirstFailedSaveFrame answers
    bool renderSizeSucceeds = true;
    std::vector<std::string> snapshotProgress;  // "frame: done of samples", as the window heard
    std::string sizeRefusal;                    // what sizeRefusal answers
    int64_t failedSaves = 0;                    // what failedImageSaves answers
    int pendingWriteChecks = 0;                 // hasPendingImageWrites answers true this many times
    bool hasAnimation = false;
    int animationFirst = 0, animationLast = 0;
    double animationFps = 30.0;
    // Names that can be set but not read back: setting one is journaled and accepted, while
    // reading it gives an invalid QVariant. An option that must keep its value belongs in
    // rendererValues, which is searched first.
    std::vector<std::string> rendererOptions = {"noise_threshold"};
    // The main window's material browser renders a preview at every tick; the home screen is open.
    bool materialPreview = false;
    bool homeWindow = false;
    // What the live-link servers report, and the processes the machine runs.
    LiveLinkReadings live;
    bool processesListed = true;
    std::vector<std::string> processes;
    // Saved cameras and scene states.
    std::vector<std::string> cameras, sceneStates;
    bool appendSucceeds = false;
    // The core's viewport sizes are journaled; its scene is absent or ready.
    bool recordViewportSizes = false;
    bool sceneReady = true;
    // The viewport's input and frame.
    int wrapperWidth = 0, wrapperHeight = 0;  // the aspect-ratio wrapper; 0 none
    bool interfaceHidden = false;
    int currentCard = -1;
    std::vector<const nebx::CameraConfig*> currentCards;  // made current, in order
    bool swapChainResized = false;
    bool recording = false;  // a viewport video recording runs
    std::vector<int> videoRepeats;
    int samples = 0;                                 // the samples the statistics report
    // Borrowed, not owned. While it is null the core answers null to whoever asks for the scene
    // core.
    nebx::TamiroCore* realCore = nullptr;            // the scene core the editing and input reach
    // Only names the test puts in beforehand keep a value. Setting another name is still journaled
    // and accepted, but nothing is stored for it.
    std::map<std::string, QVariant> postOptions;     // the post options the core has and reads back
    std::map<int, int> commandKeys;                  // the window commands' keys
    std::map<std::string, QVariant> rendererValues;  // renderer options the core has and reads back
    // Render settings: the last resolution request the core took (or refused), whether it
    // upscales, and the Intel denoiser's interactive use.
    RendererCore::ResolutionRequest lastResolution;
    int resolutionRequests = 0;
    bool upscaling = false;
    bool intelInteractive = true;
    float stereo[3] = {0, 0, 0};
    uint32_t stereoFlags = 0;
    // What the window shows of them, kept rather than journaled.
    int filterButtonUpdates = 0;
    // Stays -1 until the window is told a resolution, so "never shown" can be told from any real
    // size.
    int timelineShown[2] = {-1, -1};
    int animationControls = -1;  // 0 stopped, 1 playing
    int toolWidgetsSuspended = -1;
    int toolActionsEnabled = -1, toolActionsLiveLinkOnly = -1;
    int walkNavigationShown = -1;

    // The entry joins the journal before the echo runs, so an echo that blocks or ends the process
    // finds it already there.
    void record(const std::string& entry) {
        journal.push_back(entry);
        if (echo) echo(entry);
    }
};

// Adapters the tests pick by a short name.
inline DeviceInfo fakeAdapter(const std::string& kind) {
    DeviceInfo d;
    // The usable case is set up first; the branches for adapters that cannot render take it back
    // and set the node count to 0.
    d.compatible = true;
    d.nodeCount = 1;
    if (kind == "nv") {
        d.vendor = kVendorNvidia, d.name = "Soft NV Adapter", d.memoryGB = 8.0f, d.deviceId = 0x2204,
        d.subSysId = 0x1;
        d.uuid[0] = 0x11, d.uuid[3] = 0x1f;
    } else if (kind == "nv2") {
        // Same name, device id and subsystem id as "nv", so only the uuid and the node count tell
        // the two apart. A list with both checks that stored devices are matched by more than
        // their name.
        d.vendor = kVendorNvidia, d.name = "Soft NV Adapter", d.memoryGB = 8.0f, d.deviceId = 0x2204,
        d.subSysId = 0x1;
        d.uuid[0] = 0x22, d.uuid[3] = 0x2f, d.nodeCount = 2;
    } else if (kind == "amd") {
        d.vendor = kVendorAmd, d.name = "Soft AMD Adapter", d.memoryGB = 16.0f, d.deviceId = 0x73bf,
        d.subSysId = 0x2;
        d.uuid[0] = 0x33;
    } else if (kind == "intel") {
        // Half a gigabyte and not compatible: the renderer's automatic choice passes it over,
        // though a request by index can still mark it used.
        d.vendor = kVendorIntel, d.name = "Soft Intel Adapter", d.memoryGB = 0.5f, d.deviceId = 0x9a49;
        d.compatible = false, d.nodeCount = 0;
    } else {
        // Any kind not named above lands here, a misspelt one included, and the vendor keeps its
        // default.
        d.name = "Microsoft Basic Render Driver", d.compatible = false, d.nodeCount = 0;
    }
    return d;
}

// The identity match of stored devices.
inline int fakeDeviceIndex(const std::vector<DeviceInfo>& adapters, const DeviceInfo& stored) {
    // The lowest index wins when several adapters match. Vendor, memory and compatibility are not
    // compared, so a device whose compatibility changed since it was stored is still found.
    for (size_t i = 0; i < adapters.size(); ++i) {
        const DeviceInfo& a = adapters[i];
        // A node count of 0 on either side means unknown and matches any count. A stored count of
        // 1 matches an adapter with 1 or 0 nodes, but not one with 2.
        bool same = a.name == stored.name && a.deviceId == stored.deviceId && a.subSysId == stored.subSysId &&
                    (a.nodeCount == 0 || stored.nodeCount == 0 || a.nodeCount == stored.nodeCount);
        // All four uuid words must agree, with no wildcard. This is what keeps "nv" (first word
        // 0x11) from being taken for "nv2" (0x22).
        for (int w = 0; w < 4; ++w) same = same && a.uuid[w] == stored.uuid[w];
        if (same) return static_cast<int>(i);
    }
    return -1;
}

// Presents nothing. It settles at construction which devices count as used, and answers the error,
// HDR and driver questions from the machine at each call, so a test can change those after the
// renderer exists.
class FakeRenderer : public PresentationRenderer {
public:
    FakeRenderer(FakeMachine& m, const TsUtils::Table<int32_t>& requested)
        : m_machine(m), m_devices(m.adapters) {
        // Indices outside the list are skipped without an error, and the negative test comes
        // before the cast, which would turn -1 into a huge number. With two adapters and a request
        // of {0, 5}, only adapter 0 is marked.
        for (int32_t index : requested)
            if (index >= 0 && static_cast<size_t>(index) < m_devices.size()) m_devices[index].used = true;
        // The automatic choice applies only to an empty request. A request of {5} on two adapters
        // is not empty, so it leaves every device as the list had it. With "intel" before "nv" the
        // choice falls on "nv", as the first compatible one.
        if (requested.count() == 0)
            for (DeviceInfo& d : m_devices)
                if (d.compatible) {
                    d.used = true;
                    // One device is enough for the automatic choice; without this every compatible
                    // adapter would be marked.
                    break;
                }
        m_machine.record("renderer created");
    }
    ~FakeRenderer() override { m_machine.record("renderer deleted"); }
    QString errorMessage() const override { return m_machine.rendererError; }
    const std::vector<DeviceInfo>& deviceInfos() const override { return m_devices; }
    bool hdrOutput() const override { return m_machine.hdr; }
    QString nvidiaDriverVersion() override { return m_machine.nvidiaDriver; }
    QString amdDriverVersion() override { return m_machine.amdDriver; }
    void createOverlay(int, int) override { m_machine.record("overlay created"); }
    void destroyOverlay() override { m_machine.record("overlay destroyed"); }
    void release() override { m_machine.record("renderer released"); }
    // Answers whether the state changed, not whether the switch worked. Output starts off, so
    // switching it off first is neither journaled nor reported as a change, and switching on twice
    // makes one entry.
    bool switchHdrOutput(bool on) override {
        const bool changed = on != m_hdrOn;
        m_hdrOn = on;
        if (changed) m_machine.record(std::string("swap chain ") + (on ? "10" : "28"));
        return changed;
    }
    void rebuildOverlayPipeline() override { m_machine.record("overlay pipeline"); }
    // Reading clears the flag, so one resize set by a test is seen by exactly one caller.
    bool takeSwapChainResized() override { return std::exchange(m_machine.swapChainResized, false); }
    bool videoRecording() const override { return m_machine.recording; }
    // Keeps only how often the frame is to be repeated; the pixels are ignored and the error text
    // is left untouched.
    bool recordVideoFrame(const uint8_t*, int, int, int repeat, QString&) override {
        m_machine.videoRepeats.push_back(repeat);
        return true;
    }

private:
    FakeMachine& m_machine;
    std::vector<DeviceInfo> m_devices;
    bool m_hdrOn = false;
};

// Stands for rendering by counting. Each frame takes its result from the machine's queue, and
// saves, sizes and options become journal entries with the outcome the test chose. The accumulated
// samples, the present flag and the last frame's state belong to this core and start afresh with a
// new one; the other counters live in the machine and carry over.
class FakeCore : public RendererCore {
public:
    explicit FakeCore(FakeMachine& m) : m_machine(m) { m_machine.record("core created"); }
    ~FakeCore() override { m_machine.record("core deleted"); }
    // Silent unless the test asks for it, in which case repeated equal sizes are journaled too.
    void setViewportSize(int width, int height) override {
        if (m_machine.recordViewportSizes)
            m_machine.record("core viewport " + std::to_string(width) + "x" + std::to_string(height));
    }
    bool sceneAbsentOrReady() override { return m_machine.sceneReady; }
    // Journals only a change but always answers true, unlike the renderer's switchHdrOutput, whose
    // answer is the change itself.
    bool setHdrOutput(bool on) override {
        if (on != m_hdrOn) m_machine.record(std::string("core hdr ") + (on ? "on" : "off"));
        m_hdrOn = on;
        return true;
    }
    bool m_hdrOn = false;
    void setProgressCallback(ProgressCallback, void*) override {}
    void setHdrCapable(bool capable) override {
        m_machine.record(capable ? "hdr capable" : "hdr not capable");
    }
    void setCloudTextures(const QByteArray*, int count) override {
        m_machine.record("cloud textures " + std::to_string(count));
    }
    void setFontTexture(const unsigned char*, qsizetype, int, int) override {
        m_machine.record("font texture");
    }
    void addOptionObserver(nebx::PropertyObserver*) override { m_machine.record("observer added"); }
    void removeOptionObserver(nebx::PropertyObserver*) override { m_machine.record("observer removed"); }
    bool nvidiaDenoiserAvailable() override { return m_machine.nvidiaDenoiser; }
    bool intelDenoiserAvailable() override { return m_machine.intelDenoiser; }
    nebx::RenderStatistics statistics() override {
        std::vector<const char*> names;
        // The reference matters: the pointers borrow the strings inside the machine's adapters,
        // and a copy made per loop step would leave each pointer dangling.
        for (const DeviceInfo& d : m_machine.adapters) names.push_back(d.name.c_str());
        nebx::RenderStatisticsInputs in;
        in.memoryUsage = m_machine.videoMemory;
        in.sampleCount = m_machine.samples;
        in.deviceCount = int32_t(names.size());
        in.deviceNames = names.data();
        nebx::RenderStatistics s;
        return nebx::fillRenderStatistics(in, s);
    }
    // Flag and entry are written before the outcome is looked at, so a load that fails still shows
    // in both.
    bool loadScene(const QString& path, int liveLinkMode, bool loopAnimation) override {
        m_machine.loadLoops.push_back(loopAnimation);
        m_machine.record("load scene " + path.toStdString() + " " + std::to_string(liveLinkMode));
        return m_machine.loadSucceeds;
    }
    void setPresentFrames(bool present) override { m_present = present; }
    // Plays one frame from the machine's script. With framesTracingNothing = 1 and frameResults =
    // {0, 3}, the first frame returns 0 but adds no sample, the second returns 3 and adds none,
    // and the third finds the queue empty, returns 0 and brings the accumulated samples to 1.
    // framesRendered is then 3, because it counts failed and empty frames too.
    int renderFrame(int) override {
        ++m_machine.framesRendered;
        m_machine.presented.push_back(m_present);
        // Decided before the counter goes down. With unprocessedFrames = 2, the first two frames
        // are not shown and the third is.
        m_lastFrameShown = m_machine.unprocessedFrames <= 0;
        if (!m_lastFrameShown) --m_machine.unprocessedFrames;
        int r = 0;
        if (!m_machine.frameResults.empty()) {
            r = m_machine.frameResults.front();
            m_machine.frameResults.pop_front();
        }
        // A frame that traces nothing uses up its count whatever its result. Otherwise only a
        // result of 0 adds a sample, so a failed frame never brings a job closer to its sample
        // count.
        if (m_machine.framesTracingNothing > 0)
            --m_machine.framesTracingNothing;
        else if (r == 0)
            ++m_accumulated;
        return r;
    }
    // Clears this core's samples only. The machine's framesRendered runs on, and with it the
    // convergence answer and the frame counts in "final denoise" entries.
    void resetAccumulation() override { m_accumulated = 0; }
    int accumulatedSamples() override { return m_accumulated; }
    nebx::TamiroCore* tamiroCore() override { return m_machine.realCore; }
    bool finalDenoiseFailed() override { return m_machine.finalDenoiseFails; }
    bool lastFrameIntelDenoised() override { return m_machine.lastFrameIntelDenoised; }
    int convergedSamples() override {
        return m_machine.convergedAfter > 0 && m_machine.framesRendered > m_machine.convergedAfter
                   ? m_machine.convergedAfter
                   : 0;
    }
    // Only switching on can be refused, and a refusal leaves no entry. The frame count in the
    // entry shows between which frames the switch came, for instance "final denoise on after 15
    // frames".
    bool setFinalDenoise(bool on) override {
        if (on && !m_machine.finalDenoiser) return false;
        m_machine.record(std::string("final denoise ") + (on ? "on" : "off") + " after " +
                         std::to_string(m_machine.framesRendered) + " frames");
        return true;
    }
    bool lastFrameShown() override { return m_lastFrameShown; }
    std::string sizeRefusal() const override { return m_machine.sizeRefusal; }
    // A refused size is journaled as well, with " refused" at its end, so a test sees the attempt
    // and not only the outcome.
    bool setRenderSize(int width, int height) override {
        m_machine.record("render size " + std::to_string(width) + "x" + std::to_string(height) +
                         (m_machine.renderSizeSucceeds ? "" : " refused"));
        return m_machine.renderSizeSucceeds;
    }
    bool setRenderSizeWithElements(int width, int height, uint32_t elementFlags) override {
        m_machine.record("render size " + std::to_string(width) + "x" + std::to_string(height) +
                         " elements " + std::to_string(elementFlags) +
                         (m_machine.renderSizeSucceeds ? "" : " refused"));
        return m_machine.renderSizeSucceeds;
    }
    // The request is kept and counted before it is tried, so refused ones can be inspected. The
    // upscaling state follows only a request that was carried out.
    bool changeResolution(const ResolutionRequest& r) override {
        m_machine.lastResolution = r;
        ++m_machine.resolutionRequests;
        // The qualified name calls the base class's own implementation; without it this override
        // would call itself without end.
        const bool made = RendererCore::changeResolution(r);
        if (made) m_machine.upscaling = r.upscale;
        return made;
    }
    bool upscaling() override { return m_machine.upscaling; }
    bool intelDenoiserInteractive() override { return m_machine.intelInteractive; }
    void setStereoCamera(float fovX, float fovY, float eyeDistance, uint32_t flags) override {
        m_machine.stereo[0] = fovX, m_machine.stereo[1] = fovY, m_machine.stereo[2] = eyeDistance;
        m_machine.stereoFlags = flags;
    }
    // The reason is written only on failure, and only if the caller passed a place for it. Each
    // failure also raises the count that failedImageSaves reports, which queued saves share.
    bool saveOutput(const std::string& path, const OutputSaveOptions& o, std::string* failure) override {
        m_machine.record("save " + path + saveText(o));
        if (!m_machine.saveSucceeds) {
            ++m_machine.failedSaves;
            if (failure) *failure = m_machine.saveFailure;
        }
        return m_machine.saveSucceeds;
    }
    // Has no result: a failure shows through failedImageSaves and takeFirstFailedSaveFrame. With
    // asyncSavesThatSucceed = 1 and late failures on, the first save uses up the success, the
    // second fails while failedSaves is still 0, and the third brings it to 1 and leaves its own
    // failure waiting.
    void saveOutputAsync(const std::string& path, const OutputSaveOptions& o) override {
        m_machine.record("save async " + path + saveText(o));
        // Earlier failures are counted before this save is judged. The other way round, this
        // save's own failure would show at once and never be late.
        m_machine.failedSaves += std::exchange(m_machine.lateFailures, 0);
        if (m_machine.asyncSavesThatSucceed == 0) {
            if (m_machine.asyncFailuresShowLate)
                ++m_machine.lateFailures;
            else
                ++m_machine.failedSaves;
            // Keeps the earliest failed frame until someone takes it, and is set at once even when
            // the count itself comes late. A save without a frame number leaves it negative, which
            // reads as none.
            if (m_machine.firstFailedFrame < 0) m_machine.firstFailedFrame = o.frame;
        } else if (m_machine.asyncSavesThatSucceed > 0) {
            --m_machine.asyncSavesThatSucceed;
        }
    }
    int64_t failedImageSaves() override { return m_machine.failedSaves; }
    // Taking the frame resets it to -1, so each first failure is reported once and the next
    // failing save can set it again.
    int32_t takeFirstFailedSaveFrame() override { return std::exchange(m_machine.firstFailedFrame, -1); }
    // Asking has an effect: late failures are added to the count on every call, also when the
    // answer is still true. With pendingWriteChecks = 2, the calls answer true, true and then
    // false.
    bool hasPendingImageWrites() override {
        m_machine.failedSaves += std::exchange(m_machine.lateFailures, 0);  // the writes ended
        if (m_machine.pendingWriteChecks <= 0) return false;
        --m_machine.pendingWriteChecks;
        return true;
    }
    QVariant rendererOption(const QByteArray& name) override {
        auto known = m_machine.rendererValues.find(name.toStdString());
        return known == m_machine.rendererValues.end() ? QVariant() : known->second;
    }
    // As the renderer does: the image is read whole, then the two options are set.
    bool useEnvironmentImage(const QString& file, QString& why) override {
        std::string reason;
        // Reads a real file from disk, so a test needs an image that exists and is complete. On
        // failure neither option is touched.
        if (!TsUtils::imageFileReadsWhole(file.toUtf8().constData(), reason)) {
            why = QString::fromStdString(reason);
            return false;
        }
        // Stops at the first refusal, so the path is not set if the switch was refused. Both names
        // must be among the machine's options; its default list has neither, which makes this
        // answer false with no reason given.
        return setRendererOption("env_use_texture", 1) && setRendererOption("env_image_path", file);
    }
    // Looks in rendererValues first, where the new value is kept, then in rendererOptions, where
    // it is only journaled. A name in neither is refused without an entry.
    bool setRendererOption(const QByteArray& name, const QVariant& value) override {
        auto known = m_machine.rendererValues.find(name.toStdString());
        if (known != m_machine.rendererValues.end()) {
            m_machine.record("option " + name.toStdString() + " " + value.toString().toStdString());
            known->second = value;
            return true;
        }
        for (const std::string& o : m_machine.rendererOptions)
            if (o == name.toStdString()) {
                m_machine.record("option " + o + " " + value.toString().toStdString());
                return true;
            }
        return false;
    }
    // Accepts every name, so a true answer does not mean that the value can be read back.
    bool setPostOption(const QByteArray& name, const QVariant& value) override {
        m_machine.record("post option " + name.toStdString() + " " + value.toString().toStdString());
        auto known = m_machine.postOptions.find(name.toStdString());
        if (known != m_machine.postOptions.end()) known->second = value;
        return true;
    }
    QVariant postOption(const QByteArray& name) override {
        auto known = m_machine.postOptions.find(name.toStdString());
        return known == m_machine.postOptions.end() ? QVariant() : known->second;
    }
    // A grey image, so that the copy has something to show.
    bool copyFinalImage(uint8_t* bgra, int width, int height) override {
        m_machine.record("final image " + std::to_string(width) + "x" + std::to_string(height));
        // Fills alpha with 128 as well as the colours. The buffer must hold width * height * 4
        // bytes without padding between rows; the widening before the product keeps large sizes
        // from overflowing int.
        std::fill(bgra, bgra + size_t(width) * size_t(height) * 4, uint8_t(128));
        return true;
    }
    // The range is written even when the answer is false, so the result decides whether the
    // numbers mean anything.
    bool animationFrameRange(int& first, int& last) override {
        first = m_machine.animationFirst;
        last = m_machine.animationLast;
        return m_machine.hasAnimation;
    }
    double animationFrameRate() override { return m_machine.animationFps; }
    void setAnimationFrameRate(double fps) override {
        m_machine.animationFps = fps;
        // The entry drops the fraction while the machine keeps it: 29.97 is stored whole and
        // journaled as "animation fps 29".
        m_machine.record("animation fps " + std::to_string(static_cast<int>(fps)));
    }
    void setJobMotion(double fps) override {
        m_machine.record("job motion " + std::to_string(static_cast<int>(fps)));
    }
    // In whole milliseconds, which a sequence's frame times at 10 frames per second are.
    void updateDynamicObjects(double seconds) override {
        // Rounds to the nearest millisecond. A time that floating point leaves a hair under 0.3 s
        // is journaled as 300, where a plain cast would give 299.
        m_machine.record("scene time " + std::to_string(std::lround(seconds * 1000.0)));
    }

private:
    // Appends only what is set, so a plain still adds nothing. Frame 0 is a real frame and is
    // written; a negative one is not. Alpha, several files and frame 12 give " alpha multi frame
    // 12".
    static std::string saveText(const OutputSaveOptions& o) {
        return std::string(o.saveAlpha ? " alpha" : "") + (o.multiFile ? " multi" : "") +
               (o.frame >= 0 ? " frame " + std::to_string(o.frame) : "");
    }
    FakeMachine& m_machine;
    bool m_lastFrameShown = true;
    int m_accumulated = 0;
    bool m_present = true;
};

class FakeHub : public RendererHub {
public:
    explicit FakeHub(FakeMachine& m) : m_machine(m) { m_machine.record("hub created"); }
    ~FakeHub() override { m_machine.record("hub deleted"); }
    // The size is journaled before the core exists, so "core 800x600" comes ahead of "core
    // created". The hub keeps no pointer to the core, and deleting it is up to the caller.
    RendererCore* createCore(int width, int height, int) override {
        m_machine.record("core " + std::to_string(width) + "x" + std::to_string(height));
        return new FakeCore(m_machine);
    }

private:
    FakeMachine& m_machine;
};

// Wraps real Qt widgets, so a Qt application must exist before it is made. What the window is
// asked to show mostly becomes a journal entry; what tests read back as a state is kept in the
// machine, where it outlives the window.
class FakeMainWindow : public AppMainWindow {
public:
    explicit FakeMainWindow(FakeMachine& m) : m_machine(m) {
        // Belongs to the window through Qt's parent link, so the plain pointer is never deleted
        // here and is valid as long as the window.
        m_viewport = new QWidget(&m_window);
        m_window.setCentralWidget(m_viewport);
        m_window.resize(800, 600);
        m_machine.record("window created");
    }
    ~FakeMainWindow() override { m_machine.record("window deleted"); }
    QWidget* window() override { return &m_window; }
    QWidget* viewportWidget() override { return m_viewport; }
    qulonglong viewportPresentTarget() override { return m_machine.presentTarget; }
    // Only a call with both pointers counts as receiving them; one null is enough for "let go".
    void setHubAndCore(RendererHub* hub, RendererCore* core) override {
        m_machine.record(hub && core ? "window got hub and core" : "window let go of hub and core");
    }
    void completeStartup(const std::vector<DeviceInfo>&, QWidget*) override {
        m_machine.record("window shown");
    }
    void setCameraResetValues() override {}
    void setDeviceNames(const QStringList& names) override {
        m_machine.record("device names " + names.join(",").toStdString());
    }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        m_machine.record("status " + text.toStdString() + " " + std::to_string(timeoutMs));
    }
    void showWorkInProgress(const QString& text) override {
        m_machine.record("work in progress " + text.toStdString());
        m_machine.workInProgress = text;
    }
    void closeWorkInProgress() override {
        m_machine.record("work in progress closed");
        m_machine.workInProgress.clear();
    }
    void groupSavedCameras(const QString& group, const std::vector<nebx::CameraConfig*>& cameras) override {
        m_machine.record("camera group " + group.toStdString() + " " + std::to_string(cameras.size()));
    }
    void setProgress(int value) override { m_machine.record("progress " + std::to_string(value)); }
    void hideProgress() override { m_machine.record("progress hidden"); }
    // A plain button in the window's status bar, as the window's own stop button is.
    QAbstractButton* loadStopButton() override {
        // Made at the first request and then reused, so callers may connect to it and compare
        // pointers. The status bar becomes its parent and deletes it with the window. It starts
        // hidden, and showing it is the caller's part.
        if (!m_stopButton) {
            m_stopButton = new QPushButton(QStringLiteral("Stop"));
            m_window.statusBar()->addWidget(m_stopButton);
            m_stopButton->hide();
        }
        return m_stopButton;
    }
    void updateRenderStatistics(const nebx::RenderStatistics& s) override {
        m_machine.record("statistics " + std::to_string(s.memoryUsage));
    }
    // The queue position appears only for a job that belongs to a queue: 10 frames as job 2 of 3
    // give "begin job 10 2/3", a single job gives "begin job 10".
    void beginSnapshotSequence(int frames, int queueJob, int queueJobs) override {
        m_machine.record(
            "begin job " + std::to_string(frames) +
            (queueJobs > 0 ? " " + std::to_string(queueJob) + "/" + std::to_string(queueJobs) : ""));
    }
    // Builds one line from the outcome and leaves the two times out, as they differ from run to
    // run. A failed third image might read "end snapshot 'a.png' 3/10 not saved: disk full".
    void endSnapshot(const QString& fileName, double, double, int frameIndex, int frameCount, bool aborted,
                     bool saved, const QString& failure) override {
        m_machine.record("end snapshot '" + fileName.toStdString() + "' " + std::to_string(frameIndex) + "/" +
                         std::to_string(frameCount) + (aborted ? " aborted" : "") +
                         (saved ? "" : " not saved") +
                         (failure.isEmpty() ? "" : ": " + failure.toStdString()));
    }
    void endSequence(double, int framesDone, int frameCount, bool aborted) override {
        m_machine.record("end sequence " + std::to_string(framesDone) + "/" + std::to_string(frameCount) +
                         (aborted ? " aborted" : ""));
    }
    void openRenderSetup(int startFrame, int endFrame, double fps, bool) override {
        // Keeps the fraction of the frame rate, so 29.97 reads "29.97" here, although the core's
        // "animation fps" entry for it reads 29.
        m_machine.record("render setup " + std::to_string(startFrame) + "-" + std::to_string(endFrame) + " " +
                         QString::number(fps).toStdString());
    }
    void applyQualityPreset(int index) override {
        m_machine.record("quality preset " + std::to_string(index));
    }
    void showResolutionRequest(int width, int height) override {
        m_machine.record("request shown " + std::to_string(width) + "x" + std::to_string(height));
    }
    void setRenderResolution(int width, int height) override {
        m_machine.record("render resolution " + std::to_string(width) + "x" + std::to_string(height));
    }
    // Kept in a list of its own, so tests that compare the journal are not disturbed by progress
    // lines.
    void showSnapshotProgress(int frame, int samplesDone, int samples) override {
        m_machine.snapshotProgress.push_back(std::to_string(frame) + ": " + std::to_string(samplesDone) +
                                             " of " + std::to_string(samples));
    }
    void hideForLiveLink() override { m_machine.record("hide for live link"); }
    void showAfterLiveLink() override { m_machine.record("show after live link"); }
    void updateLiveLinkState(int state) override {
        m_machine.record("live link state " + std::to_string(state));
    }
    bool homeWindowExists() override { return m_machine.homeWindow; }
    // Clears the flag as well, so homeWindowExists answers false from then on and a caller that
    // checks it first closes the home screen only once.
    void closeHomeAndShowMainWindow() override {
        m_machine.homeWindow = false;
        m_machine.record("home closed");
    }
    // Not used up by asking: it answers true at every tick until the test clears the flag.
    bool renderPendingMaterialPreview() override { return m_machine.materialPreview; }
    // The editing commands' panels.
    void setUndoRedoCaptions(const QString& undo, const QString& redo) override {
        m_machine.record("captions '" + undo.toStdString() + "' '" + redo.toStdString() + "'");
    }
    void setCameraUndoRedoCaptions(const QString& undo, const QString& redo) override {
        m_machine.record("camera captions '" + undo.toStdString() + "' '" + redo.toStdString() + "'");
    }
    void addCameraCard(nebx::CameraConfig*, int group) override {
        m_machine.record("camera card " + std::to_string(group));
    }
    void removeCameraCard(nebx::CameraConfig*) override { m_machine.record("camera card removed"); }
    void setLightTypeChooser(int type) override { m_machine.record("light type " + std::to_string(type)); }
    void addObjectTreeItems(int id, int count) override {
        m_machine.record("tree items " + std::to_string(id) + " " + std::to_string(count));
    }
    void rebuildLightPanels() override { m_machine.record("light panels"); }

    // Navigation settings.
    void refillShortcutTables() override { m_machine.record("shortcut tables refilled"); }
    // Kept, not journaled: start-up gives every window command its key.
    void applyCommandShortcut(int command, int key) override { m_machine.commandKeys[command] = key; }
    int navigationPresetShown() override { return m_machine.presetBox; }
    // Writes the box that navigationPresetShown reads, so a preset shown by the application is
    // what it finds there next time.
    void showNavigationPreset(int preset) override {
        m_machine.presetBox = preset;
        m_machine.record("preset shown " + std::to_string(preset));
    }
    void setPivotToolDefault(int pivotType) override {
        m_machine.record("pivot tool " + std::to_string(pivotType));
    }

    // The viewport's input and frame.
    void runViewportCommand(int command) override {
        m_machine.record("window command " + std::to_string(command));
    }
    void deleteSelectedObjects(bool withChildren) override {
        m_machine.record(withChildren ? "delete selection with children" : "delete selection");
    }
    bool interfaceHidden() override { return m_machine.interfaceHidden; }
    void setInterfaceHidden(bool hidden) override { m_machine.interfaceHidden = hidden; }
    int currentCameraCardIndex() override { return m_machine.currentCard; }
    // The wrapper has the window's 2-pixel frame on every side.
    bool viewportRoom(int& width, int& height) override {
        // The frame takes 2 pixels from each side, 4 per direction, and the room never goes below
        // 0. A wrapper of 100 x 3 gives 96 x 0 and still answers true, because the answer tells
        // whether the wrapper has a size, not whether room is left.
        width = std::max(0, m_machine.wrapperWidth - 4);
        height = std::max(0, m_machine.wrapperHeight - 4);
        return m_machine.wrapperWidth > 0 && m_machine.wrapperHeight > 0;
    }
    void showPauseFlags(uint32_t flags) override { m_machine.record("pause flags " + std::to_string(flags)); }
    void setViewportStateFlag(uint32_t flag, bool on) override {
        m_machine.record("viewport flag " + std::to_string(flag) + (on ? " on" : " off"));
        // Changes only the bits of this flag. State 5 with flag 4 switched off becomes 1. The
        // entry above is written even if the bit already had that value.
        m_machine.viewportFlags = on ? m_machine.viewportFlags | flag : m_machine.viewportFlags & ~flag;
    }
    void stopCameraRecording() override { m_machine.record("camera recording stopped"); }
    void updateResolutionFilterButton() override { ++m_machine.filterButtonUpdates; }
    void showTimelineResolution(int width, int height) override {
        m_machine.timelineShown[0] = width, m_machine.timelineShown[1] = height;
    }
    // The bool becomes 0 or 1, which replaces the -1 that means no call came yet.
    void updateAnimationControls(bool playing) override { m_machine.animationControls = playing; }
    void suspendToolWidgets(bool suspend) override { m_machine.toolWidgetsSuspended = suspend; }
    void setToolActionsEnabled(bool enabled, bool liveLinkOnly) override {
        m_machine.toolActionsEnabled = enabled, m_machine.toolActionsLiveLinkOnly = liveLinkOnly;
    }
    void setWalkNavigationShown(bool on) override { m_machine.walkNavigationShown = on; }
    void setCurrentCameraCard(nebx::CameraConfig* camera) override {
        // The pointers are kept for comparison only; the camera may be gone by the time a test
        // looks, so they must not be followed without knowing that it lives.
        m_machine.currentCards.push_back(camera);
    }

private:
    FakeMachine& m_machine;
    QMainWindow m_window;
    QWidget* m_viewport = nullptr;
    QPushButton* m_stopButton = nullptr;
};

class FakeUpdateChecker : public UpdateChecker {
public:
    explicit FakeUpdateChecker(FakeMachine& m) : m_machine(m) {}
    void startDriversDownload() override { m_machine.record("drivers download"); }
    bool driversDocumentReceived() override { return m_machine.driversReceived; }
    // Both versions are filled in whatever the result is, so a caller cannot tell from them
    // whether the check passed. The entry shows the platform and version asked about.
    int checkDriver(const QString& platform, const QString& installed, QString& recommended,
                    QString& latestTested) override {
        m_machine.record("check driver " + platform.toStdString() + " " + installed.toStdString());
        recommended = m_machine.recommendedDriver;
        latestTested = m_machine.latestTestedDriver;
        return m_machine.driverResult;
    }
    void checkVersion() override { m_machine.record("version check"); }

private:
    FakeMachine& m_machine;
};

class FakeLiveLink : public LiveLinkMonitor {
public:
    explicit FakeLiveLink(FakeMachine& m) : m_machine(m) {}
    // Counts instead of locking: no thread ever waits here. Balanced calls bring it back to 0, and
    // a value above 0 after a test shows an unlock that did not happen.
    void lock() override { ++locked; }
    void unlock() override { --locked; }
    void setGuiReading(bool reading) override { guiReading = reading; }
    // Does not check that the lock is held, so a test of that rule has to look at the counter
    // itself.
    LiveLinkReadings read() override { return m_machine.live; }
    int locked = 0;
    bool guiReading = false;

private:
    FakeMachine& m_machine;
};

class FakeAction : public AppAction {
public:
    explicit FakeAction(FakeMachine& m) : m_machine(m) {}
    void undo() override { m_machine.record("batch undone"); }

private:
    FakeMachine& m_machine;
};

// Knows cameras and scene states by name only. Lookups answer from the machine's lists, and every
// change is an entry, so a test can check that a batch captures the state before it alters
// anything and undoes it afterwards.
class FakeSceneEditing : public SceneEditing {
public:
    explicit FakeSceneEditing(FakeMachine& m) : m_machine(m) {}
    int findCameraConfig(const QString& name) override { return indexOf(m_machine.cameras, name); }
    // The index must come from a successful lookup; the -1 of an unknown name has to be dealt with
    // by the caller first.
    void loadCamera(int index) override { m_machine.record("camera " + m_machine.cameras[index]); }
    int indexOfSceneState(const QString& name) override { return indexOf(m_machine.sceneStates, name); }
    void selectSceneState(const QString& name) override {
        m_machine.record("scene state " + name.toStdString());
    }
    // The returned action belongs to the caller and writes "batch undone" when it is used, which
    // needs the machine to be alive still.
    std::unique_ptr<AppAction> captureCurrentState() override {
        m_machine.record("batch captured");
        return std::make_unique<FakeAction>(m_machine);
    }
    bool appendScene(const QString& path, const float*) override {
        m_machine.record("append " + path.toStdString());
        return m_machine.appendSucceeds;
    }

private:
    static int indexOf(const std::vector<std::string>& names, const QString& name) {
        // Exact and case-sensitive; with two equal names the first is found.
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name.toStdString()) return static_cast<int>(i);
        return -1;
    }
    FakeMachine& m_machine;
};

// The machine must outlive the services.
inline AppServices fakeAppServices(FakeMachine& m) {
    // Services not assigned below keep the defaults of AppServices. The result can be copied and
    // its entries replaced before the application is made, since each callback holds nothing but
    // the reference to the machine.
    AppServices s;
    s.createMainWindow = [&m](TamiroApp&) { return std::make_unique<FakeMainWindow>(m); };
    s.createRenderer = [&m](qulonglong window, int, int, const TsUtils::Table<int32_t>& requested) {
        // Noted before the renderer is built, so a test can see which window it was meant for even
        // while nothing has been drawn.
        m.rendererWindow = window;
        return std::make_unique<FakeRenderer>(m, requested);
    };
    s.createHub = [&m](nebx::PropertyDescriptionsManager&, PresentationRenderer&, int flags) {
        m.record("hub flags " + std::to_string(flags));
        return std::make_unique<FakeHub>(m);
    };
    s.devices.listDevices = [&m](std::vector<DeviceInfo>& devices) {
        devices = m.adapters;
        return true;
    };
    // Searches the machine's list as it is at the call, so a test can remove or reorder adapters
    // to imitate changed hardware.
    s.devices.deviceIndex = [&m](const DeviceInfo& stored) { return fakeDeviceIndex(m.adapters, stored); };
    s.createUpdateChecker = [&m] { return std::make_unique<FakeUpdateChecker>(m); };
    s.startLiveLinkServers = [&m](int port) {
        m.livePorts.push_back(port);
        m.record("live link " + std::to_string(port));
    };
    // Made here once and shared: copies of these services all reach the same object, unlike the
    // window, renderer and hub, which are made anew per call.
    s.sceneEditing = std::make_shared<FakeSceneEditing>(m);
    s.listProcesses = [&m](std::vector<std::string>& names) {
        names = m.processes;
        return m.processesListed;
    };
    s.idleTick = [&m](TamiroApp&) {
        // The callback runs inside the first tick and before the quit test below. One that blocks
        // therefore holds the event loop, and one that changes ticksBeforeQuit still affects this
        // same tick.
        if (++m.idleTicks == 1) {
            m.record("first idle tick");
            if (m.onIdle) m.onIdle();
        }
        // Tests for equality, so the quit is requested at one tick only. Lowering ticksBeforeQuit
        // to a number already passed never ends the loop. With the default of 1, the first tick
        // does its work and then asks to quit.
        if (m.ticksBeforeQuit > 0 && m.idleTicks == m.ticksBeforeQuit) QCoreApplication::quit();
    };
    s.networking.initializeDefault = [&m](const std::string& folder, std::string& error) {
        // Journals only the last part of the path, so entries do not depend on where the test's
        // home lies. "/tmp/x/net" gives "net"; without a slash, rfind's npos plus 1 wraps to 0 and
        // the whole name is used.
        m.record("networking start " + folder.substr(folder.rfind('/') + 1));
        // The error text is written only on failure, so a caller's string stays as it was when
        // networking starts.
        if (m.networkingFails) error = "morvek_networking: initializeProcess() failed: no resources\n";
        return !m.networkingFails;
    };
    s.networking.deinitialize = [&m](bool end) {
        m.record(end ? "networking stop (end)" : "networking stop");
    };
    return s;
}

}  // namespace kestrix::testing
