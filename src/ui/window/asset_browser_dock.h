// The asset-library browser docked in the main window, and the Debug Log window: the window's two
// auxiliary windows, both made on first use and kept (asset_browser_dock.cpp).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QMainWindow;
class QUrl;
class QWidget;

namespace kestrix {

class AppWindowHost;
class DebugLogWindow;

// What the dock needs of the window it docks in.
class AssetBrowserHost {
public:
    virtual ~AssetBrowserHost() = default;
    // The window the dock docks in and the Debug Log window opens over.
    virtual QMainWindow& frame() = 0;
    // The menu's browser action, checked while the dock shows; null before the menu exists.
    virtual QAction* browserAction() = 0;
    // The window's pause action: checked while rendering runs.
    virtual QAction* pauseAction() = 0;
    // Pause bits as the window's setPaused takes them.
    virtual void setPaused(int pauseFlags) = 0;
    // Makes the dock's web view; unset, no dock is made.
    virtual const std::function<QWidget*(QWidget* dock, const QUrl& url, const QUrl& plainUrl)>&
    viewFactory() = 0;
};

// The window owns it; its dock and the Debug Log window are the window's children once made.
class AssetBrowserDock : public QObject {
public:
    AssetBrowserDock(std::unique_ptr<AssetBrowserHost> host, AppWindowHost* app);
    // An undocked Debug Log window has no parent to take it along.
    ~AssetBrowserDock() override;

    // Shows (creating it on first use at `area`) or hides the dock.
    void show(bool show, Qt::DockWidgetArea area);
    QDockWidget* dock() const { return m_dock; }
    QWidget* view() const { return m_view; }
    // Shows the Debug Log window, a fresh one in place of an undocked one.
    void showDebugLog();
    DebugLogWindow* debugLog() const;

    // Makes the dock's web view (the program sets it; without it no dock is made): it shows url,
    // the service's secure address, and plainUrl, its plain-HTTP one, when url does not load.
    static std::function<QWidget*(QWidget* dock, const QUrl& url, const QUrl& plainUrl)> createView;

private:
    // Clicking into the page pauses rendering until the focus leaves it.
    void onFocusChanged(QWidget* from, QWidget* to);

    std::unique_ptr<AssetBrowserHost> m_host;
    AppWindowHost* m_app;
    QPointer<DebugLogWindow> m_debugLog;
    QDockWidget* m_dock = nullptr;
    QWidget* m_view = nullptr;
};

}  // namespace kestrix
