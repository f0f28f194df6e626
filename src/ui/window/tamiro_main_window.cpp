#include "src/ui/window/tamiro_main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QMetaMethod>
#include <QVariant>
#include <QWindow>
#include <algorithm>

#include "sdkutils/base/string_format.h"
#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/native_paths.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_window_host.h"
#include "src/outputs/render_statistics.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/preferences/app_props.h"
#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_browser_app.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/cameras/camera_panel_host.h"
#include "src/ui/debug_log_window.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/home/tamiro_home_window.h"
#include "src/app/update_check_downloader.h"
#include "src/preferences/scene_props.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/blocked_close.h"
#include "src/ui/editors/object_list_widget.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/window/camera_groups_panel.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/light_lister_panel.h"
#include "src/ui/window/live_link_layout.h"
#include "src/ui/window/material_browser_panel.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/render_quality_presets.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/save_locations.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/scene_states_tab.h"
#include "src/ui/window/scene_statistics.h"
#include "src/ui/window/shortcuts_dialog.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/timeline_host_adapter.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/viewport_drop_target.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_dialogs.h"
#include "src/ui/window/window_settings.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_util.h"

#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene_changes/config_file.h"

// The window's resources live in a static library: their registration is called, not
// left to a static initialiser the linker may drop.
static void initWindowResources() { Q_INIT_RESOURCE(window_resources); }

namespace kestrix {

QSize mainWindowSizeForScreenWidth(int screenWidth) {
    return screenWidth > 1900 ? QSize(1880, 1000) : QSize(1240, 680);
}

bool closeNeedsPrompt(bool console, const std::optional<UndoStackPosition>& stack) {
    if (console || !stack) return false;
    return !(stack->position >= 0 && stack->savedIndex == stack->position - 1);
}

UndoNames undoNamesOf(const UndoStackReader& stack) {
    const int count = stack.count(), index = stack.index();
    UndoNames names;
    if (index > 0 && index <= count) names.undo = stack.name(index - 1);
    if (index >= 0 && index < count) names.redo = stack.name(index);
    return names;
}

QString geometryStatsText(const GeometryStats& stats) { return sceneGeometryStatsText(stats); }

QString sceneFolderImageName(const QString& sceneFile, const QDateTime& when) {
    QString base = sceneFile;
    if (base.endsWith(QStringLiteral(".tsscene"), Qt::CaseInsensitive)) base.chop(8);
    if (base.isEmpty()) base = QStringLiteral("Kestrix");
    return base + when.toString(QStringLiteral("_yy-MM-dd_HH-mm-ss-zzz")) + QStringLiteral(".png");
}

QString imageSaveFilter() {
    // The first group's JPEG pattern carries its dot, as the JPEG group's does.
    return QStringLiteral(
        "Supported formats (*.png *.exr *.jpg *.jpeg);;PNG (*.png);;OpenEXR (*.exr);;JPEG (*.jpg *.jpeg)");
}

QString videoSaveFilter(int kinds) {
    if (kinds == 2) return QStringLiteral("MP4 (*.mp4)");
    if (kinds == 4) return QStringLiteral("Matroska (*.mkv)");
    return QStringLiteral("MP4 (*.mp4);;Matroska (*.mkv)");
}

QStringList sceneFileFilters() {
    static const QStringList sceneFormats = {"*.tsscene", "*.tsmesh", "*.ply", "*.obj", "*.abc"};
    // Binary glTF and OFF read as the others do: the dialog would hide them.
    static const QStringList interchange = {"*.fbx", "*.3ds",  "*.stl", "*.ter",
                                            "*.dae", "*.gltf", "*.glb", "*.off"};
    static const QStringList all = sceneFormats + interchange;
    return all;
}

namespace {

// The dark palette and style sheet, once per process; the fonts the style names are not in
// Debian, their DejaVu forms are.
void applyApplicationLook() {
    static bool applied = false;
    if (applied) return;
    applied = true;
    QFont::insertSubstitution(QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"));
    QApplication::setPalette(appPalette());
    QFile style(QStringLiteral(":/res/tamiro_style.qss"));
    if (style.open(QIODevice::ReadOnly)) qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
}

// The asset-browser dock's way to the window.
class WindowAssetBrowserHost : public AssetBrowserHost {
public:
    explicit WindowAssetBrowserHost(TamiroQMainWindow& window) : m_window(window) {}
    QMainWindow& frame() override { return m_window; }
    QAction* browserAction() override {
        return m_window.menuBar() ? m_window.menuBar()->astrelBrowserAction() : nullptr;
    }
    QAction* pauseAction() override { return m_window.recordingActions()->pauseAction(); }
    void setPaused(int pauseFlags) override { m_window.recordingActions()->setPaused(pauseFlags); }
    const std::function<QWidget*(QWidget*, const QUrl&, const QUrl&)>& viewFactory() override {
        return AssetBrowserDock::createView;
    }

private:
    TamiroQMainWindow& m_window;
};

// Space on a focused button or box of a panel clicks or opens it: the viewport's command on the
// key (play, by default) would take it first and leave the control as it was.
bool spaceGoesToFocusedControl(const QKeyEvent& key) {
    QWidget* focus = QApplication::focusWidget();
    return key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier &&
           (qobject_cast<QAbstractButton*>(focus) || qobject_cast<QComboBox*>(focus));
}

// A dock panel undocked into a window of its own is a top-level window: a key event sent to its
// focused control goes up to it and no further, so the window's rule for Space above never sees
// it, while the window's shortcuts still reach it. While it floats, it keeps the rule itself.
class FloatingPanelKeys : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dock = qobject_cast<QDockWidget*>(watched);
        if (!dock || !dock->isFloating() || event->type() != QEvent::ShortcutOverride ||
            !spaceGoesToFocusedControl(*static_cast<QKeyEvent*>(event)))
            return false;
        event->accept();
        return true;
    }
};

}  // namespace

// The outliner's way to the window: the core, the window as parent and as the lights'
// observer, the status line, the light panels and the recent-file lists.
class TamiroQMainWindow::ObjectTreeAdapter : public ObjectTreeHost {
public:
    explicit ObjectTreeAdapter(TamiroQMainWindow& window) : m_window(window) {}
    nebx::TamiroCore* tamiroCore() const override { return m_window.tamiroCore(); }
    QWidget& frame() override { return m_window; }
    nebx::PropertyObserver& visibilityObserver() override { return m_window; }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        m_window.m_statusArea->showStatusMessage(text, timeoutMs);
    }
    void selectionAvailable(bool any) override { m_window.onSelectionAvailable(any); }
    void objectRemoved(int id) override {
        if (m_window.m_panels->lightListerPanel) m_window.m_panels->lightListerPanel->releaseLightPanel(id);
    }
    RecentFileList* recentList(int index) const override {
        return m_window.windowSettings().recentList(index);
    }

private:
    TamiroQMainWindow& m_window;
};

TamiroQMainWindow::TamiroQMainWindow(AppWindowHost* app, AppProps* appProps, SceneProps* sceneProps)
    : QMainWindow(nullptr), m_app(app), m_appProps(appProps), m_sceneProps(sceneProps) {
    m_panels = std::make_unique<WindowPanels>();
    m_commands = std::make_unique<CommandActions>(m_app == nullptr);
    m_viewportFrame = std::make_unique<ViewportFrame>(*this, m_app);
    initWindowResources();
    applyApplicationLook();
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
    setFocusPolicy(Qt::ClickFocus);
    m_panels->splash = TamiroSplashScreen::showAnimated(float(screen() ? screen()->devicePixelRatio() : 1.0));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    m_viewportFrame->buildCentralGrid(central);
    setCentralWidget(central);
    setWindowTitle(trw("Morvek Kestrix"));

    m_assetBrowser =
        std::make_unique<AssetBrowserDock>(std::make_unique<WindowAssetBrowserHost>(*this), m_app);
    m_settings = std::make_unique<WindowSettings>(*this, m_app, m_appProps);
    m_saveLocations = std::make_unique<SaveLocations>(*this, m_app, m_sceneProps);
    m_panels->renderSettingsPanel = new RenderSettingsPanel(*this, m_app, m_appProps);
    m_sceneStats = std::make_unique<SceneStatistics>(*this);

    m_viewportFrame->buildViewport();

    m_panels->shortcuts = new ShortcutsDialog(*this, m_app, m_appProps);
    buildMenuBar();
    setViewportStateFlag(0, true);

    m_viewportFrame->buildMainArea(central, m_panels->animationBar);
    QGridLayout* centralGrid = m_viewportFrame->centralGrid();
    // The top bar across the window; the tool bars between the two side tab bars, which dock
    // their panels beside the viewport.
    centralGrid->addWidget(m_panels->topBar, 0, 0, 1, 3);
    centralGrid->addWidget(m_panels->toolBars, 1, 1);
    centralGrid->addWidget(m_viewportFrame->mainArea(), 2, 0, 1, 3);
    centralGrid->addWidget(m_statusArea, 4, 0, 1, 3);
    centralGrid->setRowStretch(2, 1);
    centralGrid->setColumnStretch(1, 1);
    m_objectTreeHost = std::make_unique<ObjectTreeAdapter>(*this);
    buildSideTabs();
    // A floating panel over the viewport goes once the mouse is on the viewport, also when the
    // mouse never was on the panel (opened by a click on its tab).
    connect(m_viewportFrame->aspectWrapper(), &AspectRatioWidget::hovered, this, [this] {
        for (TamiroSideBar* bar : {m_panels->sideTabs->leftSideBar(), m_panels->sideTabs->rightSideBar()})
            bar->hideFloatingPanelSoon();
    });
    m_panels->sceneStatesTab = new SceneStatesTab(m_app, *m_panels->sideTabs, this);
    m_panels->materialPanel->buildBrowser(m_settings->recentList(kRecentEnvs),
                                          m_settings->recentList(kRecentMtlThumbnailTsscene));

    m_viewportFrame->viewportWidget()->setMinimumSize(1, 1);
    if (m_sceneProps)
        connect(m_sceneProps, &SceneProps::filenameSceneChanged, this,
                &TamiroQMainWindow::onSceneFilename_internal);
    if (m_appProps) {
        connect(m_appProps, &AppProps::currentToolChanged, this, &TamiroQMainWindow::onToolChoice_internal);
        connect(m_appProps, &AppProps::navigationPresetChanged, this,
                &TamiroQMainWindow::onNavigationPresetChanged);
    }
    m_panels->renderSetup =
        new RenderSetupCompanion(*this, m_app, m_appProps, m_sceneProps, m_sceneStats->dialog());
    m_panels->dialogs = new WindowDialogs(*this, m_app, m_appProps);
    m_panels->liveLinkLayout = new LiveLinkLayout(*this);
    // The final render's progress window blocks the window without asking anything itself: the
    // close button then asks what a close asks. Another modal dialog's question comes first.
    forwardBlockedCloses(
        *this,
        [this] {
            const QWidget* progress = m_panels->renderSetup->progressDialog();
            return progress && progress->isVisible() && QApplication::activeModalWidget() == progress;
        },
        [this] { close(); });
#ifndef QT_NO_SESSIONMANAGER
    // Qt's own answer to the session manager closes every window, the active modal one first:
    // a mere save of the session ended the program, and the progress window, which refuses,
    // cancelled a logout during a final render without a question.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    QT_WARNING_POP
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TamiroQMainWindow::answerSessionSave);
#endif
    adjustSize();
}

void TamiroQMainWindow::buildSideTabs() {
    QWidget* central = centralWidget();
    m_panels->sideTabs = std::make_unique<SideTabs>(central);
    connect(m_panels->sideTabs->leftStack(), &QStackedWidget::currentChanged, this,
            &TamiroQMainWindow::onOptionTabChanged);
    m_panels->cameraOptionsPanel = new CameraOptionsPanel(*this, m_app, m_appProps, m_sceneProps);
    m_panels->sideTabs->buildCameraTab(m_panels->cameraOptionsPanel, m_app,
                                       m_recording->recordCameraAction());
    m_panels->sideTabs->buildHeaders();

    // Materials: the container the material editor fills, then the lister.
    m_panels->sideTabs->buildMaterialContainer();
    QGridLayout* materials = m_panels->sideTabs->materialsTab()->firstPageLayout();
    m_panels->materialPanel = new MaterialBrowserPanel(m_app, this);
    materials->addWidget(m_panels->materialPanel, 3, 0, 1, 2);
    materials->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);

    // Objects: the outliner with its creation buttons and the object tree, then the details.
    m_panels->objectTreePanel = new ObjectTreePanel(*m_objectTreeHost, m_app);
    QGridLayout* objects = m_panels->sideTabs->objectsTab()->firstPageLayout();
    objects->addWidget(m_panels->objectTreePanel, 5, 0, 1, 2);
    objects->addWidget(m_panels->objectTreePanel->details(), 6, 0, 1, 2);

    m_panels->sideTabs->buildSideBars(central,
                                      qobject_cast<QGridLayout*>(m_viewportFrame->mainArea()->layout()),
                                      m_viewportFrame->centralGrid());
    m_settings->watchHandPins();
}

TamiroQMainWindow::~TamiroQMainWindow() {
    // Focus held inside the window (its pop-ups too) leaves it while every panel still stands:
    // the side panels' auto-hide follows focus changes, and one during the teardown would hide
    // a panel that is half destroyed.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w == this) {
            QApplication::focusWidget()->clearFocus();
            break;
        }
    m_settings->save();
    // A home window still open is the application's too: it reads this window's link and the
    // application, so it goes with them rather than outlive them as a top-level window.
    if (m_panels->homeLink) delete m_panels->homeLink->homeWindow();
    // Nothing of the renderer's may call this window once it goes.
    if (m_core) setHubAndCore(nullptr, nullptr);
    // The timeline goes before its host does; the material browser before its.
    delete m_panels->animationBar;
    m_panels->animationBar = nullptr;
    delete m_panels->materialPanel;
    // The tool panels filter events of the bars and fields that go with this window and read its
    // panel records; they go first, so that no event of the teardown (an action leaving a bar)
    // reaches them after those records are gone.
    delete m_panels->toolPanels;
    m_panels->toolPanels = nullptr;
    if (m_panels->splash) m_panels->splash->close();
    m_statusArea->blinkTimer().stop();
    // No drag may reach the application while the window goes.
    if (TamiroViewportWidget* viewport = m_viewportFrame->viewportWidget()) {
        if (viewport->dropTarget) viewport->dropTarget->revoke();
        viewport->releasePresentTarget();
    }
}

void TamiroQMainWindow::setHubAndCore(RendererHub* hub, RendererCore* core) {
    if (m_core && m_core != core) {
        // The panels of the old core's scene and its options' observer go before the core does.
        clearScenePanels();
        if (m_core->postOptionList() && m_core->postOptionList()->owner())
            m_core->postOptionList()->owner()->removeObserver(this);
        if (m_core->rendererOptionList() && m_core->rendererOptionList()->owner())
            m_core->rendererOptionList()->owner()->removeObserver(this);
    }
    m_core = core;
    if (m_panels->lightListerPanel) m_panels->lightListerPanel->setCore(core);
    if (m_panels->toolPanels) m_panels->toolPanels->setCore(core);
    m_panels->renderSettingsPanel->setCore(core);
    m_panels->renderSetup->setCore(core);
    m_panels->materialPanel->setHubAndCore(hub, core);
    // Shut-down: no image may arrive once the renderer goes.
    if (!hub && !core && m_viewportFrame->viewportWidget())
        m_viewportFrame->viewportWidget()->releasePresentTarget();
    // The option panels are filled once, when the first core exists.
    if (m_core) buildOptionPanels();
}

void TamiroQMainWindow::completeInitialization(QWidget* splashFinishWidget) {
    // The splash stays until the first window is on screen. Qt's finish waits for that in a
    // loop of its own, for up to a second, which held the start-up that long when the window
    // is shown only afterwards (the home window) or never (a headless job).
    if (m_panels->splash)
        m_panels->splash->finishWhenShown(splashFinishWidget ? splashFinishWidget : this,
                                          m_appProps && m_appProps->headless());
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) resize(mainWindowSizeForScreenWidth(screen->geometry().width()));
    m_settings->load();
    // The camera fields follow the scene's camera once the renderer behind it exists.
    if (m_panels->cameraOptionsPanel) m_panels->cameraOptionsPanel->connectOptions();
    // "Check for Updates" offers something once the update check listens.
    if (QAction* check = m_panels->menu->checkUpdatesAction())
        check->setEnabled(
            isSignalConnected(QMetaMethod::fromSignal(&TamiroQMainWindow::updateCheckRequested)));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TamiroQMainWindow::sceneNeedsSavePrompt() const {
    std::optional<UndoStackPosition> stack = undoStackPosition ? undoStackPosition() : std::nullopt;
    if (m_sceneUndo) stack = UndoStackPosition{m_sceneUndo->index(), m_sceneUndo->savedIndex()};
    // Without a stack of its own the window asks the application, as opening another scene does.
    return stack || !m_app ? closeNeedsPrompt(consoleMode, stack)
                           : !consoleMode && m_app->sceneHasUnsavedChanges();
}

bool TamiroQMainWindow::maybeSave() {
    if (!sceneNeedsSavePrompt()) return true;
    constexpr int kSave = 0x800, kDiscard = 0x800000;
    const int answer = showAppMessageBox(
        this, trw("Morvek Kestrix"),
        trw("The scene has been modified.\nDo you want to save your changes to a .kestrix file?"),
        kSave | kDiscard | kButtonCancel, AppMessageKind::Warning);
    if (answer == kDiscard) return true;
    // A save that fails (or a Save As the user cancels) keeps the window open.
    return answer == kSave && m_saveLocations->saveConfig();
}

void TamiroQMainWindow::answerSessionSave(QSessionManager& manager) {
    // Qt tells no logout from a mere save of the session: nothing ends here. A final render
    // goes on; at a logout the manager's word to quit ends the program, and with it the render.
    // Interaction is asked for only when there is something to ask.
    if (!sceneNeedsSavePrompt() || !manager.allowsInteraction()) return;
    if (maybeSave())
        manager.release();
    else  // Qt ends the interaction itself: the logout is cancelled, a mere save reported failed
        manager.cancel();
}

bool TamiroQMainWindow::openSceneFile() {
    const QString folder = m_saveLocations->startFolder(m_settings->folders().scene);
    const QString path = m_saveLocations->openFileDialog(this, trw("Open scene file"), folder,
                                                         QStringLiteral("Scenes (*.tsscene *.kestrix)"));
    if (path.isEmpty()) return false;
    if (!isVisible()) {
        show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_app) m_app->onFileOpen(path);
    m_settings->folders().scene = QFileInfo(path).absolutePath();
    return true;
}

bool TamiroQMainWindow::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && spaceGoesToFocusedControl(*static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    // A dock panel, added to the window or made with it as parent (polished once it is one).
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildPolished)
        if (auto* dock = qobject_cast<QDockWidget*>(static_cast<QChildEvent*>(e)->child())) {
            const QString name = QStringLiteral("floatingPanelKeys");
            auto* keys = findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
            if (!keys) {
                keys = new FloatingPanelKeys(this);
                keys->setObjectName(name);
            }
            // Installing it again only moves it to the front.
            dock->installEventFilter(keys);
        }
    if (e->type() == QEvent::StatusTip) {
        m_statusArea->showStatusTip(static_cast<QStatusTipEvent*>(e)->tip());
        e->accept();
        return true;
    }
    return QMainWindow::event(e);
}

void TamiroQMainWindow::closeEvent(QCloseEvent* e) {
    // The render is asked about last: a question about the scene answered Cancel leaves it running.
    if (maybeSave() && (!m_app || m_app->stopFinalRenderToQuit())) {
        QApplication::closeAllWindows();
        e->accept();
    } else {
        e->ignore();
    }
}

// ---- Viewport frame, state and status

void TamiroQMainWindow::setRenderResolution(QSize resolution) {
    if (!m_viewportFrame->setRenderResolution(resolution)) return;
    const int w = resolution.width(), h = resolution.height();
    m_statusArea->showRenderResolution(w, h);
}

void TamiroQMainWindow::setViewportStateFlag(int bit, bool on) {
    m_statusArea->showViewportState(m_viewportFrame->setStateFlag(bit, on));
}

// ---- View slots: what the application calls when a preference changes (hover tabs, icon size,
// stays on top).

void TamiroQMainWindow::onToggleHoverTabs_internal(int enableHover) {
    if (!m_panels->sideTabs) return;
    for (TamiroSideBar* bar : {m_panels->sideTabs->leftSideBar(), m_panels->sideTabs->rightSideBar()})
        if (bar) bar->setHoverEnabled(enableHover);
}

void TamiroQMainWindow::onChangeIconSize_internal(int pxSize) {
    const int px = std::clamp(pxSize, 16, 32);
    m_toolBarIconSize = QSize(px, px);
    QList<QToolBar*> bars{m_panels->toolBars->toolToolBar(), m_panels->toolBars->creationToolBar(),
                          m_panels->toolBars->settingsToolBar()};
    if (settingsPopups())
        bars << settingsPopups()->cameraBar << settingsPopups()->navigationBar << settingsPopups()->renderBar;
    for (QToolBar* bar : bars)
        if (bar) bar->setIconSize(m_toolBarIconSize);
    if (m_panels->sideTabs)
        for (TamiroSideBar* bar : {m_panels->sideTabs->leftSideBar(), m_panels->sideTabs->rightSideBar()})
            if (bar) bar->setIconSize(m_toolBarIconSize);
    if (TamiroResolutionWidget* resolution = m_viewportFrame->resolutionWidget())
        for (QToolButton* button : {resolution->lockButton, resolution->fillButton})
            if (button) button->setIconSize(m_toolBarIconSize);
    if (m_panels->animationBar)
        for (QToolButton* button : m_panels->animationBar->findChildren<QToolButton*>())
            button->setIconSize(m_toolBarIconSize);
    if (m_appProps) m_appProps->setIconSize(px);
}

void TamiroQMainWindow::onAlwaysOnTop(bool onTop) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const auto reflag = [onTop](QWidget* window) {
        // A window that has its native one tells the window system the flag itself: setting it
        // on the widget would re-create that window, and the side tabs' native windows inside
        // it would go with the old one, leaving the panels and the view undrawn.
        if (QWindow* handle = window->windowHandle()) {
            const Qt::WindowFlags flags = onTop ? window->windowFlags() | Qt::WindowStaysOnTopHint
                                                : window->windowFlags() & ~Qt::WindowStaysOnTopHint;
            window->overrideWindowFlags(flags);
            handle->setFlags(flags);
            return;
        }
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    };
    reflag(this);
    for (QWidget* child : findChildren<QWidget*>())
        if (child->isWindow()) reflag(child);
}

// ---- High-quality render reports and undo captions

void TamiroQMainWindow::updateUndoRedoActions(int lastOperation, bool camera, const QString& undoName,
                                              const QString& redoName) {
    QAction* undo = m_commands->action(camera ? 32 : 30);
    QAction* redo = m_commands->action(camera ? 33 : 31);
    undo->setEnabled(!undoName.isEmpty());
    redo->setEnabled(!redoName.isEmpty());
    if (camera) {
        undo->setText(undoName.isEmpty() ? trw("U&ndo Camera") : trw("U&ndo ") + undoName);
        redo->setText(redoName.isEmpty() ? trw("R&edo Camera") : trw("R&edo ") + redoName);
    } else {
        undo->setText(trw("&Undo ") + undoName);
        redo->setText(trw("&Redo ") + redoName);
    }
    // A single space names an action without a name.
    auto named = [](const QString& n) { return !n.isEmpty() && n != QLatin1String(" "); };
    if (lastOperation == 1 && named(redoName)) m_statusArea->showStatusMessage(trw("Undo ") + redoName, 3000);
    if (lastOperation == 2 && named(undoName)) m_statusArea->showStatusMessage(trw("Redo ") + undoName, 3000);
}

// ---- Rendering, recording and file slots

void TamiroQMainWindow::onPause_internal(uint pauseFlags) { m_recording->showPause(pauseFlags); }

void TamiroQMainWindow::onSceneFilename_internal(const QString& fileName) {
    if (fileName.isEmpty()) {
        setWindowTitle(trw("Morvek Kestrix"));
        return;
    }
    const QFileInfo info(fileName);
    // The path as opened, links kept: a scene opened through a link finds its textures and its
    // scene-changes file beside the link, which its real file's path would not lead back to.
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    m_settings->folders().scene = QFileInfo(path).path();
    for (int i = 1; i < kRecentListCount; ++i)
        m_settings->recentList(i)->defaultFolder = m_settings->folders().scene;
    if (!(m_sceneProps && m_sceneProps->isTestScene())) m_settings->recentList(kRecentScenes)->add(path);
    // The save takes in the scenes another copy added meanwhile, which the menu then shows.
    m_settings->save();
    m_panels->menu->rebuildRecentFilesMenu();
    // A name whose bytes are not UTF-8 is shown by their Latin-1 reading, as the lists show names.
    setWindowTitle(trw("Morvek Kestrix") + QStringLiteral(" - ") + pathBytesAsLatin1(info.fileName()));
    // A scene loaded by any road ends the home screen.
    homeLink().closeHomeWindow();
}

void TamiroQMainWindow::onToolChoice_internal(int tool) {
    auto check = [](QAction* action, bool on) {
        if (!action) return;
        const bool blocked = action->blockSignals(true);
        action->setChecked(on);
        action->blockSignals(blocked);
    };
    for (QAction* action : m_panels->toolBars->toolActions())
        if (action->isChecked()) check(action, false);
    if (tool == 1 || (tool >= 2 && tool <= 5) || tool == 8) check(toolAction(tool), true);
    // An open transform or pivot panel follows the tool; the place-lights panel shows only
    // while a light is placed.
    if (m_panels->toolPanels) m_panels->toolPanels->followTool(tool);
}

void TamiroQMainWindow::onRecord_internal(bool checked) { m_recording->recordCamera(checked); }
void TamiroQMainWindow::onQuickRecordVideo(bool checked) { m_recording->quickRecordVideo(checked); }
void TamiroQMainWindow::onRecordVideo(const QString& fileName, bool generateName) {
    m_recording->startVideo(fileName, generateName);
}
void TamiroQMainWindow::onStopVideo() { m_recording->stopVideo(); }

void TamiroQMainWindow::undoStackChanged(int lastOperation, bool camera, const UndoStackReader& stack) {
    const UndoNames names = undoNamesOf(stack);
    updateUndoRedoActions(lastOperation, camera, names.undo, names.redo);
}

// ---- Menus and commands

void TamiroQMainWindow::buildMenuBar() {
    // The window's own commands, which the Tools menu and the tool bars share.
    auto* autoUpdate = new QAction(
        resourceIcon("update_anim_icon.svg"),
        trw("Auto-&Update image sequences and animated meshes for the current frame (when stopped)"), this);
    autoUpdate->setCheckable(true);
    autoUpdate->setChecked(true);
    connect(autoUpdate, &QAction::triggered, this, [this](bool on) {
        if (m_sceneProps) m_sceneProps->setAutoUpdateDynamicObjects(on);
    });
    m_commands->add(34, autoUpdate);
    auto* hqRender = new QAction(resourceIcon("render.svg"), trw("&High Quality Render..."), this);
    hqRender->setEnabled(false);
    m_commands->add(36, hqRender);
    m_recording = std::make_unique<RecordingActions>(*this, m_app);
    m_commands->add(21, m_recording->recordCameraAction());
    m_commands->add(22, m_recording->quickRecordAction());
    m_commands->add(13, m_recording->pauseAction());

    m_panels->menu = new MenuBar(*this, m_app, m_appProps);
    for (auto it = m_panels->menu->commandActions().cbegin(); it != m_panels->menu->commandActions().cend();
         ++it)
        m_commands->add(it.key(), it.value());

    buildTopBar();
    buildToolBars();
    m_panels->animationBar = new AnimationBar(*this, m_app);
    m_commands->add(12, m_panels->animationBar->playAction());
    m_statusArea = new StatusArea(m_app != nullptr, m_viewportFrame->renderResolution(), this);
    connect(m_statusArea, &StatusArea::debugLogRequested, m_assetBrowser.get(),
            &AssetBrowserDock::showDebugLog);
    setStatusBar(nullptr);
}

// ---- The application's view of the window

namespace {

class MainWindowBridge : public AppMainWindow {
public:
    explicit MainWindowBridge(AppWindowHost& app)
        : m_app(app), m_window(&app, app.appProps(), app.sceneProps()) {}

    QWidget* window() override { return &m_window; }
    QWidget* viewportWidget() override { return m_window.viewport().viewportWidget(); }
    qulonglong viewportPresentTarget() override {
        return m_window.viewport().viewportWidget()->presentTarget();
    }
    void setHubAndCore(RendererHub* hub, RendererCore* core) override { m_window.setHubAndCore(hub, core); }
    void completeStartup(const std::vector<DeviceInfo>& devices, QWidget* firstWindow) override {
        m_window.finishDialogs(devices);
        m_window.completeInitialization(firstWindow);
    }
    // Called once a scene's own values are in force (start-up, a scene opened, the defaults
    // saved): the animation bar's boxes reset to them too.
    void setCameraResetValues() override {
        if (AnimationBar* bar = m_window.panels().animationBar) bar->takeResetValues();
    }
    void showLoadInformation(const QString& text) override {
        m_window.updateLoadInfo(text.toUtf8().constData());
    }
    void setDeviceNames(const QStringList& names) override { m_window.statusArea()->setDeviceNames(names); }
    void showStatusMessage(const QString& text, int timeoutMs) override {
        m_window.statusArea()->showStatusMessage(text, timeoutMs);
    }
    QString statusMessage() const override { return m_window.statusArea()->statusMessage(); }
    void withdrawStatusMessage(const QString& text) override {
        m_window.statusArea()->withdrawStatusMessage(text);
    }
    void dropLastingStatusMessage() override { m_window.statusArea()->dropLastingWarning(); }
    void showWorkInProgress(const QString& text) override {
        closeWorkInProgress();
        m_busy = std::make_unique<WorkInProgressPopup>(text, m_window.viewport().viewportWidget());
        m_busy->showCentered();
    }
    void closeWorkInProgress() override { m_busy.reset(); }
    void setProgress(int value) override { m_window.statusArea()->setProgress(value); }
    void hideProgress() override { m_window.statusArea()->hideProgress(); }
    QAbstractButton* loadStopButton() override { return m_window.statusArea()->loadStopButton(); }
    void updateRenderStatistics(const nebx::RenderStatistics& statistics) override {
        m_window.statusArea()->updateRenderStatistics(statistics);
    }
    void beginSnapshotSequence(int frames, int queueJob, int queueJobs) override {
        m_window.panels().renderSetup->beginSnapshotSequence(frames, queueJob, queueJobs);
    }
    void showSnapshotProgress(int frame, int samplesDone, int samples) override {
        m_window.updateSnapshotProgress(frame, samplesDone, samples);
    }
    void showGeometryStats(const SceneGeometryStats& stats) override { m_window.updateGeomInfo(stats); }
    void refreshSceneStateViews() override { m_window.refreshSceneStateViews(); }
    void endSnapshot(const QString& fileName, double renderSeconds, double writeSeconds, int frameIndex,
                     int frameCount, bool aborted, bool saved, const QString& failure) override {
        if (saved)
            m_window.endSnapshot(fileName, float(renderSeconds), float(writeSeconds), frameIndex, frameCount,
                                 aborted);
        else
            m_window.endUnsavedSnapshot(fileName, float(renderSeconds), failure);
    }
    void endSequence(double seconds, int framesDone, int frameCount, bool aborted) override {
        m_window.endSequence(float(seconds), framesDone, frameCount, aborted);
    }
    void showResolutionRequest(int width, int height) override {
        m_window.viewport().showResolutionRequest(QSize(width, height));
    }
    void setRenderResolution(int width, int height) override {
        m_window.setRenderResolution(QSize(width, height));
    }
    void updateUndoRedoActions(int kind, bool camera, const QString& undo, const QString& redo) override {
        m_window.updateUndoRedoActions(kind, camera, undo, redo);
    }
    // The editing commands' pushes (gizmo moves, clicked selections) and a closed scene set
    // the captions this way; Edit > Undo follows them.
    void setUndoRedoCaptions(const QString& undo, const QString& redo) override {
        m_window.updateUndoRedoActions(0, false, undo, redo);
    }
    void setCameraUndoRedoCaptions(const QString& undo, const QString& redo) override {
        m_window.updateUndoRedoActions(0, true, undo, redo);
    }
    void hideForLiveLink() override { m_window.panels().liveLinkLayout->hideToolPanels(); }
    void showAfterLiveLink() override { m_window.panels().liveLinkLayout->restoreToolPanels(); }
    void updateLiveLinkState(int state) override {
        m_window.setViewportStateFlag(kViewportLiveLink, state == 2 || state == 3);
        m_window.panels().liveLinkLayout->apply(state);
    }
    bool homeWindowExists() override { return m_window.homeLink().homeWindow() != nullptr; }
    void closeHomeAndShowMainWindow() override { m_window.homeLink().closeHomeWindow(); }
    QWidget* createHomeWindow() override;
    void showHomeWindow(bool startMaximized) override { m_window.homeLink().showHomeWindow(startMaximized); }
    void applyQualityPreset(int index) override { m_window.onRenderQualityPresetChange(index); }
    int renderQualityPreset() override {
        return m_window.panels().renderSettingsPanel->currentQualityPreset();
    }
    void showRenderQualityPreset(int preset) override {
        m_window.panels().renderSettingsPanel->showRenderQualityPreset(preset);
    }
    void addObjectTreeItems(int id, int count) override {
        m_window.panels().objectTreePanel->fill(id, count);
    }
    void rebuildLightPanels() override { m_window.lightLister().rebuildLightPanels(); }
    void deleteSelectedObjects(bool withChildren) override {
        m_window.panels().objectTreePanel->deleteSelected(withChildren);
    }
    void clearScenePanels() override { m_window.clearScenePanels(); }
    void updateSelectedObjects(const TsUtils::Table<int32_t>& deselected,
                               const TsUtils::Table<int32_t>& selected) override {
        QList<int> removed, added, removedLights, addedLights;
        nebx::Scene* scene =
            m_app.core() && m_app.core()->tamiroCore() ? m_app.core()->tamiroCore()->scene() : nullptr;
        for (int32_t id : deselected) {
            removed.append(id);
            if (scene && scene->getLight(id)) removedLights.append(id);
        }
        for (int32_t id : selected) {
            added.append(id);
            if (scene && scene->getLight(id)) addedLights.append(id);
        }
        m_window.updateSelectedObjects(removed, added, removedLights, addedLights);
    }
    void updateObjectVisibility(const TsUtils::Table<int32_t>* ids, bool visible) override {
        TsUtils::Table<int32_t> selected{100};
        nebx::Scene* scene =
            m_app.core() && m_app.core()->tamiroCore() ? m_app.core()->tamiroCore()->scene() : nullptr;
        if (!ids && scene) scene->selection().getIds(selected);
        for (int32_t id : ids ? *ids : selected) m_window.updateObjectVisibility(id, visible);
    }
    void openRenderSetup(int startFrame, int endFrame, double fps, bool queue) override {
        m_window.onDialogStartOffline(startFrame, endFrame, fps, queue);
    }
    bool readAnimationEditorSettings(nebx::AnimationEditorState& state) const override {
        const AnimationBar* bar = m_window.panels().animationBar;
        const EditorSettingsPanel* panel = bar ? bar->editorSettings() : nullptr;
        if (!panel) return false;
        state.shotMode = panel->isShotModeOn();
        state.timeDisplay = panel->timeDisplayIndex();
        state.snapFrames = panel->snapFramesValue();
        state.autoTransition = panel->isAutoTransitionOn();
        return true;
    }
    void showAnimationEditorSettings(const nebx::AnimationEditorState& state) override {
        AnimationBar* bar = m_window.panels().animationBar;
        EditorSettingsPanel* panel = bar ? bar->editorSettings() : nullptr;
        if (!panel) return;
        panel->setShotModeOn(state.shotMode);
        panel->setTimeDisplayIndex(state.timeDisplay);
        panel->setSnapFramesValue(state.snapFrames);
        panel->setAutoTransitionOn(state.autoTransition);
    }
    void clearRenderQueue() override { m_window.panels().renderSetup->clearRenderQueue(); }
    // Command shortcuts and navigation settings.
    void applyCommandShortcut(int command, int key) override {
        m_window.commands().setShortcut(command, key);
    }
    void refillShortcutTables() override { m_window.panels().shortcuts->refreshTables(true); }
    int navigationPresetShown() override { return m_window.panels().shortcuts->navigationPresetShown(); }
    void showNavigationPreset(int preset) override {
        m_window.panels().shortcuts->showNavigationPreset(preset);
    }
    QString commandName(int command) override { return commandDisplayName(command); }
    // Render settings and navigation modes.
    void stopCameraRecording() override { m_window.recordingActions()->stopCameraRecording(); }
    void stopRecordingVideo() override { m_window.recordingActions()->videoEnded(); }
    void showPauseFlags(uint32_t flags) override { m_window.recordingActions()->setPaused(int(flags)); }
    // The idle tick's sample limit and a scene load reach the tag and the viewport's frame.
    void setViewportStateFlag(uint32_t flag, bool on) override {
        m_window.setViewportStateFlag(int(flag), on);
    }
    void runViewportCommand(int command) override {
        if (command == 11 && m_window.commands().action(11)) m_window.commands().action(11)->trigger();
        if (command == 21) m_window.recordingActions()->toggleCameraRecording();
        if (command == 28) m_app.setOverlayShown(!m_app.overlayShown());
    }
    void updateAnimationControls(bool playing) override {
        m_window.panels().animationBar->showPlaybackState();
        QAction* play = m_window.commands().action(12);
        if (!play || play->isChecked() == playing) return;
        const QSignalBlocker block(play);
        play->setChecked(playing);
        m_window.panels().animationBar->setPlayButtonState(playing);
    }
    void setToolActionsEnabled(bool enabled, bool liveLinkSensitiveOnly) override {
        // While a live-link host is connected only the focus picker stays to switch.
        if (liveLinkSensitiveOnly) {
            if (QAction* focus = m_window.toolAction(8)) focus->setEnabled(enabled);
            return;
        }
        for (QAction* action : m_window.panels().toolBars->toolActions()) action->setEnabled(enabled);
    }
    void setInterfaceHidden(bool hidden) override { m_window.viewport().setInterfaceVisible(!hidden); }
    void showTimelineResolution(int width, int height) override {
        m_window.panels().animationBar->playbackSettings()->showForcedSize(width, height);
    }
    bool interfaceHidden() override { return m_window.viewport().interfaceHidden(); }
    bool renderPendingMaterialPreview() override {
        return m_window.panels().materialPanel->renderPendingPreview();
    }
    void clearMaterialBrowser() override { m_window.panels().materialPanel->clear(); }
    // A private slot of the window's interface.
    void selectionAvailable(bool any) override {
        QMetaObject::invokeMethod(&m_window, "onSelectionAvailable", Q_ARG(bool, any));
    }
    void fillMaterialBrowser(const nebx::MaterialBrowserContents& contents) override {
        m_window.fillMaterialBrowser(contents);
    }

    // ---- The camera panel: the application's saved cameras shown and kept in its order.
    void addCameraCard(nebx::CameraConfig* camera, int group) override {
        if (TamiroCameraGroupsList* p = cameraGroups())
            p->addCamera(nullptr, camera, group, true, nullptr, false);
    }
    void removeCameraCard(nebx::CameraConfig* camera) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->removeCameraCard(camera);
    }
    void insertCameraCard(nebx::CameraConfig* camera, int group, const nebx::CameraConfig* reference,
                          bool above, bool current) override {
        if (TamiroCameraGroupsList* p = cameraGroups())
            p->addCamera(nullptr, camera, group, current, reference, above);
    }
    void moveCameraCard(nebx::CameraConfig* camera, int group, const nebx::CameraConfig* reference,
                        bool above) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->placeCamera(camera, group, reference, above);
    }
    void setCurrentCameraCard(nebx::CameraConfig* camera) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->setCurrentCamera(camera);
    }
    void orderCamerasAsPanel(QVector<nebx::CameraConfig*>& cameras) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->collectCameras(cameras);
    }
    void moveCameraGroupSceneStates(int index, int delta) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->moveGroupSceneStates(index, delta);
    }
    std::vector<int32_t> cameraGroupsLinkedTo(int index) override {
        TamiroCameraGroupsList* p = cameraGroups();
        return p ? p->groupsLinkedTo(index) : std::vector<int32_t>{};
    }
    void linkCameraGroupSceneState(int group, int index) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->linkGroupSceneState(group, index);
    }
    bool cameraGroupState(int group, QString& name, int& sceneState, bool& expanded) override {
        TamiroCameraGroupsList* p = cameraGroups();
        if (!p || !p->isGroupIndex(group)) return false;
        const TamiroCameraGroupControl* header = p->groups()[group]->header();
        name = header->name();
        sceneState = header->sceneStateIndex();
        expanded = header->isExpanded();
        return true;
    }
    void insertCameraGroup(int group, const QString& name, int sceneState, bool expanded) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->insertGroup(group, name, sceneState, expanded);
    }
    void removeCameraGroup(int group) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->removeGroup(group);
    }
    void renameCameraGroup(int group, const QString& name) override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->renameGroup(group, name);
    }
    int cameraGroupSceneState(int group) override {
        return m_window.panels().cameraOptionsPanel
                   ? m_window.panels().cameraOptionsPanel->cameraIndexForGroup(group)
                   : -1;
    }
    int currentCameraCardIndex() override {
        TamiroCameraGroupsList* p = cameraGroups();
        return p ? p->currentCameraIndex() : -1;
    }
    // The picture's room inside the viewport's frame, in the device pixels the viewport renders
    // in: the frame loop fits the render size into it whenever a window resize, a docked panel or
    // the animation editor changes it (a final render keeps its own size until its end). The
    // frame's border has more device pixels on a scaled screen.
    bool viewportRoom(int& width, int& height) override {
        const AspectRatioWidget* wrapper = m_window.viewport().aspectWrapper();
        if (!wrapper || !wrapper->isVisible()) return false;
        const qreal ratio = wrapper->devicePixelRatioF();
        const QFrame* frame = m_window.viewport().frame();
        const QRect inner = frame ? frame->contentsRect() : QRect();
        // Without its frame, the frame's 2 pixels on every side.
        const int bw = frame ? frame->width() - inner.width() : 4;
        const int bh = frame ? frame->height() - inner.height() : 4;
        width = std::max(0, qRound((wrapper->width() - bw) * ratio));
        height = std::max(0, qRound((wrapper->height() - bh) * ratio));
        return wrapper->width() > 0 && wrapper->height() > 0;
    }
    void groupSavedCameras(const QString& group, const std::vector<nebx::CameraConfig*>& cameras) override {
        if (TamiroCameraGroupsList* p = cameraGroups())
            p->groupCameras(group, QVector<nebx::CameraConfig*>(cameras.begin(), cameras.end()));
    }
    bool cameraGroupRecords(std::vector<nebx::CameraGroupRecord>& records) override {
        TamiroCameraGroupsList* p = cameraGroups();
        if (p) fillCameraGroupRecords(*p, records);
        return p != nullptr;
    }
    bool restoreCameraGroups(const std::vector<nebx::CameraGroupRecord>& records) override {
        TamiroCameraGroupsList* p = cameraGroups();
        if (p) restoreCameraGroupRecords(*p, records);
        return p != nullptr;
    }
    void clearCameraGroups() override {
        if (TamiroCameraGroupsList* p = cameraGroups()) p->clear();
    }
    // The transform panels show the manipulator.
    void showManipulator(int selected, const ManipulatorValues& values, bool localSpace) override {
        if (ToolOptionPanels* panels = m_window.panels().toolPanels)
            panels->showManipulator(selected, values, localSpace);
    }
    void updateTransformPanel() override {
        if (ToolOptionPanels* panels = m_window.panels().toolPanels)
            panels->showManipulator(panels->widgets().selectedCount, m_app.manipulator(),
                                    m_app.appProps() && m_app.appProps()->useLocalSpace());
    }

    // The object tree picks for the application's pick target while it is a scene object list.
    void setObjectTreePicking(bool picking) override {
        if (ObjectTreePanel* tree = m_window.panels().objectTreePanel)
            tree->setListPickTarget(picking ? qobject_cast<TamiroObjectListWidget*>(m_app.pickTarget())
                                            : nullptr);
    }

    // ---- Preference wiring.
    void onAutoUpdateAnimChange(bool enabled) override { m_window.onAutoUpdateAnimChange(enabled); }
    void showDenoiserControls(int choice) override {
        if (SettingsPopups* p = m_window.settingsPopups(); p && p->denoiserAmount)
            p->denoiserAmount->setVisible(choice == 1);
    }
    void setSidePanelWidth(int width) override {
        SideTabs* w = m_window.panels().sideTabs.get();
        if (!w) return;
        for (QWidget* panel :
             {static_cast<QWidget*>(w->leftStack()), static_cast<QWidget*>(w->rightStack()),
              static_cast<QWidget*>(w->leftSideBar()), static_cast<QWidget*>(w->rightSideBar())})
            if (panel) panel->setFixedWidth(width);
    }
    void onAlwaysOnTop(bool on) override { m_window.onAlwaysOnTop(on); }
    void onRenderMetersScaleChanged(double scale) override { m_window.onRenderMetersScaleChanged(scale); }

private:
    // The camera panel's group list, null before the Camera tab is built.
    TamiroCameraGroupsList* cameraGroups() {
        CameraOptionsPanel* panel = m_window.panels().cameraOptionsPanel;
        return panel ? panel->groupsList() : nullptr;
    }

    AppWindowHost& m_app;
    TamiroQMainWindow m_window;
    // Over the viewport, a child of it; goes before the window.
    std::unique_ptr<WorkInProgressPopup> m_busy;
};

}  // namespace

QWidget* MainWindowBridge::createHomeWindow() { return m_window.homeLink().createHomeWindow(); }

std::unique_ptr<AppMainWindow> createTamiroMainWindow(AppWindowHost& app) {
    auto bridge = std::make_unique<MainWindowBridge>(app);
    // The recording actions run the application's walkthrough recording and viewport video.
    auto* window = static_cast<TamiroQMainWindow*>(bridge->window());
    RecordingActions& recording = *window->recordingActions();
    recording.recordWalkthrough = [&app](bool on) { app.onRecordWalkthrough(on); };
    recording.startViewportVideo = [&app](const QString& fileName, bool generateName) {
        return app.startEncoding(false, fileName, generateName);
    };
    recording.endViewportVideo = [&app] { app.endEncoding(); };
    // The playback settings' forced size is the timeline's resolution.
    window->panels().animationBar->playbackSettings()->forcedSizeChanged = [&app](int width, int height) {
        app.onTimelineResolutionChange(width, height);
    };
    recording.enableRecordingActions();
    if (auto* checker = dynamic_cast<UpdateCheckDownloader*>(app.updateChecker()))
        window->homeLink().connectUpdateChecker(checker);
    // The import, conversion and download questions are the window's dialogs.
    window->panels().dialogs->connectApplicationDialogs();
    return bridge;
}

}  // namespace kestrix
