// The side bar with the real mouse and keyboard focus: a floating page appears beside its tab on
// hover, goes after the mouse left it, and stays while the focus is inside it; a floating page
// at the right follows its bar when it widens and when the window is resized.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

const QColor kPageColour(0x33, 0x66, 0x99);

struct Window {
    Window() {
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(0, 0, 0, 0);
        viewport = new QLabel(&window);
        viewport->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        grid->addWidget(viewport, 0, 1, 2, 1);
        outside = new QLineEdit(&window);
        grid->addWidget(outside, 2, 1);
        panel = new QStackedWidget(&window);
        for (int i = 0; i < 2; ++i) {
            auto* page = new QWidget;
            page->setObjectName("page");
            page->setStyleSheet(QString("QWidget#page { background-color: %1; }").arg(kPageColour.name()));
            auto* column = new QVBoxLayout(page);
            auto* room = new QWidget(page);
            room->setMinimumSize(240, 200);
            column->addWidget(room);
            spins[i] = new QSpinBox(page);
            column->addWidget(spins[i]);
            panel->addWidget(page);
        }
        panel->hide();
        bar = new TamiroSideBar(panel, false, &window);
        bar->setDockLayout(grid);
        bar->setHoverInterval(60);
        bar->autoHider()->setHideInterval(120);
        bar->setHoverEnabled(true);
        bar->addKeyedTab(QIcon(":/res/icons/lights.svg"), QString(), 0, "Lights", "lights");
        bar->addKeyedTab(QIcon(":/res/icons/objects.svg"), QString(), 1, "Objects", "objects");
        bar->move(0, 0);
        bar->raise();
    }
    QWidget window;
    QLabel* viewport;
    QLineEdit* outside;
    QStackedWidget* panel;
    QSpinBox* spins[2];
    TamiroSideBar* bar;
};

TEST(SideBarOnX, AFloatingPageAppearsOnHoverAndGoesAfterTheMouseLeft) {
    Window w;
    ASSERT_TRUE(uitest::showInWindow(&w.window, QSize(800, 500)));
    QTest::mouseMove(w.viewport, QPoint(500, 300));
    uitest::settle();
    const QPoint inPage(120, 150);
    EXPECT_FALSE(uitest::pixelNear(uitest::grabFromScreen(&w.window), inPage, kPageColour, 6));
    QTest::mouseMove(w.bar, w.bar->tabRect(1).center());
    QTRY_VERIFY_WITH_TIMEOUT(w.panel->isVisible(), 3000);
    EXPECT_EQ(w.panel->currentIndex(), 1);
    uitest::settle();
    // Beside its tab: below the bar, along the window's left edge.
    EXPECT_TRUE(uitest::pixelNear(uitest::grabFromScreen(&w.window), inPage, kPageColour, 6));
    QTest::mouseMove(&w.window, inPage);  // onto the page
    uitest::settle();
    EXPECT_TRUE(w.panel->isVisible());
    QTest::mouseMove(&w.window, QPoint(600, 300));  // and away from it
    QTRY_VERIFY_WITH_TIMEOUT(!w.panel->isVisible(), 3000);
    uitest::settle();
    EXPECT_FALSE(uitest::pixelNear(uitest::grabFromScreen(&w.window), inPage, kPageColour, 6));
}

TEST(SideBarOnX, TheFocusInsideKeepsThePageAndTheFocusOutsideHidesItAtOnce) {
    Window w;
    ASSERT_TRUE(uitest::showInWindow(&w.window, QSize(800, 500)));
    QTest::mouseMove(w.bar, w.bar->tabRect(0).center());
    QTRY_VERIFY_WITH_TIMEOUT(w.panel->isVisible(), 3000);
    QTest::mouseMove(&w.window, QPoint(120, 150));
    w.spins[0]->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w.spins[0]; }, 3000));
    QTest::mouseMove(&w.window, QPoint(600, 300));  // the mouse leaves, the focus stays inside
    QTest::qWait(400);
    EXPECT_TRUE(w.panel->isVisible());
    EXPECT_FALSE(w.bar->autoHider()->hideTimer().isActive());
    w.outside->setFocus(Qt::OtherFocusReason);  // the focus goes outside: hidden at once
    EXPECT_FALSE(w.panel->isVisible());
    EXPECT_TRUE(w.bar->styleSheet().contains("border-style: hidden;"));  // and its tab unmarked
}

// A pop-up of the page's own (the name a new scene state asks for) is still the page: the focus
// in it keeps the page, and its closing hands the focus back to the window without taking the page
// from under the mouse; the page goes once the mouse leaves it.
TEST(SideBarOnX, APopUpOfThePagesOwnKeepsThePageWhileOpenAndAfterItCloses) {
    Window w;
    ASSERT_TRUE(uitest::showInWindow(&w.window, QSize(800, 500)));
    // The window's focus outside the page, as the viewport holds it.
    w.outside->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w.outside; }, 3000));
    QTest::mouseClick(w.bar, Qt::LeftButton, Qt::NoModifier, w.bar->tabRect(0).center());
    QTRY_VERIFY_WITH_TIMEOUT(w.panel->isVisible(), 3000);
    const QPoint inPage(120, 150);
    QTest::mouseMove(&w.window, inPage);
    uitest::settle();

    TamiroToolDialog popup(true, true, w.panel->widget(0));
    auto* column = new QVBoxLayout(&popup);
    auto* name = new QLineEdit(&popup);
    column->addWidget(name);
    popup.setGeometry(QRect(w.window.mapToGlobal(inPage - QPoint(20, 20)), QSize(160, 60)));
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    popup.activateWindow();
    name->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == name; }, 3000));
    QTest::qWait(400);
    EXPECT_TRUE(w.panel->isVisible()) << "hidden while its pop-up had the focus";

    popup.accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != name; }, 3000));
    QTest::mouseMove(&w.window, inPage + QPoint(4, 4));
    QTest::qWait(400);
    EXPECT_TRUE(w.panel->isVisible()) << "hidden when its pop-up closed";
    QTest::mouseMove(&w.window, QPoint(600, 300));
    QTRY_VERIFY_WITH_TIMEOUT(!w.panel->isVisible(), 3000);
}

// The window activated by the click on a tab (its focus arriving from another window) keeps the
// page that click opened. Without opening on hover, as the main window starts: hovering the tab
// would bring the page back.
TEST(SideBarOnX, TheClickThatActivatesTheWindowKeepsThePageItOpened) {
    Window w;
    w.bar->setHoverEnabled(false);
    ASSERT_TRUE(uitest::showInWindow(&w.window, QSize(800, 500)));
    w.outside->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w.outside; }, 3000));
    QLineEdit other;
    other.setGeometry(QRect(w.window.mapToGlobal(QPoint(500, 420)), QSize(200, 30)));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    other.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &other; }, 3000));

    QTest::mouseMove(w.bar, w.bar->tabRect(1).center());
    QTest::mouseClick(w.bar, Qt::LeftButton, Qt::NoModifier, w.bar->tabRect(1).center());
    w.window.activateWindow();  // what the click does with a window manager
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w.outside; }, 3000));
    QTest::qWait(100);
    EXPECT_TRUE(w.panel->isVisible());
    EXPECT_EQ(w.panel->currentIndex(), 1);
}

// As the main window lays out its right panel: the bar heads the right column of a top row, the
// viewport area below; the page widens to its content after it showed, as the window's panel
// width fit does, and the window is then resized.
TEST(SideBarOnX, AFloatingPageAtTheRightFollowsItsBarWhenItWidensAndTheWindowIsResized) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    column->addLayout(top);
    auto* mainArea = new QWidget(&window);
    column->addWidget(mainArea, 1);
    auto* grid = new QGridLayout(mainArea);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* viewport = new QLabel(mainArea);
    viewport->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(viewport, 0, 1);
    auto* panel = new QStackedWidget(&window);
    auto* page = new QWidget;
    page->setObjectName("page");
    page->setStyleSheet(QString("QWidget#page { background-color: %1; }").arg(kPageColour.name()));
    panel->addWidget(page);
    panel->setFixedWidth(300);
    panel->hide();
    auto* bar = new TamiroSideBar(panel, true, &window);
    bar->setDockLayout(grid);
    bar->addKeyedTab(QIcon(":/res/icons/lights.svg"), QString(), 0, "Lights", "lights");
    top->addWidget(bar);
    ASSERT_TRUE(uitest::showInWindow(&window, QSize(900, 500)));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 3000);
    uitest::settle();

    // Where the page is on screen: its column's left and right edges, read from the grab a
    // third of the way down the area.
    const auto pageColumns = [&] {
        const QImage grab = uitest::grabFromScreen(&window);
        const int y = mainArea->geometry().top() + mainArea->height() / 3;
        int left = -1, right = -1;
        for (int x = 0; x < grab.width(); ++x)
            if (uitest::pixelNear(grab, QPoint(x, y), kPageColour, 6)) {
                if (left < 0) left = x;
                right = x;
            }
        return std::make_pair(left, right);
    };
    const auto expectUnderTheBar = [&](const char* what) {
        EXPECT_EQ(panel->mapTo(&window, QPoint(0, 0)).x(), bar->mapTo(&window, QPoint(0, 0)).x()) << what;
        EXPECT_EQ(panel->width(), bar->width()) << what;
        EXPECT_EQ(panel->geometry().bottom(), mainArea->geometry().bottom()) << what;
        const auto columns = pageColumns();
        EXPECT_EQ(columns.first, window.width() - bar->width()) << what;
        EXPECT_EQ(columns.second, window.width() - 1) << what;
    };
    expectUnderTheBar("as it opened");

    panel->setFixedWidth(360);
    bar->setFixedWidth(360);
    QTest::qWait(100);
    uitest::settle();
    expectUnderTheBar("widened");

    window.resize(700, 400);
    QTRY_COMPARE_WITH_TIMEOUT(window.width(), 700, 3000);
    QTest::qWait(100);
    uitest::settle();
    expectUnderTheBar("the window made smaller");
    EXPECT_LE(panel->geometry().right(), window.width() - 1);
}

}  // namespace
}  // namespace kestrix
