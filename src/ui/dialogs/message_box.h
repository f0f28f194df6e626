// The application's one message box: a Qt message box with the application's own icons, push
// buttons that the style sheet dresses by object name, and the dark title bar. It answers with
// the standard-button flag of the clicked button, or Cancel when it ends without a click.
#pragma once

#include <QMessageBox>
#include <cstdint>

class QAbstractButton;

namespace kestrix {

// Box types; any other type shows no icon.
enum TamiroMessageType : int32_t {
    kMessageInformation = 1,
    kMessageWarning = 2,
    kMessageAlert = 3,
    kMessageQuestion = 4,
};

// One row of the standard buttons, in the order they are created.
struct MessageBoxButtonRow {
    int32_t flag;
    const char* label;
    QMessageBox::ButtonRole role;
    const char* objectName;
};
const MessageBoxButtonRow* messageBoxButtonTable(int* count);
// The icon resource of a type; null for types without one.
const char* messageBoxIconPath(int type);

class TamiroMessageBox : public QMessageBox {
    Q_OBJECT

public:
    static constexpr int kIconSize = 32;
    static constexpr int32_t kCancelAnswer = 0x400000;

    TamiroMessageBox(int type, const QString& title, const QString& text, int buttons, QWidget* parent);

    // The buttons of the table whose flags are set, in table order; a click stores the flag.
    static void addStandardButtons(TamiroMessageBox* box, int buttons);
    // A caller's own button under the role; a click stores value.
    static void addResultButton(TamiroMessageBox* box, QAbstractButton* button, int value, ButtonRole role);
    // Runs a box without a default button and answers the clicked button's flag, Cancel when
    // the box ended without a click.
    static int showModal(QWidget* parent, const QString& title, const QString& text, int buttons, int type);

    // The dark title bar again, then window-modal as QMessageBox::open.
    void open() override;
    int boxType() const { return m_type; }
    // The buttons as they were added (the row orders them by role).
    const QList<QAbstractButton*>& buttonsInCreationOrder() const { return m_created; }

    // The value of the button clicked last.
    int32_t result = 0;

private:
    int m_type;
    QList<QAbstractButton*> m_created;
};

}  // namespace kestrix
