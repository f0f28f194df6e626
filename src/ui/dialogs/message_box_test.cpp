/*
 * Runs real message boxes and checks their buttons, icons, answers and title bar calls. Tests of
 * modal calls first create a ModalAnswers object or a timer that will answer, because the call
 * itself blocks until the box ends. What ModalAnswers met is read afterwards from seen(). The last
 * test exercises ModalAnswers itself on Qt's file dialog and on a menu.
 */
#include "src/ui/dialogs/message_box.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "platform/os/window_attributes.h"
#include "src/ui/dialogs/testdata/modal_answers.h"

namespace kestrix {
namespace {

using testing::ModalAnswers;

TEST(TamiroMessageBox, TheButtonTableGivesLabelRoleAndObjectNameInCreationOrder) {
    // Labels are compared for each row; an empty names or roles list means that column isn't
    // checked. The mask 0x1C0000 is 0x40000, 0x80000 and 0x100000 together: Abort, Retry, Ignore.
    struct Row {
        int buttons;
        QStringList labels, names;
        std::vector<QMessageBox::ButtonRole> roles;
    } rows[] = {
        {0x400, {"OK"}, {"primaryButton"}, {QMessageBox::AcceptRole}},
        {0x414000, {"Cancel", "Yes", "No"}, {"secondaryButton", "primaryButton", "secondaryButton"},
         {QMessageBox::RejectRole, QMessageBox::YesRole, QMessageBox::NoRole}},
        {0x1C0000, {"Abort", "Retry", "Ignore"}, {"primaryRedButton", "secondaryButton", "secondaryButton"},
         {QMessageBox::RejectRole, QMessageBox::AcceptRole, QMessageBox::AcceptRole}},
        {0x400 | 0x2000 | 0x800 | 0x400000 | 0x200000 | 0x800000 | 0x2000000 | 0x4000000 | 0x8000000 | 0x1000000 |
             0x1000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000,
         {"OK", "Open", "Save", "Cancel", "Close", "Discard", "Apply", "Reset", "Restore Defaults", "Help", "Save All",
          "Yes", "Yes to All", "No", "No to All", "Abort", "Retry", "Ignore"},
         {}, {}},
        {0x1 | 0x2 | 0x10000000, {}, {}, {}},  // bits outside the table are ignored
    };
    for (const Row& row : rows) {
        TamiroMessageBox box(1, "t", "x", row.buttons, nullptr);
        QStringList labels, names;
        std::vector<QMessageBox::ButtonRole> roles;
        // Equal sizes show that each button in the box was recorded when it was added, and that Qt
        // put in none of its own.
        EXPECT_EQ(box.buttons().size(), box.buttonsInCreationOrder().size());
        // buttons() follows the layout of the button box, which depends on role and platform, so
        // only the creation list can be compared with a fixed order.
        for (QAbstractButton* b : box.buttonsInCreationOrder()) {
            labels << b->text();
            names << b->objectName();
            roles.push_back(box.buttonRole(b));
        }
        EXPECT_EQ(labels, row.labels) << std::hex << row.buttons;
        if (!row.names.isEmpty()) {
            EXPECT_EQ(names, row.names);
        }
        if (!row.roles.empty()) {
            EXPECT_EQ(roles, row.roles);
        }
    }
    int count = 0;
    const MessageBoxButtonRow* table = messageBoxButtonTable(&count);
    EXPECT_EQ(count, 18);
    int red = 0;
    // The comparison adds 0 or 1, which makes red the number of rows with that object name.
    for (int i = 0; i < count; ++i) red += QString(table[i].objectName) == "primaryRedButton";
    EXPECT_EQ(red, 1) << "Abort alone is red";
}

TEST(TamiroMessageBox, IconsAre32PixelsPerTypeAndOtherTypesHaveNone) {
    // 0 and 5 are the nearest values on either side of the valid types 1 to 4.
    for (int type = 0; type <= 5; ++type) {
        TamiroMessageBox box(type, "t", "x", 0x400, nullptr);
        const QPixmap pixmap = box.iconPixmap();
        if (type >= 1 && type <= 4) {
            // An assertion that ends the test, since a null pixmap has no pixels to examine below.
            ASSERT_FALSE(pixmap.isNull()) << type;
            EXPECT_EQ(pixmap.size(), QSize(32, 32)) << type;
            // The drawing is not blank.
            const QImage image = pixmap.toImage();
            int opaque = 0;
            // Counts pixels that are more than half opaque; over 20 of the 32 x 32 = 1024 are
            // enough to show that something was drawn.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
            EXPECT_GT(opaque, 20) << type;
        } else {
            EXPECT_TRUE(pixmap.isNull()) << type;
        }
    }
}

TEST(TamiroMessageBox, ShowModalAnswersTheClickedButtonAndCancelWithoutAClick) {
    // The last two rows have no Cancel button in their masks and still expect 0x400000, which can
    // then only come from the value showModal sets before it runs the box.
    struct Row {
        int buttons;
        QString answer;  // "" closes the box without a click
        int expected;
    } rows[] = {
        {0x400, "OK", 0x400},
        {0x414000, "No", 0x10000},
        {0x414000, "Yes", 0x4000},
        {0x414000, "Cancel", 0x400000},
        {0x400, "", 0x400000},  // closed through the window frame, no Cancel button
        {0x14000, "", 0x400000},
    };
    for (const Row& row : rows) {
        // Has to exist before showModal blocks. A fresh one for each row keeps seen() at one
        // entry.
        ModalAnswers answers({row.answer});
        EXPECT_EQ(TamiroMessageBox::showModal(nullptr, "Title", "Text", row.buttons, 2), row.expected)
            << std::hex << row.buttons << " " << row.answer.toStdString();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Title");
        EXPECT_EQ(answers.seen()[0].text, "Text");
        EXPECT_EQ(answers.seen()[0].type, 2);
    }
}

TEST(TamiroMessageBox, EscapeTakesTheBoxsEscapeButton) {
    // Qt's rule: Cancel when there is one, else the single No; a box of OK alone takes OK.
    struct Row {
        // 0x14000 is Yes and No. Escape clicks No here and gives 0x10000, whereas closing the same
        // box without a click in the test above gives 0x400000.
        int buttons, expected;
    } rows[] = {{0x414000, 0x400000}, {0x14000, 0x10000}, {0x400, 0x400}};
    for (const Row& row : rows) {
        // Queued before the blocking call, so it fires inside the box's own event loop, when the
        // box is the active modal widget.
        QTimer::singleShot(20, [] {
            if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(TamiroMessageBox::showModal(nullptr, "t", "x", row.buttons, 4), row.expected) << std::hex << row.buttons;
    }
}

TEST(TamiroMessageBox, ResultButtonsAnswerTheCallersValues) {
    // A mask of 0 matches no table row, so the box starts empty and holds only the buttons added
    // below.
    TamiroMessageBox box(4, "Delete group?", "x", 0, nullptr);
    EXPECT_TRUE(box.buttons().isEmpty());
    auto* keep = new QPushButton("Keep cameras");
    auto* drop = new QPushButton("Delete cameras");
    // 7 and 9 are the caller's own numbers and match no standard flag. addResultButton stores them
    // unchanged, so exec can be called directly and result read afterwards.
    TamiroMessageBox::addResultButton(&box, keep, 7, QMessageBox::AcceptRole);
    TamiroMessageBox::addResultButton(&box, drop, 9, QMessageBox::DestructiveRole);
    ModalAnswers answers({"Delete cameras"});
    box.exec();
    EXPECT_EQ(box.result, 9);
}

TEST(TamiroMessageBox, TheDarkTitleBarIsAskedForAtConstructionAndOnOpen) {
    // Created before the box in order to record the constructor's calls. One setDarkTitleBar makes
    // two calls, hence 2 after construction and 2 again after clear() and open().
    kxos::WindowAttributeRecorder recorder;
    TamiroMessageBox box(1, "t", "x", 0x400, nullptr);
    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(recorder.calls()[0].window, uint64_t(box.winId()));
    recorder.clear();
    box.open();
    EXPECT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(box.windowModality(), Qt::WindowModal);
    // open() returned without waiting, so the box is still showing and is closed by hand.
    box.done(0);
}

// The test tool itself: Qt's own file dialog is filled and accepted, a menu entry is picked.
TEST(ModalAnswers, FileDialogsAreFilledAndMenusPicked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The inner scope ends this object before the next ModalAnswers is created.
        ModalAnswers answers({dir.path() + "/chosen.png"});
        const QString path = QFileDialog::getSaveFileName(nullptr, "Save Image", dir.path(), "PNG (*.png)", nullptr,
                                                          QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(path, dir.path() + "/chosen.png");
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].kind, testing::SeenModal::kFile);
        EXPECT_EQ(answers.seen()[0].title, "Save Image");
        EXPECT_EQ(answers.seen()[0].buttons, QStringList{"PNG (*.png)"});
    }
    {
        // An empty answer dismisses the dialog, and Qt reports that as an empty path.
        ModalAnswers answers({""});
        EXPECT_TRUE(QFileDialog::getSaveFileName(nullptr, "Save Video", dir.path(), QString(), nullptr,
                                                 QFileDialog::DontUseNativeDialog)
                        .isEmpty());
    }
    QMenu menu;
    menu.addAction("One");
    QAction* two = menu.addAction("Two");
    ModalAnswers answers({"Two"});
    EXPECT_EQ(menu.exec(QPoint(10, 10)), two);
    ASSERT_EQ(answers.seen().size(), 1u);
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(answers.seen()[0].buttons, (QStringList{"One", "Two"}));
}

}  // namespace
}  // namespace kestrix
