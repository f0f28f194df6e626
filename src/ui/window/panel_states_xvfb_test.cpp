// The side panels, the Edit menu and the undo captions following the state they show, in the
// real window over the real core on a real X server: a click on another tab of a side whose
// panel floats open switches the page at once, Edit > Undo Camera is enabled as soon as an
// orbit's buttons came up, the entry of a camera field's edit is named after the field, and
// Always On Top leaves the panels and the view drawn.
// KESTRIX_PANEL_STATES_SHOTS names a folder for the screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "src/preferences/app_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/window_panels.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/testdata/x_window_at.h"

#include "src/editing/undo_stack.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    testing::registerXcbApplication("panel_states_xvfb");

// The Qt window that owns an X window, or null.
QWindow* qtWindowOf(unsigned long id) {
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == id) return w;
    return nullptr;
}

// Keeps the X server's own pointer reports from a widget while a test's hand drives it: they
// know no held button, and the pointer pinned during an orbit makes them at will.
class ServerMovesKept : public QObject {
public:
    explicit ServerMovesKept(QWidget* w) : m_widget(w) { w->installEventFilter(this); }
    ~ServerMovesKept() override { m_widget->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        const QEvent::Type t = e->type();
        return e->spontaneous() && (t == QEvent::MouseMove || t == QEvent::MouseButtonPress ||
                                    t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick);
    }

private:
    QWidget* m_widget;
};

class PanelStatesOnX : public testing::PresentingWindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(showPanelsWindow());
    }
    // A left click at a point of w as the X server routes a real one: to the window on top
    // there, which is not w when a native window covers it.
    void clickAsTheServerRoutes(QWidget* w, QPoint at) {
        QTest::qWait(60);  // what the window's last changes asked of the server is done
        const QPoint global = w->mapToGlobal(at);
        QWindow* target = qtWindowOf(testing::xWindowAt(global.x(), global.y()));
        ASSERT_TRUE(target) << "no window of the program at " << global.x() << "," << global.y();
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFromGlobal(global));
        QTest::qWait(60);
    }
    void keep(const char* name) {
        const QString folder = QString::fromLocal8Bit(qgetenv("KESTRIX_PANEL_STATES_SHOTS"));
        if (folder.isEmpty()) return;
        QTest::qWait(120);
        const QPoint at = window->mapToGlobal(QPoint(0, 0));
        window->screen()
            ->grabWindow(0, at.x(), at.y(), window->width(), window->height())
            .save(folder + QLatin1Char('/') + QLatin1String(name) + ".png");
    }
    // The Edit menu opened below its title, as a click on it opens it.
    QMenu* openEditMenu() {
        for (QAction* a : window->menuBar()->actions())
            if (a->text() == "&Edit" && a->menu()) {
                window->menuBar()->setActiveAction(a);
                (void)QTest::qWaitForWindowExposed(a->menu());
                QTest::qWait(100);
                return a->menu();
            }
        return nullptr;
    }
};

TEST_F(PanelStatesOnX, AClickOnAnotherTabOfASideWithItsPanelOpenSwitchesThePage) {
    SideTabs& w = *window->panels().sideTabs;
    const struct {
        TamiroSideBar* bar;
        QStackedWidget* stack;
        const char *first, *second;
        TamiroTab *firstPage, *secondPage;
        const char* shot;
    } sides[] = {
        {w.leftSideBar(), w.leftStack(), "Camera", "Color", w.cameraTab(), w.colorTab(), "tabs-left"},
        {w.rightSideBar(), w.rightStack(), "Lights", "Materials", w.lightsTab(), w.materialsTab(),
         "tabs-right"},
    };
    for (const auto& s : sides) {
        SCOPED_TRACE(s.first);
        ASSERT_FALSE(s.bar->isPinned());
        const int first = s.bar->indexOfKey(QLatin1String(s.first));
        const int second = s.bar->indexOfKey(QLatin1String(s.second));
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        clickAsTheServerRoutes(s.bar, s.bar->tabRect(first).center());
        ASSERT_TRUE(s.stack->isVisible());
        EXPECT_EQ(s.stack->currentWidget(), s.firstPage);
        keep((std::string(s.shot) + "-1-first-open").c_str());
        // The floating panel leaves its bar uncovered...
        const QRect bar(s.bar->mapToGlobal(QPoint()), s.bar->size());
        const QRect panel(s.stack->mapToGlobal(QPoint()), s.stack->size());
        EXPECT_FALSE(bar.intersects(panel)) << "bar " << bar.top() << "-" << bar.bottom() << " panel "
                                            << panel.top() << "-" << panel.bottom();
        // ...so the other tab takes the click, with the panel still open.
        clickAsTheServerRoutes(s.bar, s.bar->tabRect(second).center());
        EXPECT_TRUE(s.stack->isVisible());
        EXPECT_EQ(s.bar->currentIndex(), second);
        EXPECT_EQ(s.stack->currentWidget(), s.secondPage);
        keep((std::string(s.shot) + "-2-second-clicked").c_str());
        s.stack->hide();  // put away for the other side's turn
    }
}

// The share of pixels of two pictures of one size that differ plainly in a channel.
double differingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            differing += std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 ||
                                 std::abs(qBlue(p) - qBlue(q)) > 40
                             ? 1
                             : 0;
        }
    return double(differing) / double(x.width() * x.height());
}

TEST_F(PanelStatesOnX, AfterAlwaysOnTopThePanelsAndTheViewAreStillDrawnAndStayInTheWindow) {
    SideTabs& w = *window->panels().sideTabs;
    const WId before = window->winId();
    app->appProps()->setAlwaysOnTop(true);
    ASSERT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
    // The window system keeps the window the side tabs' native windows live in.
    EXPECT_EQ(window->winId(), before);
    frames(4);
    const struct {
        TamiroSideBar* bar;
        QStackedWidget* stack;
        const char* key;
    } sides[] = {{w.leftSideBar(), w.leftStack(), "Color"}, {w.rightSideBar(), w.rightStack(), "Lights"}};
    for (const auto& s : sides) {
        SCOPED_TRACE(s.key);
        clickAsTheServerRoutes(s.bar, s.bar->tabRect(s.bar->indexOfKey(QLatin1String(s.key))).center());
        ASSERT_TRUE(s.stack->isVisible());
        frames(2);
        keep((std::string("on-top-") + s.key).c_str());
        // What the screen shows of the open panel is the panel, not a cut of it under the view.
        EXPECT_LT(differingShare(testing::WindowOnCore::grabOnScreen(s.stack), s.stack->grab().toImage()),
                  0.05);
        s.stack->hide();
    }
    // The view beside them shows the scene, not black.
    const QImage view = viewportOnScreen("KESTRIX_PANEL_STATES_SHOTS", "on-top-view");
    EXPECT_FALSE(view.isNull());
    int lit = 0;
    for (int y = 0; y < view.height(); y += 4)
        for (int x = 0; x < view.width(); x += 4) lit += qGray(view.pixel(x, y)) > 60 ? 1 : 0;
    EXPECT_GT(lit, (view.width() / 4) * (view.height() / 4) / 2);
    app->appProps()->setAlwaysOnTop(false);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->winId(), before);
}

TEST_F(PanelStatesOnX, UndoCameraIsEnabledOnceAnOrbitsButtonsCameUp) {
    nebx::UndoStack& cameraStack = app->editing().cameraUndoStack();
    QAction* undoCamera = window->commands().action(32);
    ASSERT_TRUE(undoCamera);
    EXPECT_FALSE(undoCamera->isEnabled());
    QWidget* viewport = window->viewport().viewportWidget();
    // The orbit of the default preset (Alt and the middle button) from the centre, its moves
    // sent as the hand makes them (the navigation reads the pointer), then the buttons up and
    // the mouse away from the viewport: no move reaches it after the release.
    const int32_t binding = app->commandShortcuts().inForce[4];
    const auto button = Qt::MouseButton(binding & 7);
    const auto modifiers = Qt::KeyboardModifiers(binding & 0x0e000000);
    const QPoint at(viewport->width() / 2, viewport->height() / 2);
    const ServerMovesKept kept(viewport);
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
        QCursor::setPos(viewport->screen(), viewport->mapToGlobal(p));
        QMouseEvent e(type, QPointF(p), QPointF(viewport->mapTo(window, p)),
                      QPointF(viewport->mapToGlobal(p)), b, held, modifiers);
        QCoreApplication::sendEvent(viewport, &e);
    };
    send(QEvent::MouseButtonPress, at, button, button);
    for (int i = 0; i < 4; ++i) send(QEvent::MouseMove, at + QPoint(20, 4), Qt::NoButton, button);
    send(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    QCursor::setPos(window->menuBar()->mapToGlobal(QPoint(60, 8)));
    QCoreApplication::processEvents();

    ASSERT_EQ(cameraStack.count(), 1) << "the orbit is one step of the camera history";
    EXPECT_EQ(cameraStack.undoName().toStdString(), "Move Camera");
    EXPECT_TRUE(undoCamera->isEnabled());
    EXPECT_EQ(undoCamera->text().toStdString(), "U&ndo Move Camera");
    QMenu* edit = openEditMenu();
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->actions().contains(undoCamera));
    keep("edit-menu-after-orbit");
    edit->hide();
    // Alt+Z and the entry are the same step.
    undoCamera->trigger();
    EXPECT_EQ(cameraStack.index(), 0);
    EXPECT_FALSE(undoCamera->isEnabled());
    EXPECT_TRUE(window->commands().action(33)->isEnabled());
}

TEST_F(PanelStatesOnX, TheUndoCaptionOfACameraFieldsEditNamesTheField) {
    CameraOptionWidgets& w = window->panels().cameraOptionsPanel->widgets();
    QAction* undo = window->commands().action(30);
    QAction* redo = window->commands().action(31);
    ASSERT_TRUE(undo && redo);
    const struct {
        TamiroDoubleSpinBox* field;
        double value;
        const char* label;
    } edits[] = {
        {w.fov, 50.0, "Camera Field of View"},
        {w.fNumber, 4.0, "F-Number"},
        {w.focusDistance, 3.0, "Camera Focus Distance"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.label);
        ASSERT_TRUE(e.field);
        e.field->setValue(e.value);
        EXPECT_TRUE(undo->isEnabled());
        EXPECT_EQ(undo->text().toStdString(), QString("&Undo Change '%1'").arg(e.label).toStdString());
    }
    // The field of view's entry, undone, is the one Redo names.
    undo->trigger();
    undo->trigger();
    EXPECT_EQ(redo->text().toStdString(), "&Redo Change 'F-Number'");
    EXPECT_EQ(undo->text().toStdString(), "&Undo Change 'Camera Field of View'");
    QMenu* edit = openEditMenu();
    ASSERT_TRUE(edit);
    keep("edit-menu-after-fov");
    edit->hide();
}

// The window a little narrower than its screen, at the screen's left edge, where a pin that
// widens it pushes it past the right edge.
class HandPinsOnX : public testing::PresentingWindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow());
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        window->move(free.topLeft());
        ASSERT_NO_FATAL_FAILURE(showWithSample(std::min(1000, free.width() - 24),
                                               std::min(700, free.height() - 40), "render_sample.tsscene",
                                               true));
        frames(4);
    }
};

// Side panels pinned one by one with a double click on a tab, as a user does: the window stays
// wholly on the screen, whose free width holds both panels beside the viewport or not. A pin
// there is no room for is refused with a word on the status line and leaves the window as it
// was; one that fits moves the window back onto the screen when it grew past the edge.
TEST_F(HandPinsOnX, APinTheScreenHasNoRoomForIsRefusedAndTheWindowStaysOnTheScreen) {
    const QString refused = QStringLiteral("This screen has no room to pin the panel beside the viewport");
    const QRect free = window->screen()->availableGeometry();
    SideTabs& w = *window->panels().sideTabs;
    const struct {
        TamiroSideBar* bar;
        const char* key;
    } sides[] = {{w.leftSideBar(), "Camera"}, {w.rightSideBar(), "Lights"}};
    int pinned = 0;
    for (const auto& s : sides) {
        SCOPED_TRACE(s.key);
        ASSERT_FALSE(s.bar->isPinned());
        window->statusArea()->clearMessage();
        const QRect before = window->frameGeometry();
        const int tab = s.bar->indexOfKey(QLatin1String(s.key));
        ASSERT_GE(tab, 0);
        QTest::mouseDClick(s.bar, Qt::LeftButton, {}, s.bar->tabRect(tab).center());
        QTest::qWait(300);
        frames(2);
        const QRect after = window->frameGeometry();
        const std::string place = std::to_string(after.x()) + "," + std::to_string(after.y()) + " " +
                                  std::to_string(after.width()) + "x" + std::to_string(after.height()) +
                                  " on " + std::to_string(free.width()) + "x" + std::to_string(free.height());
        EXPECT_TRUE(free.contains(after)) << place;
        if (s.bar->isPinned()) {
            ++pinned;
            EXPECT_NE(window->statusArea()->statusMessage(), refused);
        } else {
            EXPECT_EQ(window->statusArea()->statusMessage(), refused) << place;
            EXPECT_EQ(after, before) << place;
        }
    }
    // 1024 pixels hold the window with one of the panels at most, 1600 with both.
    if (free.width() <= 1024) {
        EXPECT_LE(pinned, 1);
    } else if (free.width() >= 1600) {
        EXPECT_EQ(pinned, 2);
    }
    // A pinned panel is let go as before.
    for (const auto& s : sides)
        if (s.bar->isPinned()) {
            QTest::mouseDClick(s.bar, Qt::LeftButton, {}, s.bar->tabRect(s.bar->indexOfKey(s.key)).center());
            EXPECT_FALSE(s.bar->isPinned()) << s.key;
        }
    EXPECT_TRUE(free.contains(window->frameGeometry()));
}

// A window the user moved partly past the screen's edge after a pin that fitted stays where
// it was put when it is made shorter: only the panel's widening brings it back.
TEST_F(HandPinsOnX, AWindowMovedPastTheEdgeAfterAPinStaysThere) {
    TamiroSideBar* bar = window->panels().sideTabs->rightSideBar();
    const int tab = bar->indexOfKey(QLatin1String("Lights"));
    ASSERT_GE(tab, 0);
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    QTest::qWait(300);
    frames(2);
    if (!bar->isPinned()) GTEST_SKIP() << "this screen has no room for the panel";
    const QRect free = window->screen()->availableGeometry();
    const QPoint moved(free.right() + 1 - window->frameGeometry().width() + 150, window->y());
    window->move(moved);
    QTest::qWait(300);
    frames(2);
    ASSERT_EQ(window->pos(), moved);
    const QSize before = window->size();
    window->resize(window->width(), window->height() - 40);
    QTest::qWait(300);
    frames(2);
    EXPECT_NE(window->size(), before);
    EXPECT_EQ(window->pos(), moved) << window->x() << "," << window->y() << " " << window->width() << "x"
                                    << window->height() << " min " << window->minimumSizeHint().height();
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    EXPECT_FALSE(bar->isPinned());
}

}  // namespace
}  // namespace kestrix
