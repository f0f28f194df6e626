// The user commands: ids 1 to 55, their display names and factory keys, and the way an
// action shows its key.
#pragma once

#include <QString>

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
// Sets the action's shortcut and keeps one " [key]" at the end of its tooltip.
void applyActionShortcut(QAction* action, int key);

}  // namespace kestrix
