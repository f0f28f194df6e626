// Message boxes without an owner window, usable before the Qt application exists (a minimal
// one is made for the box; on X its display stays held until the next application has
// connected) and after it.
#pragma once

namespace kestrix {

enum class MessageBoxIcon { Information, Warning, Error };
enum class MessageBoxButtons { Ok, YesNo };
enum MessageBoxAnswer { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

using MessageBoxHandler = int (*)(const char* title, const char* text, MessageBoxIcon icon,
                                  MessageBoxButtons buttons);

// Shows the box and waits for the answer. Closing the question counts as No. Where no window
// can be shown (no display and no Qt platform chosen, or a non-GUI Qt application runs), the
// title and text go to standard output and the answer is the first button's.
// Whether a display or a Qt platform is named, so that a window could be shown.
bool canShowWindows();

int showSystemMessageBox(const char* title, const char* text, MessageBoxIcon icon, MessageBoxButtons buttons);

// Replaces the box (null restores the Qt one) and returns the previous handler; for programs
// that drive the entry without a user, such as test drivers.
MessageBoxHandler setSystemMessageBoxHandler(MessageBoxHandler handler);

}  // namespace kestrix
