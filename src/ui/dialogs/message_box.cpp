/*
 * Builds message boxes from a fixed table of button rows and reports which button was clicked. The
 * constructor loads the icon, adds a push button for each flag set in its mask, and asks for the
 * dark title bar. Every button passes through addResultButton, whose click handler writes that
 * button's value into the box's result. showModal presets that result, runs the box and reads it
 * back, so the return value of exec is never used.
 */
#include "src/ui/dialogs/message_box.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QIcon>
#include <QPushButton>

#include "src/ui/widgets/dark_title_bar.h"

// The icons live in a static library: their registration is called, not left to a static
// initialiser the linker may drop.
static void initMessageBoxResources() { Q_INIT_RESOURCE(window_resources); }

namespace kestrix {

namespace {

// The row order is the creation order. Labels are only marked for translation here and are looked
// up when a button is made, so they follow the translator installed at that time.
const MessageBoxButtonRow kButtons[] = {
    {0x400, QT_TRANSLATE_NOOP("TamiroMessageBox", "OK"), QMessageBox::AcceptRole, "primaryButton"},
    {0x2000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Open"), QMessageBox::AcceptRole, "primaryButton"},
    {0x800, QT_TRANSLATE_NOOP("TamiroMessageBox", "Save"), QMessageBox::AcceptRole, "primaryButton"},
    {0x400000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Cancel"), QMessageBox::RejectRole, "secondaryButton"},
    {0x200000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Close"), QMessageBox::RejectRole, "secondaryButton"},
    {0x800000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Discard"), QMessageBox::DestructiveRole, "secondaryButton"},
    {0x2000000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Apply"), QMessageBox::ApplyRole, "primaryButton"},
    {0x4000000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Reset"), QMessageBox::ResetRole, "secondaryButton"},
    {0x8000000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Restore Defaults"), QMessageBox::ResetRole, "secondaryButton"},
    {0x1000000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Help"), QMessageBox::HelpRole, "secondaryButton"},
    {0x1000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Save All"), QMessageBox::AcceptRole, "primaryButton"},
    {0x4000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Yes"), QMessageBox::YesRole, "primaryButton"},
    {0x8000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Yes to All"), QMessageBox::YesRole, "primaryButton"},
    {0x10000, QT_TRANSLATE_NOOP("TamiroMessageBox", "No"), QMessageBox::NoRole, "secondaryButton"},
    {0x20000, QT_TRANSLATE_NOOP("TamiroMessageBox", "No to All"), QMessageBox::NoRole, "secondaryButton"},
    {0x40000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Abort"), QMessageBox::RejectRole, "primaryRedButton"},
    {0x80000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Retry"), QMessageBox::AcceptRole, "secondaryButton"},
    {0x100000, QT_TRANSLATE_NOOP("TamiroMessageBox", "Ignore"), QMessageBox::AcceptRole, "secondaryButton"},
};

const char* const kIcons[] = {
    ":/res/icons/message_info_icon.svg",
    ":/res/icons/message_warning_icon.svg",
    ":/res/icons/message_alert_icon.svg",
    ":/res/icons/message_question_icon.svg",
};

}  // namespace

// count may be null when the caller wants only the rows. The table is static, so the pointer stays
// valid and the caller must not free it.
const MessageBoxButtonRow* messageBoxButtonTable(int* count) {
    if (count) *count = int(std::size(kButtons));
    return kButtons;
}

// Types count from 1 and the array from 0: type 3 reads kIcons[2], while 0 and 5 fall outside the
// range and give null.
const char* messageBoxIconPath(int type) { return type >= 1 && type <= 4 ? kIcons[type - 1] : nullptr; }

TamiroMessageBox::TamiroMessageBox(int type, const QString& title, const QString& text, int buttons, QWidget* parent)
    : QMessageBox(parent), m_type(type) {
    // A function-local static runs its initialiser once, when the first box is built. It has to
    // come before the icon is loaded below, because the resource path can't be found until the
    // resources are registered.
    static const bool registered = (initMessageBoxResources(), true);
    (void)registered;
    // Stays a null pixmap for a type without an icon, and the box then shows none.
    QPixmap picture;
    if (const char* path = messageBoxIconPath(type))
        picture = QIcon(QString::fromLatin1(path)).pixmap(QSize(kIconSize, kIconSize), QIcon::Normal, QIcon::Off);
    setWindowTitle(title);
    setText(text);
    setIconPixmap(picture);
    addStandardButtons(this, buttons);
    setDarkTitleBar(this);
}

void TamiroMessageBox::addStandardButtons(TamiroMessageBox* box, int buttons) {
    for (const MessageBoxButtonRow& row : kButtons) {
        // Each flag is a single bit, so a mask of 0x414000 picks the rows 0x400000, 0x4000 and
        // 0x10000: Cancel, Yes, No. Bits that match no row are ignored.
        if (!(buttons & row.flag)) continue;
        // Created without a parent; addButton makes the box its owner.
        auto* button = new QPushButton(QCoreApplication::translate("TamiroMessageBox", row.label));
        button->setObjectName(QString::fromLatin1(row.objectName));
        addResultButton(box, button, row.flag, row.role);
    }
}

void TamiroMessageBox::addResultButton(TamiroMessageBox* box, QAbstractButton* button, int value, ButtonRole role) {
    box->addButton(button, role);
    box->m_created.append(button);
    // The box is also the context object, so the connection ends with it and the captured pointer
    // can't outlive it.
    QObject::connect(button, &QAbstractButton::clicked, box, [box, value] { box->result = value; });
}

int TamiroMessageBox::showModal(QWidget* parent, const QString& title, const QString& text, int buttons, int type) {
    TamiroMessageBox box(type, title, text, buttons, parent);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    // Must be set before exec: closing the window emits no clicked signal, so this value is what
    // remains. A box with only OK (0x400) then answers 0x400000.
    box.result = kCancelAnswer;
    box.exec();
    return box.result;
}

void TamiroMessageBox::open() {
    setDarkTitleBar(this);
    QMessageBox::open();
}

}  // namespace kestrix
