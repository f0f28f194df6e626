// The base of this folder's dialogs until the application's dark dialog base sits below the
// application object: a dialog whose opening asks for the dark title bar again.
#pragma once

#include <QDialog>
#include <functional>

#include "src/ui/widgets/dark_title_bar.h"

namespace kestrix {

class DarkDialogBase : public QDialog {
public:
    explicit DarkDialogBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QDialog(parent, flags) {}
    void open() override {
        if (isWindow() && testAttribute(Qt::WA_WState_Created)) setDarkTitleBar(winId());
        QDialog::open();
    }
};

// Runs a one-question dialog modally and answers its result; tests put in a function that
// answers for the user instead of blocking.
using ModalRunner = std::function<int(QDialog& dialog)>;
inline ModalRunner& modalRunner() {
    static ModalRunner runner;
    return runner;
}
inline int runModal(QDialog& dialog) { return modalRunner() ? modalRunner()(dialog) : dialog.exec(); }

}  // namespace kestrix
