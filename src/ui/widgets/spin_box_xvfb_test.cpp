// Drag spin boxes on a real X server (Xvfb, started by the wrapper script), where the cursor
// really moves: a drag past the top of the screen warps it to the bottom and back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>

#include "src/ui/widgets/date_time_inputs.h"
#include "src/ui/widgets/geo_location.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/spin_box.h"

namespace kestrix {
namespace {

// A move with the left button held, at a global position.
void moveTo(QWidget& w, QPoint global) {
    QMouseEvent e(QEvent::MouseMove, w.mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Waits until the server reports the cursor at y.
bool cursorReaches(int y) {
    for (int i = 0; i < 100; ++i) {
        if (QCursor::pos().y() == y) return true;
        QTest::qWait(10);
    }
    return false;
}

TEST(SpinBoxOnX, DraggingPastTheScreenEdgesWarpsTheCursor) {
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    TamiroIntSpinBox box;
    box.setRange(-100000, 100000);
    box.resize(120, 24);
    box.move(200, 40);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.updateWrapBounds();
    const QRect screen = box.screen()->availableGeometry();
    EXPECT_EQ(box.wrapTop(), screen.top() + 8);
    EXPECT_EQ(box.wrapBottom(), screen.bottom() - 8);

    const QPoint inside = box.mapToGlobal(QPoint(10, 10));
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    const int x = inside.x();
    const int top = box.mapToGlobal(QPoint(0, 0)).y();
    moveTo(box, {x, top - 1});  // leaves the box: the drag starts
    ASSERT_TRUE(box.isDragging());
    moveTo(box, {x, box.wrapTop() + 5});
    EXPECT_EQ(box.value(), top - 1 - (box.wrapTop() + 5));
    const int before = box.value();
    moveTo(box, {x, box.wrapTop()});  // reaches the top: the cursor goes to the bottom
    EXPECT_EQ(box.value(), before + 5);
    EXPECT_TRUE(cursorReaches(box.wrapBottom())) << QCursor::pos().y();
    moveTo(box, {x, box.wrapBottom() - 3});  // keeps rising smoothly from there
    EXPECT_EQ(box.value(), before + 8);
    // Down past the bottom: back to the top.
    moveTo(box, {x, box.wrapBottom()});
    EXPECT_EQ(box.value(), before + 5);
    EXPECT_TRUE(cursorReaches(box.wrapTop())) << QCursor::pos().y();
    moveTo(box, {x, box.wrapTop() + 2});
    EXPECT_EQ(box.value(), before + 3);
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier,
                        box.mapFromGlobal(QPoint(x, box.wrapTop() + 2)));
    EXPECT_FALSE(box.isDragging());
    EXPECT_FALSE(box.emitter.spinning);
}

TEST(SpinBoxOnX, RealMouseDragOnTheMinutesCarriesIntoTheHours) {
    TamiroTimeWidget w;
    w.resize(240, 24);
    w.move(300, 400);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.hoursBox->setValue(10);
    w.minutesBox->setValue(58);
    TamiroIntSpinBox* box = w.minutesBox;
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    const QPoint origin = box->mapToGlobal(QPoint(5, 0));
    moveTo(*box, origin - QPoint(0, 1));
    moveTo(*box, origin - QPoint(0, 4));
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, -4));
    EXPECT_EQ(w.time(), (nebx::Time{11, 1, 0}));
}

// The value inputs in one panel under the application style sheet, grabbed from the screen.
TEST(ValueInputsPanelOnX, ControlsPaintInThePalettesColours) {
    QFile style(":/res/tamiro_style.qss");
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    QApplication::setPalette(appPalette());

    TamiroTab tab(true);
    QGridLayout* grid = tab.firstPageLayout();
    auto* group = new TamiroGroupBox("Sun");
    auto* groupLayout = new TamiroGroupBoxLayout(group);
    auto* spin = new TamiroDoubleSpinBox;
    spin->setRange(0, 10);
    spin->setValue(2.5);
    groupLayout->addWidget(new QLabel("Intensity"), 0, 0);
    groupLayout->addWidget(spin, 0, 1);
    auto* pair = new TamiroDoubleSliderSpinner("Size");
    pair->spinBox->setRange(0, 1);
    pair->setSliderRange(0, 1);
    pair->spinBox->setValue(0.5);
    groupLayout->addWidget(pair, 1, 0, 1, 2);
    groupLayout->addWidget(new TamiroDateWidget, 2, 0, 1, 2);
    groupLayout->addWidget(new TamiroTimeWidget, 3, 0, 1, 2);
    groupLayout->addWidget(new TamiroGeoLocationWidget, 4, 0, 1, 2);
    grid->addWidget(group, 0, 0);
    auto* quality = new TamiroRenderQualitySlider("Quality:", nullptr);
    grid->addWidget(quality, 1, 0);
    grid->setRowStretch(2, 1);
    tab.resize(320, 420);
    tab.move(100, 100);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    QTest::qWait(50);

    const auto grabAt = [&tab](QWidget* w, QPoint p) {
        const QImage shot = tab.screen()->grabWindow(tab.winId()).toImage();
        if (const QByteArray dir = qgetenv("KESTRIX_WIDGET_GRAB_DIR"); !dir.isEmpty())
            shot.save(QString::fromLocal8Bit(dir) + "/value_inputs_panel.png");
        return shot.pixelColor(w->mapTo(&tab, p));
    };
    TamiroDoubleSlider* slider = pair->slider;
    EXPECT_EQ(grabAt(slider, slider->handleCenter()), QColor("#7ab7d2"));
    QMouseEvent hover(QEvent::MouseMove, slider->handleCenter(), slider->mapToGlobal(slider->handleCenter()),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &hover);
    QTest::qWait(30);
    EXPECT_EQ(grabAt(slider, slider->handleCenter()), QColor("#53a4c6"));
    // The side-panel page is the style's background and the group box its lighter grey.
    EXPECT_EQ(grabAt(&tab, QPoint(2, tab.height() - 3)), QColor("#272727"));
    EXPECT_EQ(grabAt(group, QPoint(group->width() - 4, 20)), QColor("#3b3b3b"));
}

}  // namespace
}  // namespace kestrix
