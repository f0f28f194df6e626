/*
 * Requests the dark title bar before the base class shows the window, both at construction and on
 * opening.
 */
#include "src/ui/widgets/dark_dialog.h"

#include "src/ui/widgets/dark_title_bar.h"

namespace kestrix {

TamiroDarkDialog::TamiroDarkDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    setDarkTitleBar(this);
}

void TamiroDarkDialog::open() {
    setDarkTitleBar(this);
    QDialog::open();
}

}  // namespace kestrix
