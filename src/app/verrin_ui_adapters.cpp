#include "src/app/verrin_ui_adapters.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <QThread>
#include <cstdio>
#include <vector>

#include "sources/VerrinLib/common/assert.h"
#include "sources/VerrinLib/platform/windows/ui_hooks.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "src/app/system_message_box.h"
#include "src/app/verrin_assert_dialog.h"

namespace kestrix {

namespace Win = Verrin::WinApi;

struct VerrinUiAdapters::Hooks {
    Win::PopupMenuHook popupMenu = nullptr;
    Win::FolderPickerHook folderPicker = nullptr;
    Win::KeyStateHook keyState = nullptr;
    Verrin::Detail::MessageBoxHook messageBox = nullptr;
    Verrin::AssertDialogUser assertDialog = nullptr;
};

namespace {

QString toQString(const Verrin::String& text) { return QString::fromUtf16(text.text(), text.length()); }

Verrin::String fromQString(const QString& text) {
    return Verrin::String(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
}

// Widgets only on the GUI thread of a QApplication; elsewhere the headless answers hold.
bool onGuiThread() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

uint32_t showMenu(Verrin::ArrayView<const Win::PopupMenuItem> items, void*) {
    if (!onGuiThread()) return 0;
    // The owner is a library window that Qt does not know; the menu belongs to the active one.
    QMenu menu(QApplication::activeWindow());
    std::vector<std::pair<QAction*, uint32_t>> commands;
    for (const Win::PopupMenuItem& item : items) {
        QAction* action = menu.addAction(toQString(item.text));
        action->setEnabled(item.enabled);
        commands.emplace_back(action, item.command);
    }
    const QAction* chosen = menu.exec(QCursor::pos());
    for (const auto& [action, command] : commands)
        if (action == chosen) return command;
    return 0;
}

Verrin::Optional<Verrin::String> pickFolder(const Verrin::String& title, const Verrin::String& startFolder,
                                            void*) {
    if (!onGuiThread()) return {};
    QFileDialog dialog(nullptr, toQString(title), toQString(startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return fromQString(dialog.selectedFiles().first());
}

// The library's critical error box is the program's error box. A box from a worker must not
// wait for a GUI thread that may be waiting for that worker: it goes to standard error, as the
// library's headless box does.
void messageBox(const Verrin::String& caption, const Verrin::String& text) {
    if (!onGuiThread()) {
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8('?').text(), text.toUtf8('?').text());
        std::fflush(stderr);
        return;
    }
    showSystemMessageBox(caption.toUtf8('?').text(), text.toUtf8('?').text(), MessageBoxIcon::Error,
                         MessageBoxButtons::Ok);
}

bool keyState(int32_t virtualKey) {
    // Qt's query asks the window system: only on the GUI thread.
    return onGuiThread() && isVirtualKeyDown(virtualKey, QGuiApplication::queryKeyboardModifiers());
}

}  // namespace

bool isVirtualKeyDown(int32_t virtualKey, Qt::KeyboardModifiers modifiers) {
    switch (virtualKey) {
        case 0x10:  // VK_SHIFT
        case 0xA0:  // VK_LSHIFT
        case 0xA1:  // VK_RSHIFT
            return modifiers & Qt::ShiftModifier;
        case 0x11:  // VK_CONTROL
        case 0xA2:  // VK_LCONTROL
        case 0xA3:  // VK_RCONTROL
            return modifiers & Qt::ControlModifier;
        case 0x12:  // VK_MENU (Alt)
        case 0xA4:  // VK_LMENU
        case 0xA5:  // VK_RMENU
            return modifiers & Qt::AltModifier;
        case 0x5B:  // VK_LWIN
        case 0x5C:  // VK_RWIN
            return modifiers & Qt::MetaModifier;
        default:
            return false;
    }
}

VerrinUiAdapters::VerrinUiAdapters() : m_before(std::make_unique<Hooks>()) {
    m_before->popupMenu = Win::setPopupMenuHook(showMenu);
    m_before->folderPicker = Win::setFolderPickerHook(pickFolder);
    m_before->keyState = Win::setKeyStateHook(keyState);
    m_before->messageBox = Verrin::Detail::setMessageBoxHook(messageBox);
    m_before->assertDialog = Verrin::setAssertDialogUser(showVerrinAssertDialog);
}

VerrinUiAdapters::~VerrinUiAdapters() {
    Win::setPopupMenuHook(m_before->popupMenu);
    Win::setFolderPickerHook(m_before->folderPicker);
    Win::setKeyStateHook(m_before->keyState);
    Verrin::Detail::setMessageBoxHook(m_before->messageBox);
    Verrin::setAssertDialogUser(m_before->assertDialog);
}

}  // namespace kestrix
