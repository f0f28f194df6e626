/*
 * Exercises showSystemMessageBox without a user, with Qt's offscreen platform and a timer in place
 * of the person who clicks. The fixture registers a routine that Qt runs as an application starts;
 * it queues a function that polls for a visible box from inside that box's own event loop. A test
 * sets the button to press, calls the blocking function, then reads what was recorded in the
 * shared g_clicker. The last two tests show no box: one removes the display variables, the other
 * swaps the handler.
 */
#include "src/app/system_message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <string>

namespace kestrix {
namespace {

// What the clicker saw, and which button it pressed.
struct Clicker {
    QMessageBox::StandardButton press = QMessageBox::No;
    std::string title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int boxes = 0;
};
Clicker g_clicker;

void clickWhenShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        ++g_clicker.boxes;
        g_clicker.title = box->windowTitle().toStdString();
        g_clicker.text = box->text().toStdString();
        g_clicker.icon = box->icon();
        // The click ends the box's exec(), so everything must be recorded before it. The press
        // must name a button this box has, as button() returns null for others.
        box->button(g_clicker.press)->click();
        return;
    }
    QTimer::singleShot(0, clickWhenShown);  // not shown yet: look again on the next turn
}

// Every Qt application made from here on gets the clicker, also the one the box makes itself.
void armClicker() { QTimer::singleShot(0, clickWhenShown); }

class MessageBox : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps the routine for later applications, so registering it per test would start
        // several clickers at once.
        static bool registered = false;
        if (!registered) qAddPreRoutine(armClicker);
        registered = true;
        g_clicker = Clicker{};
    }
};

TEST_F(MessageBox, QuestionBeforeAnyQtApplicationMakesItsOwnAndRemovesItAgain) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    g_clicker.press = QMessageBox::No;
    EXPECT_EQ(showSystemMessageBox("Warning", "Continue\nwith new instance?", MessageBoxIcon::Warning,
                                   MessageBoxButtons::YesNo),
              kAnswerNo);
    EXPECT_EQ(g_clicker.boxes, 1);
    EXPECT_EQ(g_clicker.title, "Warning");
    EXPECT_EQ(g_clicker.text, "Continue\nwith new instance?");
    EXPECT_EQ(g_clicker.icon, QMessageBox::Warning);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    g_clicker.press = QMessageBox::Yes;
    EXPECT_EQ(showSystemMessageBox("Warning", "again", MessageBoxIcon::Warning, MessageBoxButtons::YesNo),
              kAnswerYes);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(MessageBox, WithTheApplicationRunningTheBoxUsesIt) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // An Ok box has no No button, which is the default press.
    g_clicker.press = QMessageBox::Ok;
    EXPECT_EQ(showSystemMessageBox("Kestrix crashed!", "Minidump written", MessageBoxIcon::Error,
                                   MessageBoxButtons::Ok),
              kAnswerOk);
    EXPECT_EQ(g_clicker.icon, QMessageBox::Critical);
    EXPECT_EQ(QCoreApplication::instance(), &app);
}

TEST_F(MessageBox, WithoutADisplayTheTextGoesToStandardOutputAndTheFirstButtonAnswers) {
    // SetUp has just set QT_QPA_PLATFORM, which alone would make canShowWindows() true.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    ::testing::internal::CaptureStdout();
    const int answer =
        showSystemMessageBox("Warning", "Continue?", MessageBoxIcon::Warning, MessageBoxButtons::YesNo);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Warning\nContinue?\n");
    // Yes is the first button of a YesNo box, whereas closing a shown one counts as No.
    EXPECT_EQ(answer, kAnswerYes);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

int g_replacedCalls = 0;
int replaced(const char*, const char*, MessageBoxIcon, MessageBoxButtons) {
    ++g_replacedCalls;
    return kAnswerNo;
}

TEST_F(MessageBox, AReplacedHandlerAnswersInstead) {
    g_replacedCalls = 0;
    MessageBoxHandler previous = setSystemMessageBoxHandler(replaced);
    EXPECT_EQ(showSystemMessageBox("t", "x", MessageBoxIcon::Information, MessageBoxButtons::YesNo),
              kAnswerNo);
    // The clicker's default press gives No as well, so the count is what proves the replacement
    // ran.
    EXPECT_EQ(g_replacedCalls, 1);
    // The handler is process-wide, so the previous one is put back for later tests.
    EXPECT_EQ(setSystemMessageBoxHandler(previous), replaced);
}

}  // namespace
}  // namespace kestrix
