// The application's main window: the viewport in its frame, the menu bar with the user
// commands, the status area with the viewport state, and the seams later panels fill.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "src/properties/property_observer.h"

class QAction;
class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolButton;
class AppProps;
class SceneProps;

namespace kestrix {

class AppMainWindow;
class AspectRatioWidget;
class DebugLogWindow;
class RendererCore;
class RendererHub;
class TamiroApp;
class TamiroSplashScreen;
class TamiroViewportWidget;

// The window size the second start-up stage gives a screen of that width.
QSize mainWindowSizeForScreenWidth(int screenWidth);

// The scene undo stack as the close prompt reads it.
struct UndoStackPosition {
    int position = 0;
    int savedIndex = -1;
};
// Whether closing asks to save: never in console mode, never while there is no stack, and
// not while the stack stands where it was saved (saved index = position - 1).
bool closeNeedsPrompt(bool consoleMode, const std::optional<UndoStackPosition>& stack);

class TamiroQMainWindow : public QMainWindow, public nebx::PropertyObserver {
    Q_OBJECT

public:
    TamiroQMainWindow(TamiroApp* app, AppProps* appProps, SceneProps* sceneProps);
    ~TamiroQMainWindow() override;

    void setHubAndCore(RendererHub* hub, RendererCore* core);
    void completeInitialization(QWidget* splashFinishWidget);

    bool maybeSave();
    bool openSceneFile();

    void setRenderResolution(QSize resolution);
    void setInterfaceVisible(bool visible);
    void setViewportStateFlag(int bit, bool on);
    void showStatusMessage(const QString& text, int timeoutMs);
    void setProgress(int value);
    void setDeviceNames(const QStringList& names);
    void setPlayButtonState(bool playing);
    void onFullscreen(bool on);

    // ---- High-quality render reports and undo captions
    void beginSnapshotSequence(int numFrames);
    void endSnapshot(const QString& fileName, float secondsRender, float secondsWrite, int frameNumber,
                     int totalFrames, bool aborted);
    void endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted);
    // lastOperation: 0 the stack changed, 1 an undo ran, 2 a redo ran.
    void updateUndoRedoActions(int lastOperation, bool camera, const QString& undoName, const QString& redoName);
    // The scene statistics dialog's offline-sequence line, kept here until the dialog exists.
    const QString& offlineSequenceStats() const { return m_offlineSequenceStats; }

    int viewportState() const { return m_viewportState; }
    QSize renderResolution() const { return m_renderResolution; }
    TamiroViewportWidget* viewportWidget() const { return m_viewport; }
    TamiroSplashScreen* splash() const;
    QFrame* viewportFrame() const { return m_viewportFrame; }
    QLabel* stateLabel() const { return m_stateLabel; }
    QLabel* resolutionLabel() const { return m_resolutionLabel; }
    QWidget* stateTag() const { return m_stateTag; }
    QWidget* statusArea() const { return m_statusArea; }
    QWidget* animationBar() const { return m_animationBar; }
    QProgressBar* progressBar() const { return m_progress; }
    QTimer& blinkTimer() { return m_blinkTimer; }
    // The action that carries a command's key, null when none does.
    QAction* commandAction(int id) const { return m_commandActions.value(id, nullptr); }
    const QList<QAction*>& sceneFileActions() const { return m_sceneFileActions; }

    // Seam until the scene undo stack exists: where it stands (no value: no stack).
    std::function<std::optional<UndoStackPosition>()> undoStackPosition;

Q_SIGNALS:
    void fullscreenToggled(bool fullscreen);
    void viewportStrechingDisabled();
    void dialogOptionsActivated();
    void updateCheckRequested();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    QMenu* createPopupMenu() override { return nullptr; }

private:
    void showSplash();
    void buildMenuBar();
    void buildAnimationBar();
    void buildStatusArea();
    void blinkStep();
    void onViewportResized(int width, int height);
    QAction* addEntry(QMenu* menu, const QString& text, const char* icon, bool enabled);
    void setCommandAction(int id, QAction* action);

    TamiroApp* m_app;
    AppProps* m_appProps;
    SceneProps* m_sceneProps;
    RendererHub* m_hub = nullptr;
    RendererCore* m_core = nullptr;

    QPointer<TamiroSplashScreen> m_splash;
    TamiroViewportWidget* m_viewport = nullptr;
    QFrame* m_viewportFrame = nullptr;
    AspectRatioWidget* m_aspectWrapper = nullptr;
    QGridLayout* m_centralGrid = nullptr;
    QWidget* m_mainArea = nullptr;
    QWidget* m_animationBar = nullptr;
    QWidget* m_statusArea = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_stateTag = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_resolutionLabel = nullptr;
    QLabel* m_fpsLabel = nullptr;
    QLabel* m_memoryLabel = nullptr;
    QLabel* m_deviceLabel = nullptr;
    DebugLogWindow* m_debugLog = nullptr;

    QMap<int, QAction*> m_commandActions;
    QList<QAction*> m_sceneFileActions;
    QMenu* m_recentFilesMenu = nullptr;
    QAction* m_playAction = nullptr;

    int m_viewportState = 0;
    int64_t m_blinkPhase = 0;
    QTimer m_blinkTimer;
    QSize m_renderResolution;
    QList<QWidget*> m_hiddenInterface;
    Qt::WindowStates m_savedWindowStates;
    QSize m_savedWindowSize;
    QString m_lastSceneFolder;
    QString m_offlineSequenceStats;
};

// The window behind the application's main-window interface: the factory the executable
// hands to the application services.
std::unique_ptr<AppMainWindow> createTamiroMainWindow(TamiroApp& app);

}  // namespace kestrix
