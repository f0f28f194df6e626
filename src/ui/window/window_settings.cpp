// The window's own groups of "kestrix.ini": geometry, side-bar pins, the asset-browser dock, the
// resolution widget's Fill, the command keys, the file dialogs' folders and the recent files.
// The application keeps its groups in the same file; QSettings rewrites only the keys set here.
#include <QCoreApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <functional>
#include <utility>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/settings_file.h"
#include "src/app/app_window_host.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/shortcuts_dialog.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_settings.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/widget_event_steps.h"

namespace kestrix {

namespace {

const char* const kRecentKeys[kRecentListCount] = {"RecentFiles",
                                                   "RecentLUTs",
                                                   "RecentEnvs",
                                                   "RecentBackgrounds",
                                                   "RecentMtlThumbnailTsscene",
                                                   "RecentPhotometricFiles",
                                                   "RecentLightTexture"};

// The commands with a key under "Shortcuts", in the file's order: 16, 1, then 7 to 55 without 16.
QVector<int> shortcutCommandOrder() {
    QVector<int> ids = {16, 1};
    for (int id = 7; id <= kLastCommand; ++id)
        if (id != 16) ids.append(id);
    return ids;
}

constexpr int kNotStored = -2;

// A value this run has not changed since it last read or wrote it (inFile) is left as the file
// has it, so that another copy's change saved meanwhile stays; one missing from the file is
// written.
template <typename T>
void saveIfChanged(QSettings& settings, const QString& key, const T& value, T& inFile) {
    if (value == inFile && settings.contains(key)) return;
    settings.setValue(key, value);
    inFile = value;
}

}  // namespace

const char* recentListKey(int index) {
    return index >= 0 && index < kRecentListCount ? kRecentKeys[index] : "";
}

int recentListForOption(const char* option) {
    const QByteArray name(option);
    if (name == "lut_path") return kRecentLUTs;
    if (name == "env_image_path") return kRecentEnvs;
    if (name == "bg_image_path") return kRecentBackgrounds;
    return -1;
}

WindowSettings::WindowSettings(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps)
    : m_window(window), m_app(app), m_appProps(appProps), m_keysInFile(size_t(kCommandKeyCount)) {
    for (int i = 0; i < kRecentListCount; ++i)
        m_lists[size_t(i)] = std::make_unique<RecentFileList>(kRecentKeys[i], 10);
}

WindowSettings::~WindowSettings() = default;

QPoint windowPositionOnScreens(QPoint stored, int width, const QVector<QRect>& screens, QRect current) {
    const QPoint topRight = stored + QPoint(width, 0);
    for (const QRect& screen : screens)
        if (screen.contains(stored) || screen.contains(topRight)) return stored;
    return current.topLeft();
}

QRect windowGeometryOnScreen(QRect wanted, QRect available) {
    if (wanted.width() <= available.width() && wanted.height() <= available.height()) return wanted;
    return dialogGeometryOnScreen(wanted, available);
}

QMargins windowFrameMargins(const QWidget& window) {
    const QRect outer = window.frameGeometry(), inner = window.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

QRect dialogGeometryOnScreen(QRect wanted, QRect available) {
    if (available.isEmpty()) return wanted;
    QRect placed(wanted.topLeft(), wanted.size().boundedTo(available.size()));
    placed.moveLeft(
        std::max(available.left(), std::min(placed.left(), available.right() + 1 - placed.width())));
    placed.moveTop(
        std::max(available.top(), std::min(placed.top(), available.bottom() + 1 - placed.height())));
    return placed;
}

namespace {

// The widget, with its frame, moved and shrunk onto the screen's available area by `place`; left
// as it is where it lies there already.
void placeOnScreen(QWidget& widget, const QMargins& frame, QRect available, QRect (*place)(QRect, QRect)) {
    const QRect wanted = widget.geometry() + frame;
    const QRect placed = place(wanted, available);
    if (placed != wanted) {
        widget.resize(placed.size().shrunkBy(frame));
        widget.move(placed.topLeft());
    }
}

// The least width of the window with its frame, once the panels pinned or released meanwhile
// are laid out.
int neededWindowWidth(QWidget& window) {
    // The central grid tells of a panel added or taken away only through a posted request.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = window.layout()) layout->activate();
    const QMargins frame = windowFrameMargins(window);
    return window.minimumSizeHint().width() + frame.left() + frame.right();
}

const QScreen* windowScreen(const QWidget& window) {
    const QScreen* screen = QGuiApplication::screenAt(window.pos());
    if (!screen) screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen;
}

}  // namespace

RecentFileList* WindowSettings::recentList(int index) const {
    return index >= 0 && index < kRecentListCount ? m_lists[size_t(index)].get() : nullptr;
}

void WindowSettings::fitOntoScreen(bool releasePins) {
    TamiroQMainWindow& window = m_window;
    const QScreen* screen = windowScreen(window);
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = windowFrameMargins(window);
    // A pinned panel sits beside the viewport, and the window cannot be narrower than both: one
    // pinned on a wider screen would push the window past this one's edge. It floats over the
    // viewport here instead (its tab still shows it), and the file keeps it pinned.
    auto needed = [&window] { return neededWindowWidth(window); };
    if (SideTabs* sideTabs = window.panels().sideTabs.get(); sideTabs && releasePins) {
        // Only the pins the file gave: those the window starts with are its own.
        const std::pair<TamiroSideBar*, bool*> bars[] = {
            {m_rightPinStored ? sideTabs->rightSideBar() : nullptr, &m_rightPinKept},
            {m_leftPinStored ? sideTabs->leftSideBar() : nullptr, &m_leftPinKept}};
        bool released = false;
        for (const auto& [bar, kept] : bars) {
            if (!bar || !bar->isPinned() || needed() <= available.width()) continue;
            bar->togglePin();
            *kept = released = true;
            // Once the user pins the panel again (a double click on a tab), the pin is theirs:
            // unpinned after that, the file keeps it unpinned.
            QObject::connect(bar, &QTabBar::tabBarDoubleClicked, bar, [bar, kept = kept] {
                if (bar->isPinned()) *kept = false;
            });
        }
        // The size the window got meanwhile is its owner's, unless a panel went or the browser
        // the file gave, docked for a moment before it floats, widened the window as it showed.
        if (!released && !m_browserRestored) return;
        needed();  // the minimum without them, before the size below
    }
    // A size kept from a larger screen, or the default on a small or scaled one, would open the
    // window past the screen's edges with its title bar or status bar out of reach.
    placeOnScreen(window, frame, available, windowGeometryOnScreen);
}

void WindowSettings::watchHandPins() {
    SideTabs* sideTabs = m_window.panels().sideTabs.get();
    if (!sideTabs) return;
    for (TamiroSideBar* bar : {sideTabs->leftSideBar(), sideTabs->rightSideBar()})
        if (bar) {
            // After the bar's own pin: the window's place and size as they were before it.
            QObject::connect(bar, &QTabBar::tabBarDoubleClicked, bar, [this, bar] {
                if (!bar->isPinned()) {
                    if (m_handPin == bar) m_handPin = nullptr;
                    return;
                }
                m_handPin = bar;
                m_beforeHandPin = m_window.geometry();
                m_handPinWidth = m_window.width();
                scheduleHandPinFit();
            });
        }
    // The pinned panel widens the window later too: once shown it takes the width of its tab's
    // content, which a scene's lights or another tab may widen again. Only a wider window is
    // fitted: one the user moved past the edge and then made taller or narrower stays there.
    new OnWidgetEvent(m_window, QEvent::Resize, OnWidgetEvent::When::kAtOnce, [this] {
        const int width = m_window.width();
        if (m_handPin && width > m_handPinWidth) scheduleHandPinFit();
        m_handPinWidth = width;
    });
}

void WindowSettings::scheduleHandPinFit() {
    if (m_handPinFitPending) return;
    m_handPinFitPending = true;
    QMetaObject::invokeMethod(
        &m_window,
        [this] {
            m_handPinFitPending = false;
            if (m_handPin) fitHandPin(*m_handPin, m_beforeHandPin);
        },
        Qt::QueuedConnection);
}

void WindowSettings::fitHandPin(TamiroSideBar& bar, QRect before) {
    TamiroQMainWindow& window = m_window;
    const QScreen* screen = windowScreen(window);
    if (!bar.isPinned() || !window.isVisible() || window.isMaximized() || window.isFullScreen() || !screen)
        return;
    // The window grows to hold the panel beside the viewport, which keeps the width of the
    // animation bar under it: as at the start, a pin the screen has no room for is refused, and
    // the window keeps its place and size; the panel still floats over the viewport from its tab.
    const QRect available = screen->availableGeometry();
    if (neededWindowWidth(window) > available.width()) {
        m_handPin = nullptr;
        bar.togglePin();
        neededWindowWidth(window);
        window.resize(before.size());
        window.move(before.topLeft());
        window.statusArea()->showStatusMessage(
            QCoreApplication::translate("TamiroQMainWindow",
                                        "This screen has no room to pin the panel beside the viewport"),
            10000);
        return;
    }
    // Room enough: the window, grown at its right edge, comes back wholly onto the screen.
    placeOnScreen(window, windowFrameMargins(window), available, dialogGeometryOnScreen);
}

void WindowSettings::fitFloatingBrowser() {
    QDockWidget* dock = m_window.assetBrowser()->dock();
    if (!dock || !dock->isFloating()) return;
    // Kept on a larger screen, the floating browser would open past this one's edges; its frame
    // is known only once it shows.
    const QScreen* screen = QGuiApplication::screenAt(dock->pos());
    if (!screen) screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    placeOnScreen(*dock, windowFrameMargins(*dock), screen->availableGeometry(), dialogGeometryOnScreen);
}

void WindowSettings::load() {
    TamiroQMainWindow& window = m_window;
    QSettings settings(settingsFilePath(), QSettings::IniFormat);

    settings.beginGroup(QStringLiteral("WindowState"));
    const QVariant size = settings.value(QStringLiteral("Size"));
    if (size.isValid() && size.toSize().isValid()) window.resize(size.toSize());
    const QVariant pos = settings.value(QStringLiteral("Pos"));
    if (pos.isValid()) {
        QVector<QRect> screens;
        for (const QScreen* s : QGuiApplication::screens()) screens.append(s->geometry());
        const QScreen* current = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        window.move(windowPositionOnScreens(pos.toPoint(), window.width(), screens,
                                            current ? current->geometry() : QRect()));
    }
    const QVariant maximized = settings.value(QStringLiteral("IsMaximized"));
    if (maximized.isValid() && m_appProps) m_appProps->setMainWndMaximized(maximized.toBool());
    if (SideTabs* sideTabs = window.panels().sideTabs.get()) {
        const QVariant left = settings.value(QStringLiteral("LeftPinned"));
        TamiroSideBar* leftBar = sideTabs->leftSideBar();
        if (left.isValid() && leftBar && left.toBool() != leftBar->isPinned()) leftBar->togglePin();
        const QVariant right = settings.value(QStringLiteral("RightPinned"));
        TamiroSideBar* rightBar = sideTabs->rightSideBar();
        if (right.isValid() && rightBar && right.toBool() != rightBar->isPinned()) rightBar->togglePin();
        m_leftPinStored = left.toBool();
        m_rightPinStored = right.toBool();
    }
    fitOntoScreen(false);
    // The panels take their widths, from their style, and the floating browser its frame, once
    // the window shows.
    const auto fitShown = [this] {
        fitOntoScreen(true);
        fitFloatingBrowser();
    };
    if (window.isVisible())
        QMetaObject::invokeMethod(&window, fitShown, Qt::QueuedConnection);
    else
        new OnWidgetEvent(window, QEvent::Show, OnWidgetEvent::When::kQueuedOnce, fitShown);
    // A job, or any console run, shows no browser: the dock would ask the asset service and
    // start the web engine for a page nobody sees.
    m_browserKept = consoleMode || (m_appProps && m_appProps->headless());
    if (!m_browserKept && settings.value(QStringLiteral("AstrelShown")).toBool()) {
        if (QAction* browser = window.menuBar()->astrelBrowserAction()) browser->setChecked(true);
        const bool undocked = settings.value(QStringLiteral("AstrelUndocked"), false).toBool();
        const auto area = Qt::DockWidgetArea(settings.value(QStringLiteral("AstrelDockArea"), 2).toInt());
        window.assetBrowser()->show(true, area);
        m_browserRestored = window.assetBrowser()->dock() != nullptr;
        if (QDockWidget* dock = window.assetBrowser()->dock()) {
            if (undocked) {
                dock->setFloating(true);
                const QVariant dockPos = settings.value(QStringLiteral("AstrelDockPos"));
                if (dockPos.isValid()) dock->move(astrelDockPosFromStored(dockPos.toPoint()));
            }
            const QVariant dockSize = settings.value(QStringLiteral("AstrelSize"));
            if (dockSize.isValid()) {
                const QSize s = dockSize.toSize();
                if (undocked)
                    dock->resize(s);
                else if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea)
                    window.resizeDocks({dock}, {s.width()}, Qt::Horizontal);
                else
                    window.resizeDocks({dock}, {s.height()}, Qt::Vertical);
            }
            fitFloatingBrowser();
        }
    }
    settings.endGroup();

    const QVariant fill = settings.value(QStringLiteral("ResolutionWidgetState/Fill"));
    if (TamiroResolutionWidget* resolution = window.viewport().resolutionWidget();
        fill.isValid() && resolution)
        resolution->setFill(fill.toBool());

    // Without the application the window shows the factory keys, which the file's replace.
    int32_t factoryKeys[kCommandKeyCount], windowKeys[kCommandKeyCount];
    for (int id = 0; id < kCommandKeyCount; ++id) factoryKeys[id] = windowKeys[id] = defaultCommandKey(id);
    int32_t* keys = m_app ? m_app->shortcutKeys : windowKeys;
    const int32_t* defaults = m_app ? m_app->defaultShortcutKeys : factoryKeys;
    settings.beginGroup(QStringLiteral("Shortcuts"));
    for (int id : shortcutCommandOrder()) {
        bool ok = false;
        const int key = settings.value(commandSettingsKey(id), kNotStored).toInt(&ok);
        m_keysInFile[size_t(id)] = keys[id];
        // Not stored (or not a number): the command keeps the key the application gave it.
        if (!ok || key == kNotStored) continue;
        keys[id] = key;
        m_keysInFile[size_t(id)] = key;
        window.commands().setShortcut(id, key);
    }
    settings.endGroup();
    // A hand-edited or old file may give a File menu entry's key, or one key to two commands:
    // the command would never run. The capture's rules settle them, and the next save writes
    // what is in force, since it differs from what the file holds.
    for (const RefusedKey& refused : refuseUnusableKeys(keys, defaults)) {
        logWarning("%s", refusedKeyText(refused).toUtf8().constData());
        window.commands().setShortcut(refused.command, refused.fallback);
    }

    settings.beginGroup(QStringLiteral("DialogLocations"));
    m_folders.scene = settings.value(QStringLiteral("OpenScene"), m_folders.scene).toString();
    m_folders.saveConfig = settings.value(QStringLiteral("SaveConfig"), m_folders.saveConfig).toString();
    m_folders.image = settings.value(QStringLiteral("SaveImage"), m_folders.image).toString();
    m_folders.video = settings.value(QStringLiteral("SaveVideo"), m_folders.video).toString();
    settings.endGroup();
    m_foldersInFile = m_folders;

    for (auto& list : m_lists) list->load(settings);
    m_lists[kRecentLUTs]->builtInFolder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/samples/LUT");
    m_loaded = true;
    window.menuBar()->rebuildRecentFilesMenu();
}

void WindowSettings::save() {
    if (!m_loaded || !m_appProps || !m_appProps->autoSaveIniFile()) return;
    const TamiroQMainWindow& window = m_window;
    QSettings settings(settingsFilePath(), QSettings::IniFormat);

    settings.beginGroup(QStringLiteral("WindowState"));
    settings.setValue(QStringLiteral("Size"), window.size());
    settings.setValue(QStringLiteral("Pos"), window.pos());
    settings.setValue(QStringLiteral("IsMaximized"), window.isMaximized());
    const SideTabs* sideTabs = window.panels().sideTabs.get();
    if (sideTabs && sideTabs->leftSideBar())
        settings.setValue(QStringLiteral("LeftPinned"), sideTabs->leftSideBar()->isPinned() || m_leftPinKept);
    if (sideTabs && sideTabs->rightSideBar())
        settings.setValue(QStringLiteral("RightPinned"),
                          sideTabs->rightSideBar()->isPinned() || m_rightPinKept);
    QDockWidget* dock = window.assetBrowser()->dock();
    const bool shown = dock && dock->property("my_visibility").toBool();
    if (!m_browserKept) settings.setValue(QStringLiteral("AstrelShown"), shown);
    // A hidden dock leaves the place it had in the file for the next time it is shown.
    if (shown) {
        settings.setValue(QStringLiteral("AstrelUndocked"), dock->isFloating());
        settings.setValue(QStringLiteral("AstrelDockArea"), int(window.dockWidgetArea(dock)));
        settings.setValue(QStringLiteral("AstrelDockPos"), storedAstrelDockPos(dock->pos()));
        const QWidget* view = window.assetBrowser()->view();
        settings.setValue(QStringLiteral("AstrelSize"),
                          dock->isFloating() || !view ? dock->size() : view->size());
    }
    settings.endGroup();

    if (const TamiroResolutionWidget* resolution = window.viewport().resolutionWidget();
        resolution && resolution->fillAction)
        settings.setValue(QStringLiteral("ResolutionWidgetState/Fill"), resolution->fillAction->isChecked());

    if (m_app) {
        settings.beginGroup(QStringLiteral("Shortcuts"));
        for (int id : shortcutCommandOrder())
            saveIfChanged(settings, commandSettingsKey(id), m_app->shortcutKeys[id],
                          m_keysInFile[size_t(id)]);
        settings.endGroup();
    }

    settings.beginGroup(QStringLiteral("DialogLocations"));
    saveIfChanged(settings, QStringLiteral("OpenScene"), m_folders.scene, m_foldersInFile.scene);
    saveIfChanged(settings, QStringLiteral("SaveConfig"), m_folders.saveConfig, m_foldersInFile.saveConfig);
    saveIfChanged(settings, QStringLiteral("SaveImage"), m_folders.image, m_foldersInFile.image);
    saveIfChanged(settings, QStringLiteral("SaveVideo"), m_folders.video, m_foldersInFile.video);
    settings.endGroup();

    // Each array is written whole, so no entry of a longer earlier list lingers; what another
    // copy added meanwhile is kept.
    for (auto& list : m_lists) {
        list->mergeStored(settings);
        settings.remove(list->arrayName);
        list->save(settings);
    }
    syncKeepingUnreadValues(settings);
}

}  // namespace kestrix
