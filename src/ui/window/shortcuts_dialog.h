// Capturing a new key for one user command: the rules a pressed key must pass, the conflict
// with another command's key, and the capturer that holds the keyboard and the mouse until the
// next key press or release.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QKeyEvent;

namespace kestrix {

class AppWindowHost;
class TamiroQMainWindow;

// What a key press does to the capture of command's key (keys: the keys in force, 56 entries).
struct CaptureDecision {
    enum Kind {
        kIgnore,    // a reserved key, Escape or a modifier alone: the capture goes on
        kRefuse,    // modifiers on a camera movement: "Not allowed!"
        kConflict,  // another command holds the combination: asked before it moves
        kAssign,    // the combination becomes the command's key
    };
    Kind kind = kIgnore;
    int32_t combination = 0;
    int conflicting = -1;  // the command holding it (kConflict)
};
// key: the code the capture reads (captureKeyCode); modifiers: Qt's keyboard modifier bits.
CaptureDecision decideCapture(int command, int32_t key, int32_t modifiers, const int32_t keys[56]);

// The key code of a captured press: the Qt key, or the US-layout virtual key of its place for
// keys outside Latin-1, as the viewport matches them.
int32_t captureKeyCode(const QKeyEvent& event);

// "The shorcut "<b>Ctrl+W</b>" is already assigned to ..." as the conflict question asks it.
QString shortcutConflictText(int32_t combination, int conflicting, int command);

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
