#include "src/ui/window/tamiro_main_window.h"

#include <QApplication>
#include <QCloseEvent>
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
#include <QLabel>
#include <QMenuBar>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QMetaMethod>
#include <QVariant>
#include <algorithm>

#include "sdkutils/base/string_format.h"
#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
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
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/home/tamiro_home_window.h"
#include "src/app/update_check_downloader.h"
#include "src/preferences/scene_props.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/asset_browser_dock.h"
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
#include "src/ui/window/render_quality_presets.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/save_locations.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/scene_states_tab.h"
#include "src/ui/window/shortcuts_dialog.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/side_tabs.h"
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

// The renderer's headers name members "slots", which Qt's keyword macro would replace.
#pragma push_macro("slots")
#undef slots
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#pragma pop_macro("slots")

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
    return QStringLiteral("Supported formats (*.png *.exr *.jpg *.jpeg);;PNG (*.png);;OpenEXR (*.exr);;JPEG (*.jpg *.jpeg)");
}

QString videoSaveFilter(int kinds) {
    if (kinds == 2) return QStringLiteral("MP4 (*.mp4)");
    if (kinds == 4) return QStringLiteral("Matroska (*.mkv)");
    return QStringLiteral("MP4 (*.mp4);;Matroska (*.mkv)");
}

QStringList sceneFileFilters() {
    static const QStringList sceneFormats = {"*.tsscene", "*.tsmesh", "*.ply", "*.obj", "*.abc"};
    static const QStringList interchange = {"*.fbx", "*.3ds", "*.stl", "*.ter", "*.dae", "*.gltf"};
    static const QStringList all = sceneFormats + interchange;
    return all;
}

namespace {

QIcon icon(const char* name) { return name ? QIcon(QStringLiteral(":/res/icons/") + QLatin1String(name)) : QIcon(); }

QToolButton* makeToolButton(QAction* action, QSize iconSize) {
    auto* button = new QToolButton();
    button->setDefaultAction(action);
    button->setIconSize(iconSize);
    return button;
}

QFrame* verticalSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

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
    QAction* browserAction() override { return m_window.menuBar() ? m_window.menuBar()->astrelBrowserAction() : nullptr; }
    QAction* pauseAction() override { return m_window.pauseAction(); }
    void setPaused(int pauseFlags) override { m_window.setPaused(pauseFlags); }
    const std::function<QWidget*(QWidget*, const QUrl&)>& viewFactory() override {
        return TamiroQMainWindow::createAstrelView;
    }

private:
    TamiroQMainWindow& m_window;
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
    void showStatusMessage(const QString& text, int timeoutMs) override { m_window.showStatusMessage(text, timeoutMs); }
    void selectionAvailable(bool any) override { m_window.onSelectionAvailable(any); }
    void objectRemoved(int id) override {
        if (m_window.m_panels->lightListerPanel) m_window.m_panels->lightListerPanel->releaseLightPanel(id);
    }
    RecentFileList* recentList(int index) const override { return m_window.windowSettings().recentList(index); }

private:
    TamiroQMainWindow& m_window;
};

TamiroQMainWindow::TamiroQMainWindow(AppWindowHost* app, AppProps* appProps, SceneProps* sceneProps)
    : QMainWindow(nullptr), m_app(app), m_appProps(appProps), m_sceneProps(sceneProps) {
    m_panels = std::make_unique<WindowPanels>();
    m_viewportFrame = std::make_unique<ViewportFrame>(*this, m_app);
    initWindowResources();
    applyApplicationLook();
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
    setFocusPolicy(Qt::ClickFocus);
    showSplash();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    m_viewportFrame->buildCentralGrid(central);
    setCentralWidget(central);
    setWindowTitle(trw("Morvek Kestrix"));

    m_assetBrowser = std::make_unique<AssetBrowserDock>(std::make_unique<WindowAssetBrowserHost>(*this), m_app);
    m_settings = std::make_unique<WindowSettings>(*this, m_app, m_appProps);
    m_saveLocations = std::make_unique<SaveLocations>(*this, m_app, m_sceneProps);
    m_panels->renderSettingsPanel = new RenderSettingsPanel(*this, m_app, m_appProps);
    m_statsDialog = new TamiroSceneStatsDialog(this);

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
    m_panels->sceneStatesTab = new SceneStatesTab(m_app, *m_panels->sideTabs, this);
    m_panels->materialPanel->buildBrowser(m_settings->recentList(kRecentEnvs), m_settings->recentList(kRecentMtlThumbnailTsscene));

    m_viewportFrame->viewportWidget()->setMinimumSize(1, 1);
    if (m_sceneProps)
        connect(m_sceneProps, &SceneProps::filenameSceneChanged, this, &TamiroQMainWindow::onSceneFilename_internal);
    if (m_appProps) {
        connect(m_appProps, &AppProps::currentToolChanged, this, &TamiroQMainWindow::onToolChoice_internal);
        connect(m_appProps, &AppProps::navigationPresetChanged, this, &TamiroQMainWindow::onNavigationPresetChanged);
    }
    m_panels->renderSetup = new RenderSetupCompanion(*this, m_app, m_appProps, m_sceneProps, m_statsDialog);
    m_panels->dialogs = new WindowDialogs(*this, m_app, m_appProps);
    m_panels->liveLinkLayout = new LiveLinkLayout(*this);
    adjustSize();
}

void TamiroQMainWindow::buildSideTabs() {
    QWidget* central = centralWidget();
    m_panels->sideTabs = std::make_unique<SideTabs>(central);
    connect(m_panels->sideTabs->leftStack(), &QStackedWidget::currentChanged, this, &TamiroQMainWindow::onOptionTabChanged);
    m_panels->cameraOptionsPanel = new CameraOptionsPanel(*this, m_app, m_appProps, m_sceneProps);
    m_panels->sideTabs->buildCameraTab(m_panels->cameraOptionsPanel, m_app, m_recordCamera);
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

    m_panels->sideTabs->buildSideBars(central, qobject_cast<QGridLayout*>(m_viewportFrame->mainArea()->layout()),
                              m_viewportFrame->centralGrid());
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
    // Nothing of the renderer's may call this window once it goes.
    if (m_core) setHubAndCore(nullptr, nullptr);
    // The timeline goes before its host does; the material browser before its.
    delete m_panels->animationBar;
    m_panels->animationBar = nullptr;
    delete m_panels->materialPanel;
    if (m_splash) m_splash->close();
    m_blinkTimer.stop();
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
    m_hub = hub;
    m_core = core;
    if (m_panels->lightListerPanel) m_panels->lightListerPanel->setCore(core);
    if (m_panels->toolPanels) m_panels->toolPanels->setCore(core);
    m_panels->renderSettingsPanel->setCore(core);
    m_panels->renderSetup->setCore(core);
    m_panels->materialPanel->setHubAndCore(hub, core);
    // Shut-down: no image may arrive once the renderer goes.
    if (!hub && !core && m_viewportFrame->viewportWidget()) m_viewportFrame->viewportWidget()->releasePresentTarget();
    // The option panels are filled once, when the first core exists.
    if (m_core) buildOptionPanels();
}

TamiroSplashScreen* TamiroQMainWindow::splash() const { return m_splash.data(); }


void TamiroQMainWindow::showSplash() {
    const float ratio = float(screen() ? screen()->devicePixelRatio() : 1.0);
    // The background animation beside the executable; without it the area above the logo
    // stays empty.
    auto* background = new QMovie(QCoreApplication::applicationDirPath() + QStringLiteral("/splash.dat"), "gif");
    auto* progress = new QMovie(QStringLiteral(":/res/splash_progress.gif"));
    const QPixmap logo(QStringLiteral(":/res/splash_logo.png"));
    QFont font(QStringLiteral("Verdana"), 18, QFont::Bold);
    m_splash = new TamiroSplashScreen(composeSplashPixmap(background, progress, logo, font, ratio));
    m_splash->setAttribute(Qt::WA_DeleteOnClose);
    background->setParent(m_splash);
    progress->setParent(m_splash);
    m_splash->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    auto* timer = new QTimer(m_splash);
    QPointer<TamiroSplashScreen> splash = m_splash;
    connect(timer, &QTimer::timeout, m_splash, [splash, background, progress, logo, font, ratio] {
        if (splash && splash->isVisible())
            splash->setPixmap(composeSplashPixmap(background, progress, logo, font, ratio));
    });
    timer->start(90);
}

namespace {

// Closes the splash when the window it watches is first shown, then goes.
class SplashCloser : public QObject {
public:
    SplashCloser(TamiroSplashScreen* splash, QWidget* window) : QObject(window), m_splash(splash) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (m_splash) m_splash->close();
            deleteLater();
        }
        return false;
    }

private:
    QPointer<TamiroSplashScreen> m_splash;
};

}  // namespace

void TamiroQMainWindow::completeInitialization(QWidget* splashFinishWidget) {
    // The splash stays until the first window is on screen. Qt's finish waits for that in a
    // loop of its own, for up to a second, which held the start-up that long when the window
    // is shown only afterwards (the home window) or never (a headless job).
    QWidget* first = splashFinishWidget ? splashFinishWidget : this;
    if (m_splash) {
        if (first->isVisible())
            m_splash->finish(first);
        else if (m_appProps && m_appProps->headless())
            m_splash->close();
        else
            first->installEventFilter(new SplashCloser(m_splash, first));
    }
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) resize(mainWindowSizeForScreenWidth(screen->geometry().width()));
    m_settings->load();
    // The camera fields follow the scene's camera once the renderer behind it exists.
    if (m_panels->cameraOptionsPanel) m_panels->cameraOptionsPanel->connectOptions();
    // "Check for Updates" offers something once the update check listens.
    if (QAction* check = m_panels->menu->checkUpdatesAction())
        check->setEnabled(isSignalConnected(QMetaMethod::fromSignal(&TamiroQMainWindow::updateCheckRequested)));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TamiroQMainWindow::maybeSave() {
    std::optional<UndoStackPosition> stack = undoStackPosition ? undoStackPosition() : std::nullopt;
    if (m_sceneUndo) stack = UndoStackPosition{m_sceneUndo->index(), m_sceneUndo->savedIndex()};
    if (!closeNeedsPrompt(consoleMode, stack)) return true;
    constexpr int kSave = 0x800, kDiscard = 0x800000;
    const int answer = showAppMessageBox(this, trw("Morvek Kestrix"),
                                         trw("The scene has been modified.\nDo you want to save your changes to a .kestrix file?"),
                                         kSave | kDiscard | kButtonCancel, AppMessageKind::Warning);
    if (answer == kDiscard) return true;
    // A save that fails (or a Save As the user cancels) keeps the window open.
    return answer == kSave && m_saveLocations->saveConfig();
}

bool TamiroQMainWindow::openSceneFile() {
    QString folder = m_settings->folders().scene;
    if (folder.isEmpty() && m_sceneProps)
        folder = QFileInfo(m_sceneProps->filenameScene()).canonicalPath();
    const QString path =
        m_saveLocations->openFileDialog(this, trw("Open scene file"), folder, QStringLiteral("Scenes (*.tsscene *.kestrix)"));
    if (path.isEmpty()) return false;
    if (!isVisible()) {
        show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_app) m_app->onFileOpen(path);
    m_settings->folders().scene = QFileInfo(path).canonicalPath();
    return true;
}

bool TamiroQMainWindow::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        showStatusMessage(static_cast<QStatusTipEvent*>(e)->tip(), 10000);
        e->accept();
        return true;
    }
    return QMainWindow::event(e);
}

void TamiroQMainWindow::closeEvent(QCloseEvent* e) {
    if (maybeSave()) {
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
    m_resolutionLabel->setText(QStringLiteral(" at %1x%2px").arg(w).arg(h));
    m_resolutionLabel->setToolTip(trw("Current render resolution"));
}

void TamiroQMainWindow::setViewportStateFlag(int bit, bool on) {
    const int state = m_viewportFrame->setStateFlag(bit, on);
    m_blinkTimer.stop();
    m_blinkTimer.disconnect();
    const ViewportStateLook look = viewportStateLook(state);
    m_resolutionLabel->setVisible(look.showResolution);
    m_stateLabel->setProperty("blinky_text", look.text);
    m_stateLabel->setProperty("blinky_color", look.color.name());
    m_stateTag->setProperty("blinky_color", look.color.name());
    m_stateLabel->setText(look.text);
    m_stateTag->setStyleSheet(QStringLiteral("background-color: %1").arg(look.color.name()));
    if (state != 0) {
        m_blinkPhase = QDateTime::currentMSecsSinceEpoch() % 5000;
        connect(&m_blinkTimer, &QTimer::timeout, this, &TamiroQMainWindow::blinkStep);
        m_blinkTimer.start(150);
    }
}

void TamiroQMainWindow::blinkStep() {
    QColor colour(m_stateLabel->property("blinky_color").toString());
    const float value = viewportBlinkValue(QDateTime::currentMSecsSinceEpoch() % 5000, m_blinkPhase);
    colour.setHsvF(colour.hsvHueF(), colour.hsvSaturationF(), value, 1.0);
    m_stateLabel->setText(m_stateLabel->property("blinky_text").toString());
    m_stateTag->setStyleSheet(QStringLiteral("background-color: %1").arg(colour.name()));
}

void TamiroQMainWindow::showStatusMessage(const QString& text, int timeoutMs) {
    const QString style = statusStyleFor(text);
    if (!style.isEmpty() || !m_statusBar->styleSheet().isEmpty()) m_statusBar->setStyleSheet(style);
    m_statusBar->showMessage(text, timeoutMs);
}

void TamiroQMainWindow::setProgress(int value) {
    m_progress->show();
    m_progress->setValue(value);
}

void TamiroQMainWindow::setDeviceNames(const QStringList& names) {
    m_deviceSummary.clear();
    QStringList counted;
    for (const QString& name : names) {
        if (counted.contains(name)) continue;
        counted << name;
        const int count = int(names.count(name));
        if (!m_deviceSummary.isEmpty()) m_deviceSummary += QStringLiteral(", ");
        if (count > 1) m_deviceSummary += QStringLiteral("%1 x ").arg(count);
        m_deviceSummary += name;
    }
    m_deviceLabel->setText(m_deviceSummary);
}

namespace {
// Sets a label's colour only when it changes, so that a refresh does not restyle it.
void setLabelColour(QLabel* label, const QColor& colour) {
    const QString style = QStringLiteral("QLabel {color: %1;}").arg(colour.name());
    if (label->styleSheet() != style) label->setStyleSheet(style);
}
const QColor kFigureRed(225, 22, 28), kFigureOrange(243, 113, 43), kFigureYellow(243, 184, 48),
    kFigureGreen(144, 191, 87);
}  // namespace

void TamiroQMainWindow::updateRenderStatistics(const nebx::RenderStatistics& stats) {
    // Device label: the count stands for a list of several kinds.
    const bool countOnly = stats.deviceCount >= 3 && m_deviceSummary.contains(QLatin1Char(','));
    m_deviceLabel->setText(countOnly ? QString::number(stats.deviceCount) : m_deviceSummary);
    if (stats.deviceCount > 1) {
        QString tip = QStringLiteral("%1\nDevice balance %2").arg(m_deviceSummary).arg(stats.deviceRows[0]);
        for (int i = 1; i < stats.deviceCount && i < nebx::kStatisticsDevices && stats.deviceRows[i] != 0; ++i)
            tip += QStringLiteral(":%1").arg(stats.deviceRows[i]);
        m_deviceLabel->setToolTip(tip);
    }
    m_deviceLabel->setStyleSheet(
        QStringLiteral("QLabel {color: %1;}").arg(appPalette().color(QPalette::PlaceholderText).name()));

    m_fpsLabel->setText(QStringLiteral("%1").arg(double(stats.samplesPerSecond), 6, 'f', 2));
    m_fpsLabel->setToolTip(trw("Render time: %1 s\nSamples accumulated: %2\nLast post-process: %3 ms")
                               .arg(double(stats.renderTime), 0, 'f', 2)
                               .arg(stats.samples)
                               .arg(double(stats.postProcessTime), 0, 'f', 2));
    const float gib = 1.0f / 1073741824.0f;
    const float used = float(stats.memoryUsage) * gib;
    const float available = (float(stats.memoryBudget) - float(stats.memoryUsage)) * gib;
    m_memoryLabel->setText(QStringLiteral("%1GB").arg(double(used), 6, 'f', 2));
    m_memoryLabel->setToolTip(
        trw("Primary device total memory: %1 GB\nPrimary device available memory: %2 GB\nNumber of BLASes: %3")
            .arg(double(float(stats.totalMemory) * gib), 0, 'f', 2)
            .arg(available > 0.0f ? double(available) : 0.0, 0, 'f', 2)
            .arg(stats.blasCount));

    const float rate = stats.samplesPerSecond;
    setLabelColour(m_fpsLabel, rate < 10  ? kFigureRed
                               : rate < 16 ? kFigureOrange
                               : rate < 25 ? kFigureYellow
                                           : kFigureGreen);
    // Without a known total there is no share: the label stays green.
    const float share =
        stats.totalMemory ? float(stats.memoryUsage) / float(stats.totalMemory) * 100.0f : 0.0f;
    setLabelColour(m_memoryLabel, share > 90  ? kFigureRed
                                  : share > 80 ? kFigureOrange
                                  : share > 70 ? kFigureYellow
                                               : kFigureGreen);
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
    QList<QToolBar*> bars{m_panels->toolBars->toolToolBar(), m_panels->toolBars->creationToolBar(), m_panels->toolBars->settingsToolBar()};
    if (settingsPopups()) bars << settingsPopups()->cameraBar << settingsPopups()->navigationBar << settingsPopups()->renderBar;
    for (QToolBar* bar : bars)
        if (bar) bar->setIconSize(m_toolBarIconSize);
    if (m_panels->sideTabs)
        for (TamiroSideBar* bar : {m_panels->sideTabs->leftSideBar(), m_panels->sideTabs->rightSideBar()})
            if (bar) bar->setIconSize(m_toolBarIconSize);
    if (TamiroResolutionWidget* resolution = m_viewportFrame->resolutionWidget())
        for (QToolButton* button : {resolution->lockButton, resolution->fillButton})
            if (button) button->setIconSize(m_toolBarIconSize);
    if (m_panels->animationBar)
        for (QToolButton* button : m_panels->animationBar->findChildren<QToolButton*>()) button->setIconSize(m_toolBarIconSize);
    if (m_appProps) m_appProps->setIconSize(px);
}

void TamiroQMainWindow::onAlwaysOnTop(bool onTop) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    // Changing the flag re-creates the native window, which hides it.
    const auto reflag = [onTop](QWidget* window) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible) window->show();
    };
    reflag(this);
    for (QWidget* child : findChildren<QWidget*>())
        if (child->isWindow()) reflag(child);
}

// ---- High-quality render reports and undo captions

void TamiroQMainWindow::updateUndoRedoActions(int lastOperation, bool camera, const QString& undoName,
                                              const QString& redoName) {
    QAction* undo = m_commandActions.value(camera ? 32 : 30);
    QAction* redo = m_commandActions.value(camera ? 33 : 31);
    undo->setEnabled(!undoName.isEmpty());
    redo->setEnabled(!redoName.isEmpty());
    if (camera) {
        undo->setText(undoName.isEmpty() ? trw("Undo Camera") : trw("Undo ") + undoName);
        redo->setText(redoName.isEmpty() ? trw("Redo Camera") : trw("Redo ") + redoName);
    } else {
        undo->setText(trw("&Undo ") + undoName);
        redo->setText(trw("&Redo ") + redoName);
    }
    // A single space names an action without a name.
    auto named = [](const QString& n) { return !n.isEmpty() && n != QLatin1String(" "); };
    if (lastOperation == 1 && named(redoName)) showStatusMessage(trw("Undo ") + redoName, 3000);
    if (lastOperation == 2 && named(undoName)) showStatusMessage(trw("Redo ") + undoName, 3000);
}

// ---- Rendering, recording and file slots

QString TamiroQMainWindow::statusMessage() const { return m_statusBar->currentMessage(); }

void TamiroQMainWindow::setPaused(int pauseFlags) {
    const bool running = pauseFlags == 0;
    if (m_pauseAction->isChecked() != running) m_pauseAction->setChecked(running);
    onPause_internal(pauseFlags);
}

void TamiroQMainWindow::onPause_internal(uint pauseFlags) {
    const bool paused = pauseFlags != 0;
    // A camera walk ends with its recording saved before rendering stops.
    if (paused && m_recordCamera->isChecked()) {
        m_recordCamera->setChecked(false);
        setViewportStateFlag(kViewportCameraRecording, false);
        if (recordWalkthrough) recordWalkthrough(false);
        showStatusMessage(trw("Stopped. Camera recording saved."), 10000);
    }
    setViewportStateFlag(kViewportPaused, paused);
    m_pauseAction->setToolTip(paused ? trw("Resume Rendering") : trw("Pause Rendering"));
    m_pauseAction->setIcon(icon(paused ? "start_ray_tracing.svg" : "pause_ray_tracing.svg"));
    if (m_app) m_app->onPauseRender(uint32_t(pauseFlags));
    if (paused)
        showStatusMessage(trw("Rendering paused"), 0);
    else if (m_statusBar->currentMessage() == trw("Rendering paused"))
        m_statusBar->clearMessage();
}

void TamiroQMainWindow::onSceneFilename_internal(const QString& fileName) {
    if (fileName.isEmpty()) {
        setWindowTitle(trw("Morvek Kestrix"));
        return;
    }
    const QFileInfo info(fileName);
    m_settings->folders().scene = info.canonicalPath();
    for (int i = 1; i < kRecentListCount; ++i) m_settings->recentList(i)->defaultFolder = m_settings->folders().scene;
    const QString path = info.canonicalFilePath().isEmpty() ? fileName : info.canonicalFilePath();
    if (!(m_sceneProps && m_sceneProps->isTestScene())) m_settings->recentList(kRecentScenes)->add(path);
    m_panels->menu->rebuildRecentFilesMenu();
    m_settings->save();
    setWindowTitle(trw("Morvek Kestrix") + QStringLiteral(" - ") + info.fileName());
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

void TamiroQMainWindow::toggleCameraRecording() {
    if (!m_recordCamera->isEnabled()) return;
    m_recordCamera->setChecked(!m_recordCamera->isChecked());
    onRecord_internal(m_recordCamera->isChecked());
}

void TamiroQMainWindow::onRecord_internal(bool checked) {
    setViewportStateFlag(kViewportCameraRecording, checked);
    if (recordWalkthrough) recordWalkthrough(checked);
    if (checked)
        showStatusMessage(trw("Recording camera..."), 0);
    else
        showStatusMessage(trw("Stopped. Camera recording saved."), 10000);
}

void TamiroQMainWindow::toggleQuickRecord(bool stop) {
    if (stop) {
        m_quickRecord->setChecked(false);
        onStopVideo();
        return;
    }
    m_quickRecord->setChecked(!m_quickRecord->isChecked());
    if (m_quickRecord->isChecked())
        onRecordVideo(QString(), true);
    else
        onStopVideo();
}

void TamiroQMainWindow::onQuickRecordVideo(bool checked) {
    if (checked)
        onRecordVideo(QString(), true);
    else
        onStopVideo();
}

void TamiroQMainWindow::onRecordVideo(const QString& fileName, bool generateName) {
    setViewportStateFlag(kViewportCapture, true);
    m_quickRecord->setText(trw("Stop Recording Viewport"));
    m_quickRecord->setChecked(true);
    showStatusMessage(trw("Started capturing viewport"), 10000);
    // A recording that cannot start is stopped again, so no state says it runs.
    if (startViewportVideo && !startViewportVideo(fileName, generateName)) toggleQuickRecord(true);
}

void TamiroQMainWindow::onStopVideo() {
    setViewportStateFlag(kViewportCapture, false);
    m_quickRecord->setText(trw("Quick Record Viewport"));
    m_quickRecord->setChecked(false);
    showStatusMessage(trw("Stopped capturing viewport"), 10000);
    if (endViewportVideo) endViewportVideo();
}

void TamiroQMainWindow::enableRecordingActions() {
    m_recordCamera->setEnabled(bool(recordWalkthrough));
    m_quickRecord->setEnabled(bool(startViewportVideo) && bool(endViewportVideo));
}

void TamiroQMainWindow::undoStackChanged(int lastOperation, bool camera, const UndoStackReader& stack) {
    const UndoNames names = undoNamesOf(stack);
    updateUndoRedoActions(lastOperation, camera, names.undo, names.redo);
}

// ---- Menus and commands

void TamiroQMainWindow::setCommandShortcut(int id, int key) {
    if (QAction* action = m_commandActions.value(id, nullptr)) applyActionShortcut(action, key);
}


void TamiroQMainWindow::resetShortcutsToDefaults() {
    if (m_app) m_app->resetShortcutsToDefaults();
}

void TamiroQMainWindow::setCommandAction(int id, QAction* action) {
    m_commandActions.insert(id, action);
    // With the application the keys arrive from its tables (setCommandShortcut); a window on
    // its own shows the factory keys.
    if (!m_app) applyActionShortcut(action, defaultCommandKey(id));
}

void TamiroQMainWindow::stopCameraRecording() {
    if (!m_recordCamera->isChecked()) return;
    m_recordCamera->setChecked(false);
    setViewportStateFlag(kViewportCameraRecording, false);
}

void TamiroQMainWindow::buildMenuBar() {
    // The window's own commands, which the Tools menu and the tool bars share.
    auto* autoUpdate = new QAction(icon("update_anim_icon.svg"),
                                   trw("Auto-&Update image sequences and animated meshes for the current frame (when stopped)"),
                                   this);
    autoUpdate->setCheckable(true);
    autoUpdate->setChecked(true);
    connect(autoUpdate, &QAction::triggered, this, [this](bool on) {
        if (m_sceneProps) m_sceneProps->setAutoUpdateDynamicObjects(on);
    });
    setCommandAction(34, autoUpdate);
    m_autoUpdateAction = autoUpdate;
    auto* hqRender = new QAction(icon("render.svg"), trw("&High Quality Render..."), this);
    hqRender->setEnabled(false);
    setCommandAction(36, hqRender);
    auto* recordCamera = new QAction(icon("record.svg"), trw("&Record Camera Movement"), this);
    recordCamera->setCheckable(true);
    recordCamera->setEnabled(false);
    connect(recordCamera, &QAction::triggered, this, &TamiroQMainWindow::onRecord_internal);
    setCommandAction(21, recordCamera);
    m_recordCamera = recordCamera;
    auto* recordVideo = new QAction(icon("record_settings_icon.svg"), trw("Record Viewport to Video File..."), this);
    recordVideo->setEnabled(false);
    auto* quickRecord = new QAction(icon("record_icon.svg"), trw("Quick Record Viewport"), this);
    quickRecord->setCheckable(true);
    quickRecord->setEnabled(false);
    connect(quickRecord, &QAction::triggered, this, &TamiroQMainWindow::onQuickRecordVideo);
    setCommandAction(22, quickRecord);
    m_quickRecord = quickRecord;
    m_recordVideo = recordVideo;

    // The pause action, checked while rendering runs; its key works on the whole window. It
    // joins the render-settings pop-up when that exists.
    m_pauseAction = new QAction(icon("pause_ray_tracing.svg"), trw("Pause Rendering"), this);
    m_pauseAction->setCheckable(true);
    m_pauseAction->setChecked(true);
    m_pauseAction->setToolTip(trw("Pause Rendering"));
    m_pauseAction->setShortcutContext(Qt::WindowShortcut);
    m_pauseAction->setEnabled(m_app != nullptr);
    connect(m_pauseAction, &QAction::triggered, this, [this](bool running) {
        const int others = m_app ? int(m_app->pauseFlags()) & ~1 : 0;
        onPause_internal(running ? others : others | 1);
    });
    addAction(m_pauseAction);
    setCommandAction(13, m_pauseAction);

    m_panels->menu = new MenuBar(*this, m_app, m_appProps, m_sceneProps);
    for (auto it = m_panels->menu->commandActions().cbegin(); it != m_panels->menu->commandActions().cend(); ++it)
        setCommandAction(it.key(), it.value());

    buildTopBar();
    buildToolBars();
    m_panels->animationBar = new AnimationBar(*this, m_app);
    setCommandAction(12, m_panels->animationBar->playAction());
    buildStatusArea();
}

void TamiroQMainWindow::buildStatusArea() {
    m_statusArea = new QWidget(this);
    auto* row = new QHBoxLayout(m_statusArea);
    row->setSpacing(2);
    row->setContentsMargins(6, 0, 2, 0);
    row->addSpacing(2);
    auto* openLog = new QAction(icon("debug_log.svg"), QStringLiteral("Open Debug Log"), nullptr);
    openLog->setEnabled(m_app != nullptr);
    connect(openLog, &QAction::triggered, this, &TamiroQMainWindow::showDebugLogWindow);
    QToolButton* logButton = makeToolButton(openLog, QSize(24, 24));
    openLog->setParent(logButton);
    logButton->setParent(m_statusArea);
    logButton->setMaximumSize(18, 18);
    logButton->setStyleSheet(QStringLiteral("padding: 1px"));
    row->addWidget(logButton);
    row->addWidget(verticalSeparator(m_statusArea));
    m_progress = new QProgressBar(m_statusArea);
    m_progress->setTextVisible(true);
    m_progress->setRange(0, 1000);
    m_progress->hide();
    row->addWidget(m_progress);
    m_statusBar = new QStatusBar(m_statusArea);
    m_statusBar->setSizeGripEnabled(false);
    setStatusBar(nullptr);
    row->addWidget(m_statusBar, 1);

    auto* permanent = new QWidget(m_statusBar);
    auto* permanentRow = new QHBoxLayout(permanent);
    permanentRow->setSpacing(2);
    permanentRow->setContentsMargins(8, 0, 8, 0);
    m_stateTag = new QWidget(permanent);
    m_stateTag->setObjectName(QStringLiteral("tag"));
    auto* tagRow = new QHBoxLayout(m_stateTag);
    tagRow->setSpacing(0);
    tagRow->setContentsMargins(4, 0, 4, 0);
    m_stateLabel = new QLabel(m_stateTag);
    m_stateLabel->setObjectName(QStringLiteral("tag"));
    m_resolutionLabel = new QLabel(m_stateTag);
    m_resolutionLabel->setObjectName(QStringLiteral("tag"));
    tagRow->addWidget(m_stateLabel);
    tagRow->addWidget(m_resolutionLabel);
    permanentRow->addWidget(m_stateTag);
    auto addFigure = [&](const char* iconName, const QString& tip) {
        auto* button = new QPushButton(icon(iconName), QString(), permanent);
        button->setFixedSize(20, 20);
        button->setEnabled(false);
        button->setToolTip(tip);
        auto* label = new QLabel(permanent);
        permanentRow->addWidget(button);
        permanentRow->addWidget(label);
        return label;
    };
    m_fpsLabel = addFigure("speed_icon.svg",
                           trw("Speed of the rendered frames per second.\nHover over the value to see additional info for "
                              "Render time,\nAccumulated samples and Last post-process in the last frame"));
    m_memoryLabel = addFigure("memory_icon.svg",
                              trw("Current amount of video memory used for the scene.\nHover over the value to see "
                                 "additional info for Primary device total memory,\nPrimary device available memory and "
                                 "Number of BLASes"));
    m_deviceLabel = addFigure("render_device_icon.svg", trw("Current render GPU device"));
    const int figureWidth = m_memoryLabel->fontMetrics().horizontalAdvance(QStringLiteral("999.99GB"));
    for (QLabel* l : {m_fpsLabel, m_memoryLabel}) {
        l->setMinimumWidth(figureWidth);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    m_progress->setMinimumWidth(figureWidth * 2);
    m_progress->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    m_statusBar->addPermanentWidget(permanent);
    connect(m_statusBar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty() && (m_progress->value() < 0 || m_progress->value() == m_progress->maximum()))
            m_progress->hide();
    });
    const QSize resolution = m_viewportFrame->renderResolution();
    m_resolutionLabel->setText(QStringLiteral(" at %1x%2px").arg(resolution.width()).arg(resolution.height()));
}

// ---- The application's view of the window

namespace {

class MainWindowBridge : public AppMainWindow {
public:
    explicit MainWindowBridge(AppWindowHost& app) : m_app(app), m_window(&app, app.appProps(), app.sceneProps()) {}

    QWidget* window() override { return &m_window; }
    QWidget* viewportWidget() override { return m_window.viewport().viewportWidget(); }
    qulonglong viewportPresentTarget() override { return m_window.viewport().viewportWidget()->presentTarget(); }
    void setHubAndCore(RendererHub* hub, RendererCore* core) override { m_window.setHubAndCore(hub, core); }
    void completeStartup(const std::vector<DeviceInfo>& devices, QWidget* firstWindow) override {
        m_window.finishDialogs(devices);
        m_window.completeInitialization(firstWindow);
    }
    void setCameraResetValues() override {}
    void showLoadInformation(const QString& text) override { m_window.updateLoadInfo(text.toUtf8().constData()); }
    void setDeviceNames(const QStringList& names) override { m_window.setDeviceNames(names); }
    void showStatusMessage(const QString& text, int timeoutMs) override { m_window.showStatusMessage(text, timeoutMs); }
    void showWorkInProgress(const QString& text) override {
        closeWorkInProgress();
        m_busy = std::make_unique<WorkInProgressPopup>(text, m_window.viewport().viewportWidget());
        m_busy->showCentered();
    }
    void closeWorkInProgress() override { m_busy.reset(); }
    void setProgress(int value) override { m_window.setProgress(value); }
    void updateRenderStatistics(const nebx::RenderStatistics& statistics) override {
        m_window.updateRenderStatistics(statistics);
    }
    void beginSnapshotSequence(int frames) override { m_window.beginSnapshotSequence(frames); }
    void showSnapshotProgress(int frame, int samplesDone, int samples) override {
        m_window.updateSnapshotProgress(frame, samplesDone, samples);
    }
    void showGeometryStats(const SceneGeometryStats& stats) override { m_window.updateGeomInfo(stats); }
    void refreshSceneStateViews() override { m_window.refreshSceneStateViews(); }
    void endSnapshot(const QString& fileName, double renderSeconds, double writeSeconds, int frameIndex,
                     int frameCount, bool aborted) override {
        m_window.endSnapshot(fileName, float(renderSeconds), float(writeSeconds), frameIndex, frameCount, aborted);
    }
    void endSequence(double seconds, int framesDone, int frameCount, bool aborted) override {
        m_window.endSequence(float(seconds), framesDone, frameCount, aborted);
    }
    void showResolutionRequest(int width, int height) override {
        m_window.viewport().showResolutionRequest(QSize(width, height));
    }
    void setRenderResolution(int width, int height) override { m_window.setRenderResolution(QSize(width, height)); }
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
    int renderQualityPreset() override { return m_window.currentQualityPreset(); }
    void showRenderQualityPreset(int preset) override { m_window.showRenderQualityPreset(preset); }
    void addObjectTreeItems(int id, int count) override { m_window.panels().objectTreePanel->fill(id, count); }
    void rebuildLightPanels() override { m_window.rebuildLightPanels(); }
    void deleteSelectedObjects(bool withChildren) override { m_window.panels().objectTreePanel->deleteSelected(withChildren); }
    void clearScenePanels() override { m_window.clearScenePanels(); }
    void updateSelectedObjects(const TsUtils::Table<int32_t>& deselected,
                               const TsUtils::Table<int32_t>& selected) override {
        QList<int> removed, added, removedLights, addedLights;
        nebx::Scene* scene = m_app.core() && m_app.core()->tamiroCore() ? m_app.core()->tamiroCore()->scene() : nullptr;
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
        nebx::Scene* scene = m_app.core() && m_app.core()->tamiroCore() ? m_app.core()->tamiroCore()->scene() : nullptr;
        if (!ids && scene) scene->selection().getIds(selected);
        for (int32_t id : ids ? *ids : selected) m_window.updateObjectVisibility(id, visible);
    }
    void openRenderSetup(int startFrame, int endFrame, double fps, bool queue) override {
        m_window.onDialogStartOffline(startFrame, endFrame, fps, queue);
    }
    void clearRenderQueue() override { m_window.clearRenderQueue(); }
    // Command shortcuts and navigation settings.
    void applyCommandShortcut(int command, int key) override { m_window.setCommandShortcut(command, key); }
    void refillShortcutTables() override { m_window.panels().shortcuts->refreshTables(true); }
    int navigationPresetShown() override { return m_window.panels().shortcuts->navigationPresetShown(); }
    void showNavigationPreset(int preset) override { m_window.panels().shortcuts->showNavigationPreset(preset); }
    QString commandName(int command) override { return commandDisplayName(command); }
    // Render settings and navigation modes.
    void stopCameraRecording() override { m_window.stopCameraRecording(); }
    void showPauseFlags(uint32_t flags) override { m_window.setPaused(int(flags)); }
    void runViewportCommand(int command) override {
        if (command == 11 && m_window.commandAction(11)) m_window.commandAction(11)->trigger();
        if (command == 21) m_window.toggleCameraRecording();
        if (command == 28) m_app.setOverlayShown(!m_app.overlayShown());
    }
    void updateAnimationControls(bool playing) override {
        m_window.panels().animationBar->showPlaybackState();
        QAction* play = m_window.commandAction(12);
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
    bool renderPendingMaterialPreview() override { return m_window.panels().materialPanel->renderPendingPreview(); }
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
        if (TamiroCameraGroupsList* p = m_window.cameraGroupsList()) p->addCamera(nullptr, camera, group, true, nullptr, false);
    }
    void removeCameraCard(nebx::CameraConfig* camera) override {
        if (TamiroCameraGroupsList* p = m_window.cameraGroupsList()) p->removeCameraCard(camera);
    }
    void setCurrentCameraCard(nebx::CameraConfig* camera) override {
        if (TamiroCameraGroupsList* p = m_window.cameraGroupsList()) p->setCurrentCamera(camera);
    }
    void orderCamerasAsPanel(QVector<nebx::CameraConfig*>& cameras) override {
        if (TamiroCameraGroupsList* p = m_window.cameraGroupsList()) p->collectCameras(cameras);
    }
    int cameraGroupSceneState(int group) override { return m_window.cameraIndexForGroup(group); }
    int currentCameraCardIndex() override {
        TamiroCameraGroupsList* p = m_window.cameraGroupsList();
        return p ? p->currentCameraIndex() : -1;
    }
    void groupSavedCameras(const QString& group, const std::vector<nebx::CameraConfig*>& cameras) override {
        if (TamiroCameraGroupsList* p = m_window.cameraGroupsList())
            p->groupCameras(group, QVector<nebx::CameraConfig*>(cameras.begin(), cameras.end()));
    }
    bool cameraGroupRecords(std::vector<nebx::CameraGroupRecord>& records) override {
        TamiroCameraGroupsList* p = m_window.cameraGroupsList();
        if (p) fillCameraGroupRecords(*p, records);
        return p != nullptr;
    }
    bool restoreCameraGroups(const std::vector<nebx::CameraGroupRecord>& records) override {
        TamiroCameraGroupsList* p = m_window.cameraGroupsList();
        if (p) restoreCameraGroupRecords(*p, records);
        return p != nullptr;
    }
    void clearCameraGroups() override {
        if (TamiroCameraGroupsList* p = m_window.cameraGroupsList()) p->clear();
    }
    // The transform panels show the manipulator.
    void showManipulator(int selected, const ManipulatorValues& values, bool localSpace) override {
        if (ToolOptionPanels* panels = m_window.panels().toolPanels) panels->showManipulator(selected, values, localSpace);
    }
    void updateTransformPanel() override {
        if (ToolOptionPanels* panels = m_window.panels().toolPanels)
            panels->showManipulator(panels->widgets().selectedCount, m_app.manipulator(),
                                    m_app.appProps() && m_app.appProps()->useLocalSpace());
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
        for (QWidget* panel : {static_cast<QWidget*>(w->leftStack()), static_cast<QWidget*>(w->rightStack()),
                               static_cast<QWidget*>(w->leftSideBar()), static_cast<QWidget*>(w->rightSideBar())})
            if (panel) panel->setFixedWidth(width);
    }
    void onAlwaysOnTop(bool on) override { m_window.onAlwaysOnTop(on); }
    void onRenderMetersScaleChanged(double scale) override { m_window.onRenderMetersScaleChanged(scale); }

private:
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
    window->recordWalkthrough = [&app](bool on) { app.onRecordWalkthrough(on); };
    window->startViewportVideo = [&app](const QString& fileName, bool generateName) {
        return app.startEncoding(false, fileName, generateName);
    };
    window->endViewportVideo = [&app] { app.endEncoding(); };
    // The playback settings' forced size is the timeline's resolution.
    window->panels().animationBar->playbackSettings()->forcedSizeChanged = [&app](int width, int height) {
        app.onTimelineResolutionChange(width, height);
    };
    window->enableRecordingActions();
    if (auto* checker = dynamic_cast<UpdateCheckDownloader*>(app.updateChecker()))
        window->homeLink().connectUpdateChecker(checker);
    // The import, conversion and download questions are the window's dialogs.
    window->panels().dialogs->connectApplicationDialogs();
    return bridge;
}

}  // namespace kestrix
