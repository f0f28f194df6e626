// The side bar's tabs, hover timing, pinning and the auto-hider, driven by synthetic events on the
// offscreen platform; the focus chain and real mouse hovering run under Xvfb.
#include "src/ui/widgets/side_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>

namespace kestrix {
namespace {

// Short delays keep the tests quick. A check that nothing happens waits three times the delay, 120
// ms, so a timer started by mistake would have fired by then; a check that something happens polls
// for up to 5000 ms instead.
constexpr int kHover = 40;
constexpr int kHide = 40;

// A window with a viewport, a hidden stack of three pages and a side bar with four tabs, the last
// of which has page -1. The widgets are children of the window member, so its destruction deletes
// them and the raw pointers need no clean-up.
struct Window {
    Window() {
        window.resize(900, 600);
        auto* grid = new QGridLayout(&window);
        viewport = new QLabel("viewport", &window);
        // The viewport takes rows 0 and 1 of column 1. Column 0 stays empty, which is where the
        // pinning test expects the panel.
        grid->addWidget(viewport, 0, 1, 2, 1);
        panel = new QStackedWidget(&window);
        for (int i = 0; i < 3; ++i) panel->addWidget(new QLabel(QString("page %1").arg(i)));
        // An explicit hide keeps the panel hidden when the window is shown; otherwise show() would
        // bring it up with the other children.
        panel->hide();
        bar = new TamiroSideBar(panel, false, &window);
        bar->setDockLayout(grid);
        bar->setHoverInterval(kHover);
        bar->autoHider()->setHideInterval(kHide);
        bar->addKeyedTab(QIcon(":/res/icons/lights.svg"), "Lights", 0, "The lights", "lights");
        bar->addKeyedTab(QIcon(":/res/icons/objects.svg"), "Objects", 1, "The objects", "objects");
        bar->addKeyedTab(QIcon(":/res/icons/render_settings.svg"), "Render", 2, "Render settings", "render");
        bar->addKeyedTab(QIcon(), "Help", -1, "No page", "help");
        // The bar is in no layout, so its place is set by hand.
        bar->move(0, 0);
        window.show();
        // The window's activation moves the focus; let it settle before the panel is shown.
        (void)QTest::qWaitForWindowActive(&window, 1000);
        QCoreApplication::processEvents();
    }
    // The centre is in the bar's own coordinates, which is what the event helpers below take.
    QPoint tabCentre(int i) const { return bar->tabRect(i).center(); }

    QWidget window;
    QLabel* viewport;
    QStackedWidget* panel;
    TamiroSideBar* bar;
};

// The event goes straight to the widget, whatever the real pointer does, and is handled before the
// call returns, so a test can look at timers on the next line. An enter gets (-1, -1) as its old
// position, outside the widget.
void hover(QWidget* w, QEvent::Type type, QPoint at) {
    QHoverEvent event(type, at, type == QEvent::HoverEnter ? QPoint(-1, -1) : at);
    QApplication::sendEvent(w, &event);
}

// The last but one argument is the buttons still held after the event, hence none for a release
// while the button that caused it stays the left one.
void mouse(QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void click(QWidget* w, QPoint at) {
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
}

// Qt's own order for a double click: press, release, double-click, release. The double-click event
// stands in for the second press, so a release still follows it, and the bar has to ignore that
// one.
void doubleClick(QWidget* w, QPoint at) {
    click(w, at);
    mouse(w, QEvent::MouseButtonDblClick, at);
    mouse(w, QEvent::MouseButtonRelease, at);
}

TEST(TamiroSideBar, KeyedTabsCarryTheirKeyTooltipAndLook) {
    Window w;
    EXPECT_EQ(w.bar->count(), 4);
    EXPECT_EQ(w.bar->objectName(), QString("sideTab"));
    EXPECT_EQ(w.bar->width(), 300);
    EXPECT_EQ(w.bar->iconSize(), QSize(24, 24));
    EXPECT_FALSE(w.bar->expanding());
    EXPECT_FALSE(w.bar->drawBase());
    // The tab was added with "The objects" alone; the bar appends the hint about pinning.
    EXPECT_EQ(w.bar->tabToolTip(1), QString("The objects / Double click to pin/unpin"));
    EXPECT_EQ(w.bar->indexOfKey("render"), 2);
    EXPECT_EQ(w.bar->indexOfKey("unknown"), -1);
    EXPECT_EQ(w.bar->tabInfos().value("objects").position, 1);
}

TEST(TamiroSideBar, AClickFloatsThePageBesideTheViewport) {
    Window w;
    QSignalSpy hovered(w.bar, &TamiroSideBar::hoveredTabChanged);
    hover(w.bar, QEvent::HoverEnter, w.tabCentre(1));  // hover is off
    // Waits past the hover delay, so a zero count means that no wait was started.
    QTest::qWait(3 * kHover);
    EXPECT_EQ(hovered.count(), 0);
    EXPECT_FALSE(w.panel->isVisible());
    click(w.bar, w.tabCentre(1));
    EXPECT_TRUE(w.panel->isVisible());
    EXPECT_EQ(w.panel->currentIndex(), 1);
    // Below the bar, down to the bottom of the area it floats beside.
    EXPECT_EQ(w.panel->x(), w.bar->x());
    // QRect::bottom() is y + height - 1. For a bar at y 0 that is 30 high it gives 29, so the
    // panel must start at 30 or lower; the next check allows no gap unless the size hint is taller
    // than the bar.
    EXPECT_GT(w.panel->y(), w.bar->geometry().bottom());
    EXPECT_LE(w.panel->y(), w.bar->y() + std::max(w.bar->height(), w.bar->sizeHint().height()));
    const QRect area = w.viewport->geometry();
    // Both rectangles are in the window's coordinates, as panel and viewport are its children.
    EXPECT_EQ(w.panel->geometry().bottom(), area.bottom());
    EXPECT_TRUE(w.bar->styleSheet().contains(
        "color: #7ab7d2; background-color: #272727; border-bottom: 1px solid #7ab7d2;"));
    click(w.bar, w.tabCentre(3));  // a tab without a page changes nothing
    EXPECT_EQ(w.panel->currentIndex(), 1);
    EXPECT_TRUE(w.panel->isVisible());
}

TEST(TamiroSideBar, HoveringOpensTheTabTheMouseStayedOn) {
    Window w;
    w.bar->setHoverEnabled(true);
    QSignalSpy hovered(w.bar, &TamiroSideBar::hoveredTabChanged);
    hover(w.bar, QEvent::HoverEnter, w.tabCentre(1));
    hover(w.bar, QEvent::HoverMove, w.tabCentre(1) + QPoint(2, 0));  // same tab: the wait goes on
    // No event loop runs between these sends, so the wait for tab 1 cannot end before the mouse
    // reaches tab 2.
    hover(w.bar, QEvent::HoverMove, w.tabCentre(2));                 // before it ran out
    QTRY_VERIFY_WITH_TIMEOUT(w.panel->isVisible(), 5000);
    // One signal, for tab 2: the move replaced the wait for tab 1 instead of adding a second one.
    ASSERT_EQ(hovered.count(), 1);
    EXPECT_EQ(hovered.at(0).at(0).toInt(), 2);
    EXPECT_EQ(w.panel->currentIndex(), 2);
    EXPECT_EQ(w.bar->currentIndex(), 2);
    // Hovering the current tab while its page shows starts no new wait.
    hover(w.bar, QEvent::HoverMove, w.tabCentre(2));
    QTest::qWait(3 * kHover);
    EXPECT_EQ(hovered.count(), 1);
    w.bar->setHoverEnabled(false);
    hover(w.bar, QEvent::HoverMove, w.tabCentre(0));
    QTest::qWait(3 * kHover);
    EXPECT_EQ(hovered.count(), 1);
}

TEST(TamiroSideBar, LeavingThePanelHidesItAfterTheDelayUnlessTheMouseComesBack) {
    Window w;
    w.panel->setAttribute(Qt::WA_Hover);
    w.bar->setHoverEnabled(true);
    click(w.bar, w.tabCentre(0));
    ASSERT_TRUE(w.panel->isVisible());
    hover(w.panel, QEvent::HoverEnter, QPoint(5, 5));
    hover(w.panel, QEvent::HoverLeave, QPoint(-1, -1));
    // Read before any event loop runs, so the timer cannot have fired yet.
    EXPECT_TRUE(w.bar->autoHider()->hideTimer().isActive());
    hover(w.bar, QEvent::HoverEnter, w.tabCentre(0));  // back onto the bar
    EXPECT_FALSE(w.bar->autoHider()->hideTimer().isActive());
    EXPECT_TRUE(w.panel->isVisible());
    hover(w.panel, QEvent::HoverEnter, QPoint(5, 5));
    hover(w.panel, QEvent::HoverLeave, QPoint(-1, -1));
    // The first leave was cancelled and the second is still waiting, so a spy made here sees the
    // one timeout that counts.
    QSignalSpy timedOut(w.bar->autoHider(), &TamiroWidgetAutoHider::timedOut);
    QTRY_VERIFY_WITH_TIMEOUT(!w.panel->isVisible(), 5000);
    EXPECT_EQ(timedOut.count(), 1);
    EXPECT_TRUE(w.bar->styleSheet().contains("border-style: hidden;"));  // the tab is unmarked
}

TEST(TamiroSideBar, ADoubleClickPinsAndTheClickAfterItIsIgnored) {
    Window w;
    click(w.bar, w.tabCentre(0));
    // Page 0 is open already. The click inside the double click switches to page 1 and the
    // double-click event then pins it.
    doubleClick(w.bar, w.tabCentre(1));
    EXPECT_TRUE(w.bar->isPinned());
    EXPECT_TRUE(w.panel->isVisible());
    auto* grid = static_cast<QGridLayout*>(w.window.layout());
    int row, column, rows, columns;
    grid->getItemPosition(grid->indexOf(w.panel), &row, &column, &rows, &columns);
    // Row 0, column 0, two rows high and one column wide: the free column beside the viewport.
    EXPECT_EQ(QVector<int>({row, column, rows, columns}), QVector<int>({0, 0, 2, 1}));
    EXPECT_EQ(w.panel->currentIndex(), 1);  // the double-click's own click acted, the one after not
    // Pinned: hovering and focus changes leave it; another tab switches the page in place.
    hover(w.panel, QEvent::HoverLeave, QPoint(-1, -1));
    QTest::qWait(3 * kHide);
    EXPECT_TRUE(w.panel->isVisible());
    click(w.bar, w.tabCentre(2));
    EXPECT_EQ(w.panel->currentIndex(), 2);
    EXPECT_TRUE(w.panel->isVisible());
    // Unpinning hides the panel and takes it out of the grid, so indexOf() finds nothing and
    // returns -1.
    doubleClick(w.bar, w.tabCentre(2));
    EXPECT_FALSE(w.bar->isPinned());
    EXPECT_FALSE(w.panel->isVisible());
    EXPECT_EQ(grid->indexOf(w.panel), -1);
    EXPECT_EQ(w.bar->autoHider()->hideTimer().interval(), kHide);
    doubleClick(w.bar, w.tabCentre(3));  // no page: no pin
    EXPECT_FALSE(w.bar->isPinned());
}

TEST(TamiroSideBar, RestoreTabBringsBackARemovedTab) {
    Window w;
    w.bar->restoreTab("objects");  // present: nothing changes
    EXPECT_EQ(w.bar->count(), 4);
    w.bar->removeTab(1);
    w.bar->restoreTab("objects");
    EXPECT_EQ(w.bar->indexOfKey("objects"), 1);
    EXPECT_EQ(w.bar->tabToolTip(1), QString("The objects / Double click to pin/unpin"));
    // A tab whose old place is beyond the count is appended, and its new place recorded.
    w.bar->removeTab(3);
    w.bar->removeTab(2);
    w.bar->removeTab(1);
    // Help stood at 3 and one tab is left, so it lands at 1.
    w.bar->restoreTab("help");
    EXPECT_EQ(w.bar->indexOfKey("help"), 1);
    EXPECT_EQ(w.bar->tabInfos().value("help").position, 1);
    w.bar->restoreTab("never added");
    EXPECT_EQ(w.bar->count(), 2);
}

TEST(TamiroSideBar, WithoutADockLayoutThePanelStillShows) {
    QWidget window;
    auto* panel = new QStackedWidget(&window);
    panel->addWidget(new QLabel("page"));
    panel->setGeometry(50, 60, 120, 80);
    panel->hide();
    // The bar is on the stack with the window as its parent. Declared after the window, it is
    // destroyed first and leaves the window's children; the other way round the window would
    // delete it.
    TamiroSideBar bar(panel, true, &window);
    bar.addKeyedTab(QIcon(), "One", 0, "", "one");
    bar.move(0, 0);
    window.show();
    click(&bar, bar.tabRect(0).center());
    EXPECT_TRUE(panel->isVisible());
    // With no layout to float beside, the panel keeps the geometry it was given.
    EXPECT_EQ(panel->geometry(), QRect(50, 60, 120, 80));
    bar.togglePin();
    EXPECT_TRUE(bar.isPinned());
    bar.togglePin();
    EXPECT_FALSE(panel->isVisible());
}

TEST(TamiroWidgetAutoHider, HidesAfterTheMouseLeftAndDoesNothingWhilePinned) {
    QWidget watched;
    watched.show();
    TamiroWidgetAutoHider hider(&watched, nullptr);
    hider.setHideInterval(kHide);
    QSignalSpy timedOut(&hider, &TamiroWidgetAutoHider::timedOut);
    EXPECT_TRUE(hider.hideTimer().isSingleShot());
    hover(&watched, QEvent::HoverEnter, QPoint(1, 1));
    EXPECT_TRUE(hider.hovered);
    hover(&watched, QEvent::HoverLeave, QPoint(-1, -1));
    EXPECT_FALSE(hider.hovered);
    QTRY_VERIFY_WITH_TIMEOUT(!watched.isVisible(), 5000);
    EXPECT_EQ(timedOut.count(), 1);
    // The event is sent directly, so it reaches the hider although the widget is hidden.
    hover(&watched, QEvent::HoverEnter, QPoint(1, 1));  // shows it again
    EXPECT_TRUE(watched.isVisible());
    hider.pinned = true;
    hover(&watched, QEvent::HoverLeave, QPoint(-1, -1));
    EXPECT_FALSE(hider.hideTimer().isActive());
    // The flag still holds the value from the enter before pinning.
    EXPECT_TRUE(hider.hovered);  // pinned: events are not looked at
}

// The mouse on the viewport under a floating panel (hideSoon): the panel goes after the delay,
// as when the mouse leaves it, except while pinned, already hidden or holding the focus.
TEST(TamiroWidgetAutoHider, HideSoonStartsTheDelayOnlyForAShownUnpinnedWidgetWithoutTheFocus) {
    QWidget window;
    window.resize(300, 200);
    auto* watched = new QWidget(&window);
    auto* field = new QLineEdit(watched);
    auto* outside = new QLineEdit(&window);
    outside->move(0, 150);
    window.show();
    (void)QTest::qWaitForWindowActive(&window, 1000);
    TamiroWidgetAutoHider hider(watched, nullptr);
    hider.setHideInterval(kHide);
    QSignalSpy timedOut(&hider, &TamiroWidgetAutoHider::timedOut);
    // One row for the case that starts the delay, then one for each condition that prevents it.
    const struct {
        const char* name;
        bool pinned, hidden;
        QWidget* focus;
        bool starts;
    } cases[] = {
        {"shown, focus outside", false, false, outside, true},
        {"pinned", true, false, outside, false},
        {"hidden", false, true, outside, false},
        {"focus inside", false, false, field, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hider.pinned = false;
        // Shown and unpinned first, because a hidden widget's child cannot take the focus; the
        // case's own state is applied after the focus has settled.
        watched->show();
        c.focus->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        watched->setVisible(!c.hidden);
        hider.pinned = c.pinned;
        // The focus and visibility changes above may have started the timer. Stopped here, it can
        // be active below through hideSoon() alone.
        hider.hideTimer().stop();
        hider.hideSoon();
        EXPECT_EQ(hider.hideTimer().isActive(), c.starts);
        if (c.starts) QTRY_VERIFY_WITH_TIMEOUT(watched->isHidden(), 5000);
        hider.hideTimer().stop();
    }
    // The first case ran its delay out; the other three added no timeout.
    EXPECT_EQ(timedOut.count(), 1);
}

}  // namespace
}  // namespace kestrix
