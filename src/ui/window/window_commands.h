// The user commands: ids 1 to 55, their display names and factory keys, and the way an
// action shows its key.
#pragma once

#include <QMap>
#include <QString>
#include <cstdint>

class QAction;

namespace kestrix {

inline constexpr int kFirstCommand = 1;
inline constexpr int kLastCommand = 55;

// The display name of a command, translated; empty for ids outside 1 to 55.
QString commandDisplayName(int id);
// The factory key of a command when no navigation preset is in force (0: none; the
// mouse commands 2 to 6 and "Frame Selected/Scene" come from the preset only).
int defaultCommandKey(int id);
// The settings key of a command under "Shortcuts"; empty for 2 to 6 and unknown ids.
QString commandSettingsKey(int id);
// The text of a key: mouse-button bits read LMB, RMB and MidMB.
QString keyText(int key);
// Sets the action's shortcut and keeps one " [key]" at the end of its tooltip (0 and -1:
// no key).
void applyActionShortcut(QAction* action, int key);

// The actions that carry the commands' keys, by command id; the window gathers them from its
// menus, bars and pop-ups as it builds them.
class CommandActions {
public:
    // factoryKeys: a window without the application shows the factory keys; with it the keys
    // arrive from the application's tables (setShortcut).
    explicit CommandActions(bool factoryKeys) : m_factoryKeys(factoryKeys) {}

    // The action that carries a command's key, null when none does.
    QAction* action(int id) const { return m_actions.value(id, nullptr); }
    void add(int id, QAction* action);
    // Gives the command's action (when it has one) the key.
    void setShortcut(int id, int key);

private:
    QMap<int, QAction*> m_actions;
    bool m_factoryKeys;
};

inline constexpr int kCommandKeyCount = 56;
// The mouse bindings of the navigation presets (rows 0 3ds Max, 1 Maya, 2 SketchUp, 3 the
// navigation controller's own) by navigation mode (columns 0 to 6); -1 not bound.
int32_t navigationPresetBinding(int row, int column);
// Writes a preset's bindings into a key table: the mouse commands 3 to 6, "[M] Change FOV" and
// "Frame Selected/Scene" (a key the user chose other than F or Z stays). -1: nothing.
void applyNavigationPreset(int preset, int32_t keys[kCommandKeyCount]);
// The factory keys with the preset in force into `defaults`, copied into `keys` (entry 0
// stays 0).
void resetShortcutsToDefaults(int preset, int32_t defaults[kCommandKeyCount], int32_t keys[kCommandKeyCount]);

}  // namespace kestrix
