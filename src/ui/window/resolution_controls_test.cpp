/*
 * Exercises the resolution editor, the preset table, the aspect wrapper and their wiring into the
 * main window. The fixture runs the editor against a started application with no window, and reads
 * the outcome of an edit from the resolution the application was asked for. The table and wrapper
 * tests need no application, and the last test builds a main window from null arguments to see
 * sizes flow from the viewport back into the controls. Signal spies show which updates must stay
 * silent.
 */
#include "src/ui/window/resolution_controls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include "src/app/testdata/app_loop_support.h"
#include "src/preferences/app_props.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {
namespace {

// The preset box as the main window prepares it: "Custom" and a separator first, HD 720p chosen.
void prepareBox(TamiroResolutionComboBox& box) {
    // The two inserted rows push the table down by two, so HD 720p moves from index 1 to index 3.
    box.insertItem(0, "Custom", QSize(0, 0));
    box.insertSeparator(1);
    box.setCurrentIndex(3);
}

// Holds the preset box and the editor built on it. The editor keeps plain pointers to the box and
// to the application's window host, so both must outlive it.
class ResolutionControls : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        start();
        app->appProps()->setResolutionFilter(2);
        // The box is prepared before the editor is built, because the constructor copies the
        // current preset into its fields.
        prepareBox(box);
        widget = std::make_unique<TamiroResolutionWidget>(&box, &app->windowHost(), nullptr);
    }
    void TearDown() override {
        // The editor goes before the base class takes down the application it points to.
        widget.reset();
        AppLoopTest::TearDown();
    }
    // Reads -1 x -1 until a first request has arrived, which the tests use to prove that nothing
    // was sent.
    QSize requested() const { return app->renderSettings().requestedResolution(); }

    TamiroResolutionComboBox box;
    std::unique_ptr<TamiroResolutionWidget> widget;
};

TEST(ResolutionPresets, TheTableInOrderWithItsSeparators) {
    TamiroResolutionComboBox box;
    int separators = 0;
    QStringList labels;
    for (int i = 0; i < box.count(); ++i) {
        // Separators count as rows in a QComboBox and are recognised by this role's text. The loop
        // therefore walks 31 rows: 26 labels and 5 separators.
        if (box.itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator") {
            ++separators;
            continue;
        }
        labels << box.itemText(i);
    }
    EXPECT_EQ(labels.size(), 26);
    EXPECT_EQ(separators, 5);
    EXPECT_EQ(labels.first(), "540p");
    EXPECT_EQ(labels.last(), "4K Square");
    EXPECT_EQ(box.sizeAt(1), QSize(1280, 720));
    EXPECT_EQ(box.itemText(8), "PC Video");  // behind the separator after "UHD 8K"
    EXPECT_EQ(box.sizeAt(box.findText("2K Cinemascope")), QSize(2048, 871));
}

TEST_F(ResolutionControls, ConstructionTakesThePresetAndLaysOutTheBoxes) {
    EXPECT_EQ(widget->widthBox->value(), 1280);
    EXPECT_EQ(widget->heightBox->value(), 720);
    // 1280 / 720 is rounded to the box's four decimals.
    EXPECT_NEAR(widget->aspectBox->value(), 1.7778, 1e-4);
    EXPECT_FALSE(widget->aspectBox->isEnabled());
    EXPECT_EQ(widget->widthBox->minimum(), 128);
    EXPECT_EQ(widget->widthBox->maximum(), 16384);
    EXPECT_EQ(widget->widthBox->singleStep(), 4);
    EXPECT_EQ(widget->ratioBox->suffix(), ":1");
    EXPECT_DOUBLE_EQ(widget->ratioBox->maximum(), 20.0);
    EXPECT_EQ(widget->lockButton->size().width(), 24);
    auto* grid = qobject_cast<QGridLayout*>(widget->layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->itemAtPosition(0, 3)->widget(), widget->aspectBox);
    EXPECT_EQ(grid->itemAtPosition(1, 2)->widget(), widget->fillButton);
    EXPECT_EQ(grid->verticalSpacing(), 8);
    EXPECT_EQ(widget->viewportSize, QSize(-1, -1));
}

TEST_F(ResolutionControls, PresetsAndEditsReachTheApplication) {
    QSignalSpy presetChanges(&box, qOverload<int>(&QComboBox::currentIndexChanged));
    // "Custom" (0 x 0) changes nothing.
    box.setCurrentIndex(0);
    EXPECT_EQ(widget->widthBox->value(), 1280);
    EXPECT_EQ(requested(), QSize(-1, -1));
    box.setCurrentIndex(box.findText("FHD 1080p"));
    EXPECT_EQ(requested(), QSize(1920, 1080));
    EXPECT_EQ(widget->heightBox->value(), 1080);
    // Drops the two changes made above, so the later count of 0 covers just the width edit.
    presetChanges.clear();

    // Locked at 1.7778: width 1000 gives height 562 (truncated), and the preset shows Custom silently.
    widget->aspectBox->blockSignals(true);
    // With its signals blocked the aspect can be set without onAspectChange altering the width.
    widget->aspectBox->setValue(1.7778);
    widget->aspectBox->blockSignals(false);
    widget->widthBox->setValue(1000);
    // 1000 / 1.7778 is 562.49, and the fraction is cut off.
    EXPECT_EQ(widget->heightBox->value(), 562);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(presetChanges.count(), 0);
    EXPECT_EQ(requested(), QSize(1000, 562));

    // Unlocked: the aspect follows the height, and an aspect sets the width.
    widget->lockAction->trigger();
    EXPECT_TRUE(widget->aspectBox->isEnabled());
    widget->heightBox->setValue(500);
    // The width is still 1000 from the locked edit, so 1000 / 500 gives 2.
    EXPECT_NEAR(widget->aspectBox->value(), 2.0, 1e-4);
    widget->heightBox->setValue(1080);
    widget->aspectBox->setValue(1.5);
    // 1080 * 1.5 is exactly 1620, so recomputing the aspect from whole pixels gives 1.5 again.
    EXPECT_EQ(widget->widthBox->value(), 1620);
    EXPECT_NEAR(widget->aspectBox->value(), 1.5, 1e-4);
    EXPECT_EQ(requested(), QSize(1620, 1080));
}

TEST_F(ResolutionControls, TheRatioRequestsFromTheViewportOnlyOnceItsSizeIsKnown) {
    // Set by hand, as the fixture has no window to supply it.
    widget->renderSize = QSize(1280, 720);
    // Before the first viewport resize the ratio asks nothing.
    widget->ratioBox->setValue(2.0);
    EXPECT_EQ(requested(), QSize(-1, -1));
    widget->setViewportSize(QSize(1000, 540));
    // 540 / 720, from the heights alone; the widths would give 0.78.
    EXPECT_NEAR(widget->ratioBox->value(), 0.75, 1e-3);
    EXPECT_TRUE(widget->ratioBox->toolTip().contains("<b>1000 x 540</b>"));
    QSignalSpy presetChanges(&box, qOverload<int>(&QComboBox::currentIndexChanged));
    // 1000 / 20 is 50, and 50 / 1.7778 is 28.1, cut to 28.
    widget->ratioBox->setValue(20.0);
    // The computed 50 reaches the application while the box shows its minimum.
    EXPECT_EQ(requested(), QSize(50, 28));
    EXPECT_EQ(widget->widthBox->value(), 128);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(presetChanges.count(), 0);
    widget->renderSize = QSize(1920, 1080);
    // Setting renderSize does not refresh the ratio box by itself; passing the same viewport size
    // again does, and 540 / 1080 gives 0.5.
    widget->setViewportSize(QSize(1000, 540));
    EXPECT_NEAR(widget->ratioBox->value(), 0.5, 1e-6);
}

TEST(AspectRatio, StretchesCentreTheChildAtItsAspect) {
    // A plain label has no frame, so the border share is zero and the stretches below follow from
    // the aspect alone. The wrapper's layout takes it as a child, which also deletes it.
    auto* child = new QLabel;
    AspectRatioWidget wrapper(child, 1.0f, 1.0f);
    wrapper.resize(1000, 500);
    // Called directly because Qt holds back the resize event of a widget that has not been shown.
    wrapper.updateStretches(wrapper.size());
    QGridLayout* g = wrapper.grid();
    // At aspect 1 the child is as wide as the 500 pixel height, and the other 500 pixels are split
    // in two.
    EXPECT_EQ(g->columnStretch(0), 250);
    EXPECT_EQ(g->columnStretch(1), 500);
    EXPECT_EQ(g->columnStretch(2), 250);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g->rowStretch(r), 0);
    wrapper.aspectWidth = 2.0f;
    wrapper.aspectHeight = 1.0f;
    wrapper.resize(400, 400);
    wrapper.updateStretches(wrapper.size());
    // The area's ratio of 1 is below 2, so the rows take over: 400 / 2 is 200, with 100 above and
    // below. The column stretches of the first layout must be back at zero.
    EXPECT_EQ(g->rowStretch(0), 100);
    EXPECT_EQ(g->rowStretch(1), 200);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g->columnStretch(c), 0);
    QSignalSpy hovered(&wrapper, &AspectRatioWidget::hovered);
    QEvent enter(QEvent::Enter);
    // sendEvent delivers before it returns, so the spy can be read at once.
    QCoreApplication::sendEvent(&wrapper, &enter);
    EXPECT_EQ(hovered.count(), 1);
}

TEST(MainWindowResolution, ARequestAndTheRenderedSizeShowInTheControlsAndTheStatusTag) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    TamiroResolutionWidget* w = window.viewport().resolutionWidget();
    TamiroResolutionComboBox* box = window.viewport().resolutionPresetBox();
    ASSERT_TRUE(w && box);
    EXPECT_EQ(box->currentText(), "HD 720p");
    EXPECT_EQ(box->itemText(0), "Custom");
    EXPECT_EQ(box->toolTip(), "Resolution preset");
    QSignalSpy presetChanges(box, qOverload<int>(&QComboBox::currentIndexChanged));
    QSignalSpy widthChanges(w->widthBox, qOverload<int>(&QSpinBox::valueChanged));
    window.viewport().showResolutionRequest(QSize(1920, 1080));
    EXPECT_EQ(box->currentText(), "FHD 1080p");
    EXPECT_EQ(w->widthBox->value(), 1920);
    window.viewport().showResolutionRequest(QSize(1000, 562));
    EXPECT_EQ(box->currentIndex(), 0);
    // Showing a request must not look like a user's edit, or it would be sent out again as a new
    // request.
    EXPECT_EQ(presetChanges.count(), 0);
    EXPECT_EQ(widthChanges.count(), 0);

    w->setViewportSize(QSize(800, 450));
    window.setRenderResolution(QSize(1000, 500));
    EXPECT_EQ(w->renderSize, QSize(1000, 500));
    EXPECT_NEAR(w->aspectBox->value(), 2.0, 1e-6);
    // 450 / 500, the viewport height over the new render height.
    EXPECT_NEAR(w->ratioBox->value(), 0.9, 1e-6);
    EXPECT_EQ(window.statusArea()->resolutionLabel()->text(), " at 1000x500px");
    // The wrapper takes the render size itself as its aspect, so the width appears here in pixels.
    EXPECT_FLOAT_EQ(window.viewport().aspectWrapper()->aspectWidth, 1000.0f);
    // Fill off through the control limits the viewport to the render size.
    w->setFill(false);
    EXPECT_FALSE(window.viewport().fillViewport());
    EXPECT_FALSE(w->ratioBox->isEnabled());
    EXPECT_EQ(window.viewport().viewportWidget()->maximumSize(), QSize(1000, 500));
    // The opposite direction: switching Fill on at the viewport must check the control and enable
    // the ratio box.
    window.viewport().setFillViewport(true);
    EXPECT_TRUE(w->fill());
    EXPECT_TRUE(w->ratioBox->isEnabled());
}

}  // namespace
}  // namespace kestrix
