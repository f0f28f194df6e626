// The real main window on a real X server (Xvfb, started by the wrapper script) with the render
// sample opened through File > Open on the real renderer: mouse, wheel and key events sent to
// the viewport widget orbit, zoom and move the cube's gizmo, an image dropped on the viewport
// becomes the environment, and undo and redo bring every view back; what the screen shows is
// grabbed after each step and compared with oiiotool. File > Save, closing and reopening then
// saves the same file again.
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <shared_mutex>
#include <string>

#include "platform/softgpu/swap_chain.h"
#include "sdkutils/log/application_log.h"
#include "src/app/app_renderer_services.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/full_disk_for_tests.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/animation/camera_config.h"
#include "src/editing/saved_camera_commands.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/window_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/save_locations.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/viewport_frame.h"
#include "src/viewport/app_renderer.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    testing::registerXcbApplication("viewport_xvfb");

// The mouse on the viewport as a user's hand drives it: the pointer goes where each event says
// (the navigation reads the pointer, as the cursor it pins and wraps), and the events carry
// the held buttons. The X server's own reports of those pointer moves know no held button, so
// they are kept from the viewport while this drives it.
class ViewportHand : public QObject {
public:
    explicit ViewportHand(QWidget* viewport) : m_viewport(viewport) { viewport->installEventFilter(this); }
    ~ViewportHand() override { m_viewport->removeEventFilter(this); }

    void press(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        m_held |= button;
        send(QEvent::MouseButtonPress, at, button, modifiers);
    }
    void move(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send(QEvent::MouseMove, at, Qt::NoButton, modifiers);
    }
    void release(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        m_held &= ~Qt::MouseButtons(button);
        send(QEvent::MouseButtonRelease, at, button, modifiers);
    }
    void wheel(QPoint at, int steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        place(at);
        QWheelEvent e(QPointF(at), QPointF(m_viewport->mapToGlobal(at)), QPoint(), QPoint(0, 120 * steps),
                      m_held, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_viewport, &e);
    }
    void key(int key, quint32 scanCode, const QString& text,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(type, key, modifiers, scanCode, 0, 0, text);
            QCoreApplication::sendEvent(m_viewport, &e);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
                return e->spontaneous();
            default:
                return false;
        }
    }

private:
    void place(QPoint at) {
        QCursor::setPos(m_viewport->screen(), m_viewport->mapToGlobal(at));
        QCoreApplication::processEvents();
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        place(at);
        QMouseEvent e(type, QPointF(at), QPointF(m_viewport->mapTo(m_viewport->window(), at)),
                      QPointF(m_viewport->mapToGlobal(at)), button, m_held, modifiers);
        QCoreApplication::sendEvent(m_viewport, &e);
    }

    QWidget* m_viewport;
    Qt::MouseButtons m_held = Qt::NoButton;
};

// A small Radiance image of one colour (flat scanlines, which readers take at any width).
void writeHdr(const QString& path, float r, float g, float b) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const int w = 16, h = 8;
    f.write(QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ") + QByteArray::number(h) + " +X " +
            QByteArray::number(w) + "\n");
    const float top = std::max(r, std::max(g, b));
    int e = 0;
    const float m = std::frexp(top, &e) * 256.0f / top;
    const char rgbe[4] = {char(uint8_t(r * m)), char(uint8_t(g * m)), char(uint8_t(b * m)),
                          char(uint8_t(e + 128))};
    for (int i = 0; i < w * h; ++i) f.write(rgbe, 4);
}

// A scene-changes file without the picture of its viewport camera ("camera", "thumbnail"),
// which is the frame on screen when the file is saved; the picture's PNG goes to picture.
QByteArray withoutViewportPicture(const QByteArray& file, QByteArray& picture) {
    const QByteArray key = "\"thumbnail\": \"";
    const int camera = file.indexOf("\"camera\": {");
    const int at = camera < 0 ? -1 : file.indexOf(key, camera);
    const int end = at < 0 ? -1 : file.indexOf('"', at + key.size());
    if (end < 0) return file;
    picture = QByteArray::fromBase64(file.mid(at + key.size(), end - at - key.size()));
    return file.left(at + key.size()) + file.mid(end);
}

QAction* menuAction(TamiroQMainWindow* window, const QString& menu, const QString& text) {
    for (QAction* m : window->menuBar()->actions())
        if (m->text() == menu && m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == text) return a;
    return nullptr;
}

// The real program's parts: the real main window as the application's own, the real renderer
// presenting into its viewport, the render sample copied into a scratch folder and opened
// through File > Open. The idle loop is stepped by hand.
class ViewportWindowOnX : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        folder = QString::fromStdString(home.path("data")) + "/scene";
        ASSERT_TRUE(QDir().mkpath(folder));
        scene = folder + "/render_sample.tsscene";
        ASSERT_TRUE(QFile::copy(samplePath("render_sample.tsscene"), scene));
        shots = QString::fromLocal8Bit(qgetenv("KESTRIX_VIEWPORT_SHOTS"));
        if (shots.isEmpty()) shots = folder;
        startAndOpen();
    }
    void TearDown() override {
        // A test that stopped early still reports the views it took.
        expectViews();
        close();
        WindowOnCore::TearDown();
    }

    // File > `entry` chosen while `dialog` (the open or the save file dialog) answers `file`:
    // the caption it asked under, empty when it did not ask.
    QString chooseFromFileMenu(const char* entry,
                               std::function<SaveLocations::FileDialog> SaveLocations::*dialog,
                               const QString& file) {
        const auto asked = std::make_shared<QString>();
        window->saveLocations().*
            dialog = [asked, file](QWidget*, const QString& caption, const QString&, const QString&) {
            *asked = caption;
            return file;
        };
        QAction* action = menuAction(window, "&File", entry);
        EXPECT_TRUE(action) << entry;
        if (action) action->trigger();
        return *asked;
    }

    void startAndOpen() {
        ASSERT_NO_FATAL_FAILURE(startWindow());
        // A small window: presenting each frame scaled up to the viewport is much of its cost,
        // and the gizmo, drawn at screen size, then stands out further above the noise.
        ASSERT_NO_FATAL_FAILURE(showAt(640, 380));
        viewport = window->viewport().viewportWidget();
        EXPECT_EQ(chooseFromFileMenu("&Open Scene...", &SaveLocations::openFileDialog, scene),
                  "Open scene file");
        ASSERT_EQ(app->sceneProps()->filenameScene(), scene);
        // A small render keeps each step's frames quick; the viewport scales it up. Only views
        // are compared, against the noise measured on them: the software denoiser, which would
        // take most of every frame, stays off.
        app->onResolutionChange(192, 108, false, 0, 0, nullptr);
        app->core()->setPostOption("denoiser_duration", 0.0);
        ticks(6);
        ASSERT_TRUE(viewport->isVisible());
        // Views are compared without the outline: it follows the hover the pointer leaves on the cube.
        app->appProps()->setSelectionOutlining(false);
        hand = std::make_unique<ViewportHand>(viewport);
    }
    void close() {
        hand.reset();
        if (window) window->viewport().viewportWidget()->releasePresentTarget();
        window = nullptr;
        viewport = nullptr;
        app.reset();
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            app->onIdleTick();
            QCoreApplication::processEvents();
        }
    }
    // The viewport as the screen shows it after a restarted accumulation of kFrames frames,
    // saved as a PNG file under name.
    QString shot(const char* name, int extraFrames = 0) {
        // Settling frames first, so that what the step changed has reached the renderer before
        // the restart. A few do: the restart leaves nothing of earlier frames behind (the noise
        // pair, a frame apart, comes out equal).
        ticks(kSettleFrames + extraFrames);
        app->core()->resetAccumulation();
        ticks(kFrames);
        // Every frame of the ticks delivered before the paint and the grab: on a loaded machine
        // the presenting thread lags, and a fixed wait grabbed an earlier frame.
        if (nebx::AppRenderer* r = appRendererOf(*app->renderer()); r && r->swapChain)
            r->swapChain->waitForPresents();
        // The newest frame painted now: the server answers the grab after the paint's image.
        viewport->repaint();
        // The grab has the screen's device pixels; the viewport's place is in logical ones.
        const QPixmap grab = window->screen()->grabWindow(window->winId());
        const qreal ratio = grab.devicePixelRatio();
        const QRect logical(viewport->mapTo(window, QPoint()), viewport->size());
        const QRect area(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                         QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
        const QImage image = grab.toImage().copy(area);
        const QString path = shots + "/" + name + ".png";
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QPoint centre() const { return QPoint(viewport->width() / 2, viewport->height() / 2); }
    // W takes the move tool, and a click at the centre selects the cube there.
    void selectTheCubeWithTheMoveTool() {
        hand->key(Qt::Key_W, 25, "w");
        ASSERT_EQ(app->appProps()->currentTool(), 2);
        ticks(2);
        hand->move(centre());
        hand->press(centre(), Qt::LeftButton);
        hand->release(centre(), Qt::LeftButton);
    }
    nebx::TamiroCore& core() { return *app->core()->tamiroCore(); }
    nebx::CameraState& camera() { return *core().scene()->activeCameraState(); }
    std::vector<float> cameraFrame() {
        return std::vector<float>(&camera().frame[0][0], &camera().frame[0][0] + 12);
    }
    static float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
        float d = 0;
        for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
        return d;
    }

    // An orbit with the preset's binding (command 4): the button goes down at the centre,
    // the hand moves right and a little down, comes up, and the next move ends the drag.
    void orbit() {
        const int32_t binding = app->commandShortcuts().inForce[4];
        const auto buttons = Qt::MouseButton(binding & 7);
        const auto modifiers = Qt::KeyboardModifiers(binding & 0x0e000000);
        const QPoint at = centre();
        hand->press(at, buttons, modifiers);
        // The cursor stays pinned where the drag began: each move is one hand step from there.
        for (int i = 0; i < 4; ++i) hand->move(at + QPoint(20, 4), modifiers);
        hand->release(at, buttons, modifiers);
        hand->move(at);
    }

    // The noise of kFrames frames at the view on screen: twice the difference between two
    // renders of it whose sampling patterns are a frame apart (the pair's index).
    struct Noise {
        size_t pair;
    };
    Noise noiseHere(const char* name) {
        const QString a = shot(name);
        return Noise{pairOf(a, shot((std::string(name) + "-again").c_str(), 1))};
    }
    // Two views on screen differ by more than the noise times factor, or by at most that
    // (same). The comparisons wait for expectViews, which makes them all in one run of the
    // tool: its start is most of what a comparison costs.
    void expectDiffer(const QString& a, const QString& b, Noise noise, const char* what) {
        m_expected.push_back({pairOf(a, b), noise.pair, 1.0, false, what});
    }
    void expectSame(const QString& a, const QString& b, Noise noise, const char* what, double factor = 1.0) {
        m_expected.push_back({pairOf(a, b), noise.pair, factor, true, what});
    }
    void expectViews() {
        if (m_pairs.empty()) return;
        // The root-mean-square difference oiiotool reports for each pair (0 for equal images).
        QStringList arguments;
        for (const auto& [a, b] : m_pairs) arguments << a << b << QStringLiteral("--diff");
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("oiiotool"), arguments);
        EXPECT_TRUE(tool.waitForFinished(120000)) << "oiiotool";
        const QString out = QString::fromUtf8(tool.readAll());
        const QString head = QStringLiteral("Computing diff of ");
        std::vector<double> rms;
        static const QRegularExpression line(QStringLiteral("RMS error = ([0-9.eE+-]+)"));
        for (int at = out.indexOf(head); at >= 0;) {
            const int next = out.indexOf(head, at + 1);
            const QString report = out.mid(at, next < 0 ? -1 : next - at);
            const QRegularExpressionMatch m = line.match(report);
            // Equal images: the tool says so without figures.
            if (!m.hasMatch()) {
                EXPECT_TRUE(report.contains(QLatin1String("PASS"))) << report.toStdString();
            }
            rms.push_back(m.hasMatch() ? m.captured(1).toDouble() : report.contains("PASS") ? 0.0 : 1e9);
            at = next;
        }
        EXPECT_EQ(rms.size(), m_pairs.size()) << out.toStdString();
        rms.resize(m_pairs.size(), 1e9);
        for (const Expected& e : m_expected) {
            const double noise = e.factor * std::max(2.0 * rms[e.noisePair], 1e-3);
            if (e.same) {
                EXPECT_LE(rms[e.pair], noise) << e.what;
            } else {
                EXPECT_GT(rms[e.pair], noise) << e.what;
            }
        }
        m_pairs.clear();
        m_expected.clear();
    }

    static constexpr int kSettleFrames = 2, kFrames = 10;
    // The logical pixels the move gizmo's X arrow spans on screen.
    static constexpr double kArrowSpan = 72;
    QString folder, scene, shots;
    TamiroViewportWidget* viewport = nullptr;
    std::unique_ptr<ViewportHand> hand;

private:
    size_t pairOf(const QString& a, const QString& b) {
        m_pairs.emplace_back(a, b);
        return m_pairs.size() - 1;
    }
    struct Expected {
        size_t pair, noisePair;
        double factor;
        bool same;
        std::string what;
    };
    std::vector<std::pair<QString, QString>> m_pairs;
    std::vector<Expected> m_expected;
};

TEST_F(ViewportWindowOnX, OrbitZoomGizmoMoveAndDropAreUndoneRedoneAndSavedAgainAsTheSameFile) {
    nebx::UndoStack& sceneStack = app->editing().sceneUndoStack();
    nebx::UndoStack& cameraStack = app->editing().cameraUndoStack();
    const Noise noise = noiseHere("0-opened");
    const QString opened = shots + "/0-opened.png";
    const std::vector<float> start = cameraFrame();

    orbit();
    ASSERT_EQ(cameraStack.count(), 1) << "the orbit reached the navigation";
    EXPECT_EQ(cameraStack.undoName(), "Move Camera");
    EXPECT_GT(largestDifference(cameraFrame(), start), 0.05f);
    const std::vector<float> orbited = cameraFrame();
    const QString orbitShot = shot("1-orbited");
    expectDiffer(opened, orbitShot, noise, "orbited");

    hand->wheel(centre(), 2);
    hand->move(centre() + QPoint(1, 0));
    ASSERT_EQ(cameraStack.count(), 2) << "the wheel steps are one camera step";
    const std::vector<float> zoomed = cameraFrame();
    EXPECT_GT(largestDifference(zoomed, orbited), 0.05f);
    const QString zoomShot = shot("2-zoomed");
    expectDiffer(orbitShot, zoomShot, noise, "zoomed");

    // W takes the move tool; a click on the cube selects it and shows its gizmo.
    hand->key(Qt::Key_W, 25, "w");
    EXPECT_EQ(app->appProps()->currentTool(), 2);
    ticks(2);
    nebx::GizmoManager& gizmos = *core().scene()->gizmos();
    hand->move(centre());
    hand->press(centre(), Qt::LeftButton);
    hand->release(centre(), Qt::LeftButton);
    ASSERT_EQ(sceneStack.count(), 1) << "the click selected the cube";
    EXPECT_EQ(sceneStack.undoName(), "Select Objects");
    const QString selectShot = shot("3-selected");
    expectDiffer(zoomShot, selectShot, noise, "the gizmo shows");
    // With the Outline preference on, the selected cube is outlined in the selection colour.
    app->appProps()->setSelectionOutlining(true);
    const QImage outlined(shot("3-outlined"));
    app->appProps()->setSelectionOutlining(false);
    const QImage plainSelected(selectShot);
    ASSERT_EQ(outlined.size(), plainSelected.size());
    int outlineGreens = 0;
    auto green = [](const QColor& c) { return c.green() > 230 && c.red() < 40 && c.blue() < 40; };
    for (int y = 0; y < outlined.height(); ++y)
        for (int x = 0; x < outlined.width(); ++x)
            outlineGreens += green(outlined.pixelColor(x, y)) && !green(plainSelected.pixelColor(x, y));
    EXPECT_GT(outlineGreens, 200) << "the outline";

    // The gizmo's X arrow is where the screen shows its red; over it, the hover finds handle 1.
    // Only pixels the gizmo turned red count: the red cube's darker edge can be as red.
    const QImage shown(selectShot), beforeGizmo(zoomShot);
    ASSERT_EQ(shown.size(), beforeGizmo.size());
    QPoint arrow;
    int reds = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            const bool gizmoRed = c.red() > 170 && c.green() < 40 && c.blue() < 40 &&
                                  beforeGizmo.pixelColor(x, y).green() > c.green() + 20;
            if (gizmoRed) arrow += QPoint(x, y), ++reds;
        }
    ASSERT_GT(reds, 20) << "the X arrow is on screen";
    arrow /= reds;
    const float cubeX =
        core().scene()->objectTree().worldRecord(core().scene()->objectTree().lastSelected)[9];
    hand->move(arrow);
    ASSERT_EQ(gizmos.activeHandle, 1) << "the X arrow is under the cursor";
    hand->press(arrow, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i) hand->move(arrow + QPoint(12 * i, 0));
    hand->release(arrow + QPoint(48, 0), Qt::LeftButton);
    ASSERT_EQ(sceneStack.count(), 2);
    EXPECT_EQ(sceneStack.undoName(), "Move Objects");
    const int32_t cube = core().scene()->objectTree().lastSelected;
    EXPECT_GT(core().scene()->objectTree().worldRecord(cube)[9], cubeX + 0.1f) << "the cube went along X";
    const QString movedShot = shot("4-moved");
    expectDiffer(selectShot, movedShot, noise, "moved");

    // Back through both histories, each step showing the view before it.
    QAction* undo = window->commands().action(30);
    QAction* redo = window->commands().action(31);
    QAction* undoCamera = window->commands().action(32);
    QAction* redoCamera = window->commands().action(33);
    ASSERT_TRUE(undo && redo && undoCamera && redoCamera);
    EXPECT_TRUE(undo->isEnabled());
    const struct {
        QAction* action;
        const QString& expected;
        const char* name;
        const std::vector<float>* camera;  // where the step puts the camera, when checked
    } steps[] = {
        {undo, selectShot, "5-move-undone", nullptr},
        {undo, zoomShot, "6-select-undone", nullptr},
        {undoCamera, orbitShot, "7-zoom-undone", &orbited},
        {undoCamera, opened, "8-orbit-undone", &start},
        // And forward again.
        {redoCamera, orbitShot, "9-orbit-redone", nullptr},
        {redoCamera, zoomShot, "10-zoom-redone", &zoomed},
        {redo, selectShot, "11-select-redone", nullptr},
        {redo, movedShot, "12-move-redone", nullptr},
    };
    for (const auto& step : steps) {
        step.action->trigger();
        if (step.camera) {
            EXPECT_LT(largestDifference(cameraFrame(), *step.camera), 1e-4f) << step.name;
        }
        expectSame(step.expected, shot(step.name), noise, step.name);
    }
    const QString redone = shots + "/12-move-redone.png";

    // A sky image dropped on the viewport becomes the environment (no undo entry: it asks
    // nothing and changes no history).
    const QString sky = folder + "/sky.hdr";
    writeHdr(sky, 0.05f, 0.15f, 1.0f);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(sky)});
    QDragEnterEvent enter(centre(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(centre()), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ticks(2);
    EXPECT_EQ(sceneStack.count(), 2);
    EXPECT_EQ(cameraStack.count(), 2);
    // Away from the cube, W again and Escape: no hover, no tool, no selection, as the
    // reopened scene will show it.
    hand->move(QPoint(4, 4));
    hand->key(Qt::Key_W, 25, "w");
    EXPECT_EQ(app->appProps()->currentTool(), 0);
    hand->key(Qt::Key_Escape, 9, QString());
    EXPECT_TRUE(core().scene()->selection().empty());
    const std::vector<float> closedCamera = cameraFrame();
    const float closedCubeX = core().scene()->objectTree().worldRecord(cube)[9];
    const Noise droppedNoise = noiseHere("13-dropped");
    const QString dropped = shots + "/13-dropped.png";
    expectDiffer(redone, dropped, noise, "dropped");
    const QImage sceneShot(dropped);
    // The top right corner: the zoomed cube reaches the top of the frame in the middle.
    const QColor skyColour = sceneShot.pixelColor(sceneShot.width() - 5, 4);
    EXPECT_GT(skyColour.blue(), skyColour.red() + 60) << "the sky is the dropped image's blue";

    // Saved beside the scene, closed, opened again: the view comes back, and saving again
    // writes the same bytes.
    QAction* save = menuAction(window, "&File", "&Save Scene");
    ASSERT_TRUE(save);
    save->trigger();
    const QString changes = folder + "/render_sample.kestrix";
    QFile first(changes);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray saved = first.readAll();
    first.close();
    EXPECT_FALSE(saved.isEmpty());
    close();
    startAndOpen();
    if (HasFatalFailure()) return;
    EXPECT_LT(largestDifference(cameraFrame(), closedCamera), 1e-5f);
    EXPECT_NEAR(core().scene()->objectTree().worldRecord(cube)[9], closedCubeX, 1e-6f);
    // A new session's renderer starts afresh: within twice the noise.
    expectSame(dropped, shot("14-reopened"), droppedNoise, "reopened", 2);
    save = menuAction(window, "&File", "&Save Scene");
    ASSERT_TRUE(save);
    save->trigger();
    QFile second(changes);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    const QByteArray again = second.readAll();
    // Byte for byte, but for the picture of the frame on screen, which is compared as a picture.
    QByteArray firstPicture, secondPicture;
    const QByteArray firstRest = withoutViewportPicture(saved, firstPicture);
    const QByteArray secondRest = withoutViewportPicture(again, secondPicture);
    if (firstRest != secondRest) {
        QFile a(shots + "/first.kestrix"), b(shots + "/second.kestrix");
        if (a.open(QIODevice::WriteOnly)) a.write(saved);
        if (b.open(QIODevice::WriteOnly)) b.write(again);
    }
    EXPECT_TRUE(firstRest == secondRest) << "saving again writes the same file";
    ASSERT_FALSE(firstPicture.isEmpty());
    ASSERT_FALSE(secondPicture.isEmpty());
    const QString pictures[2] = {shots + "/first-picture.png", shots + "/second-picture.png"};
    ASSERT_TRUE(QImage::fromData(firstPicture).save(pictures[0]));
    ASSERT_TRUE(QImage::fromData(secondPicture).save(pictures[1]));
    expectSame(pictures[0], pictures[1], droppedNoise, "the saved pictures", 2);
    expectViews();
}

// The move gizmo as the screen shows it: its X arrow spans the same logical pixels at any
// display scale (QT_SCALE_FACTOR, set by the test's second run), and the hover over what is
// drawn finds its handle.
TEST_F(ViewportWindowOnX, TheGizmoKeepsItsLogicalSizeAtTheDisplaysScale) {
    const qreal ratio = viewport->devicePixelRatioF();
    const QImage before(shot("scale-0-before"));
    ASSERT_NO_FATAL_FAILURE(selectTheCubeWithTheMoveTool());
    nebx::GizmoManager& gizmos = *core().scene()->gizmos();
    EXPECT_FLOAT_EQ(gizmos.pixelRatio, float(ratio));
    const QImage shown(shot("scale-1-selected"));
    ASSERT_EQ(shown.size(), before.size());
    ASSERT_EQ(shown.width(), qRound(viewport->width() * ratio)) << "the grab has device pixels";
    // The pixels the gizmo turned red: the X arrow, from the cube's centre to the right.
    QPoint sum;
    int reds = 0, left = shown.width(), right = -1;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c.red() > 170 && c.green() < 40 && c.blue() < 40 &&
                before.pixelColor(x, y).green() > c.green() + 20) {
                sum += QPoint(x, y), ++reds;
                left = std::min(left, x), right = std::max(right, x);
            }
        }
    ASSERT_GT(reds, 20) << "the X arrow is on screen";
    const double logicalSpan = (right - left + 1) / ratio;
    EXPECT_GT(logicalSpan, kArrowSpan * 0.85) << "device pixels " << right - left + 1 << " at " << ratio;
    EXPECT_LT(logicalSpan, kArrowSpan * 1.15) << "device pixels " << right - left + 1 << " at " << ratio;
    // The arrow's middle in the widget's logical pixels: the hover finds the X handle there.
    const QPoint arrow(qRound(sum.x() / double(reds) / ratio), qRound(sum.y() / double(reds) / ratio));
    hand->move(arrow);
    ticks(2);
    hand->move(arrow + QPoint(1, 0));
    EXPECT_EQ(gizmos.activeHandle, 1)
        << "the X arrow is under the cursor at " << arrow.x() << ", " << arrow.y();
    // Below the arrow, where the cube is: the handle stays under the cursor as far in logical
    // pixels at any scale (a pick looks 10 of them about the cursor, less the render's rounding).
    int reach = 0;
    for (; reach < 20; ++reach) {
        const QPoint below = arrow + QPoint(0, reach + 1);
        hand->move(below);
        ticks(2);
        hand->move(below + QPoint(1, 0));
        if (gizmos.activeHandle != 1) break;
    }
    EXPECT_GE(reach, 9) << "logical pixels below the arrow's middle at " << ratio;
    EXPECT_LE(reach, 13) << "logical pixels below the arrow's middle at " << ratio;
}

// A model dragged over the viewport shows where the drop puts it: a yellow marker with an arrow
// on the surface under the cursor, of the same logical size at any display scale; it follows
// the cursor and goes when the drag leaves or drops.
TEST_F(ViewportWindowOnX, TheDropPreviewFollowsTheCursorAndGoesWithTheDrag) {
    const qreal ratio = viewport->devicePixelRatioF();
    const QImage before(shot("drop-0-before"));
    // The pixels the preview turned yellow, in the widget's logical pixels.
    struct Blob {
        int count = 0;
        QPointF centre;
        QRectF bounds;
    };
    auto yellow = [&](const QImage& shown) {
        Blob b;
        double sx = 0, sy = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y), was = before.pixelColor(x, y);
                // Yellow laid over the floor's grey or the cube's red: green and red well over blue.
                if (c.green() - c.blue() > was.green() - was.blue() + 40 && c.red() - c.blue() > 60) {
                    ++b.count, sx += x, sy += y;
                    b.bounds |= QRectF(x / ratio, y / ratio, 1 / ratio, 1 / ratio);
                }
            }
        if (b.count) b.centre = QPointF(sx / b.count / ratio, sy / b.count / ratio);
        return b;
    };
    app->appProps()->setDropBehavior(3);  // append at the drop's placement
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(samplePath("proxy_sample.tsmesh"))});
    // On the floor left of the cube.
    const QPoint at(viewport->width() / 12, viewport->height() * 4 / 5);
    auto enterAndMove = [&](QPoint to) {
        QDragEnterEvent enter(at - QPoint(20, 0), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(to, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        EXPECT_TRUE(move.isAccepted());
    };
    auto moveTo = [&](QPoint to) {
        QDragMoveEvent move(to, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        EXPECT_TRUE(move.isAccepted());
    };

    ASSERT_NO_FATAL_FAILURE(enterAndMove(at));
    const Blob over = yellow(QImage(shot("drop-1-over")));
    ASSERT_GT(over.count, 30) << "the preview is drawn";
    // Its marker at the cursor, its arrow up from there: no farther than the arrow is long,
    // in logical pixels at any scale.
    EXPECT_TRUE(over.bounds.adjusted(-4, -4, 4, 4).contains(at))
        << over.bounds.x() << ", " << over.bounds.y();
    EXPECT_LT(over.bounds.height(), 110) << "logical pixels at " << ratio;
    EXPECT_GT(over.bounds.height(), 30) << "logical pixels at " << ratio;
    EXPECT_LT(over.bounds.bottom(), at.y() + 16);
    EXPECT_GT(over.bounds.top(), at.y() - 110);

    const QPoint right = at + QPoint(40, 0);
    moveTo(right);
    const Blob moved = yellow(QImage(shot("drop-2-moved")));
    ASSERT_GT(moved.count, 30);
    EXPECT_NEAR(moved.centre.x() - over.centre.x(), 40, 8) << "it follows the cursor";
    EXPECT_TRUE(moved.bounds.adjusted(-4, -4, 4, 4).contains(right));
    // Over the sky it stays on the floor, where a drop would put the model.
    moveTo(QPoint(right.x(), viewport->height() / 8));
    const Blob sky = yellow(QImage(shot("drop-2-sky")));
    EXPECT_NEAR(sky.centre.x(), moved.centre.x(), 3);
    EXPECT_NEAR(sky.centre.y(), moved.centre.y(), 3);

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_LT(yellow(QImage(shot("drop-3-left"))).count, 10) << "gone when the drag leaves";

    ASSERT_NO_FATAL_FAILURE(enterAndMove(at));
    EXPECT_GT(yellow(QImage(shot("drop-4-again"))).count, 30);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_LT(yellow(QImage(shot("drop-5-dropped"))).count, 10) << "gone when the model is dropped";
    EXPECT_EQ(core().scene()->gizmos()->surfacePicking, 0);
}

// A move of the window to a screen of another scale keeps its logical size, so no resize
// comes: the viewport hands on its new device pixels and ratio all the same, once, and the
// gizmo keeps its size in logical pixels there. Run on two screens scaled 1 and 2
// (QT_SCREEN_SCALE_FACTORS, set by the test's run); on one screen there is no other scale.
TEST_F(ViewportWindowOnX, TheViewportFollowsAMoveToAScreenOfAnotherScale) {
    QScreen* const first = window->windowHandle()->screen();
    QScreen* other = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->devicePixelRatio() != first->devicePixelRatio()) other = s;
    if (!other) GTEST_SKIP() << "every screen has the scale " << first->devicePixelRatio();
    ASSERT_NO_FATAL_FAILURE(selectTheCubeWithTheMoveTool());
    ticks(2);
    nebx::GizmoManager& gizmos = *core().scene()->gizmos();
    nebx::AppRenderer* renderer = appRendererOf(*app->renderer());
    ASSERT_TRUE(renderer);
    // The window's layout may come out a few pixels different at another scale: the viewport
    // keeps its size, so that no resize reaches it.
    const QSize logical = viewport->size();
    viewport->setFixedSize(logical);
    // What the viewport handed on, against its logical size at the screen's scale.
    const auto expectFollowed = [&](QScreen* screen, const char* where) {
        SCOPED_TRACE(where);
        const qreal ratio = screen->devicePixelRatio();
        ASSERT_EQ(viewport->devicePixelRatioF(), ratio);
        EXPECT_EQ(viewport->size(), logical) << "the logical size is kept";
        const QSize device(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
        EXPECT_EQ(viewport->devicePixelSize(), device);
        EXPECT_FLOAT_EQ(gizmos.pixelRatio, float(ratio));
        EXPECT_EQ(app->renderer()->overlayDisplaySize(), device);
        EXPECT_EQ(QSize(renderer->width, renderer->height), device) << "the swap chain";
    };
    // The gizmo's world size per logical pixel, times the render's width: what the gizmo's
    // size on screen depends on, the same at any ratio.
    const auto logicalScale = [&] {
        return gizmos.scale * std::max(gizmos.renderWidth, 1) / gizmos.pixelRatio;
    };
    ASSERT_NO_FATAL_FAILURE(expectFollowed(first, "on the first screen"));
    const double scaleBefore = logicalScale();
    shot("screen-1-gizmo");
    window->windowHandle()->setScreen(other);
    QCoreApplication::processEvents();
    ticks(2);
    ASSERT_EQ(window->windowHandle()->screen(), other);
    ASSERT_NO_FATAL_FAILURE(expectFollowed(other, "moved to the other screen"));
    EXPECT_NEAR(logicalScale(), scaleBefore, 1e-3 * scaleBefore);
    const QImage moved(shot("screen-2-gizmo"));
    EXPECT_EQ(moved.width(), qRound(logical.width() * other->devicePixelRatio()));
    window->windowHandle()->setScreen(first);
    QCoreApplication::processEvents();
    ticks(2);
    ASSERT_NO_FATAL_FAILURE(expectFollowed(first, "moved back"));
    EXPECT_NEAR(logicalScale(), scaleBefore, 1e-3 * scaleBefore);
}

// The render setup's camera preview on the real core: a saved camera's entry shows the picture
// of the view it was saved from (a red cube on a light sky), "<current camera>" the black one,
// at the screen's scale; and the picture is on screen, not only in the label.
TEST_F(ViewportWindowOnX, TheRenderSetupPreviewShowsTheSavedCamerasPicture) {
    nebx::CameraConfig* cam = app->editing().savedCameraCommands().newCameraFromView();
    ASSERT_TRUE(cam);
    ticks(kSettleFrames + kFrames);
    ASSERT_FALSE(app->cameraController().thumbnailPending()) << "the frames took the picture";
    window->onRenderSetup();
    TamiroRenderStartDialog* dialog = window->panels().renderSetup->dialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const qreal ratio = dialog->devicePixelRatioF();
    const auto centre = [](const QImage& i) { return i.pixelColor(i.width() / 2, i.height() / 2); };
    const int current = 0, saved = dialog->cameraChoice->findText(cam->objectName());
    ASSERT_GT(saved, 0);
    for (const int index : {saved, current, saved}) {
        dialog->cameraChoice->setCurrentIndex(index);
        const QImage label = dialog->thumbnail->pixmap(Qt::ReturnByValue).toImage();
        const QColor c = centre(label);
        if (index == current) {
            EXPECT_EQ(c, QColor(Qt::black)) << "<current camera> has no picture";
            continue;
        }
        EXPECT_NEAR(label.height(), 81 * ratio, 1);
        EXPECT_GT(c.red(), 150) << "the cube, red";
        EXPECT_LT(c.green(), 110);
        // A sky pixel near the top left: light.
        EXPECT_GT(label.pixelColor(2, 2).blue(), 200);
    }
    QTest::qWait(100);
    const QPixmap grab = window->screen()->grabWindow(0);
    const QRect logical(dialog->thumbnail->mapToGlobal(QPoint()), dialog->thumbnail->size());
    const qreal r = grab.devicePixelRatio();
    const QImage screen =
        grab.toImage().copy(QRect(QPoint(qRound(logical.x() * r), qRound(logical.y() * r)),
                                  QSize(qRound(logical.width() * r), qRound(logical.height() * r))));
    screen.save(shots + "/render-setup-preview.png");
    int red = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
        }
    EXPECT_GT(red, screen.width() * screen.height() / 10) << "the cube on screen";
    dialog->reject();
}

// The user's first steps in the window: the preset's orbit binding on the viewport turns the
// view and Undo Camera brings view and image back, in the 3ds Max preset and in the Maya
// preset; each tool's key checks its button on the tool bar.
TEST_F(ViewportWindowOnX, ThePresetsOrbitTurnsTheViewUndoCameraBringsItBackAndToolKeysCheckTheirButtons) {
    nebx::UndoStack& cameraStack = app->editing().cameraUndoStack();
    QAction* undoCamera = window->commands().action(32);
    ASSERT_TRUE(undoCamera);
    EXPECT_FALSE(undoCamera->isEnabled());
    const Noise noise = noiseHere("presets-0-first");
    const QString first = shots + "/presets-0-first.png";
    const std::vector<float> start = cameraFrame();

    EXPECT_EQ(app->commandShortcuts().inForce[4], int32_t(Qt::AltModifier) | int32_t(Qt::MiddleButton))
        << "3ds Max: Alt+middle";
    orbit();
    ASSERT_EQ(cameraStack.count(), 1);
    EXPECT_GT(largestDifference(cameraFrame(), start), 0.05f);
    const QString orbited = shot("presets-1-orbited");
    expectDiffer(first, orbited, noise, "orbited");
    EXPECT_TRUE(undoCamera->isEnabled());
    EXPECT_EQ(undoCamera->text(), "U&ndo Move Camera");
    undoCamera->trigger();
    EXPECT_LT(largestDifference(cameraFrame(), start), 1e-5f);
    expectSame(first, shot("presets-2-undone"), noise, "undone");
    EXPECT_FALSE(undoCamera->isEnabled());

    // The Maya preset orbits with Alt and the left button.
    app->appProps()->setNavigationPreset(1);
    EXPECT_EQ(app->commandShortcuts().inForce[4], int32_t(Qt::AltModifier) | int32_t(Qt::LeftButton));
    orbit();
    EXPECT_EQ(cameraStack.count(), 1) << "one step again after the undone one";
    EXPECT_GT(largestDifference(cameraFrame(), start), 0.05f);
    expectDiffer(first, shot("presets-3-maya-orbited"), noise, "Maya orbited");
    undoCamera->trigger();
    EXPECT_LT(largestDifference(cameraFrame(), start), 1e-5f);
    expectSame(first, shot("presets-4-maya-undone"), noise, "Maya undone");

    // Tool keys: Q select, W move, E rotate, R scale, T focus picking.
    const struct {
        int key;
        quint32 scanCode;
        const char* text;
        int tool;
    } keys[] = {{Qt::Key_Q, 24, "q", 1},
                {Qt::Key_W, 25, "w", 2},
                {Qt::Key_E, 26, "e", 3},
                {Qt::Key_R, 27, "r", 4},
                {Qt::Key_T, 28, "t", 8}};
    for (const auto& k : keys) {
        hand->key(k.key, k.scanCode, k.text);
        EXPECT_EQ(app->appProps()->currentTool(), k.tool) << k.text;
        QAction* action = window->toolAction(k.tool);
        ASSERT_TRUE(action) << k.text;
        EXPECT_TRUE(action->isChecked()) << k.text;
        if (auto* button = qobject_cast<QToolButton*>(
                window->panels().toolBars->toolToolBar()->widgetForAction(action))) {
            EXPECT_TRUE(button->isChecked()) << k.text;
        }
        for (QAction* other : window->panels().toolBars->toolActions()) {
            if (other != action && other->isCheckable() && other != window->panels().toolBars->snapAction()) {
                EXPECT_FALSE(other->isChecked()) << k.text << " leaves " << other->text().toStdString();
            }
        }
    }
    // The key of the tool in use puts it away.
    hand->key(Qt::Key_T, 28, "t");
    EXPECT_EQ(app->appProps()->currentTool(), 0);
    EXPECT_FALSE(window->toolAction(8)->isChecked());
    // A click at once after a tool's key, the mouse not moved since, selects what is under it.
    nebx::UndoStack& sceneStack = app->editing().sceneUndoStack();
    const int steps = sceneStack.count();
    hand->move(centre());
    ticks(2);
    hand->key(Qt::Key_W, 25, "w");
    ticks(2);
    hand->press(centre(), Qt::LeftButton);
    hand->release(centre(), Qt::LeftButton);
    ASSERT_EQ(sceneStack.count(), steps + 1) << "the click selected the cube";
    EXPECT_EQ(sceneStack.undoName(), "Select Objects");
    hand->key(Qt::Key_W, 25, "w");
    expectViews();
}

// File > Save Image with the alpha kept (the preferences' quick-save alpha) writes the view's
// image with straight colour: at the cube's top edge, its pixels against the sky are the
// cube's red, not lightened by the sky past the edge. The view on screen stays as it was.
TEST_F(ViewportWindowOnX, FileSaveImageWithAlphaHoldsStraightColourAndLeavesTheView) {
    const Noise noise = noiseHere("save-0-before");
    const QString before = shots + "/save-0-before.png";
    app->appProps()->setPngQuickSaveAlpha(true);
    const QString saved = folder + "/saved.png";
    EXPECT_EQ(chooseFromFileMenu("Save I&mage...", &SaveLocations::saveFileDialog, saved), "Save Image");
    QImage image(saved);
    ASSERT_FALSE(image.isNull()) << saved.toStdString();
    ASSERT_TRUE(image.hasAlphaChannel());
    image = image.convertToFormat(QImage::Format_ARGB32);  // straight, as the file holds it
    // Each partly covered pixel above a covered red one: how much greener it is than that one.
    int edges = 0;
    double greener = 0;
    for (int y = 0; y + 1 < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y), below = image.pixel(x, y + 1);
            if (qAlpha(p) == 0 || qAlpha(p) == 255 || qAlpha(below) != 255) continue;
            if (qRed(below) < 2 * qGreen(below)) continue;
            ++edges;
            greener += qGreen(p) - qGreen(below);
        }
    ASSERT_GT(edges, 10);
    EXPECT_LT(greener / edges, 8.0) << edges << " edge pixels";
    expectSame(before, shot("save-1-after"), noise, "the view after the save");
    expectViews();
}

// File > Save Image and Save Image in Scene Folder that cannot write the file say why in the
// status line, where it stays: the system's reason before the file (the bar elides a long line
// at its end), as the final render's save does; the Debug Log keeps its line. Before, the line
// named the file alone.
TEST_F(ViewportWindowOnX, FileSaveImageThatCannotBeWrittenSaysWhyInTheStatusLine) {
    const QString plain = folder + "/plain.txt";
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // A window as wide as a desktop's leaves the message the room it has there.
    window->resize(1280, 380);
    ticks(2);
    QStatusBar* bar = window->findChild<QStatusBar*>();
    ASSERT_TRUE(bar);
    const auto logged = [&](const QString& text) {
        const std::shared_lock<std::shared_mutex> reading(app->log().lock);
        return QString::fromStdString(app->log().state.records).contains(text);
    };
    struct Case {
        QString file;
        const char* reason;
        const char* shot;
    };
    const Case cases[] = {
        {plain + "/shot.png", "Not a directory", "save-image-under-a-file-status"},
        {folder + "/missing/shot.png", "No such file or directory", "save-image-missing-folder-status"},
    };
    QAction* save = menuAction(window, "&File", "Save I&mage...");
    ASSERT_TRUE(save);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        window->saveLocations().saveFileDialog = [&](QWidget*, const QString&, const QString&,
                                                     const QString&) { return c.file; };
        save->trigger();
        ticks(2);
        EXPECT_EQ(window->statusArea()->statusMessage().toStdString(),
                  QString("ERROR: Failed to save image (%1): %2").arg(c.reason, c.file).toStdString());
        EXPECT_TRUE(window->statusArea()->shownStatusMessage().contains(c.reason))
            << window->statusArea()->shownStatusMessage().toStdString();
        EXPECT_TRUE(logged("Failed to save output to file " + c.file)) << "the Debug Log's line";
        EXPECT_FALSE(QFileInfo::exists(c.file));
        keepShot(bar->grab().toImage(), "KESTRIX_VIEWPORT_SHOTS", c.shot);
    }

    // A disk that is full: the writer's own reason, for both saves.
    const testing::FullDisk disk(home.root(), "64k");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const QString diskFolder = QString::fromStdString(disk.path());
    const QString sceneOnDisk = diskFolder + "/room.tsscene";
    {
        QFile sceneFile(sceneOnDisk);
        ASSERT_TRUE(sceneFile.open(QIODevice::WriteOnly));
        std::ofstream fill(disk.path() + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    const QString full = diskFolder + "/shot.png";
    window->saveLocations().saveFileDialog = [&](QWidget*, const QString&, const QString&, const QString&) {
        return full;
    };
    save->trigger();
    ticks(2);
    EXPECT_EQ(window->statusArea()->statusMessage().toStdString(),
              ("ERROR: Failed to save image (No space left on device): " + full).toStdString());
    EXPECT_TRUE(logged("Failed to save output to file " + full));
    keepShot(bar->grab().toImage(), "KESTRIX_VIEWPORT_SHOTS", "save-image-full-disk-status");

    app->sceneProps()->setFilenameScene(sceneOnDisk);
    QAction* quick = menuAction(window, "&File", "Save Image in Scene &Folder");
    ASSERT_TRUE(quick);
    quick->trigger();
    ticks(2);
    const QString line = window->statusArea()->statusMessage();
    EXPECT_TRUE(line.startsWith("ERROR: Failed to save image (No space left on device): " + diskFolder + "/"))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(".png")) << line.toStdString();
    keepShot(bar->grab().toImage(), "KESTRIX_VIEWPORT_SHOTS", "save-image-in-scene-folder-full-disk-status");
    keepShot(window->grab().toImage(), "KESTRIX_VIEWPORT_SHOTS",
             "save-image-in-scene-folder-full-disk-window");
    app->sceneProps()->setFilenameScene(scene);
    EXPECT_EQ(QDir(diskFolder).entryList(QDir::Files | QDir::Hidden).size(), 2) << "nothing half written";
}

}  // namespace
}  // namespace kestrix
