// The dialog "Mouse and Key Shortcuts" and capturing a new key for one user command: the rules
// a pressed key must pass, the conflict with another command's key, and the capturer that holds
// the keyboard and the mouse until the next key press or release.
#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class AppProps;
class QComboBox;
class QKeyEvent;
class QMenu;
class QTableWidget;
class QTableWidgetItem;

namespace kestrix {

class AppWindowHost;
class ShortcutCapturer;
class TamiroDarkDialog;
class TamiroQMainWindow;

// The six tables of commands with their keys (made hidden with the window), the dialog that
// shows them with the navigation preset (built on first show), the row menu, the reset of all
// keys and the capture of a new key. Not a widget: the dialog is a top-level window of the
// window's.
class ShortcutsDialog : public QObject {
    Q_OBJECT

public:
    ShortcutsDialog(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps);
    ~ShortcutsDialog() override;

    // Shows the dialog, building it (and filling its tables) the first time.
    void show();
    TamiroDarkDialog* dialog() const { return m_dialog; }
    // All rows appended, or (refreshOnly) only the key texts rewritten.
    void refreshTables(bool refreshOnly);
    // A click on a key, or Enter on its row, starts its capture; the capturer lives until the next
    // key press or release.
    void modifyCommandShortcut(QTableWidgetItem* shortcut);
    ShortcutCapturer* activeCapturer() const { return m_capturer.data(); }
    void resetAllShortcuts();
    // The row menu (Edit, Delete, Reset) of the table's current item, run by runRowMenu.
    void showRowMenu(QTableWidget* table);
    QMenu* rowMenu(QTableWidget* table);
    std::function<void(QMenu*)> runRowMenu;
    // General, Navigation, Camera, Tools, Selection, Animation editor.
    QList<QTableWidget*> tables() const;
    // The dialog's preset box: -1 before the dialog exists; showing one sends no signal.
    int navigationPresetShown() const;
    void showNavigationPreset(int preset);
    QComboBox* presetBox() const { return m_presetBox; }

private:
    void addRow(int id, int& row, QTableWidget* table, bool refreshOnly, bool editable);

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    QTableWidget* m_tables[6] = {};
    TamiroDarkDialog* m_dialog = nullptr;
    QComboBox* m_presetBox = nullptr;
    QPointer<ShortcutCapturer> m_capturer;
};

// What a key press does to the capture of command's key (keys: the keys in force, 56 entries).
struct CaptureDecision {
    enum Kind {
        kIgnore,    // a reserved key, Escape or a modifier alone: the capture goes on
        kRefuse,    // modifiers on a camera movement: "Not allowed!"
        kReserved,  // a File menu entry's fixed key (reservedEntry names it)
        kConflict,  // another command holds the combination: asked before it moves
        kAssign,    // the combination becomes the command's key
    };
    Kind kind = kIgnore;
    int32_t combination = 0;
    int conflicting = -1;                 // the command holding it (kConflict)
    const char* reservedEntry = nullptr;  // the menu entry's untranslated name (kReserved)
};
// The File menu's entries that keep their standard keys: the menu gives them these, and the
// capture refuses them to every command. A command given one would never run: the entry's
// shortcut takes the key before the viewport sees it, and two actions sharing it run neither.
struct FileMenuKey {
    QKeySequence::StandardKey key;
    const char* entry;  // untranslated, in the main window's context
};
inline constexpr FileMenuKey kFileMenuKeys[] = {
    {QKeySequence::Open, QT_TRANSLATE_NOOP("TamiroQMainWindow", "&Open Scene...")},
    {QKeySequence::Save, QT_TRANSLATE_NOOP("TamiroQMainWindow", "&Save Scene")},
    {QKeySequence::SaveAs, QT_TRANSLATE_NOOP("TamiroQMainWindow", "Save I&mage...")},
    {QKeySequence::Quit, QT_TRANSLATE_NOOP("TamiroQMainWindow", "&Quit")},
};

// The first command whose key in `keys` is the combination (`command` itself when it holds it),
// -1 when none is; a tool's key and a camera movement's may be the same.
int commandHolding(int32_t combination, int command, const int32_t keys[56]);
// key: the code the capture reads (captureKeyCode); modifiers: Qt's keyboard modifier bits.
CaptureDecision decideCapture(int command, int32_t key, int32_t modifiers, const int32_t keys[56]);

// A key the settings file left with a command that the capture would not have given it: a File
// menu entry's key, or one an earlier command holds. The command has the fallback instead.
struct RefusedKey {
    int command = 0;
    int32_t key = 0;
    int32_t fallback = 0;                 // its factory key when no other command holds it, else 0
    int holder = -1;                      // the earlier command that keeps the key
    const char* reservedEntry = nullptr;  // or the File menu entry that keeps it
};
// Refuses, in the order of the commands' numbers, each key of `keys` (the table in force after the
// settings file was read) that a File menu entry keeps or an earlier command holds, as the
// capture would, so that no key of a command is one that never runs it.
std::vector<RefusedKey> refuseUnusableKeys(int32_t keys[56], const int32_t defaults[56]);
// "The settings file gives "Rotate" the key "W", which "Translate" has; ..." for the log.
QString refusedKeyText(const RefusedKey& refused);

// The key code of a captured press: the Qt key, or the US-layout virtual key of its place for
// keys outside Latin-1, as the viewport matches them.
int32_t captureKeyCode(const QKeyEvent& event);

// "The shortcut "<b>Ctrl+W</b>" is already assigned to ..." as the conflict question asks it.
QString shortcutConflictText(int32_t combination, int conflicting, int command);

// "Ctrl+S is the key of File > Save Scene ..." as the refusal of a fixed key says it.
QString shortcutReservedText(int32_t combination, const char* entry);

// Never shown: it holds the keyboard and the mouse while it lives.
class ShortcutCapturer : public QDialog {
    Q_OBJECT

public:
    ShortcutCapturer(int command, AppWindowHost* app, TamiroQMainWindow* window);
    ~ShortcutCapturer() override;
    int command() const { return m_command; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Releases the input, refreshes the window's tables and goes (later); once.
    void finish();

    int m_command;
    AppWindowHost* m_app;
    TamiroQMainWindow* m_window;
    bool m_finished = false;
};

}  // namespace kestrix
