// The base of the application's dialogs: a native window with the dark title bar from the
// start, asked for again each time the dialog opens.
#pragma once

#include <QDialog>

namespace kestrix {

class TamiroDarkDialog : public QDialog {
    Q_OBJECT

public:
    explicit TamiroDarkDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // The dark title bar again, then window-modal as QDialog::open.
    void open() override;
};

}  // namespace kestrix
