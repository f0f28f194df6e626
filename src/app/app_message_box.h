// The application's modal message box: a title, a text (rich text allowed), standard buttons
// and a kind that picks the icon.
#pragma once

class QString;
class QWidget;

namespace kestrix {

enum class AppMessageKind { Information = 1, Warning = 2, Alert = 3, Question = 4 };

// Standard-button values as Qt numbers them.
enum AppMessageButton : int {
    kButtonOk = 0x400,
    kButtonYes = 0x4000,
    kButtonNo = 0x10000,
    kButtonCancel = 0x400000
};

using AppMessageBoxHandler = int (*)(QWidget* parent, const QString& title, const QString& text, int buttons,
                                     AppMessageKind kind);

// Shows the box modally without a default button and returns the clicked button; closing the
// box answers Cancel.
int showAppMessageBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                      AppMessageKind kind);

// Whether a box would wait for an answer nobody can give: a headless job, a console run, the
// program on a platform without a screen. Such a box goes to the log and standard error and is
// answered as closed without a click.
bool nobodyAnswersBoxes();

// The same for a report (a box with OK alone), which also nobody reads during a task a host
// sent through the command server: the host waits for the task's end and cannot press OK. The
// host's questions are still asked of a user at the screen.
bool nobodyReadsReports();

// Whether the Qt platform shows nothing anyone could click (offscreen, minimal).
bool platformHasNoScreen();

// While it lives, the boxes raised are ones nobody answers (the program on a platform without a
// screen), or with reportsOnly the reports alone (a host's task).
class UnattendedBoxes {
public:
    explicit UnattendedBoxes(bool active = true, bool reportsOnly = false);
    ~UnattendedBoxes();
    UnattendedBoxes(const UnattendedBoxes&) = delete;
    UnattendedBoxes& operator=(const UnattendedBoxes&) = delete;

private:
    int* m_count;
};

// Replaces the box (null restores the styled one) and returns the previous handler; for drivers
// that run the application without a user.
AppMessageBoxHandler setAppMessageBoxHandler(AppMessageBoxHandler handler);

}  // namespace kestrix
