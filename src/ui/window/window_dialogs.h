// The dialogs the main window keeps (preferences, video capture, render devices), made with the
// window and filled once the renderer core and the devices are known, and the application's
// one-question dialogs, which the window hands to the application as its import and download
// choosers.
#pragma once

#include <QObject>
#include <vector>

class AppProps;

namespace kestrix {

class RendererCore;
class AppWindowHost;
class TamiroDevicesDialog;
class TamiroPrefsDialog;
class TamiroQMainWindow;
class TamiroVideoStartDialog;
struct DeviceInfo;

class WindowDialogs : public QObject {
    Q_OBJECT

public:
    // The dialogs are the window's children; "&Preferences..." and the video entry open them.
    WindowDialogs(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps);

    TamiroPrefsDialog* prefsDialog() const { return m_prefsDialog; }
    TamiroVideoStartDialog* videoStartDialog() const { return m_videoStartDialog; }
    TamiroDevicesDialog* renderDevicesDialog() const { return m_renderDevicesDialog; }
    // The program's window: the import, conversion and download dialogs as the application's
    // choosers.
    void connectApplicationDialogs();
    void finish(const std::vector<DeviceInfo>& devices, RendererCore* core);
    void showPrefsDialog();
    // "Record Viewport to Video File...": the capture dialog over the viewport's size.
    void showVideoStartDialog();

private:
    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    TamiroPrefsDialog* m_prefsDialog = nullptr;
    TamiroVideoStartDialog* m_videoStartDialog = nullptr;
    TamiroDevicesDialog* m_renderDevicesDialog = nullptr;
};

}  // namespace kestrix
