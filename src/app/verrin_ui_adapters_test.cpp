/*
 * Calls the library's own entry points for menus, folder picking, error boxes, key state and
 * asserts while a VerrinUiAdapters is installed, and inspects the Qt widgets that appear. Such a
 * call blocks in a modal loop, so a test first arms whenShown, whose timer fires inside that loop,
 * reads the widget into the test's locals and closes it; only then does the call return and the
 * expectations run. The adapters must be alive during the call, since their destructor puts the
 * previous hooks back. The error box test can also divert the program's box to a recorder that
 * fills g_box.
 */
#include "src/app/verrin_ui_adapters.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "sources/VerrinLib/common/assert.h"
#include "sources/VerrinLib/platform/windows/control_wrappers.h"
#include "sources/VerrinLib/platform/windows/ui_hooks.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "src/app/system_message_box.h"

namespace {

namespace Win = Verrin::WinApi;
using Verrin::String;

// The length is passed along, so the conversion does not depend on a terminator.
QString toQString(const String& text) { return QString::fromUtf16(text.text(), text.length()); }

// Once a visible top-level widget of type W shows up (inside the modal loop the call under
// test runs), hands it to `act`; polls every few milliseconds, and gives up after a while so a
// broken build fails instead of hanging.
template <class W>
void whenShown(std::function<void(W*)> act) {
    // On the heap because this function returns before the widget exists. Both objects are
    // released on either way out: the widget was found, or the tries ran out. Whatever `act`
    // captures by reference must outlive the modal call.
    auto* poll = new QTimer;
    auto* tries = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* wanted = qobject_cast<W*>(widget);
            if (!wanted || !wanted->isVisible()) continue;
            // Stopped before `act`, so an `act` that lets events run is not entered a second time.
            // The timer is deleted later because this code runs inside its own timeout signal.
            poll->stop();
            poll->deleteLater();
            delete tries;
            act(wanted);
            return;
        }
        // At 2 ms a tick, 2000 fruitless tries take at least four seconds. Closing the popup or
        // modal widget then lets the blocked call return, and the test's expectations fail.
        if (++*tries > 2000) {
            poll->stop();
            poll->deleteLater();
            delete tries;
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    poll->start(2);
}

void press(QWidget* widget, int key) {
    // Delivered straight to the widget and handled before sendEvent returns, so neither window
    // focus nor a key release is needed.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
}

// Pictures of what a person would see, when KESTRIX_SHOTS_DIR names a folder for them.
void saveShot(QWidget* widget, const char* name) {
    const QString folder = qEnvironmentVariable("KESTRIX_SHOTS_DIR");
    // mkpath also succeeds when the folder is already there.
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    widget->grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

Win::MenuOption option(const char16_t* text, bool enabled = true) {
    Win::MenuOption made{String(text)};
    made.enabled = enabled;
    return made;
}

TEST(VerrinUiAdapters, PopupMenuIsAQMenuAtTheCursor) {
    const kestrix::VerrinUiAdapters adapters;
    // Moves the cursor away from wherever it was; the menu's place is later compared with the
    // position Qt reports, not with these numbers.
    QCursor::setPos(120, 80);
    const Win::MenuOption options[] = {option(u"Copy"), option(u"Paste", false), option(u"Delete")};
    QStringList texts;
    QList<bool> enabled;
    QPoint shownAt;
    whenShown<QMenu>([&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            texts << action->text();
            enabled << action->isEnabled();
        }
        shownAt = menu->pos();
        saveShot(menu, "after-popup-menu.png");
        // Return triggers the active entry, here "Delete", the third.
        menu->setActiveAction(menu->actions()[2]);
        press(menu, Qt::Key_Return);
    });
    const auto chosen = Win::showPopupMenu(Verrin::ArrayView<const Win::MenuOption>(options), nullptr);
    ASSERT_TRUE(chosen.hasValue());
    // The answer is the index among all options: "Paste" is disabled but still counts, so "Delete"
    // is 2 and not 1.
    EXPECT_EQ(*chosen, 2);
    EXPECT_EQ(texts, (QStringList{"Copy", "Paste", "Delete"}));
    EXPECT_EQ(enabled, (QList<bool>{true, false, true}));
    EXPECT_EQ(shownAt, QCursor::pos());

    // Escape leaves exec() without an action, so the menu hook answers 0, which the library turns
    // into no value.
    whenShown<QMenu>([](QMenu* menu) { press(menu, Qt::Key_Escape); });
    EXPECT_FALSE(Win::showPopupMenu(Verrin::ArrayView<const Win::MenuOption>(options), nullptr).hasValue());
}

TEST(VerrinUiAdapters, FolderPickerIsAFolderDialogAndCancellingChoosesNothing) {
    const kestrix::VerrinUiAdapters adapters;
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    // A subfolder, so that the chosen path differs from the start folder and returning the latter
    // would fail.
    ASSERT_TRUE(QDir(start.path()).mkdir(QStringLiteral("dumps")));
    const QString chosenPath = start.path() + QStringLiteral("/dumps");
    QString title;
    // Stays empty if no dialog ever appears, which keeps that case apart from a wrong mode.
    std::optional<QFileDialog::FileMode> mode;
    QString shownIn;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        mode = dialog->fileMode();
        shownIn = dialog->directory().absolutePath();
        dialog->resize(640, 420);
        saveShot(dialog, "after-folder-picker.png");
        dialog->selectFile(chosenPath);
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const String startFolder(reinterpret_cast<const char16_t*>(start.path().utf16()), start.path().size());
    const auto picked = Win::pickFolder(String(u"Please select folder"), startFolder, nullptr);
    ASSERT_TRUE(picked.hasValue());
    // Compared as absolute paths, so a trailing separator makes no difference.
    EXPECT_EQ(QDir(toQString(*picked)).absolutePath(), QDir(chosenPath).absolutePath());
    EXPECT_EQ(title, QStringLiteral("Please select folder"));
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(*mode, QFileDialog::Directory);
    EXPECT_EQ(shownIn, QDir(start.path()).absolutePath());

    // A rejected dialog makes the hook return an empty optional, even though a start folder was
    // given.
    whenShown<QFileDialog>([](QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "reject"); });
    EXPECT_FALSE(Win::pickFolder(String(u"Please select folder"), startFolder, nullptr).hasValue());
}

// What the recorder last saw. The icon and buttons start at values other than the expected Error
// and Ok, so an unfilled record cannot pass.
struct BoxSeen {
    std::string title, text;
    kestrix::MessageBoxIcon icon = kestrix::MessageBoxIcon::Information;
    kestrix::MessageBoxButtons buttons = kestrix::MessageBoxButtons::YesNo;
    int calls = 0;
};
// Global because the handler is a plain function and has no place for captured state.
BoxSeen g_box;
int recordBox(const char* title, const char* text, kestrix::MessageBoxIcon icon,
              kestrix::MessageBoxButtons buttons) {
    // The old count is read before the assignment overwrites the record, so it survives from call
    // to call.
    g_box = {title, text, icon, buttons, g_box.calls + 1};
    return kestrix::kAnswerOk;
}

TEST(VerrinUiAdapters, CriticalErrorsAreTheProgramsErrorBox) {
    const kestrix::VerrinUiAdapters adapters;
    g_box = {};
    // Kept so that the handler can be put back before the last part, which needs the box itself.
    const auto before = kestrix::setSystemMessageBoxHandler(recordBox);
    Verrin::showCriticalErrorMessage(u"Morvek Brevik", u"Out of memory: 1.5 kB");
    // A worker's box goes to standard error, never to a widget off the GUI thread.
    std::thread([] { Verrin::showCriticalErrorMessage(u"Worker", u"text"); }).join();
    kestrix::setSystemMessageBoxHandler(before);
    // Two messages were shown but one is counted: the worker's never reached the handler.
    EXPECT_EQ(g_box.calls, 1);
    EXPECT_EQ(g_box.title, "Morvek Brevik");
    EXPECT_EQ(g_box.text, "Out of memory: 1.5 kB");
    EXPECT_EQ(g_box.icon, kestrix::MessageBoxIcon::Error);
    EXPECT_EQ(g_box.buttons, kestrix::MessageBoxButtons::Ok);

    // The real box, once: a Qt message box with the caption and text.
    QString title, text;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        saveShot(box, "after-message-box.png");
        // Clicking Ok ends the box's modal loop, so the blocked call below returns.
        box->button(QMessageBox::Ok)->click();
    });
    Verrin::showCriticalErrorMessage(u"Morvek Brevik", u"Out of memory.");
    EXPECT_EQ(title, QStringLiteral("Morvek Brevik"));
    EXPECT_EQ(text, QStringLiteral("Out of memory."));
}

TEST(VerrinUiAdapters, ModifierKeysComeFromQtAndOtherKeysAreUp) {
    struct Case {
        int32_t key;
        Qt::KeyboardModifiers modifiers;
        bool down;
    };
    const Case cases[] = {
        {0x10, Qt::ShiftModifier, true},
        {0xA1, Qt::ShiftModifier, true},  // either Shift
        {0x11, Qt::ControlModifier, true},
        {0xA2, Qt::ControlModifier, true},
        {0x12, Qt::AltModifier, true},
        {0x5B, Qt::MetaModifier, true},
        {0x10, Qt::ControlModifier, false},
        {0x11, Qt::NoModifier, false},
        {0x41, Qt::ShiftModifier, false},  // 'A': Qt does not say
        {0x01, Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier), false},
    };
    // A failing case is named by its key in decimal: 0x10 prints as 16.
    for (const Case& c : cases) EXPECT_EQ(kestrix::isVirtualKeyDown(c.key, c.modifiers), c.down) << c.key;

    // Installed only now, because the table above calls the mapping function directly and needs no
    // hook, while isKeyDown goes through one.
    const kestrix::VerrinUiAdapters adapters;
    // Nothing is pressed on the offscreen platform.
    EXPECT_FALSE(Win::isKeyDown(0x10));
}

TEST(VerrinUiAdapters, WorkerThreadsAndTheEndOfTheAdaptersGetTheHeadlessAnswers) {
    const Win::MenuOption options[] = {option(u"Only")};
    {
        const kestrix::VerrinUiAdapters adapters;
        // Optionals, so that a question the worker never got to ask differs from the answer false.
        std::optional<bool> menuShown, folderPicked;
        std::thread worker([&] {
            menuShown =
                Win::showPopupMenu(Verrin::ArrayView<const Win::MenuOption>(options), nullptr).hasValue();
            folderPicked = Win::pickFolder(String(u"t"), String(u"/"), nullptr).hasValue();
        });
        // The GUI thread runs no event loop while it waits, so an adapter that handed the worker's
        // request over to it would hang here.
        worker.join();
        EXPECT_EQ(menuShown, false);
        EXPECT_EQ(folderPicked, false);
    }
    // Back to the defaults: no widget appears, the answers come at once.
    EXPECT_FALSE(Win::showPopupMenu(Verrin::ArrayView<const Win::MenuOption>(options), nullptr).hasValue());
    EXPECT_FALSE(Win::pickFolder(String(u"t"), String(u"/"), nullptr).hasValue());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace

namespace {

TEST(VerrinUiAdapters, AssertDialogShowsTheReportAndDismisses) {
    const kestrix::VerrinUiAdapters adapters;
    Verrin::Detail::startAsserts();
    QStringList captions;
    QString report;
    whenShown<QDialog>([&](QDialog* dialog) {
        if (dialog->objectName() != QLatin1String("verrinAssertDialog")) return;
        // Copied out now, because the dialog is gone by the time the expectations run.
        if (auto* edit = dialog->findChild<QPlainTextEdit*>()) report = edit->toPlainText();
        QPushButton* dismiss = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            captions << button->text();
            // The whole caption is compared, since three of the buttons begin with "Dismiss".
            if (button->text() == QLatin1String("Dismiss")) dismiss = button;
        }
        saveShot(dialog, "after-assert-dialog.png");
        // Clicked last, after the captions and the picture are taken, because it closes the
        // dialog.
        if (dismiss) dismiss->click();
    });
    Verrin::AssertParameters parameters;
    // A made-up file and line, which must come back in the report's first two lines.
    parameters.position = {"verrin_ui_adapters_test.cpp", 7};
    parameters.condition = "frames > 0";
    EXPECT_TRUE(Verrin::Detail::assertImpl(parameters));
    // Dismissed: the program goes on, and the position is not ignored.
    EXPECT_FALSE(Verrin::isIgnoredAssert(parameters.position));
    // The list pins the order of the buttons as well as their captions.
    EXPECT_EQ(captions, (QStringList{"Dismiss", "Dismiss+Ignore this", "Dismiss+Ignore all",
                                     "Generate minidump", "Kill app"}));
    // Only the first three lines are fixed; what follows them in the report is left open.
    EXPECT_TRUE(report.startsWith("File: verrin_ui_adapters_test.cpp\nLine: 7\nCondition: frames > 0\n"))
        << report.toStdString();
}

}  // namespace
