/*
 * Turns a command id into its name, settings key and factory key, and puts keys on the actions
 * that carry them. Ids index both the table here and shortcuts::kDefaultKeys, so the two must keep
 * the same order. An unknown id gives an empty text or 0. Keys reach an action through
 * applyActionShortcut, whether they come from CommandActions::add or setShortcut. A reset builds
 * the factory keys, lays the navigation preset over them and copies the result to the second
 * table.
 */
#include "src/ui/window/window_commands.h"

#include "src/animation/navigation_presets.h"
#include "src/app/shortcut_table.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QRegExp>

namespace kestrix {

namespace {

// Both pointers are null for entry 0, and settingsKey is also null for a command without a
// settings key, so it must be tested before a string is made from it.
struct Command {
    const char* name;
    const char* settingsKey;
};

// Indexed by id; the names are translated in the window's context. The factory keys are the
// viewport's (shortcuts::kDefaultKeys).
const Command kCommands[kLastCommand + 1] = {
    {nullptr, nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Change Focus Distance"), "ShortcutMouse_SetFocus"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Change FOV"), nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Dolly Camera Sideways"), nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Orbit Camera"), nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Fine/Smooth Camera Zoom"), nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Roll Camera"), nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle First Person Mode"), "ShortcutKey_FirstPerson"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Interface"), "ShortcutKey_ToggleUI"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Fullscreen Mode"), "ShortcutKey_Fullscreen"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Fullscreen Mode and Interface"),
     "ShortcutKey_ToggleFullscreenAndUI"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Flip Up Axis Z/Y"), "ShortcutKey_FlipUpAxis"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Play/Pause Animation"), "ShortcutKey_ToggleAnim"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Pause Rendering"), "ShortcutKey_PauseRendering"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Make Selection Invisible"), "ShortcutKey_SetInvisible"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Make Selection Visible"), "ShortcutKey_SetVisible"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Frame Selected/Scene"), "ShortcutKey_FrameView"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Camera Collision"), "ShortcutKey_ToggleCamCollision"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Clone Selection"), "ShortcutKey_Clone"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "New Light"), "ShortcutKey_NewLight"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Select Parent"), "ShortcutKey_SelectParent"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Camera Recording"), "ShortcutKey_ToggleRecording"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Video Recording"), "ShortcutKey_ToggleVideoRecording"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Select"), "ShortcutKey_ToolSelector"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Group Select"), "ShortcutKey_ToolGroupSelector"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Translate"), "ShortcutKey_ToolTranslator"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Rotate"), "ShortcutKey_ToolRotator"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Scale"), "ShortcutKey_ToolScaler"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Snap"), "ShortcutKey_ToolSnap"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Pick Focus"), "ShortcutKey_ToolFocusPicker"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Undo"), "ShortcutKey_Undo"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Redo"), "ShortcutKey_Redo"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Undo Camera"), "ShortcutKey_UndoCam"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Redo Camera"), "ShortcutKey_RedoCam"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Update animated objects"), "ShortcutKey_UpdateFrame"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Copy Viewport to Clipboard"),
     "ShortcutKey_CopyViewportToClipboard"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "High Quality Render Setup"), "ShortcutKey_RenderSetup"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Always On Top"), "ShortcutKey_AlwaysOnTop"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Forward"), "ShortcutKey_CamMoveForward"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Backward"), "ShortcutKey_CamMoveBackward"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Left"), "ShortcutKey_CamMoveLeft"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Right"), "ShortcutKey_CamMoveRight"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Up"), "ShortcutKey_CamMoveUp"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Down"), "ShortcutKey_CamMoveDown"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Faster"), "ShortcutKey_CamRun"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Ignore Collisions"), "ShortcutKey_CamNoClip"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Pan Up"), "ShortcutKey_CamPanUp"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Pan Down"), "ShortcutKey_CamPanDown"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Pan Left"), "ShortcutKey_CamPanLeft"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Pan Right"), "ShortcutKey_CamPanRight"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Level the Camera"), "ShortcutKey_CamHorizontal"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Save New Camera"), "ShortcutKey_SaveNewCamera"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Overwrite Camera"), "ShortcutKey_SaveCurrentCamera"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Switch to Home Camera"), "ShortcutKey_SwitchToHomeCamera"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Switch to Next Camera"), "ShortcutKey_SwitchToNextCamera"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Switch to Previous Camera"),
     "ShortcutKey_SwitchToPreviousCamera"},
};

// Refuses id 0 as well as negative ids and those above 55, so the empty entry 0 of the table is
// never read.
bool known(int id) { return id >= kFirstCommand && id <= kLastCommand; }

}  // namespace

QString commandDisplayName(int id) {
    if (!known(id)) return QString();
    // The context must match the one in the QT_TRANSLATE_NOOP entries, or the lookup finds no
    // translation and the English name comes back.
    return QCoreApplication::translate("TamiroQMainWindow", kCommands[id].name);
}

int defaultCommandKey(int id) { return known(id) ? shortcuts::kDefaultKeys[id] : 0; }

QString commandSettingsKey(int id) {
    return known(id) && kCommands[id].settingsKey ? QString::fromLatin1(kCommands[id].settingsKey)
                                                  : QString();
}

QString keyText(int key) {
    // Neither value is a real key, and -1 would otherwise be read as a full set of modifier bits.
    if (key == 0 || key == -1) return QString();
    QString text = QKeySequence(key).toString(QKeySequence::PortableText);
    // A mouse binding holds the button bit where a key code would be, and QKeySequence prints it
    // as an unreadable control character. Shift with bit 1 thus comes out as "Shift+LMB".
    text.replace(QChar(0x0001), QStringLiteral("LMB"));
    text.replace(QChar(0x0002), QStringLiteral("RMB"));
    text.replace(QChar(0x0004), QStringLiteral("MidMB"));
    return text;
}

void applyActionShortcut(QAction* action, int key) {
    if (!action) return;
    // Any key of 0 or below becomes an empty sequence, which clears a shortcut set earlier.
    const QKeySequence sequence = key <= 0 ? QKeySequence() : QKeySequence(key);
    action->setShortcut(sequence);
    QString tip = action->toolTip();
    // The old suffix goes first, so repeated calls don't pile up: "Undo [Ctrl+Z]" becomes "Undo"
    // and then "Undo [Ctrl+Y]". The match starts at the first " [" of a tip that ends in "]", so
    // bracketed text before the key goes too.
    tip.remove(QRegExp(QStringLiteral(" \\[.*\\]$"), Qt::CaseSensitive));
    const QString text = sequence.toString(QKeySequence::NativeText);
    action->setToolTip(text.isEmpty() ? tip : tip + QStringLiteral(" [") + text + QStringLiteral("]"));
}

// The navigation keeps the preset table; the window shows and applies it.
static_assert(kCommandKeyCount == nebx::kNavigationCommandCount);
int32_t navigationPresetBinding(int row, int column) { return nebx::navigationBinding(row, column); }

// The language doesn't enforce the array size in the parameter, so the caller must pass a table of
// 56 entries. The static_assert above ties that number to the preset code's own count.
void applyNavigationPreset(int preset, int32_t keys[kCommandKeyCount]) {
    nebx::applyNavigationPreset(preset, keys);
}

void resetShortcutsToDefaults(int preset, int32_t defaults[kCommandKeyCount],
                              int32_t keys[kCommandKeyCount]) {
    // Starts at 0, unlike the last loop: id 0 is unknown, so defaults[0] is set to 0.
    for (int id = 0; id < kCommandKeyCount; ++id) defaults[id] = defaultCommandKey(id);
    // The preset has to come after the factory keys, which would otherwise overwrite its bindings.
    applyNavigationPreset(preset, defaults);
    applyNavigationPreset(preset, keys);
    for (int id = kFirstCommand; id <= kLastCommand; ++id) keys[id] = defaults[id];
}

void CommandActions::add(int id, QAction* action) {
    // A second add with the same id replaces the first action, which then gets no more key changes
    // from here. The map holds plain pointers and doesn't own the actions, so each must outlive
    // its use here.
    m_actions.insert(id, action);
    // Without factory keys the action keeps the shortcut it came with until setShortcut is called.
    if (m_factoryKeys) applyActionShortcut(action, defaultCommandKey(id));
}

void CommandActions::setShortcut(int id, int key) {
    // An id without an action is passed over, and the key isn't kept for an action added later.
    if (QAction* action = m_actions.value(id, nullptr)) applyActionShortcut(action, key);
}

}  // namespace kestrix
