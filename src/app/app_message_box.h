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
// program on a platform without a screen, or a task a host sent through the command server.
// Such a box goes to the log and standard error and is answered as closed without a click.
bool nobodyAnswersBoxes();

// Whether the Qt platform shows nothing anyone could click (offscreen, minimal).
bool platformHasNoScreen();

// Marks the boxes raised while it lives as ones nobody answers: the program's on a platform
// without a screen, a command-server host's task (the host waits for the task's end and
// cannot press a button).
class UnattendedBoxes {
public:
    explicit UnattendedBoxes(bool active = true);
    ~UnattendedBoxes();
    UnattendedBoxes(const UnattendedBoxes&) = delete;
    UnattendedBoxes& operator=(const UnattendedBoxes&) = delete;

private:
    bool m_active;
};

// Replaces the box (null restores the styled one) and returns the previous handler; for drivers
// that run the application without a user.
AppMessageBoxHandler setAppMessageBoxHandler(AppMessageBoxHandler handler);

}  // namespace kestrix
