// Key capture on a real X server (Xvfb, started by the wrapper script): a click on a key in the
// shortcuts dialog grabs the keyboard and the mouse, so the next key typed anywhere in the
// application reaches the capturer and a click elsewhere starts nothing until it ends; and a
// command's key pressed in a panel, where the focused control may need it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QMenuBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

#include "src/app/testdata/app_loop_support.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/widgets/dark_dialog.h"
#include "src/ui/window/about_dialog.h"
#include "src/ui/window/animation_bar.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/scene_statistics.h"
#include "src/ui/window/shortcuts_dialog.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_panels.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    testing::registerXcbApplication("shortcut_xvfb");

int answerYes(QWidget*, const QString&, const QString&, int, AppMessageKind) { return kButtonYes; }

class ShortcutsOnX : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
        ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
        setAppMessageBoxHandler(answerYes);
        ASSERT_NO_FATAL_FAILURE(showAt(1240, 680));
        window->panels().shortcuts->show();
        dialog = window->panels().shortcuts->dialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
        QTest::qWait(50);
    }
    // Clicks the key of a command in the table as the X server delivers it: into the dialog's
    // window, where a grab decides who gets it.
    void clickKey(QTableWidget* table, int id) {
        for (int r = 0; r < table->rowCount(); ++r) {
            QTableWidgetItem* item = table->item(r, 1);
            if (!item || item->data(Qt::UserRole).toInt() != id) continue;
            table->scrollToItem(item);
            // The view lays its rows out later: on a busy machine the tab switch and the scroll
            // may not have reached the screen yet, and a click on the old place hits nothing.
            const auto placed = [&] {
                return table->viewport()->rect().contains(table->visualItemRect(item).center());
            };
            for (int i = 0; i < 500 && !placed(); ++i) QTest::qWait(10);
            if (!placed()) ADD_FAILURE() << "the row of " << id << " never came into view";
            const QPoint at = table->viewport()->mapTo(dialog, table->visualItemRect(item).center());
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::qWait(20);
            return;
        }
        ADD_FAILURE() << "no row for " << id;
    }
    QString keyShown(QTableWidget* table, int id) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 1) && table->item(r, 1)->data(Qt::UserRole).toInt() == id)
                return table->item(r, 1)->text();
        return QString("<none>");
    }
    // The tools tab, on screen.
    QTableWidget* tools() {
        QTableWidget* table = window->panels().shortcuts->tables().at(3);
        auto* tabs = dialog->findChild<QTabWidget*>();
        tabs->setCurrentIndex(3);
        QTest::qWait(30);
        return table;
    }

    QDialog* dialog = nullptr;
};

TEST_F(ShortcutsOnX, ACaptureHoldsTheKeyboardAndTheMouseUntilItsKey) {
    QTableWidget* table = tools();
    ASSERT_TRUE(table->isVisible());
    clickKey(table, 26);  // Rotate, E
    // On a busy machine the click's events may take longer than clickKey waits.
    ShortcutCapturer* capturer = window->panels().shortcuts->activeCapturer();
    for (int i = 0; i < 600 && !capturer; ++i) {
        QTest::qWait(10);
        capturer = window->panels().shortcuts->activeCapturer();
    }
    ASSERT_TRUE(capturer) << "the click started a capture";
    EXPECT_EQ(capturer->command(), 26);
    EXPECT_EQ(keyShown(table, 26), QString("Press ESC to Cancel..."));
    EXPECT_EQ(QWidget::keyboardGrabber(), capturer);
    EXPECT_EQ(QWidget::mouseGrabber(), capturer);
    if (const char* shots = std::getenv("KESTRIX_SCREENSHOT_DIR"))
        dialog->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("shortcuts_capture.png"));

    // A click on another key goes to the capturer: no second capture, the row stays.
    clickKey(table, 27);
    EXPECT_EQ(window->panels().shortcuts->activeCapturer(), capturer);
    EXPECT_EQ(keyShown(table, 27), QString("R"));
    // Keys typed into the main window reach the capturer through the grab.
    QTest::keyPress(window->windowHandle(), Qt::Key_F5);
    EXPECT_EQ(app->commandShortcuts().inForce[26], int(Qt::Key_E)) << "F5 is a camera's key";
    EXPECT_EQ(QWidget::keyboardGrabber(), capturer) << "pressed, it goes on capturing";
    QTest::keyPress(window->windowHandle(), Qt::Key_K, Qt::AltModifier);
    EXPECT_EQ(app->commandShortcuts().inForce[26], int(Qt::AltModifier | Qt::Key_K));
    EXPECT_EQ(keyShown(table, 26), QString("Alt+K"));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    QTest::keyRelease(window->windowHandle(), Qt::Key_K, Qt::AltModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->panels().shortcuts->activeCapturer(), nullptr);

    // Escape ends the next capture with the key as it was; a click then starts one again.
    clickKey(table, 27);
    ASSERT_TRUE(window->panels().shortcuts->activeCapturer());
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(keyShown(table, 27), QString("R"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clickKey(table, 27);
    ASSERT_TRUE(window->panels().shortcuts->activeCapturer());
    // Translate's W: the conflict is answered Yes, so W moves over.
    QTest::keyClick(dialog->windowHandle(), Qt::Key_W);
    EXPECT_EQ(app->commandShortcuts().inForce[27], int(Qt::Key_W));
    EXPECT_EQ(app->commandShortcuts().inForce[25], 0);
    EXPECT_EQ(keyShown(table, 25), QString(""));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (const char* shots = std::getenv("KESTRIX_SCREENSHOT_DIR"))
        dialog->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("shortcuts_after.png"));
}

class KeysInPanels : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
        ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
        ASSERT_NO_FATAL_FAILURE(showAt(1240, 680));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
};

TEST_F(KeysInPanels, SpaceOnAPanelsCheckBoxTogglesItAndPlaysNothing) {
    QAction* play = window->panels().animationBar->playAction();
    ASSERT_EQ(play->shortcut(), QKeySequence(Qt::Key_Space));
    play->setEnabled(true);
    int plays = 0;
    QObject::connect(play, &QAction::triggered, window, [&plays] { ++plays; });
    auto* dock = new QDockWidget(QStringLiteral("Panel"), window);
    auto* box = new QCheckBox(QStringLiteral("Flip horizontally"), dock);
    dock->setWidget(box);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    box->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    ASSERT_EQ(QApplication::focusWidget(), box);
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(box->isChecked()) << "Space toggles the focused box";
    EXPECT_EQ(plays, 0);
    // Elsewhere in the window the key still plays.
    QWidget* viewport = window->viewport().viewportWidget();
    ASSERT_TRUE(viewport);
    viewport->setFocus(Qt::OtherFocusReason);
    QTest::qWait(20);
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    EXPECT_EQ(plays, 1);
    EXPECT_TRUE(box->isChecked());
}

// A panel undocked into a window of its own follows the docked panel's rule: Space goes to a
// focused box, and elsewhere in the panel it plays.
TEST_F(KeysInPanels, SpaceInAFloatingPanelDoesWhatItDoesInADockedOne) {
    QAction* play = window->panels().animationBar->playAction();
    ASSERT_EQ(play->shortcut(), QKeySequence(Qt::Key_Space));
    play->setEnabled(true);
    int plays = 0;
    QObject::connect(play, &QAction::triggered, window, [&plays] { ++plays; });
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating" : "docked");
        plays = 0;
        auto* dock = new QDockWidget(QStringLiteral("Panel"), window);
        auto* body = new QWidget(dock);
        auto* box = new QCheckBox(QStringLiteral("Flip horizontally"), body);
        auto* slider = new QSlider(Qt::Horizontal, body);
        slider->setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(body);
        layout->addWidget(box);
        layout->addWidget(slider);
        dock->setWidget(body);
        window->addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->show();
        dock->setFloating(floating);
        QWidget* panelWindow = floating ? static_cast<QWidget*>(dock) : window;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panelWindow));
        panelWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panelWindow));
        ASSERT_EQ(dock->isWindow(), floating);
        box->setFocus(Qt::TabFocusReason);
        QTest::qWait(20);
        ASSERT_EQ(QApplication::focusWidget(), box);
        QTest::keyClick(panelWindow->windowHandle(), Qt::Key_Space);
        EXPECT_TRUE(box->isChecked()) << "Space toggles the focused box";
        EXPECT_EQ(plays, 0);
        slider->setFocus(Qt::TabFocusReason);
        QTest::qWait(20);
        ASSERT_EQ(QApplication::focusWidget(), slider);
        QTest::keyClick(panelWindow->windowHandle(), Qt::Key_Space);
        EXPECT_EQ(plays, 1) << "Space on the slider plays";
        EXPECT_TRUE(box->isChecked());
        delete dock;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
}

// A dialog opened from the menu takes the keyboard, so that it can be used and dismissed by keys
// alone: without a window manager (a kiosk on Xvfb) nobody else activates it, and the keys went
// on to the main window behind it.
TEST_F(KeysInPanels, ADialogOpenedFromTheMenuTakesTheKeysAndEscapeClosesIt) {
    const struct {
        const char* entry;
        std::function<QWidget*()> dialog;
    } dialogs[] = {
        {"Mouse and Key &Shortcuts...", [this] { return window->panels().shortcuts->dialog(); }},
        {"Scene S&tats...", [this] { return window->sceneStatistics()->dialog(); }},
        {"&About...", [this] { return window->panels().about->dialog(); }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.entry);
        QAction* entry = nullptr;
        for (QAction* a : window->menuBar()->findChildren<QAction*>())
            if (a->text() == QLatin1String(d.entry)) entry = a;
        ASSERT_TRUE(entry);
        entry->trigger();
        QWidget* dialog = d.dialog();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog, 3000));
        // The key goes where the server sends it: to the window that has the focus.
        QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }, 3000);
        QWindow* focused = QGuiApplication::focusWindow();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused, dialog->windowHandle()) << focused->title().toStdString();
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 3000));
        dialog->hide();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Qt may call the window active before the server's focus event of that activation has
        // come; a late one would take the focus from the next row's dialog. Let it come first.
        QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 3000);
        QTest::qWait(100);
    }
}

}  // namespace
}  // namespace kestrix
