#include "src/ui/window/window_commands.h"

#include "src/animation/navigation_presets.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QRegExp>

namespace kestrix {

namespace {

constexpr int kShift = Qt::ShiftModifier, kCtrl = Qt::ControlModifier, kAlt = Qt::AltModifier;

struct Command {
    const char* name;
    int key;
    const char* settingsKey;
};

// Indexed by id; the names are translated in the window's context.
const Command kCommands[kLastCommand + 1] = {
    {nullptr, 0, nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Change Focus Distance"), kCtrl | kAlt | Qt::LeftButton,
     "ShortcutMouse_SetFocus"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Change FOV"), 0, nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Dolly Camera Sideways"), 0, nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Orbit Camera"), 0, nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Fine/Smooth Camera Zoom"), 0, nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[M] Roll Camera"), 0, nullptr},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle First Person Mode"), Qt::Key_QuoteLeft, "ShortcutKey_FirstPerson"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Interface"), kCtrl | Qt::Key_QuoteLeft, "ShortcutKey_ToggleUI"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Fullscreen Mode"), kAlt | Qt::Key_Return, "ShortcutKey_Fullscreen"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Fullscreen Mode and Interface"), kAlt | Qt::Key_QuoteLeft,
     "ShortcutKey_ToggleFullscreenAndUI"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Flip Up Axis Z/Y"), Qt::Key_Y, "ShortcutKey_FlipUpAxis"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Play/Pause Animation"), Qt::Key_Space, "ShortcutKey_ToggleAnim"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Pause Rendering"), Qt::Key_Pause, "ShortcutKey_PauseRendering"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Make Selection Invisible"), Qt::Key_V, "ShortcutKey_SetInvisible"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Make Selection Visible"), kShift | Qt::Key_V, "ShortcutKey_SetVisible"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Frame Selected/Scene"), 0, "ShortcutKey_FrameView"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Camera Collision"), Qt::Key_C, "ShortcutKey_ToggleCamCollision"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Clone Selection"), kCtrl | Qt::Key_D, "ShortcutKey_Clone"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "New Light"), Qt::Key_L, "ShortcutKey_NewLight"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Select Parent"), kCtrl | Qt::Key_Up, "ShortcutKey_SelectParent"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Camera Recording"), kCtrl | kShift | Qt::Key_R,
     "ShortcutKey_ToggleRecording"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Toggle Video Recording"), kCtrl | Qt::Key_Backspace,
     "ShortcutKey_ToggleVideoRecording"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Select"), Qt::Key_Q, "ShortcutKey_ToolSelector"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Group Select"), kShift | Qt::Key_Q, "ShortcutKey_ToolGroupSelector"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Translate"), Qt::Key_W, "ShortcutKey_ToolTranslator"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Rotate"), Qt::Key_E, "ShortcutKey_ToolRotator"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Scale"), Qt::Key_R, "ShortcutKey_ToolScaler"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Snap"), Qt::Key_S, "ShortcutKey_ToolSnap"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Pick Focus"), Qt::Key_T, "ShortcutKey_ToolFocusPicker"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Undo"), kCtrl | Qt::Key_Z, "ShortcutKey_Undo"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Redo"), kCtrl | kShift | Qt::Key_Z, "ShortcutKey_Redo"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Undo Camera"), kAlt | Qt::Key_Z, "ShortcutKey_UndoCam"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Redo Camera"), kAlt | kShift | Qt::Key_Z, "ShortcutKey_RedoCam"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Update animated objects"), Qt::Key_U, "ShortcutKey_UpdateFrame"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Copy Viewport to Clipboard"), kCtrl | Qt::Key_C,
     "ShortcutKey_CopyViewportToClipboard"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "High Quality Render Setup"), kCtrl | Qt::Key_R, "ShortcutKey_RenderSetup"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Always On Top"), kCtrl | kAlt | Qt::Key_T, "ShortcutKey_AlwaysOnTop"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Forward"), Qt::Key_W, "ShortcutKey_CamMoveForward"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Backward"), Qt::Key_S, "ShortcutKey_CamMoveBackward"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Left"), Qt::Key_A, "ShortcutKey_CamMoveLeft"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Right"), Qt::Key_D, "ShortcutKey_CamMoveRight"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Up"), Qt::Key_E, "ShortcutKey_CamMoveUp"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Down"), Qt::Key_Q, "ShortcutKey_CamMoveDown"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Move Faster"), kShift, "ShortcutKey_CamRun"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Ignore Collisions"), kCtrl, "ShortcutKey_CamNoClip"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Pan Up"), Qt::Key_Up, "ShortcutKey_CamPanUp"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Pan Down"), Qt::Key_Down, "ShortcutKey_CamPanDown"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Pan Left"), Qt::Key_Left, "ShortcutKey_CamPanLeft"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "[RMB] Camera Pan Right"), Qt::Key_Right, "ShortcutKey_CamPanRight"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Level the Camera"), Qt::Key_X, "ShortcutKey_CamHorizontal"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Save New Camera"), kCtrl | Qt::Key_K, "ShortcutKey_SaveNewCamera"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Overwrite Camera"), kCtrl | kShift | Qt::Key_K,
     "ShortcutKey_SaveCurrentCamera"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Switch to Home Camera"), Qt::Key_Home, "ShortcutKey_SwitchToHomeCamera"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Switch to Next Camera"), Qt::Key_PageDown, "ShortcutKey_SwitchToNextCamera"},
    {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Switch to Previous Camera"), Qt::Key_PageUp,
     "ShortcutKey_SwitchToPreviousCamera"},
};

bool known(int id) { return id >= kFirstCommand && id <= kLastCommand; }

}  // namespace

QString commandDisplayName(int id) {
    if (!known(id)) return QString();
    return QCoreApplication::translate("TamiroQMainWindow", kCommands[id].name);
}

int defaultCommandKey(int id) { return known(id) ? kCommands[id].key : 0; }

QString commandSettingsKey(int id) {
    return known(id) && kCommands[id].settingsKey ? QString::fromLatin1(kCommands[id].settingsKey) : QString();
}

QString keyText(int key) {
    if (key == 0 || key == -1) return QString();
    QString text = QKeySequence(key).toString(QKeySequence::PortableText);
    text.replace(QChar(0x0001), QStringLiteral("LMB"));
    text.replace(QChar(0x0002), QStringLiteral("RMB"));
    text.replace(QChar(0x0004), QStringLiteral("MidMB"));
    return text;
}

void applyActionShortcut(QAction* action, int key) {
    if (!action) return;
    const QKeySequence sequence = key <= 0 ? QKeySequence() : QKeySequence(key);
    action->setShortcut(sequence);
    QString tip = action->toolTip();
    tip.remove(QRegExp(QStringLiteral(" \\[.*\\]$"), Qt::CaseSensitive));
    const QString text = sequence.toString(QKeySequence::NativeText);
    action->setToolTip(text.isEmpty() ? tip : tip + QStringLiteral(" [") + text + QStringLiteral("]"));
}

// The navigation keeps the preset table; the window shows and applies it.
static_assert(kCommandKeyCount == nebx::kNavigationCommandCount);
int32_t navigationPresetBinding(int row, int column) { return nebx::navigationBinding(row, column); }

void applyNavigationPreset(int preset, int32_t keys[kCommandKeyCount]) { nebx::applyNavigationPreset(preset, keys); }

void resetShortcutsToDefaults(int preset, int32_t defaults[kCommandKeyCount], int32_t keys[kCommandKeyCount]) {
    for (int id = 0; id < kCommandKeyCount; ++id) defaults[id] = defaultCommandKey(id);
    applyNavigationPreset(preset, defaults);
    applyNavigationPreset(preset, keys);
    for (int id = kFirstCommand; id <= kLastCommand; ++id) keys[id] = defaults[id];
}

void CommandActions::add(int id, QAction* action) {
    m_actions.insert(id, action);
    if (m_factoryKeys) applyActionShortcut(action, defaultCommandKey(id));
}

void CommandActions::setShortcut(int id, int key) {
    if (QAction* action = m_actions.value(id, nullptr)) applyActionShortcut(action, key);
}

}  // namespace kestrix
