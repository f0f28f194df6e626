// The window's small classes: the splash picture and its clicks, the tool group, the busy
// pop-up, the main window's splash life and the steps run on a widget's events.
#include "src/ui/window/window_companions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QMovie>
#include <QPointer>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <utility>
#include <vector>

#include "src/app/app_message_box.h"
#include "src/preferences/app_props.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/widget_event_steps.h"

namespace kestrix {
namespace {

TEST(Splash, PictureWithoutBackgroundKeepsItsSize) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);  // registers the resources
    QMovie missing("/nonexistent/splash.dat", "gif");
    QMovie progress(":/res/splash_progress.gif");
    ASSERT_TRUE(progress.isValid());
    const QPixmap logo(":/res/splash_logo.png");
    ASSERT_FALSE(logo.isNull());
    const QPixmap first =
        composeSplashPixmap(&missing, &progress, logo, QFont("Verdana", 18, QFont::Bold), 1.0f);
    EXPECT_EQ(first.size(), QSize(640, 360));
    const int frame = progress.currentFrameNumber();
    composeSplashPixmap(&missing, &progress, logo, QFont("Verdana", 18, QFont::Bold), 2.0f);
    EXPECT_NE(progress.currentFrameNumber(), frame);  // the animation advanced
    // The logo sits under the empty background area: its dark band at the bottom half.
    const QImage image = first.toImage();
    EXPECT_EQ(image.pixelColor(10, 320), QColor(28, 28, 28));
}

TEST(Splash, ClicksDoNotCloseIt) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    ASSERT_NE(window.panels().splash.data(), nullptr);
    EXPECT_TRUE(window.panels().splash.data()->isVisible());
    QTest::mouseClick(window.panels().splash.data(), Qt::LeftButton);
    EXPECT_TRUE(window.panels().splash.data()->isVisible());
    window.show();
    window.completeInitialization(&window);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.panels().splash.data() == nullptr || !window.panels().splash.data()->isVisible());
}

// Start-up goes on at once when the first window is not on screen yet: the splash stays
// until it is shown (the home window comes right after), and a headless job, whose windows
// never show, closes it at once.
TEST(Splash, StaysUntilAWindowShownLaterIsShown) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QWidget home;
    window.completeInitialization(&home);
    QCoreApplication::processEvents();
    ASSERT_NE(window.panels().splash.data(), nullptr);
    EXPECT_TRUE(window.panels().splash.data()->isVisible());
    home.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.panels().splash.data() == nullptr || !window.panels().splash.data()->isVisible());
}

TEST(Splash, AHeadlessJobClosesItAtOnce) {
    AppProps props;
    props.setHeadless(true);
    TamiroQMainWindow window(nullptr, &props, nullptr);
    ASSERT_NE(window.panels().splash.data(), nullptr);
    window.completeInitialization(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.panels().splash.data() == nullptr || !window.panels().splash.data()->isVisible());
    EXPECT_FALSE(window.isVisible());
}

TEST(ToolGroup, ExclusiveActionsUncheckEachOther) {
    QObject owner;
    ToolGroup group(&owner);
    QAction select("Select"), move("Move"), snap("Snap");
    for (QAction* a : {&select, &move, &snap}) a->setCheckable(true);
    group.addAction(&select, true);
    group.addAction(&move, true);
    group.addAction(&snap, false);
    int moveToggles = 0;
    QObject::connect(&move, &QAction::toggled, [&] { ++moveToggles; });
    move.trigger();
    snap.trigger();
    EXPECT_TRUE(move.isChecked() && snap.isChecked());
    moveToggles = 0;
    select.trigger();
    EXPECT_TRUE(select.isChecked());
    EXPECT_FALSE(move.isChecked());
    EXPECT_TRUE(snap.isChecked());
    EXPECT_EQ(moveToggles, 0);  // unchecked with its signals blocked
    select.trigger();           // unchecking changes nothing else
    EXPECT_FALSE(select.isChecked());
    EXPECT_TRUE(snap.isChecked());
    snap.trigger();
    snap.trigger();
    EXPECT_TRUE(snap.isChecked());
    // Only an action's own trigger unchecks the others.
    move.setChecked(true);
    select.setChecked(true);
    group.onTrigger(true);
    EXPECT_TRUE(move.isChecked() && select.isChecked());
}

TEST(WorkInProgressPopup, ShowsOnceWithTheWaitCursor) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    {
        WorkInProgressPopup popup("Updating UI...", &parent);
        popup.showCentered();
        popup.showCentered();
        EXPECT_TRUE(popup.isVisible());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QApplication::restoreOverrideCursor();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // set once only
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- Steps on a widget's events

// A widget that counts the events of one type it handled itself.
class CountingWidget : public QWidget {
public:
    explicit CountingWidget(QEvent::Type type) : m_type(type) {}
    int handled = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == m_type) ++handled;
        return QWidget::event(event);
    }

private:
    QEvent::Type m_type;
};

// A step runs at once, before the widget handles the event, or queued, after it; queued once,
// only for the first such event, after which the watcher goes. Events of other types run
// nothing, and the widget gets every event whatever the step does.
TEST(WidgetEventSteps, EachWayRunsItsStepWhenItSaysAndTheWidgetStillGetsTheEvent) {
    using When = OnWidgetEvent::When;
    const struct {
        const char* name;
        When when;
        QEvent::Type type;
        int handledBeforeStep;  // the events the widget had handled when the step first ran
        int runsAtTheEvent, runsAfterTwo;
        bool watcherStays;
    } cases[] = {
        {"at once on a resize", When::kAtOnce, QEvent::Resize, 0, 1, 2, true},
        {"queued on a resize", When::kQueued, QEvent::Resize, 1, 0, 2, true},
        {"queued once on a show", When::kQueuedOnce, QEvent::Show, 1, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingWidget widget(c.type);
        int runs = 0, handledBeforeStep = -1;
        QPointer<OnWidgetEvent> watcher = new OnWidgetEvent(widget, c.type, c.when, [&] {
            if (runs++ == 0) handledBeforeStep = widget.handled;
        });
        const auto send = [&widget](QEvent::Type type) {
            QResizeEvent resize(QSize(200, 100), QSize(100, 50));
            QShowEvent show;
            QCoreApplication::sendEvent(&widget,
                                        type == QEvent::Resize ? static_cast<QEvent*>(&resize) : &show);
        };
        send(c.type == QEvent::Resize ? QEvent::Show : QEvent::Resize);
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 0) << "another type of event";
        send(c.type);
        EXPECT_EQ(runs, c.runsAtTheEvent);
        EXPECT_EQ(widget.handled, 1);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(handledBeforeStep, c.handledBeforeStep);
        send(c.type);
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, c.runsAfterTwo);
        EXPECT_EQ(widget.handled, 2);
        EXPECT_EQ(!watcher.isNull(), c.watcherStays);
    }
}

// ---- The object tree's keys

struct MessageLog {
    static std::vector<std::pair<QString, QString>>& boxes() {
        static std::vector<std::pair<QString, QString>> shown;
        return shown;
    }
    static int record(QWidget*, const QString& title, const QString& text, int, AppMessageKind) {
        boxes().emplace_back(title, text);
        return kButtonOk;
    }
};

class ObjectTreeKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageLog::boxes().clear();
        previous = setAppMessageBoxHandler(&MessageLog::record);
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    void TearDown() override { setAppMessageBoxHandler(previous); }
    // count items: tops of 1 + children each, the last top taking what is left.
    void fill(int count, int children) {
        while (count > 0) {
            auto* top = new QTreeWidgetItem(&tree, QStringList{"group"});
            --count;
            for (int i = 0; i < children && count > 0; ++i, --count)
                new QTreeWidgetItem(top, QStringList{"object"});
        }
    }
    void press(int key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(&tree, Qt::Key(key), modifiers); }

    AppMessageBoxHandler previous = nullptr;
    TamiroQTreeWidget tree;
};

TEST_F(ObjectTreeKeysTest, CtrlASelectsAllOfFiftyThousandItems) {
    fill(50000, 499);
    // A deeper branch: runs of siblings at every level.
    tree.topLevelItem(3)->child(7)->addChild(new QTreeWidgetItem(QStringList{"part"}));
    tree.topLevelItem(3)->removeChild(tree.topLevelItem(3)->child(8));
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(tree.selectedItems().size(), 50000);
    EXPECT_TRUE(tree.topLevelItem(3)->child(7)->child(0)->isSelected());
    EXPECT_TRUE(MessageLog::boxes().empty());
}

TEST_F(ObjectTreeKeysTest, FiftyThousandAndOneWarnOnceAndSelectNothing) {
    fill(50001, 499);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(tree.selectedItems().isEmpty());
    ASSERT_EQ(MessageLog::boxes().size(), 1u);
    EXPECT_EQ(MessageLog::boxes()[0].first, QString("Too many objects!"));
    EXPECT_EQ(
        MessageLog::boxes()[0].second,
        QString("There are a lot of objects in the scene! \nThe \"Select All\" function is turned off as it "
                "would be too slow."));
    EXPECT_TRUE(tree.selectAllWarningShown);
}

TEST_F(ObjectTreeKeysTest, CtrlShiftAIsNoSelectAll) {
    fill(20, 4);
    press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_LT(tree.selectedItems().size(), 2);
}

TEST_F(ObjectTreeKeysTest, DeleteAndShiftDeleteAskTheMainWindow) {
    fill(6, 2);
    press(Qt::Key_Delete, Qt::NoModifier);  // no main window: nothing
    std::vector<bool> calls;
    tree.deleteSelectedObjects = [&calls](bool withChildren) { calls.push_back(withChildren); };
    press(Qt::Key_Delete, Qt::NoModifier);
    press(Qt::Key_Delete, Qt::ShiftModifier);
    press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(calls, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(tree.topLevelItemCount(), 2);
}

Qt::KeyboardModifiers noKeys() { return Qt::NoModifier; }
Qt::KeyboardModifiers shiftHeld() { return Qt::ShiftModifier; }

TEST_F(ObjectTreeKeysTest, ExpandingASelectedBranchExpandsTheSelectedOnesWithoutFurtherSignals) {
    fill(12, 3);  // three tops of three children
    QTreeWidgetItem* nested = tree.topLevelItem(0)->child(0);
    new QTreeWidgetItem(nested, QStringList{"part"});
    QObject::connect(&tree, &QTreeWidget::itemExpanded, &tree, &TamiroQTreeWidget::onItemExpanded);
    QObject::connect(&tree, &QTreeWidget::itemCollapsed, &tree, &TamiroQTreeWidget::onItemCollapsed);
    int expanded = 0, collapsed = 0;
    QObject::connect(&tree, &QTreeWidget::itemExpanded, [&expanded] { ++expanded; });
    QObject::connect(&tree, &QTreeWidget::itemCollapsed, [&collapsed] { ++collapsed; });
    tree.keyboardModifiers = &noKeys;
    for (int i : {0, 2}) tree.topLevelItem(i)->setSelected(true);
    tree.topLevelItem(0)->setExpanded(true);
    EXPECT_EQ(expanded, 1);
    EXPECT_TRUE(tree.topLevelItem(2)->isExpanded());
    EXPECT_FALSE(tree.topLevelItem(1)->isExpanded());
    EXPECT_FALSE(nested->isExpanded());
    // An unselected branch goes alone.
    tree.topLevelItem(1)->setExpanded(true);
    tree.topLevelItem(1)->setExpanded(false);
    EXPECT_TRUE(tree.topLevelItem(2)->isExpanded());
    // With Shift, the sub-branches too.
    tree.keyboardModifiers = &shiftHeld;
    tree.topLevelItem(0)->setExpanded(false);
    EXPECT_FALSE(tree.topLevelItem(2)->isExpanded());
    tree.clearSelection();
    tree.topLevelItem(0)->setExpanded(true);
    EXPECT_TRUE(nested->isExpanded());
    EXPECT_FALSE(tree.topLevelItem(2)->isExpanded());
    EXPECT_EQ(expanded, 3);
    EXPECT_EQ(collapsed, 2);
}

}  // namespace
}  // namespace kestrix
