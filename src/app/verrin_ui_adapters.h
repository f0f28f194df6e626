// What kestrix's Qt shows for VerrinLib: its popup menus as a QMenu at the cursor, its folder
// picker as a QFileDialog for folders, its key state from Qt's modifier keys, and its critical
// error box as the program's error box (system_message_box.h), its assert dialog as a Qt dialog
// (verrin_assert_dialog.h). Installed for the lifetime of
// the VerrinEventLoop. Called off the GUI thread they give the library's headless answers.
#pragma once

#include <Qt>
#include <cstdint>
#include <memory>

namespace kestrix {

class VerrinUiAdapters {
public:
    // On the GUI thread, after the QApplication exists; the hooks before come back at the end.
    VerrinUiAdapters();
    ~VerrinUiAdapters();
    VerrinUiAdapters(const VerrinUiAdapters&) = delete;
    VerrinUiAdapters& operator=(const VerrinUiAdapters&) = delete;

private:
    struct Hooks;
    std::unique_ptr<Hooks> m_before;
};

// Whether a virtual key is down given Qt's modifiers. Qt knows only the modifier keys, and not
// their sides, so both Shift keys answer as Shift; every other key answers up, as the library's
// headless default does.
bool isVirtualKeyDown(int32_t virtualKey, Qt::KeyboardModifiers modifiers);

}  // namespace kestrix
