// The main window on the offscreen platform: its menus, status area, viewport state and
// interface hiding, and the viewport's road from a presented image to the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <thread>

#include "platform/softgpu/swap_chain.h"
#include "src/outputs/render_statistics.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/scene_statistics.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/viewport_state.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/presentation_services.h"

namespace kestrix {
namespace {

// Builds real main windows and viewport widgets and checks what a user would see: captions,
// enabled states, colours, messages and pixels. Nearly all the tests make their own window with
// three null arguments, so the expected states are those of a window without a scene. Many tests
// then push a change through a public call, an action's trigger or a sent Qt event, and read the
// result from the widgets. Where a result depends on a timer, a layout pass or another thread, the
// test waits with an upper limit before it reads. Several tests use one window for a whole table
// of steps, and there the order of the rows can matter.
struct Entry {
    const char* text;
    bool enabled;
    bool hasIcon;
};

// Separators are left out so that position i in the result lines up with row i of the expected
// table.
std::vector<QAction*> entriesOf(QMenu* menu) {
    std::vector<QAction*> out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out.push_back(a);
    return out;
}

// Comparing whole lists checks the count, the order and the mnemonic letters marked by "&" in one
// go.
TEST(MainWindow, EightMenusInOrder) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QStringList titles;
    for (QAction* a : window.menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&Select", "&View", "&Tools", "&Live Link", "&Astrel",
                                   "&Help"}));
    EXPECT_EQ(window.windowTitle(), QString("Morvek Kestrix"));
}

TEST(MainWindow, MenuEntriesTheirIconsAndStates) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    const QList<QAction*> menus = window.menuBar()->actions();
    // Indexed by menu and then by entry, both in the order shown, so a new menu entry needs its
    // row at the same place here. The two flags are the enabled state and whether an icon is set.
    const std::vector<std::vector<Entry>> expected = {
        {{"&New Scene", false, true},
         {"&Open Scene...", true, true},
         {"Open Scene as &Config Only...", false, true},
         {"&Import...", false, true},
         {"&Reload Scene", false, true},
         {"Open Scene &Location", false, false},
         {"R&ecent Files", false, true},
         {"Scene S&tats...", true, true},
         {"&Save Scene", false, true},
         {"Save Scene &As...", false, true},
         {"Save I&mage...", false, false},
         {"Save Image in Scene &Folder", false, false},
         {"&Quit", true, true}},
        {{"&Undo", false, true},
         {"&Redo", false, true},
         {"U&ndo Camera", false, true},
         {"R&edo Camera", false, true},
         {"&Preferences...", false, true},
         {"Render &Devices...", false, true},
         {"Mouse and Key &Shortcuts...", false, true},
         {"Sa&ve Scene Settings as Default", false, false},
         {"Rese&t Default Scene Settings", false, false}},
        {{"Select &Parent", false, false}},
        {{"&Fullscreen", true, true},
         {"Flip &Up Axis Y<->Z", false, false},
         {"Frame &Selected/Scene", false, true}},
        {{"&High Quality Render...", false, true},
         {"&Record Camera Movement", false, true},
         {"&Quick Record Viewport", false, true},
         {"Record Viewport to &Video File...", false, true}},
        {{"&Start Server", false, false},
         {"S&top Server", false, false},
         {"&Change Port...", false, false},
         {"St&art Server on Application Start", true, false},
         {"Status: server not running", false, false}},
        {{"Morvek Astrel &Browser", true, true}, {"Open in &External Browser", false, true}},
        {{"&Documentation Homepage", true, true},
         {"\"&Getting Started\" Tutorials", true, true},
         {"Support &Forums", true, true},
         {"Open Debug &Log...", false, true},
         {"Check for &Updates", false, true},
         {"&About...", true, true}},
    };
    // The sizes are asserted, not just expected, because the loops below index both sides with the
    // same numbers and would run past the end of the shorter one.
    ASSERT_EQ(menus.size(), int(expected.size()));
    for (size_t m = 0; m < expected.size(); ++m) {
        const std::vector<QAction*> entries = entriesOf(menus[int(m)]->menu());
        ASSERT_EQ(entries.size(), expected[m].size()) << menus[int(m)]->text().toStdString();
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = expected[m][i];
            EXPECT_EQ(entries[i]->text(), QString(e.text));
            EXPECT_EQ(entries[i]->isEnabled(), e.enabled) << e.text;
            EXPECT_EQ(!entries[i]->icon().isNull(), e.hasIcon) << e.text;
            // Every icon is a resource of ours that draws.
            if (e.hasIcon) {
                // A non-null icon can still fail to render when its image does not load, so a 16
                // by 16 pixmap is requested as well.
                EXPECT_FALSE(entries[i]->icon().pixmap(16, 16).isNull()) << e.text;
            }
        }
    }
    EXPECT_EQ(window.menuBar()->sceneFileActions().size(), 5);
}

TEST(MainWindow, CommandActionsCarryTheFactoryKeys) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    // The expected key comes from defaultCommandKey(), so this test ties the actions to that table
    // and does not pin the keys themselves. A changed default passes here without an edit.
    for (int id : {9, 11, 12, 20, 21, 22, 30, 31, 32, 33, 34, 36}) {
        QAction* a = window.commands().action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->shortcut(), QKeySequence(defaultCommandKey(id))) << id;
    }
    // Without a navigation preset "Frame Selected/Scene" has no key.
    ASSERT_NE(window.commands().action(16), nullptr);
    EXPECT_TRUE(window.commands().action(16)->shortcut().isEmpty());
    // The settings pop-ups carry Free look, Pause, Collision and Pick Focus.
    for (int id : {7, 13, 17, 29}) {
        QAction* a = window.commands().action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->shortcut(), QKeySequence(defaultCommandKey(id))) << id;
    }
    QAction* autoUpdate = window.commands().action(34);
    EXPECT_TRUE(autoUpdate->isCheckable() && autoUpdate->isChecked());
    // The two toggles start in opposite positions: action 34 is on in a new window, action 21 is
    // off.
    EXPECT_FALSE(window.commands().action(21)->isChecked());
}

// The caption is read from action 12 while the state is set on the bar, which shows that the bar
// writes to the shared action. The second switch back to "Play" proves that the change works both
// ways.
TEST(MainWindow, PlayButtonFollowsItsState) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QAction* play = window.commands().action(12);
    EXPECT_EQ(play->text(), QString("Play"));
    window.panels().animationBar->setPlayButtonState(true);
    EXPECT_EQ(play->text(), QString("Pause"));
    window.panels().animationBar->setPlayButtonState(false);
    EXPECT_EQ(play->text(), QString("Play"));
}

TEST(MainWindow, TheAnimationBarHasTheDarkBackground) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    // Showing the window gives the bar its final geometry, which the sampled position below
    // depends on.
    window.show();
    QWidget* bar = window.panels().animationBar;
    // As the window draws it: its top margin above the stretched middle column shows nothing
    // but the bar's own background.
    const QImage shot = window.grab().toImage();
    // The point is taken in the bar's own coordinates, half its width across and one pixel down,
    // and mapped to the window because the grabbed picture covers the whole window.
    EXPECT_EQ(shot.pixelColor(bar->mapTo(&window, QPoint(bar->width() / 2, 1))), QColor("#1c1c1c"));
}

// The state is a set of bits, and the tag shows one of them by rank. With 8 and 1 both set the
// state is 9 and the tag reads "PAUSED"; clearing 1 leaves 8 and "VIEWPORT CAPTURE" appears;
// clearing 8 gives 0 and the tag is back at "RENDERING".
TEST(MainWindow, StateTagAndFrameFollowTheBits) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    EXPECT_EQ(window.statusArea()->stateLabel()->text(), QString("RENDERING"));
    EXPECT_EQ(window.statusArea()->stateTag()->objectName(), QString("tag"));
    EXPECT_EQ(window.viewport().frame()->objectName(), QString("vpFrame"));
    EXPECT_EQ(window.viewport().frame()->styleSheet(), QString("QFrame { margin: 2px; border: none; }"));
    EXPECT_FALSE(window.statusArea()->blinkTimer().isActive());

    window.setViewportStateFlag(8, true);
    window.setViewportStateFlag(1, true);
    EXPECT_EQ(window.statusArea()->stateLabel()->text(), QString("PAUSED"));
    EXPECT_TRUE(window.viewport().frame()->styleSheet().contains("dashed"));
    // The resolution is hidden while the tag says "PAUSED" and returns with the capture text,
    // although bit 8 was set in both cases.
    EXPECT_TRUE(window.statusArea()->resolutionLabel()->isHidden());
    EXPECT_TRUE(window.statusArea()->blinkTimer().isActive());
    EXPECT_EQ(window.statusArea()->blinkTimer().interval(), 150);
    window.setViewportStateFlag(1, false);
    EXPECT_EQ(window.statusArea()->stateLabel()->text(), QString("VIEWPORT CAPTURE"));
    EXPECT_FALSE(window.statusArea()->resolutionLabel()->isHidden());
    window.setViewportStateFlag(8, false);
    EXPECT_EQ(window.viewport().state(), 0);
    // The blinking ends with the last bit, so an idle window has no timer running.
    EXPECT_FALSE(window.statusArea()->blinkTimer().isActive());
}

// While a scene loads the window paints: the tag says so, the speed figure shows no rate (the
// last frame's is stale) while the memory follows the load, and a step without a count keeps a
// busy bar until the load hides it, its message timing out or not.
TEST(MainWindow, ALoadShowsOnTheTagTheSpeedAndTheBar) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    StatusArea& area = *window.statusArea();
    nebx::RenderStatistics statistics{};
    statistics.samplesPerSecond = 42.0f;
    // This is 1024 to the power of 3, one GB in the label's units; twice as much is later shown as
    // "  2.00GB", padded on the left.
    statistics.memoryUsage = 1073741824;
    area.updateRenderStatistics(statistics);
    EXPECT_EQ(area.frameRateLabel()->text(), QString(" 42.00"));

    window.setViewportStateFlag(kViewportLoading, true);
    EXPECT_EQ(area.stateLabel()->text(), QString("LOADING SCENE"));
    EXPECT_TRUE(area.resolutionLabel()->isHidden());
    EXPECT_EQ(area.frameRateLabel()->text(), QString("-"));
    statistics.memoryUsage = 2 * 1073741824ull;
    // The statistics still hold a rate of 42, so the "-" must come from the loading state and not
    // from a missing value.
    area.updateRenderStatistics(statistics);
    EXPECT_EQ(area.frameRateLabel()->text(), QString("-"));
    EXPECT_EQ(area.memoryLabel()->text(), QString("  2.00GB"));

    // The bar is filled first so that the negative value that follows has a visible earlier state
    // to replace.
    area.setProgress(1000);
    area.setProgress(-1);
    // A maximum of 0, with the minimum at 0 too, is how QProgressBar is told to show a busy
    // indicator.
    EXPECT_EQ(area.progressBar()->maximum(), 0);  // busy, not back at 0 %
    // An empty message clears the text but must leave the bar alone; hideProgress() is what takes
    // it away.
    area.showStatusMessage(QString(), 0);
    EXPECT_FALSE(area.progressBar()->isHidden());
    area.hideProgress();
    EXPECT_TRUE(area.progressBar()->isHidden());
    area.setProgress(250);
    // A counted step after a busy one has to bring the range back. Progress is given in
    // thousandths, so 250 stands for a quarter.
    EXPECT_EQ(area.progressBar()->maximum(), 1000);
    EXPECT_EQ(area.progressBar()->value(), 250);

    window.setViewportStateFlag(kViewportLoading, false);
    EXPECT_EQ(area.stateLabel()->text(), QString("RENDERING"));
    // The same statistics are sent again, and with the loading flag gone their rate of 42 is shown
    // once more.
    area.updateRenderStatistics(statistics);
    EXPECT_EQ(area.frameRateLabel()->text(), QString(" 42.00"));
}

// The button that stops a scene load sits right after the bar, hidden until a load shows it, and
// takes no focus from the viewport.
TEST(MainWindow, TheLoadStopButtonSitsBesideTheBar) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    StatusArea& area = *window.statusArea();
    QPushButton* stop = area.loadStopButton();
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isHidden());
    EXPECT_EQ(stop->text(), QString("Stop"));
    EXPECT_EQ(stop->focusPolicy(), Qt::NoFocus);
    // The position is checked through the layout's indices, so it holds without showing the window
    // or waiting for geometry.
    QLayout* row = area.layout();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->indexOf(stop), row->indexOf(area.progressBar()) + 1);
}

// A load's step shows whole in the status bar wherever the window leaves it the room: a
// wider window gives the message all its extra width, and the speed figure's "-" keeps none of
// the room of a rate. Where the window is too narrow the step is cut at
// its end with "…", its whole text then the tool tip. Run again on screens scaled by 1.5 and 2
// (QT_SCALE_FACTOR): the widths are logical pixels.
TEST(MainWindow, ALoadsStepShowsWholeOrEndsInAnEllipsis) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    window.show();
    // Widths are measured below, and they mean little before the window is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    StatusArea& area = *window.statusArea();
    area.setDeviceNames({QStringLiteral("Kestrix Software GPU")});
    window.setViewportStateFlag(kViewportLoading, true);
    area.setProgress(400);
    const QString step = QStringLiteral("Building acceleration structures 100/252");
    area.showStatusMessage(step, 0);
    QStatusBar* bar = area.findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    // The width of a long figure in the label's font serves as the yardstick: during a load the
    // speed label must stay under half of it, and afterwards it must reserve at least all of it.
    const int figureWidth = area.memoryLabel()->fontMetrics().horizontalAdvance(QStringLiteral("999.99GB"));
    const int need = bar->fontMetrics().horizontalAdvance(step);
    // Holds the room minus the window width from the first pass. If 786 pixels left 200 for the
    // message, the difference would be -586, and a width of 900 would then have to leave 314.
    int narrowest = -1;
    for (const int width : {786, 900, 960, 1240, 1920}) {
        SCOPED_TRACE(width);
        window.resize(width, 680);
        // The speed figure's smaller room reaches the bar's row through a chain of posted layout
        // requests, and the row may be laid out once more with the figures' old width: the
        // figures below are read when the row gives the figures just the width they ask for.
        QWidget* figures = area.frameRateLabel()->parentWidget();
        // Reading straight after the resize could catch a half-finished layout, so the test polls
        // for up to ten seconds until the row fills the bar and the figures have their preferred
        // width.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Layout requests can post further ones, so the queue is flushed on each poll
                // before the geometry is compared.
                QCoreApplication::sendPostedEvents();
                return bar->layout()->geometry() == bar->rect() &&
                       figures->width() == figures->sizeHint().width();
            },
            10000));
        // A window refuses to shrink below its minimum size, and in that case the checks below
        // would measure another width than the one named in the trace.
        ASSERT_EQ(window.width(), width);
        EXPECT_LT(area.frameRateLabel()->width(), figureWidth / 2);
        const QString shown = area.shownStatusMessage();
        const int room = area.statusMessageRoom();
        if (narrowest < 0) narrowest = room - width;
        EXPECT_EQ(room - width, narrowest) << "the message takes every pixel the window grows by";
        EXPECT_LE(bar->fontMetrics().horizontalAdvance(shown), room);
        // The point lies half the message's room in from a small left offset, so the help event
        // lands on the message and not on the widgets to its right.
        const QPoint inside(6 + room / 2, bar->height() / 2);
        // Sending the help event directly avoids the hover delay and gives back its accepted flag,
        // which tells whether a tool tip was offered.
        QHelpEvent help(QEvent::ToolTip, inside, bar->mapToGlobal(inside));
        // A tip left from an earlier width would otherwise satisfy the check on QToolTip::text().
        QToolTip::hideText();
        QCoreApplication::sendEvent(bar, &help);
        if (need <= room) {
            EXPECT_EQ(shown, step);
            EXPECT_FALSE(help.isAccepted()) << "no tool tip";
        } else {
            // The ellipsis is a single character, so chopping one off leaves the part of the step
            // that was kept, which must be its beginning.
            ASSERT_TRUE(shown.endsWith(QChar(0x2026)))
                << "shown \"" << shown.toStdString() << "\" of \"" << area.statusMessage().toStdString()
                << "\" in " << room << " px";
            EXPECT_TRUE(step.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(QToolTip::text(), step);
        }
        // The narrowest window cuts it, a common one shows it whole.
        if (width == 786) EXPECT_NE(shown, step);
        // Without this fixed bound the test would also pass if the message were cut at all widths,
        // since the branch above adapts to whatever room there is.
        if (width >= 1240) EXPECT_EQ(shown, step);
        QToolTip::hideText();
    }
    // After the load the speed figure holds its room again.
    window.setViewportStateFlag(kViewportLoading, false);
    nebx::RenderStatistics statistics{};
    statistics.samplesPerSecond = 42.0f;
    area.updateRenderStatistics(statistics);
    // The minimum width is checked because it is what keeps the neighbouring text from shifting as
    // the rate changes.
    EXPECT_GE(area.frameRateLabel()->minimumWidth(), figureWidth);
}

TEST(MainWindow, StatusColouringAndReset) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QStatusBar* bar = window.findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    // The rows run in order on one bar. The word "ERROR" stands in the middle of the first text,
    // so the colour does not depend on how a message begins, and the last row shows that a plain
    // message removes the yellow of the row before.
    const struct {
        const char* text;
        const char* style;
    } steps[] = {{"Could not open: ERROR 3", "QStatusBar { color: red }"},
                 {"warning: slow device", "QStatusBar { color: yellow }"},
                 {"Scene loaded", ""}};
    for (const auto& s : steps) {
        window.statusArea()->showStatusMessage(s.text, 0);
        EXPECT_EQ(bar->styleSheet(), QString(s.style));
        EXPECT_EQ(bar->currentMessage(), QString(s.text));
    }
}

// A lasting warning or error outranks a passing plain message: that one shows at once for its
// time, then the warning comes back in its colour. Any other message takes its place for good.
TEST(MainWindow, ALastingWarningComesBackAfterAPassingMessage) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QStatusBar* bar = window.findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    StatusArea& area = *window.statusArea();
    const QString warning = "Warning (see the Debug Log): the settings file cannot be written";
    const QString error = "RENDER ERROR! Check debug log";
    // Each row shows one message and then another. A timeout of 0 means lasting, so in the first
    // row the camera message goes after 40 ms and the warning returns, while in the third row the
    // warning was itself passing and the bar ends up empty.
    const struct {
        const char* name;
        QString first;
        int firstTimeout;
        QString next;
        int nextTimeout;
        QString after;  // once the passing message has gone
    } cases[] = {
        {"warning under a camera switch", warning, 0, "Switched to camera 2", 40, warning},
        {"error under a camera switch", error, 0, "Switched to camera 2", 40, error},
        {"a passing warning under a camera switch", warning, 40, "Switched to camera 2", 40, ""},
        {"a warning after a warning", warning, 0, "Warning: another", 40, ""},
        {"cleared", warning, 0, "", 10000, ""},
        {"a lasting plain message", warning, 0, "Loading scene", 0, "Loading scene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A warning remembered from the row before could come back in this one and spoil its
        // result.
        area.clearMessage();
        area.showStatusMessage(c.first, c.firstTimeout);
        area.showStatusMessage(c.next, c.nextTimeout);
        EXPECT_EQ(bar->currentMessage(), c.next);
        // A passing text is awaited until it goes. The other rows expect no further change, so
        // they wait 60 ms, longer than the 40 ms timeouts used here. The "cleared" row belongs to
        // them despite its timeout, because an empty text has nothing to expire.
        if (c.nextTimeout > 0 && !c.next.isEmpty())
            EXPECT_TRUE(QTest::qWaitFor([&] { return bar->currentMessage() != c.next; }, 5000));
        else
            QTest::qWait(60);
        EXPECT_EQ(bar->currentMessage(), c.after);
        // An empty bar keeps no colour of a warning gone.
        EXPECT_EQ(bar->styleSheet(), statusStyleFor(c.after));
    }
    // Told again, it lasts: a later passing message brings it back again.
    area.showStatusMessage(warning, 0);
    area.showStatusMessage("Sun keyframe set", 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->currentMessage() == warning; }, 5000));
    area.showStatusMessage("Switched to camera 3", 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->currentMessage() == warning; }, 5000));
    // Withdrawn under a passing message, it comes back no more; another text withdrawn is none of it.
    area.showStatusMessage("Switched to camera 4", 40);
    // This text differs from the remembered warning, so on its own it must withdraw nothing; the
    // exact text on the next line does.
    area.withdrawStatusMessage("Warning: HDR output stays off");
    area.withdrawStatusMessage(warning);
    EXPECT_EQ(bar->currentMessage(), "Switched to camera 4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->currentMessage().isEmpty(); }, 5000));
    // The extra wait would catch a warning that returns shortly after the bar has become empty.
    QTest::qWait(60);
    EXPECT_EQ(bar->currentMessage(), "");
    EXPECT_EQ(bar->styleSheet(), "");
    // Dropped, it stays until the next message, which takes its place for good.
    area.showStatusMessage(warning, 0);
    area.dropLastingWarning();
    // Dropping changes what happens later and not what is on screen: the text stays until "Parsing
    // scene" replaces it, and after that nothing returns.
    EXPECT_EQ(bar->currentMessage(), warning);
    area.showStatusMessage("Parsing scene", 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->currentMessage().isEmpty(); }, 5000));
    QTest::qWait(60);
    EXPECT_EQ(bar->currentMessage(), "");
    EXPECT_EQ(bar->styleSheet(), "");
}

// A menu sends a status tip for each entry the pointer crosses, empty for one without a tip, and
// an empty one as it closes: the tips pass over what the bar told, which stays.
TEST(MainWindow, StatusTipsPassOverTheStatusBarsMessages) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QStatusBar* bar = window.findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    const QString warning = "Warning (see the Debug Log): the settings file cannot be written";
    // The last field is what the bar shows once the tips are gone. The passing message has ten
    // seconds to live, so its absence afterwards comes from the tip that replaced it and not from
    // its timeout.
    const struct {
        const char* name;
        QString message;
        int timeoutMs;
        QString after;
    } cases[] = {
        {"a lasting warning", warning, 0, warning},
        {"a passing message, which a tip replaces", "Saved /tmp/a.png", 10000, ""},
        {"nothing", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.statusArea()->clearMessage();
        window.statusArea()->showStatusMessage(c.message, c.timeoutMs);
        // The event goes to the window, the same way a menu's tips arrive, so the window's own
        // event handling is part of what is tested.
        auto tip = [&](const char* text) {
            QStatusTipEvent event{QString(text)};
            QCoreApplication::sendEvent(&window, &event);
        };
        tip("");  // an entry without a tip
        EXPECT_EQ(bar->currentMessage(), c.message);
        tip("Opens a scene file");
        EXPECT_EQ(bar->currentMessage(), "Opens a scene file");
        // Two empty tips in a row stand for an entry without a tip and then the closing menu; the
        // second must not wipe out what the first brought back.
        tip("");
        tip("");
        EXPECT_EQ(bar->currentMessage(), c.after);
        EXPECT_EQ(bar->styleSheet(), statusStyleFor(c.after));
    }
}

TEST(MainWindow, InterfaceHidesAndRestoresWhatWasVisible) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    // isVisible() is false for children of a window that is not shown, so the checks below need
    // the window on screen.
    window.show();
    window.panels().animationBar->hide();  // hidden before: stays hidden after the round trip
    window.viewport().setInterfaceVisible(false);
    EXPECT_FALSE(window.statusArea()->isVisible());
    EXPECT_FALSE(window.menuBar()->isVisible());
    // If a repeated hide recorded the widgets again, it would find them hidden already, and the
    // restore that follows would bring nothing back.
    window.viewport().setInterfaceVisible(false);  // a second hide does nothing
    window.viewport().setInterfaceVisible(true);
    EXPECT_TRUE(window.statusArea()->isVisible());
    EXPECT_TRUE(window.menuBar()->isVisible());
    EXPECT_FALSE(window.panels().animationBar->isVisible());
}

TEST(MainWindow, RenderResolutionWithoutAreaIsIgnored) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    window.setRenderResolution(QSize(640, 360));
    EXPECT_EQ(window.viewport().renderResolution(), QSize(640, 360));
    EXPECT_EQ(window.statusArea()->resolutionLabel()->text(), QString(" at 640x360px"));
    // One side is zero in each call, first the height and then the width, so a test of one
    // dimension alone would not pass. The earlier 640 by 360 must survive both.
    window.setRenderResolution(QSize(640, 0));
    window.setRenderResolution(QSize(0, 480));
    EXPECT_EQ(window.viewport().renderResolution(), QSize(640, 360));
}

TEST(MainWindow, FullScreenAndBack) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    // A size set by hand makes the return from full screen checkable: the window must come back to
    // 1200 by 700 and not to some default.
    window.resize(1200, 700);
    window.show();
    std::vector<bool> toggles;
    QObject::connect(&window, &TamiroQMainWindow::fullscreenToggled, [&](bool on) { toggles.push_back(on); });
    // The same action leads in and out, and the signal must report each change once, which the
    // exact list at the end verifies.
    window.commands().action(9)->trigger();
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    window.commands().action(9)->trigger();
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(window.size(), QSize(1200, 700));
    EXPECT_EQ(toggles, std::vector<bool>({true, false}));
}

TEST(MainWindow, ClosingAFreshSceneAsksNothing) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    // A true result lets the close go on. A question at this point would open a dialog and wait
    // for an answer that does not come in a test.
    EXPECT_TRUE(window.maybeSave());
    // The hook is now filled in and reports position 0, so the second call takes the answer from
    // there and must agree with the first.
    window.undoStackPosition = [] { return std::optional<UndoStackPosition>(UndoStackPosition{0, -1}); };
    EXPECT_TRUE(window.maybeSave());
}

TEST(MainWindow, HighQualityRenderReports) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QStatusBar* bar = window.findChild<QStatusBar*>();
    // The steps share one window and build on each other, so a row cannot be moved alone. Starting
    // a job leaves the message and the statistics in place, which is why those rows repeat the
    // texts of the row before.
    const struct {
        std::function<void()> report;
        // The parts are given separately here: 1.5 seconds of rendering and 0.25 of writing. With
        // an empty path the text ends after the times, and an aborted job gets a short message
        // without any.
        const char* message;
        // The statistics add both times, so 1.5 and 0.25 become 1.750 seconds. A sequence of 125.9
        // seconds reads "2m 5s" in the message, where the fraction is dropped, but 2.10 minutes
        // here, where it is rounded. An abort empties this text.
        const char* stats;
        // Tells whether bit 4 of the viewport state is set afterwards. It stays on after frame 3
        // of 120, because the job is still running, and goes off when the sequence or a single
        // still ends.
        bool highQuality;
    } steps[] = {
        {[&] { window.beginSnapshotSequence(1); }, "", "", true},
        {[&] { window.endSnapshot("C:/out/a.png", 1.5f, 0.25f, 1, 1, false); },
         "Snapshot rendered in 1.5 seconds (+0.25s to write file): C:/out/a.png",
         "Last snapshot rendered and saved in 1.750 seconds", false},
        // A still whose file could not be written claims no file.
        {[&] { window.beginSnapshotSequence(1); },
         "Snapshot rendered in 1.5 seconds (+0.25s to write file): C:/out/a.png",
         "Last snapshot rendered and saved in 1.750 seconds", true},
        {[&] { window.endUnsavedSnapshot("C:/full/b.png", 1.5f); },
         "ERROR: Failed to save image C:/full/b.png (rendered in 1.5 seconds; the Debug Log says why)",
         "Last snapshot rendered in 1.500 seconds, not saved", false},
        // The writer's reason, when it gave one, before the file (a long path is elided).
        {[&] { window.beginSnapshotSequence(1); },
         "ERROR: Failed to save image C:/full/b.png (rendered in 1.5 seconds; the Debug Log says why)",
         "Last snapshot rendered in 1.500 seconds, not saved", true},
        {[&] { window.endUnsavedSnapshot("C:/full/c.png", 2.5f, "No space left on device"); },
         "ERROR: Failed to save image (No space left on device): C:/full/c.png (rendered in 2.5 seconds)",
         "Last snapshot rendered in 2.500 seconds, not saved", false},
        {[&] { window.endSnapshot("", 2.0f, 0.5f, 1, 1, false); },
         "Snapshot rendered in 2 seconds (+0.5s to write file)",
         "Last snapshot rendered and saved in 2.500 seconds", false},
        {[&] { window.endSnapshot("", 2.0f, 0.0f, 1, 0, true); }, "Snapshot render aborted", "", false},
        {[&] { window.beginSnapshotSequence(120); }, "Snapshot render aborted", "", true},
        {[&] { window.endSnapshot("", 0.75f, 0.0f, 3, 120, false); },
         "Sequence frame 3 of 120 rendered in 0.75 seconds", "", true},
        {[&] { window.endSequence(125.9f, 120, 120, false); },
         "Complete sequence of 120 frames rendered in 2m 5s", "Last sequence rendered in 2.10 minutes",
         false},
        {[&] { window.endSequence(30.0f, 7, 120, true); }, "Sequence aborted on frame 7 of 120", "", false},
    };
    for (const auto& s : steps) {
        s.report();
        EXPECT_EQ(bar->currentMessage(), QString(s.message));
        EXPECT_EQ(window.sceneStatistics()->offlineSequenceStats(), QString(s.stats)) << s.message;
        EXPECT_EQ(bool(window.viewport().state() & 4), s.highQuality) << s.message;
    }
}

TEST(MainWindow, TheProgressDialogFollowsEachJobAndTheStatsDialogOpensFromTheFileMenu) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    // A headless job's window stays hidden, and so does its progress dialog.
    window.beginSnapshotSequence(1);
    // The dialog is there even though it is not shown, so later jobs can be compared against this
    // pointer.
    TamiroRenderProgressDialog* dialog = window.panels().renderSetup->progressDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    // The job is ended as aborted before the window is shown, so the next one starts from a
    // finished state.
    window.endSnapshot("", 1.0f, 0.0f, 1, 1, true);

    window.show();
    window.beginSnapshotSequence(3);
    EXPECT_EQ(window.panels().renderSetup->progressDialog(), dialog) << "made once, kept for later jobs";
    EXPECT_TRUE(dialog->isVisible());
    // The caption depends on the number of images: a job of three names its frame, while the later
    // job of one reads "HQ snapshot".
    EXPECT_EQ(dialog->frameLabel->text(), QString("HQ sequence frame 1 of 3"));
    window.updateSnapshotProgress(2, 5, 10);
    EXPECT_EQ(dialog->totalBar->value(), 5000);
    window.endSnapshot("", 0.5f, 0.0f, 2, 3, false);
    EXPECT_TRUE(dialog->isVisible()) << "a sequence frame ends, the sequence goes on";
    window.endSequence(3.0f, 3, 3, false);
    // Ending the sequence closes the dialog as accepted, and the same object must then start over
    // for the next job.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    window.beginSnapshotSequence(1);
    EXPECT_EQ(dialog->frameLabel->text(), QString("HQ snapshot"));
    window.endSnapshot("a.png", 1.0f, 0.5f, 1, 1, false);
    EXPECT_FALSE(dialog->isVisible());
    // The statistics dialog receives its text while still closed: 1.0 second of rendering plus 0.5
    // of writing gives 1.500.
    EXPECT_EQ(window.sceneStatistics()->dialog()->renderStatsLabel->text(),
              QString("Last snapshot rendered and saved in 1.500 seconds"));

    TamiroSceneStatsDialog* stats = window.sceneStatistics()->dialog();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->parentWidget(), &window);
    EXPECT_FALSE(stats->isVisible());
    // Found by its caption, mnemonic included, in the first menu; renaming the entry makes the
    // assertion below fail before the trigger is reached.
    QAction* entry = nullptr;
    for (QAction* a : window.menuBar()->actions().first()->menu()->actions())
        if (a->text() == "Scene S&tats...") entry = a;
    ASSERT_TRUE(entry && entry->isEnabled());
    entry->trigger();
    EXPECT_TRUE(stats->isVisible());
    // A modal dialog would block the main window while the statistics are open.
    EXPECT_FALSE(stats->isModal());
}

// The first argument picks the pair of actions: 1 goes to the camera's 32 and 33, while 0 and 2 go
// to 30 and 31. The second tells which way the last step went. After an undo the announced name is
// the one that can now be redone, so "Move Camera" in the redo place gives "Undo Move Camera".
TEST(MainWindow, UndoCaptions) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QStatusBar* bar = window.findChild<QStatusBar*>();
    window.updateUndoRedoActions(1, true, "", "Move Camera");
    EXPECT_EQ(window.commands().action(32)->text(), QString("U&ndo Camera"));
    EXPECT_FALSE(window.commands().action(32)->isEnabled());
    EXPECT_EQ(window.commands().action(33)->text(), QString("R&edo Move Camera"));
    EXPECT_TRUE(window.commands().action(33)->isEnabled());
    EXPECT_EQ(bar->currentMessage(), QString("Undo Move Camera"));
    window.updateUndoRedoActions(2, false, "Edit Light", " ");
    EXPECT_EQ(window.commands().action(30)->text(), QString("&Undo Edit Light"));
    // A name of one blank is kept as it is, so the caption ends in two spaces.
    EXPECT_EQ(window.commands().action(31)->text(), QString("&Redo  "));
    EXPECT_EQ(bar->currentMessage(), QString("Redo Edit Light"));
    // The bar is cleared first so that an empty bar below means nothing was announced, not that an
    // older text was missed.
    bar->clearMessage();
    window.updateUndoRedoActions(1, false, "", " ");  // an unnamed action is not announced
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    window.updateUndoRedoActions(0, false, "", "");
    // With an empty name the scene's captions keep their trailing space and the actions are
    // disabled, whereas the camera's caption falls back to "Camera".
    EXPECT_EQ(window.commands().action(30)->text(), QString("&Undo "));
    EXPECT_EQ(window.commands().action(31)->text(), QString("&Redo "));
    EXPECT_FALSE(window.commands().action(30)->isEnabled() || window.commands().action(31)->isEnabled());
}

// A gradient image: red rises to the right, green downwards.
std::vector<uint8_t> gradient(int w, int h) {
    // Four bytes a pixel and no padding between rows: 64 by 36 gives 9216 bytes. The cast keeps
    // the product from being computed in int.
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // Dividing by w - 1 makes the last column exactly 255, and the next line does the same
            // for the last row. Both sides must therefore be at least 2, or this divides by zero.
            p[0] = uint8_t(255 * x / (w - 1));
            p[1] = uint8_t(255 * y / (h - 1));
            p[2] = 40;
            p[3] = 0;  // alpha carries no coverage
        }
    return px;
}

TEST(ViewportWidget, PaintsTheNewestImageScaled) {
    TamiroViewportWidget widget;
    // Twice the image's size in both directions, so the picture fills the widget without a border
    // and its edges can be sampled.
    widget.resize(128, 72);
    widget.show();
    EXPECT_NE(widget.presentTarget(), 0u);
    const std::vector<uint8_t> px = gradient(64, 36);
    softgpu::PresentedImage image;
    image.width = 64;
    image.height = 36;
    // The pitch is in bytes, not pixels: 64 pixels of four bytes make 256.
    image.rowPitch = 64 * 4;
    image.pixels = px.data();
    // The image is handed over from another thread, as a presenting queue would do it. Joining
    // before the next check makes the frame counter's value certain.
    std::thread presenter([&] { widget.takeImage(image); });
    presenter.join();
    EXPECT_EQ(widget.presentedFrames(), 1u);
    // The widget repaints on this thread, so events are run once before the picture is taken.
    QCoreApplication::processEvents();
    const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab is in device pixels, so its size follows the screen's scale; the sample points
    // below are derived from the shot itself for that reason.
    ASSERT_EQ(shot.size(), QSize(128, 72) * widget.devicePixelRatioF());
    const QColor left = shot.pixelColor(2, shot.height() / 2),
                 right = shot.pixelColor(shot.width() - 3, shot.height() / 2);
    const QColor top = shot.pixelColor(shot.width() / 2, 2),
                 bottom = shot.pixelColor(shot.width() / 2, shot.height() - 3);
    // At a scale of 1, x = 2 falls on source column 1, where red is 255 * 1 / 63 = 4. On the right
    // x = 125 falls on column 62 with red at 250, so the limits of 20 and 235 leave room for
    // smoothing.
    EXPECT_LT(left.red(), 20);
    EXPECT_GT(right.red(), 235);
    EXPECT_LT(top.green(), 20);
    EXPECT_GT(bottom.green(), 235);
    // The middle falls near source column 32, where red is 129; the tolerance allows for the
    // scaling filter.
    EXPECT_NEAR(shot.pixelColor(shot.width() / 2, shot.height() / 2).red(), 128, 12);
    // Blue is 40 in the whole source. Getting it back unchanged shows that the zero alpha did not
    // blend the picture with the background.
    EXPECT_EQ(shot.pixelColor(10, 10).blue(), 40);
}

TEST(ViewportWidget, ShowsWhatTheRendererPresents) {
    TamiroViewportWidget widget;
    widget.resize(96, 54);
    {
        // The inner scope ends the renderer before the final checks while the widget lives on, so
        // the counts are read after the presenting side is gone.
        nebx::PresentationServices services;
        nebx::AppRenderer renderer(reinterpret_cast<softgpu::WindowHandle>(widget.presentTarget()), 96, 54,
                                   TsUtils::Table<int32_t>(-1), services);
        // A renderer that failed to start would present nothing, and its message is a clearer
        // failure than a wait that runs out.
        ASSERT_TRUE(renderer.errorMessage.view().empty());
        renderer.presentLastImage(nullptr);
        renderer.presentLastImage(nullptr);
        // The presenting queue delivers on its own thread.
        for (int i = 0; i < 500 && widget.presentedFrames() < 2; ++i) QTest::qWait(10);
        // Unregistered before the renderer goes: nothing arrives afterwards.
        widget.releasePresentTarget();
        EXPECT_EQ(widget.presentTarget(), 0u);
        // This third image is presented after the target was released, so the count checked below
        // must still be 2.
        renderer.presentLastImage(nullptr);
    }
    EXPECT_EQ(widget.presentedFrames(), 2u);
    // The stored image has the renderer's size of 96 by 54, which shows that it came through the
    // presented path and not from a blank start.
    EXPECT_EQ(widget.latestImage().size(), QSize(96, 54));
}

}  // namespace
}  // namespace kestrix
