/*
 * Drives a DebugLogWindow by hand against an in-memory sink and checks what a user would read in
 * it. Entries go in through log(), which calls logCallback directly, and reach the view when the
 * window is shown or refresh() is called; the tests call refresh() themselves rather than wait for
 * the one-second timer. A stopped clock in the fixture makes the time stamps predictable, and each
 * test starts with a new sink.
 */
#include "src/ui/debug_log_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBrowser>
#include <QToolButton>
#include <string>

#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"
#include "src/ui/widgets/styled_controls.h"

// Stands outside the namespaces because Q_INIT_RESOURCE declares the resource's init function in
// the scope around it; within kestrix it would look for a function that does not exist.
static void registerDebugLogIcons() { Q_INIT_RESOURCE(window_resources); }

namespace kestrix {
namespace {

class DebugLogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerDebugLogIcons();
        // A fixed time lets the tests compare whole stamps, such as 07:08:09.000 and the day
        // heading 12/16/2026.
        sink.state.clock = [] {
            LogClockTime t;
            t.year = 2026;
            t.month = 12;
            t.day = 16;
            t.hour = 7;
            t.minute = 8;
            t.second = 9;
            return t;
        };
    }
    // Entries arrive as the log calls hand them over: ending in a line feed.
    void log(int level, const char* text) { logCallback(level, (std::string(text) + "\n").c_str(), &sink); }
    // toPlainText() gives the text after the HTML has been interpreted, so a tag that is still
    // readable in it was escaped on the way in.
    QString shown(DebugLogWindow& w) { return w.view()->toPlainText(); }

    // A window keeps a reference to this sink, so the sink must outlive it; windows local to a
    // test body go first.
    ApplicationLogSink sink;
};

TEST_F(DebugLogWindowTest, ShowsTheWholeLogThenOnlyWhatWasAppendedAndMarkupAsText) {
    log(kLogInfo, "first entry");
    DebugLogWindow w(sink);
    EXPECT_EQ(w.windowTitle(), QString("Debug Log"));
    EXPECT_EQ(w.refreshTimer()->interval(), 1000);
    EXPECT_TRUE(w.refreshTimer()->isActive());
    w.show();
    EXPECT_TRUE(shown(w).contains("first entry"));
    EXPECT_TRUE(shown(w).contains("=== 12/16/2026 ==="));
    // A scene's object name holding markup shows as the text it is.
    log(kLogError, "object <b>out_<frame04></b> & more");
    w.refresh();
    const QString text = shown(w);
    EXPECT_EQ(text.count("first entry"), 1);
    EXPECT_TRUE(text.contains("07:08:09.000 [ERR] object <b>out_<frame04></b> & more")) << text.toStdString();
    EXPECT_EQ(w.shownLength(), sink.state.html.size());
    w.refresh();
    EXPECT_EQ(shown(w), text);  // nothing new, nothing repeated
}

TEST_F(DebugLogWindowTest, AHiddenWindowDoesNotRefresh) {
    log(kLogInfo, "entry");
    DebugLogWindow w(sink);
    // The refresh is dropped as a whole: shownLength() stays 0, so the entry is still due when the
    // window is shown.
    w.refresh();
    EXPECT_TRUE(shown(w).isEmpty());
    EXPECT_EQ(w.shownLength(), 0u);
}

TEST_F(DebugLogWindowTest, SearchTextAndLevelsReplayTheRecords) {
    log(kLogDev, "dev warn detail");
    log(kLogInfo, "Info about WARN");
    log(kLogWarning, "Warning: slow disk");
    log(kLogWarning, "cache full");
    log(kLogError, "warn as error");
    DebugLogWindow w(sink);
    w.show();
    ASSERT_EQ(w.levelAction(0)->text(), QString("Dev Info"));
    ASSERT_EQ(w.levelAction(3)->text(), QString("Error"));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(w.levelAction(i)->isChecked()) << i;
    // One bit per level, 1 + 2 + 4 + 8 = 15, so all four levels are on at first.
    EXPECT_EQ(sink.state.levelMask, 15);

    // Only Warning stays on. Then "Warning: slow disk" passes both conditions, "cache full" fails
    // the text, and the other three contain the text in some case but fail the level.
    for (int i : {0, 1, 3}) w.levelAction(i)->setChecked(false);
    w.searchField()->setText("wArN");
    EXPECT_EQ(sink.state.filter, "wArN");
    w.refresh();
    QString text = shown(w);
    EXPECT_TRUE(text.contains("Warning: slow disk")) << text.toStdString();
    EXPECT_FALSE(text.contains("cache full"));
    EXPECT_FALSE(text.contains("Info about"));
    EXPECT_FALSE(text.contains("warn as error"));
    EXPECT_FALSE(text.contains("dev warn"));

    w.searchField()->clear();
    w.refresh();
    text = shown(w);
    EXPECT_TRUE(text.contains("Warning: slow disk"));
    EXPECT_TRUE(text.contains("cache full"));
    EXPECT_FALSE(text.contains("Info about"));

    // Developer records come and go with their entry at the next refresh.
    w.levelAction(0)->setChecked(true);
    w.refresh();
    EXPECT_TRUE(shown(w).contains("dev warn detail"));
    w.levelAction(0)->setChecked(false);
    EXPECT_TRUE(shown(w).contains("dev warn detail"));  // not before the refresh
    w.refresh();
    EXPECT_FALSE(shown(w).contains("dev warn detail"));
}

// A search for the end of an entry too long for one record shows the whole entry, its start too.
TEST_F(DebugLogWindowTest, ASearchShowsALongEntryWhole) {
    log(kLogInfo, "short entry");
    // No other text in the view has a z, so the count of 70000 below shows that no part of the
    // filler is lost or repeated.
    log(kLogError, ("Cannot read the textures " + std::string(70000, 'z') + " of sofa.tsscene").c_str());
    DebugLogWindow w(sink);
    w.show();
    w.searchField()->setText("SOFA.tsscene");
    w.refresh();
    const QString text = shown(w);
    EXPECT_TRUE(text.contains("07:08:09.000 [ERR] Cannot read the textures zzz"))
        << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("zzz of sofa.tsscene"));
    EXPECT_EQ(text.count('z'), 70000);
    EXPECT_FALSE(text.contains("short entry"));
}

TEST_F(DebugLogWindowTest, AppendingKeepsAScrolledUpViewAndFollowsAtTheBottom) {
    for (int i = 0; i < 300; ++i) log(kLogInfo, ("line " + std::to_string(i)).c_str());
    DebugLogWindow w(sink);
    w.resize(600, 300);
    w.show();
    QScrollBar* bar = w.view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(bar->maximum() / 2);
    const int up = bar->value();
    for (int i = 0; i < 50; ++i) log(kLogInfo, "more");
    w.refresh();
    // The position stays although 50 lines were added below, so a reader is not pulled away.
    EXPECT_EQ(bar->value(), up);
    bar->setValue(bar->maximum());
    const int oldMaximum = bar->maximum();
    for (int i = 0; i < 50; ++i) log(kLogInfo, "even more");
    w.refresh();
    // The range must have grown, or the next check would hold without any scrolling.
    EXPECT_GT(bar->maximum(), oldMaximum);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(DebugLogWindowTest, ClearNeedsTwoClicksAndLaterEntriesStillAppear) {
    log(kLogInfo, "before clear");
    DebugLogWindow w(sink);
    w.show();
    TamiroDeleteToolButton* clear = w.clearButton();
    EXPECT_EQ(clear->toolTip(), QString("Clear Debug Log"));
    clear->click();
    EXPECT_FALSE(sink.state.records.empty()) << "one click only arms the button";
    clear->click();
    EXPECT_TRUE(sink.state.records.empty());
    EXPECT_TRUE(shown(w).contains("before clear")) << "the view empties at the next refresh";
    w.refresh();
    EXPECT_TRUE(shown(w).isEmpty());
    // The view has started over after the clear, so an entry logged now must not be skipped as
    // already shown.
    log(kLogInfo, "after clear");
    w.refresh();
    EXPECT_TRUE(shown(w).contains("after clear"));
    EXPECT_FALSE(shown(w).contains("before clear"));
}

TEST_F(DebugLogWindowTest, WrapFontSizeAndTheLogFolder) {
    DebugLogWindow w(sink);
    EXPECT_EQ(w.view()->lineWrapMode(), QTextEdit::NoWrap);
    w.wrapButton()->click();
    EXPECT_EQ(w.view()->lineWrapMode(), QTextEdit::WidgetWidth);
    EXPECT_EQ(w.wrapButton()->defaultAction()->toolTip(), QString("Wrap Lines ON"));
    w.wrapButton()->click();
    EXPECT_EQ(w.view()->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(w.wrapButton()->defaultAction()->toolTip(), QString("Wrap Lines OFF"));

    EXPECT_EQ(w.fontSizeBox()->minimum(), 8);
    EXPECT_EQ(w.fontSizeBox()->maximum(), 18);
    w.fontSizeBox()->setValue(12);
    EXPECT_EQ(w.view()->font().pointSize(), 12);

    // The log needs an open file, since the expected folder is the one that holds it.
    ASSERT_TRUE(sink.file.open(::testing::TempDir() + "debug_log_window_test.txt"));
    QUrl opened;
    // The hook is static and shared by all windows. It is put back before the test ends because
    // the lambda refers to the local opened.
    auto saved = DebugLogWindow::openFolderUrl;
    DebugLogWindow::openFolderUrl = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    w.openFolderButton()->click();
    DebugLogWindow::openFolderUrl = saved;
    EXPECT_TRUE(opened.isLocalFile());
    EXPECT_EQ(opened.toLocalFile(), QFileInfo(QString::fromStdString(sink.file.path())).absolutePath() + "/");
}

TEST_F(DebugLogWindowTest, UndockMakesATopLevelWindowWithoutItsButton) {
    QWidget main;
    auto* w = new DebugLogWindow(sink, &main);
    EXPECT_FALSE(w->detached());
    w->show();
    w->undockButton()->click();
    EXPECT_TRUE(w->detached());
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->undockButton()->isVisible());
    // Undocking took the window from main, which therefore no longer deletes it as a child.
    delete w;
}

}  // namespace
}  // namespace kestrix
