// VerrinLib's assert dialog in a running Qt application on a real X server: the report and the
// five buttons on screen, "Dismiss" pressed, and the application going on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "sources/VerrinLib/common/assert.h"
#include "src/app/verrin_ui_adapters.h"

namespace {

// The dialog is a parentless local of showVerrinAssertDialog, so it can be found only among the
// top-level widgets, by its object name. Null until it is visible.
QDialog* shownAssertDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("verrinAssertDialog") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// The assertion blocks inside the dialog's own event loop, so a timer that keeps firing there has
// to find the dialog and press the button.
TEST(VerrinAssertDialogXvfb, ShownOnScreenAndDismissed) {
    const kestrix::VerrinUiAdapters adapters;
    Verrin::Detail::startAsserts();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrix"));
    window.resize(800, 500);
    window.show();

    QStringList captions;
    QString report;
    bool assertionReturned = false, wentOn = false;
    // Delayed so that the assertion is raised from within the running event loop; assertImpl comes
    // back only once the dialog has closed.
    QTimer::singleShot(50, &window, [&] {
        Verrin::AssertParameters parameters;
        parameters.position = {"viewport.cpp", 212};
        parameters.condition = "samples.size() == pixels";
        Verrin::Detail::assertImpl(parameters);
        assertionReturned = true;
        // Runs only if the outer loop still delivers events after the dialog, which is what wentOn
        // proves.
        QTimer::singleShot(0, &window, [&] {
            wentOn = true;
            QApplication::quit();
        });
    });
    // Looks for the dialog every few milliseconds; gives up (and quits) after ten seconds.
    QTimer look;
    int tries = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QDialog* dialog = shownAssertDialog();
        if (!dialog) {
            // 2000 tries at 5 ms each make the ten seconds.
            if (++tries > 2000) QApplication::quit();
            return;
        }
        // Stopped before processEvents(), which could otherwise fire the timer and enter this
        // handler again.
        look.stop();
        QApplication::processEvents();
        if (auto* edit = dialog->findChild<QPlainTextEdit*>()) report = edit->toPlainText();
        const QString folder = qEnvironmentVariable("KESTRIX_SHOTS_DIR");
        // The screenshot is optional: without the variable the checks are the same.
        if (!folder.isEmpty() && QDir().mkpath(folder))
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                folder + QStringLiteral("/after-assert-dialog-xvfb.png"));
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            captions << button->text();
            // The click is queued, so the loop reads the remaining captions before the dialog
            // closes and destroys its buttons.
            if (button->text() == QLatin1String("Dismiss"))
                QTimer::singleShot(0, button, &QPushButton::click);
        }
    });
    look.start(5);
    QApplication::exec();

    EXPECT_TRUE(assertionReturned);
    EXPECT_TRUE(wentOn);
    // Only the beginning is compared. Its line breaks are plain \n because the dialog replaces
    // \r\n.
    EXPECT_TRUE(report.startsWith(
        QStringLiteral("File: viewport.cpp\nLine: 212\nCondition: samples.size() == pixels")))
        << report.toStdString();
    EXPECT_EQ(captions, (QStringList{"Dismiss", "Dismiss+Ignore this", "Dismiss+Ignore all",
                                     "Generate minidump", "Kill app"}));
}

}  // namespace
