// The dialogs the main window keeps (preferences, video capture, render devices), the swatch
// and map pop-ups of the widget library, and the application's one-question dialogs, which the
// window hands to the application as its import and download choosers.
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
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"

namespace kestrix {

void TamiroQMainWindow::createDialogs() {
    installColorPicker();
    installMapDialog();
    m_prefsDialog = new TamiroPrefsDialog(applicationOf(m_app), m_appProps, this);
    m_videoStartDialog = new TamiroVideoStartDialog(m_appProps, this);
    m_renderDevicesDialog = new TamiroDevicesDialog(applicationOf(m_app), this);
    // "Render Devices..." runs it and hands an applied selection to the application.
    setDevicesDialog(devicesDialogRunner(m_renderDevicesDialog));
    connect(m_videoStartDialog, &TamiroVideoStartDialog::startRecording, this,
            [this] { onRecordVideo(QString(), true); });

    for (QAction* action : findChildren<QAction*>()) {
        if (action->text() == QCoreApplication::translate("TamiroQMainWindow", "&Preferences...")) {
            action->setEnabled(m_appProps != nullptr);
            connect(action, &QAction::triggered, this, &TamiroQMainWindow::showPrefsDialog);
        }
    }
    if (!m_app) return;
    m_recordVideo->setEnabled(true);
    connect(m_recordVideo, &QAction::triggered, this, &TamiroQMainWindow::showVideoStartDialog);
}

void TamiroQMainWindow::connectApplicationDialogs() {
    if (!m_app) return;
    ImportChoosers& choosers = m_app->imports().choosers;
    choosers.importDialog = [this](bool dropped) { return askSceneImport(this, m_appProps, dropped); };
    choosers.conversionDialog = [this](const std::string& path, std::string& produced) {
        return offerTsmeshConversion(this, path, produced);
    };
    choosers.downloadDialog = [this](const std::vector<AstrelDownloadInfo>& downloads) {
        return makeDownloadView(this, downloads);
    };
}

void TamiroQMainWindow::finishDialogs(const std::vector<DeviceInfo>& devices) {
    if (m_renderDevicesDialog) m_renderDevicesDialog->setDevices(devices);
    if (!m_prefsDialog) return;
    nebx::PropertyList* post = m_core ? m_core->postOptionList() : nullptr;
    const bool nvidia = m_core && m_core->nvidiaDenoiserAvailable();
    // The interactive Intel denoiser runs on an NVIDIA rendering adapter only.
    const bool intel = m_core && m_core->intelDenoiserAvailable() && renderingAdapterIsNvidia(devices);
    m_prefsDialog->setDenoiserAvailability(nvidia, intel);
    nebx::Property* hdr = post ? post->findProperty("hdr_on") : nullptr;
    m_prefsDialog->setHdrAvailable(hdr && (hdr->flags() & 1u));
    m_prefsDialog->bindProperties(post);
}

void TamiroQMainWindow::showPrefsDialog() {
    if (!m_prefsDialog) return;
    // show() is not open(): the title bar is asked for here.
    setDarkTitleBar(m_prefsDialog);
    m_prefsDialog->show();
    m_prefsDialog->raise();
    m_prefsDialog->activateWindow();
    Q_EMIT dialogOptionsActivated();
}

void TamiroQMainWindow::showVideoStartDialog() {
    if (!m_videoStartDialog) return;
    const QString stopKey = m_quickRecord->shortcut().toString(QKeySequence::NativeText);
    m_videoStartDialog->prepare(kxaudio::canOpenAudioCapture(), unsigned(m_viewport->width()),
                                unsigned(m_viewport->height()), stopKey);
    m_videoStartDialog->open();
}

}  // namespace kestrix
