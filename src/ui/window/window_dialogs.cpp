// The window's dialogs; the widget library's swatch and map pop-ups are installed with them.
#include "src/ui/window/window_dialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>

#include "platform/audio/capture_device.h"
#include "src/app/app_import.h"
#include "src/app/app_services.h"
#include "src/app/startup_checks.h"
#include "src/app/app_window_host.h"
#include "src/preferences/app_props.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/ui/dialogs/color/color_picker.h"
#include "src/ui/dialogs/misc/astrel_download_dialog.h"
#include "src/ui/dialogs/misc/devices_dialog.h"
#include "src/ui/dialogs/misc/import_tsscene_dialog.h"
#include "src/ui/dialogs/misc/map_dialog.h"
#include "src/ui/dialogs/misc/parse_to_tsmesh_dialog.h"
#include "src/ui/dialogs/misc/video_start_dialog.h"
#include "src/ui/dialogs/prefs/prefs_dialog.h"
#include "src/ui/widgets/dark_title_bar.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/viewport_frame.h"
#include "src/viewport/presentation_services.h"

namespace kestrix {

// Makes the preferences, video capture and render devices dialogs as children of the main window
// and ties them to its menu actions. Construction comes first and copes with a null application or
// null preferences. finish() later passes the device list and the core's post options to the
// dialogs already made, and connectApplicationDialogs() separately gives the application its
// import, conversion and download questions. Menu triggers then lead to the two show methods, and
// an accepted recording goes back to the window's own slot. The dialogs share the window as parent
// and the one preferences object.
WindowDialogs::WindowDialogs(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps)
    : QObject(&window), m_window(window), m_app(app), m_appProps(appProps) {
    installColorPicker();
    installMapDialog();
    m_prefsDialog = new TamiroPrefsDialog(applicationOf(m_app), m_appProps, &m_window);
    m_videoStartDialog = new TamiroVideoStartDialog(m_appProps, &m_window);
    m_renderDevicesDialog = new TamiroDevicesDialog(applicationOf(m_app), &m_window);
    // "Render Devices..." runs it and hands an applied selection to the application.
    m_window.menuBar()->setDevicesDialog(devicesDialogRunner(m_renderDevicesDialog));
    // A private slot of the window's interface.
    connect(m_videoStartDialog, &TamiroVideoStartDialog::startRecording, &m_window, [this] {
        // The viewport's keys move the camera while it records, as before the dialog.
        if (QWidget* viewport = m_window.viewport().viewportWidget())
            viewport->setFocus(Qt::OtherFocusReason);
        // The slot is looked up by name and argument types at run time. Renaming it or changing
        // its parameters still compiles, but the recording then never starts, so change both
        // together.
        QMetaObject::invokeMethod(&m_window, "onRecordVideo", Q_ARG(QString, QString()), Q_ARG(bool, true));
    });

    // The entry is recognised by its translated text. The menu must therefore exist before this
    // constructor runs, and must use the same source text and translation context, or nothing is
    // enabled or connected.
    for (QAction* action : m_window.findChildren<QAction*>()) {
        if (action->text() == QCoreApplication::translate("TamiroQMainWindow", "&Preferences...")) {
            action->setEnabled(m_appProps != nullptr);
            connect(action, &QAction::triggered, this, &WindowDialogs::showPrefsDialog);
        }
    }
    // Without an application the preferences entry is already wired, but the recording action
    // stays as it was: neither enabled nor connected here.
    if (!m_app) return;
    QAction* recordVideo = m_window.recordingActions()->recordVideoAction();
    recordVideo->setEnabled(true);
    connect(recordVideo, &QAction::triggered, this, &WindowDialogs::showVideoStartDialog);
}

void WindowDialogs::connectApplicationDialogs() {
    if (!m_app) return;
    ImportChoosers& choosers = m_app->imports().choosers;
    QWidget* parent = &m_window;
    // This chooser goes through this to m_appProps when it is called, while the others keep only
    // the parent pointer. All four hold raw pointers, so none may be called after the window is
    // destroyed.
    choosers.importDialog = [this, parent](bool dropped) {
        return askSceneImport(parent, m_appProps, dropped);
    };
    choosers.conversionDialog = [parent](const std::string& path, std::string& produced) {
        return offerTsmeshConversion(parent, path, produced);
    };
    choosers.downloadDialog = [parent](const std::vector<AstrelDownloadInfo>& downloads) {
        return makeDownloadView(parent, downloads);
    };
    choosers.importWaitDialog = [parent](const QString& packageId) {
        return makeImportWaitView(parent, packageId);
    };
}

// A null core is accepted: both denoisers and HDR are then reported as unavailable, and the
// preferences are bound to a null list.
void WindowDialogs::finish(const std::vector<DeviceInfo>& devices, RendererCore* core) {
    if (m_renderDevicesDialog) m_renderDevicesDialog->setDevices(devices);
    if (!m_prefsDialog) return;
    nebx::PropertyList* post = core ? core->postOptionList() : nullptr;
    const bool nvidia = core && core->nvidiaDenoiserAvailable();
    // The interactive Intel denoiser runs on an NVIDIA rendering adapter only.
    const bool intel = core && core->intelDenoiserAvailable() && renderingAdapterIsNvidia(devices);
    m_prefsDialog->setDenoiserAvailability(nvidia, intel);
    nebx::Property* hdr = post ? post->findProperty("hdr_on") : nullptr;
    // HDR needs both the property and the lowest bit of its flags. Flags of 3 give 1 and offer it;
    // flags of 2 give 0 and do not.
    m_prefsDialog->setHdrAvailable(hdr && (hdr->flags() & 1u));
    m_prefsDialog->bindProperties(post);
}

void WindowDialogs::showPrefsDialog() {
    if (!m_prefsDialog) return;
    // show() is not open(): the title bar is asked for here.
    setDarkTitleBar(m_prefsDialog);
    m_prefsDialog->show();
    // show() does nothing for a dialog that is already visible, so these two calls bring an open
    // one back to the front when the entry is chosen again.
    m_prefsDialog->raise();
    m_prefsDialog->activateWindow();
    Q_EMIT m_window.dialogOptionsActivated();
}

void WindowDialogs::showVideoStartDialog() {
    if (!m_videoStartDialog) return;
    const QString stopKey =
        m_window.recordingActions()->quickRecordAction()->shortcut().toString(QKeySequence::NativeText);
    // What the recording will be: the renderer's back buffers in device pixels, even, not the
    // widget's own size.
    PresentationRenderer* renderer = m_app ? m_app->renderer() : nullptr;
    // A default QSize is -1 by -1 and counts as empty, so a missing renderer and one with no size
    // yet both fall through to the widget's device pixels.
    QSize size = renderer ? renderer->viewportRecordingSize() : QSize();
    if (size.isEmpty()) {
        const QSize pixels = m_window.viewport().viewportWidget()->devicePixelSize();
        size = QSize(nebx::evenRecordingSide(pixels.width()), nebx::evenRecordingSide(pixels.height()));
    }
    // The sides are cast to unsigned, so they must not be negative here. The dialog is filled
    // before it opens; the decision to record comes back through the startRecording connection
    // made in the constructor.
    m_videoStartDialog->prepare(kxaudio::canOpenAudioCapture(), unsigned(size.width()),
                                unsigned(size.height()), stopKey);
    m_videoStartDialog->open();
}

}  // namespace kestrix
