// The base of this folder's dialogs until the application's dark dialog base sits below the
// application object: a dialog whose opening asks for the dark title bar again.
#pragma once

#include <QDialog>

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

}  // namespace kestrix
