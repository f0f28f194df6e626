// The viewport navigation with the real cursor on an X server (run by its script on a private
// Xvfb): pinning and wrapping move the pointer, as QCursor reads it back.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/animation/navigation_fixture_test.h"
// clang-format on
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <memory>

#include "src/animation/qt_cursor_control.h"

namespace nebx::testing {
namespace {

// The event carries the pointer's real position, so a test moves the pointer first and then builds
// the event.
QMouseEvent moveEvent(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    const QPointF at(QCursor::pos());
    return QMouseEvent(QEvent::MouseMove, at, at, at, Qt::NoButton, buttons, modifiers,
                       Qt::MouseEventSynthesizedByApplication);
}

class CursorOnXTest : public NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // code below would go on without a scene.
        if (HasFatalFailure()) return;
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        viewport.show();
        QApplication::processEvents();
        makeController(std::make_unique<QtCursorControl>(&viewport));
        screen = controller->cursor().screen();
        ASSERT_NE(screen, nullptr);
        geometry = screen->geometry();
    }
    // Checks that the pointer arrived, since a move the server ignored would make the later
    // position checks meaningless.
    void moveCursor(QPoint to) {
        QCursor::setPos(screen, to);
        QApplication::processEvents();
        ASSERT_EQ(QCursor::pos(screen), to) << "the X server moves the pointer";
    }

    QScreen* screen = nullptr;
    QRect geometry;
};

// The first event starts the drag and hides the pointer; the second turns the camera and puts the
// pointer back. The event without buttons ends the drag. The host records only a changed camera,
// so one move also proves that the view turned.
TEST_F(CursorOnXTest, AnOrbitPinsThePointerWhereTheDragBegan) {
    const QPoint start = geometry.center();
    moveCursor(start);
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier));
    EXPECT_EQ(viewport.cursor().shape(), Qt::BlankCursor);
    moveCursor(start + QPoint(30, 12));
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::AltModifier));
    EXPECT_EQ(QCursor::pos(screen), start);
    controller->mouseMoved(moveEvent(Qt::NoButton, Qt::NoModifier));
    EXPECT_EQ(viewport.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(host.moves.size(), 1u);
}

// The wrap already happens on the event that starts the drag. QRect's right() and bottom() are the
// last pixels inside, so both ends are positions the pointer can take.
TEST_F(CursorOnXTest, APanStartingAtTheLeftEdgeWrapsThePointerToTheRight) {
    moveCursor(QPoint(geometry.left(), geometry.center().y()));
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::NoModifier));
    EXPECT_EQ(QCursor::pos(screen), QPoint(geometry.right(), geometry.center().y()));
    EXPECT_EQ(viewport.cursor().shape(), Qt::ClosedHandCursor);
    // Ends the pan, so that the next event starts a drag of its own at the bottom edge.
    controller->endDrag();

    moveCursor(QPoint(geometry.center().x(), geometry.bottom()));
    controller->mouseMoved(moveEvent(Qt::MiddleButton, Qt::ControlModifier));
    EXPECT_EQ(QCursor::pos(screen), QPoint(geometry.center().x(), geometry.top()));
}

}  // namespace
}  // namespace nebx::testing
