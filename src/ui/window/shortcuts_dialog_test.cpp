// The capture rules, and the shortcuts dialog on the real main window and application under the
// offscreen platform (the Xvfb test drives the capture through a real keyboard grab).
#include "src/ui/window/shortcuts_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "src/animation/navigation_presets.h"
#include "src/app/shortcut_table.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/box_titles_test.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {
namespace {

// kModifiers leaves the keypad bit out, so masking with it splits a combination into Ctrl, Alt and
// Shift on one side and the key code on the other. The keypad bit is passed on its own where a
// case needs it and stays part of the combination that comes back.
constexpr int32_t kCtrlBit = Qt::ControlModifier, kAltBit = Qt::AltModifier, kShiftBit = Qt::ShiftModifier,
                  kKeypadBit = Qt::KeypadModifier, kModifiers = kCtrlBit | kAltBit | kShiftBit;

// A private copy of the key table for each test, so a test may overwrite entries without touching
// another. The factory keys are copied first and preset 0 is applied over them; the other way
// round, the copy would wipe out whatever the preset had written.
struct Keys {
    int32_t k[56];
    Keys() {
        std::copy(std::begin(shortcuts::kDefaultKeys), std::end(shortcuts::kDefaultKeys), k);
        nebx::applyNavigationPreset(0, k);
    }
};

TEST(CaptureRules, ReservedKeysAreIgnoredCameraMovesRefuseModifiersAndToolKeysShareWithThem) {
    using K = CaptureDecision;
    Keys keys;
    // Each row is one press for one command, judged against the unchanged table. A conflicting
    // value of -1 means nobody holds the combination, while the command's own number, as with 27
    // and R, means it already has the key and may simply be given it again.
    const struct {
        const char* what;
        int command;
        int32_t key, modifiers;
        K::Kind kind;
        int conflicting;
    } cases[] = {
        {"F5 alone loads a camera", 36, Qt::Key_F5, 0, K::kIgnore, -1},
        {"Shift+F5 is free", 36, Qt::Key_F5, kShiftBit, K::kAssign, -1},
        {"3 restores a selection", 36, Qt::Key_3, 0, K::kIgnore, -1},
        {"Ctrl+3 saves one", 36, Qt::Key_3, kCtrlBit, K::kIgnore, -1},
        {"Alt+3 is free", 36, Qt::Key_3, kAltBit, K::kAssign, -1},
        {"Escape cancels", 36, Qt::Key_Escape, kCtrlBit, K::kIgnore, -1},
        {"Shift alone", 36, Qt::Key_Shift, kShiftBit, K::kIgnore, -1},
        {"Alt alone", 36, Qt::Key_Alt, kAltBit, K::kIgnore, -1},
        {"W for Select is Translate's", 23, Qt::Key_W, 0, K::kConflict, 25},
        {"Ctrl+W for moving forward", 38, Qt::Key_W, kCtrlBit, K::kRefuse, -1},
        {"a keypad key alone for moving forward", 38, Qt::Key_8, kKeypadBit, K::kAssign, -1},
        {"the key the command holds", 27, Qt::Key_R, 0, K::kAssign, 27},
        {"Undo's key for Always On Top", 37, Qt::Key_Z, kCtrlBit, K::kConflict, 30},
        {"Save Scene's Ctrl+S for Save New Camera", 51, Qt::Key_S, kCtrlBit, K::kReserved, -1},
        {"Open Scene's Ctrl+O", 36, Qt::Key_O, kCtrlBit, K::kReserved, -1},
        {"Alt+S is free", 51, Qt::Key_S, kAltBit, K::kAssign, -1},
    };
    for (const auto& c : cases) {
        const CaptureDecision d = decideCapture(c.command, c.key, c.modifiers, keys.k);
        EXPECT_EQ(d.kind, c.kind) << c.what;
        // An ignored press carries no result, so its combination is not compared. For every other
        // kind it must be the modifier bits joined to the key code: Alt+3 gives Qt::AltModifier |
        // Qt::Key_3.
        if (c.kind != K::kIgnore) {
            EXPECT_EQ(d.combination, c.modifiers | c.key) << c.what;
        }
        // The holder has a meaning only when a key is assigned or disputed. The -1 in the kRefuse
        // and kReserved rows is a filler that is never compared.
        if (c.kind == K::kConflict || c.kind == K::kAssign) {
            EXPECT_EQ(d.conflicting, c.conflicting) << c.what;
        }
    }
    // Translate's W while moving forward holds W too: no conflict across the two groups.
    keys.k[25] = 0;
    // With Translate's own entry emptied, the only W left in the table is that of command 38, a
    // camera movement. Expecting -1 proves that the search passes over it when a tool asks for the
    // key.
    CaptureDecision d = decideCapture(25, Qt::Key_W, 0, keys.k);
    EXPECT_EQ(d.kind, K::kAssign);
    EXPECT_EQ(d.conflicting, -1);
    // Q is held twice in this table, by Select (23) and by Move Down (43). Asked for a camera
    // movement, the search must pass over the lower number 23 and report 43, which shows that the
    // two groups are kept apart in this direction too.
    d = decideCapture(38, Qt::Key_Q, 0, keys.k);
    EXPECT_EQ(d.kind, K::kConflict) << "Q is also Move Down's";
    EXPECT_EQ(d.conflicting, 43);
    // Entry 0 is no command: whatever it holds takes no key from anyone.
    keys.k[0] = Qt::Key_J;
    // J is held by entry 0 alone here, so a search that began at index 0 would report a holder of
    // 0 instead of -1.
    d = decideCapture(25, Qt::Key_J, 0, keys.k);
    EXPECT_EQ(d.kind, K::kAssign);
    EXPECT_EQ(d.conflicting, -1);
}

TEST(CaptureRules, AFileMenuEntrysKeyIsRefusedNamingTheEntry) {
    Keys keys;
    // The entries hold the platform's standard keys: Save As and Quit have none under some
    // keyboard schemes (Save As on a plain X11 desktop, both under the offscreen platform).
    const struct {
        // The names are written as the message shows them, without the mnemonic ampersand: the
        // table's "Save I&mage..." has to come out as "Save Image...".
        QKeySequence::StandardKey key;
        const char* entry;
    } cases[] = {{QKeySequence::Open, "Open Scene..."},
                 {QKeySequence::Save, "Save Scene"},
                 {QKeySequence::SaveAs, "Save Image..."},
                 {QKeySequence::Quit, "Quit"}};
    int checked = 0;
    // A standard key can have several bindings or none. Each binding is tried, and an entry
    // without one passes the inner loop without a check, which is why the checks are counted.
    for (const auto& c : cases)
        for (const QKeySequence& sequence : QKeySequence::keyBindings(c.key)) {
            const int32_t combination = sequence[0];
            // The sequence's first chord is an int holding modifiers and key together, so it is
            // taken apart again into the two arguments. Ctrl+S becomes Qt::Key_S and
            // Qt::ControlModifier, and the decision must join them back to the same number for the
            // text below to match.
            const CaptureDecision d =
                decideCapture(51, combination & ~kModifiers, combination & kModifiers, keys.k);
            // Fatal on purpose of the next check: reservedEntry is null unless the kind is
            // kReserved, and the text is built from it.
            ASSERT_EQ(d.kind, CaptureDecision::kReserved) << c.entry;
            EXPECT_EQ(shortcutReservedText(d.combination, d.reservedEntry),
                      QString("\"%1\" is the key of File > %2, which cannot be given to another command.")
                          .arg(sequence.toString(QKeySequence::NativeText), c.entry));
            ++checked;
        }
    // Without this floor the test would pass on a platform where the loops found no binding at
    // all.
    EXPECT_GE(checked, 2) << "Open and Save have keys everywhere";
}

// The argument order is easy to swap: first the combination, then the command that holds it now
// (25, Translate), then the one asking for it (23, Select). Both are ints, so the compiler would
// not notice a mix-up.
TEST(CaptureRules, TheConflictQuestionNamesBothCommands) {
    EXPECT_EQ(
        shortcutConflictText(Qt::Key_W, 25, 23),
        QString("The shortcut \"<b>W</b>\" is already assigned to \"<b>Translate</b>\".\nWould you like to "
                "reassign it to \"<b>Select</b>\"?"));
}

using testing::answerKeepingTitle;
using testing::g_answer;
using testing::g_titles;

// The fixture bears the same name as the class it tests. Inside this unnamed namespace the plain
// name means the fixture, and the tests reach the real object through window->panels().shortcuts.
class ShortcutsDialog : public testing::WindowOnCore {
protected:
    // The base prepares first, then the window starts; the macro is needed because a fatal failure
    // inside a called function ends only that function. The box titles and the answer are globals
    // that outlive a test, so they are set anew here. From then on a message box is answered with
    // g_answer and its title is kept in g_titles, Yes being the answer until a test changes it.
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
        g_titles.clear();
        g_answer = kButtonYes;
        setAppMessageBoxHandler(answerKeepingTitle);
    }
    // The index follows the order of tables(): 0 General, 1 Navigation, 2 Camera, 3 Tools, 4
    // Selection, 5 Animation editor.
    QTableWidget* table(int index) { return window->panels().shortcuts->tables().at(index); }
    // The row of a command in a table, -1 when it has none.
    int rowOf(QTableWidget* t, int id) {
        // The command's number is kept in the key column's user data. A row without such data
        // would read as 0 through toInt(), so isValid() keeps a search for 0 from matching it.
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 1) && t->item(r, 1)->data(Qt::UserRole).toInt() == id &&
                t->item(r, 1)->data(Qt::UserRole).isValid())
                return r;
        return -1;
    }
    QString keyShown(int tableIndex, int id) {
        const int r = rowOf(table(tableIndex), id);
        return r < 0 ? QString("<none>") : table(tableIndex)->item(r, 1)->text();
    }
    // The event goes straight to the target and is handled before the call returns, so the result
    // can be checked on the next line. sendEvent does not take ownership, which allows the event
    // to live on the stack. No release follows; a test that needs one sends it itself.
    void press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(target, &down);
    }
};

TEST_F(ShortcutsDialog, TheWindowsActionsCarryTheApplicationsKeys) {
    EXPECT_EQ(window->commands().action(30)->shortcut(), QKeySequence(int(Qt::CTRL) | int(Qt::Key_Z)));
    EXPECT_EQ(window->commands().action(16)->shortcut(), QKeySequence(Qt::Key_Z)) << "3ds Max frames with Z";
    // The tooltip ends with the key in square brackets. The row menu's test relies on the same
    // form when it checks that a deleted key takes the bracket away.
    EXPECT_TRUE(window->commands().action(30)->toolTip().endsWith(" [Ctrl+Z]"));
    QAction* entry = nullptr;
    // The search goes one level deep, through the entries directly in each top-level menu, and
    // needs every action of the menu bar to have a menu. The text is compared with its ampersand,
    // as the action stores it.
    for (QAction* menu : window->menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->text() == "Mouse and Key &Shortcuts...") entry = a;
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_TRUE(window->commands().action(11)->isEnabled()) << "Flip Up Axis";
    EXPECT_TRUE(window->recordingActions()->recordCameraAction()->isEnabled());
}

TEST_F(ShortcutsDialog, TheRecordActionRecordsAWalkthroughIntoANewCamera) {
    QAction* record = window->recordingActions()->recordCameraAction();
    ASSERT_TRUE(record->isEnabled());
    record->trigger();
    EXPECT_TRUE(app->cameraController().walkthroughRecording());
    nebx::CameraConfig* camera = app->cameraController().recordedWalkthrough();
    ASSERT_TRUE(camera);
    // Bit 2 of the viewport's state goes with the recording: set after the first trigger, clear
    // after the second, and clear again when the application ends the third.
    EXPECT_EQ(window->viewport().state() & 2, 2);
    record->trigger();
    EXPECT_FALSE(app->cameraController().walkthroughRecording());
    EXPECT_EQ(app->cameraController().recordedWalkthrough(), nullptr);
    EXPECT_EQ(window->viewport().state() & 2, 0);
    // The application stopping it (its camera went) switches the action off.
    record->trigger();
    // Checked before the application stops the recording; if the action had not been on, finding
    // it off afterwards would prove nothing.
    ASSERT_TRUE(record->isChecked());
    app->mainWindow()->stopCameraRecording();
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(window->viewport().state() & 2, 0);
}

TEST_F(ShortcutsDialog, TheTimelineResolutionFollowsThePlaybackSettingsAndAFileShowsInThem) {
    PlaybackSettingsPanel* panel = window->panels().animationBar->playbackSettings();
    // Starting from the unticked state makes the next setChecked(true) a real change, since a
    // check box signals only when its state changes.
    panel->forceResolution()->setChecked(false);
    EXPECT_EQ(app->renderSettings().timelineResolution(), QSize(0, 0));
    panel->forceResolution()->setChecked(true);
    EXPECT_EQ(app->renderSettings().timelineResolution(), QSize(1280, 720));
    // The width follows from the locked ratio: 640 * 1280 / 720 = 1137.8, rounded to 1138.
    panel->heightBox()->setValue(640);  // the aspect is locked
    EXPECT_EQ(app->renderSettings().timelineResolution(), QSize(1138, 640));
    panel->forceResolution()->setChecked(false);
    EXPECT_EQ(app->renderSettings().timelineResolution(), QSize(0, 0));
    // From a scene-changes file: the fields show it, and nothing is announced back.
    app->onTimelineResolutionChange(800, 400, true);
    EXPECT_TRUE(panel->forceResolution()->isChecked());
    EXPECT_EQ(panel->widthBox()->value(), 800);
    EXPECT_EQ(panel->heightBox()->value(), 400);
    EXPECT_DOUBLE_EQ(panel->aspectBox()->value(), 2.0);
    // isHidden() tells whether the field itself was hidden, whatever its parents do. isVisible()
    // would also be false when a parent is not on screen.
    EXPECT_FALSE(panel->widthBox()->isHidden());
    EXPECT_EQ(app->renderSettings().timelineResolution(), QSize(800, 400));
    // A size of 0 x 0 stands for no forced resolution, so it unticks the box and hides the fields
    // instead of showing zeros in them.
    app->onTimelineResolutionChange(0, 0, true);
    EXPECT_FALSE(panel->forceResolution()->isChecked());
    EXPECT_TRUE(panel->widthBox()->isHidden());
    EXPECT_EQ(app->renderSettings().timelineResolution(), QSize(0, 0));
}

TEST_F(ShortcutsDialog, PlayRunsThePlaybackAndShowsWhatTheApplicationDoes) {
    QAction* play = window->commands().action(12);
    ASSERT_TRUE(play->isEnabled());
    play->trigger();
    EXPECT_TRUE(app->frameLoop().playing());
    EXPECT_EQ(play->text(), QString("Pause"));
    // The opposite direction: the application stops the playback by itself and the action has to
    // follow, in its check mark and in its text.
    app->onToggleAnimation(false);
    EXPECT_FALSE(play->isChecked());
    EXPECT_EQ(play->text(), QString("Play"));
}

TEST_F(ShortcutsDialog, TheDevicesDialogsSelectionBecomesTheApplications) {
    EXPECT_TRUE(window->menuBar()->devicesEntry()->isEnabled()) << "the window runs its own devices dialog";
    app->onDeviceSelection(QVector<int>{0});
    QVector<int> offered;
    bool accept = false;
    window->menuBar()->setDevicesDialog([&](QVector<int>& selection) {
        offered = selection;
        selection = {1, 0};
        return accept;
    });
    ASSERT_TRUE(window->menuBar()->devicesEntry()->isEnabled());
    window->menuBar()->devicesEntry()->trigger();
    EXPECT_EQ(offered, QVector<int>{0});
    EXPECT_EQ(app->deviceSelection().count(), 1) << "cancelled";
    accept = true;
    window->menuBar()->devicesEntry()->trigger();
    ASSERT_EQ(app->deviceSelection().count(), 2);
    // The order counts as well as the members: {1, 0} must arrive with device 1 first.
    EXPECT_EQ(app->deviceSelection()[0], 1);
    EXPECT_EQ(app->deviceSelection()[1], 0);
}

TEST_F(ShortcutsDialog, TheDialogHasItsSixTablesWithTheirRowsInOrder) {
    EXPECT_EQ(table(0)->rowCount(), 0) << "empty until the dialog is first shown";
    window->panels().shortcuts->show();
    QDialog* dialog = window->panels().shortcuts->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QString("Mouse and Key Shortcuts"));
    EXPECT_EQ(dialog->size(), QSize(380, 500));
    EXPECT_EQ(dialog->minimumSize(), QSize(300, 300));
    auto* tabs = dialog->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    const QStringList tips = {"General shortcuts", "Navigation shortcuts", "Camera shortcuts",
                              "Tools shortcuts",   "Selection shortcuts",  "Animation editor shortcuts"};
    ASSERT_EQ(tabs->count(), 6);
    // The tabs show an icon and no text, so the tooltip is the one place where a tab's name can be
    // read.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tabs->tabToolTip(i), tips[i]);
        EXPECT_TRUE(tabs->tabText(i).isEmpty());
        EXPECT_FALSE(tabs->tabIcon(i).isNull());
    }
    auto* box = window->panels().shortcuts->presetBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(1), QString("Maya"));
    EXPECT_EQ(dialog->findChild<QLabel*>("descriptionText")->wordWrap(), true);
    QStringList buttons;
    // Object name and caption are joined into one string, so a single lookup checks that the right
    // button has the right role.
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) buttons << b->objectName() + ":" + b->text();
    EXPECT_TRUE(buttons.contains("secondaryButton:Reset all to Default"));
    EXPECT_TRUE(buttons.contains("primaryButton:OK"));

    // The rows' order is part of the test, and it is not always by number: 29 stands before 28
    // among the tools.
    const std::vector<std::vector<int>> ids = {
        {8, 9, 10, 11, 13, 16},
        {3, 4, 5, 7, 17, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49},
        {1, 2, 6, 21, 32, 33, 50, 51, 52, 53, 54, 55},
        {18, 19, 23, 24, 25, 26, 27, 29, 28, 30, 31, 35, 36, 37},
        {14, 15, 20},
        {12, 34},
    };
    // Rows that belong to no command come after the commands' rows. The camera table has 12
    // commands and one such row, so that row has index 12; the selection table has 3 and two, so
    // they are rows 3 and 4.
    const int textRows[] = {0, 0, 1, 0, 2, 2};
    for (int t = 0; t < 6; ++t) {
        ASSERT_EQ(table(t)->rowCount(), int(ids[t].size()) + textRows[t]) << t;
        for (size_t r = 0; r < ids[t].size(); ++r) {
            EXPECT_EQ(table(t)->item(int(r), 1)->data(Qt::UserRole).toInt(), ids[t][r]) << t << " row " << r;
            EXPECT_EQ(table(t)->item(int(r), 0)->text(), commandDisplayName(ids[t][r]));
        }
    }
    EXPECT_EQ(table(2)->item(12, 0)->text(), QString("Load Camera (by list index)"));
    EXPECT_EQ(table(2)->item(12, 1)->text(), QString("F1..F12"));
    EXPECT_EQ(table(4)->item(4, 0)->text(), QString("Restore Selection"));
    EXPECT_EQ(table(4)->item(4, 1)->text(), QString("0..9"));
    EXPECT_EQ(table(5)->item(3, 1)->text(), QString("Alt+Mouse wheel"));
    // Fixed rows: the mouse bindings and the camera's run and no-clip keys.
    for (int id : {3, 4, 5, 44, 45})
        EXPECT_EQ(table(1)->item(rowOf(table(1), id), 1)->flags(), Qt::NoItemFlags) << id;
    EXPECT_NE(table(1)->item(rowOf(table(1), 38), 1)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(keyShown(1, 4), QString("Alt+MidMB"));
    EXPECT_EQ(keyShown(2, 1), QString("Ctrl+Alt+LMB"));
    // A second showing is the same dialog with its rows as they were.
    dialog->hide();
    window->panels().shortcuts->show();
    EXPECT_EQ(window->panels().shortcuts->dialog(), dialog);
    // Six rows again: had the second showing filled the tables anew, the appended rows would make
    // twelve.
    EXPECT_EQ(table(0)->rowCount(), 6);
}

// Each row, the alternate ones too, is painted in a colour its text reads well on, and no row
// looks chosen before the pointer reaches it.
TEST_F(ShortcutsDialog, EveryRowsTextReadsOnItsBackground) {
    window->panels().shortcuts->show();
    QTableWidget* t = table(0);
    ASSERT_GE(t->rowCount(), 2);
    // The viewport is rendered into an image, so the colours measured are those really painted,
    // with the style and the alternate rows applied, and not just the palette's values.
    const QImage painted = t->viewport()->grab().toImage();
    const QColor text = t->palette().color(QPalette::Text);
    QColor first;
    int rows = 0;
    for (int r = 0; r < t->rowCount(); ++r) {
        // Counts how often each colour occurs in the row. The commonest is taken as the
        // background, since the strokes of the letters cover far fewer pixels.
        std::map<QRgb, int> seen;
        // The row is the union of its two cells, cut to the painted area. A row scrolled out of
        // view comes out empty and is skipped, and one partly in view is judged by the part that
        // shows.
        const QRect row = t->visualItemRect(t->item(r, 0))
                              .united(t->visualItemRect(t->item(r, 1)))
                              .intersected(painted.rect());
        if (row.isEmpty()) continue;
        ++rows;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) ++seen[painted.pixel(x, y)];
        const QColor fill(std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first);
        EXPECT_GE(contrastRatio(fill, text), 4.5) << "row " << r << ": " << fill.name().toStdString();
        // The first visible row is the yardstick for the others. Compared with itself it gives a
        // ratio of 1, which passes the limit below.
        if (rows == 1) first = fill;
        // A shade apart at most: the selection is the one strong colour.
        EXPECT_LT(contrastRatio(fill, first), 1.5) << "row " << r << ": " << fill.name().toStdString();
    }
    // The rows shown, an alternate one among them.
    EXPECT_GE(rows, 2) << "of " << t->rowCount() << " in " << painted.width() << "x" << painted.height();
}

TEST_F(ShortcutsDialog, TheRowsFirstShownAreAsHighAsTheirTextsNeedAtTheTablesWidth) {
    // Filled while the tables were still narrow, their names wrapped over several lines.
    window->panels().shortcuts->show();
    QDialog* dialog = window->panels().shortcuts->dialog();
    ASSERT_TRUE(dialog);
    auto* tabs = dialog->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    for (int t = 0; t < 6; ++t) {
        // A page gets its final width when it is the current one, so each tab is brought forward
        // and the pending events are run before its rows are measured.
        tabs->setCurrentIndex(t);
        QCoreApplication::processEvents();
        QTableWidget* shown = table(t);
        // The heights are noted before resizeRowsToContents(), which overwrites them with what the
        // texts need at the present width. Equal values mean that the rows were already right when
        // shown.
        std::vector<int> heights;
        for (int r = 0; r < shown->rowCount(); ++r) heights.push_back(shown->rowHeight(r));
        shown->resizeRowsToContents();
        for (int r = 0; r < shown->rowCount(); ++r)
            EXPECT_EQ(heights[size_t(r)], shown->rowHeight(r))
                << "table " << t << " row " << r << ": " << shown->item(r, 0)->text().toStdString();
    }
}

TEST_F(ShortcutsDialog, ChoosingAPresetSetsTheMouseBindingsAndTheFrameKeyAndAUsersKeySurvives) {
    window->panels().shortcuts->show();
    QComboBox* box = window->panels().shortcuts->presetBox();
    box->setCurrentIndex(1);
    EXPECT_EQ(app->appProps()->navigationPreset(), 1);
    EXPECT_EQ(keyShown(1, 4), QString("Alt+LMB"));
    EXPECT_EQ(keyShown(2, 2), QString(""));
    EXPECT_EQ(keyShown(0, 16), QString("F"));
    EXPECT_EQ(window->commands().action(16)->shortcut(), QKeySequence(Qt::Key_F));
    box->setCurrentIndex(0);
    EXPECT_EQ(keyShown(1, 4), QString("Alt+MidMB"));
    EXPECT_EQ(keyShown(2, 2), QString("Alt+RMB"));
    EXPECT_EQ(keyShown(0, 16), QString("Z"));
    // G is written straight into the table as a user's own choice. The preset's frame key goes
    // from Z to F and back to Z above, but the round trip through Maya must leave this G alone.
    app->commandShortcuts().inForce[16] = Qt::Key_G;
    box->setCurrentIndex(1);
    box->setCurrentIndex(0);
    EXPECT_EQ(keyShown(0, 16), QString("G"));
    // The preference's own change shows in the box.
    app->appProps()->setNavigationPreset(2);
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(keyShown(1, 3), QString("Shift+MidMB"));
}

TEST_F(ShortcutsDialog, ACaptureTakesAKeyMovesAConflictOnYesAndKeepsItOnNo) {
    window->panels().shortcuts->show();
    QTableWidget* tools = table(3);
    const int select = rowOf(tools, 23);
    // The name column and fixed rows start nothing.
    window->modifyCommandShortcut(tools->item(select, 0));
    EXPECT_EQ(window->panels().shortcuts->activeCapturer(), nullptr);
    window->modifyCommandShortcut(table(1)->item(rowOf(table(1), 4), 1));
    EXPECT_EQ(window->panels().shortcuts->activeCapturer(), nullptr);

    window->modifyCommandShortcut(tools->item(select, 1));
    ShortcutCapturer* capturer = window->panels().shortcuts->activeCapturer();
    // The capturer is used directly in the lines below, so the test has to stop here if none was
    // started.
    ASSERT_TRUE(capturer);
    EXPECT_EQ(capturer->command(), 23);
    EXPECT_EQ(tools->item(select, 1)->text(), QString("Press ESC to Cancel..."));
    EXPECT_EQ(QWidget::keyboardGrabber(), capturer);
    EXPECT_EQ(QWidget::mouseGrabber(), capturer);
    EXPECT_FALSE(capturer->isVisible());
    // The capture goes on without a message box: the single title expected after the next press
    // also proves that F5 raised none.
    press(capturer, Qt::Key_F5);
    EXPECT_EQ(QWidget::keyboardGrabber(), capturer) << "a reserved key goes on capturing";
    g_answer = kButtonNo;
    press(capturer, Qt::Key_W);
    ASSERT_EQ(g_titles.size(), 1u);
    EXPECT_EQ(g_titles[0], QString("Shortcut conflict!"));
    EXPECT_EQ(app->commandShortcuts().inForce[23], Qt::Key_Q) << "No keeps both keys";
    EXPECT_EQ(app->commandShortcuts().inForce[25], Qt::Key_W);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(tools->item(select, 1)->text(), QString("Q"));
    // The capturer lets go of the input at once but is deleted later. Sending the deferred
    // deletions runs that now, and the QPointer behind activeCapturer() turns null. The later
    // captures do the same, so each starts with the previous capturer gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->panels().shortcuts->activeCapturer(), nullptr);

    g_answer = kButtonYes;
    window->modifyCommandShortcut(tools->item(select, 1));
    press(window->panels().shortcuts->activeCapturer(), Qt::Key_W);
    EXPECT_EQ(app->commandShortcuts().inForce[23], Qt::Key_W);
    // The former holder is left with 0, meaning no key, and its cell becomes empty. The key moves;
    // the two commands do not swap.
    EXPECT_EQ(app->commandShortcuts().inForce[25], 0);
    EXPECT_EQ(keyShown(3, 25), QString(""));
    EXPECT_EQ(keyShown(3, 23), QString("W"));
    EXPECT_EQ(window->commands().action(23)->shortcut(), QKeySequence(Qt::Key_W));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Modifiers on a camera movement: refused, the old key stays.
    window->modifyCommandShortcut(table(1)->item(rowOf(table(1), 38), 1));
    press(window->panels().shortcuts->activeCapturer(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(g_titles.back(), QString("Not allowed!"));
    EXPECT_EQ(app->commandShortcuts().inForce[38], Qt::Key_W);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A File menu entry's key is refused: given to a command, neither would run on it.
    window->modifyCommandShortcut(tools->item(rowOf(tools, 37), 1));
    press(window->panels().shortcuts->activeCapturer(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(g_titles.back(), QString("Shortcut reserved"));
    // The command must still have its factory key, so a refusal neither assigns the new key nor
    // clears the old one.
    EXPECT_EQ(app->commandShortcuts().inForce[37], shortcuts::kDefaultKeys[37]);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    // Counts over all the window's actions, adding 1 for each whose shortcut is the Save key. Had
    // the capture let Ctrl+S through, the command's action would make it two.
    int holders = 0;
    for (QAction* action : window->findChildren<QAction*>())
        holders += action->shortcut() == QKeySequence(QKeySequence::Save);
    EXPECT_EQ(holders, 1) << "Save Scene alone holds Ctrl+S";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A lone Shift released cancels, and the row shows its key again.
    window->modifyCommandShortcut(tools->item(select, 1));
    capturer = window->panels().shortcuts->activeCapturer();
    // The press of Shift alone does not end the capture, as it may be the beginning of a
    // combination such as Shift+F5. The release without another key in between does.
    press(capturer, Qt::Key_Shift, Qt::ShiftModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(capturer, &up);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(keyShown(3, 23), QString("W"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// From the keyboard: Enter on a row, on its name or on its key, starts the capture of its key
// and leaves the dialog open; the next key is the command's.
TEST_F(ShortcutsDialog, EnterOnARowCapturesItsKeyAndKeepsTheDialog) {
    window->panels().shortcuts->show();
    QDialog* dialog = window->panels().shortcuts->dialog();
    QTableWidget* tools = table(3);
    const int select = rowOf(tools, 23);
    for (int column : {0, 1}) {
        tools->setCurrentCell(select, column);
        QTest::keyClick(tools, Qt::Key_Return);
        // A Return the table did not consume would go on to QDialog, which clicks its default
        // button if it has one.
        EXPECT_TRUE(dialog->isVisible()) << column;
        ShortcutCapturer* capturer = window->panels().shortcuts->activeCapturer();
        ASSERT_TRUE(capturer) << column;
        EXPECT_EQ(capturer->command(), 23);
        EXPECT_EQ(tools->item(select, 1)->text(), QString("Press ESC to Cancel..."));
        // Each round gives another key, G and then J, so the second cannot pass on what the first
        // one left.
        press(capturer, column == 0 ? Qt::Key_G : Qt::Key_J);
        EXPECT_EQ(keyShown(3, 23), QString(column == 0 ? "G" : "J"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Enter with a modifier is not the row's.
    tools->setCurrentCell(select, 1);
    QTest::keyClick(tools, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(window->panels().shortcuts->activeCapturer(), nullptr);
}

TEST_F(ShortcutsDialog, TheRowMenuDeletesAndResetsAndResetAllAsksFirst) {
    window->panels().shortcuts->show();
    QTableWidget* general = table(0);
    const int row = rowOf(general, 13);
    // The menu works on the table's current item, so this has to come first. The name cell serves
    // as well as the key cell.
    general->setCurrentItem(general->item(row, 0));
    QMenu* menu = window->panels().shortcuts->rowMenu(general);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[1]->text(), QString("Delete"));
    menu->actions()[1]->trigger();
    EXPECT_EQ(app->commandShortcuts().inForce[13], 0);
    EXPECT_EQ(general->item(row, 1)->text(), QString(""));
    // Deleting reaches the action too, not just the table: command 13 belongs to the recording
    // actions, whose pause action loses its shortcut and the bracket in its tooltip.
    EXPECT_TRUE(window->recordingActions()->pauseAction()->shortcut().isEmpty());
    EXPECT_FALSE(window->recordingActions()->pauseAction()->toolTip().contains("["));
    menu->actions()[2]->trigger();
    EXPECT_EQ(app->commandShortcuts().inForce[13], shortcuts::kKeyPause);
    EXPECT_EQ(general->item(row, 1)->text(), QString("Pause"));
    // rowMenu() hands the menu to its caller, who deletes it.
    delete menu;
    // The run menu is replaced: a context request runs it, and a fixed row has none.
    int runs = 0;
    // The replacement only counts, so no popup waits for a choice that would never come in a test.
    window->panels().shortcuts->runRowMenu = [&runs](QMenu*) { ++runs; };
    window->panels().shortcuts->showRowMenu(general);
    EXPECT_EQ(runs, 1);
    table(1)->setCurrentItem(table(1)->item(rowOf(table(1), 4), 0));
    window->panels().shortcuts->showRowMenu(table(1));
    EXPECT_EQ(runs, 1);

    // K is set directly in the table to have something to lose: No must keep it, and Yes must
    // bring back Alt+Return.
    app->commandShortcuts().inForce[9] = Qt::Key_K;
    g_answer = kButtonNo;
    window->panels().shortcuts->resetAllShortcuts();
    EXPECT_EQ(g_titles.back(), QString("Reset all to Default!"));
    EXPECT_EQ(app->commandShortcuts().inForce[9], Qt::Key_K);
    g_answer = kButtonYes;
    window->panels().shortcuts->resetAllShortcuts();
    EXPECT_EQ(app->commandShortcuts().inForce[9], int32_t(Qt::AltModifier) | Qt::Key_Return);
    EXPECT_EQ(keyShown(0, 9), QString("Alt+Return"));
}

TEST_F(ShortcutsDialog, ARowsResetAsksBeforeTakingItsFactoryKeyFromAnotherCommand) {
    window->panels().shortcuts->show();
    QTableWidget* tools = table(3);
    // Points into the application's live table, so changes made by the menu are seen through it
    // without reading it again.
    int32_t* keys = app->commandShortcuts().inForce;
    // New Light's L went to Translate, which took it on the conflict's yes.
    keys[25] = Qt::Key_L;
    keys[19] = 0;
    // Writing to the table does not change the action, so its shortcut is set separately;
    // otherwise the action would disagree with the table before the test begins.
    window->commands().setShortcut(25, Qt::Key_L);
    // The order matters, as both cases share one state. No leaves New Light without a key and
    // Translate with L, which is just what the Yes case needs to start from.
    const struct {
        int answer;
        int32_t newLight, translate;
    } cases[] = {{kButtonNo, 0, Qt::Key_L}, {kButtonYes, Qt::Key_L, 0}};
    for (const auto& c : cases) {
        g_titles.clear();
        g_answer = c.answer;
        tools->setCurrentItem(tools->item(rowOf(tools, 19), 0));
        QMenu* menu = window->panels().shortcuts->rowMenu(tools);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->actions()[2]->text(), QString("Reset"));
        menu->actions()[2]->trigger();
        delete menu;
        ASSERT_EQ(g_titles.size(), 1u) << c.answer;
        EXPECT_EQ(g_titles[0], QString("Shortcut conflict!"));
        EXPECT_EQ(keys[19], c.newLight) << c.answer;
        EXPECT_EQ(keys[25], c.translate) << c.answer;
        // A key of 0 makes an empty sequence, so the same comparison covers the case where
        // Translate has lost its key.
        EXPECT_EQ(window->commands().action(25)->shortcut(), QKeySequence(c.translate)) << c.answer;
        EXPECT_EQ(keyShown(3, 19), keyText(c.newLight)) << c.answer;
        EXPECT_EQ(keyShown(3, 25), keyText(c.translate)) << c.answer;
    }
    // With its key free, Reset asks nothing.
    g_titles.clear();
    // After the Yes case Translate holds nothing, so L is free. J gives New Light a key other than
    // its factory one, and Reset therefore has something to change.
    keys[19] = Qt::Key_J;
    tools->setCurrentItem(tools->item(rowOf(tools, 19), 0));
    QMenu* menu = window->panels().shortcuts->rowMenu(tools);
    menu->actions()[2]->trigger();
    delete menu;
    EXPECT_TRUE(g_titles.empty());
    EXPECT_EQ(keys[19], Qt::Key_L);
}

}  // namespace
}  // namespace kestrix
