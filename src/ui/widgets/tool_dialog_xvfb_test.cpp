// The tool pop-up's focus rules with real windows and real keyboard focus.
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

struct Scene {
    // The pop-up is a member, not a heap object, so it must be kept after finishing: deleting
    // itself would free memory it does not own.
    explicit Scene(bool stayOpen) : popup(true, stayOpen, &main) {
        auto* column = new QVBoxLayout(&main);
        edit = new QLineEdit(&main);
        column->addWidget(edit);
        auto* inner = new QVBoxLayout(&popup);
        spin = new QSpinBox(&popup);
        combo = new TamiroComboBox(&popup);
        combo->addItems({"Low", "Medium", "High"});
        inner->addWidget(spin);
        inner->addWidget(combo);
    }
    // Must be declared before the pop-up, which is its child. Members are destroyed in reverse
    // order, so the pop-up first detaches itself from this parent; the other way round the parent
    // would delete a member.
    QWidget main;
    TamiroToolDialog popup;
    QLineEdit* edit;
    QSpinBox* spin;
    TamiroComboBox* combo;
};

// Activates the window first, because a widget gets the keyboard focus only in the active window.
// The X server answers later, so this waits up to 3 seconds and returns false if the focus never
// arrives.
bool focusInto(QWidget* w) {
    w->window()->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([&] { return QApplication::focusWidget() == w; }, 3000);
}

TEST(ToolDialogOnX, ClosesWhenTheFocusGoesToAnotherWindowButNotToItsChildren) {
    Scene s(false);
    ASSERT_TRUE(uitest::showInWindow(&s.main, QSize(300, 200)));
    QSignalSpy finished(&s.popup, &QDialog::finished);
    s.popup.setGeometry(400, 100, 200, 120);
    s.popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.popup));
    ASSERT_TRUE(focusInto(s.spin));
    EXPECT_TRUE(s.popup.isVisible());
    ASSERT_TRUE(focusInto(s.combo));
    s.combo->showPopup();  // its list takes the focus, still inside the pop-up
    uitest::settle();
    EXPECT_TRUE(s.popup.isVisible());
    s.combo->hidePopup();
    uitest::settle();
    EXPECT_TRUE(s.popup.isVisible());
    EXPECT_EQ(finished.count(), 0);
    // The line edit lies in the main window, so this is the first focus change that really leaves
    // the pop-up.
    ASSERT_TRUE(focusInto(s.edit));
    QTRY_VERIFY_WITH_TIMEOUT(!s.popup.isVisible(), 3000);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(s.popup.result(), int(QDialog::Accepted));
}

TEST(ToolDialogOnX, AStayOpenPopUpKeepsShowingWhenTheFocusLeaves) {
    Scene s(true);
    ASSERT_TRUE(uitest::showInWindow(&s.main, QSize(300, 200)));
    s.popup.setGeometry(400, 100, 200, 120);
    s.popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.popup));
    ASSERT_TRUE(focusInto(s.spin));
    ASSERT_TRUE(focusInto(s.edit));
    // Gives a late close time to happen; without it the check could pass too early.
    uitest::settle();
    EXPECT_TRUE(s.popup.isVisible());
}

}  // namespace
}  // namespace kestrix
