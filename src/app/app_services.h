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

class QByteArray;
class QScreen;
class QWidget;

namespace nebx {
class PropertyDescriptionsManager;
class PropertyObserver;
}  // namespace nebx

namespace kestrix {

class TamiroApp;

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
    // Releases the devices and the swap chain; called before the object is deleted.
    virtual void release() = 0;
};

// The render statistics the application copies and shows.
struct RenderStatistics {
    uint64_t videoMemory = 0;
    QStringList deviceNames;  // at most 8
};

// The renderer core, as start-up wires it and shutdown takes it apart.
class RendererCore {
public:
    virtual ~RendererCore() = default;
    virtual void setViewportSize(int width, int height) = 0;
    using ProgressCallback = void (*)(void* userData, const char* text, int64_t done, int64_t total);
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
    virtual bool nvidiaDenoiserAvailable() = 0;
    // The Intel denoiser passed its availability check and was not marked as failed.
    virtual bool intelDenoiserAvailable() = 0;
    virtual RenderStatistics statistics() = 0;
};

// The renderer hub: devices, queues, plug-ins and pipelines. Built on the start-up thread.
class RendererHub {
public:
    virtual ~RendererHub() = default;
    virtual RendererCore* createCore(int width, int height, int flags) = 0;
};

// The main window, as far as the application's start-up and shutdown reach it.
class AppMainWindow {
public:
    virtual ~AppMainWindow() = default;
    virtual QWidget* window() = 0;
    virtual QWidget* viewportWidget() = 0;
    // Both null at shutdown.
    virtual void setHubAndCore(RendererHub* hub, RendererCore* core) = 0;
    // The first window is about to be shown.
    virtual void completeStartup(const std::vector<DeviceInfo>& devices, QWidget* firstWindow) = 0;
    virtual void setCameraResetValues() = 0;
    virtual void setDeviceNames(const QStringList& names) = 0;
    // 0 ms: until replaced.
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
    virtual void setProgress(int value) = 0;  // 0 to 1000; shows the bar
    virtual void updateRenderStatistics(const RenderStatistics& statistics) = 0;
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
    std::function<void(int port)> startLiveLinkServers;
    // One turn of the frame loop, run by the idle timer once start-up has completed.
    std::function<void(TamiroApp& app)> idleTick;
    NetworkingLibrary networking;
};

// What this build has: a plain main window with its viewport widget, the renderer over the GPU
// device layer (app_renderer_services.h), the GPU device layer's adapters, no update checker
// documents, no live-link servers, an empty idle tick and a networking start that succeeds.
AppServices defaultAppServices();

}  // namespace kestrix
