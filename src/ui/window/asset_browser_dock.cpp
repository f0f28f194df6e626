// The asset-library browser docked in the main window, and the Debug Log window: both made on
// first use and kept.
#include "src/ui/window/asset_browser_dock.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QScreen>
#include <QUrl>

#include "sdkutils/log/process_flags.h"
#include "src/app/app_message_box.h"
#include "src/app/astrel_client.h"
#include "src/app/app_window_host.h"
#include "src/ui/debug_log_window.h"
#include "src/ui/widgets/dark_title_bar.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

constexpr uint32_t kAstrelFocusPause = 4;
constexpr int kServiceCheckMs = 5000;

// Centred over the window, halves rounded down.
QPoint centredOver(const QWidget& window, QSize size) {
    return window.pos() + QPoint(window.width() / 2, window.height() / 2) -
           QPoint(size.width() / 2, size.height() / 2);
}

}  // namespace

std::function<QWidget*(QWidget*, const QUrl&, const QUrl&)> AssetBrowserDock::createView;

AssetBrowserDock::AssetBrowserDock(std::unique_ptr<AssetBrowserHost> host, AppWindowHost* app)
    : m_host(std::move(host)), m_app(app) {}

AssetBrowserDock::~AssetBrowserDock() {
    if (m_debugLog && !m_debugLog->parent()) delete m_debugLog.data();
}

DebugLogWindow* AssetBrowserDock::debugLog() const { return m_debugLog.data(); }

void AssetBrowserDock::showDebugLog() {
    if (!m_app) return;
    QMainWindow& frame = m_host->frame();
    if (DebugLogWindow* shown = m_debugLog) {
        if (!shown->detached()) {
            setDarkTitleBar(shown);
            shown->show();
            shown->raise();
            return;
        }
        // An undocked window is replaced by a fresh one in the window; the old one goes.
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->close();
    }
    auto* window =
        new DebugLogWindow(m_app->log(), &frame, frame.windowFlags() | Qt::WindowMinimizeButtonHint);
    // Centred over the window, and on a screen smaller than the log (a laptop's, or one scaled
    // up) cut down to it, its title bar and edges in reach.
    QRect placed(centredOver(frame, window->size()), window->size());
    if (const QScreen* screen = frame.screen()) {
        const QMargins margins = windowFrameMargins(*window);
        placed = dialogGeometryOnScreen(placed + margins, screen->availableGeometry());
        window->resize(placed.size().shrunkBy(margins));
    }
    window->move(placed.topLeft());
    m_debugLog = window;
    setDarkTitleBar(window);
    window->show();
}

void AssetBrowserDock::show(bool show, Qt::DockWidgetArea area) {
    if (QAction* browser = m_host->browserAction()) {
        const QSignalBlocker block(browser);
        browser->setChecked(show);
    }
    if (QDockWidget* dock = m_dock) {
        if (show) {
            dock->show();
            dock->raise();
        } else {
            dock->hide();
        }
        return;
    }
    if (!show) return;
    QMainWindow& frame = m_host->frame();
    const auto& createView = m_host->viewFactory();
    AstrelClient* client = m_app ? &m_app->astrelClient() : nullptr;
    if (!client || !client->isServiceOnline(kServiceCheckMs) || !createView) {
        // The action stays checked: toggling it again tries again.
        if (consoleMode) return;
        showAppMessageBox(&frame, trw("Astrel Error"),
                          trw("The Morvek Astrel browser service (pelmarservice.exe) is unavailable!"),
                          kButtonOk, AppMessageKind::Alert);
        return;
    }
    // The web engine finds its helper process itself here; a stale setting must not point it
    // elsewhere. The working folder stays as it is: it belongs to the whole process.
    qunsetenv("QTWEBENGINEPROCESS_PATH");

    auto* dock = new QDockWidget(trw("Morvek Astrel Browser"), &frame);
    dock->setObjectName(QStringLiteral("astrelDock"));
    connect(dock, &QDockWidget::visibilityChanged, dock,
            [dock](bool visible) { dock->setProperty("my_visibility", visible); });
    QWidget* view = createView(dock, QUrl(client->secureBrowserUrl()), QUrl(client->browserUrl()));
    if (!view) {
        delete dock;
        return;
    }
    view->setMinimumSize(480, 300);
    view->setAcceptDrops(false);
    dock->setWidget(view);
    m_dock = dock;
    m_view = view;
    frame.addDockWidget(area, dock);
    dock->show();
    dock->setProperty("my_visibility", true);
    if (m_app) m_app->onAstrelBrowser(area);
    connect(dock, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea where) {
        if (m_app) m_app->onAstrelBrowser(where);
    });
    if (QAction* browser = m_host->browserAction())
        connect(dock, &QDockWidget::visibilityChanged, browser, &QAction::setChecked);
    view->setFocusPolicy(Qt::WheelFocus);
    if (QWidget* content = view->focusProxy()) content->setFocusPolicy(Qt::WheelFocus);
    connect(qApp, &QApplication::focusChanged, this, &AssetBrowserDock::onFocusChanged);
    dock->setToolTip(trw("Double-click or drag to un-dock."));
}

void AssetBrowserDock::onFocusChanged(QWidget* from, QWidget* to) {
    QWidget* view = m_view;
    if (!view || !m_app) return;
    // The page's content is a widget inside the view (its focus proxy), made by the engine.
    auto inside = [view](QWidget* w) { return w && (w == view || view->isAncestorOf(w)); };
    const uint32_t flags = m_app->pauseFlags();
    if (inside(to) && !inside(from)) {
        if (!from) {
            // Coming back from another application: the keys belong to the viewport.
            if (QWidget* central = m_host->frame().centralWidget()) central->setFocus();
            return;
        }
        QAction* pause = m_host->pauseAction();
        if (pause && pause->isChecked()) m_host->setPaused(int(flags | kAstrelFocusPause));
    } else if (inside(from) && !inside(to) && (flags & kAstrelFocusPause)) {
        m_host->setPaused(int(flags & ~kAstrelFocusPause));
    }
}

}  // namespace kestrix
