// Help > About: the program's icon and name, the build's version, build number and date, the
// legal notice and three links, in a dialog built once and then only shown and hidden.
#pragma once

#include <QObject>

class QWidget;

namespace kestrix {

class TamiroDarkDialog;

class AboutDialog : public QObject {
    Q_OBJECT

public:
    // The dialog opens over the middle of window, its parent.
    explicit AboutDialog(QWidget* window);

    // Builds the dialog on first use, then shows, raises and activates it.
    void show();
    // The dialog once shown, null before.
    TamiroDarkDialog* dialog() const { return m_dialog; }

private:
    QWidget* m_window;
    TamiroDarkDialog* m_dialog = nullptr;
};

}  // namespace kestrix
