// The window's rules as plain values: palette, commands, viewport state, status colours,
// window size, close prompt and web addresses.
#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QPalette>
#include <QUrl>

#include "src/app/shortcut_table.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/web_links.h"
#include "src/ui/window/window_commands.h"

namespace kestrix {
namespace {

// Checks the window's rules through functions that take plain values, so no main window is built.
// Most tests walk a table of inputs and expected answers and stream the input into the failure
// message, which tells which row broke. The checks in the loops are EXPECTs: one wrong row does
// not hide the rows after it. The command tests share one numbering, in which an id picks the
// display name, the factory key and the settings key.
TEST(AppPalette, HoldsTheDarkColoursOnce) {
    const QPalette& p = appPalette();
    // Equal addresses show that both calls return the same object, not a palette built per call.
    EXPECT_EQ(&p, &appPalette());
    struct Case {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QColor colour;
    };
    // The rows include roles whose colour depends on the group: Button is 59 when active but 130
    // when disabled, Dark is 28 when active but 130 when inactive. BrightText is 82 in both groups
    // listed.
    const Case cases[] = {
        {QPalette::Active, QPalette::WindowText, {255, 255, 255}},
        {QPalette::Disabled, QPalette::WindowText, {130, 130, 130}},
        {QPalette::Disabled, QPalette::Button, {130, 130, 130}},
        {QPalette::Active, QPalette::Button, {59, 59, 59}},
        {QPalette::Active, QPalette::Dark, {28, 28, 28}},
        {QPalette::Inactive, QPalette::Dark, {130, 130, 130}},
        {QPalette::Inactive, QPalette::Light, {71, 71, 71}},
        {QPalette::Active, QPalette::Window, {39, 39, 39}},
        {QPalette::Disabled, QPalette::Base, {39, 39, 39}},
        {QPalette::Inactive, QPalette::Highlight, {122, 183, 210}},
        {QPalette::Active, QPalette::HighlightedText, {0, 0, 0}},
        {QPalette::Disabled, QPalette::AlternateBase, {83, 164, 198}},
        {QPalette::Active, QPalette::PlaceholderText, {130, 130, 130}},
        {QPalette::Active, QPalette::LinkVisited, {83, 164, 198}},
        {QPalette::Active, QPalette::BrightText, {82, 82, 82}},
        {QPalette::Disabled, QPalette::BrightText, {82, 82, 82}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.color(c.group, c.role), c.colour) << int(c.group) << " " << int(c.role);
}

TEST(AppPalette, AccentColoursHaveFourKeys) {
    const QMap<int, QColor>& a = accentColors();
    EXPECT_EQ(&a, &accentColors());
    ASSERT_EQ(a.size(), 4);
    EXPECT_EQ(a.value(0), QColor(215, 152, 49));
    EXPECT_EQ(a.value(1), QColor(231, 69, 73));
    EXPECT_EQ(a.value(2), QColor(142, 185, 85));
    EXPECT_EQ(a.value(3), QColor(227, 187, 76));
    // QMap::value answers a missing key with a default QColor, which is invalid, and inserts
    // nothing into the shared map.
    EXPECT_FALSE(a.value(4).isValid());
}

// Ids outside 1 to 55 give an empty name, not a failure; 0, 56 and -1 test both edges. Qt compares
// a null and an empty QString as equal, so either passes.
TEST(WindowCommands, DisplayNamesCoverOneToFiftyFive) {
    const struct {
        int id;
        const char* name;
    } cases[] = {{0, ""},
                 {56, ""},
                 {-1, ""},
                 {1, "[M] Change Focus Distance"},
                 {12, "Play/Pause Animation"},
                 {44, "[RMB] Camera Move Faster"},
                 {55, "Switch to Previous Camera"}};
    for (const auto& c : cases) EXPECT_EQ(commandDisplayName(c.id), QString(c.name)) << c.id;
    // The sweep finds a gap between the sampled ids, such as a new command left without a name.
    for (int id = 1; id <= 55; ++id) EXPECT_FALSE(commandDisplayName(id).isEmpty()) << id;
}

// A missing factory key and a missing settings key are separate things: command 2 has neither,
// while command 16 has no factory key but still has a settings key.
TEST(WindowCommands, FactoryKeysAndTheirTexts) {
    const struct {
        int id;
        const char* text;
        const char* settingsKey;
    } cases[] = {
        {1, "Ctrl+Alt+LMB", "ShortcutMouse_SetFocus"},
        {2, "", ""},
        {16, "", "ShortcutKey_FrameView"},
        {9, "Alt+Return", "ShortcutKey_Fullscreen"},
        {12, "Space", "ShortcutKey_ToggleAnim"},
        {31, "Ctrl+Shift+Z", "ShortcutKey_Redo"},
        {33, "Alt+Shift+Z", "ShortcutKey_RedoCam"},
        {54, "PgDown", "ShortcutKey_SwitchToNextCamera"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyText(defaultCommandKey(c.id)), QString(c.text)) << c.id;
        EXPECT_EQ(commandSettingsKey(c.id), QString(c.settingsKey)) << c.id;
    }
    // One integer holds modifiers and a mouse button together: Qt's Alt modifier is 0x08000000 and
    // its middle button is 4.
    EXPECT_EQ(keyText(0x08000004), QString("Alt+MidMB"));
    // A lone modifier is a key of its own.
    EXPECT_EQ(defaultCommandKey(44), int(Qt::ShiftModifier));
    EXPECT_EQ(defaultCommandKey(45), int(Qt::ControlModifier));
}

// The window's factory keys and the ones the viewport's key handling is built on are one table.
TEST(WindowCommands, FactoryKeysAreTheViewportsDefaults) {
    // Both tables must have the same length before the loop indexes one by the other's count; a
    // mismatch stops the build instead of reading past the end.
    static_assert(kCommandKeyCount == shortcuts::kCount);
    for (int id = 0; id < kCommandKeyCount; ++id)
        EXPECT_EQ(defaultCommandKey(id), shortcuts::kDefaultKeys[id]) << id;
    // The shortcut table has key constants of its own. Each has to equal Qt's code, or a key event
    // from Qt would not match it.
    EXPECT_EQ(shortcuts::kKeyEscape, int(Qt::Key_Escape));
    EXPECT_EQ(shortcuts::kKeyF12, int(Qt::Key_F12));
    EXPECT_EQ(shortcuts::kKeyDelete, int(Qt::Key_Delete));
    EXPECT_EQ(shortcuts::kKeyControl, int(Qt::Key_Control));
    EXPECT_EQ(shortcuts::kKeyAlt, int(Qt::Key_Alt));
    EXPECT_EQ(shortcuts::kKeyShift, int(Qt::Key_Shift));
}

// The steps run on one action, so each starts from the tooltip the last one left. The second must
// replace [Ctrl+Z] with [Alt+Z] and not append to it, and key 0 takes away both the bracket and
// the shortcut.
TEST(WindowCommands, ActionShortcutKeepsOneBracketedKey) {
    QAction action("Undo");
    action.setToolTip("Undo the last change");
    const struct {
        int key;
        const char* tip;
        const char* shortcut;
    } steps[] = {
        {Qt::ControlModifier | Qt::Key_Z, "Undo the last change [Ctrl+Z]", "Ctrl+Z"},
        {Qt::AltModifier | Qt::Key_Z, "Undo the last change [Alt+Z]", "Alt+Z"},
        {0, "Undo the last change", ""},
        {Qt::Key_U, "Undo the last change [U]", "U"},
    };
    for (const auto& s : steps) {
        applyActionShortcut(&action, s.key);
        EXPECT_EQ(action.toolTip(), QString(s.tip));
        // PortableText spells keys the same on every platform; the native form may differ.
        EXPECT_EQ(action.shortcut().toString(QKeySequence::PortableText), QString(s.shortcut));
    }
}

// With several bits set, one state wins. The rows show loading ahead of paused and idle, these two
// ahead of live link, high quality ahead of camera recording, that ahead of capture, and capture
// ahead of live link. Live link still changes paused and idle: it adds its words to the text and
// turns the colour from {243, 184, 48} to {122, 183, 210}. The resolution is hidden in the rows
// with a dashed or dotted frame.
TEST(ViewportState, PriorityTextsColoursAndFrames) {
    const struct {
        int bits;
        const char* text;
        QColor colour;
        // The whole style sheet in the row for 0, only the border's line style in the others.
        const char* frame;
        bool resolution;
    } cases[] = {
        {0, "RENDERING", {130, 130, 130}, "QFrame { margin: 2px; border: none; }", true},
        {kViewportPaused | kViewportLiveLink, "PAUSED LIVE LINK", {122, 183, 210}, "dashed", false},
        {kViewportPaused | kViewportCapture, "PAUSED", {243, 184, 48}, "dashed", false},
        {kViewportIdle | kViewportLiveLink, "IDLE LIVE LINK", {122, 183, 210}, "dotted", false},
        {kViewportIdle | kViewportHighQuality, "IDLE", {243, 184, 48}, "dotted", false},
        {kViewportHighQuality | kViewportCameraRecording, "HQ RENDERING", {119, 178, 42}, "solid", true},
        {kViewportCameraRecording | kViewportCapture, "CAMERA RECORDING", {231, 69, 73}, "solid", true},
        {kViewportCapture | kViewportLiveLink, "VIEWPORT CAPTURE", {177, 96, 159}, "solid", true},
        {kViewportLiveLink, "LIVE LINK", {122, 183, 210}, "solid", true},
        {kViewportLoading | kViewportPaused | kViewportLiveLink,
         "LOADING SCENE",
         {122, 183, 210},
         "dotted",
         false},
        {kViewportLoading | kViewportIdle, "LOADING SCENE", {122, 183, 210}, "dotted", false},
    };
    for (const auto& c : cases) {
        const ViewportStateLook look = viewportStateLook(c.bits);
        EXPECT_EQ(look.text, QString(c.text)) << c.bits;
        EXPECT_EQ(look.color, c.colour) << c.bits;
        EXPECT_EQ(look.showResolution, c.resolution) << c.bits;
        // For camera recording this gives a border of "2px solid #e74549". A 2px margin without a
        // border and a 2px border without a margin take the same room, so the content keeps its
        // place when the state changes.
        const QString frame =
            c.bits == 0 ? QString(c.frame)
                        : QString("QFrame { margin: 0px; border: 2px %1 %2; }").arg(c.frame, c.colour.name());
        EXPECT_EQ(look.frameStyle, frame) << c.bits;
    }
}

// The value falls evenly from 1 to 0.5 over 2500 units of time and climbs back over the next 2500:
// at 2250 from 1000, 1250 have passed, half the fall, hence 0.75. The last row has now before t0,
// 4000 apart, and must still stay within the range, at 0.8.
TEST(ViewportState, BlinkFallsToHalfAndBack) {
    const struct {
        int64_t now, t0;
        float value;
    } cases[] = {{1000, 1000, 1.0f},  {2250, 1000, 0.75f}, {3500, 1000, 0.5f},
                 {4750, 1000, 0.75f}, {6000, 1000, 1.0f},  {500, 4500, 0.8f}};
    for (const auto& c : cases) EXPECT_NEAR(viewportBlinkValue(c.now, c.t0), c.value, 1e-5f) << c.now;
}

// The words are found in any case and inside longer ones, as in ERRORS. Error is looked at before
// warning, so a text with both is red; a text with neither gets an empty style.
TEST(StatusMessage, ErrorsRedWarningsYellow) {
    const struct {
        const char* text;
        const char* style;
    } cases[] = {{"Loading error", "QStatusBar { color: red }"},
                 {"ERRORS everywhere", "QStatusBar { color: red }"},
                 {"a warning and an Error", "QStatusBar { color: red }"},
                 {"Warning: slow", "QStatusBar { color: yellow }"},
                 {"Scene loaded", ""},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(statusStyleFor(c.text), QString(c.style)) << c.text;
}

// There are two sizes and no scaling between or beyond them: 1900 still gets the small one, 1901
// the large one.
TEST(MainWindowRules, SizeByScreenWidth) {
    const struct {
        int width;
        QSize size;
    } cases[] = {{1280, {1240, 680}}, {1900, {1240, 680}}, {1901, {1880, 1000}}, {3840, {1880, 1000}}};
    for (const auto& c : cases) EXPECT_EQ(mainWindowSizeForScreenWidth(c.width), c.size) << c.width;
}

// No stack means no prompt, and console mode suppresses the prompt for a stack that otherwise
// asks. The pairs {0, -1} and {3, 2} close without asking, {1, -1} asks. The pair {-1, -2} also
// differs by one yet asks, so the difference alone does not decide.
TEST(MainWindowRules, ClosePrompt) {
    const struct {
        bool console;
        std::optional<UndoStackPosition> stack;
        bool prompt;
    } cases[] = {
        {false, std::nullopt, false},
        {false, UndoStackPosition{0, -1}, false},
        {false, UndoStackPosition{1, -1}, true},
        {false, UndoStackPosition{3, 2}, false},
        {false, UndoStackPosition{-1, -2}, true},
        {true, UndoStackPosition{1, -1}, false},
    };
    // 99 is only a label in the failure message for a row without a stack, which must not be
    // dereferenced.
    for (const auto& c : cases)
        EXPECT_EQ(closeNeedsPrompt(c.console, c.stack), c.prompt)
            << c.console << " " << (c.stack ? c.stack->position : 99);
}

// Port 0 accepts whatever port the address has; another value must match it, so 9000 fails against
// 8443. The scheme must be https and the host must match as a whole: a longer name that begins
// with localhost fails, and so does the word in the query.
TEST(WebLinks, OnlyTheLoopbackServiceIsLocal) {
    const struct {
        const char* url;
        int port;
        bool local;
    } cases[] = {
        {"https://localhost/", 0, true},
        {"https://127.0.0.1:8443/browse", 0, true},
        {"https://LOCALHOST:8443/", 8443, true},
        {"https://localhost:9000/", 8443, false},
        {"http://localhost/", 0, false},
        {"https://localhost.attacker.example/", 0, false},
        {"https://127.0.0.1.attacker.example/", 0, false},
        {"https://user@attacker.example/?localhost", 0, false},
        {"file:///etc/passwd", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLocalServiceUrl(QUrl(c.url), c.port), c.local) << c.url;
}

// The asset page falls back to plain http only on this machine: elsewhere anyone on the way
// could make the secure address fail and serve a page of their own.
TEST(WebLinks, OnlyTheLocalServiceIsAskedForItsPlainPage) {
    // The scheme rule is the reverse of the one above: plain http passes and https does not. There
    // is no port argument, so the port does not matter, and a host on the private network is not
    // this machine.
    const struct {
        const char* url;
        bool local;
    } cases[] = {
        {"http://localhost:8081/app", true},
        {"http://127.0.0.1:8081", true},
        {"HTTP://LocalHost/", true},
        {"https://localhost:8082", false},
        {"http://assets.example.org:8081", false},
        {"http://10.0.0.5:8081", false},
        {"http://localhost.example.org", false},
        {"http://user@attacker.example/?localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLocalPlainServiceUrl(QUrl(c.url)), c.local) << c.url;
}

TEST(WebLinks, OnlyWebAddressesLeaveTheProgram) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {{"https://example.org/docs", true}, {"http://example.org", true},
                 {"file:///home/x/run.sh", false},   {"mailto:a@example.org", false},
                 {"custom-handler:do", false},       {"https://", false}};
    for (const auto& c : cases) EXPECT_EQ(mayOpenExternally(QUrl(c.url)), c.allowed) << c.url;
    // The opening function applies the rule itself and reports the refusal by returning false. An
    // allowed address here could start a browser on the machine that runs the test.
    EXPECT_FALSE(openExternalUrl(QUrl("file:///etc/passwd")));
}

}  // namespace
}  // namespace kestrix
