// The window's small classes: the splash picture and its clicks, the tool group, the busy
// pop-up and the main window's splash life.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QMovie>
#include <QTest>

#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_companions.h"

namespace kestrix {
namespace {

TEST(Splash, PictureWithoutBackgroundKeepsItsSize) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);  // registers the resources
    QMovie missing("/nonexistent/splash.dat", "gif");
    QMovie progress(":/res/splash_progress.gif");
    ASSERT_TRUE(progress.isValid());
    const QPixmap logo(":/res/splash_logo.png");
    ASSERT_FALSE(logo.isNull());
    const QPixmap first = composeSplashPixmap(&missing, &progress, logo, QFont("Verdana", 18, QFont::Bold), 1.0f);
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
    ASSERT_NE(window.splash(), nullptr);
    EXPECT_TRUE(window.splash()->isVisible());
    QTest::mouseClick(window.splash(), Qt::LeftButton);
    EXPECT_TRUE(window.splash()->isVisible());
    window.show();
    window.completeInitialization(&window);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.splash() == nullptr || !window.splash()->isVisible());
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

}  // namespace
}  // namespace kestrix
