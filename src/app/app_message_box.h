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

// Replaces the box (null restores the styled one) and returns the previous handler; for drivers
// that run the application without a user.
AppMessageBoxHandler setAppMessageBoxHandler(AppMessageBoxHandler handler);

}  // namespace kestrix
