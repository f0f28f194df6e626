// The tool pop-up's keys, dragging, signals and self-deletion, on the offscreen platform; the
// focus rules run on a real X server (tool_dialog_xvfb_test.cpp).
#include "src/ui/widgets/tool_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace kestrix {
namespace {

// Delivers one mouse event straight to the widget; sendEvent() returns only after the handler has
// run, so no event loop is needed. The local position is worked out from the global one at that
// moment, so it stays right when an earlier event of the same drag has already moved the widget.
void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint global) {
    QMouseEvent event(type, w->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A press, two moves and a release. As in real Qt events, a move names no button of its own and
// carries the dragged one in the held set, while the release no longer holds it. The stop at the
// midpoint makes the travel arrive in two parts: from (120,120) to (157,99) it goes by (139,110),
// so (19,-10) and (18,-11) must add up to (37,-21). A step lost or counted twice ends in the wrong
// place.
void drag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to) {
    sendMouse(w, QEvent::MouseButtonPress, button, button, from);
    sendMouse(w, QEvent::MouseMove, Qt::NoButton, button, (from + to) / 2);
    sendMouse(w, QEvent::MouseMove, Qt::NoButton, button, to);
    sendMouse(w, QEvent::MouseButtonRelease, button, Qt::NoButton, to);
}

TEST(TamiroToolDialog, AFramelessTranslucentToolWindow) {
    TamiroToolDialog dialog(true, false, nullptr);
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    // Qt::Tool contains the bits of Qt::Dialog, so a test with & would pass for a plain dialog
    // too; windowType() gives the bare type for an exact comparison.
    EXPECT_EQ(dialog.windowType(), Qt::Tool);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(dialog.isVisible());
}

TEST(TamiroToolDialog, ALeftDragMovesItByTheMouseTravelAndARightDragDoesNothing) {
    // Made to stay open, so that a change of focus during the drag cannot close it.
    TamiroToolDialog dialog(true, true, nullptr);
    dialog.setGeometry(100, 100, 150, 100);
    dialog.show();
    // Read back after show() rather than taken as (100,100), so the checks rest only on the
    // distance moved.
    const QPoint start = dialog.pos();
    drag(&dialog, Qt::RightButton, QPoint(120, 120), QPoint(200, 180));
    EXPECT_EQ(dialog.pos(), start);
    drag(&dialog, Qt::LeftButton, QPoint(120, 120), QPoint(157, 99));
    EXPECT_EQ(dialog.pos(), start + QPoint(37, -21));
    // After the release a move is no drag.
    sendMouse(&dialog, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(300, 300));
    EXPECT_EQ(dialog.pos(), start + QPoint(37, -21));
}

TEST(TamiroToolDialog, ReturnClosesOnlyAPopUpThatDoesNotStayOpenAndEscapeNeither) {
    for (const bool stayOpen : {false, true}) {
        TamiroToolDialog dialog(true, stayOpen, nullptr);
        QSignalSpy hidden(&dialog, &TamiroToolDialog::tamiroToolDialogHidden);
        dialog.show();
        // QDialog itself rejects on Escape, so a pop-up still visible here shows that its own key
        // handling keeps the key from the base class.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible()) << stayOpen;
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.isVisible(), stayOpen);
        EXPECT_EQ(hidden.count(), stayOpen ? 0 : 1);
        if (!stayOpen) {
            EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        }
        // Kept after finishing, the accepted pop-up can be shown again, here to try the keypad's
        // Enter, which Qt reports as a different key from Return.
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Enter);
        EXPECT_EQ(dialog.isVisible(), stayOpen);
    }
}

// A pop-up of a class that keeps books on focus changes, deleted while it shows: the hide that
// the dialog base does on destruction must not reach the override of a class already gone.
class BookKeepingPopup : public TamiroToolDialog {
public:
    using TamiroToolDialog::TamiroToolDialog;
    int calls = 0;

protected:
    void onFocusChanged(QWidget* old, QWidget* now) override {
        ++calls;
        TamiroToolDialog::onFocusChanged(old, now);
    }
};

// The pass condition is reaching the end: a handler called on the half-destroyed object would be
// undefined behaviour, most likely a crash. The field takes the focus so that the deletion happens
// with the focus inside the pop-up, and the events are run before and after it to let late focus
// changes arrive.
TEST(TamiroToolDialog, DeletingAVisibleFocusedPopUpCallsNoHandlerOfAGoneClass) {
    auto* popup = new BookKeepingPopup(true, false, nullptr);
    auto* field = new QLineEdit(popup);
    popup->show();
    popup->activateWindow();
    field->setFocus();
    QApplication::processEvents();
    delete popup;  // without the cut connection this called through a destroyed vtable
    QApplication::processEvents();
    SUCCEED();
}

TEST(TamiroToolDialog, ReportsTheMouseLeaving) {
    TamiroToolDialog dialog(true, true, nullptr);
    QSignalSpy left(&dialog, &TamiroToolDialog::tamiroToolDialogLeave);
    dialog.show();
    // Made by hand, so the test needs no real pointer crossing the window; it is delivered at once
    // and the count can be read right after.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&dialog, &leave);
    EXPECT_EQ(left.count(), 1);
}

TEST(TamiroToolDialog, DeletesItselfAfterFinishingUnlessKept) {
    QPointer<TamiroToolDialog> once = new TamiroToolDialog(false, false, nullptr);
    QPointer<TamiroToolDialog> kept = new TamiroToolDialog(true, false, nullptr);
    once->show();
    kept->show();
    once->accept();
    kept->accept();
    // deleteLater() only posts an event, which processEvents() does not carry out when no event
    // loop is running, so the deferred deletions are sent explicitly. The QPointer then turns null
    // by itself for the pop-up that is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(once);
    ASSERT_TRUE(kept);
    // It has no parent and does not delete itself, so the test has to free it.
    delete kept.data();
}

TEST(TamiroToolDialog, FocusLeavingClosesItUnlessTheFocusStaysInside) {
    QWidget other;
    TamiroToolDialog dialog(true, false, nullptr);
    auto* child = new QWidget(&dialog);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    // The application's signal is emitted by hand, which drives the handler without any window
    // really holding the focus.
    Q_EMIT qApp->focusChanged(&other, child);  // still inside
    EXPECT_TRUE(dialog.isVisible());
    Q_EMIT qApp->focusChanged(child, &other);
    EXPECT_FALSE(dialog.isVisible());
    // One signal, not two: the move inside must not have finished it as well.
    EXPECT_EQ(finished.count(), 1);
    // Once hidden it has nothing more to close.
    Q_EMIT qApp->focusChanged(&other, nullptr);
    EXPECT_EQ(finished.count(), 1);

    TamiroToolDialog staying(true, true, nullptr);
    staying.show();
    Q_EMIT qApp->focusChanged(nullptr, &other);
    EXPECT_TRUE(staying.isVisible());
}

TEST(TamiroToolDialog, AHiddenSelfDeletingPopUpSurvivesFocusChanges) {
    QWidget other;
    QPointer<TamiroToolDialog> popup = new TamiroToolDialog(false, false, nullptr);
    // Finishing this pop-up would schedule its deletion. Sending the deferred deletions next makes
    // such a mistake visible as a null pointer.
    Q_EMIT qApp->focusChanged(nullptr, &other);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(popup);  // never shown, so never finished
    delete popup.data();
}

}  // namespace
}  // namespace kestrix
