// The dialogs of this folder: the application's dark dialog base, and how their one-question
// dialogs run.
#pragma once

#include <QDialog>
#include <functional>

#include "src/ui/widgets/dark_dialog.h"

namespace kestrix {

// Runs a one-question dialog modally and answers its result; tests put in a function that
// answers for the user instead of blocking.
using ModalRunner = std::function<int(QDialog& dialog)>;
inline ModalRunner& modalRunner() {
    static ModalRunner runner;
    return runner;
}
inline int runModal(QDialog& dialog) { return modalRunner() ? modalRunner()(dialog) : dialog.exec(); }

}  // namespace kestrix
